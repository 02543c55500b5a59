// The Python module kalvo._kalvo: the library's public interface for the package kalvo. It turns
// Python values into the library's inputs and its reports into Python values and NumPy arrays;
// the package (kalvo/__init__.py) builds the user's objects and the DataFrame on it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <bitset>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <optional>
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

/// Inputs from a dict of key -> number (the keyed inputs) and a curve, or None.
Inputs toInputs(const py::dict &values, const py::object &curve) {
  Inputs in;
  for (const auto &[k, v] : values) {
    const std::string key = py::cast<std::string>(k);
    const double d = py::cast<double>(v);
    // A Python float is rounded to the nearest single-precision value, as a typed decimal is.
    setInput(in, key, static_cast<float>(d));
  }
  if (!curve.is_none())
    in.curve = py::cast<const PyCurve &>(curve).c;
  return in;
}

Target toTarget(const py::tuple &t) {
  if (t.size() != 6)
    throw InputError("a target is (quantity, value, input, low, high, tolerance)");
  Target target;
  target.quantity = py::cast<std::string>(t[0]);
  target.value = static_cast<float>(py::cast<double>(t[1]));
  target.input = py::cast<std::string>(t[2]);
  target.low = static_cast<float>(py::cast<double>(t[3]));
  target.high = static_cast<float>(py::cast<double>(t[4]));
  target.tolerance = static_cast<float>(py::cast<double>(t[5]));
  return target;
}

/// The conditions of a report as a bit mask, bit i for Condition i.
std::uint32_t mask(const Report &r) {
  return static_cast<std::uint32_t>(r.conditions.to_ulong());
}

/// The decimal the CSV writes of a single-precision input (its shortest plain decimal that reads
/// back as the same float), as a Python float: 0.2f is 0.2, not 0.20000000298023224.
double decimal(float v) {
  if (!std::isfinite(v))
    return static_cast<double>(v);
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  double d = static_cast<double>(v);
  std::from_chars(text, written.ptr, d);
  return d;
}

/// decimal() for the inputs of many points, whose values mostly repeat (the fixed inputs, the
/// values of the axes, what is derived from them): the decimals met last are kept, by the float's
/// bits, in a table of the thread's own.
class Decimals {
public:
  double operator()(float v) {
    if (!std::isfinite(v))
      return static_cast<double>(v);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Entry &e = table_[(bits * 2654435761u) >> (32 - SIZE_BITS)];
    if (e.bits != bits) {
      e.bits = bits;
      e.d = decimal(v);
    }
    return e.d;
  }

private:
  static constexpr int SIZE_BITS = 12;
  struct Entry {
    std::uint32_t bits = 0xFFFFFFFFu; // a NaN: never looked up
    double d = 0;
  };
  std::vector<Entry> table_ = std::vector<Entry>(size_t{1} << SIZE_BITS);
};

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
  static Decimals decimals; // called with the GIL held: one thread at a time
  py::list values(quantity_count);
  for (size_t q = 0; q < quantity_count; ++q)
    values[q] = r.computed.test(q) ? py::cast(static_cast<double>(r.values[q])) : py::none();
  py::list warnings;
  for (const Warning &w : r.warnings)
    warnings.append(py::make_tuple(std::string(conditionName(w.condition)), w.message));
  py::dict used;
  for (size_t i = 0; i < inputs().size(); ++i)
    if (const std::optional<float> v = inputValue(r.used, i))
      used[keys[i]] = decimals(*v);
  py::dict d;
  d["values"] = values;
  d["conditions"] = mask(r);
  d["state"] = r.state();
  d["warnings"] = warnings;
  d["used"] = used;
  d["curve"] = r.used.curve ? py::cast(r.used.curve->source()) : py::none();
  return d;
}

py::dict point(const py::dict &values, const py::object &curve) {
  const Inputs in = toInputs(values, curve);
  Report r;
  {
    py::gil_scoped_release release; // a point may take a while in the hygroscopic case
    r = computePoint(in);
  }
  return toDict(r);
}

py::dict solve(const py::dict &values, const py::object &curve, const py::tuple &target) {
  const Inputs in = toInputs(values, curve);
  const Target t = toTarget(target);
  Report r;
  {
    py::gil_scoped_release release;
    r = solvePoint(in, t);
  }
  return toDict(r);
}

