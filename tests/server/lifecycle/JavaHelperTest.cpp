// The helper process of the listener: started from its command line,
// watched until ready, stopped; and the listener's action that runs it.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/Atoms.h"
#include "server/lifecycle/JavaHelper.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/LifecycleFixture.h"

using namespace std::chrono_literals;
namespace platform = xqel::platform;
using xqel::TxQELJavaProcessHelper;
using xqel::test::Alive;

namespace {


// Base fixture for the helper tests. A test starts a real child process in a chosen mode and then
// compares three sources: the helper object's state, the pid file the child leaves in the
// temporary installation, and the collected log.
class JavaHelperTest : public xqel::test::LifecycleFixture {
 protected:
  std::string PidFile() const { return installation_.Path("helper.pid"); }
  // The text is quoted so that its spaces stay within one argument. "ready" gives: program
  // --helper <installation>/helper.pid ready "READY on port 27020".
  std::string Command(const std::string& mode, const std::string& text = "READY on port 27020") const {
    return HelperProgram() + " --helper " + PidFile() + " " + mode + " \"" + text + "\"";
  }
  // Gives 0 while the file is missing or still empty, so tests can poll it to learn that the child
  // is really running.
  int HelperPid() const {
    std::ifstream in(PidFile());
    int pid = 0;
    in >> pid;
    return pid;
  }
  std::string Logged() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  // The callback holds this fixture's address, so the helper must not outlive the fixture. It
  // takes the lock because some tests call Start on a second thread while the test body goes on.
  TxQELJavaProcessHelper MakeHelper() {
    return TxQELJavaProcessHelper([this](const std::string& text) {
      std::lock_guard lock(logMutex_);
      log_ += text + "\n";
    });
  }

  std::mutex logMutex_;
  std::string log_;
};

TEST_F(JavaHelperTest, ReadyTextSplitOverTwoReadsIsSeenAndStopEndsTheHelper) {
  auto helper = MakeHelper();
  // Filled beforehand so that the check below proves that Start empties it.
  std::string detail = "old";
  ASSERT_TRUE(helper.Start(Command("ready"), "READY on port", true, true, "BindException", detail));
  EXPECT_EQ(detail, "");
  EXPECT_TRUE(helper.Ready());
  // Kept in a local because ProcessId() gives 0 after Stop, and the process itself must still be
  // checked then.
  const int pid = helper.ProcessId();
  EXPECT_EQ(pid, HelperPid());
  EXPECT_TRUE(Alive(pid));
  EXPECT_NE(Logged().find("JavaProcess: ReadySignaled"), std::string::npos) << Logged();
  EXPECT_NE(Logged().find("JavaProcess-Create. Result: -1 0 -1 -1"), std::string::npos) << Logged();

  // Watched and ready: a second start keeps it.
  ASSERT_TRUE(helper.Start(Command("ready"), "READY on port", false, true, "BindException", detail));
  EXPECT_EQ(helper.ProcessId(), pid);

  helper.Stop();
  EXPECT_FALSE(helper.Ready());
  EXPECT_EQ(helper.ProcessId(), 0);
  EXPECT_FALSE(Alive(pid));
}

// Both starts meet the bind error and succeed. The fourth argument decides whether its reason is
// handed back: with true the detail holds the text, with false it comes back empty.
TEST_F(JavaHelperTest, BindErrorCountsAsReadyAndGivesItsReason) {
  auto helper = MakeHelper();
  std::string detail;
  ASSERT_TRUE(helper.Start(Command("bind"), "READY", false, true, "BindException", detail));
  EXPECT_EQ(detail, "Address already in use: JVM_Bind");
  std::string unextracted = "x";
  // Without this stop the second Start could keep the running helper, and the changed argument
  // would not be tried on a fresh one.
  helper.Stop();
  ASSERT_TRUE(helper.Start(Command("bind"), "READY", false, false, "BindException", unextracted));
  EXPECT_EQ(unextracted, "");
}

TEST_F(JavaHelperTest, HelperThatNeverGetsReadyTimesOutAndIsStoppedLater) {
  auto clock = UseManualClock();
  auto helper = MakeHelper();
  std::atomic<bool> done{false};
  // Starts as true so that the false expected later can only come from Start. It is a plain bool,
  // written by the thread and read only after join.
  bool result = true;
  std::thread start([&] {
    std::string detail;
    result = helper.Start(Command("never"), "READY", true, true, "BindException", detail);
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return HelperPid() != 0; }));
  // The condition is never true, so this is a plain pause. It gives Start time to reach its wait
  // before the clock moves, and shows that real time alone does not end that wait.
  WaitUntil([] { return false; }, 200);
  EXPECT_FALSE(done);
  // Advancing by exactly the limit must be enough to end the wait.
  clock->Advance(std::chrono::milliseconds(TxQELJavaProcessHelper::kReadyTimeoutMs));
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  start.join();
  EXPECT_FALSE(result);
  // It may go on running; the next stop ends it.
  EXPECT_TRUE(Alive(helper.ProcessId()));
  EXPECT_NE(Logged().find("JavaProcess-Create. Result: 0 0 0 -1"), std::string::npos) << Logged();
  const int pid = helper.ProcessId();
  helper.Stop();
  EXPECT_FALSE(Alive(pid));
}

