#pragma once
// kalvo-sweep --report FILE.html|.pdf: the calculation report of a run, from the library's results
// and the charts of the chart layer, written by the report layer.

#include <string>
#include <vector>

#include "report/document.h"
#include "sweep/plot.h"
#include "sweep/sweep.h"

namespace kalvo::sweep {

/// The title a report gets when --title gives none.
inline constexpr std::string_view DEFAULT_TITLE = "Spray dryer absorber: calculation report";

/// The title block and the inputs of the report of `s` (prepared), with the command line `args`:
/// where each input came from (given, varied, fitted, solved, a column of the cases, derived,
/// default); with no axis and no cases, the point's results by step.
report::Document reportOf(const Sweep &s, const std::vector<std::string> &args);

/// Adds the study's part: what the chart draws and the design target, with the design chart.
/// False with a one-line reason when the chart cannot be drawn.
bool addStudy(report::Document &doc, const Options &opt, const ChartData &data, std::string &why);

/// Adds the calibration's part: the fit's summary (none without --fit) and the parity chart of
/// measured against predicted; the inputs fitted get their values. False with a one-line reason
/// when the chart cannot be drawn.
bool addCalibration(report::Document &doc, const Options &opt, const FitResult *fit, const ParityData &data,
                    std::string &why);

} // namespace kalvo::sweep
