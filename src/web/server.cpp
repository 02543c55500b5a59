#include "web/server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <mutex>
#include <thread>

#include "text/lines.h"
#include "web/api.h"
#include "web/curve_upload.h"

namespace kalvo::web {

// The page, compiled in (page.cpp, made by embed.cmake).
std::string_view pageFile(std::string_view name);

using nlohmann::json;

bool isLoopback(const std::string &address) {
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6))
      return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

namespace {

/// The workers: a fixed number of threads, each serving one connection at a time. At most
/// MAX_WAITING accepted connections wait for a worker; past that the accepting thread waits too,
/// and further clients wait in the system's queue of the listening socket.
class Workers : public httplib::TaskQueue {
public:
  explicit Workers(unsigned n) {
    for (unsigned k = 0; k < n; ++k)
      threads_.emplace_back([this] { work(); });
  }
  ~Workers() override = default;

  void enqueue(std::function<void()> job) override {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return jobs_.size() < MAX_WAITING || stopping_; });
    jobs_.push_back(std::move(job));
    ready_.notify_one();
  }

  void shutdown() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread &t : threads_)
      t.join();
  }

private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty())
          return; // stopping, and nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      room_.notify_one();
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

/// The library's server, with its listening socket in reach.
class HttpServer : public httplib::Server {
public:
  socket_t listeningSocket() const { return svr_sock_; }
};

void sendJson(httplib::Response &res, int status, const json &j) {
  res.status = status;
  res.set_content(dump(j), "application/json");
}

/// A handler whose refusals are 400 with the reason and the input, and whose own faults (never a
/// client's doing) are 500 with the reason.
httplib::Server::Handler guarded(std::function<void(const httplib::Request &, httplib::Response &)> f) {
  return [f = std::move(f)](const httplib::Request &req, httplib::Response &res) {
    try {
      f(req, res);
    } catch (const BadRequest &e) {
      sendJson(res, 400, {{"error", e.what()}, {"input", e.input}});
    } catch (const std::bad_alloc &) {
      sendJson(res, 503, {{"error", "out of memory"}});
    } catch (const std::exception &e) {
      sendJson(res, 500, {{"error", e.what()}});
    }
  };
}

/// Headers of every answer: nothing but this server's own scripts and styles, no framing.
const httplib::Headers commonHeaders = {
    {"Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; object-src 'none'; "
                                "frame-ancestors 'none'; base-uri 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"}};

} // namespace

struct Server::Impl {
  Config config;
  HttpServer http;
  CurveUploads curves; // made before any thread starts: it sets the working directory
  std::string chartjs; ///< Chart.js, or empty
  int port = 0;

  void study(const httplib::Request &req, httplib::Response &res, Kind kind) {
    const std::string format = req.has_param("format") ? req.get_param_value("format") : "json";
    std::shared_ptr<StudyRun> s =
        prepareStudy(readRequest(req.body, kind, curves, format == "svg" || format == "png"));
    if (format == "svg" || format == "png") {
      res.set_content(studyChart(*s, format == "png", curves.folder() + "/charts"),
                      format == "png" ? "image/png" : "image/svg+xml");
      res.set_header("Content-Disposition", "attachment; filename=\"kalvo-chart." + format + "\"");
      return;
    }
    if (format != "json" && format != "csv")
      throw BadRequest("format is json, csv, svg or png; got '" + printable(format) + "'", "format");
    if (kind == Kind::Solve && s->study().axes().empty() && format == "json") {
      sendJson(res, 200, pointReport(*s));
      return;
    }
    if (kind == Kind::Fit) {
      // The calibration first, then the rows at the values found, answered whole.
      res.set_content(fitAnswer(*s, format == "csv"), format == "csv" ? "text/csv" : "application/json");
      if (format == "csv")
        res.set_header("Content-Disposition", "attachment; filename=\"kalvo-fit.csv\"");
      return;
    }
    const Format f = format == "csv" ? Format::Csv : Format::Json;
    if (f == Format::Csv)
      res.set_header("Content-Disposition", "attachment; filename=\"kalvo-study.csv\"");
    const std::string what = req.method + " " + req.path;
    // The rows are sent as they are done; a client that goes away stops the study at its next
    // block of rows, which frees the worker.
    res.set_chunked_content_provider(
        f == Format::Csv ? "text/csv" : "application/json",
        [s = std::shared_ptr<const StudyRun>(s), f, what](size_t, httplib::DataSink &sink) {
          size_t rows = 0;
          try {
            sendStudy(
                *s, f, [&sink](std::string_view d) { return sink.write(d.data(), d.size()); }, rows);
            sink.done();
            return true;
          } catch (const SendFailed &) {
            std::cerr << "kalvo-web: " << what << ": the client went away after " << rows << " of "
                      << s->size() << " rows; the study stopped\n";
          } catch (const std::exception &e) {
            std::cerr << "kalvo-web: " << what << ": " << e.what() << '\n';
          }
          return false;
        });
  }

