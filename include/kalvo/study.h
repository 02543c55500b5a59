#pragma once
// Design studies: a grid of operating points over one or two inputs, computed on several threads.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kalvo/cases.h"
#include "kalvo/columns.h"
#include "kalvo/cost.h"
#include "kalvo/inputs.h"
#include "kalvo/report.h"
#include "kalvo/target.h"
#include "kalvo/version.h"

KALVO_NAMESPACE_BEGIN

struct Sampling; // see uncertainty.h

/// A check that a front end runs on its thread while the library computes the points of a study
/// there (a Study's run, and so fitCases and sensitivity): at most every `interval`, between the
/// points it computes itself or while it waits for its threads. An exception the check throws (to
/// stop on Python's Ctrl-C, say) stops every thread of the study, which are joined, and comes out
/// of the library's call as thrown. It holds for the thread that makes it while it lives; one made
/// inside another stands in for it until it ends.
class KALVO_API StudyCheck {
public:
  /// How often the check runs at most: 0.1 s, so that Ctrl-C is answered within about a second
  /// while a call to Python's signal handlers costs nothing beside the points.
  static constexpr std::chrono::milliseconds interval{100};

  /// Sets `check` as the calling thread's check until this object ends.
  explicit StudyCheck(std::function<void()> check);
  ~StudyCheck();
  StudyCheck(const StudyCheck &) = delete;
  StudyCheck &operator=(const StudyCheck &) = delete;

  /// Runs the check of the calling thread when one is set and `interval` has passed since it last
  /// ran (or was set).
  static void poll();

private:
  std::function<void()> check_;
  StudyCheck *outer_;
  std::chrono::steady_clock::time_point last_;
};

/// One swept input and its values, in the order they are computed.
struct Axis {
  std::string key;           ///< an input key (see inputs()), e.g. "sr" or "approach"
  std::vector<float> values; ///< the values of the input, in the order they are computed
};

/// The operating points of one or two swept inputs around fixed inputs; the first axis varies
/// fastest. Point k is computed exactly as computePoint computes its inputs. Its layout is the
/// library's own, shared by its copies (see version.h).
class KALVO_API Study {
public:
  /// Most points of a study.
  static constexpr size_t max_points = 10000000;

  /// Throws InputError for an axis of an unknown input, more than two axes, an input varied
  /// twice, an axis value the input cannot take (see setInput), a hygroscopic input varied
  /// without a curve, a required input neither given nor varied, tgout with the approach, a
  /// fixed value outside its hard bounds or a point that breaks a rule between inputs (see
  /// checkInputs: the whole study is refused, naming the value), or more than max_points points.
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
  [[nodiscard]] static Study oneAtATime(Inputs base, std::vector<Axis> axes);
  /// A study of the rows of `cases`, in their order, each the base with the row's values (a
  /// column's value replaces the base's), with or without a target. Throws InputError for a
  /// hygroscopic column without a curve, a column that is solved for, a required input neither
  /// given nor a column, tgout given with an approach column or the reverse. A row whose values
  /// cannot be used is no error: it is computed as a report with the state bad_input (refusal()).
  Study(std::shared_ptr<const CaseTable> cases, Inputs base, std::optional<Target> target = std::nullopt);

  /// The same points, each with its cost at `prices` (see addCosts): with a flue-gas flow the
  /// study's parts hold PointPart::cost. Throws InputError as checkPrices does.
  [[nodiscard]] Study priced(Prices prices) const;
  /// The prices of the points, or null.
  [[nodiscard]] const Prices *prices() const;

