// Calibration: one or two inputs fitted to measured values over the rows of cases, with GSL's
// Brent minimiser (one input) or nonlinear least squares (two), and the approximate confidence
// intervals of the values from the Jacobian of the residuals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_min.h>
#include <gsl/gsl_multifit_nlinear.h>

#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

namespace {

/// Even steps the bracket of one input is sampled at before the minimiser starts.
constexpr int STEPS = 16;
/// Most iterations of either optimiser.
constexpr int MAXITER = 200;
/// The minimiser stops when its bracket is this fraction of the bounds (the model computes in
/// single precision: the sum of squares is flat to its rounding closer to the optimum).
constexpr double XTOL = 1e-6;
/// Finite-difference step of the Jacobian, as a fraction of the bounds.
constexpr double HSTEP = 1e-3;
/// A value this fraction of the bounds from a bound lies on it.
constexpr double ATBOUND = 1e-3;
/// Halvings of the first step from a bound in search of a sum of squares lower than at the bound.
constexpr int HALVINGS = 12;

std::string g6(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

/// GSL's default error handler aborts the process; the library checks every status instead.
void quietGsl() {
  static std::once_flag once;
  std::call_once(once, [] { gsl_set_error_handler_off(); });
}

/// The rows used and the model's value of the quantity at given values of the inputs fitted.
class Model {
public:
  Model(const Inputs &base, std::shared_ptr<const CaseTable> rows, const FitProblem &p,
        std::vector<double> measured, unsigned jobs)
      : base_(base), rows_(std::move(rows)), p_(p), measured_(std::move(measured)), jobs_(jobs),
        q_(findQuantity(p.quantity)->id) {}

  size_t size() const { return measured_.size(); }
  size_t inputs() const { return p_.inputs.size(); }
  double measured(size_t i) const { return measured_[i]; }
  size_t evaluations() const { return evaluations_; }

  /// The quantity at every row used for the values x of the inputs fitted (NaN where not
  /// computed or not finite).
  std::vector<double> predict(const std::vector<double> &x) {
    ++evaluations_;
    Inputs in = base_;
    for (size_t j = 0; j < x.size(); ++j)
      setInput(in, p_.inputs[j].key, static_cast<float>(x[j]));
    const Study study(rows_, in);
    std::vector<double> y(study.size(), std::nan(""));
    // Each point fills its own element on the thread that computed it.
    study.run(
        jobs_,
        [&](size_t k, Report &&r) {
          if (r.computed(q_) && std::isfinite(r[q_]))
            y[k] = r[q_];
          return true;
        },
        [](size_t, bool) {});
    return y;
  }

  /// measured - predicted at x; a row that cannot be computed counts with its measured value.
  std::vector<double> residuals(const std::vector<double> &x) {
    std::vector<double> r = predict(x);
    for (size_t i = 0; i < r.size(); ++i)
      r[i] = std::isfinite(r[i]) ? measured_[i] - r[i] : measured_[i];
    return r;
  }

  double sumOfSquares(const std::vector<double> &x) {
    double s = 0;
    for (double r : residuals(x))
      s += r * r;
    return s;
  }

  /// d(residual_i)/d(x_j) by central differences, one-sided at a bound.
  std::vector<std::vector<double>> jacobian(const std::vector<double> &x) {
    std::vector<std::vector<double>> J(inputs(), std::vector<double>(size()));
    for (size_t j = 0; j < inputs(); ++j) {
      const FitInput &f = p_.inputs[j];
      const double h = HSTEP * (static_cast<double>(f.high) - f.low);
      std::vector<double> lo = x, hi = x;
      lo[j] = std::max<double>(f.low, x[j] - h);
      hi[j] = std::min<double>(f.high, x[j] + h);
      // The step as the model sees it, in single precision.
      const double dx = static_cast<double>(static_cast<float>(hi[j])) - static_cast<float>(lo[j]);
      const std::vector<double> a = residuals(lo), b = residuals(hi);
      for (size_t i = 0; i < size(); ++i)
        J[j][i] = (b[i] - a[i]) / dx;
    }
    return J;
  }

private:
  const Inputs &base_;
  std::shared_ptr<const CaseTable> rows_;
  const FitProblem &p_;
  std::vector<double> measured_;
  unsigned jobs_;
  Quantity q_;
  size_t evaluations_ = 0;
};

/// An exception thrown in a callback of GSL, kept to be thrown again once GSL has returned.
struct Callback {
  Model *model;
  const FitProblem *problem;
  std::exception_ptr failure;
};

double brentFunction(double x, void *data) {
  auto *c = static_cast<Callback *>(data);
  try {
    return c->model->sumOfSquares({x});
  } catch (...) {
    c->failure = std::current_exception();
    return std::nan("");
  }
}

/// One input: the best of the samples, then Brent's method in the bracket around it.
double fitOne(Model &m, const FitInput &f, bool &converged) {
  std::vector<double> x(STEPS + 1), s(STEPS + 1);
  for (int i = 0; i <= STEPS; ++i) {
    x[static_cast<size_t>(i)] =
        i == STEPS ? f.high : f.low + (static_cast<double>(f.high) - f.low) * i / STEPS;
    s[static_cast<size_t>(i)] = m.sumOfSquares({x[static_cast<size_t>(i)]});
  }
  const size_t best = static_cast<size_t>(std::min_element(s.begin(), s.end()) - s.begin());
  double a = 0, mid = 0, b = 0, fa = 0, fmid = 0, fb = 0;
  if (best > 0 && best < STEPS) {
    a = x[best - 1];
    mid = x[best];
    b = x[best + 1];
    fa = s[best - 1];
    fmid = s[best];
    fb = s[best + 1];
    if (!(fmid < fa && fmid < fb))
      return mid; // flat at the sample: the sum does not tell the neighbours apart
  } else {
    // At a bound: a lower sum just inside it, or the optimum lies on the bound.
    const double edge = x[best];
    const double inner = best == 0 ? x[1] : x[STEPS - 1];
    bool found = false;
    double far = inner, ffar = best == 0 ? s[1] : s[STEPS - 1];
    for (int h = 1; h <= HALVINGS && !found; ++h) {
      const double t = edge + (inner - edge) / std::pow(2.0, h);
      const double st = m.sumOfSquares({t});
      if (st < s[best]) {
        found = true;
        mid = t;
        fmid = st;
      } else {
        far = t;
        ffar = st;
      }
    }
    if (!found)
      return edge;
    a = std::min(edge, far);
    b = std::max(edge, far);
    fa = a == edge ? s[best] : ffar;
    fb = b == edge ? s[best] : ffar;
  }
  quietGsl();
  Callback c{&m, nullptr, nullptr};
  gsl_function F{&brentFunction, &c};
  gsl_min_fminimizer *s_ = gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent);
  if (s_ == nullptr)
    throw std::bad_alloc();
  int status = gsl_min_fminimizer_set_with_values(s_, &F, mid, fmid, a, fa, b, fb);
  converged = false;
  for (int i = 0; i < MAXITER && status == GSL_SUCCESS; ++i) {
    status = gsl_min_fminimizer_iterate(s_);
    if (c.failure || status != GSL_SUCCESS)
      break;
    const double lo = gsl_min_fminimizer_x_lower(s_), hi = gsl_min_fminimizer_x_upper(s_);
    if (gsl_min_test_interval(lo, hi, XTOL * (static_cast<double>(f.high) - f.low), 0.0) == GSL_SUCCESS) {
      converged = true;
      break;
    }
  }
  const double value = gsl_min_fminimizer_x_minimum(s_);
  gsl_min_fminimizer_free(s_);
  if (c.failure)
    std::rethrow_exception(c.failure);
  return value;
}

/// Two inputs: value = low + (high - low)(1 + sin u)/2 for each, so that any u lies in bounds.
double toValue(const FitInput &f, double u) {
  return f.low + (static_cast<double>(f.high) - f.low) * (1.0 + std::sin(u)) / 2.0;
}
double slope(const FitInput &f, double u) {
  return (static_cast<double>(f.high) - f.low) * std::cos(u) / 2.0;
}

std::vector<double> valuesOf(const FitProblem &p, const gsl_vector *u) {
  std::vector<double> x(p.inputs.size());
  for (size_t j = 0; j < x.size(); ++j)
    x[j] = toValue(p.inputs[j], gsl_vector_get(u, j));
  return x;
}

int lsqF(const gsl_vector *u, void *data, gsl_vector *f) {
  auto *c = static_cast<Callback *>(data);
  try {
    const std::vector<double> r = c->model->residuals(valuesOf(*c->problem, u));
    for (size_t i = 0; i < r.size(); ++i)
      gsl_vector_set(f, i, r[i]);
    return GSL_SUCCESS;
  } catch (...) {
    c->failure = std::current_exception();
    return GSL_EBADFUNC;
  }
}

int lsqDf(const gsl_vector *u, void *data, gsl_matrix *J) {
  auto *c = static_cast<Callback *>(data);
  try {
    const std::vector<std::vector<double>> dx = c->model->jacobian(valuesOf(*c->problem, u));
    for (size_t j = 0; j < dx.size(); ++j) {
      const double d = slope(c->problem->inputs[j], gsl_vector_get(u, j));
      for (size_t i = 0; i < dx[j].size(); ++i)
        gsl_matrix_set(J, i, j, dx[j][i] * d);
    }
    return GSL_SUCCESS;
  } catch (...) {
    c->failure = std::current_exception();
    return GSL_EBADFUNC;
  }
}

std::vector<double> fitTwo(Model &m, const FitProblem &p, bool &converged) {
  quietGsl();
  const size_t n = m.size(), k = p.inputs.size();
  Callback c{&m, &p, nullptr};
  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = &lsqF;
  fdf.df = &lsqDf;
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = k;
  fdf.params = &c;
  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  params.trs = gsl_multifit_nlinear_trs_lm;
  gsl_multifit_nlinear_workspace *w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, k);
  gsl_vector *u0 = gsl_vector_calloc(k); // the middle of the bounds
  if (w == nullptr || u0 == nullptr) {
    if (w)
      gsl_multifit_nlinear_free(w);
    if (u0)
      gsl_vector_free(u0);
    throw std::bad_alloc();
  }
  int info = 0;
  int status = gsl_multifit_nlinear_init(u0, &fdf, w);
  if (status == GSL_SUCCESS)
    status = gsl_multifit_nlinear_driver(MAXITER, XTOL, 1e-10, 0.0, nullptr, nullptr, &info, w);
  // No progress: no step lowers the sum any more, at the rounding of the model.
  converged = status == GSL_SUCCESS || status == GSL_ENOPROG;
  const std::vector<double> x = valuesOf(p, gsl_multifit_nlinear_position(w));
  gsl_vector_free(u0);
  gsl_multifit_nlinear_free(w);
  if (c.failure)
    std::rethrow_exception(c.failure);
  return x;
}

