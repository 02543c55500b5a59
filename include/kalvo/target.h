#pragma once
// Design targets: the input that gives a wanted value of a reported quantity.

#include <string>

#include "kalvo/inputs.h"
#include "kalvo/report.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// A design question: the value of one input, between low and high, at which a reported quantity
/// takes a wanted value, the other inputs fixed.
struct Target {
  std::string quantity;    ///< the key of a reported quantity, e.g. "so2_removal"
  float value = 0;         ///< the value wanted, in the quantity's unit
  std::string input;       ///< the key of the input solved for, e.g. "sr"
  float low = 0;           ///< the low end of the bracket of the input, low < high
  float high = 0;          ///< the high end of the bracket of the input
  float tolerance = 0.01f; ///< how close the quantity must come to the value, in its unit
};

/// Checks a target against the inputs: a known quantity, a real input that is not also given
/// (tgout with approach, or the reverse), a bracket with low < high whose ends the input can
/// take, a tolerance above 0. Throws InputError.
KALVO_API void checkTarget(const Target &t);

/// The point at which the target is met: the bracket is sampled at 16 even steps, the first
/// sign change of (quantity - value) from low on is narrowed by bisection until the quantity is
/// within the tolerance, and the report of that point is returned, the input solved for in
/// used. When no input meets the target, the report of the closest point sampled, with
/// target_unreachable (and for the SO2 removal the limit that stands in the way); when the
/// samples are not monotone, several_solutions as well. Throws InputError as computePoint does.
[[nodiscard]] KALVO_API Report solvePoint(const Inputs &in, const Target &t);

KALVO_NAMESPACE_END
