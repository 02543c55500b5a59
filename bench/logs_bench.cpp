// Cost of reading a plant log as a historian exports it against the plain file of the same rows:
// kalvo-sweep --cases over 100,000 rows, once with the inputs' own names and units (commas, decimal
// points) and once with tags mapped to the inputs, °C and SO2 as mg/Nm³ of the dry gas, ';' between
// fields and decimal commas, each file read, converted, computed and written as CSV thrown away;
// and each file only read and converted. The target: the export within 10 % of the plain file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "counting_buffer.h"
#include "kalvo/kalvo.h"
#include "sweep/options.h"
#include "sweep/sweep.h"

namespace {

/// One log of `rows` hours in either form: the same inlet and outlet temperatures, SO2, ratio and
/// recirculation per row. SO2 in the export is the mass per normal volume of the dry gas that is
/// the plain file's vol-ppm of the wet gas at 10 % H2O: ppm / 0.9 * 64 / 22.4127.
std::string plantLog(size_t rows, bool historian) {
  std::mt19937 random(1);
  auto pick = [&](double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(random() % 1001) / 1000.0;
  };
  std::string text = historian
                         ? "Time;FGD_TI101.PV [°C];FGD_TI102.PV [°C];FGD_AI201.PV [mg/Nm³ dry];SR;FRECIR\n"
                         : "time,tgin,tgout,so2,sr,frecir\n";
  char line[200];
  for (size_t k = 0; k < rows; ++k) {
    const double tgin = pick(140, 160), tgout = pick(64, 76), so2 = pick(800, 1200), sr = pick(1.2, 2.2),
                 frecir = pick(0.1, 0.4);
    if (historian) {
      std::snprintf(line, sizeof line, "2026-03-%02zu %02zu:00;%.1f;%.1f;%.2f;%.2f;%.2f\n", 1 + k / 24 % 28,
                    k % 24, tgin, tgout, so2 / 0.9 * 64 / 22.4127, sr, frecir);
      for (char *c = line; *c; ++c)
        if (*c == '.')
          *c = ',';
    } else {
      std::snprintf(line, sizeof line, "2026-03-%02zu %02zu:00,%.1f,%.1f,%.0f,%.2f,%.2f\n", 1 + k / 24 % 28,
                    k % 24, tgin, tgout, so2, sr, frecir);
    }
    text += line;
  }
  return text;
}

/// The rows computed and written (`compute`), or the file only read and its columns converted.
void casesOf(benchmark::State &state, bool historian, bool compute = true) {
  using namespace kalvo::sweep;
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     (historian ? "kalvo-bench-export.csv" : "kalvo-bench-plain.csv");
  std::ofstream(file, std::ios::binary) << plantLog(100000, historian);
  std::vector<std::string> args = {"--cases", file.string(), "--h2o", "10", "--diam", "50", "--bsorb", "0.5"};
  if (historian)
    args.insert(args.end(), {"--map", "tgin=FGD_TI101.PV", "--map", "tgout=FGD_TI102.PV", "--map",
                             "so2=FGD_AI201.PV", "--decimal-comma"});
  Options opt;
  std::string why;
  if (parseOptions(args, opt, why) != Action::Sweep) {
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
    if (compute)
      runSweep(sweep, csv, nullptr, nullptr);
    rows = sweep.size();
  }
  std::filesystem::remove(file);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Cases100kPlain(benchmark::State &state) {
  casesOf(state, false);
}
void BM_Cases100kHistorianExport(benchmark::State &state) {
  casesOf(state, true);
}
void BM_Read100kPlain(benchmark::State &state) {
  casesOf(state, false, false);
}
void BM_Read100kHistorianExport(benchmark::State &state) {
  casesOf(state, true, false);
}
BENCHMARK(BM_Read100kPlain)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read100kHistorianExport)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cases100kPlain)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cases100kHistorianExport)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
