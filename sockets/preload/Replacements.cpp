// The replacement routines: each socket call of the process comes here
// first, is traced, is taken by the emulation when it concerns an emulated
// socket (or creates one), and otherwise goes on to the system unchanged.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sockets/GlobalObject.h"
#include "sockets/Passthrough.h"
#include "sockets/ProcessView.h"
#include "sockets/Signals.h"
#include "sockets/Trace.h"

using namespace xqel::sockets;

#define XQEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::once_flag g_start;

void Start() {
  std::call_once(g_start, [] {
    Dl_info info{};
    std::string folder = ".", module;
    if (::dladdr(reinterpret_cast<void*>(&Start), &info) && info.dli_fname) {
      std::string path = info.dli_fname;
      std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
      module = path.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    ReadWS2_32Config(folder, module);
    StartImage();
    ProcessViewStart();
    if (TraceOn(7)) TraceWrite("WS2_32H starting in process PID: " + std::to_string(::getpid()));
  });
}

__attribute__((constructor)) void StartLayer() { Start(); }

__attribute__((destructor)) void EndLayer() {
  // A vfork child that calls exit runs this in its parent's memory.
  if (InSharedChild()) return;
  if (TraceOn(7)) TraceWrite("WS2_32H freed in process PID: " + std::to_string(::getpid()));
  ReleaseGlobalObject();
}

// The per-process object when the emulation may take calls at all.
GlobalObject* Emulation() {
  Start();
  if (!Config().Enabled) return nullptr;
  GlobalObject* g = GetGlobalObject();
  return g && g->Managed() ? g : nullptr;
}

GlobalObject* EmulationFor(int fd) { return IsEmulatedDescriptor(fd) ? Emulation() : nullptr; }

// A number marked inherited stops naming another image's socket.
void LetGoInherited(bool wasInherited) {
  if (!wasInherited) return;
  if (GlobalObject* g = Emulation()) g->InheritedNumberReleased();
}

// A number of another process's emulated socket fails (see RefuseInherited).
bool Inherited(int fd, const char* call) { return !IsEmulatedDescriptor(fd) && RefuseInherited(fd, call); }

// A child that shares this process's memory until its exec or _exit (vfork,
// posix_spawn, clone with CLONE_VM) has its own descriptor table but the
// parent's records. Its sends, receives, waits, options and modes act on the
// parent's socket, as TCP's calls do on a socket a child shares; but a
// number it closes, copies or reuses is its own (ChildsOwn), and a call that
// would give it a number or port the parent's records name (accept, bind,
// listen, connect) fails as on another process's socket (RefusedInChild).
bool ChildsOwn(int fd) { return (IsEmulatedDescriptor(fd) || IsInheritedDescriptor(fd)) && InSharedChild(); }
bool RefusedInChild(int fd, const char* call) {
  return IsEmulatedDescriptor(fd) && InSharedChild() && RefuseForeign(fd, call);
}

// Marks a number as another process's (or not) unless it is so already; a
// child sharing this process's memory changes no mark.
void SetInherited(int fd, bool inherited) {
  if (IsInheritedDescriptor(fd) != inherited && !InSharedChild()) SetInheritedDescriptor(fd, inherited);
}

// Calls each(number) for the numbers a message carries (SCM_RIGHTS), within
// its control buffer, until each answers true; true then.
template <typename Each>
bool AnyHandedOver(const msghdr* msg, Each&& each) {
  if (!msg || !msg->msg_control) return false;
  const char* end = static_cast<const char*>(msg->msg_control) + msg->msg_controllen;
  for (const cmsghdr* c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(const_cast<msghdr*>(msg), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0)) continue;
    const unsigned char* data = CMSG_DATA(c);
    const std::size_t room = static_cast<std::size_t>(end - reinterpret_cast<const char*>(data));
    const std::size_t count = std::min<std::size_t>(c->cmsg_len - CMSG_LEN(0), room) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, data + i * sizeof(int), sizeof fd);
      if (each(fd)) return true;
    }
  }
  return false;
}

// Numbers that came in a message from another process: those of emulated
// sockets are marked as another process's.
void MarkHandedOver(const msghdr* msg) {
  AnyHandedOver(msg, [](int fd) {
    MarkIfHandedOver(fd);
    return false;
  });
}

// An emulated socket cannot go over to another process: a message that
// would hand one over is refused in words, rather than giving the receiver
// a bare event descriptor.
bool RefuseHandingOver(int fd, const msghdr* msg, const char* call) {
  return AnyHandedOver(msg, [&](int handed) {
    if (!IsEmulatedDescriptor(handed) && !IsInheritedDescriptor(handed)) return false;
    TraceWrite(std::string(call) + " Socket: " + std::to_string(fd) + ": the emulated socket " + std::to_string(handed) +
               " cannot be handed over to another process (SCM_RIGHTS); the call fails with EOPNOTSUPP");
    errno = EOPNOTSUPP;
    return true;
  });
}

long Finish(const EmulationResult& r) {
  if (r.Value == -1 && r.Error != 0) errno = WinsockToErrno(r.Error);
  return r.Value;
}

std::string Dec(long v) { return std::to_string(v); }

int PortOf(const sockaddr* addr, socklen_t len) {
  if (!addr || len < static_cast<socklen_t>(sizeof(sockaddr_in)) || addr->sa_family != AF_INET) return 0;
  return ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
}

// A call that goes to the system, traced as the emulated ones are, with the
// thread's error after it at level 10.
template <typename Text, typename Call>
auto TracedSystem(int level, const char* name, Text&& callText, Call&& call) {
  if (TraceOn(level)) TraceWrite(callText());
  auto result = call();
  const int err = errno;
  if (TraceOn(10)) TraceWrite(std::string(name) + "-Original LastError: " + std::strerror(err));
  if (TraceOn(level)) TraceWrite(std::string(name) + " finished. Result: " + Dec(static_cast<long>(result)));
  errno = err;
  return result;
}

// A send or receive that went to the system, with the process view kept.
template <typename R>
R Viewed(R result) {
  if (ProcessViewActive()) TraceProcessView();
  return result;
}

void TraceResult(int level, const char* what, long result) {
  if (TraceOn(level)) TraceWrite(std::string(what) + " finished. Result: " + Dec(result));
}

std::string Joined(const iovec* iov, int count) {
  std::string data;
  for (int i = 0; i < count; ++i) data.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
  return data;
}

std::size_t TotalLength(const iovec* iov, int count) {
  std::size_t n = 0;
  for (int i = 0; i < count; ++i) n += iov[i].iov_len;
  return n;
}

void Scatter(const char* data, std::size_t n, const iovec* iov, int count) {
  for (int i = 0; i < count && n > 0; ++i) {
    std::size_t part = std::min(n, iov[i].iov_len);
    std::memcpy(iov[i].iov_base, data, part);
    data += part;
    n -= part;
  }
}

