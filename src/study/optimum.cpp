// The optimum of a request: the least (or most) of a quantity over free inputs within their bounds,
// subject to limits, found by NLopt's COBYLA from several starts; and its row.
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlopt.h>

#include "kalvo/kalvo.h"
#include "kalvo/run.h"
#include "text/format.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// Most evaluations of one local search: COBYLA settles in 40 to 150 on three free inputs.
constexpr int max_evaluations = 400;
/// Each limit is met with this relative margin inside it, so that the point found meets it when
/// computed forward in single precision (COBYLA ends within its tolerance on either side).
constexpr double limit_margin = 1.0e-6;
/// What a point that computes no value of a quantity weighs in the search: far worse than any point
/// that does (every value is scaled to about 1), finite, as COBYLA's linear models need.
constexpr double no_value = 1.0e3;
/// A limit binds within a thousandth of its value; a free input is on a bound within a ten-thousandth
/// of its range.
constexpr double binds_within = 1.0e-3, bound_within = 1.0e-4;
/// The step of the limit for the marginal cost: 1 % of its value either side.
constexpr double marginal_step = 0.01;

/// The search of one optimum: the free inputs scaled to 0..1, the objective and the limits scaled
/// to about 1, every point computed counted.
class Search {
public:
  Search(const StudyRequest &r, Inputs base, std::optional<Prices> prices, std::vector<QuantityValue> limits)
      : r_(r), base_(std::move(base)), prices_(std::move(prices)), limits_(std::move(limits)),
        objective_(findQuantity(r.objective->quantity)->id), sign_(r.objective->maximize ? -1.0 : 1.0) {
    for (const QuantityValue &l : limits_)
      limitIds_.push_back(findQuantity(l.quantity)->id);
    best_.assign(limits_.size(), NaN);
  }

  /// The inputs at x (each scaled 0..1), every value the float it is stored as.
  Inputs at(const std::vector<double> &x) const {
    Inputs in = base_;
    for (size_t i = 0; i < x.size(); ++i)
      setInput(in, r_.free[i].key, value(i, x[i]));
    return in;
  }

  /// The value of free input i at the scaled position x (clamped to its bounds).
  float value(size_t i, double x) const {
    const FreeInput &f = r_.free[i];
    const double v = f.low + std::clamp(x, 0.0, 1.0) * (static_cast<double>(f.high) - f.low);
    return std::clamp(static_cast<float>(v), f.low, f.high);
  }

  /// The point at x, priced.
  Report compute(const std::vector<double> &x) {
    ++evaluations;
    Report rep;
    try {
      rep = computePoint(at(x));
    } catch (const InputError &) {
      return Report(); // a point the inputs' rules refuse computes nothing
    }
    if (prices_)
      addCosts(rep, *prices_);
    for (size_t j = 0; j < limits_.size(); ++j)
      if (const std::optional<float> v = value(rep, limitIds_[j])) {
        const bool atMost = limits_[j].comparison == Comparison::at_most;
        if (std::isnan(best_[j]) || (atMost ? *v < best_[j] : *v > best_[j]))
          best_[j] = *v;
      }
    return rep;
  }

  /// The value of quantity q in r, where it is computed and finite.
  static std::optional<float> value(const Report &r, Quantity q) {
    if (!r.computed(q) || !std::isfinite(r[q]))
      return std::nullopt;
    return r[q];
  }

  /// Limit j at r as NLopt takes it, at most 0 where met (with the margin): the relative shortfall.
  double shortfall(const Report &r, size_t j) const {
    const std::optional<float> v = value(r, limitIds_[j]);
    if (!v)
      return no_value;
    const QuantityValue &l = limits_[j];
    const double scale = std::max(std::fabs(static_cast<double>(l.value)), 1.0e-6);
    const double over = (static_cast<double>(*v) - l.value) / scale;
    return (l.comparison == Comparison::at_most ? over : -over) + limit_margin;
  }

  /// The objective at r as NLopt minimises it, scaled by `scale`.
  double objective(const Report &r) const {
    const std::optional<float> v = value(r, objective_);
    return v ? sign_ * *v / scale : no_value;
  }

