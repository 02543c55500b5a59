#pragma once
// The model state behind a calculation, for the tests of the model's identities and the
// benchmarks. No front end sees this header: only the library, the tests and the benchmarks reach
// the api folder, and they link the library's inside (kalvo_internal), whose names the shared
// library does not export. It also holds what the library's files share.

#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "model/spray.h"
#include "state/model_state.h"

namespace kalvo {

/// The model state of a calculation after the steps taken so far.
const Run &modelState(const Calculation &c);

} // namespace kalvo

KALVO_NAMESPACE_BEGIN

/// The layout of a report, hidden from the programs that read it.
struct [[gnu::visibility("hidden")]] Report::Impl {
  std::array<float, quantity_count> values; ///< NaN where not computed
  std::bitset<quantity_count> computed;     ///< the quantities the steps taken compute
  std::bitset<quantity_count> printed;      ///< the quantities the dialog prints a line for
  std::bitset<condition_count> conditions;  ///< what happened, see Condition
  std::vector<Warning> warnings;            ///< in the order they arose; none for below_dew_point
  Inputs used;                              ///< the inputs as used: derived defaults and TGOUT filled in
  std::bitset<input_count> unusual;         ///< with outside_usual_range: by the place in inputs()

  Impl();
  /// The layout of r, for the library to fill: made when r is a report of nothing.
  static Impl &of(Report & r);
  /// The layout of r, or null for a report of nothing.
  static const Impl *of(const Report &r) {
    return r.p_.get();
  }
  /// Condition c with its warning.
  void warn(Condition c, std::string message);
};

/// Sets the input at `index` without the checks of setInput, so that a sample's report can show a
/// value drawn that the input cannot take.
void setInputUnchecked(Inputs &in, size_t index, float value);

/// The inputs of a sample: `base` with the values drawn. When `refused` is not null it receives
/// the reason of the first value the input cannot take (empty when there is none).
Inputs sampleInputs(const Inputs &base, const Sampling &s, std::span<const float> drawn,
                    std::string *refused);
/// The spread of droplet sizes that `in` gives, or none (one droplet of diam).
std::optional<Spray> sprayOf(const Inputs &in);
/// Whether input i must be given in `in`: a required input (diam not where a spray stands for it).
bool isRequired(const InputInfo &i, const Inputs &in);
/// The rules of a spray's inputs: the two numbers of one form, not both forms, not with diam.
void checkSpray(const Inputs &in);

/// Marks the input at `index` in inputs() as given (with a placeholder value, unchecked), for the
/// check of the required inputs of a study whose values come later.
void markGiven(Inputs &in, size_t index);

KALVO_NAMESPACE_END
