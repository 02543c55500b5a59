// Cost of a design study. The target: a 10,000-point non-hygroscopic sweep (100 outgoing gas
// temperatures times 100 stoichiometric ratios, CSV written) in under a second on one core.
// For comparison, the same number of points along the approach to saturation, where each point
// first searches its TGOUT, and a hygroscopic sweep with the default integration (Winter, 1000
// subintervals).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

#include "sweep/options.h"
#include "sweep/sweep.h"

namespace {

/// Counts the characters written and keeps none of them.
class CountingBuffer : public std::streambuf {
public:
  size_t count = 0;

protected:
  std::streamsize xsputn(const char *, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++count;
    return c;
  }
};

void runStudy(benchmark::State &state, const std::vector<std::string> &args) {
  using namespace kalvo::sweep;
  Options opt;
  std::string why;
  if (parseOptions(args, opt, why) != Action::Sweep) {
    state.SkipWithError(why.c_str());
    return;
  }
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
BENCHMARK(BM_Sweep10000NonHygroscopic)->Unit(benchmark::kMillisecond);

void BM_Sweep10000AlongTheApproach(benchmark::State &state) {
  runStudy(state, with(TYPICAL, {"--vary", "approach=8:20:100", "--vary", "sr=1:2.5:100"}));
}
BENCHMARK(BM_Sweep10000AlongTheApproach)->Unit(benchmark::kMillisecond);

void BM_Sweep100Hygroscopic(benchmark::State &state) {
  // The five-point desorption curve of the README, in a scratch file.
  char name[] = "/tmp/kalvo-sweep-bench-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) {
    state.SkipWithError("no scratch file for the curve");
    return;
  }
  const std::string curve = "5 1.0\n0.05 0.2\n0.1 0.4\n0.2 0.6\n0.5 0.8\n1.0 0.9\n";
  const bool written = ::write(fd, curve.data(), curve.size()) == static_cast<ssize_t>(curve.size());
  ::close(fd);
  if (written)
    runStudy(state, with(TYPICAL, {"--curve", name, "--tsfin", "65", "--vary", "tgout=66:90:10", "--vary",
                                   "sr=1:2.5:10"}));
  else
    state.SkipWithError("cannot write the curve");
  ::unlink(name);
}
BENCHMARK(BM_Sweep100Hygroscopic)->Unit(benchmark::kMillisecond);

} // namespace
