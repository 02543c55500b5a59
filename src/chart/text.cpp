#include "chart/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> UNITS = {{
    {"-", ""},
    {"m3", "m³"},
    {"C", "°C"},
    {"micro m", "µm"},
    {"kg/m3", "kg/m³"},
    {"m2/s", "m²/s"},
    {"m3/h", "m³/h"},
    {"Nm3/h", "Nm³/h"},
    {"mg/Nm3", "mg/Nm³"},
    {"mg/Nm3 dry at o2_ref", "mg/Nm³ dry at reference O₂"}, // the input's key in words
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

std::string numberText(float v, int digits) {
  if (std::isnan(v))
    return "NaN";
  std::string text = std::signbit(v) && v != 0 ? std::string(MINUS) : std::string();
  const float a = std::fabs(v);
  if (std::isinf(a))
    return text + "∞";
  if (a == 0)
    return "0";
  // Rounded to the digits asked for (seven, a float's precision: 1.8 for the float nearest 1.8,
  // whose shortest digits are 1.8000001, and every digit of 1234567), trailing zeros dropped.
  const int precision = std::clamp(digits, 1, 9);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, static_cast<double>(a));
  const char *e = std::strchr(buf, 'e');
  const char *after = buf + 2; // the digits after the point
  std::string significant = std::string(1, buf[0]) + (precision > 1 ? std::string(after, e) : std::string());
  while (significant.size() > 1 && significant.back() == '0')
    significant.pop_back();
  const int exponent = std::atoi(e + 1);
  if (exponent >= -3 && exponent <= 6) {
    std::string whole = "0", fraction;
    if (exponent >= 0) {
      significant.resize(std::max(significant.size(), static_cast<size_t>(exponent) + 1), '0');
      whole = significant.substr(0, static_cast<size_t>(exponent) + 1);
      fraction = significant.substr(static_cast<size_t>(exponent) + 1);
    } else {
      fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + significant;
    }
    text += grouped(whole);
    if (!fraction.empty())
      text.append(".").append(fraction);
    return text;
  }
  if (significant != "1") {
    text += significant[0];
    if (significant.size() > 1)
      text.append(".").append(significant, 1);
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

std::string conditionText(std::string_view key, float value, int digits) {
  const InputInfo *i = findInput(key);
  if (i == nullptr)
    return {};
  const std::string unit = unitText(i->unit);
  std::string text = typeset(i->short_name);
  text.append(unit.empty() ? " = " : " ").append(numberText(value, digits));
  if (!unit.empty())
    text.append(" ").append(unit);
  return text;
}

std::string computedText(std::string_view key, float value) {
  const std::string unit = unitOf(key);
  return numberText(value, COMPUTED_DIGITS) + (unit.empty() ? "" : " " + unit);
}

bool concerns(std::string_view key, std::string_view drawn) {
  const InputInfo *i = findInput(key);
  if (i == nullptr || (!i->plant && !i->emission))
    return true;
  const Column *c = findColumn(drawn);
  return c != nullptr && (i->plant ? c->plant : c->emission);
}

std::string fileName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos || slash + 1 == path.size() ? path
                                                                                 : path.substr(slash + 1));
}

std::string fittedText(const FitResult &fit) {
  std::string values;
  for (const FitResult::Value &v : fit.values)
    values += (values.empty() ? "" : ", ") + conditionText(v.key, v.value, COMPUTED_DIGITS);
  if (values.empty())
    return {};
  return (fit.values.size() == 1   ? "fitted "
          : fit.values.size() == 2 ? "both fitted: "
                                   : "all fitted: ") +
         values;
}

double textWidth(std::string_view text) {
  // The advances of DejaVu Sans in thousandths of its size: the printable ASCII characters from the
  // blank on, and the others the tables' text and numberText() write.
  static constexpr std::array<short, 95> ASCII = {
      318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361,  318, 337, 636, 636, 636,
      636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632,
      575, 775, 752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635,  611, 732, 684, 989, 685,
      611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352,  635, 634, 278, 278, 579,
      278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592,  525, 636, 337, 636, 838};
  static constexpr std::array<std::pair<char32_t, short>, 13> OTHERS = {{
      {U'°', 500},
      {U'µ', 636},
      {U'·', 318},
      {U'±', 838},
      {U'×', 838},
      {U'−', 838},
      {U'…', 1000},
      {U'\u202f', 200}, // narrow no-break space
      {U'⁻', 528},
      {U'₂', 401},
      {U'₃', 401},
      {U'²', 401},
      {U'³', 401},
  }};
  double width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    short advance = 640;
    if (c >= 32 && c < 127)
      advance = ASCII[c - 32];
    else if ((c >= U'⁰' && c <= U'⁹') || c == U'¹')
      advance = 401; // the superscript digits of a power of ten
    for (const auto &[other, w] : OTHERS)
      if (c == other)
        advance = w;
    width += advance / 1000.0;
  }
  return width;
}

size_t characters(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

} // namespace kalvo::chart
