/*
 * Turns a finished study run into chart descriptions. StudyValues lays one value and one mark per
 * case of the run on a grid: the study's first axis gives x, and an optional second axis gives one
 * curve per value. Each case is passed to collect once, after construction and before the charts
 * are made. The chart functions then copy that grid and the request's settings into DesignData or
 * SampleData for designChart or histogramChart, or fill a ParityChart themselves. Each returns
 * false with a one-line reason in why when it has nothing to draw.
 */
#include "chart/study.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/text.h"

namespace kalvo::chart {

// column_ comes from the chart key and may be empty; every y then stays NaN.
StudyValues::StudyValues(const StudyRun &run)
    : study_(&run.study()), column_(findColumn(run.request().chartKey())) {
  const std::vector<Axis> &axes = study_->axes();
  x = axes.at(0).values;
  curveValues = axes.size() > 1 ? axes[1].values : std::vector<float>{};
  // A study with one axis still gets one curve. Every point starts as NaN with an ok mark, so a
  // case never collected is drawn as a gap.
  y.assign(std::max<size_t>(1, curveValues.size()),
           std::vector<float>(x.size(), std::numeric_limits<float>::quiet_NaN()));
  marks.assign(y.size(), std::vector<Mark>(x.size(), Mark::ok));
}

void StudyValues::collect(size_t k, const Report &r) {
  // With no second axis every case lands on curve 0. index(k, a) gives case k's position along
  // axis a.
  const size_t c = curveValues.empty() ? 0 : study_->index(k, 1), i = study_->index(k, 0);
  y[c][i] = column_ ? columnValue(r, *column_).value_or(std::numeric_limits<float>::quiet_NaN())
                    : std::numeric_limits<float>::quiet_NaN();
  marks[c][i] = markOf(r);
}

Conditions conditionsOf(const StudyRun &run) {
  Conditions at;
  at.fixed = run.fixed();
  const StudyRequest &r = run.request();
  // An explicit curve_file comes before the source of a loaded curve; with neither, the text stays
  // empty.
  at.curveFile = !r.curve_file.empty() ? r.curve_file : r.curve ? r.curve->source() : std::string();
  return at;
}

bool studyChart(const StudyRun &run, const StudyValues &values, LineChart &chart, std::string &why) {
  const StudyRequest &r = run.request();
  DesignData d;
  d.x = r.vary.at(0).key;
  d.curve = r.vary.size() > 1 ? r.vary[1].key : std::string();
  d.y = r.chartKey();
  d.xValues = values.x;
  d.curveValues = values.curveValues;
  d.values = values.y;
  d.marks = values.marks;
  const Conditions at = conditionsOf(run);
  d.fixed = at.fixed;
  d.curveFile = at.curveFile;
  d.target = r.designTarget();
  return designChart(d, chart, why);
}

bool guaranteeChart(const StudyRun &run, const StudyValues &values, const RowsWritten &rows, LineChart &chart,
                    std::string &why) {
  const StudyRequest &r = run.request();
  // The request must carry a chance target, since the optional is read without a check.
  const ChanceTarget t = *r.chanceTarget();
  DesignData d;
  d.x = r.vary.at(0).key;
  d.curve = r.vary.size() > 1 ? r.vary[1].key : std::string();
  // The y axis is the input solved for, not the chart key.
  d.y = t.input;
  d.xValues = values.x;
  d.curveValues = values.curveValues;
  d.values = values.y;
  d.marks = values.marks;
  const Conditions at = conditionsOf(run);
  d.fixed = at.fixed;
  d.curveFile = at.curveFile;
  if (!designChart(d, chart, why))
    return false;
  // "Stoichiometric ratio Ca/S for 95 % confidence of SO₂ ... at most 400 mg/Nm3 against ..."
  const std::string unit = unitOf(t.quantity);
  // A confidence of 0.95 gives 95 before numberText formats it. The sum is done in double so that
  // the float 0.95 is not rounded again.
  const std::string percent = numberText(static_cast<float>(100.0 * static_cast<double>(t.confidence)));
  chart.title = capitalised(nameOf(t.input)) + " for " + percent + " % confidence of " + nameOf(t.quantity) +
                (t.comparison == Comparison::at_most ? " at most " : " at least ") + numberText(t.value) +
                (unit.empty() ? "" : " " + unit) + " against " + nameOf(d.x);
  std::string drawn;
  for (const UncertainInput &u : r.uncertain)
    drawn += (drawn.empty() ? "" : ", ") + nameOf(u.key) + " " + u.distribution.text();
  if (r.uncertain_from)
    for (const std::string &key : r.uncertain_from->keys)
      drawn += (drawn.empty() ? "" : ", ") + nameOf(key) + " from " + r.uncertain_from->source;
  // This adds a line below the conditions that designChart wrote.
  chart.subtitle += "\n" + std::to_string(r.sampling().samples) + " samples of " + drawn;
  // Only a chart with a single curve gains the nominal curve. Its points are sorted by x so they
  // are joined in order, and the sort is stable so equal x keep case order. A case with no nominal
  // row gives a NaN gap.
  if (d.curve.empty() && !chart.series.empty()) {
    chart.series.front().title = percent + " % confidence";
    Series nominal;
    nominal.title = "nominal inputs";
    std::vector<size_t> order(values.x.size());
    for (size_t i = 0; i < order.size(); ++i)
      order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return values.x[a] < values.x[b]; });
    for (size_t i : order)
      nominal.points.emplace_back(values.x[i], i < rows.nominal.size() ? rows.nominal[i] : std::nanf(""));
    chart.series.push_back(std::move(nominal));
  }
  return true;
}

