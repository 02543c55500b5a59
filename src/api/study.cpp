// Design studies: the points of one or two swept inputs, computed on several threads and handed
// on in order.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "api/internal.h"
#include "kalvo/kalvo.h"
#include "text/lines.h"

KALVO_NAMESPACE_BEGIN

/// The sampling of a Monte Carlo study and the values drawn for its points, shared by its copies.
struct Study::Samples {
  Sampling sampling;
  size_t first = 0;
  std::vector<float> drawn; ///< a row of `width` values per point
  size_t width = 0;         ///< the inputs drawn: sampling.keys().size()
};

/// The layout of a study, hidden from the programs that use it.
struct Study::Impl {
  Inputs base;
  std::vector<Axis> axes;
  Layout layout = Layout::grid;
  std::vector<size_t> axisInput; ///< the place of each axis's input in inputs()
  std::optional<Target> target;
  std::shared_ptr<const Samples> samples; ///< null but for a Monte Carlo run
  std::shared_ptr<const CaseTable> cases;
  size_t size = 1;
  std::optional<Prices> prices; ///< the cost of every point at them, or none
};

Study::Study(Inputs base, const Sampling &s, size_t first, size_t count) : p_(std::make_shared<Impl>()) {
  p_->base = std::move(base);
  checkSampling(p_->base, s);
  if (count == 0 || first > s.samples || count > s.samples - first)
    throw InputError("the samples " + std::to_string(first) + " to " + std::to_string(first + count) +
                     " lie outside the " + std::to_string(s.samples) + " of the run");
  auto samples = std::make_shared<Samples>();
  samples->sampling = s;
  samples->first = first;
  samples->drawn = drawSamples(s, first, count);
  samples->width = s.keys().size();
  p_->samples = std::move(samples);
  p_->size = count;
}

Study Study::priced(Prices prices) const {
  checkPrices(prices);
  Study s = *this;
  s.p_ = std::make_shared<Impl>(*p_);
  s.p_->prices = std::move(prices);
  return s;
}

const Prices *Study::prices() const {
  return p_->prices ? &*p_->prices : nullptr;
}

size_t Study::size() const {
  return p_->size;
}

const Inputs &Study::base() const {
  return p_->base;
}

const std::vector<Axis> &Study::axes() const {
  return p_->axes;
}

const std::optional<Target> &Study::target() const {
  return p_->target;
}

const std::shared_ptr<const CaseTable> &Study::cases() const {
  return p_->cases;
}

const Sampling *Study::sampling() const {
  return p_->samples ? &p_->samples->sampling : nullptr;
}

namespace {

/// Row k of `cases` into `in`; why it cannot be used, or nothing. An empty field leaves the
/// input as it is (not given, or its default), except for a required input.
std::optional<CaseRefusal> applyRow(const CaseTable &cases, size_t k, const std::optional<Target> &target,
                                    Inputs &in) {
  if (const CaseRefusal *r = cases.refused(k))
    return *r;
  for (size_t c = 0; c < cases.columns().size(); ++c) {
    const float v = cases.value(k, c);
    const InputInfo &input = inputs()[cases.input(c)];
    if (std::isnan(v)) {
      if (isRequired(input, in) && input.key != "tgout")
        return CaseRefusal{c, "no value, and " + std::string(input.key) + " (" + std::string(input.meaning) +
                                  ") is required"};
      continue;
    }
    try {
      setInput(in, cases.input(c), v);
    } catch (const InputError &e) {
      return CaseRefusal{c, e.what()};
    }
  }
  try {
    Inputs at = in;
    if (target)
      setInput(at, target->input, target->low); // the input solved for counts as given
    checkRequired(at);
    checkInputs(at); // the rules between inputs too (the outgoing gas colder than the inlet)
  } catch (const InputError &e) {
    // The column of the input the refusal names, when a column gives it (tgout not below tgin).
    const auto &keys = cases.columns();
    const auto at = std::find(keys.begin(), keys.end(), e.input());
    return CaseRefusal{at == keys.end() ? CaseRefusal::no_column : static_cast<size_t>(at - keys.begin()),
                       e.what()};
  }
  return std::nullopt;
}

/// The report of a refused row: nothing computed, the state bad_input and the reason.
Report refusedReport(const Inputs &in, std::string reason) {
  Report r;
  Report::Impl &out = Report::Impl::of(r);
  out.used = in;
  out.warn(Condition::bad_input, std::move(reason));
  return r;
}

} // namespace

