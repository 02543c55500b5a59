// The study request: the one check of the rules between its parts, what it computes and what that
// costs, and the numbers and axes a face reads as text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kalvo/kalvo.h"
#include "kalvo/request.h"
#include "study/columns.h"
#include "text/freeform.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

RequestError::RequestError(const std::string &why, RequestRule rule, RequestPart part, RequestPart other,
                           std::string input, std::string name)
    : InputError(why, std::move(input)), rule_(rule), part_(part), other_(other), name_(std::move(name)) {}

namespace {

using Rule = RequestRule;
using Part = RequestPart;

/// How a rule names a tornado or samples, the studies of one point.
const char *onePoint(bool tornado) {
  return tornado ? "a tornado" : "samples";
}

/// The check of the rows' columns against the other parts: a column that names an input given or
/// fitted, two columns of one input, the measured column missing or an input's.
void checkColumns(const StudyRequest &r) {
  const CaseSheet &sheet = *r.case_rows;
  const SheetColumns columns = sheetColumns(
      sheet, r.measured ? r.measured->column : std::string(), [&](size_t c, const std::string &key) {
        if (r.given(key))
          throw RequestError(key + " is both a column of the cases and given", Rule::both, Part::cases,
                             Part::input, key, sheet.names()[c]);
        for (const FitInput &f : r.fit)
          if (f.key == key)
            throw RequestError(key + " is both a column of the cases and fitted", Rule::both, Part::cases,
                               Part::fit, key, sheet.names()[c]);
      });
  if (r.measured && columns.measured == SheetColumns::none)
    throw RequestError("no column is called '" + printable(r.measured->column) + "'", Rule::no_column,
                       Part::measured, Part::none, {}, r.measured->column);
  if (r.measured && columns.measuredIsInput)
    throw RequestError("the measured column '" + printable(sheet.names()[columns.measured]) + "' is an input",
                       Rule::column_input, Part::measured, Part::none, {}, sheet.names()[columns.measured]);
}

} // namespace

bool StudyRequest::given(std::string_view key) const {
  return std::any_of(inputs.begin(), inputs.end(), [&](const InputValue &i) { return i.key == key; });
}

StudyKind StudyRequest::kind() const {
  if (sensitivity_all || !sensitivity.empty())
    return StudyKind::tornado;
  if (!uncertain.empty())
    return StudyKind::samples;
  return cases ? StudyKind::cases : StudyKind::points;
}