ssize_t EmulatedSend(GlobalObject* g, int fd, const void* data, size_t n, int flags, const sockaddr* to,
                     socklen_t toLen, const char* what) {
  if (TraceOn(3))
    TraceWrite(std::string(what) + " Socket: " + Dec(fd) + " len: " + Dec(static_cast<long>(n)) +
               " flags: " + SendFlagsText(flags) + (to ? " addrto: " + AddressText(to, toLen) : std::string()));
  long r = Finish(g->Send(fd, data, n, flags, to, toLen));
  TraceResult(3, what, r);
  // A send on a connection that can send no more signals the thread, as
  // the system's does, unless the caller asked it not to.
  if (r == -1 && errno == EPIPE && !(flags & MSG_NOSIGNAL)) {
    // raise, not pthread_kill of pthread_self: in a child sharing this
    // process's memory that names the parent's thread.
    const int err = errno;
    ::raise(SIGPIPE);
    errno = err;
  }
  return r;
}

// messageFlags (may be null) receives MSG_TRUNC for a datagram longer than
// the buffer.
ssize_t EmulatedReceive(GlobalObject* g, int fd, void* buf, size_t n, int flags, sockaddr* from, socklen_t* fromLen,
                        const char* what, int* messageFlags = nullptr) {
  if (TraceOn(3))
    TraceWrite(std::string(what) + " Socket: " + Dec(fd) + " len: " + Dec(static_cast<long>(n)) +
               " flags: " + ReceiveFlagsText(flags));
  const EmulationResult e = g->Receive(fd, buf, n, flags, from, fromLen);
  long r = Finish(e);
  if (messageFlags) *messageFlags = e.MessageFlags;
  TraceResult(3, what, r);
  return r;
}

// The emulated descriptors among a select's sets or a poll's array.
std::vector<int> EmulatedIn(int nfds, const fd_set* a, const fd_set* b, const fd_set* c) {
  std::vector<int> fds;
  if (!AnyEmulatedDescriptor()) return fds;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd)
    if (IsEmulatedDescriptor(fd) && ((a && FD_ISSET(fd, a)) || (b && FD_ISSET(fd, b)) || (c && FD_ISSET(fd, c))))
      fds.push_back(fd);
  return fds;
}

std::vector<int> EmulatedIn(const pollfd* p, nfds_t n) {
  std::vector<int> fds;
  if (!AnyEmulatedDescriptor()) return fds;
  for (nfds_t i = 0; i < n; ++i)
    if (IsEmulatedDescriptor(p[i].fd)) fds.push_back(p[i].fd);
  return fds;
}

// A thread's wait in select, poll or epoll: while it lasts other processes
// wake this one when they change one of its sockets, and the emulated
// descriptors it watches (all, for epoll) are brought up to date first.
class Polling {
 public:
  Polling(const std::vector<int>& fds, bool all, long long timeoutMs) {
    if (!AnyEmulatedDescriptor() || !(g_ = Emulation())) return;
    g_->BeginPolling(all ? nullptr : fds.data(), static_cast<int>(fds.size()), timeoutMs);
  }
  ~Polling() {
    if (g_) g_->EndPolling();
  }
  Polling(const Polling&) = delete;
  Polling& operator=(const Polling&) = delete;

 private:
  GlobalObject* g_ = nullptr;
};

void Refresh(const std::vector<int>& fds) {
  if (fds.empty()) return;
  if (GlobalObject* g = Emulation()) {
    g->BeginPolling(fds.data(), static_cast<int>(fds.size()), -1);
    g->EndPolling();
  }
}

std::string SetText(int nfds, const fd_set* set) {
  if (!set) return "[]";
  std::string t = "[";
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd)
    if (FD_ISSET(fd, set)) t += (t.size() > 1 ? "," : "") + Dec(fd);
  return t + "]";
}

}  // namespace

XQEL_EXPORT int socket(int domain, int type, int protocol) {
  if (TraceOn(3)) TraceWrite("socket " + SocketNamesText(domain, type, protocol));
  long r;
  if (InSharedChild()) {
    // A child sharing this process's memory (until its exec) has no tables
    // of its own: its sockets are the system's.
    r = System().socket(domain, type, protocol);
  } else if (GlobalObject* g = Emulation(); g) {
    EmulationResult e = g->CreateSocket(domain, type, protocol);
    r = e.Handled ? Finish(e) : System().socket(domain, type, protocol);
  } else {
    r = System().socket(domain, type, protocol);
    if (r >= 0 && ProcessViewActive()) ProcessViewCreated(static_cast<int>(r), (type & 0xFF) == SOCK_DGRAM);
  }
  TraceResult(3, "socket", r);
  return static_cast<int>(r);
}

XQEL_EXPORT int bind(int fd, const sockaddr* addr, socklen_t len) {
  if (Inherited(fd, "bind") || RefusedInChild(fd, "bind")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    int r = TracedSystem(
        3, "bind", [&] { return "bind Socket: " + Dec(fd) + " name: " + AddressText(addr, len); },
        [&] { return System().bind(fd, addr, len); });
    if (r == 0 && ProcessViewActive()) ProcessViewLocalPort(fd, PortOf(addr, len));
    return r;
  }
  if (TraceOn(3)) TraceWrite("bind Socket: " + Dec(fd) + " name: " + AddressText(addr, len));
  long r = Finish(g->Bind(fd, addr, len));
  TraceResult(4, "bind", r);
  return static_cast<int>(r);
}

XQEL_EXPORT int listen(int fd, int backlog) {
  if (Inherited(fd, "listen") || RefusedInChild(fd, "listen")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g)
    return TracedSystem(
        3, "listen", [&] { return "listen Socket: " + Dec(fd) + " backlog: " + Dec(backlog); },
        [&] { return System().listen(fd, backlog); });
  if (TraceOn(3)) TraceWrite("listen Socket: " + Dec(fd) + " backlog: " + Dec(backlog));
  long r = Finish(g->Listen(fd, backlog));
  TraceResult(4, "listen", r);
  return static_cast<int>(r);
}

XQEL_EXPORT int connect(int fd, const sockaddr* addr, socklen_t len) {
  if (Inherited(fd, "connect") || RefusedInChild(fd, "connect")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    int r = TracedSystem(
        3, "connect", [&] { return "connect Socket: " + Dec(fd) + " name: " + AddressText(addr, len); },
        [&] { return System().connect(fd, addr, len); });
    if (ProcessViewActive()) ProcessViewRemotePort(fd, PortOf(addr, len));
    return r;
  }
  if (TraceOn(3)) TraceWrite("connect Socket: " + Dec(fd) + " name: " + AddressText(addr, len));
  EmulationResult e = g->Connect(fd, addr, len);
  long r = Finish(e);
  // A connect that goes on after the call is "in progress" on this system;
  // would-block from connect means "no local port left" to its callers.
  if (r == -1 && e.Error == WSAEWOULDBLOCK) errno = EINPROGRESS;
  TraceResult(3, "connect", r);
  return static_cast<int>(r);
}

