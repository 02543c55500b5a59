#pragma once
// The charts of a study request, as every face draws them: the design chart of the points of a
// grid, the parity chart of cases with a measured quantity, the tornado and the histogram of
// samples, each from the run and what its rows gave.

#include <string>
#include <vector>

#include "chart/design.h"
#include "chart/gnuplot.h"
#include "chart/uncertainty.h"
#include "kalvo/kalvo.h"
#include "kalvo/run.h"

namespace kalvo::chart {

/// What the design chart of a grid draws: the value of the run's chartKey() at each point, and how
/// the point is drawn, gathered as the points are computed.
class StudyValues {
public:
  /// Room for every point of `run` (a grid of at least one axis).
  explicit StudyValues(const StudyRun &run);
  /// Point k: its value and its mark. From the thread that computed it; points apart.
  void collect(size_t k, const Report &r);

  std::vector<float> x;                 ///< values of the first axis, in the order given
  std::vector<float> curveValues;       ///< values of the second axis (one curve without it)
  std::vector<std::vector<float>> y;    ///< y[curve][i] at x[i]; NaN: no value
  std::vector<std::vector<Mark>> marks; ///< marks[curve][i]

private:
  const Study *study_;
  const Column *column_; ///< the column drawn, or null
};

/// The design chart of `run` for `values`: the chart key against the first axis, one curve per
/// value of the second, the inputs given and the curve as the conditions, the design target in the
/// title. False with a one-line reason when no point has a value to draw.
bool studyChart(const StudyRun &run, const StudyValues &values, LineChart &chart, std::string &why);

/// The chart of a guarantee over a grid (kind guarantee): the value of the input solved for at
/// which the confidence is reached against the first axis (one curve per value of a second), and
/// with one axis the nominal inputs' value of the plain design target beside it (the margin the
/// uncertainty costs); points where the confidence is not reached are hollow. False with a
/// one-line reason when no point has a value to draw.
bool guaranteeChart(const StudyRun &run, const StudyValues &values, const RowsWritten &rows, LineChart &chart,
                    std::string &why);

/// The inputs `run` gives, in the table's order, and its desorption curve by name.
Conditions conditionsOf(const StudyRun &run);

/// The parity chart of the rows of `run` (cases with a measured quantity): measured against the
/// quantity predicted in each row (`rows` of writeRows), the 1:1 line and a band of
/// +-parityBand() in the quantity's unit; the subtitle names the values fitted, counts the rows
/// drawn and left out, and names the inputs given that concern the quantity. False with a reason
/// when no row has both values.
bool parityChart(const StudyRun &run, const RowsWritten &rows, ParityChart &chart, std::string &why);

/// The histogram of the run's chart key over its samples, with the request's target when it is of
/// that quantity.
bool samplesChart(const StudyRun &run, const SampleColumns &columns, HistogramChart &chart, std::string &why);

} // namespace kalvo::chart
