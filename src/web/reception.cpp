#include "web/reception.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "text/lines.h"

namespace kalvo::web {

namespace {

using Clock = std::chrono::steady_clock;
using Phase = Connection::Phase;

/// Files the process keeps open besides its connections: its own, gnuplot's, an upload's.
constexpr size_t OTHER_FILES = 64;
/// Bytes read from a connection at a time.
constexpr size_t READ_SIZE = 65536;
/// Connections accepted in one turn of the loop, so that those already here are read meanwhile.
constexpr int ACCEPT_TURN = 64;

/// The address and port of a socket address, an IPv4-mapped IPv6 address as IPv4.
void nameOf(const sockaddr_storage &a, std::string &address, int &port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &a, sizeof v4);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &a, sizeof v6);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
      ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
    else
      ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  address = text;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

std::string lower(std::string_view s) {
  std::string l(s);
  for (char &c : l)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

/// The methods the server library reads; another is not served (501).
bool libraryMethod(std::string_view m) {
  for (const char *known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "CONNECT"})
    if (m == known)
      return true;
  return false;
}

void sendAll(int fd, std::string_view text) {
  // A fresh connection's buffer takes a refusal whole; otherwise what it takes is all it gets.
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

Reception::Reception(int listener, size_t maxBody, Serve serve, Refusal refusal)
    : listener_(listener), maxBody_(maxBody), serve_(std::move(serve)), refusal_(std::move(refusal)) {
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
  ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
  rlimit files{};
  maxConnections_ = MAX_CONNECTIONS;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    maxConnections_ = std::min<size_t>(
        MAX_CONNECTIONS, files.rlim_cur > OTHER_FILES * 2 ? files.rlim_cur - OTHER_FILES : OTHER_FILES);
}

Reception::~Reception() {
  for (auto &[fd, c] : here_)
    ::close(fd);
  for (auto &[c, keep] : handedBack_)
    ::close(c->fd);
  if (listener_ >= 0)
    ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void Reception::stop(std::chrono::steady_clock::time_point by) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    by_ = by;
  }
  (void)::write(wake_[1], "s", 1);
}

void Reception::handBack(std::unique_ptr<Connection> c, bool keepAlive) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    handedBack_.emplace_back(std::move(c), keepAlive);
  }
  (void)::write(wake_[1], "h", 1);
}

void Reception::run() {
  std::vector<pollfd> fds;
  std::vector<char> buffer(READ_SIZE);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const bool stopping = stopping_;
      lock.unlock();
      if (stopping && !stopped_)
        beginStopping();
    }
    takeHandedBack();
    if (stopped_ && here_.empty() && serving_ == 0)
      return;

    // What to wait for: the wake pipe, new clients while there is room, and every connection here
    // but a large body's while the requests held are too large together.
    const Clock::time_point now = Clock::now();
    fds.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    const bool room = listener_ >= 0 && open_ < maxConnections_;
    const bool listening = room && now >= acceptAgain_;
    if (listening)
      fds.push_back({listener_, POLLIN, 0});
    size_t held = servingBytes_;
    for (const auto &[fd, c] : here_)
      held += c->in.size() + c->head.size() + c->body.size();
    Clock::time_point next = Clock::time_point::max();
    if (room && !listening)
      next = acceptAgain_;
    for (const auto &[fd, c] : here_) {
      next = std::min(next, c->deadline);
      if (!(c->body.size() >= FREE_BODY && held >= MAX_HELD))
        fds.push_back({fd, POLLIN, 0});
    }
    int timeout = -1;
    if (next != Clock::time_point::max())
      timeout = static_cast<int>(
          std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count(), 0, 60000));
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno != EINTR)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // out of memory for a moment
      continue;
    }

    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
    for (const pollfd &p : fds) {
      if (p.revents == 0 || p.fd == wake_[0] || p.fd == listener_)
        continue;
      const auto at = here_.find(p.fd);
      if (at == here_.end())
        continue;
      std::unique_ptr<Connection> c = std::move(at->second);
      here_.erase(at);
      if (c->phase == Phase::Lingering) {
        // What the client still sends after the last answer is dropped, until it closes.
        ssize_t n = 0;
        for (int k = 0; k < 16 && (n = ::recv(c->fd, buffer.data(), buffer.size(), 0)) > 0; ++k) {
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          close(std::move(c));
        else
          here_.emplace(p.fd, std::move(c));
        continue;
      }
      const ssize_t n = ::recv(c->fd, buffer.data(), buffer.size(), 0);
      if (n > 0) {
        c->in.append(buffer.data(), static_cast<size_t>(n));
        if (take(c))
          here_.emplace(p.fd, std::move(c));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        here_.emplace(p.fd, std::move(c));
      } else {
        close(std::move(c)); // the client went away, or closed before its request was whole
      }
    }

    // Deadlines: a request that has begun and is not whole is refused (408); a connection that has
    // sent nothing of one is closed.
    const Clock::time_point after = Clock::now();
    std::vector<int> late;
    for (const auto &[fd, c] : here_)
      if (c->deadline <= after)
        late.push_back(fd);
    for (int fd : late) {
      const auto at = here_.find(fd);
      std::unique_ptr<Connection> c = std::move(at->second);
      here_.erase(at);
      if (c->phase == Phase::Fresh || c->phase == Phase::Idle || c->phase == Phase::Lingering)
        close(std::move(c));
      else
        refuse(std::move(c), 408,
               "the request did not arrive whole within " + std::to_string(REQUEST_SECONDS) + " s");
    }

    if (listening)
      accept(false);
  }
}

