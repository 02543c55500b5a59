#pragma once
// One operating point computed at once, or step by step for a dialog.

#include <memory>

#include "kalvo/inputs.h"
#include "kalvo/report.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// One operating point, every step. Throws InputError when a required input is missing, or when
/// both tgout and the approach are given.
[[nodiscard]] KALVO_API Report computePoint(const Inputs &in);

/// The same computation, one step at a time, for a front end that asks inputs between the steps
/// (the dialog). Each step reads only the inputs it needs (see Step); the steps are taken in
/// their fixed order, and after the gas step the next one is done when the outgoing gas is
/// below its dew point.
class KALVO_API Calculation {
public:
  /// A calculation before its first step (Step::gas).
  Calculation();
  ~Calculation();
  /// A calculation moved, with its steps taken so far.
  Calculation(Calculation &&) noexcept;
  /// A calculation moved, with its steps taken so far.
  Calculation &operator=(Calculation &&) noexcept;
  Calculation(const Calculation &) = delete;
  Calculation &operator=(const Calculation &) = delete;

  /// The step that advance() takes next.
  [[nodiscard]] Step next() const;
  /// Takes the next step with the inputs given so far. Throws InputError when an input the step
  /// needs is missing; the warnings the step adds are appended to the report.
  void advance(const Inputs &in);
  /// The report of the steps taken so far.
  [[nodiscard]] const Report &report() const;

  struct State; ///< the working state of the steps, defined inside the library

private:
  std::unique_ptr<State> s_;
};

KALVO_NAMESPACE_END
