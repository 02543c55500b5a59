// The table of reported quantities: key, the dialog's label, unit and meaning of every quantity
// the program reports, written once. The dialog's result lines, kalvo-sweep's columns and its
// --help, the Python attributes and the tests read it.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "kalvo/kalvo.h"

KALVO_NAMESPACE_BEGIN

namespace {

using Q = Quantity;

constexpr std::array<QuantityInfo, quantity_count> QUANTITIES = {{
    {Q::gas_in_specific_heat, "gas_in_specific_heat", "Specific heat of the inlet wet flue gas  =  ",
     "kJ/kg/C", "specific heat of the inlet wet flue gas", Step::gas},
    {Q::gas_in_molar_mass, "gas_in_molar_mass", "Molar mass     \"  \"    \"    \"    \"   \"   =  ", "g/mol",
     "molar mass of the inlet wet flue gas", Step::gas},
    {Q::gas_in_density, "gas_in_density", "Density        \"  \"    \"    \"    \"   \"   =  ", "kg/m3",
     "density of the inlet wet flue gas", Step::gas},
    {Q::gas_out_molar_mass, "gas_out_molar_mass", "Molar mass of the outgoing wet flue gas  =  ", "g/mol",
     "molar mass of the outgoing wet flue gas", Step::gas},
    {Q::gas_out_h2o, "gas_out_h2o", "H2O        in  \"      \"     \"    \"   \"   =  ", "vol-%",
     "H2O in the outgoing wet flue gas", Step::gas},
    {Q::gas_out_density, "gas_out_density", "Density    of  \"      \"     \"    \"   \"   =  ", "kg/m3",
     "density of the outgoing wet flue gas", Step::gas},
    {Q::wet_bulb_temperature, "wet_bulb_temperature", "Wet bulb temperature  \"     \"    \"   \"   =  ", "C",
     "wet-bulb temperature of the outgoing flue gas", Step::gas},
    {Q::dew_point, "dew_point", "Dew point             \"     \"    \"   \"   =  ", "C",
     "dew point of the outgoing flue gas", Step::gas},
    {Q::relative_humidity, "relative_humidity", "Relative humidity     \"     \"    \"   \"   =  ", "%",
     "relative humidity of the outgoing flue gas", Step::gas},
    {Q::surface_temperature, "surface_temperature", "Final droplet surface temperature        =  ", "C",
     "final droplet surface temperature used (kept below TGOUT)", Step::drying},
    {Q::frecir_used, "frecir_used", "Fraction recirculated reactor powder     =  ", "",
     "recirculated fraction used: 0 when the one given lies outside 0 to 1", Step::drying},
    {Q::final_moisture, "final_moisture", "u(tw)                                    =  ",
     "kg H2O/kg absorbent", "moisture content u(tw) at the end of drying", Step::drying},
    {Q::initial_moisture, "initial_moisture", "u(t=0)                                   =  ",
     "kg H2O/kg absorbent", "moisture content u(t=0) of the droplet as atomised", Step::drying},
    {Q::inlet_slurry_density, "inlet_slurry_density", "Slurry density      (inlet  lime slurry) =  ", "kg/m3",
     "density of the inlet lime slurry", Step::drying},
    {Q::inlet_slurry_lime, "inlet_slurry_lime", "Weight-% lime          \"      \"     \"    =  ", "%",
     "weight-% lime in the inlet slurry", Step::drying},
    {Q::inlet_slurry_solids, "inlet_slurry_solids", "Weight-% lime+inert    \"      \"     \"    =  ", "%",
     "weight-% lime and inert in the inlet slurry", Step::drying},
    {Q::correction_h, "correction_h", "Correction factor  H                     =  ", "",
     "correction factor H of the hygroscopic additive (1 without)", Step::drying},
    {Q::y_nonhygroscopic, "y_nonhygroscopic", "Non-hygroscopic    Y                     =  ", "",
     "factor Y of a droplet without hygroscopic additive", Step::drying},
    {Q::shrinking_factor, "shrinking_factor", "Shrinking factor   y                     =  ", "",
     "shrinking factor y, final over initial droplet diameter", Step::drying},
    {Q::correction_f, "correction_f", "Correction factor  F                     =  ", "",
     "correction factor F of the hygroscopic additive (1 without)", Step::drying},
    {Q::diffusion_limited_conversion, "diffusion_limited_conversion",
     "SO2-diffusion limited conversion         =  ", "%",
     "conversion limited by the diffusion of SO2 to the drying droplet", Step::diffusion},
    {Q::diffusion_limited_conversion_nonhygroscopic, "diffusion_limited_conversion_nonhygroscopic",
     " \"     \"  (non-hygroscopic) conversion   =  ", "%",
     "the same without the hygroscopic corrections (H = F = 1)", Step::diffusion},
    {Q::parameter_b, "parameter_b", "B                                        =  ", "",
     "parameter B of the diffusion-limited conversion", Step::diffusion},
    {Q::teta, "teta", "Teta                                     =  ", "",
     "Teta, (TGIN - TGOUT) / (TGOUT - TWB)", Step::diffusion},
    {Q::drying_time, "drying_time", "Drying time                              =  ", "s",
     "drying time of the droplet", Step::drying_time},
    {Q::dissolution_factor, "dissolution_factor", "G                                        =  ", "",
     "dissolution factor G of the lime", Step::conversion},
    {Q::so2_removal, "so2_removal", "Total conversion of the SDA-reactor      =  ", "%",
     "SO2 removal: total conversion of the absorber", Step::conversion},
    {Q::sr_reactor_inlet, "sr_reactor_inlet", "Stoichiometric ratio (Ca reactor/S inlet)=  ", "",
     "stoichiometric ratio, Ca in the reactor / inlet S", Step::conversion},
    {Q::sr_reactor_converted, "sr_reactor_converted", "Stoichiometric ratio (Ca reactor/S conv) =  ", "",
     "stoichiometric ratio, Ca in the reactor / S converted", Step::conversion},
    {Q::sr_total_converted, "sr_total_converted", "Stoichiometric ratio (Ca total  /S conv) =  ", "",
     "stoichiometric ratio, Ca total / S converted", Step::conversion},
    {Q::reactor_slurry_density, "reactor_slurry_density", "Slurry density     (reactor lime slurry) =  ",
     "kg/m3", "density of the reactor lime slurry", Step::conversion},
    {Q::reactor_slurry_lime, "reactor_slurry_lime", "Weight-% lime            \"    \"     \"    =  ", "%",
     "weight-% lime in the reactor slurry", Step::conversion},
    {Q::reactor_slurry_lime_product, "reactor_slurry_lime_product",
     "Weight-% lime+prod       \"    \"     \"    =  ", "%",
     "weight-% lime and reaction product in the reactor slurry", Step::conversion},
    {Q::reactor_slurry_solids, "reactor_slurry_solids", "Weight-% lime+prod+inert \"    \"     \"    =  ",
     "%", "weight-% lime, reaction product and inert in the reactor slurry", Step::conversion},
    {Q::so2_in, "so2_in", "SO2 at the inlet                         =  ", "kg/h", "SO2 in the inlet flue gas",
     Step::plant},
    {Q::so2_removed, "so2_removed", "SO2 removed                              =  ", "kg/h",
     "SO2 removed from the gas", Step::plant},
    {Q::so2_out, "so2_out", "SO2 at the outlet (wet gas)              =  ", "vol-ppm",
     "SO2 in the outgoing wet flue gas", Step::plant},
    {Q::so2_out_dry, "so2_out_dry", "SO2 at the outlet (dry gas)              =  ", "mg/Nm3",
     "SO2 in the outgoing gas per normal volume of dry gas, as measured (no oxygen reference)", Step::plant},
    {Q::lime_feed, "lime_feed", "Fresh Ca(OH)2                            =  ", "kg/h", "fresh Ca(OH)2 fed",
     Step::plant},
    {Q::absorbent_feed, "absorbent_feed", "Fresh dry absorbent                      =  ", "kg/h",
     "fresh dry absorbent fed, Ca(OH)2 and inert", Step::plant},
    {Q::inert_feed, "inert_feed", "Inert in the fresh absorbent             =  ", "kg/h",
     "inert in the fresh absorbent", Step::plant},
    {Q::slurry_water, "slurry_water", "Water in the fresh slurry                =  ", "kg/h",
     "water in the fresh slurry", Step::plant},
    {Q::water_evaporated, "water_evaporated", "Water evaporated                         =  ", "kg/h",
     "water evaporated from the droplets", Step::plant},
    {Q::slurry_feed, "slurry_feed", "Fresh slurry feed                        =  ", "kg/h",
     "fresh slurry fed to the atomiser", Step::plant},
    {Q::slurry_feed_volume, "slurry_feed_volume", "Fresh slurry feed (volume)               =  ", "m3/h",
     "fresh slurry fed to the atomiser, by its density", Step::plant},
    {Q::recirculated_powder, "recirculated_powder", "Recirculated powder (dry)                =  ", "kg/h",
     "reactor powder recirculated, dry", Step::plant},
    {Q::product, "product", "Product leaving                          =  ", "kg/h",
     "product leaving the absorber, with its residual moisture u(tw)", Step::plant},
    {Q::gas_out_flow, "gas_out_flow", "Outgoing wet flue gas (normal)           =  ", "Nm3/h",
     "outgoing wet flue gas at 0 C and 101.325 kPa", Step::plant},
    {Q::gas_out_flow_actual, "gas_out_flow_actual", "Outgoing wet flue gas (actual)           =  ", "m3/h",
     "outgoing wet flue gas at TGOUT and the total pressure", Step::plant},
    {Q::so2_out_ref, "so2_out_ref", "SO2 at the outlet (dry gas, O2 reference)=  ", "mg/Nm3",
     "SO2 in the outgoing dry gas at the reference O2 content o2_ref: the dry concentration times "
     "(21 - o2_ref)/(21 - o2)",
     Step::emission},
}};

constexpr bool tableInOrder() {
  for (size_t i = 0; i < QUANTITIES.size(); ++i)
    if (static_cast<size_t>(QUANTITIES[i].id) != i || QUANTITIES[i].label.size() != 44)
      return false;
  return true;
}
static_assert(tableInOrder(), "the quantity table is indexed by Quantity, and every label is 44 characters");

// What a chart calls each quantity: short names as an engineer writes them on an axis or in a
// title, kept beside the table above so that its rows, from which the dialog prints, stay as they are.
constexpr std::array<std::pair<Q, std::string_view>, quantity_count> NAMES = {{
    {Q::gas_in_specific_heat, "specific heat of the inlet gas"},
    {Q::gas_in_molar_mass, "molar mass of the inlet gas"},
    {Q::gas_in_density, "density of the inlet gas"},
    {Q::gas_out_molar_mass, "molar mass of the outlet gas"},
    {Q::gas_out_h2o, "H2O in the outlet gas"},
    {Q::gas_out_density, "density of the outlet gas"},
    {Q::wet_bulb_temperature, "wet-bulb temperature"},
    {Q::dew_point, "dew point"},
    {Q::relative_humidity, "relative humidity at the outlet"},
    {Q::surface_temperature, "final droplet surface temperature"},
    {Q::frecir_used, "fraction recirculated"},
    {Q::final_moisture, "final moisture u(tw)"},
    {Q::initial_moisture, "initial moisture u(t=0)"},
    {Q::inlet_slurry_density, "density of the inlet slurry"},
    {Q::inlet_slurry_lime, "lime in the inlet slurry"},
    {Q::inlet_slurry_solids, "solids in the inlet slurry"},
    {Q::correction_h, "correction factor H"},
    {Q::y_nonhygroscopic, "factor Y, non-hygroscopic"},
    {Q::shrinking_factor, "shrinking factor y"},
    {Q::correction_f, "correction factor F"},
    {Q::diffusion_limited_conversion, "diffusion-limited conversion"},
    {Q::diffusion_limited_conversion_nonhygroscopic, "diffusion-limited conversion, non-hygroscopic"},
    {Q::parameter_b, "parameter B"},
    {Q::teta, "Teta"},
    {Q::drying_time, "drying time"},
    {Q::dissolution_factor, "dissolution factor G"},
    {Q::so2_removal, "SO2 removal"},
    {Q::sr_reactor_inlet, "Ca in the reactor / inlet S"},
    {Q::sr_reactor_converted, "Ca in the reactor / S converted"},
    {Q::sr_total_converted, "Ca total / S converted"},
    {Q::reactor_slurry_density, "density of the reactor slurry"},
    {Q::reactor_slurry_lime, "lime in the reactor slurry"},
    {Q::reactor_slurry_lime_product, "lime and product in the reactor slurry"},
    {Q::reactor_slurry_solids, "solids in the reactor slurry"},
    {Q::so2_in, "SO2 at the inlet"},
    {Q::so2_removed, "SO2 removed"},
    {Q::so2_out, "SO2 at the outlet, wet gas"},
    {Q::so2_out_dry, "SO2 at the outlet, dry gas"},
    {Q::lime_feed, "fresh Ca(OH)2"},
    {Q::absorbent_feed, "fresh absorbent"},
    {Q::inert_feed, "inert fed"},
    {Q::slurry_water, "water in the fresh slurry"},
    {Q::water_evaporated, "water evaporated"},
    {Q::slurry_feed, "fresh slurry"},
    {Q::slurry_feed_volume, "fresh slurry by volume"},
    {Q::recirculated_powder, "recirculated powder"},
    {Q::product, "product leaving"},
    {Q::gas_out_flow, "outlet gas flow"},
    {Q::gas_out_flow_actual, "outlet gas flow, actual"},
    {Q::so2_out_ref, "SO2 at the outlet, dry gas at the reference O2"},
}};

// The direction in which a quantity is better for the plant, where it has one: more for the SO2
// removed and the conversion, less for an emission and for what is fed and disposed of at a cost;
// every other quantity none. A probability of a quantity better lower must say its direction.
constexpr std::pair<Q, Direction> DIRECTIONS[] = {
    {Q::diffusion_limited_conversion, Direction::more},
    {Q::diffusion_limited_conversion_nonhygroscopic, Direction::more},
    {Q::so2_removal, Direction::more},
    {Q::sr_total_converted, Direction::less},
    {Q::so2_removed, Direction::more},
    {Q::so2_out, Direction::less},
    {Q::so2_out_dry, Direction::less},
    {Q::lime_feed, Direction::less},
    {Q::absorbent_feed, Direction::less},
    {Q::inert_feed, Direction::less},
    {Q::product, Direction::less},
    {Q::so2_out_ref, Direction::less},
};

constexpr std::array<QuantityInfo, quantity_count> NAMED = [] {
  std::array<QuantityInfo, quantity_count> t = QUANTITIES;
  for (size_t i = 0; i < t.size(); ++i)
    t[i].name = NAMES[i].first == t[i].id ? NAMES[i].second : std::string_view();
  for (const auto &[q, d] : DIRECTIONS)
    t[static_cast<size_t>(q)].direction = d;
  return t;
}();

constexpr bool everyQuantityNamed() {
  for (const QuantityInfo &q : NAMED)
    if (q.name.empty())
      return false;
  return true;
}
static_assert(everyQuantityNamed(), "the names are in the order of Quantity, one for each");

using C = Condition;

constexpr std::array<ConditionInfo, condition_count> CONDITIONS = {{
    {C::below_dew_point, "below_dew_point",
     "the outgoing gas is below its dew point; only the gas state is computed"},
    {C::approach_unreachable, "approach_unreachable",
     "no TGOUT up to TGIN has the approach; nothing is computed"},
    {C::u0_unsettled, "u0_unsettled", "the iteration for u(t=0) did not settle; its last pass is used"},
    {C::recirculation_reset, "recirculation_reset",
     "the fraction recirculated lies outside 0 to below 1; 0 is used"},
    {C::root_search_failed, "root_search_failed",
     "a root search found no sign change; the end of its bracket is used"},
    {C::correlation_out_of_range, "correlation_out_of_range",
     "a water-steam correlation was used outside its range"},
    {C::not_finite, "not_finite", "a quantity is not a finite number"},
    {C::target_unreachable, "target_unreachable",
     "no input in the bracket meets the target; the closest point sampled is given"},
    {C::several_solutions, "several_solutions",
     "the target quantity is not monotone over the bracket; the solution nearest its low end is given"},
    {C::limited_by_diffusion, "limited_by_diffusion",
     "the removal wanted lies above the SO2-diffusion limited conversion"},
    {C::limited_by_dissolution, "limited_by_dissolution",
     "the removal wanted lies below the diffusion limit; the dissolution of the lime stands in the way"},
    {C::curve_not_rising, "curve_not_rising",
     "the relative humidity of the desorption curve falls somewhere; the curve is used as written"},
    {C::outside_usual_range, "outside_usual_range",
     "outside_usual_range:KEY: input KEY lies outside the range usual in spray dryer absorbers; computed"},
    {C::tolerance_not_met, "tolerance_not_met",
     "the target quantity steps across its value between two neighbouring floats of the input, farther "
     "than the tolerance; the closer is given"},
    {C::bad_input, "bad_input",
     "a value of the point's inputs (a row of cases, a sample drawn) cannot be taken; nothing is computed"},
    {C::confidence_unreachable, "confidence_unreachable",
     "no input in the bracket meets the target with the confidence asked; the highest probability sampled is "
     "given"},
}};

constexpr bool conditionsInOrder() {
  for (size_t i = 0; i < CONDITIONS.size(); ++i)
    if (static_cast<size_t>(CONDITIONS[i].id) != i)
      return false;
  return true;
}
static_assert(conditionsInOrder(), "the condition table is indexed by Condition");

} // namespace

