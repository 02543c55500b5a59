// How sure is the answer: the tornado of a point, the distributions of uncertain inputs, their
// draws, and the statistics of the samples.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/internal.h"
#include "kalvo/kalvo.h"
#include "text/format.h"
#include "text/freeform.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

size_t indexOf(const InputInfo &i) {
  return static_cast<size_t>(&i - inputs().data());
}

/// The input called `key`, a real one. Throws InputError.
const InputInfo &realInput(const std::string &key, std::string_view what) {
  const InputInfo *i = findInput(key);
  if (i == nullptr)
    throw InputError("no input is called '" + printable(key) + "'");
  if (i->integer)
    throw InputError(key + " takes whole numbers only and cannot be " + std::string(what));
  return *i;
}

/// The value of a quantity in a report, NaN where it has none.
double valueOf(const Report &r, Quantity q) {
  return r.computed(q) && std::isfinite(r[q]) ? static_cast<double>(r[q]) : NaN;
}

/// Parameters of each distribution, as written after its name.
constexpr std::string_view PARAMETERS[] = {"MEAN:SD", "LOW:HIGH", "LOW:MODE:HIGH", "MEAN:SD"};
constexpr std::string_view NAMES[] = {"normal", "uniform", "triangular", "lognormal"};

size_t parameterCount(Distribution::Kind k) {
  return k == Distribution::Kind::triangular ? 3 : 2;
}

/// A float of a value drawn in double: one beyond the float range is infinite (a cast would be
/// undefined there).
float toFloat(double v) {
  if (std::fabs(v) > std::numeric_limits<float>::max())
    return static_cast<float>(std::copysign(std::numeric_limits<double>::infinity(), v));
  return static_cast<float>(v);
}

/// 10 % either side of v as written, so 4.2 gives 3.78 and 4.62.
std::pair<float, float> tenPerCent(float v) {
  const double written = shortestValue(v);
  return {toFloat(written - 0.1 * std::fabs(written)), toFloat(written + 0.1 * std::fabs(written))};
}

/// One distribution ready to draw from an engine.
class Drawer {
public:
  explicit Drawer(const Distribution &d) : kind_(d.kind) {
    const double a = d.p[0], b = d.p[1], c = d.p[2];
    switch (kind_) {
    case Distribution::Kind::normal:
      normal_ = std::normal_distribution<double>(a, b);
      break;
    case Distribution::Kind::uniform:
      uniform_ = std::uniform_real_distribution<double>(a, b);
      break;
    case Distribution::Kind::triangular: {
      // The density rises linearly from LOW to MODE and falls to HIGH; a mode at an end is one slope.
      std::vector<double> at = {a, b, c}, density = {0.0, 1.0, 0.0};
      if (b == a)
        at = {a, c}, density = {1.0, 0.0};
      else if (b == c)
        at = {a, c}, density = {0.0, 1.0};
      triangular_ = std::piecewise_linear_distribution<double>(at.begin(), at.end(), density.begin());
      break;
    }
    case Distribution::Kind::lognormal: {
      // The mean and SD of the input itself give those of its logarithm.
      const double s2 = std::log1p((b / a) * (b / a));
      lognormal_ = std::lognormal_distribution<double>(std::log(a) - s2 / 2.0, std::sqrt(s2));
      break;
    }
    }
  }

  double operator()(std::mt19937_64 &e) {
    switch (kind_) {
    case Distribution::Kind::normal:
      return normal_(e);
    case Distribution::Kind::uniform:
      return uniform_(e);
    case Distribution::Kind::triangular:
      return triangular_(e);
    case Distribution::Kind::lognormal:
      return lognormal_(e);
    }
    return NaN;
  }

private:
  Distribution::Kind kind_;
  std::normal_distribution<double> normal_;
  std::uniform_real_distribution<double> uniform_;
  std::piecewise_linear_distribution<double> triangular_;
  std::lognormal_distribution<double> lognormal_;
};