XQEL_EXPORT int accept4(int fd, sockaddr* addr, socklen_t* len, int flags) {
  if (Inherited(fd, "accept4") || RefusedInChild(fd, "accept4")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    int r = TracedSystem(
        3, "accept", [&] { return "accept Socket: " + Dec(fd); }, [&] { return System().accept4(fd, addr, len, flags); });
    if (r >= 0 && ProcessViewActive()) ProcessViewAccepted(r, len ? PortOf(addr, *len) : 0);
    return r;
  }
  if (TraceOn(3)) TraceWrite("accept Socket: " + Dec(fd));
  // A flag the system does not know fails at once, as its accept4 does.
  if (flags & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) {
    errno = EINVAL;
    TraceResult(3, "accept", -1);
    return -1;
  }
  long r = Finish(g->Accept(fd, addr, len, flags));
  if (TraceOn(3))
    TraceWrite("accept finished. Result: " + Dec(r) + " addr: " + (r >= 0 && len ? AddressText(addr, *len) : "nil"));
  return static_cast<int>(r);
}

XQEL_EXPORT int accept(int fd, sockaddr* addr, socklen_t* len) {
  if (!IsEmulatedDescriptor(fd) && !ProcessViewActive() && !IsInheritedDescriptor(fd))
    return System().accept(fd, addr, len);
  return accept4(fd, addr, len, 0);
}

XQEL_EXPORT ssize_t send(int fd, const void* data, size_t n, int flags) {
  if (Inherited(fd, "send")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g)
    return Viewed(TracedSystem(
        3, "send",
        [&] { return "send Socket: " + Dec(fd) + " len: " + Dec(static_cast<long>(n)) + " flags: " + SendFlagsText(flags); },
        [&] { return System().send(fd, data, n, flags); }));
  return EmulatedSend(g, fd, data, n, flags, nullptr, 0, "send");
}

XQEL_EXPORT ssize_t sendto(int fd, const void* data, size_t n, int flags, const sockaddr* to, socklen_t toLen) {
  if (Inherited(fd, "sendto")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g)
    return Viewed(TracedSystem(
        3, "sendto",
        [&] {
          return "sendto Socket: " + Dec(fd) + " len: " + Dec(static_cast<long>(n)) + " flags: " + SendFlagsText(flags) +
                 " addrto: " + AddressText(to, toLen);
        },
        [&] { return System().sendto(fd, data, n, flags, to, toLen); }));
  return EmulatedSend(g, fd, data, n, flags, to, toLen, "sendto");
}

namespace {

// Several parts go as one block, as one send of the joined data. More parts
// than the system takes fail as its calls fail.
ssize_t EmulatedSendMessage(GlobalObject* g, int fd, const msghdr* msg, int flags, const char* what) {
  if (msg->msg_iovlen > IOV_MAX) {
    errno = EMSGSIZE;
    return -1;
  }
  const std::string data = Joined(msg->msg_iov, static_cast<int>(msg->msg_iovlen));
  return EmulatedSend(g, fd, data.data(), data.size(), flags, static_cast<const sockaddr*>(msg->msg_name),
                      msg->msg_namelen, what);
}

ssize_t EmulatedReceiveMessage(GlobalObject* g, int fd, msghdr* msg, int flags, const char* what) {
  if (msg->msg_iovlen > IOV_MAX) {
    errno = EMSGSIZE;
    return -1;
  }
  std::vector<char> data(TotalLength(msg->msg_iov, static_cast<int>(msg->msg_iovlen)));
  socklen_t nameLen = msg->msg_namelen;
  int messageFlags = 0;
  ssize_t r = EmulatedReceive(g, fd, data.data(), data.size(), flags, static_cast<sockaddr*>(msg->msg_name),
                              msg->msg_name ? &nameLen : nullptr, what, &messageFlags);
  // With MSG_TRUNC the result may be a datagram's whole length.
  if (r > 0)
    Scatter(data.data(), std::min(static_cast<std::size_t>(r), data.size()), msg->msg_iov,
            static_cast<int>(msg->msg_iovlen));
  if (msg->msg_name) msg->msg_namelen = nameLen;
  msg->msg_controllen = 0;
  msg->msg_flags = r >= 0 ? messageFlags : 0;
  return r;
}

}  // namespace

XQEL_EXPORT ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
  if (Inherited(fd, "sendmsg")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    if (RefuseHandingOver(fd, msg, "sendmsg")) return -1;
    return Viewed(System().sendmsg(fd, msg, flags));
  }
  return EmulatedSendMessage(g, fd, msg, flags, "sendmsg");
}

// Each message is one emulated send; a failure after the first ends the
// batch with the count sent so far, as the system's does.
XQEL_EXPORT int sendmmsg(int fd, mmsghdr* messages, unsigned count, int flags) {
  if (Inherited(fd, "sendmmsg")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    for (unsigned i = 0; i < count; ++i)
      if (RefuseHandingOver(fd, &messages[i].msg_hdr, "sendmmsg")) return -1;
    return Viewed(System().sendmmsg(fd, messages, count, flags));
  }
  unsigned sent = 0;
  // Once a message went, a signal ends the batch with the count, as it
  // ends the system's whatever its handler.
  std::optional<AnySignalEndsWaits> moved;
  for (; sent < count; ++sent) {
    if (sent > 0 && !moved) moved.emplace();
    ssize_t r = EmulatedSendMessage(g, fd, &messages[sent].msg_hdr, flags, "sendmmsg");
    if (r < 0) {
      if (sent == 0) return -1;
      break;
    }
    messages[sent].msg_len = static_cast<unsigned>(r);
  }
  return static_cast<int>(sent);
}

XQEL_EXPORT ssize_t write(int fd, const void* data, size_t n) {
  if (Inherited(fd, "write")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) return System().write(fd, data, n);
  return EmulatedSend(g, fd, data, n, 0, nullptr, 0, "write");
}

XQEL_EXPORT ssize_t writev(int fd, const iovec* iov, int count) {
  if (Inherited(fd, "writev")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) return System().writev(fd, iov, count);
  if (count < 0 || count > IOV_MAX) {
    errno = EINVAL;
    return -1;
  }
  const std::string data = Joined(iov, count);
  return EmulatedSend(g, fd, data.data(), data.size(), 0, nullptr, 0, "writev");
}

XQEL_EXPORT ssize_t recv(int fd, void* buf, size_t n, int flags) {
  if (Inherited(fd, "recv")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g)
    return Viewed(TracedSystem(
        3, "recv",
        [&] { return "recv Socket: " + Dec(fd) + " len: " + Dec(static_cast<long>(n)) + " flags: " + ReceiveFlagsText(flags); },
        [&] { return System().recv(fd, buf, n, flags); }));
  return EmulatedReceive(g, fd, buf, n, flags, nullptr, nullptr, "recv");
}

