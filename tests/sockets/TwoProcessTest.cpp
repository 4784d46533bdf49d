#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

namespace {

using xqel::test::ChildProcess;

const std::string kPeer = XQEL_SOCKETS_PEER;
const std::string kCurlPeer = XQEL_SOCKETS_CURL_PEER;
const std::string kHalfClosePy = std::string(XQEL_SOCKETS_SCRIPTS) + "/half_close.py";
const std::string kChildKeepsSocketsPy = std::string(XQEL_SOCKETS_SCRIPTS) + "/child_keeps_sockets.py";
const char* const kPython = "/usr/bin/python3";

int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// A port as the view writes it: right-aligned in 12.
std::string Right(int port) {
  std::string s = std::to_string(port);
  return std::string(12 - s.size(), ' ') + s;
}

bool RealConnectWorks(const char* host, int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host, &a.sin_addr);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Whether children can run in a network namespace of their own, whose
// loopback is down: there no real socket can carry their talk.
bool HaveNetworkNamespace() {
  static const bool have = [] {
#ifdef XQEL_SOCKETS_SANITIZED
    // The sanitizers' run-time cannot follow the library into unshare.
    return false;
#endif
    if (::access("/usr/bin/unshare", X_OK) != 0) return false;
    ChildProcess probe({"/usr/bin/unshare", "-rn", "/bin/true"}, {}, "/dev/null");
    auto rc = probe.Wait(10000);
    return rc && *rc == 0;
  }();
  return have;
}

std::string Utf16Settings(const std::string& xml) {
  std::string bytes = "\xFF\xFE";
  for (char c : xml) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

class SocketsTwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library reads its settings next to itself, so each test has its
    // own copy in its own folder.
    std::filesystem::create_directories(installation_.Path("bin"));
    library_ = installation_.Path("bin/libxqelws2_32.so");
    std::filesystem::copy_file(XQEL_SOCKETS_LIBRARY, library_);
    runtime_ = installation_.Path("run");
    ::mkdir(runtime_.c_str(), 0700);
  }
  void TearDown() override {
    // The shared objects of this test's runtime folder.
    for (const auto& name : Objects()) std::filesystem::remove("/dev/shm/" + name);
  }

  // The names in /dev/shm of this test's runtime folder.
  std::vector<std::string> Objects() const {
    const std::string tag = ObjectTag();
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
      if (e.path().filename().string().find(tag) != std::string::npos) names.push_back(e.path().filename().string());
    return names;
  }

  // The objects besides the tables and their locks, which stay for the
  // next group.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    for (const auto& name : Objects()) {
      bool table = name.find("TxQELInterProcessCriticalSection") != std::string::npos;
      for (const char* t : {"__WS2_32_Sockets__", "__WS2_32_Buffers__", "__WS2_32_EventData__", "__WS2_32_Atoms__",
                            "__WS2_32_Processes__"})
        table = table || name.ends_with(t);
      if (!table) left.push_back(name);
    }
    return left;
  }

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

  void WriteSettings(const std::string& xml) {
    installation_.WriteFile("bin/WS2_32.xQEL", Utf16Settings("<Settings>" + xml + "</Settings>"));
  }

  // A peer process; emulated ones get the library and, when the system
  // allows it, a network namespace without a working loopback.
  std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, bool emulated,
                                      std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), kPeer);
    return StartProgram(std::move(args), emulated, std::move(env));
  }

  // Any program (its path first), as Start runs the peer.
  std::unique_ptr<ChildProcess> StartProgram(const std::vector<std::string>& program, bool emulated,
                                             std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv;
    if (emulated && isolate_ && HaveNetworkNamespace()) argv = {"/usr/bin/unshare", "-rn"};
    argv.insert(argv.end(), program.begin(), program.end());
    env["XQEL_RUNTIME_DIR"] = runtime_;
    if (emulated) env["LD_PRELOAD"] = library_;
#ifdef XQEL_SOCKETS_SANITIZED
    // The library comes before the address sanitizer's run-time, so that its
    // replacement routines take the calls before the sanitizer's wrappers.
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (emulated) env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
#endif
    return std::make_unique<ChildProcess>(argv, env, installation_.Path("peer" + std::to_string(++children_) + ".log"));
  }

  // One peer mode run to its end both ways, each to exit 0: under the library
  // on the emulated port given (0: the mode takes no port), and on the
  // system's sockets on a free port.
  void EachWay(const std::string& mode, int emulatedPort, const std::vector<std::string>& extra = {},
               int waitMs = 30000) {
    for (bool emulated : {true, false}) {
      SCOPED_TRACE(emulated ? "emulated" : "real");
      std::vector<std::string> args{mode};
      if (emulatedPort != 0) args.push_back(std::to_string(emulated ? emulatedPort : FreePort()));
      args.insert(args.end(), extra.begin(), extra.end());
      if (!emulated) args.push_back("real");
      auto p = Start(args, emulated);
      EXPECT_EQ(p->Wait(waitMs), 0) << p->Output();
    }
  }

  static bool WaitForLine(ChildProcess& child, const std::string& line, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (child.Output().find(line + "\n") != std::string::npos) return true;
      if (!child.Running()) return child.Output().find(line + "\n") != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Runs a server mode and a client mode to their ends; both must pass.
  void Converse(const std::string& server, const std::string& client, bool emulated, int port,
                std::vector<std::string> clientExtra = {}, std::vector<std::string> serverExtra = {},
                std::map<std::string, std::string> serverEnv = {}) {
    std::vector<std::string> serverArgs{server, std::to_string(port)};
    serverArgs.insert(serverArgs.end(), serverExtra.begin(), serverExtra.end());
    std::vector<std::string> clientArgs{client, std::to_string(port)};
    clientArgs.insert(clientArgs.end(), clientExtra.begin(), clientExtra.end());
    if (!emulated) serverArgs.push_back("real"), clientArgs.push_back("real");
    auto s = Start(serverArgs, emulated, serverEnv);
    ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
    auto c = Start(clientArgs, emulated);
    auto clientRc = c->Wait(30000);
    auto serverRc = s->Wait(30000);
    EXPECT_EQ(clientRc, 0) << client << ":\n" << c->Output();
    EXPECT_EQ(serverRc, 0) << server << ":\n" << s->Output();
  }

  xqel::test::TempInstallation installation_;
  std::string library_, runtime_;
  int children_ = 0;
  bool isolate_ = true;
};

struct Conversation {
  const char* Server;
  const char* Client;
};

const Conversation kConversations[] = {
    // blocking connect and accept; 10 and 20 bytes; peek; select; drain and reset
    {"stream-server", "stream-client"},
    // non-blocking connect, poll for writing and reading
    {"echo-server", "nonblocking-client"},
    // an empty datagram, then one of four bytes
    {"udp-server", "udp-client"},
    // a request ended by a half-close, answered after its end
    {"half-close-server", "half-close-client"},
};

TEST_F(SocketsTwoProcessTest, ManagedProcessesTalkThroughTheEmulation) {
  for (const auto& c : kConversations) {
    SCOPED_TRACE(c.Client);
    Converse(c.Server, c.Client, true, 5000);
  }
}

TEST_F(SocketsTwoProcessTest, TheSameConversationsRunOverRealTcpWithoutTheLibrary) {
  for (const auto& c : kConversations) {
    SCOPED_TRACE(c.Client);
    Converse(c.Server, c.Client, false, FreePort());
  }
}

// A connect to a port nobody listens on is refused at once, blocking or not,
// as the system's loopback refuses it.
TEST_F(SocketsTwoProcessTest, AConnectNobodyAnswersIsRefusedAtOnce) { EachWay("refused", 5999); }