void StudyRequest::check() const {
  // Each part alone: a name that is none, an input given twice.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (findInput(inputs[i].key) == nullptr)
      throw RequestError("no input is called '" + printable(inputs[i].key) + "'", Rule::unknown, Part::input,
                         Part::none, {}, inputs[i].key);
    for (size_t j = 0; j < i; ++j)
      if (inputs[j].key == inputs[i].key)
        throw RequestError(inputs[i].key + " is given twice", Rule::twice, Part::input, Part::none,
                           inputs[i].key);
  }
  if (!y.empty() && findQuantity(y) == nullptr && findInput(y) == nullptr)
    throw RequestError("no quantity or input is called '" + printable(y) + "'", Rule::unknown, Part::y,
                       Part::none, {}, y);

  // The axes: each input once, none also given, at most two, a hygroscopic one with a curve.
  for (size_t a = 0; a < vary.size(); ++a) {
    const std::string &key = vary[a].key;
    if (findInput(key) == nullptr)
      throw RequestError("no input is called '" + printable(key) + "'", Rule::unknown, Part::vary, Part::none,
                         {}, key);
    for (size_t b = 0; b < a; ++b)
      if (vary[b].key == key)
        throw RequestError(key + " is varied twice", Rule::twice, Part::vary, Part::none, key);
    if (given(key))
      throw RequestError(key + " is both fixed and varied", Rule::both, Part::vary, Part::input, key);
  }
  if (vary.size() > 2)
    throw RequestError("at most two inputs can vary", Rule::too_many, Part::vary, Part::none, vary[2].key);
  const bool withCurve = curve || !curve_file.empty();
  for (const Axis &a : vary)
    if (findInput(a.key)->hygroscopic && !withCurve)
      throw RequestError("varying " + a.key + " needs a desorption curve (the hygroscopic case)", Rule::needs,
                         Part::vary, Part::curve, a.key);
  for (const InputInfo &i : kalvo::inputs())
    if (i.hygroscopic && given(i.key) && !withCurve)
      throw RequestError(std::string(i.key) + " needs a desorption curve (the hygroscopic case)", Rule::needs,
                         Part::input, Part::curve, std::string(i.key));

  // A tornado or samples are of one point: no axis, no rows, no design target.
  const bool tornado = sensitivity_all || !sensitivity.empty();
  const bool drawn = !uncertain.empty();
  const Part onePart = tornado ? Part::sensitivity : Part::uncertain;
  if (tornado && drawn)
    throw RequestError("a tornado and samples cannot go together: run one, then the other", Rule::not_with,
                       Part::sensitivity, Part::uncertain);
  if ((tornado || drawn) && !vary.empty())
    throw RequestError(std::string("varied inputs cannot go with ") + onePoint(tornado) +
                           ": it is of one point",
                       Rule::not_with, Part::vary, onePart, vary[0].key);
  if ((tornado || drawn) && cases)
    throw RequestError(std::string("rows of cases cannot go with ") + onePoint(tornado) +
                           ": it is of one point",
                       Rule::not_with, Part::cases, onePart);
  if ((tornado || drawn) && solve)
    throw RequestError(std::string("an input solved for cannot go with ") + onePoint(tornado), Rule::not_with,
                       Part::solve, onePart, solve->input);
  if (tornado && (target || tolerance))
    throw RequestError(
        "a target cannot go with a tornado (with samples it asks the probability of reaching it)",
        Rule::not_with, target ? Part::target : Part::tolerance, Part::sensitivity);
  if (sensitivity_all && !sensitivity.empty())
    throw RequestError("every real input of a tornado goes alone: no input besides", Rule::alone,
                       Part::sensitivity, Part::none, sensitivity.front().key);
  const struct {
    bool given;
    Part part;
    const char *what;
  } ofSamples[] = {{seed.has_value(), Part::seed, "the seed"},
                   {samples.has_value(), Part::samples, "the number of samples"},
                   {keep_samples, Part::keep_samples, "the samples' rows"}};
  for (const auto &s : ofSamples)
    if (s.given && !drawn)
      throw RequestError(std::string(s.what) + " needs uncertain inputs", Rule::needs, s.part,
                         Part::uncertain);
  if (drawn) {
    for (const UncertainInput &u : uncertain)
      if (given(u.key))
        throw RequestError(u.key + " is both fixed and uncertain", Rule::both, Part::uncertain, Part::input,
                           u.key);
    if (tolerance)
      throw RequestError("a tolerance goes only with a design target", Rule::not_with, Part::tolerance,
                         Part::uncertain);
  }
  if ((tornado || drawn) && !y.empty() && findQuantity(y) == nullptr)
    throw RequestError(y + " is an input; " + (tornado ? "a tornado shows" : "the samples' chart draws") +
                           " a quantity",
                       Rule::not_quantity, Part::y, onePart, y);

  // A design target: the quantity and its value, the input solved for and its bracket.
  if (!drawn && (target || solve || tolerance)) {
    if (!target)
      throw RequestError(std::string(solve ? "the input solved for" : "a tolerance") +
                             " needs a target: the quantity and the value it must take",
                         Rule::needs, solve ? Part::solve : Part::tolerance, Part::target);
    if (!solve)
      throw RequestError("a target needs the input solved for and its bracket", Rule::needs, Part::target,
                         Part::solve);
    if (given(solve->input))
      throw RequestError(solve->input + " is both fixed and solved for", Rule::both, Part::solve, Part::input,
                         solve->input);
    if (findQuantity(target->quantity) == nullptr)
      throw RequestError("no quantity is called '" + printable(target->quantity) + "'", Rule::unknown,
                         Part::target, Part::none, {}, target->quantity);
    if (tolerance && !(*tolerance > 0.0f && std::isfinite(*tolerance)))
      throw RequestError("the tolerance must be a number above 0", Rule::refused, Part::tolerance);
    try {
      checkTarget(*designTarget());
    } catch (const InputError &e) {
      throw RequestError(e.what(), Rule::refused, Part::solve, Part::none, e.input());
    }
  }
  if (drawn && target && findQuantity(target->quantity) == nullptr)
    throw RequestError("no quantity is called '" + printable(target->quantity) + "'", Rule::unknown,
                       Part::target, Part::none, {}, target->quantity);

  // Rows of cases, the quantity measured in them and the inputs fitted to it.
  if (cases && !vary.empty())
    throw RequestError("rows of cases give the operating points; they cannot go with varied inputs",
                       Rule::not_with, Part::cases, Part::vary, vary[0].key);
  if (!cases && (!fit.empty() || measured))
    throw RequestError(std::string(fit.empty() ? "a measured quantity" : "a fit") +
                           " needs rows of cases, with the measured values",
                       Rule::needs, fit.empty() ? Part::measured : Part::fit, Part::cases);
  if (measured && findQuantity(measured->quantity) == nullptr)
    throw RequestError("no quantity is called '" + printable(measured->quantity) + "'", Rule::unknown,
                       Part::measured, Part::none, {}, measured->quantity);
  if (parity_band && !measured)
    throw RequestError("the band of the parity chart needs the quantity measured and its column", Rule::needs,
                       Part::parity_band, Part::measured);
  if (parity_band && !(*parity_band >= 0 && std::isfinite(*parity_band)))
    throw RequestError("'" + shortestDecimal(*parity_band) + "' is not a number from 0 on", Rule::refused,
                       Part::parity_band);
  if (!fit.empty()) {
    if (!measured)
      throw RequestError("a fit needs the quantity measured and its column", Rule::needs, Part::fit,
                         Part::measured);
    if (fit.size() > 2)
      throw RequestError("at most two inputs can be fitted", Rule::too_many, Part::fit, Part::none,
                         fit[2].key);
    if (fit.size() == 2 && fit[0].key == fit[1].key)
      throw RequestError(fit[0].key + " is fitted twice", Rule::twice, Part::fit, Part::none, fit[0].key);
    if (target)
      throw RequestError("a fit cannot go with a design target", Rule::not_with, Part::fit, Part::target);
    for (const FitInput &f : fit) {
      if (given(f.key))
        throw RequestError(f.key + " is both fixed and fitted", Rule::both, Part::fit, Part::input, f.key);
      try {
        checkFitInput(f);
      } catch (const InputError &e) {
        throw RequestError(e.what(), Rule::refused, Part::fit, Part::none, f.key);
      }
    }
  }

  // The chart: something to draw.
  if (cases && !y.empty())
    throw RequestError("what a chart draws is chosen for varied inputs; the chart of cases is measured "
                       "against predicted",
                       Rule::not_with, Part::y, Part::cases, y);
  if (chart && cases && !measured)
    throw RequestError("the chart of cases draws measured against predicted: it needs the quantity measured",
                       Rule::needs, Part::chart, Part::measured);
  if (chart && vary.empty() && !cases && !tornado && !drawn)
    throw RequestError(
        "a chart needs at least one varied input to draw (or cases with a measured quantity, a "
        "tornado or samples)",
        Rule::needs, Part::chart, Part::vary);

  if (case_rows)
    checkColumns(*this);
}

