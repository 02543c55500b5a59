#pragma once
// A design study: the operating points of one or two swept inputs, each computed by the same
// routines as the dialog (computeOperatingPoint), written as CSV rows.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "driver/model_state.h"
#include "driver/operating_point.h"
#include "sweep/options.h"

namespace kalvo::sweep {

/// A quantity the dialog prints, as a CSV column.
struct Output {
  std::string_view name; ///< column name
  std::string_view unit; ///< unit as the dialog prints it ("-" for none)
  bool report;           ///< printed only when the outgoing gas is not below its dew point
  float (*get)(const Run &, const PointReport &);
};

/// Every printed quantity, in the dialog's print order. The surface temperature is the one used
/// (the dialog prints it only when it was lowered or in the non-hygroscopic case), and frecir_used
/// is the recirculated fraction used (the dialog prints it only when it replaced the answer by 0).
const std::vector<Output> &outputs();

/// How a point ended.
enum class PointState {
  Ok,                  ///< every quantity computed
  BelowDewPoint,       ///< TGOUT < TDEW: the dialog prints the gas lines only
  ApproachUnreachable, ///< no TGOUT between the inlet dew point and TGIN has this approach
  Unsettled,           ///< the hygroscopic iteration for u(t=0) did not settle; its last pass is shown
};

/// The word the CSV shows for a state.
std::string_view stateName(PointState s);

/// One computed point.
struct Point {
  std::vector<float> inputs; ///< the varying inputs, in column order
  PointState state = PointState::Ok;
  Run R;
  PointReport P;
};

/// Outgoing flue gas temperature TGOUT [C] at which TGOUT - TWB equals `approach` [C], all other
/// answers as in A: BOLZAN between the dew point of the inlet gas (not below 0 C, where the water
/// correlations end) and TGIN, to 1.0E-4 C. False when that bracket holds no such temperature.
bool findOutgoingTemperature(const PointAnswers &A, float approach, float &TGOUT);

class Sweep {
public:
  explicit Sweep(const Options &opt) : opt_(opt) {}

  /// Reads the desorption-curve file once, for every point. False with a one-line reason when it
  /// cannot be used.
  bool prepare(std::string &why);

  /// Number of points: the product of the axis lengths (1 without an axis).
  size_t size() const;

  /// Computes point k; the first axis varies fastest.
  void compute(size_t k, Point &p) const;

  /// Index of the value of axis `axis` at point k.
  size_t index(size_t k, size_t axis) const;

  /// The CSV header line (with its line end): "name [unit]" for each column.
  std::string header() const;

  /// Appends the CSV row of p (with its line end) to `line`.
  void row(const Point &p, std::string &line) const;

  const Options &options() const { return opt_; }
  /// True when TGOUT is found from an approach to saturation (fixed or varied).
  bool usesApproach() const;

private:
  Options opt_;
  Model curve_; ///< the desorption curve read by prepare()
};

/// Shows how far a long sweep has come; see progress.h.
class Progress;

/// The total conversion [%] against the first axis, one curve per value of the second; NaN where
/// a point has no total conversion.
struct ChartData {
  std::vector<float> x;              ///< values of the first axis
  std::vector<float> curveValues;    ///< values of the second axis (one curve without it)
  std::vector<std::vector<float>> y; ///< y[curve][i], total conversion [%] at x[i]
};

/// Computes every point and writes the header and one row per point to `csv`; fills `chart` when
/// it is not null. Reports to `progress` when it is not null.
void runSweep(const Sweep &s, std::ostream &csv, Progress *progress, ChartData *chart);

} // namespace kalvo::sweep
