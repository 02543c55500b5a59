#pragma once
// How sure is the answer, on the command line: the tornado of a point and the summary of a Monte
// Carlo run as CSV, the samples as CSV rows in a file, and their charts. The library computes and
// writes the rows; this hands them on to the output and the files.

#include <iosfwd>
#include <string>
#include <string_view>

#include "report/run.h"
#include "sweep/sweep.h"

namespace kalvo::sweep {

class Progress;

/// Runs the tornado of a prepared sweep (kind tornado): the CSV on `out`, the chart and the report
/// (with `title`, and the results of the base point) when asked. Returns the exit status; `why`
/// holds a one-line reason when it is not 0, `note` one when the base point is not ok.
int runSensitivity(const Sweep &s, const report::TitleBlock &title, std::ostream &out, std::string &why,
                   std::string &note);

/// Runs the samples of a prepared sweep (kind samples): the summary on `out`, the samples in the
/// file of --samples-out, the chart and the report (with `title`) when asked. Returns the exit
/// status; `why` holds a one-line reason when it is not 0.
int runMonteCarlo(const Sweep &s, const report::TitleBlock &title, std::ostream &out, Progress *progress,
                  std::string &why);

/// Writes `text` to `file` whole: under a temporary name beside it, renamed to it once complete, so
/// that a failure leaves no file behind (the fit file of --fit-out). False with a one-line reason.
bool writeWholeFile(const std::string &file, std::string_view text, std::string &why);

} // namespace kalvo::sweep
