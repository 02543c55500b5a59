// The table of keyed inputs: key, unit, meaning and default of every input a front end can give
// by name, with how it is stored in Inputs, and the ranges of each: where it has a physical
// meaning and where it is usual in spray dryer absorbers. kalvo-sweep's options, its --help, the
// Python keywords and the dialog's warnings read it; checkInput is the one check of a value.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "api/internal.h"
#include "kalvo/kalvo.h"
#include "model/rules.h"
#include "props/water_steam.h"
#include "text/format.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// An input of the table with its place in Inputs.
struct Keyed {
  InputInfo info;
  void (*set)(Inputs &, float);
  std::optional<float> (*get)(const Inputs &);
};

#define KALVO_PLAIN(field)                                                                                   \
  [](Inputs &in, float v) { in.field = v; }, [](const Inputs &in) -> std::optional<float> { return in.field; }
#define KALVO_PHYSICAL(field)                                                                                \
  [](Inputs &in, float v) {                                                                                  \
    in.physical_data_asked = true;                                                                           \
    in.field = v;                                                                                            \
  },                                                                                                         \
      [](const Inputs &in) -> std::optional<float> { return in.field; }

// The molar mass of the reaction product is asked by the dialog but read by no formula: it is no
// keyed input, so that no study varies it in vain.
constexpr Keyed INPUTS[] = {
    {{"tgin", "C", "inlet flue gas temperature", "required", true}, KALVO_PLAIN(inlet_temperature)},
    {{"tgout", "C", "outgoing flue gas temperature (or give approach)", "required", true},
     KALVO_PLAIN(outlet_temperature)},
    {{"rhow", "kg/m3", "density of water", "", false, false, false, true}, KALVO_PHYSICAL(water_density)},
    {{"rhopr", "kg/m3", "density of the reaction product", "", false, false, false, true},
     KALVO_PHYSICAL(product_density)},
    {{"rhoabs", "kg/m3", "density of the dry absorbent", "", false, false, false, true},
     KALVO_PHYSICAL(absorbent_density)},
    {{"wcaoh2", "%", "weight-% Ca(OH)2 in the dry absorbent", "", false, false, false, true},
     KALVO_PHYSICAL(lime_percent)},
    {{"amgas", "g/mol", "molar mass of the dry gas", "", false, false, false, true},
     KALVO_PHYSICAL(dry_gas_molar_mass)},
    {{"cpgas", "kJ/kg/C", "specific heat of the dry gas", "", false, false, false, true},
     KALVO_PHYSICAL(dry_gas_specific_heat)},
    {{"diff", "m2/s", "diffusivity", "", false, false, false, true}, KALVO_PHYSICAL(diffusivity)},
    {{"xnu", "-", "Nusselt number", "", false, false, false, true}, KALVO_PHYSICAL(nusselt_number)},
    {{"ratek", "1/s", "rate constant", "", false, false, false, true}, KALVO_PHYSICAL(rate_constant)},
    {{"ptot", "kPa", "total pressure", "", false, false, false, true}, KALVO_PHYSICAL(total_pressure)},
    {{"xkfilm", "W/m/K", "heat conductivity of the gas film", "from TGOUT", false, false, false, true},
     KALVO_PHYSICAL(film_conductivity)},
    {{"hevap", "kJ/kg", "heat of evaporation", "from TGOUT", false, false, false, true},
     KALVO_PHYSICAL(heat_of_evaporation)},
    {{"tsfin", "C", "final droplet surface temperature", "TGOUT", false, false, true},
     KALVO_PLAIN(surface_temperature)},
    {{"meth", "-", "integration method: 1 Simpson, 2 trapezoid, 3 Winter", "", false, true, true},
     [](Inputs &in, float v) { in.integration_method = static_cast<IntegrationMethod>(static_cast<int>(v)); },
     [](const Inputs &in) -> std::optional<float> { return static_cast<float>(in.integration_method); }},
    {{"nsub", "-", "number of subintervals of the integration", "", false, true, true},
     [](Inputs &in, float v) { in.subintervals = static_cast<int>(v); },
     [](const Inputs &in) -> std::optional<float> { return static_cast<float>(in.subintervals); }},
    {{"h2o", "vol-%", "H2O in the inlet flue gas (wet gas)", "required", true}, KALVO_PLAIN(h2o)},
    {{"so2", "vol-ppm", "SO2 in the inlet flue gas (wet gas)", "required", true}, KALVO_PLAIN(so2)},
    {{"sr", "-", "stoichiometric ratio, Ca total / inlet S", "required", true},
     KALVO_PLAIN(stoichiometric_ratio)},
    {{"frecir", "-", "fraction of the reactor powder recirculated, 0 to below 1", "required", true},
     KALVO_PLAIN(recirculated_fraction)},
    {{"diam", "micro m", "initial droplet diameter", "required", true}, KALVO_PLAIN(droplet_diameter)},
    {{"bsorb", "-", "sorbent reactivity b (0-1.0)", "required", true}, KALVO_PLAIN(sorbent_reactivity)},
    {{"approach", "C", "approach to saturation TGOUT - TWB (instead of tgout)", "none"},
     KALVO_PLAIN(approach)},
    {{"flow", "Nm3/h", "wet flue-gas flow at the inlet (0 C, 101.325 kPa): the plant balance", "none", false,
      false, false, false, true},
     KALVO_PLAIN(gas_flow)},
    {{"o2", "vol-%", "O2 in the dry outgoing flue gas: the emission at a reference O2 (with o2_ref)", "none",
      false, false, false, false, false, true},
     KALVO_PLAIN(o2)},
    {{"o2_ref", "vol-%", "reference O2 content of the emission so2_out_ref (with o2), e.g. 6 for coal",
      "none", false, false, false, false, false, true},
     KALVO_PLAIN(o2_reference)},
};