/// An input that the front end may leave at its default but not give twice: one without a
/// default (a required input, the approach, the flow, a value derived from TGOUT) counts as given
/// when it holds a value.
bool given(const Inputs &in, size_t index) {
  Inputs blank;
  blank.curve = in.curve;
  return inputValue(in, index).has_value() && !inputValue(blank, index).has_value();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Distributions

std::span<const std::string_view> distributionNames() {
  return NAMES;
}

Distribution Distribution::parse(std::string_view text) {
  const std::string whole = printable(text);
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const auto *found = std::find(std::begin(NAMES), std::end(NAMES), name);
  if (found == std::end(NAMES))
    throw InputError("no distribution is called '" + printable(name) +
                     "' (normal:MEAN:SD, uniform:LOW:HIGH, triangular:LOW:MODE:HIGH, lognormal:MEAN:SD)");
  Distribution d;
  d.kind = static_cast<Kind>(found - std::begin(NAMES));
  const size_t want = parameterCount(d.kind);
  const std::string form = std::string(name) + ":" + std::string(PARAMETERS[static_cast<size_t>(d.kind)]);
  std::vector<std::string_view> parts;
  for (size_t at = colon; at != std::string_view::npos;) {
    const size_t next = text.find(':', at + 1);
    parts.push_back(
        text.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
    at = next;
  }
  if (parts.size() != want)
    throw InputError("'" + whole + "': " + std::string(name) + " takes " + std::to_string(want) +
                     " numbers, " + form);
  for (size_t i = 0; i < want; ++i) {
    std::string reason;
    if (!parseReal(parts[i], d.p[i], reason))
      throw InputError("'" + whole + "': '" + printable(parts[i]) + "' is not a number (" + reason + ")");
  }
  try {
    d.check();
  } catch (const InputError &e) {
    throw InputError("'" + whole + "': " + e.what());
  }
  return d;
}

void Distribution::check() const {
  const float a = p[0], b = p[1], c = p[2];
  const size_t n = parameterCount(kind);
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i]))
      throw InputError("the parameters of " + std::string(NAMES[static_cast<size_t>(kind)]) +
                       " must be numbers");
  switch (kind) {
  case Kind::normal:
    if (!(b > 0.0f))
      throw InputError("the standard deviation SD must be above 0");
    break;
  case Kind::uniform:
    if (!(a < b))
      throw InputError("LOW must be below HIGH");
    break;
  case Kind::triangular:
    if (!(a < c))
      throw InputError("LOW must be below HIGH");
    if (!(a <= b && b <= c))
      throw InputError("the MODE must lie from LOW to HIGH");
    break;
  case Kind::lognormal:
    if (!(a > 0.0f))
      throw InputError("the MEAN of a lognormal input must be above 0");
    if (!(b > 0.0f))
      throw InputError("the standard deviation SD must be above 0");
    break;
  }
}

std::string Distribution::text() const {
  std::string t(NAMES[static_cast<size_t>(kind)]);
  for (size_t i = 0; i < parameterCount(kind); ++i)
    t += ":" + shortest(p[i]);
  return t;
}

double Distribution::mean() const {
  switch (kind) {
  case Kind::normal:
  case Kind::lognormal:
    return p[0];
  case Kind::uniform:
    return (static_cast<double>(p[0]) + p[1]) / 2.0;
  case Kind::triangular:
    return (static_cast<double>(p[0]) + p[1] + p[2]) / 3.0;
  }
  return NaN;
}

// ---------------------------------------------------------------------------------------------
// Sampling

void checkSampling(const Inputs &base, const Sampling &s) {
  if (s.inputs.empty())
    throw InputError("no input is uncertain");
  if (s.samples < 1 || s.samples > Sampling::max_samples)
    throw InputError("the number of samples must be from 1 to " + std::to_string(Sampling::max_samples));
  std::set<std::string> seen;
  Inputs atMeans = base;
  for (const UncertainInput &u : s.inputs) {
    const InputInfo &i = realInput(u.key, "uncertain");
    if (!seen.insert(u.key).second)
      throw InputError(u.key + " is uncertain twice");
    if (given(base, indexOf(i)))
      throw InputError(u.key + " is both given and uncertain");
    if (i.hygroscopic && !base.curve)
      throw InputError(u.key + " is uncertain only with a desorption curve (the hygroscopic case)");
    try {
      u.distribution.check();
    } catch (const InputError &e) {
      throw InputError(u.key + "=" + u.distribution.text() + ": " + e.what());
    }
    setInputUnchecked(atMeans, indexOf(i), static_cast<float>(u.distribution.mean()));
  }
  checkRequired(atMeans);
  checkInputs(base); // the fixed inputs together; a sample that breaks a rule is not ok
}

