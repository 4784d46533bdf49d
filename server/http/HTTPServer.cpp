#include "server/http/HTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "framework/RequestScope.h"
#include "framework/Text.h"
#include "framework/Threads.h"
#include "server/http/PeerCredentials.h"

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

// Bytes of answers a connection's socket keeps unsent for a client that does
// not read: beyond them writes wait, and no further request of the
// connection is read (TCP_NOTSENT_LOWAT).
constexpr int kUnsentLowMark = 128 * 1024;

// ---------------------------------------------------------------------------
// Shared state of one opened server; connection threads keep it alive, so a
// thread that outlives the close touches nothing freed.

struct TxQELHTTPServer::State {
  std::string serverSoftware;
  TxQELHTTPLimits limits;
  std::vector<uid_t> allowedPeerUids;
  std::chrono::milliseconds terminateWait{500};
  std::function<void(std::string&)> preProcess;
  std::function<void(TxQELConnection&, THTTPRequestInfo&, THTTPResponseInfo&)> commandGet;
  std::function<void(TxQELConnection&, const std::string&, const std::string&, const std::string&)> commandOther;

  std::vector<int> listeners;
  int wakeFd = -1;
  std::thread acceptThread;

  std::mutex mutex;
  std::condition_variable cv;
  // Each connection and since when it waits for a request head (none: it is
  // reading a body or being served).
  struct Waiting {
    bool forHead = true;
    bool evicted = false;
    Clock::time_point since = Clock::now();
  };
  std::map<int, Waiting> connections;
  std::size_t evicted = 0;
  bool stopping = false;
  // The listeners are closed and their thread joined (by BeginClose or Close).
  bool acceptClosed = false;
  // Each connection's thread by serial. A thread that has let its connection
  // go names its serial in ended, and whoever reaps joins it: a thread's end
  // (its thread-local memory given back) is only certain once it is joined.
  std::map<std::uint64_t, std::thread> threads;
  std::vector<std::uint64_t> ended;
  std::uint64_t nextSerial = 0;

  ~State() {
    // Threads still serving when the server closed end on their own.
    for (auto& [serial, thread] : threads)
      if (thread.joinable()) thread.detach();
  }

  // Joins the threads that have ended.
  void Reap() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mutex);
      for (std::uint64_t serial : ended) {
        auto it = threads.find(serial);
        if (it == threads.end()) continue;
        done.push_back(std::move(it->second));
        threads.erase(it);
      }
      ended.clear();
    }
    for (auto& t : done) t.join();
  }

  void Erase(int fd) {
    auto it = connections.find(fd);
    if (it == connections.end()) return;
    if (it->second.evicted) --evicted;
    connections.erase(it);
  }

  void SetWaiting(int fd, bool forHead) {
    std::lock_guard lock(mutex);
    auto it = connections.find(fd);
    if (it == connections.end() || it->second.evicted) return;
    it->second.forHead = forHead;
    it->second.since = Clock::now();
  }
};

namespace {

std::string AddressText(const sockaddr_storage& sa) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (sa.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, buf, sizeof buf);
  else if (sa.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, buf, sizeof buf);
  return buf;
}

int PortOf(const sockaddr_storage& sa) {
  if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(sa).sin_port);
  if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(sa).sin6_port);
  return 0;
}

