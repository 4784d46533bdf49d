#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "sockets/SharedTables.h"
#include "tests/support/TestSupport.h"

using namespace xqel::sockets;

namespace {

// The tables of a runtime folder of the test's own.
class SocketsSharedTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = installation_.Path("run");
    ::mkdir(runtime_.c_str(), 0700);
    ::setenv("XQEL_RUNTIME_DIR", runtime_.c_str(), 1);
    lock_ = std::make_unique<TxQELInterProcessCriticalSection>("__WS2_32_CriticalSection__");
    tables_ = SharedTables::Open();
    ASSERT_TRUE(lock_->Valid() && tables_);
    lock_->Enter();
  }
  void TearDown() override {
    if (lock_) lock_->Leave();
    tables_.reset();
    lock_.reset();
    ::unsetenv("XQEL_RUNTIME_DIR");
  }

  xqel::test::TempInstallation installation_;
  std::string runtime_;
  std::unique_ptr<TxQELInterProcessCriticalSection> lock_;
  std::unique_ptr<SharedTables> tables_;
};

TEST_F(SocketsSharedTablesTest, TablesAreSharedZeroedPrivateAndSized) {
  EXPECT_EQ(tables_->Sockets().Header.Size, 52012u);
  EXPECT_EQ(tables_->Buffers().Header.Size, 78012u);
  EXPECT_EQ(tables_->EventData().Header.Size, 20012u);
  EXPECT_EQ(tables_->Sockets().Header.Count, 0);
  const int index = tables_->Sockets_AddRecord(::getpid(), 7, true, false);
  auto second = SharedTables::Open();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Sockets_IndexOfSocket(::getpid(), 7), index);
  // Nothing of another user may open them.
  const std::string name = ObjectName("__WS2_32_Sockets__");
  struct stat st {};
  ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SocketsSharedTablesTest, RemovalMovesTheLaterSlotsDown) {
  for (int s = 1; s <= 5; ++s) ASSERT_EQ(tables_->Sockets_AddRecord(::getpid(), s, true, s == 4), s - 1);
  EXPECT_EQ(tables_->Sockets_GetField(3, kFieldUdp), 1);
  tables_->Sockets_RemoveRecord(2);
  EXPECT_EQ(tables_->Sockets().Header.Count, 4);
  EXPECT_EQ(tables_->Sockets_GetField(2, kSockSocket), 4);
  EXPECT_EQ(tables_->Sockets_GetField(3, kSockSocket), 5);
  EXPECT_EQ(tables_->Sockets_GetField(4, kSockId), 0);
  EXPECT_EQ(tables_->Sockets().Header.LastId, 5);
  tables_->Sockets_SetField(0, kFieldListening, 1);
  EXPECT_EQ(tables_->Sockets_GetField(0, kSockFlags), kFlagBlocking | kFlagListening);
}

// A child that has ended: its pid names no live process.
pid_t EndedProcess() {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  int status = 0;
  if (gone > 0) ::waitpid(gone, &status, 0);
  return gone;
}

TEST_F(SocketsSharedTablesTest, FullTableTakesTheOldestSlotOfAnEndedProcessOnly) {
  const pid_t gone = EndedProcess();
  ASSERT_GT(gone, 0);
  for (int i = 0; i < kSlots; ++i) ASSERT_GE(tables_->Sockets_AddRecord(i == 500 ? gone : ::getpid(), 100 + i, true, false), 0);
  const int reused = tables_->Sockets_AddRecord(::getpid(), 9999, true, false);
  ASSERT_GE(reused, 0);
  EXPECT_EQ(tables_->Sockets().Header.Count, kSlots);
  EXPECT_EQ(tables_->Sockets().Header.LastId, kSlots + 1);
  EXPECT_LT(tables_->Sockets_IndexOfSocket(gone, 600), 0);
  // Now every slot belongs to a live process: the next socket is refused.
  EXPECT_EQ(tables_->Sockets_AddRecord(::getpid(), 10000, true, false), -1);
  EXPECT_GE(tables_->Sockets_IndexOfSocket(::getpid(), 100), 0);
}

TEST_F(SocketsSharedTablesTest, PortNumbersAvoidPortsAndSocketsInUse) {
  EXPECT_EQ(tables_->NewPortNumber(80 + 50000), 50081);
  EXPECT_EQ(tables_->NewPortNumber(20000 + 50000), 4465);
  int index = tables_->Sockets_AddRecord(::getpid(), 3000, true, false);
  tables_->Sockets_SetField(index, kSockLocalPort, 50001);
  EXPECT_NE(tables_->NewPortNumber(50000), 50001);
  for (int i = 0; i < 200; ++i) {
    const int port = tables_->NewPortNumber(0);
    EXPECT_TRUE(port >= 2000 && port < 4000) << port;
    EXPECT_NE(port, 3000);
  }
}

