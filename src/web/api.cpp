#include "web/api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "chart/study.h"
#include "chart/text.h"
#include "csv/table.h"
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
  return std::isfinite(v) ? decimal(decimalValue(v)) : json(nullptr);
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

/// The text of a value of the request, as the dialog's number forms read it: a text as it is, a
/// number as JSON writes it. Throws BadRequest for anything else.
std::string valueText(const json &v, const std::string &what, const std::string &input) {
  if (v.is_string())
    return v.get<std::string>();
  if (v.is_number())
    return v.dump();
  throw BadRequest(what + " must be a number, or a number as text", input);
}

/// A number of the request (the target's value, a bracket's end, a bound of a fit).
float numberOf(const json &v, const std::string &what, const std::string &input) {
  try {
    return readNumber(valueText(v, what, input));
  } catch (const InputError &e) {
    throw BadRequest(e.what(), input);
  }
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
  if (kind != Kind::Point && name == "decimal_comma")
    return true;
  if (kind == Kind::Cases || kind == Kind::Fit)
    return name == "cases" || name == "measured" || name == "map" || name == "time" ||
           (kind == Kind::Fit &&
            (name == "fit" || name == "steady" || name == "where" || name == "residuals_against"));
  if (kind == Kind::Point)
    return false;
  if (kind == Kind::Tornado)
    return name == "sensitivity" || name == "y" || name == "decimal_comma";
  if (name == "vary" || name == "y")
    return true;
  return kind == Kind::Solve &&
         (name == "target" || name == "solve" || name == "tolerance" || name == "confidence" ||
          name == "uncertain" || name == "samples" || name == "seed");
}

/// The fields each endpoint reads, for the reason that refuses another.
const char *fieldsOf(Kind kind) {
  switch (kind) {
  case Kind::Point:
    return "inputs, curve";
  case Kind::Sweep:
    return "inputs, curve, vary, y, decimal_comma";
  case Kind::Solve:
    return "inputs, curve, vary, y, target, solve, tolerance, confidence, uncertain, samples, seed, "
           "decimal_comma";
  case Kind::Cases:
    return "inputs, curve, cases, measured, map, time, decimal_comma";
  case Kind::Tornado:
    return "inputs, curve, sensitivity, y, decimal_comma";
  case Kind::Fit:
    break;
  }
  return "inputs, curve, cases, measured, map, time, fit, steady, where, residuals_against, decimal_comma";
}

/// The rows of cases of a request: {"name", "text"} holds them as a CSV file would, and {"name",
/// "columns": [...], "rows": [[...], ...]} as JSON rows, each field a number (as JSON writes it), a
/// text or null (empty), numbered as the lines of a file whose header is line 1.
std::shared_ptr<const CaseSheet> casesOf(const json &c) {
  if (!c.is_object() || (c.contains("name") && !c["name"].is_string()))
    throw BadRequest(
        "cases must be an object: {\"name\", \"text\"} of a CSV file, or {\"columns\", \"rows\"}", "cases");
  const std::string name = c.value("name", std::string("cases"));
  if (c.contains("text")) {
    if (!c["text"].is_string())
      throw BadRequest("the text of the cases must be a text, as a CSV file holds it", "cases");
    std::istringstream in(c["text"].get<std::string>());
    csv::Table table;
    std::string why;
    if (!csv::readTable(in, name, table, why)) // named as kalvo-sweep names its file
      throw BadRequest(why, "cases");
    return csv::caseSheet(std::move(table), name);
  }
  if (!c.contains("columns") || !c["columns"].is_array() || !c.contains("rows") || !c["rows"].is_array())
    throw BadRequest("cases of JSON rows need \"columns\", the names, and \"rows\", an array of rows",
                     "cases");
  auto fieldsOf = [](const json &fields, const std::string &what) {
    if (!fields.is_array())
      throw BadRequest(what + " must be an array of fields", "cases");
    std::vector<std::string> text;
    for (const json &f : fields) {
      if (f.is_string())
        text.push_back(f.get<std::string>());
      else if (f.is_number())
        text.push_back(f.dump());
      else if (f.is_null())
        text.emplace_back();
      else
        throw BadRequest("a field of " + what + " must be a number, a text or null", "cases");
    }
    return text;
  };
  auto sheet = std::make_shared<CaseSheet>(fieldsOf(c["columns"], "the columns"), name);
  std::vector<std::string_view> views;
  for (size_t r = 0; r < c["rows"].size(); ++r) {
    const std::vector<std::string> row = fieldsOf(c["rows"][r], "row " + std::to_string(r + 1));
    views.assign(row.begin(), row.end());
    sheet->add(views, r + 2);
  }
  return sheet;
}

