// Cost of a design study, CSV written (and thrown away), on one thread and on eight. Targets: a
// 1,000,000-point non-hygroscopic sweep (1000 outgoing gas temperatures times 1000 stoichiometric
// ratios) in under 2 s on 8 cores, and 10,000 hygroscopic points with the default integration
// (Winter, 1000 subintervals) in under 1 s. For comparison, 10,000 points along the approach to
// saturation, where each point first searches its TGOUT.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

#include "counting_buffer.h"
#include "sweep/options.h"
#include "sweep/sweep.h"

namespace {

/// The study of `args` on state.range(0) threads.
void runStudy(benchmark::State &state, const std::vector<std::string> &args) {
  using namespace kalvo::sweep;
  Options opt;
  std::string why;
  if (parseOptions(args, opt, why) != Action::Sweep) {
    state.SkipWithError(why.c_str());
    return;
  }
  opt.request.jobs = static_cast<unsigned>(state.range(0));
  Sweep sweep(opt);
  if (sweep.prepare(why) != Prepared::Ok) {
    state.SkipWithError(why.c_str());
    return;
  }
  CountingBuffer buffer;
  std::ostream csv(&buffer);
  for (auto _ : state)
    runSweep(sweep, csv, nullptr, nullptr);
  state.counters["points"] = static_cast<double>(sweep.size());
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(sweep.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["CSV bytes"] = static_cast<double>(buffer.count / state.iterations());
}

const std::vector<std::string> TYPICAL = {"--tgin",   "150", "--h2o",  "10", "--so2",   "1000",
                                          "--frecir", "0.2", "--diam", "50", "--bsorb", "0.5"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

void BM_Sweep10000NonHygroscopic(benchmark::State &state) {
  runStudy(state, with(TYPICAL, {"--vary", "tgout=60:90:100", "--vary", "sr=1:2.5:100"}));
}
BENCHMARK(BM_Sweep10000NonHygroscopic)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sweep1000000NonHygroscopic(benchmark::State &state) {
  runStudy(state, with(TYPICAL, {"--vary", "tgout=60:90:1000", "--vary", "sr=1:2.5:1000"}));
}
BENCHMARK(BM_Sweep1000000NonHygroscopic)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Sweep10000AlongTheApproach(benchmark::State &state) {
  runStudy(state, with(TYPICAL, {"--vary", "approach=8:20:100", "--vary", "sr=1:2.5:100"}));
}
BENCHMARK(BM_Sweep10000AlongTheApproach)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The five-point desorption curve of the README, in a scratch file, for the hygroscopic studies.
class CurveFile {
public:
  CurveFile() {
    const int fd = ::mkstemp(name_);
    const std::string curve = "5 1.0\n0.05 0.2\n0.1 0.4\n0.2 0.6\n0.5 0.8\n1.0 0.9\n";
    ok_ = fd >= 0 && ::write(fd, curve.data(), curve.size()) == static_cast<ssize_t>(curve.size());
    if (fd >= 0)
      ::close(fd);
  }
  ~CurveFile() { ::unlink(name_); }
  bool ok() const { return ok_; }
  std::string name() const { return name_; }

private:
  char name_[32] = "/tmp/kalvo-sweep-bench-XXXXXX";
  bool ok_ = false;
};

void BM_SweepHygroscopicWinter1000(benchmark::State &state) {
  CurveFile curve;
  if (!curve.ok()) {
    state.SkipWithError("cannot write the curve");
    return;
  }
  const std::string n = std::to_string(state.range(1));
  runStudy(state, with(TYPICAL, {"--curve", curve.name(), "--tsfin", "65", "--vary", "tgout=66:90:" + n,
                                 "--vary", "sr=1:2.5:" + n}));
}
BENCHMARK(BM_SweepHygroscopicWinter1000)
    ->Args({1, 10})
    ->Args({8, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Solve100x10(benchmark::State &state) {
  // The ratio for 70 % removal at 100 approaches and 10 recirculated fractions: 1000 solves.
  runStudy(state, {"--tgin", "150", "--h2o", "10", "--so2", "1000", "--diam", "50", "--bsorb", "0.5",
                   "--target", "so2_removal=70", "--solve", "sr=0.5:6", "--vary", "approach=8:20:100",
                   "--vary", "frecir=0:0.9:10"});
}
BENCHMARK(BM_Solve100x10)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
