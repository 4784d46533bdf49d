/*
 * Runs the platform layer against a second process, the peer program, over windows, atoms, events
 * and shared memory. A test starts the peer with a command word and the names of the objects, and
 * the two sides meet through those names alone. The peer answers with its exit code, where 0 means
 * that its own checks held as well. While a peer waits for a window of the test, the test has to
 * pump messages or stand in a waiting call, or the peer runs into its timeout.
 */
#include <optional>
#include <string>

#include "platform/Atoms.h"
#include "platform/NamedEvent.h"
#include "platform/Runtime.h"
#include "platform/SharedMemory.h"
#include "platform/Window.h"
#include "tests/support/PlatformSandbox.h"
#include "tests/support/BuildPaths.h"

using namespace xqel::platform;

namespace {

class TwoProcessTest : public xqel::test::PlatformSandbox {};

TEST_F(TwoProcessTest, SentMessageAnswersWithResultAndPostArrives) {
  const MessageId add = RegisterWindowMessage("WM_Test_Add");
  const MessageId posted = RegisterWindowMessage("WM_Test_Posted");
  std::optional<std::pair<std::int64_t, std::string>> notice;
  bool addWasSent = false;
  Window parent("TestParent", [&](const WindowMessage& m) -> std::optional<std::int64_t> {
    if (m.Id == add) {
      addWasSent = m.Sent;
      *m.ReplyText = "sum";
      // The peer sends 2, 3 and "abc", so the answer is 2 + 3 + 3 = 8. It checks this and the
      // reply text itself and exits with 3 on a difference.
      return m.WParam + m.LParam + static_cast<std::int64_t>(m.Text.size());
    }
    if (m.Id == posted) {
      notice = std::make_pair(m.WParam, m.Text);
      return 0;
    }
    return std::nullopt;
  });
  auto child = Start({XQEL_PLATFORM_PEER, "messages", "TestParent"});
  // The child blocks in its send until the handler above has answered, so this wait has to serve
  // the window as well.
  ASSERT_EQ(WaitServing(*child), 0) << child->Output();
  EXPECT_TRUE(addWasSent);
  // The post may still be queued after the child has gone.
  for (int i = 0; i < 100 && !notice; ++i) ProcessMessages(20);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->first, 42);
  EXPECT_EQ(notice->second, "posted text");
}

TEST_F(TwoProcessTest, BlockedSenderServesACallBackToItsOwnWindow) {
  const MessageId inner = RegisterWindowMessage("WM_Test_Inner");
  int innerCalls = 0;
  Window parent("TestParent", [&](const WindowMessage& m) -> std::optional<std::int64_t> {
    if (m.Id != inner) return std::nullopt;
    ++innerCalls;
    return 100;
  });
  auto child = Start({XQEL_PLATFORM_PEER, "serve", "TestChild"});
  // The child needs time to start and make its window; sending before that would find no receiver.
  for (int i = 0; i < 1500 && !WindowExists("TestChild"); ++i) ProcessMessages(20);
  ASSERT_TRUE(WindowExists("TestChild")) << child->Output();

  // The child asks our window while we wait for its answer.
  auto r = SendMessageTimeout("TestChild", RegisterWindowMessage("WM_Test_CallBack"), 0, 0, "TestParent", 10000);
  ASSERT_TRUE(r);
  // Our window answers 100 and the child adds 1. A failed inner send would give -1 instead.
  EXPECT_EQ(r->Result, 101);
  EXPECT_EQ(innerCalls, 1);

  // A message the window leaves to the default handling answers 0.
  auto unknown = SendMessageTimeout("TestChild", RegisterWindowMessage("WM_Test_Unknown"), 0, 0, {}, 10000);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->Result, 0);
  ASSERT_TRUE(PostMessage("TestChild", RegisterWindowMessage("WM_Test_Quit")));
  EXPECT_EQ(WaitServing(*child), 0) << child->Output();
  EXPECT_FALSE(WindowExists("TestChild"));
  EXPECT_FALSE(SendMessageTimeout("TestChild", inner, 0, 0, {}, 1000));
}

TEST_F(TwoProcessTest, EventAtomAndBlockCrossTheProcessBorder) {
  // Both events must exist before the child starts, for it only opens them and exits with 2 if one
  // is absent.
  auto ready = NamedEvent::Create("TestReady", false, false);
  auto done = NamedEvent::Create("TestDone", true, false);
  ASSERT_TRUE(ready && done);
  auto child = Start({XQEL_PLATFORM_PEER, "produce", "TestReady", "TestDone", "TestBlock", "from the child"});

  ASSERT_TRUE(ready->Wait(20000)) << child->Output();
  // Automatic reset: the wait took the signal.
  EXPECT_FALSE(ready->Wait(50));

  // The child writes the block before it signals, so the content is complete here, and it keeps
  // its own handle until "done" is set.
  auto block = SharedMemoryBlock::Open("TestBlock");
  ASSERT_TRUE(block);
  std::string content = block->Read();
  // The content is the text, a bar and the atom's number. The text has no bar itself, so the first
  // one found is the separator.
  auto bar = content.find('|');
  ASSERT_NE(bar, std::string::npos) << content;
  EXPECT_EQ(content.substr(0, bar), "from the child");
  Atom atom = static_cast<Atom>(std::stoi(content.substr(bar + 1)));
  EXPECT_EQ(JGlobalGetAtomL(atom), std::string(5000, 'L') + "from the child");
  EXPECT_TRUE(JGlobalDeleteAtomL(atom));
  // The child added the atom once, so one delete from this process removes it.
  EXPECT_EQ(JGlobalGetAtomL(atom), "");

  done->Set();
  EXPECT_EQ(child->Wait(20000), 0) << child->Output();
  // Our handle keeps the block although its maker has gone.
  EXPECT_EQ(block->Read(), content);
  // This was the last handle on the block, and the name goes with it.
  block.reset();
  EXPECT_FALSE(SharedMemoryBlock::Open("TestBlock"));
}

TEST_F(TwoProcessTest, ObjectsOfADeadProcessAreSweptAtStart) {
  auto child = Start({XQEL_PLATFORM_PEER, "leak-event", "TestLeaked"});
  ASSERT_EQ(child->Wait(20000), 0) << child->Output();
  // The peer leaves through _exit, which runs no destructors, so the event's name outlives its
  // maker.
  ASSERT_TRUE(NamedEvent::Open("TestLeaked"));
  EXPECT_GE(SweepStaleObjects(), 1);
  EXPECT_FALSE(NamedEvent::Open("TestLeaked"));
}

}  // namespace
