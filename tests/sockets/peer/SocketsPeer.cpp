// The processes of the socket emulation tests. Each mode is one side of a
// conversation; it prints "READY" when its listener is up, "FAIL <what>" on
// a failed check, and ends with 0 when every check passed. "real" as the
// last argument relaxes the checks that only hold for the emulation (the
// system's TCP may join two sends into one receive).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/select.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

// Asio needs std::exchange before its own headers.
#include <utility>

#include <boost/asio.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <sstream>
#include <string>
#include <thread>

#include "sockets/SharedTables.h"

// The C library's own, which its header of this version declares without C
// linkage.
extern "C" int pidfd_getfd(int pidfd, int targetfd, unsigned int flags);

namespace {

bool g_real = false;
int g_failures = 0;

std::mutex g_checkMutex;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    const int err = errno;
    std::lock_guard guard(g_checkMutex);
    std::printf("FAIL %s (errno %d)\n", what.c_str(), err);
    std::fflush(stdout);
    ++g_failures;
  }
}

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

sockaddr_in Address(const char* host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host, &a.sin_addr);
  return a;
}

int Listener(int port, int type = SOCK_STREAM, int backlog = 5) {
  int s = ::socket(AF_INET, type, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const char* host = std::getenv("PEER_LISTEN_HOST");
  sockaddr_in a = Address(host && *host ? host : "127.0.0.1", port);
  Check(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
  if (type == SOCK_STREAM) Check(::listen(s, backlog) == 0, "listen");
  return s;
}

int Connected(const char* host, int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Address(host, port);
  Check(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "connect");
  return s;
}

std::string Receive(int s, std::size_t n, int flags = 0) {
  std::string buf(n, '\0');
  ssize_t r = ::recv(s, buf.data(), n, flags);
  return r < 0 ? std::string("<error>") : buf.substr(0, static_cast<std::size_t>(r));
}

// Reads exactly n bytes (the system's TCP may split or join them).
std::string ReceiveAll(int s, std::size_t n) {
  std::string all;
  while (all.size() < n) {
    std::string part = Receive(s, n - all.size());
    if (part.empty() || part == "<error>") break;
    all += part;
  }
  return all;
}

// The range the system chooses the ports of binds to port 0 from.
std::pair<int, int> EphemeralPorts() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int lowest = 32768, highest = 60999;
  in >> lowest >> highest;
  return {lowest, highest};
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ---- the conversation of the main test

int StreamServer(int port) {
  int l = Listener(port);
  Say("READY");
  sockaddr_in from{};
  socklen_t len = sizeof from;
  int c = ::accept(l, reinterpret_cast<sockaddr*>(&from), &len);
  Check(c >= 0, "accept");
  Check(from.sin_family == AF_INET && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK), "accepted address");
  Check(::send(c, "0123456789", 10, 0) == 10, "send 10");
  Check(::send(c, "abcdefghijklmnopqrst", 20, 0) == 20, "send 20");
  Check(ReceiveAll(c, 3) == "ack", "ack");
  // The client waits in select meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Check(::send(c, "tail!", 5, 0) == 5, "send tail");
  ::close(c);
  ::close(l);
  return g_failures;
}

int StreamClient(int port) {
  int s = Connected("127.0.0.1", port);
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  Check(::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && ntohs(peer.sin_port) == port,
        "getpeername");
  if (g_real) {
    Check(ReceiveAll(s, 30) == "0123456789abcdefghijklmnopqrst", "30 bytes");
  } else {
    // Each send is one buffer: a receive never joins two of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Check(Receive(s, 100, MSG_PEEK) == "0123456789", "peek");
    Check(Receive(s, 100, MSG_PEEK) == "0123456789", "second peek");
    Check(Receive(s, 100) == "0123456789", "first receive");
    Check(Receive(s, 100) == "abcdefghijklmnopqrst", "second receive");
  }
  Check(::send(s, "ack", 3, 0) == 3, "send ack");
  fd_set read;
  FD_ZERO(&read);
  FD_SET(s, &read);
  timeval limit{10, 0};
  auto start = std::chrono::steady_clock::now();
  Check(::select(s + 1, &read, nullptr, nullptr, &limit) == 1 && FD_ISSET(s, &read), "select");
  Check(Seconds(start) < 5, "select returned when the data came");
  Check(ReceiveAll(s, 5) == "tail!", "tail");
  // The peer has closed in order: the end of the data, every time.
  char c;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Check(::recv(s, &c, 1, 0) == 0, "end of data");
  Check(::recv(s, &c, 1, 0) == 0, "end of data again");
  ::close(s);
  return g_failures;
}

// ---- non-blocking connect, echo

// Echoes one message of a client on the listener l, then closes both.
int Echo(int l) {
  int c = ::accept(l, nullptr, nullptr);
  Check(c >= 0, "accept");
  std::string got = ReceiveAll(c, 5);
  Check(::send(c, got.data(), got.size(), 0) == static_cast<ssize_t>(got.size()), "echo");
  std::string rest = Receive(c, 10);  // waits for the client's close
  ::close(c);
  ::close(l);
  return g_failures;
}

int EchoServer(int port) {
  int l = Listener(port);
  Say("READY");
  return Echo(l);
}

int NonBlockingClient(const char* host, int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  Check(::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0, "non-blocking");
  Check((::fcntl(s, F_GETFL) & O_NONBLOCK) != 0, "flag kept");
  sockaddr_in a = Address(host, port);
  int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The emulation never connects at once: the accept happens later.
  const bool emulated = !g_real && std::strcmp(host, "127.0.0.1") == 0;
  if (emulated) Check(r == -1 && errno == EINPROGRESS, "connect in progress");
  else Check(r == 0 || errno == EINPROGRESS, "connect in progress");
  pollfd p{s, POLLOUT, 0};
  Check(::poll(&p, 1, 10000) == 1 && (p.revents & POLLOUT), "writable");
  int err = -1;
  socklen_t len = sizeof err;
  Check(::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0, "connected");
  Check(::send(s, "hello", 5, 0) == 5, "send");
  p = {s, POLLIN, 0};
  Check(::poll(&p, 1, 10000) == 1 && (p.revents & POLLIN), "readable");
  std::string back;
  for (int i = 0; i < 100 && back.size() < 5; ++i) {
    std::string part = Receive(s, 5 - back.size());
    if (part == "<error>") {
      if (errno != EAGAIN) break;
      pollfd q{s, POLLIN, 0};
      ::poll(&q, 1, 100);
      continue;
    }
    back += part;
  }
  Check(back == "hello", "echoed");
  ::close(s);
  return g_failures;
}

// A non-blocking connect, then a send and a receive before the socket is
// writable: EAGAIN while the connection is not made (on the system's
// loopback the connection may be made at once, the send taken and even its
// echo back by the receive); switched to blocking, the send waits for the
// connection and the echo comes back whole.
int SendWhileConnecting(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a = Address("127.0.0.1", port);
  const int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  Check(r == 0 || errno == EINPROGRESS, "connect in progress");
  const ssize_t early = ::send(s, "hello", 5, 0);
  Check(early == 5 || (early == -1 && errno == EAGAIN), "a send while connecting says EAGAIN");
  char buf[8];
  const ssize_t got = ::recv(s, buf, sizeof buf, 0);
  const bool echoedAlready = g_real && early == 5 && got > 0 && got <= 5 && std::memcmp(buf, "hello", got) == 0;
  Check((got == -1 && errno == EAGAIN) || echoedAlready, "a receive while connecting says EAGAIN");
  Check(::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK) == 0, "blocking");
  if (early != 5) Check(::send(s, "hello", 5, 0) == 5, "a blocking send waits for the connection");
  const std::size_t had = echoedAlready ? static_cast<std::size_t>(got) : 0;
  if (had < 5)
    Check(::recv(s, buf + had, 5 - had, MSG_WAITALL) == static_cast<ssize_t>(5 - had), "the rest of the echo");
  Check(std::memcmp(buf, "hello", 5) == 0, "echoed");
  ::close(s);
  return g_failures;
}

// ---- a close in another thread, a killed peer

int HoldServer(int port) {
  int l = Listener(port);
  Say("READY");
  int c = ::accept(l, nullptr, nullptr);
  Check(c >= 0, "accept");
  Say("ACCEPTED");
  char buf[16];
  ::recv(c, buf, sizeof buf, 0);  // until the other side goes
  ::close(c);
  return g_failures;
}

// Set by SIGUSR1: a program told to go on.
volatile sig_atomic_t g_go = 0;

// Listens and never accepts; "close" closes the listener on SIGUSR1 and
// stays, anything else stays listening (to be killed).
int ListenOnly(int port, const std::string& how) {
  ::signal(SIGUSR1, [](int) { g_go = 1; });
  int l = Listener(port);
  Say("READY");
  if (how == "close") {
    // Closed when asked: once a client's connect is in the backlog.
    while (!g_go) ::usleep(10000);
    ::close(l);
    Say("CLOSED");
  }
  for (;;) ::pause();
}

