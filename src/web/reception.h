#pragma once
// The reception of kalvo-web: one thread that accepts the connections and receives each request
// whole, its line, headers and body, before a worker sees it. A worker is given only a request that
// has arrived whole and within the limits below, so that clients that send slowly, or never end,
// hold no worker: each holds a socket and at most one request's bytes, for at most REQUEST_SECONDS.
//
// The request handed on is rewritten for the server library: its line and header lines as they
// came (each line end made CRLF), without Transfer-Encoding, Content-Length and Expect, with the
// Content-Length of the body as received (a chunked body decoded), and the body. The library so
// never reads from the client itself: it reads this text, and writes its answer to the socket.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kalvo::web {

/// Limits of receiving a request, stated in the README, the manual page and --help.
inline constexpr int REQUEST_SECONDS = 10; ///< a request's line, headers and body arrive within this
inline constexpr size_t MAX_LINE =
    8000; ///< bytes of the request line or of a header line (its end not counted)
inline constexpr size_t MAX_HEADERS = 100; ///< header lines of a request (and of a chunked body's trailer)
inline constexpr size_t MAX_HEAD = 65536;  ///< bytes of the request line and the header lines together
inline constexpr size_t MAX_CONNECTIONS = 4096; ///< open at once; further clients wait in the system's queue
inline constexpr size_t MAX_PER_ADDRESS =
    256; ///< open at once from one client address; one more is refused (503)
/// Bytes of requests held at once (being received, waiting for a worker or being answered), past
/// which a body larger than FREE_BODY is read no further until others are done; a smaller body is
/// always read, so that large bodies arriving at once never stall the small requests of others.
inline constexpr size_t MAX_HELD = size_t(256) << 20;
inline constexpr size_t FREE_BODY = 65536;
/// A connection refused, or one whose client sends on after its last answer, is closed once the
/// client has closed its side, or after this long: what it still sends meanwhile is read and
/// dropped, so that the answer is not lost to a reset. After a last answer with nothing more sent,
/// the connection is closed at once.
inline constexpr int LINGER_MS = 1000;
/// A connection kept alive waits at most this long for its next request, and is closed after this
/// many answers, so that an idle browser, or a client that never pauses, leaves the workers to
/// others (the least the server library's Keep-Alive header can say is a second).
inline constexpr int KEEP_ALIVE_SECONDS = 1;
inline constexpr size_t KEEP_ALIVE_REQUESTS = 100;
/// After an answer its worker waits this long for the connection's next request and takes it
/// itself when it has come whole by then (a client that sends one request after another);
/// otherwise the connection goes back to the reception.
inline constexpr int FOLLOW_MS = 10;

/// A connection of a client, with the request it has sent when a worker is given it.
struct Connection {
  int fd = -1;
  std::string
      address; ///< the client's address (an IPv4-mapped address as IPv4), which MAX_PER_ADDRESS counts
  int port = 0;
  std::string localAddress;
  int localPort = 0;
  std::string request; ///< the request received whole, rewritten as above
  size_t answered = 0; ///< requests answered on this connection before this one
  size_t counted = 0;  ///< bytes of this request the reception counts as held
  bool last = false;   ///< its answer is the last on the connection: the server is stopping

  // What the reception keeps while the request arrives.
  enum class Phase { Fresh, Idle, Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Serving, Lingering };
  Phase phase = Phase::Fresh;
  std::chrono::steady_clock::time_point deadline;
  std::string in;      ///< bytes read and not yet taken: part of a line, or the next request sent early
  std::string head;    ///< the request line and header lines taken so far, CRLF ended
  std::string body;    ///< the body taken so far, decoded
  size_t lines = 0;    ///< header lines (or trailer lines) taken
  size_t left = 0;     ///< bytes of the body, or of the chunk, still to come
  bool http10 = false; ///< the request is HTTP/1.0
  bool hasLength = false;
  size_t length = 0;      ///< its Content-Length (SIZE_MAX: more digits than a size holds)
  std::string codings;    ///< its Transfer-Encoding, lower case
  bool expect100 = false; ///< it asks for "100 Continue" before it sends its body
};

class Reception {
public:
  /// A connection whose request has arrived whole, for a worker; called on the reception's thread,
  /// and must not block.
  using Serve = std::function<void(std::unique_ptr<Connection>)>;
  /// The whole answer of a refusal with this status and reason (the connection is closed after it).
  using Refusal = std::function<std::string(int status, const std::string &why)>;

  /// Takes over `listener`, a bound and listening socket. `maxBody`: bytes of a body, decoded.
  Reception(int listener, size_t maxBody, Serve serve, Refusal refusal);
  ~Reception();
  Reception(const Reception &) = delete;
  Reception &operator=(const Reception &) = delete;

  /// Accepts and receives until stop() and until every connection is closed.
  void run();
  /// From any thread: takes the connections already waiting in the system's queue, then closes the
  /// listening socket, so that new clients are refused; a connection that has sent nothing of a
  /// request (new, or idle between requests) is closed; a request that has begun has until `by` to
  /// arrive whole, and is answered, the answer closing its connection.
  void stop(std::chrono::steady_clock::time_point by);
  /// From a worker, after the answer (and `answered` counted): true when the connection's next
  /// request has come whole within FOLLOW_MS, for the worker to answer; else the worker hands the
  /// connection back, with what has come of it (or refused, when that is beyond the limits).
  bool followOn(Connection &c);
  /// From a worker, after the answer: the connection is read for its next request (`keepAlive`),
  /// or closed.
  void handBack(std::unique_ptr<Connection> c, bool keepAlive);

  /// The most connections open at once: MAX_CONNECTIONS, or fewer when the process may not open as
  /// many files.
  size_t maxConnections() const { return maxConnections_; }

private:
  using Clock = std::chrono::steady_clock;

  void accept(bool all);
  void receive(Connection &c);
  /// Takes what `c.in` holds as far as it goes; false once the connection is done with here
  /// (handed to a worker, refused or closed).
  bool take(std::unique_ptr<Connection> &c);
  void refuse(std::unique_ptr<Connection> c, int status, const std::string &why);
  void linger(std::unique_ptr<Connection> c);
  void close(std::unique_ptr<Connection> c);
  void resume(std::unique_ptr<Connection> c);
  void takeHandedBack();
  void beginStopping();

  int listener_;
  int wake_[2] = {-1, -1};
  size_t maxBody_, maxConnections_;
  Serve serve_;
  Refusal refusal_;

  // The reception's own (its thread alone touches them).
  std::unordered_map<int, std::unique_ptr<Connection>> here_; ///< the connections the reception holds
  std::unordered_map<std::string, size_t> perAddress_;        ///< open connections by client address
  size_t open_ = 0, serving_ = 0, servingBytes_ = 0;
  bool stopped_ = false;      ///< stopping has begun here
  Clock::time_point until_{}; ///< then: the end of the grace
  Clock::time_point acceptAgain_{};

  // Between threads.
  std::mutex mutex_;
  std::vector<std::pair<std::unique_ptr<Connection>, bool>> handedBack_;
  std::atomic<bool> stopping_{false};
  Clock::time_point by_{};
};

} // namespace kalvo::web
