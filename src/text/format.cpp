#include "text/format.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace kalvo {

void appendShortest(std::string &out, float v, bool plain) {
  // The longest: a plain subnormal, "-0." and 45 digits; a plain float max has 39 digits.
  char buf[64];
  const auto [end, ec] = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                               : std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc() ? end : buf);
}

std::string shortest(float v, bool plain) {
  std::string s;
  appendShortest(s, v, plain);
  return s;
}

double shortestValue(float v, bool plain) {
  if (!std::isfinite(v))
    return v;
  char buf[64];
  const auto [end, ec] = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                               : std::to_chars(buf, buf + sizeof buf, v);
  double d = v;
  if (ec == std::errc())
    std::from_chars(buf, end, d);
  return d;
}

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

} // namespace kalvo
