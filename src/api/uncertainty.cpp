// How sure is the answer: the tornado of a point, the distributions of uncertain inputs, their
// draws, and the statistics of the samples.
#include <algorithm>
#include <cmath>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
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
  // The "what" argument completes the second message, as in "cannot be drawn" or "cannot be
  // varied", so the error names what the caller wanted to do with the input.
  const InputInfo *i = findInput(key);
  if (i == nullptr)
    throw InputError("no input is called '" + printable(key) + "'");
  if (i->integer)
    throw InputError(key + " takes whole numbers only and cannot be " + std::string(what));
  return *i;
}

/// The value of a quantity in a report, NaN where it has none.
double valueOf(const Report &r, Quantity q) {
  // A quantity can be computed and still be infinite or NaN; both cases, and a quantity not
  // computed at all, read as NaN, so later arithmetic and isfinite tests treat them alike.
  return r.computed(q) && std::isfinite(r[q]) ? static_cast<double>(r[q]) : NaN;
}

/// Parameters of each distribution, as written after its name.
constexpr std::string_view PARAMETERS[] = {"MEAN:SD", "LOW:HIGH", "LOW:MODE:HIGH", "MEAN:SD"};
// NAMES and PARAMETERS are indexed by Distribution::Kind, so their order must follow the enum's:
// parse turns the position found in NAMES straight into a Kind.
constexpr std::string_view NAMES[] = {"normal", "uniform", "triangular", "lognormal"};

size_t parameterCount(Distribution::Kind k) {
  // Only the triangular kind reads p[2]; for the others check, text and Drawer use p[0] and p[1]
  // alone.
  return k == Distribution::Kind::triangular ? 3 : 2;
}

/// A float of a value drawn in double: one beyond the float range is infinite (a cast would be
/// undefined there).
float toFloat(double v) {
  // For example, a lognormal draw of 1e40 lies beyond the float maximum of about 3.4e38 and
  // becomes +infinity, which later range checks can refuse; NaN fails the comparison and passes
  // through as NaN.
  if (std::fabs(v) > std::numeric_limits<float>::max())
    return static_cast<float>(std::copysign(std::numeric_limits<double>::infinity(), v));
  return static_cast<float>(v);
}

/// 10 % either side of v as written, so 4.2 gives 3.78 and 4.62.
std::pair<float, float> tenPerCent(float v) {
  // Taking 10 % of the shortest written form means 4.2f, which a float holds only approximately,
  // gives bounds from 4.2 itself. fabs keeps low below high for negative values: -5 gives -5.5 and
  // -4.5.
  const double written = shortestValue(v);
  return {toFloat(written - 0.1 * std::fabs(written)), toFloat(written + 0.1 * std::fabs(written))};
}

/// One distribution ready to draw from an engine.
class Drawer {
public:
  // Only the member for kind_ is built from the parameters; the other three stay
  // default-constructed, and operator() never reads them because it switches on the same kind_.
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
      // The breakpoints must rise strictly, so a mode equal to an end would repeat one. check
      // guarantees LOW < HIGH, so the two-point form is always valid: triangular:0:0:10 falls
      // linearly from density 1 at 0 to 0 at 10.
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

  // Every call advances the engine it is given, so the values a sample gets depend on how many
  // draws came before it; drawSamples therefore always makes its calls in the same order.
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
    // Reached only for a kind outside the enumerators.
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
  // blank holds nothing but the curve of in, so inputValue(blank, index) shows whether the input
  // has a default there. An input counts as given only when it holds a value that the blank set
  // would not hold. An input with a default holds a value in both sets and never counts.
  Inputs blank;
  blank.curve = in.curve;
  return inputValue(in, index).has_value() && !inputValue(blank, index).has_value();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Distributions

std::span<const std::string_view> distributionNames() {
  // The span refers to the static NAMES array and stays valid for the life of the program.
  return NAMES;
}

Distribution Distribution::parse(std::string_view text) {
  const std::string whole = printable(text);
  // When the text holds no colon, colon is npos and name is the whole text. The split loop below
  // then does not run, so "normal" alone fails the count check.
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
  // The text is split at every colon after the name: "triangular:1:2:3" gives "1", "2" and "3".
  // "normal:1:" gives an empty last part, which must still parse as a number, and any extra field
  // makes the count wrong.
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
    // check's own message is prefixed with the whole specification so the user sees which text
    // failed.
    d.check();
  } catch (const InputError &e) {
    throw InputError("'" + whole + "': " + e.what());
  }
  return d;
}

