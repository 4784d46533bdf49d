// The server's life beside its browser: the browser start, the readiness
// event, the watchdog and the orderly stop, with the main window, its request
// path and its lifecycle inside the test process.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/Atoms.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "platform/Programs.h"
#include "platform/Runtime.h"
#include "server/lifecycle/BrowserStart.h"
#include "server/startup/ServerSettings.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/LifecycleFixture.h"

using namespace std::chrono_literals;
namespace platform = xqel::platform;
using xqel::test::ChildProcess;
using xqel::test::Alive;

namespace {

// Drives a server form inside the test process and checks when it starts its browser, signals
// readiness, watches for the browser and stops. A test writes the installation's settings first,
// then picks the clock, makes the form and calls FormCreate, since the start works from what is
// set by then. Time moves only when a test advances the manual clock, so limits are checked to the
// millisecond, while RunUntil lets the message loop work and WaitUntil waits without it. The form,
// the user interface guard and the browser record outlast a round, so tests that start several
// servers clear them in between.
constexpr const char* kStartQuery = "xR=QEL3WebStartPageV1&xU=dorm7&xP=dorm7&xQ=-1&xF=-1&xL=DE";

// Builds the whole address expected as the browser's one argument. StartArgument(1110) gives the
// default document, then "?xServerBrowserCommunication=1110&" and the start query.
std::string StartArgument(int flags, const std::string& doc = "http://127.0.0.1/xQEL/xQEL.asp") {
  return doc + "?xServerBrowserCommunication=" + std::to_string(flags) + "&" + kStartQuery;
}

// Returns the names as a sorted set, so two listings can be compared directly. A folder that can't
// be opened gives an empty set, the same as an empty folder.
std::set<std::string> Listing(const std::string& dir, const std::string& prefix = {}) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // Searching backwards from position 0 can only match at the start, so this tests for the
      // prefix; an empty prefix lets every name through.
      if (n != "." && n != ".." && n.rfind(prefix, 0) == 0) names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// Processes whose parent is this test.
std::vector<int> Children() {
  // A child that has ended but has not been waited for still has its entry in /proc and counts
  // here, so an empty result also means that every child was reaped.
  std::vector<int> out;
  for (const auto& name : Listing("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/stat");
    // A process can vanish between the listing and this read; the text is then empty, has no ")"
    // and is skipped.
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The program name stands in parentheses and may itself hold spaces or ")". Reading after the
    // last ")" keeps the fields in place: "12 (a) b) S 7" gives state S and parent 7.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid())
      out.push_back(std::stoi(name));
  }
  return out;
}


class LifecycleTest : public xqel::test::LifecycleFixture {
 protected:
  // By default the browser is the small helper program, which writes its record and ends without
  // opening a window. To the server that is a browser that never shows; tests that need a window
  // pass the fake browser.
  void WriteServer(const std::string& extra, const std::string& browser = HelperProgram()) {
    WriteInstallation("<EnableLogging>1</EnableLogging>" + BrowserSetting(browser) + extra + TablesSetting());
  }
  // A helper program as the Java action of the folder "helper".
  static std::string JavaSettings(const std::string& mode) {
    // The last word of the command is the text the helper prints, and the same word is set as the
    // ready string, so the two must be changed together. The mode decides how that text arrives.
    return "<JavaDirectory>helper</JavaDirectory><JavaActivateAction_helper>" + HelperProgram() +
           " --helper %JavaDir%/pid.txt " + mode + " READY</JavaActivateAction_helper>"
           "<JavaIsReadyString_helper>READY</JavaIsReadyString_helper>";
  }
  // Gives 0 when the file is missing or holds no number, so a caller can tell "no helper started"
  // from a real process.
  int HelperPid() const {
    std::ifstream in(installation_.Path("java/helper/pid.txt"));
    int pid = 0;
    in >> pid;
    return pid;
  }
  // Tests that start several servers call this before each start; otherwise the record of the
  // previous browser would end the wait for the new one at once.
  void ForgetBrowser() { std::remove(installation_.Path("browser-record.txt").c_str()); }
};

TEST_F(LifecycleTest, BrowserGetsTheStartCommandLineAndItsEndStopsTheServerAtTheFirstMiss) {
  WriteServer("", FakeBrowserProgram());
  UseFakeBrowser("--wait-ready 20000");
  // Held here, the event keeps a signal until the browser waits for it.
  auto ready = platform::NamedEvent::Create("xQELServerReady", false, false);
  auto clock = UseManualClock();
  auto& form = MakeServer();
  form.FormCreate();
  ASSERT_FALSE(form.StartFailed());
  ASSERT_TRUE(RunUntil([&] { return BrowserLog().find("READY\n") != std::string::npos; })) << BrowserLog();
  EXPECT_NE(BrowserLog().find("START " + StartArgument(1110) + "\n"), std::string::npos) << BrowserLog();
  EXPECT_EQ(life_->Browser.CommandLine(), "xQELBrowser.exe \"" + StartArgument(1110) + "\"");
  // Without TCP/IP the server keeps the browser's process id; it is back to 0 after the close
  // below.
  EXPECT_NE(life_->Browser.BrowserProcessId(), 0);
  // Seeing the browser, the ready handler starts the watchdog and goes.
  ASSERT_TRUE(RunUntil([&] { return !life_->ReadyHook.Installed(); }));
  EXPECT_TRUE(life_->Watchdog.Running());

  ASSERT_TRUE(QuitBrowser());
  ASSERT_TRUE(RunUntil([] { return !BrowserWindow(); }));
  // One millisecond short of the watchdog's first check, which comes 1000 ms after its start. The
  // browser window is already gone, so a check that came early would count a miss.
  clock->Advance(999ms);
  // A condition that is never true makes this run the message loop for the full 100 ms, giving a
  // wrong early stop the time to show itself.
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(life_->Watchdog.Misses(), 0);
  EXPECT_FALSE(form.Closing());
  clock->Advance(1ms);
  ASSERT_TRUE(RunUntil([&] { return form.Closing(); }));
  EXPECT_EQ(life_->Watchdog.Misses(), 1);
  EXPECT_FALSE(life_->Watchdog.Running());
  // The orderly stop was enough: the forced end, which belongs to the second miss, was not used.
  EXPECT_EQ(processEnds_, 0);
  EXPECT_TRUE(platform::UserInterfaceGuardArmed());
  EXPECT_EQ(life_->Browser.BrowserProcessId(), 0);
  EXPECT_NE(TraceText().find("----- Server is stopped."), std::string::npos);
}

TEST_F(LifecycleTest, BrowserThatNeverRunsStartsTheWatchdogAfterItsWaitAndASecondMissEndsTheProcess) {
  WriteServer("");
  auto clock = UseManualClock();
  auto& form = MakeServer();
  form.FormCreate();
  ASSERT_TRUE(RunUntil([&] { return !BrowserRecord().empty(); }));
  // The ready handler counts its wait from its first idle call. Running the loop here lets that
  // happen before the clock moves; otherwise the 15000 ms would be counted from a later moment.
  RunUntil([] { return false; }, 50);
  clock->Advance(15000ms);
  RunUntil([] { return false; }, 50);
  // Exactly 15000 ms still belongs to the wait; it ends only when more than that has passed, hence
  // the single millisecond below.
  EXPECT_TRUE(life_->ReadyHook.Installed());
  EXPECT_FALSE(life_->Watchdog.Running());
  clock->Advance(1ms);
  ASSERT_TRUE(RunUntil([&] { return !life_->ReadyHook.Installed(); }));
  EXPECT_TRUE(life_->Watchdog.Running());

  // The first miss posts the stop; the main loop does not run it, as in a
  // close that hangs.
  clock->Advance(1000ms);
  // WaitUntil and not RunUntil: the stop posted by the miss has to stay unhandled in the queue, so
  // that the close seems to hang.
  ASSERT_TRUE(WaitUntil([&] { return life_->Watchdog.Misses() == 1; }));
  EXPECT_TRUE(platform::UserInterfaceGuardArmed());
  EXPECT_FALSE(form.Closing());
  // The second check comes 3000 ms after the first miss, not 1000: at 2999 ms the count must still
  // be 1, and one millisecond later the process end is asked for.
  clock->Advance(2999ms);
  WaitUntil([] { return false; }, 100);
  EXPECT_EQ(life_->Watchdog.Misses(), 1);
  EXPECT_EQ(processEnds_, 0);
  clock->Advance(1ms);
  ASSERT_TRUE(WaitUntil([&] { return processEnds_ == 1; }));
  EXPECT_EQ(life_->Watchdog.Misses(), 2);

  platform::DisarmUserInterfaceGuard();
  // The stop posted at the first miss is still in the queue, and the form closes as soon as the
  // loop runs again.
  EXPECT_TRUE(RunUntil([&] { return form.Closing(); }));
}

TEST_F(LifecycleTest, WithoutTheWatchdogSwitchTheServerOutlivesItsBrowser) {
  WriteServer("<TerminateServerWhenClosingBrowser>0</TerminateServerWhenClosingBrowser>", FakeBrowserProgram());
  UseFakeBrowser();
  auto clock = UseManualClock();
  auto ready = platform::NamedEvent::Create("xQELServerReady", false, false);
  auto& form = MakeServer();
  form.FormCreate();
  ASSERT_TRUE(RunUntil([] { return BrowserWindow(); }));
  ASSERT_TRUE(RunUntil([&] { return !life_->ReadyHook.Installed(); }));
  // This fake browser was not told to wait for the event, so the signal is still there for the
  // test to take. Taking it also clears it for the check further down.
  EXPECT_TRUE(ready->Wait(0));
  EXPECT_FALSE(life_->Watchdog.Running());
  // The switch is passed on to the browser as well: without it the flag 0x10 is missing, so 1110
  // becomes 1094.
  EXPECT_EQ(life_->Browser.CommandLine(), "xQELBrowser.exe \"" + StartArgument(1110 - 0x10) + "\"");

  ASSERT_TRUE(QuitBrowser());
  ASSERT_TRUE(RunUntil([] { return !BrowserWindow(); }));
  // Twenty seconds in steps, far beyond the 1000 ms and 3000 ms at which a running watchdog would
  // have counted its two misses.
  for (int i = 0; i < 20; ++i) {
    clock->Advance(1000ms);
    platform::ProcessMessages(5);
  }
  EXPECT_FALSE(form.Closing());
  EXPECT_EQ(life_->Watchdog.Misses(), 0);
  EXPECT_FALSE(ready->Wait(0));
  EXPECT_TRUE(StopAndClose());
}

TEST_F(LifecycleTest, ReadyEventIsSetAtEveryIdleMomentUntilTheBrowserRuns) {
  WriteServer("");
  // The clock is not advanced in this test, so the browser wait can't run out and only the window
  // made below can send the ready handler away.
  UseManualClock();
  auto ready = platform::NamedEvent::Create("xQELServerReady", false, false);
  auto& form = MakeServer();
  form.FormCreate();
  // A successful wait takes the signal and resets the event, so three successes in a row need the
  // server to set it anew each time.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunUntil([&] { return ready->Wait(0); })) << i;

  // The server recognizes its browser by the window name, so a window of the test itself is enough
  // to stand for a running one.
  platform::Window browser("xQELBrowser",
                           [](const platform::WindowMessage&) -> std::optional<std::int64_t> { return std::nullopt; });
  ASSERT_TRUE(RunUntil([&] { return !life_->ReadyHook.Installed(); }));
  ready->Wait(0);  // the handler's last call sets it once more
  RunUntil([] { return false; }, 100);
  EXPECT_FALSE(ready->Wait(0));
  EXPECT_TRUE(life_->Watchdog.Running());
  EXPECT_TRUE(StopAndClose());
}

TEST_F(LifecycleTest, ReadyEventIsNoLongerSetAfterTheBrowserWait) {
  WriteServer("");
  auto clock = UseManualClock();
  auto ready = platform::NamedEvent::Create("xQELServerReady", false, false);
  auto& form = MakeServer();
  form.FormCreate();
  ASSERT_TRUE(RunUntil([&] { return ready->Wait(0); }));
  clock->Advance(15000ms);
  // At exactly 15000 ms the handler is still in place and goes on setting the event.
  ASSERT_TRUE(RunUntil([&] { return ready->Wait(0); }));
  clock->Advance(1ms);
  ASSERT_TRUE(RunUntil([&] { return !life_->ReadyHook.Installed(); }));
  // Takes a signal that may be left from the handler's last calls; otherwise the check below could
  // see an old one and fail.
  ready->Wait(0);
  RunUntil([] { return false; }, 100);
  EXPECT_FALSE(ready->Wait(0));
  EXPECT_TRUE(StopAndClose());
}

TEST_F(LifecycleTest, WithTcpIpTheReadyEventIsNeverSetAndTheBrowserIsNotKept) {
  for (const std::string mode : {"1", "2"}) {
    SCOPED_TRACE(mode);
    // Each round gets a port of its own, so it does not depend on how soon the previous listener's
    // port can be used again.
    WriteServer("<TCPIP>" + mode + "</TCPIP><Port>" + std::to_string(xqel::test::FreePort()) + "</Port>");
    ForgetBrowser();
    auto clock = UseManualClock();
    auto ready = platform::NamedEvent::Create("xQELServerReady", false, false);
    auto& form = MakeServer();
    form.FormCreate();
    ASSERT_FALSE(form.StartFailed());
    ASSERT_TRUE(RunUntil([&] { return !BrowserRecord().empty(); })) << TraceText();
    // Entry 0 of the record is the process id and entry 1 the first argument. Mode "1" adds the
    // flag 0x8, giving 1118; mode "2" leaves 1110.
    EXPECT_EQ(BrowserRecord().at(1), StartArgument(mode == "1" ? 1110 + 0x8 : 1110));
    EXPECT_EQ(life_->Browser.BrowserProcessId(), 0);
    // The ready handler starts its wait at its first idle call; on a busy
    // machine the browser's record can come before it.
    RunUntil([] { return false; }, 50);
    clock->Advance(15001ms);
    ASSERT_TRUE(RunUntil([&] { return !life_->ReadyHook.Installed(); }));
    EXPECT_FALSE(ready->Wait(0));
    EXPECT_TRUE(StopAndClose());
    form_.reset();
    // The guard belongs to the process and not to the form. Left armed, it would treat the next
    // round's windows and browser start as coming after a close.
    platform::DisarmUserInterfaceGuard();
  }
}

TEST_F(LifecycleTest, CustomPortAndStartDocumentReachTheBrowser) {
  WriteServer("");
  UseManualClock();
  // "/P" replaces the port inside the document's address, so 27019 becomes 27040. "/C1" reaches
  // the browser in the query, as the pair "x1=:27020/X:27030/X" ahead of the flags.
  auto& form = MakeServer({"/C1:27030", "/P:27040", "/D:http://127.0.0.1:27019/xQEL/start.asp"});
  form.FormCreate();
  ASSERT_TRUE(RunUntil([&] { return !BrowserRecord().empty(); }));
  EXPECT_EQ(BrowserRecord().at(1),
            "http://127.0.0.1:27040/xQEL/start.asp?x1=:27020/X:27030/X&xServerBrowserCommunication=1110&" +
                std::string(kStartQuery));
  EXPECT_TRUE(StopAndClose());
}

// The program choice with TCP/IP "1": web browsers are looked for in PATH.
TEST_F(LifecycleTest, ProgramChoiceWithTcpIp) {
  const std::string bin = installation_.Path("bin");
  ::mkdir(bin.c_str(), 0700);
  // The link makes the helper answer to a web browser's name. With PATH cut down to this one
  // folder, browsers installed on the machine can't change the result.
  ASSERT_EQ(::symlink(HelperProgram().c_str(), (bin + "/firefox").c_str()), 0);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);
  // Restores PATH in its destructor, so it is also put back when a failed ASSERT leaves the test
  // early.
  struct RestorePath {
    std::string path;
    ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
  } restore{oldPath};

