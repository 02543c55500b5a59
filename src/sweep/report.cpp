// kalvo-sweep's calculation report: its title block, inputs and parts.
#include "sweep/report.h"

#include "chart/text.h"
#include "report/figure.h"

namespace kalvo::sweep {

namespace {

/// The values of an axis as a report writes them: "8, 10, 12 °C" for up to four, else "8 to 20 °C,
/// 13 values" (first to last, in the order computed).
std::string axisText(const Axis &a) {
  const std::string unit = chart::unitOf(a.key);
  std::string text;
  if (a.values.size() <= 4) {
    for (size_t i = 0; i < a.values.size(); ++i)
      text.append(i ? ", " : "").append(chart::numberText(a.values[i]));
  } else {
    text = chart::numberText(a.values.front()) + " to " + chart::numberText(a.values.back());
  }
  if (!unit.empty())
    text.append(" ").append(unit);
  // The count follows the unit, for example "8 to 20 °C, 13 values".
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

/// A value of a quantity with its unit, as given: "70 %".
std::string givenText(std::string_view key, float value) {
  const std::string unit = chart::unitOf(key);
  return chart::numberText(value) + (unit.empty() ? "" : " " + unit);
}

} // namespace

// Builds the title block and input table that every report shares; addStudy and addCalibration
// then add their parts to the returned document.
report::Document reportOf(const Sweep &s, const std::vector<std::string> &args) {
  const Options &opt = s.options();
  report::Document doc;
  doc.title = opt.reportTitle.empty() ? std::string(DEFAULT_TITLE) : opt.reportTitle;
  doc.project = opt.reportProject;
  doc.date = report::today();
  doc.program = "kalvo-sweep (KALVO) " + std::string(version());
  doc.command = report::commandLine("kalvo-sweep", args);

  report::InputSources sources;
  // Each input is tagged with where its value comes from: given, varied, fitted, solved, or a
  // column of the cases file.
  sources.given = opt.fixed;
  for (const Axis &a : opt.axes)
    sources.varied.insert(a.key);
  for (const FitInput &f : opt.fit)
    sources.fitted.insert(f.key);
  if (opt.target)
    sources.solved = opt.target->input;
  if (const auto &cases = s.study().cases())
    for (const std::string &c : cases->columns())
      sources.columns.insert(c);
  // A single point is computed only when nothing is swept, no cases file is read, and the mode is
  // a plain sweep; in that case the table shows the values actually used.
  const bool point = opt.axes.empty() && opt.casesFile.empty() && opt.mode == Mode::Sweep;
  if (point)
    doc.point = s.study().compute(0);
  doc.inputs = report::inputRows(s.study().base(), doc.point ? &doc.point->used() : nullptr, sources);
  // The rewrites run in order, so for an input that is both varied and fitted, the fit bracket
  // text wins.
  for (report::InputRow &r : doc.inputs) {
    if (r.source == report::Source::varied)
      for (const Axis &a : opt.axes)
        if (a.key == r.key)
          r.text = axisText(a);
    // Without a computed point, a solved input shows the bracket it is searched in; with one, its
    // value is filled in below.
    if (r.source == report::Source::solved && !doc.point)
      r.text = bracketText(r.key, opt.target->low, opt.target->high);
    for (const FitInput &f : opt.fit)
      if (f.key == r.key)
        r.text = bracketText(r.key, f.low, f.high);
    if (r.source == report::Source::column)
      r.text = "in each row";
  }
  // The point solved for a target: the input found is its value as used.
  if (doc.point && opt.target)
    for (report::InputRow &r : doc.inputs)
      if (r.key == opt.target->input)
        r.value = inputValue(doc.point->used(), r.key);
  // The design-target part exists only for a single point, because a sweep states its target in
  // addStudy instead.
  if (opt.target && doc.point) {
    const Target &t = *opt.target;
    const std::optional<float> found = inputValue(doc.point->used(), t.input);
    report::Part part{.heading = "Design target"};
    part.lines.push_back(chart::capitalised(chart::nameOf(t.quantity)) + " = " +
                         givenText(t.quantity, t.value) + ", within " + givenText(t.quantity, t.tolerance));
    part.lines.push_back("Solved for " + chart::nameOf(t.input) + " " + bracketText(t.input, t.low, t.high) +
                         ": " + (found ? chart::computedText(t.input, *found) : std::string("no value")) +
                         " (state " + doc.point->state() + ")");
    doc.parts.push_back(std::move(part));
  }
  return doc;
}

// For example, axes of 13 and 4 values give 52 points; with no axes the product stays 1. If the
// chart cannot be built or turned into SVG, the function returns false, `why` holds the reason,
// and the part is not added.
bool addStudy(report::Document &doc, const Options &opt, const ChartData &data, std::string &why) {
  report::Part part{.heading = "Design study"};
  size_t points = 1;
  for (const Axis &a : opt.axes) {
    part.lines.push_back(chart::capitalised(chart::nameOf(a.key)) + ": " + axisText(a));
    points *= a.values.size();
  }
  part.lines.push_back(std::to_string(points) + " points; the chart draws " + chart::nameOf(chartKey(opt)) +
                       ", and the CSV holds every column of each");
  if (opt.target) {
    const Target &t = *opt.target;
    part.lines.push_back("Design target at every point: " + chart::nameOf(t.quantity) + " = " +
                         givenText(t.quantity, t.value) + ", within " + givenText(t.quantity, t.tolerance) +
                         ", solved for " + chart::nameOf(t.input) + " " +
                         bracketText(t.input, t.low, t.high));
  }
  chart::LineChart c;
  if (!sweepChart(opt, data, c, why) || !report::svgOfChart(c, part.svg, why))
    return false;
  doc.parts.push_back(std::move(part));
  return true;
}

// Requires `doc` from reportOf, since the fitted values rewrite its input rows in place; a null
// fit gives a comparison-only part with no fit summary.
bool addCalibration(report::Document &doc, const Options &opt, const FitResult *fit, const ParityData &data,
                    std::string &why) {
  report::Part part{.heading = fit ? "Calibration" : "Measured against predicted"};
  if (fit) {
    part.lines = fit->summary();
    for (const FitResult::Value &v : fit->values)
      for (report::InputRow &r : doc.inputs)
        if (r.key == v.key)
          for (const FitInput &f : opt.fit)
            if (f.key == v.key)
              r.text = chart::computedText(v.key, v.value) + ", within " + bracketText(v.key, f.low, f.high);
  }
  // The parity chart is added only when a measured quantity is named; otherwise the part holds the
  // fit summary alone.
  if (!opt.measuredQuantity.empty()) {
    chart::ParityChart c;
    if (!parityChart(opt, data, c, why) || !report::svgOfChart(c, part.svg, why))
      return false;
  }
  doc.parts.push_back(std::move(part));
  return true;
}

} // namespace kalvo::sweep