void Distribution::check() const {
  // The finiteness loop covers only the parameters the kind uses, so a stray p[2] of a
  // two-parameter kind never causes an error.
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
    // LOW must lie strictly below HIGH, but the mode may equal either end; Drawer turns that case
    // into a single slope.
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
  // parameterCount stops the unused p[2] from being written, so a normal distribution reads back
  // as "normal:MEAN:SD" and not with a third number.
  for (size_t i = 0; i < parameterCount(kind); ++i) {
    t += ':'; // appended in two steps: GCC 12 warns wrongly of ":" + text (-Wrestrict)
    t += shortest(p[i]);
  }
  return t;
}

// For normal and lognormal, the first parameter is the mean of the input itself, since Drawer
// converts the lognormal's mean and SD to those of its logarithm. A triangular:1:2:6 has mean 3.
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

// The support of each kind: normal is unbounded, lognormal is (0, infinity), and uniform and
// triangular run from LOW to HIGH. For example, uniform:0:1 against a range starting at 1 fails
// high > r.low (1 > 1) and so does not reach it.
bool Distribution::reaches(const Range &r) const {
  double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
  switch (kind) {
  case Kind::normal:
    break;
  case Kind::lognormal:
    low = 0;
    break;
  case Kind::uniform:
    low = p[0];
    high = p[1];
    break;
  case Kind::triangular:
    low = p[0];
    high = p[2];
    break;
  }
  // The open interval (low, high) meets the range: an end that only touches it is drawn with a
  // probability of 0.
  return low < r.high && high > r.low;
}

// ---------------------------------------------------------------------------------------------
// Inputs drawn together

std::string_view JointNormal::transformName(Transform t) {
  return t == Transform::log ? "log" : "none";
}

float JointNormal::nominal(size_t i) const {
  // With a log transform the mean belongs to the logarithm, so its exponential is the median of
  // the drawn input, not its mean.
  return toFloat(transform.at(i) == Transform::log ? std::exp(mean.at(i)) : mean.at(i));
}

namespace {

/// A factor A of a symmetric positive semi-definite k x k matrix C, A A' = C, row by row: the
/// eigenvectors scaled by the roots of the eigenvalues (those within rounding of 0 taken as 0).
/// Throws InputError when C is not symmetric or not positive semi-definite.
std::vector<double> covarianceFactor(const std::vector<double> &c, size_t k) {
  // The symmetry tolerance is 1e-9 of the largest magnitude. The smallest normal double is used as
  // a floor so the slack stays positive; a matrix of zeros then needs exact equality.
  double largest = 0;
  for (double v : c)
    largest = std::max(largest, std::fabs(v));
  const double slack = 1e-9 * std::max(largest, std::numeric_limits<double>::min());
  // Only the pairs below the diagonal are compared with their mirrors, so each pair is tested
  // once; differences from rounding in the text within the slack pass.
  for (size_t i = 0; i < k; ++i)
    for (size_t j = 0; j < i; ++j)
      if (std::fabs(c[i * k + j] - c[j * k + i]) > slack)
        throw InputError("the covariance is not symmetric: element " + std::to_string(i + 1) + "," +
                         std::to_string(j + 1) + " differs from " + std::to_string(j + 1) + "," +
                         std::to_string(i + 1));
  gsl_matrix *m = gsl_matrix_alloc(k, k), *vectors = gsl_matrix_alloc(k, k);
  gsl_vector *values = gsl_vector_alloc(k);
  gsl_eigen_symmv_workspace *w = gsl_eigen_symmv_alloc(k);
  if (!m || !vectors || !values || !w) {
    gsl_matrix_free(m);
    gsl_matrix_free(vectors);
    gsl_vector_free(values);
    gsl_eigen_symmv_free(w);
    throw std::bad_alloc();
  }
  for (size_t i = 0; i < k; ++i)
    for (size_t j = 0; j < k; ++j)
      gsl_matrix_set(m, i, j, (c[i * k + j] + c[j * k + i]) / 2.0);
  // The default GSL handler aborts on an error. It is switched off only around the solver so a
  // failure comes back as a status, and the old handler is restored before anything here can
  // throw.
  gsl_error_handler_t *old = gsl_set_error_handler_off();
  const int status = gsl_eigen_symmv(m, values, vectors, w);
  gsl_set_error_handler(old);
  std::vector<double> a(k * k, 0.0);
  // A solver failure is reported as the same not-positive-semi-definite error as a negative
  // eigenvalue.
  bool negative = status != GSL_SUCCESS;
  for (size_t j = 0; j < k && !negative; ++j) {
    const double lambda = gsl_vector_get(values, j);
    // Eigenvalues down to -slack are rounding and get a root of 0. A fully correlated pair
    // [[1,1],[1,1]] has eigenvalues 2 and about 0, so one column of A is zero and both inputs move
    // together.
    if (lambda < -slack)
      negative = true;
    const double root = lambda > 0 ? std::sqrt(lambda) : 0.0;
    // Column j of A is eigenvector j scaled by the root of its eigenvalue, so A A' = V L V' = C.
    for (size_t i = 0; i < k; ++i)
      a[i * k + j] = gsl_matrix_get(vectors, i, j) * root;
  }
  gsl_matrix_free(m);
  gsl_matrix_free(vectors);
  gsl_vector_free(values);
  gsl_eigen_symmv_free(w);
  // The GSL objects are freed before the throw so an invalid covariance leaks nothing.
  if (negative)
    throw InputError("the covariance is not positive semi-definite (an eigenvalue is below 0): no "
                     "distribution has it");
  return a;
}

} // namespace