// A stop of the server that begins while the start waits for the helper (the
// user interface guard armed) ends the wait at once; the stop ends the helper.
TEST_F(JavaHelperTest, AStopEndsTheWaitForTheHelper) {
  auto helper = MakeHelper();
  std::atomic<bool> done{false};
  bool result = true;
  std::thread start([&] {
    std::string detail;
    result = helper.Start(Command("never"), "READY", false, true, "BindException", detail);
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return HelperPid() != 0; }));
  EXPECT_FALSE(done);
  platform::ArmUserInterfaceGuard();
  // The outcome is held until the guard is disarmed, because a failing ASSERT returns from the
  // test at once.
  const bool ended = WaitUntil([&] { return done.load(); });
  platform::DisarmUserInterfaceGuard();
  ASSERT_TRUE(ended);
  start.join();
  EXPECT_FALSE(result);
  const int pid = helper.ProcessId();
  helper.Stop();
  EXPECT_FALSE(Alive(pid));
}

TEST_F(JavaHelperTest, HelperThatEndsOrCannotStartIsNotReady) {
  auto helper = MakeHelper();
  std::string detail;
  EXPECT_FALSE(helper.Start(Command("exit"), "READY", true, true, "BindException", detail));
  // Only the first three numbers are compared. The second one tells this case from the timeout,
  // which logs 0 0 0 -1.
  EXPECT_NE(Logged().find("JavaProcess-Create. Result: 0 -1 0"), std::string::npos) << Logged();
  EXPECT_FALSE(helper.Start(installation_.Path("missing-program") + " a b", "READY", true, true, "", detail));
  EXPECT_NE(Logged().find("missing-program"), std::string::npos) << Logged();
}

TEST_F(JavaHelperTest, HelperWritingOnAfterItsStartNeitherBlocksNorDies) {
  auto helper = MakeHelper();
  std::string detail;
  ASSERT_TRUE(helper.Start(Command("chatty"), "READY", false, true, "", detail));
  // A pipe that nobody reads would fill up and block the child before this file appears, and a
  // closed one would end it with SIGPIPE at its next write.
  ASSERT_TRUE(WaitUntil([&] { return JFileExists(PidFile() + ".done"); }));
  EXPECT_TRUE(Alive(helper.ProcessId()));
}

TEST_F(JavaHelperTest, FreeingStopsTheHelperUnlessItIsKeptRunning) {
  // The pids are declared outside the blocks because each block ends with the helper's destructor,
  // whose effect on the process is checked afterwards.
  int stopped = 0, kept = 0;
  {
    auto helper = MakeHelper();
    std::string detail;
    ASSERT_TRUE(helper.Start(Command("ready-now"), "READY", false, true, "", detail));
    stopped = helper.ProcessId();
  }
  EXPECT_FALSE(Alive(stopped));
  {
    auto helper = MakeHelper();
    // With this set the destructor leaves the process alone, so the test has to kill it itself at
    // the end.
    helper.KeepRunning = true;
    std::string detail;
    ASSERT_TRUE(helper.Start(Command("ready-now"), "READY", false, true, "", detail));
    kept = helper.ProcessId();
  }
  EXPECT_TRUE(Alive(kept));
  ::kill(kept, SIGKILL);
}

// ---- the listener's action ------------------------------------------------------------

class JavaActionTest : public JavaHelperTest {
 protected:
  // Puts the helper's command into the listener's settings. The folder name "helper" is also the
  // suffix of the three Java settings, so they must change together. %JAVADIR% becomes
  // <installation>/java/helper and %customvar1% becomes 27020, which makes the child's text match
  // the ready string "READY 27020".
  void WriteServer(const std::string& mode, const std::string& extra = {}) {
    port_ = xqel::test::FreePort();
    ::mkdir(installation_.Path("java").c_str(), 0700);
    ::mkdir(installation_.Path("java/helper").c_str(), 0700);
    WriteInstallation("<EnableLogging>1</EnableLogging><TCPIP>1</TCPIP><StartBrowser>-1</StartBrowser><Port>" +
                      std::to_string(port_) +
                      "</Port><JavaDirectory>helper</JavaDirectory>"
                      "<JavaActivateAction_helper>" +
                      HelperProgram() + " --helper %JAVADIR%/pid.txt " + mode +
                      " \"READY %customvar1%\"</JavaActivateAction_helper>"
                      "<JavaIsReadyString_helper>READY 27020</JavaIsReadyString_helper>"
                      "<JavaBindError_helper>BindException</JavaBindError_helper>" +
                      extra + TablesSetting());
  }
  // Reads the file that the %JAVADIR% part of the command points to; 0 means that no helper has
  // written it.
  int ActionPid() const {
    std::ifstream in(installation_.Path("java/helper/pid.txt"));
    int pid = 0;
    in >> pid;
    return pid;
  }
  std::string Shown() const {
    std::string all;
    for (const auto& m : shown_) all += m.text + "\n";
    return all;
  }
  int port_ = 0;
};

