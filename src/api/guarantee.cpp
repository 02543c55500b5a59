// Guarantees: the value of one input at which the probability that a quantity meets a limit,
// over the samples of uncertain inputs, reaches a stated confidence (a chance-constrained design
// target). Every value of the input tried sees the same draws (common random numbers), so that the
// probability is a step function of the input that a bracketing search follows as it follows a
// plain design target.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/internal.h"
#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// Even steps the bracket is sampled at first, as a plain design target samples it.
constexpr int STEPS = 16;
/// Halvings of the step where the confidence is first reached: the value is then known to
/// 2^-16 of the bracket (8.4e-5 of a ratio searched from 0.5 to 6), finer than any input of a
/// plant is known to, at one more pass over the samples each.
constexpr int HALVINGS = 12;

/// A value in a message: up to six significant digits.
std::string g6(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

/// The samples of one guarantee: the draws, made once, and the count of those that meet the
/// target at a value of the input solved for.
class Trials {
public:
  Trials(const Inputs &base, const Sampling &s, const ChanceTarget &t, unsigned jobs)
      : base_(base), s_(s), t_(t), q_(findQuantity(t.quantity)->id),
        input_(static_cast<size_t>(findInput(t.input) - inputs().data())),
        width_(s.inputs.size() + (s.joint ? s.joint->keys.size() : 0)), drawn_(drawSamples(s, 0, s.samples)),
        jobs_(jobs == 0 ? Study::defaultJobs() : jobs) {}

  /// The probability of meeting the target with the input at x: every sample computed at x with
  /// its own draws, on the threads, in blocks of samples taken in turn.
  Proportion at(float x) {
    ++trials;
    Inputs in = base_;
    setInput(in, input_, x);
    const size_t n = s_.samples, block = Sampling::sample_block;
    std::atomic<size_t> next{0}, met{0};
    std::exception_ptr failed;
    std::mutex failing;
    auto work = [&] {
      try {
        size_t mine = 0;
        for (size_t first; (first = next.fetch_add(block)) < n;)
          for (size_t k = first; k < std::min(n, first + block); ++k) {
            const Report r =
                computeSample(in, s_, std::span<const float>(drawn_).subspan(k * width_, width_));
            if (!sampleOk(r) || !r.computed(q_) || !std::isfinite(r[q_]))
              continue;
            mine += t_.comparison == Comparison::at_most ? r[q_] <= t_.value : r[q_] >= t_.value;
          }
        met += mine;
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failing);
        failed = std::current_exception();
        next = n;
      }
    };
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(jobs_, (n + block - 1) / block));
    std::vector<std::thread> pool;
    for (unsigned j = 1; j < threads; ++j)
      pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
      t.join();
    if (failed)
      std::rethrow_exception(failed);
    return wilsonInterval(met, n);
  }

  bool meets(const Proportion &p) const { return p.p >= static_cast<double>(t_.confidence); }

  size_t trials = 0;

private:
  const Inputs &base_;
  const Sampling &s_;
  const ChanceTarget &t_;
  Quantity q_;
  size_t input_;
  size_t width_;
  std::vector<float> drawn_; ///< every sample's values, drawn once: the same at every trial
  unsigned jobs_;
};

void warn(Report &r, Condition c, std::string message) {
  Report::Impl::of(r).warn(c, std::move(message));
}

} // namespace

Inputs nominalInputs(const Inputs &base, const Sampling &s) {
  Inputs in = base;
  for (const UncertainInput &u : s.inputs)
    setInput(in, u.key, static_cast<float>(u.distribution.mean()));
  if (s.joint)
    for (size_t i = 0; i < s.joint->keys.size(); ++i)
      setInput(in, s.joint->keys[i], s.joint->nominal(i));
  return in;
}

