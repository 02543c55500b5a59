#include "web/api.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>
#include <unistd.h>

#include "chart/text.h"
#include "sweep/cases.h"
#include "sweep/plot.h"
#include "text/format.h"
#include "text/lines.h"
#include "web/curve_upload.h"

namespace kalvo::web {

using nlohmann::json;

namespace {

/// A decimal as a JSON number written as the CSV writes it: a whole number without ".0".
json decimal(double d) {
  if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
    return json(static_cast<std::int64_t>(d));
  return json(d);
}

/// A float as the JSON number of its shortest decimal, the one the CSV writes (0.2, not
/// 0.200000003); null when it is not finite.
json number(float v) {
  if (!std::isfinite(v))
    return nullptr;
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, end, d);
  return ec == std::errc() ? decimal(d) : json(nullptr);
}

json number(std::optional<float> v) {
  return v ? number(*v) : json(nullptr);
}

/// A range of the input table as JSON: its ends (null where it is open), whether each is
/// included, and the library's words for it ("from 10 to 300 micro m").
json rangeJson(const Range &r, std::string_view unit) {
  return {{"low", number(r.low)},
          {"high", number(r.high)},
          {"low_included", r.low_included},
          {"high_included", r.high_included},
          {"text", r.text(unit)},
          {"text_typeset", r.text(chart::unitText(unit))}}; // "from 120 to 250 °C"
}

/// One input of the table as JSON, with the range where it has a physical meaning (a value
/// outside is refused) and the range usual in spray dryer absorbers (a value outside is computed
/// and flagged), which the page shows beside each field.
json inputJson(const InputInfo &i) {
  return {{"key", i.key},
          {"unit", i.unit},
          {"meaning", i.meaning},
          {"name", i.name},
          {"default", i.default_text},
          {"required", i.required},
          {"integer", i.integer},
          {"hygroscopic", i.hygroscopic},
          {"physical", i.physical},
          {"plant", i.plant},
          {"emission", i.emission},
          {"step", info(i.step).key},
          {"unit_text", chart::unitText(i.unit)},      // as a report prints it: °C, µm, kg/m³
          {"meaning_text", chart::typeset(i.meaning)}, // its formulas set: SO₂, H₂O
          {"hard", rangeJson(i.hard, i.unit)},
          {"usual", rangeJson(i.usual, i.unit)},
          {"usual_source", i.usual_source}};
}

/// The text of a value of the request as kalvo-sweep would read it on its command line: a text
/// as it is, a number as JSON writes it. Throws BadRequest for anything else.
std::string valueText(const json &v, const std::string &what, const std::string &input) {
  if (v.is_string())
    return v.get<std::string>();
  if (v.is_number())
    return v.dump();
  throw BadRequest(what + " must be a number, or a number as text", input);
}

/// One option of a request as kalvo-sweep's command line has it: an input, an axis, the design
/// target (with its bracket and tolerance) or the chart's y, and what a refusal of it names.
struct Option {
  std::string input;             ///< what the answer's "input" names when kalvo-sweep refuses it
  std::vector<std::string> args; ///< the option on kalvo-sweep's command line
  std::string prefix;            ///< "option '--NAME': ", which the reason for this option alone loses
};

/// kalvo-sweep's parser on `args`: true, or false with its reason in `why`.
bool parses(const std::vector<std::string> &args, sweep::Options &opt, std::string &why) {
  return sweep::parseOptions(args, opt, why) == sweep::Action::Sweep;
}

/// With an uploaded curve, kalvo-sweep's parser is told of one by a name it does not open; the
/// curve itself goes into the options' inputs.
const std::vector<std::string> WITH_CURVE = {"--curve", "uploaded"};

/// kalvo-sweep's options for the request, with a curve or not, parsed at once. When the parser
/// refuses them, the answer names the option it refuses, never a word of the reason: the first
/// value refused alone (an input's or an axis's, with a curve, so that a hygroscopic input is
/// judged on its value), with the reason for it; else the first option whose addition to those
/// before it is refused (an input given and varied, a hygroscopic input without a curve, a third
/// axis, a design target, what cases are measured and fitted by), with the reason for them all.
sweep::Options parsedOptions(bool curve, const std::vector<Option> &options) {
  const std::vector<std::string> start = curve ? WITH_CURVE : std::vector<std::string>{};
  std::vector<std::string> args = start;
  for (const Option &o : options)
    args.insert(args.end(), o.args.begin(), o.args.end());
  sweep::Options opt;
  std::string why;
  if (parses(args, opt, why))
    return opt;
  const std::string whole = why;
  for (const Option &o : options) {
    if (o.prefix.empty())
      continue; // an option that needs others (a design target, the rows of cases): below
    std::vector<std::string> alone = WITH_CURVE;
    alone.insert(alone.end(), o.args.begin(), o.args.end());
    if (sweep::Options scratch; !parses(alone, scratch, why)) {
      if (!o.prefix.empty() && why.rfind(o.prefix, 0) == 0)
        why.erase(0, o.prefix.size());
      throw BadRequest(why, o.input);
    }
  }
  std::vector<std::string> before = start;
  for (const Option &o : options) {
    before.insert(before.end(), o.args.begin(), o.args.end());
    if (sweep::Options scratch; !parses(before, scratch, why))
      throw BadRequest(why, o.input);
  }
  throw BadRequest(whole, ""); // not reached: the last of them is the whole request
}

/// The library's reason for a key that names no input.
[[noreturn]] void noSuchInput(const std::string &key) {
  try {
    Inputs scratch;
    setInput(scratch, key, 0.0f);
  } catch (const InputError &e) {
    throw BadRequest(e.what(), key);
  }
  throw BadRequest("no input is called '" + printable(key) + "'", key);
}

/// A float of a curve's points: a finite JSON number a float holds.
float curveNumber(const json &v, const std::string &what) {
  if (!v.is_number())
    throw BadRequest(what + " must be a number", "curve");
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
    throw BadRequest(what + " is not a number a single-precision real can hold", "curve");
  return static_cast<float>(d);
}

std::shared_ptr<const DesorptionCurve> readCurve(const json &c, CurveUploads &curves) {
  if (!c.is_object())
    throw BadRequest(
        "curve must be an object: {\"name\", \"text\"} or {\"moisture\", \"humidity\", \"base\"}", "curve");
  try {
    if (c.contains("text")) {
      if (!c["text"].is_string() || (c.contains("name") && !c["name"].is_string()))
        throw BadRequest("the curve's text and name must be texts", "curve");
      return curves.read(c.value("name", std::string()), c["text"].get<std::string>());
    }
    if (!c.contains("moisture") || !c.contains("humidity") || !c.contains("base") ||
        !c["moisture"].is_array() || !c["humidity"].is_array())
      throw BadRequest("a curve of points needs the arrays moisture and humidity and the number base",
                       "curve");
    std::vector<float> u, rh;
    for (size_t k = 0; k < c["moisture"].size(); ++k)
      u.push_back(curveNumber(c["moisture"][k], "moisture content " + std::to_string(k + 1)));
    for (size_t k = 0; k < c["humidity"].size(); ++k)
      rh.push_back(curveNumber(c["humidity"][k], "relative humidity " + std::to_string(k + 1)));
    return DesorptionCurve::fromPoints(u, rh, curveNumber(c["base"], "the correction base"));
  } catch (const Error &e) {
    throw BadRequest(e.what(), "curve");
  }
}

/// The fields of a body each endpoint reads.
bool knownField(const std::string &name, Kind kind) {
  if (name == "inputs" || name == "curve")
    return true;
  if (kind == Kind::Cases || kind == Kind::Fit)
    return name == "cases" || name == "measured" || (kind == Kind::Fit && name == "fit");
  if (kind == Kind::Point)
    return false;
  if (name == "vary" || name == "y")
    return true;
  return kind == Kind::Solve && (name == "target" || name == "solve" || name == "tolerance");
}

/// The fields each endpoint reads, for the reason that refuses another.
const char *fieldsOf(Kind kind) {
  switch (kind) {
  case Kind::Point:
    return "inputs, curve";
  case Kind::Sweep:
    return "inputs, curve, vary, y";
  case Kind::Solve:
    return "inputs, curve, vary, y, target, solve, tolerance";
  case Kind::Cases:
    return "inputs, curve, cases, measured";
  case Kind::Fit:
    break;
  }
  return "inputs, curve, cases, measured, fit";
}

/// Most bytes of the CSV text that JSON rows of cases make (the body limit bounds them already).
constexpr size_t MAX_CASES_TEXT = 4 * MAX_BODY;

/// The rows of cases of a request as CSV text: {"name", "text"} holds it as a file would, and
/// {"name", "columns": [...], "rows": [[...], ...]} as JSON rows, each field a number, a text or
/// null (empty), written out as a CSV file holds them, so that both are read alike.
std::string casesText(const json &c, std::string &name) {
  if (!c.is_object() || (c.contains("name") && !c["name"].is_string()))
    throw BadRequest(
        "cases must be an object: {\"name\", \"text\"} of a CSV file, or {\"columns\", \"rows\"}", "cases");
  name = c.value("name", std::string("cases"));
  if (c.contains("text")) {
    if (!c["text"].is_string())
      throw BadRequest("the text of the cases must be a text, as a CSV file holds it", "cases");
    return c["text"].get<std::string>();
  }
  if (!c.contains("columns") || !c["columns"].is_array() || !c.contains("rows") || !c["rows"].is_array())
    throw BadRequest("cases of JSON rows need \"columns\", the names, and \"rows\", an array of rows",
                     "cases");
  std::string text;
  auto line = [&text](const json &fields, const std::string &what) {
    if (!fields.is_array())
      throw BadRequest(what + " must be an array of fields", "cases");
    bool first = true;
    for (const json &f : fields) {
      if (!first)
        text += ',';
      first = false;
      if (f.is_string())
        csv::appendField(text, f.get<std::string>());
      else if (f.is_number())
        text += f.dump();
      else if (!f.is_null())
        throw BadRequest("a field of " + what + " must be a number, a text or null", "cases");
    }
    text += '\n';
    if (text.size() > MAX_CASES_TEXT)
      throw BadRequest("the cases make more than " + std::to_string(MAX_CASES_TEXT) + " bytes of CSV",
                       "cases");
  };
  line(c["columns"], "the columns");
  for (size_t r = 0; r < c["rows"].size(); ++r)
    line(c["rows"][r], "row " + std::to_string(r + 1));
  return text;
}

json parseBody(std::string_view body) {
  try {
    return json::parse(body, [](int depth, json::parse_event_t, json &) {
      if (depth > MAX_DEPTH)
        throw BadRequest("the body nests deeper than " + std::to_string(MAX_DEPTH) + " levels", "");
      return true;
    });
  } catch (const json::exception &e) {
    // The parser's reason, which may quote the body, made one short line of printable text.
    std::string why = e.what();
    const size_t at = why.find("] ");
    throw BadRequest("the body is not JSON: " + printable(at == std::string::npos ? why : why.substr(at + 2)),
                     "");
  }
}

} // namespace

