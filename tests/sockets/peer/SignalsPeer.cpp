// The program's signals beside its sockets, one program per mode, run under
// the library and on the system's TCP alike: each mode checks what TCP
// answers, prints "FAIL <what>" on a failed check and ends with 0 when every
// check passed. "real" as the last argument says it runs on TCP.
//   interrupt <port>        a signal in each blocking call and kind of handler
//   sigwait                 SIGTERM blocked after the first socket, awaited in a thread
//   sigchld                 ten SIGCHLD through a signalfd
//   signal-driven <port>    O_ASYNC and F_SETSIG: a signal on data (TCP) or refused
//   exec-send <fd>          (the image signal-driven execs) a send on the number it was left
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

bool g_real = false;
int g_failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAIL %s (errno %d)\n", what.c_str(), errno);
  std::fflush(stdout);
  ++g_failures;
}

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int Listener(int port, int type = SOCK_STREAM) {
  const int s = ::socket(AF_INET, type, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  Check(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
  if (type == SOCK_STREAM) Check(::listen(s, 16) == 0, "listen");
  return s;
}

int Dial(int port, int type = SOCK_STREAM) {
  const int s = ::socket(AF_INET, type, 0);
  sockaddr_in a = Loopback(port);
  Check(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "connect");
  return s;
}

long Tid() { return static_cast<long>(::syscall(SYS_gettid)); }

// The scheduling state of a thread of this process ('S': asleep in a call).
char StateOf(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// Until the thread has slept for some looks in a row (it waits in its
// call), or its call is over; whether it sleeps.
bool UntilAsleep(long tid, const std::atomic<bool>& over) {
  for (int asleep = 0; asleep < 3;) {
    if (over.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    asleep = StateOf(tid) == 'S' ? asleep + 1 : 0;
  }
  return true;
}

// ---- a signal in each blocking call (signal(7) for sockets)

std::atomic<int> g_handled{0};
void OnSignal(int) { ++g_handled; }

enum class Handler { Plain, Restart, RestartWithTimeOut };
const char* Name(Handler h) {
  return h == Handler::Plain ? "plain" : h == Handler::Restart ? "restart" : "restart+timeout";
}

// What TCP answers: EINTR, the call carried out once released ("done"), or
// the bytes it had moved at the signal ("short").
struct Case {
  const char* Call;
  const char* Answer[3];  // per Handler
};
const Case kCases[] = {
    {"accept", {"EINTR", "done", "EINTR"}},
    {"recv", {"EINTR", "done", "EINTR"}},
    {"read", {"EINTR", "done", "EINTR"}},
    {"recvfrom-udp", {"EINTR", "done", "EINTR"}},
    // 10 bytes of 1,000 are there: what came is the answer, whatever the handler.
    {"recv-waitall", {"short", "short", "short"}},
    // 8 MiB to a reader that does not read: the bytes that went.
    {"send", {"short", "short", "short"}},
    // A connection already full: nothing has gone yet.
    {"send-to-full", {"EINTR", "done", "EINTR"}},
    // A connect to a listener whose backlog is full, waiting as for the
    // answer to a SYN the listener drops; one a signal ended goes on.
    {"connect-to-full", {"EINTR", "done", "EINTR"}},
};

constexpr std::size_t kBulk = std::size_t{8} << 20;

// Reads what comes until the sender's call is over and nothing more comes.
void Drain(int s, const std::atomic<bool>& over) {
  timeval t{0, 100000};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::recv(s, buf.data(), buf.size(), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    if (n < 0 && over.load()) return;
  }
}

// A listener with a backlog of 0 in a process of its own (forked), told
// through pipes when to accept.
struct FullListener {
  sockaddr_in Address = Loopback(0);
  pid_t Pid = -1;
  int Tell = -1, Hear = -1;

  void Start() {
    int down[2], up[2];
    Check(::pipe(down) == 0 && ::pipe(up) == 0, "pipes");
    Pid = ::fork();
    if (Pid == 0) {
      ::close(down[1]);
      ::close(up[0]);
      Child(down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    Tell = down[1];
    Hear = up[0];
    std::uint16_t port = 0;
    Check(::read(Hear, &port, sizeof port) == static_cast<ssize_t>(sizeof port) && port != 0, "the listener's port");
    Address.sin_port = htons(port);
  }
  // Accepts the connect that fills the backlog.
  void TakeOne() {
    char answer = 0;
    Check(::write(Tell, "a", 1) == 1 && ::read(Hear, &answer, 1) == 1 && answer == 'a',
          "connect-to-full: the accept that made room");
  }
  // Accepts the next connect and reads a byte of it: the byte, or 0.
  char Finish() {
    char got = 0;
    if (::read(Hear, &got, 1) != 1) got = 0;
    ::close(Tell);
    ::close(Hear);
    ::waitpid(Pid, nullptr, 0);
    return got;
  }

  [[noreturn]] static void Child(int in, int out) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t n = sizeof a;
    std::uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::listen(s, 0) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
    (void)!::write(out, &port, sizeof port);
    char c = 0;
    if (::read(in, &c, 1) != 1) ::_exit(1);
    const int first = ::accept(s, nullptr, nullptr);
    (void)!::write(out, first >= 0 ? "a" : "x", 1);
    timeval t{30, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    const int second = ::accept(s, nullptr, nullptr);
    ::setsockopt(second, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    char byte = 0;
    if (second < 0 || ::recv(second, &byte, 1, 0) != 1) byte = 'x';
    (void)!::write(out, &byte, 1);
    ::_exit(0);
  }
};

std::string OneCase(const Case& c, Handler h, int listener, int port) {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = h == Handler::Plain ? 0 : SA_RESTART;
  ::sigaction(SIGUSR1, &sa, nullptr);
  const std::string call = c.Call;
  const bool udp = call == "recvfrom-udp";
  const bool toFull = call == "connect-to-full";
  // The pair: client (dialled) and server (accepted), or two datagram sockets;
  // or a listener of another process (a connect to a listener of its own
  // process is made at once) with a backlog of 0 that one connect fills,
  // and the socket that connects to it (client).
  int client = -1, server = -1, filler = -1;
  FullListener full;
  if (toFull) {
    full.Start();
    filler = Dial(ntohs(full.Address.sin_port));
    client = ::socket(AF_INET, SOCK_STREAM, 0);
  } else if (udp) {
    server = Listener(0, SOCK_DGRAM);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    Check(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &n) == 0, "getsockname");
    client = Dial(ntohs(a.sin_port), SOCK_DGRAM);
  } else if (call != "accept") {
    client = Dial(port);
    server = ::accept(listener, nullptr, nullptr);
    Check(server >= 0, call + " accept of the pair");
  }
  // The socket the call waits on.
  const bool sends = call.rfind("send", 0) == 0 || toFull;
  const int waiter = call == "accept" ? listener : sends ? client : server;
  if (h == Handler::RestartWithTimeOut) {
    timeval t{30, 0};
    ::setsockopt(waiter, SOL_SOCKET, sends ? SO_SNDTIMEO : SO_RCVTIMEO, &t, sizeof t);
  }
  if (call == "recv-waitall") Check(::send(client, "0123456789", 10, 0) == 10, "waitall first bytes");
  std::vector<char> bulk(kBulk, 'b');
  if (call == "send-to-full") {
    // Full: non-blocking sends until the connection takes no more, and
    // still none after a pause in which nothing went out (TCP's loopback
    // may free room a while after it said EAGAIN).
    for (int round = 0, before = -1; round < 100; ++round) {
      while (::send(client, bulk.data(), 1 << 16, MSG_DONTWAIT) > 0) {
      }
      Check(errno == EAGAIN || errno == EWOULDBLOCK, "send-to-full fills");
      int queued = 0;
      ::ioctl(client, TIOCOUTQ, &queued);
      if (queued == before) break;
      before = queued;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const int before = g_handled.load();
  const long self = Tid();
  const pthread_t me = ::pthread_self();
  std::atomic<bool> calling{false}, over{false};
  int accepted = -1, released = -1;
  // The other side: the signal once the call sleeps in its wait (after at
  // least 300 ms), then, a while after the handler ran, what lets the call
  // end if it went on.
  std::thread other([&] {
    while (!calling.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!UntilAsleep(self, over)) return;
    ::pthread_kill(me, SIGUSR1);
    while (g_handled.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (call == "accept") released = Dial(port);
    else if (call == "recv" || call == "read") ::send(client, "x", 1, 0);
    else if (udp) ::send(client, "x", 1, 0);
    else if (call == "recv-waitall") ::send(client, bulk.data(), 990, 0);
    else if (toFull) full.TakeOne();
    else Drain(server, over);
  });
  calling = true;
  long r = -1;
  std::vector<char> in(1000);
  if (call == "accept") r = accepted = ::accept(listener, nullptr, nullptr);
  else if (call == "recv") r = ::recv(server, in.data(), in.size(), 0);
  else if (call == "read") r = ::read(server, in.data(), in.size());
  else if (udp) r = ::recvfrom(server, in.data(), in.size(), 0, nullptr, nullptr);
  else if (call == "recv-waitall") r = ::recv(server, in.data(), in.size(), MSG_WAITALL);
  else if (call == "send") r = ::send(client, bulk.data(), bulk.size(), 0);
  else if (toFull) r = ::connect(client, reinterpret_cast<sockaddr*>(&full.Address), sizeof full.Address);
  else r = ::send(client, bulk.data(), 1 << 16, 0);
  const int err = errno;
  over = true;
  other.join();
  if (toFull) {
    // A connect a signal ended goes on: once the accept made room it is
    // made (writable, no error), and the next connect says so once.
    if (r < 0 && err == EINTR) {
      pollfd made{client, POLLOUT, 0};
      Check(::poll(&made, 1, 30000) == 1, "connect-to-full: writable once made");
      int error = -1;
      socklen_t n = sizeof error;
      Check(::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &n) == 0 && error == 0,
            "connect-to-full: no error once made (" + std::to_string(error) + ")");
      Check(::connect(client, reinterpret_cast<sockaddr*>(&full.Address), sizeof full.Address) == 0,
            "connect-to-full: the next connect says it is made");
    }
    // The connection works: the listener's accept takes it, and a byte goes.
    Check(::send(client, "c", 1, 0) == 1, "connect-to-full: a byte sent");
    Check(full.Finish() == 'c', "connect-to-full: the listener got the byte");
  }
  std::string answer;
  if (r < 0) answer = err == EINTR ? "EINTR" : std::string("error ") + std::strerror(err);
  else if (toFull) {
    answer = "done";
  } else if (call.rfind("send", 0) == 0) {
    const long whole = call == "send" ? static_cast<long>(bulk.size()) : 1 << 16;
    answer = r == whole ? "done" : r > 0 ? "short" : "none";
  } else if (call == "recv-waitall") {
    answer = r == 10 ? "short" : r == 1000 ? "done" : std::to_string(r) + " bytes";
  } else {
    answer = "done";
  }
  // A connect the released side made that no accept took goes too.
  if (released >= 0 && accepted < 0 && !toFull) {
    ::close(released);
    released = -1;
    timeval t{5, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    accepted = ::accept(listener, nullptr, nullptr);
    Check(accepted >= 0, "the connect left in the backlog");
    timeval none{0, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  }
  for (int s : {accepted, released, client, server, filler})
    if (s >= 0) ::close(s);
  return answer;
}

int Interrupt(int port) {
  const int listener = Listener(port);
  for (const Case& c : kCases)
    for (Handler h : {Handler::Plain, Handler::Restart, Handler::RestartWithTimeOut}) {
      const std::string answer = OneCase(c, h, listener, port);
      Say(std::string("CASE ") + c.Call + " " + Name(h) + ": " + answer);
      Check(answer == c.Answer[static_cast<int>(h)], std::string(c.Call) + " " + Name(h) + " answered " + answer);
    }
  ::close(listener);
  return g_failures;
}

// ---- the library's own thread takes none of the program's signals

int SigWait() {
  // The first socket starts whatever the library runs beside the program.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  Check(s >= 0, "socket");
  sigset_t term;
  ::sigemptyset(&term);
  ::sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
  std::thread waiter([&] {
    int sig = 0;
    Check(::sigwait(&term, &sig) == 0 && sig == SIGTERM, "sigwait");
    Say("GOT SIGTERM");
  });
  Say("READY");
  waiter.join();
  ::close(s);
  return g_failures;
}

int SigChld() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  Check(s >= 0, "socket");
  sigset_t chld;
  ::sigemptyset(&chld);
  ::sigaddset(&chld, SIGCHLD);
  ::pthread_sigmask(SIG_BLOCK, &chld, nullptr);
  const int sfd = ::signalfd(-1, &chld, SFD_CLOEXEC);
  Check(sfd >= 0, "signalfd");
  int got = 0;
  for (int i = 0; i < 10; ++i) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    pollfd p{sfd, POLLIN, 0};
    if (::poll(&p, 1, 5000) == 1) {
      signalfd_siginfo info{};
      if (::read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && info.ssi_signo == SIGCHLD) ++got;
    }
    ::waitpid(child, nullptr, 0);
  }
  Say("SIGCHLD " + std::to_string(got) + " of 10");
  Check(got == 10, "every SIGCHLD read through the signalfd");
  ::close(sfd);
  ::close(s);
  return g_failures;
}

// ---- signal-driven I/O: carried out on TCP, refused in words under the library

int SignalDriven(int port) {
  const int listener = Listener(port);
  const int client = Dial(port);
  const int server = ::accept(listener, nullptr, nullptr);
  Check(server >= 0, "accept");
  const int sig = SIGRTMIN + 1;
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, sig);
  ::sigaddset(&set, SIGIO);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Check(::fcntl(server, F_SETOWN, ::getpid()) == 0, "F_SETOWN");
  // Each wish: taken on TCP; EINVAL under the library, nothing changed.
  struct Wish {
    const char* What;
    std::function<int()> Ask;
  };
  const Wish wishes[] = {
      {"F_SETSIG", [&] { return ::fcntl(server, F_SETSIG, sig); }},
      {"F_SETFL O_ASYNC|O_NONBLOCK", [&] { return ::fcntl(server, F_SETFL, O_ASYNC | O_NONBLOCK); }},
      {"FIOASYNC", [&] {
         int on = 1;
         return ::ioctl(server, FIOASYNC, &on);
       }},
  };
  for (const Wish& w : wishes) {
    errno = 0;
    const int r = w.Ask();
    Check(g_real ? r == 0 : r == -1 && errno == EINVAL, std::string(w.What) + " answered " + std::to_string(r));
  }
  const int flags = ::fcntl(server, F_GETFL);
  Check(g_real ? (flags & (O_ASYNC | O_NONBLOCK)) == (O_ASYNC | O_NONBLOCK) : (flags & (O_ASYNC | O_NONBLOCK)) == 0,
        "F_GETFL after the wishes: " + std::to_string(flags));
  Check(::fcntl(server, F_GETSIG) == (g_real ? sig : 0), "F_GETSIG");
  Check(::send(client, "ping", 4, 0) == 4, "send");
  // TCP's signal comes at once; none comes under the library.
  const timespec wait{g_real ? 10 : 0, g_real ? 0 : 300000000L};
  siginfo_t info{};
  const int came = ::sigtimedwait(&set, &info, &wait);
  Check(g_real ? came == sig && info.si_fd == server : came < 0, "the signal on data: " + std::to_string(came));
  char buf[8] = {};
  Check(::recv(server, buf, sizeof buf, 0) == 4 && std::memcmp(buf, "ping", 4) == 0, "the data");
  // The number left open to a new image: there it is still known for an
  // emulated socket of another process (its mark held), or works (TCP).
  ::fcntl(server, F_SETFD, 0);
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  Check(n > 0, "readlink");
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string fd = std::to_string(server);
    ::execl(self, self, "exec-send", fd.c_str(), g_real ? "real" : "emulated", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the new image's send: status " + std::to_string(status));
  for (int s : {server, client, listener}) ::close(s);
  return g_failures;
}

int ExecSend(int fd) {
  errno = 0;
  const ssize_t r = ::send(fd, "x", 1, MSG_NOSIGNAL);
  Check(g_real ? r == 1 : r == -1 && errno == ENOTSOCK, "send on the number left open: " + std::to_string(r));
  return g_failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  g_real = std::string(argv[argc - 1]) == "real";
  const int arg = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "interrupt") return Interrupt(arg);
  if (mode == "sigwait") return SigWait();
  if (mode == "sigchld") return SigChld();
  if (mode == "signal-driven") return SignalDriven(arg);
  if (mode == "exec-send") return ExecSend(arg);
  return 2;
}
