#pragma once
// KALVO: the spray dryer absorber of one operating point, as a library.
//
// Hot flue gas is cooled by an atomised lime slurry; the droplets dry and the lime absorbs SO2.
// For one operating point the library computes the flue-gas state before and after the absorber,
// the drying of one slurry droplet (optionally with a hygroscopic additive described by its
// desorption curve), and the conversion of the lime, limited by the diffusion of SO2 and by the
// dissolution of the lime, with recirculated reactor powder.
//
// Every front end (the dialog, kalvo-sweep, the Python package) computes through this header:
//   - Inputs                the inputs of one point, with their defaults;
//   - DesorptionCurve       a checked desorption curve, shared by many points;
//   - computePoint()        one point at once, returning a Report;
//   - Calculation           the same computation step by step, for a dialog that asks its
//                           answers between the steps;
//   - quantities(), inputs() the tables of reported quantities and of keyed inputs.
// The library does no I/O except reading a curve file when asked, never prints, keeps no global
// state, and may be called from several threads at once on different points. Every stored value
// is a single-precision float, as the results are defined.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

/// The version of the library and its programs, e.g. "1.1".
std::string_view version();

// ---------------------------------------------------------------------------------------------
// Errors: an input or file the library cannot use. A numerical difficulty is never an error; it
// is a warning of the report.

/// Base of the library's exceptions; what() is a one-line reason.
class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// An input the library refuses: a missing or malformed input, or a desorption curve that fails
/// a check.
class InputError : public Error {
public:
  using Error::Error;
};

/// A file that cannot be opened or read; code() is the error number (ENOENT for a missing file).
class FileError : public Error {
public:
  FileError(const std::string &why, int code) : Error(why), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

// ---------------------------------------------------------------------------------------------
// Desorption curve of a hygroscopic additive

/// Equilibrium relative humidity [-] against moisture content [kg H2O/kg Ca(OH)2] of the
/// additive, with the correction base of the initial moisture content. Checked once when it is
/// made: 2 to 500 points, moisture contents not negative and strictly increasing, every relative
/// humidity a fraction above 0 and at most 1, the base above 0. Immutable afterwards, and shared
/// by the points that use it.
class DesorptionCurve {
public:
  /// Most points a curve holds.
  static constexpr int max_points = 500;

  /// Reads a curve file (free-form text: point count and base, then moisture content and
  /// relative humidity per point). Throws FileError when it cannot be opened, InputError (naming
  /// the file and the point) when it cannot be used.
  static std::shared_ptr<const DesorptionCurve> read(const std::string &path);

  /// A curve from its points. Throws InputError naming the point that fails a check.
  static std::shared_ptr<const DesorptionCurve> fromPoints(std::span<const float> moisture,
                                                           std::span<const float> humidity, float base);

  int size() const { return static_cast<int>(moisture_.size()); }
  const std::vector<float> &moisture() const { return moisture_; } ///< [kg H2O/kg Ca(OH)2]
  const std::vector<float> &humidity() const { return humidity_; } ///< [-]
  float base() const { return base_; }                             ///< correction base [-]
  const std::string &source() const { return source_; }            ///< the file name, or "points"
  /// One line when the relative humidity falls from one point to the next (naming the first such
  /// point; the curve is used as written), else empty. Every report of a point that uses the
  /// curve carries it as Condition::curve_not_rising.
  const std::string &warning() const { return warning_; }

private:
  DesorptionCurve() = default;
  std::vector<float> moisture_, humidity_;
  float base_ = 0;
  std::string source_;
  std::string warning_;
};

// ---------------------------------------------------------------------------------------------
// Inputs

/// The inputs of one operating point. The defaults are the program's own (the values the
/// dialog's prompts show). The inputs without a default must be given: the gas temperatures
/// (the outgoing one, or instead the approach to saturation), the H2O and SO2 content, the
/// stoichiometric ratio, the recirculated fraction, the droplet diameter and the reactivity.
struct Inputs {
  std::optional<float> inlet_temperature;  ///< tgin: inlet flue gas temperature [C]
  std::optional<float> outlet_temperature; ///< tgout: outgoing flue gas temperature [C]
  /// approach: approach to adiabatic saturation TGOUT - TWB [C]; given instead of TGOUT, which is
  /// then found for it, between the dew point of the inlet gas (at least 0 C) and TGIN.
  std::optional<float> approach;