/// A study as arrays, a row per point in the order of the study's columns: "inputs" (float64, the
/// decimals the CSV writes; NaN where an input has no value) and "quantities" (float32; NaN where
/// not computed) of its numeric columns, and the state of each point as "codes" into "states".
/// The rows are filled on the threads that compute them; only the state codes, a small number
/// each, are set on the calling thread, in order.
py::dict sweep(const py::dict &values, const py::object &curve, const py::list &axesList,
               const py::object &target, unsigned jobs) {
  const Inputs base = toInputs(values, curve);
  std::vector<Axis> axes;
  for (const auto &a : axesList) {
    const py::tuple t = py::cast<py::tuple>(a);
    Axis axis{py::cast<std::string>(t[0]), {}};
    for (const auto &v : py::cast<py::sequence>(t[1]))
      axis.values.push_back(static_cast<float>(py::cast<double>(v)));
    axes.push_back(std::move(axis));
  }
  const Study study =
      target.is_none() ? Study(base, axes) : Study(base, axes, toTarget(py::cast<py::tuple>(target)));
  std::vector<Column> in, qu;
  for (const Column &c : study.columns())
    if (c.kind == ColumnKind::input)
      in.push_back(c);
    else if (c.kind == ColumnKind::quantity)
      qu.push_back(c);
  const size_t n = study.size(), ni = in.size(), nq = qu.size();
  py::array_t<double> pyIn({n, ni});
  py::array_t<float> pyQu({n, nq});
  py::array_t<std::int32_t> pyCodes(static_cast<py::ssize_t>(n));
  double *pin = pyIn.mutable_data();
  float *pq = pyQu.mutable_data();
  std::int32_t *codes = pyCodes.mutable_data();
  std::vector<std::uint32_t> masks; // the distinct states, in the order they first arose
  {
    py::gil_scoped_release release;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    study.run(
        jobs,
        [&](size_t k, Report &&r) {
          thread_local Decimals decimals;
          for (size_t i = 0; i < ni; ++i) {
            const std::optional<float> v = columnValue(r, in[i]);
            pin[k * ni + i] = v ? decimals(*v) : nan;
          }
          for (size_t j = 0; j < nq; ++j)
            pq[k * nq + j] = columnValue(r, qu[j]).value_or(std::numeric_limits<float>::quiet_NaN());
          return mask(r);
        },
        [&](size_t k, std::uint32_t m) {
          size_t code = 0;
          while (code < masks.size() && masks[code] != m)
            ++code;
          if (code == masks.size())
            masks.push_back(m);
          codes[k] = static_cast<std::int32_t>(code);
        });
  }
  py::list states;
  for (std::uint32_t m : masks) {
    Report r;
    r.conditions = std::bitset<condition_count>(m);
    states.append(r.state());
  }
  py::dict d;
  d["inputs"] = pyIn;
  d["quantities"] = pyQu;
  d["codes"] = pyCodes;
  d["states"] = states;
  d["plant"] = study.plantBalance();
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
      PyErr_SetString(inputError.ptr(), e.what());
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
          [](const std::vector<float> &u, const std::vector<float> &phi, float base) {
            return PyCurve{DesorptionCurve::fromPoints(u, phi, base)};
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
                        py::arg("physical") = i.physical, py::arg("plant") = i.plant));
    return l;
  });
  m.def("quantities", [] {
    py::list l;
    for (const QuantityInfo &q : quantities())
      l.append(py::dict(py::arg("key") = std::string(q.key), py::arg("label") = std::string(q.label),
                        py::arg("unit") = std::string(q.unit), py::arg("meaning") = std::string(q.meaning),
                        py::arg("plant") = q.step == Step::plant));
    return l;
  });
  m.def(
      "columns",
      [](bool plant) {
        static const char *const KINDS[] = {"input", "curve", "state", "quantity"};
        py::list l;
        for (const Column &c : columns(plant))
          l.append(py::dict(py::arg("name") = std::string(c.name), py::arg("unit") = std::string(c.unit),
                            py::arg("meaning") = std::string(c.meaning),
                            py::arg("kind") = KINDS[static_cast<size_t>(c.kind)], py::arg("index") = c.index,
                            py::arg("plant") = c.plant));
        return l;
      },
      py::arg("plant"));
  m.def("conditions", [] {
    py::list l;
    for (const ConditionInfo &c : conditions())
      l.append(py::make_tuple(std::string(c.name), std::string(c.meaning)));
    return l;
  });
  m.def("version", [] { return std::string(version()); });
  m.def("state", [](std::uint32_t conditions) {
    Report r;
    r.conditions = std::bitset<condition_count>(conditions);
    return r.state();
  });
  m.def("default_jobs", &Study::defaultJobs);
  m.def("point", &point, py::arg("values"), py::arg("curve"));
  m.def("solve", &solve, py::arg("values"), py::arg("curve"), py::arg("target"));
  m.def("sweep", &sweep, py::arg("values"), py::arg("curve"), py::arg("axes"), py::arg("target"),
        py::arg("jobs"));
}
