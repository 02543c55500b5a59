#pragma once
// The charts of how sure an answer is: the tornado of a point and the histogram of a quantity over
// Monte Carlo samples, from the library's results, set as a report prints them. Any face that runs
// them draws them from the same data (kalvo-sweep --sensitivity and --uncertain with --plot now).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/gnuplot.h"
#include "kalvo/kalvo.h"

namespace kalvo::chart {

/// The inputs held fixed at a point, in the table's order, and the desorption-curve file.
struct Conditions {
  std::vector<std::pair<std::string, float>> fixed;
  std::string curveFile;
};

/// The tornado of `s`: a row per input, the largest effect on top, labelled with the input's name
/// and its bounds, the quantity's value at each bound on its bar; the title names the quantity, the
/// subtitle its value at the point and the conditions. Values computed to COMPUTED_DIGITS. False
/// with a one-line reason when the point has no value of the quantity.
bool tornadoChart(const Sensitivity &s, const Conditions &at, TornadoChart &chart, std::string &why);

/// An uncertain input's distribution in words, with its unit: "normal, mean 0.5, SD 0.05",
/// "lognormal, mean 4.2 1/s, SD 1.26 1/s", "uniform, 0.4 to 0.6", "triangular, 0.4 to 0.6, mode
/// 0.5" (a chart's subtitle and a report's inputs say it so, not as the option is typed).
std::string distributionWords(const UncertainInput &u);

/// What the histogram of a Monte Carlo run draws.
struct SampleData {
  std::string key;                       ///< the quantity drawn
  std::vector<float> values;             ///< its value in every sample that is ok
  Statistics statistics;                 ///< of those values
  size_t samples = 0;                    ///< every sample drawn
  std::vector<UncertainInput> uncertain; ///< each uncertain input and its distribution
  std::optional<float> target;           ///< the value to reach, if any
  bool atMost = false;                   ///< the probability is of at most the target (else at least)
  double probability = 0;                ///< of meeting it in that direction
};

/// The histogram of `d` (the share of all samples in each of about the square root of their number
/// of bins, 10 to 50) with the cumulative share, and lines at the 5 and 95 % quantiles, the mean
/// and the target, whose values (to COMPUTED_DIGITS) the legend gives; the subtitle says in words
/// how each input was drawn, and the conditions. False with a one-line reason when no sample is ok.
bool histogramChart(const SampleData &d, const Conditions &at, HistogramChart &chart, std::string &why);

} // namespace kalvo::chart
