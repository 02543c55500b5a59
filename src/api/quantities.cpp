// The table of reported quantities, one row each: key, the dialog's label, unit, meaning, the name a
// chart gives it, the step that computes it and the direction in which it is better; the steps
// with their titles; the conditions. The dialog's result lines, kalvo-sweep's columns and its
// --help, the Python attributes, kalvo-web's page and the tests read them.
#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "api/internal.h"
#include "kalvo/kalvo.h"

// The three tables below live in an unnamed namespace as constexpr arrays. Each is checked by a
// static_assert at compile time, so a row out of place or a repeated key stops the build rather
// than showing up at run time. The public functions after the namespace hand out spans and
// references into these arrays. Those spans and references stay valid for the whole program.
KALVO_NAMESPACE_BEGIN

namespace {

using Q = Quantity;

// One row per quantity, in the dialog's print order (indexed by Quantity). name is what a chart
// calls it, as an engineer writes it on an axis or in a title. direction: more for the SO2
// removed and the conversion of the lime; less for the SO2 left in the gas, the lime, absorbent
// and inert fed, the product to dispose of and the lime fed per sulphur converted (Ca total / S
// converted); none for a state, a property or a factor of the model, and for a flow the process
// sets (the water the cooling evaporates, the gas, the recirculation, which costs handling but
// raises the conversion).
constexpr std::array<QuantityInfo, quantity_count> ROWS = {{
    {.id = Q::gas_in_specific_heat,
     .key = "gas_in_specific_heat",
     .label = "Specific heat of the inlet wet flue gas  =  ",
     .unit = "kJ/kg/C",
     .meaning = "specific heat of the inlet wet flue gas",
     .name = "specific heat of the inlet gas",
     .step = Step::gas},
    {.id = Q::gas_in_molar_mass,
     .key = "gas_in_molar_mass",
     .label = "Molar mass     \"  \"    \"    \"    \"   \"   =  ",
     .unit = "g/mol",
     .meaning = "molar mass of the inlet wet flue gas",
     .name = "molar mass of the inlet gas",
     .step = Step::gas},
    {.id = Q::gas_in_density,
     .key = "gas_in_density",
     .label = "Density        \"  \"    \"    \"    \"   \"   =  ",
     .unit = "kg/m3",
     .meaning = "density of the inlet wet flue gas",
     .name = "density of the inlet gas",
     .step = Step::gas},
    {.id = Q::gas_out_molar_mass,
     .key = "gas_out_molar_mass",
     .label = "Molar mass of the outgoing wet flue gas  =  ",
     .unit = "g/mol",
     .meaning = "molar mass of the outgoing wet flue gas",
     .name = "molar mass of the outlet gas",
     .step = Step::gas},
    {.id = Q::gas_out_h2o,
     .key = "gas_out_h2o",
     .label = "H2O        in  \"      \"     \"    \"   \"   =  ",
     .unit = "vol-%",
     .meaning = "H2O in the outgoing wet flue gas",
     .name = "H2O in the outlet gas",
     .step = Step::gas},
    {.id = Q::gas_out_density,
     .key = "gas_out_density",
     .label = "Density    of  \"      \"     \"    \"   \"   =  ",
     .unit = "kg/m3",
     .meaning = "density of the outgoing wet flue gas",
     .name = "density of the outlet gas",
     .step = Step::gas},
    {.id = Q::wet_bulb_temperature,
     .key = "wet_bulb_temperature",
     .label = "Wet bulb temperature  \"     \"    \"   \"   =  ",
     .unit = "C",
     .meaning = "wet-bulb temperature of the outgoing flue gas",
     .name = "wet-bulb temperature",
     .step = Step::gas},
    {.id = Q::dew_point,
     .key = "dew_point",
     .label = "Dew point             \"     \"    \"   \"   =  ",
     .unit = "C",
     .meaning = "dew point of the outgoing flue gas",
     .name = "dew point",
     .step = Step::gas},
    {.id = Q::relative_humidity,
     .key = "relative_humidity",
     .label = "Relative humidity     \"     \"    \"   \"   =  ",
     .unit = "%",
     .meaning = "relative humidity of the outgoing flue gas",
     .name = "relative humidity at the outlet",
     .step = Step::gas},
    {.id = Q::surface_temperature,
     .key = "surface_temperature",
     .label = "Final droplet surface temperature        =  ",
     .unit = "C",
     .meaning = "final droplet surface temperature used (kept below TGOUT)",
     .name = "final droplet surface temperature",
     .step = Step::drying},
    {.id = Q::frecir_used,
     .key = "frecir_used",
     .label = "Fraction recirculated reactor powder     =  ",
     .unit = "",
     .meaning = "recirculated fraction used: 0 when the one given lies outside 0 to 1",
     .name = "fraction recirculated",
     .step = Step::drying},
    {.id = Q::final_moisture,
     .key = "final_moisture",
     .label = "u(tw)                                    =  ",
     .unit = "kg H2O/kg absorbent",
     .meaning = "moisture content u(tw) at the end of drying",
     .name = "final moisture u(tw)",
     .step = Step::drying},
    {.id = Q::initial_moisture,
     .key = "initial_moisture",
     .label = "u(t=0)                                   =  ",
     .unit = "kg H2O/kg absorbent",
     .meaning = "moisture content u(t=0) of the droplet as atomised",
     .name = "initial moisture u(t=0)",
     .step = Step::drying},
    {.id = Q::inlet_slurry_density,
     .key = "inlet_slurry_density",
     .label = "Slurry density      (inlet  lime slurry) =  ",
     .unit = "kg/m3",
     .meaning = "density of the inlet lime slurry",
     .name = "density of the inlet slurry",
     .step = Step::drying},
    {.id = Q::inlet_slurry_lime,
     .key = "inlet_slurry_lime",
     .label = "Weight-% lime          \"      \"     \"    =  ",
     .unit = "%",
     .meaning = "weight-% lime in the inlet slurry",
     .name = "lime in the inlet slurry",
     .step = Step::drying},
    {.id = Q::inlet_slurry_solids,
     .key = "inlet_slurry_solids",
     .label = "Weight-% lime+inert    \"      \"     \"    =  ",
     .unit = "%",
     .meaning = "weight-% lime and inert in the inlet slurry",
     .name = "solids in the inlet slurry",
     .step = Step::drying},
    {.id = Q::correction_h,
     .key = "correction_h",
     .label = "Correction factor  H                     =  ",
     .unit = "",
     .meaning = "correction factor H of the hygroscopic additive (1 without)",
     .name = "correction factor H",
     .step = Step::drying},
    {.id = Q::y_nonhygroscopic,
     .key = "y_nonhygroscopic",
     .label = "Non-hygroscopic    Y                     =  ",
     .unit = "",
     .meaning = "factor Y of a droplet without hygroscopic additive",
     .name = "factor Y, non-hygroscopic",
     .step = Step::drying},
    {.id = Q::shrinking_factor,
     .key = "shrinking_factor",
     .label = "Shrinking factor   y                     =  ",
     .unit = "",
     .meaning = "shrinking factor y, final over initial droplet diameter",
     .name = "shrinking factor y",
     .step = Step::drying},
    {.id = Q::correction_f,
     .key = "correction_f",
     .label = "Correction factor  F                     =  ",
     .unit = "",
     .meaning = "correction factor F of the hygroscopic additive (1 without)",
     .name = "correction factor F",
     .step = Step::drying},
    {.id = Q::diffusion_limited_conversion,
     .key = "diffusion_limited_conversion",
     .label = "SO2-diffusion limited conversion         =  ",
     .unit = "%",
     .meaning = "conversion limited by the diffusion of SO2 to the drying droplet",
     .name = "diffusion-limited conversion",
     .step = Step::diffusion,
     .direction = Direction::more},
    {.id = Q::diffusion_limited_conversion_nonhygroscopic,
     .key = "diffusion_limited_conversion_nonhygroscopic",
     .label = " \"     \"  (non-hygroscopic) conversion   =  ",
     .unit = "%",
     .meaning = "the same without the hygroscopic corrections (H = F = 1)",
     .name = "diffusion-limited conversion, non-hygroscopic",
     .step = Step::diffusion,
     .direction = Direction::more},
    {.id = Q::parameter_b,
     .key = "parameter_b",
     .label = "B                                        =  ",
     .unit = "",
     .meaning = "parameter B of the diffusion-limited conversion",
     .name = "parameter B",
     .step = Step::diffusion},
    {.id = Q::teta,
     .key = "teta",
     .label = "Teta                                     =  ",
     .unit = "",
     .meaning = "Teta, (TGIN - TGOUT) / (TGOUT - TWB)",
     .name = "Teta",
     .step = Step::diffusion},
    {.id = Q::drying_time,
     .key = "drying_time",
     .label = "Drying time                              =  ",
     .unit = "s",
     .meaning = "drying time of the droplet",
     .name = "drying time",
     .step = Step::drying_time},
    {.id = Q::dissolution_factor,
     .key = "dissolution_factor",
     .label = "G                                        =  ",
     .unit = "",
     .meaning = "dissolution factor G of the lime",
     .name = "dissolution factor G",
     .step = Step::conversion},
    {.id = Q::so2_removal,
     .key = "so2_removal",
     .label = "Total conversion of the SDA-reactor      =  ",
     .unit = "%",
     .meaning = "SO2 removal: total conversion of the absorber",
     .name = "SO2 removal",
     .step = Step::conversion,
     .direction = Direction::more},
    {.id = Q::sr_reactor_inlet,
     .key = "sr_reactor_inlet",
     .label = "Stoichiometric ratio (Ca reactor/S inlet)=  ",
     .unit = "",
     .meaning = "stoichiometric ratio, Ca in the reactor / inlet S",
     .name = "Ca in the reactor / inlet S",
     .step = Step::conversion},
    {.id = Q::sr_reactor_converted,
     .key = "sr_reactor_converted",
     .label = "Stoichiometric ratio (Ca reactor/S conv) =  ",
     .unit = "",
     .meaning = "stoichiometric ratio, Ca in the reactor / S converted",
     .name = "Ca in the reactor / S converted",
     .step = Step::conversion},
    {.id = Q::sr_total_converted,
     .key = "sr_total_converted",
     .label = "Stoichiometric ratio (Ca total  /S conv) =  ",
     .unit = "",
     .meaning = "stoichiometric ratio, Ca total / S converted",
     .name = "Ca total / S converted",
     .step = Step::conversion,
     .direction = Direction::less},
    {.id = Q::reactor_slurry_density,
     .key = "reactor_slurry_density",
     .label = "Slurry density     (reactor lime slurry) =  ",
     .unit = "kg/m3",
     .meaning = "density of the reactor lime slurry",
     .name = "density of the reactor slurry",
     .step = Step::conversion},
    {.id = Q::reactor_slurry_lime,
     .key = "reactor_slurry_lime",
     .label = "Weight-% lime            \"    \"     \"    =  ",
     .unit = "%",
     .meaning = "weight-% lime in the reactor slurry",
     .name = "lime in the reactor slurry",
     .step = Step::conversion},
    {.id = Q::reactor_slurry_lime_product,
     .key = "reactor_slurry_lime_product",
     .label = "Weight-% lime+prod       \"    \"     \"    =  ",
     .unit = "%",
     .meaning = "weight-% lime and reaction product in the reactor slurry",
     .name = "lime and product in the reactor slurry",
     .step = Step::conversion},
    {.id = Q::reactor_slurry_solids,
     .key = "reactor_slurry_solids",
     .label = "Weight-% lime+prod+inert \"    \"     \"    =  ",
     .unit = "%",
     .meaning = "weight-% lime, reaction product and inert in the reactor slurry",
     .name = "solids in the reactor slurry",
     .step = Step::conversion},
    {.id = Q::so2_in,
     .key = "so2_in",
     .label = "SO2 at the inlet                         =  ",
     .unit = "kg/h",
     .meaning = "SO2 in the inlet flue gas",
     .name = "SO2 at the inlet",
     .step = Step::plant},
    {.id = Q::so2_removed,
     .key = "so2_removed",
     .label = "SO2 removed                              =  ",
     .unit = "kg/h",
     .meaning = "SO2 removed from the gas",
     .name = "SO2 removed",
     .step = Step::plant,
     .direction = Direction::more},
    {.id = Q::so2_out,
     .key = "so2_out",
     .label = "SO2 at the outlet (wet gas)              =  ",
     .unit = "vol-ppm",
     .meaning = "SO2 in the outgoing wet flue gas",
     .name = "SO2 at the outlet, wet gas",
     .step = Step::plant,
     .direction = Direction::less},
    {.id = Q::so2_out_dry,
     .key = "so2_out_dry",
     .label = "SO2 at the outlet (dry gas)              =  ",
     .unit = "mg/Nm3",
     .meaning = "SO2 in the outgoing gas per normal volume of dry gas, as measured (no oxygen reference)",
     .name = "SO2 at the outlet, dry gas",
     .step = Step::plant,
     .direction = Direction::less},
    {.id = Q::lime_feed,
     .key = "lime_feed",
     .label = "Fresh Ca(OH)2                            =  ",
     .unit = "kg/h",
     .meaning = "fresh Ca(OH)2 fed",
     .name = "fresh Ca(OH)2",
     .step = Step::plant,
     .direction = Direction::less},
    {.id = Q::absorbent_feed,
     .key = "absorbent_feed",
     .label = "Fresh dry absorbent                      =  ",
     .unit = "kg/h",
     .meaning = "fresh dry absorbent fed, Ca(OH)2 and inert",
     .name = "fresh absorbent",
     .step = Step::plant,
     .direction = Direction::less},
    {.id = Q::inert_feed,
     .key = "inert_feed",
     .label = "Inert in the fresh absorbent             =  ",
     .unit = "kg/h",
     .meaning = "inert in the fresh absorbent",
     .name = "inert fed",
     .step = Step::plant,
     .direction = Direction::less},
    {.id = Q::slurry_water,
     .key = "slurry_water",
     .label = "Water in the fresh slurry                =  ",
     .unit = "kg/h",
     .meaning = "water in the fresh slurry",
     .name = "water in the fresh slurry",
     .step = Step::plant},
    {.id = Q::water_evaporated,
     .key = "water_evaporated",
     .label = "Water evaporated                         =  ",
     .unit = "kg/h",
     .meaning = "water evaporated from the droplets",
     .name = "water evaporated",
     .step = Step::plant},
    {.id = Q::slurry_feed,
     .key = "slurry_feed",
     .label = "Fresh slurry feed                        =  ",
     .unit = "kg/h",
     .meaning = "fresh slurry fed to the atomiser",
     .name = "fresh slurry",
     .step = Step::plant},
    {.id = Q::slurry_feed_volume,
     .key = "slurry_feed_volume",
     .label = "Fresh slurry feed (volume)               =  ",
     .unit = "m3/h",
     .meaning = "fresh slurry fed to the atomiser, by its density",
     .name = "fresh slurry by volume",
     .step = Step::plant},
    {.id = Q::recirculated_powder,
     .key = "recirculated_powder",
     .label = "Recirculated powder (dry)                =  ",
     .unit = "kg/h",
     .meaning = "reactor powder recirculated, dry",
     .name = "recirculated powder",
     .step = Step::plant},
    {.id = Q::product,
     .key = "product",
     .label = "Product leaving                          =  ",
     .unit = "kg/h",
     .meaning = "product leaving the absorber, with its residual moisture u(tw)",
     .name = "product leaving",
     .step = Step::plant,
     .direction = Direction::less},
    {.id = Q::gas_out_flow,
     .key = "gas_out_flow",
     .label = "Outgoing wet flue gas (normal)           =  ",
     .unit = "Nm3/h",
     .meaning = "outgoing wet flue gas at 0 C and 101.325 kPa",
     .name = "outlet gas flow",
     .step = Step::plant},
    {.id = Q::gas_out_flow_actual,
     .key = "gas_out_flow_actual",
     .label = "Outgoing wet flue gas (actual)           =  ",
     .unit = "m3/h",
     .meaning = "outgoing wet flue gas at TGOUT and the total pressure",
     .name = "outlet gas flow, actual",
     .step = Step::plant},
    {.id = Q::so2_out_ref,
     .key = "so2_out_ref",
     .label = "SO2 at the outlet (dry gas, O2 reference)=  ",
     .unit = "mg/Nm3 dry at o2_ref", // the basis of an emission limit, in every header and on every axis
     .meaning = "SO2 in the outgoing dry gas at the reference O2 content o2_ref: the dry concentration times "
                "(21 - o2_ref)/(21 - o2)",
     .name = "SO2 at the outlet", // its basis is in its unit
     .step = Step::emission,
     .direction = Direction::less},
    {.id = Q::filter_removal_used,
     .key = "filter_removal_used",
     .label = "Share of the SO2 the filter removes      =  ",
     .unit = "",
     .meaning =
         "share of the SO2 leaving the chamber that the filter removes, as used (capped by the calcium fed)",
     .name = "filter's share of the SO2 reaching it",
     .step = Step::conversion,
     .part = PointPart::filter},
    {.id = Q::system_removal,
     .key = "system_removal",
     .label = "SO2 removal of chamber and filter        =  ",
     .unit = "%",
     .meaning =
         "SO2 removal of chamber and filter, 1 - (1 - chamber)(1 - filter), at most the Ca fed per inlet S",
     .name = "SO2 removal of chamber and filter",
     .step = Step::conversion,
     .direction = Direction::more,
     .part = PointPart::filter},
    {.id = Q::residence_time,
     .key = "residence_time",
     .label = "Gas residence time                       =  ",
     .unit = "s",
     .meaning = "gas residence time: the vessel's volume over the actual outgoing gas flow",
     .name = "gas residence time",
     .step = Step::plant,
     .part = PointPart::vessel},
    // Below 1 the droplets dry within the vessel: the lower, the larger the margin.
    {.id = Q::drying_ratio,
     .key = "drying_ratio",
     .label = "Drying time / residence time             =  ",
     .unit = "",
     .meaning = "drying time over the gas residence time (of a spray: its largest class); above 1: wet at "
                "the outlet",
     .name = "drying time / residence time",
     .step = Step::plant,
     .direction = Direction::less,
     .part = PointPart::vessel},
    {.id = Q::wet_share,
     .key = "wet_share",
     .label = "Slurry not dry at the outlet             =  ",
     .unit = "%",
     .meaning = "mass share of the slurry whose droplets are not dry when the gas leaves the vessel",
     .name = "slurry not dry at the outlet",
     .step = Step::plant,
     .direction = Direction::less,
     .part = PointPart::vessel},
    {.id = Q::sauter_diameter,
     .key = "sauter_diameter",
     .label = "Sauter mean diameter d32                 =  ",
     .unit = "micro m",
     .meaning = "Sauter mean diameter d32 of the spray: its volume over its surface",
     .name = "Sauter mean diameter d32",
     .step = Step::drying_time,
     .part = PointPart::spray},
    {.id = Q::spray_d99,
     .key = "spray_d99",
     .label = "Droplet diameter d99                     =  ",
     .unit = "micro m",
     .meaning = "droplet diameter below which 99 % of the spray's mass lies",
     .name = "droplet diameter d99",
     .step = Step::drying_time,
     .part = PointPart::spray},
    // The unit names no currency: prices are in the one the user names, which a face writes.
    {.id = Q::cost_per_hour,
     .key = "cost_per_hour",
     .label = "Cost of lime, water and product          =  ",
     .unit = "currency/h",
     .meaning =
         "cost of the fresh absorbent, the slurry water and the product to dispose of, at the prices given",
     .name = "cost per hour",
     .step = Step::plant,
     .direction = Direction::less,
     .part = PointPart::cost},
    {.id = Q::cost_per_t_so2,
     .key = "cost_per_t_so2",
     .label = "Cost per tonne of SO2 removed            =  ",
     .unit = "currency/t",
     .meaning = "cost per hour over the SO2 removed per hour, in tonnes",
     .name = "cost per tonne of SO2 removed",
     .step = Step::plant,
     .direction = Direction::less,
     .part = PointPart::cost},
}};

/// The table as every face reads it: a quantity of the plant balance or of the emission is of the
/// part its step computes; the others say their part in their row.
constexpr std::array<QuantityInfo, quantity_count> QUANTITIES = [] {
  // Starts from a copy of ROWS so that the rows can keep their part unwritten. The fill below is
  // done once, when the constant is evaluated.
  std::array<QuantityInfo, quantity_count> t = ROWS;
  // Each row whose part is core is given a part by its step: plant goes to plant, emission goes to
  // emission, and any other step stays core. A row that names another part keeps it. For example,
  // residence_time has step plant and part vessel, and it stays vessel. so2_out_ref has step
  // emission, so it becomes emission if its part is core.
  for (QuantityInfo &q : t)
    if (q.part == PointPart::core)
      q.part = q.step == Step::plant      ? PointPart::plant
               : q.step == Step::emission ? PointPart::emission
                                          : PointPart::core;
  // The lambda is called at once, so QUANTITIES is an ordinary constexpr array that later checks
  // and lookups can read.
  return t;
}();

// Run only inside the static_assert below. It holds every invariant the lookups rely on.
// info(Quantity) and indexOf index the array by the enum value, and findQuantity returns the first
// key it meets.
constexpr bool tableInOrder() {
  for (size_t i = 0; i < QUANTITIES.size(); ++i) {
    const QuantityInfo &q = QUANTITIES[i];
    // Four tests, all on row i. First, its id must equal i. Second, its label must be exactly 44
    // characters, which is the width of the dialog's text before the value. Third, its name must
    // not be empty. Fourth, its step must lie below Step::done, so a row can never claim the
    // sentinel that counts the steps.
    if (static_cast<size_t>(q.id) != i || q.label.size() != 44 || q.name.empty() || q.step >= Step::done)
      return false;
    // Compares the key with every earlier row, quadratic in quantity_count but done only at
    // compile time. Any repeat fails, so findQuantity's first match is the only match.
    for (size_t j = 0; j < i; ++j)
      if (QUANTITIES[j].key == q.key)
        return false;
  }
  return true;
}
// If any check above fails, the build stops here with this message. A row added in the wrong
// place, or with a label one character short, is caught before any face can read the table.
static_assert(tableInOrder(),
              "the quantity table is indexed by Quantity, every key is its own, every label is 44 "
              "characters, every quantity has a name and a step a point takes");

// The steps a point takes, with the heading kalvo-web's page gives each step's results.
constexpr std::array<StepInfo, static_cast<size_t>(Step::done)> STEPS = {{
    {.id = Step::gas, .key = "gas", .title = "Flue gas"},
    {.id = Step::drying, .key = "drying", .title = "Droplet and slurry"},
    {.id = Step::diffusion, .key = "diffusion", .title = "SO2 diffusion"},
    {.id = Step::drying_time, .key = "drying_time", .title = "Drying time"},
    {.id = Step::conversion, .key = "conversion", .title = "Conversion of the lime"},
    {.id = Step::plant, .key = "plant", .title = "Plant balance"},
    {.id = Step::emission, .key = "emission", .title = "Emission at the reference O2"},
}};

// STEPS has Step::done entries, so Step::done is the count of the steps a point takes and never a
// step of its own. Row i must carry id i and must have both a key and a title.
constexpr bool stepsInOrder() {
  for (size_t i = 0; i < STEPS.size(); ++i)
    if (static_cast<size_t>(STEPS[i].id) != i || STEPS[i].key.empty() || STEPS[i].title.empty())
      return false;
  return true;
}
static_assert(stepsInOrder(), "the step table is indexed by Step, each step with its key and title");

using C = Condition;

// Rows are given by position: the id, the name that conditionName, state and stateText print, and
// the description. The outside_usual_range description shows the "name:KEY" form that stateText
// writes, with one entry for each unusual input.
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
    {C::filter_capped, "filter_capped",
     "the filter's share would bind more SO2 than the calcium fed can take up; the system removal is capped "
     "there"},
    {C::wet_at_outlet, "wet_at_outlet",
     "the droplets (of a spray: the largest class) dry in longer than the gas stays in the vessel"},
    {C::spray_class_failed, "spray_class_failed",
     "a size class of the spray has no finite drying time or G; no conversion is formed"},
    {C::confidence_unreachable, "confidence_unreachable",
     "no input in the bracket meets the target with the confidence asked; the highest probability sampled is "
     "given"},
}};