  const StudyRequest &r_;
  Inputs base_;
  std::optional<Prices> prices_;
  std::vector<QuantityValue> limits_;
  std::vector<Quantity> limitIds_;
  Quantity objective_;
  double sign_;
  double scale = 1; ///< of the objective: its size at the first start
  size_t evaluations = 0;
  std::vector<float> best_;  ///< the best value of each limit's quantity reached, NaN where none
  nlopt_opt opt = nullptr;   ///< the local search running
  std::exception_ptr failed; ///< what a callback threw, to throw again
  // The last point computed, which NLopt asks the objective and every limit of in turn.
  std::vector<double> lastX;
  Report last;

  const Report &point(const double *x, size_t n) {
    if (lastX.size() != n || !std::equal(lastX.begin(), lastX.end(), x)) {
      lastX.assign(x, x + n);
      last = compute(lastX);
    }
    return last;
  }
};

// NLopt calls these from its C code, through which no exception may pass: one is kept, the search
// stopped, and the exception thrown again once NLopt has returned.
double objectiveOf(unsigned n, const double *x, double *, void *data) {
  auto &s = *static_cast<Search *>(data);
  try {
    return s.objective(s.point(x, n));
  } catch (...) {
    s.failed = std::current_exception();
    nlopt_force_stop(s.opt);
    return no_value;
  }
}

void limitsOf(unsigned m, double *result, unsigned n, const double *x, double *, void *data) {
  auto &s = *static_cast<Search *>(data);
  try {
    const Report &r = s.point(x, n);
    for (unsigned j = 0; j < m; ++j)
      result[j] = s.shortfall(r, j);
  } catch (...) {
    s.failed = std::current_exception();
    nlopt_force_stop(s.opt);
    std::fill(result, result + m, no_value);
  }
}

/// A point a search ended at: its place, objective and largest shortfall.
struct Found {
  std::vector<double> x;
  double objective = NaN;
  double shortfall = std::numeric_limits<double>::infinity();

  /// Better: feasible and lower; else nearer to feasible.
  [[nodiscard]] bool better(const Found &o) const {
    const bool ok = shortfall <= 0, otherOk = o.shortfall <= 0;
    if (ok != otherOk)
      return ok;
    return ok ? objective < o.objective : shortfall < o.shortfall;
  }
};

/// One local search from x0 with COBYLA; the point it ends at, recomputed.
Found localSearch(Search &s, std::vector<double> x0) {
  const unsigned n = static_cast<unsigned>(x0.size());
  nlopt_opt opt = nlopt_create(NLOPT_LN_COBYLA, n);
  if (opt == nullptr)
    throw std::bad_alloc();
  s.opt = opt;
  const std::vector<double> lo(n, 0.0), hi(n, 1.0), tol(s.limits_.size(), 1.0e-9);
  nlopt_set_lower_bounds(opt, lo.data());
  nlopt_set_upper_bounds(opt, hi.data());
  nlopt_set_min_objective(opt, objectiveOf, &s);
  if (!s.limits_.empty())
    nlopt_add_inequality_mconstraint(opt, static_cast<unsigned>(s.limits_.size()), limitsOf, &s, tol.data());
  nlopt_set_xtol_abs1(opt, 1.0e-7); // a ten-millionth of each range: below a float's step of most inputs
  nlopt_set_maxeval(opt, max_evaluations);
  nlopt_set_initial_step1(opt, 0.1);
  double f = 0;
  nlopt_optimize(opt, x0.data(), &f); // a failure ends at the best point so far, judged below as any
  nlopt_destroy(opt);
  s.opt = nullptr;
  if (s.failed)
    std::rethrow_exception(std::exchange(s.failed, nullptr));
  Found found{x0};
  const Report r = s.compute(x0);
  found.objective = s.objective(r);
  found.shortfall = -std::numeric_limits<double>::infinity();
  for (size_t j = 0; j < s.limits_.size(); ++j)
    found.shortfall = std::max(found.shortfall, s.shortfall(r, j) - limit_margin);
  if (s.limits_.empty())
    found.shortfall = 0;
  return found;
}

