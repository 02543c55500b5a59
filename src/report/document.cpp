// The calculation report as one self-contained HTML document for A4.
#include "report/document.h"

#include <algorithm>
#include <ctime>

#include "chart/text.h"

namespace kalvo::report {

namespace {

// The page: A4 with margins of 15 mm at the top and bottom and 16 mm at the sides, which leave a
// text width of 178 mm, a chart at 15 cm; text at 10 pt, a part's lines at 9 pt, so that a
// calibration of two inputs, its summary (lines of up to two rows) and parity chart and the inputs
// fit one page; tables at 8.5 pt. Rows, figures and a heading with what follows it are not split
// across pages; nothing forces a new page, so that a page ends only where it is full.
constexpr std::string_view STYLE = R"(@page { size: A4; margin: 15mm 16mm; }
html { font-family: "DejaVu Sans", sans-serif; font-size: 10pt; line-height: 1.35; color: #000; }
body { margin: 0; }
header { border-bottom: 1.5pt solid #000; padding-bottom: 3mm; margin-bottom: 4mm; }
h1 { font-size: 16pt; margin: 0 0 2mm 0; }
h2 { font-size: 12pt; margin: 4mm 0 1.5mm 0; break-after: avoid; page-break-after: avoid; }
h3 { font-size: 10pt; margin: 2.5mm 0 0.8mm 0; break-after: avoid; page-break-after: avoid; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 0.5mm 4mm; margin: 0; }
dt { font-weight: bold; }
dd { margin: 0; }
code, .command { font-family: "DejaVu Sans Mono", monospace; font-size: 8pt; }
.command { overflow-wrap: anywhere; }
table { border-collapse: collapse; width: 100%; font-size: 8.5pt; line-height: 1.2; table-layout: fixed; }
td code { overflow-wrap: anywhere; }
th, td { text-align: left; padding: 0.3mm 2mm; border-bottom: 0.4pt solid #bbb; vertical-align: top; }
th { border-bottom: 0.8pt solid #000; }
.value { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
td.many { padding-left: 4mm; }
.halves { display: grid; grid-template-columns: 1fr 1fr; gap: 0 6mm; align-items: start; }
tr, figure, li { break-inside: avoid; page-break-inside: avoid; }
ul.warnings { margin: 1mm 0; padding-left: 5mm; }
ul.lines { list-style: none; margin: 1mm 0; padding: 0; font-size: 9pt; line-height: 1.25; }
figure { margin: 1mm 0; }
figure svg { display: block; width: 150mm; height: auto; max-width: 100%; }
)";

std::string row(std::initializer_list<std::pair<const char *, std::string>> cells) {
  std::string r = "<tr>";
  for (const auto &[cls, text] : cells)
    r.append(*cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>"))
        .append(text)
        .append("</td>");
  return r + "</tr>\n";
}

// The inputs in two tables side by side, the first half of the rows (in the table's order) on the
// left: a list of about 27 short rows then takes half the height of the page it would take in one.
std::string inputsSection(const std::vector<InputRow> &rows) {
  std::vector<std::string> cells;
  for (const InputRow &r : rows) {
    const InputInfo *i = findInput(r.key);
    if (i == nullptr)
      continue;
    // A value given keeps every digit it was given; one derived is computed, to four.
    const int digits = r.source == Source::derived ? chart::COMPUTED_DIGITS : 7;
    std::string row = "<tr><td>" + escaped(chart::capitalised(chart::nameOf(r.key))) + "</td>";
    if (r.value)
      row += "<td class=\"value\">" + escaped(chart::numberText(*r.value, digits)) +
             "</td><td class=\"unit\">" + escaped(chart::unitText(i->unit)) + "</td>";
    else // the values of a study, with their unit, across the value's and the unit's columns
      row += "<td colspan=\"2\" class=\"many\">" + escaped(r.text) + "</td>";
    cells.push_back(row + "<td>" + std::string(sourceText(r.source)) + "</td></tr>\n");
  }
  std::string s = "<section class=\"inputs\">\n<h2>Inputs</h2>\n<div class=\"halves\">\n";
  const size_t half = (cells.size() + 1) / 2;
  for (size_t from : {size_t{0}, half}) {
    s += "<table>\n<colgroup><col style=\"width:42%\"><col style=\"width:17%\"><col style=\"width:17%\">"
         "<col style=\"width:24%\"></colgroup>\n"
         "<tr><th>Input</th><th class=\"value\">Value</th><th>Unit</th><th>Source</th></tr>\n";
    for (size_t k = from; k < std::min(cells.size(), from == 0 ? half : cells.size()); ++k)
      s += cells[k];
    s += "</table>\n";
  }
  return s + "</div>\n</section>\n";
}

std::string resultsSection(const Report &r) {
  std::string s = "<section class=\"results\">\n<h2>Results</h2>\n";
  for (const StepInfo &step : steps()) {
    std::string rows;
    for (const QuantityInfo &q : quantities())
      if (q.step == step.id && r.computed(q.id))
        rows += row({{"", escaped(chart::capitalised(chart::nameOf(q.key)))},
                     {"", "<code>" + escaped(q.key) + "</code>"},
                     {"value", escaped(chart::numberText(r[q.id], chart::COMPUTED_DIGITS))},
                     {"unit", escaped(chart::unitText(q.unit))}});
    if (!rows.empty())
      s.append("<div class=\"step\">\n<h3>")
          .append(escaped(chart::typeset(step.title)))
          .append("</h3>\n<table>\n<colgroup><col style=\"width:36%\"><col style=\"width:30%\">"
                  "<col style=\"width:10%\"><col style=\"width:24%\"></colgroup>\n")
          .append(rows)
          .append("</table>\n</div>\n");
  }
  // The warnings in words; a condition that comes with no warning of its own (the gas below its
  // dew point) by its meaning.
  std::vector<std::string> said;
  for (const Warning &w : r.warnings())
    said.push_back(w.message);
  for (const ConditionInfo &c : conditions())
    if (r.has(c.id) && c.id != Condition::outside_usual_range &&
        std::none_of(r.warnings().begin(), r.warnings().end(),
                     [&](const Warning &w) { return w.condition == c.id; }))
      said.emplace_back(c.meaning);
  s += "<h3>Warnings</h3>\n";
  if (said.empty())
    s += "<p>None.</p>\n";
  else {
    s += "<ul class=\"warnings\">\n";
    for (const std::string &w : said)
      s.append("<li>").append(escaped(chart::typeset(w))).append("</li>\n");
    s += "</ul>\n";
  }
  return s + "</section>\n";
}

bool plainWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_=.,:/+@%").find(c) != std::string_view::npos;
}

} // namespace

std::string_view sourceText(Source s) {
  switch (s) {
  case Source::given:
    return "given";
  case Source::varied:
    return "varied";
  case Source::fitted:
    return "fitted";
  case Source::solved:
    return "solved for the target";
  case Source::derived:
    return "derived";
  case Source::column:
    return "given per row";
  case Source::fixed_default:
    break;
  }
  return "default";
}

std::vector<InputRow> inputRows(const Inputs &given, const Inputs *used, const InputSources &sources) {
  std::vector<InputRow> rows;
  for (const InputInfo &i : inputs()) {
    const std::string key(i.key);
    const std::optional<float> asGiven = inputValue(given, key);
    const std::optional<float> asUsed = used ? inputValue(*used, key) : std::nullopt;
    InputRow r{.key = key, .value = asUsed ? asUsed : asGiven};
    if (sources.columns.contains(key))
      r.source = Source::column;
    else if (sources.varied.contains(key))
      r.source = Source::varied;
    else if (sources.fitted.contains(key))
      r.source = Source::fitted;
    else if (sources.solved == key)
      r.source = Source::solved;
    else if (sources.given.contains(key))
      r.source = Source::given;
    else if (!asGiven && asUsed)
      r.source = Source::derived;
    else if (!asGiven)
      continue; // no value at all: an input this point does not take
    if (r.source == Source::varied || r.source == Source::fitted || r.source == Source::solved ||
        r.source == Source::column)
      r.value.reset(); // its values are the study's, given with its parts
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  return out;
}

std::string inlineSvg(std::string_view svg) {
  const size_t start = svg.find("<svg");
  if (start == std::string_view::npos)
    return {};
  return std::string(svg.substr(start));
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char text[16] = "";
  if (gmtime_r(&now, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &utc) == 0)
    return "date unknown";
  return text;
}

std::string commandLine(std::string_view program, const std::vector<std::string> &args) {
  std::string line(program);
  for (const std::string &a : args) {
    line += ' ';
    if (!a.empty() && std::all_of(a.begin(), a.end(), plainWordCharacter)) {
      line += a;
      continue;
    }
    line += '\'';
    for (const char c : a)
      line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

std::string html(const Document &doc) {
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  s.append(escaped(doc.title))
      .append("</title>\n<style>\n")
      .append(STYLE)
      .append("</style>\n</head>\n<body>\n");
  s.append("<header>\n<h1>").append(escaped(doc.title)).append("</h1>\n<dl>\n");
  const auto item = [&s](std::string_view term, const std::string &value, bool command = false) {
    s.append("<dt>").append(term).append("</dt><dd").append(command ? " class=\"command\"" : "").append(">");
    s.append(escaped(value)).append("</dd>\n");
  };
  if (!doc.project.empty())
    item("Project", doc.project);
  item("Date", doc.date);
  item("Program", doc.program);
  item("Command", doc.command, true);
  s += "</dl>\n</header>\n";
  // The parts first, under the title block: a chart, the one block that cannot be split, then
  // always has the room of the first page, and the tables that follow flow row by row.
  for (const Part &p : doc.parts) {
    s.append("<section class=\"part\">\n<h2>").append(escaped(p.heading)).append("</h2>\n");
    const auto lines = [&s](const std::vector<std::string> &list) {
      if (list.empty())
        return;
      s += "<ul class=\"lines\">\n";
      for (const std::string &line : list)
        s.append("<li>").append(escaped(line)).append("</li>\n");
      s += "</ul>\n";
    };
    lines(p.lines);
    if (const std::string svg = inlineSvg(p.svg); !svg.empty())
      s.append("<figure>\n").append(svg).append("\n</figure>\n");
    lines(p.below);
    s += "</section>\n";
  }
  s += inputsSection(doc.inputs);
  if (doc.point)
    s += resultsSection(*doc.point);
  return s + "</body>\n</html>\n";
}

} // namespace kalvo::report
