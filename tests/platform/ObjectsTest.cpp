/*
 * Tests the named objects that processes share through a runtime folder: atoms, events, memory
 * blocks and registry values. Most cases follow one object through its life, from creation through
 * use by a second handle to release, and then check that its name can no longer be found. The
 * folder matters because object names in /dev/shm are derived from it, so the sweep case switches
 * folders with SetRuntimeDir and has to switch back before it sweeps.
 */
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/Atoms.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "platform/Runtime.h"
#include "platform/SharedMemory.h"
#include "tests/support/PlatformSandbox.h"

using namespace xqel::platform;

namespace {

class ObjectsTest : public xqel::test::PlatformSandbox {};

TEST_F(ObjectsTest, ShortAtomsIgnoreCaseAndCountAdditions) {
  Atom a = AddAtom("xQELServerWithTCPIP");
  // String atoms start at 0xC000, as on Windows; 0 means that no atom was made or found.
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(AddAtom("XQELSERVERWITHTCPIP"), a);
  EXPECT_EQ(FindAtom("xqelserverwithtcpip"), a);
  EXPECT_EQ(AtomName(a), "xQELServerWithTCPIP");
  EXPECT_TRUE(DeleteAtom(a));
  EXPECT_EQ(FindAtom("xQELServerWithTCPIP"), a);  // one addition left
  EXPECT_TRUE(DeleteAtom(a));
  EXPECT_EQ(FindAtom("xQELServerWithTCPIP"), 0);

  AddAtom("Twice");
  AddAtom("Twice");
  // Unlike DeleteAtom, one call drops both additions, so the second call finds nothing to delete.
  EXPECT_TRUE(JGlobalDeleteAtom("twice"));
  EXPECT_EQ(FindAtom("Twice"), 0);
  EXPECT_FALSE(JGlobalDeleteAtom("twice"));

  EXPECT_EQ(AddAtom(""), 0);
  EXPECT_EQ(AddAtom(std::string(256, 'x')), 0);
  // 255 bytes is the longest short atom; 256 and the empty name both give 0.
  EXPECT_NE(AddAtom(std::string(255, 'x')), 0);
}

TEST_F(ObjectsTest, LongAtomsHoldAnyTextAndAreNotPlainNames) {
  std::string text(100000, 'a');
  text += "|--+-~|ende";
  Atom a = AddLongAtom(text);
  ASSERT_NE(a, 0);
  EXPECT_EQ(LongAtomText(a), text);
  EXPECT_EQ(AtomName(a), "");
  // Reads and deletes in one step, for long atoms and, further down, for plain ones.
  EXPECT_EQ(JGlobalGetAtomAndDelete(a), text);
  EXPECT_FALSE(LongAtomText(a));

  Atom plain = AddAtom("port 27019");
  EXPECT_FALSE(LongAtomText(plain));
  EXPECT_EQ(JGlobalGetAtomAndDelete(plain), "port 27019");
  EXPECT_EQ(FindAtom("port 27019"), 0);
  // An empty long text is a value of its own, distinct from the empty result for an atom that is
  // not long.
  EXPECT_EQ(LongAtomText(AddLongAtom("")), "");
}

TEST_F(ObjectsTest, EventsResetManuallyOrAutomatically) {
  auto manual = NamedEvent::Create("Manual", true, false);
  ASSERT_TRUE(manual);
  EXPECT_FALSE(manual->Wait(0));
  manual->Set();
  EXPECT_TRUE(manual->Wait(0));
  EXPECT_TRUE(manual->Wait(0));
  manual->Reset();
  EXPECT_FALSE(manual->Wait(10));

  bool existed = false;
  // Asks for automatic reset and an initial set, but both are ignored because the name already
  // exists.
  auto again = NamedEvent::Create("Manual", false, true, &existed);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(again->Wait(0));  // the existing event keeps its state and kind

  auto autoEvent = NamedEvent::Create("Auto", false, true);
  auto other = NamedEvent::Open("Auto");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->Wait(0));
  // Both handles share one state: the wait through the other handle used up the signal.
  EXPECT_FALSE(autoEvent->Wait(0));

  // A waiter on another thread is woken by a set.
  std::thread setter([&] { autoEvent->Set(); });
  // Must stay an EXPECT: an ASSERT would return before the join, and destroying a joinable thread
  // ends the process. A set that comes before the wait is not lost.
  EXPECT_TRUE(other->Wait(10000));
  setter.join();

  EXPECT_FALSE(NamedEvent::Open("Missing"));
}

TEST_F(ObjectsTest, EventGoesWithItsLastHandle) {
  auto e = NamedEvent::Create("Short", true, true);
  e.reset();
  EXPECT_FALSE(NamedEvent::Open("Short"));
  auto fresh = NamedEvent::Create("Short", true, false);
  // Being unset shows that this is a new event, since the old one was created set.
  EXPECT_FALSE(fresh->Wait(0));
}

TEST_F(ObjectsTest, BlocksKeepTheirLengthAndLiveWhileHeld) {
  auto w = SharedMemoryBlock::Create("Reply/1 name:with odd chars", 16);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Capacity(), 16u);
  EXPECT_EQ(w->Length(), 0u);
  EXPECT_FALSE(w->Write(std::string(17, 'x')));
  // The explicit length of 5 keeps the zero byte and what follows it.
  ASSERT_TRUE(w->Write(std::string("ab\0cd", 5)));
  auto r = SharedMemoryBlock::Open("Reply/1 name:with odd chars");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Read(), std::string("ab\0cd", 5));
  w.reset();
  EXPECT_EQ(r->Read(), std::string("ab\0cd", 5));
  r.reset();
  EXPECT_FALSE(SharedMemoryBlock::Open("Reply/1 name:with odd chars"));
}

