#include <signal.h>

#include <memory>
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
  void WriteRunnable() {
    WriteInstallation("<EnableLogging>1</EnableLogging><StartBrowser>-1</StartBrowser>" + TablesSetting());
  }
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

TEST_F(ProgramTest, StopSignalsStopTheServerInOrder) {
  WriteRunnable();
  for (int sig : {SIGINT, SIGTERM}) {
    auto server = StartServer("signal" + std::to_string(sig) + ".log");
    ASSERT_TRUE(WaitFor([] { return platform::WindowExists(platform::kServerWindowName); })) << server->Output();
    // Started fully: the start line is written before the loop runs.
    ASSERT_TRUE(WaitFor([&] { return Contains(server->Output(), "Server is started"); })) << server->Output();
    server->Signal(sig);
    EXPECT_EQ(server->Wait(30000), 0) << server->Output();
    EXPECT_TRUE(Contains(server->Output(), "----- Server is stopped.")) << server->Output();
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

TEST_F(ProgramTest, MissingSettingsFileIsAMissingRequiredFile) {
  auto server = StartServer("missing.log");
  EXPECT_EQ(server->Wait(30000), 1) << server->Output();
  // Without the settings file there is no message table either: keys show.
  EXPECT_TRUE(Contains(server->Output(), "Message: MSG_MISSINGFILES1 settings/xQELServer.xml\n\nMSG_TERMINATE"))
      << server->Output();
}

}  // namespace
