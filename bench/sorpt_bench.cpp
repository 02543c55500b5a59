// Cost of one sorption lookup on a 5-point and on a 500-point desorption curve. The interval is
// found by halving on the (checked) increasing curve, so the long curve must not cost noticeably
// more than the short one.
#include <benchmark/benchmark.h>

#include "sorption/sorpt.h"

namespace {

kalvo::Model curve(int n) {
  kalvo::Model M;
  M.NDES = n;
  M.CDES = 1.0f;
  for (int i = 0; i < n; ++i) {
    M.UDES[static_cast<size_t>(i)] = 0.05f + 0.95f * static_cast<float>(i) / static_cast<float>(n - 1);
    M.PHIDES[static_cast<size_t>(i)] = 0.2f + 0.7f * static_cast<float>(i) / static_cast<float>(n - 1);
  }
  return M;
}

void BM_SORPT(benchmark::State &state) {
  kalvo::Model M = curve(static_cast<int>(state.range(0)));
  float U0 = 1.0f;
  float u = 0.0f, phi = 0.0f;
  int k = 0;
  for (auto _ : state) {
    u = 0.06f + 0.0009f * static_cast<float>(k++ % 1000); // moisture contents across the curve
    kalvo::SORPT(M, u, U0, phi);
    benchmark::DoNotOptimize(phi);
  }
}
BENCHMARK(BM_SORPT)->Arg(5)->Arg(500);

} // namespace
