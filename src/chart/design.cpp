#include "chart/design.h"

#include <algorithm>
#include <cmath>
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

/// "7 of 39 points", "1 of 13 points".
std::string pointsOf(size_t n, size_t total) {
  return std::to_string(n) + " of " + std::to_string(total) + (total == 1 ? " point" : " points");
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
      if (!value && mark != Mark::ok)
        ++noValue;
      if (mark == Mark::ok || !value) {
        series.points.emplace_back(x, mark == Mark::ok ? y : std::nanf("")); // a gap where not ok
        any = any || value;
        continue;
      }
      series.hollow.emplace_back(x, y);
      any = true;
      ++(mark == Mark::unreachable ? unreachable : notOk);
    }
    // A curve with no value to draw at all is left out, gaps and all.
    if (std::none_of(series.points.begin(), series.points.end(),
                     [](auto p) { return std::isfinite(p.second); }))
      series.points.clear();
    if (!series.points.empty() || !series.hollow.empty())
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
  std::string subtitle;
  auto add = [&](const std::string &text, const char *separator) {
    subtitle += (subtitle.empty() ? "" : separator) + text;
  };
  for (const auto &[key, value] : data.fixed)
    add(conditionText(key, value), ", ");
  if (!data.curveFile.empty())
    add("desorption curve " + data.curveFile, ", ");
  const size_t hollow = unreachable + notOk;
  if (hollow > 0) {
    chart.hollowTitle = notOk == 0         ? "target not reachable"
                        : unreachable == 0 ? "not ok (see the state)"
                                           : "target not reachable or not ok";
    add("hollow: " + pointsOf(hollow, total) + ", " + chart.hollowTitle, "\n");
  }
  if (noValue > 0)
    add(pointsOf(noValue, total) + " not ok without a value, not drawn", hollow > 0 ? "; " : "\n");
  chart.subtitle = subtitle;
  return true;
}

} // namespace kalvo::chart