// A blocking socket read and written with deadlines, in the form Beast's
// synchronous algorithms expect of a stream.
class DeadlineSocket {
 public:
  DeadlineSocket(int fd, std::chrono::milliseconds writeTimeout) : fd_(fd), writeTimeout_(writeTimeout) {}
  void SetReadDeadline(Clock::time_point t) { readDeadline_ = t; }
  // True once since the last call when an answer may still wait in the
  // socket for its client: a write found no room, or a file larger than the
  // socket keeps unsent went out.
  bool TakeOutputPending() { return std::exchange(outputPending_, false); }
  // Waits until the socket's unsent bytes are below its low mark (what a
  // writable socket means with TCP_NOTSENT_LOWAT set); false when the client
  // took nothing for the write time-out or the connection broke.
  bool WaitOutputTaken() {
    beast::error_code ec;
    return WaitFor(POLLOUT, Clock::now() + writeTimeout_, ec);
  }
  bool ReceivedAny() const { return received_; }
  void ResetReceived() { received_ = false; }
  // Called when the first byte of a request arrived: from then on the whole
  // request must arrive within its own time.
  std::function<void()> OnFirstByte;

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, beast::error_code& ec) {
    ec = {};
    net::mutable_buffer target;
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
      net::mutable_buffer b(*it);
      if (b.size() > 0) {
        target = b;
        break;
      }
    }
    if (target.size() == 0) return 0;
    if (!WaitFor(POLLIN, readDeadline_, ec)) return 0;
    ssize_t n = ::recv(fd_, target.data(), target.size(), 0);
    if (n < 0) {
      ec = beast::error_code(errno, beast::system_category());
      return 0;
    }
    if (n == 0) {
      ec = net::error::eof;
      return 0;
    }
    if (!received_) {
      received_ = true;
      if (OnFirstByte) OnFirstByte();
    }
    return static_cast<std::size_t>(n);
  }
  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    return OrThrow([&](beast::error_code& ec) { return read_some(buffers, ec); });
  }

  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers, beast::error_code& ec) {
    ec = {};
    iovec iov[16];
    int count = 0;
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && count < 16; ++it) {
      net::const_buffer b(*it);
      if (b.size() == 0) continue;
      iov[count].iov_base = const_cast<void*>(b.data());
      iov[count].iov_len = b.size();
      ++count;
    }
    if (count == 0) return 0;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    // Tried at once: the socket has room nearly always, and the wait for
    // room is only needed when it has none.
    ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      outputPending_ = true;
      if (!WaitFor(POLLOUT, Clock::now() + writeTimeout_, ec)) return 0;
      n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    }
    if (n < 0) {
      ec = beast::error_code(errno, beast::system_category());
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers) {
    return OrThrow([&](beast::error_code& ec) { return write_some(buffers, ec); });
  }

  // Sends head (when given) and then size bytes of the open file from its
  // start with sendfile: the file's bytes go from the page cache to the
  // socket without a copy through this process, and the head, held back by
  // MSG_MORE, leaves in the same packet as the first of them. A send that
  // makes no progress for the write time-out throws, as does a file that
  // turns out shorter than size.
  void SendFileAll(std::string_view head, int file, std::uint64_t size) {
    if (!sendTimeoutSet_) {
      auto ms = writeTimeout_.count();
      timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      sendTimeoutSet_ = true;
    }
    if (head.size() + size > static_cast<std::uint64_t>(kUnsentLowMark)) outputPending_ = true;
    auto fail = [](int error) {
      if (error == EAGAIN || error == EWOULDBLOCK) throw beast::system_error(beast::error::timeout);
      throw beast::system_error(beast::error_code(error, beast::system_category()));
    };
    while (!head.empty()) {
      ssize_t n = ::send(fd_, head.data(), head.size(), MSG_NOSIGNAL | (size > 0 ? MSG_MORE : 0));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno);
      head.remove_prefix(static_cast<std::size_t>(n));
    }
    off_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < size) {
      std::uint64_t left = size - static_cast<std::uint64_t>(offset);
      ssize_t n = ::sendfile(fd_, file, &offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30)));
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) throw std::runtime_error("The file became shorter while it was sent.");
      fail(errno);
    }
  }

  // Writes every byte or throws.
  void WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
      beast::error_code ec;
      std::size_t n = write_some(net::const_buffer(data, size), ec);
      if (ec) throw beast::system_error(ec);
      data += n;
      size -= n;
    }
  }

 private:
  template <class F>
  static std::size_t OrThrow(F&& f) {
    beast::error_code ec;
    std::size_t n = f(ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  // A wait of over a second (an idle client, one that reads slowly or not at
  // all) first gives back the memory the thread's last page run freed, so a
  // waiting connection holds little more than the answer it still owes.
  bool WaitFor(short events, Clock::time_point deadline, beast::error_code& ec) {
    bool released = false;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        ec = beast::error::timeout;
        return false;
      }
      pollfd p{fd_, events, 0};
      int r = ::poll(&p, 1,
                     static_cast<int>(std::min<long long>(left, released ? 1000 * 60 : kxQELReleaseThreadMemoryAfterMs)));
      if (r > 0) return true;
      if (r == 0 && !released) {
        released = true;
        xQELReleaseThreadMemory();
      }
      if (r < 0 && errno != EINTR) {
        ec = beast::error_code(errno, beast::system_category());
        return false;
      }
    }
  }

  int fd_;
  std::chrono::milliseconds writeTimeout_;
  bool sendTimeoutSet_ = false;
  bool outputPending_ = false;
  Clock::time_point readDeadline_ = Clock::now();
  bool received_ = false;
};

std::string HttpDate() {
  // Formatted once a second per connection thread, not once per answer.
  thread_local std::time_t formatted = -1;
  thread_local std::string text;
  std::time_t t = std::time(nullptr);
  if (t != formatted) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    text = buf;
    formatted = t;
  }
  return text;
}

// Header fields the connection writes itself; a response's own lines never
// replace them.
bool IsFramingField(std::string_view name) {
  return xqel::IEquals(name, "Content-Length") || xqel::IEquals(name, "Transfer-Encoding") ||
         xqel::IEquals(name, "Connection");
}