std::string dump(const json &j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

Request readRequest(std::string_view text, Kind kind, CurveUploads &curves) {
  const json body = parseBody(text);
  if (!body.is_object())
    throw BadRequest("the body must be a JSON object", "");
  for (const auto &[name, value] : body.items())
    if (!knownField(name, kind))
      throw BadRequest(
          "the body has no field '" + printable(name) + "' here (the fields are " + fieldsOf(kind) + ")", "");
  std::shared_ptr<const DesorptionCurve> curve;
  if (body.contains("curve") && !body["curve"].is_null())
    curve = readCurve(body["curve"], curves);
  std::vector<Option> options;

  if (body.contains("inputs")) {
    const json &in = body["inputs"];
    if (!in.is_object())
      throw BadRequest("inputs must be an object of input names and values", "");
    for (const auto &[key, value] : in.items()) {
      if (findInput(key) == nullptr)
        noSuchInput(key);
      if (value.is_null())
        continue; // not given
      options.push_back(
          {key, {"--" + key, valueText(value, "input " + key, key)}, "option '--" + key + "': "});
    }
  }
  if (body.contains("vary")) {
    const json &vary = body["vary"];
    if (!vary.is_array())
      throw BadRequest("vary must be an array of {\"input\", \"values\"}", "vary");
    for (const json &axis : vary) {
      if (!axis.is_object() || !axis.contains("input") || !axis["input"].is_string() ||
          !axis.contains("values"))
        throw BadRequest("each axis of vary is {\"input\": NAME, \"values\": \"start:stop:count\" or a list}",
                         "vary");
      const std::string key = axis["input"].get<std::string>();
      if (findInput(key) == nullptr)
        noSuchInput(key);
      std::string values;
      if (axis["values"].is_array()) {
        for (const json &v : axis["values"])
          values += (values.empty() ? "" : ",") + valueText(v, "a value of " + key, key);
      } else {
        values = valueText(axis["values"], "the values of " + key, key);
      }
      options.push_back({key, {"--vary", key + "=" + values}, "option '--vary " + key + "': "});
    }
  }
  if (kind == Kind::Solve) {
    if (!body.contains("target") || !body.contains("solve"))
      throw BadRequest(
          "a design target needs \"target\": {\"quantity\", \"value\"} and \"solve\": {\"input\", "
          "\"low\", \"high\"}",
          "target");
    const json &t = body["target"], &s = body["solve"];
    if (!t.is_object() || !t.contains("quantity") || !t["quantity"].is_string() || !t.contains("value"))
      throw BadRequest("target is {\"quantity\": NAME, \"value\": NUMBER}", "target");
    if (!s.is_object() || !s.contains("input") || !s["input"].is_string() || !s.contains("low") ||
        !s.contains("high"))
      throw BadRequest("solve is {\"input\": NAME, \"low\": NUMBER, \"high\": NUMBER}", "target");
    // The target, its bracket and its tolerance need one another: one option, "target".
    Option target{
        "target",
        {"--target",
         t["quantity"].get<std::string>() + "=" + valueText(t["value"], "the target's value", "target"),
         "--solve",
         s["input"].get<std::string>() + "=" + valueText(s["low"], "the bracket's low end", "target") + ":" +
             valueText(s["high"], "the bracket's high end", "target")},
        ""};
    if (body.contains("tolerance") && !body["tolerance"].is_null())
      target.args.insert(target.args.end(),
                         {"--tolerance", valueText(body["tolerance"], "the tolerance", "target")});
    options.push_back(std::move(target));
  }
  if (body.contains("y") && !body["y"].is_null()) {
    if (!body["y"].is_string())
      throw BadRequest("y must be the name of a quantity or an input", "y");
    options.push_back({"y", {"--y", body["y"].get<std::string>()}, ""});
  }

  Request request;
  if (kind == Kind::Cases || kind == Kind::Fit) {
    if (!body.contains("cases"))
      throw BadRequest(
          "the body needs \"cases\": {\"name\", \"text\"} of a CSV file, or {\"columns\", \"rows\"}",
          "cases");
    // kalvo-sweep's parser is told of a cases file by a name it does not open; the rows go to
    // the study as a table read here.
    const std::string text = casesText(body["cases"], request.casesName);
    options.push_back({"cases", {"--cases", "uploaded"}, ""});
    if (body.contains("measured") && !body["measured"].is_null()) {
      const json &m = body["measured"];
      if (!m.is_object() || !m.contains("quantity") || !m["quantity"].is_string() || !m.contains("column") ||
          !m["column"].is_string())
        throw BadRequest("measured is {\"quantity\": NAME, \"column\": the column of the cases}", "measured");
      options.push_back(
          {"measured",
           {"--measured", m["quantity"].get<std::string>() + "=" + m["column"].get<std::string>()},
           ""});
    }
    if (kind == Kind::Fit) {
      const json fit = body.contains("fit") && body["fit"].is_object() ? json::array({body["fit"]})
                                                                       : body.value("fit", json());
      if (!fit.is_array() || fit.empty())
        throw BadRequest("fit is {\"input\": NAME, \"low\": NUMBER, \"high\": NUMBER}, or a list of two",
                         "fit");
      for (const json &f : fit) {
        if (!f.is_object() || !f.contains("input") || !f["input"].is_string() || !f.contains("low") ||
            !f.contains("high"))
          throw BadRequest("fit is {\"input\": NAME, \"low\": NUMBER, \"high\": NUMBER}, or a list of two",
                           "fit");
        options.push_back({"fit",
                           {"--fit", f["input"].get<std::string>() + "=" +
                                         valueText(f["low"], "the low bound of the fit", "fit") + ":" +
                                         valueText(f["high"], "the high bound of the fit", "fit")},
                           ""});
      }
    }
    std::istringstream in(text);
    csv::Table table;
    std::string why;
    if (!csv::readTable(in, request.casesName, table, why)) // names them as kalvo-sweep names its file
      throw BadRequest(why, "cases");
    request.cases = std::move(table);
  }

  sweep::Options &opt = request.options;
  opt = parsedOptions(curve != nullptr, options);
  opt.curveFile.clear();
  opt.base.curve = curve;
  opt.jobs = 1;
  if (kind == Kind::Point && !opt.axes.empty())
    throw BadRequest("a point varies nothing: vary inputs with /api/sweep", "vary");
  return request;
}

size_t studyCost(const sweep::Sweep &s) {
  const Study &study = s.study();
  size_t per = study.target() ? TARGET_COST : 1;
  if (study.base().curve) {
    float nsub = static_cast<float>(study.base().subintervals);
    for (const Axis &a : study.axes())
      if (a.key == "nsub")
        nsub = *std::max_element(a.values.begin(), a.values.end());
    per *= static_cast<size_t>(std::ceil(nsub / 1000.0f));
  }
  return study.size() * per;
}

size_t fitCost(const sweep::Sweep &s) {
  return studyCost(s) * FIT_PASSES * (s.options().fit.size() > 1 ? 4 : 1);
}

std::unique_ptr<sweep::Sweep> prepareStudy(Request request) {
  auto s = std::make_unique<sweep::Sweep>(std::move(request.options));
  if (request.cases)
    s->takeCases(std::move(*request.cases), printableName(request.casesName));
  std::string why;
  if (s->prepare(why) != sweep::Prepared::Ok)
    // The library's refusal and the input it names; else the rows' (a column with another unit,
    // or given as an option too, the measured column missing).
    throw BadRequest(why, !s->refusedInput().empty() || !s->cases() ? s->refusedInput() : "cases");
  if (!s->options().fit.empty()) {
    if (const size_t cost = fitCost(*s); cost > MAX_FIT_COST)
      throw BadRequest("the calibration may ask " + std::to_string(cost) + " point computations (" +
                           std::to_string(s->size()) + " rows, each counted " + std::to_string(FIT_PASSES) +
                           " times for one input fitted, four times as often for two); a request may ask " +
                           std::to_string(MAX_FIT_COST) + ", and kalvo-sweep any number",
                       "cases");
    return s;
  }
  if (const size_t cost = studyCost(*s); cost > MAX_COST)
    throw BadRequest("the study asks " + std::to_string(cost) + " point computations (" +
                         std::to_string(s->size()) + " rows; a row of a design target counts " +
                         std::to_string(TARGET_COST) +
                         ", a hygroscopic point one per 1000 subintervals); a request may ask " +
                         std::to_string(MAX_COST) + ", and kalvo-sweep any number",
                     s->cases() ? "cases" : "vary");
  return s;
}

json inputsTable() {
  json list = json::array();
  for (const InputInfo &i : inputs())
    list.push_back(inputJson(i));
  return {{"version", version()},
          {"limits",
           {{"body_bytes", MAX_BODY},
            {"point_computations", MAX_COST},
            {"target_row_cost", TARGET_COST},
            {"fit_point_computations", MAX_FIT_COST},
            {"fit_row_passes", FIT_PASSES}}},
          {"inputs", list}};
}

json quantitiesTable() {
  json q = json::array(), c = json::array(), order = json::array(), titles = json::object(),
       headings = json::object();
  for (const QuantityInfo &i : quantities())
    q.push_back({{"key", i.key},
                 {"label", i.label},
                 {"unit", i.unit},
                 {"meaning", i.meaning},
                 {"step", info(i.step).key},
                 {"direction", directionName(i.direction)},
                 {"unit_text", chart::unitText(i.unit)},
                 {"meaning_text", chart::typeset(i.meaning)}});
  for (const ConditionInfo &i : conditions())
    c.push_back({{"name", i.name}, {"meaning", i.meaning}});
  for (const StepInfo &s : steps()) {
    order.push_back(s.key);
    titles[std::string(s.key)] = s.title;
    headings[std::string(s.key)] = chart::typeset(s.title); // "Emission at the reference O₂"
  }
  return {{"quantities", q},
          {"conditions", c},
          {"steps", order},
          {"step_titles", titles},
          {"step_headings", headings}};
}

json pointReport(const sweep::Sweep &s) {
  const Study &study = s.study();
  // The point as every face computes it, computePoint (solvePoint for a design target): its values,
  // state and conditions, with the inputs outside their usual range flagged.
  const Report r = study.compute(0);
  const Inputs given = study.inputsAt(0);
  auto warning = [](Condition c, const std::string &message, json step, json input) {
    return json{{"condition", conditionName(c)}, {"message", message}, {"step", step}, {"input", input}};
  };
  json warnings = json::array();
  // Each input outside its usual range, in the library's words, for the page to show beside it.
  for (size_t k = 0; k < inputs().size(); ++k) {
    if (!r.unusual(k))
      continue;
    const InputInfo &i = inputs()[k];
    const std::optional<float> v =
        study.target() && study.target()->input == i.key ? inputValue(r.used(), k) : inputValue(given, k);
    if (v)
      warnings.push_back(warning(Condition::outside_usual_range, checkInput(k, *v).message, nullptr, i.key));
  }
  if (study.target()) {
    // The point at the solution of a design target: the library's search, not the steps one by one.
    for (const Warning &w : r.warnings())
      if (w.condition != Condition::outside_usual_range)
        warnings.push_back(warning(w.condition, w.message, nullptr, nullptr));
  } else {
    // The same steps taken one by one, to tell under which step each warning arose.
    Calculation c;
    size_t seen = 0;
    while (c.next() != Step::done) {
      const Step step = c.next();
      c.advance(given);
      const std::vector<Warning> &w = c.report().warnings();
      for (; seen < w.size(); ++seen)
        warnings.push_back(warning(w[seen].condition, w[seen].message, info(step).key, nullptr));
    }
  }
  json values = json::object(), printed = json::object(), used = json::object(), states = json::array();
  for (const QuantityInfo &q : quantities()) {
    values[std::string(q.key)] = r.computed(q.id) ? number(r[q.id]) : json(nullptr);
    if (r.printed(q.id) && r.computed(q.id)) {
      // The dialog's result line: F10.3.
      std::string text = formatF(r[q.id], 10, 3);
      text.erase(0, text.find_first_not_of(' '));
      printed[std::string(q.key)] = text;
    }
  }
  for (size_t k = 0; k < inputs().size(); ++k)
    used[std::string(inputs()[k].key)] = number(inputValue(r.used(), k));
  for (const ConditionInfo &c : conditions())
    if (r.has(c.id))
      states.push_back(c.name);
  json curve = nullptr;
  if (const auto &c = r.used().curve) {
    json u = json::array(), rh = json::array();
    for (float v : c->moisture())
      u.push_back(number(v));
    for (float v : c->humidity())
      rh.push_back(number(v));
    curve = {{"source", c->source()},
             {"moisture", u},
             {"humidity", rh},
             {"base", number(c->base())},
             {"warning", c->warning()}};
  }
  json out = {{"state", r.state()}, {"conditions", states}, {"warnings", warnings}, {"quantities", values},
              {"printed", printed}, {"inputs", used},       {"curve", curve}};
  if (const auto &t = study.target())
    out["solved"] = {{"input", t->input}, {"value", number(inputValue(r.used(), t->input))}};
  return out;
}

namespace {

/// Receives kalvo-sweep's CSV and sends it on at each flush, as it is or as JSON rows.
class StudyOutput : public std::streambuf {
public:
  StudyOutput(Format format, const std::function<bool(std::string_view)> &send)
      : format_(format), send_(send) {}

  /// Sends the end of the JSON, with `more` (",NAME:VALUE..."); false when it could not be sent.
  bool finish(const std::string &more = {}) { return format_ == Format::Csv || send_("]" + more + "}"); }
  size_t rows() const { return rows_; }

protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof())
      pending_ += static_cast<char>(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override {
    std::string out;
    size_t at = 0;
    for (size_t end; (end = pending_.find('\n', at)) != std::string::npos; at = end + 1) {
      if (format_ == Format::Json)
        line(std::string_view(pending_).substr(at, end - at), out);
      rows_ += header_ ? 1 : 0;
      header_ = true;
    }
    if (format_ == Format::Csv)
      out.assign(pending_, 0, at);
    pending_.erase(0, at);
    return out.empty() || send_(out) ? 0 : -1;
  }

private:
  /// The fields of a CSV line; a quoted field loses its quotes.
  static std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> f(1);
    bool quoted = false;
    for (size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (quoted && c == '"' && k + 1 < line.size() && line[k + 1] == '"')
        f.back() += line[++k];
      else if (c == '"')
        quoted = !quoted;
      else if (c == ',' && !quoted)
        f.emplace_back();
      else
        f.back() += c;
    }
    return f;
  }

  void line(std::string_view text, std::string &out) {
    std::vector<std::string> f = fields(text);
    if (!header_) {
      // "name [unit]" for each column.
      json names = json::array(), units = json::array();
      for (const std::string &column : f) {
        const size_t open = column.rfind(" [");
        names.push_back(column.substr(0, open));
        units.push_back(open == std::string::npos ? "" : column.substr(open + 2, column.size() - open - 3));
        text_.push_back(names.back() == "state" || names.back() == "curve");
      }
      out += "{\"columns\":" + dump(names) + ",\"units\":" + dump(units) + ",\"rows\":[";
      return;
    }
    json row = json::array();
    for (size_t k = 0; k < f.size(); ++k) {
      if (k < text_.size() && text_[k]) {
        row.push_back(f[k]);
      } else if (f[k].empty()) {
        row.push_back(nullptr);
      } else {
        double d = 0;
        const auto [end, ec] = std::from_chars(f[k].data(), f[k].data() + f[k].size(), d);
        row.push_back(ec == std::errc() && end == f[k].data() + f[k].size() ? decimal(d) : json(f[k]));
      }
    }
    out += (rows_ > 0 ? "," : "") + dump(row);
  }

  Format format_;
  const std::function<bool(std::string_view)> &send_;
  std::string pending_;
  std::vector<bool> text_; ///< the columns that hold text
  bool header_ = false;
  size_t rows_ = 0;
};

std::atomic<unsigned> chartNumber{0};

} // namespace

