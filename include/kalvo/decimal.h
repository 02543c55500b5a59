#pragma once
// How every face writes a float: the shortest decimal that reads back as the same float, so that a
// CSV field, a JSON number, a chart's data, a Python float and a reason show 0.2, not 0.200000003.

#include <string>

#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// The shortest decimal that reads back as v (std::to_chars): "0.2", "1e-05" (with an exponent
/// where that is shorter); with `plain` never an exponent ("0.00001"), as a study's CSV writes its
/// numbers. A value that is not finite is "inf", "-inf" or "nan".
[[nodiscard]] KALVO_API std::string shortestDecimal(float v, bool plain = false);

/// The same, appended to `out` (for a writer of many numbers).
KALVO_API void appendDecimal(std::string &out, float v, bool plain = false);

/// The value of that decimal as a double: 0.2f gives 0.2, not 0.20000000298023224, the number a
/// JSON answer or a Python float shows. With `plain`, of the plain decimal the CSV writes, every
/// digit of a whole number (2199090888704, where the shortest decimal is 2.199091e+12). A value
/// that is not finite is returned as it is.
[[nodiscard]] KALVO_API double decimalValue(float v, bool plain = false);

KALVO_NAMESPACE_END
