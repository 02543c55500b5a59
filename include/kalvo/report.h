#pragma once
// What one operating point reports: the table of quantities, the conditions, the report itself.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/inputs.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// Every quantity the dialog prints, in its print order.
enum class Quantity : std::uint8_t {
  gas_in_specific_heat,
  gas_in_molar_mass,
  gas_in_density,
  gas_out_molar_mass,
  gas_out_h2o,
  gas_out_density,
  wet_bulb_temperature,
  dew_point,
  relative_humidity,
  surface_temperature,
  frecir_used,
  final_moisture,
  initial_moisture,
  inlet_slurry_density,
  inlet_slurry_lime,
  inlet_slurry_solids,
  correction_h,
  y_nonhygroscopic,
  shrinking_factor,
  correction_f,
  diffusion_limited_conversion,
  diffusion_limited_conversion_nonhygroscopic,
  parameter_b,
  teta,
  drying_time,
  dissolution_factor,
  so2_removal,
  sr_reactor_inlet,
  sr_reactor_converted,
  sr_total_converted,
  reactor_slurry_density,
  reactor_slurry_lime,
  reactor_slurry_lime_product,
  reactor_slurry_solids,
  // The plant balance, computed only for a given flue-gas flow:
  so2_in,
  so2_removed,
  so2_out,
  so2_out_dry,
  lime_feed,
  absorbent_feed,
  inert_feed,
  slurry_water,
  water_evaporated,
  slurry_feed,
  slurry_feed_volume,
  recirculated_powder,
  product,
  gas_out_flow,
  gas_out_flow_actual,
  // The emission on a regulatory basis, computed only for a given O2 content and reference:
  so2_out_ref,
};
inline constexpr size_t quantity_count = static_cast<size_t>(Quantity::so2_out_ref) + 1;

/// The steps of one operating point, in the order they are taken.
enum class Step : std::uint8_t {
  gas,         ///< flue-gas state and dew point (needs the gas, the physical data, the curve)
  drying,      ///< moisture contents, slurry, corrections (needs sr, frecir)
  diffusion,   ///< SO2-diffusion limited conversion
  drying_time, ///< drying time of the droplet (needs diam)
  conversion,  ///< total conversion, ratios, reactor slurry (needs bsorb)
  plant,       ///< the plant balance (only with a flue-gas flow)
  emission,    ///< SO2 in the dry outgoing gas at a reference O2 content (only with o2 and o2_ref)
  done,
};

/// The direction in which a quantity is better for the plant.
enum class Direction : std::uint8_t {
  none, ///< neither: a state, a property, a factor of the model, a flow the process sets
  more, ///< more is better: the SO2 removed, the conversion of the lime
  less, ///< less is better: an emission, a feed or a flow that costs
};

/// The name of a direction: "more", "less", or "none".
[[nodiscard]] KALVO_API std::string_view directionName(Direction d);

/// One reported quantity.
struct QuantityInfo {
  Quantity id;
  std::string_view key;     ///< lower_snake_case name: a CSV column, a Python attribute
  std::string_view label;   ///< the dialog's label, 44 characters ending in "=  "
  std::string_view unit;    ///< as printed; empty for a number without unit
  std::string_view meaning; ///< one line
  Step step;                ///< the step that computes it
  /// What a chart calls it, in plain text, e.g. "SO2 removal", "wet-bulb temperature".
  std::string_view name{};
  Direction direction = Direction::none; ///< the direction in which it is better
};

/// Every reported quantity, in the dialog's print order (indexed by Quantity).
[[nodiscard]] KALVO_API std::span<const QuantityInfo> quantities();

/// The quantity called `key`, or null.
[[nodiscard]] KALVO_API const QuantityInfo *findQuantity(std::string_view key);

/// The quantity q of the table. Throws InputError for a value that is no quantity.
[[nodiscard]] KALVO_API const QuantityInfo &info(Quantity q);

// ---------------------------------------------------------------------------------------------
// Report

