#include "web/server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "text/lines.h"
#include "web/api.h"
#include "web/curve_upload.h"
#include "web/reception.h"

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

std::optional<std::string> hostName(std::string_view host) {
  char text[INET6_ADDRSTRLEN] = "";
  in_addr v4{};
  in6_addr v6{};
  std::string h(host);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']')
    h = h.substr(1, h.size() - 2);
  else if (::inet_pton(AF_INET, h.c_str(), &v4) == 1)
    return ::inet_ntop(AF_INET, &v4, text, sizeof text);
  if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1)
    return "[" + std::string(::inet_ntop(AF_INET6, &v6, text, sizeof text)) + "]";
  if (h.empty() || host.front() == '[' || h.size() > 253)
    return std::nullopt;
  for (char &c : h) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
      return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return h;
}

namespace {

/// "HOST:PORT" for a Host header or the rest of an Origin after "http://": the host as hostName
/// gives it, the port 80 where none is named; none for a text that is not a host and a port.
std::optional<std::string> authority(std::string_view text) {
  std::string_view host = text, port;
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && text.find(']', colon) == std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  int number = 80;
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    number = std::atoi(std::string(port).c_str());
  }
  const std::optional<std::string> name = host.empty() ? std::nullopt : hostName(host);
  if (!name || number < 1 || number > 65535)
    return std::nullopt;
  return *name + ":" + std::to_string(number);
}

/// The workers: a fixed number of threads, each answering one request at a time, that the reception
/// hands on when it has arrived whole. Requests wait for a worker in turn; there are never more of
/// them than connections (at most one request of each is answered at a time).
class Workers {
public:
  Workers(unsigned n, std::function<void(std::unique_ptr<Connection>)> answer) : answer_(std::move(answer)) {
    for (unsigned k = 0; k < n; ++k)
      threads_.emplace_back([this] { work(); });
  }

  /// Never waits: the reception's thread calls it.
  void add(std::unique_ptr<Connection> c) {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(c));
    ready_.notify_one();
  }

  ~Workers() { shutdown(); }

  /// Waits for the requests given to be answered, then for the threads to end.
  void shutdown() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread &t : threads_)
      if (t.joinable())
        t.join();
  }

private:
  void work() {
    for (;;) {
      std::unique_ptr<Connection> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty())
          return; // stopping, and nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      answer_(std::move(job));
    }
  }

  std::function<void(std::unique_ptr<Connection>)> answer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Connection>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

/// A request as the server library reads it: the text the reception received, and the client's
/// socket for the answer, each part of which waits at most TIMEOUT_SECONDS to be sent.
class Exchange : public httplib::Stream {
public:
  explicit Exchange(const Connection &c) : c_(c) {}
  bool is_readable() const override { return at_ < c_.request.size(); }
  bool is_writable() const override {
    pollfd p{c_.fd, POLLOUT, 0};
    return ::poll(&p, 1, TIMEOUT_SECONDS * 1000) == 1 && (p.revents & POLLOUT) != 0;
  }
  ssize_t read(char *ptr, size_t size) override {
    const size_t n = std::min(size, c_.request.size() - at_);
    std::memcpy(ptr, c_.request.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char *ptr, size_t size) override {
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (!(n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && is_writable()))))
        return -1;
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string &ip, int &port) const override {
    ip = c_.address;
    port = c_.port;
  }
  void get_local_ip_and_port(std::string &ip, int &port) const override {
    ip = c_.localAddress;
    port = c_.localPort;
  }
  socket_t socket() const override { return c_.fd; }

private:
  const Connection &c_;
  size_t at_ = 0;
};

/// The library's server: its routes answer the requests the reception has received.
class HttpServer : public httplib::Server {
public:
  /// The library counts a server whose listening socket is gone as stopping, and cuts the answers
  /// it is sending: the reception closes the socket, and the library keeps its number till the end.
  ~HttpServer() override { svr_sock_ = INVALID_SOCKET; }
  /// The listening socket the library has bound, for the reception.
  socket_t listener() const { return svr_sock_; }
  /// Answers the request `s` holds; `last`: the answer closes the connection. False when the answer
  /// could not be sent; `closed` when the request asks for the connection to be closed.
  bool answer(httplib::Stream &s, bool last, bool &closed) {
    return process_request(s, last, closed, nullptr);
  }
};

void sendJson(httplib::Response &res, int status, const json &j) {
  res.status = status;
  res.set_content(dump(j), "application/json");
}

