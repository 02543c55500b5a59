#pragma once
// The calculation report of a study request as every face writes it: its title block and inputs
// from the request, the results of a point, and a part for whatever the run computed (the design
// chart of a grid, a calibration with its parity chart, a tornado, Monte Carlo samples), each with
// its chart from the chart layer.

#include <string>
#include <vector>

#include "chart/study.h"
#include "kalvo/kalvo.h"
#include "kalvo/run.h"
#include "report/document.h"

namespace kalvo::report {

/// What the title block says besides the run: the user's title (DEFAULT_TITLE when empty) and
/// project, the program and version, and the command or request that made it.
struct TitleBlock {
  std::string title{};
  std::string project{};
  std::string program{};
  std::string command{};
};

/// The title a report gets when the user gives none.
inline constexpr std::string_view DEFAULT_TITLE = "Spray dryer absorber: calculation report";

/// The longest title or project a face takes, in bytes: two lines of a title block.
inline constexpr size_t MAX_TITLE = 200;

/// The title block (dated today) and the inputs of `run`: where each came from (given, varied,
/// fitted, solved for the target, given per row of the cases, derived, default); with `point` (a
/// grid of no axis, computed), its results and a design target's answer.
Document documentOf(const StudyRun &run, const TitleBlock &title, const Report *point);

/// Adds the part of a grid of one or two axes: the axes, the points, what the chart draws and the
/// design target, with the design chart of `values`. False with a one-line reason when the chart
/// cannot be drawn.
bool addStudy(Document &doc, const StudyRun &run, const chart::StudyValues &values, std::string &why);

/// Adds the part of cases: the calibration's summary (with the values found in the inputs) and,
/// with a measured quantity, the parity chart of `rows`.
bool addCases(Document &doc, const StudyRun &run, const RowsWritten &rows, std::string &why);

/// Adds the tornado of `s`: its quantity at the point, the tornado chart, and below it each input's
/// bounds and the quantity there.
bool addTornado(Document &doc, const StudyRun &run, const Sensitivity &s, std::string &why);

/// Adds the Monte Carlo samples: how each input was drawn, the statistics of the chart's quantity
/// (and the probability of reaching the target), and the histogram.
bool addSamples(Document &doc, const StudyRun &run, const SampleColumns &columns, std::string &why);

} // namespace kalvo::report