  struct Case {
    std::string startBrowser;
    int answer;        // the choice dialog's button; 0: not expected to open
    bool stops;
    std::string started;  // the argument the started program got; empty: none started
  };
  const std::string plain = "http://127.0.0.1/xQEL/xQEL.asp?" + std::string(kStartQuery);
  const Case cases[] = {
      {"3", 0, false, plain},                 // found in PATH: no flags for a web browser
      {"2", 0, true, ""},                     // not installed: the server stops
      {"9", 0, true, ""},                     // an unknown choice
      {"-1", 0, false, ""},                   // none
      {"0", 7, false, ""},                    // the dialog: none
      {"0", 1, false, StartArgument(1118)},   // the dialog: the sibling browser
      {"0", -1, true, ""},                    // the dialog cancelled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startBrowser + " / " + std::to_string(c.answer));
    WriteServer("<TCPIP>1</TCPIP><Port>" + std::to_string(xqel::test::FreePort()) + "</Port><StartBrowser>" +
                c.startBrowser + "</StartBrowser>");
    ForgetBrowser();
    UseManualClock();
    auto& form = MakeServer();
    int asked = 0;
    // Stands in for the dialog. A positive answer is stored as the checked button and confirmed;
    // -1 leaves the state alone and returns false, which is a cancel.
    life_->Browser.ChoosePresenter = [&](xqel::TxQELChooseState& state, const std::string&,
                                         const xqel::TxQELTextLookup&) {
      ++asked;
      state.Checked = c.answer > 0 ? c.answer : state.Checked;
      return c.answer > 0;
    };
    form.FormCreate();
    EXPECT_EQ(asked, c.startBrowser == "0" ? 1 : 0);
    if (c.stops) {
      EXPECT_TRUE(RunUntil([&] { return form.Closing(); }));
    } else {
      // Nothing marks the moment when a server has decided not to stop, so the loop gets a short
      // time in which a wrong stop would appear.
      RunUntil([] { return false; }, 50);
      EXPECT_FALSE(form.Closing());
    }
    if (!c.started.empty()) {
      ASSERT_TRUE(RunUntil([&] { return !BrowserRecord().empty(); }));
      EXPECT_EQ(BrowserRecord().at(1), c.started);
    } else {
      EXPECT_TRUE(BrowserRecord().empty());
    }
    // In the cases where the choice itself stopped the server, the form is already closed and must
    // not be asked again.
    if (!form.Closing()) {
      EXPECT_TRUE(StopAndClose());
    }
    form_.reset();
    platform::DisarmUserInterfaceGuard();
  }
}