void JointNormal::check() const {
  const size_t k = keys.size();
  if (k == 0 || k > max_inputs)
    throw InputError("inputs drawn together are 1 to " + std::to_string(max_inputs) + ", not " +
                     std::to_string(k));
  if (transform.size() != k || mean.size() != k || covariance.size() != k * k)
    throw InputError("the inputs drawn together need one transform and one mean each and a covariance of " +
                     std::to_string(k) + " x " + std::to_string(k));
  std::set<std::string> seen;
  for (size_t i = 0; i < k; ++i) {
    const InputInfo &input = realInput(keys[i], "drawn");
    // A key given twice would have two means and two rows of the covariance for one input.
    if (!seen.insert(keys[i]).second)
      throw InputError(keys[i] + " is drawn twice", keys[i]);
    if (!std::isfinite(mean[i]))
      throw InputError("the mean of " + keys[i] + " must be a number", keys[i]);
    // exp of a log-space draw is always above 0. An input whose hard range starts below 0, or
    // whose lower bound is NaN (the negated test is then true), is refused.
    if (transform[i] == Transform::log && !(input.hard.low >= 0.0f))
      throw InputError(keys[i] + " can be below 0 and is not drawn in log space", keys[i]);
  }
  for (double v : covariance)
    if (!std::isfinite(v))
      throw InputError("the covariance must hold numbers only");
  (void)covarianceFactor(covariance, k);
}

// ---------------------------------------------------------------------------------------------
// Sampling

void checkSampling(const Inputs &base, const Sampling &s) {
  if (s.inputs.empty() && !s.joint)
    throw InputError("no input is uncertain");
  if (s.samples < 1 || s.samples > Sampling::max_samples)
    throw InputError("the number of samples must be from 1 to " + std::to_string(Sampling::max_samples));
  std::set<std::string> seen;
  // atMeans gives each uncertain or jointly drawn input a value (its distribution's mean or the
  // joint nominal), so checkRequired sees those inputs as given.
  Inputs atMeans = base;
  for (const UncertainInput &u : s.inputs) {
    const InputInfo &i = realInput(u.key, "uncertain");
    if (!seen.insert(u.key).second)
      throw InputError(u.key + " is uncertain twice");
    // An input that holds a value with no default behind it cannot also be drawn, since the drawn
    // value would replace it.
    if (given(base, indexOf(i)))
      throw InputError(u.key + " is both given and uncertain");
    if (i.hygroscopic && !base.curve)
      throw InputError(u.key + " is uncertain only with a desorption curve (the hygroscopic case)");
    try {
      u.distribution.check();
    } catch (const InputError &e) {
      throw InputError(u.key + "=" + u.distribution.text() + ": " + e.what());
    }
    // For example, uniform:0:1 on an input whose hard range starts at 1 draws nothing inside it.
    if (!u.distribution.reaches(i.hard))
      throw InputError(u.key + "=" + u.distribution.text() +
                           ": every value it draws lies outside the range of " +
                           std::string(i.name.empty() ? i.key : i.name) + ", " + i.hard.text(i.unit),
                       u.key);
    setInputUnchecked(atMeans, indexOf(i), static_cast<float>(u.distribution.mean()));
  }
  if (s.joint) {
    s.joint->check();
    for (size_t j = 0; j < s.joint->keys.size(); ++j) {
      const std::string &key = s.joint->keys[j];
      const InputInfo &i = realInput(key, "drawn");
      // seen holds the keys of the separately uncertain inputs; a key in both places would get two
      // draws per sample.
      if (seen.count(key) != 0)
        throw InputError(key + " is both uncertain and drawn from " + s.joint->source, key);
      if (given(base, indexOf(i)))
        throw InputError(key + " is both given and drawn from " + s.joint->source, key);
      if (i.hygroscopic && !base.curve)
        throw InputError(key + " is drawn only with a desorption curve (the hygroscopic case)", key);
      setInputUnchecked(atMeans, indexOf(i), s.joint->nominal(j));
    }
  }
  checkRequired(atMeans);
  // The drawn values change from sample to sample, so here only the fixed inputs are checked; each
  // sample's values are checked in sampleInputs and computeSample.
  checkInputs(base); // the fixed inputs together; a sample that breaks a rule is not ok
}