XQEL_EXPORT ssize_t recvfrom(int fd, void* buf, size_t n, int flags, sockaddr* from, socklen_t* fromLen) {
  if (Inherited(fd, "recvfrom")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g)
    return Viewed(TracedSystem(
        3, "recvfrom",
        [&] {
          return "recvfrom Socket: " + Dec(fd) + " len: " + Dec(static_cast<long>(n)) + " flags: " + ReceiveFlagsText(flags);
        },
        [&] { return System().recvfrom(fd, buf, n, flags, from, fromLen); }));
  return EmulatedReceive(g, fd, buf, n, flags, from, fromLen, "recvfrom");
}

XQEL_EXPORT ssize_t recvmsg(int fd, msghdr* msg, int flags) {
  if (Inherited(fd, "recvmsg")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    const ssize_t r = System().recvmsg(fd, msg, flags);
    if (r >= 0) MarkHandedOver(msg);
    return Viewed(r);
  }
  return EmulatedReceiveMessage(g, fd, msg, flags, "recvmsg");
}

// As the system's: the first message is waited for as the socket's mode
// says, later ones too unless MSG_WAITFORONE; the time-out is looked at
// after each message.
XQEL_EXPORT int recvmmsg(int fd, mmsghdr* messages, unsigned count, int flags, timespec* timeout) {
  if (Inherited(fd, "recvmmsg")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    const int r = System().recvmmsg(fd, messages, count, flags, timeout);
    for (int i = 0; i < r; ++i) MarkHandedOver(&messages[i].msg_hdr);
    return Viewed(r);
  }
  timespec deadline{};
  if (timeout) {
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout->tv_sec + (deadline.tv_nsec + timeout->tv_nsec) / 1000000000L;
    deadline.tv_nsec = (deadline.tv_nsec + timeout->tv_nsec) % 1000000000L;
  }
  unsigned got = 0;
  int each = flags & ~MSG_WAITFORONE;
  std::optional<AnySignalEndsWaits> moved;
  while (got < count) {
    if (got > 0 && !moved) moved.emplace();
    ssize_t r = EmulatedReceiveMessage(g, fd, &messages[got].msg_hdr, each, "recvmmsg");
    if (r < 0) {
      if (got == 0) return -1;
      break;
    }
    messages[got++].msg_len = static_cast<unsigned>(r);
    if (flags & MSG_WAITFORONE) each |= MSG_DONTWAIT;
    if (timeout) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) break;
    }
  }
  return static_cast<int>(got);
}

XQEL_EXPORT ssize_t read(int fd, void* buf, size_t n) {
  if (Inherited(fd, "read")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) return System().read(fd, buf, n);
  return EmulatedReceive(g, fd, buf, n, 0, nullptr, nullptr, "read");
}

XQEL_EXPORT ssize_t readv(int fd, const iovec* iov, int count) {
  if (Inherited(fd, "readv")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) return System().readv(fd, iov, count);
  if (count < 0 || count > IOV_MAX) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char> data(TotalLength(iov, count));
  ssize_t r = EmulatedReceive(g, fd, data.data(), data.size(), 0, nullptr, nullptr, "readv");
  if (r > 0) Scatter(data.data(), static_cast<std::size_t>(r), iov, count);
  return r;
}

// ---- file and pipe transfers into and out of emulated sockets

namespace {

// The bytes of one emulated send or receive in a transfer.
constexpr std::size_t kTransferChunk = 1 << 20;

}  // namespace

// The file's bytes are read here and go out as emulated sends, until count
// bytes, the end of the file or a send that takes less than it was given;
// the file position (or *offset) moves by exactly what was sent.
XQEL_EXPORT ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  if (Inherited(out, "sendfile") || Inherited(in, "sendfile")) return -1;
  GlobalObject* g = EmulationFor(out);
  if (!g) return System().sendfile(out, in, offset, count);
  if (IsEmulatedDescriptor(in)) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char> chunk(std::min(count, kTransferChunk));
  off_t position = offset ? *offset : 0;
  size_t sent = 0;
  std::optional<AnySignalEndsWaits> moved;
  while (sent < count) {
    if (sent > 0 && !moved) moved.emplace();
    const size_t want = std::min(count - sent, chunk.size());
    ssize_t n = offset ? ::pread(in, chunk.data(), want, position) : System().read(in, chunk.data(), want);
    if (n <= 0) {
      if (n < 0 && sent == 0) return -1;
      break;
    }
    ssize_t r = EmulatedSend(g, out, chunk.data(), static_cast<size_t>(n), 0, nullptr, 0, "sendfile");
    const int err = errno;
    // The bytes that did not go stay unread in the file.
    if (r < n && !offset) ::lseek(in, -(n - std::max<ssize_t>(r, 0)), SEEK_CUR);
    if (r < 0) {
      if (sent == 0) {
        errno = err;
        return -1;
      }
      break;
    }
    sent += static_cast<size_t>(r);
    position += r;
    if (r < n) break;
  }
  if (offset) *offset = position;
  return static_cast<ssize_t>(sent);
}

XQEL_EXPORT ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) {
  static_assert(sizeof(off64_t) == sizeof(off_t));
  return sendfile(out, in, reinterpret_cast<off_t*>(offset), count);
}