namespace {

/// The notes kalvo-sweep writes on stderr about rows of cases, without its name.
json caseNotes(const std::string &text) {
  json notes = json::array();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    notes.push_back(line.starts_with("kalvo-sweep: ") ? line.substr(13) : line);
  return notes;
}

/// runSweep with the cases' columns and notes, when the study has cases; the notes in `notes`.
void runRows(const sweep::Sweep &s, std::ostream &out, sweep::ChartData *chart, std::ostringstream &notes) {
  sweep::CaseRun *cases = s.cases().get();
  if (cases)
    cases->setNotes(&notes);
  sweep::runSweep(s, out, nullptr, cases ? nullptr : chart, cases);
  if (cases)
    cases->finish();
}

} // namespace

void sendStudy(const sweep::Sweep &s, Format format, const std::function<bool(std::string_view)> &send,
               size_t &rows) {
  StudyOutput buffer(format, send);
  std::ostream out(&buffer);
  std::ostringstream notes;
  try {
    runRows(s, out, nullptr, notes);
  } catch (...) {
    rows = buffer.rows();
    throw;
  }
  rows = buffer.rows();
  std::string more;
  if (const sweep::CaseRun *cases = s.cases().get())
    more =
        ",\"notes\":" + dump(caseNotes(notes.str())) + ",\"refused\":" + std::to_string(cases->refusedRows());
  if (!buffer.finish(more))
    throw sweep::OutputFailed("cannot send the rows", EPIPE);
}