std::vector<float> drawSamples(const Sampling &s, size_t first, size_t count) {
  // drawn holds count rows of m floats each: the separate inputs in order, then the joint ones in
  // the order of their keys. Sample k sits at drawn[(k - first) * m].
  const size_t own = s.inputs.size(), joint = s.joint ? s.joint->keys.size() : 0, m = own + joint;
  std::vector<float> drawn(count * m);
  if (count == 0)
    return drawn;
  const std::vector<double> factor =
      joint > 0 ? covarianceFactor(s.joint->covariance, joint) : std::vector<double>();
  std::vector<double> z(joint);
  const size_t end = first + count;
  // Samples fall into blocks of sample_block, and each block has its own engine seeded from both
  // 32-bit halves of the seed and of the block number. Any sample's values therefore depend only
  // on the seed and its own index.
  for (size_t block = first / Sampling::sample_block; block * Sampling::sample_block < end; ++block) {
    std::seed_seq seeds{static_cast<std::uint32_t>(s.seed), static_cast<std::uint32_t>(s.seed >> 32),
                        static_cast<std::uint32_t>(block),
                        static_cast<std::uint32_t>(std::uint64_t{block} >> 32)};
    std::mt19937_64 engine(seeds);
    // The drawers are rebuilt for each block because a distribution object can hold state between
    // calls; a fresh one keeps a block's values independent of the blocks before it.
    std::vector<Drawer> drawers;
    for (const UncertainInput &u : s.inputs)
      drawers.emplace_back(u.distribution);
    // Every sample of the block is drawn from its start, so that any first gives the same values.
    const size_t last = std::min(end, (block + 1) * Sampling::sample_block);
    std::normal_distribution<double> standard(0.0, 1.0);
    // A start inside a block still draws that block's earlier samples, to advance the engine, and
    // discards them. With blocks of B samples, first = B + 3 starts at block 1 and throws away
    // three samples.
    for (size_t k = block * Sampling::sample_block; k < last; ++k) {
      for (size_t i = 0; i < own; ++i) {
        const float v = toFloat(drawers[i](engine));
        if (k >= first)
          drawn[(k - first) * m + i] = v;
      }
      if (joint == 0)
        continue;
      // z holds independent standard normals; x = mean + A z then has covariance A A' = C.
      for (double &v : z)
        v = standard(engine);
      for (size_t i = 0; i < joint; ++i) {
        double x = s.joint->mean[i];
        for (size_t j = 0; j < joint; ++j)
          x += factor[i * joint + j] * z[j];
        if (s.joint->transform[i] == JointNormal::Transform::log)
          x = std::exp(x);
        if (k >= first)
          drawn[(k - first) * m + own + i] = toFloat(x);
      }
    }
  }
  return drawn;
}