void Reception::accept(bool all) {
  for (int k = 0; (all || k < ACCEPT_TURN) && open_ < maxConnections_; ++k) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    const int fd =
        ::accept4(listener_, reinterpret_cast<sockaddr *>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptAgain_ = Clock::now() + std::chrono::milliseconds(100); // out of files: again shortly
      return;                                                         // EAGAIN: no one waits
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    nameOf(a, c->address, c->port);
    length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
      nameOf(a, c->localAddress, c->localPort);
    const int yes = 1; // the answer's head goes out at once, without waiting for the client's ACK
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ++open_;
    if (++perAddress_[c->address] > MAX_PER_ADDRESS) {
      sendAll(fd,
              refusal_(503, "more than " + std::to_string(MAX_PER_ADDRESS) +
                                " connections from one address at once; try again when some have closed"));
      close(std::move(c));
      continue;
    }
    c->deadline = Clock::now() + std::chrono::seconds(REQUEST_SECONDS);
    if (stopped_)
      c->deadline = std::min(c->deadline, until_);
    here_.emplace(fd, std::move(c));
  }
}

namespace {

/// What the bytes a connection has received make of its request.
struct Taken {
  enum Kind { More, Whole, Refused } kind = More; ///< more to come; whole in c.request; refused
  int status = 0;                                 ///< for a refusal: its status and reason
  std::string why;
};

Taken refused(int status, std::string why) {
  return {Taken::Refused, status, std::move(why)};
}

Taken endOfHead(Connection &c, size_t maxBody);

/// Takes what c.in holds of the request as far as it goes (a request line, header lines, a body
/// by its length or in chunks), within the limits; what follows a whole request stays in c.in.
Taken takeRequest(Connection &c, size_t maxBody) {
  size_t at = 0;
  std::string_view line;
  bool tooLong = false;
  // The next line of c.in, without its line end (LF or CRLF); false while it has not all come.
  // tooLong: it is, or is already, longer than `limit`.
  auto nextLine = [&](size_t limit) {
    const size_t end = c.in.find('\n', at);
    if (end == std::string::npos) {
      tooLong = c.in.size() - at > limit + 1; // the +1: a CR that may belong to the line end
      return false;
    }
    size_t length = end - at;
    if (length > 0 && c.in[end - 1] == '\r')
      --length;
    line = std::string_view(c.in).substr(at, length);
    tooLong = length > limit;
    at = end + 1;
    return true;
  };
  // Drops what has been taken of c.in: the rest is to come.
  auto keep = [&] {
    c.in.erase(0, at);
    return Taken{};
  };
  const std::string tooLongLine = "a header line is longer than " + std::to_string(MAX_LINE) + " bytes";

  for (;;) {
    switch (c.phase) {
    case Phase::Fresh:
    case Phase::Idle:
    case Phase::Head: {
      if (at == c.in.size())
        return keep();
      if (c.phase == Phase::Idle)
        c.deadline = Clock::now() + std::chrono::seconds(REQUEST_SECONDS);
      c.phase = Phase::Head;
      const bool first = c.head.empty();
      if (!nextLine(MAX_LINE)) {
        if (tooLong) {
          return refused(first ? 414 : 431,
                         first ? "the request line is longer than " + std::to_string(MAX_LINE) + " bytes"
                               : tooLongLine);
        }
        if (c.head.size() + (c.in.size() - at) > MAX_HEAD)
          break; // refused below
        return keep();
      }
      if (tooLong) {
        return refused(first ? 414 : 431,
                       first ? "the request line is longer than " + std::to_string(MAX_LINE) + " bytes"
                             : tooLongLine);
      }
      if (first && line.empty())
        continue; // empty lines before a request line are passed over
      if (c.head.size() + line.size() + 2 > MAX_HEAD)
        break;
      if (first) {
        // METHOD TARGET HTTP/1.x, one space between each.
        const size_t s1 = line.find(' '), s2 = line.find(' ', s1 == std::string::npos ? 0 : s1 + 1);
        const std::string_view method = line.substr(0, s1);
        const std::string_view target =
            s2 == std::string::npos ? std::string_view() : line.substr(s1 + 1, s2 - s1 - 1);
        const std::string_view version = s2 == std::string::npos ? std::string_view() : line.substr(s2 + 1);
        const bool targetOk = !target.empty() && std::all_of(target.begin(), target.end(),
                                                             [](char ch) { return ch > ' ' && ch < 0x7F; });
        if (s2 == std::string::npos || !isToken(method) || !targetOk ||
            version.find(' ') != std::string::npos) {
          return refused(400, "the request line is not METHOD TARGET HTTP/1.1");
        }
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
          const bool http = version.size() == 8 && version.substr(0, 5) == "HTTP/";
          return refused(http ? 505 : 400,
                         http ? "this server speaks HTTP/1.1 and HTTP/1.0, not " + printable(version)
                              : "the request line is not METHOD TARGET HTTP/1.1");
        }
        if (!libraryMethod(method)) {
          return refused(501, "the method '" + printable(method) + "' is not served here");
        }
        c.http10 = version == "HTTP/1.0";
        c.head.append(line).append("\r\n");
        continue;
      }
      if (line.empty()) {
        if (Taken t = endOfHead(c, maxBody); t.kind != Taken::More)
          return t;
        continue;
      }
      if (++c.lines > MAX_HEADERS) {
        return refused(431, "the request has more than " + std::to_string(MAX_HEADERS) + " header lines");
      }
      const size_t colon = line.find(':');
      const std::string_view name = line.substr(0, colon);
      const std::string_view value =
          colon == std::string::npos ? std::string_view() : trimmed(line.substr(colon + 1));
      const bool valueOk =
          std::all_of(value.begin(), value.end(),
                      [](char ch) { return ch == '\t' || static_cast<unsigned char>(ch) >= ' '; }) &&
          value.find('\x7F') == std::string_view::npos;
      if (colon == std::string::npos || !isToken(name) || !valueOk) {
        return refused(400,
                       "a header line is not NAME: VALUE (a line that continues another is not read either)");
      }
      const std::string key = lower(name);
      if (key == "content-length") {
        if (value.empty() ||
            !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
          return refused(400, "the Content-Length is not a number of bytes");
        }
        size_t length = 0;
        for (char ch : value)
          length = length > (std::numeric_limits<size_t>::max() - 9) / 10
                       ? std::numeric_limits<size_t>::max()
                       : length * 10 + static_cast<size_t>(ch - '0');
        if (c.hasLength && c.length != length) {
          return refused(400, "the request has two Content-Lengths that differ");
        }
        c.hasLength = true;
        c.length = length;
      } else if (key == "transfer-encoding") {
        c.codings += (c.codings.empty() ? "" : ",") + lower(value);
      } else if (key == "expect") {
        c.expect100 = lower(value) == "100-continue";
      } else {
        c.head.append(line).append("\r\n");
      }
      continue;
    }

    case Phase::Body: {
      const size_t n = std::min(c.left, c.in.size() - at);
      c.body.append(c.in, at, n);
      at += n;
      c.left -= n;
      if (c.left > 0)
        return keep();
      c.in.erase(0, at);
      at = 0;
      c.phase = Phase::Serving;
      break;
    }

    case Phase::ChunkSize: {
      if (!nextLine(MAX_LINE)) {
        if (tooLong) {
          return refused(400, "a chunk's size line is longer than " + std::to_string(MAX_LINE) + " bytes");
        }
        return keep();
      }
      size_t k = 0, size = 0;
      bool huge = false;
      for (; k < line.size() && std::isxdigit(static_cast<unsigned char>(line[k])); ++k) {
        huge = huge || size > (std::numeric_limits<size_t>::max() >> 4);
        size = size * 16 +
               static_cast<size_t>(std::isdigit(static_cast<unsigned char>(line[k]))
                                       ? line[k] - '0'
                                       : std::tolower(static_cast<unsigned char>(line[k])) - 'a' + 10);
      }
      const std::string_view rest = trimmed(line.substr(k));
      if (k == 0 || (!rest.empty() && rest.front() != ';')) {
        return refused(400, "a chunk's size is not a hexadecimal number");
      }
      if (huge || size > maxBody - c.body.size()) {
        return refused(413, "the body is larger than " + std::to_string(maxBody) + " bytes");
      }
      c.left = size;
      c.lines = 0;
      c.phase = size == 0 ? Phase::Trailer : Phase::ChunkData;
      continue;
    }

    case Phase::ChunkData: {
      const size_t n = std::min(c.left, c.in.size() - at);
      c.body.append(c.in, at, n);
      at += n;
      c.left -= n;
      if (c.left > 0)
        return keep();
      c.phase = Phase::ChunkEnd;
      continue;
    }

    case Phase::ChunkEnd:
      if (!nextLine(0)) {
        if (tooLong) {
          return refused(400, "a chunk is longer than its size says");
        }
        return keep();
      }
      if (!line.empty()) {
        return refused(400, "a chunk is longer than its size says");
      }
      c.phase = Phase::ChunkSize;
      continue;

    case Phase::Trailer:
      // Fields after the last chunk: read within the limits of header lines, and dropped.
      if (!nextLine(MAX_LINE)) {
        if (tooLong) {
          return refused(431, tooLongLine);
        }
        return keep();
      }
      if (tooLong) {
        return refused(431, tooLongLine);
      }
      if (!line.empty()) {
        if (++c.lines > MAX_HEADERS) {
          return refused(431, "the body's trailer has more than " + std::to_string(MAX_HEADERS) + " lines");
        }
        continue;
      }
      c.in.erase(0, at);
      at = 0;
      c.phase = Phase::Serving;
      break;

    case Phase::Serving:
    case Phase::Lingering:
      return keep(); // not reached: such a connection is not read for a request
    }

    if (c.phase != Phase::Serving) {
      // The head has grown past MAX_HEAD without ending.
      return refused(431,
                     "the request line and headers are larger than " + std::to_string(MAX_HEAD) + " bytes");
    }
    // Whole: rewritten for the server library.
    c.request = std::move(c.head);
    c.request.append("Content-Length: ").append(std::to_string(c.body.size())).append("\r\n\r\n");
    c.request += c.body;
    c.head.clear();
    c.body = std::string();
    c.lines = 0;
    c.hasLength = c.expect100 = false;
    c.codings.clear();
    return {Taken::Whole, 0, {}};
  }
}

