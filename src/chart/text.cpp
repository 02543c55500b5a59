#include "chart/text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kalvo/kalvo.h"

namespace kalvo::chart {

namespace {

// The formulas the tables write, and as they are set. Longer ones first, so that "Ca(OH)2" is set
// whole.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> FORMULAS = {{
    {"Ca(OH)2", "Ca(OH)₂"},
    {"CaSO3", "CaSO₃"},
    {"SO2", "SO₂"},
    {"H2O", "H₂O"},
    {"O2", "O₂"},
    // The diameters of a spray, named by the share of its mass below them (d32: the Sauter mean).
    {"D63", "D₆₃"},
    {"d32", "d₃₂"},
    {"d50", "d₅₀"},
    {"d99", "d₉₉"},
}};

// Every unit of the tables that is not printed as typed; the others ("%", "vol-%", "vol-ppm",
// "g/mol", "kJ/kg", "kPa", "s", "kg/h", "1/s") are. A test sets every unit of both tables and
// checks that none still reads as typed on a keyboard.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> UNITS = {{
    {"-", ""},
    {"m3", "m³"},
    {"C", "°C"},
    {"micro m", "µm"},
    {"kg/m3", "kg/m³"},
    {"m2/s", "m²/s"},
    {"m3/h", "m³/h"},
    {"Nm3/h", "Nm³/h"},
    {"mg/Nm3", "mg/Nm³"},
    {"kJ/kg/C", "kJ/(kg·K)"},
    {"W/m/K", "W/(m·K)"},
}};

bool wordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '(' || c == ')';
}

const char *const SUPERSCRIPT[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
constexpr std::string_view MINUS = "−";          // U+2212
constexpr std::string_view THOUSANDS = "\u202f"; // narrow no-break space
constexpr std::string_view TIMES_TEN = "·10";

/// The digits of an integer part grouped by three from the right, from five digits on.
std::string grouped(std::string_view digits) {
  if (digits.size() < 5)
    return std::string(digits);
  std::string g;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      g += THOUSANDS;
    g += digits[i];
  }
  return g;
}

} // namespace

std::string typeset(std::string_view plain) {
  std::string out;
  size_t i = 0;
  while (i < plain.size()) {
    bool set = false;
    if (i == 0 || !wordCharacter(plain[i - 1]))
      for (const auto &[formula, shown] : FORMULAS) {
        const size_t end = i + formula.size();
        if (plain.substr(i, formula.size()) == formula &&
            (end == plain.size() || !wordCharacter(plain[end]))) {
          out += shown;
          i = end;
          set = true;
          break;
        }
      }
    if (!set)
      out += plain[i++];
  }
  return out;
}

std::string unitText(std::string_view unit) {
  for (const auto &[typed, shown] : UNITS)
    if (unit == typed)
      return std::string(shown);
  return typeset(unit);
}

std::string numberText(float v) {
  if (std::isnan(v))
    return "NaN";
  std::string text = std::signbit(v) && v != 0 ? std::string(MINUS) : std::string();
  const float a = std::fabs(v);
  if (std::isinf(a))
    return text + "∞";
  if (a == 0)
    return "0";
  // Seven significant digits, a float's precision: 1.8 for the float nearest 1.8, whose shortest
  // digits are 1.8000001, and every digit of 1234567.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(a));
  std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 6);
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  const int exponent = std::atoi(buf + 9);
  if (exponent >= -3 && exponent <= 6) {
    std::string whole = "0", fraction;
    if (exponent >= 0) {
      digits.resize(std::max(digits.size(), static_cast<size_t>(exponent) + 1), '0');
      whole = digits.substr(0, static_cast<size_t>(exponent) + 1);
      fraction = digits.substr(static_cast<size_t>(exponent) + 1);
    } else {
      fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    text += grouped(whole);
    if (!fraction.empty())
      text.append(".").append(fraction);
    return text;
  }
  if (digits != "1") {
    text += digits[0];
    if (digits.size() > 1)
      text.append(".").append(digits, 1);
    text += TIMES_TEN;
  } else {
    text += "10";
  }
  if (exponent < 0)
    text += "⁻";
  for (char c : std::to_string(std::abs(exponent)))
    text += SUPERSCRIPT[c - '0'];
  return text;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string nameOf(std::string_view key) {
  const Column *c = findColumn(key);
  return c && !c->text() ? typeset(c->title) : std::string();
}

std::string unitOf(std::string_view key) {
  const Column *c = findColumn(key);
  return c && !c->text() ? unitText(c->unit) : std::string();
}

std::string axisLabel(std::string_view key) {
  const std::string name = nameOf(key), unit = unitOf(key);
  if (name.empty())
    return {};
  return capitalised(name) + (unit.empty() ? "" : " (" + unit + ")");
}

std::string conditionText(std::string_view key, float value) {
  const InputInfo *i = findInput(key);
  if (i == nullptr)
    return {};
  const std::string unit = unitText(i->unit);
  std::string text = typeset(i->short_name);
  text.append(unit.empty() ? " = " : " ").append(numberText(value));
  if (!unit.empty())
    text.append(" ").append(unit);
  return text;
}

size_t characters(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

} // namespace kalvo::chart
