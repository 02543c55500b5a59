#include "text/freeform.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "text/lines.h"

namespace kalvo {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isSeparator(char c) {
  return isBlank(c) || c == ',' || c == '/';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isExponentLetter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
}

/// The parts of a number token: sign, digits with the position of the point, exponent.
struct NumberParts {
  bool negative = false;
  std::string digits; // mantissa digits without the point
  long pointAt = 0;   // number of mantissa digits before the point
  long exponent = 0;  // decimal exponent, saturated far outside any float or int
};

bool splitNumber(std::string_view t, NumberParts &p, std::string &why) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    p.negative = t[i] == '-';
    ++i;
  }
  bool point = false;
  for (; i < t.size() && (isDigit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      if (point) {
        why = "a second decimal point";
        return false;
      }
      point = true;
      p.pointAt = static_cast<long>(p.digits.size());
    } else {
      p.digits.push_back(t[i]);
    }
  }
  if (!point)
    p.pointAt = static_cast<long>(p.digits.size());
  if (p.digits.empty()) {
    why = "not a number";
    return false;
  }
  if (i == t.size())
    return true;
  if (!isExponentLetter(t[i])) {
    why = t[i] == '+' || t[i] == '-' ? "an exponent without its letter" : "not a number";
    return false;
  }
  ++i;
  bool expNegative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    expNegative = t[i] == '-';
    ++i;
  }
  if (i == t.size()) {
    why = "an exponent letter without digits";
    return false;
  }
  long e = 0;
  for (; i < t.size(); ++i) {
    if (!isDigit(t[i])) {
      why = "not a number";
      return false;
    }
    if (e < 100000000)
      e = e * 10 + (t[i] - '0');
  }
  p.exponent = expNegative ? -e : e;
  return true;
}

} // namespace

bool FreeLine::next(FreeItem &item, std::string &why) {
  while (pos_ < line_.size() && isBlank(line_[pos_]))
    ++pos_;
  if (pos_ == line_.size())
    return false;
  char c = line_[pos_];
  if (c == '/') {
    pos_ = line_.size();
    item = FreeItem{FreeItem::Slash, {}, 1};
    return true;
  }
  if (c == ',') {
    ++pos_;
    if (afterValue_) { // the comma only separates the value before it from the next one
      afterValue_ = false;
      return next(item, why);
    }
    item = FreeItem{FreeItem::Null, {}, 1};
    return true;
  }
  size_t end = pos_;
  while (end < line_.size() && !isSeparator(line_[end]))
    ++end;
  std::string_view token = line_.substr(pos_, end - pos_);
  pos_ = end;
  afterValue_ = true;
  item = FreeItem{FreeItem::Value, token, 1};
  size_t star = token.find('*');
  if (star == std::string_view::npos)
    return true;
  // Repeat forms r*value and r*: r is an unsigned, non-zero integer.
  std::string_view count = token.substr(0, star);
  int r = 0;
  auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), r);
  if (count.empty() || !isDigit(count.front()) || ec != std::errc() || ptr != count.data() + count.size() ||
      r == 0) {
    why = "a bad repeat count";
    return true;
  }
  item.repeat = r;
  item.token = token.substr(star + 1);
  if (item.token.empty()) {
    item.kind = FreeItem::Null;
    // r* followed by a comma: that comma separates, it is not another null value.
    return true;
  }
  return true;
}

bool parseReal(std::string_view token, float &value, std::string &why) {
  NumberParts p;
  if (!splitNumber(token, p, why))
    return false;
  // Rebuild the token in the form std::from_chars reads: no plus sign, exponent letter e.
  std::string text = p.negative ? "-" : "";
  text += p.digits.substr(0, static_cast<size_t>(p.pointAt));
  text += '.';
  text += p.digits.substr(static_cast<size_t>(p.pointAt));
  text += 'e';
  text += std::to_string(p.exponent);
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is either an overflow (refused) or an underflow (rounds to a signed zero).
    size_t first = p.digits.find_first_not_of('0');
    long magnitude = static_cast<long>(p.pointAt) - static_cast<long>(first) + p.exponent; // 10^(m-1) <= |v|
    if (magnitude > 0) {
      why = "a value too large for a single-precision real";
      return false;
    }
    value = p.negative ? -0.0f : 0.0f;
    return true;
  }
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v)) {
    why = "a value too large for a single-precision real";
    return false;
  }
  value = v;
  return true;
}

bool parseInteger(std::string_view token, int &value, std::string &why) {
  NumberParts p;
  if (!splitNumber(token, p, why))
    return false;
  // Integer part: the first pointAt + exponent mantissa digits (zeros appended as needed).
  size_t first = p.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    value = 0;
    return true;
  }
  long intDigits = p.pointAt + p.exponent - static_cast<long>(first);
  if (intDigits <= 0) {
    value = 0;
    return true;
  }
  if (intDigits > 10) {
    why = "an integer outside the 32-bit range";
    return false;
  }
  std::int64_t n = 0;
  for (long k = 0; k < intDigits; ++k) {
    size_t at = first + static_cast<size_t>(k);
    n = n * 10 + (at < p.digits.size() ? p.digits[at] - '0' : 0);
  }
  if (p.negative)
    n = -n;
  if (n < INT32_MIN || n > INT32_MAX) {
    why = "an integer outside the 32-bit range";
    return false;
  }
  value = static_cast<int>(n);
  return true;
}

bool parseField(std::string_view field, bool decimalComma, float &value, std::string &why) {
  why.clear();
  const size_t a = field.find_first_not_of(" \t");
  if (a == std::string_view::npos)
    return false;
  std::string text(field.substr(a, field.find_last_not_of(" \t") - a + 1));
  if (decimalComma && std::count(text.begin(), text.end(), ',') == 1 && text.find('.') == std::string::npos)
    text[text.find(',')] = '.';
  std::string reason;
  if (!parseReal(text, value, reason)) {
    why = printable(field); // (built in place: GCC 12 warns wrongly of "'" + text + "...")
    why.insert(why.begin(), '\'');
    why.append("' is not a number");
    if (reason != "not a number")
      why.append(" (").append(reason).append(")");
    return false;
  }
  return true;
}

} // namespace kalvo