// A reader that does not read holds up its own sender only: another pair
// of programs on another port keeps talking.
TEST_F(SocketsTwoProcessTest, AReaderThatFallsBehindHoldsUpOnlyItsOwnSender) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const std::string slowPort = std::to_string(emulated ? 5100 : FreePort());
    std::vector<std::string> extra;
    if (!emulated) extra.push_back("real");
    std::vector<std::string> serverArgs{"echo-all-server", slowPort}, clientArgs{"flood-client", slowPort};
    serverArgs.insert(serverArgs.end(), extra.begin(), extra.end());
    clientArgs.insert(clientArgs.end(), extra.begin(), extra.end());
    auto server = Start(serverArgs, emulated);
    ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
    auto flood = Start(clientArgs, emulated);
    ASSERT_TRUE(WaitForLine(*flood, "FLOODED")) << flood->Output();
    EXPECT_EQ(flood->Output().find("FAIL"), std::string::npos) << flood->Output();
    Converse("echo-server", "nonblocking-client", emulated, emulated ? 5200 : FreePort());
    flood->Signal(SIGKILL);
    flood->Wait(10000);
    EXPECT_TRUE(server->Wait(20000).has_value()) << server->Output();
  }
}

// Ended groups leave nothing in /dev/shm but the tables: neither after a
// clean exit nor after a sender was killed with its data unread.
TEST_F(SocketsTwoProcessTest, EndedProcessesLeaveNoObjectsBehind) {
  for (const auto& c : kConversations) Converse(c.Server, c.Client, true, 5000);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  auto server = Start({"read-some-server", "5001"}, true);
  ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
  auto client = Start({"send-and-stay", "5001"}, true);
  ASSERT_TRUE(WaitForLine(*client, "SENT")) << client->Output();
  ASSERT_TRUE(WaitForLine(*server, "READ")) << server->Output();
  client->Signal(SIGKILL);
  client->Wait(10000);
  // The server sees the killed client go, then ends as the last of the group.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  server->Signal(SIGUSR1);
  EXPECT_EQ(server->Wait(20000), 0) << server->Output();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Tables that cannot be opened (an object another user placed under their
// name) refuse the sockets meant for the emulation, with a line in the
// trace, instead of handing them to the system.
TEST_F(SocketsTwoProcessTest, TablesThatCannotBeOpenedRefuseTheSocketsAndSaySo) {
  isolate_ = false;
  const std::string name =
      "/dev/shm/xqel-" + std::to_string(::geteuid()) + "-" + ObjectTag() + "-w-__WS2_32_Sockets__";
  const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0);
  ASSERT_GE(fd, 0) << name;
  ::close(fd);
  auto p = Start({"socket-refused"}, true);
  EXPECT_EQ(p->Wait(30000), 0) << p->Output();
  EXPECT_NE(p->Output().find("the shared tables of the socket emulation cannot be opened"), std::string::npos)
      << p->Output();
}

TEST_F(SocketsTwoProcessTest, OneProcessConnectsToItselfAndMeetsTheEdgeCases) {
  auto p = Start({"edge-cases"}, true);
  EXPECT_EQ(p->Wait(30000), 0) << p->Output();
}

TEST_F(SocketsTwoProcessTest, CloseInAnotherThreadWakesABlockedReceive) {
  Converse("hold-server", "close-wakes-receive", true, 5000);
}

// Every way a number stops naming an emulated socket lets it go, so a file
// or pipe that takes the number later gets its own data; a copy of the
// number is the same socket.
TEST_F(SocketsTwoProcessTest, NumbersOfEmulatedSocketsFollowCopiesAndEveryKindOfClose) {
  for (const char* mode : {"number-reuse", "number-copies"}) {
    auto p = Start({mode}, true);
    EXPECT_EQ(p->Wait(30000), 0) << mode << ":\n" << p->Output();
  }
}

TEST_F(SocketsTwoProcessTest, FileAndPipeTransfersAndMessageBatchesCarryEmulatedData) {
  auto p = Start({"transfers"}, true);
  EXPECT_EQ(p->Wait(30000), 0) << p->Output();
}

// A port that a program without the emulation listens on (the server
// itself) is reached through the system, blocking or not, instead of
// waiting for an emulated accept that never comes.
TEST_F(SocketsTwoProcessTest, ManagedClientsReachAListenerOfTheSystem) {
  isolate_ = false;
  const Conversation conversations[] = {{"echo-server", "nonblocking-client"}, {"stream-server", "stream-client"}};
  for (const auto& c : conversations) {
    SCOPED_TRACE(c.Client);
    const int port = FreePort();
    auto server = Start({c.Server, std::to_string(port), "real"}, false);
    ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
    std::vector<std::string> args{c.Client, std::to_string(port)};
    if (std::string(c.Client) == "nonblocking-client") args.push_back("127.0.0.1");
    args.push_back("real");
    auto client = Start(args, true);
    EXPECT_EQ(client->Wait(30000), 0) << client->Output();
    EXPECT_EQ(server->Wait(30000), 0) << server->Output();
  }
}

TEST_F(SocketsTwoProcessTest, KilledPeerDoesNotHangTheOtherSide) {
  auto server = Start({"hold-server", "5000"}, true);
  ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
  auto client = Start({"receive-until-peer-dies", "5000"}, true);
  ASSERT_TRUE(WaitForLine(*client, "CONNECTED")) << client->Output();
  ASSERT_TRUE(WaitForLine(*server, "ACCEPTED")) << server->Output();
  server->Signal(SIGKILL);
  EXPECT_EQ(client->Wait(10000), 0) << client->Output();
}

TEST_F(SocketsTwoProcessTest, ProcessKilledInsideTheTableLockLeavesNoStuckLock) {
  auto dying = Start({"die-holding-lock"}, true);
  EXPECT_EQ(dying->Wait(10000), 128 + SIGKILL) << dying->Output();
  ASSERT_NE(dying->Output().find("LOCKED"), std::string::npos);
  Converse("echo-server", "nonblocking-client", true, 5000);
}

// The counts, signals and records of a process killed with a connect
// pending never reach the group started after it on the same port.
TEST_F(SocketsTwoProcessTest, GroupAfterAKilledOneSeesNoneOfItsLeftovers) {
  auto dying = Start({"pending-connect", "5000"}, true);
  ASSERT_TRUE(WaitForLine(*dying, "PENDING")) << dying->Output();
  dying->Signal(SIGKILL);
  EXPECT_EQ(dying->Wait(10000), 128 + SIGKILL) << dying->Output();
  Converse("after-crash-server", "nonblocking-client", true, 5000);
}

TEST_F(SocketsTwoProcessTest, LibcurlAndAsioClientsReachTheEmulatedServer) {
  auto server = Start({"http-server", "5000", "2"}, true);
  ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
  for (const std::vector<std::string>& client :
       {std::vector<std::string>{kCurlPeer, "5000"}, std::vector<std::string>{kPeer, "asio-client", "5000"}}) {
    auto c = StartProgram(client, true);
    EXPECT_EQ(c->Wait(30000), 0) << client[client.size() - 2] << ":\n" << c->Output();
  }
  EXPECT_EQ(server->Wait(30000), 0) << server->Output();
}

// Calls the emulation does not take reach the system: everything when it
// is switched off or the program is not managed.
TEST_F(SocketsTwoProcessTest, SwitchedOffOrUnmanagedProcessesUseTheSystem) {
  isolate_ = false;
  for (const char* settings : {R"(<Enabled Value="0"/>)", R"(<ManagedExes Value="other.exe"/>)"}) {
    SCOPED_TRACE(settings);
    WriteSettings(settings);
    // The server is a plain one on the system's loopback: only a client
    // that uses the system reaches it.
    const int port = FreePort();
    auto s = Start({"echo-server", std::to_string(port), "real"}, false);
    ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
    auto c = Start({"nonblocking-client", std::to_string(port), "127.0.0.1", "real"}, true);
    EXPECT_EQ(c->Wait(30000), 0) << c->Output();
    s->Wait(30000);
  }
}

// A managed process reaches other addresses and port 443 through real
// sockets (its emulated socket turns into its real twin).
TEST_F(SocketsTwoProcessTest, OtherAddressesAndPort443GoToTheSystem) {
  isolate_ = false;
  const int port = FreePort();
  auto server = Start({"echo-server", std::to_string(port), "real"}, false, {{"PEER_LISTEN_HOST", "0.0.0.0"}});
  ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
  auto client = Start({"nonblocking-client", std::to_string(port), "127.0.0.2"}, true);
  EXPECT_EQ(client->Wait(30000), 0) << client->Output();
  EXPECT_EQ(server->Wait(30000), 0) << server->Output();

  // Emulated, these connects would wait for a listener; the system refuses
  // them (port 53: the name servers' port stays with the system).
  for (int kept : {443, 53}) {
    if (RealConnectWorks("127.0.0.1", kept)) continue;  // something serves it here
    auto refused = Start({"connect-refused", std::to_string(kept), "127.0.0.1"}, true);
    EXPECT_EQ(refused->Wait(30000), 0) << kept << ": " << refused->Output();
  }
}

TEST_F(SocketsTwoProcessTest, TraceFileHoldsTheCallsButNoData) {
  const std::string trace = installation_.Path("trace.txt");
  WriteSettings(R"(<TraceLevel Value="8"/><TraceToDbgView Value="0"/><TraceToFile Value=")" + trace + R"("/>)");
  Converse("stream-server", "stream-client", true, 5000);
  const std::string text = xqel::test::ReadFile(trace);
  for (const char* line : {"WS2_32H starting in process PID: ", "connect Socket: ", "accept finished. Result: ",
                           "socket af_inet sock_stream ipproto_ip", "send Socket: ", "flags: 2 MSG_PEEK",
                           "recv finished. Result: 10", "GlobalObject.Accept finished",
                           "  Sockets: Count: ", "|ESTABLISHED"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  for (const char* data : {"0123456789", "abcdefghij", "tail!"}) EXPECT_EQ(text.find(data), std::string::npos) << data;
  struct stat st {};
  ASSERT_EQ(::stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SocketsTwoProcessTest, SwitchedOffProcessesTraceTheirRealSocketsAndCalls) {
  isolate_ = false;
  const std::string trace = installation_.Path("view.txt");
  WriteSettings(R"(<Enabled Value="0"/><TraceLevel Value="10"/><TraceToDbgView Value="0"/><TraceToFile Value=")" +
                trace + R"("/>)");
  const int port = FreePort();
  Converse("stream-server", "stream-client", true, port, {"real"}, {"real"});
  const std::string text = xqel::test::ReadFile(trace);
  EXPECT_NE(text.find("Process-View for sockets_peer"), std::string::npos) << text;
  EXPECT_NE(text.find("  Socket    PortLocal  PortRemote"), std::string::npos);
  // The calls that went to the system are traced with the error they left.
  EXPECT_NE(text.find("connect-Original LastError: "), std::string::npos);
  EXPECT_NE(text.find("accept finished. Result: "), std::string::npos);
  // The server's port, as the listener's local port and the client's remote one.
  EXPECT_NE(text.find(Right(port)), std::string::npos) << text;
}

// ---- as Linux programs expect it, each case under the library and over TCP

// The end of the data (0, never a reset) for every kind of close (close,
// shutdown for writing, the writer killed), every kind of reader (blocking,
// poll, select, epoll, blocking and then switched to non-blocking) and both
// timings (the end before the reader waits or switches, and while it does);
// twice over, so that a race shows.
TEST_F(SocketsTwoProcessTest, APeersCloseIsTheEndForEveryReaderAndTiming) {
  for (bool emulated : {true, false})
    for (const char* how : {"close", "wr", "kill"})
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + how + " round " + std::to_string(round));
        Converse("end-server", "end-client", emulated, emulated ? 5300 : FreePort(), {how}, {"10"});
      }
}

// A Python client that half-closes its request reads the reply and then the
// end, against a C server and against a Python server of time-out sockets.
TEST_F(SocketsTwoProcessTest, APythonClientsHalfCloseReadsTheReplyAndTheEnd) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const int port = emulated ? 5310 : FreePort();
    auto python = StartProgram({kPython, kHalfClosePy, "server", std::to_string(port), "5"}, emulated);
    ASSERT_TRUE(WaitForLine(*python, "READY")) << python->Output();
    for (int i = 0; i < 5; ++i) {
      auto c = StartProgram({kPython, kHalfClosePy, "client", std::to_string(port)}, emulated);
      EXPECT_EQ(c->Wait(30000), 0) << "run " << i << ":\n" << c->Output();
    }
    EXPECT_EQ(python->Wait(30000), 0) << python->Output();
    for (int i = 0; i < 5; ++i) {
      const int cPort = emulated ? 5311 : FreePort();
      std::vector<std::string> serverArgs{"half-close-server", std::to_string(cPort)};
      if (!emulated) serverArgs.push_back("real");
      auto server = Start(serverArgs, emulated);
      ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
      auto c = StartProgram({kPython, kHalfClosePy, "client", std::to_string(cPort)}, emulated);
      EXPECT_EQ(c->Wait(30000), 0) << "run " << i << ":\n" << c->Output();
      EXPECT_EQ(server->Wait(30000), 0) << server->Output();
    }
  }
}