TEST_F(SocketsSharedTablesTest, AcceptedPortIsFoundForAnUnboundConnector) {
  const int listener = tables_->Sockets_AddRecord(::getpid(), 10, true, false);
  tables_->Sockets_SetField(listener, kSockLocalPort, 80);
  tables_->Sockets_SetField(listener, kFieldListening, 1);
  int peer = 0;
  EXPECT_FALSE(tables_->Sockets_FindAcceptedPort(80, &peer));
  EXPECT_TRUE(tables_->Sockets_CountPendingConnect(80));
  EXPECT_EQ(tables_->Sockets_GetField(listener, kSockPendingConnects), 1);
  EXPECT_FALSE(tables_->Sockets_CountPendingConnect(81));
  // An accepted socket whose connector has no record yet.
  const int accepted = tables_->Sockets_AddRecord(::getpid(), 11, true, false);
  tables_->Sockets_SetField(accepted, kSockLocalPort, 80);
  tables_->Sockets_SetField(accepted, kSockPeerPort, 2345);
  ASSERT_TRUE(tables_->Sockets_FindAcceptedPort(80, &peer));
  EXPECT_EQ(peer, 2345);
  const int connector = tables_->Sockets_AddRecord(::getpid(), 12, true, false);
  tables_->Sockets_SetField(connector, kSockLocalPort, 2345);
  tables_->Sockets_SetField(connector, kSockPeerPort, 80);
  EXPECT_EQ(tables_->Sockets_IndexOfPorts(2345, 80), accepted);
  EXPECT_FALSE(tables_->Sockets_FindAcceptedPort(80, &peer));
  // Its connector gone (closed in order or reset): the port is nobody's to
  // adopt, or a new connector would read the old connection's data.
  tables_->Sockets_RemoveRecord(tables_->Sockets_IndexOfPorts(80, 2345));
  for (int flag : {kFieldPeerGone, kFieldPeerClosed}) {
    tables_->Sockets_SetField(tables_->Sockets_IndexOfPorts(2345, 80), flag, 1);
    EXPECT_FALSE(tables_->Sockets_FindAcceptedPort(80, &peer)) << flag;
    tables_->Sockets_SetField(tables_->Sockets_IndexOfPorts(2345, 80), flag, 0);
  }
  EXPECT_TRUE(tables_->Sockets_FindAcceptedPort(80, &peer));
}

TEST_F(SocketsSharedTablesTest, CountedNamesGoWithTheirLastReference) {
  const int a = tables_->AtomAdd("__WS2_32_Atom__x");
  EXPECT_EQ(tables_->AtomAdd("__WS2_32_Atom__x"), a);
  tables_->AtomDeleteOne("__WS2_32_Atom__x");
  EXPECT_EQ(tables_->AtomFind("__WS2_32_Atom__x"), a);
  tables_->AtomDeleteOne("__WS2_32_Atom__x");
  EXPECT_EQ(tables_->AtomFind("__WS2_32_Atom__x"), 0);
  tables_->AtomAdd("y");
  tables_->AtomAdd("y");
  tables_->AtomDeleteAll("y");
  EXPECT_EQ(tables_->AtomFind("y"), 0);
}

TEST_F(SocketsSharedTablesTest, EventDataSlotsAreClearedInPlace) {
  const int first = tables_->EventData_AddRecord();
  const int second = tables_->EventData_AddRecord();
  tables_->EventData_ClearRecord(first);
  EXPECT_EQ(tables_->EventData().Header.Count, 1);
  EXPECT_NE(tables_->EventData().Slot[second].Field[kEdId], 0);
  EXPECT_EQ(tables_->EventData_AddRecord(), first);
}

