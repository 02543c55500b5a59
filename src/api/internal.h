#pragma once
// The model state behind a calculation, for the tests of the model's identities and the
// benchmarks. No front end sees this header: only the library, the tests and the benchmarks reach
// the api folder, and they link the library's inside (kalvo_internal), whose names the shared
// library does not export.

#include "kalvo/kalvo.h"
#include "state/model_state.h"

namespace kalvo {

/// The model state of a calculation after the steps taken so far.
const Run &modelState(const Calculation &c);

} // namespace kalvo

KALVO_NAMESPACE_BEGIN

/// Marks the input at `index` in inputs() as given (with a placeholder value, unchecked), for the
/// check of the required inputs of a study whose values come later.
void markGiven(Inputs &in, size_t index);

KALVO_NAMESPACE_END