/// The field of the body a part of the request is given by, as a reason names it.
std::string fieldOf(RequestPart part) {
  switch (part) {
  case RequestPart::input:
    return "\"inputs\"";
  case RequestPart::vary:
    return "\"vary\"";
  case RequestPart::target:
    return "\"target\"";
  case RequestPart::solve:
    return "\"solve\"";
  case RequestPart::tolerance:
    return "\"tolerance\"";
  case RequestPart::measured:
    return "\"measured\"";
  case RequestPart::fit:
    return "\"fit\"";
  case RequestPart::y:
    return "\"y\"";
  case RequestPart::curve:
    return "\"curve\"";
  case RequestPart::map:
    return "\"map\"";
  case RequestPart::steady:
    return "\"steady\"";
  case RequestPart::where:
    return "\"where\"";
  case RequestPart::time:
    return "\"time\"";
  case RequestPart::residuals:
    return "\"residuals_against\"";
  case RequestPart::confidence:
    return "\"confidence\"";
  case RequestPart::uncertain:
    return "\"uncertain\"";
  case RequestPart::samples:
    return "\"samples\"";
  case RequestPart::seed:
    return "\"seed\"";
  case RequestPart::sensitivity:
    return "\"sensitivity\"";
  default:
    return "\"cases\"";
  }
}

/// A part of a plant log: the map, the time, a steady rule, a condition, the residuals' chart.
bool ofLog(RequestPart part) {
  return part == RequestPart::map || part == RequestPart::steady || part == RequestPart::where ||
         part == RequestPart::time || part == RequestPart::residuals;
}

/// The library's refusal of a request in the words of the body: the fields it concerns, and the
/// rows of cases by their name, as kalvo-sweep names its file.
std::string reasonOf(const RequestError &e, const std::string &rows) {
  using Part = RequestPart;
  const std::string &k = e.input();
  const Part part = e.part(), other = e.other();
  if (ofLog(part)) {
    switch (e.rule()) {
    case RequestRule::both:
      return k + " is both mapped (\"map\") and " +
             (other == Part::fit ? "fitted (\"fit\")" : "given (\"inputs\")");
    case RequestRule::needs:
      return fieldOf(part) + " needs " +
             (other == Part::cases      ? std::string("\"cases\"")
              : other == Part::measured ? std::string("\"measured\": it keeps rows for the fit")
              : other == Part::time     ? std::string("\"time\" for a window in time")
                                        : std::string("\"fit\": the residuals are a fit's"));
    case RequestRule::no_column:
    case RequestRule::ambiguous:
      return rows + e.what() + " (" + fieldOf(part) + ")";
    case RequestRule::refused:
      return (part == Part::map && !e.name().empty() ? rows : fieldOf(part) + ": ") + e.what();
    default:
      return fieldOf(part) + ": " + e.what();
    }
  }
  if (part == Part::spray) // the library's words, which name the input and how it is given
    return e.what();
  switch (e.rule()) {
  case RequestRule::refused:
  case RequestRule::unknown:
  case RequestRule::twice:
    if (part == Part::cases)
      return rows + e.what();
    if (part != Part::input)
      return fieldOf(part) + ": " + e.what();
    break;
  case RequestRule::both:
    if (part == Part::cases)
      return rows + k + " is both a column of the file and " +
             (other == Part::fit ? "fitted (\"fit\")" : "given (\"inputs\")");
    return k + " is both fixed (\"inputs\") and " +
           (part == Part::vary    ? "varied"
            : part == Part::solve ? "solved for"
            : part == Part::fit   ? "fitted"
                                  : "uncertain") +
           " (" + fieldOf(part) + ")";
  case RequestRule::needs:
    if (part == Part::cases && other == Part::input)
      return rows + e.what();
    if (part == Part::confidence)
      return "\"confidence\": " + std::string(e.what());
    if (other == Part::curve)
      return (part == Part::vary ? "varying " + k : "\"" + k + "\"") +
             " needs \"curve\" (the hygroscopic case)";
    if (part == Part::fit && other == Part::measured)
      return "\"fit\" needs \"measured\": the quantity to fit and its column";
    if (part == Part::chart && other == Part::measured)
      return "the chart of cases draws measured against predicted: it needs \"measured\"";
    if (part == Part::chart)
      return "a chart needs at least one axis in vary";
    break;
  case RequestRule::no_column:
    return rows + "no column is called '" + printable(e.name()) + "' (\"measured\")";
  case RequestRule::column_input:
    return rows + e.what();
  default:
    break;
  }
  return e.what();
}