// Only the order is checked here. Each row's id must equal its place, because conditionName and
// stateText index CONDITIONS directly by the enum value.
constexpr bool conditionsInOrder() {
  for (size_t i = 0; i < CONDITIONS.size(); ++i)
    if (static_cast<size_t>(CONDITIONS[i].id) != i)
      return false;
  return true;
}
static_assert(conditionsInOrder(), "the condition table is indexed by Condition");

} // namespace

// Maps the three enumerators of Direction to the names used in the ROWS comment. A row that gives
// no direction keeps whatever the declared default is.
std::string_view directionName(Direction d) {
  switch (d) {
  case Direction::none:
    return "none";
  case Direction::more:
    return "more";
  case Direction::less:
    return "less";
  }
  // Reached only for a value outside the three cases, for example one made by a cast. Such a value
  // throws InputError with its number instead of returning an empty view.
  throw InputError("no direction has the number " + std::to_string(static_cast<size_t>(d)));
}

// The span covers the static array, in Quantity order. This is the dialog's print order, as filled
// by the QUANTITIES lambda.
std::span<const QuantityInfo> quantities() {
  return QUANTITIES;
}

// The bounds check is needed because the enum can carry any number through a cast. Once the value
// is in range, the row returned has id q, by the tableInOrder invariant.
const QuantityInfo &info(Quantity q) {
  if (static_cast<size_t>(q) >= quantity_count)
    throw InputError("no quantity has the number " + std::to_string(static_cast<size_t>(q)));
  return QUANTITIES[static_cast<size_t>(q)];
}

