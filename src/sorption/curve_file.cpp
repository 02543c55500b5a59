#include "sorption/curve_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <variant>
#include <vector>

#include "driver/console.h"
#include "driver/freeform.h"

namespace kalvo {

namespace {

std::string shortest(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

/// Longest line of a curve file, in characters. A written curve line holds a few dozen; the limit
/// keeps a file that never ends a line (a device such as /dev/zero, a binary file) from being
/// read into memory whole.
constexpr size_t MAXLINE = 4096;

/// Reads one record into `targets` (each an int or a float to overwrite). False with `why` set on a
/// malformed value or at the end of the file before the record is complete.
bool readRecord(std::istream &in, std::vector<std::variant<int *, float *>> targets, const std::string &what,
                std::string &why) {
  size_t next = 0;
  std::string line;
  while (next < targets.size()) {
    bool tooLong = false;
    if (!readLine(in, line, MAXLINE, tooLong)) {
      why = tooLong    ? "holds a line longer than " + std::to_string(MAXLINE) + " characters in " + what
            : in.bad() ? "could not be read at " + what
                       : "ended before " + what + " was complete";
      return false;
    }
    FreeLine scan(line);
    FreeItem item;
    std::string bad;
    while (next < targets.size() && scan.next(item, bad)) {
      if (!bad.empty()) {
        why = "holds \"" + printable(item.token) + "\" (" + bad + ") in " + what;
        return false;
      }
      if (item.kind == FreeItem::Slash)
        return true;
      for (int r = 0; r < item.repeat && next < targets.size(); ++r, ++next) {
        if (item.kind == FreeItem::Null)
          continue;
        bool ok = std::visit(
            [&](auto *target) {
              if constexpr (std::is_same_v<decltype(target), int *>)
                return parseInteger(item.token, *target, bad);
              else
                return parseReal(item.token, *target, bad);
            },
            targets[next]);
        if (!ok) {
          why = "holds \"" + printable(item.token) + "\" (" + bad + ") in " + what;
          return false;
        }
      }
    }
  }
  return true;
}

} // namespace

bool readCurveFile(const std::string &name, Model &M, std::string &why) {
  const std::string file = "data file \"" + printable(name) + "\"";
  errno = 0;
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (!in) {
    why = "cannot open the " + file + ": " + (errno ? std::strerror(errno) : "open failed");
    return false;
  }
  std::string reason;
  if (!readRecord(in, {&M.NDES, &M.CDES}, "the header (point count and correction base)", reason)) {
    why = file + " " + reason;
    return false;
  }
  if (M.NDES > MAXDES) {
    why = file + " announces " + std::to_string(M.NDES) + " points; the curve holds at most " +
          std::to_string(MAXDES);
    return false;
  }
  if (M.NDES < 2) {
    why = file + " announces " + std::to_string(M.NDES) + " points; the curve needs at least 2";
    return false;
  }
  if (!(M.CDES > 0.0f)) {
    why = file + ": the correction base " + shortest(M.CDES) + " is not above 0";
    return false;
  }
  for (int i = 1; i <= M.NDES; ++i) {
    float &u = M.UDES[static_cast<size_t>(i - 1)];
    float &phi = M.PHIDES[static_cast<size_t>(i - 1)];
    const std::string point = "point " + std::to_string(i);
    if (!readRecord(in, {&u, &phi}, point + " (moisture content and relative humidity)", reason)) {
      why = file + " " + reason;
      return false;
    }
    if (!(phi > 0.0f)) {
      why = file + ": the relative humidity " + shortest(phi) + " of " + point + " is not above 0";
      return false;
    }
    if (i > 1 && !(u > M.UDES[static_cast<size_t>(i - 2)])) {
      why = file + ": the moisture content " + shortest(u) + " of " + point + " is not above " +
            shortest(M.UDES[static_cast<size_t>(i - 2)]) + " of point " + std::to_string(i - 1);
      return false;
    }
  }
  return true;
}

} // namespace kalvo