Inputs sampleInputs(const Inputs &base, const Sampling &s, std::span<const float> drawn,
                    std::string *refused) {
  // The result starts as a copy of base; each drawn value replaces its own input.
  Inputs in = base;
  if (refused)
    refused->clear();
  const size_t own = s.inputs.size(), all = own + (s.joint ? s.joint->keys.size() : 0);
  for (size_t i = 0; i < all; ++i) {
    // The keys are read in the same order drawSamples writes them, separate inputs first, so
    // drawn[i] meets the matching input.
    const size_t index = indexOf(*findInput(i < own ? s.inputs[i].key : s.joint->keys[i - own]));
    try {
      setInput(in, index, drawn[i]);
    } catch (const InputError &e) {
      // A value setInput refuses is still stored so the report shows what was drawn. Only the
      // first refusal's message is kept.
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
  // A sample with any refused value is not computed. Its report holds only the used inputs and a
  // bad_input warning with the reason, so its inputs can still be recorded.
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
  // Only samples with a non-zero ok flag (1 or 2 from SampleColumns::set) and a finite value are
  // used. Spans of unequal length are read up to the shorter one.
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
  // This is the sample SD, divided by n - 1; a single value has none.
  st.sd = v.size() < 2 ? NaN : std::sqrt(squares / static_cast<double>(v.size() - 1));
  const auto [least, most] = std::minmax_element(v.begin(), v.end());
  if (*least == *most) { // every sample alike, as a quantity the uncertain inputs do not reach
    st.p5 = st.p50 = st.p95 = *least;
    return st;
  }
  // Each quantile from the order statistics at its position p (n - 1) and the next one; the
  // positions rise, so each selection works on what lies above the one before.
  auto from = v.begin();
  // Each quantile interpolates linearly between the order statistics at floor(p (n - 1)) and the
  // next. With n = 11, p = 0.05 gives position 0.5, halfway between the smallest and second
  // smallest; with n = 21, position 1.0 is the second smallest exactly.
  auto quantile = [&](double p) {
    const double position = p * static_cast<double>(v.size() - 1);
    const size_t low = static_cast<size_t>(std::floor(position));
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(low);
    std::nth_element(from, at, v.end());
    // Moving the start up is valid only because the quantiles are asked for in rising order (0.05,
    // 0.5, 0.95).
    from = at;
    const double a = *at;
    const double t = position - static_cast<double>(low);
    if (t == 0.0 || low + 1 >= v.size())
      return a;
    // After nth_element every element beyond at is at least a, so the least of them is the next
    // order statistic.
    const double b = *std::min_element(at + 1, v.end());
    return a + (b - a) * t;
  };
  st.p5 = quantile(0.05);
  st.p50 = quantile(0.50);
  st.p95 = quantile(0.95);
  return st;
}

// The denominator is every sample, the not-ok ones too, and NaN values never count as reaching. Of
// 100 samples, with 72 ok samples at or above the target, the result is 0.72.
double reachProbability(std::span<const float> values, std::span<const std::uint8_t> ok, float target) {
  if (values.empty())
    return NaN;
  size_t reached = 0;
  for (size_t k = 0; k < values.size() && k < ok.size(); ++k)
    if (ok[k] && values[k] >= target)
      ++reached;
  return static_cast<double>(reached) / static_cast<double>(values.size());
}

std::string_view comparisonText(Comparison c) {
  switch (c) {
  case Comparison::equals:
    return "=";
  case Comparison::at_least:
    return ">=";
  case Comparison::at_most:
    return "<=";
  }
  // Reached only for a value outside the enumerators.
  throw InputError("no comparison has the number " + std::to_string(static_cast<size_t>(c)));
}

// This is the Wilson score interval for a share met / samples. For 0 of 10: centre ≈ 0.1388 and
// half ≈ 0.1388, so the low end is set to 0 and the interval is [0, 0.278].
Proportion wilsonInterval(size_t met, size_t samples) {
  Proportion p;
  p.met = met;
  p.samples = samples;
  if (samples == 0) {
    p.p = p.low95 = p.high95 = NaN;
    return p;
  }
  // The 97.5 % point of the standard normal distribution: a two-sided 95 % interval.
  constexpr double z = 1.959963984540054;
  const double n = static_cast<double>(samples);
  p.p = static_cast<double>(met) / n;
  const double centre = (p.p + z * z / (2.0 * n)) / (1.0 + z * z / n);
  const double half = z / (1.0 + z * z / n) * std::sqrt(p.p * (1.0 - p.p) / n + z * z / (4.0 * n * n));
  // At a share of 0 or 1 an end is 0 or 1 exactly; rounding must not take it past.
  p.low95 = met == 0 ? 0.0 : std::max(0.0, centre - half);
  p.high95 = met == samples ? 1.0 : std::min(1.0, centre + half);
  return p;
}

Proportion meetProbability(std::span<const float> values, std::span<const std::uint8_t> ok, float value,
                           Comparison c) {
  // at_most counts values at or below the value, and every other comparison counts values at or
  // above it. The denominator is every sample, so samples that are not ok count as not met.
  size_t met = 0;
  for (size_t k = 0; k < values.size() && k < ok.size(); ++k)
    if (ok[k] && std::isfinite(values[k]) &&
        (c == Comparison::at_most ? values[k] <= value : values[k] >= value))
      ++met;
  return wilsonInterval(met, values.size());
}

// The columns hold one per uncertain or drawn key from s.keys() and one per quantity, each count
// long and NaN until set is called. Every ok flag starts at 0.
SampleColumns::SampleColumns(const Sampling &s, size_t count)
    : quantities_(quantities().size()), ok_(count, 0) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const std::string &key : s.keys()) {
    inputIndex_.push_back(indexOf(realInput(key, "uncertain")));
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
  // The flag is 0 for a report that is not usable, 2 for a usable one warned as outside the usual
  // range, and 1 otherwise. unusual and notOk count 2s and 0s, and statistics accepts any non-zero
  // flag.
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
  // A candidate is each non-integer input (a hygroscopic one only with a curve) whose value at the
  // base point is finite and non-zero, and whose two ends at 10 % either side both pass setInput
  // and checkInputs.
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
      // The base point is computed at most once, and only when some input's value must be taken
      // from its used inputs.
      if (!point)
        point = computePoint(base);
      v = inputValue(point->used(), k);
    }
    // A value of 0 is skipped because 10 % of it gives no range.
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
    // No bounds are given, so sensitivity takes 10 % either side of the base value itself.
    list.push_back({std::string(i.key), std::nullopt, std::nullopt});
  }
  return list;
}

