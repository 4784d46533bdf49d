// The processes of the socket emulation tests. Each mode is one side of a
// conversation; it prints "READY" when its listener is up, "FAIL <what>" on
// a failed check, and ends with 0 when every check passed. "real" as the
// last argument relaxes the checks that only hold for the emulation (the
// system's TCP may join two sends into one receive).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

// Asio needs std::exchange before its own headers.
#include <utility>

#include <boost/asio.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sockets/SharedTables.h"

namespace {

bool g_real = false;
int g_failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAIL %s (errno %d)\n", what.c_str(), errno);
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

int Listener(int port, int type = SOCK_STREAM) {
  int s = ::socket(AF_INET, type, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const char* host = std::getenv("PEER_LISTEN_HOST");
  sockaddr_in a = Address(host && *host ? host : "127.0.0.1", port);
  Check(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
  if (type == SOCK_STREAM) Check(::listen(s, 5) == 0, "listen");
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
  // The peer has closed: nothing is left.
  char c;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ssize_t r = ::recv(s, &c, 1, 0);
  if (g_real) Check(r == 0, "end of data");
  else Check(r == -1 && errno == ECONNRESET, "reset after drain");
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

int CloseWakesReceive(int port) {
  int s = Connected("127.0.0.1", port);
  ssize_t result = 1;
  int error = 0;
  std::thread reader([&] {
    char buf[16];
    result = ::recv(s, buf, sizeof buf, 0);
    error = errno;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  ::close(s);
  reader.join();
  Check(result == -1 && error == ENETDOWN, "receive woken by the close");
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
  Check(::getsockname(lone, reinterpret_cast<sockaddr*>(&name), &len) == 0 && len == sizeof name &&
            name.sin_family == AF_INET && name.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
            ntohs(name.sin_port) >= 2000 && ntohs(name.sin_port) < 4000,
        "port 0 gets a free port of 2000 to 3999");
  ::close(lone);

  // A blocking connect to a listener that never accepts gives up after its
  // time-out (a connect from another thread than the listener's).
  int never = Listener(6999);
  int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{0, 300000};
  ::setsockopt(waiting, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in nobody = Address("127.0.0.1", 6999);
  auto start = std::chrono::steady_clock::now();
  int connectError = 0;
  std::thread([&] {
    if (::connect(waiting, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody) == -1) connectError = errno;
  }).join();
  Check(connectError == ETIMEDOUT, "connect time-out");
  Check(Seconds(start) < 5, "connect gave up in time");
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

  // Non-blocking receive: nothing there, then a peek that would block.
  int on = 1;
  Check(::ioctl(a, FIONBIO, &on) == 0, "FIONBIO");
  Check(Receive(a, 10) == "<error>" && errno == EAGAIN, "nothing to read");
  Check(::send(c, "0123456789", 10, 0) == 10, "send 10");
  int waitingBytes = 0;
  Check(::ioctl(a, FIONREAD, &waitingBytes) == 0 && waitingBytes == 10, "FIONREAD");
  Check(Receive(a, 10, MSG_PEEK) == "<error>" && errno == EAGAIN, "non-blocking peek");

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

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

int CurlClient(int port) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string body;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/catalog";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  CURLcode rc = curl_easy_perform(curl);
  Check(rc == CURLE_OK, std::string("curl: ") + curl_easy_strerror(rc));
  Check(body == "hello", "curl body");
  curl_easy_cleanup(curl);
  curl_global_cleanup();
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const int port = argc > 2 ? std::atoi(argv[2]) : 0;
  g_real = std::string(argv[argc - 1]) == "real";
  if (mode == "stream-server") return StreamServer(port);
  if (mode == "stream-client") return StreamClient(port);
  if (mode == "echo-server") return EchoServer(port);
  if (mode == "nonblocking-client") return NonBlockingClient(argc > 3 ? argv[3] : "127.0.0.1", port);
  if (mode == "hold-server") return HoldServer(port);
  if (mode == "close-wakes-receive") return CloseWakesReceive(port);
  if (mode == "receive-until-peer-dies") return ReceiveUntilPeerDies(port);
  if (mode == "die-holding-lock") return DieHoldingLock();
  if (mode == "pending-connect") return PendingConnect(port);
  if (mode == "after-crash-server") return AfterCrashServer(port);
  if (mode == "udp-server") return UdpServer(port);
  if (mode == "udp-client") return UdpClient(port);
  if (mode == "connect-refused") return ConnectRefused(argc > 3 ? argv[3] : "127.0.0.1", port);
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
  if (mode == "curl-client") return CurlClient(port);
  if (mode == "asio-client") return AsioClient(port);
  if (mode == "number-reuse") return NumberReuse();
  if (mode == "number-copies") return NumberCopies();
  if (mode == "transfers") return Transfers();
  if (mode == "helper-connects") return HelperConnects(port, argc > 3 && std::string(argv[3]) == "preloaded");
  return 2;
}
