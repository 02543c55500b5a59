#pragma once
// The inputs of one operating point, with their defaults, and the table of inputs given by key.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "kalvo/curve.h"
#include "kalvo/range.h"
#include "kalvo/step.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// The rule that integrates the drying of a hygroscopic droplet (meth). The dialog passes any whole
/// number it is given through as typed; setInput takes only these three.
enum class IntegrationMethod : int {
  simpson = 1,   ///< Simpson's rule
  trapezoid = 2, ///< the trapezoid rule
  winter = 3,    ///< Winter's rule, exact for hyperbolic integrands
};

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
  IntegrationMethod integration_method = IntegrationMethod::winter; ///< meth
  int subintervals = 1000;                                          ///< nsub: subintervals of the integration

  std::optional<float> h2o;                   ///< H2O in the inlet wet flue gas [vol-%]
  std::optional<float> so2;                   ///< SO2 in the inlet wet flue gas [vol-ppm]
  std::optional<float> stoichiometric_ratio;  ///< sr: Ca total / inlet S [-]
  std::optional<float> recirculated_fraction; ///< frecir: fraction of the reactor powder recirculated [-]
  std::optional<float> droplet_diameter;      ///< diam: initial droplet diameter [micrometres]
  std::optional<float> sorbent_reactivity;    ///< bsorb: sorbent reactivity b, 0 to 1 [-]

  /// flow: the wet flue-gas flow at the inlet [Nm3/h, 0 C and 101.325 kPa]; given, the plant
  /// balance is computed too (the flows of gas, SO2, lime, water and powder).
  std::optional<float> gas_flow;

  /// o2 and o2_ref: O2 in the dry outgoing gas and the reference O2 content of an emission limit
  /// [vol-%, dry], each from 0 to below 21; given both, the SO2 of the dry outgoing gas at the
  /// reference is computed too (so2_out_ref).
  std::optional<float> o2;
  std::optional<float> o2_reference; ///< o2_ref: the reference O2 content [vol-%, dry] (see o2)

  /// filter_removal: the share of the SO2 leaving the chamber that a filter stage after it removes,
  /// 0 to below 1 [-], an empirical share to calibrate on the plant; unset: no filter stage. Given,
  /// the system removal is computed, and the emission (so2_out, so2_out_dry, so2_out_ref, the plant
  /// balance's SO2) is that after the filter.
  std::optional<float> filter_removal;
  /// volume: the volume of the vessel [m3]; with the flow, the gas residence time.
  std::optional<float> vessel_volume;
  /// A spread of droplet sizes in place of diam (see setSpray): Rosin-Rammler, the mass above d
  /// being exp(-(d/spray_d63)^spray_n), or log-normal by mass with median spray_d50 and the standard
  /// deviation spray_sigma of ln d. Sizes in micrometres.
  std::optional<float> spray_d63;
  std::optional<float> spray_n;     ///< spread N of a Rosin-Rammler spray, above 1 [-]
  std::optional<float> spray_d50;   ///< mass median diameter of a log-normal spray [micrometres]
  std::optional<float> spray_sigma; ///< standard deviation of ln d of a log-normal spray [-]
};

/// An optional part of a point: computed only when its inputs are given, and a group of columns of
/// a study of its own, after the others, so that every other column keeps its place.
enum class PointPart : std::uint8_t {
  core,     ///< always
  plant,    ///< the plant balance (flow)
  emission, ///< the emission at a reference O2 (o2, o2_ref)
  filter,   ///< the filter stage (filter_removal)
  vessel,   ///< the residence time in the vessel (volume, with flow)
  spray,    ///< a spread of droplet sizes (spray_d63 and spray_n, or spray_d50 and spray_sigma)
  cost,     ///< the cost of the plant balance's flows (prices, with flow; see cost.h)
};

/// An input that can be given by its key (kalvo-sweep's options, the Python keywords): one row of
/// the table of inputs, which every face reads.
struct InputInfo {
  std::string_view key;     ///< e.g. "tgin", "sr"
  std::string_view unit;    ///< "C", "vol-ppm", "-", ...
  std::string_view meaning; ///< one line: the input's label in --help and on kalvo-web's page
  /// What a chart calls it, in plain text (formulas as SO2, H2O; a chart sets them as SO₂, H₂O):
  /// `name` on an axis and in a title ("approach to saturation"), `short_name` in a list of
  /// conditions and a legend ("approach", "SO2", "b"). A sentence about a value names it so too.
  std::string_view name{};
  std::string_view short_name{};   ///< the short name in a list of conditions and a legend (see name)
  std::string_view default_text{}; ///< the default as text: "980", "from TGOUT", "required"
  Step step = Step::gas;           ///< the step that reads it first: the dialog asks it before that step
  bool required = false;           ///< must be given (tgout or approach: one of the two)
  bool integer = false;            ///< whole numbers only (meth, nsub)
  bool hygroscopic = false;        ///< only meaningful with a desorption curve
  bool physical = false;           ///< one of the physical data
  bool plant = false;              ///< an input of the plant balance only (the flue-gas flow): step plant
  bool emission = false; ///< an input of the emission at a reference O2 only (o2, o2_ref): step emission
  Range hard{};          ///< where it has a physical meaning: a value outside is refused
  Range usual{};         ///< usual in spray dryer absorbers: a value outside is flagged
  std::string_view usual_source{};  ///< the source of the usual range, or the reason for it
  PointPart part = PointPart::core; ///< the part of a point it belongs to (plant: PointPart::plant, ...)
  /// The variation typical of an operating plant, either side of the value (a tornado's bounds for
  /// --sensitivity plant): in the input's unit, or a fraction of the value where plant_relative; 0
  /// for an input a plant does not vary (the physical data, the numerical choices).
  float plant_variation = 0;
  bool plant_relative = false;     ///< plant_variation is a fraction of the value
  std::string_view plant_source{}; ///< what the variation rests on
};

