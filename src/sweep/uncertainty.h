#pragma once
// How sure is the answer, on the command line: the tornado of a point and the summary of a Monte
// Carlo run as CSV, the samples as CSV rows in a file, and their charts. The library computes;
// this only formats.

#include <iosfwd>
#include <string>

#include "kalvo/kalvo.h"
#include "sweep/options.h"

namespace kalvo::sweep {

class Progress;

/// The tornado as CSV: a header and one row per input, in the order of the rows.
std::string tornadoCsv(const Sensitivity &s);

/// The summary of a Monte Carlo run as CSV: a header and one row per uncertain input and per
/// quantity among the study's columns (the plant balance and SO2 at a reference O2 only when the
/// samples compute them); with `reach`, its value and the probability of reaching it on the row of
/// its quantity.
std::string summaryCsv(const Sampling &s, const SampleColumns &columns, std::span<const Column> studyColumns,
                       const std::optional<Target> &reach);

/// Runs the tornado of opt (Mode::Sensitivity): the CSV on `out`, the chart when asked. Returns
/// the exit status; `why` holds a one-line reason when it is not 0, `note` one when the base point
/// is not ok.
int runSensitivity(const Options &opt, std::ostream &out, std::string &why, std::string &note);

/// Runs the samples of opt (Mode::MonteCarlo): the summary on `out`, the samples in
/// opt.samplesOut, the chart when asked. Returns the exit status; `why` holds a one-line reason
/// when it is not 0.
int runMonteCarlo(const Options &opt, std::ostream &out, Progress *progress, std::string &why);

} // namespace kalvo::sweep