TEST_F(LifecycleTest, ChoiceIsOnlyOfferedWithTcpIp) {
  WriteServer("<StartBrowser>0</StartBrowser>");
  UseManualClock();
  auto& form = MakeServer();
  int asked = 0;
  // Returns a cancel, which with TCP/IP would stop the server; a dialog opened by mistake would
  // therefore also show in the missing browser record.
  life_->Browser.ChoosePresenter = [&](xqel::TxQELChooseState&, const std::string&, const xqel::TxQELTextLookup&) {
    ++asked;
    return false;
  };
  form.FormCreate();
  ASSERT_TRUE(RunUntil([&] { return !BrowserRecord().empty(); }));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(BrowserRecord().at(1), StartArgument(1110));
  EXPECT_TRUE(StopAndClose());
}

TEST_F(LifecycleTest, SecondCloseRequestDuringTheCloseDoesNothingMore) {
  WriteServer("<TerminateServerWhenClosingBrowser>0</TerminateServerWhenClosingBrowser>");
  UseManualClock();
  auto& form = MakeServer();
  int closes = 0;
  // The capture copies the fixture's hook before the assignment replaces it, so the count is added
  // and the fixture's own work after a close still runs.
  form.Hooks.AfterClose = [&, after = form.Hooks.AfterClose] {
    ++closes;
    after();
  };
  form.FormCreate();
  form.StopServer();
  // The same request by the other route, the posted terminate message. It lies between two direct
  // calls, so three requests are pending or handled and only one close may result.
  ASSERT_TRUE(platform::PostMessage(platform::kServerWindowName, form.Messages().TerminateMessage));
  form.StopServer();
  EXPECT_TRUE(RunUntil([&] { return form.Closing(); }));
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(closes, 1);
}

