#pragma once
// The steps of one operating point, in the order they are taken, and the table that names them.

#include <cstdint>
#include <span>
#include <string_view>

#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// The steps of one operating point, in the order they are taken. A new step moves done: it is an
/// incompatible change of the library (see version.h).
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

/// One step of a point.
struct StepInfo {
  Step id;                ///< the step
  std::string_view key;   ///< lower_snake_case name, e.g. "drying_time": a key of kalvo-web's answers
  std::string_view title; ///< the heading over the step's results, e.g. "Drying time"
};

/// Every step a point can take, in their order (indexed by Step; done is no step).
[[nodiscard]] KALVO_API std::span<const StepInfo> steps();

/// The step s of the table. Throws InputError for done and for a value that is no step.
[[nodiscard]] KALVO_API const StepInfo &info(Step s);

KALVO_NAMESPACE_END
