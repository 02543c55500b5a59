// Cost of plant data: kalvo-sweep --cases over 100,000 rows (the file read, every row computed and
// its CSV row written and thrown away), target under 1 s on 8 cores; and the calibration of one
// input (bsorb) over 1,000 rows, target under 2 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "counting_buffer.h"
#include "kalvo/kalvo.h"
#include "sweep/options.h"
#include "sweep/sweep.h"

namespace {

/// A plant log of `rows` hours: an id, a time, the gas, the ratio and the recirculation per row.
std::string plantLog(size_t rows) {
  std::mt19937 random(1);
  auto pick = [&](double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(random() % 1001) / 1000.0;
  };
  std::string text = "id,time,tgin [C],tgout [C],so2 [vol-ppm],sr,frecir\n";
  char line[200];
  for (size_t k = 0; k < rows; ++k) {
    std::snprintf(line, sizeof line, "%zu,2026-03-%02zu %02zu:00,%.1f,%.1f,%.0f,%.2f,%.2f\n", k + 1,
                  1 + k / 24 % 28, k % 24, pick(140, 160), pick(64, 76), pick(800, 1200), pick(1.2, 2.2),
                  pick(0.1, 0.4));
    text += line;
  }
  return text;
}

void BM_Cases100k(benchmark::State &state) {
  using namespace kalvo::sweep;
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "kalvo-bench-cases.csv";
  std::ofstream(file) << plantLog(100000);
  Options opt;
  std::string why;
  if (parseOptions({"--cases", file.string(), "--h2o", "10", "--diam", "50", "--bsorb", "0.5"}, opt, why) !=
      Action::Sweep) {
    state.SkipWithError(why.c_str());
    return;
  }
  opt.request.jobs = static_cast<unsigned>(state.range(0));
  CountingBuffer buffer;
  std::ostream csv(&buffer);
  size_t rows = 0;
  for (auto _ : state) {
    Sweep sweep(opt); // the file read each time, as the program reads it
    if (sweep.prepare(why) != Prepared::Ok) {
      state.SkipWithError(why.c_str());
      break;
    }
    runSweep(sweep, csv, nullptr, nullptr);
    rows = sweep.size();
  }
  std::filesystem::remove(file);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Cases100k)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitOneInput1000(benchmark::State &state) {
  using namespace kalvo;
  std::mt19937 random(2);
  auto pick = [&](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() % 1001) / 1000.0f;
  };
  auto cases = std::make_shared<CaseTable>(std::vector<std::string>{"tgin", "tgout", "so2", "sr", "frecir"});
  Inputs base;
  setInput(base, "h2o", 10);
  setInput(base, "diam", 50);
  FitProblem problem{{{"bsorb", 0.05f, 1.0f}}, "so2_removal", {}};
  for (int k = 0; k < 1000; ++k) {
    const std::vector<float> v = {pick(140, 160), pick(64, 76), pick(800, 1200), pick(1.2f, 2.2f),
                                  pick(0.1f, 0.4f)};
    cases->add(v);
    Inputs in = base;
    for (size_t c = 0; c < v.size(); ++c)
      setInput(in, cases->columns()[c], v[c]);
    setInput(in, "bsorb", 0.62f);
    problem.measured.push_back(computePoint(in)[Quantity::so2_removal] + pick(-0.5f, 0.5f));
  }
  FitResult f;
  for (auto _ : state)
    f = fitCases(base, cases, problem, static_cast<unsigned>(state.range(0)));
  state.counters["passes"] = static_cast<double>(f.evaluations);
  state.counters["b"] = f.values.at(0).value;
}
BENCHMARK(BM_FitOneInput1000)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