Study::Study(std::shared_ptr<const CaseTable> cases, Inputs base, std::optional<Target> target)
    : p_(std::make_shared<Impl>()) {
  p_->base = std::move(base);
  p_->cases = std::move(cases);
  if (!p_->cases)
    throw InputError("a study of cases needs its table");
  p_->size = p_->cases->size();
  Inputs at = p_->base;
  for (size_t c = 0; c < p_->cases->columns().size(); ++c) {
    const InputInfo &i = inputs()[p_->cases->input(c)];
    if (i.hygroscopic && !p_->base.curve)
      throw InputError("the column " + std::string(i.key) +
                       " needs a desorption curve (the hygroscopic case)");
    if (target && target->input == i.key)
      throw InputError(target->input + " is both a column and solved for");
    markGiven(at, p_->cases->input(c));
  }
  if (target) {
    checkTarget(*target);
    setInput(at, target->input, target->low); // the input solved for counts as given
    p_->target = std::move(target);
  }
  checkRequired(at);
}

Study::Study(Inputs base, std::vector<Axis> axes, Target target)
    : Study(std::move(base), std::move(axes), Layout::grid) {
  checkTarget(target);
  for (const Axis &a : p_->axes)
    if (a.key == target.input)
      throw InputError(a.key + " is both varied and solved for", a.key);
  p_->target = std::move(target);
  Inputs at = inputsAt(0);
  setInput(at, p_->target->input, p_->target->low);
  checkRequired(at); // the input solved for counts as given
  checkTogether();
}

Study::Study(Inputs base, std::vector<Axis> axes) : Study(std::move(base), std::move(axes), Layout::grid) {
  checkRequired(inputsAt(0));
  checkTogether();
}

void Study::checkTogether() const {
  // Each value alone has passed setInput; the rules between inputs hold for every point when they
  // hold for the extremes: the coldest inlet against the warmest outlet, over the axes and the
  // bracket of a target.
  Inputs probe = inputsAt(0);
  auto extreme = [&](std::string_view key, std::optional<float> &value, bool highest) {
    auto take = [&](float v) {
      if (!value || (highest ? v > *value : v < *value))
        value = v;
    };
    for (const Axis &a : p_->axes)
      if (a.key == key)
        for (float v : a.values)
          take(v);
    if (p_->target && p_->target->input == key) {
      take(p_->target->low);
      take(p_->target->high);
    }
  };
  extreme("tgin", probe.inlet_temperature, false);
  extreme("tgout", probe.outlet_temperature, true);
  checkInputs(probe);
}

Study Study::oneAtATime(Inputs base, std::vector<Axis> axes) {
  Study study(std::move(base), std::move(axes), Layout::oneAtATime);
  for (size_t a = 0, k = 0; a < study.p_->axes.size(); k += study.p_->axes[a++].values.size())
    checkRequired(study.inputsAt(k));
  // One input at a time: the rules between inputs hold for each point, not for extremes together.
  for (size_t k = 0; k < study.size(); ++k)
    checkInputs(study.inputsAt(k));
  return study;
}

Study::Study(Inputs base, std::vector<Axis> axes, Layout layout) : p_(std::make_shared<Impl>()) {
  p_->base = std::move(base);
  p_->axes = std::move(axes);
  p_->layout = layout;
  if (p_->layout == Layout::grid && p_->axes.size() > 2)
    throw InputError("at most two inputs can vary");
  if (p_->layout == Layout::oneAtATime)
    p_->size = 0;
  for (size_t a = 0; a < p_->axes.size(); ++a) {
    const Axis &axis = p_->axes[a];
    const InputInfo *info = findInput(axis.key);
    if (info == nullptr)
      throw InputError("no input is called '" + printable(axis.key) + "'");
    for (size_t b = 0; b < a; ++b)
      if (p_->axes[b].key == axis.key)
        throw InputError(axis.key + " is varied twice");
    if (axis.values.empty())
      throw InputError("the axis of " + axis.key + " has no value");
    if (info->hygroscopic && !p_->base.curve)
      throw InputError("varying " + axis.key + " needs a desorption curve (the hygroscopic case)");
    p_->axisInput.push_back(static_cast<size_t>(info - inputs().data()));
    Inputs scratch;
    for (float v : axis.values)
      setInput(scratch, p_->axisInput[a], v);
    const size_t room =
        p_->layout == Layout::grid ? max_points / axis.values.size() : max_points - axis.values.size();
    if (axis.values.size() > max_points || p_->size > room)
      throw InputError("the study has more than " + std::to_string(max_points) + " points");
    p_->size = p_->layout == Layout::grid ? p_->size * axis.values.size() : p_->size + axis.values.size();
  }
}