// Sends to a peer that closed, closed with data unread (a reset, read once)
// or was killed fail within 20 (EPIPE or ECONNRESET), as TCP's do; another
// pair talks afterwards.
TEST_F(SocketsTwoProcessTest, SendsToAPeerThatClosedOrDiedFailSoonAndOthersTalkOn) {
  for (bool emulated : {true, false})
    for (const char* how : {"close", "reset", "kill"}) {
      SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + how);
      const std::string port = std::to_string(emulated ? 5320 : FreePort());
      std::vector<std::string> serverArgs{"gone-server", port, how}, clientArgs{"gone-client", port, how};
      if (!emulated) serverArgs.push_back("real"), clientArgs.push_back("real");
      auto server = Start(serverArgs, emulated);
      ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
      auto client = Start(clientArgs, emulated);
      EXPECT_EQ(client->Wait(30000), 0) << client->Output();
      EXPECT_EQ(server->Wait(30000), std::string(how) == "kill" ? 128 + SIGKILL : 0) << server->Output();
      Converse("echo-server", "nonblocking-client", emulated, emulated ? 5321 : FreePort());
      if (emulated) {
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
      }
    }
}

// A blocking connect to a listener that ends before it accepts (the
// listener closed, or its process killed) is made, as TCP's goes into the
// backlog, and reset when the listener ends, not left to a time-out.
TEST_F(SocketsTwoProcessTest, AConnectionWhoseListenerEndsBeforeItAcceptsIsReset) {
  for (bool emulated : {true, false})
    for (const char* how : {"close", "kill"}) {
      SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + how);
      const std::string port = emulated ? (std::string(how) == "close" ? "5395" : "5396") : std::to_string(FreePort());
      std::vector<std::string> server{"listen-only", port, how}, client{"connect-then-reset", port};
      if (!emulated) server.push_back("real"), client.push_back("real");
      auto s = Start(server, emulated);
      ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
      auto c = Start(client, emulated);
      ASSERT_TRUE(WaitForLine(*c, "CONNECTED")) << c->Output();
      if (std::string(how) == "kill") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        s->Signal(SIGKILL);
      } else {
        s->Signal(SIGUSR1);
      }
      // Well before the receive's time-out of 15 s.
      EXPECT_EQ(c->Wait(12000), 0) << c->Output();
      s->Signal(SIGKILL);
      s->Wait(10000);
      if (!emulated) continue;
      // The next pair talks, and nothing of these is left after it.
      Converse("echo-server", "nonblocking-client", true, 5397);
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// Ten connections whose readers never read hold their senders up, not the
// table: five pairs beside them complete all their round trips; killed,
// they leave nothing that holds up the next pair.
TEST_F(SocketsTwoProcessTest, TenReadersThatNeverReadLeaveRoomForFiveTalkingPairs) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const std::string port = std::to_string(emulated ? 5330 : FreePort());
    std::vector<std::string> serverArgs{"idle-server", port, "10"}, clientArgs{"idle-client", port, "10"};
    if (!emulated) serverArgs.push_back("real"), clientArgs.push_back("real");
    auto idle = Start(serverArgs, emulated);
    ASSERT_TRUE(WaitForLine(*idle, "READY")) << idle->Output();
    auto flood = Start(clientArgs, emulated);
    ASSERT_TRUE(WaitForLine(*flood, "FLOODED", 60000)) << flood->Output();
    EXPECT_EQ(flood->Output().find("FAIL"), std::string::npos) << flood->Output();
    Converse("pairs-server", "pairs-client", emulated, emulated ? 5331 : FreePort(), {"5", "1000"}, {"5"});
    // Both killed with their buffers full: the next pair's first send is
    // taken, and what the killed ones held is gone when that pair ends.
    flood->Signal(SIGKILL);
    idle->Signal(SIGKILL);
    flood->Wait(10000);
    idle->Wait(10000);
    Converse("echo-server", "nonblocking-client", emulated, emulated ? 5332 : FreePort());
    if (emulated) {
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
  }
}

