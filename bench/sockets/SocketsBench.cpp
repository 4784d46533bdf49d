// The socket emulation against loopback TCP, in one run: the same programs
// (this one, started again in a server and a client role) once plainly and
// once under the preload library, for four loads:
//
//   round trips   5.000 round trips of 100 bytes on one connection
//   64 KiB sends  64 MiB sent in sends of 64 KiB, read in reads of 64 KiB
//   one send      64 MiB in a single send, read in reads of 64 KiB
//   50 pairs      50 client processes, once all have connected, at once 100
//                 round trips of 100 bytes each, against one server with a
//                 thread per connection
//   connects      1.000 connections one after another: connect, accept, one
//                 byte there and back, close
//   crowd         the same 1.000 connections made by 20 client processes at
//                 once, 50 each, against one accepting thread
//   accepters     the same crowd against 8 threads in accept
//   refused       1.000 connects to a port nobody listens on, one after
//                 another (socket, the refused connect, close)
//   binds         1.000 binds of a named port, each listened on and closed
//   chosen        1.000 binds to port 0, each listened on and closed
//   ... among 20.000 sockets: the last three again while two other
//                 programs (on the system's sockets) hold 10.000 loopback
//                 connections open, 20.000 TCP sockets on the machine
//
// Each load runs three times on each side, alternating; the median wall
// time of each side and their ratio (emulated / TCP) are printed, with the
// load average of the machine, and for the connects, refusals and binds the
// median and the 99th percentile of one's time beside TCP's.
//
//   xqel_sockets_bench [--library <libxqelws2_32.so>] [--runs N] [--only <load>] [--check]
//
// --only runs one load (roundtrips, chunks, onesend, pairs, connects, crowd,
// accepters, refused, binds, chosen, refused-crowded, binds-crowded or
// chosen-crowded). --check ends with status 1 when a ratio (of the times, or
// of the 99th percentiles) is above 5.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessage = 100;
constexpr int kRoundTrips = 5000;
constexpr std::size_t kStreamBytes = std::size_t{64} << 20;
constexpr std::size_t kChunk = std::size_t{64} << 10;
constexpr int kPairs = 50;
constexpr int kPairRoundTrips = 100;
constexpr int kConnects = 1000;
constexpr int kCrowd = 20;
constexpr int kAcceptingThreads = 8;
constexpr int kRefusals = 1000;
constexpr int kBinds = 1000;
// Connections held open beside the crowded loads: two sockets each.
constexpr int kHeldConnections = 10000;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "sockets bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(3);
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

void SendAll(int s, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::send(s, data, n, MSG_NOSIGNAL);
    if (r <= 0) Die("send");
    data += r;
    n -= static_cast<std::size_t>(r);
  }
}

void ReceiveAll(int s, char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(s, data, n, 0);
    if (r <= 0) Die("recv");
    data += r;
    n -= static_cast<std::size_t>(r);
  }
}

int Connect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) Die("socket");
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect");
  return s;
}

// ---- the server role: echoes 100-byte messages, or takes a stream and
// acknowledges its end with one byte. Says "ready" on its standard output.

void Echo(int c) {
  char buf[kMessage];
  for (;;) {
    std::size_t got = 0;
    while (got < kMessage) {
      const ssize_t r = ::recv(c, buf + got, kMessage - got, 0);
      if (r <= 0) {
        ::close(c);
        return;
      }
      got += static_cast<std::size_t>(r);
    }
    SendAll(c, buf, kMessage);
  }
}

// One byte back on each connection, then its close.
void AnswerConnect(int c) {
  char b;
  if (::recv(c, &b, 1, 0) == 1) SendAll(c, &b, 1);
  ::close(c);
}

int Serve(const std::string& load, int port, int connections) {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 128) != 0) Die("listen");
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<std::thread> threads;
  if (load == "accepters") {
    // The threads take the connections as they come, each as many as it gets.
    std::atomic<int> left{connections};
    for (int t = 0; t < kAcceptingThreads; ++t)
      threads.emplace_back([&] {
        while (left.fetch_sub(1) > 0) {
          const int c = ::accept(l, nullptr, nullptr);
          if (c < 0) Die("accept");
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          AnswerConnect(c);
        }
      });
    for (auto& t : threads) t.join();
    ::close(l);
    return 0;
  }
  for (int i = 0; i < connections; ++i) {
    const int c = ::accept(l, nullptr, nullptr);
    if (c < 0) Die("accept");
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (load == "connects") {
      AnswerConnect(c);
    } else if (load == "stream") {
      std::vector<char> buf(kChunk);
      std::size_t got = 0;
      while (got < kStreamBytes) {
        const ssize_t r = ::recv(c, buf.data(), buf.size(), 0);
        if (r <= 0) Die("recv stream");
        got += static_cast<std::size_t>(r);
      }
      SendAll(c, "!", 1);
      char b;
      ::recv(c, &b, 1, 0);
      ::close(c);
    } else {
      threads.emplace_back(Echo, c);
    }
  }
  for (auto& t : threads) t.join();
  ::close(l);
  return 0;
}