  /// The number of points.
  [[nodiscard]] size_t size() const;
  /// The fixed inputs.
  [[nodiscard]] const Inputs &base() const;
  /// The swept inputs (none for cases and samples).
  [[nodiscard]] const std::vector<Axis> &axes() const;
  /// The design target every point solves, if any.
  [[nodiscard]] const std::optional<Target> &target() const;
  /// The Monte Carlo run whose samples the points are, or null.
  [[nodiscard]] const Sampling *sampling() const;
  /// The rows of a study of cases, or null.
  [[nodiscard]] const std::shared_ptr<const CaseTable> &cases() const;
  /// True when the points compute the plant balance: a flue-gas flow given, varied, solved for,
  /// uncertain or a column of cases.
  [[nodiscard]] bool plantBalance() const;
  /// True when the points compute the emission at a reference O2 (so2_out_ref): o2 given,
  /// varied, solved for or a column of cases.
  [[nodiscard]] bool emission() const;
  /// Why row k of cases is refused, or nothing (always nothing for a grid).
  [[nodiscard]] std::optional<CaseRefusal> refusal(size_t k) const;
  /// The optional parts the points compute: the plant balance and the emission as above, the
  /// filter stage (filter_removal), the vessel (volume) and a spray (its inputs), each given,
  /// varied, solved for, uncertain or a column of cases; the cost, for a priced study with the plant
  /// balance.
  [[nodiscard]] PointParts parts() const;
  /// The columns of the study's rows: columns(parts()).
  [[nodiscard]] std::span<const Column> columns() const;
  /// The index of the value of axis `axis` at point k of a grid.
  [[nodiscard]] size_t index(size_t k, size_t axis) const;
  /// The inputs of point k (of a sample, with the values drawn, even one the input cannot take; of
  /// a refused row: the base with the row's values that can be used).
  [[nodiscard]] Inputs inputsAt(size_t k) const;
  /// Point k.
  [[nodiscard]] Report compute(size_t k) const;

  /// Computes every point on `jobs` threads (0: one per core) and hands each report to
  /// `each(k, report)` on the calling thread, in order: k = 0, 1, ..., size() - 1. An exception
  /// thrown by `each` stops every thread and is thrown again here.
  void run(unsigned jobs, const std::function<void(size_t, const Report &)> &each) const;

  /// The same, with `prepare(k, report)` called on the thread that computed point k as soon as it
  /// is computed, for what each point can do apart (formatting a row, converting its numbers), so
  /// that it is done on every core: its result, not the report, is handed to `each(k, result)` on
  /// the calling thread, in order. The result type must be default-constructible and movable. An
  /// exception thrown by either stops every thread and is thrown again here.
  template <class Prepare, class Each> void run(unsigned jobs, Prepare prepare, Each each) const;

  /// The number of threads run() uses for jobs = 0: one per core.
  [[nodiscard]] static unsigned defaultJobs();

private:
  enum class Layout { grid, oneAtATime };
  Study(Inputs base, std::vector<Axis> axes, Layout layout); ///< the axes checked, not yet the inputs
  std::span<const float> drawnAt(size_t k) const;            ///< the values drawn for sample point k
  void checkTogether() const; ///< the fixed inputs and the rules between inputs
  /// The points on `jobs` threads, in blocks: `each(k, report)` on a worker for every point, in any
  /// order; `done(first, end)` on the calling thread once points first to end - 1 are all
  /// computed, for consecutive ranges in order, before point k + window(jobs) is computed.
  void runBlocks(unsigned jobs, const std::function<void(size_t, Report &&)> &each,
                 const std::function<void(size_t, size_t)> &done) const;
  /// Points computed ahead of the calling thread: a slot each.
  static size_t window(unsigned jobs);

  bool uses(std::string_view key) const;  ///< given, varied, solved for or a column
  Report computeUnpriced(size_t k) const; ///< point k without its cost
  struct Samples;                         ///< the sampling and the values drawn
  struct Impl;                            ///< the layout, defined inside the library
  /// Shared by the copies of a study, which is not changed once it is made.
  std::shared_ptr<Impl> p_;
};

template <class Prepare, class Each> void Study::run(unsigned jobs, Prepare prepare, Each each) const {
  using Result = std::decay_t<std::invoke_result_t<Prepare &, size_t, Report &&>>;
  const size_t slots = std::min(size(), window(jobs));
  std::vector<Result> results(slots);
  runBlocks(
      jobs, [&](size_t k, Report &&r) { results[k % slots] = prepare(k, std::move(r)); },
      [&](size_t first, size_t end) {
        for (size_t k = first; k < end; ++k)
          each(k, std::move(results[k % slots]));
      });
}

KALVO_NAMESPACE_END