  /// The thirteen physical data. physical_data_asked: the dialog asked them ("Give initial data"
  /// answered); the film conductivity then passes through its shown unit, W/(m K), as typed.
  bool physical_data_asked = false;
  float water_density = 980.0f;             ///< rhow [kg/m3]
  float product_density = 2500.0f;          ///< rhopr: density of the reaction product [kg/m3]
  float product_molar_mass = 118.0f;        ///< molar mass of the reaction product [g/mol]; nothing reads it
  float absorbent_density = 2500.0f;        ///< rhoabs: density of the dry absorbent [kg/m3]
  float lime_percent = 94.0f;               ///< wcaoh2: weight-% Ca(OH)2 in the dry absorbent
  float dry_gas_molar_mass = 29.0f;         ///< amgas [g/mol]
  float dry_gas_specific_heat = 1.0f;       ///< cpgas [kJ/(kg C)]
  float diffusivity = 1.5E-5f;              ///< diff: diffusivity of SO2 in the gas [m2/s]
  float nusselt_number = 2.1f;              ///< xnu [-]
  float rate_constant = 4.2f;               ///< ratek: rate constant of the lime dissolution [1/s]
  float total_pressure = 101.3f;            ///< ptot [kPa]
  std::optional<float> film_conductivity;   ///< xkfilm [W/(m K)]; unset: from TGOUT
  std::optional<float> heat_of_evaporation; ///< hevap [kJ/kg]; unset: from TGOUT

  /// The hygroscopic additive: none (null) is the non-hygroscopic case.
  std::shared_ptr<const DesorptionCurve> curve;
  std::optional<float> surface_temperature; ///< tsfin: final droplet surface temperature [C]; unset: TGOUT
  int integration_method = 3;               ///< meth: 1 Simpson, 2 trapezoid, 3 Winter
  int subintervals = 1000;                  ///< nsub: subintervals of the integration

  std::optional<float> h2o;                   ///< H2O in the inlet wet flue gas [vol-%]
  std::optional<float> so2;                   ///< SO2 in the inlet wet flue gas [vol-ppm]
  std::optional<float> stoichiometric_ratio;  ///< sr: Ca total / inlet S [-]
  std::optional<float> recirculated_fraction; ///< frecir: fraction of the reactor powder recirculated [-]
  std::optional<float> droplet_diameter;      ///< diam: initial droplet diameter [micrometres]
  std::optional<float> sorbent_reactivity;    ///< bsorb: sorbent reactivity b, 0 to 1 [-]

  /// flow: the wet flue-gas flow at the inlet [Nm3/h, 0 C and 101.325 kPa]; given, the plant
  /// balance is computed too (the flows of gas, SO2, lime, water and powder).
  std::optional<float> gas_flow;
};

/// An input that can be given by its key (kalvo-sweep's options, the Python keywords).
struct InputInfo {
  std::string_view key;          ///< e.g. "tgin", "sr"
  std::string_view unit;         ///< "C", "vol-ppm", "-", ...
  std::string_view meaning;      ///< one line
  std::string_view default_text; ///< the default as text: "980.0", "from TGOUT", "required"
  bool required = false;         ///< must be given (tgout or approach: one of the two)
  bool integer = false;          ///< whole numbers only (meth, nsub)
  bool hygroscopic = false;      ///< only meaningful with a desorption curve
  bool physical = false;         ///< one of the physical data
  bool plant = false;            ///< an input of the plant balance only (the flue-gas flow)
  /// What a chart calls it, in plain text (formulas as SO2, H2O; a chart sets them as SO₂, H₂O):
  /// `name` on an axis and in a title ("approach to saturation"), `short_name` in a list of
  /// conditions and a legend ("approach", "SO2", "b").
  std::string_view name{};
  std::string_view short_name{};
};

/// Every keyed input, in the order the dialog asks them; the approach last.
std::span<const InputInfo> inputs();

/// The input called `key`, or null.
const InputInfo *findInput(std::string_view key);

/// Sets the input called `key`. Giving a physical datum sets physical_data_asked, as answering
/// the dialog's "Give initial data" does. Throws InputError for an unknown key and for a value
/// the input cannot take: a method other than 1, 2 or 3, subintervals that are not a whole
/// number from 1 to 100000000, an approach not above 0.
void setInput(Inputs &in, std::string_view key, float value);

/// The value of the input called `key` in `in`; unset when it has none: a required input not
/// given, a default derived from TGOUT before the calculation, a hygroscopic input without a curve.
std::optional<float> inputValue(const Inputs &in, std::string_view key);

/// setInput and inputValue by the place of the input in inputs(), for a front end that goes
/// through every input of many points.
void setInput(Inputs &in, size_t index, float value);
std::optional<float> inputValue(const Inputs &in, size_t index);

/// The defaults that depend on the outgoing gas temperature, as the dialog shows them.
struct DerivedDefaults {
  float film_conductivity;   ///< [W/(m K)]
  float heat_of_evaporation; ///< [kJ/kg]
};
DerivedDefaults derivedDefaults(float outlet_temperature);

// ---------------------------------------------------------------------------------------------
// Reported quantities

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
};
inline constexpr size_t quantity_count = static_cast<size_t>(Quantity::gas_out_flow_actual) + 1;

