// The server's helper program runs under the socket emulation when the
// library is installed and switched on, and still reaches the server's own
// listener, which takes no part in the emulation.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "framework/Folders.h"
#include "server/lifecycle/JavaHelper.h"
#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

namespace {

// Puts a zero byte after each input byte, so "<" becomes 3C 00. This is right for ASCII only: a
// multi-byte UTF-8 character would turn into several wrong units.
std::string Utf16(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// A plain listener of this (unmanaged) process that answers "world" to
// "hello", once.
class RealListener {
 public:
  RealListener() {
    // Close-on-exec keeps the listener's descriptor out of the helper program that the test
    // starts.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still zero here, so the system picks a free one; it is read back below for
    // Port().
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, once the descriptor listens and the port is known. A client that connects
    // before accept() waits in the backlog.
    thread_ = std::thread([this] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 30000) != 1) return;
      int c = ::accept(fd_, nullptr, nullptr);
      char buf[5];
      std::size_t got = 0;
      // TCP may deliver the five bytes in pieces: "he" then "llo" takes got from 0 to 2 to 5. An
      // early end or an error leaves it short, and no answer is sent.
      while (got < sizeof buf) {
        ssize_t n = ::recv(c, buf + got, sizeof buf - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got == sizeof buf && std::string(buf, got) == "hello") ::send(c, "world", 5, MSG_NOSIGNAL);
      ::close(c);
    });
  }
  // The shutdown wakes a thread still in poll(), so join() need not wait out the 30 seconds.
  // Closing comes after the join, so the thread never uses a descriptor number that was given
  // away.
  ~RealListener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

struct HelperCase {
  const char* What;
  bool Installed;
  const char* Settings;  // WS2_32.xQEL beside the library; null: none
  // Switches nothing on: it only picks the last word of the helper's command line, "preloaded" or
  // "plain".
  bool Preloaded;
};

TEST(SocketsHelperStartTest, TheHelperRunsUnderTheInstalledLibraryAndReachesTheServersListener) {
  const HelperCase cases[] = {
      {"installed, no settings file", true, nullptr, true},
      {"installed and switched on", true, R"(<Enabled Value="1"/>)", true},
      {"installed but switched off", true, R"(<Enabled Value="0"/>)", false},
      {"not installed", false, nullptr, false},
  };
#ifdef XQEL_SOCKETS_SANITIZED
  ::setenv("ASAN_OPTIONS", (std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                            ":verify_asan_link_order=0").c_str(), 1);
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Fresh for each case, so no library or settings file is left over from the case before.
    xqel::test::TempInstallation installation;
    const std::string runtime = installation.Path("run");
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XQEL_RUNTIME_DIR", runtime.c_str(), 1);
    if (c.Installed) std::filesystem::copy_file(XQEL_SOCKETS_LIBRARY, installation.Path("libxqelws2_32.so"));
    if (c.Settings) installation.WriteFile("WS2_32.xQEL", Utf16(std::string("<Settings>") + c.Settings + "</Settings>"));
    xqel::SetInstallation(installation.Root());

    RealListener server;
    // Declared before the helper, whose callback holds a reference to it, and so destroyed after
    // it.
    std::string log;
    xqel::TxQELJavaProcessHelper helper([&log](const std::string& text) { log += text + "\n"; });
    const std::string command = std::string(XQEL_SOCKETS_PEER) + " helper-connects " + std::to_string(server.Port()) +
                                (c.Preloaded ? " preloaded" : " plain");
    std::string detail;
    EXPECT_TRUE(helper.Start(command, "READY", true, true, "FAILED", detail)) << log;
    EXPECT_EQ(detail, "") << log;
    helper.Stop();
    ::unsetenv("XQEL_RUNTIME_DIR");
  }
}

}  // namespace
