#pragma once
// The design chart: a quantity (or an input) against the first axis, one curve per value of the
// second, drawn by gnuplot.
//
// gnuplot never sees the chart's file name: it reads its script on its standard input and writes
// the picture on its standard output, which is a temporary file beside the chart. Only when gnuplot
// ends with status 0 and has drawn something is that file renamed to the chart's name; otherwise it
// is removed. So no file name can become a gnuplot command, and a failed run leaves no file behind.

#include <string>

#include "sweep/options.h"
#include "sweep/sweep.h"

namespace kalvo::sweep {

/// Axis label of an input: its meaning and unit, e.g. "Stoichiometric ratio, Ca total / inlet S [-]".
std::string axisLabel(const InputInfo &input);

/// Axis label of what the chart draws: a quantity or an input, e.g. "SO2 removal [%]".
std::string valueLabel(const std::string &key);

/// The inputs given a fixed value, as "name = value unit" separated by commas, and the curve file.
std::string fixedConditions(const Options &opt);

/// The gnuplot script of the chart of `data` for the axes of `opt`, as SVG or as PNG. False with
/// a one-line reason when no point has a value to draw.
bool chartScript(const Options &opt, const ChartData &data, bool png, std::string &script, std::string &why);

/// How drawing the chart ended.
enum class DrawResult { Written, NoGnuplot, Failed };

/// Runs gnuplot (found on PATH) on `script` and writes its picture to `file`. On NoGnuplot and
/// Failed, `why` holds a one-line reason and `file` is untouched.
DrawResult drawChart(const std::string &script, const std::string &file, std::string &why);

/// Writes the chart of a finished sweep to opt.plot: the script for the file's extension, then gnuplot.
DrawResult plotChart(const Options &opt, const ChartData &data, std::string &why);

/// What the parity chart of cases draws: measured against predicted opt.measuredQuantity for the
/// rows that are ok and measured; the others counted.
struct ParityData {
  std::vector<float> measured, predicted; ///< per row; NaN where there is none
  size_t notOk = 0;                       ///< rows left out: the state is not ok
  std::string fit;                        ///< the calibrated values, "bsorb = 0.5", or empty
};

/// The gnuplot script of the parity chart: the points, the 1:1 line and a band of +-5 % of the
/// predicted value; the subtitle counts the rows left out. False with a reason when no row has
/// both values.
bool parityScript(const Options &opt, const ParityData &data, bool png, std::string &script, std::string &why);

/// Writes the parity chart to opt.plot.
DrawResult plotParity(const Options &opt, const ParityData &data, std::string &why);

} // namespace kalvo::sweep
