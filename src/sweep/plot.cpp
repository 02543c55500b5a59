/*
 * Builds the charts that --plot asks for from a computed study and draws them with gnuplot into
 * opt.plot: a line chart of a sweep, a tornado of sensitivities, a histogram of samples, and a
 * parity chart of measured against predicted values. Each plot function first fills a chart
 * description from the options and data, and returns Failed with the chart layer's reason if that
 * step fails; otherwise it draws to the file. conditionsOf supplies the held inputs that the
 * charts list. The report also uses sweepChart and parityChart, and embeds their result as SVG.
 */
#include "sweep/plot.h"

#include <cmath>

#include "chart/text.h"

namespace kalvo::sweep {

// The first axis is the x axis and the second, if there is one, gives one curve per value;
// opt.axes.at(0) throws std::out_of_range when no axis is swept.
bool sweepChart(const Options &opt, const ChartData &data, chart::LineChart &out, std::string &why) {
  chart::DesignData d;
  d.x = opt.axes.at(0).key;
  // An empty curve key means the chart has a single line.
  d.curve = opt.axes.size() > 1 ? opt.axes[1].key : std::string();
  d.y = chartKey(opt);
  d.xValues = data.x;
  d.curveValues = data.curveValues;
  d.values = data.y;
  d.marks = data.marks;
  const chart::Conditions at = conditionsOf(opt);
  d.fixed = at.fixed;
  d.curveFile = at.curveFile;
  d.target = opt.target;
  return chart::designChart(d, out, why);
}

// Walks inputs() in the library's order, so conditions appear in that order rather than the order
// they were given. An input is listed only if it is in opt.fixed and inputValue yields a value for
// it in opt.base.
chart::Conditions conditionsOf(const Options &opt) {
  chart::Conditions at;
  for (const InputInfo &i : inputs())
    if (opt.fixed.count(std::string(i.key)) != 0)
      if (const std::optional<float> v = inputValue(opt.base, i.key))
        at.fixed.emplace_back(i.key, *v);
  at.curveFile = opt.curveFile;
  return at;
}

namespace {

/// The chart written to opt.plot; a missing gnuplot or terminal leaves the CSV complete.
template <class Chart> DrawResult drawTo(const Options &opt, const Chart &c, std::string &why) {
  const DrawResult r = chart::drawFile(c, opt.plot, why);
  // Only a missing gnuplot or terminal gets the suffix; any other failure keeps the chart layer's
  // reason unchanged.
  if (r == DrawResult::NoGnuplot || r == DrawResult::NoTerminal)
    why += "; the CSV is complete";
  return r;
}

} // namespace

DrawResult plotTornado(const Options &opt, const Sensitivity &s, std::string &why) {
  chart::TornadoChart c;
  // A tornado that cannot be built is reported as Failed before any file is touched.
  if (!chart::tornadoChart(s, conditionsOf(opt), c, why))
    return DrawResult::Failed;
  return drawTo(opt, c, why);
}

DrawResult plotSamples(const Options &opt, const chart::SampleData &d, std::string &why) {
  chart::HistogramChart c;
  if (!chart::histogramChart(d, conditionsOf(opt), c, why))
    return DrawResult::Failed;
  return drawTo(opt, c, why);
}

DrawResult plotChart(const Options &opt, const ChartData &data, std::string &why) {
  chart::LineChart c;
  if (!sweepChart(opt, data, c, why))
    return DrawResult::Failed;
  const DrawResult r = chart::drawFile(c, opt.plot, why);
  if (r == DrawResult::NoGnuplot || r == DrawResult::NoTerminal)
    why += "; the CSV is complete";
  return r;
}

bool parityChart(const Options &opt, const ParityData &data, chart::ParityChart &out, std::string &why) {
  // Resets `out` so that a reused chart carries no points or titles from an earlier call.
  out = chart::ParityChart{};
  size_t unmeasured = 0;
  // For example, predicted {1, NaN, 3} with measured {2, 5, NaN} gives one point (1, 2) and
  // unmeasured = 1; the NaN prediction is skipped without being counted here.
  for (size_t i = 0; i < data.predicted.size(); ++i) {
    if (!std::isfinite(data.predicted[i]))
      continue; // not ok: counted in data.notOk
    if (std::isfinite(data.measured[i]))
      out.points.emplace_back(data.predicted[i], data.measured[i]);
    else
      ++unmeasured;
  }
  // With no plottable point, the function returns false and leaves the title and labels unset.
  if (out.points.empty()) {
    why = "no row is ok with a measured and a predicted " + opt.measuredQuantity + " to draw";
    return false;
  }
  const std::string &q = opt.measuredQuantity;
  out.title = chart::capitalised(chart::nameOf(q)) + ": measured against predicted";
  std::string conditions;
  // Only held inputs that concern the measured quantity go into the subtitle, not every held
  // input.
  for (const InputInfo &i : inputs())
    if (opt.fixed.count(std::string(i.key)) != 0 && chart::concerns(i.key, q))
      if (const std::optional<float> v = inputValue(opt.base, i.key))
        conditions += (conditions.empty() ? "" : ", ") + chart::conditionText(i.key, *v);
  const size_t n = out.points.size();
  // For example, n = 12, notOk = 1 and unmeasured = 2 read "12 rows, 1 row not ok left out, 2
  // without a measured value".
  std::string rows = std::to_string(n) + (n == 1 ? " row" : " rows");
  if (data.notOk > 0)
    rows += ", " + std::to_string(data.notOk) + (data.notOk == 1 ? " row" : " rows") + " not ok left out";
  if (unmeasured > 0)
    rows += ", " + std::to_string(unmeasured) + " without a measured value";
  // The values fitted and the rows first, the conditions (cut where they run beyond) next.
  const std::string first = data.fit.empty() ? rows : data.fit + "; " + rows;
  // The conditions go on a second subtitle line only when there are any.
  out.subtitle = conditions.empty() ? first : first + "\n" + conditions;
  out.xlabel =
      "Predicted " + chart::nameOf(q) + (chart::unitOf(q).empty() ? "" : " (" + chart::unitOf(q) + ")");
  out.ylabel =
      "Measured " + chart::nameOf(q) + (chart::unitOf(q).empty() ? "" : " (" + chart::unitOf(q) + ")");
  out.pointsTitle = "rows (" + std::to_string(n) + ")";
  out.band = opt.parityBand;
  const std::string unit = chart::unitOf(q);
  // A band on a quantity in % is an absolute difference, so it reads as percentage points; a
  // unitless quantity gets no unit.
  out.bandTitle = "±" + chart::numberText(opt.parityBand) +
                  (unit == "%"    ? " percentage points"
                   : unit.empty() ? ""
                                  : " " + unit);
  return true;
}

DrawResult plotParity(const Options &opt, const ParityData &data, std::string &why) {
  chart::ParityChart c;
  if (!parityChart(opt, data, c, why))
    return DrawResult::Failed;
  const DrawResult r = chart::drawFile(c, opt.plot, why);
  if (r == DrawResult::NoGnuplot || r == DrawResult::NoTerminal)
    why += "; the CSV is complete";
  return r;
}

} // namespace kalvo::sweep