constexpr std::pair<const char*, const char*> kEveryAnswer[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "SAMEORIGIN"},
    {"Content-Security-Policy", "frame-ancestors 'self'"},
    {kxQELReferrerPolicyHeader, kxQELReferrerPolicy},
};

// How much a closing connection still reads and drops so its last answer
// reaches the client.
struct DrainBound {
  std::size_t bytes = 256 * 1024;
  std::chrono::milliseconds time{1000};
};

class Connection : public TxQELConnection {
 public:
  Connection(int fd, const TxQELHTTPServer::State& state, std::string localIP, int localPort, std::string peerIP,
             int peerPort)
      : socket_(fd, state.limits.WriteTimeout),
        state_(state),
        localIP_(std::move(localIP)),
        localPort_(localPort),
        peerIP_(std::move(peerIP)),
        peerPort_(peerPort) {}

  DeadlineSocket& Socket() { return socket_; }
  void SetKeepAlive(bool on) { keepAlive_ = on; }
  bool KeepAlive() const { return keepAlive_; }
  void SetVersion(unsigned v) { version_ = v; }

  void WriteHeader(THTTPResponseInfo& r) override {
    http::response<http::empty_body> res;
    res.version(version_);
    res.result(static_cast<unsigned>(r.ResponseNo()));
    if (!r.ResponseText.empty()) res.reason(Clean(r.ResponseText));
    if (!state_.serverSoftware.empty()) res.set(http::field::server, state_.serverSoftware);
    res.set(http::field::date, HttpDate());
    if (!r.ContentType.empty()) res.set(http::field::content_type, Clean(r.ContentType));
    res.set(http::field::content_length, std::to_string(r.ContentLength < 0 ? 0 : r.ContentLength));
    for (const auto* lines : {&r.CustomHeaders, &r.RawHeaders}) {
      for (const auto& line : *lines) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = xqel::Trim(std::string_view(line).substr(0, colon));
        if (name.empty() || IsFramingField(name) || name.find_first_of(" \t\r\n") != std::string::npos) continue;
        // A response names its own date instead of the server's, never beside it.
        std::string value = Clean(xqel::Trim(std::string_view(line).substr(colon + 1)));
        if (xqel::IEquals(name, "Date")) res.set(http::field::date, value);
        else res.insert(name, value);
      }
    }
    for (const auto& c : r.Cookies) res.insert(http::field::set_cookie, Clean(c.HeaderText()));
    // No answer is read as another type than it names (a text taken for a
    // script), no page of another site may frame one and trick a click on
    // it, and no address of this server leaves as a Referer; an answer that
    // names its own policy keeps it.
    for (const auto& [name, value] : kEveryAnswer)
      if (res.find(name) == res.end()) res.set(name, value);
    // A handler that ends the connection (an extension's close request) is obeyed.
    if (r.CloseConnection) keepAlive_ = false;
    res.keep_alive(keepAlive_);
    // The header waits for the first body bytes, so a small answer leaves in
    // one write (and one packet).
    std::ostringstream os;
    os << res.base();
    pending_ = os.str();
    r.HeaderHasBeenWritten = true;
  }

  void WriteBytes(const char* data, std::size_t size) override {
    if (!pending_.empty() && size <= 64 * 1024) {
      pending_.append(data, size);
      Flush();
      return;
    }
    Flush();
    socket_.WriteAll(data, size);
  }

  // Sends a header still waiting.
  void Flush() {
    if (pending_.empty()) return;
    std::string out;
    out.swap(pending_);
    socket_.WriteAll(out.data(), out.size());
  }
  bool SendFile(int file, std::uint64_t size) override {
    std::string head;
    head.swap(pending_);
    socket_.SendFileAll(head, file, size);
    return true;
  }
  std::string LocalIP() const override { return localIP_; }
  int LocalPort() const override { return localPort_; }
  std::string PeerIP() const override { return peerIP_; }
  int PeerPort() const override { return peerPort_; }
  const DrainBound& Drain() const { return drain_; }

  // A short answer of the server itself (limits, failures before a handler).
  void WriteStatus(int code, const std::string& extraHeader = {}, std::string_view html = {}) {
    // A client still sending an oversize request reads the answer only once
    // it has sent it all: that much is read and dropped first.
    if (code == 413 || code == 414 || code == 431) drain_ = {kOversizeDrainBytes, std::chrono::milliseconds(5000)};
    THTTPResponseInfo r;
    r.SetResponseNo(code);
    r.ContentLength = static_cast<long long>(html.size());
    if (!html.empty()) r.ContentType = "text/html; charset=utf-8";
    if (!extraHeader.empty()) r.CustomHeaders.push_back(extraHeader);
    keepAlive_ = false;
    try {
      WriteHeader(r);
      if (!html.empty()) WriteBytes(html.data(), html.size());
      Flush();
    } catch (const std::exception&) {
    }
  }

 private:
  // A header value never carries a line break of its own.
  static std::string Clean(std::string v) {
    std::erase_if(v, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return v;
  }

  static constexpr std::size_t kOversizeDrainBytes = 128u << 20;

  DeadlineSocket socket_;
  DrainBound drain_;
  std::string pending_;
  const TxQELHTTPServer::State& state_;
  std::string localIP_;
  int localPort_;
  std::string peerIP_;
  int peerPort_;
  bool keepAlive_ = true;
  unsigned version_ = 11;
};

