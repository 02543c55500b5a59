// Cost of the computation behind one dialog, without the dialog:
//   - one whole operating point (gas state, drying, corrections, conversion) for the typical
//     answers, non-hygroscopic, and hygroscopic with the five-point example curve and the default
//     integration (Winter, 1000 subintervals); the hygroscopic point reads its curve file as the
//     dialog does, so the cost of reading the file alone is measured beside it;
//   - the hygroscopic corrections alone (BERYOH then BERF) on a 500-point curve at 1,000,000
//     subintervals, for each of the three rules: 2,000,001 integrand evaluations per integral
//     with Winter, 1,000,001 with Simpson and the trapezoid rule.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/internal.h"
#include "kalvo/kalvo.h"
#include "model/hygro.h"

namespace {

namespace fs = std::filesystem;

/// A scratch folder with the curve files, removed at exit.
struct Curves {
  fs::path dir;
  std::string five, long500;
  Curves() {
    dir = fs::temp_directory_path() / ("kalvo-point-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    five = (dir / "five.dat").string();
    std::ofstream(five) << "5 1.0\n0.05 0.2\n0.1 0.4\n0.2 0.6\n0.5 0.8\n1.0 0.9\n";
    // 500 points spread over the same moisture range and humidities as the example curve.
    long500 = (dir / "long500.dat").string();
    std::ofstream f(long500);
    f << "500 1.0\n";
    for (int i = 0; i < 500; ++i) {
      const double s = i / 499.0;
      f << 0.05 + 0.95 * s << ' ' << 0.2 + 0.7 * s << '\n';
    }
  }
  ~Curves() { fs::remove_all(dir); }
};

const Curves &curves() {
  static Curves c;
  return c;
}

/// The typical answers: 150 C to 70 C, defaults, 10 vol-% H2O, 1000 vol-ppm SO2, ratio 1.5,
/// 20 % recirculated, 50 micrometres, reactivity 0.5.
kalvo::Inputs typical() {
  kalvo::Inputs in;
  in.inlet_temperature = 150, in.outlet_temperature = 70, in.h2o = 10, in.so2 = 1000;
  in.stoichiometric_ratio = 1.5f, in.recirculated_fraction = 0.2f, in.droplet_diameter = 50;
  in.sorbent_reactivity = 0.5f;
  return in;
}

kalvo::Inputs hygroscopic(const std::string &file) {
  kalvo::Inputs in = typical();
  in.curve = kalvo::DesorptionCurve::read(file);
  in.surface_temperature = 65;
  in.integration_method = kalvo::IntegrationMethod::winter;
  in.subintervals = 1000;
  return in;
}

void BM_OperatingPointNonHygroscopic(benchmark::State &state) {
  const kalvo::Inputs in = typical();
  for (auto _ : state) {
    kalvo::Report r = kalvo::computePoint(in);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OperatingPointNonHygroscopic);

void BM_OperatingPointHygroscopicWinter1000(benchmark::State &state) {
  // The dialog reads its curve file once per point: so does this benchmark.
  kalvo::Inputs in = hygroscopic(curves().five);
  for (auto _ : state) {
    in.curve = kalvo::DesorptionCurve::read(curves().five);
    kalvo::Report r = kalvo::computePoint(in);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OperatingPointHygroscopicWinter1000)->Unit(benchmark::kMicrosecond);

void BM_ReadCurveFileFivePoints(benchmark::State &state) {
  for (auto _ : state) {
    auto c = kalvo::DesorptionCurve::read(curves().five);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ReadCurveFileFivePoints)->Unit(benchmark::kMicrosecond);

/// BERYOH and BERF on the state of the hygroscopic operating point with the 500-point curve, at
/// 1,000,000 subintervals with rule state.range(0) (1 Simpson, 2 trapezoid, 3 Winter).
void BM_CorrectionsCurve500Subintervals1e6(benchmark::State &state) {
  kalvo::Calculation c;
  const kalvo::Inputs in = hygroscopic(curves().long500);
  while (c.next() != kalvo::Step::done)
    c.advance(in);
  kalvo::Model M = kalvo::modelState(c).M;
  M.METH = static_cast<int>(state.range(0));
  M.NSUB = 1000000;
  for (auto _ : state) {
    kalvo::BERYOH(M, M.YHYG);
    kalvo::BERF(M, M.FCORR);
    benchmark::DoNotOptimize(M);
  }
  state.counters["H"] = M.HCORR;
  state.counters["F"] = M.FCORR;
}
BENCHMARK(BM_CorrectionsCurve500Subintervals1e6)->Arg(3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
