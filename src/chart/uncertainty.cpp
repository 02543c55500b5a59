/*
 * Turns the library's sensitivity and Monte Carlo results into the tornado and histogram charts
 * that a plotting face draws. Each of the two chart builders first resets its chart, returns false
 * with a one-line reason when there is nothing to draw, and otherwise fills the title, subtitle,
 * labels and data. Helpers in the anonymous namespace put the fixed conditions and each uncertain
 * input's distribution into subtitle words, relying on text.h for names, units and numbers.
 */
#include "chart/uncertainty.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "chart/text.h"

namespace kalvo::chart {

namespace {

/// "inlet 150 °C, SO₂ 1000 vol-ppm, ..., desorption curve five.dat": the conditions that concern a
/// chart of `drawn`.
std::string conditionsText(const Conditions &at, std::string_view drawn) {
  std::string text;
  // Only inputs that concerns() allows are named, so an input of the plant balance alone is left
  // out of a chart of an emission column.
  for (const auto &[key, value] : at.fixed)
    if (concerns(key, drawn))
      text += (text.empty() ? "" : ", ") + conditionText(key, value);
  // The curve file is named without its folders and always comes after the inputs.
  if (!at.curveFile.empty())
    text += (text.empty() ? "" : ", ") + std::string("desorption curve ") + fileName(at.curveFile);
  return text;
}

/// "70 %", "0.5" for a value without unit: a value given, with every digit it was given.
std::string withUnit(std::string_view key, float v) {
  const std::string unit = unitOf(key);
  // numberText with its default of seven digits, so a given value keeps every digit it was given.
  return numberText(v) + (unit.empty() ? "" : " " + unit);
}

/// An uncertain input's distribution in words, after the input's short name: "b normal, mean 0.5,
/// SD 0.05".
std::string distributionText(const UncertainInput &u) {
  const InputInfo *input = findInput(u.key);
  // An input missing from the table keeps its raw key as its name.
  return (input ? typeset(input->short_name) : u.key) + " " + distributionWords(u);
}

} // namespace

std::string distributionWords(const UncertainInput &u) {
  const std::array<float, 3> &p = u.distribution.p;
  // The name is looked up by the enum's value, so the order of distributionNames() must match the
  // order of Distribution::Kind.
  const std::string kind(distributionNames()[static_cast<size_t>(u.distribution.kind)]);
  switch (u.distribution.kind) {
  case Distribution::Kind::normal:
  case Distribution::Kind::lognormal:
    return kind + ", mean " + withUnit(u.key, p[0]) + ", SD " + withUnit(u.key, p[1]);
  case Distribution::Kind::uniform:
    // For uniform, p[0] is the low end and p[1] the high end; the unit follows only the high end,
    // as in "0.4 to 0.6 1/s".
    return kind + ", " + numberText(p[0]) + " to " + withUnit(u.key, p[1]);
  case Distribution::Kind::triangular:
    return kind + ", " + numberText(p[0]) + " to " + withUnit(u.key, p[2]) + ", mode " +
           withUnit(u.key, p[1]);
  }
  // Reached only for a kind that none of the four cases handles; it falls back to the
  // distribution's own text.
  return u.distribution.text();
}

bool tornadoChart(const Sensitivity &s, const Conditions &at, TornadoChart &chart, std::string &why) {
  // Reset first, so that a false return leaves an empty chart behind.
  chart = TornadoChart{};
  if (!std::isfinite(s.y_base)) {
    why = "the point has no value of " + s.quantity + " to draw the tornado around";
    return false;
  }
  chart.title = "Sensitivity of the " + nameOf(s.quantity) + " to each input, at its low and its high value";
  const std::string conditions = conditionsText(at, s.quantity);
  chart.subtitle = capitalised(nameOf(s.quantity)) + " " +
                   computedText(s.quantity, static_cast<float>(s.y_base)) + " at the point" +
                   (conditions.empty() ? "" : ": " + conditions);
  chart.xlabel = axisLabel(s.quantity);
  chart.base = static_cast<float>(s.y_base);
  for (const SensitivityRow &r : s.rows) {
    TornadoChart::Bar bar;
    // The bounds to COMPUTED_DIGITS: unless given, they are 10 % either side of the input's value.
    const std::string unit = unitOf(r.key);
    bar.label = capitalised(nameOf(r.key)) + "\n" + numberText(r.low, COMPUTED_DIGITS) + " to " +
                numberText(r.high, COMPUTED_DIGITS) + (unit.empty() ? "" : " " + unit);
    // A non-finite effect marks an input whose value at a bound was not computed; the bar is still
    // added, with y_low and y_high as they are.
    if (!std::isfinite(r.effect))
      bar.label += " (not computed at a bound)";
    bar.low = static_cast<float>(r.y_low);
    bar.high = static_cast<float>(r.y_high);
    bar.lowText = numberText(bar.low, COMPUTED_DIGITS);
    bar.highText = numberText(bar.high, COMPUTED_DIGITS);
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
  // The bin count is the square root of the number of values, rounded up and clamped to 10..50: 30
  // values give 6, raised to 10; 400 give 20; 10000 give 100, lowered to 50.
  const size_t bins = std::clamp<size_t>(
      static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(sorted.size())))), 10, 50);
  const double width =
      high > low ? (high - low) / static_cast<double>(bins) : std::max(1e-6, std::fabs(low) * 1e-3);
  std::vector<size_t> count(bins, 0);
  for (float v : sorted)
    ++count[std::min(bins - 1, static_cast<size_t>((v - low) / width))];
  // Shares are taken of every sample drawn, not only the ok ones, so the bins add up to less than
  // 100 % when some samples failed.
  const double all = static_cast<double>(d.samples);
  for (size_t b = 0; b < bins; ++b)
    chart.bins.emplace_back(static_cast<float>(low + (static_cast<double>(b) + 0.5) * width),
                            static_cast<float>(100.0 * static_cast<double>(count[b]) / all));
  chart.width = static_cast<float>(width);
  // The cumulative share at no more than 500 of the sorted values, the last one included.
  const size_t step = std::max<size_t>(1, sorted.size() / 500);
  for (size_t i = 0; i < sorted.size(); i += step) {
    // Each point is the last value of its step, with the share at or below it. With 1200 values
    // the step is 2 and k runs 1, 3, …, 1199, so the final value is always included.
    const size_t k = std::min(i + step, sorted.size()) - 1;
    chart.cumulative.emplace_back(sorted[k], static_cast<float>(100.0 * static_cast<double>(k + 1) / all));
  }
  const Statistics &st = d.statistics;
  // Samples that have no value; this relies on values never outnumbering samples.
  const size_t notOk = d.samples - d.values.size();
  chart.title = capitalised(nameOf(d.key)) + " over " + numberText(static_cast<float>(d.samples)) +
                " samples" +
                (notOk > 0 ? " (" + numberText(static_cast<float>(notOk)) + " not ok, left out)" : "");
  // What was drawn at random on the first line, the conditions held fixed on the next.
  std::string drawn;
  for (const UncertainInput &u : d.uncertain)
    drawn += (drawn.empty() ? "" : "; ") + distributionText(u);
  const std::string conditions = conditionsText(at, d.key);
  chart.subtitle = drawn + (drawn.empty() || conditions.empty() ? "" : "\n") + conditions;
  chart.xlabel = axisLabel(d.key);
  chart.ylabel = "Share of the samples in a bin (%)";
  chart.y2label = "Share of the samples at or below (%)";
  // The statistics in the legend, each beside the line that marks it.
  const std::string quantiles = "5 and 95 % quantiles, " +
                                numberText(static_cast<float>(st.p5), COMPUTED_DIGITS) + " and " +
                                computedText(d.key, static_cast<float>(st.p95));
  // Both quantile lines carry the same legend text, which gives the two values together.
  chart.lines.push_back({static_cast<float>(st.p5), quantiles, HistogramChart::Line::dashed});
  chart.lines.push_back({static_cast<float>(st.p95), quantiles, HistogramChart::Line::dashed});
  chart.lines.push_back({static_cast<float>(st.mean),
                         "mean, " + computedText(d.key, static_cast<float>(st.mean)),
                         HistogramChart::Line::dotted});
  // The target line is added only when a target was given; it also states the probability of
  // meeting it in the direction that atMost sets.
  if (d.target)
    chart.lines.push_back({*d.target,
                           "target " + withUnit(d.key, *d.target) + (d.atMost ? " or less" : " or more") +
                               ", met with probability " +
                               numberText(static_cast<float>(d.probability), COMPUTED_DIGITS),
                           HistogramChart::Line::solid});
  return true;
}

} // namespace kalvo::chart