std::string_view directionName(Direction d) {
  switch (d) {
  case Direction::none:
    return "none";
  case Direction::more:
    return "more";
  case Direction::less:
    return "less";
  }
  throw InputError("no direction has the number " + std::to_string(static_cast<size_t>(d)));
}

std::span<const QuantityInfo> quantities() {
  return NAMED;
}

const QuantityInfo &info(Quantity q) {
  if (static_cast<size_t>(q) >= quantity_count)
    throw InputError("no quantity has the number " + std::to_string(static_cast<size_t>(q)));
  return NAMED[static_cast<size_t>(q)];
}

const QuantityInfo *findQuantity(std::string_view key) {
  for (const QuantityInfo &q : NAMED)
    if (q.key == key)
      return &q;
  return nullptr;
}

std::span<const ConditionInfo> conditions() {
  return CONDITIONS;
}

std::string_view conditionName(Condition c) {
  if (static_cast<size_t>(c) >= condition_count)
    throw InputError("no condition has the number " + std::to_string(static_cast<size_t>(c)));
  return CONDITIONS[static_cast<size_t>(c)].name;
}

Report::Report() {
  values.fill(std::numeric_limits<float>::quiet_NaN());
}

float Report::operator[](Quantity q) const {
  return values[static_cast<size_t>(info(q).id)];
}

bool Report::has(Condition c) const {
  if (static_cast<size_t>(c) >= condition_count)
    throw InputError("no condition has the number " + std::to_string(static_cast<size_t>(c)));
  return conditions.test(static_cast<size_t>(c));
}

bool Report::usable() const {
  std::bitset<condition_count> others = conditions;
  others.reset(static_cast<size_t>(Condition::outside_usual_range));
  return others.none();
}

std::string Report::state() const {
  if (ok())
    return "ok";
  std::string s;
  auto add = [&s](std::string_view name, std::string_view key = {}) {
    if (!s.empty())
      s += ';';
    s += name;
    if (!key.empty())
      s.append(":").append(key);
  };
  for (size_t c = 0; c < condition_count; ++c) {
    if (!conditions.test(c))
      continue;
    if (static_cast<Condition>(c) != Condition::outside_usual_range) {
      add(CONDITIONS[c].name);
      continue;
    }
    for (size_t i = 0; i < input_count; ++i)
      if (unusual.test(i))
        add(CONDITIONS[c].name, inputs()[i].key);
  }
  return s;
}

KALVO_NAMESPACE_END
