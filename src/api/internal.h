#pragma once
// The model state behind a calculation, for the tests of the model's identities, and what the
// library's files share. No front end sees this header: only the library and the tests reach the
// api folder.

#include "kalvo/kalvo.h"
#include "state/model_state.h"

namespace kalvo {

/// The model state of a calculation after the steps taken so far.
const Run &modelState(const Calculation &c);

/// Sets the input at `index` without the checks of setInput, so that a sample's report can show a
/// value drawn that the input cannot take.
void setInputUnchecked(Inputs &in, size_t index, float value);

/// The inputs of a sample: `base` with the values drawn. When `refused` is not null it receives
/// the reason of the first value the input cannot take (empty when there is none).
Inputs sampleInputs(const Inputs &base, const Sampling &s, std::span<const float> drawn, std::string *refused);

} // namespace kalvo
