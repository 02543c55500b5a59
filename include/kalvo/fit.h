#pragma once
// Calibration: the values of one or two inputs, within bounds, that bring a reported quantity
// closest to measured values over the rows of cases (least squares).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  /// The largest size of a measured value: no quantity of an absorber comes near it (the largest,
  /// the gas flows, are some 1e7 m3/h), and the residuals of larger ones, computed in double
  /// precision, would lose the single-precision digits of the quantity predicted.
  static constexpr float max_measured = 1e9f;

  std::vector<FitInput> inputs; ///< one or two, each neither given nor a column
  std::string quantity;         ///< the key of a reported quantity, e.g. "so2_removal"
  std::vector<float> measured;  ///< one per row of the cases; NaN: not measured in that row
  /// Rows left out before the fit, each for a reason (a row not steady, an analyser's status): per
  /// row 0 for a row kept, k for one left out for reasons[k - 1]; empty: every row kept.
  std::vector<std::uint16_t> left_out = {};
  std::vector<std::string> reasons = {}; ///< one line each: "failing status = OK"
};

/// The calibrated values and how well they fit.
struct KALVO_API FitResult {
  /// One calibrated input.
  struct Value {
    std::string key;           ///< the input, e.g. "bsorb"
    float value = 0;           ///< the calibrated value
    double standard_error = 0; ///< from the Jacobian at the value (linearised); NaN when it has none
    /// Approximate 95 % confidence interval: u -+ t(0.975, n - p) se_u mapped back, where u is
    /// the value on a scale that keeps it within the input's hard range (`scale`) and se_u the
    /// standard error there, so that the interval holds only values the input can take. NaN
    /// without a standard error. Its low end.
    double low95 = 0;
    double high95 = 0;     ///< the high end of the approximate 95 % confidence interval
    bool at_bound = false; ///< the value lies on a bound (within 0.1 % of the bracket)
    /// The scale of the interval: "ln(ratek)" for an input above 0, "ln(bsorb/(1 - bsorb))" for one
    /// within 0 to 1, "ln(tgin + 273.15)" above -273.15; the key itself for an input without
    /// hard bounds.
    std::string scale = {};
    /// The rows do not determine the value: its interval is wider than the bounds searched, or it
    /// has none (the residuals do not change with it near the value).
    bool undetermined = false;
  };
  std::vector<Value> values;    ///< in the order of FitProblem::inputs
  std::vector<FitInput> bounds; ///< FitProblem::inputs: the bounds searched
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
  bool converged = true;   ///< the optimiser met its tolerance (always: a fit that does not is refused)
  size_t evaluations = 0;  ///< passes over the rows
  /// Left out before the fit, for each of FitProblem::reasons: the reason and the rows (a row
  /// left out so is counted neither not ok nor not measured).
  std::vector<std::pair<std::string, size_t>> left_out;
  /// The approximate 95 % confidence interval of mean_residual: mean -+ t(0.975, n - 1) s / sqrt(n),
  /// s the residuals' standard deviation. Its low end.
  double mean_low95 = 0;
  double mean_high95 = 0; ///< the high end of the mean residual's interval
  /// 0 lies outside that interval: the measured values run above or below the predicted ones by
  /// more than the values fitted take up (an offset of the measurement, an effect the model lacks).
  bool bias = false;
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

/// Checks a measured value of the quantity `quantity`: NaN (not measured), or a number of size at
/// most FitProblem::max_measured. Throws InputError ("3e+38 % is no so2_removal a plant measures:
/// ...").
KALVO_API void checkMeasured(std::string_view quantity, float value);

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
/// high or that the input cannot take, an unknown quantity, measured values not one per row, a measured value
/// that checkMeasured refuses (naming its row), fewer rows used than inputs + 1; an input that does not
/// change the residuals from its low to its high bound (the others at the middle of theirs: no
/// value of it is better than another, InputError::input() names it); an optimiser that does not
/// meet its tolerance (nothing is fitted then); and what the Study of the cases throws.
[[nodiscard]] KALVO_API FitResult fitCases(const Inputs &base, const std::shared_ptr<const CaseTable> &cases,
                                           const FitProblem &problem, unsigned jobs = 0);

KALVO_NAMESPACE_END