// Waits (up to 5 s) until the process sleeps, which a child that does
// nothing but wait for the lock does only there.
bool Sleeps(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An unlock wakes one sleeping waiter. A waiter of another process that is
// killed in its sleep may take that wake with it; once another thread has
// taken the lock in between, no one knows of the waiters left asleep. They
// must get the lock all the same. The order is forced: the unlock, and the
// holder's next lock, come before the killed waiter can run (a real-time
// holder on one processor); where that is not allowed the test is skipped.
TEST_F(SocketsSharedTablesTest, AWaiterKilledInItsSleepTakesNoOtherWaitersTurn) {
  cpu_set_t before, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &before)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const int policy = ::sched_getscheduler(0);
  sched_param normal{}, realtime{};
  ::sched_getparam(0, &normal);
  realtime.sched_priority = 1;
  struct Restore {
    int policy;
    sched_param normal;
    cpu_set_t before;
    ~Restore() {
      ::sched_setscheduler(0, policy, &normal);
      ::sched_setaffinity(0, sizeof before, &before);
    }
  } restore{policy, normal, before};
  if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &realtime) != 0)
    GTEST_SKIP() << "real-time scheduling is not allowed here";
  ::sched_setscheduler(0, policy, &normal);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The lock is held (the fixture took it); the first waiter sleeps on
    // it, then the second, which says when it has the lock.
    const pid_t killed = ::fork();
    if (killed == 0) {
      lock_->Enter();
      ::_exit(0);
    }
    ASSERT_GT(killed, 0);
    ASSERT_TRUE(Sleeps(killed));
    int got[2];
    ASSERT_EQ(::pipe(got), 0);
    const pid_t waiter = ::fork();
    if (waiter == 0) {
      lock_->Enter();
      [[maybe_unused]] const auto n = ::write(got[1], "g", 1);
      lock_->Leave();
      ::_exit(0);
    }
    ASSERT_GT(waiter, 0);
    ASSERT_TRUE(Sleeps(waiter));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &realtime), 0);
    ::kill(killed, SIGKILL);
    lock_->Leave();
    lock_->Enter();
    ::sched_setscheduler(0, policy, &normal);
    int status = 0;
    ::waitpid(killed, &status, 0);
    lock_->Leave();
    pollfd p{got[0], POLLIN, 0};
    const bool gotIt = ::poll(&p, 1, 10000) == 1;
    EXPECT_TRUE(gotIt) << "the waiter left asleep on a free lock";
    if (!gotIt) ::kill(waiter, SIGKILL);
    ::waitpid(waiter, &status, 0);
    ::close(got[0]);
    ::close(got[1]);
    lock_->Enter();
  }
}

// The group is begun by the process that registers while no other
// registered process runs; those that come while one runs join it.
TEST_F(SocketsSharedTablesTest, TheGroupIsBegunByAProcessThatFindsNoneRunning) {
  const pid_t gone = EndedProcess();
  ASSERT_GT(gone, 0);
  EXPECT_EQ(tables_->GroupTag(), "");
  ASSERT_NE(tables_->Processes_Find(gone, true), nullptr);
  EXPECT_EQ(tables_->GroupTag(), std::to_string(gone));
  ASSERT_NE(tables_->Processes_Find(::getpid(), true), nullptr);
  EXPECT_EQ(tables_->GroupTag(), std::to_string(::getpid())) << "the dead group's process is no member";
  ASSERT_NE(tables_->Processes_Find(::getppid(), true), nullptr);
  EXPECT_EQ(tables_->GroupTag(), std::to_string(::getpid())) << "a process that comes while one runs joins";
  tables_->Processes_Remove(::getpid());
  EXPECT_EQ(tables_->GroupTag(), std::to_string(::getpid())) << "the group stays while one of it runs";
}

TEST_F(SocketsSharedTablesTest, EventNamesCarryTheGroupTagAndParseBack) {
  struct Case {
    std::string tag;
    int port1, port2;
    long thread;
    int kind;
    std::string name;
    int first, second;
  } cases[] = {
      {"", 80, 0, 0, 0, "__WS2_32_Event___0_0_80_0", 0, 80},
      {"", 0, 80, 0, 0, "__WS2_32_Event___0_0_80_0", 0, 80},
      {"4242", 0, 5000, 31337, 1, "__WS2_32_Event__4242_1_0_5000_31337", 0, 5000},
      {"4242", 5000, 2001, 0, 2, "__WS2_32_Event__4242_2_5000_2001_0", 5000, 2001},
      {"7", 70000, 2001, 0, 2, "__WS2_32_Event__7_2_4464_2001_0", 4464, 2001},  // ports as 16-bit values
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = EventName(c.tag, c.port1, c.port2, c.thread, c.kind);
    EXPECT_EQ(name, c.name);
    EventNameParts parts;
    ASSERT_TRUE(ParseEventName(name, parts));
    EXPECT_EQ(parts.GroupTag, c.tag);
    EXPECT_EQ(parts.Kind, c.kind);
    EXPECT_EQ(parts.Port1, c.first);
    EXPECT_EQ(parts.Port2, c.second);
    EXPECT_EQ(parts.Thread, c.thread);
  }
  for (const char* other : {"__WS2_32_SendSelectReceiveEvent__5000_2001", "__WS2_32_Event__x1_0_0_80_0",
                            "__WS2_32_Event__1_0_0_80", "__WS2_32_Event__1_0_0_80_0_9", "__WS2_32_Event__1_0__80_0",
                            "__WS2_32_Wake_123"}) {
    EventNameParts parts;
    EXPECT_FALSE(ParseEventName(other, parts)) << other;
  }
}

}  // namespace
