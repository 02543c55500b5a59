#pragma once
// A design study on the command line: the library's study of the options, written as CSV rows.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "sweep/options.h"

namespace kalvo::sweep {

/// How preparing a sweep failed: an input the library refuses (exit status 2) or a curve file
/// that cannot be used (exit status 1).
enum class Prepared { Ok, BadInput, BadCurve };

class Sweep {
public:
  explicit Sweep(Options opt) : opt_(std::move(opt)) {}

  /// Reads the desorption-curve file once, for every point, and sets up the study. With a
  /// one-line reason when it cannot.
  Prepared prepare(std::string &why);

  /// Number of points: the product of the axis lengths (1 without an axis).
  size_t size() const { return study_->size(); }
  const Study &study() const { return *study_; }
  const Options &options() const { return opt_; }

  /// The CSV header line (with its line end): "name [unit]" for each column.
  std::string header() const;

  /// Appends the CSV row of point k (with its line end) to `line`.
  void row(size_t k, const Report &r, std::string &line) const;

  /// True when TGOUT is found from an approach to saturation (fixed or varied).
  bool usesApproach() const;

private:
  Options opt_;
  std::optional<Study> study_; ///< owns its inputs and shares the curve: a copy is independent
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

/// Computes every point on `jobs` threads (0: one per core) and writes the header and one row per
/// point to `csv`, in order, as the points are done; fills `chart` when it is not null. Reports to
/// `progress` when it is not null.
void runSweep(const Sweep &s, std::ostream &csv, Progress *progress, ChartData *chart, unsigned jobs = 1);

} // namespace kalvo::sweep
