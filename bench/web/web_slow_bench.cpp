// kalvo-web under attack, on loopback: what a client is answered while slow clients hang, and what
// a body of 200 MB in chunks does to the server.
//
//   ./build/bench/web/bench_web_slow
//   KALVO_WEB=/path/to/another/kalvo-web ./build/bench/web/bench_web_slow   (another build of it)
//
// BM_AmongSlowClients/slow:N/addresses:A: N connections, from A client addresses of their own
// (127.0.0.2, 127.0.0.3, ...), each sends a request line and the start of a header, then a byte
// every second, and never ends. Meanwhile a client of 127.0.0.1 sends 20 point requests, each on a
// connection of its own, 200 ms apart, each waiting at most 5 s for its answer: the counters give
// their latency (median, largest), those not answered, and how many slow connections the server
// still held when the last was answered (each is refused at its deadline, 10 s after it came).
//
// BM_ChunkedBody: the README's point, then 200 MB of blanks in chunks of 64 KiB, sent as fast as the
// server reads them while its answer is awaited: the status, the time to it, the megabytes sent by
// then, and how much the server's memory grew (its high-water mark).
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string BODY =
    R"({"inputs":{"tgin":150,"tgout":70,"h2o":10,"so2":1000,"sr":1.5,"frecir":0.2,"diam":50,"bsorb":0.5}})";

/// kalvo-web on a free port (KALVO_WEB in the environment: that program instead), for one benchmark.
struct Server {
  Server() {
    const char *other = std::getenv("KALVO_WEB");
    std::string program = other != nullptr ? other : KALVO_WEB_EXE;
    int out[2];
    if (::pipe(out) != 0)
      std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string port0 = "--port", zero = "0";
    std::vector<char *> argv = {program.data(), port0.data(), zero.data(), nullptr};
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0)
      std::abort();
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
      line += c;
    ::close(out[0]);
    const size_t slash = line.find('/', line.find("http://") + 7);
    port = std::atoi(line.c_str() + line.rfind(':', slash) + 1);
    // Serving: its first answer (its workers started).
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    if (!client.Get("/favicon.ico"))
      std::abort();
  }
  ~Server() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  /// The most memory the server has held [MB].
  double peakMb() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0)
        return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
  }
  pid_t pid = 0;
  int port = 0;
};

/// A connection to the server from the loopback address `from`; -1 when it cannot be made.
int connectFrom(const std::string &from, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Enough files for a thousand connections and more.
void moreFiles() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

double at(std::vector<double> v, double q) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

void BM_AmongSlowClients(benchmark::State &state) {
  moreFiles();
  const int slowCount = static_cast<int>(state.range(0)), addresses = static_cast<int>(state.range(1));
  std::vector<double> latencies;
  size_t failed = 0, held = 0, opened = 0;
  for (auto _ : state) {
    Server server;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\n";
    std::vector<int> slow;
    for (int k = 0; k < slowCount; ++k) {
      const int fd = connectFrom("127.0.0." + std::to_string(2 + k % addresses), server.port);
      const std::string begun = "POST /api/point HTTP/1.1\r\n" + host + "X-Slow: ";
      if (fd >= 0 &&
          ::send(fd, begun.data(), begun.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(begun.size()))
        slow.push_back(fd);
      else if (fd >= 0)
        ::close(fd);
    }
    opened = slow.size();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done) {
        for (int fd : slow)
          ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        for (int k = 0; k < 10 && !done; ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1)); // all of them trickling
    for (int k = 0; k < 20; ++k) {
      httplib::Client client("127.0.0.1", server.port);
      client.set_connection_timeout(5, 0);
      client.set_read_timeout(5, 0);
      const auto t0 = Clock::now();
      auto r = client.Post("/api/point", BODY, "application/json");
      const auto t1 = Clock::now();
      if (r && r->status == 200 && r->body.find("\"so2_removal\":\"48.480\"") != std::string::npos)
        latencies.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      else
        ++failed;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Those still hanging: open, and nothing received from the server.
    held = 0;
    for (int fd : slow) {
      pollfd p{fd, POLLIN, 0};
      held += ::poll(&p, 1, 0) == 0 ? 1 : 0;
    }
    done = true;
    trickle.join();
    for (int fd : slow)
      ::close(fd);
  }
  state.counters["slow_opened"] = static_cast<double>(opened);
  state.counters["slow_held"] = static_cast<double>(held);
  state.counters["p50_ms"] = at(latencies, 0.5);
  state.counters["max_ms"] = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  state.counters["not_answered"] = static_cast<double>(failed);
}
BENCHMARK(BM_AmongSlowClients)
    ->ArgNames({"slow", "addresses"})
    ->Args({0, 1})
    ->Args({1000, 4})
    ->Args({1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ChunkedBody(benchmark::State &state) {
  const size_t total = 200000000;
  double answerMs = 0, sentMb = 0, grewMb = 0;
  int status = 0;
  for (auto _ : state) {
    Server server;
    const double before = server.peakMb();
    const int fd = connectFrom("127.0.0.1", server.port);
    const std::string head = "POST /api/point HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                             "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::atomic<size_t> sent{0};
    const auto t0 = Clock::now();
    std::thread sender([&] {
      auto chunk = [fd](const std::string &data) {
        std::ostringstream size;
        size << std::hex << data.size() << "\r\n";
        const std::string text = size.str() + data + "\r\n";
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
      };
      const std::string blanks(65536, ' ');
      if (!chunk(BODY.substr(0, BODY.size() - 1)))
        return;
      while (sent < total && chunk(blanks))
        sent += blanks.size();
      if (chunk("}") && chunk(""))
        ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
    });
    // The answer's first line.
    std::string answer;
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    for (ssize_t n; answer.find("\r\n") == std::string::npos && ::poll(&p, 1, 120000) == 1 &&
                    (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      answer.append(buf, static_cast<size_t>(n));
    answerMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    sentMb = static_cast<double>(sent) / 1e6;
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
    ::close(fd);
    status = answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
    grewMb = server.peakMb() - before;
  }
  state.counters["status"] = status;
  state.counters["answer_ms"] = answerMs;
  state.counters["sent_MB"] = sentMb;
  state.counters["server_grew_MB"] = grewMb;
}
BENCHMARK(BM_ChunkedBody)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