// ---- the client role: prints "<seconds> <p50 ms of a round trip>".

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int RoundTrips(int port, int rounds, int goFd) {
  int s = Connect(port);
  if (goFd >= 0) {
    // Connected: the runner starts all pairs together once each is.
    std::printf("connected\n");
    char b;
    if (::read(goFd, &b, 1) < 0) Die("go");
  }
  char msg[kMessage], back[kMessage];
  std::memset(msg, 'r', sizeof msg);
  std::vector<double> each;
  each.reserve(static_cast<std::size_t>(rounds));
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    const auto t = Clock::now();
    SendAll(s, msg, sizeof msg);
    ReceiveAll(s, back, sizeof back);
    each.push_back(Seconds(t) * 1000);
  }
  const double total = Seconds(start);
  ::close(s);
  std::sort(each.begin(), each.end());
  std::printf("%.6f %.6f %.6f %.6f\n", total, Median(each), each[each.size() * 99 / 100], each.back());
  return 0;
}

// count calls of one, one after another; with goFd, once the runner says go.
// Prints the total and each one's time.
template <typename One>
int EachTimed(int count, int goFd, One&& one) {
  std::vector<double> each;
  each.reserve(static_cast<std::size_t>(count));
  if (goFd >= 0) {
    std::printf("connected\n");
    char b;
    if (::read(goFd, &b, 1) < 0) Die("go");
  }
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto t = Clock::now();
    one();
    each.push_back(Seconds(t) * 1000);
  }
  const double total = Seconds(start);
  std::printf("%.6f", total);
  for (double ms : each) std::printf(" %.6f", ms);
  std::printf("\n");
  return 0;
}

// Connections, each with one byte there and back.
int Connects(int port, int count, int goFd) {
  return EachTimed(count, goFd, [port] {
    const int s = Connect(port);
    char b = 'c';
    SendAll(s, &b, 1);
    ReceiveAll(s, &b, 1);
    ::close(s);
  });
}

// Connects to a port nobody listens on (socket to close).
int Refusals(int port, int count) {
  const sockaddr_in a = Loopback(port);
  return EachTimed(count, -1, [&a] {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) Die("socket");
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno != ECONNREFUSED)
      Die("a connect to a closed port was not refused");
    ::close(s);
  });
}

// Binds of the port (0: one the system chooses), each listened on and closed.
int Binds(int port, int count) {
  const sockaddr_in a = Loopback(port);
  return EachTimed(count, -1, [&a] {
    const int one = 1;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) Die("socket");
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) Die("bind");
    if (::listen(s, 16) != 0) Die("listen");
    ::close(s);
  });
}

// One side of the connections held open beside the crowded loads, on the
// system's sockets: the listener accepts count connections, the other side
// makes them; each says "held" and stays until it is ended.
int Hold(const std::string& side, int port, int count) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < static_cast<rlim_t>(count) + 64) {
    errno = EMFILE;
    Die("too few descriptors to hold the connections");
  }
  std::vector<int> held;
  held.reserve(static_cast<std::size_t>(count));
  if (side == "listener") {
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = Loopback(port);
    if (::bind(l, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 4096) != 0) Die("listen");
    std::printf("ready\n");
    while (static_cast<int>(held.size()) < count) {
      const int c = ::accept(l, nullptr, nullptr);
      if (c < 0) Die("accept");
      held.push_back(c);
    }
    ::close(l);
  } else {
    const sockaddr_in a = Loopback(port);
    while (static_cast<int>(held.size()) < count) {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) Die("connect");
      held.push_back(s);
    }
  }
  std::printf("held\n");
  for (;;) ::pause();
}

int Stream(int port, bool oneSend) {
  int s = Connect(port);
  std::vector<char> data(oneSend ? kStreamBytes : kChunk, 's');
  const auto start = Clock::now();
  if (oneSend) {
    SendAll(s, data.data(), data.size());
  } else {
    for (std::size_t sent = 0; sent < kStreamBytes; sent += kChunk) SendAll(s, data.data(), kChunk);
  }
  char ack;
  ReceiveAll(s, &ack, 1);
  const double total = Seconds(start);
  ::close(s);
  std::printf("%.6f 0\n", total);
  return 0;
}

// ---- the runner

struct Child {
  pid_t Pid = -1;
  int Out = -1;
};

