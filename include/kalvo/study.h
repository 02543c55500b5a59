#pragma once
// Design studies: a grid of operating points over one or two inputs, computed on several threads.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kalvo/inputs.h"
#include "kalvo/report.h"
#include "kalvo/target.h"

namespace kalvo {

struct Sampling; // see uncertainty.h

/// One swept input and its values, in the order they are computed.
struct Axis {
  std::string key; ///< an input key (see inputs()), e.g. "sr" or "approach"
  std::vector<float> values;
};

/// The operating points of one or two swept inputs around fixed inputs; the first axis varies
/// fastest. Point k is computed exactly as computePoint computes its inputs.
class Study {
public:
  /// Most points of a study.
  static constexpr size_t max_points = 10000000;

  /// Throws InputError for an axis of an unknown input, more than two axes, an input varied
  /// twice, an axis value the input cannot take (see setInput), a hygroscopic input varied
  /// without a curve, a required input neither given nor varied, tgout with the approach, or
  /// more than max_points points.
  Study(Inputs base, std::vector<Axis> axes);
  /// A study whose every point solves `target` (see solvePoint); the input solved for may be
  /// neither varied nor given.
  Study(Inputs base, std::vector<Axis> axes, Target target);
  /// The samples first to first + count - 1 of a Monte Carlo run (see uncertainty.h): point k is
  /// sample first + k, computed as computeSample computes it. Throws InputError as checkSampling
  /// does, and for samples beyond s.samples.
  Study(Inputs base, const Sampling &s, size_t first, size_t count);
  /// The values of each axis in turn, every other input at the base: one input at a time, as a
  /// tornado takes them. Point k is a value of the first axis, then of the second, and so on. Any
  /// number of axes; throws InputError as a grid does for each.
  static Study oneAtATime(Inputs base, std::vector<Axis> axes);

  size_t size() const { return size_; }
  const Inputs &base() const { return base_; }
  const std::vector<Axis> &axes() const { return axes_; }
  const std::optional<Target> &target() const { return target_; }
  /// The Monte Carlo run whose samples the points are, or null.
  const Sampling *sampling() const;
  /// True when the points compute the plant balance: a flue-gas flow given, varied, solved for or
  /// uncertain.
  bool plantBalance() const;
  /// The index of the value of axis `axis` at point k of a grid.
  size_t index(size_t k, size_t axis) const;
  /// The inputs of point k (of a sample, with the values drawn, even one the input cannot take).
  Inputs inputsAt(size_t k) const;
  /// Point k.
  Report compute(size_t k) const;

  /// Computes every point on `jobs` threads (0: one per core) and hands the results on in order.
  /// `each(k, report)` is called on a worker thread once for every point, in any order, and may
  /// keep what it needs of the report in slot k % window(jobs) of its own; `done(first, end)` is
  /// called on the calling thread when the points first to end - 1 are all computed, for
  /// consecutive ranges in order, and before any slot of them is used again. An exception
  /// thrown by a callback ends the run and is thrown again here.
  void run(unsigned jobs, const std::function<void(size_t, Report &&)> &each,
           const std::function<void(size_t, size_t)> &done) const;

  /// The number of slots a front end keeps for run(jobs, ...).
  static size_t window(unsigned jobs);
  /// The number of threads run() uses for jobs = 0: one per core.
  static unsigned defaultJobs();

private:
  enum class Layout { grid, oneAtATime };
  Study(Inputs base, std::vector<Axis> axes, Layout layout); ///< the axes checked, not yet the inputs
  std::span<const float> drawnAt(size_t k) const;  ///< the values drawn for sample point k
  Inputs base_;
  std::vector<Axis> axes_;
  Layout layout_ = Layout::grid;
  std::vector<size_t> axisInput_; ///< the place of each axis's input in inputs()
  std::optional<Target> target_;
  struct Samples;                          ///< the sampling and the values drawn
  std::shared_ptr<const Samples> samples_; ///< null for a grid
  size_t size_ = 1;
};

} // namespace kalvo