bool Study::uses(std::string_view key) const {
  return inputValue(p_->base, key) || (p_->target && p_->target->input == key) ||
         std::any_of(p_->axes.begin(), p_->axes.end(), [&](const Axis &a) { return a.key == key; }) ||
         (p_->cases && std::find(p_->cases->columns().begin(), p_->cases->columns().end(), key) !=
                           p_->cases->columns().end()) ||
         (p_->samples && std::any_of(p_->samples->sampling.inputs.begin(), p_->samples->sampling.inputs.end(),
                                     [&](const UncertainInput &u) { return u.key == key; }));
}

bool Study::plantBalance() const {
  return uses("flow");
}

bool Study::emission() const {
  return uses("o2");
}

std::optional<CaseRefusal> Study::refusal(size_t k) const {
  if (!p_->cases)
    return std::nullopt;
  Inputs in = p_->base;
  return applyRow(*p_->cases, k, p_->target, in);
}

PointParts Study::parts() const {
  PointParts p;
  p.set(static_cast<size_t>(PointPart::core));
  for (const InputInfo &i : inputs())
    if (i.part != PointPart::core && uses(i.key))
      p.set(static_cast<size_t>(i.part));
  if (p_->prices && plantBalance())
    p.set(static_cast<size_t>(PointPart::cost));
  return p;
}

std::span<const Column> Study::columns() const {
  return kalvo::columns(parts());
}

size_t Study::index(size_t k, size_t axis) const {
  if (k >= p_->size || axis >= p_->axes.size())
    throw InputError("the study has no point " + std::to_string(k) + " on axis " + std::to_string(axis));
  return axis == 0 ? k % p_->axes[0].values.size() : k / p_->axes[0].values.size();
}

Inputs Study::inputsAt(size_t k) const {
  if (k >= p_->size)
    throw InputError("the study has no point " + std::to_string(k) + " (it has " + std::to_string(p_->size) +
                     ")");
  if (p_->samples)
    return sampleInputs(p_->base, p_->samples->sampling, drawnAt(k), nullptr);
  Inputs in = p_->base;
  if (p_->layout == Layout::oneAtATime) {
    size_t a = 0;
    for (; k >= p_->axes[a].values.size(); ++a)
      k -= p_->axes[a].values.size();
    setInput(in, p_->axisInput[a], p_->axes[a].values[k]);
    return in;
  }
  if (p_->cases) {
    applyRow(*p_->cases, k, p_->target, in);
    return in;
  }
  for (size_t a = 0; a < p_->axes.size(); ++a)
    setInput(in, p_->axisInput[a], p_->axes[a].values[index(k, a)]);
  return in;
}

std::span<const float> Study::drawnAt(size_t k) const {
  if (k >= p_->size)
    throw InputError("the study has no point " + std::to_string(k) + " (it has " + std::to_string(p_->size) +
                     ")");
  const size_t m = p_->samples->width;
  return std::span<const float>(p_->samples->drawn).subspan(k * m, m);
}

Report Study::compute(size_t k) const {
  Report r = computeUnpriced(k);
  if (p_->prices)
    addCosts(r, *p_->prices);
  return r;
}

Report Study::computeUnpriced(size_t k) const {
  if (p_->samples)
    return computeSample(p_->base, p_->samples->sampling, drawnAt(k));
  if (p_->cases) {
    Inputs in = p_->base;
    if (std::optional<CaseRefusal> bad = applyRow(*p_->cases, k, p_->target, in))
      return refusedReport(in, std::move(bad->reason));
    try {
      return p_->target ? solvePoint(in, *p_->target) : computePoint(in);
    } catch (const InputError &e) {
      return refusedReport(in, e.what());
    }
  }
  return p_->target ? solvePoint(inputsAt(k), *p_->target) : computePoint(inputsAt(k));
}

namespace {

/// The check of this thread (see StudyCheck), or null.
thread_local StudyCheck *currentCheck = nullptr;

} // namespace