std::string unitText(std::string_view unit) {
  return unit.empty() ? std::string() : " " + std::string(unit);
}

} // namespace

void checkFitInput(const FitInput &f) {
  const InputInfo *input = findInput(f.key);
  if (input == nullptr)
    throw InputError("no input is called '" + printable(f.key) + "'");
  if (input->integer)
    throw InputError(f.key + " takes whole numbers only and cannot be fitted");
  if (!(std::isfinite(f.low) && std::isfinite(f.high) && f.low < f.high))
    throw InputError("the bounds of " + f.key + " must run from a lower to a higher number");
  Inputs scratch;
  setInput(scratch, f.key, f.low);
  setInput(scratch, f.key, f.high);
}

bool FitResult::fitAtBound() const {
  return std::any_of(values.begin(), values.end(), [](const Value &v) { return v.at_bound; });
}

Inputs FitResult::apply(Inputs base) const {
  for (const Value &v : values)
    setInput(base, v.key, v.value);
  return base;
}

double FitResult::correlation(size_t i, size_t j) const {
  const size_t k = values.size();
  if (i >= k || j >= k || covariance.size() != k * k)
    return std::numeric_limits<double>::quiet_NaN();
  const double c = covariance[i * k + j] / std::sqrt(covariance[i * k + i] * covariance[j * k + j]);
  return std::isfinite(c) ? std::clamp(c, -1.0, 1.0) : std::numeric_limits<double>::quiet_NaN();
}