/// A handler whose refusals are 400 with the reason and the input, a file the server cannot store
/// (a full disk) 503, and whose own faults (never a client's doing) are 500 with the reason.
httplib::Server::Handler guarded(std::function<void(const httplib::Request &, httplib::Response &)> f) {
  return [f = std::move(f)](const httplib::Request &req, httplib::Response &res) {
    try {
      f(req, res);
    } catch (const BadRequest &e) {
      sendJson(res, 400, {{"error", e.what()}, {"input", e.input}});
    } catch (const StorageFailed &e) {
      sendJson(res, 503, {{"error", e.what()}});
    } catch (const std::bad_alloc &) {
      sendJson(res, 503, {{"error", "out of memory"}});
    } catch (const std::exception &e) {
      sendJson(res, 500, {{"error", e.what()}});
    }
  };
}

/// Headers of every answer: nothing but this server's own scripts and styles, no framing.
const httplib::Headers commonHeaders = {{"Content-Security-Policy",
                                         "default-src 'self'; img-src 'self' data: blob:; object-src 'none'; "
                                         "frame-ancestors 'none'; base-uri 'none'"},
                                        {"X-Content-Type-Options", "nosniff"},
                                        {"Referrer-Policy", "no-referrer"},
                                        {"Cache-Control", "no-store"}};

/// The reason phrase of the statuses the reception refuses with.
const char *reasonPhrase(int status) {
  switch (status) {
  case 400:
    return "Bad Request";
  case 408:
    return "Request Timeout";
  case 413:
    return "Payload Too Large";
  case 414:
    return "URI Too Long";
  case 431:
    return "Request Header Fields Too Large";
  case 501:
    return "Not Implemented";
  case 503:
    return "Service Unavailable";
  case 505:
    return "HTTP Version Not Supported";
  default:
    return "Error";
  }
}

/// The whole answer of a refusal by the reception: the status, the headers of every answer, and
/// {"error": why}; the connection is closed after it.
std::string refusalText(int status, const std::string &why) {
  const std::string body = dump({{"error", why}});
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n";
  for (const auto &[name, value] : commonHeaders)
    text += name + ": " + value + "\r\n";
  return text + "\r\n" + body;
}

/// The value of a parameter of the query string of the address (never of a body); empty when
/// it is not there.
std::string queryValue(const httplib::Request &req, const std::string &name) {
  const size_t mark = req.target.find('?');
  if (mark == std::string::npos)
    return {};
  httplib::Params params;
  httplib::detail::parse_query_text(req.target.substr(mark + 1), params);
  const auto found = params.equal_range(name);
  return found.first == found.second ? std::string() : found.first->second;
}

/// Whether a picture is whole: an SVG ends with its closing tag, a PNG with its IEND chunk.
bool whole(const std::string &picture, bool png) {
  if (png) {
    static const std::string iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return picture.size() > 8 + iend.size() && picture.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 &&
           picture.compare(picture.size() - iend.size(), iend.size(), iend) == 0;
  }
  const size_t end = picture.find_last_not_of(" \t\r\n");
  return end != std::string::npos && end >= 5 && picture.compare(end - 5, 6, "</svg>") == 0;
}

/// Why `folder` cannot take a file as large as a chart (a full disk, a limit on file sizes), or
/// nothing when it can: tried with a file written there and removed.
std::string storageTrouble(const std::string &folder) {
  std::string name = folder + "/.room-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return std::strerror(errno);
  const std::string block(65536, ' ');
  std::string why;
  for (size_t done = 0; done < 4 * block.size() && why.empty();) {
    const ssize_t n = ::write(fd, block.data(), block.size() - done % block.size());
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (!(n < 0 && errno == EINTR))
      why = n < 0 ? std::strerror(errno) : "a write was cut short";
  }
  if (::close(fd) != 0 && why.empty())
    why = std::strerror(errno);
  ::unlink(name.c_str());
  return why;
}

/// The media type of a Content-Type, in lower case, without its parameters.
std::string mediaType(const std::string &contentType) {
  std::string type = contentType.substr(0, contentType.find(';'));
  type.erase(type.find_last_not_of(" \t") + 1);
  type.erase(0, type.find_first_not_of(" \t"));
  for (char &c : type)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

} // namespace

struct Server::Impl {
  Config config;
  HttpServer http;
  CurveUploads curves; // made before any thread starts: it sets the working directory
  std::string chartjs; ///< Chart.js, or empty
  int port = 0;
  std::unique_ptr<Reception> reception;
  std::unique_ptr<Workers> workers;
  std::map<std::string, std::string> allowed; ///< each path served, and its methods (an Allow header)
  std::set<std::string> hosts;                ///< "HOST:PORT" of the Host headers answered
  std::string hostList;                       ///< the same for a reason