TEST_F(LifecycleTest, CloseEndsConfiguratorProcessesAndRemovesTheirFolders) {
  WriteServer("<TerminateServerWhenClosingBrowser>0</TerminateServerWhenClosingBrowser>");
  const std::string runner = installation_.Path("camosActiveX/camosRunnerPE.EXE");
  installation_.WriteFile("camosActiveX/_Logs/run.log", "log");
  installation_.WriteFile("camosActiveX/FeCacheDir/sub/cache.bin", "cache");
  installation_.WriteFile("camosActiveX/keep.txt", "kept");
  // A real copy, so the process runs from the configurator's own path. The second process below
  // runs the same code from another path and must survive, which shows that the close does not
  // pick by content.
  std::filesystem::copy_file(HelperProgram(), runner);
  ChildProcess configurator({runner, "--sleep"}, {}, installation_.Path("runner.log"));
  ChildProcess other({HelperProgram(), "--sleep"}, {}, installation_.Path("other.log"));
  UseManualClock();
  auto& form = MakeServer();
  form.FormCreate();
  EXPECT_TRUE(StopAndClose());
  // 128 plus the signal number is the result for a child ended by a signal: SIGKILL is 9, so 137
  // is expected.
  EXPECT_EQ(configurator.Wait(10000), 128 + SIGKILL);
  EXPECT_TRUE(other.Running());
  EXPECT_FALSE(JDirectoryExists(installation_.Path("camosActiveX/_Logs")));
  EXPECT_FALSE(JDirectoryExists(installation_.Path("camosActiveX/FeCacheDir")));
  EXPECT_TRUE(JFileExists(installation_.Path("camosActiveX/keep.txt")));
}