// A linear search by key over quantity_count rows. It returns null when no row has that key, and
// it never throws. The pointer stays valid for the whole program because it points into the static
// table.
const QuantityInfo *findQuantity(std::string_view key) {
  for (const QuantityInfo &q : QUANTITIES)
    if (q.key == key)
      return &q;
  return nullptr;
}

// The span covers the steps in Step order, which is the order in which a point computes them.
std::span<const StepInfo> steps() {
  return STEPS;
}

// The bound is STEPS.size(), which equals Step::done. So Step::done itself, and anything past it,
// throws InputError instead of reading past the array.
const StepInfo &info(Step s) {
  if (static_cast<size_t>(s) >= STEPS.size())
    throw InputError("no step a point takes has the number " + std::to_string(static_cast<size_t>(s)));
  return STEPS[static_cast<size_t>(s)];
}

// Spans all condition_count rows in Condition order, each with its name and description.
std::span<const ConditionInfo> conditions() {
  return CONDITIONS;
}

// Uses the same bound test as indexOf(Condition). An out-of-range value throws InputError; a valid
// one returns the name from its row.
std::string_view conditionName(Condition c) {
  if (static_cast<size_t>(c) >= condition_count)
    throw InputError("no condition has the number " + std::to_string(static_cast<size_t>(c)));
  return CONDITIONS[static_cast<size_t>(c)].name;
}

