// kalvo-web: the calculator, its studies and its design targets as a page in a browser. An HTTP
// server on loopback that serves one page and a JSON API over the library the dialog uses.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <vector>

#include "kalvo/kalvo.h"
#include "text/lines.h"
#include "web/api.h"
#include "web/reception.h"
#include "web/server.h"

namespace {

const char *const USAGE = R"(Usage: kalvo-web [--port N] [--bind ADDRESS [--allow-host NAME]...] [--workers N]

Serves the KALVO calculator as a page in a browser: every input of the dialog, the results as its
report, design studies with a chart and the CSV of kalvo-sweep, and design targets. It prints
the address to open, and ends on Ctrl-C (SIGINT) or SIGTERM.

  --port N           the port, 1 to 65535, or 0 for any free one [8080]
  --bind ADDRESS     the numeric IPv4 or IPv6 address to listen on [127.0.0.1]; there is no login,
                     so any other than a loopback address is warned about, and needs --allow-host
  --allow-host NAME  a host name (or address) clients reach the server by, besides the address it
                     listens on and localhost; may be given again for others. A request whose Host
                     names another host is refused (421), as is one whose Origin is another site's
                     (403)
  --workers N        requests answered at once, 1 to 1024 [256]
  -h, --help         this text
  --version          the version

The JSON API: GET /api/inputs, GET /api/quantities, POST /api/point, POST /api/sweep,
POST /api/solve, POST /api/cases, POST /api/fit and POST /api/tornado (see man kalvo-web), a body
as JSON with Content-Type: application/json (415 otherwise). Limits: a request's line, headers
and body arrive within 10 s (408); a line of the head holds at most 8000 bytes (414, 431), the head
100 header lines and 65536 bytes (431); a body at most 1048576 bytes, however it is sent (413); a
request asks at most 10000 point computations, a calibration 250000 (400); one client address
holds at most 256 connections at once (503), all clients 4096; a kept-alive connection is closed
after 1 s without a request or 100 requests. After SIGINT or SIGTERM new connections are refused,
and the requests received are answered for up to 2 s.
Exit status: 0 ended by a signal; 1 the address cannot be used; 2 a bad command line.
)";

bool number(const std::string &text, int low, int high, int &value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

} // namespace

int main(int argc, char **argv) {
  using namespace kalvo::web;
  Config config;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << USAGE;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "kalvo-web (KALVO) " << kalvo::version() << '\n';
      return 0;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    if (name != "--port" && name != "--bind" && name != "--workers" && name != "--allow-host") {
      std::cerr << "kalvo-web: unknown argument '" << kalvo::printable(arg) << "' (see --help)\n";
      return 2;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      std::cerr << "kalvo-web: option '" << name << "' needs a value\n";
      return 2;
    }
    int n = 0;
    if (name == "--port") {
      if (!number(value, 0, 65535, n)) {
        std::cerr << "kalvo-web: option '--port': '" << kalvo::printable(value)
                  << "' is not a port from 0 to 65535\n";
        return 2;
      }
      config.port = n;
    } else if (name == "--workers") {
      if (!number(value, 1, static_cast<int>(MAX_WORKERS), n)) {
        std::cerr << "kalvo-web: option '--workers': '" << kalvo::printable(value)
                  << "' is not a number from 1 to " << MAX_WORKERS << '\n';
        return 2;
      }
      config.workers = static_cast<unsigned>(n);
    } else if (name == "--allow-host") {
      const std::optional<std::string> host = hostName(value);
      if (!host) {
        std::cerr << "kalvo-web: option '--allow-host': '" << kalvo::printable(value)
                  << "' is not a host name or a numeric address\n";
        return 2;
      }
      config.allowHosts.push_back(*host);
    } else {
      in6_addr scratch{};
      if (::inet_pton(AF_INET, value.c_str(), &scratch) != 1 &&
          ::inet_pton(AF_INET6, value.c_str(), &scratch) != 1) {
        std::cerr << "kalvo-web: option '--bind': '" << kalvo::printable(value)
                  << "' is not a numeric IPv4 or IPv6 address\n";
        return 2;
      }
      config.bind = value;
    }
  }
  if (!isLoopback(config.bind)) {
    // Beyond this machine the names it is reached by are the user's to say: no Host is guessed.
    if (config.allowHosts.empty()) {
      std::cerr << "kalvo-web: option '--bind': " << config.bind
                << " is not a loopback address: name the hosts clients reach it by with --allow-host NAME\n";
      return 2;
    }
    std::cerr << "kalvo-web: warning: " << config.bind
              << " is not a loopback address: anyone who can reach this machine can use the page, and there "
                 "is no login\n";
  }

  // A connection is a file: enough of them for MAX_CONNECTIONS clients and the program's own, as
  // far as the system allows this process (fewer clients are taken when it allows less).
  if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < MAX_CONNECTIONS + 128) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, MAX_CONNECTIONS + 128);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  // SIGINT and SIGTERM are taken by one thread of their own; every other thread is made with them
  // blocked. A client that goes away is an error of a write, not a signal.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A limit on the size of files makes a write fail (a chart or an upload the server cannot store,
  // answered 503) instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);

  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(config, KALVO_CHARTJS);
  } catch (const std::system_error &e) {
    std::cerr << "kalvo-web: " << e.what() << '\n';
    return 1;
  }
  std::string why;
  if (!server->bind(why)) {
    std::cerr << "kalvo-web: " << why << '\n';
    return 1;
  }
  const bool v6 = config.bind.find(':') != std::string::npos;
  std::cout << "kalvo-web: open http://" << (v6 ? "[" : "") << config.bind << (v6 ? "]" : "") << ':'
            << server->port() << "/ in a browser; Ctrl-C ends it" << std::endl;

  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  std::atomic<bool> signalled{false};
  std::thread signals([&] {
    int signal = 0;
    sigwait(&stops, &signal);
    signalled = true;
    server->stop();
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(GRACE_SECONDS), [&] { return finished; })) {
      // Workers still wait on clients that send nothing: end without them, leaving no file.
      std::error_code ignored;
      std::filesystem::remove_all(server->folder(), ignored);
      std::_Exit(0);
    }
  });
  server->run();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  ended.notify_all();
  if (!signalled)
    pthread_kill(signals.native_handle(), SIGTERM); // the server ended of itself: so does the thread
  signals.join();
  return 0;
}
