// The load on kalvo-web, on loopback: CLIENTS concurrent clients, each sending REQUESTS point
// requests (the README's point) one after the other, as fast as answers come. Each iteration runs
// the whole load and reports the latency of a request (its median, 99th percentile and largest,
// from sending to the whole answer, waiting for a worker included), the requests per second and
// the requests that failed, which must be none.
//
//   ./build/bench/web/bench_web_load
//
// BM_Points/keepalive: each client keeps its connection (as a browser does); BM_Points/connect:
// each request on a connection of its own. The server is started once, with its default workers
// (KALVO_WEB_WORKERS=N in the environment: --workers N).
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int CLIENTS = 200;
constexpr int REQUESTS = 50;
const std::string BODY =
    R"({"inputs":{"tgin":150,"tgout":70,"h2o":10,"so2":1000,"sr":1.5,"frecir":0.2,"diam":50,"bsorb":0.5}})";

/// kalvo-web on a free port, for the whole program.
struct Server {
  Server() {
    int out[2];
    if (::pipe(out) != 0)
      std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // KALVO_WEB_WORKERS in the environment: the server's --workers (its default otherwise).
    const char *workers = std::getenv("KALVO_WEB_WORKERS");
    std::vector<char *> argv = {const_cast<char *>(KALVO_WEB_EXE), const_cast<char *>("--port"),
                                const_cast<char *>("0")};
    if (workers != nullptr)
      argv.insert(argv.end(), {const_cast<char *>("--workers"), const_cast<char *>(workers)});
    argv.push_back(nullptr);
    if (posix_spawn(&pid, KALVO_WEB_EXE, &fa, nullptr, argv.data(), environ) != 0)
      std::abort();
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
      line += c;
    ::close(out[0]);
    const size_t slash = line.find('/', line.find("http://") + 7);
    port = std::atoi(line.c_str() + line.rfind(':', slash) + 1);
  }
  ~Server() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = 0;
  int port = 0;
};

Server &server() {
  static Server s;
  return s;
}

void BM_Points(benchmark::State &state) {
  const bool keepAlive = state.range(0) == 1;
  const int port = server().port;
  std::vector<double> latencies;
  size_t failed = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> each(CLIENTS);
    std::atomic<size_t> errors{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c)
      clients.emplace_back([&, c] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(keepAlive);
        client.set_tcp_nodelay(true); // as browsers do: no 40 ms wait for the ACK of the headers
        client.set_read_timeout(30, 0);
        ++ready;
        while (!go)
          std::this_thread::yield();
        for (int r = 0; r < REQUESTS; ++r) {
          const auto t0 = std::chrono::steady_clock::now();
          auto res = client.Post("/api/point", BODY, "application/json");
          const auto t1 = std::chrono::steady_clock::now();
          if (!res || res->status != 200 || res->body.find("\"so2_removal\":\"48.480\"") == std::string::npos)
            ++errors;
          each[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
      });
    while (ready < CLIENTS)
      std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread &t : clients)
      t.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    for (const auto &e : each)
      latencies.insert(latencies.end(), e.begin(), e.end());
    failed += errors;
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies[static_cast<size_t>(q * static_cast<double>(latencies.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = latencies.back();
  state.counters["requests_per_s"] = static_cast<double>(latencies.size()) / seconds;
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_Points)
    ->ArgName("keepalive")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