Inputs StudyRequest::base() const {
  Inputs in;
  for (const InputValue &i : inputs)
    setInput(in, i.key, i.value);
  in.curve = curve;
  return in;
}

Sampling StudyRequest::sampling() const {
  Sampling s;
  s.inputs = uncertain;
  if (seed)
    s.seed = *seed;
  if (samples)
    s.samples = *samples;
  return s;
}

float StudyRequest::parityBand() const {
  return parity_band.value_or(2.0f);
}

std::optional<Target> StudyRequest::designTarget() const {
  if (!target || !solve || !uncertain.empty())
    return std::nullopt;
  Target t{target->quantity, target->value, solve->input, solve->low, solve->high};
  if (tolerance)
    t.tolerance = *tolerance;
  return t;
}

std::string StudyRequest::chartKey() const {
  if (!y.empty())
    return y;
  if (solve && uncertain.empty())
    return solve->input;
  if (target && !uncertain.empty())
    return target->quantity;
  return "so2_removal";
}

namespace {

/// The point computations of a point with `nsub` subintervals (see StudyRequest::cost).
size_t pointCost(bool hygroscopic, double nsub, double curvePoints) {
  if (!hygroscopic)
    return 1;
  nsub = std::max(1.0, nsub);
  return static_cast<size_t>(std::ceil(nsub / 1000.0) + std::floor(nsub * curvePoints / 1.0e6));
}

/// a * b, at most SIZE_MAX.
size_t times(size_t a, size_t b) {
  return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

size_t plus(size_t a, size_t b) {
  return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

} // namespace

size_t StudyRequest::cost() const {
  const bool hygroscopic = curve || !curve_file.empty();
  const double points = curve ? static_cast<double>(curve->size()) : DesorptionCurve::max_points;
  double nsub = Inputs{}.subintervals;
  for (const InputValue &i : inputs)
    if (i.key == "nsub")
      nsub = i.value;
  const size_t per = designTarget() ? TARGET_POINTS : 1;
  const size_t point = pointCost(hygroscopic, nsub, points);
  size_t total = 0;
  switch (kind()) {
  case StudyKind::tornado: {
    const size_t n = sensitivity_all ? input_count : sensitivity.size();
    total = times(1 + 4 * n, point);
    break;
  }
  case StudyKind::samples:
    total = times(sampling().samples, point);
    break;
  case StudyKind::cases: {
    if (!case_rows)
      break;
    // The subintervals of each row: its nsub column where it has one.
    const CaseSheet &sheet = *case_rows;
    size_t column = SheetColumns::none;
    for (size_t c = 0; c < sheet.names().size(); ++c)
      if (const InputInfo *i = columnInputOrNull(sheet.names()[c]); i && i->key == "nsub")
        column = c;
    std::string why;
    for (size_t r = 0; r < sheet.rows(); ++r) {
      float v = 0;
      const bool own = column != SheetColumns::none && sheet.number(sheet.field(r, column), v, why);
      total = plus(total, times(per, pointCost(hygroscopic, own ? v : nsub, points)));
    }
    if (!fit.empty())
      total = times(total, FIT_PASSES * (fit.size() > 1 ? 4 : 1));
    break;
  }
  case StudyKind::points: {
    // A grid: the product of the axes, the subintervals of each point as its axis gives them.
    size_t others = 1;
    const Axis *subintervals = nullptr;
    for (const Axis &a : vary)
      if (a.key == "nsub")
        subintervals = &a;
      else
        others = times(others, a.values.size());
    if (subintervals == nullptr) {
      total = times(others, times(per, point));
    } else {
      for (float v : subintervals->values)
        total = plus(total, times(others, times(per, pointCost(hygroscopic, v, points))));
    }
    break;
  }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

/// Outside text in quotes, as a reason shows it (built in place: GCC 12 warns wrongly of
/// "'" + text + "'").
std::string quoted(std::string_view text) {
  std::string q = printable(text);
  q.insert(q.begin(), '\'');
  q += '\'';
  return q;
}

} // namespace

float readNumber(std::string_view text) {
  float v = 0;
  std::string reason;
  if (!parseReal(text, v, reason))
    throw InputError(quoted(text) + " is not a number (" + reason + ")");
  return v;
}

namespace {

/// `value` of `input`, shown as `shown` in the reason, checked as setInput checks it.
float checked(const InputInfo &input, float value, const std::string &shown) {
  const InputCheck c = checkInput(input.key, value);
  if (c.standing == Standing::not_physical)
    throw InputError(shown + ": " + c.message, std::string(input.key));
  return value;
}

const InputInfo &inputCalled(std::string_view key) {
  const InputInfo *input = findInput(key);
  if (input == nullptr)
    throw InputError("no input is called '" + printable(key) + "'", std::string(key));
  return *input;
}

} // namespace

float readValue(std::string_view key, std::string_view text) {
  const InputInfo &input = inputCalled(key);
  float v = 0;
  try {
    v = readNumber(text);
  } catch (const InputError &e) {
    throw InputError(e.what(), std::string(key));
  }
  return checked(input, v, quoted(text));
}

Axis readAxis(std::string_view key, std::string_view text) {
  const InputInfo &input = inputCalled(key);
  Axis axis{std::string(key), {}};
  std::vector<float> &values = axis.values;
  auto refuse = [&](const std::string &why) { return InputError(why, axis.key); };
  const size_t a = text.find(':');
  if (a == std::string_view::npos) {
    for (size_t at = 0;;) {
      const size_t comma = text.find(',', at);
      values.push_back(readValue(key, text.substr(at, comma == std::string_view::npos ? comma : comma - at)));
      if (values.size() > max_axis_values)
        throw refuse("more than " + std::to_string(max_axis_values) + " values");
      if (comma == std::string_view::npos)
        return axis;
      at = comma + 1;
    }
  }
  const size_t b = text.find(':', a + 1);
  if (b == std::string_view::npos || text.find(':', b + 1) != std::string_view::npos)
    throw refuse(quoted(text) + " is no range start:stop:count");
  float start = 0, stop = 0, count = 0;
  std::string reason;
  if (!parseReal(text.substr(0, a), start, reason) || !parseReal(text.substr(a + 1, b - a - 1), stop, reason))
    throw refuse(quoted(text) + ": start and stop must be numbers (" + reason + ")");
  if (!parseReal(text.substr(b + 1), count, reason) || std::trunc(count) != count || count < 2.0f ||
      count > static_cast<float>(max_axis_values))
    throw refuse(quoted(text) + ": the count must be a whole number from 2 to " +
                 std::to_string(max_axis_values));
  const int n = static_cast<int>(count);
  for (int i = 0; i < n; ++i) {
    // Evenly spaced, both ends exact: start + (stop - start) i / (n - 1), formed in double.
    const double v =
        i == n - 1 ? static_cast<double>(stop) : start + (static_cast<double>(stop) - start) * i / (n - 1.0);
    values.push_back(static_cast<float>(v));
  }
  // The values of a range pass the same check as typed ones, each shown with every digit that tells
  // it from its neighbours.
  for (float v : values) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.9g", static_cast<double>(v));
    checked(input, v, std::string("the range value ") + shown);
  }
  return axis;
}

KALVO_NAMESPACE_END
