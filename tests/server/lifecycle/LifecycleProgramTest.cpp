// The real server program with its browser, and the crash guard in a
// process of its own.
#include <memory>
#include <string>

#include "platform/NamedEvent.h"
#include "platform/Programs.h"
#include "platform/Window.h"
#include "tests/server/LifecycleFixture.h"
#include "tests/support/BuildPaths.h"

namespace platform = xqel::platform;
using xqel::test::ChildProcess;

namespace {

// Runs whole programs as child processes and judges them by exit code, printed output and browser
// log. One test lets the server start a fake browser, closes that browser and expects the server
// to end on its own with code 0. The other runs the guard program once for each action that must
// not follow a close: code 0 without "survived" shows the guard ended it. An unarmed run, which
// lives on and returns 3, is the control.
class LifecycleProgramTest : public xqel::test::LifecycleFixture {
 protected:
  static std::string GuardProgram() { return XQEL_LIFECYCLE_GUARD; }
  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(LifecycleProgramTest, ServerStartsTheFakeBrowserAndStopsInOrderWhenItCloses) {
  WriteInstallation("<EnableLogging>1</EnableLogging>" + BrowserSetting(FakeBrowserProgram()) + TablesSetting());
  // Held here, the event keeps a signal until the browser waits for it.
  auto ready = platform::NamedEvent::Create("xQELServerReady", false, false);
  auto env = ChildEnvironment();
  // The browser waits up to 20000 ms for the ready event, well inside the 30000 ms the test allows
  // below.
  env["XQEL_FAKE_BROWSER_ARGS"] = FakeBrowserArgs("--wait-ready 20000");
  ChildProcess server({XQEL_SERVER_PROGRAM}, env, installation_.Path("server.log"));
  // A server that has ended also stops the wait, so a failed start shows up in the checks below at
  // once instead of after 30 seconds.
  ASSERT_TRUE(RunUntil([&] { return BrowserLog().find("READY\n") != std::string::npos || !server.Running(); }, 30000))
      << server.Output() << BrowserLog();
  EXPECT_NE(BrowserLog().find("START http://127.0.0.1/xQEL/xQEL.asp?xServerBrowserCommunication=1110&"
                              "xR=QEL3WebStartPageV1&xU=dorm7&xP=dorm7&xQ=-1&xF=-1&xL=DE\n"),
            std::string::npos)
      << BrowserLog();
  ASSERT_TRUE(QuitBrowser());
  EXPECT_EQ(WaitServing(server), 0) << server.Output();
  EXPECT_TRUE(Contains(server.Output(), "----- Server is stopped.")) << server.Output();
  EXPECT_NE(BrowserLog().find("EXIT 0"), std::string::npos);
}

TEST_F(LifecycleProgramTest, AfterTheGuardIsArmedMessagesWindowsAndChildrenEndTheProcess) {
  for (const std::string what : {"message", "window", "process", "splash"}) {
    auto child = Start({GuardProgram(), what}, "guard-" + what + ".log");
    EXPECT_EQ(child->Wait(30000), 0) << what;
    const std::string out = child->Output();
    EXPECT_FALSE(Contains(out, "survived")) << what << ": " << out;
    EXPECT_FALSE(Contains(out, "Message")) << what << ": " << out;
  }
  auto unguarded = Start({GuardProgram(), "none"}, "guard-none.log");
  EXPECT_EQ(unguarded->Wait(30000), 3);
  EXPECT_TRUE(Contains(unguarded->Output(), "survived"));
}

}  // namespace
