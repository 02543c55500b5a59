#include "chart/study.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "chart/text.h"

namespace kalvo::chart {

StudyValues::StudyValues(const StudyRun &run)
    : study_(&run.study()), column_(findColumn(run.request().chartKey())) {
  const std::vector<Axis> &axes = study_->axes();
  x = axes.at(0).values;
  curveValues = axes.size() > 1 ? axes[1].values : std::vector<float>{};
  y.assign(std::max<size_t>(1, curveValues.size()),
           std::vector<float>(x.size(), std::numeric_limits<float>::quiet_NaN()));
  marks.assign(y.size(), std::vector<Mark>(x.size(), Mark::ok));
}

void StudyValues::collect(size_t k, const Report &r) {
  const size_t c = curveValues.empty() ? 0 : study_->index(k, 1), i = study_->index(k, 0);
  y[c][i] = column_ ? columnValue(r, *column_).value_or(std::numeric_limits<float>::quiet_NaN())
                    : std::numeric_limits<float>::quiet_NaN();
  marks[c][i] = markOf(r);
}

Conditions conditionsOf(const StudyRun &run) {
  Conditions at;
  at.fixed = run.fixed();
  const StudyRequest &r = run.request();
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
  const ChanceTarget t = *r.chanceTarget();
  DesignData d;
  d.x = r.vary.at(0).key;
  d.curve = r.vary.size() > 1 ? r.vary[1].key : std::string();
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
  chart.subtitle += "\n" + std::to_string(r.sampling().samples) + " samples of " + drawn;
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
  chart.bandTitle = "±" + numberText(chart.band) +
                    (unit == "%"    ? " percentage points"
                     : unit.empty() ? ""
                                    : " " + unit);
  return true;
}

RowValues::RowValues(const StudyRun &run)
    : values(run.size(), std::numeric_limits<float>::quiet_NaN()),
      column_(run.request().residuals_against.empty() ? nullptr
                                                      : findColumn(run.request().residuals_against)) {}

void RowValues::collect(size_t k, const Report &r) {
  if (column_ && k < values.size())
    values[k] = columnValue(r, *column_).value_or(std::numeric_limits<float>::quiet_NaN());
}

namespace {

/// A time of a time column [s since 1970, no time zone] as the log writes it: "2026-03-02 14:30".
std::string timeText(double since1970) {
  using namespace std::chrono;
  const sys_seconds s{seconds(static_cast<long long>(std::floor(since1970)))};
  const sys_days day = floor<days>(s);
  const year_month_day d(day);
  const hh_mm_ss<seconds> t(s - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                static_cast<long>(t.hours().count()), static_cast<long>(t.minutes().count()));
  return text;
}

} // namespace

bool residualChart(const StudyRun &run, const RowsWritten &rows, const RowValues *against, LineChart &chart,
                   std::string &why) {
  chart = LineChart{};
  const StudyRequest &r = run.request();
  const std::string q = r.measured ? r.measured->quantity : std::string();
  const std::span<const float> measured = run.measured();
  const std::span<const double> times = run.times();
  // Time in hours from the first row that has one: a log's hours or days read off directly.
  double first = std::numeric_limits<double>::quiet_NaN();
  for (double t : times)
    if (std::isfinite(t)) {
      first = t;
      break;
    }
  const bool byTime = against == nullptr && std::isfinite(first);
  Series used, marks;
  for (size_t k = 0; k < rows.predicted.size() && k < measured.size(); ++k) {
    if (!std::isfinite(rows.predicted[k]) || !std::isfinite(measured[k]))
      continue;
    const float residual = static_cast<float>(static_cast<double>(measured[k]) - rows.predicted[k]);
    float x = static_cast<float>(k + 1); // the row's number, as the summary counts rows
    if (against != nullptr)
      x = k < against->values.size() ? against->values[k] : std::numeric_limits<float>::quiet_NaN();
    else if (byTime)
      x = k < times.size() ? static_cast<float>((times[k] - first) / 3600.0)
                           : std::numeric_limits<float>::quiet_NaN();
    if (!std::isfinite(x))
      continue;
    (run.leftOut(k).empty() ? used.points : used.hollow).emplace_back(x, residual);
  }
  if (used.points.empty()) {
    why = "no row used by the fit has a measured and a predicted " + q + " to draw the residuals of";
    return false;
  }
  // A row left out lies where it may be far off (an analyser's span gas during its calibration):
  // it is drawn only within the span of the residuals of the rows used, widened by half of it on
  // either side, so that the rows used keep the scale; the others are counted.
  float lowest = used.points[0].second, highest = lowest;
  for (const auto &[x, y] : used.points) {
    lowest = std::min(lowest, y);
    highest = std::max(highest, y);
  }
  const float margin =
      std::max(0.5f * (highest - lowest), 1e-3f * std::max(std::fabs(lowest), std::fabs(highest)));
  const size_t leftOut = used.hollow.size();
  std::erase_if(used.hollow,
                [&](const auto &p) { return p.second < lowest - margin || p.second > highest + margin; });
  const size_t beyond = leftOut - used.hollow.size();
  const std::string unit = unitOf(q).empty() ? "" : " (" + unitOf(q) + ")";
  const std::string xName = against != nullptr ? nameOf(r.residuals_against) : byTime ? "time" : "row";
  chart.title = capitalised(nameOf(q)) + ": residual against " + xName;
  if (against != nullptr)
    chart.xlabel = axisLabel(r.residuals_against);
  else
    chart.xlabel = byTime ? "Time since " + timeText(first) + " (h)" : "Row of the file";
  chart.ylabel = "Residual, measured - predicted" + unit;
  const size_t n = used.points.size();
  const std::string counted = std::to_string(n) + (n == 1 ? " row" : " rows") + " used" +
                              (leftOut == 0 ? "" : ", " + std::to_string(leftOut) + " left out of the fit") +
                              (beyond == 0 ? "" : " (" + std::to_string(beyond) + " beyond the plot)");
  chart.subtitle = run.fit() ? fittedText(*run.fit()) + "; " + counted : counted;
  used.title = "rows used (" + std::to_string(n) + ")";
  used.joined = false;
  chart.hollowTitle = "rows left out of the fit";
  // The zero line and the mean residual with its interval, across every point drawn.
  float low = std::numeric_limits<float>::infinity(), high = -low;
  for (const auto *points : {&used.points, &used.hollow})
    for (const auto &[x, y] : *points) {
      low = std::min(low, x);
      high = std::max(high, x);
    }
  chart.series.push_back(std::move(used));
  auto line = [&](std::string title, std::vector<float> ys) {
    Series s;
    s.title = std::move(title);
    s.marked = false;
    for (size_t i = 0; i < ys.size(); ++i) {
      if (i > 0)
        s.points.emplace_back(std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::quiet_NaN());
      s.points.emplace_back(low, ys[i]);
      s.points.emplace_back(high, ys[i]);
    }
    chart.series.push_back(std::move(s));
  };
  line("no residual", {0.0f});
  if (const auto &f = run.fit(); f && std::isfinite(f->mean_low95)) {
    line("mean residual " + numberText(static_cast<float>(f->mean_residual), COMPUTED_DIGITS) +
             (unitOf(q).empty() ? "" : " " + unitOf(q)),
         {static_cast<float>(f->mean_residual)});
    line("its 95 % interval" + std::string(f->bias ? ": a bias" : ""),
         {static_cast<float>(f->mean_low95), static_cast<float>(f->mean_high95)});
  }
  return true;
}

bool samplesChart(const StudyRun &run, const SampleColumns &columns, HistogramChart &chart,
                  std::string &why) {
  const StudyRequest &r = run.request();
  SampleData d;
  d.key = r.chartKey();
  const std::span<const float> values = columns.quantity(findQuantity(d.key)->id);
  for (size_t k = 0; k < values.size(); ++k)
    if (columns.ok()[k] && std::isfinite(values[k]))
      d.values.push_back(values[k]);
  d.statistics = statistics(values, columns.ok());
  d.samples = columns.size();
  d.uncertain = r.uncertain;
  if (r.target && r.target->quantity == d.key) {
    d.target = r.target->value;
    const Comparison c = probabilityComparison(*r.target);
    d.atMost = c == Comparison::at_most;
    d.probability = meetProbability(values, columns.ok(), r.target->value, c).p;
  }
  return histogramChart(d, conditionsOf(run), chart, why);
}

} // namespace kalvo::chart
