#pragma once
// The HTTP server of kalvo-web (cpp-httplib): the page, its script and style, Chart.js, and the
// JSON API, with the limits a server needs (requests received whole within limits before a worker
// sees them, in reception.h; worker pool, body size, timeouts, study cost), and the checks that
// keep other sites' pages out (Host, Origin, a JSON content type).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo::web {

/// What the command line sets.
struct Config {
  std::string bind = "127.0.0.1"; ///< a numeric IPv4 or IPv6 address
  int port = 8080;                ///< 0: any free port
  /// Threads that serve connections, one connection each at a time: by default as many as the
  /// clients the load goal names (200 at once) and some, so that no client waits for another's.
  unsigned workers = 256;
  /// Host names (or addresses) by which clients reach the server, besides the address it listens
  /// on and localhost: a request naming another host is refused (DNS rebinding).
  std::vector<std::string> allowHosts;
};

/// The stated limits of the server (besides those of receiving a request, in reception.h, and of
/// a request, in api.h).
inline constexpr unsigned MAX_WORKERS = 1024;
inline constexpr int TIMEOUT_SECONDS = 5; ///< to send each part of an answer
/// After SIGINT or SIGTERM: the requests already received, or arriving whole within this, are
/// answered; the program ends when they are, and at the latest after this many seconds.
inline constexpr int GRACE_SECONDS = 2;

/// True for an address of this machine only: 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104.
bool isLoopback(const std::string &address);

/// A host as a Host header names it, without its port: a numeric address in its usual form (an
/// IPv6 address in brackets), a name in lower case; none for a text that is neither.
std::optional<std::string> hostName(std::string_view host);

class Server {
public:
  /// Sets the server up; Chart.js is read from `chartjs` (a missing file leaves the page without
  /// charts, with one warning line).
  Server(const Config &config, const std::string &chartjs);
  ~Server();

  /// Binds the address and port and starts the workers; false with a one-line reason.
  bool bind(std::string &why);
  /// The port bound (the one chosen for port 0).
  int port() const;
  /// Serves until stop(); then waits for the workers.
  void run();
  /// Ends run() (from any thread): no new connection is taken, and run() returns once the requests
  /// received are answered (see GRACE_SECONDS).
  void stop();
  /// The program's own folder (see CurveUploads), removed when the server is destroyed.
  const std::string &folder() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace kalvo::web
