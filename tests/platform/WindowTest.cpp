/*
 * Checks windows, message ids, idle handlers and work for the main thread within one process. A
 * posted message waits until ProcessMessages runs, while a send to a window of the same thread
 * calls its handler directly. A send to a window of another thread blocks the sender, which still
 * has to serve what is sent to its own windows. The tests therefore pump the loop in a limited
 * number of rounds until the expected effect shows, and only then check it.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Application.h"
#include "platform/Window.h"
#include "tests/support/PlatformSandbox.h"

using namespace xqel::platform;

namespace {

class WindowTest : public xqel::test::PlatformSandbox {};

TEST_F(WindowTest, RegisteredIdsAreStablePerName) {
  MessageId a = RegisterWindowMessage("WM_xQELServerTerminateMessage");
  // Registered ids start at 0xC000, which keeps them apart from private ones counted up from
  // kWmUser.
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("wm_xqelserverterminatemessage"), a);
  EXPECT_NE(RegisterWindowMessage("WM_xQELServerGetUsedPort"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  // Upper and lower case do not matter for the id, but the name read back is in the spelling
  // registered first.
  EXPECT_EQ(WindowMessageName(a), "WM_xQELServerTerminateMessage");
}

TEST_F(WindowTest, NameIsHeldWhileTheWindowLives) {
  auto w = std::make_unique<Window>("xQELBrowser", nullptr);
  EXPECT_TRUE(WindowExists("XQELBROWSER"));
  EXPECT_THROW(Window("xqelbrowser", nullptr), std::runtime_error);
  w.reset();
  EXPECT_FALSE(WindowExists("xQELBrowser"));
  // The window here is a temporary that frees its name at the end of the statement.
  EXPECT_NO_THROW(Window("xQELBrowser", nullptr));
}

TEST_F(WindowTest, PrivateAndRegisteredPostsArriveInOrderThroughTheLoop) {
  std::vector<std::string> seen;
  const MessageId named = RegisterWindowMessage("WM_Test_Named");
  Window w("Target", [&](const WindowMessage& m) -> std::optional<std::int64_t> {
    // An entry reads id:WParam:text, with ":sent" behind it for a send, so one string shows the
    // values and the way the message came.
    seen.push_back(std::to_string(m.Id) + ":" + std::to_string(m.WParam) + ":" + m.Text + (m.Sent ? ":sent" : ""));
    return 0;
  });
  ASSERT_TRUE(w.Post(kWmUser + 2, 7));
  ASSERT_TRUE(w.Post(named, 8, 0, "t"));
  EXPECT_TRUE(seen.empty());  // nothing before the loop runs
  for (int i = 0; i < 100 && seen.size() < 2; ++i) ProcessMessages(20);
  ASSERT_EQ(seen.size(), 2u);
  // kWmUser is 1024, so the private message has the id 1026; its empty text leaves the colon at
  // the end.
  EXPECT_EQ(seen[0], "1026:7:");
  EXPECT_EQ(seen[1], std::to_string(named) + ":8:t");

  // A send to a window of this thread is a direct call.
  auto r = SendMessageTimeout("Target", named, 9, 0, {}, 1000);
  ASSERT_TRUE(r);
  EXPECT_EQ(seen.back(), std::to_string(named) + ":9::sent");
  EXPECT_FALSE(PostMessage("Nobody", named));
  EXPECT_FALSE(SendMessageTimeout("Nobody", named, 0, 0, {}, 1000));
  // A text of exactly one character above the limit is refused at the post, not cut.
  EXPECT_FALSE(w.Post(named, 0, 0, std::string(kMaxMessageText + 1, 'x')));
}

TEST_F(WindowTest, HelperThreadWindowCallsBackIntoTheWaitingMainThread) {
  const MessageId ask = RegisterWindowMessage("WM_Test_Ask");
  const MessageId inner = RegisterWindowMessage("WM_Test_Inner");
  Window main("MainSide", [&](const WindowMessage& m) -> std::optional<std::int64_t> {
    if (m.Id != inner) return std::nullopt;
    *m.ReplyText = "from main";
    return 5;
  });
  MessageThread helper("helper");
  std::unique_ptr<Window> helperWindow;
  // The window is made, and at the end destroyed, on the helper thread, so that its handler runs
  // there and not on the main thread.
  helper.Invoke([&] {
    helperWindow = std::make_unique<Window>("HelperSide", [&](const WindowMessage& m) -> std::optional<std::int64_t> {
      if (m.Id != ask) return std::nullopt;
      // The main thread is blocked in its own send to HelperSide at this moment. The answer can
      // come only because that waiting send serves MainSide meanwhile; otherwise both would wait
      // until the timeout.
      auto r = SendMessageTimeout("MainSide", inner, 0, 0, {}, 10000);
      *m.ReplyText = r ? r->Text : "no answer";
      return r ? r->Result * 10 : -1;
    });
  });
  auto r = SendMessageTimeout("HelperSide", ask, 0, 0, {}, 10000);
  ASSERT_TRUE(r);
  // The main window answers 5 and the helper multiplies by 10; a failed inner send would show as
  // -1 with "no answer".
  EXPECT_EQ(r->Result, 50);
  EXPECT_EQ(r->Text, "from main");
  helper.Invoke([&] { helperWindow.reset(); });
}

TEST_F(WindowTest, BroadcastReachesEveryWindow) {
  const MessageId changed = RegisterWindowMessage("WM_xQELApplicationParameterChanged");
  int a = 0, b = 0;
  Window wa("A", [&](const WindowMessage& m) -> std::optional<std::int64_t> {
    if (m.Id == changed) ++a;
    return 0;
  });
  Window wb("B", [&](const WindowMessage& m) -> std::optional<std::int64_t> {
    if (m.Id == changed) ++b;
    return 0;
  });
  // The result counts the windows reached, while the handlers may run only in the loop below.
  EXPECT_EQ(BroadcastMessage(changed), 2);
  for (int i = 0; i < 100 && (a == 0 || b == 0); ++i) ProcessMessages(20);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST_F(WindowTest, IdleHandlerRunsAgainUntilDone) {
  int calls = 0;
  // The handler returns false on calls 1 and 2, which asks for another run, and true on the third.
  int id = AddIdleHandler([&] { return ++calls >= 3; });
  for (int i = 0; i < 100 && calls < 3; ++i) ProcessMessages(20);
  // The handler refers to a local variable, so it must not stay registered beyond this test.
  RemoveIdleHandler(id);
  EXPECT_GE(calls, 3);
}

}  // namespace

// Work run on the main thread for another thread throws there, on the thread
// that waits for it: the main loop goes on, and the next work runs.
TEST_F(WindowTest, WorkOnTheMainThreadThrowsOnTheThreadThatWaits) {
  std::atomic<int> state{0};  // 1: the error arrived, 2: the next work ran
  std::string caught;
  std::thread other([&] {
    try {
      CallOnMainThread([] { throw std::runtime_error("cannot be read"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
      state = 1;
    }
    CallOnMainThread([&] { state = 2; });
  });
  // The loop has to run before the join. The other thread waits for the main thread to do its
  // work, and a join at this point would block the very thread it waits for.
  for (int i = 0; i < 500 && state != 2; ++i) ProcessMessages(20);
  other.join();
  // The string itself is not atomic; the join is what makes it ready to be read here.
  EXPECT_EQ(caught, "cannot be read");
  EXPECT_EQ(state, 2);
  // On the main thread itself the work runs at once and throws there.
  EXPECT_THROW(CallOnMainThread([] { throw std::runtime_error("here"); }), std::runtime_error);
}