std::vector<SensitivityInput> plantSensitivityInputs(const Inputs &base) {
  checkRequired(base);
  std::optional<Report> point; // computed only when a value derived from TGOUT is wanted
  std::vector<SensitivityInput> list;
  for (size_t k = 0; k < inputs().size(); ++k) {
    const InputInfo &i = inputs()[k];
    if (i.plant_variation <= 0.0f || (i.hygroscopic && !base.curve))
      continue;
    std::optional<float> v = inputValue(base, k);
    if (!v && i.key != "tgout" && i.key != "approach" && !i.plant) {
      if (!point)
        point = computePoint(base);
      v = inputValue(point->used(), k);
    }
    if (!v || !std::isfinite(*v))
      continue;
    // Either side of the value as written: 1.5 -+ 0.05 gives 1.45 and 1.55.
    const double written = shortestValue(*v);
    // A relative variation is a fraction of the written value, so 0.1 on 20 gives 18 and 22;
    // otherwise the variation is the half-width itself.
    const double half = i.plant_relative ? i.plant_variation * std::fabs(written) : i.plant_variation;
    // A relative variation of a value of 0 gives a half-width of 0, and the input is skipped.
    if (!(half > 0.0))
      continue;
    const float low = toFloat(written - half), high = toFloat(written + half);
    try {
      for (const float end : {low, high}) {
        Inputs at = base;
        setInput(at, k, end);
        checkInputs(at);
      }
    } catch (const InputError &) {
      continue;
    }
    // Unlike the default list, these entries carry their bounds, so sensitivity uses them instead
    // of 10 %.
    list.push_back({std::string(i.key), low, high});
  }
  return list;
}

void checkQuantity(std::string_view key, bool plant, bool emission) {
  PointParts parts;
  parts.set(static_cast<size_t>(PointPart::plant), plant);
  parts.set(static_cast<size_t>(PointPart::emission), emission);
  checkQuantity(key, parts);
}