TEST_F(ObjectsTest, HandedOverBlockOutlivesItsMaker) {
  auto w = SharedMemoryBlock::Create("Silent", 8);
  w->Write("answer");
  // Without this the block would go with its last handle, as in the case above.
  w->HandOver();
  w.reset();
  auto r = SharedMemoryBlock::Open("Silent");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Read(), "answer");
  EXPECT_TRUE(SharedMemoryBlock::ReleaseHandedOver("Silent"));
  r.reset();
  EXPECT_FALSE(SharedMemoryBlock::Open("Silent"));
}

TEST_F(ObjectsTest, NamesAreSanitisedAndBounded) {
  EXPECT_EQ(SanitiseName("a.b-c_D9"), "a.b-c_D9");
  EXPECT_EQ(SanitiseName("a/b c"), "a%2fb%20c");
  EXPECT_EQ(SanitiseName(""), "%");
  EXPECT_LE(SanitiseName(std::string(1000, '/')).size(), 120u);
  // The texts differ only in their last character, far past the 120 limit, so simply cutting them
  // would make them equal.
  EXPECT_NE(SanitiseName(std::string(300, 'a') + "1"), SanitiseName(std::string(300, 'a') + "2"));
  // Blocks of one name belong to one installation only.
  EXPECT_NE(InstallationObjectName('b', "x"), SessionObjectName('b', "x"));
}

TEST_F(ObjectsTest, RuntimeFolderOpenToOthersIsRefused) {
  // The umask can take bits from mkdir's mode, so chmod sets 0777 explicitly.
  std::string open = installation_.Path("open-run");
  ::mkdir(open.c_str(), 0777);
  ::chmod(open.c_str(), 0777);
  SetRuntimeDir(open);
  // The refusal comes from RuntimeDir, not from SetRuntimeDir.
  EXPECT_THROW(RuntimeDir(), std::runtime_error);
  SetRuntimeDir(runtime_);
  EXPECT_EQ(RuntimeDir(), runtime_);
}

TEST_F(ObjectsTest, ObjectsOfARuntimeFolderThatIsGoneAreSwept) {
  std::string gone = installation_.Path("gone-run");
  ::mkdir(gone.c_str(), 0700);
  SetRuntimeDir(gone);
  ASSERT_NE(AddLongAtom("left behind"), 0);
  // Taken while the other folder is still set, because the name depends on it.
  const std::string table = "/dev/shm" + SessionObjectName('a', "atoms");
  ASSERT_EQ(::access(table.c_str(), F_OK), 0);
  SetRuntimeDir(runtime_);
  AddAtom("ours");
  SweepStaleObjects();
  EXPECT_EQ(::access(table.c_str(), F_OK), 0);  // its folder still exists
  ::rmdir(gone.c_str());
  // Tests running beside this one may sweep the same objects first.
  SweepStaleObjects();
  const std::string name = table.substr(std::string("/dev/shm/").size());
  // Cutting the 7 characters of "a-atoms" leaves the part that this folder's objects have in
  // common.
  const std::string prefix = name.substr(0, name.size() - std::string("a-atoms").size());  // the runtime folder's
  int left = 0;
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++left;
  EXPECT_EQ(left, 0) << prefix;  // neither the table nor the long atom
  EXPECT_NE(FindAtom("ours"), 0);
}

TEST_F(ObjectsTest, RegistryValuesRoundTripPerKey) {
  Registry reg;
  const std::string key = "Software\\Orvex\\xQEL\\app";
  EXPECT_EQ(reg.ReadString(key, "BinDirectory", "none"), "none");
  EXPECT_TRUE(reg.WriteString(key, "BinDirectory", "/opt/x y"));
  EXPECT_TRUE(reg.WriteString(key, "/opt/x y/xQELServer.EXE", "value named by a path"));
  EXPECT_TRUE(reg.WriteInteger(key + "\\xQELServer", "CHOOSEAPPOPTION", 5));
  EXPECT_TRUE(reg.WriteString(key + "\\xQELServer", "CHOOSEAPP", "text"));

  // A second Registry object finds the values, so they are not held only in the first; keys and
  // value names ignore case.
  Registry fresh;
  EXPECT_EQ(fresh.ReadString("software\\ORVEX\\xqel\\APP", "bindirectory", ""), "/opt/x y");
  EXPECT_EQ(fresh.ReadString(key, "/opt/x y/xQELServer.EXE", ""), "value named by a path");
  EXPECT_EQ(fresh.ReadInteger(key + "\\xQELServer", "CHOOSEAPPOPTION", 2), 5);
  // The value exists but is text, so the default 2 comes back.
  EXPECT_EQ(fresh.ReadInteger(key + "\\xQELServer", "CHOOSEAPP", 2), 2);
  EXPECT_EQ(fresh.ReadInteger(key + "\\xQELServer", "CBDoNotAskMeAgain", 0), 0);
  EXPECT_TRUE(fresh.DeleteValue(key, "BinDirectory"));
  EXPECT_FALSE(fresh.ValueExists(key, "BinDirectory"));
  EXPECT_FALSE(fresh.DeleteValue(key, "BinDirectory"));
}

}  // namespace