  void routes() {
    auto asset = [](std::string_view name, const char *type) {
      return [name, type](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(pageFile(name)), type);
      };
    };
    http.Get("/", asset("index.html", "text/html; charset=utf-8"));
    http.Get("/app.js", asset("app.js", "text/javascript; charset=utf-8"));
    http.Get("/style.css", asset("style.css", "text/css; charset=utf-8"));
    http.Get("/favicon.ico", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
    http.Get("/chart.js", [this](const httplib::Request &, httplib::Response &res) {
      if (chartjs.empty()) {
        res.status = 404;
        res.set_content("// Chart.js is not installed (Debian: libjs-chart.js)\n", "text/javascript");
        return;
      }
      res.set_content(chartjs, "text/javascript; charset=utf-8");
    });
    http.Get("/api/inputs", guarded([](const auto &, auto &res) { sendJson(res, 200, inputsTable()); }));
    http.Get("/api/quantities",
             guarded([](const auto &, auto &res) { sendJson(res, 200, quantitiesTable()); }));
    http.Post("/api/point", guarded([this](const auto &req, auto &res) {
                sendJson(res, 200, pointReport(*prepareStudy(readRequest(req.body, Kind::Point, curves))));
              }));
    http.Post("/api/sweep", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Sweep); }));
    http.Post("/api/solve", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Solve); }));
    http.Post("/api/cases", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Cases); }));
    http.Post("/api/fit", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Fit); }));
    // The other method on an endpoint is 405, naming the one it takes.
    for (const char *path : {"/api/inputs", "/api/quantities"})
      http.Post(path, [](const auto &, auto &res) {
        res.set_header("Allow", "GET");
        sendJson(res, 405, {{"error", "this endpoint takes GET"}});
      });
    for (const char *path : {"/api/point", "/api/sweep", "/api/solve", "/api/cases", "/api/fit"})
      http.Get(path, [](const auto &, auto &res) {
        res.set_header("Allow", "POST");
        sendJson(res, 405, {{"error", "this endpoint takes POST with a JSON body"}});
      });
    // Errors without a body of their own (no such path, a body over the limit, a malformed
    // request) get one.
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
          if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
          std::string why =
              res.status == 404   ? "no such page or endpoint: " + printable(req.path)
              : res.status == 413 ? "the body is larger than " + std::to_string(MAX_BODY) + " bytes"
              : res.status == 405 ? "this method is not served here"
                                  : "the request cannot be read (status " + std::to_string(res.status) + ")";
          sendJson(res, res.status, {{"error", why}});
          return httplib::Server::HandlerResponse::Handled;
        }));
    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
      sendJson(res, 500, {{"error", "internal error"}});
    });
  }
};

Server::Server(const Config &config, const std::string &chartjsPath) : impl_(std::make_unique<Impl>()) {
  Impl &m = *impl_;
  m.config = config;
  {
    // Chart.js of Debian's package, read once: it is at most a few hundred kilobytes.
    std::ifstream in(chartjsPath, std::ios::binary);
    if (in)
      m.chartjs.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m.chartjs.empty())
      std::cerr << "kalvo-web: warning: Chart.js not found at " << chartjsPath
                << " (Debian: libjs-chart.js); the page draws no charts\n";
  }
  const unsigned workers = config.workers;
  m.http.new_task_queue = [workers] { return new Workers(workers); };
  m.http.set_default_headers(commonHeaders);
  m.http.set_payload_max_length(MAX_BODY);
  m.http.set_read_timeout(TIMEOUT_SECONDS, 0);
  m.http.set_write_timeout(TIMEOUT_SECONDS, 0);
  m.http.set_keep_alive_timeout(KEEP_ALIVE_SECONDS);
  m.http.set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
  m.http.set_tcp_nodelay(true);
  // The address alone may be reused (a restart need not wait out TIME_WAIT); not the port, which
  // the library's default also asks for (SO_REUSEPORT), so that a second server on the same port
  // fails instead of sharing its clients with the first.
  m.http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  m.routes();
}

Server::~Server() = default;

bool Server::bind(std::string &why) {
  Impl &m = *impl_;
  errno = 0;
  if (m.config.port == 0) {
    m.port = m.http.bind_to_any_port(m.config.bind);
  } else if (m.http.bind_to_port(m.config.bind, m.config.port)) {
    m.port = m.config.port;
  } else {
    m.port = -1;
  }
  if (m.port <= 0) {
    why = "cannot listen on " + m.config.bind + " port " + std::to_string(m.config.port) +
          (errno != 0 ? ": " + std::string(std::strerror(errno)) : "");
    return false;
  }
  // The library listens with a queue of 5 connections, so that 200 clients that connect at once
  // wait seconds for the system to try again; the queue is made the system's largest.
  ::listen(m.http.listeningSocket(), SOMAXCONN);
  return true;
}

int Server::port() const {
  return impl_->port;
}

const std::string &Server::folder() const {
  return impl_->curves.folder();
}

void Server::run() {
  impl_->http.listen_after_bind();
}

void Server::stop() {
  impl_->http.stop();
}

} // namespace kalvo::web