std::vector<std::string> FitResult::summary() const {
  const QuantityInfo *q = findQuantity(quantity);
  const std::string unit = q ? unitText(q->unit) : std::string();
  std::vector<std::string> lines;
  std::string inputsText;
  for (const Value &v : values)
    inputsText += (inputsText.empty() ? "" : " and ") + v.key;
  lines.push_back("fit of " + inputsText + " to the measured " + quantity + ": " + std::to_string(used) +
                  " of " + std::to_string(rows) + " rows used; left out " + std::to_string(not_ok) +
                  " not ok, " + std::to_string(not_measured) + " without a measured value");
  for (const Value &v : values) {
    std::string line = v.key + " = " + g6(v.value);
    if (std::isfinite(v.standard_error))
      line += ", approximate 95 % confidence interval " + g6(v.low95) + " to " + g6(v.high95) +
              " (standard error " + g6(v.standard_error) + ")";
    else
      line += ", no confidence interval (the residuals do not change with it)";
    if (v.at_bound)
      line += "; fit_at_bound: the optimum lies on a bound, the data may want a value beyond it";
    lines.push_back(line);
  }
  if (above_reach > 0 || below_reach > 0) {
    // The ceiling named: the measured values that no value within the bounds reaches.
    std::string keys;
    for (const Value &v : values)
      keys += (keys.empty() ? "" : " and ") + v.key;
    const bool removal = quantity == "so2_removal";
    const bool emission = q && q->part != PointPart::core && (quantity.rfind("so2_out", 0) == 0);
    const bool above = above_reach >= below_reach;
    std::string line = "the measured " + quantity + " of " +
                       std::to_string(above ? above_reach : below_reach) + " of " + std::to_string(used) +
                       " rows used lies " + (above ? "above the highest" : "below the lowest") +
                       " the model gives at any " + keys + " within the bounds (" +
                       g6(above ? highest : lowest) + unit + ")";
    if (no_filter && ((removal && above) || (emission && !above)))
      line += "; a filter stage (filter_removal) may explain it";
    lines.push_back(line);
  }
  lines.push_back("residual (measured - predicted): RMS " + g6(rms) + unit + ", largest " + g6(largest) +
                  unit + " (row " + std::to_string(largest_row + 1) + ")");
  lines.push_back("mean residual " + g6(mean_residual) + unit +
                  ": a bias of the measurements, which the confidence intervals do not cover");
  if (values.size() == 2 && std::isfinite(correlation(0, 1)))
    lines.push_back("correlation of " + values[0].key + " and " + values[1].key + ": " +
                    g6(correlation(0, 1)));
  if (!converged)
    lines.push_back("the optimiser did not meet its tolerance in " + std::to_string(MAXITER) +
                    " iterations; the values are the best it reached");
  return lines;
}