// SO_RCVTIMEO and SO_SNDTIMEO end their waits with EAGAIN, SHUT_RD ends the
// data, MSG_WAITALL waits for the whole length.
TEST_F(SocketsTwoProcessTest, WaitsEndWhenTheProgramAsked) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    Converse("options-server", "options-client", emulated, emulated ? 5340 : FreePort());
  }
}

// A non-blocking sender whose reader does not read waits in poll and
// epoll: it is not told it can write while a send would be refused.
TEST_F(SocketsTwoProcessTest, ASenderWhoseReaderDoesNotReadWaitsWithoutSpinning) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const std::string port = std::to_string(emulated ? 5350 : FreePort());
    std::vector<std::string> serverArgs{"spin-server", port}, clientArgs{"spin-client", port};
    if (!emulated) serverArgs.push_back("real"), clientArgs.push_back("real");
    auto server = Start(serverArgs, emulated);
    ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
    auto client = Start(clientArgs, emulated);
    EXPECT_EQ(client->Wait(60000), 0) << client->Output();
    server->Signal(SIGKILL);
    server->Wait(10000);
  }
}

// Twenty client processes that end at once beside an epoll server: the
// last of the group takes every object of the group with it.
TEST_F(SocketsTwoProcessTest, TwentyProcessesEndingAtOnceLeaveNothingBehind) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    Converse("epoll-server", "together-clients", emulated, emulated ? 5360 : FreePort(), {"20"}, {"20"});
    if (emulated) {
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
  }
}

// An object another user placed under the name of a named event is
// refused in words and left alone; the connection still works.
TEST_F(SocketsTwoProcessTest, ANamedEventOfAnotherUserIsRefusedAndSaidSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to place an object of another user";
  isolate_ = false;
  auto p = Start({"foreign-event", "5370"}, true);
  EXPECT_EQ(p->Wait(30000), 0) << p->Output();
  EXPECT_NE(p->Output().find("is refused: an object of another user stands under its name"), std::string::npos)
      << p->Output();
}

// A port bound by another socket of its kind, or on which a listener of the
// system listens, is in use.
TEST_F(SocketsTwoProcessTest, ASecondBindOfAPortIsRefused) {
  isolate_ = false;
  const int systemPort = FreePort();
  auto system = Start({"echo-server", std::to_string(systemPort), "real"}, false);
  ASSERT_TRUE(WaitForLine(*system, "READY")) << system->Output();
  EachWay("double-bind", 5380, {std::to_string(systemPort)});
  system->Signal(SIGKILL);
  system->Wait(10000);
}

// A socket inherited through fork cannot follow its records into the child,
// nor through dup2 and exec into a program started on it: there its calls
// fail (ENOTSOCK) with a line in the trace, and the parent's socket works on.
TEST_F(SocketsTwoProcessTest, ASocketInheritedThroughForkFailsInTheChildWithWords) {
  auto p = Start({"fork-inherit", "5390"}, true);
  EXPECT_EQ(p->Wait(30000), 0) << p->Output();
  EXPECT_NE(p->Output().find("inherited through fork or exec"), std::string::npos) << p->Output();
  auto real = Start({"fork-inherit", std::to_string(FreePort()), "real"}, false);
  EXPECT_EQ(real->Wait(30000), 0) << real->Output();
}


// A child that shares its parent's memory until its exec (vfork, clone with
// CLONE_VM, posix_spawn) and closes, copies or reuses the parent's numbers
// there, or calls exit after a failed exec, changes its own descriptors
// only: the parent makes 20 more round trips, its listener accepts, its
// standard input and a new pipe are its own, and the peer (another program)
// sees the end only at the parent's close.
TEST_F(SocketsTwoProcessTest, AChildSharingTheParentsMemoryEndsOnlyItsOwnNumbers) {
  for (bool emulated : {true, false})
    for (const char* how :
         {"vfork-close", "vfork-close-range", "vfork-dup2", "vfork-dup", "vfork-exit", "clone-close", "posix-spawn"}) {
      SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + how);
      Converse("echo-to-end", "child-keeps-sockets", emulated, emulated ? 5500 : FreePort(), {how}, {"168"});
    }
}

// The same for a Python program that runs `true` through subprocess.run, as
// Python starts it (vfork, then close_range in the child), with and without
// close_fds, with the sockets passed to the child and with the connection
// as its standard input.
TEST_F(SocketsTwoProcessTest, APythonProgramKeepsItsSocketsAcrossSubprocessRun) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
  for (bool emulated : {true, false})
    for (const char* how : {"close_fds", "keep_fds", "pass_fds", "stdin"}) {
      SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + how);
      const std::string port = std::to_string(emulated ? 5501 : FreePort());
      std::vector<std::string> serverArgs{"echo-to-end", port, "168"};
      if (!emulated) serverArgs.push_back("real");
      auto server = Start(serverArgs, emulated);
      ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
      auto python = StartProgram({kPython, kChildKeepsSocketsPy, port, how}, emulated);
      EXPECT_EQ(python->Wait(30000), 0) << python->Output();
      EXPECT_EQ(server->Wait(30000), 0) << server->Output();
    }
}

// A socket handed to another program (SCM_RIGHTS, pidfd_getfd, left open at
// numbers 5 and 500 across an exec) works there on TCP. An emulated one
// cannot follow: its sendmsg is refused (EOPNOTSUPP) in words, and where it
// arrives all the same every call on it fails with the trace's words, never
// a write that answers 8 and sends nothing, never a read of bytes the peer
// did not send while the sender polls its own copy; the sender's copy works
// on.
TEST_F(SocketsTwoProcessTest, ASocketHandedToAnotherProgramWorksOrEveryCallOnItFailsInWords) {
  for (bool emulated : {true, false})
    for (const char* how : {"scm", "pidfd", "inherited-5", "inherited-500"}) {
      SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + how);
      std::vector<std::string> args{"hand-over", std::to_string(emulated ? 5510 : FreePort()), how};
      if (!emulated) args.push_back("real");
      auto p = Start(args, emulated);
      EXPECT_EQ(p->Wait(30000), 0) << p->Output();
      if (!emulated) continue;
      if (p->Output().find("SKIP") == std::string::npos) {
        EXPECT_NE(p->Output().find("cannot be used in this one"), std::string::npos) << p->Output();
      }
      if (std::string(how) == "scm") {
        EXPECT_NE(p->Output().find("cannot be handed over to another process"), std::string::npos) << p->Output();
      }
    }
}

// More buffers in one call than the system takes: readv and writev fail
// with EINVAL, sendmsg and recvmsg with EMSGSIZE, as TCP's do.
TEST_F(SocketsTwoProcessTest, MoreBuffersThanTheSystemTakesFailAsOnTcp) { EachWay("vector-limits", 5520); }


// ---- many programs at once, each case under the library and on TCP

class SocketsManyProgramsTest : public SocketsTwoProcessTest {
 protected:
  // A server and its client(s), with a generous bound for both on a loaded
  // machine; each one's output is shown when it fails or hangs.
  void Run(const std::string& server, const std::string& client, bool emulated, int port,
           std::vector<std::string> serverExtra, std::vector<std::string> clientExtra, int waitMs = 120000) {
    std::vector<std::string> serverArgs{server, std::to_string(port)}, clientArgs{client, std::to_string(port)};
    serverArgs.insert(serverArgs.end(), serverExtra.begin(), serverExtra.end());
    clientArgs.insert(clientArgs.end(), clientExtra.begin(), clientExtra.end());
    if (!emulated) serverArgs.push_back("real"), clientArgs.push_back("real");
    auto s = Start(serverArgs, emulated);
    ASSERT_TRUE(WaitForLine(*s, "READY", 60000)) << s->Output();
    auto c = Start(clientArgs, emulated);
    const auto clientRc = c->Wait(waitMs);
    const auto serverRc = s->Wait(waitMs);
    EXPECT_EQ(clientRc, 0) << client << ":\n" << c->Output() << "\n" << server << ":\n" << s->Output();
    EXPECT_EQ(serverRc, 0) << server << ":\n" << s->Output();
  }
};

