#pragma once
// A design study on the command line: the library's run of the options' request, with its curve
// and its rows of cases read from the files the options name, written as CSV rows to a stream as
// the points are done.

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

#include "chart/study.h"
#include "kalvo/kalvo.h"
#include "kalvo/run.h"
#include "sweep/options.h"

namespace kalvo::sweep {

/// How preparing a study failed: a request the library refuses (exit status 2) or a curve file
/// or cases file that cannot be used (exit status 1).
enum class Prepared { Ok, BadInput, BadCurve };

class Sweep {
public:
  explicit Sweep(Options opt) : opt_(std::move(opt)) {}

  /// Reads the desorption-curve file and the cases file the options name, and sets the run up.
  /// With a one-line reason when it cannot.
  Prepared prepare(std::string &why);

  const Options &options() const { return opt_; }
  /// The run, once prepared.
  const StudyRun &run() const { return *run_; }
  StudyRun &run() { return *run_; }
  /// Its points, rows or samples.
  size_t size() const { return run_->size(); }

private:
  Options opt_;
  std::optional<StudyRun> run_; ///< shares its curve and rows: a copy is independent
};

/// Shows how far a long sweep has come; see progress.h.
class Progress;

/// Computes every point or row and writes the header and one row per point to `csv`, in order,
/// flushing after each block of points, so that an interrupted sweep keeps the rows it finished;
/// gathers the chart's values into `chart` when it is not null; writes the notes on rows of cases
/// to `notes` when it is not null. Reports to `progress` when it is not null. Stops with
/// OutputFailed as soon as `csv` cannot be written.
RowsWritten runSweep(const Sweep &s, std::ostream &csv, Progress *progress, chart::StudyValues *chart,
                     std::ostream *notes = nullptr);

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