namespace {

/// The calibration of a fit, as kalvo-sweep's --fit does it first; BadRequest when the rows cannot
/// be fitted (kalvo-sweep's reason, the input it names or "fit").
FitResult calibrated(sweep::Sweep &s) {
  try {
    return s.calibrate();
  } catch (const InputError &e) {
    throw BadRequest(e.what(), e.input().empty() ? "fit" : e.input());
  }
}

} // namespace

std::string fitAnswer(sweep::Sweep &s, bool csv) {
  const FitResult fit = calibrated(s);
  std::string rows;
  const std::function<bool(std::string_view)> collect = [&rows](std::string_view d) {
    rows += d;
    return true;
  };
  size_t count = 0;
  sendStudy(s, csv ? Format::Csv : Format::Json, collect, count);
  if (csv)
    return rows;
  json values = json::array();
  for (const FitResult::Value &v : fit.values)
    values.push_back({{"input", v.key},
                      {"value", number(v.value)},
                      {"standard_error", std::isfinite(v.standard_error) ? json(v.standard_error) : json()},
                      {"low95", std::isfinite(v.low95) ? json(v.low95) : json()},
                      {"high95", std::isfinite(v.high95) ? json(v.high95) : json()},
                      {"at_bound", v.at_bound}});
  const sweep::CaseRun &cases = *s.cases();
  json measured = json::array(), predicted = json::array();
  for (float v : cases.measured())
    measured.push_back(number(v));
  for (float v : cases.predicted())
    predicted.push_back(number(v));
  const json answer = {
      {"fit",
       {{"values", values},
        {"quantity", fit.quantity},
        {"rows", fit.rows},
        {"used", fit.used},
        {"not_ok", fit.not_ok},
        {"not_measured", fit.not_measured},
        {"rms", fit.rms},
        {"largest", fit.largest},
        {"largest_row", fit.largest_row + 1},
        {"converged", fit.converged},
        {"evaluations", fit.evaluations}}},
      {"summary", fit.summary()},
      {"parity", {{"quantity", fit.quantity}, {"measured", measured}, {"predicted", predicted}}}};
  // The rows' JSON object, with the fit's fields before its own.
  std::string text = dump(answer);
  text.pop_back();
  return text + "," + rows.substr(1);
}

