#pragma once
// The HTTP server of kalvo-web (cpp-httplib): the page, its script and style, Chart.js, and the
// JSON API, with the limits a server needs (worker pool, queue of waiting connections, body size,
// timeouts, study cost).

#include <memory>
#include <string>

namespace kalvo::web {

/// What the command line sets.
struct Config {
  std::string bind = "127.0.0.1"; ///< a numeric IPv4 or IPv6 address
  int port = 8080;                ///< 0: any free port
  unsigned workers = 64;          ///< threads that serve connections, one connection each at a time
};

/// The stated limits of the server (besides those of a request, in api.h).
inline constexpr unsigned MAX_WORKERS = 256;
inline constexpr size_t MAX_WAITING = 1024; ///< accepted connections waiting for a worker; then accept waits
inline constexpr int TIMEOUT_SECONDS = 5;   ///< to receive each part of a request, to send each part of an
                                            ///< answer, and idle on a kept-alive connection

/// True for an address of this machine only: 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104.
bool isLoopback(const std::string &address);

class Server {
public:
  /// Sets the server up; Chart.js is read from `chartjs` (a missing file leaves the page without
  /// charts, with one warning line).
  Server(const Config &config, const std::string &chartjs);
  ~Server();

  /// Binds the address and port; false with a one-line reason.
  bool bind(std::string &why);
  /// The port bound (the one chosen for port 0).
  int port() const;
  /// Serves until stop(); then waits for the workers.
  void run();
  /// Ends run() (from any thread).
  void stop();
  /// The program's own folder (see CurveUploads), removed when the server is destroyed.
  const std::string &folder() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace kalvo::web
