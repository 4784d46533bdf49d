#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Programs.h"
#include "platform/Window.h"
#include "tests/server/HttpTestClient.h"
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

// Whether a process takes a signal with a handler of its own (its SigCgt).
// Whether a process's signal mask of that kind ("SigCgt": a handler takes
// it, "SigBlk": held) holds the signal, as /proc shows it.
bool HasSignal(int pid, const std::string& kind, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(kind + ":", 0) == 0) return (std::stoull(line.substr(kind.size() + 1), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}
bool Takes(int pid, int sig) { return HasSignal(pid, "SigCgt", sig); }

// A stop signal at any moment of the start, from the program's first one (the
// moment it takes the stop signals itself): at steps of 0.1 s through the
// start (finer for a short one) and a little beyond, SIGTERM or SIGHUP ends the program with 0 and
// leaves nothing in the runtime folder, a second signal in the stop changes
// nothing, and the next start serves.
TEST_F(ProgramTest, AStopSignalAtAnyMomentOfTheStartEndsTheProgram) {
  using Clock = std::chrono::steady_clock;
  const int port = xqel::test::FreePort();
  WriteRunnable("<TCPIP>1</TCPIP>");
  auto start = [&](const std::string& log) { return StartServer(log, {"/P:" + std::to_string(port)}); };
  auto answers = [&] { return xqel::test::HttpRequest(port, "GET", "/xQEL/?xQELHeartBeat=1", {}, {}, 2000).status == 200; };
  auto takingSignals = [](ChildProcess& p) { return WaitFor([&] { return Takes(p.Pid(), SIGTERM) || !p.Running(); }); };

  // How long a start takes here.
  auto first = start("first.log");
  ASSERT_TRUE(takingSignals(*first));
  const auto began = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return answers() || !first->Running(); })) << first->Output();
  const auto startMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
  // Stopped once it runs, with a second signal in the tail of the stop.
  first->Signal(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return Contains(first->Output(), "----- Server is stopped.") || !first->Running(); }, 30000));
  for (int i = 0; i < 20 && first->Running(); ++i) {
    first->Signal(SIGHUP);
    usleep(2000);
  }
  EXPECT_EQ(first->Wait(30000), 0) << first->Output();
  EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});

  // Steps of 0.1 s, finer where the start is short (some 0.1 s without a display).
  const long long step = std::clamp<long long>(startMs / 10, 10, 100);
  for (long long at = 0; at <= startMs + 300; at += step) {
    SCOPED_TRACE("signal " + std::to_string(at) + " ms into a start of " + std::to_string(startMs) + " ms");
    auto server = start("at" + std::to_string(at) + ".log");
    ASSERT_TRUE(takingSignals(*server));
    usleep(static_cast<useconds_t>(at) * 1000);
    const long long n = at / step;
    server->Signal(n % 2 ? SIGHUP : SIGTERM);
    if (n % 3 == 0) {
      usleep(30000);
      server->Signal(SIGTERM);
    }
    EXPECT_EQ(server->Wait(30000), 0) << server->Output();
    EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
    EXPECT_TRUE(xqel::test::PortRefuses(port));
  }
  auto next = start("next.log");
  EXPECT_TRUE(WaitFor([&] { return answers() || !next->Running(); })) << next->Output();
  EXPECT_TRUE(next->Running()) << next->Output();
  next->Signal(SIGTERM);
  EXPECT_EQ(next->Wait(30000), 0) << next->Output();
}