Child Start(const std::string& self, const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            int stdinFd = -1) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) Die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "XQEL_RUNTIME_DIR=", 17) != 0) env.push_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv{const_cast<char*>(self.c_str())}, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.Pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) Die("spawn");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  c.Out = out[0];
  return c;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void Finish(Child& c) {
  int status = 0;
  ::waitpid(c.Pid, &status, 0);
  ::close(c.Out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sockets bench: a child ended with status %d\n", status);
    std::exit(3);
  }
}

// count clients of the load, each of which says "connected" once it is
// ready; they all go at once when the pipe they wait on closes, on return.
std::vector<Child> StartTogether(const std::string& self, int count, const std::string& load, int port,
                                 const std::vector<std::string>& env) {
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) Die("pipe");
  std::vector<Child> clients;
  for (int i = 0; i < count; ++i) clients.push_back(Start(self, {"client", load, std::to_string(port)}, env, go[0]));
  ::close(go[0]);
  for (auto& c : clients)
    if (ReadLine(c.Out) != "connected") Die("a client did not get ready");
  ::close(go[1]);
  return clients;
}

struct Result {
  double Seconds = 0, P50Ms = 0, P99Ms = 0;
};

// A client's line: its total, then each connection's time in ms.
std::vector<double> Times(const std::string& line, double* total) {
  std::istringstream in(line);
  in >> *total;
  std::vector<double> each;
  for (double ms; in >> ms;) each.push_back(ms);
  return each;
}

double Percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

// One run of a load on one side: the server, then the client(s).
Result RunOnce(const std::string& self, const std::string& load, const std::vector<std::string>& env) {
  const int port = FreePort();
  if (load == "refused" || load == "binds" || load == "chosen") {
    // No server: a port nobody listens on, the port to bind, or port 0.
    Result result;
    Child client = Start(self, {"client", load, std::to_string(load == "chosen" ? 0 : port)}, env);
    const std::vector<double> each = Times(ReadLine(client.Out), &result.Seconds);
    Finish(client);
    result.P50Ms = Percentile(each, 50);
    result.P99Ms = Percentile(each, 99);
    return result;
  }
  const bool pairs = load == "pairs", crowd = load == "crowd" || load == "accepters";
  const std::string serverLoad = load == "roundtrips" || pairs       ? "echo"
                                 : load == "connects" || load == "crowd" ? "connects"
                                 : load == "accepters"                  ? "accepters"
                                                                        : "stream";
  const int connections = pairs ? kPairs : load == "connects" || crowd ? kConnects : 1;
  Child server = Start(self, {"serve", serverLoad, std::to_string(port), std::to_string(connections)}, env);
  if (ReadLine(server.Out) != "ready") Die("the server did not start");
  Result result;
  if (load == "connects") {
    Child client = Start(self, {"client", load, std::to_string(port)}, env);
    const std::vector<double> each = Times(ReadLine(client.Out), &result.Seconds);
    Finish(client);
    result.P50Ms = Percentile(each, 50);
    result.P99Ms = Percentile(each, 99);
  } else if (crowd) {
    std::vector<Child> clients = StartTogether(self, kCrowd, "crowd", port, env);
    const auto start = Clock::now();
    std::vector<double> all;
    for (auto& c : clients) {
      double total = 0;
      const std::vector<double> each = Times(ReadLine(c.Out), &total);
      all.insert(all.end(), each.begin(), each.end());
      Finish(c);
    }
    result.Seconds = Seconds(start);
    result.P50Ms = Percentile(all, 50);
    result.P99Ms = Percentile(all, 99);
  } else if (!pairs) {
    Child client = Start(self, {"client", load, std::to_string(port)}, env);
    const std::string line = ReadLine(client.Out);
    Finish(client);
    std::sscanf(line.c_str(), "%lf %lf", &result.Seconds, &result.P50Ms);
  } else {
    std::vector<Child> clients = StartTogether(self, kPairs, "pair", port, env);
    const auto start = Clock::now();
    std::vector<double> p50s;
    for (auto& c : clients) {
      double seconds = 0, p50 = 0;
      std::sscanf(ReadLine(c.Out).c_str(), "%lf %lf", &seconds, &p50);
      p50s.push_back(p50);
      Finish(c);
    }
    result.Seconds = Seconds(start);
    result.P50Ms = Median(p50s);
  }
  Finish(server);
  return result;
}

