// The table of keyed inputs: key, unit, meaning and default of every input a front end can give
// by name, with how it is stored in Inputs. kalvo-sweep's options, its --help and the Python
// keywords read it.
#include <charconv>
#include <cmath>
#include <string>

#include "kalvo/kalvo.h"
#include "model/rules.h"
#include "props/water_steam.h"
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
const Keyed INPUTS[] = {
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
};

constexpr size_t INPUT_COUNT = std::size(INPUTS);

std::string shortest(float v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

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
      for (const Named &n : NAMES)
        if (n.key == t[i].key) {
          t[i].name = n.name;
          t[i].short_name = n.short_name;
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

} // namespace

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
  const Keyed *k = &keyedAt(index);
  const std::string_view key = k->info.key;
  const std::string name(key);
  if (k->info.integer && std::trunc(value) != value)
    throw InputError(name + " " + shown(value) + " is not a whole number");
  if (key == "meth" && value != 1.0f && value != 2.0f && value != 3.0f)
    throw InputError("meth " + shown(value) + " is not a method (1 Simpson, 2 trapezoid, 3 Winter)");
  if (key == "nsub" && !(value >= 1.0f && value <= 1.0e8f))
    throw InputError("nsub " + shown(value) + " is not a number of subintervals from 1 to 100000000");
  if (key == "approach" && !(value > 0.0f))
    throw InputError("approach " + shown(value) + ": the approach to saturation must be above 0 C");
  k->set(in, value);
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

DerivedDefaults derivedDefaults(float outlet_temperature) {
  return {shownConductivity(filmConductivity(outlet_temperature)), heatOfEvaporation(outlet_temperature)};
}

KALVO_NAMESPACE_END
