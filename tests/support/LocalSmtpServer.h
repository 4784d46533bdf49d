// A small SMTP server on 127.0.0.1 for tests of mail senders: a free port,
// one connection at a time, no TLS; every message handed over is recorded
// with its envelope. It can refuse recipients to test failed sending.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace xqel::test {

struct SmtpMessage {
  std::string From;                     // the envelope sender
  std::vector<std::string> Recipients;  // the envelope recipients
  std::string Data;                     // the message as sent, dot-stuffing removed
  // A header of the message (first of that name, any case), unfolded.
  std::string Header(std::string_view name) const;
  // The subject with encoded words of UTF-8 decoded.
  std::string Subject() const;
  // The body, base64 decoded when the message says so.
  std::string Body() const;
};

class LocalSmtpServer {
 public:
  LocalSmtpServer();
  ~LocalSmtpServer();
  LocalSmtpServer(const LocalSmtpServer&) = delete;
  LocalSmtpServer& operator=(const LocalSmtpServer&) = delete;

  int Port() const { return port_; }
  std::vector<SmtpMessage> Messages() const;
  // Every RCPT is answered 550 from now on.
  void RefuseRecipients(bool refuse) { refuse_ = refuse; }
  // From now on the recipients of every second mail (the second, fourth ...
  // MAIL since this call) are answered 550, the others accepted.
  void RefuseEverySecondMail(bool refuse) {
    mails_ = 0;
    refuseEverySecond_ = refuse;
  }
  // How the server holds its client up from now on: no greeting at all, each
  // answer delayMs late, or the message taken (and recorded) but never
  // confirmed, or confirmed delayMs after its end and the closing QUIT never
  // answered. A held client is kept until it closes or the server stops.
  enum class Stall { None, Greeting, EveryAnswer, Confirmation, LateConfirmation };
  void SetStall(Stall stall, int delayMs = 0) {
    delayMs_ = delayMs;
    stall_ = stall;
  }
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd);
  void HoldUntilClosed(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> refuse_{false};
  std::atomic<bool> refuseEverySecond_{false};
  std::atomic<int> mails_{0};
  std::atomic<Stall> stall_{Stall::None};
  std::atomic<int> delayMs_{0};
  std::atomic<int> current_{-1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SmtpMessage> messages_;
};

std::string Base64Decode(std::string_view text);

}  // namespace xqel::test