/// A refusal of the library as the API answers it: the reason in the body's words and the part of
/// the body it concerns.
BadRequest refusal(const InputError &e, const StudyRequest &r) {
  const std::string rows = r.case_rows ? printableName(r.case_rows->source()) + ": " : std::string();
  const auto *q = dynamic_cast<const RequestError *>(&e);
  if (q == nullptr)
    return BadRequest(e.what(), !e.input().empty() || !r.cases ? e.input() : "cases");
  const std::string why = reasonOf(*q, rows);
  switch (q->part()) {
  case RequestPart::input:
  case RequestPart::vary:
    return BadRequest(why, e.input());
  case RequestPart::target:
  case RequestPart::solve:
  case RequestPart::tolerance:
    return BadRequest(why, "target");
  case RequestPart::cases:
  case RequestPart::measured:
    return BadRequest(why, "cases");
  case RequestPart::fit:
    return BadRequest(why, "fit");
  case RequestPart::y:
    return BadRequest(why, "y");
  case RequestPart::curve:
    return BadRequest(why, "curve");
  case RequestPart::map:
    return BadRequest(why, "map");
  case RequestPart::steady:
    return BadRequest(why, "steady");
  case RequestPart::where:
    return BadRequest(why, "where");
  case RequestPart::time:
    return BadRequest(why, "time");
  case RequestPart::residuals:
    return BadRequest(why, "residuals_against");
  case RequestPart::confidence:
  case RequestPart::uncertain:
  case RequestPart::samples:
  case RequestPart::seed:
    return BadRequest(why, e.input().empty() ? fieldOf(q->part()).substr(1, fieldOf(q->part()).size() - 2)
                                             : e.input());
  case RequestPart::chart:
    return BadRequest(why, q->other() == RequestPart::measured ? "measured" : "vary");
  case RequestPart::spray:
    return BadRequest(why, "spray");
  case RequestPart::sensitivity:
    return BadRequest(why, e.input().empty() ? "sensitivity" : e.input());
  default:
    return BadRequest(why, "");
  }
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

namespace {

/// "inputs": {KEY: VALUE, ...}, each value a number or a number as text; null: not given.
void readInputs(const json &in, StudyRequest &r) {
  if (!in.is_object())
    throw BadRequest("inputs must be an object of input names and values", "");
  for (const auto &[key, value] : in.items()) {
    if (key == "spray" && !value.is_null()) { // "rosin-rammler:D63:N", which the library reads
      if (!value.is_string())
        throw BadRequest("input spray must be text, rosin-rammler:D63:N or log-normal:D50:SIGMA", "spray");
      r.spray = value.get<std::string>();
      continue;
    }
    if (findInput(key) == nullptr)
      noSuchInput(key);
    if (value.is_null())
      continue; // not given
    try {
      r.inputs.push_back({key, readValue(key, valueText(value, "input " + key, key))});
    } catch (const InputError &e) {
      throw BadRequest(e.what(), key);
    }
  }
}

/// "vary": [{"input", "values"}, ...], the values "start:stop:count" or a list.
void readAxes(const json &vary, StudyRequest &r) {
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
      for (const json &v : axis["values"]) {
        if (!values.empty())
          values += ',';
        values += valueText(v, "a value of " + key, key);
      }
    } else {
      values = valueText(axis["values"], "the values of " + key, key);
    }
    try {
      r.vary.push_back(readAxis(key, values));
    } catch (const InputError &e) {
      throw BadRequest(e.what(), key);
    }
  }
}