// Stop signals before the handler is there: sampled from /proc, the stop
// signals are held from the program's first own step on (the loader's work
// before it is all that is left) until the handler takes them. From the
// first sample that shows them held or taken, at moments spread over the
// start, a SIGTERM every 20 ms ends every start with 0 and leaves nothing.
TEST_F(ProgramTest, StopSignalsHeldFromTheFirstMomentEndEveryStartInOrder) {
  const int port = xqel::test::FreePort();
  WriteRunnable("<TCPIP>1</TCPIP>");
  int heldBeforeTaken = 0;
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    auto server = StartServer("held" + std::to_string(run) + ".log", {"/P:" + std::to_string(port)});
    const int pid = server->Pid();
    bool seen = false;
    for (int i = 0; i < 200000 && !seen && server->Running(); ++i) {
      const bool held = HasSignal(pid, "SigBlk", SIGTERM);
      seen = held || Takes(pid, SIGTERM);
      if (held && !Takes(pid, SIGTERM)) ++heldBeforeTaken;
    }
    ASSERT_TRUE(seen) << server->Output();
    usleep(static_cast<useconds_t>(run) * 3000);
    for (int i = 0; i < 1500 && server->Running(); ++i) {
      server->Signal(SIGTERM);
      usleep(20000);
    }
    EXPECT_EQ(server->Wait(30000), 0) << server->Output();
    EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
    EXPECT_TRUE(xqel::test::PortRefuses(port));
  }
  // The held time is a few milliseconds of the libraries' initialisers: a
  // busy machine may let a sample miss it now and then, never in every run.
  EXPECT_GT(heldBeforeTaken, 0);
}

// A start that cannot serve says why in the installation's words, each
// refusal its own reason, ends with its code, listens nowhere and leaves
// nothing in the runtime folder.
TEST_F(ProgramTest, StartsThatCannotServeSayWhyInWords) {
  BusyPort busy;
  const std::string tcpip = "<TCPIP>1</TCPIP>";
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void()> prepare;  // after a runnable installation was written
    std::vector<std::string> args;
    std::string key;
  };
  auto settingsText = [&](const std::string& text) {
    return [this, text] { installation_.WriteFile("settings/xQELServer.xml", text); };
  };
  auto more = [&](const std::string& extra) {
    return [this, tcpip, extra] {
      installation_.WriteFile("settings/xQELServer.xml", "<xQELSettings><EnableLogging>1</EnableLogging>"
                                                         "<StartBrowser>-1</StartBrowser>" +
                                                             TablesSetting() + tcpip + extra + "</xQELSettings>");
    };
  };
  const std::vector<Case> cases = {
      {"missing", [this] { fs::remove(installation_.Path("settings/xQELServer.xml")); }, {}, "MSG_MISSINGFILES1"},
      {"empty", settingsText(""), {}, "MSG_SETTINGSREADERR"},
      {"not XML", settingsText("<xQELSettings><Port>"), {}, "MSG_SETTINGSREADERR"},
      {"settings a folder",
       [this] {
         fs::create_directories(installation_.Path("user/settings/xQELServer.xml"));
       },
       {},
       "MSG_SETTINGSISFOLDER"},
      {"user folder a file",
       [this] {
         fs::remove_all(installation_.Path("user"));
         installation_.WriteFile("user", "not a folder");
       },
       {},
       "MSG_USERDIRERR"},
      {"port busy", nullptr, {"/P:" + std::to_string(busy.port)}, "MSG_PORTNOTAVAILABLE2"},
      {"port above 65535", nullptr, {"/P:99999"}, "MSG_PORTINVALID"},
      {"negative port", nullptr, {"/P:-5"}, "MSG_PORTINVALID"},
      {"port 65536 in the settings", more("<Port>65536</Port>"), {}, "MSG_PORTINVALID"},
      {"port -1 in the settings", more("<Port>-1</Port>"), {}, "MSG_PORTINVALID"},
      {"a bind address that names nothing", nullptr, {"/BI:no.such.host.invalid"}, "MSG_BINDIPINVALID"},
      {"a bind address of another computer", more("<BindIP>192.0.2.77</BindIP>"), {}, "MSG_BINDIPINVALID"},
      // A folder of message tables that is not there: the installation's own
      // tables still give the reason in words.
      {"tables folder missing",
       more("<Tables-Directories><Tables-Directory>nowhere</Tables-Directory></Tables-Directories>"),
       {"/P:" + std::to_string(busy.port)},
       "MSG_PORTNOTAVAILABLE2"},
  };
  const std::vector<std::string> portKeys = {"MSG_PORTNOTAVAILABLE2", "MSG_PORTINVALID", "MSG_BINDIPINVALID"};
  for (const auto& c : cases) {
    fs::remove_all(installation_.Path("user"));
    WriteRunnable(tcpip);
    if (c.prepare) c.prepare();
    auto server = StartServer("start" + std::to_string(&c - cases.data()) + ".log", c.args);
    EXPECT_EQ(server->Wait(30000), 1) << c.name << server->Output();
    const std::string out = server->Output();
    // A text with a place for the port or address ("%s") is shown with it filled in.
    auto shown = [&out](const std::string& key) {
      const std::string text = Table("DE", key);
      const std::size_t place = text.find("%s");
      if (place == std::string::npos) return Contains(out, text);
      return Contains(out, text.substr(0, place)) && Contains(out, text.substr(place + 2));
    };
    EXPECT_TRUE(shown(c.key)) << c.name << out;
    // No other reason is given beside the real one.
    for (const auto& other : portKeys) {
      if (other != c.key) {
        EXPECT_FALSE(shown(other)) << c.name << ": " << other << out;
      }
    }
    EXPECT_FALSE(Contains(out, "MSG_")) << c.name << out;
    EXPECT_FALSE(Contains(out, "Server is started")) << c.name << out;
    EXPECT_FALSE(Contains(out, "Listening for http connections on")) << c.name << out;
    EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{}) << c.name;
  }
  fs::remove_all(installation_.Path("user"));
}