// Every value starts as a quiet NaN, so a quantity that no step writes reads as NaN. The bitsets
// start all clear, so a new layout has nothing computed, nothing printed, no condition and no
// unusual input.
Report::Impl::Impl() {
  values.fill(std::numeric_limits<float>::quiet_NaN());
}

// A report of nothing has a null p_, and the first write through this overload creates its layout.
// A reader goes through the const overload instead, which returns null and creates nothing.
Report::Impl &Report::Impl::of(Report &r) {
  if (!r.p_)
    r.p_ = std::make_unique<Impl>();
  return *r.p_;
}

// Sets the condition's bit and appends its warning. The same condition given twice keeps one bit
// but adds two warnings. This is why has() and the warnings list can differ in count.
void Report::Impl::warn(Condition c, std::string message) {
  conditions.set(static_cast<size_t>(c));
  warnings.push_back({c, std::move(message)});
}

// The default report holds no layout. Every reader below treats that state as NaN values, no flags
// and no conditions.
Report::Report() noexcept = default;
Report::~Report() = default;
// A deep copy: the copy gets its own Impl. A report of nothing copies to a report of nothing, and
// no layout is allocated for it.
Report::Report(const Report &other) : p_(other.p_ ? std::make_unique<Impl>(*other.p_) : nullptr) {}
// A moved unique_ptr is left null, so the moved-from report reads afterwards as a report of
// nothing.
Report::Report(Report &&other) noexcept = default;
Report &Report::operator=(Report &&other) noexcept = default;