std::string Base64Decode(std::string_view in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    std::size_t p = chars.find(c);
    if (p == std::string::npos) break;
    val = (val << 6) + static_cast<int>(p);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

bool IsFormBody(const http::request<http::string_body>& req) {
  return !req.body().empty() &&
         xqel::IStartsWith(std::string(req[http::field::content_type]), "application/x-www-form-urlencoded");
}

std::string_view TargetQuery(std::string_view target) {
  std::size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

// The peer closed its side or the connection broke; bytes of a following
// request do not count.
bool PeerHasGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A target's path and query: an absolute target ("http://host/path") names
// the path after its host.
std::string PathAndQuery(std::string_view target) {
  if (xqel::IStartsWith(target, "http://") || xqel::IStartsWith(target, "https://")) {
    std::size_t slash = target.find('/', target.find("://") + 3);
    return slash == std::string_view::npos ? std::string("/") : std::string(target.substr(slash));
  }
  return std::string(target);
}

// The target of a request line ("GET /a?b HTTP/1.1" gives "/a?b").
std::string_view LineTarget(std::string_view line) {
  std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return {};
  std::size_t second = line.find(' ', first + 1);
  return line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

// line is the request line as rewritten, sent the line as the client sent it.
void FillRequest(THTTPRequestInfo& info, const http::request<http::string_body>& req, const std::string& line,
                 const std::string& sent, const Connection& conn) {
  info.Command = std::string(req.method_string());
  std::string target = PathAndQuery(std::string_view(req.target().data(), req.target().size()));
  info.Target = PathAndQuery(LineTarget(sent));
  std::size_t q = target.find('?');
  info.QueryParams = q == std::string::npos ? std::string() : target.substr(q + 1);
  info.Document = xQELURLDecodePath(std::string_view(target).substr(0, q));
  info.Version = "HTTP/" + std::to_string(req.version() / 10) + "." + std::to_string(req.version() % 10);
  for (const auto& f : req) info.RawHeaders.push_back(std::string(f.name_string()) + ": " + std::string(f.value()));
  info.Host = std::string(req[http::field::host]);
  info.ContentType = std::string(req[http::field::content_type]);
  info.CacheControl = std::string(req[http::field::cache_control]);
  info.UserAgent = std::string(req[http::field::user_agent]);
  info.RemoteIP = conn.PeerIP();
  info.RemotePort = conn.PeerPort();
  info.RawHTTPCommand = line;
  if (!req.body().empty()) info.PostStream = req.body();
  std::string form;
  if (IsFormBody(req)) form = req.body();
  if (!form.empty() && !info.QueryParams.empty()) info.UnparsedParams = form + "&" + info.QueryParams;
  else info.UnparsedParams = form.empty() ? info.QueryParams : form;
  info.DecodeParams();
  std::string auth(req[http::field::authorization]);
  if (xqel::IStartsWith(auth, "Basic ")) {
    std::string plain = Base64Decode(xqel::Trim(std::string_view(auth).substr(6)));
    std::size_t colon = plain.find(':');
    info.AuthUsername = plain.substr(0, colon);
    if (colon != std::string::npos) info.AuthPassword = plain.substr(colon + 1);
  }
  for (const auto& f : req) {
    if (f.name() != http::field::cookie) continue;
    for (const auto& piece : xqel::Split(std::string(f.value()), ";")) {
      std::string c = xqel::Trim(piece);
      if (!c.empty()) info.Cookies.push_back(c);
    }
  }
}

// Reads the request line into line, leaving what follows it in buffer.
// False when the connection is to end (answered already when a limit was hit).
bool ReadRequestLine(Connection& conn, beast::flat_buffer& buffer, const TxQELHTTPLimits& limits, std::string& line) {
  for (;;) {
    auto data = buffer.data();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    // Empty lines before a request are skipped.
    std::size_t skip = 0;
    while (skip + 1 < text.size() && text[skip] == '\r' && text[skip + 1] == '\n') skip += 2;
    if (skip) {
      buffer.consume(skip);
      continue;
    }
    std::size_t end = text.find("\r\n");
    if (end != std::string_view::npos) {
      if (end > limits.MaxRequestLine) {
        conn.WriteStatus(414);
        return false;
      }
      line.assign(text.substr(0, end));
      buffer.consume(end + 2);
      return true;
    }
    if (text.size() > limits.MaxRequestLine) {
      conn.WriteStatus(414);
      return false;
    }
    beast::error_code ec;
    std::size_t n = conn.Socket().read_some(buffer.prepare(8192), ec);
    if (ec) return false;
    buffer.commit(n);
  }
}

// The status of a request head that a browser never sends but that a proxy
// in front of this server could read otherwise than it does (and so smuggle
// a second request past it), 0 for a sound one: two Host fields or an empty
// one, an absolute target naming another host than Host, a body framed by
// anything but a single final "chunked", or by both a coding and a length.
int FramingRefusal(const http::request<http::string_body>& req, std::string_view requestLine) {
  std::size_t hosts = 0, codingFields = 0;
  std::string_view host;
  std::string codings;
  bool length = false;
  for (const auto& f : req) {
    if (f.name() == http::field::host) {
      ++hosts;
      host = std::string_view(f.value().data(), f.value().size());
    } else if (f.name() == http::field::transfer_encoding) {
      if (codingFields++) codings += ',';
      codings.append(f.value().data(), f.value().size());
    } else if (f.name() == http::field::content_length) {
      length = true;
    }
  }
  if (hosts > 1 || (hosts == 1 && xqel::Trim(host).empty())) return 400;
  // The target as the client sent it: rewriting may have made it a path.
  std::string_view target = requestLine.substr(requestLine.find(' ') + 1);
  target = target.substr(0, target.find(' '));
  if (xqel::IStartsWith(target, "http://") || xqel::IStartsWith(target, "https://")) {
    // The target's own host counts for the request; it must be the Host.
    std::string_view rest = target.substr(target.find("://") + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (hosts == 0 || !xqel::IEquals(authority, xqel::Trim(host))) return 400;
  }
  if (codingFields == 0) return 0;
  if (req.version() < 11 || length) return 400;
  std::string last;
  std::size_t chunked = 0;
  bool other = false;
  for (const auto& item : xqel::Split(codings, ",")) {
    std::string c = xqel::AsciiLower(xqel::Trim(item));
    if (c.empty()) continue;  // empty list elements count for nothing
    if (c == "chunked") ++chunked;
    else other = true;
    last = std::move(c);
  }
  // Without a final "chunked" the body has no end; "chunked" twice frames it twice.
  if (last != "chunked" || chunked > 1) return 400;
  return other ? 501 : 0;
}

// A request that broke a limit or the syntax gets its status; a connection
// that timed out or went away gets nothing, unless it stopped inside its
// body: a body that does not end in time is answered 408.
void AnswerReadError(Connection& conn, const beast::error_code& ec, bool inBody = false) {
  if (ec == http::error::header_limit) conn.WriteStatus(431);
  else if (ec == http::error::body_limit) conn.WriteStatus(413);
  else if (inBody && ec == beast::error::timeout) conn.WriteStatus(408);
  else if (ec != net::error::eof && ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != beast::error::timeout && ec.category() != beast::system_category())
    conn.WriteStatus(400);
}

// Ends the connection so that an answer already sent is not lost: the client
// gets the end of the stream first and what it still sends is read and
// dropped, up to a bound, as a close with unread input would reset the
// connection and could discard the answer on the client's side.
void LingeringClose(int fd, const DrainBound& bound) {
  ::shutdown(fd, SHUT_WR);
  auto until = Clock::now() + bound.time;
  char buf[65536];
  std::size_t drained = 0;
  while (drained < bound.bytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;  // a signal does not end the draining early
    if (r <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

void WriteResponse(Connection& conn, THTTPResponseInfo& response, bool head) {
  if (response.HeaderHasBeenWritten) {
    conn.Flush();  // a file of no bytes leaves only its header
    return;
  }
  const std::string& body = response.ContentStream ? *response.ContentStream : response.ContentText;
  if (response.ContentType.empty() && !body.empty()) response.ContentType = "text/html";
  if (!head || response.ContentLength < 0) response.ContentLength = static_cast<long long>(body.size());
  conn.WriteHeader(response);
  if (!head && !body.empty()) conn.WriteBytes(body.data(), body.size());
  conn.Flush();
}

// Is the peer, when it is on this machine, the server's own user or an
// allowed one? A peer whose socket no process holds any more (a client that
// sent and closed at once) or that cannot be found cannot be told from
// another user's and is refused; browsers and tools keep their socket until
// they have read the answer.
bool PeerAllowed(const TxQELHTTPServer::State& state, const sockaddr_storage& local, const sockaddr_storage& peer) {
  const TxQELPeer who = xQELLocalPeer(local, peer);
  if (who.Kind == TxQELPeer::Remote) return true;
  if (who.Kind != TxQELPeer::Owned) return false;
  if (who.Uid == ::geteuid()) return true;
  return std::find(state.allowedPeerUids.begin(), state.allowedPeerUids.end(), who.Uid) != state.allowedPeerUids.end();
}

constexpr std::string_view kOtherUserPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Forbidden</title></head><body>"
    "<h3>xQELServer: Forbidden</h3><h4>This catalog server belongs to another user of this computer.</h4>"
    "</body></html>";

// The requests of one connection, one after another while the client keeps
// it; what the closing connection may still drain.
DrainBound ServeRequests(const std::shared_ptr<TxQELHTTPServer::State>& state, int fd) {
  sockaddr_storage local{}, peer{};
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  len = sizeof peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentLowMark, sizeof kUnsentLowMark);
  Connection conn(fd, *state, AddressText(local), PortOf(local), AddressText(peer), PortOf(peer));
  const TxQELHTTPLimits& limits = state->limits;
  // Once per connection: its requests all come from the same socket.
  const bool peerAllowed = PeerAllowed(*state, local, peer);
  beast::flat_buffer buffer;
  bool first = true;

  try {
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->stopping) break;
      }
      DeadlineSocket& socket = conn.Socket();
      socket.ResetReceived();
      state->SetWaiting(fd, true);
      // A client that has not taken its earlier answers gets no further one
      // run (pipelined requests wait unread), so it cannot pile them up.
      if (socket.TakeOutputPending() && !socket.WaitOutputTaken()) break;
      // A new connection owes its first head at once; a kept one may idle
      // first. Either way the head must be complete soon after it began.
      const auto waitStart = Clock::now();
      const auto headTime = std::min(limits.HeadTimeout, limits.RequestTimeout);
      Clock::time_point firstByte = waitStart;
      Clock::time_point headDeadline =
          waitStart + (first ? std::min(limits.HeadTimeout, limits.IdleTimeout) : limits.IdleTimeout);
      socket.SetReadDeadline(headDeadline);
      socket.OnFirstByte = [&] {
        firstByte = Clock::now();
        headDeadline = std::min(headDeadline, firstByte + headTime);
        socket.SetReadDeadline(headDeadline);
      };
      if (buffer.size() > 0) {
        headDeadline = std::min(headDeadline, waitStart + headTime);
        socket.SetReadDeadline(headDeadline);
      }
      first = false;

      std::string line;
      if (!ReadRequestLine(conn, buffer, limits, line)) break;
      std::string original = line;
      try {
        if (state->preProcess) state->preProcess(line);
      } catch (...) {
        conn.WriteStatus(500);
        break;
      }
      // The rewritten line goes before what is left of the request.
      beast::flat_buffer rewritten;
      {
        std::string head = line + "\r\n";
        auto out = rewritten.prepare(head.size() + buffer.size());
        std::memcpy(out.data(), head.data(), head.size());
        std::memcpy(static_cast<char*>(out.data()) + head.size(), buffer.data().data(), buffer.size());
        rewritten.commit(head.size() + buffer.size());
        buffer.consume(buffer.size());
      }

      http::request_parser<http::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(line.size() + 2 + limits.MaxHeaderBytes, 0xFFFFFFFFu)));
      parser.body_limit(limits.MaxBodyBytes);
      beast::error_code ec;
      http::read_header(socket, rewritten, parser, ec);
      if (ec) {
        AnswerReadError(conn, ec);
        break;
      }
      state->SetWaiting(fd, false);
      if (!peerAllowed) {
        conn.WriteStatus(403, {}, kOtherUserPage);
        break;
      }
      if (int refusal = FramingRefusal(parser.get(), original)) {
        conn.WriteStatus(refusal);
        break;
      }
      socket.SetReadDeadline(firstByte + limits.RequestTimeout);
      if (xqel::IEquals(std::string(parser.get()[http::field::expect]), "100-continue")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        socket.WriteAll(kContinue, sizeof kContinue - 1);
      }
      if (!parser.is_done()) http::read(socket, rewritten, parser, ec);
      if (ec) {
        AnswerReadError(conn, ec, true);
        break;
      }
      // Bytes of a following request stay for the next round.
      buffer = std::move(rewritten);

      const auto& req = parser.get();
      conn.SetVersion(req.version());
      // Counted before anything is split, so a body of a million parameters
      // costs one pass over its bytes.
      {
        std::size_t count = xQELCountParameters(TargetQuery(std::string_view(req.target().data(), req.target().size())));
        if (IsFormBody(req)) count += xQELCountParameters(req.body());
        if (count > limits.MaxParameters) {
          conn.WriteStatus(413);
          break;
        }
      }
      bool keepAlive = req.keep_alive();
      conn.SetKeepAlive(keepAlive);
      THTTPRequestInfo request;
      FillRequest(request, req, line, original, conn);
      THTTPResponseInfo response;
      const bool head = req.method() == http::verb::head;

      if (req.method() == http::verb::get || req.method() == http::verb::post || head) {
        try {
          xqel::TxQELRequestScope scope(Clock::now() + limits.RequestTimeout, [fd] { return PeerHasGone(fd); });
          if (state->commandGet) state->commandGet(conn, request, response);
        } catch (...) {
          if (response.HeaderHasBeenWritten) break;
          response = THTTPResponseInfo();
          response.SetResponseNo(500);
          keepAlive = false;
          conn.SetKeepAlive(false);
        }
      } else {
        if (state->commandOther) state->commandOther(conn, request.Command, std::string(req.target()), request.Version);
        response.SetResponseNo(405);
        response.CustomHeaders.push_back("Allow: GET, POST, HEAD");
      }
      {
        std::lock_guard lock(state->mutex);
        if (state->stopping) {
          keepAlive = false;
          conn.SetKeepAlive(false);
        }
      }
      WriteResponse(conn, response, head);
      if (!keepAlive || !conn.KeepAlive()) break;
    }
  } catch (...) {
    // A broken or timed-out connection ends here; the others go on.
  }
  return conn.Drain();
}

// One connection. Everything its requests held is released before it stops
// counting as open, so no count of open connections hides memory in use.
void Serve(std::shared_ptr<TxQELHTTPServer::State> state, int fd, std::uint64_t serial) {
  LingeringClose(fd, ServeRequests(state, fd));
  {
    std::lock_guard lock(state->mutex);
    state->Erase(fd);
    state->ended.push_back(serial);
  }
  ::close(fd);
  state->cv.notify_all();
}

void AcceptLoop(std::shared_ptr<TxQELHTTPServer::State> state) {
  std::vector<pollfd> fds;
  fds.push_back({state->wakeFd, POLLIN, 0});
  for (int l : state->listeners) fds.push_back({l, POLLIN, 0});
  for (;;) {
    for (auto& p : fds) p.revents = 0;
    int r = ::poll(fds.data(), fds.size(), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    state->Reap();
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::unique_lock lock(state->mutex);
      if (!state->stopping && state->connections.size() - state->evicted >= state->limits.MaxConnections) {
        // The connection that has waited longest for its request head makes
        // room, so slow clients cannot keep others out.
        auto oldest = state->connections.end();
        for (auto it = state->connections.begin(); it != state->connections.end(); ++it)
          if (it->second.forHead && (oldest == state->connections.end() || it->second.since < oldest->second.since))
            oldest = it;
        if (oldest != state->connections.end()) {
          ::shutdown(oldest->first, SHUT_RDWR);
          // Its thread ends soon; until then it counts for nothing.
          oldest->second.forHead = false;
          oldest->second.evicted = true;
          ++state->evicted;
        }
      }
      if (state->stopping || state->connections.size() - state->evicted >= state->limits.MaxConnections) {
        lock.unlock();
        ::close(fd);
        continue;
      }
      state->connections.emplace(fd, TxQELHTTPServer::State::Waiting{});
      const std::uint64_t serial = state->nextSerial++;
      try {
        state->threads.emplace(serial, std::thread(Serve, state, fd, serial));
      } catch (const std::system_error&) {
        state->Erase(fd);
        ::close(fd);
      }
    }
  }
}

int BindOne(TxQELHTTPBinding& b) {
  // A port the 16 bits cannot hold would be bound as another one.
  if (b.Port < 0 || b.Port > 65535)
    throw EHTTPBindError(EHTTPBindError::Reason::InvalidPort, "Invalid port " + std::to_string(b.Port));
  std::string ip = b.IP.empty() ? std::string("0.0.0.0") : b.IP;
  sockaddr_storage sa{};
  socklen_t salen = 0;
  int family = AF_INET;
  if (ip.find(':') != std::string::npos) {
    family = AF_INET6;
    auto& s6 = reinterpret_cast<sockaddr_in6&>(sa);
    s6.sin6_family = AF_INET6;
    s6.sin6_port = htons(static_cast<uint16_t>(b.Port));
    if (::inet_pton(AF_INET6, ip.c_str(), &s6.sin6_addr) != 1)
      throw EHTTPBindError(EHTTPBindError::Reason::InvalidAddress, "Invalid bind address " + ip);
    salen = sizeof s6;
  } else {
    auto& s4 = reinterpret_cast<sockaddr_in&>(sa);
    s4.sin_family = AF_INET;
    s4.sin_port = htons(static_cast<uint16_t>(b.Port));
    if (::inet_pton(AF_INET, ip.c_str(), &s4.sin_addr) != 1)
      throw EHTTPBindError(EHTTPBindError::Reason::InvalidAddress, "Invalid bind address " + ip);
    salen = sizeof s4;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("Could not create socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), salen) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EADDRINUSE)
      throw EHTTPBindError(EHTTPBindError::Reason::PortInUse, "Could not bind socket. Address and port are already in use.");
    if (err == EADDRNOTAVAIL)
      throw EHTTPBindError(EHTTPBindError::Reason::InvalidAddress, "Could not bind socket: " + std::string(std::strerror(err)));
    throw EHTTPBindError(EHTTPBindError::Reason::Other, std::string("Could not bind socket: ") + std::strerror(err));
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    throw std::runtime_error(std::string("Could not listen: ") + std::strerror(err));
  }
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
  b.Port = PortOf(bound);
  return fd;
}

}  // namespace

TxQELHTTPServer::TxQELHTTPServer() = default;

TxQELHTTPServer::~TxQELHTTPServer() { Close(); }

bool TxQELHTTPServer::Active() const {
  std::lock_guard lock(mutex_);
  return state_ != nullptr;
}

std::size_t TxQELHTTPServer::ConnectionCount() const {
  std::shared_ptr<State> s;
  {
    std::lock_guard lock(mutex_);
    s = state_;
  }
  if (!s) return 0;
  std::lock_guard lock(s->mutex);
  return s->connections.size();
}

bool TxQELHTTPServer::WaitConnectionsEnded(std::chrono::milliseconds limit) {
  std::shared_ptr<State> s;
  {
    std::lock_guard lock(mutex_);
    s = state_;
  }
  if (!s) return true;
  {
    std::unique_lock lock(s->mutex);
    if (!s->cv.wait_for(lock, limit, [&] { return s->connections.empty(); })) return false;
  }
  s->Reap();
  return true;
}

void TxQELHTTPServer::SetActive(bool active) {
  if (active) Open();
  else Close();
}

void TxQELHTTPServer::Open() {
  {
    std::lock_guard lock(mutex_);
    if (state_) return;
  }
  auto state = std::make_shared<State>();
  state->serverSoftware = ServerSoftware;
  state->limits = Limits;
  state->allowedPeerUids = AllowedPeerUids;
  state->terminateWait = TerminateWaitTime;
  state->preProcess = OnPreProcessHeaders;
  state->commandGet = OnCommandGet;
  state->commandOther = OnCommandOther;
  if (Bindings.empty()) Bindings.push_back({"", DefaultPort});
  try {
    for (auto& b : Bindings) state->listeners.push_back(BindOne(b));
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (state->wakeFd < 0) throw std::runtime_error("Could not create the stop event.");
  } catch (...) {
    for (int fd : state->listeners) ::close(fd);
    if (state->wakeFd >= 0) ::close(state->wakeFd);
    throw;
  }
  state->acceptThread = std::thread(AcceptLoop, state);
  {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  if (OnAfterBind) OnAfterBind();
}

namespace {

// Stops accepting and ends the connections that wait for a request head;
// requests being read or served run on. Once per opened server.
void StopAccepting(TxQELHTTPServer::State& state) {
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
    if (state.acceptClosed) return;
    state.acceptClosed = true;
  }
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(state.wakeFd, &one, sizeof one);
  if (state.acceptThread.joinable()) state.acceptThread.join();
  for (int fd : state.listeners) ::close(fd);
  ::close(state.wakeFd);
  std::lock_guard lock(state.mutex);
  // Only connections idle between requests hear of the end: a request being
  // served must not take it for a client that left (it would answer nothing).
  for (const auto& [fd, waiting] : state.connections)
    if (waiting.forHead) ::shutdown(fd, SHUT_RD);
}

}  // namespace

void TxQELHTTPServer::BeginClose() {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mutex_);
    state = state_;
  }
  if (state) StopAccepting(*state);
}

void TxQELHTTPServer::Close() {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(mutex_);
    state.swap(state_);
  }
  if (!state) return;
  StopAccepting(*state);
  std::unique_lock lock(state->mutex);
  // Running requests may finish and answer; what is left then is cut.
  for (const auto& [fd, waiting] : state->connections)
    if (waiting.forHead) ::shutdown(fd, SHUT_RD);
  state->cv.wait_for(lock, state->terminateWait, [&] { return state->connections.empty(); });
  for (const auto& [fd, waiting] : state->connections) ::shutdown(fd, SHUT_RDWR);
  lock.unlock();
  state->Reap();
}

bool xQELIsLoopbackAddress(const std::string& ip) {
  in_addr a4{};
  if (::inet_pton(AF_INET, ip.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (::inet_pton(AF_INET6, ip.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a6)) return a6.s6_addr[12] == 127;
  }
  return false;
}