StudyCheck::StudyCheck(std::function<void()> check)
    : check_(std::move(check)), outer_(currentCheck), last_(std::chrono::steady_clock::now()) {
  currentCheck = this;
}

StudyCheck::~StudyCheck() {
  currentCheck = outer_;
}

void StudyCheck::poll() {
  StudyCheck *c = currentCheck;
  if (c == nullptr || !c->check_)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (now - c->last_ < interval)
    return;
  c->last_ = now;
  c->check_();
}

unsigned Study::defaultJobs() {
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

/// Points of one block: enough that the threads rarely wait for one another, few enough that the
/// first rows come soon and an interrupted study keeps most of what it computed.
size_t blockOf(unsigned jobs) {
  return 256 * static_cast<size_t>(jobs == 0 ? Study::defaultJobs() : jobs);
}

} // namespace

size_t Study::window(unsigned jobs) {
  return 2 * blockOf(jobs); // the block being handed on and the one being computed
}

void Study::run(unsigned jobs, const std::function<void(size_t, const Report &)> &each) const {
  run(
      jobs, [](size_t, Report &&r) { return std::move(r); }, [&](size_t k, Report &&r) { each(k, r); });
}

void Study::runBlocks(unsigned jobs, const std::function<void(size_t, Report &&)> &each,
                      const std::function<void(size_t, size_t)> &done) const {
  if (jobs == 0)
    jobs = defaultJobs();
  const size_t B = blockOf(jobs);
  const size_t blocks = (p_->size + B - 1) / B;
  auto blockSize = [&](size_t b) { return b < blocks ? std::min(p_->size, (b + 1) * B) - b * B : 0; };
  if (jobs == 1 || p_->size == 1) {
    for (size_t b = 0; b < blocks; ++b) {
      for (size_t k = b * B; k < b * B + blockSize(b); ++k) {
        each(k, compute(k));
        StudyCheck::poll();
      }
      done(b * B, b * B + blockSize(b));
    }
    return;
  }
  // Workers take the points in turn; a worker waits before it starts a point of block b + 2 until
  // block b is handed on, so each slot holds one point at a time. The calling thread hands on
  // each block as soon as its last point is done.
  std::mutex m;
  std::condition_variable cv;
  size_t written = 0;  // blocks handed on (guarded by m)
  bool failed = false; // a callback threw (guarded by m)
  std::exception_ptr failure;
  std::atomic<size_t> next{0};
  std::array<std::atomic<size_t>, 2> remaining;
  remaining[0] = blockSize(0);
  remaining[1] = blockSize(1);
  // Called in a catch handler: keeps the first exception and stops every thread.
  auto fail = [&] {
    const std::lock_guard<std::mutex> lock(m);
    if (!failed)
      failure = std::current_exception();
    failed = true;
    next = p_->size;
    cv.notify_all();
  };
  auto work = [&] {
    try {
      for (size_t k; (k = next.fetch_add(1)) < p_->size;) {
        const size_t b = k / B;
        if (b >= 2) {
          std::unique_lock<std::mutex> lock(m);
          cv.wait(lock, [&] { return failed || b < written + 2; });
          if (failed)
            return;
        }
        each(k, compute(k));
        if (remaining[b % 2].fetch_sub(1) == 1) {
          const std::lock_guard<std::mutex> lock(m);
          cv.notify_all();
        }
      }
    } catch (...) {
      fail();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < jobs; ++t)
    pool.emplace_back(work);
  try {
    for (size_t b = 0; b < blocks; ++b) {
      // The block's points, the front end's check run between waits of at most its interval.
      bool stop = false;
      for (bool ready = false; !ready && !stop;) {
        {
          std::unique_lock<std::mutex> lock(m);
          ready = cv.wait_for(lock, StudyCheck::interval, [&] { return failed || remaining[b % 2] == 0; });
          stop = failed;
        }
        if (!stop)
          StudyCheck::poll();
      }
      if (stop)
        break;
      done(b * B, b * B + blockSize(b));
      const std::lock_guard<std::mutex> lock(m);
      remaining[b % 2] = blockSize(b + 2);
      written = b + 1;
      cv.notify_all();
    }
  } catch (...) {
    fail();
  }
  for (std::thread &t : pool)
    t.join();
  if (failure)
    std::rethrow_exception(failure);
}

KALVO_NAMESPACE_END