/// "confidence", "uncertain", "samples" and "seed" of a guarantee: the confidence the target is met
/// with over the samples of uncertain inputs.
void readGuarantee(const json &body, StudyRequest &r) {
  if (body.contains("confidence") && !body["confidence"].is_null())
    r.confidence = numberOf(body["confidence"], "the confidence", "confidence");
  if (body.contains("uncertain") && !body["uncertain"].is_null()) {
    const json &u = body["uncertain"];
    if (!u.is_object())
      throw BadRequest("uncertain is an object of inputs and their distributions, {\"bsorb\": "
                       "\"normal:0.5:0.05\"}",
                       "uncertain");
    for (const auto &[key, d] : u.items()) {
      if (findInput(key) == nullptr)
        noSuchInput(key);
      if (!d.is_string())
        throw BadRequest("the distribution of " + key + " is a text, e.g. \"normal:0.5:0.05\"", key);
      try {
        r.uncertain.push_back({key, Distribution::parse(d.get<std::string>())});
      } catch (const InputError &e) {
        throw BadRequest(key + ": " + e.what(), key);
      }
    }
  }
  for (const char *name : {"samples", "seed"})
    if (body.contains(name) && !body[name].is_null()) {
      const json &n = body[name];
      if (!n.is_number_unsigned() ||
          (std::string(name) == "samples" &&
           (n.get<std::uint64_t>() < 1 || n.get<std::uint64_t>() > Sampling::max_samples)))
        throw BadRequest(std::string(name) == "samples"
                             ? "samples is a whole number from 1 to " + std::to_string(Sampling::max_samples)
                             : std::string("seed is a whole number from 0 to 18446744073709551615"),
                         name);
      if (std::string(name) == "samples")
        r.samples = n.get<size_t>();
      else
        r.seed = n.get<std::uint64_t>();
    }
}

/// "sensitivity" of a tornado: "all" (every real input with a value, 10 % either side), "plant"
/// (every input over the variation typical of an operating plant), or an array of inputs, each
/// its key (10 % either side) or {"input": KEY, "low": NUMBER, "high": NUMBER}.
void readSensitivity(const json &body, StudyRequest &r) {
  const char *form =
      "sensitivity is \"all\", \"plant\" or an array of inputs, each \"KEY\" or {\"input\": KEY, "
      "\"low\": NUMBER, \"high\": NUMBER}";
  if (!body.contains("sensitivity") || body["sensitivity"].is_null())
    throw BadRequest("a tornado needs \"sensitivity\": \"all\", \"plant\" or an array of inputs",
                     "sensitivity");
  const json &s = body["sensitivity"];
  if (s.is_string()) {
    const std::string all = s.get<std::string>();
    if (all != "all" && all != "plant")
      throw BadRequest(form, "sensitivity");
    (all == "all" ? r.sensitivity_all : r.sensitivity_plant) = true;
    return;
  }
  if (!s.is_array())
    throw BadRequest(form, "sensitivity");
  for (const json &item : s) {
    const json key = item.is_object() ? item.value("input", json()) : item;
    if (!key.is_string() || (item.is_object() && (!item.contains("low") || !item.contains("high"))))
      throw BadRequest(form, "sensitivity");
    const std::string k = key.get<std::string>();
    if (findInput(k) == nullptr)
      noSuchInput(k);
    SensitivityInput in{k};
    if (item.is_object()) {
      in.low = numberOf(item["low"], "the low bound of " + k, k);
      in.high = numberOf(item["high"], "the high bound of " + k, k);
    }
    r.sensitivity.push_back(std::move(in));
  }
}