// The new Impl is built before the old one is released. If that copy throws, the report keeps its
// old layout. The self-test skips a needless allocation when a report is assigned to itself.
Report &Report::operator=(const Report &other) {
  if (this != &other)
    p_ = other.p_ ? std::make_unique<Impl>(*other.p_) : nullptr;
  return *this;
}

namespace {

/// The place of quantity q in the table; throws InputError for a value that is no quantity.
size_t indexOf(Quantity q) {
  // Goes through info, so an out-of-range quantity throws the same InputError as info. The id
  // returned equals the place, by the tableInOrder invariant.
  return static_cast<size_t>(info(q).id);
}

/// The place of condition c; throws InputError for a value that is no condition.
size_t indexOf(Condition c) {
  // The same bound test as conditionName, used by has and stateText so that a bad Condition throws
  // rather than reaching the bitset's own range check.
  if (static_cast<size_t>(c) >= condition_count)
    throw InputError("no condition has the number " + std::to_string(static_cast<size_t>(c)));
  return static_cast<size_t>(c);
}

} // namespace

// The index is checked before p_ is tested, so an invalid quantity throws even on a report of
// nothing. A valid quantity on an empty report reads NaN, the same as an uncomputed quantity in a
// filled report.
float Report::operator[](Quantity q) const {
  const size_t i = indexOf(q);
  return p_ ? p_->values[i] : std::numeric_limits<float>::quiet_NaN();
}

