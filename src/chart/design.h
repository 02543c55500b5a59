#pragma once
// The design chart of a study: a quantity (or an input) against the first axis, one curve per
// value of the second, the conditions held fixed below the title. Any face that runs a study draws
// it from the same data (kalvo-sweep --plot now; a web page later).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/gnuplot.h"
#include "kalvo/kalvo.h"

namespace kalvo::chart {

/// How a point of the study is drawn.
enum class Mark : std::uint8_t {
  ok,          ///< computed plainly: a filled marker on its curve
  not_ok,      ///< another state: a hollow marker, not joined
  unreachable, ///< a design target not reachable within its bracket: an arrow at the edge
};

/// The mark of a point by its report.
Mark markOf(const Report &r);

/// What the design chart draws, by the keys of the library's tables.
struct DesignData {
  std::string x;                                    ///< the input of the first axis
  std::string curve;                                ///< the input of the second axis; empty: one curve
  std::string y;                                    ///< the quantity or input drawn
  std::vector<float> xValues;                       ///< in the order given
  std::vector<float> curveValues;                   ///< none without a second axis
  std::vector<std::vector<float>> values;           ///< values[curve][i] at xValues[i]; NaN: no value
  std::vector<std::vector<Mark>> marks;             ///< marks[curve][i]
  std::vector<std::pair<std::string, float>> fixed; ///< the inputs held fixed, in the table's order
  std::string curveFile;                            ///< the desorption-curve file, or empty
  std::optional<Target> target;                     ///< the design target every point solves, if any
};

/// The chart of `data`: the title says what is drawn against what ("SO₂ removal against approach
/// to saturation", with a target "Stoichiometric ratio Ca/S for 70 % SO₂ removal against ..."),
/// the subtitle the conditions held fixed and how many points are not drawn as results (arrows at
/// the edge, hollow, or without a value). The points of each curve are joined in the order of x.
/// False with a one-line reason when no point has a value to draw.
bool designChart(const DesignData &data, LineChart &chart, std::string &why);

} // namespace kalvo::chart
