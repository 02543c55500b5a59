// Cost of the least-cost point: one optimum of the example plant at 500,000 Nm3/h with three free
// inputs (sr, the approach, the recirculation) and SO2 at 6 % O2 at most 700 mg/Nm3, the marginal
// cost of the limit included, as kalvo-sweep runs it on one core; target: under 0.5 s. The counter
// evaluations is the points computed per optimum; beside it one point, what each costs.
#include <benchmark/benchmark.h>

#include <string>

#include "kalvo/kalvo.h"

namespace {

kalvo::StudyRequest leastCost() {
  kalvo::StudyRequest r;
  r.inputs = {{"tgin", 150},     {"h2o", 10},      {"so2", 1000}, {"diam", 50},
              {"bsorb", 0.619f}, {"flow", 500000}, {"o2", 7.3f},  {"o2_ref", 6}};
  r.prices = {{"lime", 120}, {"water", 0.5f}, {"product", 30}, {"recirculation", 2}};
  r.currency = "EUR";
  r.objective = kalvo::Objective{"cost_per_hour", false};
  r.free = {{"sr", 0.8f, 4}, {"approach", 8, 25}, {"frecir", 0, 0.8f}};
  r.limits = {kalvo::QuantityValue{"so2_out_ref", 700, kalvo::Comparison::at_most}};
  return r;
}

void BM_OptimumThreeFreeInputs(benchmark::State &state) {
  const kalvo::StudyRun run(leastCost());
  size_t evaluations = 0;
  for (auto _ : state) {
    const kalvo::Optimum o = run.optimum();
    if (!o.feasible)
      state.SkipWithError("the optimum is infeasible");
    evaluations = o.evaluations;
    benchmark::DoNotOptimize(o.objective);
  }
  state.counters["evaluations"] = static_cast<double>(evaluations);
}
BENCHMARK(BM_OptimumThreeFreeInputs)->Unit(benchmark::kMillisecond);

void BM_OnePricedPoint(benchmark::State &state) {
  kalvo::Inputs in;
  for (const kalvo::InputValue &i : leastCost().inputs)
    kalvo::setInput(in, i.key, i.value);
  kalvo::setInput(in, "sr", 1.5f);
  kalvo::setInput(in, "approach", 12);
  kalvo::setInput(in, "frecir", 0.5f);
  const kalvo::Prices prices{leastCost().prices, "EUR"};
  for (auto _ : state) {
    kalvo::Report r = kalvo::computePoint(in);
    kalvo::addCosts(r, prices);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OnePricedPoint)->Unit(benchmark::kMicrosecond);

} // namespace