// An event-driven echo server gives twenty clients every byte back, in each
// kind of readiness wait (epoll edge- and level-triggered, poll, select),
// though its sends meet full connections and must wait for room to return.
TEST_F(SocketsManyProgramsTest, AnEchoServerInEveryKindOfWaitGivesTwentyClientsTheirBytesBack) {
  for (bool emulated : {true, false})
    for (const char* kind : {"et", "lt", "poll", "select"}) {
      SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + kind);
      Run("readiness-echo-server", "bulk-echo-clients", emulated, emulated ? 5400 : FreePort(), {"20", kind},
          {"20", "2500000"});
    }
}

// A client that sends 300 small requests before it reads has every one
// answered, also beside eight connections whose readers never read.
TEST_F(SocketsManyProgramsTest, ThreeHundredPipelinedRequestsAreAnsweredAlsoBesideReadersThatNeverRead) {
  for (bool emulated : {true, false})
    for (bool besideIdle : {false, true}) {
      SCOPED_TRACE(std::string(emulated ? "emulated" : "real") + (besideIdle ? " beside idle readers" : ""));
      std::unique_ptr<xqel::test::ChildProcess> idle, flood;
      if (besideIdle) {
        const std::string idlePort = std::to_string(emulated ? 5410 : FreePort());
        std::vector<std::string> serverArgs{"idle-server", idlePort, "8"}, clientArgs{"idle-client", idlePort, "8"};
        if (!emulated) serverArgs.push_back("real"), clientArgs.push_back("real");
        idle = Start(serverArgs, emulated);
        ASSERT_TRUE(WaitForLine(*idle, "READY")) << idle->Output();
        flood = Start(clientArgs, emulated);
        ASSERT_TRUE(WaitForLine(*flood, "FLOODED", 60000)) << flood->Output();
        EXPECT_EQ(flood->Output().find("FAIL"), std::string::npos) << flood->Output();
      }
      Run("pipeline-server", "pipeline-client", emulated, emulated ? 5411 : FreePort(), {"20"}, {"300", "20"});
    }
}

// Two hundred processes that connect at the same moment to a listener that
// takes them one after another are all answered.
TEST_F(SocketsManyProgramsTest, TwoHundredProcessesConnectingAtOnceAreAllAnswered) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    Run("storm-server", "storm-clients", emulated, emulated ? 5420 : FreePort(), {"200"}, {"200"});
  }
}

// A receive with SO_RCVTIMEO of 1 s (on a stream and on a datagram socket)
// ends after its second while another program that holds the table lock is
// stopped (a debugger, Ctrl-Z).
TEST_F(SocketsManyProgramsTest, AWaitKeepsItsTimeOutWhileAStoppedProgramHoldsTheTableLock) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const std::string port = std::to_string(emulated ? 5430 : FreePort());
    std::vector<std::string> server{"hold-server", port}, receiver{"timeout-receiver", port}, holder{"hold-table-lock"};
    if (!emulated) server.push_back("real"), receiver.push_back("real"), holder.push_back("real");
    auto s = Start(server, emulated);
    ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
    auto r = Start(receiver, emulated);
    ASSERT_TRUE(WaitForLine(*r, "READY")) << r->Output();
    auto h = Start(holder, emulated);
    ASSERT_TRUE(WaitForLine(*h, "LOCKED")) << h->Output();
    h->Signal(SIGSTOP);
    r->Signal(SIGUSR1);
    // The holder stays stopped until the receiver is done (or long after
    // its time-out).
    const auto rc = r->Wait(30000);
    const bool holderStillStopped = h->Running();
    h->Signal(SIGCONT);
    h->Signal(SIGKILL);
    EXPECT_EQ(rc, 0) << r->Output();
    EXPECT_NE(r->Output().find("TIMED OUT"), std::string::npos) << r->Output();
    EXPECT_TRUE(holderStillStopped);
    s->Signal(SIGKILL);
  }
}

// A non-blocking connect called three more times before its end is told
// makes one connection: that socket and the twenty connects after it, of
// the same process and of another, all work, and the listener accepts each
// once (41), never a request nobody made.
TEST_F(SocketsManyProgramsTest, OneConnectIsOneConnectionHoweverOftenItIsCalled) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const std::string port = std::to_string(emulated ? 5450 : FreePort());
    std::vector<std::string> server{"count-server", port, "41"}, repeat{"repeat-connect", port, "20"},
        others{"echo-connects", port, "20"};
    if (!emulated) server.push_back("real"), repeat.push_back("real"), others.push_back("real");
    auto s = Start(server, emulated);
    ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
    auto r = Start(repeat, emulated);
    ASSERT_TRUE(WaitForLine(*r, "DONE")) << r->Output();
    auto o = Start(others, emulated);
    EXPECT_EQ(o->Wait(30000), 0) << o->Output();
    EXPECT_TRUE(WaitForLine(*s, "ACCEPTED 41")) << s->Output();
    r->Signal(SIGUSR1);
    EXPECT_EQ(r->Wait(30000), 0) << r->Output();
    EXPECT_EQ(s->Wait(30000), 0) << s->Output();
  }
}

// With a program stopped while it holds the table lock, another goes on: a
// blocking connect and a datagram receive keep their time-outs, a datagram
// send returns at once, a poll(-1) ping-pong, poll and epoll_wait of 100 ms,
// non-blocking sends and receives, socket() and close(), a non-blocking
// connect, whether a socket listens.
TEST_F(SocketsManyProgramsTest, AStoppedHolderOfTheTableLockStopsNoOtherProgram) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    std::vector<std::string> program{"beside-stopped-holder", std::to_string(emulated ? 5455 : FreePort())},
        holder{"hold-table-lock"};
    if (!emulated) program.push_back("real"), holder.push_back("real");
    auto p = Start(program, emulated);
    ASSERT_TRUE(WaitForLine(*p, "READY")) << p->Output();
    auto h = Start(holder, emulated);
    ASSERT_TRUE(WaitForLine(*h, "LOCKED")) << h->Output();
    h->Signal(SIGSTOP);
    p->Signal(SIGUSR1);
    const auto rc = p->Wait(30000);
    const bool holderStillStopped = h->Running();
    h->Signal(SIGCONT);
    h->Signal(SIGKILL);
    EXPECT_EQ(rc, 0) << p->Output();
    EXPECT_NE(p->Output().find("GONE ON"), std::string::npos) << p->Output();
    EXPECT_TRUE(holderStillStopped);
  }
}

// A non-blocking connect made while another program holds the table lock
// longer than the connect waits for it is in progress, as TCP's (never
// EAGAIN): once the holder lets go, the socket turns writable and talks. A
// send or receive meanwhile says EAGAIN; a blocking send waits.
TEST_F(SocketsManyProgramsTest, ANonBlockingConnectBesideAHolderOfTheTableLockGoesOnOnceItIsFree) {
  for (const auto& [emulated, mode] : {std::pair{true, "nonblocking-client"}, {true, "send-while-connecting"},
                                       {false, "nonblocking-client"}, {false, "send-while-connecting"}}) {
    SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + mode);
    const std::string port = std::to_string(emulated ? 5457 : FreePort());
    std::vector<std::string> server{"echo-server", port}, client{mode, port}, holder{"hold-table-lock"};
    if (!emulated) server.push_back("real"), client.push_back("real"), holder.push_back("real");
    auto s = Start(server, emulated);
    ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
    auto h = Start(holder, emulated);
    ASSERT_TRUE(WaitForLine(*h, "LOCKED")) << h->Output();
    auto c = Start(client, emulated);
    // The client has asked and waits for its socket to turn writable.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    h->Signal(SIGKILL);
    h->Wait(10000);
    EXPECT_EQ(c->Wait(30000), 0) << c->Output();
    EXPECT_EQ(s->Wait(30000), 0) << s->Output();
  }
}