Taken endOfHead(Connection &c, size_t maxBody) {
  if (!c.codings.empty()) {
    // A body in chunks: the one transfer coding read here, and it must be the last.
    std::vector<std::string> codings;
    for (size_t from = 0; from <= c.codings.size();) {
      const size_t comma = std::min(c.codings.find(',', from), c.codings.size());
      const std::string_view one = trimmed(std::string_view(c.codings).substr(from, comma - from));
      if (!one.empty())
        codings.emplace_back(one);
      from = comma + 1;
    }
    if (c.hasLength || codings.empty() || codings.back() != "chunked") {
      return refused(400,
                     c.hasLength
                         ? "the request has both a Content-Length and a Transfer-Encoding"
                         : "the body's length cannot be told: its Transfer-Encoding does not end in chunked");
    }
    if (codings.size() > 1) {
      return refused(501, "the Transfer-Encoding '" + printable(c.codings) +
                              "' is not read here: only chunked is");
    }
    c.phase = Phase::ChunkSize;
  } else if (c.hasLength && c.length > maxBody) {
    return refused(413, "the body is larger than " + std::to_string(maxBody) + " bytes");
  } else {
    c.left = c.hasLength ? c.length : 0;
    c.phase = Phase::Body;
  }
  if (c.expect100 && !c.http10 && (c.phase == Phase::ChunkSize || c.left > 0))
    sendAll(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
  return {};
}

} // namespace