/// "target": {"quantity", "value", "direction"}, "solve": {"input", "low", "high"}, "tolerance" of
/// /api/solve, and a guarantee's parts.
void readTarget(const json &body, StudyRequest &r) {
  if (!body.contains("target") || !body.contains("solve"))
    throw BadRequest("a design target needs \"target\": {\"quantity\", \"value\"} and \"solve\": {\"input\", "
                     "\"low\", \"high\"}",
                     "target");
  const json &t = body["target"], &s = body["solve"];
  if (!t.is_object() || !t.contains("quantity") || !t["quantity"].is_string() || !t.contains("value") ||
      (t.contains("direction") && !t["direction"].is_null() && !t["direction"].is_string()))
    throw BadRequest("target is {\"quantity\": NAME, \"value\": NUMBER}, with a confidence also "
                     "\"direction\": \"<=\" or \">=\"",
                     "target");
  if (!s.is_object() || !s.contains("input") || !s["input"].is_string() || !s.contains("low") ||
      !s.contains("high"))
    throw BadRequest("solve is {\"input\": NAME, \"low\": NUMBER, \"high\": NUMBER}", "target");
  r.target =
      QuantityValue{t["quantity"].get<std::string>(), numberOf(t["value"], "the target's value", "target")};
  if (t.contains("direction") && !t["direction"].is_null()) {
    const std::string d = t["direction"].get<std::string>();
    if (d != "=" && d != "<=" && d != ">=")
      throw BadRequest("the target's direction is \"<=\", \">=\" or \"=\", not '" + printable(d) + "'",
                       "target");
    r.target->comparison = d == "<="   ? Comparison::at_most
                           : d == ">=" ? Comparison::at_least
                                       : Comparison::equals;
  }
  r.solve = Bracket{s["input"].get<std::string>(), numberOf(s["low"], "the bracket's low end", "target"),
                    numberOf(s["high"], "the bracket's high end", "target")};
  if (body.contains("tolerance") && !body["tolerance"].is_null())
    r.tolerance = numberOf(body["tolerance"], "the tolerance", "target");
  readGuarantee(body, r);
}

/// "map": {INPUT: COLUMN}, "time": COLUMN, and for a fit "steady" and "where" (a text or an array
/// of texts, as kalvo-sweep's options take them: "tgin:3:2", "status=OK") and "residuals_against":
/// NAME, which asks the residuals against it in the answer.
void readLog(const json &body, Kind kind, StudyRequest &r) {
  if (body.contains("map") && !body["map"].is_null()) {
    if (!body["map"].is_object())
      throw BadRequest("map is {INPUT: COLUMN, ...}, e.g. {\"tgin\": \"FGD_TI101.PV\"}", "map");
    for (const auto &[input, column] : body["map"].items()) {
      if (!column.is_string())
        throw BadRequest("map is {INPUT: COLUMN, ...}: the column of " + printable(input) + " must be a text",
                         "map");
      try {
        r.column_map.push_back(readColumnMapping(input + "=" + column.get<std::string>()));
      } catch (const InputError &e) {
        throw BadRequest(e.what(), "map");
      }
    }
  }
  auto text = [&](const char *name) -> std::optional<std::string> {
    if (!body.contains(name) || body[name].is_null())
      return std::nullopt;
    if (!body[name].is_string())
      throw BadRequest(std::string(name) + " must be a text", name);
    return body[name].get<std::string>();
  };
  if (const auto t = text("time"))
    r.time_column = *t;
  if (kind != Kind::Fit)
    return;
  for (const char *name : {"steady", "where"}) {
    if (!body.contains(name) || body[name].is_null())
      continue;
    const json list = body[name].is_string() ? json::array({body[name]}) : body[name];
    if (!list.is_array())
      throw BadRequest(std::string(name) + " is a text or an array of texts", name);
    for (const json &item : list) {
      if (!item.is_string())
        throw BadRequest(std::string(name) + " is a text or an array of texts", name);
      try {
        if (std::string_view(name) == "steady")
          r.steady.push_back(readSteadyRule(item.get<std::string>()));
        else
          r.where.push_back(readRowCondition(item.get<std::string>()));
      } catch (const InputError &e) {
        throw BadRequest(e.what(), name);
      }
    }
  }
  if (const auto against = text("residuals_against")) {
    r.residuals_against = *against;
    r.chart = true; // the answer carries the residuals to draw
  }
}