TEST_F(LifecycleTest, ThousandStartsAndStopsLeaveNothingBehind) {
  const int port = xqel::test::FreePort();
  WriteInstallation(BrowserSetting() + "<TCPIP>1</TCPIP><Port>" + std::to_string(port) + "</Port>" +
                    JavaSettings("ready-now") + TablesSetting());
  ::mkdir(installation_.Path("java").c_str(), 0700);
  ::mkdir(installation_.Path("java/helper").c_str(), 0700);
  auto clock = UseManualClock();
  // This sandbox's shared-memory objects: "xqel-<uid>-<runtime tag>-...".
  std::string shmPrefix = platform::SessionObjectName('a', "");
  // Drops the first character and the last two, leaving only the part shared by this sandbox's
  // objects: a name of 20 characters gives the 17 from position 1 on.
  shmPrefix = shmPrefix.substr(1, shmPrefix.size() - 3);

  // Even cycles open the listener with its helper; odd ones keep to the
  // message path, where the ready event is set while the browser is awaited.
  auto cycle = [&](int i) {
    SCOPED_TRACE(i);
    const bool tcpip = i % 2 == 0;
    installation_.WriteFile("camosActiveX/_Logs/run.log", "log");
    // Without this, an odd cycle, which starts no helper, would read the pid of the cycle before.
    // With the file gone HelperPid gives 0.
    std::remove(installation_.Path("java/helper/pid.txt").c_str());
    // The installation is written once with TCP/IP on; the "/T" argument overrides it for each
    // cycle.
    auto& form = MakeServer({tcpip ? "/T:1" : "/T:-1"});
    form.FormCreate();
    ASSERT_FALSE(form.StartFailed());
    // Checked without a wait: when FormCreate returns, the helper must already have written its
    // pid and still be running.
    ASSERT_EQ(Alive(HelperPid()), tcpip);
    ASSERT_EQ(platform::FindAtom("xQELServerWithTCPIP") != 0, tcpip);
    // The browser never shows: the watchdog starts after the wait.
    ASSERT_TRUE(RunUntil([&] {
      if (life_->Watchdog.Running()) return true;
      // The clock moves only while the watchdog is not yet running. Fifteen steps make 15000 ms,
      // which is still within the wait, so at least sixteen are needed once it has begun.
      clock->Advance(1000ms);
      return false;
    }));
    ASSERT_TRUE(StopAndClose());
    form_.reset();
    platform::DisarmUserInterfaceGuard();
    if (tcpip) {
      ASSERT_FALSE(Alive(HelperPid()));
    }
    ASSERT_FALSE(JDirectoryExists(installation_.Path("camosActiveX/_Logs")));
  };
  // Children, descriptors and threads may go a little after the form does, so the counts are
  // awaited and not read once. They are upper limits: fewer than before is fine.
  auto settled = [&](std::size_t fds, std::size_t threads) {
    return WaitUntil([&] {
      return Children().empty() && Listing("/proc/self/fd").size() <= fds &&
             Listing("/proc/self/task").size() <= threads;
    });
  };

  // One cycle of each kind runs before the baseline is taken, so that things made once and kept
  // for the life of the process are not counted as left behind. The limits of 1000 are loose; what
  // matters here is that no children remain.
  cycle(0);
  cycle(1);
  ASSERT_TRUE(settled(1000, 1000));
  const auto shm = Listing("/dev/shm", shmPrefix);
  const auto runtime = Listing(runtime_);
  // The listing's own open descriptor is in this count, and equally in the later ones it is
  // compared with.
  const std::size_t fds = Listing("/proc/self/fd").size();
  const std::size_t threads = Listing("/proc/self/task").size();
  // Cycles 2 to 1001 make the thousand, 500 of each kind.
  for (int i = 2; i < 1002; ++i) {
    cycle(i);
    // A failed ASSERT inside the lambda leaves only the lambda, so the loop has to look for it and
    // stop itself.
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(settled(fds, threads)) << Children().size() << " children, " << Listing("/proc/self/fd").size()
                                     << " descriptors, " << Listing("/proc/self/task").size() << " threads";
  // Names are compared, not numbers, so an object that was replaced by another is noticed too.
  EXPECT_EQ(Listing("/dev/shm", shmPrefix), shm);
  EXPECT_EQ(Listing(runtime_), runtime);
  EXPECT_EQ(platform::FindAtom("xQELServerWithTCPIP"), 0);
  EXPECT_EQ(platform::FindAtom("xQELDebugInfoWritten"), 0);
  EXPECT_TRUE(xqel::test::PortRefuses(port));
}

TEST(BrowserStartText, FlagsQueryAndArguments) {
  xqel::TxQELServerSettings s;
  s.QS = true;  // StartServices "QS" by default
  // 1110 is 0x456, that is 0x400, 0x40, 0x10, 0x4 and 0x2. The 0x40 comes from QS and is gone in
  // the next case, where QS is off.
  EXPECT_EQ(xqel::BrowserFlags(s), 1110);
  s.ShowLoginButton = s.ShowPrintButton = s.ShowCloseButtonDirect = "1";
  s.TCPIP = "1";
  s.QS = false;
  s.QD = s.QP = true;
  EXPECT_EQ(xqel::BrowserFlags(s), 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x200 | 0x400 | 0x800 | 0x1000);
  s = {};
  s.QS = true;
  s.CustomVar[0] = "27020";
  // The value 27020 is the standard one and adds no "x1" pair; with 8080 below, the pair comes
  // first. An unset start query leaves no "&" at the end.
  EXPECT_EQ(xqel::SiblingBrowserStartQuery(s), "xServerBrowserCommunication=1110");
  s.StartQueryString = "a=1";
  s.CustomVar[0] = "8080";
  EXPECT_EQ(xqel::SiblingBrowserStartQuery(s), "x1=:27020/X:8080/X&xServerBrowserCommunication=1110&a=1");

  struct Case {
    std::string doc, query, arguments;
  };
  // The text begins with a space because it follows the program name. The "?" appears only with a
  // query, and with both parts empty there is no argument at all. The last document carries quotes
  // of its own.
  for (const Case& c : {Case{"d", "q", " \"d?q\""}, Case{"d", "", " \"d\""}, Case{"", "q", " \"?q\""},
                        Case{"", "", ""}, Case{"a\" --x \"b", "q", " \"a\" --x \"b?q\""}}) {
    EXPECT_EQ(xqel::BrowserArguments(c.doc, c.query), c.arguments) << c.doc << "|" << c.query;
    // The program gets what the command line says, and never more than one argument.
    auto list = xqel::BrowserArgumentList(c.doc, c.query);
    // With quotes in the document the two forms differ on purpose: the command line would split
    // into "a", "--x" and "b?q", while the list keeps everything in one argument.
    if (c.doc.find('"') == std::string::npos) {
      EXPECT_EQ(list, platform::SplitCommandLine(c.arguments)) << c.doc << "|" << c.query;
    }
    EXPECT_LE(list.size(), 1u);
  }
}

TEST(BrowserStartText, CommandLinesSplitWithoutAShell) {
  using V = std::vector<std::string>;
  struct Case {
    std::string line;
    V args;
  };
  // Characters special to a shell, such as ";" and "$(x)", stay plain text, and "" alone gives an
  // empty argument. A backslash before a quote makes the quote literal, a doubled quote inside
  // quotes gives one, and two backslashes before a quote give one backslash while the quote still
  // opens.
  const Case cases[] = {
      {"prog \"http://h/x.asp?a=1&b=2\"", {"prog", "http://h/x.asp?a=1&b=2"}},
      {"  java  -jar \"my app.jar\" ;rm -rf / $(x) ", {"java", "-jar", "my app.jar", ";rm", "-rf", "/", "$(x)"}},
      {"a \"\" b", {"a", "", "b"}},
      {"a\\\"b \"c\"\"d\" e\\\\\"f g\"", {"a\"b", "c\"d", "e\\f g"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
