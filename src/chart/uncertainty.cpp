#include "chart/uncertainty.h"

#include <algorithm>
#include <cmath>

#include "chart/text.h"

namespace kalvo::chart {

namespace {

/// "inlet 150 °C, SO₂ 1000 vol-ppm, ..., desorption curve five.dat".
std::string conditionsText(const Conditions &at) {
  std::string text;
  for (const auto &[key, value] : at.fixed)
    text += (text.empty() ? "" : ", ") + conditionText(key, value);
  if (!at.curveFile.empty())
    text += (text.empty() ? "" : ", ") + std::string("desorption curve ") + at.curveFile;
  return text;
}

/// "48.48 %", "0.5" for a value without unit.
std::string withUnit(std::string_view key, float v) {
  const std::string unit = unitOf(key);
  return numberText(v) + (unit.empty() ? "" : " " + unit);
}

} // namespace

bool tornadoChart(const Sensitivity &s, const Conditions &at, TornadoChart &chart, std::string &why) {
  chart = TornadoChart{};
  if (!std::isfinite(s.y_base)) {
    why = "the point has no value of " + s.quantity + " to draw the tornado around";
    return false;
  }
  chart.title = "Sensitivity of the " + nameOf(s.quantity) + " to each input, at its low and its high value";
  chart.subtitle = capitalised(nameOf(s.quantity)) + " " +
                   withUnit(s.quantity, static_cast<float>(s.y_base)) + " at " + conditionsText(at);
  chart.xlabel = axisLabel(s.quantity);
  chart.base = static_cast<float>(s.y_base);
  for (const SensitivityRow &r : s.rows) {
    TornadoChart::Bar bar;
    bar.label = capitalised(nameOf(r.key)) + "\n" + numberText(r.low) + " to " + withUnit(r.key, r.high);
    if (!std::isfinite(r.effect))
      bar.label += " (not computed at a bound)";
    bar.low = static_cast<float>(r.y_low);
    bar.high = static_cast<float>(r.y_high);
    chart.bars.push_back(std::move(bar));
  }
  chart.lowTitle = "input at its low value";
  chart.highTitle = "input at its high value";
  return true;
}

bool histogramChart(const SampleData &d, const Conditions &at, HistogramChart &chart, std::string &why) {
  chart = HistogramChart{};
  if (d.values.empty()) {
    why = "no sample is ok with a value of " + d.key + " to draw";
    return false;
  }
  std::vector<float> sorted = d.values;
  std::sort(sorted.begin(), sorted.end());
  const double low = sorted.front(), high = sorted.back();
  const size_t bins = std::clamp<size_t>(
      static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(sorted.size())))), 10, 50);
  const double width =
      high > low ? (high - low) / static_cast<double>(bins) : std::max(1e-6, std::fabs(low) * 1e-3);
  std::vector<size_t> count(bins, 0);
  for (float v : sorted)
    ++count[std::min(bins - 1, static_cast<size_t>((v - low) / width))];
  const double all = static_cast<double>(d.samples);
  for (size_t b = 0; b < bins; ++b)
    chart.bins.emplace_back(static_cast<float>(low + (static_cast<double>(b) + 0.5) * width),
                            static_cast<float>(100.0 * static_cast<double>(count[b]) / all));
  chart.width = static_cast<float>(width);
  // The cumulative share at no more than 500 of the sorted values, the last one included.
  const size_t step = std::max<size_t>(1, sorted.size() / 500);
  for (size_t i = 0; i < sorted.size(); i += step) {
    const size_t k = std::min(i + step, sorted.size()) - 1;
    chart.cumulative.emplace_back(sorted[k], static_cast<float>(100.0 * static_cast<double>(k + 1) / all));
  }
  const Statistics &st = d.statistics;
  chart.title = capitalised(nameOf(d.key)) + " over " + std::to_string(d.samples) + " samples";
  std::string first = "5 to 95 %: " + numberText(static_cast<float>(st.p5)) + " to " +
                      withUnit(d.key, static_cast<float>(st.p95)) + ", mean " +
                      withUnit(d.key, static_cast<float>(st.mean));
  if (d.target)
    first += "; probability of " + withUnit(d.key, *d.target) + (d.atMost ? " or less: " : " or more: ") +
             numberText(static_cast<float>(d.probability));
  if (d.samples > d.values.size())
    first += "; " + std::to_string(d.samples - d.values.size()) + " samples not ok, left out";
  std::string drawn;
  for (const auto &[key, distribution] : d.uncertain)
    drawn += (drawn.empty() ? "" : ", ") + nameOf(key) + " " + distribution;
  chart.subtitle = first + "\n" + drawn + "; " + conditionsText(at);
  chart.xlabel = axisLabel(d.key);
  chart.ylabel = "Share of the samples in a bin (%)";
  chart.y2label = "Share of the samples at or below (%)";
  chart.lines.push_back({static_cast<float>(st.p5), "5 and 95 % quantiles", true});
  chart.lines.push_back({static_cast<float>(st.p95), "5 and 95 % quantiles", true});
  if (d.target)
    chart.lines.push_back({*d.target, "target " + withUnit(d.key, *d.target), false});
  return true;
}

} // namespace kalvo::chart