/// "cases", "measured" and (for a fit) "fit" of /api/cases and /api/fit.
void readCases(const json &body, Kind kind, StudyRequest &r) {
  if (!body.contains("cases"))
    throw BadRequest(
        "the body needs \"cases\": {\"name\", \"text\"} of a CSV file, or {\"columns\", \"rows\"}", "cases");
  r.cases = true;
  r.case_rows = casesOf(body["cases"]);
  if (body.contains("measured") && !body["measured"].is_null()) {
    const json &m = body["measured"];
    if (!m.is_object() || !m.contains("quantity") || !m["quantity"].is_string() || !m.contains("column") ||
        !m["column"].is_string())
      throw BadRequest("measured is {\"quantity\": NAME, \"column\": the column of the cases}", "measured");
    r.measured = MeasuredColumn{m["quantity"].get<std::string>(), m["column"].get<std::string>()};
  }
  readLog(body, kind, r);
  if (kind != Kind::Fit)
    return;
  const json fit = body.contains("fit") && body["fit"].is_object() ? json::array({body["fit"]})
                                                                   : body.value("fit", json());
  if (!fit.is_array() || fit.empty())
    throw BadRequest("fit is {\"input\": NAME, \"low\": NUMBER, \"high\": NUMBER}, or a list of two", "fit");
  for (const json &f : fit) {
    if (!f.is_object() || !f.contains("input") || !f["input"].is_string() || !f.contains("low") ||
        !f.contains("high"))
      throw BadRequest("fit is {\"input\": NAME, \"low\": NUMBER, \"high\": NUMBER}, or a list of two",
                       "fit");
    r.fit.push_back({f["input"].get<std::string>(), numberOf(f["low"], "the low bound of the fit", "fit"),
                     numberOf(f["high"], "the high bound of the fit", "fit")});
  }
}

} // namespace

StudyRequest readRequest(std::string_view text, Kind kind, CurveUploads &curves, bool chart) {
  const json body = parseBody(text);
  if (!body.is_object())
    throw BadRequest("the body must be a JSON object", "");
  for (const auto &[name, value] : body.items())
    if (!knownField(name, kind))
      throw BadRequest(
          "the body has no field '" + printable(name) + "' here (the fields are " + fieldsOf(kind) + ")", "");
  StudyRequest r;
  r.jobs = 1; // the server's workers bound the threads
  r.chart = chart;
  if (body.contains("curve") && !body["curve"].is_null())
    r.curve = readCurve(body["curve"], curves);
  if (body.contains("inputs"))
    readInputs(body["inputs"], r);
  if (body.contains("vary"))
    readAxes(body["vary"], r);
  if (kind == Kind::Solve)
    readTarget(body, r);
  if (kind == Kind::Tornado)
    readSensitivity(body, r);
  if (body.contains("y") && !body["y"].is_null()) {
    if (!body["y"].is_string())
      throw BadRequest("y must be the name of a quantity or an input", "y");
    r.y = body["y"].get<std::string>();
  }
  if (kind == Kind::Cases || kind == Kind::Fit)
    readCases(body, kind, r);
  if (body.contains("decimal_comma") && !body["decimal_comma"].is_null()) {
    if (!body["decimal_comma"].is_boolean())
      throw BadRequest("decimal_comma is true or false: CSV with ';' between fields and a decimal comma",
                       "decimal_comma");
    r.decimal_comma = body["decimal_comma"].get<bool>();
  }
  return r;
}