// The objects in /dev/shm of a runtime folder: the tables stay there after
// the last process, named by a hash of the folder (as the library names them).
void RemoveObjectsOf(const std::string& runtime) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : runtime) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(h));
  const std::string mark = "-" + std::string(tag + 4) + "-w-";
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
    if (e.path().filename().string().find(mark) != std::string::npos) std::filesystem::remove(e.path());
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 4 && std::string(argv[1]) == "serve") return Serve(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 5 && std::string(argv[1]) == "hold") return Hold(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 4 && std::string(argv[1]) == "client") {
    const std::string load = argv[2];
    const int port = std::atoi(argv[3]);
    if (load == "roundtrips") return RoundTrips(port, kRoundTrips, -1);
    if (load == "pair") return RoundTrips(port, kPairRoundTrips, 0);
    if (load == "connects") return Connects(port, kConnects, -1);
    if (load == "crowd") return Connects(port, kConnects / kCrowd, 0);
    if (load == "refused") return Refusals(port, kRefusals);
    if (load == "binds" || load == "chosen") return Binds(port, kBinds);
    return Stream(port, load == "onesend");
  }
  std::string library = XQEL_SOCKETS_LIBRARY;
  int runs = 3;
  bool check = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--library" && i + 1 < argc) library = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--check") check = true;
    else {
      std::fprintf(stderr, "usage: %s [--library <libxqelws2_32.so>] [--runs N] [--only <load>] [--check]\n",
                   argv[0]);
      return 2;
    }
  }
  char selfPath[4096] = {};
  if (::readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0) Die("readlink");
  const std::string self = selfPath;
  // A runtime folder of its own, so the run meets no other group's tables.
  char runtime[] = "/tmp/xqel-sockets-bench-XXXXXX";
  if (!::mkdtemp(runtime)) Die("mkdtemp");
  const std::vector<std::string> tcp, emulated{"LD_PRELOAD=" + library, std::string("XQEL_RUNTIME_DIR=") + runtime};

  struct Load {
    const char* Name;
    const char* Label;
  };
  const Load loads[] = {{"roundtrips", "5.000 round trips of 100 B"},
                        {"chunks", "64 MiB in 64 KiB sends"},
                        {"onesend", "64 MiB in one send"},
                        {"pairs", "50 pairs at once"},
                        {"connects", "1.000 connects one by one"},
                        {"crowd", "1.000 connects, 20 processes"},
                        {"accepters", "the same, 8 accepting threads"},
                        {"refused", "1.000 refused connects"},
                        {"binds", "1.000 binds, listens, closes"},
                        {"chosen", "the same on port 0"},
                        {"refused-crowded", "refused, among 20.000 sockets"},
                        {"binds-crowded", "binds, among 20.000 sockets"},
                        {"chosen-crowded", "port 0, among 20.000 sockets"}};
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  std::printf("%-30s %12s %12s %7s   %s\n", "", "TCP", "emulated", "ratio",
              "p50 of a round trip, a connection, a refusal or a bind, and p99 of one (TCP / emulated, ratio)");
  bool within = true;
  // The connections held open for the crowded loads, made before the first.
  std::vector<Child> holders;
  for (const auto& load : loads) {
    if (!only.empty() && only != load.Name) continue;
    std::string name = load.Name;
    if (const auto crowded = name.find("-crowded"); crowded != std::string::npos) {
      name.erase(crowded);
      if (holders.empty()) {
        const std::string port = std::to_string(FreePort()), count = std::to_string(kHeldConnections);
        holders.push_back(Start(self, {"hold", "listener", port, count}, tcp));
        if (ReadLine(holders[0].Out) != "ready") Die("the holder of the connections did not start");
        holders.push_back(Start(self, {"hold", "connector", port, count}, tcp));
        for (auto& h : holders)
          if (ReadLine(h.Out) != "held") Die("the connections were not held");
      }
    }
    std::vector<double> a, b, pa, pb, qa, qb;
    for (int r = 0; r < runs; ++r) {
      const Result x = RunOnce(self, name, tcp);
      const Result y = RunOnce(self, name, emulated);
      a.push_back(x.Seconds), pa.push_back(x.P50Ms), qa.push_back(x.P99Ms);
      b.push_back(y.Seconds), pb.push_back(y.P50Ms), qb.push_back(y.P99Ms);
    }
    const double ta = Median(a), tb = Median(b), ratio = ta > 0 ? tb / ta : 0;
    within = within && ratio <= 5;
    std::printf("%-30s %10.3f s %10.3f s %7.2f", load.Label, ta, tb, ratio);
    if (Median(pa) > 0) std::printf("   %.3f ms / %.3f ms", Median(pa), Median(pb));
    if (Median(qa) > 0) {
      const double tail = Median(qb) / Median(qa);
      within = within && tail <= 5;
      std::printf(", p99 %.3f ms / %.3f ms %.2f", Median(qa), Median(qb), tail);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  for (auto& h : holders) {
    ::kill(h.Pid, SIGKILL);
    ::waitpid(h.Pid, nullptr, 0);
    ::close(h.Out);
  }
  std::printf("load average at end: %s\n", LoadAverage().c_str());
  RemoveObjectsOf(runtime);
  std::filesystem::remove_all(runtime);
  return check && !within ? 1 : 0;
}
