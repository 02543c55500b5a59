#include "sorption/curve_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <variant>
#include <vector>

#include "text/format.h"
#include "text/freeform.h"
#include "text/lines.h"

namespace kalvo {

namespace {

/// A per-cent value as the fraction it stands for, to six significant digits: 20 -> "0.2".
std::string asFraction(float percent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(percent) / 100.0);
  return buf;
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

bool checkCurveHeader(int NDES, float CDES, const std::string &source, std::string &why) {
  if (NDES > MAXDES) {
    why = source + " announces " + std::to_string(NDES) + " points; the curve holds at most " +
          std::to_string(MAXDES);
    return false;
  }
  if (NDES < 2) {
    why = source + " announces " + std::to_string(NDES) + " points; the curve needs at least 2";
    return false;
  }
  return checkCurveBase(CDES, source, why);
}

bool checkCurveBase(float CDES, const std::string &source, std::string &why) {
  if (!(CDES > 0.0f)) {
    why = source + ": the correction base " + shortest(CDES) + " is not above 0";
    return false;
  }
  return true;
}

bool checkCurvePoint(const CurveData &C, int i, const std::string &source, std::string &why) {
  const float u = C.UDES[static_cast<size_t>(i - 1)];
  const float phi = C.PHIDES[static_cast<size_t>(i - 1)];
  const std::string point = "point " + std::to_string(i);
  if (!(phi > 0.0f)) {
    why = source + ": the relative humidity " + shortest(phi) + " of " + point + " is not above 0";
    return false;
  }
  // Exactly 1 (a saturated additive) is a relative humidity; anything above it is most likely a
  // per cent, and the reason shows the fraction meant.
  if (phi > 1.0f) {
    why = source + ": the relative humidity " + shortest(phi) + " of " + point +
          " is above 1; it is a fraction, " +
          (phi <= 100.0f ? asFraction(phi) + " for " + shortest(phi) + " %" : std::string("at most 1"));
    return false;
  }
  // A moisture content of exactly 0 (a dry additive) is accepted: it is not negative, and a first
  // record that leaves the moisture content at its start value 0 has always been read.
  if (u < 0.0f) {
    why = source + ": the moisture content " + shortest(u) + " of " + point + " is negative";
    return false;
  }
  if (i > 1 && !(u > C.UDES[static_cast<size_t>(i - 2)])) {
    why = source + ": the moisture content " + shortest(u) + " of " + point + " is not above " +
          shortest(C.UDES[static_cast<size_t>(i - 2)]) + " of point " + std::to_string(i - 1);
    return false;
  }
  return true;
}

std::string curveWarning(const CurveData &C, const std::string &source) {
  for (int i = 2; i <= C.NDES; ++i) {
    const float phi = C.PHIDES[static_cast<size_t>(i - 1)];
    const float before = C.PHIDES[static_cast<size_t>(i - 2)];
    if (phi < before)
      return source + ": the relative humidity " + shortest(phi) + " of point " + std::to_string(i) +
             " is below " + shortest(before) + " of point " + std::to_string(i - 1) +
             "; the curve is used as written, though a desorption curve rises";
  }
  return {};
}

CurveRead readCurveFile(const std::string &name, CurveData &C, std::string &why, int &error) {
  // The file's name is written whole: the user sees which file is meant, however deep it lies.
  const std::string file = "data file \"" + printableName(name) + "\"";
  C.warning.clear();
  error = 0;
  errno = 0;
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (!in) {
    error = errno;
    why = "cannot open the " + file + ": " + (errno ? std::strerror(errno) : "open failed");
    return CurveRead::CannotOpen;
  }
  std::string reason;
  if (!readRecord(in, {&C.NDES, &C.CDES}, "the header (point count and correction base)", reason)) {
    why = file + " " + reason;
    return CurveRead::Invalid;
  }
  if (!checkCurveHeader(C.NDES, C.CDES, file, why))
    return CurveRead::Invalid;
  for (int i = 1; i <= C.NDES; ++i) {
    float &u = C.UDES[static_cast<size_t>(i - 1)];
    float &phi = C.PHIDES[static_cast<size_t>(i - 1)];
    const std::string point = "point " + std::to_string(i);
    if (!readRecord(in, {&u, &phi}, point + " (moisture content and relative humidity)", reason)) {
      why = file + " " + reason;
      return CurveRead::Invalid;
    }
    if (!checkCurvePoint(C, i, file, why))
      return CurveRead::Invalid;
  }
  C.warning = curveWarning(C, file);
  return CurveRead::Ok;
}

} // namespace kalvo
