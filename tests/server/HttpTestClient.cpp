/*
 * Implements the test client on blocking IPv4 loopback sockets, with poll keeping the time limits.
 * Fill is the one place that adds received bytes to buffer_; Read cuts one answer off its front
 * and leaves the rest, so several answers can be read from one connection. HttpRequest wraps a
 * client for a single exchange, and the AsUser functions run such exchanges in a forked child
 * under another account.
 */
#include "tests/server/HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "framework/Text.h"

namespace xqel::test {

std::string HttpReply::Header(const std::string& name) const {
  // The first match wins when a header is repeated.
  for (const auto& [n, v] : headers)
    if (IEquals(n, name)) return v;
  return {};
}

HttpClient::HttpClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd_);
    // Marks the client as not connected and keeps the destructor from closing the descriptor a
    // second time.
    fd_ = -1;
  }
}

HttpClient::~HttpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool HttpClient::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing to a
    // connection the server has closed would raise SIGPIPE and by default end the test process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Ends only the sending side: the server sees the end of input, while its answer can still be
// read.
void HttpClient::ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

std::size_t HttpClient::Unread() const {
  int queued = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &queued) != 0) queued = 0;
  // Adds what Fill has already taken in to what the kernel still holds for the socket.
  return buffer_.size() + static_cast<std::size_t>(queued);
}

bool HttpClient::Fill(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  // poll ignores a negative descriptor, so on an unconnected client this waits out the whole time
  // and then fails.
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool HttpClient::Read(HttpReply& reply, bool head, int timeoutMs) {
  reply = HttpReply();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // All waits of one Read share the deadline. It stops at 0 because poll takes a negative time as
  // no limit.
  auto left = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  };
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!Fill(left())) return false;
  std::string headText = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  auto lines = Split(headText, "\r\n");
  const std::string& status = lines[0];
  std::size_t sp = status.find(' ');
  // For "HTTP/1.1 404 Not Found" sp is 8 and sp2 is 12, which gives status 404 and the reason "Not
  // Found".
  reply.status = std::atoi(status.c_str() + sp + 1);
  std::size_t sp2 = status.find(' ', sp + 1);
  reply.reason = sp2 == std::string::npos ? std::string() : status.substr(sp2 + 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    reply.headers.emplace_back(lines[i].substr(0, colon), Trim(lines[i].substr(colon + 1)));
  }
  // An interim 100 has no body; the real answer follows on the same connection and gets only the
  // time that is left.
  if (reply.status == 100) return Read(reply, head, left());
  // An answer to HEAD may state a length but sends no body, so waiting for one would run into the
  // time-out.
  std::size_t length = head ? 0 : static_cast<std::size_t>(StrToIntDef(reply.Header("Content-Length"), 0));
  while (buffer_.size() < length)
    if (!Fill(left())) return false;
  reply.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return true;
}

bool HttpClient::WaitClosed(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // An orderly end (0) and a reset (-1) both count as closed.
    if (n <= 0) return true;
  }
}

HttpReply HttpRequest(int port, const std::string& method, const std::string& target,
                      const std::vector<std::string>& headers, const std::string& body, int timeoutMs) {
  HttpClient client(port);
  // The listener's own host and port, unless the test names another Host.
  bool named = false;
  for (const auto& h : headers) named = named || xqel::IStartsWith(h, "Host:");
  std::string raw = method + " " + target + " HTTP/1.1\r\n";
  if (!named) raw += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  raw += "Connection: close\r\n";
  for (const auto& h : headers) raw += h + "\r\n";
  if (!body.empty() || method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n" + body;
  HttpReply reply;
  // The status stays 0 when no full header arrives. If only the body falls short, status and
  // headers are set but the body is empty.
  if (client.Send(raw)) client.Read(reply, method == "HEAD", timeoutMs);
  return reply;
}

namespace {

// work's result, run in a child process that became the given user (setgid
// and setuid after fork; the caller must be root); -1 when the child could
// not become that user. Sockets work makes belong to that user.
int AsUser(const std::string& user, const std::function<int()>& work) {
  const passwd* account = ::getpwnam(user.c_str());
  if (!account) return -1;
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    int result = -1;
    // Groups and gid have to go first, while the child is still root: after setuid it may no
    // longer change them.
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::getuid() == uid) result = work();
    [[maybe_unused]] ssize_t n = ::write(pipe[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(pipe[1]);
  int result = -1;
  if (child > 0) {
    // The parent has closed its own write end, so a child that dies without reporting ends this
    // read with too few bytes and gives -1 instead of a hang.
    if (::read(pipe[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = -1;
    ::waitpid(child, nullptr, 0);
  }
  ::close(pipe[0]);
  return result;
}

}  // namespace

int StatusAsUser(int port, const std::string& user, const std::string& target) {
  return AsUser(user, [&] { return HttpRequest(port, "GET", target).status; });
}

int SendAndCloseAsUser(int port, const std::string& user, const std::string& request, int count) {
  return AsUser(user, [&] {
    int sent = 0;
    for (int i = 0; i < count; ++i) {
      HttpClient client(port);
      if (client.Connected() && client.Send(request)) ++sent;
    }
    return sent;
  });
}

bool PortRefuses(int port) {
  HttpClient client(port);
  return !client.Connected();
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  // sin_port was left 0, so bind let the kernel choose a port; getsockname fetches which one.
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

}  // namespace xqel::test
