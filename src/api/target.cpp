// Design targets: the value of one input at which a reported quantity takes a wanted value.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/internal.h"
#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// Even steps the bracket is sampled at before the first sign change is narrowed.
constexpr int STEPS = 16;
/// Most halvings of a sign change: far more than a float bracket can take.
constexpr int MAXHALVINGS = 64;

/// A value in a message: up to six significant digits.
std::string g6(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

/// A float in a message, every digit that tells it from its neighbours.
std::string g9(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

/// One point of the search: the input, its report, and the distance of the quantity from the
/// value wanted (NaN where the quantity is not computed or not finite).
struct Sample {
  float x = 0;
  Report r;
  double f = std::nan("");
  bool valid() const { return std::isfinite(f); }
};

class Search {
public:
  Search(const Inputs &in, const Target &t)
      : in_(in), t_(t), q_(findQuantity(t.quantity)->id),
        input_(static_cast<size_t>(findInput(t.input) - inputs().data())) {}

  Sample at(float x) const {
    Inputs in = in_;
    setInput(in, input_, x);
    Sample s;
    s.x = x;
    s.r = computePoint(in);
    if (s.r.computed(q_) && std::isfinite(s.r[q_]))
      s.f = static_cast<double>(s.r[q_]) - t_.value;
    return s;
  }
  bool met(const Sample &s) const { return s.valid() && std::fabs(s.f) <= t_.tolerance; }

  /// Narrows the sign change between a and b; true with the sample that meets the target, or,
  /// when the sign change narrows to two neighbouring floats of the input (no input between them
  /// exists), with the closer of the two and `across` holding the other.
  bool narrow(Sample a, Sample b, Sample &found, Sample &closest, Sample &across) const {
    for (int h = 0; h < MAXHALVINGS; ++h) {
      const float m = static_cast<float>((static_cast<double>(a.x) + b.x) / 2.0);
      if (m == a.x || m == b.x) {
        // The quantity steps across the value between two neighbouring floats: no input meets the
        // tolerance, and no limit stands in the way. The closer one is the solution, and the
        // report says the tolerance is not met.
        const bool aCloser = std::fabs(a.f) <= std::fabs(b.f);
        found = aCloser ? std::move(a) : std::move(b);
        across = aCloser ? std::move(b) : std::move(a);
        return true;
      }
      Sample s = at(m);
      if (!s.valid())
        return false;
      keepCloser(s, closest);
      if (met(s)) {
        found = std::move(s);
        return true;
      }
      if ((s.f < 0.0) == (a.f < 0.0))
        a = std::move(s);
      else
        b = std::move(s);
    }
    return false;
  }

  static void keepCloser(const Sample &s, Sample &closest) {
    if (s.valid() && (!closest.valid() || std::fabs(s.f) < std::fabs(closest.f)))
      closest = s;
  }

private:
  const Inputs &in_;
  const Target &t_;
  Quantity q_;
  size_t input_;
};

void warn(Report &r, Condition c, std::string message) {
  Report::Impl::of(r).warn(c, std::move(message));
}

} // namespace

void checkTarget(const Target &t) {
  if (findQuantity(t.quantity) == nullptr)
    throw InputError("no quantity is called '" + printable(t.quantity) + "'");
  const InputInfo *input = findInput(t.input);
  if (input == nullptr)
    throw InputError("no input is called '" + printable(t.input) + "'");
  if (input->integer)
    throw InputError(t.input + " takes whole numbers only and cannot be solved for");
  if (!(std::isfinite(t.low) && std::isfinite(t.high) && t.low < t.high))
    throw InputError("the bracket of " + t.input + " must run from a lower to a higher number");
  Inputs scratch;
  setInput(scratch, input->key, t.low);
  setInput(scratch, input->key, t.high);
  if (!std::isfinite(t.value))
    throw InputError("the value wanted of " + t.quantity + " must be a number");
  if (!(t.tolerance > 0.0f && std::isfinite(t.tolerance)))
    throw InputError("the tolerance must be a number above 0");
}

Report solvePoint(const Inputs &in, const Target &t) {
  checkTarget(t);
  {
    Inputs at = in;
    setInput(at, t.input, t.low);
    checkRequired(at); // the input solved for counts as given
    checkInputs(at);   // and every value of the bracket must be physical with the others
    setInput(at, t.input, t.high);
    checkInputs(at);
  }
  const Search search(in, t);
  std::vector<Sample> samples;
  samples.reserve(STEPS + 1);
  for (int i = 0; i <= STEPS; ++i) {
    const float x =
        i == STEPS ? t.high : static_cast<float>(t.low + (static_cast<double>(t.high) - t.low) * i / STEPS);
    samples.push_back(search.at(x));
  }
  // Monotone: the valid samples rise, or fall, throughout (flat steps allowed).
  bool rises = false, falls = false;
  const Sample *previous = nullptr;
  for (const Sample &s : samples) {
    if (!s.valid())
      continue;
    if (previous != nullptr) {
      rises = rises || s.f > previous->f;
      falls = falls || s.f < previous->f;
    }
    previous = &s;
  }
  Sample closest;
  for (const Sample &s : samples)
    Search::keepCloser(s, closest);
  // The first sample that meets the target, or sign change that holds a point that does, from low on.
  bool signChange = false; // a sign change was narrowed, and failed at a point not computed
  for (int i = 0; i <= STEPS; ++i) {
    const Sample &a = samples[static_cast<size_t>(i)];
    Sample found, across;
    bool ok = search.met(a);
    if (ok)
      found = a;
    else if (i < STEPS && a.valid() && samples[static_cast<size_t>(i) + 1].valid() &&
             (a.f < 0.0) != (samples[static_cast<size_t>(i) + 1].f < 0.0)) {
      signChange = true;
      ok = search.narrow(a, samples[static_cast<size_t>(i) + 1], found, closest, across);
    }
    if (ok) {
      Report r = std::move(found.r);
      if (across.valid()) {
        const Quantity q = findQuantity(t.quantity)->id;
        warn(r, Condition::tolerance_not_met,
             t.quantity + " steps from " + g9(r[q]) + " to " + g9(across.r[q]) + " between " + t.input +
                 " = " + g9(found.x) + " and its neighbouring float " + g9(across.x) + ": " + g6(t.value) +
                 " within " + g6(t.tolerance) + " is met by no input; the closer is given");
      }
      if (rises && falls)
        warn(r, Condition::several_solutions,
             t.quantity + " is not monotone in " + t.input + " from " + g6(t.low) + " to " + g6(t.high) +
                 ": the solution nearest " + g6(t.low) + " is given");
      return r;
    }
  }
  // Not met: the closest point, and for the removal the limit that stands in the way.
  const QuantityInfo &q = *findQuantity(t.quantity);
  std::string unit; // " UNIT", or nothing
  if (!q.unit.empty())
    unit.append(" ").append(q.unit);
  if (!closest.valid()) {
    Report r = std::move(samples.front().r);
    warn(r, Condition::target_unreachable,
         t.quantity + " is computed at no " + t.input + " from " + g6(t.low) + " to " + g6(t.high));
    return r;
  }
  Report r = std::move(closest.r);
  const float reached = r[q.id];
  warn(r, Condition::target_unreachable,
       t.quantity + " " + g6(t.value) + unit + " is not met for " + t.input + " from " + g6(t.low) + " to " +
           g6(t.high) + ": closest " + g6(reached) + unit + " at " + t.input + " = " + g6(closest.x));
  // A limit stands in the way only when the removal falls short of the value wanted everywhere;
  // past a sign change, or above the value, the bracket does.
  if (q.id == Quantity::system_removal && !signChange && reached < t.value &&
      r.computed(Quantity::system_removal) && r.used().filter_removal) {
    // After the filter: the most the chamber can give, filtered, and the calcium fed.
    const double share = r[Quantity::filter_removal_used];
    const double diffusion = r[Quantity::diffusion_limited_conversion];
    const double most = 100.0 - (100.0 - diffusion) * (1.0 - share);
    const double lime = 100.0 * r.used().stoichiometric_ratio.value_or(0.0f);
    if (t.value > lime && lime <= most)
      warn(r, Condition::limited_by_dissolution,
           "the calcium fed (Ca/S " + g6(lime / 100.0) + ") binds at most " + g6(lime) + " % of the SO2, " +
               g6(t.value - lime) + " points below the " + g6(t.value) + " % wanted: more lime is needed");
    else if (t.value > most)
      warn(r, Condition::limited_by_diffusion,
           "the SO2-diffusion limited conversion there is " + g6(diffusion) + " %, with the filter's share " +
               g6(share) + " at most " + g6(most) + " %, " + g6(t.value - most) + " points below the " +
               g6(t.value) +
               " % wanted: a longer drying (a closer approach, larger droplets) or a higher filter "
               "share raises it");
  }
  if (q.id == Quantity::so2_removal && !signChange && reached < t.value &&
      r.computed(Quantity::diffusion_limited_conversion)) {
    const float limit = r[Quantity::diffusion_limited_conversion];
    if (t.value > limit)
      warn(r, Condition::limited_by_diffusion,
           "the SO2-diffusion limited conversion there is " + g6(limit) + " %, " +
               g6(static_cast<double>(t.value) - limit) + " points below the " + g6(t.value) +
               " % wanted: no dissolution can remove more; a longer drying (a closer approach, larger "
               "droplets) "
               "raises it, or a filter stage after the chamber (filter_removal)");
    else
      warn(r, Condition::limited_by_dissolution,
           "the SO2-diffusion limited conversion there is " + g6(limit) +
               " %, above the removal wanted: the dissolution of the lime (G, the reactivity, the lime "
               "fed) limits it");
  }
  return r;
}

KALVO_NAMESPACE_END