std::vector<float> drawSamples(const Sampling &s, size_t first, size_t count) {
  const size_t m = s.inputs.size();
  std::vector<float> drawn(count * m);
  if (count == 0)
    return drawn;
  const size_t end = first + count;
  for (size_t block = first / Sampling::sample_block; block * Sampling::sample_block < end; ++block) {
    std::seed_seq seeds{static_cast<std::uint32_t>(s.seed), static_cast<std::uint32_t>(s.seed >> 32),
                        static_cast<std::uint32_t>(block),
                        static_cast<std::uint32_t>(std::uint64_t{block} >> 32)};
    std::mt19937_64 engine(seeds);
    std::vector<Drawer> drawers;
    for (const UncertainInput &u : s.inputs)
      drawers.emplace_back(u.distribution);
    // Every sample of the block is drawn from its start, so that any first gives the same values.
    const size_t last = std::min(end, (block + 1) * Sampling::sample_block);
    for (size_t k = block * Sampling::sample_block; k < last; ++k)
      for (size_t i = 0; i < m; ++i) {
        const float v = toFloat(drawers[i](engine));
        if (k >= first)
          drawn[(k - first) * m + i] = v;
      }
  }
  return drawn;
}

Inputs sampleInputs(const Inputs &base, const Sampling &s, std::span<const float> drawn,
                    std::string *refused) {
  Inputs in = base;
  if (refused)
    refused->clear();
  for (size_t i = 0; i < s.inputs.size(); ++i) {
    const size_t index = indexOf(*findInput(s.inputs[i].key));
    try {
      setInput(in, index, drawn[i]);
    } catch (const InputError &e) {
      setInputUnchecked(in, index, drawn[i]);
      if (refused && refused->empty())
        *refused = e.what();
    }
  }
  return in;
}

Report computeSample(const Inputs &base, const Sampling &s, std::span<const float> drawn) {
  std::string refused;
  const Inputs in = sampleInputs(base, s, drawn, &refused);
  if (refused.empty()) {
    try {
      return computePoint(in);
    } catch (const InputError &e) {
      refused = e.what(); // inputs that cannot go together (the sampling was checked as a whole)
    }
  }
  Report r;
  Report::Impl &out = Report::Impl::of(r);
  out.used = in;
  out.warn(Condition::bad_input, refused);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Statistics

Statistics statistics(std::span<const float> values, std::span<const std::uint8_t> ok) {
  std::vector<float> v;
  v.reserve(values.size());
  for (size_t k = 0; k < values.size() && k < ok.size(); ++k)
    if (ok[k] && std::isfinite(values[k]))
      v.push_back(values[k]);
  Statistics st;
  st.count = v.size();
  if (v.empty()) {
    st.mean = st.sd = st.p5 = st.p50 = st.p95 = NaN;
    return st;
  }
  double sum = 0;
  for (float x : v)
    sum += x;
  st.mean = sum / static_cast<double>(v.size());
  double squares = 0;
  for (float x : v)
    squares += (x - st.mean) * (x - st.mean);
  st.sd = v.size() < 2 ? NaN : std::sqrt(squares / static_cast<double>(v.size() - 1));
  const auto [least, most] = std::minmax_element(v.begin(), v.end());
  if (*least == *most) { // every sample alike, as a quantity the uncertain inputs do not reach
    st.p5 = st.p50 = st.p95 = *least;
    return st;
  }
  // Each quantile from the order statistics at its position p (n - 1) and the next one; the
  // positions rise, so each selection works on what lies above the one before.
  auto from = v.begin();
  auto quantile = [&](double p) {
    const double position = p * static_cast<double>(v.size() - 1);
    const size_t low = static_cast<size_t>(std::floor(position));
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(low);
    std::nth_element(from, at, v.end());
    from = at;
    const double a = *at;
    const double t = position - static_cast<double>(low);
    if (t == 0.0 || low + 1 >= v.size())
      return a;
    const double b = *std::min_element(at + 1, v.end());
    return a + (b - a) * t;
  };
  st.p5 = quantile(0.05);
  st.p50 = quantile(0.50);
  st.p95 = quantile(0.95);
  return st;
}

double reachProbability(std::span<const float> values, std::span<const std::uint8_t> ok, float target) {
  if (values.empty())
    return NaN;
  size_t reached = 0;
  for (size_t k = 0; k < values.size() && k < ok.size(); ++k)
    if (ok[k] && values[k] >= target)
      ++reached;
  return static_cast<double>(reached) / static_cast<double>(values.size());
}

SampleColumns::SampleColumns(const Sampling &s, size_t count)
    : quantities_(quantities().size()), ok_(count, 0) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const UncertainInput &u : s.inputs) {
    inputIndex_.push_back(indexOf(realInput(u.key, "uncertain")));
    inputs_.emplace_back(count, nan);
  }
  for (std::vector<float> &column : quantities_)
    column.assign(count, nan);
}