// False on a report of nothing. Otherwise it is the bit that the steps taken set for q. A computed
// quantity can still hold NaN if its step produced one.
bool Report::computed(Quantity q) const {
  const size_t i = indexOf(q);
  return p_ && p_->computed.test(i);
}

// False on a report of nothing. Otherwise it reports whether the dialog prints a line for q. This
// is kept apart from computed, so a quantity can be computed without being printed.
bool Report::printed(Quantity q) const {
  const size_t i = indexOf(q);
  return p_ && p_->printed.test(i);
}

// False on a report of nothing. An invalid condition throws before p_ is tested.
bool Report::has(Condition c) const {
  const size_t i = indexOf(c);
  return p_ && p_->conditions.test(i);
}

// The index is the place in inputs(), and it is checked against input_count even when the report
// is empty. The error message gives the count. For example, with input_count 30, index 30 throws
// "no input has the index 30 (there are 30)".
bool Report::unusual(size_t index) const {
  if (index >= input_count)
    throw InputError("no input has the index " + std::to_string(index) + " (there are " +
                     std::to_string(input_count) + ")");
  return p_ && p_->unusual.test(index);
}

// A function-local static empty vector lets a report of nothing still return a reference. The
// reference lives for the whole program.
const std::vector<Warning> &Report::warnings() const {
  static const std::vector<Warning> none;
  return p_ ? p_->warnings : none;
}

