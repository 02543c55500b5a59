// The fit file: a calibration written as a small JSON file, and read back as inputs drawn together
// (their values, covariance and transforms), so that the uncertainty of a calibrated model is the
// one its rows gave.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "kalvo/kalvo.h"
#include "kalvo/request.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

using nlohmann::json;

/// The version of the fit file's form, its first key.
constexpr int FORM = 1;

/// Every key of a fit file, each required.
constexpr const char *KEYS[] = {"kalvo_fit",  "quantity",   "inputs", "values", "standard_errors",
                                "transforms", "covariance", "rows",   "used",   "rms",
                                "given"};

/// A double as JSON: null where it is not finite.
json numberOrNull(double v) {
  // Writes non-finite values as JSON null. parseFitFile reads null back as NaN where it allows
  // nulls: in standard_errors and in rms.
  return std::isfinite(v) ? json(v) : json(nullptr);
}

} // namespace

// An input with a hard range from 0 or more up to infinity is drawn as log x. An unknown key, a
// finite upper bound or a negative lower bound gives no transform.
JointNormal::Transform fitTransform(std::string_view key) {
  const InputInfo *i = findInput(key);
  return i && i->hard.low >= 0.0f && std::isinf(i->hard.high) ? JointNormal::Transform::log
                                                              : JointNormal::Transform::none;
}

std::string fitFileText(const FitResult &fit, const std::vector<std::pair<std::string, float>> &given) {
  const size_t k = fit.values.size();
  json keys = json::array(), values = json::array(), errors = json::array(), transforms = json::array(),
       covariance = json::array(), inputs = json::object();
  std::vector<JointNormal::Transform> t(k);
  for (size_t i = 0; i < k; ++i) {
    const FitResult::Value &v = fit.values[i];
    // Every value needs a finite standard error and a full k*k covariance. The message names the
    // first value that fails.
    if (!std::isfinite(v.standard_error) || fit.covariance.size() != k * k)
      throw InputError(
          "the rows do not tell " + v.key + " (it has no standard error): no fit file to draw from", v.key);
    t[i] = fitTransform(v.key);
    // log x exists only for x above 0, and parseFitFile refuses a log transform on any other
    // value, so such a value is written untransformed.
    if (t[i] == JointNormal::Transform::log && !(v.value > 0.0f))
      t[i] = JointNormal::Transform::none;
    keys.push_back(v.key);
    values.push_back(decimalValue(v.value));
    errors.push_back(v.standard_error);
    transforms.push_back(JointNormal::transformName(t[i]));
  }
  for (size_t i = 0; i < k; ++i) {
    json row = json::array();
    for (size_t j = 0; j < k; ++j) {
      // In the space of the transforms: the covariance of log x from that of x by the delta method,
      // d(log x) = dx / x.
      double c = fit.covariance[i * k + j];
      // Example: value 2 with a variance of 0.04 gives a log-space variance of 0.04 / 2 / 2 =
      // 0.01. A cross term is divided once for each of its two inputs that is logged.
      if (t[i] == JointNormal::Transform::log)
        c /= static_cast<double>(fit.values[i].value);
      if (t[j] == JointNormal::Transform::log)
        c /= static_cast<double>(fit.values[j].value);
      row.push_back(numberOrNull(c));
    }
    covariance.push_back(row);
  }
  for (const auto &[key, value] : given)
    inputs[key] = decimalValue(value);
  const json file = {{"kalvo_fit", FORM},
                     {"quantity", fit.quantity},
                     {"inputs", keys},
                     {"values", values},
                     {"standard_errors", errors},
                     {"transforms", transforms},
                     {"covariance", covariance},
                     {"rows", fit.rows},
                     {"used", fit.used},
                     {"rms", numberOrNull(fit.rms)},
                     {"given", inputs}};
  // Two-space indentation, with a closing newline.
  return file.dump(2) + "\n";
}