// One end is a pipe, the other an emulated socket: the pipe's bytes go out
// as one emulated send; a receive takes no more than the pipe can hold now.
XQEL_EXPORT ssize_t splice(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t length, unsigned flags) {
  if (Inherited(in, "splice") || Inherited(out, "splice")) return -1;
  const bool toSocket = IsEmulatedDescriptor(out), fromSocket = IsEmulatedDescriptor(in);
  GlobalObject* g = toSocket || fromSocket ? Emulation() : nullptr;
  if (!g) return System().splice(in, inOffset, out, outOffset, length, flags);
  const int pipeEnd = toSocket ? in : out;
  struct stat st {};
  if (::fstat(pipeEnd, &st) != 0) return -1;
  if ((toSocket && fromSocket) || !S_ISFIFO(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  if (inOffset || outOffset) {
    errno = ESPIPE;
    return -1;
  }
  const bool nonBlocking = (flags & SPLICE_F_NONBLOCK) != 0;
  if (toSocket) {
    if (nonBlocking) {
      pollfd p{in, POLLIN, 0};
      if (System().poll(&p, 1, 0) == 0) {
        errno = EAGAIN;
        return -1;
      }
    }
    std::vector<char> data(std::min(length, kTransferChunk));
    ssize_t n = System().read(in, data.data(), data.size());
    if (n <= 0) return n;
    return EmulatedSend(g, out, data.data(), static_cast<size_t>(n), 0, nullptr, 0, "splice");
  }
  size_t room = 0;
  for (;;) {
    const int size = System().fcntl(out, F_GETPIPE_SZ);
    int queued = 0;
    if (size < 0 || System().ioctl(out, FIONREAD, &queued) != 0) return -1;
    room = size > queued ? static_cast<size_t>(size - queued) : 0;
    if (room > 0) break;
    if (nonBlocking || (System().fcntl(out, F_GETFL) & O_NONBLOCK)) {
      errno = EAGAIN;
      return -1;
    }
    // A handled signal ends the wait for room as it ends the system's
    // splice: without SA_RESTART (nothing was taken from the socket yet).
    pollfd p{out, POLLOUT, 0};
    if (System().poll(&p, 1, -1) < 0 && (errno != EINTR || !EveryHandlerRestarts())) return -1;
  }
  std::vector<char> data(std::min({length, room, kTransferChunk}));
  ssize_t r = EmulatedReceive(g, in, data.data(), data.size(), nonBlocking ? MSG_DONTWAIT : 0, nullptr, nullptr,
                              "splice");
  for (ssize_t written = 0; written < r;) {
    ssize_t w = System().write(out, data.data() + written, static_cast<size_t>(r - written));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return written > 0 ? written : -1;
      pollfd p{out, POLLOUT, 0};
      System().poll(&p, 1, -1);
      continue;
    }
    written += w;
  }
  return r;
}

XQEL_EXPORT ssize_t __read_chk(int fd, void* buf, size_t n, size_t /*bufLen*/) { return read(fd, buf, n); }
XQEL_EXPORT ssize_t __recv_chk(int fd, void* buf, size_t n, size_t /*bufLen*/, int flags) {
  return recv(fd, buf, n, flags);
}
XQEL_EXPORT ssize_t __recvfrom_chk(int fd, void* buf, size_t n, size_t /*bufLen*/, int flags, sockaddr* from,
                                   socklen_t* fromLen) {
  return recvfrom(fd, buf, n, flags, from, fromLen);
}

XQEL_EXPORT int close(int fd) {
  if (ChildsOwn(fd)) return System().close(fd);
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    if (ProcessViewActive() && !InSharedChild()) ProcessViewClosed(fd);
    const bool inherited = IsInheritedDescriptor(fd);
    if (inherited) SetInheritedDescriptor(fd, false);
    const int r = System().close(fd);
    const int err = errno;
    LetGoInherited(inherited);
    errno = err;
    return r;
  }
  if (TraceOn(3)) TraceWrite("closesocket Socket: " + Dec(fd));
  long r = Finish(g->CloseSocket(fd, true));
  TraceResult(4, "closesocket", r);
  return static_cast<int>(r);
}

// ---- numbers: copies and closes that do not pass through close

XQEL_EXPORT int dup(int fd) {
  if (ChildsOwn(fd)) return System().dup(fd);
  if (GlobalObject* g = EmulationFor(fd)) {
    EmulationResult e = g->Duplicate(fd, 0, false);
    if (e.Handled) {
      long r = Finish(e);
      if (TraceOn(4)) TraceWrite("dup Socket: " + Dec(fd) + " finished. Result: " + Dec(r));
      return static_cast<int>(r);
    }
  }
  const int r = System().dup(fd);
  if (r >= 0) SetInherited(r, IsInheritedDescriptor(fd));
  return r;
}

namespace {

int DuplicateOnto(int fd, int target, int flags, bool isDup3) {
  if (ChildsOwn(fd) || ChildsOwn(target)) return isDup3 ? System().dup3(fd, target, flags) : System().dup2(fd, target);
  if (IsEmulatedDescriptor(fd) || IsEmulatedDescriptor(target))
    if (GlobalObject* g = Emulation()) {
      EmulationResult e = g->DuplicateOnto(fd, target, flags, isDup3);
      if (e.Handled) {
        long r = Finish(e);
        if (TraceOn(4))
          TraceWrite(std::string(isDup3 ? "dup3" : "dup2") + " Socket: " + Dec(fd) + " onto: " + Dec(target) +
                     " finished. Result: " + Dec(r));
        return static_cast<int>(r);
      }
    }
  const bool targetInherited = IsInheritedDescriptor(target);
  const int r = isDup3 ? System().dup3(fd, target, flags) : System().dup2(fd, target);
  const int err = errno;
  if (r >= 0 && fd != target) {
    SetInherited(target, IsInheritedDescriptor(fd));
    LetGoInherited(targetInherited && !IsInheritedDescriptor(fd));
  }
  errno = err;
  return r;
}

void ReleaseRange(unsigned first, unsigned last) {
  bool inherited = false;
  for (unsigned fd = first; fd <= std::min(last, 65535u) && !inherited; ++fd)
    inherited = IsInheritedDescriptor(static_cast<int>(fd));
  if (!inherited && !AnyEmulatedDescriptor()) return;
  // A child sharing this process's memory closes its own numbers only.
  if (InSharedChild()) return;
  for (unsigned fd = first; fd <= std::min(last, 65535u); ++fd) SetInheritedDescriptor(static_cast<int>(fd), false);
  LetGoInherited(inherited);
  if (!AnyEmulatedDescriptor()) return;
  if (GlobalObject* g = Emulation()) g->ReleaseDescriptors(first, last);
}

}  // namespace

XQEL_EXPORT int dup2(int fd, int target) { return DuplicateOnto(fd, target, 0, false); }
XQEL_EXPORT int dup3(int fd, int target, int flags) { return DuplicateOnto(fd, target, flags, true); }

XQEL_EXPORT int close_range(unsigned first, unsigned last, int flags) {
  // Only a call that closes lets the numbers go; one the system refuses
  // (bad range or flags) closes nothing.
  if (first <= last && (flags & ~(CLOSE_RANGE_UNSHARE | CLOSE_RANGE_CLOEXEC)) == 0 && !(flags & CLOSE_RANGE_CLOEXEC))
    ReleaseRange(first, last);
  return System().close_range(first, last, flags);
}

XQEL_EXPORT void closefrom(int low) {
  if (low >= 0) ReleaseRange(static_cast<unsigned>(low), ~0u);
  System().closefrom(low);
}

// A stream made with fdopen over a socket closes the number inside the C
// library, past close.
XQEL_EXPORT int fclose(FILE* stream) {
  if (stream && AnyEmulatedDescriptor()) {
    const int fd = ::fileno_unlocked(stream);
    if (IsEmulatedDescriptor(fd) && !InSharedChild())
      if (GlobalObject* g = Emulation()) g->ReleaseDescriptors(static_cast<unsigned>(fd), static_cast<unsigned>(fd));
  }
  return System().fclose(stream);
}

