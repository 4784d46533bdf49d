// A program's signals beside its emulated sockets, each case under the
// library and on the system's TCP side by side: a blocking call ends at a
// signal as signal(7) says for a socket, the library's own thread takes none
// of the program's signals, and signal-driven I/O says what it does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace {
namespace signal_cases {

using xqel::test::ChildProcess;

const std::string kSignalsPeer = XQEL_SOCKETS_SIGNALS_PEER;
const std::string kAcceptSigtermPy = std::string(XQEL_SOCKETS_SCRIPTS) + "/accept_sigterm.py";
const char* const kPython = "/usr/bin/python3";

int FreeTcpPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Whether children can run in a network namespace of their own (whose
// loopback is down, so no real socket carries an emulated program's talk).
bool HaveNetworkNamespace() {
  static const bool have = [] {
#ifdef XQEL_SOCKETS_SANITIZED
    return false;
#endif
    if (::access("/usr/bin/unshare", X_OK) != 0) return false;
    ChildProcess probe({"/usr/bin/unshare", "-rn", "/bin/true"}, {}, "/dev/null");
    const auto rc = probe.Wait(10000);
    return rc && *rc == 0;
  }();
  return have;
}

// The scheduling state of a process's main thread ('S': asleep in a call).
char StateOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

class SocketsSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(installation_.Path("bin"));
    library_ = installation_.Path("bin/libxqelws2_32.so");
    std::filesystem::copy_file(XQEL_SOCKETS_LIBRARY, library_);
    runtime_ = installation_.Path("run");
    ::mkdir(runtime_.c_str(), 0700);
  }
  void TearDown() override {
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
      if (e.path().filename().string().find(ObjectTag()) != std::string::npos) std::filesystem::remove(e.path());
  }

  // The tag of this test's runtime folder in the names of its objects.
  std::string ObjectTag() const {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : runtime_) {
      h ^= c;
      h *= 1099511628211ull;
    }
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(h));
    return std::string(tag + 4);
  }

  // A program under the library (emulated, in a network namespace of its
  // own where the system allows it) or on the system's sockets.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& program, bool emulated) {
    std::vector<std::string> argv;
    if (emulated && HaveNetworkNamespace()) argv = {"/usr/bin/unshare", "-rn"};
    argv.insert(argv.end(), program.begin(), program.end());
    std::map<std::string, std::string> env{{"XQEL_RUNTIME_DIR", runtime_}};
    if (emulated) env["LD_PRELOAD"] = library_;
#ifdef XQEL_SOCKETS_SANITIZED
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (emulated) env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
#endif
    return std::make_unique<ChildProcess>(argv, env, installation_.Path("out" + std::to_string(++children_) + ".log"));
  }

  // The peer in a mode, both ways at once, each on a port of its own when
  // the mode takes one: under the library and on TCP.
  std::pair<std::unique_ptr<ChildProcess>, std::unique_ptr<ChildProcess>> BothWays(const std::string& mode,
                                                                                   bool port) {
    std::vector<std::string> emulated{kSignalsPeer, mode}, real{kSignalsPeer, mode};
    if (port) {
      emulated.push_back(std::to_string(FreeTcpPort()));
      real.push_back(std::to_string(FreeTcpPort()));
    }
    real.push_back("real");
    return {Start(emulated, true), Start(real, false)};
  }

  static bool WaitForLine(ChildProcess& child, const std::string& line, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (child.Output().find(line + "\n") != std::string::npos) return true;
      if (!child.Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child.Output().find(line + "\n") != std::string::npos;
  }

  // Until the process's main thread has slept for some looks in a row: it
  // waits in its call.
  static void UntilAsleep(ChildProcess& child) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int asleep = 0; asleep < 3 && std::chrono::steady_clock::now() < end && child.Running();) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      asleep = StateOf(child.Pid()) == 'S' ? asleep + 1 : 0;
    }
  }

  static std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }

  xqel::test::TempInstallation installation_;
  std::string library_, runtime_;
  int children_ = 0;
};

