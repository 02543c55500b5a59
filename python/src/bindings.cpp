// The Python module kalvo._kalvo: the library's public interface for the package kalvo. It turns
// Python values into the library's study request and its reports into Python values and NumPy
// arrays; the package (kalvo/__init__.py) builds the user's objects and the DataFrame on it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kalvo/kalvo.h"

namespace py = pybind11;
using namespace kalvo;

namespace {

using Curve = std::shared_ptr<const DesorptionCurve>;

/// A desorption curve as Python holds it: the library's shared, immutable curve.
struct PyCurve {
  Curve c;
};

/// The study request of the keywords: the inputs given, from a dict of key -> number, and a curve,
/// or None. A Python float is rounded to the nearest single-precision value, as a typed decimal is;
/// the library refuses one beyond that range, and (when the request is used) every value outside
/// its input's hard bounds.
StudyRequest requestOf(const py::dict &values, const py::object &curve) {
  StudyRequest r;
  for (const auto &[k, v] : values) {
    const std::string key = py::cast<std::string>(k);
    if (key == "spray") // its text, which the library reads: the spray=... keyword
      r.spray = py::cast<std::string>(v);
    else
      r.inputs.push_back({key, singlePrecision(py::cast<double>(v), key)});
  }
  if (!curve.is_none())
    r.curve = py::cast<const PyCurve &>(curve).c;
  return r;
}

Comparison comparisonOf(const std::string &text);

/// A design target (quantity, value, input, low, high, tolerance, comparison) into the request.
void withTarget(StudyRequest &r, const py::tuple &t) {
  if (t.size() != 7)
    throw InputError("a target is (quantity, value, input, low, high, tolerance, comparison)");
  r.target = QuantityValue{py::cast<std::string>(t[0]), singlePrecision(py::cast<double>(t[1]), "target"),
                           comparisonOf(py::cast<std::string>(t[6]))};
  r.solve = Bracket{py::cast<std::string>(t[2]), singlePrecision(py::cast<double>(t[3]), "solve"),
                    singlePrecision(py::cast<double>(t[4]), "solve")};
  r.tolerance = singlePrecision(py::cast<double>(t[5]), "tolerance");
}

/// A comparison from its text: "=", ">=" or "<=".
Comparison comparisonOf(const std::string &text) {
  for (const Comparison c : {Comparison::equals, Comparison::at_least, Comparison::at_most})
    if (comparisonText(c) == text)
      return c;
  throw InputError("a target compares with =, >= or <=, not '" + text + "'");
}

/// A target (quantity, comparison, value) as Python holds it, into the library's value.
QuantityValue quantityValueOf(const py::tuple &t) {
  if (t.size() != 3)
    throw InputError("a target is (quantity, comparison, value)");
  return QuantityValue{py::cast<std::string>(t[0]), singlePrecision(py::cast<double>(t[2]), "target"),
                       comparisonOf(py::cast<std::string>(t[1]))};
}

/// The library's refusal of a request in the words of the keywords: sr=1.5, vary, solve, fit.
InputError inPython(const RequestError &e, const StudyRequest &r) {
  const std::string &k = e.input();
  std::string value = "...";
  for (const InputValue &i : r.inputs)
    if (i.key == k)
      value = shortestDecimal(i.value);
  switch (e.rule()) {
  case RequestRule::both:
    switch (e.part()) {
    case RequestPart::vary:
      return InputError(k + " is both fixed (" + k + "=" + value + ") and varied (vary)", k);
    case RequestPart::solve:
      if (e.other() == RequestPart::uncertain || e.other() == RequestPart::uncertain_from)
        return InputError(k + " is both uncertain and solved for (solve)", k);
      return InputError(k + " is both fixed (" + k + "=" + value + ") and solved for (solve)", k);
    case RequestPart::fit:
      return InputError(k + " is both given (" + k + "=...) and fitted", k);
    case RequestPart::uncertain:
      return InputError(k + " is both given and uncertain", k);
    case RequestPart::cases:
      return InputError(e.other() == RequestPart::fit ? k + " is both a column and fitted"
                                                      : k + " is both a column and given (" + k + "=...)",
                        k);
    default:
      break;
    }
    break;
  case RequestRule::unknown:
  case RequestRule::not_quantity:
    if (e.part() == RequestPart::y)
      return InputError("y takes the key of a quantity (see kalvo.quantities()), not '" +
                            (e.rule() == RequestRule::unknown ? e.name() : k) + "'",
                        k);
    break;
  case RequestRule::needs:
    if (e.part() == RequestPart::confidence)
      return InputError(std::string("confidence: ") + e.what());
    // monte_carlo() always has its seed and number of samples: what it lacks is an uncertain input.
    if (e.other() == RequestPart::uncertain)
      return InputError("no input is uncertain");
    break;
  case RequestRule::no_column:
    return InputError("no column is called '" + e.name() + "' (measured)");
  case RequestRule::column_input:
    return InputError("the measured column '" + e.name() + "' is an input");
  case RequestRule::direction:
    return InputError(std::string("target: ") + e.what(), k);
  default:
    break;
  }
  return InputError(e.what(), k);
}

/// The request checked, or the refusal in the words of the keywords.
void check(const StudyRequest &r) {
  try {
    r.check();
  } catch (const RequestError &e) {
    throw inPython(e, r);
  }
}

/// The run of the request, or the refusal in the words of the keywords.
StudyRun runOf(const StudyRequest &r) {
  try {
    return StudyRun(r);
  } catch (const RequestError &e) {
    throw inPython(e, r);
  }
}

/// A report as a dict: values (None where not computed), conditions, warnings, inputs used (as
/// the decimals the CSV writes).
py::dict toDict(const Report &r) {
  // The keys of the inputs as Python strings, made once (the module lives until the end).
  static const std::vector<py::object> &keys = *new std::vector<py::object>([] {
    std::vector<py::object> k;
    for (const InputInfo &i : inputs())
      k.push_back(py::str(std::string(i.key)));
    return k;
  }());
  // The inputs as the decimals the CSV writes, and the conditions as a bit mask (bit i for Condition
  // i, bit unusual_bit + k for input k outside its usual range), as the rows of a study have them.
  double decimals[input_count];
  std::uint64_t conditions = 0;
  arrayRow(0, r, RowArrays{decimals, nullptr, &conditions, nullptr});
  py::list values(quantity_count);
  for (size_t q = 0; q < quantity_count; ++q)
    values[q] = r.computed(static_cast<Quantity>(q))
                    ? py::cast(static_cast<double>(r[static_cast<Quantity>(q)]))
                    : py::none();
  py::list warnings;
  for (const Warning &w : r.warnings())
    warnings.append(py::make_tuple(std::string(conditionName(w.condition)), w.message));
  py::dict used;
  for (size_t i = 0; i < inputs().size(); ++i)
    if (!std::isnan(decimals[i]))
      used[keys[i]] = decimals[i];
  py::dict d;
  d["values"] = values;
  d["conditions"] = conditions;
  d["state"] = r.state();
  d["warnings"] = warnings;
  d["used"] = used;
  d["curve"] = r.used().curve ? py::cast(r.used().curve->source()) : py::none();
  return d;
}

py::dict point(const py::dict &values, const py::object &curve) {
  const StudyRequest request = requestOf(values, curve);
  check(request);
  const Inputs in = request.base();
  Report r;
  {
    py::gil_scoped_release release; // a point may take a while in the hygroscopic case
    r = computePoint(in);
  }
  return toDict(r);
}

py::dict solve(const py::dict &values, const py::object &curve, const py::tuple &target) {
  StudyRequest request = requestOf(values, curve);
  withTarget(request, target);
  check(request);
  const Inputs in = request.base();
  const Target t = *request.designTarget();
  Report r;
  {
    py::gil_scoped_release release;
    r = solvePoint(in, t);
  }
  return toDict(r);
}

py::dict runStudy(const Study &study, unsigned jobs);

/// The state of a point from its mask (see mask()).
std::string stateOf(std::uint64_t conditions) {
  std::vector<Condition> held;
  std::vector<size_t> unusual;
  for (size_t c = 0; c < condition_count; ++c)
    if (conditions >> c & 1)
      held.push_back(static_cast<Condition>(c));
  for (size_t k = 0; k < input_count; ++k)
    if (conditions >> (unusual_bit + k) & 1)
      unusual.push_back(k);
  return stateText(held, unusual);
}

/// The request of a Monte Carlo run: the uncertain inputs from a list of (key, text), each text
/// read as kalvo-sweep reads it ("normal:0.5:0.05"), the seed and the number of samples.
StudyRequest samplesRequest(const py::dict &values, const py::object &curve, const py::list &uncertain,
                            std::uint64_t seed, size_t samples) {
  StudyRequest r = requestOf(values, curve);
  r.seed = seed;
  r.samples = samples;
  for (const auto &item : uncertain) {
    const py::tuple t = py::cast<py::tuple>(item);
    const std::string key = py::cast<std::string>(t[0]);
    try {
      r.uncertain.push_back({key, Distribution::parse(py::cast<std::string>(t[1]))});
    } catch (const InputError &e) {
      throw InputError(key + ": " + e.what());
    }
  }
  return r;
}

/// Samples first to first + count - 1 of a Monte Carlo run, as the arrays of a study.
py::dict samples(const py::dict &values, const py::object &curve, const py::list &uncertain,
                 std::uint64_t seed, size_t total, size_t first, size_t count, unsigned jobs) {
  const StudyRequest r = samplesRequest(values, curve, uncertain, seed, total);
  check(r);
  const Study study(r.base(), r.sampling(), first, count);
  return runStudy(study, jobs);
}

/// The statistics of one column of samples over those that are ok.
py::dict stats(const py::array_t<float, py::array::c_style | py::array::forcecast> &values,
               const py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast> &ok) {
  if (values.ndim() != 1 || ok.ndim() != 1 || values.shape(0) != ok.shape(0))
    throw InputError("statistics take a column of values and one of ok flags of the same length");
  const std::span<const float> v(values.data(), static_cast<size_t>(values.shape(0)));
  const std::span<const std::uint8_t> o(ok.data(), static_cast<size_t>(ok.shape(0)));
  const Statistics st = statistics(v, o);
  py::dict d;
  d["count"] = st.count;
  d["mean"] = st.mean;
  d["sd"] = st.sd;
  d["p5"] = st.p5;
  d["p50"] = st.p50;
  d["p95"] = st.p95;
  return d;
}

/// The probability of meeting a value in a direction ("<=", ">=") and its 95 % interval.
py::dict meet(const py::array_t<float, py::array::c_style | py::array::forcecast> &values,
              const py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast> &ok, double value,
              const std::string &comparison) {
  if (values.ndim() != 1 || ok.ndim() != 1 || values.shape(0) != ok.shape(0))
    throw InputError("the probability takes a column of values and one of ok flags of the same length");
  const Proportion p =
      meetProbability(std::span<const float>(values.data(), static_cast<size_t>(values.shape(0))),
                      std::span<const std::uint8_t>(ok.data(), static_cast<size_t>(ok.shape(0))),
                      static_cast<float>(value), comparisonOf(comparison));
  return py::dict(py::arg("p") = p.p, py::arg("low95") = p.low95, py::arg("high95") = p.high95,
                  py::arg("met") = p.met, py::arg("samples") = p.samples);
}

double reach(const py::array_t<float, py::array::c_style | py::array::forcecast> &values,
             const py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast> &ok, double target) {
  if (values.ndim() != 1 || ok.ndim() != 1 || values.shape(0) != ok.shape(0))
    throw InputError("the probability takes a column of values and one of ok flags of the same length");
  return reachProbability(std::span<const float>(values.data(), static_cast<size_t>(values.shape(0))),
                          std::span<const std::uint8_t>(ok.data(), static_cast<size_t>(ok.shape(0))),
                          static_cast<float>(target));
}

/// The tornado of a point: the base point and a row per input, the largest effect first.
py::dict tornado(const py::dict &values, const py::object &curve, const py::object &items,
                 const std::string &quantity, unsigned jobs) {
  StudyRequest r = requestOf(values, curve);
  r.y = quantity;
  r.jobs = jobs;
  if (items.is_none()) {
    r.sensitivity_all = true;
  } else if (py::isinstance<py::str>(items)) {
    r.sensitivity_plant = true; // "plant"
  } else {
    for (const auto &item : py::cast<py::list>(items)) {
      const py::tuple t = py::cast<py::tuple>(item);
      SensitivityInput i{py::cast<std::string>(t[0])};
      if (!t[1].is_none())
        i.low = static_cast<float>(py::cast<double>(t[1]));
      if (!t[2].is_none())
        i.high = static_cast<float>(py::cast<double>(t[2]));
      r.sensitivity.push_back(std::move(i));
    }
  }
  const StudyRun run = runOf(r);
  Sensitivity s;
  {
    py::gil_scoped_release release;
    s = run.tornado();
  }
  py::list rows;
  for (const SensitivityRow &r : s.rows)
    rows.append(py::dict(py::arg("input") = r.key, py::arg("base") = static_cast<double>(r.base),
                         py::arg("low") = static_cast<double>(r.low),
                         py::arg("high") = static_cast<double>(r.high), py::arg("y_low") = r.y_low,
                         py::arg("y_base") = s.y_base, py::arg("y_high") = r.y_high,
                         py::arg("change") = r.change, py::arg("derivative") = r.derivative,
                         py::arg("elasticity") = r.elasticity, py::arg("effect") = r.effect,
                         py::arg("state_low") = r.at_low.state(), py::arg("state_high") = r.at_high.state()));
  py::dict d;
  d["base"] = toDict(s.base);
  d["rows"] = rows;
  return d;
}

/// The points of a study as arrays, a row per point: "inputs" (points x inputs, float64: the
/// decimals the CSV writes) and "quantities" (points x quantities, float32), NaN where there is no
/// value; the conditions of each point as a bit mask, whether each counts as a sample (0 not, 1
/// ok, 2 ok with an input outside its usual range; see sampleOk), the state of each point as
/// "codes" into "states"; with the refusals of the rows of cases that are refused, (row, column
/// or -1, reason). The rows are filled on the threads that compute them; only the state codes, a
/// small number each, are set on the calling thread, in order.
py::dict runStudy(const Study &study, unsigned jobs) {
  const size_t n = study.size(), ni = inputs().size();
  py::array_t<double> in({n, ni});
  py::array_t<float> q({n, quantity_count});
  py::array_t<std::uint64_t> cond(static_cast<py::ssize_t>(n));
  std::uint64_t *pc = cond.mutable_data();
  py::array_t<std::int32_t> pyCodes(static_cast<py::ssize_t>(n));
  std::int32_t *codes = pyCodes.mutable_data();
  std::vector<std::uint64_t> masks; // the distinct states, in the order they first arose
  py::array_t<std::uint8_t> ok(static_cast<py::ssize_t>(n));
  std::uint8_t *po = ok.mutable_data();
  /// Thrown between blocks when a signal handler of Python raised (Ctrl-C: KeyboardInterrupt).
  struct Interrupted {};
  const RowArrays arrays{in.mutable_data(), q.mutable_data(), pc, po};
  try {
    py::gil_scoped_release release;
    // Each point fills its own row of the arrays on the thread that computed it.
    study.run(
        jobs,
        [&](size_t k, Report &&r) {
          arrayRow(k, r, arrays);
          return pc[k];
        },
        [&](size_t k, std::uint64_t m) {
          size_t code = 0;
          while (code < masks.size() && masks[code] != m)
            ++code;
          if (code == masks.size())
            masks.push_back(m);
          codes[k] = static_cast<std::int32_t>(code);
          // Every 1024 points, on the calling thread: the GIL for a moment, for Python's signal
          // handlers. Thrown, the run stops every thread and joins them.
          if (k % 1024 != 1023)
            return;
          const py::gil_scoped_acquire gil;
          if (PyErr_CheckSignals() != 0)
            throw Interrupted{};
        });
  } catch (const Interrupted &) {
    throw py::error_already_set(); // the exception the handler raised, with the GIL held again
  }
  py::list refusals;
  const auto bad = std::uint64_t{1} << static_cast<unsigned>(Condition::bad_input);
  for (size_t k = 0; k < n; ++k)
    if (pc[k] & bad)
      if (const std::optional<CaseRefusal> why = study.refusal(k))
        refusals.append(py::make_tuple(k,
                                       why->column == CaseRefusal::no_column
                                           ? py::object(py::none())
                                           : py::object(py::str(study.cases()->columns()[why->column])),
                                       why->reason));
  py::list states;
  for (std::uint64_t m : masks)
    states.append(stateOf(m));
  py::dict d;
  d["inputs"] = in;
  d["quantities"] = q;
  d["conditions"] = cond;
  d["codes"] = pyCodes;
  d["states"] = states;
  d["ok"] = ok;
  d["plant"] = study.plantBalance();
  d["emission"] = study.emission();
  d["parts"] = study.parts().to_ulong();
  d["refusals"] = refusals;
  return d;
}

py::dict sweep(const py::dict &values, const py::object &curve, const py::list &axesList,
               const py::object &target, unsigned jobs) {
  StudyRequest r = requestOf(values, curve);
  for (const auto &a : axesList) {
    const py::tuple t = py::cast<py::tuple>(a);
    Axis axis{py::cast<std::string>(t[0]), {}};
    for (const auto &v : py::cast<py::sequence>(t[1]))
      axis.values.push_back(singlePrecision(py::cast<double>(v), axis.key));
    r.vary.push_back(std::move(axis));
  }
  if (!target.is_none())
    withTarget(r, py::cast<py::tuple>(target));
  return runStudy(runOf(r).study(), jobs);
}

/// The rows of guarantees (a design target met with a confidence over uncertain inputs) at the
/// points of none, one or two axes, as the JSON the library writes: {"columns", "units", "rows"}.
/// `target` as for sweep(), its tolerance left out (a guarantee has none); `uncertain_from` the path
/// of a fit file, or None. Without a confidence the request is refused as every face refuses it.
std::string guarantees(const py::dict &values, const py::object &curve, const py::list &axesList,
                       const py::tuple &target, const py::object &confidence, const py::list &uncertain,
                       const py::object &uncertainFrom, std::uint64_t seed, size_t samples, unsigned jobs) {
  StudyRequest r = samplesRequest(values, curve, uncertain, seed, samples);
  for (const auto &a : axesList) {
    const py::tuple t = py::cast<py::tuple>(a);
    Axis axis{py::cast<std::string>(t[0]), {}};
    for (const auto &v : py::cast<py::sequence>(t[1]))
      axis.values.push_back(singlePrecision(py::cast<double>(v), axis.key));
    r.vary.push_back(std::move(axis));
  }
  withTarget(r, target);
  r.tolerance.reset();
  if (!confidence.is_none())
    r.confidence = singlePrecision(py::cast<double>(confidence), "confidence");
  if (!uncertainFrom.is_none()) {
    try {
      r.uncertain_from = readFitFile(py::cast<std::string>(uncertainFrom)).joint;
    } catch (const InputError &e) {
      throw InputError(std::string("uncertain_from: ") + e.what(), e.input());
    }
  }
  r.jobs = jobs;
  const StudyRun run = runOf(r);
  struct Text : RowSink {
    std::string text;
    void write(std::string_view t) override { text += t; }
  } sink;
  {
    py::gil_scoped_release release;
    writeRows(run, RowFormat::json, sink);
  }
  return sink.text;
}

/// The rows of a table of cases as the library takes them: the name of every column (empty for
/// one that is no text), and for each column whose fields the library reads (an input's, the
/// measured one) a pair (values, texts): the values as numbers (NaN for an empty cell or one that
/// is no number) and the text of each cell that is no number, {row: text}; None for the others,
/// which the package carries itself.
std::shared_ptr<const CaseSheet> toSheet(const std::vector<std::string> &names, const py::list &columns) {
  if (columns.size() != names.size())
    throw InputError("the cases have " + std::to_string(names.size()) + " names for " +
                     std::to_string(columns.size()) + " columns");
  using Values = py::array_t<float, py::array::c_style | py::array::forcecast>;
  std::vector<Values> values(names.size());
  std::vector<std::map<size_t, std::string>> texts(names.size());
  size_t rows = 0;
  for (size_t c = 0; c < names.size(); ++c) {
    if (columns[c].is_none())
      continue;
    const py::tuple t = py::cast<py::tuple>(columns[c]);
    values[c] = py::cast<Values>(t[0]);
    if (values[c].ndim() != 1)
      throw InputError("a column of cases holds one value per row");
    rows = static_cast<size_t>(values[c].shape(0));
    for (const auto &[k, text] : py::cast<py::dict>(t[1]))
      texts[c][py::cast<size_t>(k)] = py::cast<std::string>(text);
  }
  auto sheet = std::make_shared<CaseSheet>(names);
  std::vector<std::string> fields(names.size());
  std::vector<std::string_view> views(names.size());
  for (size_t k = 0; k < rows; ++k) {
    for (size_t c = 0; c < names.size(); ++c) {
      fields[c].clear();
      if (values[c].size() == 0)
        continue;
      if (static_cast<size_t>(values[c].shape(0)) != rows)
        throw InputError("the columns of cases have different numbers of rows");
      if (const auto at = texts[c].find(k); at != texts[c].end())
        fields[c] = at->second;
      else if (const float v = values[c].data()[k]; std::isfinite(v))
        appendDecimal(fields[c], v);
    }
    views.assign(fields.begin(), fields.end());
    sheet->add(views);
  }
  return sheet;
}

py::dict cases(const py::dict &values, const py::object &curve, const std::vector<std::string> &names,
               const py::list &columns, const py::object &target, unsigned jobs) {
  StudyRequest r = requestOf(values, curve);
  r.cases = true;
  r.case_rows = toSheet(names, columns);
  if (!target.is_none())
    withTarget(r, py::cast<py::tuple>(target));
  return runStudy(runOf(r).study(), jobs);
}

/// A fit over cases: the summary, the rows at the values found as runStudy gives them, and the
/// measured values.
py::dict fit(const py::dict &values, const py::object &curve, const std::vector<std::string> &names,
             const py::list &columns, const py::list &fitted, const std::string &quantity,
             const std::string &column, unsigned jobs) {
  StudyRequest r = requestOf(values, curve);
  r.cases = true;
  r.case_rows = toSheet(names, columns);
  for (const auto &f : fitted) {
    const py::tuple t = py::cast<py::tuple>(f);
    const std::string key = py::cast<std::string>(t[0]);
    r.fit.push_back(
        {key, singlePrecision(py::cast<double>(t[1]), key), singlePrecision(py::cast<double>(t[2]), key)});
  }
  r.measured = MeasuredColumn{quantity, column};
  r.jobs = jobs;
  StudyRun run = runOf(r);
  FitResult result;
  {
    py::gil_scoped_release release;
    result = run.calibrate();
  }
  py::dict d = runStudy(run.study(), jobs);
  const std::span<const float> m = run.measured();
  d["measured"] = py::array_t<float>(static_cast<py::ssize_t>(m.size()), m.data());
  py::list found;
  for (const FitResult::Value &v : result.values)
    found.append(
        py::make_tuple(v.key, static_cast<double>(v.value), v.standard_error, v.low95, v.high95, v.at_bound));
  py::list summary;
  for (const std::string &line : result.summary())
    summary.append(line);
  d["values"] = found;
  d["rows"] = result.rows;
  d["used"] = result.used;
  d["not_ok"] = result.not_ok;
  d["not_measured"] = result.not_measured;
  d["rms"] = result.rms;
  d["largest"] = result.largest;
  d["largest_row"] = result.largest_row;
  d["converged"] = result.converged;
  d["summary"] = summary;
  return d;
}

} // namespace

