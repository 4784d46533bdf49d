// A small HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: a free
// port, one thread per connection, keep-alive, and a handler that decides
// each answer. Answers can stall (send nothing more until the server stops)
// to test time-outs. Every request is recorded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace xqel::test {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: "/path?query", or an absolute URL to a proxy
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (any case), or empty.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  // Header lines sent as written, after the headers (a name in any case,
  // no blank after the colon).
  std::vector<std::string> rawHeaderLines;
  std::string body;
  bool close = false;
  // Send nothing at all, or only the headers and the first stallAfterBytes
  // bytes of the body, then wait until the server stops.
  bool stallBeforeHeaders = false;
  // Read the request, then close the connection without a word.
  bool dropWithoutAnswer = false;
  // Send the body a byte at a time, this many milliseconds apart.
  int trickleMs = 0;
  // Answer only after this many milliseconds (a slow but sure peer).
  int delayMs = 0;
  bool stallAfterHeaders = false;
  std::size_t stallAfterBytes = 0;
  // Send the headers and the first stallAfterBytes bytes of the body, then
  // reset the connection (a peer that broke off in the middle of its answer).
  bool resetAfterBytes = false;
};

class LocalHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  explicit LocalHttpServer(Handler handler);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url(std::string_view path = "/") const;
  std::size_t RequestCount() const;
  std::vector<HttpRequest> Requests() const;
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool WaitUntilStopped();

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::vector<HttpRequest> requests_;
  std::thread acceptThread_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int UnusedLoopbackPort();

// A port on 127.0.0.1 whose connects hang: a listener with a full queue that
// accepts nobody. Kept while the object lives.
class HungConnectPort {
 public:
  HungConnectPort();
  ~HungConnectPort();
  HungConnectPort(const HungConnectPort&) = delete;
  HungConnectPort& operator=(const HungConnectPort&) = delete;
  int Port() const { return port_; }
  std::string Url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Socket pieces the loopback test servers share: writing all of data (false
// when the peer is gone), a socket bound to 127.0.0.1 (port 0: a free one)
// and the port a socket is bound to.
bool SendAll(int fd, std::string_view data);
int BindLoopback(int port);
int LocalPort(int fd);

}  // namespace xqel::test