FitFile parseFitFile(std::string_view text, const std::string &source) {
  const std::string name = printableName(source);
  // Builds the error but does not throw it, so each use reads `throw refuse(...)`. Every message
  // starts with the file's printable name.
  auto refuse = [&](const std::string &why, std::string input = {}) {
    return InputError(name + ": " + why, std::move(input));
  };
  // The size limit is checked before parsing, so an oversized text is never parsed.
  if (text.size() > max_fit_file_bytes)
    throw refuse("a fit file holds at most " + std::to_string(max_fit_file_bytes) + " bytes");
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception &e) {
    const std::string why = e.what();
    // Library messages begin "[json.exception...] "; only the text after that bracket is kept,
    // when there is one.
    const size_t at = why.find("] ");
    throw refuse("not a fit file: not JSON (" +
                 printable(at == std::string::npos ? why : why.substr(at + 2)) + ")");
  }
  if (!j.is_object())
    throw refuse("not a fit file: not a JSON object");
  // The form is checked before the key checks, so a file of another form is told so, rather than
  // being told of a key it lacks or adds.
  if (j.contains("kalvo_fit") &&
      (!j["kalvo_fit"].is_number_integer() || j["kalvo_fit"].get<long long>() != FORM))
    throw refuse("a fit file of form " + std::to_string(FORM) + " is read; this one says " +
                 printable(j["kalvo_fit"].dump()));
  // Unknown keys are refused here and missing keys just below, so the file holds exactly the keys
  // of KEYS.
  for (const auto &[key, value] : j.items())
    if (std::find_if(std::begin(KEYS), std::end(KEYS), [&name = key](const char *k) { return name == k; }) ==
        std::end(KEYS))
      throw refuse("not a fit file: no key is called '" + printable(key) + "'");
  for (const char *key : KEYS)
    if (!j.contains(key))
      throw refuse("not a fit file: the key '" + std::string(key) + "' is missing");
  // Turns a JSON array into doubles. Null becomes NaN only where `nulls` is set; any other
  // non-number is refused.
  auto numbers = [&](const json &a, const char *what, bool nulls) {
    if (!a.is_array())
      throw refuse(std::string(what) + " must be an array of numbers");
    std::vector<double> v;
    for (const json &x : a) {
      if (x.is_number())
        v.push_back(x.get<double>());
      else if (nulls && x.is_null())
        v.push_back(std::numeric_limits<double>::quiet_NaN());
      else
        throw refuse(std::string(what) + " must be an array of numbers");
    }
    return v;
  };
  // Only a JSON integer from 0 passes; -1 and 2.5 are refused.
  auto count = [&](const char *key) {
    if (!j[key].is_number_unsigned())
      throw refuse(std::string(key) + " must be a whole number from 0");
    return j[key].get<size_t>();
  };
  FitFile f;
  JointNormal &jn = f.joint;
  jn.source = source;
  if (!j["quantity"].is_string() || findQuantity(j["quantity"].get<std::string>()) == nullptr)
    throw refuse("quantity must name a quantity");
  f.quantity = j["quantity"].get<std::string>();
  // Between 1 and max_inputs names, each naming a known input.
  if (!j["inputs"].is_array() || j["inputs"].empty() || j["inputs"].size() > JointNormal::max_inputs)
    throw refuse("inputs must be an array of 1 to " + std::to_string(JointNormal::max_inputs) +
                 " input names");
  for (const json &k : j["inputs"]) {
    if (!k.is_string() || findInput(k.get<std::string>()) == nullptr)
      throw refuse("inputs: no input is called " + printable(k.dump()));
    jn.keys.push_back(k.get<std::string>());
  }
  const size_t k = jn.keys.size();
  const std::vector<double> values = numbers(j["values"], "values", false);
  f.standard_errors = numbers(j["standard_errors"], "standard_errors", true);
  // Every per-input array, and the number of covariance rows, must equal k, the count of inputs.
  if (values.size() != k || f.standard_errors.size() != k || !j["transforms"].is_array() ||
      j["transforms"].size() != k || !j["covariance"].is_array() || j["covariance"].size() != k)
    throw refuse("values, standard_errors, transforms and the rows of covariance must be one per input (" +
                 std::to_string(k) + ")");
  for (size_t i = 0; i < k; ++i) {
    const json &t = j["transforms"][i];
    // A non-string entry never equals either text, so it is refused as well.
    if (t != "none" && t != "log")
      throw refuse("transforms: " + printable(t.dump()) + " is neither \"none\" nor \"log\"");
    jn.transform.push_back(t == "log" ? JointNormal::Transform::log : JointNormal::Transform::none);
    // The value fitted must be one the input can take.
    const InputCheck c = checkInput(jn.keys[i], static_cast<float>(values[i]));
    if (c.standing == Standing::not_physical || !std::isfinite(values[i]))
      throw refuse("the value of " + jn.keys[i] + ": " + c.message, jn.keys[i]);
    if (jn.transform[i] == JointNormal::Transform::log && !(values[i] > 0))
      throw refuse("the value of " + jn.keys[i] + " is drawn in log space and must be above 0", jn.keys[i]);
    // The mean is kept in the transformed space, the same space as the covariance fitFileText
    // writes.
    jn.mean.push_back(jn.transform[i] == JointNormal::Transform::log ? std::log(values[i]) : values[i]);
    const std::vector<double> row = numbers(j["covariance"][i], "a row of covariance", false);
    if (row.size() != k)
      throw refuse("covariance must be " + std::to_string(k) + " rows of " + std::to_string(k) + " numbers");
    // Rows are appended in order, giving a row-major k*k matrix.
    jn.covariance.insert(jn.covariance.end(), row.begin(), row.end());
  }
  try {
    // Errors from jn.check are thrown again with the file name in front; the input they name is
    // kept.
    jn.check();
  } catch (const InputError &e) {
    throw refuse(e.what(), e.input());
  }
  f.rows = count("rows");
  f.used = count("used");
  if (!j["rms"].is_number() && !j["rms"].is_null())
    throw refuse("rms must be a number");
  // A null rms becomes NaN, the reverse of numberOrNull.
  f.rms = j["rms"].is_number() ? j["rms"].get<double>() : std::numeric_limits<double>::quiet_NaN();
  if (!j["given"].is_object())
    throw refuse("given must be an object of inputs and their values");
  for (const auto &[key, value] : j["given"].items()) {
    if (findInput(key) == nullptr || !value.is_number())
      throw refuse("given: " + printable(key) + " is no input with a number");
    // The given values are narrowed to float.
    f.given.emplace_back(key, static_cast<float>(value.get<double>()));
  }
  return f;
}

FitFile readFitFile(const std::string &path) {
  // errno is cleared, so the message cannot carry an error code from an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in)
    throw InputError("cannot read '" + printableName(path) +
                     "': " + (errno ? std::strerror(errno) : "cannot open"));
  // One byte past the limit tells a file that is too long, without reading it all.
  std::string text(max_fit_file_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eof and fail; only `bad` marks a real read error.
  if (in.bad())
    throw InputError("cannot read '" + printableName(path) +
                     "': " + (errno ? std::strerror(errno) : "a read failed"));
  // The buffer is cut back to the bytes actually read.
  text.resize(static_cast<size_t>(in.gcount()));
  return parseFitFile(text, path);
}

KALVO_NAMESPACE_END
