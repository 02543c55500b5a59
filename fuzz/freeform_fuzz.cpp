// Free-form numeric answers under arbitrary bytes. Whatever is typed at a numeric prompt, the read
// either delivers a finite value (or keeps the target's value) or ends the run with a one-line
// report. Every value token of every line is also checked against a reference written from the
// answer rules: the grammar is checked by a small recogniser of its own, the float by the C
// library's correctly rounded strtof, the integer by truncating strtod where a double holds the
// decimal exactly.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/console.h"
#include "text/freeform.h"

namespace {

using kalvo::FreeItem;
using kalvo::FreeLine;

[[noreturn]] void fail(const char *what, std::string_view token) {
  std::fprintf(stderr, "freeform_fuzz: %s: \"%.*s\"\n", what, static_cast<int>(token.size()), token.data());
  std::abort();
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

/// The number form of a value token: optional sign, digits with at most one point (at least one
/// digit), then optionally an exponent letter D, E or Q in either case with an optionally signed
/// exponent of at least one digit. On success `canonical` is the token with the letter as 'e'
/// and `mantissaDigits` counts the digits before the exponent.
bool numberForm(std::string_view t, std::string &canonical, size_t &mantissaDigits, long &exponent) {
  size_t i = 0;
  canonical.clear();
  mantissaDigits = 0;
  exponent = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    canonical += t[i++];
  bool point = false;
  for (; i < t.size() && (digit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      if (point)
        return false;
      point = true;
    } else {
      ++mantissaDigits;
    }
    canonical += t[i];
  }
  if (mantissaDigits == 0)
    return false;
  if (i == t.size())
    return true;
  if (t[i] == '\0' || std::strchr("eEdDqQ", t[i]) == nullptr)
    return false;
  canonical += 'e';
  ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    canonical += t[i++];
  }
  if (i == t.size())
    return false;
  for (; i < t.size(); ++i) {
    if (!digit(t[i]))
      return false;
    canonical += t[i];
    if (exponent < 1000000)
      exponent = exponent * 10 + (t[i] - '0');
  }
  if (negative)
    exponent = -exponent;
  return true;
}

void checkToken(std::string_view token) {
  std::string canonical;
  size_t mantissaDigits = 0;
  long exponent = 0;
  const bool form = numberForm(token, canonical, mantissaDigits, exponent);

  float real = 0.0f;
  std::string why;
  const bool realOk = kalvo::parseReal(token, real, why);
  if (realOk && !std::isfinite(real))
    fail("parseReal delivered a value that is not finite", token);
  if (!realOk && why.empty())
    fail("parseReal refused without a reason", token);
  if (!form) {
    if (realOk)
      fail("parseReal accepted a token outside the number form", token);
  } else {
    errno = 0;
    const float expected = std::strtof(canonical.c_str(), nullptr);
    const bool overflow = std::isinf(expected);
    if (overflow == realOk)
      fail(overflow ? "parseReal accepted a value beyond the float range"
                    : "parseReal refused a valid number",
           token);
    if (realOk && std::memcmp(&real, &expected, sizeof real) != 0)
      fail("parseReal differs from the correctly rounded float", token);
  }

  int integer = 0;
  why.clear();
  const bool intOk = kalvo::parseInteger(token, integer, why);
  if (!intOk && why.empty())
    fail("parseInteger refused without a reason", token);
  if (!form) {
    if (intOk)
      fail("parseInteger accepted a token outside the number form", token);
  } else if (mantissaDigits <= 15 && std::labs(exponent) <= 20) {
    // At most 15 significant digits: the double nearest the decimal cannot cross an integer.
    const double d = std::trunc(std::strtod(canonical.c_str(), nullptr));
    const bool inRange = d >= -2147483648.0 && d <= 2147483647.0;
    if (inRange != intOk)
      fail(inRange ? "parseInteger refused a value in the 32-bit range"
                   : "parseInteger accepted a value outside the 32-bit range",
           token);
    if (intOk && static_cast<double>(integer) != d)
      fail("parseInteger did not truncate toward zero", token);
  }
}

void checkLine(std::string_view line) {
  FreeLine scan(line);
  FreeItem item;
  std::string why;
  size_t items = 0;
  while (scan.next(item, why)) {
    if (++items > line.size() + 1)
      fail("the line scan does not advance", line);
    if (!why.empty()) {
      why.clear();
      continue; // a malformed repeat count: the caller reports it
    }
    if (item.repeat < 1)
      fail("a repeat count below 1", line);
    if (item.kind == FreeItem::Value) {
      if (item.token.empty())
        fail("an empty value token", line);
      if (item.token.find_first_of(" \t,/") != std::string_view::npos)
        fail("a value token holding a separator", item.token);
      checkToken(item.token);
    }
    if (item.kind == FreeItem::Slash)
      break;
  }
}

template <class Target> void readAnswer(const std::string &text, Target keep) {
  std::istringstream in(text);
  std::ostringstream out;
  kalvo::Console C(in, out);
  C.prompt("Fuzzed numeric prompt                    : ");
  Target target = keep;
  try {
    if constexpr (std::is_same_v<Target, float>) {
      C.readReal(target);
      if (!std::isfinite(target))
        fail("the read delivered a value that is not finite", text);
    } else {
      C.readInteger(target);
    }
  } catch (const kalvo::RunEnded &e) {
    std::string_view report = e.what();
    if (report.empty() || report.find('\n') != std::string_view::npos)
      fail("the report is not one line", report);
    if (report.find("Fuzzed numeric prompt") == std::string_view::npos)
      fail("the report does not name the prompt", report);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  readAnswer<float>(text, -7.25f);
  readAnswer<int>(text, 77);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    checkLine(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