// {accept, recv, read, a datagram recvfrom, a MSG_WAITALL recv that has some
// bytes, an 8 MiB send to a reader that does not read, a send to a full
// connection, a connect to a listener whose backlog is full} x {handler without SA_RESTART, with it, with it and the
// socket's time-out}, the signal once the call sleeps in it (after 300 ms):
// EINTR, the call carried out once the other side acts, or the short count,
// the same under the library as on TCP.
TEST_F(SocketsSignalsTest, ABlockingCallEndsAtASignalAsOnTcp) {
  auto [emulated, real] = BothWays("interrupt", true);
  const auto emulatedRc = emulated->Wait(120000);
  const auto realRc = real->Wait(120000);
  EXPECT_EQ(realRc, 0) << real->Output();
  EXPECT_EQ(emulatedRc, 0) << emulated->Output();
  const auto tcp = Lines(real->Output(), "CASE ");
  EXPECT_EQ(tcp.size(), 24u) << real->Output();
  EXPECT_EQ(Lines(emulated->Output(), "CASE "), tcp) << emulated->Output();
}

// A Python server blocked in accept() ends at SIGTERM through its handler.
TEST_F(SocketsSignalsTest, APythonServerInAcceptEndsAtSigtermThroughItsHandler) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
  for (bool emulatedWay : {true, false}) {
    SCOPED_TRACE(emulatedWay ? "emulated" : "real");
    auto python = Start({kPython, kAcceptSigtermPy, std::to_string(FreeTcpPort())}, emulatedWay);
    ASSERT_TRUE(WaitForLine(*python, "READY")) << python->Output();
    UntilAsleep(*python);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(python->Pid(), SIGTERM);
    // Generous against a busy machine: the handler runs at once on TCP.
    EXPECT_EQ(python->Wait(5000), 0) << python->Output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    EXPECT_NE(python->Output().find("HANDLER"), std::string::npos) << python->Output();
  }
}

// SIGTERM blocked after the first socket and awaited by sigwait in a thread
// of the program's: that thread takes it, the program is not ended by it.
TEST_F(SocketsSignalsTest, ASignalAwaitedBySigwaitIsNeverTakenByTheLibrarysThread) {
  for (bool emulatedWay : {true, false}) {
    SCOPED_TRACE(emulatedWay ? "emulated" : "real");
    std::vector<std::string> args{kSignalsPeer, "sigwait"};
    if (!emulatedWay) args.push_back("real");
    auto peer = Start(args, emulatedWay);
    ASSERT_TRUE(WaitForLine(*peer, "READY")) << peer->Output();
    ::kill(peer->Pid(), SIGTERM);
    EXPECT_EQ(peer->Wait(30000), 0) << peer->Output();
    EXPECT_NE(peer->Output().find("GOT SIGTERM"), std::string::npos) << peer->Output();
  }
}

// Ten children ending one after another: a signalfd reads all ten SIGCHLD.
TEST_F(SocketsSignalsTest, TenSigchldAllReachTheProgramsSignalfd) {
  auto [emulated, real] = BothWays("sigchld", false);
  EXPECT_EQ(real->Wait(120000), 0) << real->Output();
  EXPECT_EQ(emulated->Wait(120000), 0) << emulated->Output();
  EXPECT_NE(emulated->Output().find("SIGCHLD 10 of 10"), std::string::npos) << emulated->Output();
}

// O_ASYNC, F_SETSIG and FIOASYNC: TCP raises the signal on data; the library
// refuses each with EINVAL and its line, changes nothing, and its own mark of
// the socket's number holds (a new image still knows it for another
// process's socket).
TEST_F(SocketsSignalsTest, SignalDrivenIoIsCarriedOutOnTcpAndRefusedInWordsUnderTheLibrary) {
  auto [emulated, real] = BothWays("signal-driven", true);
  EXPECT_EQ(real->Wait(60000), 0) << real->Output();
  EXPECT_EQ(emulated->Wait(60000), 0) << emulated->Output();
  for (const char* call : {"fcntl(F_SETSIG)", "fcntl(F_SETFL, O_ASYNC)", "ioctl(FIOASYNC)"})
    EXPECT_NE(emulated->Output().find(std::string(call) + " Socket: "), std::string::npos) << call;
  EXPECT_NE(emulated->Output().find("signal-driven I/O is not carried out on an emulated socket"), std::string::npos)
      << emulated->Output();
}

}  // namespace signal_cases
}  // namespace
