#pragma once
// The design chart: a quantity (or an input) against the first axis, one curve per value of the
// second, drawn by gnuplot.
//
// gnuplot never sees the chart's file name: it reads its script on its standard input and writes
// the picture on its standard output, which is a temporary file beside the chart. Only when gnuplot
// ends with status 0 and has drawn something is that file renamed to the chart's name; otherwise it
// is removed. So no file name can become a gnuplot command, and a failed run leaves no file behind.

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

/// The tornado of a sensitivity study: for each input, the largest effect on top, a bar from the
/// base value of the quantity to its value at the input's low bound and one to its value at the
/// high bound, labelled with the input's meaning and its bounds.
bool tornadoScript(const Options &opt, const Sensitivity &s, bool png, std::string &script, std::string &why);

/// What the chart of a Monte Carlo run draws: one quantity over the samples that are ok.
struct SampleChart {
  std::string key;               ///< the quantity
  std::vector<float> values;     ///< its value in every sample that is ok
  Statistics statistics;         ///< of those values
  size_t samples = 0;            ///< every sample drawn
  std::optional<float> target;   ///< the value to reach, if any
  double probability = 0;        ///< of reaching it
};

/// The histogram of a quantity over the samples (the share of the samples in each bin) with its
/// cumulative share, the 5 and 95 % quantiles and the target marked.
bool histogramScript(const Options &opt, const SampleChart &c, bool png, std::string &script, std::string &why);

/// Writes a chart to opt.plot: the script that `make` writes for the file's extension, then gnuplot.
DrawResult plotWith(const Options &opt,
                    const std::function<bool(bool png, std::string &script, std::string &why)> &make,
                    std::string &why);

} // namespace kalvo::sweep