#undef KALVO_PLAIN
#undef KALVO_PHYSICAL

// What a chart calls each input: its name on an axis and in a title, and its short name in a list
// of conditions ("inlet 150 C, SO2 1000 vol-ppm, b = 0.5"); kept beside the table above so that
// its rows stay as they are.
struct Named {
  std::string_view key, name, short_name;
};
constexpr Named NAMES[] = {
    {"tgin", "inlet gas temperature", "inlet"},
    {"tgout", "outlet gas temperature", "outlet"},
    {"rhow", "density of water", "water"},
    {"rhopr", "density of the reaction product", "product"},
    {"rhoabs", "density of the dry absorbent", "absorbent"},
    {"wcaoh2", "Ca(OH)2 in the dry absorbent", "Ca(OH)2"},
    {"amgas", "molar mass of the dry gas", "dry gas"},
    {"cpgas", "specific heat of the dry gas", "cp"},
    {"diff", "diffusivity of SO2", "diffusivity"},
    {"xnu", "Nusselt number", "Nu"},
    {"ratek", "rate constant", "rate constant"},
    {"ptot", "total pressure", "pressure"},
    {"xkfilm", "heat conductivity of the gas film", "film conductivity"},
    {"hevap", "heat of evaporation", "heat of evaporation"},
    {"tsfin", "final droplet surface temperature", "surface"},
    {"meth", "integration rule", "integration rule"},
    {"nsub", "subintervals", "subintervals"},
    {"h2o", "H2O in the inlet gas", "H2O"},
    {"so2", "SO2 in the inlet gas", "SO2"},
    {"sr", "stoichiometric ratio Ca/S", "Ca/S"},
    {"frecir", "fraction recirculated", "recirculated"},
    {"diam", "droplet diameter", "droplets"},
    {"bsorb", "sorbent reactivity b", "b"},
    {"approach", "approach to saturation", "approach"},
    {"flow", "flue-gas flow", "flow"},
    {"o2", "O2 in the dry outgoing gas", "O2"},
    {"o2_ref", "reference O2 content", "O2 reference"},
};

constexpr size_t INPUT_COUNT = std::size(INPUTS);
static_assert(INPUT_COUNT == input_count, "input_count counts the keyed inputs");

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float ABSOLUTE_ZERO = -273.15f; ///< [C]