void checkQuantity(std::string_view key, PointParts parts) {
  const QuantityInfo *q = findQuantity(key);
  if (q == nullptr)
    throw InputError("no quantity is called '" + printable(key) + "'");
  // Core quantities are always available; any other needs its part in the set, and the error names
  // the inputs that would supply that part.
  if (q->part == PointPart::core || parts.test(static_cast<size_t>(q->part)))
    return;
  switch (q->part) {
  case PointPart::plant:
    throw InputError(std::string(key) + " is computed only with a flue-gas flow (flow)");
  case PointPart::emission:
    throw InputError(std::string(key) + " is computed only with the O2 of the outgoing gas (o2, o2_ref)");
  case PointPart::filter:
    throw InputError(std::string(key) + " is computed only with a filter stage (filter_removal)");
  case PointPart::vessel:
    throw InputError(std::string(key) + " is computed only with the vessel's volume and the flue-gas flow " +
                     "(volume, flow)");
  case PointPart::spray:
    throw InputError(std::string(key) + " is computed only for a spread of droplet sizes (spray)");
  case PointPart::cost:
    throw InputError(std::string(key) + " is computed only with prices and the flue-gas flow (price, flow)");
  case PointPart::core:
    break;
  }
}

float checkReach(std::string_view quantity, double value, bool plant, bool emission) {
  checkQuantity(quantity, plant, emission);
  // The quantity is checked first, so an unknown or unavailable quantity is reported before any
  // problem with the value.
  return singlePrecision(value, "target");
}

float checkReach(std::string_view quantity, double value, PointParts parts) {
  checkQuantity(quantity, parts);
  return singlePrecision(value, "target");
}

Sensitivity sensitivity(const Inputs &given, const std::vector<SensitivityInput> &list,
                        std::string_view quantity, unsigned jobs) {
  auto varies = [&](std::string_view key) {
    return std::any_of(list.begin(), list.end(), [&](const SensitivityInput &s) { return s.key == key; });
  };
  PointParts parts;
  // A part counts as present when one of its inputs is given or varied, so varying the flow makes
  // the quantities that need a flow available.
  for (const InputInfo &i : inputs())
    if (i.part != PointPart::core && (inputValue(given, i.key) || varies(i.key)))
      parts.set(static_cast<size_t>(i.part));
  checkQuantity(quantity, parts);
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
  // The base point is computed once; it gives y_base and the values of inputs derived at this
  // point that were not given.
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
      // A base value of 0 would give 10 % bounds of 0 and 0, which the bounds check below would
      // refuse with a less helpful message.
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
  // The first callback passes each report through, and the second stores it at its own index, so
  // the order in which the jobs finish does not matter.
  study.run(
      jobs, [](size_t, Report &&r) { return std::move(r); },
      [&](size_t k, Report &&r) { at[k] = std::move(r); });
  for (size_t i = 0; i < result.rows.size(); ++i) {
    SensitivityRow &row = result.rows[i];
    const float minus = axes[i].values[2], plus = axes[i].values[3];
    row.y_low = valueOf(at[4 * i], q->id);
    row.y_high = valueOf(at[4 * i + 1], q->id);
    row.change = row.y_high - row.y_low;
    // A central difference between the two nearby points; when clamping made plus equal minus,
    // there is no derivative and the result is NaN.
    row.derivative = plus > minus ? (valueOf(at[4 * i + 3], q->id) - valueOf(at[4 * i + 2], q->id)) /
                                        (static_cast<double>(plus) - static_cast<double>(minus))
                                  : NaN;
    // The elasticity is the relative change of the quantity per relative change of the input: a
    // derivative of 2 at base 5 with y_base 20 gives 0.5.
    row.elasticity = std::isfinite(row.derivative) && std::isfinite(result.y_base) && result.y_base != 0.0
                         ? row.derivative * static_cast<double>(row.base) / result.y_base
                         : NaN;
    row.effect = NaN;
    if (std::isfinite(row.y_low) && std::isfinite(row.y_high)) {
      // The effect spans the base value as well as both ends, so a response that peaks inside the
      // range still counts: y_low 10, y_base 12, y_high 11 gives an effect of 2 but a change of 1.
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
  // Rows are sorted by effect, largest first, with NaN effects last; the stable sort keeps equal
  // rows in the order of the list.
  std::stable_sort(result.rows.begin(), result.rows.end(),
                   [](const SensitivityRow &a, const SensitivityRow &b) {
                     if (std::isnan(a.effect) || std::isnan(b.effect))
                       return !std::isnan(a.effect) && std::isnan(b.effect);
                     return a.effect > b.effect;
                   });
  return result;
}

KALVO_NAMESPACE_END