FitResult fitCases(const Inputs &base, const std::shared_ptr<const CaseTable> &cases,
                   const FitProblem &problem, unsigned jobs) {
  if (!cases)
    throw InputError("a fit needs cases");
  const size_t k = problem.inputs.size();
  if (k == 0 || k > 2)
    throw InputError("a fit calibrates one or two inputs");
  for (size_t j = 0; j < k; ++j) {
    const FitInput &f = problem.inputs[j];
    checkFitInput(f);
    if (j == 1 && problem.inputs[0].key == f.key)
      throw InputError(f.key + " is fitted twice");
    if (std::find(cases->columns().begin(), cases->columns().end(), f.key) != cases->columns().end())
      throw InputError(f.key + " is both a column and fitted");
  }
  const QuantityInfo *q = findQuantity(problem.quantity);
  if (q == nullptr)
    throw InputError("no quantity is called '" + printable(problem.quantity) + "'");
  if (problem.measured.size() != cases->size())
    throw InputError("a fit needs one measured value per row: " + std::to_string(problem.measured.size()) +
                     " for " + std::to_string(cases->size()) + " rows");

  FitResult result;
  result.quantity = problem.quantity;
  result.rows = cases->size();
  // The rows used: measured, and ok at the start, the middle of the bounds.
  std::vector<double> start(k);
  Inputs at = base;
  for (size_t j = 0; j < k; ++j) {
    start[j] = (static_cast<double>(problem.inputs[j].low) + problem.inputs[j].high) / 2.0;
    setInput(at, problem.inputs[j].key, static_cast<float>(start[j]));
  }
  std::vector<char> usable(cases->size());
  {
    const Study all(cases, at);
    all.run(
        jobs,
        [&](size_t row, Report &&r) {
          usable[row] = r.usable() && r.computed(q->id) && std::isfinite(r[q->id]);
          return true;
        },
        [](size_t, bool) {});
  }
  auto used = std::make_shared<CaseTable>(cases->columns());
  std::vector<double> measured;
  std::vector<size_t> rowOf;
  std::vector<float> values(cases->columns().size());
  for (size_t row = 0; row < cases->size(); ++row) {
    if (!usable[row]) {
      ++result.not_ok;
      continue;
    }
    if (!std::isfinite(problem.measured[row])) {
      ++result.not_measured;
      continue;
    }
    for (size_t c = 0; c < values.size(); ++c)
      values[c] = cases->value(row, c);
    used->add(values);
    measured.push_back(problem.measured[row]);
    rowOf.push_back(row);
  }
  result.used = measured.size();
  if (result.used < k + 1)
    throw InputError("the fit needs at least " + std::to_string(k + 1) +
                     " rows with a measured value and the state ok; it has " + std::to_string(result.used));

  Model m(base, used, problem, measured, jobs);
  std::vector<double> x = k == 1 ? std::vector<double>{fitOne(m, problem.inputs[0], result.converged)}
                                 : fitTwo(m, problem, result.converged);
  for (size_t j = 0; j < k; ++j)
    x[j] = static_cast<float>(x[j]); // the value as the model takes it

  // The residuals at the values, and the covariance s^2 (J'J)^-1 of the linearised model.
  const std::vector<double> r = m.residuals(x);
  double sse = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    sse += r[i] * r[i];
    if (std::fabs(r[i]) > std::fabs(result.largest) || i == 0) {
      result.largest = r[i];
      result.largest_row = rowOf[i];
    }
  }
  result.rms = std::sqrt(sse / static_cast<double>(r.size()));
  result.mean_residual = std::accumulate(r.begin(), r.end(), 0.0) / static_cast<double>(r.size());
  const std::vector<std::vector<double>> J = m.jacobian(x);
  const size_t n = r.size();
  gsl_matrix *G = gsl_matrix_alloc(n, k);
  gsl_matrix *C = gsl_matrix_alloc(k, k);
  if (G == nullptr || C == nullptr) {
    if (G)
      gsl_matrix_free(G);
    if (C)
      gsl_matrix_free(C);
    throw std::bad_alloc();
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < k; ++j)
      gsl_matrix_set(G, i, j, J[j][i]);
  quietGsl();
  const int covar = gsl_multifit_nlinear_covar(G, 1e-12, C);
  const double s2 = sse / static_cast<double>(n - k);
  const double t = gsl_cdf_tdist_Pinv(0.975, static_cast<double>(n - k));
  result.covariance.assign(k * k, std::nan(""));
  if (covar == GSL_SUCCESS)
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) {
        const double c = s2 * gsl_matrix_get(C, i, j);
        if (std::isfinite(c) && gsl_matrix_get(C, i, i) > 0 && gsl_matrix_get(C, j, j) > 0)
          result.covariance[i * k + j] = c;
      }
  for (size_t j = 0; j < k; ++j) {
    const FitInput &f = problem.inputs[j];
    FitResult::Value v;
    v.key = f.key;
    v.value = static_cast<float>(x[j]);
    const double c = gsl_matrix_get(C, j, j);
    // A zero diagonal is a column of the Jacobian that is zero: the rows do not tell the value.
    v.standard_error = covar == GSL_SUCCESS && c > 0 && std::isfinite(c) ? std::sqrt(s2 * c) : std::nan("");
    v.low95 = x[j] - t * v.standard_error;
    v.high95 = x[j] + t * v.standard_error;
    const double tol = ATBOUND * (static_cast<double>(f.high) - f.low);
    v.at_bound = x[j] - f.low <= tol || f.high - x[j] <= tol;
    result.values.push_back(v);
  }
  gsl_matrix_free(G);
  gsl_matrix_free(C);
  result.evaluations = m.evaluations() + 1;
  result.highest = result.lowest = std::nan("");
  result.no_filter = !inputValue(base, "filter_removal") &&
                     std::none_of(problem.inputs.begin(), problem.inputs.end(),
                                  [](const FitInput &f) { return f.key == "filter_removal"; });
  // The ceiling: where a value lies on a bound at the end of its input's usual range (b = 1: the
  // most the model can give, not a bracket chosen narrow), or the residuals do not change with it
  // (the model saturates, as the removal does near b = 1), the rows no value can reach are counted.
  bool stuck = false;
  for (size_t j = 0; j < k; ++j) {
    const FitResult::Value &v = result.values[j];
    const FitInput &f = problem.inputs[j];
    const Range &usual = findInput(f.key)->usual;
    const bool high = x[j] >= (static_cast<double>(f.low) + f.high) / 2.0; // on, or nearer, the high bound
    const bool edge = high ? f.high >= usual.high : f.low <= usual.low;
    stuck = stuck || (v.at_bound && edge) || !std::isfinite(v.standard_error);
  }
  if (stuck) {
    // measured - predicted at the values found and at every corner of the bounds: a row whose every
    // residual is positive lies above all the model gives within them, one whose every residual is
    // negative below.
    std::vector<double> low(n, std::numeric_limits<double>::infinity()), high(n, -low[0]);
    auto take = [&](const std::vector<double> &at) {
      const std::vector<double> ri = at == x ? r : m.residuals(at);
      for (size_t i = 0; i < n; ++i) {
        low[i] = std::min(low[i], ri[i]);
        high[i] = std::max(high[i], ri[i]);
      }
    };
    take(x);
    for (size_t corner = 0; corner < (size_t{1} << k); ++corner) {
      std::vector<double> at(k);
      for (size_t j = 0; j < k; ++j)
        at[j] = (corner >> j & 1) ? problem.inputs[j].high : problem.inputs[j].low;
      take(at);
    }
    result.evaluations += size_t{1} << k;
    for (size_t i = 0; i < n; ++i) {
      if (low[i] > 0) { // the highest prediction is measured - low
        ++result.above_reach;
        const double top = measured[i] - low[i];
        result.highest = std::isnan(result.highest) ? top : std::max(result.highest, top);
      } else if (high[i] < 0) {
        ++result.below_reach;
        const double bottom = measured[i] - high[i];
        result.lowest = std::isnan(result.lowest) ? bottom : std::min(result.lowest, bottom);
      }
    }
  }
  return result;
}

KALVO_NAMESPACE_END
