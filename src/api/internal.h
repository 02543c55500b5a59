#pragma once
// The model state behind a calculation, for the tests of the model's identities. No front end
// sees this header: only the library and the tests reach the api folder.

#include "kalvo/kalvo.h"
#include "state/model_state.h"

namespace kalvo {

/// The model state of a calculation after the steps taken so far.
const Run &modelState(const Calculation &c);

/// Marks the input at `index` in inputs() as given (with a placeholder value, unchecked), for the
/// check of the required inputs of a study whose values come later.
void markGiven(Inputs &in, size_t index);

} // namespace kalvo