void SampleColumns::set(size_t k, const Report &r) {
  if (k >= ok_.size())
    throw std::out_of_range("SampleColumns::set: no sample " + std::to_string(k));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (size_t i = 0; i < inputIndex_.size(); ++i)
    inputs_[i][k] = inputValue(r.used(), inputIndex_[i]).value_or(nan);
  for (size_t q = 0; q < quantities_.size(); ++q)
    quantities_[q][k] = r.computed(static_cast<Quantity>(q)) ? r[static_cast<Quantity>(q)] : nan;
  ok_[k] = !sampleOk(r) ? 0 : r.has(Condition::outside_usual_range) ? 2 : 1;
}

size_t SampleColumns::unusual() const {
  return static_cast<size_t>(std::count(ok_.begin(), ok_.end(), 2));
}

bool sampleOk(const Report &r) {
  return r.usable();
}

size_t SampleColumns::notOk() const {
  return static_cast<size_t>(std::count(ok_.begin(), ok_.end(), 0));
}

// ---------------------------------------------------------------------------------------------
// Sensitivity

std::vector<SensitivityInput> defaultSensitivityInputs(const Inputs &base) {
  checkRequired(base);
  std::optional<Report> point; // computed only when a value derived from TGOUT is wanted
  std::vector<SensitivityInput> list;
  for (size_t k = 0; k < inputs().size(); ++k) {
    const InputInfo &i = inputs()[k];
    if (i.integer || (i.hygroscopic && !base.curve))
      continue;
    std::optional<float> v = inputValue(base, k);
    // The defaults derived from TGOUT have their value at the base point; tgout derived from an
    // approach (or the reverse) is not an input of this point.
    if (!v && i.key != "tgout" && i.key != "approach" && !i.plant) {
      if (!point)
        point = computePoint(base);
      v = inputValue(point->used(), k);
    }
    if (!v || *v == 0.0f || !std::isfinite(*v))
      continue;
    // An input that cannot take a value 10 % from its own at this point (outside its hard bounds,
    // or breaking a rule between inputs) is left out.
    try {
      for (const float end : {tenPerCent(*v).first, tenPerCent(*v).second}) {
        Inputs at = base;
        setInput(at, k, end);
        checkInputs(at);
      }
    } catch (const InputError &) {
      continue;
    }
    list.push_back({std::string(i.key), std::nullopt, std::nullopt});
  }
  return list;
}

void checkQuantity(std::string_view key, bool plant, bool emission) {
  const QuantityInfo *q = findQuantity(key);
  if (q == nullptr)
    throw InputError("no quantity is called '" + printable(key) + "'");
  if (q->step == Step::plant && !plant)
    throw InputError(std::string(key) + " is computed only with a flue-gas flow (flow)");
  if (q->step == Step::emission && !emission)
    throw InputError(std::string(key) + " is computed only with the O2 of the outgoing gas (o2, o2_ref)");
}

