#pragma once
// A range of values of an input: where it has a physical meaning, or where it is usual.

#include <limits>
#include <string>
#include <string_view>

#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// The values from low to high, each end included or not; an end at infinity leaves that side
/// open. Compared as the float an input stores.
struct KALVO_API Range {
  float low = -std::numeric_limits<float>::infinity(); ///< the low end; -infinity: no low end
  float high = std::numeric_limits<float>::infinity(); ///< the high end; infinity: no high end
  bool low_included = true;                            ///< the low end itself lies in the range
  bool high_included = true;                           ///< the high end itself lies in the range

  /// True when v lies in the range; never for NaN.
  [[nodiscard]] bool contains(float v) const {
    return (low_included ? v >= low : v > low) && (high_included ? v <= high : v < high);
  }
  /// The range in words, with `unit` after each number ("-" and "" add nothing): "above 0 micro m",
  /// "from 0 to below 100 vol-%", "above 0 and at most 1", "any number".
  [[nodiscard]] std::string text(std::string_view unit = {}) const;
};

KALVO_NAMESPACE_END