bool Reception::take(std::unique_ptr<Connection> &c) {
  const Taken t = takeRequest(*c, maxBody_);
  if (stopped_)
    c->deadline = std::min(c->deadline, until_);
  if (t.kind == Taken::Refused) {
    refuse(std::move(c), t.status, t.why);
    return false;
  }
  if (t.kind == Taken::More)
    return true;
  // Whole: to a worker.
  c->phase = Phase::Serving;
  c->last = stopped_ || c->answered + 1 >= KEEP_ALIVE_REQUESTS;
  c->counted = c->request.size();
  ++serving_;
  servingBytes_ += c->counted;
  serve_(std::move(c));
  return false;
}

bool Reception::followOn(Connection &c) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(FOLLOW_MS);
  c.phase = Phase::Idle;
  c.deadline = Clock::now() + std::chrono::seconds(KEEP_ALIVE_SECONDS);
  char buffer[16384];
  for (;;) {
    if (stopping_)
      return false; // the reception closes it, or answers what has begun
    if (!c.in.empty()) {
      const Taken t = takeRequest(c, maxBody_);
      if (t.kind == Taken::Whole) {
        c.phase = Phase::Serving;
        c.last = stopping_ || c.answered + 1 >= KEEP_ALIVE_REQUESTS;
        return true;
      }
      if (t.kind == Taken::Refused) {
        sendAll(c.fd, refusal_(t.status, t.why));
        c.phase = Phase::Lingering;
        return false;
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{c.fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1)
      return false;
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0)
      return false; // the reception sees the end, or the error, for itself
    c.in.append(buffer, static_cast<size_t>(n));
  }
}

