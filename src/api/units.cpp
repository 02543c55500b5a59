// Units of the columns of cases: one table of spellings and factors, the conversion of a value in
// one of them to an input's own unit, and SO2 given as a mass per normal volume.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/units.h"
#include "model/plant.h"
#include "state/model_state.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// What a unit measures.
enum class Measure : std::uint8_t {
  temperature,     ///< base K
  mass_fraction,   ///< base kg/kg (weight-%)
  volume_fraction, ///< base mol/mol of a gas (vol-%, vol-ppm)
  number,          ///< without unit
  pressure,        ///< base Pa
  length,          ///< base m
  density,         ///< base kg/m3
  molar_mass,      ///< base g/mol
  specific_heat,   ///< base J/(kg K)
  diffusivity,     ///< base m2/s
  rate,            ///< base 1/s
  conductivity,    ///< base W/(m K)
  specific_energy, ///< base J/kg
  normal_flow,     ///< base Nm3/h (0 C, 101.325 kPa)
  so2_mass,        ///< base mg of SO2 per Nm3: to vol-ppm only for so2, with its basis
};

/// Spellings of one unit, '|' between them (compared as normal() makes them), and how a value in
/// it becomes one in the base unit of its measure: base = value * factor + offset.
struct Unit {
  std::string_view spellings;
  Measure measure;
  double factor;
  double offset = 0;
};

/// Every unit a column may be written in. An input's own unit (InputInfo::unit) is among the
/// spellings, and its measure is that of the first row that spells it: "%" alone is the weight-%
/// of wcaoh2, the mass fractions standing before the volume fractions.
constexpr Unit UNITS[] = {
    {"C|°C|degC", Measure::temperature, 1, 273.15},
    {"K", Measure::temperature, 1, 0},
    {"°F|degF", Measure::temperature, 5.0 / 9.0, 273.15 - 32.0 * 5.0 / 9.0},
    {"%|wt-%|wt%|weight-%|mass-%", Measure::mass_fraction, 0.01},
    {"vol-%|vol%|%|%vol", Measure::volume_fraction, 0.01},
    {"vol-ppm|ppm|ppmv|vppm|ppm(v)", Measure::volume_fraction, 1e-6},
    {"-|", Measure::number, 1},
    {"kPa", Measure::pressure, 1000},
    {"Pa", Measure::pressure, 1},
    {"hPa|mbar", Measure::pressure, 100},
    {"bar", Measure::pressure, 1e5},
    {"MPa", Measure::pressure, 1e6},
    {"micro m|µm|um|micron", Measure::length, 1e-6},
    {"mm", Measure::length, 1e-3},
    {"m", Measure::length, 1},
    {"kg/m3|kg/m³|g/l", Measure::density, 1},
    {"g/cm3|g/cm³", Measure::density, 1000},
    {"g/mol|kg/kmol", Measure::molar_mass, 1},
    {"kJ/kg/C|kJ/kg/K|kJ/(kg K)|kJ/(kg C)", Measure::specific_heat, 1000},
    {"J/kg/K|J/(kg K)", Measure::specific_heat, 1},
    {"m2/s|m²/s", Measure::diffusivity, 1},
    {"cm2/s|cm²/s", Measure::diffusivity, 1e-4},
    {"1/s|s-1", Measure::rate, 1},
    {"1/min|min-1", Measure::rate, 1.0 / 60.0},
    {"1/h|h-1", Measure::rate, 1.0 / 3600.0},
    {"W/m/K|W/(m K)", Measure::conductivity, 1},
    {"mW/m/K|mW/(m K)", Measure::conductivity, 1e-3},
    {"kJ/kg", Measure::specific_energy, 1000},
    {"J/kg", Measure::specific_energy, 1},
    {"MJ/kg", Measure::specific_energy, 1e6},
    {"Nm3/h|Nm³/h", Measure::normal_flow, 1},
    {"Nm3/s|Nm³/s", Measure::normal_flow, 3600},
    {"mg/Nm3|mg/Nm³", Measure::so2_mass, 1},
    {"g/Nm3|g/Nm³", Measure::so2_mass, 1000},
};

/// The inputs that are a difference of temperatures: K and C are the same step, with no zero to
/// shift.
bool isDifference(std::string_view key) {
  return key == "approach";
}

/// The gas the contents of a gas are taken in: H2O and SO2 in the inlet wet gas, O2 and the
/// reference O2 in the dry outgoing gas. Other inputs are no content of a gas.
GasBasis ownBasis(std::string_view key) {
  if (key == "so2" || key == "h2o")
    return GasBasis::wet;
  if (key == "o2" || key == "o2_ref")
    return GasBasis::dry;
  return GasBasis::none;
}

