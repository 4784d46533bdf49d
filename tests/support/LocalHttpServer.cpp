/*
 * Runs a small HTTP/1.1 server on the loopback address whose answers come from a handler given by
 * the test, including answers that stall, trickle, break off or never come. One thread accepts
 * connections and starts a further thread for each, which reads requests, records them, calls the
 * handler and sends what it returned. The mutex guards the recorded requests, the open descriptors
 * and the thread list. Stop wakes the blocked threads by shutting their sockets down and then
 * joins them.
 */
#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "framework/Text.h"

namespace xqel::test {

// send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// connection closed by the peer into a false result, where a SIGPIPE would end the test program.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Port 0 lets the system pick a free port, which LocalPort then reads back. The socket is bound
// but not yet listening, and the caller owns the descriptor.
int BindLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  return fd;
}

int LocalPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Names compare without regard to case and the first match wins. A missing header and an empty one
// both give an empty text; HasHeader tells them apart.
std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (IEquals(n, name)) return v;
  }
  return {};
}

bool HttpRequest::HasHeader(std::string_view name) const {
  for (const auto& h : headers) {
    if (IEquals(h.first, name)) return true;
  }
  return false;
}

// The port was free a moment ago and nothing listens on it now, so a connect is expected to be
// refused. Nothing reserves it afterwards.
int UnusedLoopbackPort() {
  int fd = BindLoopback(0);
  int port = LocalPort(fd);
  ::close(fd);
  return port;
}

HungConnectPort::HungConnectPort() {
  listenFd_ = BindLoopback(0);
  // A queue of one that nobody accepts from: once it is full, the kernel drops
  // every further handshake, so a client's connect waits without an answer.
  if (::listen(listenFd_, 0) != 0) throw std::runtime_error("listen failed");
  port_ = LocalPort(listenFd_);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, because a connect to the full queue would otherwise hang this constructor too.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    fillers_.push_back(fd);
  }
  // Give the handshakes of the queue time to complete.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

HungConnectPort::~HungConnectPort() {
  for (int fd : fillers_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

LocalHttpServer::LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = BindLoopback(0);
  if (::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("listen failed");
  }
  port_ = LocalPort(listenFd_);
  // Started last, since the loop uses the listening socket at once.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() { Stop(); }

void LocalHttpServer::Stop() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listenFd_, SHUT_RDWR);
  {
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  // The flag was set before the mutex was taken above, so a thread in WaitUntilStopped has either
  // seen it or is already waiting. The wake-up cannot fall between its check and its wait.
  stopped_.notify_all();
  // Joined before the thread list is taken, so no new connection thread can be added afterwards.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  // Joined without the mutex, because each Serve takes it once more before it ends.
  for (auto& t : threads) t.join();
  ::close(listenFd_);
}

std::string LocalHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::size_t LocalHttpServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::vector<HttpRequest> LocalHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LocalHttpServer::AcceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    // Checked again under the mutex: a connection accepted after Stop went through the list would
    // never be shut down, and its thread would block the join.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Holds a stalled answer open until the server stops. The wait releases the mutex, so other
// connections go on meanwhile.
bool LocalHttpServer::WaitUntilStopped() {
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return stopping_.load(); });
  return false;
}

// Serves one connection until the peer closes, the answer asks for a close or the server stops.
// Bytes beyond the current request stay in the buffer and begin the next one.
void LocalHttpServer::Serve(int fd) {
  std::string buffer;
  char chunk[65536];
  auto readMore = [&]() {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  bool open = true;
  while (open && !stopping_) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    HttpRequest req;
    std::vector<std::string> lines = Split(std::string_view(buffer).substr(0, end), "\r\n");
    std::vector<std::string> first = Split(lines[0], " ");
    req.method = first.size() > 0 ? first[0] : "";
    req.target = first.size() > 1 ? first[1] : "";
    for (std::size_t i = 1; i < lines.size(); ++i) {
      auto colon = lines[i].find(':');
      if (colon != std::string::npos) req.headers.emplace_back(Trim(lines[i].substr(0, colon)), Trim(lines[i].substr(colon + 1)));
    }
    buffer.erase(0, end + 4);
    // A request without Content-Length counts as having no body.
    auto length = static_cast<std::size_t>(StrToIntDef(req.Header("Content-Length"), 0));
    while (buffer.size() < length) {
      if (!readMore()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    {
      // Recorded before the handler runs, so a client that has its answer finds the request
      // counted. The mutex is released first, so a slow handler holds up no other connection.
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
    }

    HttpResponse res = handler_(req);
    if (res.dropWithoutAnswer) break;
    if (res.stallBeforeHeaders) {
      WaitUntilStopped();
      break;
    }
    // Waits in steps of 20 ms so that Stop is noticed soon. The delay is rounded up to whole
    // steps: 50 ms takes three, so 60 ms.
    for (int waited = 0; waited < res.delayMs && !stopping_; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
    bool hasLength = false;
    for (const auto& [n, v] : res.headers) {
      if (IEquals(n, "Content-Length")) hasLength = true;
      head += n + ": " + v + "\r\n";
    }
    for (const std::string& line : res.rawHeaderLines) head += line + "\r\n";
    // A length set by the handler is kept, even one that differs from the body, which lets a test
    // announce more than it sends.
    if (!hasLength && req.method != "HEAD") head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    if (res.close) head += "Connection: close\r\n";
    head += "\r\n";
    if (!SendAll(fd, head)) break;
    if (res.stallAfterHeaders) {
      SendAll(fd, std::string_view(res.body).substr(0, res.stallAfterBytes));
      WaitUntilStopped();
      break;
    }
    if (res.resetAfterBytes) {
      // The number of bytes sent before the reset comes from stallAfterBytes, as for a stall.
      SendAll(fd, std::string_view(res.body).substr(0, res.stallAfterBytes));
      // Closed with a linger of 0: the peer gets a reset, not an end of the answer.
      const struct linger abort {1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      break;
    }
    if (res.trickleMs > 0) {
      bool sent = true;
      for (std::size_t i = 0; sent && i < res.body.size() && !stopping_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(res.trickleMs));
        sent = SendAll(fd, std::string_view(res.body).substr(i, 1));
      }
      if (!sent) break;
    } else if (req.method != "HEAD" && !SendAll(fd, res.body)) {
      break;
    }
    if (res.close) break;
  }
  // Closing and removing happen under one lock, so Stop never shuts down a descriptor number that
  // the system has already given to something else.
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  std::erase(connections_, fd);
}

}  // namespace xqel::test