// Forty connections whose readers never read, in a /dev/shm of 64 MiB (a
// container's): a connect that finds no room fails with ENOBUFS, and one
// that is made carries its first bytes; nothing ends the program with a
// signal.
TEST_F(SocketsManyProgramsTest, AFullSharedMemoryFolderGivesAnErrorNeverASignal) {
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
  {
    ChildProcess probe({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", "mount -t tmpfs -o size=64m tmpfs /dev/shm"}, {},
                       "/dev/null");
    const auto rc = probe.Wait(10000);
    if (!rc || *rc != 0) GTEST_SKIP() << "no mount namespace";
  }
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    std::vector<std::string> program{"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                                     "mount -t tmpfs -o size=64m tmpfs /dev/shm && exec \"$0\" \"$@\"", kPeer,
                                     "never-read-connections", std::to_string(emulated ? 5460 : FreePort()), "40"};
    if (!emulated) program.push_back("real");
    auto p = StartProgram(program, emulated);
    const auto rc = p->Wait(60000);
    EXPECT_EQ(rc, 0) << p->Output();
    if (!emulated) {
      EXPECT_NE(p->Output().find("40 connections filled"), std::string::npos) << p->Output();
    }
    // No room even for the tables: the socket says ENOBUFS.
    std::vector<std::string> full{"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                                  "mount -t tmpfs -o size=64k tmpfs /dev/shm && head -c 65536 /dev/zero > /dev/shm/fill; "
                                  "exec \"$0\" \"$@\"",
                                  kPeer, "socket-in-full-shm", "0"};
    if (!emulated) full.push_back("real");
    auto q = StartProgram(full, emulated);
    EXPECT_EQ(q->Wait(30000), 0) << q->Output();
    // Room for the tables and two pages: a connect answers as a send would.
    std::vector<std::string> nearlyFull{"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                                        "mount -t tmpfs -o size=4m tmpfs /dev/shm && exec \"$0\" \"$@\"", kPeer,
                                        "connect-in-full-shm", std::to_string(emulated ? 5461 : FreePort())};
    if (!emulated) nearlyFull.push_back("real");
    auto n = StartProgram(nearlyFull, emulated);
    EXPECT_EQ(n->Wait(30000), 0) << n->Output();
  }
}

// Readiness as TCP reports it: the hang-ups (POLLRDHUP, EPOLLRDHUP,
// POLLHUP), a one-shot registration left disarmed, a peek with MSG_WAITALL,
// MSG_WAITALL with a time-out.
TEST_F(SocketsManyProgramsTest, ReadinessIsReportedAsTcpReportsIt) { EachWay("readiness-as-tcp", 5465); }

// An emulated listener holds its port on the system: a program outside the
// emulation (another user's, say) can bind it neither plainly nor with
// SO_REUSEADDR, and its connect is refused, never answered by another.
TEST_F(SocketsManyProgramsTest, AnEmulatedListenerHoldsItsSystemPort) {
  isolate_ = false;
  const int port = FreePort();
  auto s = Start({"listen-only", std::to_string(port), "stay"}, true);
  ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "SO_REUSEADDR" : "plain");
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    if (reuse) ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(other);
  }
  EXPECT_FALSE(RealConnectWorks("127.0.0.1", port));
  s->Signal(SIGKILL);
  s->Wait(10000);
}

// With a program stopped while it holds one connection's lock (a reader
// stopped in a debugger), a non-blocking poll server that streams to that
// connection answers at once and serves its other client on.
TEST_F(SocketsManyProgramsTest, AStoppedHolderOfAConnectionsLockStopsNoOtherConnection) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    std::vector<std::string> program{"beside-stopped-reader", std::to_string(emulated ? 5475 : FreePort())},
        holder{"hold-connection-locks"};
    if (!emulated) program.push_back("real"), holder.push_back("real");
    auto p = Start(program, emulated);
    ASSERT_TRUE(WaitForLine(*p, "READY")) << p->Output();
    auto h = Start(holder, emulated);
    ASSERT_TRUE(WaitForLine(*h, "LOCKED")) << h->Output();
    h->Signal(SIGSTOP);
    p->Signal(SIGUSR1);
    const auto rc = p->Wait(30000);
    h->Signal(SIGCONT);
    h->Signal(SIGKILL);
    EXPECT_EQ(rc, 0) << p->Output() << h->Output();
    EXPECT_NE(p->Output().find("GONE ON"), std::string::npos) << p->Output();
  }
}

// A non-blocking receive with data waiting and a non-blocking send with
// room are carried out while the connection's lock is held for a moment.
TEST_F(SocketsManyProgramsTest, NonBlockingCallsBesideABriefHolderOfTheConnectionsLockAreCarriedOut) {
  EachWay("beside-a-brief-holder", 5480);
}

// A million changes of one option leave the memory of the process as it was.
TEST_F(SocketsManyProgramsTest, AMillionChangesOfAnOptionKeepTheMemoryFlat) {
  EachWay("option-churn", 0, {"1000000"}, 120000);
}

// SO_LINGER reads off until set, {1,0} resets the peer at the close,
// SO_RCVTIMEO {-1,0} is no time-out, MSG_TRUNC tells of a cut datagram; the
// buffer sizes, TCP_INFO, TIOCOUTQ, FIONREAD and SO_ACCEPTCONN of a listener
// and of other sockets and accept4 with an unknown flag answer as the
// system's.
TEST_F(SocketsManyProgramsTest, SmallRulesOfTheSystemsSocketsHold) { EachWay("small-rules", 5440); }

// A port chosen for a socket (a bind to port 0, or a listen without one) is
// of the system's own range and held from the bind: no program outside the
// emulation binds or listens on it meanwhile.
TEST_F(SocketsManyProgramsTest, APortChosenForASocketIsHeldFromTheBind) {
  EachWay("chosen-port-held", 0);
}

// Beside a program that dials a port nobody listens on, and beside one that
// waits in a blocking connect to a listener of the system whose backlog is
// full, another program's connects to a running listener, each with a send
// time-out of 100 ms, are all made: what the system is asked for one
// program's connect holds up no other program.
TEST_F(SocketsManyProgramsTest, NoConnectWaitsForAnotherProgramsConnectToTheSystem) {
  isolate_ = false;
  for (bool emulated : {true, false})
    for (const std::string beside : {"dialling a closed port", "connecting to a full backlog"}) {
      SCOPED_TRACE(std::string(emulated ? "emulated, " : "real, ") + beside);
      const std::string port = std::to_string(FreePort());
      std::vector<std::string> serverArgs{"accept-all-server", port}, clientArgs{"timed-connects", port};
      if (!emulated) serverArgs.push_back("real"), clientArgs.push_back("real");
      auto server = Start(serverArgs, emulated);
      ASSERT_TRUE(WaitForLine(*server, "READY")) << server->Output();
      std::unique_ptr<ChildProcess> system, other;
      if (beside == "dialling a closed port") {
        other = Start({"dial-closed", std::to_string(FreePort())}, emulated);
        ASSERT_TRUE(WaitForLine(*other, "DIALLING")) << other->Output();
      } else {
        const std::string full = std::to_string(FreePort());
        system = Start({"full-backlog-listener", full, "real"}, false);
        ASSERT_TRUE(WaitForLine(*system, "FULL")) << system->Output();
        other = Start({"blocked-connect", full}, emulated);
        ASSERT_TRUE(WaitForLine(*other, "CONNECTING")) << other->Output();
        // Into its connect, whose SYN the listener drops (sent again after a
        // second).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      auto client = Start(clientArgs, emulated);
      EXPECT_EQ(client->Wait(60000), 0) << client->Output();
      // The other program was at it all the while.
      EXPECT_TRUE(other->Running()) << other->Output();
      EXPECT_EQ(other->Output().find("FAIL"), std::string::npos) << other->Output();
      EXPECT_EQ(other->Output().find("CONNECT ENDED"), std::string::npos) << other->Output();
      for (auto* child : {other.get(), system.get(), server.get()})
        if (child) child->Signal(SIGKILL), child->Wait(10000);
    }
}

// Connects made while another program holds the table lock, blocking and
// not, to a port nobody listens on and to one a listener of the system
// serves: once the holder is gone, the first are refused and the others
// connected through the system.
TEST_F(SocketsManyProgramsTest, ConnectsQueuedBehindAHolderOfTheTableLockAskTheSystemOnceItIsFree) {
  isolate_ = false;
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const std::string systemPort = std::to_string(FreePort());
    auto system = Start({"accept-all-server", systemPort, "real"}, false);
    ASSERT_TRUE(WaitForLine(*system, "READY")) << system->Output();
    std::vector<std::string> holder{"hold-table-lock"}, client{"connect-while-held", std::to_string(FreePort()), systemPort};
    if (!emulated) holder.push_back("real"), client.push_back("real");
    auto h = Start(holder, emulated);
    ASSERT_TRUE(WaitForLine(*h, "LOCKED")) << h->Output();
    auto c = Start(client, emulated);
    ASSERT_TRUE(WaitForLine(*c, "ASKING")) << c->Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h->Signal(SIGKILL);
    h->Wait(10000);
    EXPECT_EQ(c->Wait(30000), 0) << c->Output();
    system->Signal(SIGKILL);
    system->Wait(10000);
  }
}