/// A spelling as spellings are compared: ASCII letters in lower case, blanks dropped; the degree
/// sign (or the masculine ordinal often typed for it) as "deg", the sign of degrees Celsius as
/// "degc", the micro sign and the Greek mu as "u", superscript two and three as digits, the middle
/// dot as a blank; each in UTF-8 or as a single byte of Latin-1.
std::string normal(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (b == ' ' || b == '\t')
      continue;
    if (b >= 'A' && b <= 'Z') {
      out += static_cast<char>(b - 'A' + 'a');
      continue;
    }
    // A Latin-1 sign: the byte itself (no UTF-8 lead), or in UTF-8 after 0xC2.
    unsigned char latin = 0;
    if (b == 0xC2 && next >= 0xA0 && next <= 0xBF) {
      latin = next;
      ++i;
    } else if (b >= 0xA0 && b <= 0xBF) {
      latin = b;
    }
    if (latin != 0) {
      switch (latin) {
      case 0xB0: // degree sign
      case 0xBA: // masculine ordinal indicator
        out += "deg";
        break;
      case 0xB5: // micro sign
        out += 'u';
        break;
      case 0xB2:
        out += '2';
        break;
      case 0xB3:
        out += '3';
        break;
      case 0xB7: // middle dot: a blank between units
        break;
      default:
        out += "\xC2";
        out += static_cast<char>(latin);
      }
      continue;
    }
    if (b == 0xCE && next == 0xBC) { // Greek small letter mu
      out += 'u';
      ++i;
      continue;
    }
    if (text.substr(i).starts_with("\xE2\x84\x83")) { // degree Celsius
      out += "degc";
      i += 2;
      continue;
    }
    out += static_cast<char>(b);
    // Another UTF-8 character whole, so that its continuation bytes are not taken for Latin-1.
    if (b >= 0xC0)
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
        out += text[++i];
  }
  return out;
}

/// The spellings of a unit one by one.
std::vector<std::string_view> spellingsOf(const Unit &u) {
  std::vector<std::string_view> all;
  for (size_t at = 0;;) {
    const size_t bar = u.spellings.find('|', at);
    all.push_back(u.spellings.substr(at, bar == std::string_view::npos ? bar : bar - at));
    if (bar == std::string_view::npos)
      return all;
    at = bar + 1;
  }
}

/// The unit of the measure `m` spelled `text` (normal), or null.
const Unit *unitSpelled(std::string_view text, const Measure *m) {
  const std::string n = normal(text);
  for (const Unit &u : UNITS)
    if (m == nullptr || u.measure == *m)
      for (std::string_view s : spellingsOf(u))
        if (normal(s) == n)
          return &u;
  return nullptr;
}

/// The own unit of an input, as the table holds it.
const Unit &ownUnit(const InputInfo &input) {
  const Unit *u = unitSpelled(input.unit, nullptr);
  if (u == nullptr) // every input's unit is in the table (a test holds it)
    throw InputError("the unit " + std::string(input.unit) + " of " + std::string(input.key) +
                         " is not in the table of units",
                     std::string(input.key));
  return *u;
}

/// "dry" or "wet" at the end of a unit, after a blank or a comma or in parentheses: the unit
/// without it, and the basis.
std::string_view splitBasis(std::string_view unit, GasBasis &basis) {
  basis = GasBasis::none;
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == ','))
      t.remove_suffix(1);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
      t.remove_prefix(1);
    return t;
  };
  std::string_view rest = trim(unit);
  bool parenthesised = false;
  if (rest.ends_with(')')) {
    const size_t open = rest.rfind('(');
    if (open == std::string_view::npos || open == 0)
      return unit;
    const std::string word = normal(rest.substr(open + 1, rest.size() - open - 2));
    if (word != "dry" && word != "wet")
      return unit;
    basis = word == "dry" ? GasBasis::dry : GasBasis::wet;
    rest = rest.substr(0, open);
    parenthesised = true;
  }
  if (!parenthesised) {
    const size_t cut = rest.find_last_of(" \t,");
    if (cut == std::string_view::npos)
      return unit;
    const std::string word = normal(rest.substr(cut + 1));
    if (word != "dry" && word != "wet")
      return unit;
    basis = word == "dry" ? GasBasis::dry : GasBasis::wet;
    rest = rest.substr(0, cut);
  }
  return trim(rest);
}

/// The model's constants, for the molar volume of SO2 given as a mass.
const Run &modelConstants() {
  static const Run R = [] {
    Run r;
    setModelConstants(r);
    return r;
  }();
  return R;
}

/// 'TEXT', as a reason quotes outside text meant as text (built in place: GCC 12 warns wrongly of
/// "'" + text).
std::string quoted(std::string_view text) {
  std::string q = printableText(text);
  q.insert(q.begin(), '\'');
  q += '\'';
  return q;
}