  /// The chart of a study as SVG or PNG, whole: a chart that cannot be drawn whole for want of room
  /// in the server's folder is the server's trouble (503), never a picture cut short.
  std::string chart(StudyRun &s, bool png) {
    const std::string folder = curves.folder() + "/charts";
    std::string picture;
    try {
      picture = studyChart(s, png, folder);
    } catch (const BadRequest &) {
      throw;
    } catch (const std::exception &e) {
      if (const std::string why = storageTrouble(folder); !why.empty())
        throw StorageFailed("the server cannot store the chart in its folder (" + why + "); try again later");
      throw;
    }
    if (!whole(picture, png)) {
      const std::string why = storageTrouble(folder);
      throw StorageFailed("the chart was cut short while the server wrote it in its folder (" +
                          (why.empty() ? std::string("a full disk?") : why) + "); try again later");
    }
    return picture;
  }

  void study(const httplib::Request &req, httplib::Response &res, Kind kind) {
    // The format is the address's alone: a body is JSON, never read as a form.
    std::string format = queryValue(req, "format");
    if (format.empty())
      format = "json";
    if (kind == Kind::Tornado) { // the page draws its bars; kalvo-sweep --plot the chart
      if (format != "json" && format != "csv")
        throw BadRequest("format is json or csv for a tornado; got '" + printable(format) + "'", "format");
      std::shared_ptr<StudyRun> s = prepareStudy(readRequest(req.body, kind, curves));
      res.set_content(tornadoAnswer(*s, format == "csv"), format == "csv" ? "text/csv" : "application/json");
      if (format == "csv")
        res.set_header("Content-Disposition", "attachment; filename=\"kalvo-tornado.csv\"");
      return;
    }
    std::shared_ptr<StudyRun> s =
        prepareStudy(readRequest(req.body, kind, curves, format == "svg" || format == "png"));
    if (format == "svg" || format == "png") {
      res.set_content(chart(*s, format == "png"), format == "png" ? "image/png" : "image/svg+xml");
      res.set_header("Content-Disposition", "attachment; filename=\"kalvo-chart." + format + "\"");
      return;
    }
    if (format != "json" && format != "csv")
      throw BadRequest("format is json, csv, svg or png; got '" + printable(format) + "'", "format");
    if (kind == Kind::Solve && s->kind() != StudyKind::guarantee && s->study().axes().empty() &&
        format == "json") {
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

  /// Answers a request the reception has received whole, and those that follow on at once on its
  /// connection, then hands the connection back.
  void answer(std::unique_ptr<Connection> c) {
    for (;;) {
      bool closed = false, sent = false;
      try {
        Exchange s(*c);
        sent = http.answer(s, c->last, closed);
      } catch (...) { // the library's own failure, outside any handler: the connection is closed
      }
      ++c->answered;
      c->request = std::string();
      if (!sent || closed || c->last) {
        reception->handBack(std::move(c), false);
        return;
      }
      if (!reception->followOn(*c)) {
        reception->handBack(std::move(c), true);
        return;
      }
    }
  }

  /// The checks made before a request is routed, each refusal a one-line JSON reason: the Host
  /// must be one this server answers for, and an Origin its own (a page of another site may not
  /// drive it, nor may a name that resolves to this machine, DNS rebinding); a path served must be
  /// asked with its method (405 with Allow); a body must be JSON, declared as such, uncompressed
  /// (a form, or text/plain, is what another site's page can send without asking).
  httplib::Server::HandlerResponse check(const httplib::Request &req, httplib::Response &res) {
    auto refuse = [&res](int status, const std::string &why) {
      sendJson(res, status, {{"error", why}});
      return httplib::Server::HandlerResponse::Handled;
    };
    if (req.get_header_value_count("Host") != 1)
      return refuse(400, "a request names the host it is for once, in Host");
    const std::string host = req.get_header_value("Host");
    if (const auto h = authority(host); !h || hosts.count(*h) == 0)
      return refuse(421, "this server answers for the Host " + hostList + ", not '" + printable(host) +
                             "' (--allow-host names others)");
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      std::string scheme = origin.substr(0, 7);
      for (char &c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto h = scheme == "http://" ? authority(std::string_view(origin).substr(7)) : std::nullopt;
      if (!h || hosts.count(*h) == 0)
        return refuse(403, "a page of another site ('" + printable(origin) + "') may not use this server");
    }
    const auto path = allowed.find(req.path);
    if (path == allowed.end())
      return httplib::Server::HandlerResponse::Unhandled; // no such page: 404
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    if (path->second.rfind(method, 0) != 0) { // each path takes one method (GET with its HEAD)
      res.set_header("Allow", path->second);
      return refuse(405, path->second == "POST" ? "this endpoint takes POST with a JSON body"
                                                : "this address takes " + path->second);
    }
    if (req.method == "POST") {
      const std::string type = mediaType(req.get_header_value("Content-Type"));
      if (type != "application/json")
        return refuse(
            415, "the body is read as JSON only: send it with Content-Type: application/json" +
                     (type.empty() ? std::string(" (none was given)") : " (not '" + printable(type) + "')"));
      const std::string coding = mediaType(req.get_header_value("Content-Encoding"));
      if (!coding.empty() && coding != "identity")
        return refuse(415, "the body is read as it is sent: without Content-Encoding (not '" +
                               printable(coding) + "')");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void routes() {
    auto get = [this](const std::string &path, httplib::Server::Handler h) {
      http.Get(path, std::move(h));
      allowed[path] = "GET, HEAD";
    };
    auto post = [this](const std::string &path, httplib::Server::Handler h) {
      http.Post(path, std::move(h));
      allowed[path] = "POST";
    };
    auto asset = [](std::string_view name, const char *type) {
      return [name, type](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(pageFile(name)), type);
      };
    };
    get("/", asset("index.html", "text/html; charset=utf-8"));
    get("/app.js", asset("app.js", "text/javascript; charset=utf-8"));
    get("/style.css", asset("style.css", "text/css; charset=utf-8"));
    get("/favicon.ico", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
    get("/chart.js", [this](const httplib::Request &, httplib::Response &res) {
      if (chartjs.empty()) {
        res.status = 404;
        res.set_content("// Chart.js is not installed (Debian: libjs-chart.js)\n", "text/javascript");
        return;
      }
      res.set_content(chartjs, "text/javascript; charset=utf-8");
    });
    get("/api/inputs", guarded([](const auto &, auto &res) { sendJson(res, 200, inputsTable()); }));
    get("/api/quantities", guarded([](const auto &, auto &res) { sendJson(res, 200, quantitiesTable()); }));
    post("/api/point", guarded([this](const auto &req, auto &res) {
           sendJson(res, 200, pointReport(*prepareStudy(readRequest(req.body, Kind::Point, curves))));
         }));
    post("/api/sweep", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Sweep); }));
    post("/api/solve", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Solve); }));
    post("/api/cases", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Cases); }));
    post("/api/fit", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Fit); }));
    post("/api/tornado", guarded([this](const auto &req, auto &res) { study(req, res, Kind::Tornado); }));
    http.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return check(req, res); });
    // Errors without a body of their own (no such path, a malformed request) get one.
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
  m.http.set_default_headers(commonHeaders);
  m.http.set_payload_max_length(MAX_BODY);
  // Said in the Keep-Alive header of each answer; the reception keeps to them.
  m.http.set_keep_alive_timeout(KEEP_ALIVE_SECONDS);
  m.http.set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
  m.http.set_write_timeout(TIMEOUT_SECONDS, 0);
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
  const int listener = m.http.listener();
  // The library listens with a queue of 5 connections, so that 200 clients that connect at once
  // wait seconds for the system to try again; the queue is made the system's largest.
  ::listen(listener, SOMAXCONN);
  m.reception = std::make_unique<Reception>(
      listener, MAX_BODY, [&m](std::unique_ptr<Connection> c) { m.workers->add(std::move(c)); }, refusalText);
  // The hosts answered for: the address listened on, localhost, and those named.
  std::vector<std::string> names = {m.config.bind, "localhost"};
  names.insert(names.end(), m.config.allowHosts.begin(), m.config.allowHosts.end());
  for (const std::string &name : names)
    if (const auto h = hostName(name); h && m.hosts.insert(*h + ":" + std::to_string(m.port)).second)
      m.hostList += (m.hostList.empty() ? "" : " or ") + *h + ":" + std::to_string(m.port);
  // The workers now, so that the address is said once they are there to answer.
  m.workers = std::make_unique<Workers>(m.config.workers,
                                        [&m](std::unique_ptr<Connection> c) { m.answer(std::move(c)); });
  return true;
}

int Server::port() const {
  return impl_->port;
}

const std::string &Server::folder() const {
  return impl_->curves.folder();
}

void Server::run() {
  impl_->reception->run();
  impl_->workers->shutdown();
}

void Server::stop() {
  if (impl_->reception)
    impl_->reception->stop(std::chrono::steady_clock::now() + std::chrono::seconds(GRACE_SECONDS));
}

} // namespace kalvo::web