void checkChanceTarget(const Inputs &base, const Sampling &s, const ChanceTarget &t) {
  const QuantityInfo *q = findQuantity(t.quantity);
  if (q == nullptr)
    throw InputError("no quantity is called '" + printable(t.quantity) + "'");
  if (t.comparison == Comparison::equals)
    throw InputError("the target of a confidence is met in a direction: " + t.quantity + "<=VALUE or " +
                     t.quantity + ">=VALUE");
  if (!(t.confidence > 0.0f && t.confidence < 1.0f))
    throw InputError("the confidence must lie between 0 and 1, both excluded");
  const Target plain{t.quantity, t.value, t.input, t.low, t.high};
  checkTarget(plain);
  for (const UncertainInput &u : s.inputs)
    if (u.key == t.input)
      throw InputError(t.input + " is both solved for and uncertain", t.input);
  if (s.joint)
    for (const std::string &key : s.joint->keys)
      if (key == t.input)
        throw InputError(t.input + " is both solved for and drawn from the fit file", t.input);
  // The sampling as a Monte Carlo run checks it, the input solved for at either end of its bracket.
  for (const float end : {t.low, t.high}) {
    Inputs at = base;
    setInput(at, t.input, end);
    checkSampling(at, s);
  }
}

Guarantee solveGuarantee(const Inputs &base, const Sampling &s, const ChanceTarget &t, unsigned jobs) {
  checkChanceTarget(base, s, t);
  const Inputs nominal = nominalInputs(base, s);
  Guarantee g;
  g.nominal = solvePoint(nominal, Target{t.quantity, t.value, t.input, t.low, t.high});

  Trials trials(base, s, t, jobs);
  std::vector<float> x(STEPS + 1);
  std::vector<Proportion> p(STEPS + 1);
  for (int i = 0; i <= STEPS; ++i) {
    x[static_cast<size_t>(i)] =
        i == STEPS ? t.high : static_cast<float>(t.low + (static_cast<double>(t.high) - t.low) * i / STEPS);
    p[static_cast<size_t>(i)] = trials.at(x[static_cast<size_t>(i)]);
  }
  // The search works from the end of the bracket that does not reach the confidence, towards the
  // other: from low when low does not (or when both do: the whole bracket meets it, low is the
  // value), from high when only high does not. The value is the first one it meets on its way.
  g.from_high = trials.meets(p.front()) && !trials.meets(p.back());
  int found = -1;
  for (int j = 0; j <= STEPS && found < 0; ++j) {
    const int i = g.from_high ? STEPS - j : j;
    if (trials.meets(p[static_cast<size_t>(i)]))
      found = i;
  }
  if (found < 0) {
    // Unreachable: the highest probability sampled, nearest the end the search works from.
    size_t best = 0;
    for (size_t i = 1; i < p.size(); ++i)
      if (p[i].p > p[best].p)
        best = i;
    g.value = x[best];
    g.probability = p[best];
    g.reached = false;
  } else if (found == (g.from_high ? STEPS : 0)) {
    g.value = x[static_cast<size_t>(found)]; // the end itself meets it
    g.probability = p[static_cast<size_t>(found)];
  } else {
    // Halve between the last value that does not meet it (a) and the first that does (b).
    float a = x[static_cast<size_t>(g.from_high ? found + 1 : found - 1)], b = x[static_cast<size_t>(found)];
    Proportion pb = p[static_cast<size_t>(found)];
    for (int h = 0; h < HALVINGS; ++h) {
      const float m = static_cast<float>((static_cast<double>(a) + b) / 2.0);
      if (m == a || m == b)
        break; // neighbouring floats: no value lies between
      const Proportion pm = trials.at(m);
      if (trials.meets(pm)) {
        b = m;
        pb = pm;
      } else {
        a = m;
      }
    }
    g.value = b;
    g.probability = pb;
  }
  g.trials = trials.trials;

  Inputs at = nominal;
  setInput(at, t.input, g.value);
  g.report = computePoint(at);
  if (!g.reached) {
    warn(g.report, Condition::confidence_unreachable,
         "P(" + t.quantity + " " + std::string(comparisonText(t.comparison)) + " " +
             shortestDecimal(t.value, true) + ") reaches at most " + g6(g.probability.p) + " (at " + t.input +
             " = " + g6(g.value) + ") for " + t.input + " from " + g6(t.low) + " to " + g6(t.high) +
             ": the confidence " + g6(t.confidence) + " is not reached");
  }
  return g;
}

KALVO_NAMESPACE_END