std::unique_ptr<StudyRun> prepareStudy(StudyRequest request) {
  std::unique_ptr<StudyRun> s;
  try {
    s = std::make_unique<StudyRun>(request);
  } catch (const InputError &e) {
    throw refusal(e, request);
  }
  const size_t cost = request.cost();
  if (request.confidence) {
    if (cost > MAX_GUARANTEE_COST)
      throw BadRequest("the guarantee asks " + std::to_string(cost) + " point computations (" +
                           std::to_string(s->size()) + " points, each " +
                           std::to_string(StudyRequest::GUARANTEE_PASSES) +
                           " passes over the samples and a design target); a request may ask " +
                           std::to_string(MAX_GUARANTEE_COST) + ", and kalvo-sweep any number",
                       "samples");
    return s;
  }
  if (!request.fit.empty()) {
    if (cost > MAX_FIT_COST)
      throw BadRequest("the calibration may ask " + std::to_string(cost) + " point computations (" +
                           std::to_string(s->size()) + " rows, each counted " + std::to_string(FIT_PASSES) +
                           " times for one input fitted, four times as often for two); a request may ask " +
                           std::to_string(MAX_FIT_COST) + ", and kalvo-sweep any number",
                       "cases");
    return s;
  }
  if (cost > MAX_COST)
    throw BadRequest(
        "the study asks " + std::to_string(cost) + " point computations (" + std::to_string(s->size()) +
            " rows; a row of a design target counts " + std::to_string(TARGET_COST) +
            ", a hygroscopic point one per 1000 subintervals and one more per million subintervals "
            "times curve points); a request may ask " +
            std::to_string(MAX_COST) + ", and kalvo-sweep any number",
        request.cases ? "cases" : "vary");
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
            {"guarantee_point_computations", MAX_GUARANTEE_COST},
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

json pointReport(const StudyRun &s) {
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

/// The rows as the library writes them, sent on at each block.
class Sender : public RowSink {
public:
  explicit Sender(const std::function<bool(std::string_view)> &send) : send_(send) {}
  void write(std::string_view text) override { pending_ += text; }
  void flush(size_t done) override {
    if (!pending_.empty() && !send_(pending_))
      throw SendFailed("cannot send the rows");
    pending_.clear();
    rows_ = done;
  }
  size_t rows() const { return rows_; }

private:
  const std::function<bool(std::string_view)> &send_;
  std::string pending_;
  size_t rows_ = 0;
};

/// Rows nobody reads, of a study whose chart is wanted.
class Discard : public RowSink {
public:
  void write(std::string_view) override {}
};

std::atomic<unsigned> chartNumber{0};

/// The calibration of a fit, as kalvo-sweep's --fit does it first; BadRequest when the rows cannot
/// be fitted (the library's reason, the input it names or "fit").
const FitResult &calibrated(StudyRun &s) {
  try {
    return s.calibrate();
  } catch (const InputError &e) {
    throw BadRequest(e.what(), e.input().empty() ? "fit" : e.input());
  }
}

} // namespace

RowsWritten sendStudy(const StudyRun &s, Format format, const std::function<bool(std::string_view)> &send,
                      size_t &rows) {
  Sender sink(send);
  try {
    const RowsWritten written = writeRows(s, format == Format::Csv ? RowFormat::csv : RowFormat::json, sink);
    rows = sink.rows();
    return written;
  } catch (...) {
    rows = sink.rows();
    throw;
  }
}

std::string fitAnswer(StudyRun &s, bool csv) {
  const FitResult &fit = calibrated(s);
  std::string rows;
  const std::function<bool(std::string_view)> collect = [&rows](std::string_view d) {
    rows += d;
    return true;
  };
  // The values residuals_against asks, gathered as the rows are computed.
  const Column *against =
      s.request().residuals_against.empty() ? nullptr : findColumn(s.request().residuals_against);
  std::vector<float> againstValues(against ? s.size() : 0, std::numeric_limits<float>::quiet_NaN());
  Sender sink(collect);
  const RowsWritten written =
      writeRows(s, csv ? RowFormat::csv : RowFormat::json, sink, [&](size_t k, const Report &r) {
        if (against)
          againstValues[k] = columnValue(r, *against).value_or(std::numeric_limits<float>::quiet_NaN());
      });
  if (csv)
    return rows;
  json values = json::array();
  for (const FitResult::Value &v : fit.values)
    values.push_back({{"input", v.key},
                      {"value", number(v.value)},
                      {"standard_error", std::isfinite(v.standard_error) ? json(v.standard_error) : json()},
                      {"low95", std::isfinite(v.low95) ? json(v.low95) : json()},
                      {"high95", std::isfinite(v.high95) ? json(v.high95) : json()},
                      {"at_bound", v.at_bound},
                      {"scale", v.scale},
                      {"undetermined", v.undetermined}});
  json measured = json::array(), predicted = json::array();
  for (float v : s.measured())
    measured.push_back(number(v));
  for (float v : written.predicted)
    predicted.push_back(number(v));
  json leftOut = json::array();
  for (const auto &[why, count] : fit.left_out)
    leftOut.push_back({{"reason", why}, {"rows", count}});
  // The residuals of each row (null where a row has none), what each is drawn against (the row's
  // time, its number), why a row is left out of the fit, and the values of the input or quantity
  // asked by residuals_against: as kalvo-sweep's charts of the residuals draw them.
  json residual = json::array(), times = json::array(), why = json::array();
  for (size_t k = 0; k < written.predicted.size(); ++k) {
    const float m = k < s.measured().size() ? s.measured()[k] : std::numeric_limits<float>::quiet_NaN();
    const float p = written.predicted[k];
    residual.push_back(std::isfinite(m) && std::isfinite(p)
                           ? number(static_cast<float>(static_cast<double>(m) - p))
                           : json());
    why.push_back(s.leftOut(k));
  }
  for (double t : s.times())
    times.push_back(std::isfinite(t) ? json(t) : json());
  json residuals = {{"residual", residual}, {"left_out", why}, {"time", s.times().empty() ? json() : times}};
  if (against) {
    json values = json::array();
    for (float v : againstValues)
      values.push_back(number(v));
    residuals["against"] = {{"key", s.request().residuals_against}, {"values", values}};
  }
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
        {"mean_residual", fit.mean_residual},
        {"mean_low95", fit.mean_low95},
        {"mean_high95", fit.mean_high95},
        {"bias", fit.bias},
        {"correlation", std::isfinite(fit.correlation(0, 1)) ? json(fit.correlation(0, 1)) : json()},
        {"left_out", leftOut},
        {"converged", fit.converged},
        {"evaluations", fit.evaluations}}},
      {"summary", fit.summary()},
      {"notes_on_columns", s.columnNotes()},
      {"parity", {{"quantity", fit.quantity}, {"measured", measured}, {"predicted", predicted}}},
      {"residuals", residuals}};
  // The rows' JSON object, with the fit's fields before its own.
  std::string text = dump(answer);
  text.pop_back();
  return text + "," + rows.substr(1);
}

