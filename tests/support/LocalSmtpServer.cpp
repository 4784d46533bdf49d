/*
 * Plays the server side of SMTP on a loopback socket and reads back the mails it took. The
 * constructor listens and starts one thread, which takes clients one after another through Serve;
 * that answers command by command and stores each message under mutex_ before it confirms. Tests
 * steer it through atomic members, and Stop wakes the blocked socket calls, then joins the thread.
 * The SmtpMessage methods parse the raw Data anew at each call and share no state with the server.
 */
#include "tests/support/LocalSmtpServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "framework/Text.h"
#include "tests/support/LocalHttpServer.h"

namespace xqel::test {

namespace {

// Reads one line (without CR LF) from the connection; false at its end.
bool ReadLine(int fd, std::string& buffer, std::string& line) {
  // Bytes received beyond the first CR LF stay in buffer, so one buffer has to serve the whole
  // connection: a client may send several lines at once.
  for (;;) {
    std::size_t end = buffer.find("\r\n");
    if (end != std::string::npos) {
      line = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      return true;
    }
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Address(const std::string& argument) {
  std::size_t open = argument.find('<'), close = argument.find('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return Trim(argument);
  return argument.substr(open + 1, close - open - 1);
}

}  // namespace

std::string Base64Decode(std::string_view text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Only the lowest bits of value are still unread; older ones fall off its top. "TWE=" brings 19,
  // 22 and 4: after 12 bits 'M' goes out and 4 bits stay, after the next 6 'a' goes out and the
  // last 2 are dropped.
  unsigned value = 0;
  int bits = 0;
  for (char ch : text) {
    std::size_t i = kAlphabet.find(ch);
    if (i == std::string::npos) continue;  // line breaks and padding
    value = (value << 6) | static_cast<unsigned>(i);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

std::string SmtpMessage::Header(std::string_view name) const {
  std::size_t headerEnd = Data.find("\r\n\r\n");
  std::string head = Data.substr(0, headerEnd);
  std::string unfolded = JStringReplaceW(JStringReplaceW(head, "\r\n ", " "), "\r\n\t", " ");
  for (const auto& line : Split(unfolded, "\r\n")) {
    std::size_t colon = line.find(':');
    if (colon != std::string::npos && IEquals(line.substr(0, colon), name)) return Trim(line.substr(colon + 1));
  }
  return {};
}

std::string SmtpMessage::Subject() const {
  std::string raw = Header("Subject"), out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t start = raw.find("=?UTF-8?B?", pos);
    if (start == std::string::npos) {
      out += raw.substr(pos);
      return out;
    }
    std::string between = raw.substr(pos, start - pos);
    if (!Trim(between).empty()) out += between;  // blanks between encoded words vanish
    std::size_t end = raw.find("?=", start + 10);
    // Without an end mark the rest counts as the encoded word; the min below then keeps pos within
    // raw, as substr throws beyond its size.
    if (end == std::string::npos) end = raw.size();
    out += Base64Decode(raw.substr(start + 10, end - start - 10));
    pos = std::min(raw.size(), end + 2);
  }
}

std::string SmtpMessage::Body() const {
  std::size_t headerEnd = Data.find("\r\n\r\n");
  std::string body = headerEnd == std::string::npos ? std::string() : Data.substr(headerEnd + 4);
  return IEquals(Header("Content-Transfer-Encoding"), "base64") ? Base64Decode(body) : body;
}

LocalSmtpServer::LocalSmtpServer() {
  listenFd_ = BindLoopback(0);
  if (::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("listen failed");
  }
  port_ = LocalPort(listenFd_);
  thread_ = std::thread([this] { AcceptLoop(); });
}

LocalSmtpServer::~LocalSmtpServer() { Stop(); }

void LocalSmtpServer::Stop() {
  // stopping_ is set before current_ is read, and AcceptLoop sets current_ before Serve tests
  // stopping_: so either the client's socket is shut down here or Serve sees the flag. A second
  // call, as from the destructor, does nothing.
  if (stopping_.exchange(true)) return;
  ::shutdown(listenFd_, SHUT_RDWR);
  int fd = current_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
}

std::vector<SmtpMessage> LocalSmtpServer::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void LocalSmtpServer::AcceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    current_ = fd;
    Serve(fd);
    current_ = -1;
    ::close(fd);
  }
}

void LocalSmtpServer::HoldUntilClosed(int fd) {
  char chunk[4096];
  while (!stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1 && ::recv(fd, chunk, sizeof chunk, 0) <= 0) return;
  }
}

void LocalSmtpServer::Serve(int fd) {
  std::string buffer, line;
  SmtpMessage message;
  bool refuseThis = false;
  // Read once: a new kind of stall set during a connection counts from the next one.
  const Stall stall = stall_;
  if (stall == Stall::Greeting) return HoldUntilClosed(fd);
  auto send = [&](std::string_view reply) {
    // Sleeps in steps of 50 ms to notice Stop, so the delay is rounded up: 120 takes three steps.
    for (int waited = 0; stall == Stall::EveryAnswer && waited < delayMs_ && !stopping_; waited += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return SendAll(fd, reply);
  };
  if (!send("220 localhost test ESMTP\r\n")) return;
  while (!stopping_ && ReadLine(fd, buffer, line)) {
    std::string verb = AsciiUpper(line.substr(0, line.find(' ')));
    std::string argument = line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
    std::string reply = "250 OK\r\n";
    if (verb == "EHLO") {
      reply = "250-localhost\r\n250-8BITMIME\r\n250 SIZE 10485760\r\n";
    } else if (verb == "MAIL") {
      message = SmtpMessage();
      message.From = Address(argument);
      refuseThis = refuseEverySecond_ && ++mails_ % 2 == 0;
    } else if (verb == "RCPT") {
      if (refuse_ || refuseThis) reply = "550 no such mailbox\r\n";
      else message.Recipients.push_back(Address(argument));
    } else if (verb == "DATA") {
      if (!send("354 go ahead\r\n")) return;
      // The client doubles a leading dot, so "..x" is stored as ".x"; only a bare "." ends the
      // message.
      std::string data;
      while (ReadLine(fd, buffer, line) && line != ".") data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
      message.Data = data;
      {
        // Recorded before any confirmation, so a client that has its 250 finds the mail in
        // Messages().
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
      }
      if (stall == Stall::Confirmation) return HoldUntilClosed(fd);
      if (stall == Stall::LateConfirmation) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_);
        while (std::chrono::steady_clock::now() < until && !stopping_)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!SendAll(fd, "250 OK queued\r\n")) return;
        // The answer to QUIT never comes.
        return HoldUntilClosed(fd);
      }
    } else if (verb == "QUIT") {
      send("221 bye\r\n");
      return;
    } else if (verb != "HELO" && verb != "RSET" && verb != "NOOP") {
      reply = "502 not implemented\r\n";
    }
    if (!send(reply)) return;
  }
}

}  // namespace xqel::test
