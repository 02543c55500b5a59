// The calculation report of a study request: its title block, inputs and parts.
#include "report/run.h"

#include <cmath>

#include "chart/text.h"
#include "chart/uncertainty.h"
#include "report/figure.h"

namespace kalvo::report {

namespace {

/// The values of an axis as a report writes them: "8, 10, 12 °C" for up to four, else "8 to 20 °C,
/// 13 values" (first to last, in the order computed).
std::string axisText(const Axis &a) {
  // The unit is looked up once and written after the whole list or range, so it appears only once.
  const std::string unit = chart::unitOf(a.key);
  std::string text;
  if (a.values.size() <= 4) {
    for (size_t i = 0; i < a.values.size(); ++i)
      text.append(i ? ", " : "").append(chart::numberText(a.values[i]));
  } else {
    // First and last values in the order computed, not least and greatest: an axis computed from
    // 20 down to 8 reads "20 to 8".
    text = chart::numberText(a.values.front()) + " to " + chart::numberText(a.values.back());
  }
  if (!unit.empty())
    text.append(" ").append(unit);
  // The count follows the unit, so 13 values from 8 to 20 read "8 to 20 °C, 13 values".
  if (a.values.size() > 4)
    text.append(", ").append(std::to_string(a.values.size())).append(" values");
  return text;
}

/// A bracket of values as a report writes it: "from 0.5 to 6", with the input's unit.
std::string bracketText(std::string_view key, float low, float high) {
  const std::string unit = chart::unitOf(key);
  return "from " + chart::numberText(low) + " to " + chart::numberText(high) +
         (unit.empty() ? "" : " " + unit);
}

/// A value as given, with its unit: "70 %".
std::string givenText(std::string_view key, float value) {
  const std::string unit = chart::unitOf(key);
  return chart::numberText(value) + (unit.empty() ? "" : " " + unit);
}

/// A computed value with its unit, to chart::COMPUTED_DIGITS; "no value" for NaN.
std::string computed(std::string_view key, double value) {
  // Infinities fail std::isfinite as NaN does, so both print "no value".
  return std::isfinite(value) ? chart::computedText(key, static_cast<float>(value)) : std::string("no value");
}

} // namespace

Document documentOf(const StudyRun &run, const TitleBlock &title, const Report *point) {
  const StudyRequest &r = run.request();
  Document doc;
  // An empty user title falls back to DEFAULT_TITLE; project, program and command are copied as
  // given, even when empty.
  doc.title = title.title.empty() ? std::string(DEFAULT_TITLE) : title.title;
  doc.project = title.project;
  doc.date = today();
  doc.program = title.program;
  doc.command = title.command;

  // Each key lands in the set of every request list that names it. Inputs drawn singly and inputs
  // drawn jointly from a fit file both count as varied.
  InputSources sources;
  for (const InputValue &v : r.inputs)
    sources.given.insert(v.key);
  for (const Axis &a : r.vary)
    sources.varied.insert(a.key);
  for (const FitInput &f : r.fit)
    sources.fitted.insert(f.key);
  for (const UncertainInput &u : r.uncertain)
    sources.varied.insert(u.key);
  if (r.uncertain_from)
    for (const std::string &key : r.uncertain_from->keys)
      sources.varied.insert(key);
  if (r.solve)
    sources.solved = r.solve->input;
  // Case-row column names that columnInput does not map to an input are skipped; they name no
  // input row.
  if (r.case_rows)
    for (const std::string &name : r.case_rows->names())
      if (const InputInfo *i = columnInput(name))
        sources.columns.insert(std::string(i->key));
  if (point)
    doc.point = *point;
  // With a point, the rows show the values it used; without one, only the request's base values.
  doc.inputs = inputRows(r.base(), point ? &point->used() : nullptr, sources);
  // The assignments below run in order, so for a key in several lists the last matching one wins.
  // A fitted bracket replaces an axis or a drawn text, and a per-row column replaces all of them.
  for (InputRow &row : doc.inputs) {
    for (const Axis &a : r.vary)
      if (a.key == row.key)
        row.text = axisText(a);
    for (const UncertainInput &u : r.uncertain)
      if (u.key == row.key)
        row.text = "drawn, " + chart::distributionWords(u);
    // Drawn together from a fit file, about the value fitted, with the fit's covariance.
    if (const std::optional<JointNormal> &joint = r.uncertain_from)
      for (size_t i = 0; i < joint->keys.size(); ++i)
        if (joint->keys[i] == row.key)
          row.text =
              "drawn from " + joint->source + ", fitted " + chart::computedText(row.key, joint->nominal(i));
    for (const FitInput &f : r.fit)
      if (f.key == row.key)
        row.text = bracketText(row.key, f.low, f.high);
    if (row.source == Source::column)
      row.text = "in each row";
    // With a point, a solved-for row keeps the text inputRows gave it; its value is set from the
    // point below.
    if (row.source == Source::solved && !point)
      row.text = bracketText(row.key, r.solve->low, r.solve->high);
  }
  // The point solved for a target: the input found is its value as used.
  const std::optional<Target> target = r.designTarget();
  if (point && target) {
    const Target &t = *target;
    // The input may be absent from the point's used values; the row's value is then left empty and
    // the line reads "no value".
    const std::optional<float> found = inputValue(point->used(), t.input);
    for (InputRow &row : doc.inputs)
      if (row.key == t.input)
        row.value = found;
    Part part{.heading = "Design target"};
    part.lines.push_back(chart::capitalised(chart::nameOf(t.quantity)) + " = " +
                         givenText(t.quantity, t.value) + ", within " + givenText(t.quantity, t.tolerance));
    part.lines.push_back("Solved for " + chart::nameOf(t.input) + " " + bracketText(t.input, t.low, t.high) +
                         ": " + (found ? chart::computedText(t.input, *found) : std::string("no value")) +
                         " (state " + point->state() + ")");
    doc.parts.push_back(std::move(part));
  }
  return doc;
}

bool addStudy(Document &doc, const StudyRun &run, const chart::StudyValues &values, std::string &why) {
  const StudyRequest &r = run.request();
  Part part{.heading = "Design study"};
  for (const Axis &a : r.vary)
    part.lines.push_back(chart::capitalised(chart::nameOf(a.key)) + ": " + axisText(a));
  // The count is every point of the grid, whatever its state.
  part.lines.push_back(std::to_string(run.size()) + " points; the chart draws " +
                       chart::nameOf(r.chartKey()) + ", and the CSV holds every column of each");
  if (const std::optional<Target> t = r.designTarget())
    part.lines.push_back("Design target at every point: " + chart::nameOf(t->quantity) + " = " +
                         givenText(t->quantity, t->value) + ", within " +
                         givenText(t->quantity, t->tolerance) + ", solved for " + chart::nameOf(t->input) +
                         " " + bracketText(t->input, t->low, t->high));
  chart::LineChart c;
  // The SVG is made only when the chart was built. On either failure `why` comes from the failing
  // call, and the part is dropped, leaving `doc` as it was.
  if (!chart::studyChart(run, values, c, why) || !svgOfChart(c, part.svg, why))
    return false;
  doc.parts.push_back(std::move(part));
  return true;
}

bool addCases(Document &doc, const StudyRun &run, const RowsWritten &rows, std::string &why) {
  const StudyRequest &r = run.request();
  // The heading depends only on whether the run fitted, not on whether a measured quantity is
  // charted.
  Part part{.heading = run.fit() ? "Calibration" : "Measured against predicted"};
  if (const std::optional<FitResult> &fit = run.fit()) {
    part.lines = fit->summary();
    // Each fitted value replaces the bracket text that documentOf gave its input row with the
    // value found, within its bracket. This only works on a document already filled by documentOf.
    for (const FitResult::Value &v : fit->values)
      for (InputRow &row : doc.inputs)
        if (row.key == v.key)
          for (const FitInput &f : r.fit)
            if (f.key == v.key)
              row.text =
                  chart::computedText(v.key, v.value) + ", within " + bracketText(v.key, f.low, f.high);
  }
  // Without a measured quantity the part keeps its lines but has no chart, and it is still added.
  if (r.measured) {
    chart::ParityChart c;
    if (!chart::parityChart(run, rows, c, why) || !svgOfChart(c, part.svg, why))
      return false;
  }
  doc.parts.push_back(std::move(part));
  return true;
}

bool addTornado(Document &doc, const StudyRun &run, const Sensitivity &s, std::string &why) {
  Part part{.heading = "Sensitivity: " + chart::nameOf(s.quantity)};
  // Values at the base and at each bound are written with the unit of the quantity, not of the
  // input varied.
  part.lines.push_back(chart::capitalised(chart::nameOf(s.quantity)) +
                       " at the point: " + computed(s.quantity, s.y_base));
  // These lines go in `below`, one per row in the order of s.rows, rather than in `lines` above
  // the chart.
  for (const SensitivityRow &row : s.rows)
    part.below.push_back(chart::capitalised(chart::nameOf(row.key)) + " " +
                         bracketText(row.key, row.low, row.high) + ": " + computed(s.quantity, row.y_low) +
                         " to " + computed(s.quantity, row.y_high));
  chart::TornadoChart c;
  if (!chart::tornadoChart(s, chart::conditionsOf(run), c, why) || !svgOfChart(c, part.svg, why))
    return false;
  doc.parts.push_back(std::move(part));
  return true;
}

bool addSamples(Document &doc, const StudyRun &run, const SampleColumns &columns, std::string &why) {
  const StudyRequest &r = run.request();
  const std::string key = r.chartKey();
  Part part{.heading = "Monte Carlo: " + chart::nameOf(key)};
  // A chart key that names no quantity fails before any part is built, so `doc` is unchanged.
  const QuantityInfo *q = findQuantity(key);
  if (q == nullptr) {
    why = "the samples' chart draws a quantity; " + key + " is none";
    return false;
  }
  const std::span<const float> values = columns.quantity(q->id);
  // The ok flags decide which samples count; st.count is the number of ok ones, and columns.size()
  // counts all of them.
  const Statistics st = statistics(values, columns.ok());
  part.lines.push_back(std::to_string(columns.size()) + " samples, " + std::to_string(st.count) +
                       " ok, seed " + std::to_string(r.sampling().seed));
  part.lines.push_back("Mean " + computed(key, st.mean) + ", standard deviation " + computed(key, st.sd) +
                       "; 5 % " + computed(key, st.p5) + ", median " + computed(key, st.p50) + ", 95 % " +
                       computed(key, st.p95));
  // The probability line is written only when the target's quantity is the one charted. The
  // fraction is scaled to per cent, so 0.873 prints as 87.3 %.
  if (r.target && r.target->quantity == key)
    part.lines.push_back(
        "Probability of at least " + givenText(key, r.target->value) + ": " +
        chart::numberText(static_cast<float>(100 * reachProbability(values, columns.ok(), r.target->value)),
                          chart::COMPUTED_DIGITS) +
        " %");
  chart::HistogramChart c;
  // As in the other parts, the histogram must build and convert to SVG before the part is kept.
  if (!chart::samplesChart(run, columns, c, why) || !svgOfChart(c, part.svg, why))
    return false;
  doc.parts.push_back(std::move(part));
  return true;
}

} // namespace kalvo::report