// A group whose processes end with _exit (no clean-up runs) leaves its
// connection, events and windows; the next process that looks at the
// tables sweeps them while it runs.
TEST_F(SocketsManyProgramsTest, WhatAGroupEndedByExitLeftIsSweptByTheNextProcessThatLooks) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    Run("exit-server", "exit-client", emulated, emulated ? 5450 : FreePort(), {}, {}, 30000);
    if (!emulated) continue;
    EXPECT_NE(Leftovers(), std::vector<std::string>{}) << "the group left nothing to sweep";
    auto looker = Start({"look"}, true);
    ASSERT_TRUE(WaitForLine(*looker, "LOOKED")) << looker->Output();
    for (int i = 0; i < 300 && !Leftovers().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    looker->Signal(SIGKILL);
  }
}

// A program that makes no socket loads nothing under the library but the
// library and the C and C++ run-time, and makes nothing in /dev/shm.
TEST_F(SocketsManyProgramsTest, AProgramThatMakesNoSocketLoadsOnlyTheRunTimeAndMakesNothing) {
  auto libraries = [](const std::string& maps) {
    std::set<std::string> names;
    std::istringstream in(maps);
    for (std::string line; std::getline(in, line);) {
      const std::size_t slash = line.rfind('/');
      if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) names.insert(line.substr(slash + 1));
    }
    return names;
  };
  auto plain = StartProgram({"/bin/cat", "/proc/self/maps"}, false);
  ASSERT_EQ(plain->Wait(30000), 0) << plain->Output();
  auto preloaded = StartProgram({"/bin/cat", "/proc/self/maps"}, true);
  ASSERT_EQ(preloaded->Wait(30000), 0) << preloaded->Output();
  const auto before = libraries(plain->Output());
  for (const auto& name : libraries(preloaded->Output())) {
    if (before.count(name)) continue;
    const bool runTime = name.rfind("libxqelws2_32.so", 0) == 0 || name.rfind("libstdc++.so", 0) == 0 ||
                         name.rfind("libgcc_s.so", 0) == 0 || name.rfind("libm.so", 0) == 0;
    EXPECT_TRUE(runTime) << name << " is loaded under the library";
  }
  EXPECT_EQ(Objects(), std::vector<std::string>{});
}

// A trace file in a folder others may write to: another user's link there
// (also reached through a link of our own), or a file of another user open
// to all, is refused in words and nothing is written through it; a new file
// there is the user's alone (0600).
TEST_F(SocketsManyProgramsTest, ATracePathThatAnotherUserPreparedIsRefusedInWords) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to place files of another user";
  const std::string shared = installation_.Path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string secret = installation_.Path("secret.txt");
  installation_.WriteFile("secret.txt", "nobody else's\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string link = shared + "/link.txt", open = shared + "/open.txt", fresh = shared + "/fresh.txt";
  ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  const int fd = ::open(open.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ::close(fd);
  // Folders on the way: a link of another user's to a folder of ours, a
  // folder of another user's, a folder anybody may write to (no sticky bit).
  const std::string mine = installation_.Path("mine"), folderLink = shared + "/folder", theirs = shared + "/theirs",
                    open777 = installation_.Path("open777");
  ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(mine.c_str(), folderLink.c_str()), 0);
  ASSERT_EQ(::lchown(folderLink.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::mkdir(open777.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open777.c_str(), 0777), 0);
  // A link of our own that leads to the other user's link of a folder.
  const std::string ownLink = installation_.Path("own-link");
  ASSERT_EQ(::symlink(folderLink.c_str(), ownLink.c_str()), 0);
  const struct {
    std::string Path;
    std::string Why;
    bool PerThread;
  } cases[] = {{link, "is refused: it is a symbolic link", false},
               {open, "is refused: it belongs to another user", false},
               {folderLink + "/trace.txt", "is refused: the folder " + folderLink + " on its way is a link of another user", false},
               {folderLink + "/t", "is refused: the folder " + folderLink + " on its way is a link of another user", true},
               {ownLink + "/trace.txt", "is refused: the folder " + folderLink + " on its way is a link of another user", false},
               {theirs + "/trace.txt", "is refused: the folder " + theirs + " on its way belongs to another user", false},
               {open777 + "/trace.txt", "is refused: others may write to the folder " + open777 + " on its way", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    WriteSettings(R"(<TraceLevel Value="3"/><TraceToDbgView Value="0"/><)" +
                  std::string(c.PerThread ? "TraceToDifferentFiles" : "TraceToFile") + R"( Value=")" + c.Path + R"("/>)");
    auto p = Start({"edge-cases"}, true);
    EXPECT_EQ(p->Wait(30000), 0) << p->Output();
    EXPECT_NE(p->Output().find("the trace file " + c.Path + (c.PerThread ? "" : " ")), std::string::npos) << p->Output();
    EXPECT_NE(p->Output().find(c.Why), std::string::npos) << p->Output();
  }
  EXPECT_TRUE(std::filesystem::is_empty(mine));
  EXPECT_TRUE(std::filesystem::is_empty(open777));
  EXPECT_EQ(xqel::test::ReadFile(secret), "nobody else's\n");
  struct stat st {};
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  WriteSettings(R"(<TraceLevel Value="3"/><TraceToDbgView Value="0"/><TraceToFile Value=")" + fresh + R"("/>)");
  auto p = Start({"edge-cases"}, true);
  EXPECT_EQ(p->Wait(30000), 0) << p->Output();
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GT(st.st_size, 0);
}

// Event names another user planted for a datagram socket's waits: the
// refusal is said once per name, and the waits go on at their pace.
TEST_F(SocketsManyProgramsTest, ARefusedEventNameCostsOneRefusalNotASlowerProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to place an object of another user";
  isolate_ = false;
  auto p = Start({"foreign-datagrams", "5460"}, true);
  EXPECT_EQ(p->Wait(60000), 0) << p->Output();
  const std::string out = p->Output();
  std::size_t refusals = 0;
  for (std::size_t at = 0; (at = out.find("is refused: an object of another user", at)) != std::string::npos; ++at)
    ++refusals;
  EXPECT_EQ(refusals, 2u) << out;
}

// Eight programs at once beside busy loops, each dialling a port whose
// listener starts 0-60 ms later, again on ECONNREFUSED: every connect is
// taken once the listener is up, in every round.
TEST_F(SocketsManyProgramsTest, AConnectWhoseListenerStartsWhileItDialsIsTaken) {
  std::vector<std::unique_ptr<ChildProcess>> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(StartProgram({"/bin/sh", "-c", "while :; do :; done"}, false));
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    for (int wave = 0; wave < 3; ++wave) {
      std::vector<std::unique_ptr<ChildProcess>> dialers;
      for (int i = 0; i < 8; ++i) {
        std::vector<std::string> args{"dial-while-listening", "4"};
        if (!emulated) args.push_back("real");
        dialers.push_back(Start(args, emulated));
      }
      for (auto& d : dialers) EXPECT_EQ(d->Wait(120000), 0) << d->Output();
    }
  }
  for (auto& b : busy) b->Signal(SIGKILL);
  for (auto& b : busy) b->Wait(10000);
}

// A socket ends with the image that made it: a close-on-exec connection
// whose program execs ends for its peer at the exec, also when the new image
// makes a socket that takes its number (and talks on it); one the exec left
// open ends when the new image closes it; a close-on-exec listener refuses
// the next connect at once and leaves its port free.
TEST_F(SocketsManyProgramsTest, ASocketEndsWithTheImageThatMadeIt) {
  for (bool emulated : {true, false})
    for (const char* which : {"connection", "reused", "held", "listener"}) {
      SCOPED_TRACE(std::string(emulated ? "emulated " : "real ") + which);
      std::vector<std::string> args{"exec-image", std::to_string(emulated ? 5490 : FreePort()), which};
      if (!emulated) args.push_back("real");
      auto p = Start(args, emulated);
      EXPECT_EQ(p->Wait(30000), 0) << p->Output();
    }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A port in TIME-WAIT after a connection of the system's: a bind without
// SO_REUSEADDR is refused as TCP refuses it, a listen with it listens.
TEST_F(SocketsManyProgramsTest, AListenWithReuseAddressTakesAPortInTimeWait) {
  isolate_ = false;
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const int port = FreePort();
    {
      // The side that closes first keeps the port in TIME-WAIT; a server
      // that sets SO_REUSEADDR, as servers do, lets the next one listen.
      const int l = ::socket(AF_INET, SOCK_STREAM, 0);
      const int one = 1;
      ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(::listen(l, 1), 0);
      const int c = ::socket(AF_INET, SOCK_STREAM, 0);
      ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      const int s = ::accept(l, nullptr, nullptr);
      ASSERT_GE(s, 0);
      ::close(s);
      ::close(l);
      char b;
      EXPECT_EQ(::recv(c, &b, 1, 0), 0);
      ::close(c);
    }
    std::vector<std::string> args{"listen-after-time-wait", std::to_string(port)};
    if (!emulated) args.push_back("real");
    auto p = Start(args, emulated);
    EXPECT_EQ(p->Wait(30000), 0) << p->Output();
  }
}

// Another user's bind of a port an emulated listener has (or a listener of
// the system) is refused at the bind, also with SO_REUSEADDR, as TCP's.
TEST_F(SocketsManyProgramsTest, AnotherUsersBindOfAnEmulatedPortIsRefusedAtTheBind) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  isolate_ = false;
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const int port = FreePort();
    std::vector<std::string> listener{"listen-only", std::to_string(port), "stay"};
    if (!emulated) listener.push_back("real");
    auto l = Start(listener, emulated);
    ASSERT_TRUE(WaitForLine(*l, "READY")) << l->Output();
    std::vector<std::string> other{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kPeer,
                                   "bind-taken", std::to_string(port)};
    std::map<std::string, std::string> env;
    if (emulated) env["LD_PRELOAD"] = XQEL_SOCKETS_LIBRARY;
    else other.push_back("real");
    auto p = StartProgram(other, false, env);
    EXPECT_EQ(p->Wait(30000), 0) << p->Output();
    l->Signal(SIGKILL);
    l->Wait(10000);
  }
}