// A descriptor taken from another process: one of an emulated socket is
// marked as another process's, as one handed over by SCM_RIGHTS is.
XQEL_EXPORT int pidfd_getfd(int pidfd, int target, unsigned int flags) {
  const int r = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, target, flags));
  if (r >= 0) MarkIfHandedOver(r);
  return r;
}

XQEL_EXPORT int shutdown(int fd, int how) {
  if (Inherited(fd, "shutdown")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g)
    return TracedSystem(
        3, "shutdown", [&] { return "shutdown Socket: " + Dec(fd) + " how: " + Dec(how); },
        [&] { return System().shutdown(fd, how); });
  if (TraceOn(3)) TraceWrite("shutdown Socket: " + Dec(fd) + " how: " + Dec(how));
  long r = Finish(g->CloseSocket(fd, false, how));
  TraceResult(3, "shutdown", r);
  return static_cast<int>(r);
}

namespace {

// An emulated socket whose send would not be taken (its window is full) is
// not writable, though its descriptor always is: a wait that asks for
// writing on one leaves that wish out and waits on the process's room
// descriptor beside its own set, which turns readable when a socket gets
// room again; then it looks again. The slices only bound a wake that went
// astray.
constexpr int kHeldSliceMs = 250;

long long MonotonicMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The milliseconds of a time-out (-1: none).
long long TimeoutMs(const timeval* t) { return t ? static_cast<long long>(t->tv_sec) * 1000 + t->tv_usec / 1000 : -1; }
long long TimeoutMs(const timespec* t) { return t ? static_cast<long long>(t->tv_sec) * 1000 + t->tv_nsec / 1000000 : -1; }

// The emulated sockets of the write set whose sends would wait.
std::vector<int> HeldWriters(int nfds, const fd_set* w) {
  std::vector<int> held;
  if (!w || !AnyEmulatedDescriptor()) return held;
  GlobalObject* g = nullptr;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    if (!FD_ISSET(fd, w) || !IsEmulatedDescriptor(fd)) continue;
    if (!g && !(g = Emulation())) return held;
    if (!g->Writable(fd)) held.push_back(fd);
  }
  return held;
}

std::vector<nfds_t> HeldWriters(const pollfd* fds, nfds_t n) {
  std::vector<nfds_t> held;
  if (!AnyEmulatedDescriptor()) return held;
  GlobalObject* g = nullptr;
  for (nfds_t i = 0; i < n; ++i) {
    if (!(fds[i].events & POLLOUT) || !IsEmulatedDescriptor(fds[i].fd)) continue;
    if (!g && !(g = Emulation())) return held;
    if (!g->Writable(fds[i].fd)) held.push_back(i);
  }
  return held;
}

int RoomDescriptor() {
  GlobalObject* g = Emulation();
  return g ? g->RoomDescriptor() : -1;
}

void DrainRoom(int room) {
  std::uint64_t value = 0;
  System().read(room, &value, sizeof value);
}

// select or pselect (call gets the sets and a time-out in ms, -1 none).
template <typename Call>
int SelectHeld(int nfds, fd_set* r, fd_set* w, fd_set* e, long long timeoutMs, Call&& call) {
  std::vector<int> held = HeldWriters(nfds, w);
  if (held.empty()) return call(nfds, r, w, e, timeoutMs);
  const int room = RoomDescriptor();
  const long long deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  for (;;) {
    fd_set r2, w2, e2;
    FD_ZERO(&r2);
    if (r) r2 = *r;
    if (w) w2 = *w;
    if (e) e2 = *e;
    for (int fd : held) FD_CLR(fd, &w2);
    const bool watchRoom = room >= 0 && room < FD_SETSIZE;
    if (watchRoom) FD_SET(room, &r2);
    long long slice = kHeldSliceMs;
    if (deadline >= 0) slice = std::max(0LL, std::min(slice, deadline - MonotonicMs()));
    int result = call(watchRoom ? std::max(nfds, room + 1) : nfds, &r2, w ? &w2 : nullptr, e ? &e2 : nullptr, slice);
    if (result > 0 && watchRoom && FD_ISSET(room, &r2)) {
      DrainRoom(room);
      FD_CLR(room, &r2);
      --result;
    }
    const bool over = deadline >= 0 && MonotonicMs() >= deadline;
    if (result != 0 || over) {
      if (r) *r = r2;
      if (w) *w = w2;
      if (e) *e = e2;
      return result;
    }
    Refresh(EmulatedIn(nfds, r, w, e));
    held = HeldWriters(nfds, w);
    if (held.empty()) return call(nfds, r, w, e, 0);
  }
}

template <typename Call>
int PollHeld(pollfd* fds, nfds_t n, long long timeoutMs, Call&& call) {
  std::vector<nfds_t> held = HeldWriters(fds, n);
  if (held.empty()) return call(fds, n, timeoutMs);
  const int room = RoomDescriptor();
  const long long deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  for (;;) {
    std::vector<pollfd> set(fds, fds + n);
    for (nfds_t k : held) set[k].events = static_cast<short>(set[k].events & ~POLLOUT);
    if (room >= 0) set.push_back({room, POLLIN, 0});
    long long slice = kHeldSliceMs;
    if (deadline >= 0) slice = std::max(0LL, std::min(slice, deadline - MonotonicMs()));
    int result = call(set.data(), static_cast<nfds_t>(set.size()), slice);
    if (result > 0 && room >= 0 && set.back().revents != 0) {
      DrainRoom(room);
      --result;
    }
    for (nfds_t i = 0; i < n; ++i) fds[i].revents = set[i].revents;
    if (result != 0 || (deadline >= 0 && MonotonicMs() >= deadline)) return result;
    Refresh(EmulatedIn(fds, n));
    held = HeldWriters(fds, n);
    if (held.empty()) return call(fds, n, 0);
  }
}

// Numbers of another process's emulated sockets (a listener inherited
// through fork) in a poll's array: POLLNVAL at once, as for a number that
// names nothing, with the trace's words, rather than a wait for connects
// that never come to this process; the others are looked at without
// waiting. -1 when there are none.
int InheritedInPoll(pollfd* fds, nfds_t n) {
  std::vector<std::pair<nfds_t, int>> hit;
  for (nfds_t i = 0; i < n; ++i)
    if (fds[i].fd >= 0 && !IsEmulatedDescriptor(fds[i].fd) && IsInheritedDescriptor(fds[i].fd))
      hit.emplace_back(i, fds[i].fd);
  if (hit.empty()) return -1;
  for (auto& [i, fd] : hit) {
    RefuseInherited(fd, "poll", "poll reports POLLNVAL for it");
    fds[i].fd = -1;
  }
  const int others = System().poll(fds, n, 0);
  for (auto& [i, fd] : hit) {
    fds[i].fd = fd;
    fds[i].revents = POLLNVAL;
  }
  return others < 0 ? others : others + static_cast<int>(hit.size());
}