std::string tornadoAnswer(const StudyRun &s, bool csv) {
  Sensitivity t;
  try {
    t = s.tornado();
  } catch (const InputError &e) {
    throw BadRequest(e.what(), e.input().empty() ? "sensitivity" : e.input());
  }
  if (csv)
    return tornadoCsv(t, s.request().decimal_comma);
  // A value of the quantity as the CSV writes it: the float it is stored as, null where none.
  auto value = [](double v) {
    return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max()
               ? number(static_cast<float>(v))
               : json(nullptr);
  };
  const QuantityInfo &q = *findQuantity(t.quantity);
  json rows = json::array();
  for (const SensitivityRow &r : t.rows) {
    const InputInfo &in = *findInput(r.key);
    rows.push_back({{"input", r.key},
                    {"meaning", in.meaning},
                    {"unit", in.unit},
                    {"unit_text", chart::unitText(in.unit)},
                    {"base", number(r.base)},
                    {"low", number(r.low)},
                    {"high", number(r.high)},
                    {"y_low", value(r.y_low)},
                    {"y_high", value(r.y_high)},
                    {"change", value(r.change)},
                    {"derivative", value(r.derivative)},
                    {"elasticity", value(r.elasticity)},
                    {"state_low", r.at_low.state()},
                    {"state_high", r.at_high.state()}});
  }
  return dump({{"quantity", t.quantity},
               {"label", q.label},
               {"unit", q.unit},
               {"unit_text", chart::unitText(q.unit)},
               {"y_base", value(t.y_base)},
               {"base_state", t.base.state()},
               {"rows", rows}});
}

std::string studyChart(StudyRun &s, bool png, const std::string &folder) {
  const std::string file = folder + "/chart-" + std::to_string(chartNumber++) + (png ? ".png" : ".svg");
  std::string why;
  Discard rows;
  // As kalvo-sweep draws them; a chart with no point to draw is the request's doing.
  if (s.kind() == StudyKind::guarantee) {
    chart::StudyValues values(s);
    const RowsWritten written =
        writeRows(s, RowFormat::csv, rows, [&values](size_t k, const Report &r) { values.collect(k, r); });
    chart::LineChart c;
    if (!chart::guaranteeChart(s, values, written, c, why))
      throw BadRequest(why, "vary");
    if (chart::drawFile(c, file, why) != chart::DrawResult::Written)
      throw std::runtime_error(why);
  } else if (s.kind() == StudyKind::cases) {
    if (!s.request().fit.empty())
      calibrated(s);
    chart::ParityChart c;
    if (!chart::parityChart(s, writeRows(s, RowFormat::csv, rows), c, why))
      throw BadRequest(why, "measured");
    if (chart::drawFile(c, file, why) != chart::DrawResult::Written)
      throw std::runtime_error(why);
  } else {
    chart::StudyValues values(s);
    writeRows(s, RowFormat::csv, rows, [&values](size_t k, const Report &r) { values.collect(k, r); });
    chart::LineChart c;
    if (!chart::studyChart(s, values, c, why))
      throw BadRequest(why, "y");
    if (chart::drawFile(c, file, why) != chart::DrawResult::Written)
      throw std::runtime_error(why);
  }
  std::ifstream in(file, std::ios::binary);
  std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(file.c_str());
  return picture;
}

} // namespace kalvo::web
