// Cost of a point with a spread of droplet sizes against the same point with one droplet, in one
// run: the README's operating point (non-hygroscopic), once with diam 50 micro m and once with a
// Rosin-Rammler spray of D63 50 micro m and N 2.5, split into 20 size classes. Each class is one
// drying time and one dissolution factor; the gas state, the drying and the reactor's root search
// are taken once, so the spray costs far less than 20 single points.
#include <benchmark/benchmark.h>

#include <vector>

#include "kalvo/kalvo.h"

namespace {

kalvo::Inputs readmePoint() {
  kalvo::Inputs in;
  in.inlet_temperature = 150, in.outlet_temperature = 70, in.h2o = 10, in.so2 = 1000,
  in.stoichiometric_ratio = 1.5f, in.recirculated_fraction = 0.2f, in.sorbent_reactivity = 0.5f;
  return in;
}

void BM_PointOneDroplet(benchmark::State &state) {
  kalvo::Inputs in = readmePoint();
  in.droplet_diameter = 50;
  for (auto _ : state)
    benchmark::DoNotOptimize(kalvo::computePoint(in));
}
BENCHMARK(BM_PointOneDroplet);

void BM_PointSpray20Classes(benchmark::State &state) {
  kalvo::Inputs in = readmePoint();
  kalvo::setSpray(in, "rosin-rammler:50:2.5");
  for (auto _ : state)
    benchmark::DoNotOptimize(kalvo::computePoint(in));
}
BENCHMARK(BM_PointSpray20Classes);

/// A study of 100,000 points with a spray on every core: D63 and the approach varied.
void BM_Study100000Spray(benchmark::State &state) {
  kalvo::Inputs in = readmePoint();
  in.outlet_temperature.reset();
  in.spray_n = 2.5f;
  std::vector<float> sizes, approaches;
  for (int i = 0; i < 1000; ++i)
    sizes.push_back(20.0f + 0.18f * static_cast<float>(i));
  for (int i = 0; i < 100; ++i)
    approaches.push_back(8.0f + 0.1f * static_cast<float>(i));
  const kalvo::Study study(in, {{"spray_d63", sizes}, {"approach", approaches}});
  for (auto _ : state) {
    double sum = 0;
    study.run(0, [&](size_t, const kalvo::Report &r) { sum += r[kalvo::Quantity::so2_removal]; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * study.size()));
}
BENCHMARK(BM_Study100000Spray)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
