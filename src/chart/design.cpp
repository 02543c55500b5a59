#include "chart/design.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "chart/text.h"

namespace kalvo::chart {

namespace {

/// "70 % SO₂ removal", or "correction factor F = 1" for a quantity without unit.
std::string targetText(const Target &t) {
  const std::string unit = unitOf(t.quantity);
  return unit.empty() ? nameOf(t.quantity) + " = " + numberText(t.value)
                      : numberText(t.value) + " " + unit + " " + nameOf(t.quantity);
}

/// "26 points", "1 point".
std::string pointsOf(size_t total) {
  return std::to_string(total) + (total == 1 ? " point" : " points");
}

} // namespace

Mark markOf(const Report &r) {
  if (r.ok())
    return Mark::ok;
  return r.has(Condition::target_unreachable) || r.has(Condition::confidence_unreachable) ? Mark::unreachable
                                                                                          : Mark::not_ok;
}

bool designChart(const DesignData &data, LineChart &chart, std::string &why) {
  chart = LineChart{};
  // The points of each curve in the order of x, so that a list given out of order draws a line.
  std::vector<size_t> order(data.xValues.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return data.xValues[a] < data.xValues[b]; });
  // A target not reachable within its bracket has the value of the point sampled closest to it:
  // not a result. Its arrow stands at the edge the answer lies beyond: for the input solved for,
  // the top where that point is the bracket's high end and the bottom at its low end; for another
  // column, the side of the middle of the values drawn that its value lies on.
  float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
  for (const std::vector<float> &curve : data.values)
    for (float y : curve)
      if (std::isfinite(y)) {
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
      }
  const bool solved = data.target && data.target->input == data.y;
  const float middle = solved ? (data.target->low + data.target->high) / 2 : (lowest + highest) / 2;
  size_t total = 0, unreachable = 0, notOk = 0, noValue = 0;
  bool any = false;
  for (size_t c = 0; c < data.values.size(); ++c) {
    Series series;
    series.title =
        data.curve.empty() ? capitalised(nameOf(data.y)) : conditionText(data.curve, data.curveValues.at(c));
    for (size_t i : order) {
      const float x = data.xValues[i], y = data.values[c][i];
      const Mark mark = data.marks[c][i];
      const bool value = std::isfinite(x) && std::isfinite(y);
      ++total;
      if (mark == Mark::unreachable && std::isfinite(x)) {
        (std::isfinite(y) && y < middle ? series.below : series.above).push_back(x);
        series.points.emplace_back(x, std::nanf("")); // a gap in the curve
        ++unreachable;
        any = true;
        continue;
      }
      if (!value && mark != Mark::ok)
        ++noValue;
      if (mark == Mark::ok || !value) {
        series.points.emplace_back(x, mark == Mark::ok ? y : std::nanf("")); // a gap where not ok
        any = any || value;
        continue;
      }
      series.hollow.emplace_back(x, y);
      any = true;
      ++notOk;
    }
    // A curve with no value to draw at all is left out, gaps and all.
    if (std::none_of(series.points.begin(), series.points.end(),
                     [](auto p) { return std::isfinite(p.second); }))
      series.points.clear();
    if (!series.points.empty() || !series.hollow.empty() || !series.above.empty() || !series.below.empty())
      chart.series.push_back(std::move(series));
  }
  if (!any) {
    why = "no point of the study has a value of " + data.y + " to draw";
    return false;
  }
  const std::string against = nameOf(data.x);
  chart.title = capitalised(nameOf(data.y)) + (data.target ? " for " + targetText(*data.target) : "") +
                " against " + against;
  chart.xlabel = axisLabel(data.x);
  chart.ylabel = axisLabel(data.y);
  chart.keyTitle = data.curve.empty() ? "" : axisLabel(data.curve);
  // The conditions on the first line, how many points are not drawn as results on the next.
  std::string conditions;
  for (const auto &[key, value] : data.fixed)
    if (concerns(key, data.y))
      conditions += (conditions.empty() ? "" : ", ") + conditionText(key, value);
  if (!data.curveFile.empty())
    conditions +=
        (conditions.empty() ? "" : ", ") + std::string("desorption curve ") + fileName(data.curveFile);
  std::string counts;
  auto count = [&](size_t n, const std::string &what) {
    if (n > 0)
      counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  count(unreachable, "not reachable within the bracket (arrows at the edge)");
  count(notOk, "not ok (hollow)");
  count(noValue, "not ok without a value (not drawn)");
  if (unreachable > 0)
    chart.edgeTitle = "not reachable within the bracket";
  if (notOk > 0)
    chart.hollowTitle = "not ok (see the state)";
  if (!counts.empty())
    counts = pointsOf(total) + ": " + counts;
  chart.subtitle = conditions + (conditions.empty() || counts.empty() ? "" : "\n") + counts;
  return true;
}

} // namespace kalvo::chart