// A receive that waits on a connection which another thread closes and at
// once replaces (the new socket takes its number) never gets the new
// connection's data: it is bound to the connection it began on.
TEST_F(SocketsTwoProcessTest, AWaitingReceiveIsBoundToItsConnectionNotToItsNumber) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    Converse("two-connections-server", "reconnect-under-receive", emulated, emulated ? 5398 : FreePort(), {"50"},
             {"50"});
  }
}

// A forking server's child waits in select on the connection its parent
// accepted: on TCP it echoes; under the library the select fails (EBADF)
// with the trace's words on the program's standard error, and the client
// reads the end rather than waiting.
TEST_F(SocketsTwoProcessTest, AForkingServersChildSaysWhyItsInheritedConnectionFails) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    std::vector<std::string> server{"forking-echo-server", std::to_string(emulated ? 5399 : FreePort())};
    std::vector<std::string> client{"echo-once-client", server[1]};
    if (!emulated) server.push_back("real"), client.push_back("real");
    auto s = Start(server, emulated);
    ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
    auto c = Start(client, emulated);
    EXPECT_EQ(c->Wait(30000), 0) << c->Output();
    EXPECT_EQ(s->Wait(30000), 0) << s->Output();
    if (emulated) {
      EXPECT_NE(s->Output().find("select Socket: "), std::string::npos) << s->Output();
      EXPECT_NE(s->Output().find("inherited through fork or exec"), std::string::npos) << s->Output();
    }
  }
}

// Eight clients killed with their connections full: the program that held
// the other ends sees them end, and once it leaves as well nothing of any
// of them is left in /dev/shm.
TEST_F(SocketsTwoProcessTest, KilledClientsLeaveNothingOnceTheLastProgramLeaves) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const std::string port = std::to_string(emulated ? 5412 : FreePort());
    std::vector<std::string> server{"hold-until-asked", port, "8"}, client{"idle-client", port, "1"};
    if (!emulated) server.push_back("real"), client.push_back("real");
    auto s = Start(server, emulated);
    ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < 8; ++i) {
      clients.push_back(Start(client, emulated));
      ASSERT_TRUE(WaitForLine(*clients.back(), "FLOODED")) << clients.back()->Output();
    }
    ASSERT_TRUE(WaitForLine(*s, "ACCEPTED")) << s->Output();
    for (auto& c : clients) c->Signal(SIGKILL);
    for (auto& c : clients) c->Wait(10000);
    s->Signal(SIGUSR1);
    EXPECT_EQ(s->Wait(30000), 0) << s->Output();
    if (emulated) {
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
  }
}

// A program whose threads open and close sockets all along (a connect
// refused, a bind of port 0, a connect to its own listener) while its main
// thread forks 1,000 children: every child's first socket calls work and it
// ends, none waits beyond 10 s, as on TCP.
TEST_F(SocketsManyProgramsTest, AForkBesideThreadsThatOpenAndCloseSocketsNeverHangsTheChild) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    std::vector<std::string> args{"fork-beside-socket-threads", std::to_string(emulated ? 5530 : FreePort()), "1000"};
    if (!emulated) args.push_back("real");
    auto p = Start(args, emulated);
    EXPECT_EQ(p->Wait(600000), 0) << p->Output();
  }
}

// A listener's backlog bounds the connects that wait for its accept as TCP
// bounds them (backlog + 1); one more stays in progress until an accept
// makes room, then completes.
TEST_F(SocketsManyProgramsTest, AListenersBacklogBoundsItsPendingConnectsAsTcpDoes) { EachWay("backlog-bound", 5545); }

// Twenty programs connect and close, half of them blocking and half not,
// against a listener that accepts more slowly than they connect, while
// another program connects to a listener of its own: the slow listener's
// pending connects are bounded by its backlog as TCP's are (beyond it a
// connect waits, or stays in progress, for room), so no connect fails with
// ENOBUFS or is refused, the others' connects are all made, and the
// connects go on at the listener's pace.
TEST_F(SocketsManyProgramsTest, AListenerThatFallsBehindFailsNoConnectOfItsOwnOrOfOthers) {
  for (bool emulated : {true, false}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    const std::string port = std::to_string(emulated ? 5540 : FreePort());
    const std::string otherPort = std::to_string(emulated ? 5541 : FreePort());
    std::vector<std::string> server{"slow-listener", port, "4", "5"};
    std::vector<std::string> clients{"connect-close-clients", port, "20", "10"};
    std::vector<std::string> other{"own-listener-connects", otherPort, "10"};
    if (!emulated) server.push_back("real"), clients.push_back("real"), other.push_back("real");
    auto s = Start(server, emulated);
    ASSERT_TRUE(WaitForLine(*s, "READY")) << s->Output();
    auto o = Start(other, emulated);
    auto c = Start(clients, emulated);
    EXPECT_EQ(c->Wait(120000), 0) << c->Output();
    EXPECT_EQ(o->Wait(120000), 0) << o->Output();
    s->Signal(SIGKILL);
    s->Wait(10000);
  }
}

}  // namespace