/// What made a point other than plainly computed. Each has a lower_snake_case name.
enum class Condition : std::uint8_t {
  below_dew_point,          ///< TGOUT below the dew point: only the gas state is computed
  approach_unreachable,     ///< no TGOUT up to TGIN has the approach asked for: nothing computed
  u0_unsettled,             ///< the hygroscopic iteration for u(t=0) did not settle; its last pass is used
  recirculation_reset,      ///< a recirculated fraction outside 0 to 1 was replaced by 0
  root_search_failed,       ///< a root search found no sign change or did not converge; its value is used
  correlation_out_of_range, ///< a water-steam correlation was used outside its range
  not_finite,               ///< a computed quantity is not a finite number
  target_unreachable,       ///< no input in the bracket meets the target: the closest point is given
  several_solutions,    ///< the target quantity is not monotone over the bracket: the solution nearest LOW is
                        ///< given
  limited_by_diffusion, ///< the removal wanted lies above the SO2-diffusion limited conversion
  limited_by_dissolution, ///< the removal wanted lies below the diffusion limit: the lime's dissolution
                          ///< limits it
  curve_not_rising,       ///< the relative humidity of the curve falls somewhere; it is used as written
  outside_usual_range,    ///< an input lies outside the range usual in spray dryer absorbers (see unusual)
  tolerance_not_met, ///< the target quantity steps across its value between two neighbouring floats of the
                     ///< input, farther from it than the tolerance: the closer of the two is given
  bad_input, ///< a value of the point's inputs (a row of cases, a sample drawn) cannot be taken: nothing
             ///< computed
  confidence_unreachable, ///< no input in the bracket meets the target with the confidence asked: the
                          ///< highest probability sampled is given
};
inline constexpr size_t condition_count = static_cast<size_t>(Condition::confidence_unreachable) + 1;

/// A condition, its name and what it means.
struct ConditionInfo {
  Condition id;
  std::string_view name;    ///< e.g. "below_dew_point"
  std::string_view meaning; ///< one line
};

/// Every condition, in the order of Condition.
[[nodiscard]] KALVO_API std::span<const ConditionInfo> conditions();

/// The name of a condition, e.g. "below_dew_point".
[[nodiscard]] KALVO_API std::string_view conditionName(Condition c);

/// A condition with a one-line description of what happened.
struct Warning {
  Condition condition;
  std::string message;
};

/// Everything computed for one operating point.
struct KALVO_API Report {
  std::array<float, quantity_count> values; ///< NaN where not computed
  std::bitset<quantity_count> computed;     ///< the quantities the steps taken compute
  std::bitset<quantity_count> printed;      ///< the quantities the dialog prints a line for
  std::bitset<condition_count> conditions;  ///< what happened, see Condition
  std::vector<Warning> warnings;            ///< in the order they arose; none for below_dew_point
  Inputs used;                              ///< the inputs as used: derived defaults and TGOUT filled in
  /// With outside_usual_range: the inputs given outside their usual range, by their place in
  /// inputs() (InputInfo::usual).
  std::bitset<input_count> unusual;

  Report();
  /// The value of quantity q (NaN where not computed). Throws InputError for a value that is no
  /// quantity.
  [[nodiscard]] float operator[](Quantity q) const;
  /// Whether condition c holds. Throws InputError for a value that is no condition.
  [[nodiscard]] bool has(Condition c) const;
  /// True when nothing happened: every quantity computed, finite, every input within its usual
  /// range, and no warning.
  [[nodiscard]] bool ok() const { return conditions.none(); }
  /// True when the quantities stand as computed: no condition but outside_usual_range, which flags
  /// an input and changes no result. A calibration fits to such points, and a Monte Carlo run
  /// counts them.
  [[nodiscard]] bool usable() const;
  /// "ok", or the names of the conditions in the order of Condition, separated by ';';
  /// outside_usual_range is named once for each input it concerns, with the input's key:
  /// "outside_usual_range:diam".
  [[nodiscard]] std::string state() const;
};

KALVO_NAMESPACE_END