constexpr Range above(float low) {
  return {low, INF, false, true};
}
constexpr Range atLeast(float low) {
  return {low, INF, true, true};
}
constexpr Range from(float low, float high) {
  return {low, high, true, true};
}
constexpr Range ANY{};

/// The ranges of an input: where it has a physical meaning (hard) and where it is usual in spray
/// dryer absorbers (usual), with the source of the usual range.
struct Bounds {
  std::string_view key;
  Range hard;
  Range usual;
  std::string_view source;
};

// One row per keyed input. The usual ranges are those of the process literature on spray dryer
// absorbers and on the properties of gas, water and lime (flue-gas cleaning handbooks, steam and
// gas property tables); each row says in one line what the figures rest on.
constexpr Bounds BOUNDS[] = {
    {"tgin", above(ABSOLUTE_ZERO), from(120, 250),
     "boiler SDAs take the gas after the air heater at about 120-180 C, waste incinerators up to about 250 "
     "C"},
    {"tgout", above(ABSOLUTE_ZERO), from(50, 160),
     "10-30 C above adiabatic saturation (about 45-60 C) in boiler SDAs; semi-dry incinerator absorbers up "
     "to about 160 C"},
    {"rhow", above(0), from(950, 1000), "liquid water: 1000 kg/m3 at 4 C, 958 at 100 C"},
    {"rhopr", above(0), from(2000, 3000), "CaSO3.1/2H2O about 2500, gypsum 2320, CaCO3 2710 kg/m3"},
    {"rhoabs", above(0), from(2000, 3000), "Ca(OH)2 2240 kg/m3; with inerts and fly ash 2000-3000"},
    {"wcaoh2",
     {0, 100, false, true},
     from(80, 100),
     "commercial hydrated lime holds about 90-97 % Ca(OH)2, slaked quicklime somewhat less"},
    {"amgas", above(0), from(28, 31),
     "dry air 28.96 g/mol; dry flue gas with 5-16 vol-% CO2 about 29.5-30.5"},
    {"cpgas", above(0), from(0.95f, 1.15f),
     "dry air 1.005-1.03 kJ/kg/C from 0 to 250 C; CO2-rich flue gas up to about 1.1"},
    {"diff", above(0), from(1.0e-5f, 3.0e-5f),
     "SO2 in air about 1.2e-5 m2/s at 0-25 C, rising as T^1.75 to about 2.5e-5 at 200 C"},
    {"xnu", above(0), from(2, 5),
     "a sphere in still gas has 2; droplets carried by the gas move little through it (Ranz-Marshall)"},
    {"ratek", above(0), from(0.4f, 40),
     "no published spread for SDA lime: about a decade either side of the program's 4.2 1/s"},
    {"ptot", above(0), from(85, 110),
     "absorbers run within a few kPa of the atmosphere; 85 kPa is the air at about 1500 m"},
    {"xkfilm", above(0), from(0.02f, 0.05f),
     "air 0.024 W/m/K at 0 C to 0.040 at 250 C; water vapour is close to it"},
    {"hevap", above(0), from(2000, 2501), "water: 2501 kJ/kg at 0 C, 2257 at 100 C, 2015 at 180 C"},
    {"tsfin", above(ABSOLUTE_ZERO), from(40, 160),
     "between the wet bulb of the outgoing gas (about 40-60 C) and its temperature"},
    {"meth", from(1, 3), from(1, 3), "a numerical choice: any of the three rules"},
    {"nsub", from(1, 1.0e8f), from(1, 1.0e8f), "a numerical choice: the count asked is used"},
    {"h2o",
     {0, 100, true, false},
     from(3, 25),
     "coal and oil flue gas about 5-12 vol-%, waste incinerators 10-20, lignite up to about 25"},
    {"so2", atLeast(0), from(50, 4000),
     "incinerators about 50-500 vol-ppm; SDAs serve coal of up to 2-3 % sulphur, about 1500-4000"},
    {"sr", atLeast(0), from(0.5f, 4),
     "Ca/S 1.0-2.0 on coal; up to 3-4 where HCl takes lime too (incinerators)"},
    // A fraction outside 0 to below 1 is the model's own case: it is replaced by 0 and the point
    // says recirculation_reset, so it is no hard bound; the usual range is that domain.
    {"frecir",
     ANY,
     {0, 1, true, false},
     "the model's own domain: a fraction outside it is replaced by 0 (recirculation_reset)"},
    {"diam", above(0), from(10, 300),
     "rotary atomisers give mean droplets of about 30-100 micro m, two-fluid nozzles 50-200"},
    {"bsorb",
     {0, 1, false, true},
     {0, 1, false, true},
     "a fitted reactivity defined on 0-1; no narrower range is known"},
    {"approach", above(0), from(5, 30),
     "SDAs keep 10-20 C; below about 5 C the walls wet, above 30 C little SO2 is removed"},
    {"flow", above(0), from(1000, 5.0e6f),
     "a small incinerator line takes a few thousand Nm3/h, the largest boiler SDAs a few million"},
    // 21 vol-% O2 is air: no flue gas is left to refer to.
    {"o2",
     {0, 21, true, false},
     from(2, 15),
     "dry flue gas holds about 3-8 vol-% O2 after coal boilers, 7-12 after incinerators, more with air "
     "leaking in"},
    {"o2_ref",
     {0, 21, true, false},
     from(3, 15),
     "emission limits refer to 3 (gas, oil), 6 (coal), 11 (waste) or 15 vol-% O2 (gas turbines)"},
};
static_assert(std::size(BOUNDS) == INPUT_COUNT, "every keyed input has its ranges");

