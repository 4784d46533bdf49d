// A small HTTP client over a plain socket for the listener tests: it can send
// any bytes (also broken or partial requests) and read the answers.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xqel::test {

struct HttpReply {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(const std::string& name) const;  // case-insensitive; empty when missing
};

class HttpClient {
 public:
  explicit HttpClient(int port);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // Sends bytes; false when the server has closed the connection.
  bool Send(const std::string& bytes);
  void ShutdownWrite();
  // Bytes that have arrived and wait unread.
  std::size_t Unread() const;
  // Reads one answer (framed by Content-Length; no body after HEAD). False on
  // a closed connection or after timeoutMs.
  bool Read(HttpReply& reply, bool head = false, int timeoutMs = 5000);
  // True when the server closes the connection within timeoutMs (bytes that
  // arrive before are dropped).
  bool WaitClosed(int timeoutMs);

 private:
  bool Fill(int timeoutMs);
  int fd_ = -1;
  std::string buffer_;
};

// One request on its own connection ("Connection: close"), to the Host
// "127.0.0.1:<port>" unless the headers name another; its answer is waited
// for timeoutMs at most.
HttpReply HttpRequest(int port, const std::string& method, const std::string& target,
                      const std::vector<std::string>& headers = {}, const std::string& body = {},
                      int timeoutMs = 5000);

// The status of one GET of target sent from a child process that became the
// given user (setgid and setuid after fork; the caller must be root); -1 when
// the child could not become that user or got no answer.
int StatusAsUser(int port, const std::string& user, const std::string& target);
// From a child process that became the given user (the caller must be root):
// count connections of their own, each sending request and closed at once,
// its answer unread. The number that sent it; -1 when the child could not
// become that user.
int SendAndCloseAsUser(int port, const std::string& user, const std::string& request, int count);

// True when nothing accepts connections on the port any more.
bool PortRefuses(int port);

// A loopback port nobody listens on right now.
int FreePort();

}  // namespace xqel::test
