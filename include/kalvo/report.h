#pragma once
// What one operating point reports: the table of quantities, the conditions, the report itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/inputs.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// Every quantity the dialog prints, in its print order. A new quantity comes after the last, so
/// that every other keeps its value (a compatible change, see version.h).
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
  // The filter stage, computed only for a given filter share (the conversion step):
  filter_removal_used,
  system_removal,
  // The vessel, computed only for a given volume with the flow (the plant step):
  residence_time,
  drying_ratio,
  wet_share,
  // A spread of droplet sizes, computed only for a spray given in place of diam (the drying time step):
  sauter_diameter,
  spray_d99,
  // The cost of the plant balance's flows, computed only for prices given with the flue-gas flow:
  cost_per_hour,
  cost_per_t_so2,
};
/// The number of quantities these headers name; a later library of the same major version may
/// report more: quantities().size() is the library's number.
inline constexpr size_t quantity_count = static_cast<size_t>(Quantity::cost_per_t_so2) + 1;

/// The direction in which a quantity is better for the plant.
enum class Direction : std::uint8_t {
  none, ///< neither: a state, a property, a factor of the model, a flow the process sets
  more, ///< more is better: the SO2 removed, the conversion of the lime
  less, ///< less is better: an emission, a feed or a flow that costs
};

/// The name of a direction: "more", "less", or "none".
[[nodiscard]] KALVO_API std::string_view directionName(Direction d);

/// One reported quantity: one row of the table of quantities, which every face reads.
struct QuantityInfo {
  Quantity id;              ///< its place in the table
  std::string_view key;     ///< lower_snake_case name: a CSV column, a Python attribute
  std::string_view label;   ///< the dialog's label, 44 characters ending in "=  "
  std::string_view unit;    ///< as printed; empty for a number without unit
  std::string_view meaning; ///< one line
  /// What a chart calls it, in plain text, e.g. "SO2 removal", "wet-bulb temperature".
  std::string_view name{};
  Step step = Step::gas;                 ///< the step that computes it
  Direction direction = Direction::none; ///< the direction in which it is better
  PointPart part = PointPart::core;      ///< the part of a point that computes it: its inputs must be given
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
  bad_input,     ///< a value of the point's inputs (a row of cases, a sample drawn) cannot be taken: nothing
                 ///< computed
  filter_capped, ///< the filter's share would bind more SO2 than the calcium fed can take up: capped there
  wet_at_outlet, ///< the droplet (of a spray: the largest class) dries in longer than the gas residence time
  spray_class_failed, ///< a size class of the spray has no finite drying time or G: no conversion is formed
  confidence_unreachable, ///< no input in the bracket meets the target with the confidence asked: the
                          ///< highest probability sampled is given
};
/// The number of conditions these headers name; a later library of the same major version may
/// have more (a new condition comes after the last): conditions().size() is the library's number.
inline constexpr size_t condition_count = static_cast<size_t>(Condition::confidence_unreachable) + 1;

/// A condition, its name and what it means.
struct ConditionInfo {
  Condition id;             ///< the condition
  std::string_view name;    ///< e.g. "below_dew_point"
  std::string_view meaning; ///< one line
};

/// Every condition, in the order of Condition.
[[nodiscard]] KALVO_API std::span<const ConditionInfo> conditions();

/// The name of a condition, e.g. "below_dew_point".
[[nodiscard]] KALVO_API std::string_view conditionName(Condition c);

/// A condition with a one-line description of what happened.
struct Warning {
  Condition condition; ///< what happened
  std::string message; ///< one line, e.g. "the recirculated fraction 1.2 lies outside 0 to below 1; ..."
};

/// Everything computed for one operating point. Its layout is the library's own: a program reads a
/// report through these functions, so that a later library of the same major version, with more
/// quantities or conditions, still serves it (see version.h). A report moved from is a report of
/// nothing.
class KALVO_API Report {
public:
  /// A report of nothing: no quantity computed (every value NaN), no condition, no warning, the
  /// default inputs as used.
  Report() noexcept;
  ~Report();                   ///< frees the report's values
  Report(const Report &other); ///< a copy of every value, condition and warning of `other`
  /// Takes the values of `other`, which then reads as a report of nothing.
  Report(Report &&other) noexcept;
  Report &operator=(const Report &other); ///< a copy of `other`
  /// Takes the values of `other`, which then reads as a report of nothing.
  Report &operator=(Report &&other) noexcept;

  /// The value of quantity q (NaN where not computed). Throws InputError for a value that is no
  /// quantity.
  [[nodiscard]] float operator[](Quantity q) const;
  /// Whether the steps taken compute quantity q: not for a step that gave a value that is not a
  /// finite number (not_finite), nor for any step after it. Throws InputError for a value that is
  /// no quantity.
  [[nodiscard]] bool computed(Quantity q) const;
  /// Whether the dialog prints a line for quantity q. Throws InputError for a value that is no
  /// quantity.
  [[nodiscard]] bool printed(Quantity q) const;
  /// Whether condition c holds. Throws InputError for a value that is no condition.
  [[nodiscard]] bool has(Condition c) const;
  /// With outside_usual_range: whether the input at place `index` in inputs() was given outside
  /// its usual range (InputInfo::usual). Throws InputError for an index past the table.
  [[nodiscard]] bool unusual(size_t index) const;
  /// What happened, in the order it arose; none for below_dew_point.
  [[nodiscard]] const std::vector<Warning> &warnings() const;
  /// The inputs as used: derived defaults and TGOUT filled in.
  [[nodiscard]] const Inputs &used() const;
  /// True when nothing happened: every quantity computed, finite, every input within its usual
  /// range, and no warning.
  [[nodiscard]] bool ok() const;
  /// True when the quantities stand as computed: no condition but outside_usual_range, which flags
  /// an input and changes no result, filter_capped, the model's own limit, and wet_at_outlet, which
  /// says the design is not feasible with the numbers computed. A calibration fits to such points,
  /// and a Monte Carlo run counts them.
  [[nodiscard]] bool usable() const;
  /// "ok", or the names of the conditions in the order of Condition, separated by ';';
  /// outside_usual_range is named once for each input it concerns, with the input's key:
  /// "outside_usual_range:diam" (see stateText).
  [[nodiscard]] std::string state() const;

  struct Impl; ///< the layout, defined inside the library

private:
  std::unique_ptr<Impl> p_; ///< null for a report of nothing
};

/// The state of a point that holds the conditions `held` (in any order) and, with
/// outside_usual_range, has the inputs at the places `unusual` in inputs() outside their usual
/// range, as Report::state() writes it. Throws InputError for a value that is no condition and
/// for an index past the input table.
[[nodiscard]] KALVO_API std::string stateText(std::span<const Condition> held,
                                              std::span<const size_t> unusual = {});

KALVO_NAMESPACE_END
