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

#include "driver/console.h"
#include "sweep/plot.h"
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

std::string_view stepName(Step s) {
  switch (s) {
  case Step::gas:
    return "gas";
  case Step::drying:
    return "drying";
  case Step::diffusion:
    return "diffusion";
  case Step::drying_time:
    return "drying_time";
  case Step::conversion:
    return "conversion";
  case Step::plant:
    return "plant";
  case Step::emission:
    return "emission";
  case Step::done:
    break;
  }
  return "done";
}

/// One input of the table as JSON. The page shows beside each field what this gives; a range
/// that the table gains later is added here, and the page shows it (page/app.js, usualRange).
json inputJson(const InputInfo &i) {
  return {{"key", i.key},
          {"unit", i.unit},
          {"meaning", i.meaning},
          {"default", i.default_text},
          {"required", i.required},
          {"integer", i.integer},
          {"hygroscopic", i.hygroscopic},
          {"physical", i.physical},
          {"plant", i.plant}};
}

/// The input a reason of the library or of kalvo-sweep concerns: the input key that stands first
/// in it as a word, or "". (The library's InputError names the input only in its text.)
std::string concerning(std::string_view why) {
  size_t best = std::string_view::npos;
  std::string key;
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (const InputInfo &i : inputs()) {
    for (size_t at = why.find(i.key); at != std::string_view::npos; at = why.find(i.key, at + 1)) {
      const size_t end = at + i.key.size();
      if ((at == 0 || !word(why[at - 1])) && (end == why.size() || !word(why[end]))) {
        if (at < best) {
          best = at;
          key = i.key;
        }
        break;
      }
    }
  }
  return key;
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

/// kalvo-sweep's parser on `args`; its reason, without `prefix` when it starts with it, as a
/// BadRequest concerning `input`.
sweep::Options parsed(const std::vector<std::string> &args, const std::string &prefix,
                      const std::string &input) {
  sweep::Options opt;
  std::string why;
  if (sweep::parseOptions(args, opt, why) != sweep::Action::Sweep) {
    if (!prefix.empty() && why.rfind(prefix, 0) == 0)
      why.erase(0, prefix.size());
    throw BadRequest(why, input.empty() ? concerning(why) : input);
  }
  return opt;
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
  if (kind == Kind::Point)
    return false;
  if (name == "vary" || name == "y")
    return true;
  return kind == Kind::Solve && (name == "target" || name == "solve" || name == "tolerance");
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

sweep::Options readRequest(std::string_view text, Kind kind, CurveUploads &curves) {
  const json body = parseBody(text);
  if (!body.is_object())
    throw BadRequest("the body must be a JSON object", "");
  for (const auto &[name, value] : body.items())
    if (!knownField(name, kind))
      throw BadRequest("the body has no field '" + printable(name) + "' here (the fields are " +
                           (kind == Kind::Point   ? "inputs, curve"
                            : kind == Kind::Sweep ? "inputs, curve, vary, y"
                                                  : "inputs, curve, vary, y, target, solve, tolerance") +
                           ")",
                       "");
  std::shared_ptr<const DesorptionCurve> curve;
  if (body.contains("curve") && !body["curve"].is_null())
    curve = readCurve(body["curve"], curves);
  // With a curve, kalvo-sweep's parser is told of one by a name it does not open; the curve itself
  // goes into the options' inputs below.
  const std::vector<std::string> withCurve = {"--curve", "uploaded"};
  std::vector<std::string> args = curve ? withCurve : std::vector<std::string>{};

  // Each input alone first, so that a refusal names its input.
  if (body.contains("inputs")) {
    const json &in = body["inputs"];
    if (!in.is_object())
      throw BadRequest("inputs must be an object of input names and values", "");
    for (const auto &[key, value] : in.items()) {
      if (findInput(key) == nullptr)
        noSuchInput(key);
      if (value.is_null())
        continue; // not given
      const std::string v = valueText(value, "input " + key, key);
      std::vector<std::string> one = withCurve;
      one.insert(one.end(), {"--" + key, v});
      parsed(one, "option '--" + key + "': ", key);
      args.insert(args.end(), {"--" + key, v});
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
      std::vector<std::string> one = withCurve;
      one.insert(one.end(), {"--vary", key + "=" + values});
      parsed(one, "option '--vary " + key + "': ", key);
      args.insert(args.end(), {"--vary", key + "=" + values});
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
    args.insert(args.end(), {"--target", t["quantity"].get<std::string>() + "=" +
                                             valueText(t["value"], "the target's value", "target")});
    args.insert(args.end(), {"--solve", s["input"].get<std::string>() + "=" +
                                            valueText(s["low"], "the bracket's low end", "target") + ":" +
                                            valueText(s["high"], "the bracket's high end", "target")});
    if (body.contains("tolerance") && !body["tolerance"].is_null())
      args.insert(args.end(), {"--tolerance", valueText(body["tolerance"], "the tolerance", "target")});
  }
  if (body.contains("y") && !body["y"].is_null()) {
    if (!body["y"].is_string())
      throw BadRequest("y must be the name of a quantity or an input", "y");
    args.insert(args.end(), {"--y", body["y"].get<std::string>()});
  }

  sweep::Options opt = parsed(args, "", "");
  opt.curveFile.clear();
  opt.base.curve = curve;
  opt.jobs = 1;
  if (kind == Kind::Point && !opt.axes.empty())
    throw BadRequest("a point varies nothing: vary inputs with /api/sweep", "vary");
  return opt;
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

std::unique_ptr<sweep::Sweep> prepareStudy(sweep::Options opt) {
  auto s = std::make_unique<sweep::Sweep>(std::move(opt));
  std::string why;
  if (s->prepare(why) != sweep::Prepared::Ok)
    throw BadRequest(why, concerning(why));
  if (const size_t cost = studyCost(*s); cost > MAX_COST)
    throw BadRequest("the study asks " + std::to_string(cost) + " point computations (" +
                         std::to_string(s->size()) + " rows; a row of a design target counts " +
                         std::to_string(TARGET_COST) +
                         ", a hygroscopic point one per 1000 subintervals); a request may ask " +
                         std::to_string(MAX_COST) + ", and kalvo-sweep any number",
                     "vary");
  return s;
}

json inputsTable() {
  json list = json::array();
  for (const InputInfo &i : inputs())
    list.push_back(inputJson(i));
  return {{"version", version()},
          {"limits",
           {{"body_bytes", MAX_BODY}, {"point_computations", MAX_COST}, {"target_row_cost", TARGET_COST}}},
          {"inputs", list}};
}

json quantitiesTable() {
  json q = json::array(), c = json::array(), steps = json::array();
  for (const QuantityInfo &i : quantities())
    q.push_back({{"key", i.key},
                 {"label", i.label},
                 {"unit", i.unit},
                 {"meaning", i.meaning},
                 {"step", stepName(i.step)}});
  for (const ConditionInfo &i : conditions())
    c.push_back({{"name", i.name}, {"meaning", i.meaning}});
  for (Step s = Step::gas; s != Step::done; s = static_cast<Step>(static_cast<int>(s) + 1))
    steps.push_back(stepName(s));
  return {{"quantities", q}, {"conditions", c}, {"steps", steps}};
}

json pointReport(const sweep::Sweep &s) {
  const Study &study = s.study();
  json warnings = json::array();
  Report r;
  if (study.target()) {
    // The point at the solution of a design target: the library's search, not the steps one by one.
    r = study.compute(0);
    for (const Warning &w : r.warnings)
      warnings.push_back(
          {{"condition", conditionName(w.condition)}, {"message", w.message}, {"step", nullptr}});
  } else {
    const Inputs in = study.inputsAt(0);
    Calculation c;
    size_t seen = 0;
    while (c.next() != Step::done) {
      const Step step = c.next();
      c.advance(in);
      const std::vector<Warning> &w = c.report().warnings;
      for (; seen < w.size(); ++seen)
        warnings.push_back({{"condition", conditionName(w[seen].condition)},
                            {"message", w[seen].message},
                            {"step", stepName(step)}});
    }
    r = c.report();
  }
  json values = json::object(), printed = json::object(), used = json::object(), states = json::array();
  for (const QuantityInfo &q : quantities()) {
    const size_t k = static_cast<size_t>(q.id);
    values[std::string(q.key)] = r.computed.test(k) ? number(r.values[k]) : json(nullptr);
    if (r.printed.test(k) && r.computed.test(k)) {
      // The dialog's result line: F10.3.
      std::string text = formatF(r.values[k], 10, 3);
      text.erase(0, text.find_first_not_of(' '));
      printed[std::string(q.key)] = text;
    }
  }
  for (size_t k = 0; k < inputs().size(); ++k)
    used[std::string(inputs()[k].key)] = number(inputValue(r.used, k));
  for (const ConditionInfo &c : conditions())
    if (r.has(c.id))
      states.push_back(c.name);
  json curve = nullptr;
  if (const auto &c = r.used.curve) {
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
    out["solved"] = {{"input", t->input}, {"value", number(inputValue(r.used, t->input))}};
  return out;
}

namespace {

/// Receives kalvo-sweep's CSV and sends it on at each flush, as it is or as JSON rows.
class StudyOutput : public std::streambuf {
public:
  StudyOutput(Format format, const std::function<bool(std::string_view)> &send)
      : format_(format), send_(send) {}

  /// Sends the end of the JSON; false when it could not be sent.
  bool finish() { return format_ == Format::Csv || send_("]}"); }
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

void sendStudy(const sweep::Sweep &s, Format format, const std::function<bool(std::string_view)> &send,
               size_t &rows) {
  StudyOutput buffer(format, send);
  std::ostream out(&buffer);
  try {
    sweep::runSweep(s, out, nullptr, nullptr);
  } catch (...) {
    rows = buffer.rows();
    throw;
  }
  rows = buffer.rows();
  if (!buffer.finish())
    throw sweep::OutputFailed("cannot send the rows", EPIPE);
}

std::string studyChart(const sweep::Sweep &s, bool png, const std::string &folder) {
  if (s.study().axes().empty())
    throw BadRequest("a chart needs at least one axis in vary", "vary");
  sweep::ChartData chart;
  std::ostringstream csv;
  sweep::runSweep(s, csv, nullptr, &chart);
  sweep::Options opt = s.options();
  if (const auto &c = s.study().base().curve)
    opt.curveFile = c->source(); // named in the chart's conditions, as kalvo-sweep names its file
  opt.plot = folder + "/chart-" + std::to_string(chartNumber++) + (png ? ".png" : ".svg");
  // As plotChart draws it; a chart with no point to draw is the request's doing.
  std::string why;
  chart::LineChart c;
  if (!sweep::sweepChart(opt, chart, c, why))
    throw BadRequest(why, "y");
  if (chart::drawFile(c, opt.plot, why) != chart::DrawResult::Written)
    throw std::runtime_error(why);
  std::ifstream in(opt.plot, std::ios::binary);
  std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(opt.plot.c_str());
  return picture;
}

} // namespace kalvo::web