/// The number of keyed inputs: the size of inputs(). A new input is a new field of Inputs, an
/// incompatible change of the library (see version.h).
inline constexpr size_t input_count = 33;

/// Every keyed input, in the order the dialog asks them; then the approach, the flue-gas flow, the
/// O2 contents, the filter's share, the vessel's volume and a spray, which it does not ask.
[[nodiscard]] KALVO_API std::span<const InputInfo> inputs();

/// The input called `key`, or null.
[[nodiscard]] KALVO_API const InputInfo *findInput(std::string_view key);

/// How a value of an input stands against its ranges.
enum class Standing : std::uint8_t {
  usual,        ///< within the range usual in spray dryer absorbers
  unusual,      ///< physical, but outside the usual range: computed, and flagged outside_usual_range:KEY
  not_physical, ///< outside the hard bounds (or not finite, or not a whole number where one is asked)
};

/// The verdict on one value of one input.
struct InputCheck {
  Standing standing = Standing::usual; ///< usual, unusual or not physical
  /// One line, empty when usual, e.g. "droplet diameter 0 micro m is not physical (it must be
  /// above 0 micro m)", "droplet diameter 500 micro m lies outside the range usual in spray dryer
  /// absorbers (from 10 to 300 micro m)".
  std::string message;
};

/// The one check of a single value of an input, which every face asks: setInput refuses what it
/// finds not_physical, computePoint flags what it finds unusual, the dialog warns of both. Throws
/// InputError for an unknown key only.
[[nodiscard]] KALVO_API InputCheck checkInput(std::string_view key, float value);
[[nodiscard]] KALVO_API InputCheck checkInput(size_t index, float value);

/// The rules between inputs, once they are together: the outgoing gas colder than the inlet.
/// not_physical with its message when one is broken, else usual.
[[nodiscard]] KALVO_API InputCheck checkTogether(const Inputs &in);

/// Every input of `in` that has a value, by checkInput, and then checkTogether: throws InputError
/// with the input's key, the value and the range for the first value that is not physical.
/// computePoint, solvePoint and Study call it before they compute anything.
KALVO_API void checkInputs(const Inputs &in);

/// A value given in double precision (a Python float, a JSON number) for the input or the target
/// part called `key`, as the float it is stored as: the nearest float. Throws InputError (with
/// `key` and no value) when it is not a number or lies beyond the single-precision range, where a
/// cast would be undefined.
[[nodiscard]] KALVO_API float singlePrecision(double value, std::string_view key);

/// Sets the input called `key`. Giving a physical datum sets physical_data_asked, as answering
/// the dialog's "Give initial data" does. Throws InputError for an unknown key and for a value
/// checkInput finds not_physical (with the key, the value and the hard range as its fields).
KALVO_API void setInput(Inputs &in, std::string_view key, float value);

/// The value of the input called `key` in `in`; unset when it has none: a required input not
/// given, a default derived from TGOUT before the calculation, a hygroscopic input without a curve.
[[nodiscard]] KALVO_API std::optional<float> inputValue(const Inputs &in, std::string_view key);

/// setInput and inputValue by the place of the input in inputs(), for a front end that goes
/// through every input of many points. Both throw InputError for an index past the table.
KALVO_API void setInput(Inputs &in, size_t index, float value);
[[nodiscard]] KALVO_API std::optional<float> inputValue(const Inputs &in, size_t index);

/// The defaults that depend on the outgoing gas temperature, as the dialog shows them.
struct DerivedDefaults {
  float film_conductivity;   ///< [W/(m K)]
  float heat_of_evaporation; ///< [kJ/kg]
};
[[nodiscard]] KALVO_API DerivedDefaults derivedDefaults(float outlet_temperature);

/// Every required input given (tgout or instead the approach, not both; diam or instead a spray,
/// not both), and each input that needs another with it (o2 and o2_ref, volume and flow, the two
/// numbers of a spray); throws InputError naming the first one missing.
KALVO_API void checkRequired(const Inputs &in);

/// Sets the spread of droplet sizes from its text, "rosin-rammler:D63:N" or "log-normal:D50:SIGMA"
/// (sizes in micrometres), in place of the diameter: the two inputs of its form, those of the other
/// form cleared (the diameter is left as it is: given too, checkRequired refuses the two). Throws InputError
/// with the key "spray" for a text that cannot be read (an unknown form, not two numbers), and as setInput
/// for a number out of its range.
KALVO_API void setSpray(Inputs &in, std::string_view text);

KALVO_NAMESPACE_END