void Reception::refuse(std::unique_ptr<Connection> c, int status, const std::string &why) {
  sendAll(c->fd, refusal_(status, why));
  linger(std::move(c));
}

void Reception::linger(std::unique_ptr<Connection> c) {
  ::shutdown(c->fd, SHUT_WR);
  c->phase = Phase::Lingering;
  c->in = std::string();
  c->head = std::string();
  c->body = std::string();
  c->deadline = Clock::now() + std::chrono::milliseconds(LINGER_MS);
  if (stopped_)
    c->deadline = std::min(c->deadline, until_);
  const int fd = c->fd;
  here_.emplace(fd, std::move(c));
}

void Reception::close(std::unique_ptr<Connection> c) {
  ::close(c->fd);
  --open_;
  const auto n = perAddress_.find(c->address);
  if (n != perAddress_.end() && --n->second == 0)
    perAddress_.erase(n);
}

void Reception::takeHandedBack() {
  std::vector<std::pair<std::unique_ptr<Connection>, bool>> back;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    back.swap(handedBack_);
  }
  for (auto &[c, keepAlive] : back) {
    --serving_;
    servingBytes_ -= c->counted;
    c->counted = 0;
    c->request = std::string();
    char byte = 0;
    const bool more = ::recv(c->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    if (c->phase == Phase::Lingering)
      linger(std::move(c)); // refused by its worker
    else if (keepAlive && (!stopped_ || more || c->phase != Phase::Serving))
      resume(std::move(c)); // when stopping, only for a request that has begun
    else if (more)
      linger(std::move(c)); // the client sends on: closed once it has read the answer
    else
      close(std::move(c)); // the answer goes out before the close
  }
}

void Reception::resume(std::unique_ptr<Connection> c) {
  if (c->phase == Phase::Serving) { // else its worker has begun to receive the next request
    c->phase = Phase::Idle;
    c->deadline = Clock::now() + std::chrono::seconds(KEEP_ALIVE_SECONDS);
  }
  const int fd = c->fd;
  if (take(c)) // a request sent before the answer came is taken at once
    here_.emplace(fd, std::move(c));
}

void Reception::beginStopping() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    until_ = by_;
  }
  stopped_ = true;
  // The clients that have connected are taken, then no more.
  if (listener_ >= 0) {
    accept(true);
    ::close(listener_);
    listener_ = -1;
  }
  std::vector<int> idle;
  for (auto &[fd, c] : here_) {
    c->deadline = std::min(c->deadline, until_);
    char byte = 0;
    if ((c->phase == Phase::Idle || c->phase == Phase::Fresh) &&
        ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
      idle.push_back(fd);
  }
  for (int fd : idle) {
    const auto at = here_.find(fd);
    std::unique_ptr<Connection> c = std::move(at->second);
    here_.erase(at);
    linger(std::move(c));
  }
}

} // namespace kalvo::web