const Inputs &Report::used() const {
  // A report of nothing returns a static default-constructed Inputs, so callers always get a
  // reference and never a null.
  static const Inputs defaults;
  return p_ ? p_->used : defaults;
}

// True for a report of nothing, or when no condition was raised. Conditions that usable()
// tolerates, such as outside_usual_range, still make ok() false.
bool Report::ok() const {
  return !p_ || p_->conditions.none();
}

// A report of nothing counts as usable. Otherwise the result ignores exactly three conditions:
// outside_usual_range, filter_capped and wet_at_outlet. Any other condition makes the report
// unusable.
bool Report::usable() const {
  if (!p_)
    return true;
  // The conditions are copied into a local, so the report's own bits are left unchanged by the
  // resets below.
  std::bitset<condition_count> others = p_->conditions;
  others.reset(static_cast<size_t>(Condition::outside_usual_range));
  others.reset(static_cast<size_t>(Condition::filter_capped));
  others.reset(static_cast<size_t>(Condition::wet_at_outlet));
  // For example, a report holding filter_capped and wet_at_outlet gives ok() false and usable()
  // true. Adding u0_unsettled makes usable() false as well.
  return others.none();
}

// Collects the raised conditions in index order and the unusual inputs by their place in inputs().
// It then leaves all formatting to stateText, so both paths write the same text. A report of
// nothing passes two empty lists and gets "ok".
std::string Report::state() const {
  std::vector<Condition> held;
  std::vector<size_t> unusual;
  if (p_) {
    for (size_t c = 0; c < condition_count; ++c)
      if (p_->conditions.test(c))
        held.push_back(static_cast<Condition>(c));
    for (size_t i = 0; i < input_count; ++i)
      if (p_->unusual.test(i))
        unusual.push_back(i);
  }
  return stateText(held, unusual);
}

