// Cost of how sure the answer is: a Monte Carlo run of the README's point with the sorbent
// reactivity and the rate constant uncertain, as kalvo-sweep runs it (the samples drawn and
// computed, the summary of every quantity written and thrown away), on one thread and on eight;
// target: 100,000 samples in under 1 s on 8 cores. Beside it the parts alone: the draws, and the
// statistics of the gathered samples; a chance-constrained design target beside a plain Monte
// Carlo of its samples; and the tornado of every real input.
#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "sweep/options.h"
#include "sweep/uncertainty.h"

namespace {

/// Keeps nothing of what is written.
class NullBuffer : public std::streambuf {
protected:
  std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return c; }
};

const std::vector<std::string> POINT = {"--tgin", "150",  "--tgout", "70",       "--h2o", "10",     "--so2",
                                        "1000",   "--sr", "1.5",     "--frecir", "0.2",   "--diam", "50"};

/// The prepared study of `args` on state.range(0) threads.
kalvo::sweep::Sweep prepared(std::vector<std::string> args, benchmark::State &state) {
  using namespace kalvo::sweep;
  Options opt;
  std::string why;
  if (parseOptions(args, opt, why) != Action::Sweep)
    state.SkipWithError(why.c_str());
  opt.request.jobs = static_cast<unsigned>(state.range(0));
  Sweep sweep(opt);
  if (sweep.prepare(why) != Prepared::Ok)
    state.SkipWithError(why.c_str());
  return sweep;
}

std::vector<std::string> monteCarlo(size_t samples) {
  std::vector<std::string> a = POINT;
  for (const char *more : {"--uncertain", "bsorb=normal:0.5:0.05", "--uncertain", "ratek=uniform:3:5.4",
                           "--target", "so2_removal=50", "--samples"})
    a.emplace_back(more);
  a.push_back(std::to_string(samples));
  return a;
}

void BM_MonteCarlo(benchmark::State &state) {
  using namespace kalvo::sweep;
  const Sweep sweep = prepared(monteCarlo(static_cast<size_t>(state.range(1))), state);
  NullBuffer buffer;
  std::ostream out(&buffer);
  std::string why;
  for (auto _ : state)
    if (runMonteCarlo(sweep, {}, out, nullptr, why) != 0)
      state.SkipWithError(why.c_str());
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.range(1)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MonteCarlo)->Args({1, 100000})->Args({8, 100000})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Draw100000(benchmark::State &state) {
  kalvo::Sampling s;
  s.inputs = {{"bsorb", kalvo::Distribution::parse("normal:0.5:0.05")},
              {"ratek", kalvo::Distribution::parse("uniform:3:5.4")}};
  s.samples = 100000;
  for (auto _ : state)
    benchmark::DoNotOptimize(kalvo::drawSamples(s, 0, s.samples));
}
BENCHMARK(BM_Draw100000)->Unit(benchmark::kMillisecond);

void BM_Statistics100000(benchmark::State &state) {
  // Every quantity of 100,000 gathered samples.
  using namespace kalvo;
  Inputs base;
  for (const auto &[k, v] : {std::pair{"tgin", 150.0f},
                             {"tgout", 70.0f},
                             {"h2o", 10.0f},
                             {"so2", 1000.0f},
                             {"sr", 1.5f},
                             {"frecir", 0.2f},
                             {"diam", 50.0f}})
    setInput(base, k, v);
  Sampling s;
  s.inputs = {{"bsorb", Distribution::parse("normal:0.5:0.05")},
              {"ratek", Distribution::parse("uniform:3:5.4")}};
  s.samples = 100000;
  const Study study(base, s, 0, s.samples);
  SampleColumns columns(s, s.samples);
  study.run(8, [&](size_t k, const Report &r) { columns.set(k, r); });
  for (auto _ : state)
    for (const QuantityInfo &q : quantities())
      benchmark::DoNotOptimize(statistics(columns.quantity(q.id), columns.ok()));
}
BENCHMARK(BM_Statistics100000)->Unit(benchmark::kMillisecond);

/// The README's point for a guarantee: SO2 at 6 % O2 against a limit, b and the rate constant
/// uncertain, Ca/S solved for.
kalvo::Inputs guaranteePoint() {
  kalvo::Inputs base;
  for (const auto &[k, v] : {std::pair{"tgin", 150.0f},
                             {"tgout", 70.0f},
                             {"h2o", 10.0f},
                             {"so2", 1000.0f},
                             {"frecir", 0.2f},
                             {"diam", 50.0f},
                             {"o2", 6.0f},
                             {"o2_ref", 6.0f}})
    kalvo::setInput(base, k, v);
  return base;
}

kalvo::Sampling guaranteeSampling(size_t samples) {
  kalvo::Sampling s;
  s.inputs = {{"bsorb", kalvo::Distribution::parse("normal:0.5:0.05")},
              {"ratek", kalvo::Distribution::parse("lognormal:4.2:1.26")}};
  s.samples = samples;
  return s;
}

// A chance-constrained design target: the Ca/S at which 95 % of 10,000 samples keep SO2 at 6 % O2
// at or below 1000 mg/Nm3 (target: under 2 s on 8 cores). Its cost is the samples times the values
// tried (17 of the bracket and 12 halvings), beside the nominal design target; the plain Monte
// Carlo of the same samples below at Ca/S 1.5 gives the ratio.
void BM_Guarantee(benchmark::State &state) {
  using namespace kalvo;
  const Inputs base = guaranteePoint();
  const Sampling s = guaranteeSampling(static_cast<size_t>(state.range(1)));
  const ChanceTarget t{"so2_out_ref", 1000, Comparison::at_most, "sr", 0.5f, 6, 0.95f};
  size_t trials = 0;
  for (auto _ : state) {
    const Guarantee g = solveGuarantee(base, s, t, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(g.value);
    trials = g.trials;
  }
  state.counters["trials"] = static_cast<double>(trials);
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(state.range(1) * trials),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Guarantee)->Args({8, 10000})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonteCarloOfTheGuaranteesSamples(benchmark::State &state) {
  using namespace kalvo;
  Inputs base = guaranteePoint();
  setInput(base, "sr", 1.5f);
  const Sampling s = guaranteeSampling(static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    const Study study(base, s, 0, s.samples);
    SampleColumns columns(s, s.samples);
    study.run(static_cast<unsigned>(state.range(0)), [&](size_t k, const Report &r) { columns.set(k, r); });
    benchmark::DoNotOptimize(
        meetProbability(columns.quantity(Quantity::so2_out_ref), columns.ok(), 1000, Comparison::at_most));
  }
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.range(1)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MonteCarloOfTheGuaranteesSamples)
    ->Args({8, 10000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TornadoOfEveryInput(benchmark::State &state) {
  using namespace kalvo::sweep;
  std::vector<std::string> args = POINT;
  for (const char *more : {"--bsorb", "0.5", "--sensitivity", "all"})
    args.emplace_back(more);
  const Sweep sweep = prepared(args, state);
  NullBuffer buffer;
  std::ostream out(&buffer);
  std::string why, note;
  for (auto _ : state)
    if (runSensitivity(sweep, {}, out, why, note) != 0)
      state.SkipWithError(why.c_str());
}
BENCHMARK(BM_TornadoOfEveryInput)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