TEST_F(JavaActionTest, HelperStartsWithTheListenerAndStopsWithTheServer) {
  WriteServer("ready");
  // Removed first so that finding the atom later proves that this start added it.
  platform::DeleteAtomByName("JavaWasActive");
  auto& form = MakeServer();
  form.FormCreate();
  ASSERT_FALSE(form.StartFailed());
  const int pid = ActionPid();
  EXPECT_TRUE(Alive(pid));
  EXPECT_EQ(life_->JavaHelper()->ProcessId(), pid);
  EXPECT_NE(platform::FindAtom("JavaWasActive"), 0);
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("TCPIP-Activate-Action:" + HelperProgram() + " --helper " + installation_.Path("java/helper") +
                       "/pid.txt ready \"READY 27020\""),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("TCPIP-Activate-Action successful"), std::string::npos);
  EXPECT_TRUE(shown_.empty()) << Shown();

  EXPECT_TRUE(StopAndClose());
  EXPECT_FALSE(Alive(pid));
  EXPECT_TRUE(xqel::test::PortRefuses(port_));
}

TEST_F(JavaActionTest, HelperThatNeverGetsReadyIsReportedAndTheServerGoesOn) {
  WriteServer("never");
  auto clock = UseManualClock();
  // FormCreate blocks the test's thread while it waits for the helper, so a second thread moves
  // the clock, 5000 ms for every 5 ms of sleep, until FormCreate has returned.
  std::atomic<bool> started{false};
  // Time runs out for the helper while the start waits for it.
  std::thread time([&] {
    while (!started) {
      clock->Advance(5000ms);
      std::this_thread::sleep_for(5ms);
    }
  });
  auto& form = MakeServer();
  form.FormCreate();
  started = true;
  time.join();
  EXPECT_FALSE(form.StartFailed());
  EXPECT_NE(Shown().find(Table("DE", "MSG_JAVAERR")), std::string::npos) << Shown();
  EXPECT_NE(TraceText().find("TCPIP-Activate-Action NOT successful"), std::string::npos);
  // The listener accepts connections although its helper never became ready.
  EXPECT_FALSE(xqel::test::PortRefuses(port_));
  const int pid = ActionPid();
  EXPECT_TRUE(Alive(pid));
  EXPECT_TRUE(StopAndClose());
  EXPECT_FALSE(Alive(pid));
}

TEST_F(JavaActionTest, PortTakenByTheHelperIsShownOnlyUntilAHelperWasActive) {
  WriteServer("bind");
  platform::DeleteAtomByName("JavaWasActive");
  {
    auto& form = MakeServer();
    form.FormCreate();
    // The message carries only "JVM_Bind", the part of the reason after its colon, and names port
    // 27021, one above the 27020 in the ready string.
    const std::string expected = Table("DE", "MSG_PORTNOTAVAILABLE1") + " : JVM_Bind\r\n\r\n" +
                                 Table("DE", "MSG_PORTNOTAVAILABLE2") + " 27021)\r\n" +
                                 Table("DE", "MSG_PORTNOTAVAILABLE3") + " /C1:27021 ...";
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, expected);
    // A bind error counts as ready for the helper object, yet it must not mark a helper as having
    // been active.
    EXPECT_EQ(platform::FindAtom("JavaWasActive"), 0);
    EXPECT_TRUE(StopAndClose());
    // The first server is freed and the guard disarmed before the second starts, since an armed
    // guard would cut short the wait for its helper.
    form_.reset();
    platform::DisarmUserInterfaceGuard();
  }
  shown_.clear();
  // Stands for a helper that was active earlier; the same bind error must now show no message.
  platform::AddAtom("JavaWasActive");
  auto& form = MakeServer();
  form.FormCreate();
  EXPECT_TRUE(shown_.empty()) << Shown();
  EXPECT_TRUE(StopAndClose());
}

// WriteServer leaves the helper folder empty, so rmdir can remove it. The trace is searched for
// the wording "does not exists" exactly as the program writes it.
TEST_F(JavaActionTest, MissingJavaFolderIsTracedAndNothingStarts) {
  WriteServer("ready");
  ::rmdir(installation_.Path("java/helper").c_str());
  auto& form = MakeServer();
  form.FormCreate();
  EXPECT_NE(TraceText().find("\"" + installation_.Path("java/helper") + "\" does not exists"), std::string::npos)
      << TraceText();
  EXPECT_EQ(ActionPid(), 0);
  EXPECT_TRUE(StopAndClose());
}

}  // namespace
