// The real server program with its browser, and the crash guard in a
// process of its own.
#include <memory>
#include <string>

#include "platform/Programs.h"
#include "platform/Window.h"
#include "tests/server/LifecycleFixture.h"

namespace platform = xqel::platform;
using xqel::test::ChildProcess;

namespace {

// Starts real programs as child processes and judges them by exit code and captured output. One
// test writes an installation, starts the server, waits for the browser's record, closes the
// browser and expects the server to exit with 0. The other starts the peer program once per guard
// case and searches its output for "survived".
class LifecycleProgramTest : public xqel::test::LifecycleFixture {
 protected:
  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(LifecycleProgramTest, ServerStartsItsBrowserAndStopsInOrderWhenTheBrowserCloses) {
  WriteInstallation("<EnableLogging>1</EnableLogging>" + BrowserSetting() + TablesSetting());
  BrowserMode("stay");
  auto server = Start({XQEL_SERVER_PROGRAM}, "server.log");
  // The wait also ends when the server exits, so an early death is reported at once with its
  // output and not after 30 seconds. The size check that follows tells the two outcomes apart.
  ASSERT_TRUE(RunUntil([&] { return !BrowserRecord().empty() || !server->Running(); }, 30000)) << server->Output();
  auto record = BrowserRecord();
  ASSERT_EQ(record.size(), 2u) << server->Output();
  EXPECT_EQ(record[1],
            "http://127.0.0.1/xQEL/xQEL.asp?xServerBrowserCommunication=1110&xR=QEL3WebStartPageV1&xU=dorm7&xP=dorm7"
            "&xQ=-1&xF=-1&xL=DE");
  ASSERT_TRUE(QuitBrowser());
  EXPECT_EQ(WaitServing(*server), 0) << server->Output();
  EXPECT_TRUE(Contains(server->Output(), "----- Server is stopped.")) << server->Output();
}

TEST_F(LifecycleProgramTest, AfterTheGuardIsArmedMessagesWindowsAndChildrenEndTheProcess) {
  for (const std::string what : {"message", "window", "process", "splash"}) {
    auto child = Start({PeerProgram(), "--guard", what}, "guard-" + what + ".log");
    EXPECT_EQ(child->Wait(30000), 0) << what;
    const std::string out = child->Output();
    EXPECT_FALSE(Contains(out, "survived")) << what << ": " << out;
    EXPECT_FALSE(Contains(out, "Message")) << what << ": " << out;
  }
  // The counter-check: with no guard case the same program exits with 3 and prints "survived",
  // which shows that the word's absence above really means the process ended early.
  auto unguarded = Start({PeerProgram(), "--guard", "none"}, "guard-none.log");
  EXPECT_EQ(unguarded->Wait(30000), 3);
  EXPECT_TRUE(Contains(unguarded->Output(), "survived"));
}

}  // namespace
