#pragma once
// Calibration: the values of one or two inputs, within bounds, that bring a reported quantity
// closest to measured values over the rows of cases (least squares).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kalvo/cases.h"
#include "kalvo/inputs.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

/// An input to calibrate and its bounds, low < high.
struct FitInput {
  std::string key; ///< e.g. "bsorb"
  float low = 0;   ///< the low bound
  float high = 0;  ///< the high bound
};

/// What to calibrate: the inputs, the quantity measured, and its measured value in each row.
struct FitProblem {
  std::vector<FitInput> inputs; ///< one or two, each neither given nor a column
  std::string quantity;         ///< the key of a reported quantity, e.g. "so2_removal"
  std::vector<float> measured;  ///< one per row of the cases; NaN: not measured in that row
};

/// The calibrated values and how well they fit.
struct KALVO_API FitResult {
  /// One calibrated input.
  struct Value {
    std::string key;           ///< the input, e.g. "bsorb"
    float value = 0;           ///< the calibrated value
    double standard_error = 0; ///< from the Jacobian at the value (linearised); NaN when it has none
    /// The approximate 95 % confidence interval, value -+ t(0.975, n - p) se: its low end.
    double low95 = 0;
    double high95 = 0;     ///< the high end of the approximate 95 % confidence interval
    bool at_bound = false; ///< the value lies on a bound (within 0.1 % of the bracket)
  };
  std::vector<Value> values; ///< in the order of FitProblem::inputs
  /// The key of the quantity measured.
  std::string quantity;
  size_t rows = 0;         ///< rows of the cases
  size_t used = 0;         ///< rows with a measured value and a usable report (Report::usable)
  size_t not_ok = 0;       ///< left out: the report is not usable (bad_input among them)
  size_t not_measured = 0; ///< left out: no measured value (the state ok)
  double rms = 0;          ///< root mean square of the residuals of the rows used
  /// The mean of the residuals of the rows used: a bias of the measurements (an analyser reading
  /// high) that the confidence intervals do not cover.
  double mean_residual = 0;
  double largest = 0;      ///< the residual largest in size, with its sign
  size_t largest_row = 0;  ///< its row
  bool converged = true;   ///< the optimiser met its tolerance
  size_t evaluations = 0;  ///< passes over the rows
  /// When a value lies on a bound or has no standard error (the model saturates within the
  /// bounds): the rows used whose measured value lies above the highest the
  /// model gives anywhere within the bounds (at their corners and at the values found; the model
  /// is taken as monotone in each input), and those below the lowest; with the highest and the
  /// lowest over those rows (NaN where none). The summary names the ceiling in words.
  size_t above_reach = 0;
  size_t below_reach = 0; ///< the rows used whose measured value lies below the lowest
  double highest = 0;     ///< the highest over the rows above reach [the quantity's unit]; NaN: none
  double lowest = 0;      ///< the lowest over the rows below reach; NaN: none
  /// filter_removal is neither fitted nor given: a measured removal above the ceiling (an emission
  /// below the floor) may be the filter's, which the summary then says.
  bool no_filter = false;
  /// The covariance of the values, s^2 (J'J)^-1 of the linearised model (the standard errors are
  /// the roots of its diagonal): values.size() squared, row by row; NaN where the rows do not tell it.
  std::vector<double> covariance;

  /// The correlation of the values i and j, covariance(i, j) / (se_i se_j), from -1 to 1; NaN when
  /// either has no standard error.
  [[nodiscard]] double correlation(size_t i, size_t j) const;
  /// True when any value lies on a bound.
  [[nodiscard]] bool fitAtBound() const;
  /// `base` with the calibrated values.
  [[nodiscard]] Inputs apply(Inputs base) const;
  /// The summary as lines of text, the residual measured - predicted in the quantity's unit.
  [[nodiscard]] std::vector<std::string> summary() const;
};

/// Checks an input to calibrate: a known input that takes real values, bounds low < high that
/// the input can take. Throws InputError.
KALVO_API void checkFitInput(const FitInput &f);

/// Calibrates `problem.inputs` to the measured values: the values within the bounds that
/// minimise the sum over the rows used of (measured - predicted)^2, the other inputs from `base`
/// and the cases. Rows used: a measured value, and a usable report (Report::usable) at the middle
/// of the bounds (the start); the others are left out and counted. One input: the bounds sampled at 16 even
/// steps, then GSL's Brent minimiser in the bracket around the best sample (at a bound when the sum rises
/// from it). Two inputs: GSL's nonlinear least squares (trust region, Levenberg-Marquardt) in variables that
/// map onto the bounds (value = low + (high - low)(1 + sin u)/2), from the middle of the bounds. A row used
/// whose quantity cannot be computed at a trial value counts with its whole measured value as residual. The
/// rows are computed on `jobs` threads (0: one per core). Throws InputError: no input or more than two, an
/// input twice, an unknown or whole-number input, one given in `base` or a column, bounds that are not low <
/// high or that the input cannot take, an unknown quantity, measured values not one per row, fewer rows used
/// than inputs + 1; and what the Study of the cases throws.
[[nodiscard]] KALVO_API FitResult fitCases(const Inputs &base, const std::shared_ptr<const CaseTable> &cases,
                                           const FitProblem &problem, unsigned jobs = 0);

KALVO_NAMESPACE_END