/// The steps of one operating point, in the order they are taken.
enum class Step : std::uint8_t {
  gas,         ///< flue-gas state and dew point (needs the gas, the physical data, the curve)
  drying,      ///< moisture contents, slurry, corrections (needs sr, frecir)
  diffusion,   ///< SO2-diffusion limited conversion
  drying_time, ///< drying time of the droplet (needs diam)
  conversion,  ///< total conversion, ratios, reactor slurry (needs bsorb)
  plant,       ///< the plant balance (only with a flue-gas flow)
  done,
};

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
};

/// Every reported quantity, in the dialog's print order (indexed by Quantity).
std::span<const QuantityInfo> quantities();

/// The quantity called `key`, or null.
const QuantityInfo *findQuantity(std::string_view key);

inline const QuantityInfo &info(Quantity q) {
  return quantities()[static_cast<size_t>(q)];
}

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
};
inline constexpr size_t condition_count = static_cast<size_t>(Condition::curve_not_rising) + 1;

/// A condition, its name and what it means.
struct ConditionInfo {
  Condition id;
  std::string_view name;    ///< e.g. "below_dew_point"
  std::string_view meaning; ///< one line
};

/// Every condition, in the order of Condition.
std::span<const ConditionInfo> conditions();

/// The name of a condition, e.g. "below_dew_point".
std::string_view conditionName(Condition c);

/// A condition with a one-line description of what happened.
struct Warning {
  Condition condition;
  std::string message;
};

/// Everything computed for one operating point.
struct Report {
  std::array<float, quantity_count> values; ///< NaN where not computed
  std::bitset<quantity_count> computed;     ///< the quantities the steps taken compute
  std::bitset<quantity_count> printed;      ///< the quantities the dialog prints a line for
  std::bitset<condition_count> conditions;  ///< what happened, see Condition
  std::vector<Warning> warnings;            ///< in the order they arose; none for below_dew_point
  Inputs used;                              ///< the inputs as used: derived defaults and TGOUT filled in

  Report();
  float operator[](Quantity q) const { return values[static_cast<size_t>(q)]; }
  bool has(Condition c) const { return conditions.test(static_cast<size_t>(c)); }
  /// True when nothing happened: every quantity computed, finite, and no warning.
  bool ok() const { return conditions.none(); }
  /// "ok", or the names of the conditions in the order of Condition, separated by ';'.
  std::string state() const;
};

// ---------------------------------------------------------------------------------------------
// Computation

/// One operating point, every step. Throws InputError when a required input is missing, or when
/// both tgout and the approach are given.
Report computePoint(const Inputs &in);

/// The same computation, one step at a time, for a front end that asks inputs between the steps
/// (the dialog). Each step reads only the inputs it needs (see Step); the steps are taken in
/// their fixed order, and after the gas step the next one is done when the outgoing gas is
/// below its dew point.
class Calculation {
public:
  Calculation();
  ~Calculation();
  Calculation(Calculation &&) noexcept;
  Calculation &operator=(Calculation &&) noexcept;
  Calculation(const Calculation &) = delete;
  Calculation &operator=(const Calculation &) = delete;