constexpr bool boundsInOrder() {
  for (size_t i = 0; i < INPUT_COUNT; ++i)
    if (BOUNDS[i].key != INPUTS[i].info.key)
      return false;
  return true;
}
static_assert(boundsInOrder(), "the ranges stand in the order of the inputs");

// The variation of each input typical of an operating plant, either side of its value: what a
// tornado for a plant swings it by. Engineering estimates of what the controls hold and what the
// feeds bring, each with what it rests on; the physical data and numerical choices are not varied.
struct PlantVariation {
  std::string_view key;
  float amount;
  bool relative;
  std::string_view source;
};
constexpr PlantVariation PLANT[] = {
    {"tgin", 5, false, "load and air-heater fouling move the inlet by about 5 C over a day (estimate)"},
    {"tgout", 2, false, "the outlet temperature control holds it within about 1-2 C"},
    {"approach", 2, false, "held by the outlet temperature control, within about 1-2 C"},
    {"wcaoh2", 2, false, "hydrated lime from one supplier varies by about 2 weight-% between deliveries"},
    {"h2o", 1, false, "fuel moisture and load move the gas's water by about 1 vol-% (estimate)"},
    {"so2", 0.1f, true, "the sulphur of the fuel varies by about 10 % within a day's supply (estimate)"},
    {"sr", 0.05f, false, "the lime feed control holds Ca/S within about 0.05"},
    {"frecir", 0.05f, false, "recirculation screws hold the fraction within about 0.05 (estimate)"},
    {"diam", 0.1f, true, "atomiser wear and slurry solids shift the mean droplet by about 10 %"},
    {"bsorb", 0.05f, false,
     "a calibration on a plant log gives b to about 0.05 (95 %); a fit file gives the plant's own"},
    {"ratek", 0.3f, true, "the dissolution rate of a lime is known to about 30 % (lime quality, slaking)"},
    {"ptot", 1, false, "weather and the fan move the pressure by about 1 kPa"},
    {"flow", 0.1f, true, "the flow follows the boiler's load, about 10 % within a day"},
    {"o2", 0.5f, false, "combustion control holds the O2 within about 0.5 vol-%"},
};