// Numbers of another process's emulated sockets (a connection a forking
// server's parent accepted) in a select's sets: EBADF, as for a number that
// names nothing, with the trace's words, rather than a wait on a descriptor
// whose data never comes to this process.
bool InheritedInSelect(int nfds, const fd_set* r, const fd_set* w, const fd_set* e, const char* call) {
  bool any = false;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd)
    if (((r && FD_ISSET(fd, r)) || (w && FD_ISSET(fd, w)) || (e && FD_ISSET(fd, e))) && !IsEmulatedDescriptor(fd) &&
        RefuseInherited(fd, call, "the call fails with EBADF"))
      any = true;
  if (any) errno = EBADF;
  return any;
}

// The hang-ups of the emulated sockets among a poll's array, as TCP
// reports them: POLLHUP always, POLLRDHUP when asked for.
int WithHangUps(pollfd* fds, nfds_t n, int result) {
  if (result < 0 || !AnyEmulatedDescriptor()) return result;
  GlobalObject* g = nullptr;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].fd < 0 || !IsEmulatedDescriptor(fds[i].fd)) continue;
    if (!g && !(g = Emulation())) break;
    const int hangUps = g->HangUps(fds[i].fd);
    const auto added = static_cast<short>((hangUps & POLLHUP) | (hangUps & POLLRDHUP & fds[i].events));
    if (added == 0) continue;
    if (fds[i].revents == 0) ++result;
    fds[i].revents = static_cast<short>(fds[i].revents | added);
  }
  return result;
}

int EpollReported(int epfd, epoll_event* events, int result) {
  if (result > 0 && AnyEmulatedDescriptor())
    if (GlobalObject* g = Emulation()) g->EpollReported(epfd, events, result);
  return result;
}

timeval ToTimeval(long long ms) { return {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000) * 1000}; }
timespec ToTimespec(long long ms) { return {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L}; }

}  // namespace

XQEL_EXPORT int select(int nfds, fd_set* r, fd_set* w, fd_set* e, timeval* timeout) {
  if (InheritedInSelect(nfds, r, w, e, "select")) return -1;
  Polling polling(EmulatedIn(nfds, r, w, e), false, TimeoutMs(timeout));
  const bool traced = TraceOn(3);
  if (traced)
    TraceWrite("select readfds:" + SetText(nfds, r) + " writefds:" + SetText(nfds, w) + " exceptfds:" +
               SetText(nfds, e) +
               (timeout ? " timeout:" + Dec(timeout->tv_sec * 1000 + timeout->tv_usec / 1000) + " msec"
                        : std::string(" timeout not assigned")));
  int result = SelectHeld(nfds, r, w, e, TimeoutMs(timeout),
                          [&](int n, fd_set* r2, fd_set* w2, fd_set* e2, long long ms) {
                            // The caller's own time-out when it is given whole, as the
                            // system writes the time left into it.
                            if (ms < 0 || (timeout && n == nfds && r2 == r && ms == TimeoutMs(timeout)))
                              return System().select(n, r2, w2, e2, timeout);
                            timeval t = ToTimeval(ms);
                            return System().select(n, r2, w2, e2, &t);
                          });
  if (traced)
    TraceWrite("select finished. Result: " + Dec(result) + " readfds:" + SetText(nfds, r) + " writefds:" +
               SetText(nfds, w) + " exceptfds:" + SetText(nfds, e));
  return result;
}

XQEL_EXPORT int pselect(int nfds, fd_set* r, fd_set* w, fd_set* e, const timespec* timeout, const sigset_t* mask) {
  if (InheritedInSelect(nfds, r, w, e, "pselect")) return -1;
  Polling polling(EmulatedIn(nfds, r, w, e), false, TimeoutMs(timeout));
  return SelectHeld(nfds, r, w, e, TimeoutMs(timeout), [&](int n, fd_set* r2, fd_set* w2, fd_set* e2, long long ms) {
    if (ms < 0) return System().pselect(n, r2, w2, e2, nullptr, mask);
    timespec t = ToTimespec(ms);
    return System().pselect(n, r2, w2, e2, &t, mask);
  });
}

// The C library declares the array of poll as written only; the callers
// fill it, and the readiness refresh reads the descriptors from it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
XQEL_EXPORT int poll(pollfd* fds, nfds_t n, int timeout) {
  if (const int r = InheritedInPoll(fds, n); r >= 0) return r;
  Polling polling(EmulatedIn(fds, n), false, timeout < 0 ? -1 : timeout);
  return WithHangUps(fds, n, PollHeld(fds, n, timeout < 0 ? -1 : timeout, [&](pollfd* set, nfds_t count, long long ms) {
                       return System().poll(set, count, static_cast<int>(ms));
                     }));
}

XQEL_EXPORT int __poll_chk(pollfd* fds, nfds_t n, int timeout, size_t /*fdsLen*/) { return poll(fds, n, timeout); }