  /// The step that advance() takes next.
  Step next() const;
  /// Takes the next step with the inputs given so far. Throws InputError when an input the step
  /// needs is missing; the warnings the step adds are appended to the report.
  void advance(const Inputs &in);
  const Report &report() const;

private:
  struct State;
  std::unique_ptr<State> s_;
  friend const struct Run &modelState(const Calculation &c);
};

// ---------------------------------------------------------------------------------------------
// Design targets

/// A design question: the value of one input, between low and high, at which a reported quantity
/// takes a wanted value, the other inputs fixed.
struct Target {
  std::string quantity;    ///< the key of a reported quantity, e.g. "so2_removal"
  float value = 0;         ///< the value wanted, in the quantity's unit
  std::string input;       ///< the key of the input solved for, e.g. "sr"
  float low = 0, high = 0; ///< the bracket of the input, low < high
  float tolerance = 0.01f; ///< how close the quantity must come to the value, in its unit
};

/// Checks a target against the inputs: a known quantity, a real input that is not also given
/// (tgout with approach, or the reverse), a bracket with low < high whose ends the input can
/// take, a tolerance above 0. Throws InputError.
void checkTarget(const Target &t);

/// The point at which the target is met: the bracket is sampled at 16 even steps, the first
/// sign change of (quantity - value) from low on is narrowed by bisection until the quantity is
/// within the tolerance, and the report of that point is returned, the input solved for in
/// used. When no input meets the target, the report of the closest point sampled, with
/// target_unreachable (and for the SO2 removal the limit that stands in the way); when the
/// samples are not monotone, several_solutions as well. Throws InputError as computePoint does.
Report solvePoint(const Inputs &in, const Target &t);

// ---------------------------------------------------------------------------------------------
// Design studies

/// One swept input and its values, in the order they are computed.
struct Axis {
  std::string key; ///< an input key (see inputs()), e.g. "sr" or "approach"
  std::vector<float> values;
};

/// The operating points of one or two swept inputs around fixed inputs; the first axis varies
/// fastest. Point k is computed exactly as computePoint computes its inputs.
class Study {
public:
  /// Most points of a study.
  static constexpr size_t max_points = 10000000;

  /// Throws InputError for an axis of an unknown input, more than two axes, an input varied
  /// twice, an axis value the input cannot take (see setInput), a hygroscopic input varied
  /// without a curve, a required input neither given nor varied, tgout with the approach, or
  /// more than max_points points.
  Study(Inputs base, std::vector<Axis> axes);
  /// A study whose every point solves `target` (see solvePoint); the input solved for may be
  /// neither varied nor given.
  Study(Inputs base, std::vector<Axis> axes, Target target);

  size_t size() const { return size_; }
  const Inputs &base() const { return base_; }
  const std::vector<Axis> &axes() const { return axes_; }
  const std::optional<Target> &target() const { return target_; }
  /// True when the points compute the plant balance: a flue-gas flow given, varied or solved for.
  bool plantBalance() const;
  /// The index of the value of axis `axis` at point k.
  size_t index(size_t k, size_t axis) const;
  /// The inputs of point k.
  Inputs inputsAt(size_t k) const;
  /// Point k.
  Report compute(size_t k) const;

  /// Computes every point on `jobs` threads (0: one per core) and hands the results on in order.
  /// `each(k, report)` is called on a worker thread once for every point, in any order, and may
  /// keep what it needs of the report in slot k % window(jobs) of its own; `done(first, end)` is
  /// called on the calling thread when the points first to end - 1 are all computed, for
  /// consecutive ranges in order, and before any slot of them is used again. An exception
  /// thrown by a callback ends the run and is thrown again here.
  void run(unsigned jobs, const std::function<void(size_t, Report &&)> &each,
           const std::function<void(size_t, size_t)> &done) const;

  /// The number of slots a front end keeps for run(jobs, ...).
  static size_t window(unsigned jobs);
  /// The number of threads run() uses for jobs = 0: one per core.
  static unsigned defaultJobs();

private:
  Study(Inputs base, std::vector<Axis> axes, int); ///< the axes checked, not yet the inputs
  Inputs base_;
  std::vector<Axis> axes_;
  size_t axisInput_[2] = {}; ///< the place of each axis's input in inputs()
  std::optional<Target> target_;
  size_t size_ = 1;
};

/// Checks that every required input is given and that tgout and the approach are not both
/// given; throws InputError naming the first one missing.
void checkRequired(const Inputs &in);

} // namespace kalvo