/// The table with the default of each input that has one as text, taken from a default Inputs,
/// so that no default is written twice.
const std::array<InputInfo, INPUT_COUNT> &infoTable() {
  static const std::array<std::string, INPUT_COUNT> texts = [] {
    std::array<std::string, INPUT_COUNT> t;
    const Inputs defaults{};
    for (size_t i = 0; i < INPUT_COUNT; ++i) {
      const std::optional<float> v = INPUTS[i].get(defaults);
      t[i] = v ? shortest(*v) : std::string(INPUTS[i].info.default_text);
    }
    return t;
  }();
  static const std::array<InputInfo, INPUT_COUNT> table = [] {
    std::array<InputInfo, INPUT_COUNT> t{};
    for (size_t i = 0; i < INPUT_COUNT; ++i) {
      t[i] = INPUTS[i].info;
      t[i].default_text = texts[i];
      const Bounds &b = BOUNDS[i];
      t[i].hard = b.hard;
      t[i].usual = b.usual;
      t[i].usual_source = b.source;
      for (const Named &n : NAMES)
        if (n.key == t[i].key) {
          t[i].name = n.name;
          t[i].short_name = n.short_name;
        }
      for (const PlantVariation &p : PLANT)
        if (p.key == t[i].key) {
          t[i].plant_variation = p.amount;
          t[i].plant_relative = p.relative;
          t[i].plant_source = p.source;
        }
    }
    return t;
  }();
  return table;
}

const Keyed *findKeyed(std::string_view key) {
  for (const Keyed &k : INPUTS)
    if (k.info.key == key)
      return &k;
  return nullptr;
}

/// A value in a reason: the shortest text that reads back as the same float.
std::string shown(float v) {
  return shortest(v);
}

/// A bound in a range's text: whole numbers written out, others as their shortest text.
std::string bound(float v) {
  if (std::trunc(v) == v && std::fabs(v) < 1.0e9f)
    return std::to_string(static_cast<long long>(v));
  return shortest(v);
}

} // namespace

std::string Range::text(std::string_view unit) const {
  std::string u; // " UNIT", or nothing
  if (!unit.empty() && unit != "-")
    u.append(" ").append(unit);
  const bool hasLow = std::isfinite(low), hasHigh = std::isfinite(high);
  if (hasLow && hasHigh) {
    if (low_included)
      return "from " + bound(low) + " to " + (high_included ? "" : "below ") + bound(high) + u;
    return "above " + bound(low) + " and " + (high_included ? "at most " : "below ") + bound(high) + u;
  }
  if (hasLow)
    return (low_included ? "at least " : "above ") + bound(low) + u;
  if (hasHigh)
    return (high_included ? "at most " : "below ") + bound(high) + u;
  return "any number";
}

std::span<const InputInfo> inputs() {
  return infoTable();
}

const InputInfo *findInput(std::string_view key) {
  const Keyed *k = findKeyed(key);
  return k == nullptr ? nullptr : &infoTable()[static_cast<size_t>(k - INPUTS)];
}

void setInput(Inputs &in, std::string_view key, float value) {
  const Keyed *k = findKeyed(key);
  if (k == nullptr)
    throw InputError("no input is called '" + printable(key) + "'");
  setInput(in, static_cast<size_t>(k - INPUTS), value);
}

/// The input at `index` of the table; throws InputError past its end.
const Keyed &keyedAt(size_t index) {
  if (index >= INPUT_COUNT)
    throw InputError("no input has the index " + std::to_string(index) + " (there are " +
                     std::to_string(INPUT_COUNT) + ")");
  return INPUTS[index];
}

void setInput(Inputs &in, size_t index, float value) {
  const Keyed &k = keyedAt(index);
  const InputCheck c = checkInput(index, value);
  if (c.standing == Standing::not_physical) {
    const InputInfo &i = inputs()[index];
    throw InputError(std::string(i.key) + ": " + c.message, std::string(i.key), value, i.hard);
  }
  k.set(in, value);
}

InputCheck checkInput(std::string_view key, float value) {
  const Keyed *k = findKeyed(key);
  if (k == nullptr)
    throw InputError("no input is called '" + printable(key) + "'");
  return checkInput(static_cast<size_t>(k - INPUTS), value);
}