// With a display the start shows its splash for some seconds after the
// listener opened. A stop signal at any moment of it ends the program in
// order, and the next start serves.
TEST_F(ProgramTest, AStopSignalDuringTheStartWithADisplayEndsTheProgram) {
  const std::string xvfb = "/usr/bin/Xvfb";
  if (::access(xvfb.c_str(), X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  // A display of our own, on a number no other display uses.
  int number = 40 + ::getpid() % 400;
  while (::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) ++number;
  const std::string display = ":" + std::to_string(number);
  ChildProcess x({xvfb, display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {}, installation_.Path("x.log"));
  ASSERT_TRUE(WaitFor([&] { return ::access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0; }))
      << x.Output();
  const int port = xqel::test::FreePort();
  WriteRunnable("<TCPIP>1</TCPIP>");
  auto withDisplay = [&](const std::string& log) {
    auto env = ChildEnvironment();
    env["DISPLAY"] = display;
    env["QT_QPA_PLATFORM"] = "";
    return std::make_unique<ChildProcess>(std::vector<std::string>{XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port)},
                                          env, installation_.Path(log));
  };
  auto answers = [&] { return xqel::test::HttpRequest(port, "GET", "/xQEL/", {}, {}, 2000).status != 0; };
  // Milliseconds from the first answer to the signal: at once, in the
  // splash's time, and after it.
  for (int delay : {0, 1000, 2500, 6000}) {
    SCOPED_TRACE(delay);
    auto server = withDisplay("display" + std::to_string(delay) + ".log");
    ASSERT_TRUE(WaitFor([&] { return answers() || !server->Running(); })) << server->Output();
    ::usleep(static_cast<useconds_t>(delay) * 1000);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(30000), 0) << server->Output();
    const std::string out = server->Output();
    EXPECT_TRUE(Contains(out, "----- Server is stopped.")) << out;
    // Nothing of the start goes on after the stop.
    const std::size_t stopped = out.find("----- Server is stopped.");
    EXPECT_EQ(out.find("Server is started", stopped == std::string::npos ? 0 : stopped), std::string::npos) << out;
    EXPECT_TRUE(xqel::test::PortRefuses(port));
    EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
  }
  // The next start is no second instance: it serves.
  auto next = withDisplay("next.log");
  EXPECT_TRUE(WaitFor([&] { return answers() || !next->Running(); })) << next->Output();
  EXPECT_TRUE(next->Running()) << next->Output();
  next->Signal(SIGTERM);
  EXPECT_EQ(next->Wait(30000), 0) << next->Output();
  x.Signal(SIGTERM);
  x.Wait(10000);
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