Sensitivity sensitivity(const Inputs &given, const std::vector<SensitivityInput> &list,
                        std::string_view quantity, unsigned jobs) {
  auto varies = [&](std::string_view key) {
    return std::any_of(list.begin(), list.end(), [&](const SensitivityInput &s) { return s.key == key; });
  };
  checkQuantity(quantity, given.gas_flow || varies("flow"), given.o2 || varies("o2"));
  const QuantityInfo *q = findQuantity(quantity);
  if (list.empty())
    throw InputError("no input to vary");
  Inputs base = given;
  // Every point takes the same road as a point whose physical data are given.
  for (const SensitivityInput &s : list)
    if (const InputInfo *i = findInput(s.key); i && i->physical)
      base.physical_data_asked = true;
  checkRequired(base);

  Sensitivity result;
  result.quantity = std::string(quantity);
  result.base = computePoint(base);
  result.y_base = valueOf(result.base, q->id);

  std::set<std::string> seen;
  std::vector<Axis> axes;
  for (const SensitivityInput &s : list) {
    const InputInfo &i = realInput(s.key, "varied");
    if (!seen.insert(s.key).second)
      throw InputError(s.key + " is varied twice");
    if (i.hygroscopic && !base.curve)
      throw InputError("varying " + s.key + " needs a desorption curve (the hygroscopic case)");
    if (s.low.has_value() != s.high.has_value())
      throw InputError("give both bounds of " + s.key + ", or neither");
    std::optional<float> x = inputValue(base, indexOf(i));
    if (!x && !i.plant && i.key != "tgout" && i.key != "approach")
      x = inputValue(result.base.used(), indexOf(i)); // derived from TGOUT
    if (!x)
      throw InputError(s.key + " has no value at the base point" +
                       (i.key == "tgout" || i.key == "approach" ? ": vary the one of tgout and approach given"
                                                                : ": give it"));
    SensitivityRow row;
    row.key = s.key;
    row.base = *x;
    if (s.low) {
      row.low = *s.low;
      row.high = *s.high;
    } else {
      if (*x == 0.0f)
        throw InputError(s.key + " is 0 at the base point, so 10 % of it is no range: give its bounds, " +
                         s.key + "=LOW:HIGH");
      std::tie(row.low, row.high) = tenPerCent(*x);
    }
    if (!(std::isfinite(row.low) && std::isfinite(row.high) && row.low < row.high))
      throw InputError("the bounds of " + s.key + " must run from a lower to a higher number");
    // The derivative's points: a tenth of the half-width each side of the base, kept between the
    // base and the bounds, so that every point lies among values the input can take.
    const double h = (static_cast<double>(row.high) - row.low) / 20.0;
    const float minus = std::max(toFloat(*x - h), std::min(row.low, *x));
    const float plus = std::min(toFloat(*x + h), std::max(row.high, *x));
    axes.push_back(Axis{s.key, {row.low, row.high, minus, plus}});
    result.rows.push_back(std::move(row));
  }
  // Every point of the tornado at once: four per input.
  const Study study = Study::oneAtATime(base, axes);
  std::vector<Report> at(study.size());
  study.run(
      jobs, [](size_t, Report &&r) { return std::move(r); },
      [&](size_t k, Report &&r) { at[k] = std::move(r); });
  for (size_t i = 0; i < result.rows.size(); ++i) {
    SensitivityRow &row = result.rows[i];
    const float minus = axes[i].values[2], plus = axes[i].values[3];
    row.y_low = valueOf(at[4 * i], q->id);
    row.y_high = valueOf(at[4 * i + 1], q->id);
    row.change = row.y_high - row.y_low;
    row.derivative = plus > minus ? (valueOf(at[4 * i + 3], q->id) - valueOf(at[4 * i + 2], q->id)) /
                                        (static_cast<double>(plus) - static_cast<double>(minus))
                                  : NaN;
    row.effect = NaN;
    if (std::isfinite(row.y_low) && std::isfinite(row.y_high)) {
      double top = std::max(row.y_low, row.y_high), bottom = std::min(row.y_low, row.y_high);
      if (std::isfinite(result.y_base)) {
        top = std::max(top, result.y_base);
        bottom = std::min(bottom, result.y_base);
      }
      row.effect = top - bottom;
    }
    row.at_low = std::move(at[4 * i]);
    row.at_high = std::move(at[4 * i + 1]);
  }
  std::stable_sort(result.rows.begin(), result.rows.end(),
                   [](const SensitivityRow &a, const SensitivityRow &b) {
                     if (std::isnan(a.effect) || std::isnan(b.effect))
                       return !std::isnan(a.effect) && std::isnan(b.effect);
                     return a.effect > b.effect;
                   });
  return result;
}

KALVO_NAMESPACE_END
