#pragma once
// A design study on the command line: the library's study of the options, written as CSV rows
// as the points are done.

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chart/design.h"
#include "csv/table.h"
#include "kalvo/kalvo.h"
#include "sweep/options.h"

namespace kalvo::sweep {

/// How preparing a sweep failed: an input the library refuses (exit status 2) or a curve file
/// or cases file that cannot be used (exit status 1).
enum class Prepared { Ok, BadInput, BadCurve };

/// The fixed inputs of the options with the desorption curve read from opt.curveFile, once for
/// every point. BadCurve with a one-line reason when the curve cannot be used.
Prepared baseInputs(const Options &opt, Inputs &base, std::string &why);
class CaseRun;

class Sweep {
public:
  explicit Sweep(Options opt) : opt_(std::move(opt)) {}

  /// Reads the desorption-curve file once, for every point, and the cases file, and sets up the
  /// study. With a one-line reason when it cannot.
  Prepared prepare(std::string &why);

  /// With --fit: calibrates the inputs fitted over the cases and sets the study up again at the
  /// values found. Throws InputError when the cases cannot be fitted.
  FitResult calibrate();

  /// The cases read from --cases, or null.
  const std::shared_ptr<CaseRun> &cases() const { return cases_; }
  /// The rows of --cases as a table already read, which prepare() takes in place of reading the
  /// file opt.casesFile names (for a front end that receives the rows, not a file); `source`
  /// names them in reasons and notes.
  void takeCases(csv::Table table, std::string source) {
    casesTable_ = std::move(table);
    casesSource_ = std::move(source);
  }

  /// Number of points: the product of the axis lengths (1 without an axis).
  size_t size() const { return study_->size(); }
  const Study &study() const { return *study_; }
  const Options &options() const { return opt_; }
  /// After prepare() said BadInput: the input the library's refusal concerns (its
  /// InputError::input()), or empty when it concerns no one input.
  const std::string &refusedInput() const { return refused_; }

  /// The CSV header line (with its line end): "name [unit]" for each column of columns(parts):
  /// every input, the curve file, the state, every quantity; then the columns of each optional
  /// part the points compute (the plant balance, the emission, the filter, the vessel, a spray),
  /// last, so that the other columns keep their places.
  static std::string header(PointParts parts);

  /// Appends the CSV row of a point (with its line end) to `line`. A refused row (bad_input) has
  /// its state and no other field.
  static void row(const Report &r, PointParts parts, std::string &line);

private:
  std::string refused_;
  Options opt_;
  Inputs base_;                ///< the fixed inputs with the curve read
  std::optional<Study> study_; ///< owns its inputs and shares the curve: a copy is independent
  std::shared_ptr<CaseRun> cases_;
  std::optional<csv::Table> casesTable_; ///< the rows of takeCases()
  std::string casesSource_;
};

/// Appends v in plain decimal notation, the shortest that reads back as the same float; nothing
/// for a value that is not finite.
void appendNumber(std::string &line, float v);

/// Appends a CSV field holding text: quoted, with its quotes doubled, when it holds a comma, a
/// quote or a line end.
void appendText(std::string &line, std::string_view text);

/// Shows how far a long sweep has come; see progress.h.
class Progress;

/// What the chart draws: the value of opt.y against the first axis, one curve per value of the
/// second, and how each point is drawn (a point that is not ok is hollow).
struct ChartData {
  std::vector<float> x;                        ///< values of the first axis, in the order given
  std::vector<float> curveValues;              ///< values of the second axis (one curve without it)
  std::vector<std::vector<float>> y;           ///< y[curve][i] at x[i]; NaN: no value
  std::vector<std::vector<chart::Mark>> marks; ///< marks[curve][i]
};

/// What a front end adds to each row of a study: columns before and after the study's own, and a
/// note on the row for stderr.
class RowHooks {
public:
  virtual ~RowHooks() = default;
  /// The names of the columns before the study's, each followed by a comma; of those after it,
  /// each preceded by one.
  virtual std::string headerBefore() const = 0;
  virtual std::string headerAfter() const = 0;
  /// On a worker thread, once for point k: its fields before and after the study's, in the same
  /// form, and a note (empty for none). Points are handed in any order.
  virtual void row(size_t k, const Report &r, std::string &before, std::string &after, std::string &note) = 0;
  /// On the calling thread, in the order of the points: the note of point k, when it has one.
  virtual void note(size_t k, const std::string &note) = 0;
};

/// Computes every point on opt.jobs threads and writes the header and one row per point to `csv`,
/// in order, flushing after each block of points, so that an interrupted sweep keeps the rows it
/// finished; fills `chart` when it is not null. Reports to `progress` when it is not null. Stops
/// with OutputFailed as soon as `csv` cannot be written. With `hooks`, each row has their columns.
void runSweep(const Sweep &s, std::ostream &csv, Progress *progress, ChartData *chart,
              RowHooks *hooks = nullptr);

/// The CSV could not be written; code() is the error number of the write that failed (EPIPE for a
/// pipe whose reader has gone, ENOSPC for a full disk), 0 when the stream gave none.
class OutputFailed : public std::runtime_error {
public:
  OutputFailed(const std::string &why, int code) : std::runtime_error(why), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

} // namespace kalvo::sweep