std::string studyChart(sweep::Sweep &s, bool png, const std::string &folder) {
  sweep::Options opt = s.options();
  if (const auto &c = s.study().base().curve)
    opt.curveFile = c->source(); // named in the chart's conditions, as kalvo-sweep names its file
  opt.plot = folder + "/chart-" + std::to_string(chartNumber++) + (png ? ".png" : ".svg");
  std::string why;
  // As plotChart and plotParity draw them; a chart with no point to draw is the request's doing.
  if (s.cases()) {
    if (opt.measuredQuantity.empty())
      throw BadRequest("the chart of cases draws measured against predicted: it needs \"measured\"",
                       "measured");
    const std::string fitted = opt.fit.empty() ? std::string() : chart::fittedText(calibrated(s));
    std::ostringstream csv, notes;
    runRows(s, csv, nullptr, notes);
    const sweep::CaseRun &cases = *s.cases();
    chart::ParityChart c;
    if (!sweep::parityChart(
            opt, sweep::ParityData{cases.measured(), cases.predicted(), cases.notOk(), fitted}, c, why))
      throw BadRequest(why, "measured");
    if (chart::drawFile(c, opt.plot, why) != chart::DrawResult::Written)
      throw std::runtime_error(why);
  } else {
    if (s.study().axes().empty())
      throw BadRequest("a chart needs at least one axis in vary", "vary");
    sweep::ChartData chart;
    std::ostringstream csv;
    sweep::runSweep(s, csv, nullptr, &chart);
    chart::LineChart c;
    if (!sweep::sweepChart(opt, chart, c, why))
      throw BadRequest(why, "y");
    if (chart::drawFile(c, opt.plot, why) != chart::DrawResult::Written)
      throw std::runtime_error(why);
  }
  std::ifstream in(opt.plot, std::ios::binary);
  std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(opt.plot.c_str());
  return picture;
}

} // namespace kalvo::web