/// The starts of n free inputs, scaled 0..1: the centre, then four corners of the box drawn in by a
/// quarter: every input low (0.25), every one high (0.75), and the two alternations of low and high
/// (one free input has three starts). The model is cheap and smooth but not convex (the approach
/// and the recirculation trade against each other): five starts from across the box find its
/// optimum again from each side, within the half second one optimum may take.
std::vector<std::vector<double>> starts(size_t n) {
  std::vector<std::vector<double>> list;
  list.emplace_back(n, 0.5);
  for (unsigned pattern = 0; pattern < 4; ++pattern) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
      const bool high = pattern == 1 || (pattern == 2 && i % 2 == 0) || (pattern == 3 && i % 2 == 1);
      x[i] = high ? 0.75 : 0.25;
    }
    if (std::find(list.begin(), list.end(), x) == list.end())
      list.push_back(std::move(x));
  }
  return list;
}

/// The best of the searches from `from`, with the first limit moved to `value` when given.
Found solve(Search &s, const std::vector<std::vector<double>> &from, size_t &started) {
  Found best;
  for (const std::vector<double> &x0 : from) {
    ++started;
    const Found f = localSearch(s, x0);
    if (best.x.empty() || f.better(best))
      best = f;
  }
  return best;
}

} // namespace

Optimum StudyRun::optimum() const {
  if (kind_ != StudyKind::optimum)
    throw InputError("the request asks no optimum: no quantity to make least or most");
  const StudyRequest &r = request_;
  Optimum o;
  Search s(r, r.base(), r.pricing(), r.limits);
  // The objective's scale: its size at the centre, where it has one.
  {
    const Report centre = s.compute(std::vector<double>(r.free.size(), 0.5));
    if (const std::optional<float> v = Search::value(centre, s.objective_); v && *v != 0.0f)
      s.scale = std::fabs(static_cast<double>(*v));
  }
  const Found best = solve(s, starts(r.free.size()), o.starts);
  o.report = s.compute(best.x);
  o.feasible = best.shortfall <= 0;
  o.objective = Search::value(o.report, s.objective_).value_or(std::numeric_limits<float>::quiet_NaN());
  for (size_t i = 0; i < r.free.size(); ++i) {
    const double x = std::clamp(best.x[i], 0.0, 1.0);
    o.free.push_back({r.free[i].key, s.value(i, x),
                      x <= bound_within       ? BoundSide::low
                      : x >= 1 - bound_within ? BoundSide::high
                                              : BoundSide::inside});
  }
  for (size_t j = 0; j < r.limits.size(); ++j) {
    const QuantityValue &l = r.limits[j];
    LimitValue v{l, std::numeric_limits<float>::quiet_NaN(), false, false, s.best_[j]};
    if (const std::optional<float> q = Search::value(o.report, s.limitIds_[j])) {
      v.value = *q;
      v.met = l.comparison == Comparison::at_most ? *q <= l.value : *q >= l.value;
      v.binds = v.met && std::fabs(static_cast<double>(*q) - l.value) <=
                             binds_within * std::max(std::fabs(static_cast<double>(l.value)), 1.0e-6);
    }
    o.limits.push_back(v);
  }
  // The marginal cost of the first limit: the optima at the limit moved by 1 % either way, each
  // searched from the optimum found (the neighbouring optimum lies beside it).
  o.marginal = NaN;
  if (o.feasible && !r.limits.empty()) {
    const double h = marginal_step * std::fabs(static_cast<double>(r.limits[0].value));
    double at[2] = {NaN, NaN};
    for (int side = 0; side < 2; ++side) {
      std::vector<QuantityValue> moved = r.limits;
      moved[0].value = static_cast<float>(r.limits[0].value + (side == 0 ? -h : h));
      Search m(r, r.base(), r.pricing(), moved);
      m.scale = s.scale;
      const Found f = solve(m, {best.x}, o.starts);
      s.evaluations += m.evaluations;
      if (f.shortfall <= 0)
        at[side] = m.sign_ * f.objective * m.scale;
    }
    const double step0 = static_cast<double>(r.limits[0].value) - static_cast<float>(r.limits[0].value - h);
    const double step1 = static_cast<double>(static_cast<float>(r.limits[0].value + h)) - r.limits[0].value;
    const double here = static_cast<double>(o.objective);
    if (!std::isnan(at[0]) && !std::isnan(at[1]))
      o.marginal = (at[1] - at[0]) / (step0 + step1);
    else if (!std::isnan(at[1]))
      o.marginal = (at[1] - here) / step1;
    else if (!std::isnan(at[0]))
      o.marginal = (here - at[0]) / step0;
  }
  o.evaluations = s.evaluations;
  return o;
}

