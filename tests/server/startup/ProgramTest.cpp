#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Programs.h"
#include "platform/Window.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"

namespace platform = xqel::platform;
using xqel::test::ChildProcess;

namespace {

// The real program on a throw-away installation.
class ProgramTest : public xqel::test::ServerFixture {
 protected:
  std::unique_ptr<ChildProcess> StartServer(const std::string& log, std::vector<std::string> args = {},
                                            const std::string& installation = {}) {
    auto env = ChildEnvironment();
    if (!installation.empty()) env["XQEL_INSTALLATION"] = installation;
    args.insert(args.begin(), XQEL_SERVER_PROGRAM);
    return std::make_unique<ChildProcess>(args, env, installation_.Path(log));
  }
  // Serves this thread's windows while waiting.
  static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      if (done()) return true;
      platform::ProcessMessages(20);
    }
    return done();
  }
  static bool Terminate() {
    return platform::PostMessage(platform::kServerWindowName,
                                 platform::RegisterWindowMessage("WM_xQELServerTerminateMessage"));
  }
  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  // No browser program here: the server starts none, so no watchdog waits for one.
  void WriteRunnable(const std::string& more = {}) {
    WriteInstallation("<EnableLogging>1</EnableLogging><StartBrowser>-1</StartBrowser>" + TablesSetting() + more);
  }
  // What a run left in the runtime folder.
  std::vector<std::string> RuntimeLeftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(runtime_)) names.push_back(e.path().filename().string());
    return names;
  }
};

// A socket listening on a free loopback port for as long as it lives.
struct BusyPort {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  BusyPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~BusyPort() { ::close(fd); }
};

TEST_F(ProgramTest, SecondStartTellsTheBrowserAndEndsQuietly) {
  WriteRunnable();
  auto first = StartServer("first.log");
  ASSERT_TRUE(WaitFor([] { return platform::WindowExists(platform::kServerWindowName); })) << first->Output();

  int activations = 0;
  platform::Window browser(platform::kBrowserWindowName, [&](const platform::WindowMessage& m)
                                                             -> std::optional<std::int64_t> {
    if (m.Id == platform::RegisterWindowMessage("WM_xQELBrowserActivateFromOutside") && m.Sent) ++activations;
    return 0;
  });
  auto second = StartServer("second.log");
  EXPECT_EQ(WaitServing(*second), 0);
  EXPECT_EQ(activations, 1);
  EXPECT_FALSE(Contains(second->Output(), "Message")) << second->Output();
  EXPECT_FALSE(Contains(second->Output(), "Server is started")) << second->Output();
  EXPECT_TRUE(first->Running());

  ASSERT_TRUE(Terminate());
  EXPECT_EQ(WaitServing(*first), 0) << first->Output();
  EXPECT_TRUE(Contains(first->Output(), "+++++ Server is started."));
  EXPECT_TRUE(Contains(first->Output(), "----- Server is stopped.")) << first->Output();
}

TEST_F(ProgramTest, AnotherInstallationsServerRefusesTheStart) {
  WriteRunnable();
  auto first = StartServer("first.log");
  ASSERT_TRUE(WaitFor([] { return platform::WindowExists(platform::kServerWindowName); })) << first->Output();

  xqel::test::TempInstallation other;
  other.WriteFile("settings/xQELServer.xml", "<xQELSettings/>");
  xqel::SetInstallation(installation_.Root(), installation_.Path("user"));
  auto second = StartServer("other.log", {}, other.Root());
  EXPECT_EQ(WaitServing(*second), 1);
  EXPECT_TRUE(Contains(second->Output(), "Message (Message from xQELServer): Two different xQEL-Systems cannot run "
                                         "at the same time. This xQEL-System will abort."))
      << second->Output();
  EXPECT_TRUE(first->Running());
  ASSERT_TRUE(Terminate());
  EXPECT_EQ(WaitServing(*first), 0);
}

// Closing the terminal (SIGHUP) stops the server as the other stop signals
// do; whatever the run made in the runtime folder goes with it.
TEST_F(ProgramTest, StopSignalsStopTheServerInOrder) {
  WriteRunnable();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    auto server = StartServer("signal" + std::to_string(sig) + ".log");
    ASSERT_TRUE(WaitFor([] { return platform::WindowExists(platform::kServerWindowName); })) << server->Output();
    // Started fully: the start line is written before the loop runs.
    ASSERT_TRUE(WaitFor([&] { return Contains(server->Output(), "Server is started"); })) << server->Output();
    EXPECT_FALSE(RuntimeLeftovers().empty());
    server->Signal(sig);
    EXPECT_EQ(server->Wait(30000), 0) << sig << server->Output();
    EXPECT_TRUE(Contains(server->Output(), "----- Server is stopped.")) << sig << server->Output();
    EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{}) << sig;
  }
}

// A start that cannot serve says why in the installation's words, ends with
// its code, listens nowhere and leaves nothing in the runtime folder.
TEST_F(ProgramTest, StartsThatCannotServeSayWhyInWords) {
  BusyPort busy;
  const std::string tcpip = "<TCPIP>1</TCPIP>";
  struct Case {
    std::string name;
    bool missing;                      // no settings file at all
    std::optional<std::string> text;   // the settings file's text instead of a runnable one
    std::vector<std::string> args;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"missing", true, std::nullopt, {}, "MSG_MISSINGFILES1"},
      {"empty", false, "", {}, "MSG_SETTINGSREADERR"},
      {"not XML", false, "<xQELSettings><Port>", {}, "MSG_SETTINGSREADERR"},
      {"port busy", false, std::nullopt, {"/P:" + std::to_string(busy.port)}, "MSG_PORTNOTAVAILABLE1"},
      {"port above 65535", false, std::nullopt, {"/P:99999"}, "MSG_PORTNOTAVAILABLE1"},
      {"negative port", false, std::nullopt, {"/P:-5"}, "MSG_PORTNOTAVAILABLE1"},
  };
  for (const auto& c : cases) {
    WriteRunnable(tcpip);
    if (c.missing) std::filesystem::remove(installation_.Path("settings/xQELServer.xml"));
    if (c.text) installation_.WriteFile("settings/xQELServer.xml", *c.text);
    auto server = StartServer("start.log", c.args);
    EXPECT_EQ(server->Wait(30000), 1) << c.name << server->Output();
    const std::string out = server->Output();
    EXPECT_TRUE(Contains(out, Table("DE", c.key))) << c.name << out;
    EXPECT_FALSE(Contains(out, "MSG_")) << c.name << out;
    EXPECT_FALSE(Contains(out, "Server is started")) << c.name << out;
    EXPECT_FALSE(Contains(out, "Listening for http connections on")) << c.name << out;
    EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(ProgramTest, FatalStartShowsTheTableMessageStopsInOrderAndFails) {
  WriteRunnable();
  installation_.WriteFile("user/settings/xQELServer.xml", "<xQELSettings><Port>");
  auto server = StartServer("fatal.log");
  EXPECT_EQ(server->Wait(30000), 1) << server->Output();
  std::string out = server->Output();
  EXPECT_TRUE(Contains(out, "Message: " + Table("DE", "MSG_SETTINGSREADERR"))) << out;
  EXPECT_TRUE(Contains(out, Table("DE", "MSG_TERMINATE"))) << out;
  EXPECT_TRUE(Contains(out, "----- Server is stopped.")) << out;
}

}  // namespace
