#pragma once
// The chart of a sweep (--plot): the design chart of the chart library, from the options and the
// values the sweep gathered, drawn by gnuplot into the file --plot names (.svg, .png or .pdf).

#include <string>

#include "chart/design.h"
#include "chart/gnuplot.h"
#include "chart/uncertainty.h"
#include "sweep/options.h"
#include "sweep/sweep.h"

namespace kalvo::sweep {

using chart::DrawResult;

/// The design chart of `data` for the axes, fixed inputs, curve file and target of `opt`. False
/// with a one-line reason when no point has a value to draw.
bool sweepChart(const Options &opt, const ChartData &data, chart::LineChart &out, std::string &why);

/// Writes the chart of a finished sweep to opt.plot. On any result but Written, `why` holds a
/// one-line reason and the file is untouched.
DrawResult plotChart(const Options &opt, const ChartData &data, std::string &why);

/// The inputs opt holds fixed, in the table's order, and its curve file.
chart::Conditions conditionsOf(const Options &opt);

/// Writes the tornado of `s` to opt.plot, as plotChart writes a study's chart.
DrawResult plotTornado(const Options &opt, const Sensitivity &s, std::string &why);

/// Writes the histogram of a Monte Carlo run to opt.plot, as plotChart writes a study's chart.
DrawResult plotSamples(const Options &opt, const chart::SampleData &d, std::string &why);
/// What the parity chart of cases draws: measured against predicted opt.measuredQuantity for the
/// rows that are ok and measured; the others counted.
struct ParityData {
  std::vector<float> measured, predicted; ///< per row; NaN where there is none
  size_t notOk = 0;                       ///< rows left out: the state is not ok
  std::string fit;                        ///< the calibrated values (chart::fittedText), or empty
};

/// The parity chart of cases: measured against predicted, the 1:1 line and a band of
/// +-opt.parityBand in the quantity's unit; the subtitle names the values fitted, counts the rows
/// drawn and left out, and names the inputs held fixed that concern the quantity. False with a
/// reason when no row has both values.
bool parityChart(const Options &opt, const ParityData &data, chart::ParityChart &out, std::string &why);

/// Writes the parity chart to opt.plot.
DrawResult plotParity(const Options &opt, const ParityData &data, std::string &why);

} // namespace kalvo::sweep