namespace {

/// The unit of column c as a header writes it, a cost's in the currency named.
std::string unitOf(const Column &c, const std::string &currency) {
  std::string unit(c.unit);
  if (c.part == PointPart::cost && !currency.empty() && unit.rfind("currency", 0) == 0)
    unit.replace(0, 8, currency);
  return unit;
}

/// A number in CSV: its shortest plain decimal; nothing when it is not finite.
void appendNumber(std::string &line, float v) {
  if (std::isfinite(v))
    appendShortest(line, v, true);
}

const char *sideName(BoundSide s) {
  return s == BoundSide::low ? "low" : s == BoundSide::high ? "high" : "";
}

} // namespace

void writeOptimum(const StudyRun &run, const Optimum &o, RowFormat format, RowSink &sink) {
  const StudyRequest &r = run.request();
  const std::span<const Column> columns = run.study().columns();
  const QuantityInfo &q = *findQuantity(r.objective->quantity);
  std::string objUnit(q.unit.empty() ? "-" : q.unit);
  if (q.part == PointPart::cost && !r.currency.empty())
    objUnit.replace(0, 8, r.currency);
  std::string limitUnit = "-";
  if (!r.limits.empty())
    if (const QuantityInfo *l = findQuantity(r.limits[0].quantity); l && !l->unit.empty()) {
      limitUnit = std::string(l->unit);
      if (l->part == PointPart::cost && !r.currency.empty())
        limitUnit.replace(0, 8, r.currency);
    }
  std::string onBound, binding, bestReached;
  auto add = [](std::string &list, const std::string &item) {
    if (!list.empty())
      list += ';';
    list += item;
  };
  for (const FreeValue &f : o.free)
    if (f.side != BoundSide::inside)
      add(onBound, f.key + "=" + sideName(f.side));
  for (const LimitValue &l : o.limits) {
    if (o.feasible ? l.binds : !l.met)
      add(binding, quantityValueText(l.limit));
    if (!o.feasible && !l.met)
      add(bestReached, l.limit.quantity + "=" + shortestDecimal(l.best, true));
  }
  const std::string objective = std::string(r.objective->maximize ? "max " : "min ") + r.objective->quantity;
  const std::string marginalUnit = objUnit + " per " + limitUnit;
  std::string text;
  if (format == RowFormat::csv) {
    std::string h;
    for (const Column &c : columns) {
      if (!h.empty())
        h += ',';
      h += c.name;
      if (const std::string unit = unitOf(c, r.currency); !unit.empty())
        h.append(" [").append(unit).append("]");
    }
    h += ",status,objective,on_bound,binding,best_reached,marginal [";
    h += marginalUnit;
    h += "],evaluations\n";
    text = h;
    bool first = true;
    for (const Column &c : columns) {
      if (!first)
        text += ',';
      first = false;
      if (c.text())
        appendCsvField(text, columnText(o.report, c));
      else if (const std::optional<float> v = columnValue(o.report, c))
        appendNumber(text, *v);
    }
    text += o.feasible ? ",optimal," : ",infeasible,";
    appendCsvField(text, objective);
    text += ',';
    appendCsvField(text, onBound);
    text += ',';
    appendCsvField(text, binding);
    text += ',';
    appendCsvField(text, bestReached);
    text += ',';
    if (std::isfinite(o.marginal))
      appendNumber(text, static_cast<float>(o.marginal));
    text += ',';
    text += std::to_string(o.evaluations);
    text += '\n';
  } else {
    throw InputError("an optimum is written as CSV");
  }
  sink.write(text);
  sink.flush(1);
}

KALVO_NAMESPACE_END
