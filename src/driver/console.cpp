#include "driver/console.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>

#include "driver/freeform.h"

namespace kalvo {

std::string formatF(float value, int w, int d) {
  std::string text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-Infinity" : "Infinity";
  } else {
    char digits[64];
    // The float converts to double exactly, so the rounding is that of the stored value.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::fabs(static_cast<double>(value)),
                                   std::chars_format::fixed, d);
    if (ec != std::errc()) // more than 60 digits: far wider than any field
      return std::string(static_cast<size_t>(w), '*');
    std::string_view magnitude(digits, static_cast<size_t>(end - digits));
    bool negative = value < 0.0f;
    if (negative && static_cast<int>(magnitude.size()) + 1 > w && magnitude.starts_with("0."))
      magnitude.remove_prefix(1); // room for only one of sign and leading zero: keep the sign
    else if (!negative && static_cast<int>(magnitude.size()) > w && magnitude.starts_with("0."))
      magnitude.remove_prefix(1);
    if (negative)
      text += '-';
    text += magnitude;
  }
  if (static_cast<int>(text.size()) > w)
    return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - text.size(), ' ') + text;
}

std::string printable(std::string_view text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool readLine(std::istream &in, std::string &line) {
  bool tooLong = false;
  return readLine(in, line, std::string::npos - 1, tooLong);
}

bool readLine(std::istream &in, std::string &line, size_t maxLength, bool &tooLong) {
  tooLong = false;
  line.clear();
  bool any = false;
  char c = 0;
  while (in.get(c)) {
    any = true;
    if (c == '\n')
      break;
    if (line.size() > maxLength) // one character beyond the limit, the room for a carriage return
      break;
    line.push_back(c);
  }
  if (!any)
    return false;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  tooLong = line.size() > maxLength;
  return !tooLong;
}

void Console::prompt(std::string_view text) {
  out_ << ' ' << text;
  lastPrompt_ = text;
}

void Console::result(std::string_view label, float value, std::string_view unit) {
  out_ << ' ' << label << formatF(value, 10, 3) << unit << '\n';
}

void Console::text(std::string_view text) {
  out_ << ' ' << text << '\n';
}

void Console::closing() {
  out_ << "  Press any key to end\n";
  lastPrompt_ = "Press any key to end";
}

std::string Console::nextLine() {
  out_.flush();
  std::string line;
  if (!readLine(in_, line)) {
    std::string where = lastPrompt_;
    while (!where.empty() && (where.back() == ' ' || where.back() == ':'))
      where.pop_back();
    throw RunEnded("input ended at the prompt \"" + where + "\"");
  }
  return line;
}

void Console::malformed(std::string_view token, std::string_view why) const {
  std::string where = lastPrompt_;
  while (!where.empty() && (where.back() == ' ' || where.back() == ':'))
    where.pop_back();
  throw RunEnded("malformed answer \"" + printable(token) + "\" (" + std::string(why) + ") at the prompt \"" +
                 where + "\"");
}

template <class Target> void Console::readNumber(Target &target) {
  for (;;) {
    std::string line = nextLine();
    FreeLine scan(line);
    FreeItem item;
    std::string why;
    if (!scan.next(item, why))
      continue; // an empty line, or blanks only: wait for the next line
    if (!why.empty())
      malformed(item.token, why);
    if (item.kind != FreeItem::Value)
      return; // null value or slash: the target keeps its value
    Target value{};
    bool ok;
    if constexpr (std::is_same_v<Target, float>)
      ok = parseReal(item.token, value, why);
    else
      ok = parseInteger(item.token, value, why);
    if (!ok)
      malformed(item.token, why);
    target = value;
    return; // the rest of the line is discarded
  }
}

void Console::readReal(float &target) {
  readNumber(target);
}
void Console::readInteger(int &target) {
  readNumber(target);
}

std::string Console::readText() {
  std::string line = nextLine();
  line.resize(10, ' ');
  return line;
}

bool Console::isBlank(std::string_view answer10) {
  return answer10.find_first_not_of(' ') == std::string_view::npos;
}

} // namespace kalvo