const char *basisName(GasBasis b) {
  return b == GasBasis::dry ? "dry" : "wet";
}

} // namespace

ColumnHeader splitHeader(std::string_view header) {
  auto trim = [](std::string_view t) {
    const size_t a = t.find_first_not_of(" \t");
    if (a == std::string_view::npos)
      return std::string_view();
    return t.substr(a, t.find_last_not_of(" \t") - a + 1);
  };
  ColumnHeader h;
  const std::string_view all = trim(header);
  h.name = all;
  if (!all.ends_with(']'))
    return h;
  const size_t open = all.rfind('[');
  if (open == std::string_view::npos || open == 0)
    return h;
  h.name = trim(all.substr(0, open));
  h.unit = trim(all.substr(open + 1, all.size() - open - 2));
  h.has_unit = true;
  return h;
}

std::string acceptedUnits(const InputInfo &input) {
  const Unit &own = ownUnit(input);
  std::string list;
  for (const Unit &u : UNITS) {
    const bool mass = u.measure == Measure::so2_mass && input.key == "so2";
    if (u.measure != own.measure && !mass)
      continue;
    for (std::string_view s : spellingsOf(u)) {
      if (s.empty())
        continue;
      list += (list.empty() ? "" : ", ") + std::string(s);
      if (mass)
        list += " dry, " + std::string(s) + " wet";
    }
  }
  return list;
}

UnitConversion unitConversion(const InputInfo &input, std::string_view unit) {
  const std::string key(input.key);
  UnitConversion c;
  c.unit = std::string(unit);
  const std::string_view bare = splitBasis(unit, c.basis);
  const Unit &own = ownUnit(input);
  const GasBasis taken = ownBasis(key);
  const std::string shown = quoted(unit);
  const Unit *u = unitSpelled(bare, &own.measure);
  if (u == nullptr && key == "so2") {
    const Measure mass = Measure::so2_mass;
    u = unitSpelled(bare, &mass);
  }
  if (u == nullptr)
    throw InputError("the unit " + shown + " cannot be converted to " + std::string(input.unit) +
                         ", the unit of " + key + ", which takes " + acceptedUnits(input),
                     key);
  if (c.basis != GasBasis::none && taken == GasBasis::none)
    throw InputError("the unit " + shown + " says a basis (" + basisName(c.basis) + "), but " + key +
                         " is no content of a gas; it takes " + acceptedUnits(input),
                     key);
  if (c.basis != GasBasis::none && c.basis != taken && key != "so2")
    throw InputError("the unit " + shown + " is of the " + basisName(c.basis) + " gas, but " + key +
                         " is taken in the " + basisName(taken) +
                         " gas, which this conversion does not reach",
                     key);
  if (u->measure == Measure::so2_mass) {
    if (c.basis == GasBasis::none)
      throw InputError("the unit " + shown + " needs its basis: " + quoted(std::string(bare) + " dry") +
                           " (the gas without its water, as analysers behind a gas cooler measure it) or " +
                           quoted(std::string(bare) + " wet"),
                       key);
    c.so2_mass = true;
    c.factor = u->factor; // to mg/Nm3
    return c;
  }
  // A content said to be of the gas the input is taken in is so already: O2 "vol-% dry".
  if (c.basis == taken)
    c.basis = GasBasis::none;
  if (isDifference(key)) {
    c.factor = u->factor / own.factor;
    return c;
  }
  // base = written * u.factor + u.offset = own * own.factor + own.offset
  c.factor = u->factor / own.factor;
  c.offset = (u->offset - own.offset) / own.factor;
  return c;
}

float UnitConversion::apply(float value, float h2o) const {
  double v = static_cast<double>(value) * factor + offset;
  if (so2_mass)
    return so2FromMass(modelConstants(), v, h2o, basis == GasBasis::dry);
  if (basis == GasBasis::dry)
    v = wetFromDry(v, h2o);
  return static_cast<float>(v);
}

std::string UnitConversion::text(const InputInfo &input) const {
  std::string t = quoted(unit) + ", converted to " + std::string(input.unit);
  if (so2_mass)
    t += std::string(basis == GasBasis::dry ? " of the wet gas" : "") +
         " at 64 g/mol and 22.41 Nm3/kmol (0 C, 101.325 kPa)";
  else if (basis == GasBasis::dry)
    t += " of the wet gas";
  return t;
}

float so2Content(float mg_per_nm3, GasBasis basis, float h2o) {
  if (basis == GasBasis::none)
    throw InputError("SO2 as a mass per normal volume needs its basis: dry or wet gas", "so2");
  return so2FromMass(modelConstants(), mg_per_nm3, h2o, basis == GasBasis::dry);
}

KALVO_NAMESPACE_END