// Both lists are turned into bitsets first. Repeats collapse and the order of the input does not
// matter. Every entry is range-checked before the "ok" test, so a bad condition or input index
// throws even when nothing else is held.
std::string stateText(std::span<const Condition> held, std::span<const size_t> unusual) {
  std::bitset<condition_count> conditions;
  for (Condition c : held)
    conditions.set(indexOf(c));
  std::bitset<input_count> inputs;
  for (size_t i : unusual) {
    if (i >= input_count)
      throw InputError("no input has the index " + std::to_string(i) + " (there are " +
                       std::to_string(input_count) + ")");
    inputs.set(i);
  }
  // With no condition held the text is "ok". Unusual indexes given without outside_usual_range are
  // validated but never written.
  if (conditions.none())
    return "ok";
  std::string s;
  // Puts ';' before every entry except the first. It appends ":key" only when a key is given, so
  // an entry is either "name" or "name:key".
  auto add = [&s](std::string_view name, std::string_view key = {}) {
    if (!s.empty())
      s += ';';
    s += name;
    if (!key.empty())
      s.append(":").append(key);
  };
  // Entries follow condition order, not the order of held. For example, held {wet_at_outlet,
  // u0_unsettled} gives "u0_unsettled;wet_at_outlet", because u0_unsettled comes earlier in the
  // table.
  for (size_t c = 0; c < condition_count; ++c) {
    if (!conditions.test(c))
      continue;
    // Every condition other than outside_usual_range writes its name once. outside_usual_range is
    // handled by the loop below instead.
    if (static_cast<Condition>(c) != Condition::outside_usual_range) {
      add(CONDITIONS[c].name);
      continue;
    }
    // Writes one entry for each unusual input, in the order of inputs(), each carrying that
    // input's key. Two unusual inputs whose keys are a and b give
    // "outside_usual_range:a;outside_usual_range:b".
    for (size_t i = 0; i < input_count; ++i)
      if (inputs.test(i))
        add(CONDITIONS[c].name, kalvo::inputs()[i].key);
  }
  return s;
}

KALVO_NAMESPACE_END
