// Design studies: the points of one or two swept inputs, computed on several threads and handed
// on in order.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "kalvo/kalvo.h"
#include "text/lines.h"

namespace kalvo {

void checkRequired(const Inputs &in) {
  if (in.outlet_temperature && in.approach)
    throw InputError("tgout cannot be given with approach: the approach to saturation fixes TGOUT");
  for (const InputInfo &i : inputs()) {
    if (!i.required || inputValue(in, i.key))
      continue;
    if (i.key == "tgout") {
      if (!in.approach)
        throw InputError("missing input tgout (outgoing flue gas temperature) or approach (approach to "
                         "saturation TGOUT - TWB)");
      continue;
    }
    throw InputError("missing input " + std::string(i.key) + " (" + std::string(i.meaning) + ")");
  }
}

Study::Study(Inputs base, std::vector<Axis> axes) : base_(std::move(base)), axes_(std::move(axes)) {
  if (axes_.size() > 2)
    throw InputError("at most two inputs can vary");
  for (size_t a = 0; a < axes_.size(); ++a) {
    const Axis &axis = axes_[a];
    const InputInfo *info = findInput(axis.key);
    if (info == nullptr)
      throw InputError("no input is called '" + printable(axis.key) + "'");
    if (a == 1 && axes_[0].key == axis.key)
      throw InputError(axis.key + " is varied twice");
    if (axis.values.empty())
      throw InputError("the axis of " + axis.key + " has no value");
    if (info->hygroscopic && !base_.curve)
      throw InputError("varying " + axis.key + " needs a desorption curve (the hygroscopic case)");
    Inputs scratch;
    for (float v : axis.values)
      setInput(scratch, axis.key, v);
    if (size_ > max_points / axis.values.size())
      throw InputError("the study has more than " + std::to_string(max_points) + " points");
    size_ *= axis.values.size();
  }
  checkRequired(inputsAt(0));
}

size_t Study::index(size_t k, size_t axis) const {
  return axis == 0 ? k % axes_[0].values.size() : k / axes_[0].values.size();
}

Inputs Study::inputsAt(size_t k) const {
  Inputs in = base_;
  for (size_t a = 0; a < axes_.size(); ++a)
    setInput(in, axes_[a].key, axes_[a].values[index(k, a)]);
  return in;
}

Report Study::compute(size_t k) const {
  return computePoint(inputsAt(k));
}

unsigned Study::defaultJobs() {
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t Study::blockSize(unsigned jobs) {
  // Enough points that the threads rarely wait for one another, few enough that the first rows
  // come soon and an interrupted study keeps most of what it computed.
  return 256 * static_cast<size_t>(jobs == 0 ? defaultJobs() : jobs);
}

void Study::run(unsigned jobs, const std::function<void(size_t, Report &&)> &each,
                const std::function<void(size_t, size_t)> &done) const {
  if (jobs == 0)
    jobs = defaultJobs();
  const size_t threads = std::min<size_t>(jobs, size_);
  const size_t block = blockSize(jobs);
  for (size_t first = 0; first < size_; first += block) {
    const size_t end = std::min(size_, first + block);
    std::atomic<size_t> next{first};
    std::exception_ptr failure;
    std::mutex failed;
    auto work = [&] {
      try {
        for (size_t k; (k = next.fetch_add(1)) < end;)
          each(k, compute(k));
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failed);
        if (!failure)
          failure = std::current_exception();
        next = end;
      }
    };
    if (threads <= 1) {
      work();
    } else {
      std::vector<std::thread> pool;
      for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
      work();
      for (std::thread &t : pool)
        t.join();
    }
    if (failure)
      std::rethrow_exception(failure);
    done(first, end);
  }
}

} // namespace kalvo