InputCheck checkInput(size_t index, float value) {
  const Keyed &k = keyedAt(index);
  // The verdict first, from the constant table; the words only for a value that is not usual
  // (every point of a study passes here for every input).
  const Bounds &b = BOUNDS[static_cast<size_t>(&k - INPUTS)];
  if (b.usual.contains(value) && b.hard.contains(value) && (!k.info.integer || std::trunc(value) == value))
    return {};
  const InputInfo &i = infoTable()[static_cast<size_t>(&k - INPUTS)];
  // "name value unit"
  std::string what = std::string(i.name) + " " + shown(value);
  if (i.unit != "-")
    what.append(" ").append(i.unit);
  if (!std::isfinite(value))
    return {Standing::not_physical, std::string(i.name) + " " + shown(value) + " is not a finite number"};
  if (i.integer && (std::trunc(value) != value || !i.hard.contains(value)))
    return {Standing::not_physical, what + " is not a whole number " + i.hard.text()};
  if (!i.hard.contains(value))
    return {Standing::not_physical, what + " is not physical (it must be " + i.hard.text(i.unit) + ")"};
  return {Standing::unusual,
          what + " lies outside the range usual in spray dryer absorbers (" + i.usual.text(i.unit) + ")"};
}

InputCheck checkTogether(const Inputs &in) {
  // The gas is cooled by the evaporating water: it leaves colder than it came in.
  if (in.inlet_temperature && in.outlet_temperature && !(*in.outlet_temperature < *in.inlet_temperature)) {
    const InputInfo &tgin = *findInput("tgin"), &tgout = *findInput("tgout");
    std::string unit(" ");
    unit += tgout.unit;
    return {Standing::not_physical, std::string(tgout.name) + " " + shown(*in.outlet_temperature) + unit +
                                        " is not physical (it must be below the " + std::string(tgin.name) +
                                        " " + shown(*in.inlet_temperature) + unit + ")"};
  }
  return {};
}

void checkInputs(const Inputs &in) {
  for (size_t k = 0; k < INPUT_COUNT; ++k)
    if (const std::optional<float> v = INPUTS[k].get(in)) {
      const InputCheck c = checkInput(k, *v);
      if (c.standing == Standing::not_physical)
        throw InputError(std::string(INPUTS[k].info.key) + ": " + c.message, std::string(INPUTS[k].info.key),
                         *v, inputs()[k].hard);
    }
  if (const InputCheck c = checkTogether(in); c.standing == Standing::not_physical)
    throw InputError("tgout: " + c.message, "tgout", *in.outlet_temperature,
                     Range{-INF, *in.inlet_temperature, true, false});
}

float singlePrecision(double value, std::string_view key) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  if (std::isnan(value))
    throw InputError(std::string(key) + " " + text + " is not a number", std::string(key));
  // Beyond the largest float by more than half a unit of its last place: no float is nearest.
  constexpr double largest = std::numeric_limits<float>::max();
  if (std::isinf(value) || std::fabs(value) >= largest + std::ldexp(1.0, 103))
    throw InputError(std::string(key) + " " + text + " is beyond the single-precision range",
                     std::string(key));
  if (std::fabs(value) > largest)
    return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

void setInputUnchecked(Inputs &in, size_t index, float value) {
  INPUTS[index].set(in, value);
}

std::optional<float> inputValue(const Inputs &in, std::string_view key) {
  const Keyed *k = findKeyed(key);
  if (k == nullptr)
    throw InputError("no input is called '" + printable(key) + "'");
  return inputValue(in, static_cast<size_t>(k - INPUTS));
}

std::optional<float> inputValue(const Inputs &in, size_t index) {
  const Keyed *k = &keyedAt(index);
  if (k->info.hygroscopic && !in.curve)
    return std::nullopt; // the surface temperature and the integration belong to the curve
  return k->get(in);
}

void markGiven(Inputs &in, size_t index) {
  INPUTS[index].set(in, 1.0f);
}

DerivedDefaults derivedDefaults(float outlet_temperature) {
  return {shownConductivity(filmConductivity(outlet_temperature)), heatOfEvaporation(outlet_temperature)};
}

KALVO_NAMESPACE_END