bool parityChart(const StudyRun &run, const RowsWritten &rows, ParityChart &chart, std::string &why) {
  chart = ParityChart{};
  const std::span<const float> measured = run.measured();
  size_t unmeasured = 0;
  // Rows beyond either list are ignored. A non-finite prediction is skipped without being counted
  // here, because rows.not_ok already counts it.
  for (size_t i = 0; i < rows.predicted.size() && i < measured.size(); ++i) {
    if (!std::isfinite(rows.predicted[i]))
      continue; // not ok: counted in rows.not_ok
    if (std::isfinite(measured[i]))
      chart.points.emplace_back(rows.predicted[i], measured[i]);
    else
      ++unmeasured;
  }
  const std::string q = run.request().measured ? run.request().measured->quantity : std::string();
  if (chart.points.empty()) {
    why = "no row is ok with a measured and a predicted " + q + " to draw";
    return false;
  }
  chart.title = capitalised(nameOf(q)) + ": measured against predicted";
  std::string conditions;
  // Only the fixed conditions that concern q go into the subtitle.
  for (const auto &[key, value] : run.fixed())
    if (concerns(key, q))
      conditions += (conditions.empty() ? "" : ", ") + conditionText(key, value);
  const size_t n = chart.points.size();
  std::string counted = std::to_string(n) + (n == 1 ? " row" : " rows");
  if (rows.not_ok > 0)
    counted +=
        ", " + std::to_string(rows.not_ok) + (rows.not_ok == 1 ? " row" : " rows") + " not ok left out";
  if (unmeasured > 0)
    counted += ", " + std::to_string(unmeasured) + " without a measured value";
  // The values fitted and the rows first, the conditions (cut where they run beyond) next.
  const std::string first = run.fit() ? fittedText(*run.fit()) + "; " + counted : counted;
  chart.subtitle = conditions.empty() ? first : first + "\n" + conditions;
  const std::string unit = unitOf(q);
  const std::string shownUnit = unit.empty() ? "" : " (" + unit + ")";
  chart.xlabel = "Predicted " + nameOf(q) + shownUnit;
  chart.ylabel = "Measured " + nameOf(q) + shownUnit;
  chart.pointsTitle = "rows (" + std::to_string(n) + ")";
  chart.band = run.request().parityBand();
  // For example, a band of 2 with the unit "%" gives "±2 percentage points", and with no unit just
  // "±2".
  chart.bandTitle = "±" + numberText(chart.band) +
                    (unit == "%"    ? " percentage points"
                     : unit.empty() ? ""
                                    : " " + unit);
  return true;
}

bool samplesChart(const StudyRun &run, const SampleColumns &columns, HistogramChart &chart,
                  std::string &why) {
  const StudyRequest &r = run.request();
  SampleData d;
  d.key = r.chartKey();
  // The chart key must name a known quantity, because findQuantity's result is dereferenced
  // without a check.
  const std::span<const float> values = columns.quantity(findQuantity(d.key)->id);
  // The histogram gets only the ok, finite samples. The statistics get the whole column with its
  // ok flags, and samples counts every row.
  for (size_t k = 0; k < values.size(); ++k)
    if (columns.ok()[k] && std::isfinite(values[k]))
      d.values.push_back(values[k]);
  d.statistics = statistics(values, columns.ok());
  d.samples = columns.size();
  d.uncertain = r.uncertain;
  // A target is marked only when it concerns the charted quantity.
  if (r.target && r.target->quantity == d.key) {
    d.target = r.target->value;
    const Comparison c = probabilityComparison(*r.target);
    d.atMost = c == Comparison::at_most;
    d.probability = meetProbability(values, columns.ok(), r.target->value, c).p;
  }
  return histogramChart(d, conditionsOf(run), chart, why);
}

} // namespace kalvo::chart