// Whether the thread sleeps in the kernel (a wait, not on its way to one).
bool Sleeping(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

int CloseWakesReceive(int port) {
  int s = Connected("127.0.0.1", port);
  ssize_t result = 1;
  int error = 0;
  std::atomic<long> readerTid{0};
  std::thread reader([&] {
    char buf[16];
    readerTid = static_cast<long>(::syscall(SYS_gettid));
    result = ::recv(s, buf, sizeof buf, 0);
    error = errno;
  });
  // The receive waits before the close comes, however busy the machine.
  while (readerTid.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 3000 && !Sleeping(readerTid.load()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  ::close(s);
  reader.join();
  Check(result == -1 && error == ENETDOWN,
        "receive woken by the close (" + std::to_string(result) + ", " + std::strerror(error) + ")");
  Check(Seconds(start) < 3, "woken at once");
  return g_failures;
}

int ReceiveUntilPeerDies(int port) {
  int s = Connected("127.0.0.1", port);
  Say("CONNECTED");
  char buf[16];
  ssize_t r = ::recv(s, buf, sizeof buf, 0);
  Check(r <= 0, "no data from a killed peer");
  ::close(s);
  return g_failures;
}

// Dies inside the table lock, as a process killed in the middle of a call.
int DieHoldingLock() {
  xqel::sockets::TxQELInterProcessCriticalSection lock("__WS2_32_CriticalSection__");
  lock.Enter();
  Say("LOCKED");
  ::raise(SIGKILL);
  return 1;
}

// ---- a group that died, and the group after it

// Leaves a connect request on its own listening port and stays, to be
// killed with it pending: its count, signal and record stay behind.
int PendingConnect(int port) {
  int l = Listener(port);
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a = Address("127.0.0.1", port);
  Check(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == -1 && errno == EINPROGRESS, "connect pending");
  pollfd p{l, POLLIN, 0};
  Check(::poll(&p, 1, 5000) == 1, "the request is seen");
  Say("PENDING");
  for (;;) ::pause();
}

// A listener on the port of a group that died: it sees no request of the
// dead group, then serves as the echo server does.
int AfterCrashServer(int port) {
  int l = Listener(port);
  pollfd p{l, POLLIN, 0};
  Check(::poll(&p, 1, 0) == 0, "no request of the dead group is waiting");
  ::fcntl(l, F_SETFL, ::fcntl(l, F_GETFL) | O_NONBLOCK);
  Check(::accept(l, nullptr, nullptr) == -1 && errno == EAGAIN, "nothing of the dead group to accept");
  ::fcntl(l, F_SETFL, ::fcntl(l, F_GETFL) & ~O_NONBLOCK);
  Say("READY");
  return Echo(l);
}

// ---- UDP

int UdpServer(int port) {
  int s = Listener(port, SOCK_DGRAM);
  Say("READY");
  char buf[100];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  // An empty datagram arrives as one.
  Check(::recvfrom(s, buf, sizeof buf, 0, nullptr, nullptr) == 0, "empty datagram");
  ssize_t n = ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  Check(n == 4 && std::memcmp(buf, "ping", 4) == 0, "ping");
  Check(::sendto(s, "pong", 4, 0, reinterpret_cast<sockaddr*>(&from), len) == 4, "send pong");
  ::close(s);
  return g_failures;
}

int UdpClient(int port) {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Address("127.0.0.1", port);
  Check(::sendto(s, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0, "send an empty datagram");
  Check(::sendto(s, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 4, "send ping");
  char buf[100];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  Check(n == 4 && std::memcmp(buf, "pong", 4) == 0, "pong");
  Check(ntohs(from.sin_port) == port, "pong from the server's port");
  ::close(s);
  return g_failures;
}

// ---- a blocking connect to a port nobody serves

int ConnectRefused(const char* host, int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Address(host, port);
  int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  Check(r == -1 && (errno == ECONNREFUSED || errno == ENETUNREACH), "refused by the system");
  ::close(s);
  return g_failures;
}

// A connect to a listener that never accepts is made, as TCP's goes into
// the listener's backlog; when the listener ends (closed, or its process
// killed), the connection is reset.
int ConnectThenReset(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Address("127.0.0.1", port);
  Check(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "the connect is made");
  Say("CONNECTED");
  timeval limit{15, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char b;
  const ssize_t r = ::recv(s, &b, 1, 0);
  Check(r == -1 && errno == ECONNRESET, "the connection is reset when its listener ends");
  ::close(s);
  return g_failures;
}

// ---- a port nobody listens on, a half-close, a reader that falls behind

// Blocking and non-blocking connects to a port nobody listens on are refused
// at once, and the socket is not taken for connected.
int Refused(int port) {
  for (bool blocking : {true, false}) {
    const std::string kind = blocking ? "blocking" : "non-blocking";
    int s = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in a = Address("127.0.0.1", port);
    auto start = std::chrono::steady_clock::now();
    int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int err = errno;
    if (r == -1 && err == EINPROGRESS) {
      // The system may say so later: writable, with the error in SO_ERROR.
      pollfd p{s, POLLOUT, 0};
      ::poll(&p, 1, 5000);
      socklen_t len = sizeof err;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
    }
    Check(r == -1 && err == ECONNREFUSED, kind + ": refused");
    Check(Seconds(start) < 2, kind + ": refused at once");
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    Check(::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == -1 && errno == ENOTCONN,
          kind + ": no peer name");
    Check(::send(s, "x", 1, MSG_NOSIGNAL) == -1, kind + ": nothing is sent");
    ::close(s);
  }
  return g_failures;
}

// Listens on the port, says READY and takes one client.
int FirstClient(int port, int& listener) {
  listener = Listener(port);
  Say("READY");
  int c = ::accept(listener, nullptr, nullptr);
  Check(c >= 0, "accept");
  return c;
}

// Reads the request to its end (the client's half-close), then answers.
int HalfCloseServer(int port) {
  int l = -1;
  int c = FirstClient(port, l);
  std::string request;
  for (;;) {
    std::string part = Receive(c, 100);
    if (part.empty() || part == "<error>") {
      Check(part.empty(), "the end of the request, not an error");
      break;
    }
    request += part;
  }
  Check(request == "request", "the whole request");
  const std::string reply = "reply to " + request;
  Check(::send(c, reply.data(), reply.size(), 0) == static_cast<ssize_t>(reply.size()), "send the reply");
  ::close(c);
  ::close(l);
  return g_failures;
}

int HalfCloseClient(int port) {
  int s = Connected("127.0.0.1", port);
  auto start = std::chrono::steady_clock::now();
  Check(::send(s, "request", 7, 0) == 7, "send the request");
  Check(::shutdown(s, SHUT_WR) == 0, "shutdown for writing");
  Check(::send(s, "late", 4, MSG_NOSIGNAL) == -1 && errno == EPIPE, "no send after the shutdown");
  Check(ReceiveAll(s, 16) == "reply to request", "the reply after the half-close");
  Check(Seconds(start) < 5, "the reply came at once");
  ::close(s);
  return g_failures;
}

// Echoes every message until the client goes.
int EchoAllServer(int port) {
  int l = -1;
  int c = FirstClient(port, l);
  for (;;) {
    std::string part = Receive(c, 16);
    if (part.empty() || part == "<error>") break;
    if (::send(c, part.data(), part.size(), MSG_NOSIGNAL) < 0) break;
  }
  ::close(c);
  ::close(l);
  return 0;
}

// Sends many messages without reading a single echo, then stays.
int FloodClient(int port) {
  int s = Connected("127.0.0.1", port);
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
  int sent = 0, wouldBlock = 0;
  for (int i = 0; i < 1200 && wouldBlock < 20; ++i) {
    if (::send(s, "message of 16 b.", 16, MSG_NOSIGNAL) == 16) {
      ++sent;
      continue;
    }
    Check(errno == EAGAIN, "a full send waits (EAGAIN), it does not fail");
    if (errno != EAGAIN) break;
    ++wouldBlock;
    pollfd p{s, POLLOUT, 0};
    ::poll(&p, 1, 100);
    --i;
  }
  std::printf("sent %d, %d times told to wait\n", sent, wouldBlock);
  Say("FLOODED");
  for (;;) ::pause();
}

// Reads a little of what comes, then stays until told to end (SIGUSR1).
volatile sig_atomic_t g_end = 0;
int ReadSomeServer(int port) {
  ::signal(SIGUSR1, [](int) { g_end = 1; });
  int l = -1;
  int c = FirstClient(port, l);
  Check(Receive(c, 16).size() == 16, "the first bytes");
  Say("READ");
  while (!g_end) ::usleep(10000);
  ::close(c);
  ::close(l);
  return g_failures;
}

// Sends 64 KiB that the server never reads, then stays to be killed.
int SendAndStay(int port) {
  int s = Connected("127.0.0.1", port);
  std::string data(65536, 'd');
  Check(::send(s, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size()), "send 64 KiB");
  Say("SENT");
  for (;;) ::pause();
}

// The shared tables cannot be opened: sockets meant for the emulation fail.
int SocketRefused() {
  for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
    int s = ::socket(AF_INET, type, 0);
    Check(s == -1 && errno == EACCES, "the socket is refused");
  }
  int local = ::socket(AF_UNIX, SOCK_STREAM, 0);
  Check(local >= 0, "other families stay with the system");
  ::close(local);
  return g_failures;
}

// ---- single-process cases of the emulation

int EdgeCases() {
  // A send without a peer fails instead of leaving data nobody reads.
  int lone = ::socket(AF_INET, SOCK_STREAM, 0);
  Check(::send(lone, "x", 1, 0) == -1 && errno == ENOTCONN, "send without a peer");
  int type = 0;
  socklen_t len = sizeof type;
  Check(::getsockopt(lone, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM, "SO_TYPE");
  sockaddr_in any = Address("127.0.0.1", 0);
  Check(::bind(lone, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0, "bind to port 0");
  sockaddr_in name{};
  len = sizeof name;
  const auto [lowest, highest] = EphemeralPorts();
  Check(::getsockname(lone, reinterpret_cast<sockaddr*>(&name), &len) == 0 && len == sizeof name &&
            name.sin_family == AF_INET && name.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
            ntohs(name.sin_port) >= lowest && ntohs(name.sin_port) <= highest,
        "port 0 gets a port of the system's own range");
  ::close(lone);

  // A blocking connect to a listener that never accepts is made at once, as
  // TCP's goes into the backlog (a connect from another thread than the
  // listener's).
  int never = Listener(6999);
  int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in nobody = Address("127.0.0.1", 6999);
  auto start = std::chrono::steady_clock::now();
  int connected = -1;
  std::thread([&] { connected = ::connect(waiting, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody); }).join();
  Check(connected == 0, "a connect into the backlog");
  Check(Seconds(start) < 5, "made at once");
  ::close(waiting);
  ::close(never);

  // Listen, connect and accept on one thread.
  int l = Listener(6000);
  int c = Connected("127.0.0.1", 6000);
  int a = ::accept(l, nullptr, nullptr);
  Check(a >= 0, "accept on the connecting thread");
  sockaddr_in cName{}, aPeer{};
  len = sizeof cName;
  ::getsockname(c, reinterpret_cast<sockaddr*>(&cName), &len);
  len = sizeof aPeer;
  ::getpeername(a, reinterpret_cast<sockaddr*>(&aPeer), &len);
  Check(cName.sin_port == aPeer.sin_port && cName.sin_port != 0, "one port pair");
  Check(::send(c, "ping", 4, 0) == 4 && Receive(a, 10) == "ping", "connector to acceptor");

  // Listen and connect on one thread, accept on another, blocking or
  // waiting for readiness: that thread takes the connection.
  for (const bool nonBlocking : {false, true}) {
    const int port = nonBlocking ? 6011 : 6010;
    const int listener = Listener(port);
    if (nonBlocking) ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    int taken = -1;
    std::thread acceptor([&] {
      if (nonBlocking) {
        pollfd ready{listener, POLLIN, 0};
        ::poll(&ready, 1, 5000);
      }
      taken = ::accept(listener, nullptr, nullptr);
    });
    const int connector = Connected("127.0.0.1", port);
    Check(::send(connector, "pong", 4, 0) == 4, "send before the other thread's accept");
    acceptor.join();
    Check(taken >= 0, nonBlocking ? "accept after poll on another thread" : "blocking accept on another thread");
    if (taken >= 0) {
      if (nonBlocking) ::fcntl(taken, F_SETFL, ::fcntl(taken, F_GETFL) & ~O_NONBLOCK);
      Check(Receive(taken, 10) == "pong", "the other thread's accepted end reads the data");
      ::close(taken);
    }
    ::close(connector);
    ::close(listener);
  }

  // Several non-blocking connects of one thread to one listener, all
  // waiting for their accepts at once: each is a connection of its own.
  {
    const int listener = Listener(6012);
    int connectors[3];
    bool inProgress = true;
    for (int& s : connectors) {
      s = ::socket(AF_INET, SOCK_STREAM, 0);
      ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
      sockaddr_in to = Address("127.0.0.1", 6012);
      const int r = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
      inProgress = inProgress && (r == 0 || errno == EINPROGRESS);
    }
    Check(inProgress, "three connects in progress at once");
    int accepted = 0;
    for (int i = 0; i < 3; ++i) {
      pollfd ready{listener, POLLIN, 0};
      if (::poll(&ready, 1, 5000) != 1) break;
      const int taken = ::accept(listener, nullptr, nullptr);
      if (taken < 0) break;
      ++accepted;
      ::close(taken);
    }
    Check(accepted == 3, "three connects accepted");
    for (int s : connectors) ::close(s);
    ::close(listener);
  }

  // Non-blocking receive: nothing there; then a peek hands over what waits
  // and leaves it there.
  int on = 1;
  Check(::ioctl(a, FIONBIO, &on) == 0, "FIONBIO");
  Check(Receive(a, 10) == "<error>" && errno == EAGAIN, "nothing to read");
  Check(::send(c, "0123456789", 10, 0) == 10, "send 10");
  int waitingBytes = 0;
  Check(::ioctl(a, FIONREAD, &waitingBytes) == 0 && waitingBytes == 10, "FIONREAD");
  Check(Receive(a, 10, MSG_PEEK) == "0123456789", "non-blocking peek");

  // A write set beside the read set leaves the read set as it is.
  fd_set read, write;
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_SET(a, &read);
  FD_SET(a, &write);
  timeval now{1, 0};
  Check(::select(a + 1, &read, &write, nullptr, &now) == 2 && FD_ISSET(a, &read) && FD_ISSET(a, &write),
        "select keeps the read set");
  Check(Receive(a, 4) == "0123" && Receive(a, 4) == "4567" && Receive(a, 4) == "89", "partial reads");

  // A large send arrives whole, in order.
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  Check(::send(c, big.data(), big.size(), 0) == static_cast<ssize_t>(big.size()), "send 1 MiB");
  std::string got;
  for (int i = 0; i < 1000 && got.size() < big.size(); ++i) {
    pollfd p{a, POLLIN, 0};
    ::poll(&p, 1, 1000);
    std::string part = Receive(a, 100000);
    if (part != "<error>") got += part;
  }
  Check(got == big, "1 MiB received");
  ::close(a);
  ::close(c);
  ::close(l);
  return g_failures;
}

// ---- HTTP through the emulation

int HttpServer(int port, int answers) {
  int l = Listener(port);
  Say("READY");
  for (int i = 0; i < answers; ++i) {
    int c = ::accept(l, nullptr, nullptr);
    Check(c >= 0, "accept");
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
      std::string part = Receive(c, 4096);
      if (part.empty() || part == "<error>") break;
      request += part;
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    Check(::send(c, answer.data(), answer.size(), 0) == static_cast<ssize_t>(answer.size()), "answer");
    // The client reads the answer before the close takes its connection.
    pollfd p{c, POLLIN, 0};
    ::poll(&p, 1, 5000);
    ::close(c);
  }
  ::close(l);
  return g_failures;
}

int AsioClient(int port) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  const std::string request = "GET /catalog HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string response;
  boost::system::error_code failure;
  socket.async_connect(endpoint, [&](boost::system::error_code ec) {
    if (ec) {
      failure = ec;
      return;
    }
    asio::async_write(socket, asio::buffer(request), [&](boost::system::error_code wec, std::size_t) {
      if (wec) {
        failure = wec;
        return;
      }
      asio::async_read(socket, asio::dynamic_buffer(response),
                       [&](boost::system::error_code rec, std::size_t) -> std::size_t {
                         if (rec) return 0;
                         std::size_t head = response.find("\r\n\r\n");
                         return (head != std::string::npos && response.size() >= head + 4 + 5) ? 0 : 4096;
                       },
                       [&](boost::system::error_code rec, std::size_t) {
                         if (rec && response.find("hello") == std::string::npos) failure = rec;
                       });
    });
  });
  io.run_for(std::chrono::seconds(20));
  Check(!failure, "asio: " + failure.message());
  Check(response.size() >= 5 && response.substr(response.size() - 5) == "hello", "asio body");
  return g_failures;
}

// ---- numbers of emulated sockets: copies, and closes that bypass close

struct Pair {
  int Listening, Client, Accepted;
};

Pair Connect(int port) {
  Pair p{};
  p.Listening = Listener(port);
  p.Client = Connected("127.0.0.1", port);
  p.Accepted = ::accept(p.Listening, nullptr, nullptr);
  Check(p.Accepted >= 0, "accept");
  return p;
}

// What the other end of a connection sees without waiting: "closed", "open"
// (nothing to read) or the data waiting.
std::string OtherEnd(int s) {
  std::string got = Receive(s, 100, MSG_DONTWAIT);
  if (got.empty()) return "closed";
  if (got != "<error>") return got;
  return errno == ECONNRESET ? "closed" : errno == EAGAIN ? "open" : "<errno " + std::to_string(errno) + ">";
}

// The accepted socket's number is closed or replaced in each way but close;
// a pipe then takes the number. What is written there must reach the pipe,
// and the other end must see the close.
int NumberReuse() {
  const char* kinds[] = {"dup2", "dup3", "close_range", "closefrom", "fclose"};
  int port = 6100;
  for (const char* kind : kinds) {
    const std::string k = kind;
    int p[2];
    Check(::pipe2(p, O_NONBLOCK) == 0, k + ": pipe");
    Pair s = Connect(++port);
    const int number = s.Accepted;  // the highest number: closefrom takes it alone
    if (k == "dup2" || k == "dup3") {
      if (k == "dup2") Check(::dup2(900, number) == -1 && errno == EBADF, k + ": from a closed number");
      else Check(::dup3(p[1], number, O_NONBLOCK) == -1 && errno == EINVAL, k + ": with a wrong flag");
      Check(::send(number, "x", 1, 0) == 1 && OtherEnd(s.Client) == "x", k + ": a failing call leaves the socket");
    }
    if (k == "dup2") {
      Check(::dup2(p[1], number) == number, k);
    } else if (k == "dup3") {
      Check(::dup3(p[1], number, O_CLOEXEC) == number, k);
    } else {
      if (k == "close_range") Check(::close_range(number, number, 0) == 0, k);
      if (k == "closefrom") ::closefrom(number);
      if (k == "fclose") {
        FILE* f = ::fdopen(number, "w");
        Check(f != nullptr && std::fclose(f) == 0, k);
      }
      Check(::fcntl(p[1], F_DUPFD, number) == number, k + ": the pipe takes the number");
    }
    Check(::write(number, "data", 4) == 4, k + ": write");
    char buf[16] = {};
    Check(::read(p[0], buf, sizeof buf) == 4 && std::string(buf) == "data", k + ": the pipe got the data");
    Check(OtherEnd(s.Client) == "closed", k + ": the other end sees the close");
    for (int fd : {number, s.Client, s.Listening, p[0], p[1]}) ::close(fd);
  }
  return g_failures;
}

// A copy of an emulated socket's number is the same socket: it sends and
// receives, and the socket closes with its last number.
int NumberCopies() {
  const char* kinds[] = {"dup", "F_DUPFD_CLOEXEC", "dup2"};
  int port = 6200;
  for (const char* kind : kinds) {
    const std::string k = kind;
    Pair s = Connect(++port);
    int copy = -1;
    if (k == "dup") copy = ::dup(s.Accepted);
    if (k == "F_DUPFD_CLOEXEC") copy = ::fcntl(s.Accepted, F_DUPFD_CLOEXEC, 100);
    if (k == "dup2") copy = ::dup2(s.Accepted, 150);
    Check(copy >= 0 && copy != s.Accepted, k);
    Check(::send(copy, "copy", 4, 0) == 4 && Receive(s.Client, 10) == "copy", k + ": the copy sends");
    Check(::send(s.Client, "back", 4, 0) == 4 && Receive(copy, 10) == "back", k + ": the copy receives");
    ::close(s.Accepted);
    Check(OtherEnd(s.Client) == "open", k + ": the socket lives on in its copy");
    Check(::send(copy, "more", 4, 0) == 4 && Receive(s.Client, 10) == "more", k + ": the copy sends alone");
    ::close(copy);
    Check(OtherEnd(s.Client) == "closed", k + ": the last number closes the socket");
    ::close(s.Client);
    ::close(s.Listening);
  }
  return g_failures;
}

// ---- file, pipe and batch transfers on emulated sockets

// The record of an emulated socket goes, as when another process put the
// tables right for a process it took for dead: the number stays emulated.
void DropRecord(int fd) {
  xqel::sockets::TxQELInterProcessCriticalSection lock("__WS2_32_CriticalSection__");
  auto tables = xqel::sockets::SharedTables::Open();
  if (!lock.Valid() || !tables) return Check(false, "the tables");
  lock.Enter();
  const int index = tables->Sockets_IndexOfSocket(::getpid(), fd);
  Check(index >= 0, "the socket's record");
  if (index >= 0) tables->Sockets_RemoveRecord(index);
  lock.Leave();
}

int Transfers() {
  // An emulated send is in place when it returns: nothing to wait for.
  auto Waiting = [](int fd) { return Receive(fd, 100, MSG_DONTWAIT); };
  Pair s = Connect(6300);
  char path[] = "/tmp/sockets-peer-XXXXXX";
  int file = ::mkstemp(path);
  Check(file >= 0, "temporary file");
  ::unlink(path);
  Check(::write(file, "0123456789abcdef", 16) == 16, "file written");

  off_t offset = 4;
  Check(::sendfile(s.Client, file, &offset, 6) == 6 && offset == 10, "sendfile from an offset");
  Check(Waiting(s.Accepted) == "456789", "sendfile's bytes");
  ::lseek(file, 10, SEEK_SET);
  Check(::sendfile(s.Client, file, nullptr, 100) == 6, "sendfile to the end of the file");
  Check(::lseek(file, 0, SEEK_CUR) == 16, "sendfile moved the file position");
  Check(Waiting(s.Accepted) == "abcdef", "sendfile's rest");

  // A socket whose record is gone sends nothing: the bytes stay in the file.
  int orphan = ::socket(AF_INET, SOCK_STREAM, 0);
  DropRecord(orphan);
  ::lseek(file, 2, SEEK_SET);
  Check(::sendfile(orphan, file, nullptr, 5) == 0, "sendfile without a record");
  Check(::lseek(file, 0, SEEK_CUR) == 2, "the unsent bytes stay unread");
  offset = 3;
  Check(::sendfile(orphan, file, &offset, 5) == 0 && offset == 3, "sendfile from an offset without a record");
  ::close(orphan);
  ::close(file);

  // More than one send's worth, all of it, in order.
  char bigPath[] = "/tmp/sockets-peer-XXXXXX";
  file = ::mkstemp(bigPath);
  Check(file >= 0, "second temporary file");
  ::unlink(bigPath);
  std::string big(3 << 19, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  Check(::write(file, big.data(), big.size()) == static_cast<ssize_t>(big.size()), "big file written");
  ::lseek(file, 0, SEEK_SET);
  Check(::sendfile(s.Client, file, nullptr, big.size()) == static_cast<ssize_t>(big.size()), "sendfile in two sends");
  Check(::lseek(file, 0, SEEK_CUR) == static_cast<off_t>(big.size()), "the file position at the end");
  std::string arrived;
  for (std::string part; (part = Receive(s.Accepted, big.size(), MSG_DONTWAIT)) != "<error>" && !part.empty();)
    arrived += part;
  Check(arrived == big, "the big file's bytes");
  ::close(file);

  int p[2];
  Check(::pipe(p) == 0, "pipe");
  Check(::write(p[1], "spliced", 7) == 7, "pipe written");
  Check(::splice(p[0], nullptr, s.Client, nullptr, 100, 0) == 7, "splice into the socket");
  Check(Waiting(s.Accepted) == "spliced", "spliced bytes");
  Check(::send(s.Accepted, "back", 4, 0) == 4, "send back");
  Check(::splice(s.Client, nullptr, p[1], nullptr, 100, 0) == 4, "splice out of the socket");
  char buf[16] = {};
  Check(::read(p[0], buf, sizeof buf) == 4 && std::string(buf) == "back", "bytes spliced into the pipe");
  Check(::splice(s.Client, nullptr, p[1], nullptr, 100, SPLICE_F_NONBLOCK) == -1 && errno == EAGAIN,
        "nothing to splice");
  ::close(p[0]);
  ::close(p[1]);

  char one[] = "one", two[] = "two";
  iovec parts[2] = {{one, 3}, {two, 3}};
  mmsghdr out[2] = {};
  out[0].msg_hdr.msg_iov = &parts[0];
  out[0].msg_hdr.msg_iovlen = 1;
  out[1].msg_hdr.msg_iov = &parts[1];
  out[1].msg_hdr.msg_iovlen = 1;
  Check(::sendmmsg(s.Client, out, 2, 0) == 2 && out[0].msg_len == 3 && out[1].msg_len == 3, "sendmmsg");
  char in[4][8] = {};
  iovec into[4];
  mmsghdr got[4] = {};
  for (int i = 0; i < 4; ++i) {
    into[i] = {in[i], sizeof in[i]};
    got[i].msg_hdr.msg_iov = &into[i];
    got[i].msg_hdr.msg_iovlen = 1;
  }
  Check(::recvmmsg(s.Accepted, got, 4, MSG_WAITFORONE, nullptr) == 2 && got[0].msg_len == 3 && got[1].msg_len == 3 &&
            std::string(in[0]) == "one" && std::string(in[1]) == "two",
        "recvmmsg");
  ::close(s.Accepted);
  ::close(s.Client);
  ::close(s.Listening);
  return g_failures;
}

// ---- a helper program the server starts: it says on its standard error
// whether it runs under the library and whether the server's own listener
// answered, then stays until it is stopped.
int HelperConnects(int port, bool expectPreloaded) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  const bool preloaded = text.str().find("libxqelws2_32.so") != std::string::npos;
  if (preloaded != expectPreloaded) {
    std::fprintf(stderr, "FAILED: %s\n", preloaded ? "preloaded" : "not preloaded");
    return 1;
  }
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{3, 0};
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in a = Address("127.0.0.1", port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "FAILED: connect errno %d\n", errno);
    return 1;
  }
  if (::send(s, "hello", 5, 0) != 5 || ReceiveAll(s, 5) != "world") {
    std::fprintf(stderr, "FAILED: no answer\n");
    return 1;
  }
  std::fprintf(stderr, "READY\n");
  for (;;) ::pause();
}

// ---- ends of the data: close kinds x reader kinds x timing

// The reader kinds: b blocking, p poll, s select, e epoll, w blocking and
// switched to non-blocking (before or after the end came); timing e: the
// end comes before the reader waits, l: while it waits.
const char kReaderKinds[] = "bpsew";

// Waits until the socket is readable in the reader's way (non-blocking kinds).
bool WaitReadable(int s, char kind) {
  if (kind == 'p') {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1;
  }
  if (kind == 's') {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval t{10, 0};
    return ::select(s + 1, &r, nullptr, nullptr, &t) == 1;
  }
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = s;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, s, &e);
  epoll_event got{};
  const bool ready = ::epoll_wait(ep, &got, 1, 10000) == 1;
  ::close(ep);
  return ready;
}

void SetNonBlocking(int s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }

// One connection: reads "data" and then the end (0), never a reset, in
// its kind of reader; after a half-close it answers.
void ReadToTheEnd(int c) {
  std::string head = ReceiveAll(c, 3);
  if (head.size() != 3) {
    Check(false, "header");
    ::close(c);
    return;
  }
  const char kind = head[0], timing = head[1], closeKind = head[2];
  const std::string what = head + ": ";
  const auto start = std::chrono::steady_clock::now();
  if (kind != 'b' && kind != 'w') SetNonBlocking(c);
  if (timing == 'e') std::this_thread::sleep_for(std::chrono::milliseconds(800));
  std::string data;
  ssize_t last = -1;
  int error = 0;
  if (kind == 'w') {
    data = ReceiveAll(c, 4);
    if (timing == 'e') std::this_thread::sleep_for(std::chrono::milliseconds(800));
    SetNonBlocking(c);
    if (timing == 'l') Check(WaitReadable(c, 'p'), what + "readable after the switch");
    char b;
    last = ::recv(c, &b, 1, 0);
    error = errno;
  } else {
    for (int round = 0; round < 1000; ++round) {
      if (kind != 'b' && !WaitReadable(c, kind)) break;
      char buf[16];
      last = ::recv(c, buf, sizeof buf, 0);
      error = errno;
      if (last > 0) {
        data.append(buf, static_cast<std::size_t>(last));
        continue;
      }
      if (last < 0 && error == EAGAIN) continue;
      break;
    }
  }
  Check(data == "data", what + "the data, got '" + data + "'");
  errno = error;
  Check(last == 0, what + "the end of the data");
  Check(Seconds(start) < 8, what + "the end came at once");
  if (closeKind == 'w') Check(::send(c, "back", 4, MSG_NOSIGNAL) == 4, what + "the answer after the half-close");
  ::close(c);
}

int EndServer(int port, int count) {
  int l = Listener(port);
  Say("READY");
  std::vector<std::thread> readers;
  for (int i = 0; i < count; ++i) {
    int c = ::accept(l, nullptr, nullptr);
    Check(c >= 0, "accept");
    if (c >= 0) readers.emplace_back(ReadToTheEnd, c);
  }
  for (auto& t : readers) t.join();
  ::close(l);
  return g_failures;
}

// One child per reader kind and timing; each sends its header and "data",
// then closes, half-closes (and reads the answer and the end) or dies.
int EndClient(int port, char closeKind) {
  std::vector<pid_t> children;
  for (const char* k = kReaderKinds; *k; ++k)
    for (char timing : {'e', 'l'}) {
      const pid_t child = ::fork();
      if (child == 0) {
        g_failures = 0;
        int s = Connected("127.0.0.1", port);
        const char message[] = {*k, timing, closeKind, 'd', 'a', 't', 'a'};
        Check(::send(s, message, sizeof message, 0) == static_cast<ssize_t>(sizeof message), "send");
        if (timing == 'l') std::this_thread::sleep_for(std::chrono::milliseconds(800));
        if (closeKind == 'k') ::raise(SIGKILL);
        if (closeKind == 'c') {
          ::close(s);
        } else {
          Check(::shutdown(s, SHUT_WR) == 0, "shutdown");
          Check(ReceiveAll(s, 4) == "back", std::string(message, 3) + ": the answer");
          char b;
          Check(::recv(s, &b, 1, 0) == 0, std::string(message, 3) + ": then the end");
          ::close(s);
        }
        std::exit(g_failures);
      }
      children.push_back(child);
    }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    if (closeKind == 'k') Check(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the child died");
    else Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child passed");
  }
  return g_failures;
}

// ---- a peer that closed or died: sends fail soon

// Accepts one client, then closes it (or dies), then stays until the
// client is done.
int GoneServer(int port, const std::string& how) {
  int l = -1;
  int c = FirstClient(port, l);
  if (how == "reset") {
    // Closed with the client's data unread: the connection is reset.
    pollfd p{c, POLLIN, 0};
    Check(::poll(&p, 1, 10000) == 1, "the client's data came");
  }
  if (how == "kill") ::raise(SIGKILL);
  ::close(c);
  int d = ::accept(l, nullptr, nullptr);  // the client's word that it is done
  if (d >= 0) ::close(d);
  ::close(l);
  return g_failures;
}

int GoneClient(int port, const std::string& how) {
  int s = Connected("127.0.0.1", port);
  char b;
  if (how == "reset") {
    Check(::send(s, "never read", 10, 0) == 10, "send what the peer will not read");
    Check(::recv(s, &b, 1, 0) == -1 && errno == ECONNRESET, "the reset, once");
    Check(::recv(s, &b, 1, 0) == 0, "then the end");
  } else {
    Check(::recv(s, &b, 1, 0) == 0, "the end of the closed peer's data");
  }
  const std::string message(100, 'm');
  int failedAt = 0;
  for (int i = 1; i <= 1000 && failedAt == 0; ++i)
    if (::send(s, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
      failedAt = i;
      Check(errno == EPIPE || errno == ECONNRESET, "the send fails as on a broken connection");
    }
  std::printf("the send failed at %d\n", failedAt);
  Check(failedAt > 0 && failedAt <= 20, "a send fails within 20");
  ::close(s);
  int done = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Address("127.0.0.1", port);
  ::connect(done, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(done);
  return g_failures;
}

// ---- readers that never read beside pairs that talk

int IdleServer(int port, int count) {
  int l = Listener(port);
  Say("READY");
  std::vector<int> held;
  for (int i = 0; i < count; ++i) held.push_back(::accept(l, nullptr, nullptr));
  Say("ACCEPTED");
  for (;;) ::pause();
}

// Fills each connection until a send would wait, then stays.
int IdleClient(int port, int count) {
  std::vector<int> sockets;
  const std::string block(1024, 'i');
  for (int i = 0; i < count; ++i) {
    int s = Connected("127.0.0.1", port);
    SetNonBlocking(s);
    int sent = 0;
    // The system's buffers may take more than is worth sending here.
    while (sent < 2000 && ::send(s, block.data(), block.size(), MSG_NOSIGNAL) > 0) ++sent;
    Check(g_real || errno == EAGAIN, "a full connection waits");
    sockets.push_back(s);
  }
  Say("FLOODED");
  for (;;) ::pause();
}

int PairsServer(int port, int count) {
  int l = Listener(port);
  Say("READY");
  std::vector<std::thread> echoes;
  for (int i = 0; i < count; ++i) {
    int c = ::accept(l, nullptr, nullptr);
    echoes.emplace_back([c] {
      for (;;) {
        std::string part = Receive(c, 64);
        if (part.empty() || part == "<error>") break;
        if (::send(c, part.data(), part.size(), MSG_NOSIGNAL) < 0) break;
      }
      ::close(c);
    });
  }
  for (auto& t : echoes) t.join();
  ::close(l);
  return g_failures;
}

int PairsClient(int port, int count, int rounds) {
  std::vector<std::thread> pairs;
  std::atomic<int> done{0};
  for (int i = 0; i < count; ++i)
    pairs.emplace_back([&] {
      int s = Connected("127.0.0.1", port);
      int n = 0;
      for (; n < rounds; ++n) {
        if (::send(s, "round trip 16 b.", 16, MSG_NOSIGNAL) != 16) break;
        if (ReceiveAll(s, 16) != "round trip 16 b.") break;
      }
      done += n;
      ::close(s);
    });
  for (auto& t : pairs) t.join();
  std::printf("%d of %d round trips\n", done.load(), count * rounds);
  Check(done == count * rounds, "every round trip");
  return g_failures;
}

// ---- waits that end when the program asked

int OptionsServer(int port) {
  int l = Listener(port);
  Say("READY");
  int c = ::accept(l, nullptr, nullptr);
  Check(ReceiveAll(c, 2) == "go", "go");
  for (int i = 0; i < 5; ++i) {
    Check(::send(c, "twenty bytes of data", 20, 0) == 20, "send 20");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int held = ::accept(l, nullptr, nullptr);  // never read
  char b;
  Check(::recv(c, &b, 1, 0) == 0, "the client's end");
  ::close(held);
  ::close(c);
  ::close(l);
  return g_failures;
}

int OptionsClient(int port) {
  int s = Connected("127.0.0.1", port);
  timeval second{1, 0};
  Check(::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) == 0, "SO_RCVTIMEO");
  timeval back{};
  socklen_t len = sizeof back;
  Check(::getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &back, &len) == 0 && back.tv_sec == 1, "SO_RCVTIMEO read back");
  char buf[128];
  auto start = std::chrono::steady_clock::now();
  Check(::recv(s, buf, sizeof buf, 0) == -1 && (errno == EAGAIN || errno == EWOULDBLOCK), "the receive times out");
  const double waited = Seconds(start);
  std::printf("the receive waited %.2f s\n", waited);
  Check(waited > 0.5 && waited < 5, "after about the time asked");
  Check(::send(s, "go", 2, 0) == 2, "go");
  Check(::recv(s, buf, 100, MSG_WAITALL) == 100, "MSG_WAITALL: all 100 bytes of five sends");
  Check(::shutdown(s, SHUT_RD) == 0, "SHUT_RD");
  start = std::chrono::steady_clock::now();
  Check(::recv(s, buf, sizeof buf, 0) == 0, "after SHUT_RD: the end");
  Check(Seconds(start) < 1, "at once");

  int t = Connected("127.0.0.1", port);
  Check(::setsockopt(t, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second) == 0, "SO_SNDTIMEO");
  const std::string block(65536, 's');
  ssize_t r = 0;
  double last = 0;
  int sends = 0;
  for (; sends < 5000; ++sends) {
    start = std::chrono::steady_clock::now();
    r = ::send(t, block.data(), block.size(), MSG_NOSIGNAL);
    last = Seconds(start);
    if (r != static_cast<ssize_t>(block.size())) break;
  }
  Check(sends < 5000, "a send stops when the reader does not read");
  Check(r == -1 ? (errno == EAGAIN || errno == EWOULDBLOCK) : r >= 0, "the send times out");
  std::printf("the send waited %.2f s after %d sends\n", last, sends);
  Check(last > 0.5 && last < 5, "after about the time asked");
  ::close(t);
  ::close(s);
  return g_failures;
}

// A sender whose reader does not read waits in poll and epoll, it does not spin.
int SpinServer(int port) {
  int l = -1;
  int c = FirstClient(port, l);
  Check(c >= 0, "accept");
  for (;;) ::pause();
}

int SpinClient(int port) {
  int s = Connected("127.0.0.1", port);
  SetNonBlocking(s);
  const std::string block(1024, 'x');
  int sent = 0;
  while (sent < 50000 && ::send(s, block.data(), block.size(), MSG_NOSIGNAL) > 0) ++sent;
  Check(errno == EAGAIN, "full");
  timespec cpu0{}, cpu1{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  int wakes = 0;
  auto start = std::chrono::steady_clock::now();
  while (Seconds(start) < 2) {
    pollfd p{s, POLLOUT, 0};
    if (::poll(&p, 1, 200) > 0) ++wakes, ::send(s, block.data(), block.size(), MSG_NOSIGNAL);
  }
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLOUT;
  e.data.fd = s;
  Check(::epoll_ctl(ep, EPOLL_CTL_ADD, s, &e) == 0, "epoll_ctl");
  start = std::chrono::steady_clock::now();
  while (Seconds(start) < 2) {
    epoll_event got{};
    if (::epoll_wait(ep, &got, 1, 200) > 0) ++wakes, ::send(s, block.data(), block.size(), MSG_NOSIGNAL);
  }
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  const double cpu = static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
  std::printf("%d wakes, %.3f s of CPU in 4 s\n", wakes, cpu);
  Check(cpu < 1.0, "the waiting sender does not spin");
  Check(wakes < 100, "it is not told it can write while it cannot");
  ::close(ep);
  ::close(s);
  return g_failures;
}

// ---- many processes that end at once

// An epoll server that echoes until every one of its clients has gone.
int EpollServer(int port, int count) {
  int l = Listener(port);
  SetNonBlocking(l);
  Say("READY");
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = l;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, l, &e);
  int accepted = 0, ended = 0;
  auto start = std::chrono::steady_clock::now();
  while (ended < count && Seconds(start) < 30) {
    epoll_event got[16];
    const int n = ::epoll_wait(ep, got, 16, 500);
    for (int i = 0; i < n; ++i) {
      const int fd = got[i].data.fd;
      if (fd == l) {
        for (int c; (c = ::accept4(l, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; ++accepted) {
          epoll_event ce{};
          ce.events = EPOLLIN;
          ce.data.fd = c;
          ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
        }
        continue;
      }
      char buf[64];
      const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r > 0) {
        ::send(fd, buf, static_cast<std::size_t>(r), MSG_NOSIGNAL);
      } else if (r == 0 || errno != EAGAIN) {
        Check(r == 0, "a client ends in order");
        ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        ++ended;
      }
    }
  }
  Check(accepted == count && ended == count, "every client came and went");
  ::close(ep);
  ::close(l);
  return g_failures;
}

// Clients in child processes that all end together once each has talked.
int TogetherClients(int port, int count) {
  int ready[2], go[2];
  Check(::pipe(ready) == 0 && ::pipe(go) == 0, "pipes");
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go[1]);
      int s = Connected("127.0.0.1", port);
      Check(::send(s, "hi", 2, 0) == 2 && ReceiveAll(s, 2) == "hi", "echo");
      ::write(ready[1], "r", 1);
      char b;
      ::read(go[0], &b, 1);  // all go when the parent closes the pipe
      std::fflush(stdout);
      std::exit(g_failures);  // the socket is left for the exit to close
    }
    children.push_back(child);
  }
  ::close(go[0]);
  for (int i = 0; i < count; ++i) {
    char b;
    if (::read(ready[0], &b, 1) != 1) break;
  }
  ::close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a client passed");
  }
  return g_failures;
}

// ---- an object another user placed under the name of a named event

int ForeignEvent(int port) {
  int l = Listener(port);
  // This process owns the first socket of its runtime folder: the group's
  // tag is its pid, and the connect request event of the port has this name.
  const std::string name = xqel::sockets::ObjectName("__WS2_32_Event__" + std::to_string(::getpid()) + "_0_0_" +
                                                     std::to_string(port) + "_0");
  const std::string path = "/dev/shm" + name;
  const std::string planted = "planted by another user";
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
  Check(fd >= 0, "plant " + path);
  Check(::write(fd, planted.data(), planted.size()) == static_cast<ssize_t>(planted.size()), "write");
  Check(::fchown(fd, 65534, 65534) == 0 && ::fchmod(fd, 0666) == 0, "hand it to another user");
  ::close(fd);
  std::thread connector([port] {
    int s = Connected("127.0.0.1", port);
    Check(::send(s, "x", 1, 0) == 1, "send");
    ::close(s);
  });
  int c = ::accept(l, nullptr, nullptr);
  Check(c >= 0 && ReceiveAll(c, 1) == "x", "the connection works without the planted object");
  connector.join();
  struct stat st {};
  Check(::stat(path.c_str(), &st) == 0 && st.st_uid == 65534, "the planted object is left as it was");
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Check(content == planted, "and its content untouched");
  ::unlink(path.c_str());
  ::close(c);
  ::close(l);
  return g_failures;
}

// ---- ports bound twice

int DoubleBind(int port, int systemPort) {
  int a = Listener(port);
  int b = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(b, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = Address("127.0.0.1", port);
  Check(::bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == -1 && errno == EADDRINUSE,
        "a second bind of a listening port");
  int u = ::socket(AF_INET, SOCK_DGRAM, 0);
  Check(::bind(u, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "a datagram socket has ports of its own");
  int u2 = ::socket(AF_INET, SOCK_DGRAM, 0);
  Check(::bind(u2, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == -1 && errno == EADDRINUSE,
        "a second datagram socket on the port");
  ::close(u);
  ::close(u2);
  if (systemPort != 0) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sys = Address("127.0.0.1", systemPort);
    Check(::bind(c, reinterpret_cast<sockaddr*>(&sys), sizeof sys) == -1 && errno == EADDRINUSE,
          "the port a listener of the system has");
    ::close(c);
  }
  ::close(a);
  // Once the listener is closed its port is free again.
  Check(::bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "the port after its listener closed");
  ::close(b);
  return g_failures;
}

// ---- a socket inherited through fork

// Standard input is a socket of the program that started this one.
int StandardInputSocket() {
  const ssize_t r = ::send(0, "stdin", 5, MSG_NOSIGNAL);
  Check(g_real ? r == 5 : (r == -1 && errno == ENOTSOCK), "the send on the socket handed over");
  char b;
  Check(g_real || (::read(0, &b, 1) == -1 && errno == ENOTSOCK), "a read of it");
  return g_failures;
}

int ForkInherit(int port) {
  Pair p = Connect(port);
  const pid_t child = ::fork();
  if (child == 0) {
    g_failures = 0;
    const ssize_t r = ::send(p.Client, "child", 5, MSG_NOSIGNAL);
    Check(g_real ? r == 5 : (r == -1 && errno == ENOTSOCK), "the child's send on the inherited socket");
    char b;
    Check(g_real || (::recv(p.Accepted, &b, 1, MSG_DONTWAIT) == -1 && errno == ENOTSOCK),
          "the child's receive on the inherited socket");
    // A pre-fork server's child that waits for the listener's connects in
    // epoll hears at once that they never come to it.
    const int ep = ::epoll_create1(0);
    epoll_event e{};
    e.events = EPOLLIN | EPOLLEXCLUSIVE;
    const int r2 = ::epoll_ctl(ep, EPOLL_CTL_ADD, p.Listening, &e);
    Check(g_real ? r2 == 0 : (r2 == -1 && errno == ENOTSOCK), "the child's epoll_ctl on the inherited listener");
    ::close(ep);
    pollfd listening{p.Listening, POLLIN, 0};
    const auto asked = std::chrono::steady_clock::now();
    const int r3 = ::poll(&listening, 1, 2000);
    Check(g_real ? r3 == 0 : (r3 == 1 && listening.revents == POLLNVAL && Seconds(asked) < 1),
          "the child's poll on the inherited listener says POLLNVAL at once");
    std::fflush(stdout);
    ::_exit(g_failures);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child");
  // Handed over as standard input to a program the child starts, as inetd
  // does: the same there.
  const pid_t started = ::fork();
  if (started == 0) {
    ::dup2(p.Client, 0);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) ::execl(self, self, "standard-input-socket", "0", g_real ? "real" : "emulated", nullptr);
    ::_exit(3);
  }
  status = 0;
  ::waitpid(started, &status, 0);
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the program started on the socket");
  // The parent's socket works on.
  Check(::send(p.Client, "parent", 6, 0) == 6, "the parent's send");
  Check(ReceiveAll(p.Accepted, g_real ? 16 : 6) == (g_real ? "childstdinparent" : "parent"), "the parent's data");
  ::close(p.Client);
  ::close(p.Accepted);
  ::close(p.Listening);
  return g_failures;
}


// ---- many programs at once

// The byte at position i of what a client sends: a pattern that shows a lost,
// doubled or misplaced block.
char PatternByte(std::size_t i, int client) { return static_cast<char>('a' + (i / 7 + static_cast<std::size_t>(client)) % 26); }
constexpr std::size_t kPatternPeriod = 7 * 26;

// Echoes every client through one readiness wait of the given kind: "et"
// (epoll, edge-triggered), "lt" (epoll, level-triggered), "poll" or
// "select"; non-blocking sockets with an output queue each, as event-driven
// servers are made. Ends when every client has come and gone; when no event
// comes for 10 s while output waits, it says what it holds and fails.
int ReadinessEchoServer(int port, int clients, const std::string& kind) {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Address("127.0.0.1", port);
  Check(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(l, 128) == 0, "listen");
  SetNonBlocking(l);
  Say("READY");
  // What waits to go back: the pieces as they were read, the first one sent
  // up to Sent. A piece sent goes to a pool for the next reads: the queues
  // take the memory they had again, as a new page costs far more than its
  // bytes (one queue that grew and moved its bytes took most of the time).
  constexpr std::size_t kPiece = 65536;
  struct Piece {
    std::unique_ptr<char[]> Data;
    std::size_t Size = 0;
  };
  struct Conn {
    std::deque<Piece> Out;
    std::size_t Sent = 0, Queued = 0;
    bool Ended = false;
  };
  std::vector<Piece> pool;
  std::map<int, Conn> conns;
  const bool epoll = kind == "et" || kind == "lt";
  const std::uint32_t edge = kind == "et" ? static_cast<std::uint32_t>(EPOLLET) : 0u;
  const int ep = epoll ? ::epoll_create1(EPOLL_CLOEXEC) : -1;
  auto watch = [&](int fd, int op, std::uint32_t events) {
    epoll_event e{};
    e.events = events | edge;
    e.data.fd = fd;
    ::epoll_ctl(ep, op, fd, &e);
  };
  if (epoll) watch(l, EPOLL_CTL_ADD, EPOLLIN);
  int ended = 0;
  // Sends what is queued, in pieces of 16 KiB, until the queue is empty or
  // a send would wait.
  auto flush = [&](int fd, Conn& c) {
    while (c.Queued > 0) {
      Piece& first = c.Out.front();
      const ssize_t r =
          ::send(fd, first.Data.get() + c.Sent, std::min<std::size_t>(first.Size - c.Sent, 16384), MSG_NOSIGNAL);
      if (r > 0) {
        c.Sent += static_cast<std::size_t>(r);
        c.Queued -= static_cast<std::size_t>(r);
        if (c.Sent == first.Size) {
          pool.push_back(std::move(first));
          c.Out.pop_front();
          c.Sent = 0;
        }
        continue;
      }
      Check(r < 0 && errno == EAGAIN, "send waits, it does not fail");
      break;
    }
  };
  // The level-triggered server asks for writing only while output waits.
  auto rewatch = [&](int fd, Conn& c) {
    if (kind == "lt") watch(fd, EPOLL_CTL_MOD, EPOLLIN | (c.Queued == 0 ? 0u : static_cast<std::uint32_t>(EPOLLOUT)));
  };
  auto acceptAll = [&] {
    for (int c; (c = ::accept4(l, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
      conns[c];
      if (epoll) watch(c, EPOLL_CTL_ADD, EPOLLIN | (kind == "et" ? static_cast<std::uint32_t>(EPOLLOUT) : 0u));
    }
  };
  // Reads all there is (an edge-triggered reader must), queues it back.
  auto readable = [&](int fd, Conn& c) {
    for (;;) {
      Piece piece;
      if (pool.empty()) piece.Data.reset(new char[kPiece]);
      else piece = std::move(pool.back()), pool.pop_back();
      const ssize_t r = ::recv(fd, piece.Data.get(), kPiece, 0);
      if (r > 0) {
        piece.Size = static_cast<std::size_t>(r);
        c.Queued += piece.Size;
        c.Out.push_back(std::move(piece));
        continue;
      }
      pool.push_back(std::move(piece));
      if (r == 0) c.Ended = true;
      else Check(errno == EAGAIN, "recv waits, it does not fail");
      break;
    }
  };
  auto done = [&](int fd, Conn& c) {
    if (!c.Ended || c.Queued > 0) return false;
    if (epoll) ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    ++ended;
    return true;
  };
  auto quiet = std::chrono::steady_clock::now();
  const auto start = std::chrono::steady_clock::now();
  while (ended < clients && Seconds(start) < 120) {
    std::vector<std::pair<int, std::uint32_t>> ready;  // fd, EPOLLIN/EPOLLOUT
    if (epoll) {
      epoll_event got[64];
      const int n = ::epoll_wait(ep, got, 64, 500);
      for (int i = 0; i < n; ++i) {
        const int fd = got[i].data.fd;
        const std::uint32_t events = got[i].events;
        ready.push_back({fd, events});
      }
    } else if (kind == "poll") {
      std::vector<pollfd> set{{l, POLLIN, 0}};
      for (auto& [fd, c] : conns) set.push_back({fd, static_cast<short>(POLLIN | (c.Queued == 0 ? 0 : POLLOUT)), 0});
      if (::poll(set.data(), set.size(), 500) > 0)
        for (const auto& p : set)
          if (p.revents) {
            std::uint32_t events = 0;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) events |= EPOLLIN;
            if (p.revents & POLLOUT) events |= EPOLLOUT;
            ready.push_back({p.fd, events});
          }
    } else {
      fd_set r, w;
      FD_ZERO(&r);
      FD_ZERO(&w);
      FD_SET(l, &r);
      int top = l;
      for (auto& [fd, c] : conns) {
        FD_SET(fd, &r);
        if (c.Queued > 0) FD_SET(fd, &w);
        top = std::max(top, fd);
      }
      timeval t{0, 500000};
      if (::select(top + 1, &r, &w, nullptr, &t) > 0)
        for (int fd = 0; fd <= top; ++fd)
          if (FD_ISSET(fd, &r) || FD_ISSET(fd, &w))
            ready.push_back({fd, (FD_ISSET(fd, &r) ? static_cast<std::uint32_t>(EPOLLIN) : 0u) |
                                     (FD_ISSET(fd, &w) ? static_cast<std::uint32_t>(EPOLLOUT) : 0u)});
    }
    if (!ready.empty()) quiet = std::chrono::steady_clock::now();
    for (const auto& [fd, events] : ready) {
      if (fd == l) {
        acceptAll();
        continue;
      }
      auto it = conns.find(fd);
      if (it == conns.end()) continue;
      if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readable(fd, it->second);
      flush(fd, it->second);
      if (done(fd, it->second)) conns.erase(it);
      else rewatch(fd, it->second);
    }
    // A server whose sends waited and that hears nothing for long has lost
    // an edge: it says what it holds.
    std::size_t pending = 0;
    for (auto& [fd, c] : conns) pending += c.Queued;
    if (pending > 0 && Seconds(quiet) > 10) {
      std::string held;
      for (auto& [fd, c] : conns)
        if (c.Queued > 0) held += " " + std::to_string(fd) + ":" + std::to_string(c.Queued);
      Check(false, "no event for 10 s with output queued (fd:bytes)" + held);
      break;
    }
  }
  std::printf("%d of %d clients echoed and gone\n", ended, clients);
  Check(ended == clients, "every client came and went");
  return g_failures;
}

// Clients in child processes, each sending bytes (a pattern) while it reads
// the echo in small pieces, so that the server's sends meet a full
// connection and room comes back soon after; each checks that all of it
// came back, in order.
int BulkEchoClients(int port, int count, std::size_t bytes) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      g_failures = 0;
      int s = Connected("127.0.0.1", port);
      timeval limit{30, 0};
      ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      // The pattern repeats every kPatternPeriod bytes: the bytes from any
      // position on are those of the same place in its first period, so one
      // run of it serves every send and every check.
      constexpr std::size_t kBlock = 16384;
      std::string pattern(kPatternPeriod + kBlock, '\0');
      for (std::size_t k = 0; k < pattern.size(); ++k) pattern[k] = PatternByte(k, i);
      std::thread sender([&] {
        for (std::size_t sent = 0; sent < bytes;) {
          const std::size_t n = std::min(kBlock, bytes - sent);
          if (::send(s, pattern.data() + sent % kPatternPeriod, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
            Check(false, "send " + std::to_string(sent));
            break;
          }
          sent += n;
        }
        ::shutdown(s, SHUT_WR);
      });
      std::size_t got = 0;
      bool same = true;
      char buf[4096];
      while (got < bytes) {
        const ssize_t r = ::recv(s, buf, sizeof buf, 0);
        if (r <= 0) break;
        same = same && std::memcmp(buf, pattern.data() + got % kPatternPeriod, static_cast<std::size_t>(r)) == 0;
        got += static_cast<std::size_t>(r);
      }
      Check(got == bytes, "client " + std::to_string(i) + ": " + std::to_string(got) + " of " + std::to_string(bytes) +
                              " bytes back");
      Check(same, "client " + std::to_string(i) + ": the bytes in order");
      char b;
      Check(::recv(s, &b, 1, 0) == 0, "client " + std::to_string(i) + ": then the server's close");
      sender.join();
      ::close(s);
      std::fflush(stdout);
      std::_Exit(g_failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a client passed");
  }
  return g_failures;
}

// Answers requests of size bytes with the same bytes, until the client goes.
int PipelineServer(int port, std::size_t size) {
  int l = -1;
  int c = FirstClient(port, l);
  for (int answered = 0;; ++answered) {
    const std::string request = ReceiveAll(c, size);
    if (request.size() != size) break;
    if (::send(c, request.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
      Check(false, "answer " + std::to_string(answered));
      break;
    }
  }
  ::close(c);
  ::close(l);
  return g_failures;
}

// Sends count requests before it reads a single answer, then reads them all.
int PipelineClient(int port, int count, std::size_t size) {
  int s = Connected("127.0.0.1", port);
  timeval limit{20, 0};
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  int sent = 0;
  for (; sent < count; ++sent) {
    std::string request(size, static_cast<char>('A' + sent % 26));
    if (::send(s, request.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) break;
  }
  Check(sent == count, "every request sent (stalled at " + std::to_string(sent + 1) + ")");
  int answered = 0;
  for (; answered < sent; ++answered)
    if (ReceiveAll(s, size) != std::string(size, static_cast<char>('A' + answered % 26))) break;
  std::printf("%d requests sent, %d answered\n", sent, answered);
  Check(answered == count, "every request answered");
  ::close(s);
  return g_failures;
}

// Accepts count connections one after another, each a request of two bytes
// and its answer.
int StormServer(int port, int count) {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Address("127.0.0.1", port);
  Check(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(l, 128) == 0, "listen");
  Say("READY");
  int served = 0;
  for (; served < count; ++served) {
    int c = ::accept(l, nullptr, nullptr);
    if (c < 0) break;
    if (ReceiveAll(c, 2) == "hi") ::send(c, "ok", 2, MSG_NOSIGNAL);
    ::close(c);
  }
  std::printf("%d connections served\n", served);
  ::close(l);
  return g_failures;
}

// count processes that connect at the same moment (a pipe lets them all go
// together), each asking once; says how many were answered.
int StormClients(int port, int count) {
  int go[2], results[2];
  Check(::pipe(go) == 0 && ::pipe(results) == 0, "pipes");
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go[1]);
      char b;
      ::read(go[0], &b, 1);
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      timeval limit{30, 0};
      ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      sockaddr_in a = Address("127.0.0.1", port);
      const int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      const int err = errno;
      const bool ok = r == 0 && ::send(s, "hi", 2, MSG_NOSIGNAL) == 2 && ReceiveAll(s, 2) == "ok";
      char line[64];
      const int n = std::snprintf(line, sizeof line, "%c%d\n", ok ? '+' : '-', ok ? 0 : (r == 0 ? errno : err));
      ::write(results[1], line, static_cast<std::size_t>(n));
      ::close(s);
      std::_Exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(go[0]);
  ::close(results[1]);
  const auto start = std::chrono::steady_clock::now();
  ::close(go[1]);
  int answered = 0;
  std::map<int, int> errors;
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++answered;
  }
  const double took = Seconds(start);
  char buf[4096];
  std::string lines;
  for (ssize_t n; (n = ::read(results[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<std::size_t>(n));
  for (std::size_t at = 0; (at = lines.find('-', at)) != std::string::npos; ++at) ++errors[std::atoi(lines.c_str() + at + 1)];
  std::printf("%d of %d connected and answered in %.1f s\n", answered, count, took);
  for (const auto& [code, n] : errors) std::printf("%d failed with errno %d\n", n, code);
  Check(answered == count, "every connect of the storm was answered");
  return g_failures;
}

// Holds the table lock of the emulation (to be stopped with it), or just
// stays on the system's sockets.
int HoldTableLock() {
  if (!g_real) {
    static xqel::sockets::TxQELInterProcessCriticalSection lock("__WS2_32_CriticalSection__");
    lock.Enter();
  }
  Say("LOCKED");
  for (;;) ::pause();
}

// A stream and a datagram socket with SO_RCVTIMEO of 1 s; on SIGUSR1 it
// receives on each and says how long each waited: the time-out holds
// whoever holds the table lock.
int TimeoutReceiver(int port) {
  ::signal(SIGUSR1, [](int) { g_go = 1; });
  int s = Connected("127.0.0.1", port);
  int u = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = Address("127.0.0.1", port + 1);
  Check(::bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind the datagram socket");
  timeval second{1, 0};
  for (int fd : {s, u}) Check(::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) == 0, "SO_RCVTIMEO");
  Say("READY");
  while (!g_go) ::usleep(10000);
  for (int fd : {s, u}) {
    const char* what = fd == s ? "stream" : "datagram";
    char buf[16];
    const auto start = std::chrono::steady_clock::now();
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    const int err = errno;
    const double waited = Seconds(start);
    std::printf("%s: the receive ended after %.2f s\n", what, waited);
    errno = err;
    Check(r == -1 && (err == EAGAIN || err == EWOULDBLOCK), std::string(what) + ": the receive times out");
    Check(waited > 0.5, std::string(what) + ": after the time asked");
  }
  Say("TIMED OUT");
  return g_failures;
}

// A million changes of one option: the memory the process holds stays flat.
long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int OptionChurn(int count) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const long before = ResidentKilobytes();
  for (int i = 0; i < count; ++i) {
    int on = i & 1;
    if (::setsockopt(s, IPPROTO_TCP, TCP_CORK, &on, sizeof on) != 0) {
      Check(false, "setsockopt " + std::to_string(i));
      break;
    }
  }
  const long grown = ResidentKilobytes() - before;
  std::printf("%d changes of TCP_CORK: %ld KiB more held\n", count, grown);
  Check(grown < 8192, "the option is kept once, not once per change");
  ::close(s);
  return g_failures;
}

// A stream and a datagram conversation whose processes end with _exit, so
// that nothing of the library's clean-up runs.
int ExitServer(int port) {
  int l = Listener(port);
  int u = Listener(port, SOCK_DGRAM);
  Say("READY");
  int c = ::accept(l, nullptr, nullptr);
  Check(ReceiveAll(c, 5) == "hello" && ::send(c, "world", 5, 0) == 5, "the stream conversation");
  char buf[16];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  Check(::recvfrom(u, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) == 4, "the datagram");
  Check(::sendto(u, "pong", 4, 0, reinterpret_cast<sockaddr*>(&from), len) == 4, "its answer");
  std::fflush(stdout);
  ::_exit(g_failures);
}

int ExitClient(int port) {
  int s = Connected("127.0.0.1", port);
  Check(::send(s, "hello", 5, 0) == 5 && ReceiveAll(s, 5) == "world", "the stream conversation");
  int u = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Address("127.0.0.1", port);
  char buf[16];
  Check(::sendto(u, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 4 &&
            ::recvfrom(u, buf, sizeof buf, 0, nullptr, nullptr) == 4,
        "the datagram and its answer");
  std::fflush(stdout);
  ::_exit(g_failures);
}

// The next process that looks at the tables: it makes a socket and stays.
int Look() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  Check(s >= 0, "socket");
  Say("LOOKED");
  for (;;) ::pause();
}

// Whether a stream socket says it listens, each way there is: SO_ACCEPTCONN,
// TCP_INFO's state, TIOCOUTQ and FIONREAD (EINVAL on a listener).
void CheckListening(int fd, bool listening, int otherState, const std::string& what) {
  int accepts = -1;
  socklen_t len = sizeof accepts;
  Check(::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepts, &len) == 0 && accepts == (listening ? 1 : 0),
        what + ": SO_ACCEPTCONN " + std::to_string(accepts));
  tcp_info info{};
  len = sizeof info;
  Check(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
            info.tcpi_state == (listening ? TCP_LISTEN : otherState),
        what + ": TCP_INFO's state " + std::to_string(info.tcpi_state));
  for (const unsigned long request : {TIOCOUTQ, FIONREAD}) {
    int queued = -1;
    const int r = ::ioctl(fd, request, &queued);
    Check(listening ? r == -1 && errno == EINVAL : r == 0 && queued >= 0,
          what + (request == TIOCOUTQ ? ": TIOCOUTQ " : ": FIONREAD ") + std::to_string(r));
  }
}

int PortOf(int s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : -1;
}

// A port chosen for a socket (a bind to port 0, or a listen without a bind)
// comes from the system's own range and is the socket's from then on: a
// program outside the emulation can neither bind it nor listen on it, also
// with SO_REUSEADDR, between the bind and the listen or after; a client
// reaches the listener there.
int ChosenPortHeld() {
  const auto [lowest, highest] = EphemeralPorts();
  // A socket of the system past the library, as another program's would be.
  auto takenByOthers = [](int port) {
    for (bool reuse : {false, true}) {
      const int s = static_cast<int>(::syscall(SYS_socket, AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const int one = 1;
      if (reuse) ::syscall(SYS_setsockopt, s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      const sockaddr_in a = Address("127.0.0.1", port);
      const bool had = ::syscall(SYS_bind, s, &a, sizeof a) == 0 && ::syscall(SYS_listen, s, 4) == 0;
      ::syscall(SYS_close, s);
      if (had) return false;
    }
    return true;
  };
  auto reached = [](int l) {
    const int c = Connected("127.0.0.1", PortOf(l));
    const int a = ::accept(l, nullptr, nullptr);
    const bool ok = a >= 0 && ::send(c, "x", 1, 0) == 1 && Receive(a, 1) == "x";
    ::close(a);
    ::close(c);
    return ok;
  };
  for (int i = 0; i < 10; ++i) {
    const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in any = Address("127.0.0.1", 0);
    Check(::bind(bound, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0, "bind to port 0");
    const int chosen = PortOf(bound);
    Check(chosen >= lowest && chosen <= highest, "the bind's port is of the system's range: " + std::to_string(chosen));
    Check(takenByOthers(chosen), "the bind's port is held from the bind: " + std::to_string(chosen));
    Check(::listen(bound, 4) == 0 && PortOf(bound) == chosen, "the listen keeps the bind's port");
    Check(takenByOthers(chosen), "the listener's port is held");
    Check(reached(bound), "a client reaches the listener bound to port 0");
    ::close(bound);
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    Check(::listen(l, 4) == 0, "a listen without a bind");
    const int port = PortOf(l);
    Check(port >= lowest && port <= highest, "the listen's port is of the system's range: " + std::to_string(port));
    Check(takenByOthers(port), "the listen's port is held");
    Check(reached(l), "a client reaches the listener without a bind");
    ::close(l);
  }
  return g_failures;
}

// The small rules of the system's sockets: SO_LINGER off and {1,0} (a
// reset), SO_RCVTIMEO {-1,0}, MSG_TRUNC on datagrams.
int SmallRules(int port) {
  int l = Listener(port);
  int c = Connected("127.0.0.1", port);
  int a = ::accept(l, nullptr, nullptr);
  linger lg{7, 7};
  socklen_t len = sizeof lg;
  Check(::getsockopt(c, SOL_SOCKET, SO_LINGER, &lg, &len) == 0 && lg.l_onoff == 0 && lg.l_linger == 0,
        "SO_LINGER is off unless set");
  timeval before{-1, 0}, back{9, 9};
  Check(::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &before, sizeof before) == 0, "SO_RCVTIMEO {-1,0} is taken");
  len = sizeof back;
  Check(::getsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &back, &len) == 0 && back.tv_sec == 0 && back.tv_usec == 0,
        "and reads as no time-out");
  // The buffer sizes read what a side may hold (never 0); TCP_INFO says
  // established; TIOCOUTQ counts what is not read; a listener has no
  // FIONREAD; accept4 refuses a flag it does not know at once. Only the
  // listener says it listens.
  int size = 65536, got = 0;
  len = sizeof got;
  Check(::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0 &&
            ::getsockopt(c, SOL_SOCKET, SO_RCVBUF, &got, &len) == 0 && got >= 65536,
        "SO_RCVBUF reads a window");
  len = sizeof got;
  Check(::getsockopt(c, SOL_SOCKET, SO_SNDBUF, &got, &len) == 0 && got > 0, "SO_SNDBUF reads a window");
  tcp_info info{};
  len = sizeof info;
  Check(::getsockopt(c, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && len > 4 && info.tcpi_state == TCP_ESTABLISHED,
        "TCP_INFO says established");
  int queued = -1;
  Check(::ioctl(c, TIOCOUTQ, &queued) == 0 && queued >= 0, "TIOCOUTQ");
  Check(::ioctl(l, FIONREAD, &queued) == -1 && errno == EINVAL, "FIONREAD on a listener: EINVAL");
  const int fresh = ::socket(AF_INET, SOCK_STREAM, 0);
  CheckListening(l, true, 0, "the listener");
  CheckListening(c, false, TCP_ESTABLISHED, "the connected socket");
  CheckListening(fresh, false, TCP_CLOSE, "a new socket");
  ::close(fresh);
  const auto asked = std::chrono::steady_clock::now();
  Check(::accept4(l, nullptr, nullptr, 1) == -1 && errno == EINVAL && Seconds(asked) < 0.5,
        "accept4 with an unknown flag: EINVAL at once");
  linger reset{1, 0};
  Check(::setsockopt(a, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0, "SO_LINGER {1,0}");
  len = sizeof lg;
  Check(::getsockopt(a, SOL_SOCKET, SO_LINGER, &lg, &len) == 0 && lg.l_onoff == 1 && lg.l_linger == 0,
        "SO_LINGER reads back");
  ::close(a);
  char b;
  Check(::recv(c, &b, 1, 0) == -1 && errno == ECONNRESET, "a close with SO_LINGER {1,0} resets the peer");
  ::close(c);
  ::close(l);

  int u = Listener(port, SOCK_DGRAM);
  int v = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Address("127.0.0.1", port);
  const std::string datagram(100, 'd');
  for (int i = 0; i < 2; ++i)
    Check(::sendto(v, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 100,
          "sendto");
  char small[10];
  iovec part{small, sizeof small};
  msghdr m{};
  m.msg_iov = &part;
  m.msg_iovlen = 1;
  Check(::recvmsg(u, &m, 0) == 10 && (m.msg_flags & MSG_TRUNC), "recvmsg says the datagram was cut (MSG_TRUNC)");
  Check(::recvfrom(u, small, sizeof small, MSG_TRUNC, nullptr, nullptr) == 100,
        "recvfrom with MSG_TRUNC answers the datagram's length");
  ::close(u);
  ::close(v);
  return g_failures;
}

// Datagrams between two threads whose receive events are planted by another
// user: the refusal is said once, and the round trips go on at their pace.
int ForeignDatagrams(int port) {
  int u = Listener(port, SOCK_DGRAM);
  int v = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in back = Address("127.0.0.1", port + 1);
  Check(::bind(v, reinterpret_cast<sockaddr*>(&back), sizeof back) == 0, "bind");
  std::vector<std::string> planted;
  for (int p : {port, port + 1}) {
    // This process owns the first socket of its runtime folder: its pid is
    // the group's tag; an unconnected datagram socket waits on this name.
    planted.push_back("/dev/shm" + xqel::sockets::ObjectName("__WS2_32_Event__" + std::to_string(::getpid()) +
                                                            "_2_0_" + std::to_string(p) + "_0"));
    const int fd = ::open(planted.back().c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    Check(fd >= 0 && ::fchown(fd, 65534, 65534) == 0, "plant " + planted.back());
    ::close(fd);
  }
  constexpr int kRounds = 10;
  std::thread echo([&] {
    char buf[16];
    for (int i = 0; i < kRounds; ++i) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(u, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) ::sendto(u, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  });
  sockaddr_in to = Address("127.0.0.1", port);
  const auto start = std::chrono::steady_clock::now();
  int rounds = 0;
  for (char buf[16]; rounds < kRounds; ++rounds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::sendto(v, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 4 ||
        ::recvfrom(v, buf, sizeof buf, 0, nullptr, nullptr) != 4)
      break;
  }
  const double took = Seconds(start);
  echo.join();
  std::printf("%d round trips in %.2f s\n", rounds, took);
  Check(rounds == kRounds, "every round trip");
  // Each refused look cost a second before; now it costs nothing more.
  Check(took < 5, "the round trips go on at their pace");
  for (const auto& path : planted) ::unlink(path.c_str());
  ::close(u);
  ::close(v);
  return g_failures;
}


// ---- one connect, one connection

// Accepts until no connect came for two seconds; each accepted connection
// echoes one byte. Prints how many it accepted.
int CountServer(int port, int expected) {
  int l = Listener(port);
  timeval idle{2, 0};
  Check(::setsockopt(l, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle) == 0, "SO_RCVTIMEO on the listener");
  Say("READY");
  std::vector<std::thread> echoes;
  int accepted = 0;
  for (;;) {
    const int c = ::accept(l, nullptr, nullptr);
    if (c < 0) break;
    ++accepted;
    echoes.emplace_back([c] {
      char b;
      if (::recv(c, &b, 1, 0) == 1) ::send(c, &b, 1, MSG_NOSIGNAL);
      // Until the client goes, so that the connection stays whole.
      ::recv(c, &b, 1, 0);
      ::close(c);
    });
  }
  Check(accepted == expected, "every connect accepted once, no more");
  std::printf("ACCEPTED %d\n", accepted);
  std::fflush(stdout);
  for (auto& t : echoes) t.join();
  ::close(l);
  return g_failures;
}

// Whether one byte goes to the echo and comes back on the socket.
bool EchoesOneByte(int s) {
  char b = 'e';
  return ::send(s, &b, 1, MSG_NOSIGNAL) == 1 && ::recv(s, &b, 1, 0) == 1 && b == 'e';
}

// A non-blocking connect called three more times before its end is told,
// then once after POLLOUT: one request, answered EALREADY (while pending),
// 0 once and EISCONN (once complete), never EINPROGRESS again; then count
// more connects of this process, each working.
int RepeatConnect(int port, int count) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in to = Address("127.0.0.1", port);
  const int first = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  Check(first == 0 || errno == EINPROGRESS, "the first connect is in progress");
  int zeros = first == 0 ? 1 : 0;
  for (int i = 0; i < 3; ++i) {
    const int r = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int err = errno;
    std::printf("call %d: %d %s\n", i + 2, r, r == 0 ? "" : std::strerror(err));
    zeros += r == 0;
    errno = err;
    Check(r == 0 || err == EALREADY || err == EISCONN, "a further call answers EALREADY, 0 or EISCONN");
  }
  pollfd out{s, POLLOUT, 0};
  Check(::poll(&out, 1, 5000) == 1 && (out.revents & POLLOUT), "POLLOUT");
  int error = -1;
  socklen_t len = sizeof error;
  Check(::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0, "SO_ERROR 0");
  const int after = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (after == 0) ++zeros;
  else Check(errno == EISCONN, "after POLLOUT: EISCONN");
  Check(zeros <= 1, "0 once at most");
  Check(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == -1 && errno == EISCONN, "then EISCONN");
  int flags = ::fcntl(s, F_GETFL);
  ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
  Check(EchoesOneByte(s), "the repeatedly connected socket works");
  int working = 0;
  std::vector<int> more;
  for (int i = 0; i < count; ++i) {
    const int c = Connected("127.0.0.1", port);
    working += EchoesOneByte(c);
    more.push_back(c);
  }
  std::printf("%d of %d connects work\n", working, count);
  Check(working == count, "every later connect of the process works");
  Say("DONE");
  // Stays until told, so that the server counts its connections whole.
  ::signal(SIGUSR1, [](int) {});
  ::pause();
  for (int c : more) ::close(c);
  ::close(s);
  return g_failures;
}

// count connects of another process, each working.
int EchoConnects(int port, int count) {
  int working = 0;
  std::vector<int> all;
  for (int i = 0; i < count; ++i) {
    const int c = Connected("127.0.0.1", port);
    working += EchoesOneByte(c);
    all.push_back(c);
  }
  std::printf("%d of %d connects work\n", working, count);
  Check(working == count, "every connect works");
  for (int c : all) ::close(c);
  return g_failures;
}

// ---- a stopped holder of the table lock stops nobody else

// Ready with a connected pair and a listener; on SIGUSR1 (the holder is
// stopped by then) it runs each case for a while and says what it got.
int BesideStoppedHolder(int port) {
  ::signal(SIGUSR1, [](int) { g_go = 1; });
  int l = Listener(port);
  int a = Connected("127.0.0.1", port);
  int b = ::accept(l, nullptr, nullptr);
  Check(b >= 0, "accept");
  int c = Connected("127.0.0.1", port);
  int d = ::accept(l, nullptr, nullptr);
  int ep = ::epoll_create1(0);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = d;
  Check(::epoll_ctl(ep, EPOLL_CTL_ADD, d, &e) == 0, "epoll_ctl");
  // Two datagram sockets, bound and addressed before the lock is held.
  const int u = ::socket(AF_INET, SOCK_DGRAM, 0), v = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in ua = Address("127.0.0.1", port + 1), va = Address("127.0.0.1", port + 2);
  Check(::bind(u, reinterpret_cast<sockaddr*>(&ua), sizeof ua) == 0, "bind a datagram socket");
  Check(::bind(v, reinterpret_cast<sockaddr*>(&va), sizeof va) == 0, "bind another datagram socket");
  Say("READY");
  while (!g_go) ::usleep(10000);

  // A blocking connect with a time-out of 0,5 s ends by then (connected, or
  // still waiting for the table lock: ETIMEDOUT).
  {
    const auto asked = std::chrono::steady_clock::now();
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval half{0, 500000};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &half, sizeof half);
    sockaddr_in to = Address("127.0.0.1", port);
    const int r = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int err = errno;
    std::printf("a blocking connect with a time-out of 0.5 s: %d (%s) after %.3f s\n", r,
                r == 0 ? "connected" : std::strerror(err), Seconds(asked));
    std::fflush(stdout);
    Check(r == 0 || err == ETIMEDOUT, "the connect is made or times out");
    Check(Seconds(asked) < 1.5, "a blocking connect keeps its time-out");
    ::close(s);
    if (r == 0) ::close(::accept(l, nullptr, nullptr));
  }
  // A datagram send returns at once; a receive with a time-out of 1 s ends
  // by then, with the datagram or without.
  {
    const auto asked = std::chrono::steady_clock::now();
    Check(::sendto(u, "dgram", 5, 0, reinterpret_cast<sockaddr*>(&va), sizeof va) == 5, "a datagram send");
    const double sent = Seconds(asked);
    timeval second{1, 0};
    ::setsockopt(v, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    char got[8];
    const ssize_t r = ::recv(v, got, sizeof got, 0);
    const double received = Seconds(asked);
    std::printf("a datagram send: %.3f s; a receive with a time-out of 1 s: %zd after %.3f s\n", sent, r, received);
    std::fflush(stdout);
    Check(sent < 0.1, "a datagram send returns at once");
    Check(r == 5 || (r == -1 && errno == EAGAIN), "the receive gets the datagram or times out");
    Check(received < 2, "a datagram receive keeps its time-out");
  }

  // poll(-1) ping-pong between two threads over the pair.
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  auto side = [&](int fd, bool starts) {
    char ball = 'p';
    if (starts) ::send(fd, &ball, 1, 0);
    while (!stop) {
      pollfd in{fd, POLLIN, 0};
      if (::poll(&in, 1, -1) != 1) break;
      if (::recv(fd, &ball, 1, 0) != 1) break;
      if (starts) ++rounds;
      if (!stop) ::send(fd, &ball, 1, 0);
    }
  };
  std::thread one(side, a, true), two(side, b, false);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  stop = true;
  ::shutdown(a, SHUT_RDWR);
  ::shutdown(b, SHUT_RDWR);
  one.join();
  two.join();
  Check(rounds > 100, "the ping-pong goes on");

  std::printf("poll(-1) ping-pong: %d round trips in 1 s\n", rounds.load());
  std::fflush(stdout);
  // poll and epoll_wait with 100 ms on an idle socket take their 100 ms.
  // Judged by the middle one: a wait held up by the lock would be so every
  // time, while a busy machine may hold up one or two of them.
  std::vector<double> took;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    pollfd in{d, POLLIN, 0};
    Check(::poll(&in, 1, 100) == 0, "poll with nothing to read");
    took.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    epoll_event got{};
    Check(::epoll_wait(ep, &got, 1, 100) == 0, "epoll_wait with nothing to read");
    took.push_back(Seconds(start));
  }
  std::sort(took.begin(), took.end());
  const double middle = took[took.size() / 2];
  std::printf("poll and epoll_wait of 100 ms: the middle one took %.3f s, the slowest %.3f s\n", middle, took.back());
  std::fflush(stdout);
  Check(middle < 0.2, "a wait of 100 ms takes its 100 ms");

  // Non-blocking sends and receives of a connection answer at once.
  int on = 1;
  ::ioctl(c, FIONBIO, &on);
  auto start = std::chrono::steady_clock::now();
  char buf[8];
  Check(::recv(c, buf, sizeof buf, 0) == -1 && errno == EAGAIN, "a non-blocking receive with nothing there");
  Check(::send(c, "x", 1, 0) == 1 && Receive(d, 8) == "x", "a non-blocking send");
  Check(Seconds(start) < 0.1, "at once");

  // socket() and close() go on.
  start = std::chrono::steady_clock::now();
  int made = 0;
  while (Seconds(start) < 0.5) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) break;
    ::close(s);
    ++made;
  }
  std::printf("socket() and close(): %d in 0.5 s\n", made);
  std::fflush(stdout);
  Check(made > 10, "socket() and close() go on");

  // A non-blocking connect answers at once.
  start = std::chrono::steady_clock::now();
  int n = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in to = Address("127.0.0.1", port);
  const int r = ::connect(n, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const int err = errno;
  std::printf("a non-blocking connect: %d (%s) after %.3f s\n", r, r == 0 ? "" : std::strerror(err), Seconds(start));
  Check(Seconds(start) < 0.1, "a non-blocking connect answers at once");
  ::close(n);

  // Whether a socket listens is the process's own knowledge: asked at once.
  start = std::chrono::steady_clock::now();
  CheckListening(l, true, 0, "the listener");
  Check(Seconds(start) < 0.1, "whether a socket listens answers at once");
  Say("GONE ON");
  return g_failures;
}

// ---- a full /dev/shm

// A socket made while /dev/shm has no room for the tables: ENOBUFS, as a
// full system's socket says, not a refusal.
int SocketInFullSharedMemory() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (g_real) Check(s >= 0, "socket");
  else Check(s == -1 && errno == ENOBUFS, "a socket without room for the tables says ENOBUFS");
  return g_failures;
}

// A connect once /dev/shm is full but for two pages: it fails with ENOBUFS,
// or the connection it makes carries its first byte each way; never a
// connection that cannot send at all.
int ConnectInFullSharedMemory(int port) {
  int l = Listener(port);
  const int fill = ::open("/dev/shm/fill", O_CREAT | O_WRONLY | O_TRUNC, 0600);
  Check(fill >= 0, "open the filling file");
  const std::string block(1 << 16, 'f');
  off_t size = 0;
  for (std::size_t piece = block.size(); piece >= 4096;) {
    const ssize_t n = ::write(fill, block.data(), piece);
    if (n > 0) size += n;
    else piece /= 2;
  }
  Check(::ftruncate(fill, size - 8192) == 0, "leave two pages free");
  ::close(fill);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = Address("127.0.0.1", port);
  const int r = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const int err = errno;
  std::printf("a connect with two pages left: %s\n", r == 0 ? "connected" : std::strerror(err));
  if (r == 0) {
    const int a = ::accept(l, nullptr, nullptr);
    Check(::send(s, "x", 1, MSG_NOSIGNAL) == 1 && ::send(a, "y", 1, MSG_NOSIGNAL) == 1,
          "the connection made carries its first byte each way");
    ::close(a);
  } else {
    Check(!g_real && err == ENOBUFS, "a connect without room says ENOBUFS");
  }
  ::close(s);
  ::close(l);
  ::unlink("/dev/shm/fill");
  return g_failures;
}

// count connections whose readers never read, each filled until its send
// would wait: every connect works or fails with ENOBUFS, every send takes
// what it can or says EAGAIN (or ENOBUFS); no signal ends the program.
int NeverReadConnections(int port, int count) {
  int l = Listener(port);
  int made = 0, refused = 0;
  std::vector<int> kept;
  const std::string chunk(64 << 10, 'n');
  for (int i = 0; i < count; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Address("127.0.0.1", port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      Check(errno == ENOBUFS, "a connect that fails says ENOBUFS");
      ++refused;
      ::close(s);
      continue;
    }
    const int a = ::accept(l, nullptr, nullptr);
    Check(a >= 0, "accept");
    ++made;
    // A connection that is made carries its first bytes: a connect answers
    // as its sends would.
    Check(::send(s, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1, "the first byte of a connection made");
    for (;;) {
      const ssize_t n = ::send(s, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) continue;
      Check(n == -1 && (errno == EAGAIN || errno == ENOBUFS), "a full connection says EAGAIN");
      break;
    }
    kept.push_back(s);
    kept.push_back(a);
  }
  std::printf("%d connections filled, %d refused with ENOBUFS\n", made, refused);
  Check(made > 0, "some connections are made");
  for (int fd : kept) ::close(fd);
  ::close(l);
  return g_failures;
}

// ---- readiness as TCP reports it

short PollOnce(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, 1000) == 1 ? p.revents : 0;
}

// A connected pair through the listener: the connecting end first.
std::pair<int, int> Pair(int listener, int port) {
  int c = -1;
  std::thread connector([&] { c = Connected("127.0.0.1", port); });
  const int a = ::accept(listener, nullptr, nullptr);
  connector.join();
  Check(a >= 0, "accept");
  return {c, a};
}

// POLLRDHUP, EPOLLRDHUP and POLLHUP after the peer's SHUT_WR, with both
// sides shut, after a failed send to a peer that closed; a one-shot
// registration stays disarmed while room comes and goes; a peek with
// MSG_WAITALL waits for its length; MSG_WAITALL with SO_RCVTIMEO returns
// what came.
int ReadinessAsTcp(int port) {
  int l = Listener(port);
  auto [c, a] = Pair(l, port);
  Check(::shutdown(c, SHUT_WR) == 0, "SHUT_WR");
  short r = PollOnce(a, POLLIN | POLLRDHUP);
  Check((r & POLLRDHUP) && (r & POLLIN) && !(r & POLLHUP), "after the peer's SHUT_WR: POLLIN|POLLRDHUP, no POLLHUP");
  Check(!(PollOnce(a, POLLIN) & POLLRDHUP), "POLLRDHUP only when asked for");
  int ep = ::epoll_create1(0);
  epoll_event e{};
  e.events = EPOLLIN | EPOLLRDHUP;
  e.data.u64 = 77;
  Check(::epoll_ctl(ep, EPOLL_CTL_ADD, a, &e) == 0, "epoll_ctl");
  epoll_event got{};
  Check(::epoll_wait(ep, &got, 1, 1000) == 1 && got.data.u64 == 77 && (got.events & EPOLLRDHUP) &&
            !(got.events & EPOLLHUP),
        "epoll: EPOLLRDHUP after the peer's SHUT_WR");
  Check(::shutdown(a, SHUT_WR) == 0, "SHUT_WR of the other side");
  Check(PollOnce(a, POLLIN) & POLLHUP, "both sides shut: POLLHUP");
  Check(::epoll_wait(ep, &got, 1, 1000) == 1 && (got.events & EPOLLHUP), "epoll: EPOLLHUP");
  ::close(ep);
  ::close(a);
  ::close(c);

  auto [c2, a2] = Pair(l, port);
  ::close(c2);
  r = PollOnce(a2, POLLIN | POLLRDHUP);
  Check((r & POLLRDHUP) && !(r & POLLHUP), "after the peer's close: POLLRDHUP, no POLLHUP yet");
  ::send(a2, "x", 1, MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::send(a2, "x", 1, MSG_NOSIGNAL);
  Check(PollOnce(a2, POLLIN) & POLLHUP, "after a failed send to it: POLLHUP");
  ::close(a2);

  // One-shot: reported once, then nothing while room comes and goes.
  auto [c3, a3] = Pair(l, port);
  int flags = ::fcntl(a3, F_GETFL);
  ::fcntl(a3, F_SETFL, flags | O_NONBLOCK);
  ep = ::epoll_create1(0);
  e.events = EPOLLOUT | EPOLLONESHOT;
  e.data.u64 = 3;
  Check(::epoll_ctl(ep, EPOLL_CTL_ADD, a3, &e) == 0, "one-shot registration");
  Check(::epoll_wait(ep, &got, 1, 1000) == 1, "the one-shot event");
  const std::string chunk(64 << 10, 'o');
  std::size_t sent = 0;
  for (ssize_t n; (n = ::send(a3, chunk.data(), chunk.size(), MSG_NOSIGNAL)) > 0;) sent += static_cast<std::size_t>(n);
  Check(errno == EAGAIN, "filled");
  std::string sink(1 << 20, '\0');
  for (std::size_t had = 0; had < sent;) {
    const ssize_t n = ::recv(c3, sink.data(), sink.size(), 0);
    if (n <= 0) break;
    had += static_cast<std::size_t>(n);
  }
  Check(::epoll_wait(ep, &got, 1, 300) == 0, "no event for a one-shot registration not armed again");
  Check(::epoll_ctl(ep, EPOLL_CTL_MOD, a3, &e) == 0 && ::epoll_wait(ep, &got, 1, 1000) == 1,
        "armed again: the event comes");
  ::close(ep);

  // A peek with MSG_WAITALL waits for the whole length.
  Check(::send(a3, std::string(1000, 'p').data(), 1000, 0) == 1000, "send 1000");
  std::thread later([s = a3] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
    ::send(s, std::string(1500, 'q').data(), 1500, 0);
  });
  std::string peeked(2500, '\0');
  Check(::recv(c3, peeked.data(), 2500, MSG_PEEK | MSG_WAITALL) == 2500, "MSG_PEEK|MSG_WAITALL waits for 2500");
  later.join();
  Check(ReceiveAll(c3, 2500).size() == 2500, "then the 2500 are read");

  // MSG_WAITALL with SO_RCVTIMEO of 150 ms returns what came.
  timeval t{0, 150000};
  Check(::setsockopt(c3, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0, "SO_RCVTIMEO");
  Check(::send(a3, std::string(1000, 'w').data(), 1000, 0) == 1000, "send 1000");
  std::thread trickle([s = a3] {
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::send(s, std::string(500, 'w').data(), 500, 0);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  std::string all(3000, '\0');
  const ssize_t n = ::recv(c3, all.data(), 3000, MSG_WAITALL);
  const double took = Seconds(start);
  trickle.join();
  std::printf("MSG_WAITALL with a time-out: %zd bytes after %.3f s\n", n, took);
  Check(n > 0 && n < 3000 && took < 0.3, "MSG_WAITALL with a time-out returns what came");
  ::close(a3);
  ::close(c3);
  ::close(l);
  return g_failures;
}

// ---- a stopped holder of a connection's lock stops no other connection

// The shared objects of every emulated connection there is now (their
// first bytes are the connection's lock).
std::vector<std::unique_ptr<xqel::sockets::SharedMapping>> Connections() {
  std::vector<std::unique_ptr<xqel::sockets::SharedMapping>> found;
  const std::string stem = xqel::sockets::ObjectName("__WS2_32_Stream_").substr(1);
  const std::string prefix = xqel::sockets::ObjectName("").substr(1);
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
    const std::string name = e.path().filename().string();
    if (name.compare(0, stem.size(), stem) != 0) continue;
    if (auto m = xqel::sockets::SharedMapping::OpenPlain(name.substr(prefix.size()), 0, false)) found.push_back(std::move(m));
  }
  return found;
}

pthread_mutex_t* LockOf(xqel::sockets::SharedMapping& connection) {
  return reinterpret_cast<pthread_mutex_t*>(connection.Data());
}

// Takes the lock of every connection there is now, to be stopped with them;
// on the system's sockets it just stays.
int HoldConnectionLocks() {
  static std::vector<std::unique_ptr<xqel::sockets::SharedMapping>> held;
  if (!g_real) {
    held = Connections();
    for (auto& m : held) ::pthread_mutex_lock(LockOf(*m));
    Check(!held.empty(), "a connection's lock is held");
  }
  Say("LOCKED");
  for (;;) ::pause();
}

// A non-blocking receive with data waiting, and a non-blocking send with
// room, while another thread holds the connection's lock for a moment (as
// the other end's calls do): each is carried out. A holder that the busy
// machine stops for longer than that moment may cost a round, so most
// rounds must carry both out.
int BesideABriefHolder(int port) {
  int l = Listener(port);
  auto [c, a] = Pair(l, port);
  for (int fd : {c, a}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto connections = g_real ? decltype(Connections()){} : Connections();
  if (!g_real) Check(connections.size() == 1, "one connection");
  constexpr int kRounds = 20;
  int received = 0, sent = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (::send(c, "0123456789", 10, 0) != 10) break;
    std::atomic<int> step{0};
    // Held a fraction of a millisecond, longer than the waiter's spin.
    std::thread holder([&] {
      for (int call = 0; call < 2; ++call) {
        while (step.load() != 2 * call) std::this_thread::yield();
        for (auto& m : connections) ::pthread_mutex_lock(LockOf(*m));
        step = 2 * call + 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (std::chrono::steady_clock::now() < until) {
        }
        for (auto& m : connections) ::pthread_mutex_unlock(LockOf(*m));
      }
    });
    char buf[16];
    while (step.load() != 1) std::this_thread::yield();
    const bool gotAll = ::recv(a, buf, sizeof buf, 0) == 10;
    step = 2;
    while (step.load() != 3) std::this_thread::yield();
    const bool sentOne = ::send(a, "x", 1, 0) == 1;
    holder.join();
    // What a round left behind is taken before the next.
    pollfd left[] = {{a, POLLIN, 0}, {c, POLLIN, 0}};
    if (!gotAll) Check(::poll(&left[0], 1, 1000) == 1 && ::recv(a, buf, sizeof buf, 0) == 10, "the 10 bytes");
    if (sentOne) Check(::poll(&left[1], 1, 1000) == 1 && ::recv(c, buf, sizeof buf, 0) == 1, "the byte sent arrives");
    received += gotAll, sent += sentOne;
  }
  std::printf("beside a brief holder of the lock: %d of %d receives and %d of %d sends carried out\n", received,
              kRounds, sent, kRounds);
  Check(received >= kRounds * 3 / 4 && sent >= kRounds * 3 / 4, "most non-blocking calls are carried out");
  ::close(a);
  ::close(c);
  ::close(l);
  return g_failures;
}

// A non-blocking poll server with two clients: the first one's connection
// is locked by a stopped program (a reader stopped in a debugger) once
// READY is said; on SIGUSR1 the server streams to it and plays ping-pong
// with the second one, which must go on.
int BesideStoppedReader(int port) {
  ::signal(SIGUSR1, [](int) { g_go = 1; });
  int l = Listener(port);
  auto [stuckClient, stuck] = Pair(l, port);
  Say("READY");
  while (!g_go) ::usleep(10000);
  auto [c, a] = Pair(l, port);
  for (int fd : {stuck, a, c}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string chunk(16 << 10, 's');
  int rounds = 0;
  char ball = 'p';
  Check(::send(c, &ball, 1, 0) == 1, "the first ball");
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> sendTimes;
  while (Seconds(start) < 1) {
    pollfd set[] = {{stuck, POLLOUT, 0}, {a, POLLIN, 0}, {c, POLLIN, 0}};
    if (::poll(set, 3, 100) < 0) break;
    const auto call = std::chrono::steady_clock::now();
    if (set[0].revents & POLLOUT) {
      ::send(stuck, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      sendTimes.push_back(Seconds(call));
    }
    if ((set[1].revents & POLLIN) && ::recv(a, &ball, 1, 0) == 1) ::send(a, &ball, 1, 0);
    if ((set[2].revents & POLLIN) && ::recv(c, &ball, 1, 0) == 1) {
      ++rounds;
      ::send(c, &ball, 1, 0);
    }
  }
  std::sort(sendTimes.begin(), sendTimes.end());
  const double middle = sendTimes.empty() ? 0 : sendTimes[sendTimes.size() / 2];
  std::printf("%d round trips in 1 s beside a stopped reader; %zu sends to it, the middle one took %.3f s\n", rounds,
              sendTimes.size(), middle);
  std::fflush(stdout);
  // Served at all: a server held up by the stopped reader makes a round or
  // none, while a busy machine may slow the ping-pong much.
  Check(rounds > 10, "the other client is served");
  // A send that waited for the stopped holder would wait every time; a busy
  // machine only holds up a call here and there, so the middle one tells.
  Check(!sendTimes.empty() && middle < 0.05, "a non-blocking send to the stopped reader answers at once");
  Say("GONE ON");
  ::close(stuckClient);
  return g_failures;
}
// ---- a listener that starts while its client dials

// Rounds of a child that binds a port, tells it, and listens 0-60 ms later,
// and its parent, which dials that port from the moment it knows it, again
// on ECONNREFUSED: each connect is taken once the listener is up, never one
// that waits out its time-out (10 s here).
int DialWhileListening(int rounds) {
  std::srand(static_cast<unsigned>(::getpid()));
  for (int round = 0; round < rounds; ++round) {
    int told[2];
    if (::pipe(told) != 0) return 3;
    const int delayMs = std::rand() % 61;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(told[0]);
      int l = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = Address("127.0.0.1", 0);
      socklen_t len = sizeof a;
      Check(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
      Check(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) == 0, "getsockname");
      const int port = ntohs(a.sin_port);
      Check(::write(told[1], &port, sizeof port) == sizeof port, "tell the port");
      ::close(told[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      Check(::listen(l, 5) == 0, "listen");
      const int c = ::accept(l, nullptr, nullptr);
      Check(c >= 0, "accept");
      Check(ReceiveAll(c, 4) == "ping" && ::send(c, "pong", 4, 0) == 4, "ping-pong");
      ::close(c);
      ::close(l);
      std::exit(g_failures);
    }
    ::close(told[1]);
    int port = 0;
    Check(::read(told[0], &port, sizeof port) == sizeof port, "the port");
    ::close(told[0]);
    const auto start = std::chrono::steady_clock::now();
    for (int refused = 0;; ++refused) {
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      timeval limit{10, 0};
      ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      sockaddr_in a = Address("127.0.0.1", port);
      const auto dial = std::chrono::steady_clock::now();
      const int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      const int err = errno;
      if (r == 0) {
        Check(::send(s, "ping", 4, 0) == 4 && ReceiveAll(s, 4) == "pong", "ping-pong after " +
              std::to_string(refused) + " refusals");
        ::close(s);
        break;
      }
      ::close(s);
      errno = err;
      Check(err == ECONNREFUSED, "connect after " + std::to_string(Seconds(dial)) + " s, " +
            std::to_string(refused) + " refusals, the listener " + std::to_string(delayMs) + " ms late: " +
            std::strerror(err));
      if (err != ECONNREFUSED || Seconds(start) > 30) {
        ::kill(child, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the listener's child");
  }
  return g_failures;
}

// ---- sockets across an exec

std::string SelfPath() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
}

// The new image of exec-image: tells the parent it runs (its library has
// started), then per case: "held" lets the socket the exec left open go
// after a second; "reused" makes a new socket, which takes the number of
// the one the exec closed, and talks on it. Then it stays until the parent
// is done (at most 5 s), so that an end the parent sees came with the exec
// or the close, not with the process's end.
int AfterExec(const std::string& which, int tell, int go, int number, int port) {
  Check(::write(tell, "Y", 1) == 1, "tell the new image runs");
  if (which == "held") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Check(::write(tell, "Z", 1) == 1, "tell the close");
    ::close(number);
  } else if (which == "reused") {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    Check(s == number, "the new socket takes the number the exec closed");
    sockaddr_in a = Address("127.0.0.1", port);
    Check(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "connect of the new image");
    Check(::send(s, "new!", 4, 0) == 4, "send of the new image");
    ::close(s);
  }
  ::close(tell);
  pollfd done{go, POLLIN, 0};
  ::poll(&done, 1, 5000);
  return g_failures;
}

// A child's socket made close-on-exec (or not, "held") and then the child
// execs: "connection" and "reused" (a new socket of the new image takes
// its number), the parent's receive on the other end sees the end at the
// exec; "held", at the new image's close a second later; "listener", the
// parent's connect to the port is refused at once and it can listen there.
int ExecImage(int port, const std::string& which) {
  int tell[2], go[2];
  if (::pipe(tell) != 0 || ::pipe(go) != 0) return 3;
  const int l = which == "listener" ? -1 : Listener(port);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(tell[0]);
    ::close(go[1]);
    int s;
    if (which == "listener") {
      s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a = Address("127.0.0.1", port);
      Check(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 5) == 0, "the child listens");
    } else {
      s = ::socket(AF_INET, SOCK_STREAM | (which == "held" ? 0 : SOCK_CLOEXEC), 0);
      sockaddr_in a = Address("127.0.0.1", port);
      Check(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "the child connects");
    }
    Check(::write(tell[1], "X", 1) == 1, "tell the exec");
    if (g_failures != 0) ::_exit(g_failures);
    const std::string self = SelfPath();
    ::execl(self.c_str(), self.c_str(), "after-exec", which.c_str(), std::to_string(tell[1]).c_str(),
            std::to_string(go[0]).c_str(), std::to_string(s).c_str(), std::to_string(port).c_str(),
            g_real ? "real" : "emulated", nullptr);
    ::_exit(3);
  }
  ::close(tell[1]);
  ::close(go[0]);
  const int c = l >= 0 ? ::accept(l, nullptr, nullptr) : -1;
  char mark = 0;
  Check(::read(tell[0], &mark, 1) == 1 && mark == 'X', "the child is about to exec");
  const auto execed = std::chrono::steady_clock::now();
  if (which == "listener") {
    Check(::read(tell[0], &mark, 1) == 1 && mark == 'Y', "the new image runs");
    const auto asked = std::chrono::steady_clock::now();
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Address("127.0.0.1", port);
    const int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    Check(r == -1 && errno == ECONNREFUSED && Seconds(asked) < 1, "a connect to the listener the exec closed is refused at once");
    ::close(s);
    const int mine = Listener(port);
    Check(mine >= 0, "the port is free again");
    ::close(mine);
  } else {
    Check(c >= 0, "accept");
    char buf[8];
    const ssize_t r = ::recv(c, buf, sizeof buf, 0);
    const double after = Seconds(execed);
    Check(r == 0 || (r == -1 && errno == ECONNRESET), "the end of the child's connection");
    if (which == "held")
      Check(after > 0.8 && after < 4, "the end came with the new image's close a second after the exec (" +
            std::to_string(after) + " s)");
    else
      Check(after < 4, "the end came with the exec (" + std::to_string(after) + " s)");
    if (which == "reused") {
      const int second = ::accept(l, nullptr, nullptr);
      Check(second >= 0 && ReceiveAll(second, 4) == "new!", "the new image's connection");
      ::close(second);
    }
    ::close(c);
    ::close(l);
  }
  ::close(go[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child");
  ::close(tell[0]);
  return g_failures;
}

// ---- binds as TCP takes them

// A port in TIME-WAIT (left by a connection of the caller's): a bind
// without SO_REUSEADDR is refused, one with it binds and listens, and the
// listener takes a connect.
int ListenAfterTimeWait(int port) {
  int plain = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Address("127.0.0.1", port);
  const int r = ::bind(plain, reinterpret_cast<sockaddr*>(&a), sizeof a);
  Check(r == -1 && errno == EADDRINUSE, "a bind without SO_REUSEADDR of a port in TIME-WAIT is refused");
  ::close(plain);
  const int l = Listener(port);
  Check(l >= 0 && g_failures == 0, "a listen with SO_REUSEADDR on a port in TIME-WAIT");
  int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int accepted = ::accept(l, nullptr, nullptr);
  Check(accepted >= 0, "the listener takes a connect");
  ::close(accepted);
  ::close(c);
  ::close(l);
  return g_failures;
}

// A bind of a port another program holds (its socket listens), also with
// SO_REUSEADDR, is refused at the bind.
int BindTaken(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Address("127.0.0.1", port);
  const int r = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  Check(r == -1 && errno == EADDRINUSE, "the bind is refused");
  ::close(s);
  return g_failures;
}

// ---- no connect waits for another program's connect to the system

// Accepts every connection and closes it, until it is ended.
int AcceptAllServer(int port) {
  const int l = Listener(port, SOCK_STREAM, 512);
  Say("READY");
  for (;;) {
    const int c = ::accept(l, nullptr, nullptr);
    if (c >= 0) ::close(c);
  }
}

// Dials a port nobody listens on, one connect after another, until it is
// ended (a client waiting for its server); says DIALLING once refused.
int DialClosed(int port) {
  const sockaddr_in a = Address("127.0.0.1", port);
  for (bool said = false;; said = true) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int r = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    Check(r == -1 && errno == ECONNREFUSED, "a connect to a port nobody listens on is refused");
    ::close(s);
    if (!said) Say("DIALLING");
  }
}

// A listener of the system whose backlog is full: it never accepts, and its
// own connects fill the backlog until one is left waiting (the listener
// drops its SYN). Says FULL and stays until it is ended.
int FullBacklogListener(int port) {
  Listener(port, SOCK_STREAM, 0);
  const sockaddr_in a = Address("127.0.0.1", port);
  std::vector<int> fillers;
  for (int i = 0; i < 64; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
    pollfd made{c, POLLOUT, 0};
    if (::poll(&made, 1, 300) == 0) {
      Say("FULL");
      for (;;) ::pause();
    }
  }
  Check(false, "the backlog fills");
  return g_failures;
}

// A blocking connect to a port whose listener does not answer: says
// CONNECTING, then waits in the connect until it is ended.
int BlockedConnect(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = Address("127.0.0.1", port);
  Say("CONNECTING");
  const int r = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  std::printf("CONNECT ENDED %d %s\n", r, r == 0 ? "" : std::strerror(errno));
  std::fflush(stdout);
  for (;;) ::pause();
}

// Connects, blocking and not, to a port nobody listens on and to one a
// listener of the system serves, all at once, while another program holds
// the table lock (the test lets it go after ASKING): the first are refused,
// the others connected, once the holder is gone.
int ConnectWhileHeld(int closedPort, int systemPort) {
  struct Case {
    bool Blocking;
    int Port;
    int Result = -2;
    int Error = 0;
  };
  Case cases[] = {{false, closedPort}, {false, systemPort}, {true, closedPort}, {true, systemPort}};
  std::vector<std::thread> threads;
  for (auto& c : cases)
    threads.emplace_back([&c] {
      const int s = ::socket(AF_INET, SOCK_STREAM | (c.Blocking ? 0 : SOCK_NONBLOCK), 0);
      const timeval limit{10, 0};
      ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      const sockaddr_in a = Address("127.0.0.1", c.Port);
      int r = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
      int err = errno;
      if (!c.Blocking && r == -1 && err == EINPROGRESS) {
        // Told once the connect is answered: writable, and a refusal is
        // what the next connect says.
        pollfd out{s, POLLOUT, 0};
        Check(::poll(&out, 1, 10000) == 1, "the non-blocking connect is answered");
        r = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        err = errno;
        if (r == -1 && err == EISCONN) r = 0;
      }
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      if (r == 0)
        Check(::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && ntohs(peer.sin_port) == c.Port,
              "the peer's name");
      c.Result = r, c.Error = r == 0 ? 0 : err;
      ::close(s);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Say("ASKING");
  for (auto& t : threads) t.join();
  for (const auto& c : cases) {
    const std::string what = std::string(c.Blocking ? "blocking" : "non-blocking") + " connect to " +
                             (c.Port == closedPort ? "a port nobody listens on" : "a listener of the system");
    std::printf("%s: %d %s\n", what.c_str(), c.Result, c.Result == 0 ? "" : std::strerror(c.Error));
    if (c.Port == closedPort) Check(c.Result == -1 && c.Error == ECONNREFUSED, what + " is refused");
    else Check(c.Result == 0, what + " is made");
  }
  return g_failures;
}

// Connects to a running listener for two seconds, a connect every 10 ms
// (at least fifty), each with a send time-out of 100 ms: every one is made
// within it.
int TimedConnects(int port) {
  const sockaddr_in a = Address("127.0.0.1", port);
  std::map<int, int> errors;
  int made = 0, tried = 0;
  const auto start = std::chrono::steady_clock::now();
  while (Seconds(start) < 2 || tried < 50) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval limit{0, 100000};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ++tried;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) ++made;
    else ++errors[errno];
    ::close(s);
    ::usleep(10000);
  }
  std::printf("%d of %d connects made\n", made, tried);
  for (const auto& [code, n] : errors) std::printf("%d failed: %s\n", n, std::strerror(code));
  Check(made == tried, "every connect to the running listener is made within its time-out");
  return g_failures;
}

// ---- a receive bound to its connection

// Per round: two connections, one after the other; the second gets "NEW!"
// first, then the first "OLD!" (which may find it closed), then both end.
int TwoConnectionsServer(int port, int rounds) {
  int l = Listener(port);
  Say("READY");
  for (int round = 0; round < rounds; ++round) {
    const int first = ::accept(l, nullptr, nullptr);
    const int second = ::accept(l, nullptr, nullptr);
    Check(first >= 0 && second >= 0, "accept");
    Check(::send(second, "NEW!", 4, MSG_NOSIGNAL) == 4, "send to the second connection");
    ::send(first, "OLD!", 4, MSG_NOSIGNAL);
    ::close(first);
    ::close(second);
  }
  ::close(l);
  return g_failures;
}

// A thread waits in recv(MSG_WAITALL) on a connection that another thread
// closes and at once connects anew (the new socket takes the number): the
// waiting receive gets the old connection's data, its end or an error,
// never the new connection's.
int ReconnectUnderReceive(int port, int rounds) {
  int sameNumber = 0;
  for (int round = 0; round < rounds; ++round) {
    const int s = Connected("127.0.0.1", port);
    std::string got = "<none>";
    std::atomic<long> readerTid{0};
    std::thread reader([&] {
      char buf[4];
      readerTid = static_cast<long>(::syscall(SYS_gettid));
      const ssize_t r = ::recv(s, buf, sizeof buf, MSG_WAITALL);
      got = r > 0 ? std::string(buf, static_cast<std::size_t>(r)) : std::to_string(r);
    });
    // The receive waits before the close comes, however busy the machine.
    while (readerTid.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 3000 && !Sleeping(readerTid.load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(s);
    const int again = Connected("127.0.0.1", port);
    sameNumber += again == s;
    Check(ReceiveAll(again, 4) == "NEW!", "the new connection's data");
    reader.join();
    Check(got.find("NEW") == std::string::npos, "the waiting receive got " + got);
    ::close(again);
  }
  std::printf("%d of %d new sockets took the closed one's number\n", sameNumber, rounds);
  return g_failures;
}

// ---- a forking server

// A server that forks for its connection, as inetd-style and forking servers
// do (socat's fork option, say): the child waits in select for the request
// and echoes it; the parent lets its copy of the connection go.
int ForkingEchoServer(int port) {
  int l = Listener(port);
  Say("READY");
  const int c = ::accept(l, nullptr, nullptr);
  Check(c >= 0, "accept");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(l);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(c, &readable);
    timeval limit{3, 0};
    if (::select(c + 1, &readable, nullptr, nullptr, &limit) == 1) {
      char buf[16];
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n > 0) ::send(c, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    } else {
      std::printf("the child's select: %s\n", std::strerror(errno));
    }
    std::fflush(stdout);
    ::_exit(0);
  }
  ::close(c);
  ::close(l);
  int status = 0;
  ::waitpid(child, &status, 0);
  return g_failures;
}

// Sends a request and reads the echo (the system's) or the end of the
// connection, within 5 s.
int EchoOnceClient(int port) {
  int s = Connected("127.0.0.1", port);
  timeval limit{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  Check(::send(s, "hello", 5, MSG_NOSIGNAL) == 5 || !g_real, "send");
  char buf[16];
  const ssize_t n = ::recv(s, buf, sizeof buf, 0);
  if (g_real) Check(n == 5 && std::memcmp(buf, "hello", 5) == 0, "the echo");
  else Check(n == 0 || (n == -1 && errno == ECONNRESET), "the end of the connection");
  ::close(s);
  return g_failures;
}

// Accepts count connections, reads nothing, and ends on SIGUSR1 as a
// program ends (its clean-up runs).
int HoldUntilAsked(int port, int count) {
  ::signal(SIGUSR1, [](int) { g_go = 1; });
  int l = Listener(port);
  Say("READY");
  std::vector<int> held;
  for (int i = 0; i < count; ++i) held.push_back(::accept(l, nullptr, nullptr));
  Say("ACCEPTED");
  while (!g_go) ::usleep(10000);
  return g_failures;
}

// ---- children that share the parent's memory, and sockets handed over

// Echoes one connection until its end, which must come after exactly
// `expected` bytes: a child's close must not end it early.
int EchoToEnd(int port, long expected) {
  int l = Listener(port);
  Say("READY");
  const int c = ::accept(l, nullptr, nullptr);
  Check(c >= 0, "accept");
  long total = 0;
  char buf[256];
  for (;;) {
    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) {
      Check(n == 0, "the end of the data");
      break;
    }
    total += n;
    Check(::send(c, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n, "echo");
  }
  Check(total == expected, "the end came after " + std::to_string(total) + " of " + std::to_string(expected) +
                               " bytes");
  ::close(c);
  ::close(l);
  return g_failures;
}

bool RoundTrip(int s, int i) {
  char msg[9];
  std::snprintf(msg, sizeof msg, "round %02d", i);
  return ::send(s, msg, 8, MSG_NOSIGNAL) == 8 && ReceiveAll(s, 8) == std::string(msg, 8);
}

// What each kind of child that shares the parent's memory does before its
// exec (or instead of it) with the parent's connection and listener.
struct SharedChild {
  int Connection, Listening;
  std::string How;
};

[[noreturn]] void ExecTrue() {
  ::execl("/bin/true", "true", nullptr);
  ::_exit(127);
}

int CloneChild(void* arg) {
  const auto* c = static_cast<const SharedChild*>(arg);
  ::close(c->Connection);
  ::close(c->Listening);
  return 0;
}

// A program with a connection to an echo-to-end peer and a listener of its
// own runs a child that shares its memory (vfork, clone with CLONE_VM,
// posix_spawn) and closes, copies or reuses the parent's numbers there, or
// calls exit after a failed exec. The parent then makes 20 round trips, its
// listener takes a connect, its own standard input and a new pipe are its
// own, and the peer sees the end only at the parent's close.
int ChildKeepsSockets(int port, const std::string& how) {
  const int devNull = ::open("/dev/null", O_RDONLY);
  ::dup2(devNull, 0);
  ::close(devNull);
  const int conn = Connected("127.0.0.1", port);
  const int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in own = Address("127.0.0.1", 0);
  socklen_t len = sizeof own;
  Check(::bind(l, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0 && ::listen(l, 4) == 0 &&
            ::getsockname(l, reinterpret_cast<sockaddr*>(&own), &len) == 0,
        "the parent's listener");
  Check(RoundTrip(conn, 0), "the round trip before the child");
  SharedChild shared{conn, l, how};
  pid_t child = -1;
  int expectedStatus = 0;
  if (how == "clone-close") {
    std::vector<char> stack(256 * 1024);
    child = ::clone(CloneChild, stack.data() + stack.size(), CLONE_VM | SIGCHLD, &shared);
    int status = 0;
    Check(child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "the clone child");
    child = -1;
  } else if (how == "posix-spawn") {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclose(&actions, conn);
    ::posix_spawn_file_actions_addclose(&actions, l);
    ::posix_spawn_file_actions_adddup2(&actions, 1, conn);
    char* argv[] = {const_cast<char*>("true"), nullptr};
    Check(::posix_spawn(&child, "/bin/true", &actions, nullptr, argv, environ) == 0, "posix_spawn");
    ::posix_spawn_file_actions_destroy(&actions);
  } else {
    if (how == "vfork-exit") expectedStatus = 127;
    child = ::vfork();
    if (child == 0) {
      if (how == "vfork-close") {
        ::close(conn);
        ::close(l);
      } else if (how == "vfork-close-range") {
        ::close_range(3, ~0U, 0);
      } else if (how == "vfork-dup2") {
        // A copy of the connection at standard input, and the listener's
        // number taken by the connection's copy.
        ::dup2(conn, 0);
        ::dup2(conn, l);
      } else if (how == "vfork-dup") {
        ::dup(conn);
        ::dup(l);
      } else if (how == "vfork-exit") {
        ::execl("/nonexistent/program", "program", nullptr);
        std::exit(127);
      }
      ExecTrue();
    }
  }
  if (child > 0) {
    int status = 0;
    Check(::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == expectedStatus,
          "the child's end");
  }
  // The parent's own numbers are its own: standard input reads its end, a
  // new pipe (on the lowest free numbers) carries its byte.
  char b = 0;
  Check(::read(0, &b, 1) == 0, "the parent's read of standard input");
  int p[2];
  Check(::pipe(p) == 0 && ::write(p[1], "p", 1) == 1 && ::read(p[0], &b, 1) == 1 && b == 'p', "the parent's pipe");
  ::close(p[0]);
  ::close(p[1]);
  int kept = 0;
  for (int i = 1; i <= 20; ++i) kept += RoundTrip(conn, i) ? 1 : 0;
  Check(kept == 20, std::to_string(kept) + " of 20 round trips after the child");
  const int dial = ::socket(AF_INET, SOCK_STREAM, 0);
  Check(::connect(dial, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0, "a connect to the parent's listener");
  const int accepted = ::accept(l, nullptr, nullptr);
  Check(accepted >= 0 && ::send(dial, "x", 1, 0) == 1 && ReceiveAll(accepted, 1) == "x",
        "the parent's listener accepts");
  ::close(accepted);
  ::close(dial);
  ::close(l);
  ::close(conn);
  return g_failures;
}

// A socket this program did not make, reached by HOW ("scm", "pidfd",
// "inherited"): on TCP it works; an emulated socket's every call fails
// (ENOTSOCK; select EBADF, poll POLLNVAL) with the trace's words, never a
// write that answers 8 and sends nothing, never a read of bytes the peer did
// not send (its sender polls its own copy meanwhile).
int HandedReceiver(const std::string& how, int arg) {
  int f = -1;
  if (how == "scm") {
    char data;
    iovec iov{&data, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    Check(::recvmsg(arg, &m, 0) == 1, "recvmsg");
    const cmsghdr* c = CMSG_FIRSTHDR(&m);
    if (c && c->cmsg_type == SCM_RIGHTS) std::memcpy(&f, CMSG_DATA(c), sizeof f);
  } else if (how == "pidfd") {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0));
    f = pidfd < 0 ? -1 : ::pidfd_getfd(pidfd, arg, 0);
    if (f < 0 && (errno == EPERM || errno == ENOSYS)) {
      Say("SKIP pidfd_getfd is not allowed here");
      return g_failures;
    }
  } else {
    f = arg;
  }
  Check(f >= 0, "the socket handed over");
  if (f < 0) return g_failures;
  // What the peer sent ("hello") waits on the socket.
  char buf[16] = {};
  const ssize_t r = ::read(f, buf, sizeof buf);
  if (g_real) Check(r == 5 && std::memcmp(buf, "hello", 5) == 0, "the read gives what the peer sent");
  else Check(r == -1 && errno == ENOTSOCK, "the read fails (" + std::to_string(r) + " bytes)");
  const ssize_t w = ::write(f, "world!!!", 8);
  Check(g_real ? w == 8 : (w == -1 && errno == ENOTSOCK), "the write (" + std::to_string(w) + ")");
  if (!g_real) {
    Check(::recv(f, buf, sizeof buf, MSG_DONTWAIT) == -1 && errno == ENOTSOCK, "recv");
    Check(::send(f, "x", 1, MSG_NOSIGNAL) == -1 && errno == ENOTSOCK, "send");
    pollfd pf{f, POLLIN | POLLOUT, 0};
    Check(::poll(&pf, 1, 1000) == 1 && pf.revents == POLLNVAL, "poll says POLLNVAL");
    fd_set rs;
    FD_ZERO(&rs);
    FD_SET(f, &rs);
    timeval none{0, 0};
    Check(f >= FD_SETSIZE || (::select(f + 1, &rs, nullptr, nullptr, &none) == -1 && errno == EBADF), "select");
    const int ep = ::epoll_create1(0);
    epoll_event e{};
    e.events = EPOLLIN | EPOLLOUT;
    Check(::epoll_ctl(ep, EPOLL_CTL_ADD, f, &e) == -1 && errno == ENOTSOCK, "epoll_ctl");
    ::close(ep);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    Check(::getpeername(f, reinterpret_cast<sockaddr*>(&peer), &len) == -1 && errno == ENOTSOCK, "getpeername");
  }
  ::close(f);
  return g_failures;
}

// Hands the accepted end of a connection to a program it starts, by HOW:
// "scm" (SCM_RIGHTS over a Unix socket), "pidfd" (the program takes it with
// pidfd_getfd), "inherited-5" and "inherited-500" (left open at that
// number across the exec). The peer's "hello" waits there while this
// program polls its own copy; afterwards the peer has what the program
// wrote (TCP) or nothing, and this program's copy works on.
int HandOver(int port, const std::string& how) {
  struct Pair p = Connect(port);
  Check(::send(p.Client, "hello", 5, 0) == 5, "the peer's send");
  std::atomic<bool> polling{true};
  std::thread poller([&] {
    while (polling) {
      pollfd pf{p.Accepted, POLLIN, 0};
      ::poll(&pf, 1, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int unix[2] = {-1, -1};
  std::string kind = how, arg = std::to_string(p.Accepted);
  if (how == "scm") {
    Check(::socketpair(AF_UNIX, SOCK_STREAM, 0, unix) == 0, "socketpair");
    char one = '1';
    iovec iov{&one, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &p.Accepted, sizeof(int));
    const ssize_t sent = ::sendmsg(unix[0], &m, 0);
    if (g_real) {
      Check(sent == 1, "sendmsg");
    } else {
      Check(sent == -1 && errno == EOPNOTSUPP, "the emulated socket's hand-over is refused");
      // A program that goes past the C library hands it over all the same.
      Check(::syscall(SYS_sendmsg, unix[0], &m, 0) == 1, "sendmsg past the library");
    }
    arg = std::to_string(unix[1]);
  } else if (how.starts_with("inherited-")) {
    kind = "inherited";
    arg = how.substr(10);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (kind == "inherited") ::dup2(p.Accepted, std::atoi(arg.c_str()));
    const std::string self = SelfPath();
    ::execl(self.c_str(), self.c_str(), "handed-receiver", kind.c_str(), arg.c_str(), g_real ? "real" : "emulated",
            nullptr);
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  polling = false;
  poller.join();
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the receiving program");
  if (g_real) Check(ReceiveAll(p.Client, 8) == "world!!!", "the peer reads what the receiver wrote");
  else Check(OtherEnd(p.Client) == "open", "the peer has nothing from the receiver");
  Check(::send(p.Client, "again", 5, 0) == 5, "the peer's second send");
  Check(ReceiveAll(p.Accepted, g_real ? 5 : 10) == (g_real ? "again" : "helloagain"), "this program's copy");
  if (unix[0] >= 0) ::close(unix[0]), ::close(unix[1]);
  ::close(p.Client);
  ::close(p.Accepted);
  ::close(p.Listening);
  return g_failures;
}

// More buffers than the system takes in one call: readv and writev fail
// with EINVAL, sendmsg and recvmsg with EMSGSIZE, and nothing is sent; as
// many as it takes go.
int VectorLimits(int port) {
  struct Pair p = Connect(port);
  std::vector<iovec> iov(IOV_MAX + 1);
  std::string bytes(IOV_MAX + 1, 'v');
  for (std::size_t i = 0; i < iov.size(); ++i) iov[i] = {&bytes[i], 1};
  errno = 0;
  Check(::writev(p.Client, iov.data(), IOV_MAX + 1) == -1 && errno == EINVAL, "writev of IOV_MAX + 1");
  msghdr m{};
  m.msg_iov = iov.data();
  m.msg_iovlen = IOV_MAX + 1;
  errno = 0;
  Check(::sendmsg(p.Client, &m, MSG_NOSIGNAL) == -1 && errno == EMSGSIZE, "sendmsg of IOV_MAX + 1");
  Check(OtherEnd(p.Accepted) == "open", "nothing was sent");
  Check(::writev(p.Client, iov.data(), IOV_MAX) == IOV_MAX, "writev of IOV_MAX");
  errno = 0;
  Check(::readv(p.Accepted, iov.data(), IOV_MAX + 1) == -1 && errno == EINVAL, "readv of IOV_MAX + 1");
  errno = 0;
  Check(::recvmsg(p.Accepted, &m, 0) == -1 && errno == EMSGSIZE, "recvmsg of IOV_MAX + 1");
  Check(ReceiveAll(p.Accepted, IOV_MAX) == std::string(IOV_MAX, 'v'), "what writev sent");
  ::close(p.Client);
  ::close(p.Accepted);
  ::close(p.Listening);
  return g_failures;
}

// ---- a fork beside threads that open and close sockets

// The main thread forks count children, eight at a time, while threads of
// the process open and close sockets all along (a connect refused by a port
// nobody listens on, a bind of port 0, a connect to the process's own
// listener, which another thread accepts): every child makes its first
// socket calls (socket, bind, listen, close) and ends within 10 s, as on
// TCP. The child calls nothing that takes a lock one of those threads may
// have held at the fork.
int ForkBesideSocketThreads(int port, int count) {
  const int l = Listener(port, SOCK_STREAM, 128);
  // A port bound and never listened on: every connect to it is refused.
  const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in c = Address("127.0.0.1", 0);
  socklen_t n = sizeof c;
  Check(::bind(closed, reinterpret_cast<sockaddr*>(&c), sizeof c) == 0 &&
            ::getsockname(closed, reinterpret_cast<sockaddr*>(&c), &n) == 0,
        "a port nobody listens on");
  const sockaddr_in own = Address("127.0.0.1", port);
  // The main thread sleeps until a child ends: SIGCHLD, blocked before the
  // threads start so that none of them takes it, stays pending for it.
  sigset_t childEnds;
  sigemptyset(&childEnds);
  sigaddset(&childEnds, SIGCHLD);
  ::pthread_sigmask(SIG_BLOCK, &childEnds, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop) {
      pollfd p{l, POLLIN, 0};
      if (::poll(&p, 1, 100) == 1)
        if (const int a = ::accept(l, nullptr, nullptr); a >= 0) ::close(a);
    }
  });
  auto churn = [&](auto&& call) {
    return [&stop, &rounds, call] {
      while (!stop) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        call(s);
        ::close(s);
        ++rounds;
        // A breath between rounds: a close is still under way at many a
        // fork, and the forks and children get the processor too.
        ::usleep(1000);
      }
    };
  };
  threads.emplace_back(churn([&c](int s) { ::connect(s, reinterpret_cast<const sockaddr*>(&c), sizeof c); }));
  threads.emplace_back(churn([](int s) {
    sockaddr_in any = Address("127.0.0.1", 0);
    ::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any);
  }));
  threads.emplace_back(churn([&own](int s) { ::connect(s, reinterpret_cast<const sockaddr*>(&own), sizeof own); }));
  struct Running {
    pid_t Pid;
    std::chrono::steady_clock::time_point Since;
    bool Killed;
  };
  std::vector<Running> running;
  int forked = 0, hung = 0, failed = 0;
  while (forked < count || !running.empty()) {
    if (forked < count && running.size() < 8) {
      const pid_t child = ::fork();
      if (child == 0) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any = Address("127.0.0.1", 0);
        const bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 && ::listen(s, 1) == 0;
        ::close(s);
        ::_exit(ok ? 0 : 3);
      }
      Check(child > 0, "fork");
      if (child > 0) running.push_back({child, std::chrono::steady_clock::now(), false});
      ++forked;
      continue;
    }
    int status = 0;
    if (const pid_t done = ::waitpid(-1, &status, WNOHANG); done > 0) {
      const auto it = std::find_if(running.begin(), running.end(), [done](const Running& r) { return r.Pid == done; });
      if (it != running.end() && !it->Killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) ++failed;
      if (it != running.end()) running.erase(it);
      continue;
    }
    double waitSeconds = 1;
    for (auto& r : running)
      if (!r.Killed && Seconds(r.Since) > 10) {
        ::kill(r.Pid, SIGKILL);
        r.Killed = true;
        ++hung;
      } else if (!r.Killed) {
        waitSeconds = std::min(waitSeconds, 10 - Seconds(r.Since));
      }
    // Until a child ends (also one that ended since the look above: its
    // signal is pending) or the first one still running has had its 10 s.
    const long ns = std::max(1000000L, static_cast<long>(waitSeconds * 1e9));
    const timespec t{ns / 1000000000L, ns % 1000000000L};
    ::sigtimedwait(&childEnds, nullptr, &t);
  }
  stop = true;
  for (auto& t : threads) t.join();
  std::printf("%d children, %d hung, %d failed, %ld socket rounds beside them\n", forked, hung, failed, rounds.load());
  Check(hung == 0, "no child waits beyond 10 s");
  Check(failed == 0, "every child's socket calls work");
  ::close(closed);
  ::close(l);
  return g_failures;
}

// ---- a listener that falls behind

// A listener's backlog bounds the connects that wait for its accept as
// TCP's does, for backlogs of 0 and 2: backlog + 1 non-blocking connects
// complete at once, the next stays in progress (not writable) until an
// accept makes room and then completes; every connection is accepted once,
// in order, and carries its bytes.
int BacklogBoundsPendingConnects(int port) {
  const sockaddr_in a = Address("127.0.0.1", port);
  auto completed = [](int s, int ms) {
    pollfd out{s, POLLOUT, 0};
    int err = -1;
    socklen_t n = sizeof err;
    return ::poll(&out, 1, ms) == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0;
  };
  for (int backlog : {0, 2}) {
    const std::string what = "backlog " + std::to_string(backlog) + ": ";
    const int l = Listener(port, SOCK_STREAM, backlog);
    std::vector<int> dialled;
    for (int i = 0; i <= backlog + 1; ++i) {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const int r = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
      Check(r == 0 || errno == EINPROGRESS, what + "connect " + std::to_string(i));
      if (i <= backlog) Check(completed(s, 5000), what + "connect " + std::to_string(i) + " completes in the backlog");
      dialled.push_back(s);
    }
    const int late = dialled.back();
    Check(!completed(late, 500), what + "the connect beyond the backlog stays in progress");
    std::vector<int> accepted{::accept(l, nullptr, nullptr)};
    Check(completed(late, 5000), what + "it completes once an accept made room");
    for (std::size_t i = 1; i < dialled.size(); ++i) accepted.push_back(::accept(l, nullptr, nullptr));
    for (std::size_t i = 0; i < dialled.size(); ++i) {
      const char mark = static_cast<char>('a' + i);
      Check(::send(dialled[i], &mark, 1, MSG_NOSIGNAL) == 1, what + "send on connection " + std::to_string(i));
      Check(accepted[i] >= 0 && ReceiveAll(accepted[i], 1) == std::string(1, mark),
            what + "the accept " + std::to_string(i) + " has the connection dialled " + std::to_string(i));
    }
    for (int s : dialled) ::close(s);
    for (int s : accepted) ::close(s);
    ::close(l);
  }
  return g_failures;
}

// Accepts with threads threads, each waiting delay ms after every accept
// before it closes the connection, until it is ended.
int SlowListener(int port, int threads, int delayMs) {
  const int l = Listener(port, SOCK_STREAM, 128);
  Say("READY");
  std::vector<std::thread> acceptors;
  for (int i = 0; i < threads; ++i)
    acceptors.emplace_back([l, delayMs] {
      for (;;) {
        const int c = ::accept(l, nullptr, nullptr);
        if (c < 0) continue;
        ::usleep(static_cast<useconds_t>(delayMs) * 1000);
        ::close(c);
      }
    });
  for (auto& t : acceptors) t.join();
  return g_failures;
}

// processes programs connect and close for seconds, one connect after
// another, every second one non-blocking (in progress, then polled for), each
// with a time-out of 10 s. A connect the listener's full backlog keeps
// waiting past it is a time-out, as a SYN that is not answered; any other
// failure (ENOBUFS, a refusal) fails.
int ConnectCloseClients(int port, int processes, int seconds) {
  int results[2];
  Check(::pipe(results) == 0, "pipe");
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(results[0]);
      const bool nonBlocking = i % 2 == 1;
      const sockaddr_in a = Address("127.0.0.1", port);
      long made = 0, timeouts = 0;
      std::map<int, long> errors;
      const auto start = std::chrono::steady_clock::now();
      while (Seconds(start) < seconds) {
        const int s = ::socket(AF_INET, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
        const timeval limit{10, 0};
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        int r = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        int err = r == 0 ? 0 : errno;
        if (nonBlocking && r == -1 && err == EINPROGRESS) {
          pollfd out{s, POLLOUT, 0};
          if (::poll(&out, 1, 10000) == 1) {
            socklen_t n = sizeof err;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &n);
          } else {
            err = ETIMEDOUT;
          }
        } else if (!nonBlocking && r == -1 && err == EINPROGRESS) {
          // The system's blocking connect that passed SO_SNDTIMEO.
          err = ETIMEDOUT;
        }
        if (err == 0) ++made;
        else if (err == ETIMEDOUT) ++timeouts;
        else ++errors[err];
        ::close(s);
      }
      std::string line =
          std::to_string(nonBlocking ? 1 : 0) + " " + std::to_string(made) + " " + std::to_string(timeouts);
      for (const auto& [code, count] : errors) line += " " + std::to_string(code) + ":" + std::to_string(count);
      line += "\n";
      ::write(results[1], line.data(), line.size());
      std::_Exit(0);
    }
    children.push_back(child);
  }
  ::close(results[1]);
  for (pid_t child : children) ::waitpid(child, nullptr, 0);
  std::string all;
  char buf[4096];
  for (ssize_t got; (got = ::read(results[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(got));
  long made[2] = {}, timeouts[2] = {}, lines = 0;
  std::map<int, long> errors;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line); ++lines) {
    std::istringstream fields(line);
    int kind = 0;
    long m = 0, t = 0;
    fields >> kind >> m >> t;
    made[kind] += m, timeouts[kind] += t;
    for (std::string e; fields >> e;) errors[std::atoi(e.c_str())] += std::atol(e.c_str() + e.find(':') + 1);
  }
  std::printf("blocking: %ld connects made, %ld timed out; non-blocking: %ld made, %ld timed out\n", made[0],
              timeouts[0], made[1], timeouts[1]);
  for (const auto& [code, count] : errors) std::printf("%ld failed: %s\n", count, std::strerror(code));
  Check(lines == processes, "every client program reported");
  Check(errors.empty(), "no connect fails but by its time-out");
  Check(made[0] + made[1] >= processes, "the connects go on");
  return g_failures;
}

// Meanwhile another program connects to a listener of its own, a connect
// (and a close) every 10 ms for seconds; a thread of it accepts. Every one
// is made.
int OwnListenerConnects(int port, int seconds) {
  std::atomic<bool> listening{false};
  std::thread acceptor([&] {
    const int l = Listener(port, SOCK_STREAM, 128);
    listening = true;
    for (;;) {
      const int c = ::accept(l, nullptr, nullptr);
      if (c >= 0) ::close(c);
    }
  });
  acceptor.detach();
  while (!listening) ::usleep(1000);
  const sockaddr_in a = Address("127.0.0.1", port);
  long made = 0, tried = 0;
  std::map<int, long> errors;
  const auto start = std::chrono::steady_clock::now();
  while (Seconds(start) < seconds) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval limit{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ++tried;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) ++made;
    else ++errors[errno];
    ::close(s);
    ::usleep(10000);
  }
  std::printf("%ld of %ld connects to its own listener made\n", made, tried);
  for (const auto& [code, count] : errors) std::printf("%ld failed: %s\n", count, std::strerror(code));
  Check(made == tried, "every connect to the program's own listener is made");
  std::fflush(stdout);
  std::_Exit(g_failures);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const int port = argc > 2 ? std::atoi(argv[2]) : 0;
  g_real = std::string(argv[argc - 1]) == "real";
  if (mode == "stream-server") return StreamServer(port);
  if (mode == "end-server") return EndServer(port, std::atoi(argv[3]));
  if (mode == "end-client") return EndClient(port, argv[3][0]);
  if (mode == "gone-server") return GoneServer(port, argv[3]);
  if (mode == "gone-client") return GoneClient(port, argv[3]);
  if (mode == "idle-server") return IdleServer(port, std::atoi(argv[3]));
  if (mode == "idle-client") return IdleClient(port, std::atoi(argv[3]));
  if (mode == "pairs-server") return PairsServer(port, std::atoi(argv[3]));
  if (mode == "pairs-client") return PairsClient(port, std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "options-server") return OptionsServer(port);
  if (mode == "options-client") return OptionsClient(port);
  if (mode == "spin-server") return SpinServer(port);
  if (mode == "spin-client") return SpinClient(port);
  if (mode == "epoll-server") return EpollServer(port, std::atoi(argv[3]));
  if (mode == "together-clients") return TogetherClients(port, std::atoi(argv[3]));
  if (mode == "foreign-event") return ForeignEvent(port);
  if (mode == "double-bind") return DoubleBind(port, argc > 3 ? std::atoi(argv[3]) : 0);
  if (mode == "fork-inherit") return ForkInherit(port);
  if (mode == "standard-input-socket") return StandardInputSocket();
  if (mode == "stream-client") return StreamClient(port);
  if (mode == "echo-server") return EchoServer(port);
  if (mode == "send-while-connecting") return SendWhileConnecting(port);
  if (mode == "nonblocking-client") return NonBlockingClient(argc > 3 ? argv[3] : "127.0.0.1", port);
  if (mode == "hold-server") return HoldServer(port);
  if (mode == "listen-only") return ListenOnly(port, argv[3]);
  if (mode == "close-wakes-receive") return CloseWakesReceive(port);
  if (mode == "receive-until-peer-dies") return ReceiveUntilPeerDies(port);
  if (mode == "die-holding-lock") return DieHoldingLock();
  if (mode == "pending-connect") return PendingConnect(port);
  if (mode == "after-crash-server") return AfterCrashServer(port);
  if (mode == "udp-server") return UdpServer(port);
  if (mode == "udp-client") return UdpClient(port);
  if (mode == "connect-refused") return ConnectRefused(argc > 3 ? argv[3] : "127.0.0.1", port);
  if (mode == "connect-then-reset") return ConnectThenReset(port);
  if (mode == "refused") return Refused(port);
  if (mode == "half-close-server") return HalfCloseServer(port);
  if (mode == "half-close-client") return HalfCloseClient(port);
  if (mode == "echo-all-server") return EchoAllServer(port);
  if (mode == "flood-client") return FloodClient(port);
  if (mode == "send-and-stay") return SendAndStay(port);
  if (mode == "read-some-server") return ReadSomeServer(port);
  if (mode == "socket-refused") return SocketRefused();
  if (mode == "edge-cases") return EdgeCases();
  if (mode == "http-server") return HttpServer(port, argc > 3 ? std::atoi(argv[3]) : 1);
  if (mode == "asio-client") return AsioClient(port);
  if (mode == "number-reuse") return NumberReuse();
  if (mode == "number-copies") return NumberCopies();
  if (mode == "transfers") return Transfers();
  if (mode == "helper-connects") return HelperConnects(port, argc > 3 && std::string(argv[3]) == "preloaded");
  if (mode == "readiness-echo-server") return ReadinessEchoServer(port, std::atoi(argv[3]), argv[4]);
  if (mode == "bulk-echo-clients") return BulkEchoClients(port, std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10));
  if (mode == "pipeline-server") return PipelineServer(port, std::strtoul(argv[3], nullptr, 10));
  if (mode == "pipeline-client") return PipelineClient(port, std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10));
  if (mode == "storm-server") return StormServer(port, std::atoi(argv[3]));
  if (mode == "storm-clients") return StormClients(port, std::atoi(argv[3]));
  if (mode == "hold-table-lock") return HoldTableLock();
  if (mode == "count-server") return CountServer(port, std::atoi(argv[3]));
  if (mode == "repeat-connect") return RepeatConnect(port, std::atoi(argv[3]));
  if (mode == "echo-connects") return EchoConnects(port, std::atoi(argv[3]));
  if (mode == "beside-stopped-holder") return BesideStoppedHolder(port);
  if (mode == "readiness-as-tcp") return ReadinessAsTcp(port);
  if (mode == "hold-connection-locks") return HoldConnectionLocks();
  if (mode == "beside-a-brief-holder") return BesideABriefHolder(port);
  if (mode == "beside-stopped-reader") return BesideStoppedReader(port);
  if (mode == "never-read-connections") return NeverReadConnections(port, std::atoi(argv[3]));
  if (mode == "socket-in-full-shm") return SocketInFullSharedMemory();
  if (mode == "connect-in-full-shm") return ConnectInFullSharedMemory(port);
  if (mode == "timeout-receiver") return TimeoutReceiver(port);
  if (mode == "option-churn") return OptionChurn(port);
  if (mode == "exit-server") return ExitServer(port);
  if (mode == "exit-client") return ExitClient(port);
  if (mode == "look") return Look();
  if (mode == "small-rules") return SmallRules(port);
  if (mode == "chosen-port-held") return ChosenPortHeld();
  if (mode == "foreign-datagrams") return ForeignDatagrams(port);
  if (mode == "dial-while-listening") return DialWhileListening(port);
  if (mode == "exec-image") return ExecImage(port, argv[3]);
  if (mode == "listen-after-time-wait") return ListenAfterTimeWait(port);
  if (mode == "bind-taken") return BindTaken(port);
  if (mode == "accept-all-server") return AcceptAllServer(port);
  if (mode == "dial-closed") return DialClosed(port);
  if (mode == "full-backlog-listener") return FullBacklogListener(port);
  if (mode == "blocked-connect") return BlockedConnect(port);
  if (mode == "timed-connects") return TimedConnects(port);
  if (mode == "connect-while-held") return ConnectWhileHeld(port, std::atoi(argv[3]));
  if (mode == "two-connections-server") return TwoConnectionsServer(port, std::atoi(argv[3]));
  if (mode == "forking-echo-server") return ForkingEchoServer(port);
  if (mode == "hold-until-asked") return HoldUntilAsked(port, std::atoi(argv[3]));
  if (mode == "echo-once-client") return EchoOnceClient(port);
  if (mode == "reconnect-under-receive") return ReconnectUnderReceive(port, std::atoi(argv[3]));
  if (mode == "echo-to-end") return EchoToEnd(port, std::atol(argv[3]));
  if (mode == "child-keeps-sockets") return ChildKeepsSockets(port, argv[3]);
  if (mode == "handed-receiver") return HandedReceiver(argv[2], std::atoi(argv[3]));
  if (mode == "hand-over") return HandOver(port, argv[3]);
  if (mode == "vector-limits") return VectorLimits(port);
  if (mode == "fork-beside-socket-threads") return ForkBesideSocketThreads(port, std::atoi(argv[3]));
  if (mode == "backlog-bound") return BacklogBoundsPendingConnects(port);
  if (mode == "slow-listener") return SlowListener(port, std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "connect-close-clients") return ConnectCloseClients(port, std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "own-listener-connects") return OwnListenerConnects(port, std::atoi(argv[3]));
  if (mode == "after-exec")
    return AfterExec(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  return 2;
}