PYBIND11_MODULE(_kalvo, m) {
  m.doc() = "The KALVO library: one operating point of a spray dryer absorber (see the package kalvo).";

  static py::exception<InputError> inputError(m, "InputError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p)
        std::rethrow_exception(p);
    } catch (const InputError &e) {
      // The reason, and as attributes the input (its key), the value and the range it must lie in,
      // so that no caller reads them out of the message.
      py::object error = py::reinterpret_borrow<py::object>(inputError.ptr())(e.what());
      error.attr("input") = e.input().empty() ? py::object(py::none()) : py::object(py::str(e.input()));
      error.attr("value") =
          e.value() ? py::object(py::float_(static_cast<double>(*e.value()))) : py::object(py::none());
      error.attr("range") =
          e.range() ? py::object(py::str(e.range()->text(findInput(e.input()) ? findInput(e.input())->unit
                                                                              : std::string_view())))
                    : py::object(py::none());
      PyErr_SetObject(inputError.ptr(), error.ptr());
    } catch (const FileError &e) {
      PyErr_SetString(e.code() == ENOENT ? PyExc_FileNotFoundError : PyExc_OSError, e.what());
    } catch (const Error &e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
    }
  });

  py::class_<PyCurve>(m, "Curve")
      .def_static(
          "read", [](const std::string &path) { return PyCurve{DesorptionCurve::read(path)}; },
          py::arg("path"))
      .def_static(
          "from_points",
          [](const std::vector<double> &u, const std::vector<double> &phi, double base) {
            // Doubles: the library rounds them as the file reader does, and refuses what it refuses.
            return PyCurve{
                DesorptionCurve::fromPoints(std::span<const double>(u), std::span<const double>(phi), base)};
          },
          py::arg("moisture"), py::arg("humidity"), py::arg("base"))
      .def_property_readonly("moisture", [](const PyCurve &p) { return p.c->moisture(); })
      .def_property_readonly("humidity", [](const PyCurve &p) { return p.c->humidity(); })
      .def_property_readonly("base", [](const PyCurve &p) { return p.c->base(); })
      .def_property_readonly("source", [](const PyCurve &p) { return p.c->source(); })
      .def_property_readonly("warning", [](const PyCurve &p) { return p.c->warning(); })
      .def("__len__", [](const PyCurve &p) { return p.c->size(); });

  m.def("inputs", [] {
    py::list l;
    for (const InputInfo &i : inputs())
      l.append(py::dict(py::arg("key") = std::string(i.key), py::arg("unit") = std::string(i.unit),
                        py::arg("meaning") = std::string(i.meaning),
                        py::arg("default") = std::string(i.default_text), py::arg("required") = i.required,
                        py::arg("integer") = i.integer, py::arg("hygroscopic") = i.hygroscopic,
                        py::arg("physical") = i.physical, py::arg("plant") = i.plant,
                        py::arg("name") = std::string(i.name), py::arg("hard") = i.hard.text(i.unit),
                        py::arg("usual") = i.usual.text(i.unit),
                        py::arg("usual_source") = std::string(i.usual_source),
                        py::arg("emission") = i.emission, py::arg("step") = std::string(info(i.step).key),
                        py::arg("plant_variation") = static_cast<double>(i.plant_variation),
                        py::arg("plant_relative") = i.plant_relative,
                        py::arg("plant_source") = std::string(i.plant_source)));
    return l;
  });
  m.def("quantities", [] {
    py::list l;
    for (const QuantityInfo &q : quantities())
      l.append(py::dict(py::arg("key") = std::string(q.key), py::arg("label") = std::string(q.label),
                        py::arg("unit") = std::string(q.unit), py::arg("meaning") = std::string(q.meaning),
                        py::arg("plant") = q.step == Step::plant,
                        py::arg("emission") = q.step == Step::emission,
                        py::arg("step") = std::string(info(q.step).key),
                        py::arg("direction") = std::string(directionName(q.direction))));
    return l;
  });
  m.def(
      "columns",
      [](unsigned long parts) {
        static const char *const KINDS[] = {"input", "curve", "state", "quantity"};
        py::list l;
        for (const Column &c : columns(PointParts(parts)))
          l.append(py::dict(py::arg("name") = std::string(c.name), py::arg("unit") = std::string(c.unit),
                            py::arg("meaning") = std::string(c.meaning),
                            py::arg("kind") = KINDS[static_cast<size_t>(c.kind)], py::arg("index") = c.index,
                            py::arg("plant") = c.plant, py::arg("emission") = c.emission));
        return l;
      },
      py::arg("parts"));
  m.def("conditions", [] {
    py::list l;
    for (const ConditionInfo &c : conditions())
      l.append(py::make_tuple(std::string(c.name), std::string(c.meaning)));
    return l;
  });
  m.def("version", [] { return std::string(version()); });
  m.def("state", &stateOf);
  m.def(
      "decimal", [](double v) { return decimalValue(static_cast<float>(v), true); }, py::arg("value"));
  m.def("default_jobs", &Study::defaultJobs);
  m.def("point", &point, py::arg("values"), py::arg("curve"));
  m.def("solve", &solve, py::arg("values"), py::arg("curve"), py::arg("target"));
  m.def("guarantees", &guarantees, py::arg("values"), py::arg("curve"), py::arg("axes"), py::arg("target"),
        py::arg("confidence"), py::arg("uncertain"), py::arg("uncertain_from"), py::arg("seed"),
        py::arg("samples"), py::arg("jobs"));
  m.def("sweep", &sweep, py::arg("values"), py::arg("curve"), py::arg("axes"), py::arg("target"),
        py::arg("jobs"));
  m.def("samples", &samples, py::arg("values"), py::arg("curve"), py::arg("uncertain"), py::arg("seed"),
        py::arg("samples"), py::arg("first"), py::arg("count"), py::arg("jobs"));
  m.def(
      "check_sampling",
      [](const py::dict &values, const py::object &curve, const py::list &uncertain, std::uint64_t seed,
         size_t total, const py::object &target) -> py::object {
        StudyRequest r = samplesRequest(values, curve, uncertain, seed, total);
        if (!target.is_none())
          r.target = quantityValueOf(py::cast<py::tuple>(target));
        check(r);
        const Inputs base = r.base();
        const Sampling s = r.sampling();
        checkSampling(base, s);
        if (target.is_none())
          return py::none();
        const Study first(base, s, 0, 1);
        checkQuantity(r.target->quantity, first.parts());
        // The direction of the probability, and its name.
        return py::make_tuple(std::string(comparisonText(probabilityComparison(*r.target))),
                              probabilityName(*r.target));
      },
      py::arg("values"), py::arg("curve"), py::arg("uncertain"), py::arg("seed"), py::arg("samples"),
      py::arg("target"));
  m.def(
      "quantity_value",
      [](const std::string &text) {
        const QuantityValue t = readQuantityValue(text);
        return py::make_tuple(t.quantity, std::string(comparisonText(t.comparison)),
                              static_cast<double>(t.value));
      },
      py::arg("text"));
  m.def(
      "probability_name", [](const std::string &text) { return probabilityName(readQuantityValue(text)); },
      py::arg("text"));
  m.def("meet_probability", &meet, py::arg("values"), py::arg("ok"), py::arg("value"), py::arg("comparison"));
  m.def("statistics", &stats, py::arg("values"), py::arg("ok"));
  m.def("reach_probability", &reach, py::arg("values"), py::arg("ok"), py::arg("target"));
  m.def("sensitivity", &tornado, py::arg("values"), py::arg("curve"), py::arg("inputs"), py::arg("quantity"),
        py::arg("jobs"));
  m.attr("max_samples") = Sampling::max_samples;
  m.def("column_input", [](const std::string &name) -> py::object {
    const InputInfo *i = columnInput(name);
    return i ? py::object(py::str(std::string(i->key))) : py::object(py::none());
  });
  m.def(
      "case_columns",
      [](const std::vector<std::string> &names, const std::string &measured) {
        const CaseColumns c = caseColumns(names, measured);
        return py::make_tuple(c.inputs, c.measured == CaseColumns::npos ? py::object(py::none())
                                                                        : py::object(py::int_(c.measured)));
      },
      py::arg("names"), py::arg("measured"));
  m.def("cases", &cases, py::arg("values"), py::arg("curve"), py::arg("names"), py::arg("columns"),
        py::arg("target"), py::arg("jobs"));
  m.def("fit", &fit, py::arg("values"), py::arg("curve"), py::arg("names"), py::arg("columns"),
        py::arg("fit"), py::arg("quantity"), py::arg("column"), py::arg("jobs"));
}