XQEL_EXPORT int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask) {
  if (const int r = InheritedInPoll(fds, n); r >= 0) return r;
  Polling polling(EmulatedIn(fds, n), false, TimeoutMs(timeout));
  return WithHangUps(fds, n, PollHeld(fds, n, TimeoutMs(timeout), [&](pollfd* set, nfds_t count, long long ms) {
                       if (ms < 0) return System().ppoll(set, count, nullptr, mask);
                       timespec t = ToTimespec(ms);
                       return System().ppoll(set, count, &t, mask);
                     }));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

XQEL_EXPORT int epoll_ctl(int epfd, int op, int fd, epoll_event* event) {
  // A listener inherited through fork would wait for connects that never
  // come to it: the program hears so at once.
  if (op != EPOLL_CTL_DEL && Inherited(fd, "epoll_ctl")) return -1;
  // A child's registration is the kernel's alone: the set it names may be
  // one the parent does not have.
  if (IsEmulatedDescriptor(fd) && InSharedChild()) return System().epoll_ctl(epfd, op, fd, event);
  if (GlobalObject* g = EmulationFor(fd)) return g->EpollControl(epfd, op, fd, event);
  return System().epoll_ctl(epfd, op, fd, event);
}

XQEL_EXPORT int epoll_wait(int epfd, epoll_event* events, int max, int timeout) {
  Polling polling({}, true, timeout < 0 ? -1 : timeout);
  return EpollReported(epfd, events, System().epoll_wait(epfd, events, max, timeout));
}

XQEL_EXPORT int epoll_pwait(int epfd, epoll_event* events, int max, int timeout, const sigset_t* mask) {
  Polling polling({}, true, timeout < 0 ? -1 : timeout);
  return EpollReported(epfd, events, System().epoll_pwait(epfd, events, max, timeout, mask));
}

namespace {

// Signal-driven I/O (O_ASYNC, F_SETSIG, FIOASYNC) is not carried out on an
// emulated socket: the call fails and says so, rather than take a wish no
// signal ever follows.
int RefuseSignalDrivenIo(int fd, const char* call) {
  TraceWrite(std::string(call) + " Socket: " + Dec(fd) +
             ": signal-driven I/O is not carried out on an emulated socket; the call fails with EINVAL");
  errno = EINVAL;
  return -1;
}

int EmulatedFcntl(GlobalObject* g, int fd, int cmd, void* arg, bool* handled) {
  *handled = true;
  if (cmd == F_GETFL) {
    EmulationResult b = g->IsBlocking(fd);
    return O_RDWR | (b.Value ? 0 : O_NONBLOCK);
  }
  if (cmd == F_SETFL) {
    const long flags = reinterpret_cast<long>(arg);
    if (flags & O_ASYNC) return RefuseSignalDrivenIo(fd, "fcntl(F_SETFL, O_ASYNC)");
    return static_cast<int>(Finish(g->SetBlocking(fd, (flags & O_NONBLOCK) == 0)));
  }
  // The signal of an emulated socket's event descriptor is the emulation's
  // mark (MarkSocketDescriptor), which no wish of the program changes.
  if (cmd == F_GETSIG) return 0;
  if (cmd == F_SETSIG) return RefuseSignalDrivenIo(fd, "fcntl(F_SETSIG)");
  *handled = false;
  return 0;
}

}  // namespace

namespace {

int Fcntl(int fd, int cmd, void* arg) {
  if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && ChildsOwn(fd)) return System().fcntl(fd, cmd, arg);
  // Another process's socket: its number shares that process's mark.
  if (!IsEmulatedDescriptor(fd) && IsInheritedDescriptor(fd)) {
    if (cmd == F_SETSIG) return RefuseSignalDrivenIo(fd, "fcntl(F_SETSIG)");
    if (cmd == F_SETFL && (reinterpret_cast<long>(arg) & O_ASYNC))
      return RefuseSignalDrivenIo(fd, "fcntl(F_SETFL, O_ASYNC)");
  }
  if (GlobalObject* g = EmulationFor(fd); g && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)) {
    EmulationResult e = g->Duplicate(fd, static_cast<int>(reinterpret_cast<long>(arg)), cmd == F_DUPFD_CLOEXEC);
    if (e.Handled) return static_cast<int>(Finish(e));
  }
  if (GlobalObject* g = EmulationFor(fd)) {
    bool handled = false;
    int r = EmulatedFcntl(g, fd, cmd, arg, &handled);
    if (handled) return r;
  }
  if (cmd == F_SETFL && ProcessViewActive())
    ProcessViewNonBlocking(fd, (reinterpret_cast<long>(arg) & O_NONBLOCK) != 0);
  const int r = System().fcntl(fd, cmd, arg);
  if (r >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)) SetInherited(r, IsInheritedDescriptor(fd));
  return r;
}

}  // namespace

// The argument is passed on as a pointer-sized value, whatever its type.
XQEL_EXPORT int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Fcntl(fd, cmd, arg);
}

XQEL_EXPORT int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Fcntl(fd, cmd, arg);
}

XQEL_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (request == FIOASYNC && arg && *static_cast<int*>(arg) != 0 &&
      (EmulationFor(fd) || (!IsEmulatedDescriptor(fd) && IsInheritedDescriptor(fd))))
    return RefuseSignalDrivenIo(fd, "ioctl(FIOASYNC)");
  if (GlobalObject* g = EmulationFor(fd)) {
    if (request == FIONBIO && arg) {
      if (TraceOn(4)) TraceWrite("ioctlsocket Socket: " + Dec(fd) + " cmd: fionbio arg: " + Dec(*static_cast<int*>(arg)));
      return static_cast<int>(Finish(g->SetBlocking(fd, *static_cast<int*>(arg) == 0)));
    }
    if ((request == FIONREAD || request == TIOCOUTQ) && arg) {
      EmulationResult r = request == FIONREAD ? g->ReadableBytes(fd) : g->UnsentBytes(fd);
      if (r.Value < 0) return static_cast<int>(Finish(r));
      *static_cast<int*>(arg) = static_cast<int>(r.Value);
      if (TraceOn(4)) TraceWrite("ioctlsocket finished. Result: 0 bytes to read: " + Dec(r.Value));
      return 0;
    }
  }
  if (request == FIONBIO && arg && ProcessViewActive()) ProcessViewNonBlocking(fd, *static_cast<int*>(arg) != 0);
  return System().ioctl(fd, request, arg);
}

XQEL_EXPORT int getsockname(int fd, sockaddr* addr, socklen_t* len) {
  if (Inherited(fd, "getsockname")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    int r = System().getsockname(fd, addr, len);
    if (r == 0 && ProcessViewActive()) ProcessViewLocalPort(fd, PortOf(addr, len ? *len : 0));
    return r;
  }
  if (TraceOn(4)) TraceWrite("getsockname Socket: " + Dec(fd));
  long r = Finish(g->GetSockName(fd, addr, len, false));
  if (TraceOn(4)) TraceWrite("getsockname finished. Result: " + Dec(r) + " name: " + AddressText(addr, len ? *len : 0));
  return static_cast<int>(r);
}

XQEL_EXPORT int getpeername(int fd, sockaddr* addr, socklen_t* len) {
  if (Inherited(fd, "getpeername")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) {
    int r = System().getpeername(fd, addr, len);
    if (r == 0 && ProcessViewActive()) ProcessViewRemotePort(fd, PortOf(addr, len ? *len : 0));
    return r;
  }
  if (TraceOn(4)) TraceWrite("getpeername Socket: " + Dec(fd));
  long r = Finish(g->GetSockName(fd, addr, len, true));
  if (TraceOn(4)) TraceWrite("getpeername finished. Result: " + Dec(r) + " name: " + AddressText(addr, len ? *len : 0));
  return static_cast<int>(r);
}

XQEL_EXPORT int getsockopt(int fd, int level, int name, void* value, socklen_t* len) {
  if (Inherited(fd, "getsockopt")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) return System().getsockopt(fd, level, name, value, len);
  if (TraceOn(4)) TraceWrite("getsockopt Socket: " + Dec(fd) + " " + Dec(level) + " " + Dec(name));
  long r = Finish(g->GetSockOpt(fd, level, name, value, len));
  TraceResult(4, "getsockopt", r);
  return static_cast<int>(r);
}

XQEL_EXPORT int setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
  if (Inherited(fd, "setsockopt")) return -1;
  GlobalObject* g = EmulationFor(fd);
  if (!g) return System().setsockopt(fd, level, name, value, len);
  if (TraceOn(4)) TraceWrite("setsockopt Socket: " + Dec(fd) + " " + Dec(level) + " " + Dec(name));
  long r = Finish(g->SetSockOpt(fd, level, name, value, len));
  TraceResult(4, "setsockopt", r);
  return static_cast<int>(r);
}
