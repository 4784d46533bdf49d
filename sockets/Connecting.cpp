#include "sockets/Connecting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "sockets/DataPath.h"
#include "sockets/Ends.h"
#include "sockets/Numbers.h"
#include "sockets/Passthrough.h"
#include "sockets/Readiness.h"
#include "sockets/Streams.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

// How long a non-blocking connect or accept waits for the table lock, which
// others hold for short steps only; a blocking connect waits less before
// its request is queued, as it waits for its answer anyway.
constexpr std::int64_t kNonBlockingLockMs = 20;
constexpr std::int64_t kConnectLockMs = 5;
// A queued blocking connect waits for the lock in slices of this long,
// looking between them whether it was closed.
constexpr std::int64_t kQueuedRetryMs = 10;

// How many ports the system chooses for a bind to port 0 (or a listen
// without a bind) before one that no emulated socket has.
constexpr std::size_t kChosenPortTries = 64;

// A listener's pending connects keep to a tenth of the table of connect
// requests, whatever its backlog: ten listeners that fall behind leave the
// others room.
constexpr int kMostPending = kSlots / 10;
// The kind of the named event a blocking connect waits on for room in a
// listener's backlog (see EventName).
constexpr int kRoomEvent = 3;

// How long a blocking connect without a send time-out waits for room in a
// full backlog: as long as TCP sends its SYN again before it gives up (the
// system's tcp_syn_retries, each wait twice the last from a second, at most
// two minutes: 127 s for the usual 6).
int SynGiveUpMs() {
  static const int total = [] {
    int retries = 6;
    if (const int fd = ::open("/proc/sys/net/ipv4/tcp_syn_retries", O_RDONLY | O_CLOEXEC); fd >= 0) {
      char text[32] = {};
      if (::read(fd, text, sizeof text - 1) > 0) retries = std::clamp(std::atoi(text), 1, 127);
      ::close(fd);
    }
    long long ms = 0;
    for (int i = 0; i <= retries; ++i) ms += std::min(1000LL << std::min(i, 7), 120000LL);
    return static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
  }();
  return total;
}

// How many connects may wait for a listener's accept, as TCP bounds them:
// the backlog (taken unsigned, so a negative one is the most), at most the
// system's somaxconn, and one more.
int BacklogBound(int backlog) {
  static const unsigned most = [] {
    unsigned value = 4096;
    if (const int fd = ::open("/proc/sys/net/core/somaxconn", O_RDONLY | O_CLOEXEC); fd >= 0) {
      char text[32] = {};
      if (::read(fd, text, sizeof text - 1) > 0) value = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
      ::close(fd);
    }
    return value;
  }();
  const unsigned allowed = std::min(static_cast<unsigned>(backlog), most);
  return static_cast<int>(std::min<unsigned>(allowed + 1, kMostPending));
}

// A socket that asked once asks no more, as TCP's: a connect whose request
// is yet to be made answers EALREADY; a request that went into the backlog
// (writable from then on) is complete, which the next call reports once (0),
// the later ones as EISCONN (refused if nobody listened); a blocking
// connect's and an accepted socket are connected. False when it never asked.
// The process's lock is held.
bool AskedBefore(ProcessTables& p, int fd, EmulationResult& answer) {
  Descriptor& d = p.fds[fd];
  switch (d.Connection) {
    case Descriptor::ConnectState::Deferred: answer = Fail(EALREADY); return true;
    case Descriptor::ConnectState::Requested:
      if (!p.StreamOf(fd)) {
        d.Connection = Descriptor::ConnectState::None;
        answer = Fail(WSAECONNREFUSED);
      } else {
        d.Connection = Descriptor::ConnectState::Connected;
        answer = Ok(0);
      }
      return true;
    case Descriptor::ConnectState::Connected: answer = Fail(EISCONN); return true;
    case Descriptor::ConnectState::None: break;
  }
  return false;
}

// The connect of the socket marked token is still in progress.
bool InProgress(const Descriptor& d, std::uint64_t token) {
  return d.Connection == Descriptor::ConnectState::Deferred && d.DeferredConnect == token;
}

}  // namespace

// The descriptor of an accepted socket (-1 when none can be had).
static int MakeAcceptedDescriptor(int flags) {
  const int fd = ::eventfd(0, EFD_NONBLOCK | ((flags & SOCK_CLOEXEC) ? EFD_CLOEXEC : 0));
  if (fd < 0) return -1;
  MarkSocketDescriptor(fd);
  if (fd < kMaxDescriptors) return fd;
  System().close(fd);
  return -1;
}

bool IsLoopbackTarget(const sockaddr_in* a) {
  std::uint32_t addr = ntohl(a->sin_addr.s_addr);
  const int port = ntohs(a->sin_port);
  return (addr == INADDR_LOOPBACK || addr == INADDR_ANY) && port != 443 && port != 53;
}

EmulationResult Connecting::Bind(int fd, const sockaddr* addr, socklen_t len) {
  ProcessTables& p = *l_.Table;
  if (TraceOn(8)) TraceWrite("GlobalObject.Bind Socket: " + std::to_string(fd) + p.DumpIf(8));
  int port = 0;
  bool any = false;
  if (addr && len >= static_cast<socklen_t>(sizeof(sockaddr_in)) && addr->sa_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
    any = reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr == htonl(INADDR_ANY);
  }
  bool udp = false;
  int reuse = 0;
  {
    std::lock_guard local(p.local);
    const auto it = p.fds.find(fd);
    if (it == p.fds.end()) return Fail(WSAEBADF);
    udp = it->second.Udp;
    reuse = ReuseAddress(it->second);
    // Bound already: as TCP answers a second bind.
    if (it->second.PortHolder >= 0) return Fail(EINVAL);
  }
  // A port emulated sockets share not: the program hears it at once, and
  // the trace says why at every level.
  auto taken = [&] {
    const auto& options = p.fds[fd].Options;
    if (std::any_of(options.begin(), options.end(), [](const SocketOption& o) {
          int on = 0;
          if (o.Value.size() >= sizeof on) std::memcpy(&on, o.Value.data(), sizeof on);
          return o.Level == SOL_SOCKET && o.Name == SO_REUSEPORT && on != 0;
        }))
      TraceWrite("GlobalObject.Bind: port " + std::to_string(port) +
                 " is in use; SO_REUSEPORT does not share a port between emulated sockets, the bind fails");
    if (TraceOn(8)) TraceWrite("GlobalObject.Bind finished: port " + std::to_string(port) + " is in use");
    return Fail(EADDRINUSE);
  };
  // A stream socket's port is held on the system from its bind, as TCP's
  // is: the system's own bind says whether another program has it (what TCP
  // would refuse, a port in TIME-WAIT without SO_REUSEADDR, is refused), and
  // for port 0 it chooses the port from its own range. It is asked before
  // the table lock is taken.
  HeldPort held;
  if (!udp) held = HoldPort(port, any, reuse);
  TableGuard guard(p);
  if (port != 0 && PortTaken(fd, port)) return taken();
  if (held.Error != 0) {
    if (TraceOn(8)) TraceWrite("GlobalObject.Bind finished: the system's port " + std::to_string(port) + " cannot be held");
    return Fail(held.Error);
  }
  if (!udp && port == 0 && !FreeOfEmulation(held, any, reuse)) return Fail(held.Error != 0 ? held.Error : EADDRINUSE);
  const auto it = p.fds.find(fd);
  if (it == p.fds.end()) return Fail(WSAEBADF);
  if (it->second.PortHolder >= 0) return Fail(EINVAL);
  if (!udp) it->second.PortHolder = held.Take(), port = held.Port;
  p.BindLocked(fd, port);
  if (TraceOn(8)) TraceWrite("GlobalObject.Bind finished");
  return Ok(0);
}

EmulationResult Connecting::Listen(int fd, int backlog) {
  ProcessTables& p = *l_.Table;
  if (TraceOn(8)) TraceWrite("GlobalObject.Listen Socket: " + std::to_string(fd) + p.DumpIf(8));
  // A stream socket that listens without a bind gets a port the system
  // chooses, as its own listen does, held from then on; asked before the
  // table lock is taken.
  HeldPort chosen;
  {
    std::lock_guard local(p.local);
    const auto it = p.fds.find(fd);
    if (it != p.fds.end() && !it->second.Udp && it->second.PortHolder < 0)
      chosen = HoldPort(0, false, ReuseAddress(it->second));
  }
  TableGuard guard(p);
  int index = p.Own(fd);
  if (index >= 0) {
    Descriptor& d = p.fds[fd];
    int port = p.T().Sockets_GetField(index, kSockLocalPort);
    if (!p.T().Sockets_GetField(index, kFieldUdp)) {
      if (d.PortHolder < 0 && port == 0) {
        if (chosen.Fd < 0 || !FreeOfEmulation(chosen, false, ReuseAddress(d))) {
          const int err = chosen.Error != 0 ? chosen.Error : EADDRINUSE;
          TraceWrite(std::string("GlobalObject.Listen: no port of the system can be held for the emulated listener (") +
                     std::strerror(err) + "), and the listen fails");
          return Fail(err);
        }
        port = chosen.Port;
        d.PortHolder = chosen.Take();
        p.BindLocked(fd, port);
        index = p.Own(fd);
      } else if (const int err = HoldSystemPort(fd, port, false); err != 0) {
        TraceWrite("GlobalObject.Listen: the system's port " + std::to_string(port) +
                   " cannot be held for the emulated listener (" + std::strerror(err) +
                   "); another program has it, and the listen fails");
        return Fail(err);
      }
      // No other socket may bind a listening port, whatever its options.
      const int off = 0;
      System().setsockopt(d.PortHolder, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
      d.Listening = true;
      // A listen again sets the backlog anew, as TCP's does.
      p.T().Sockets_SetField(index, kSockBacklog, BacklogBound(backlog));
    } else if (port == 0) {
      p.BindLocked(fd, 0);
      index = p.Own(fd);
    }
    p.T().Sockets_SetField(index, kFieldListening, 1);
  }
  p.registry.emplace(Tid(), ProcessTables::ThreadConnect{});
  if (TraceOn(8)) TraceWrite("GlobalObject.Listen finished");
  return Ok(0);
}

EmulationResult Connecting::Connect(int fd, const sockaddr* addr, socklen_t len) {
  ProcessTables& p = *l_.Table;
  if (!addr || len < static_cast<socklen_t>(sizeof(sa_family_t))) return Fail(WSAECONNREFUSED);
  const SocketModes modes = p.ModesOf(fd);
  // A blocking connect that nobody takes (its request not made while others
  // hold the table lock, or no room in a full backlog) gives up as TCP's
  // does when its SYN is not answered: at its send time-out, else once the
  // SYN would have been sent again for the last time. A shorter limit of
  // its own failed connects that a storm of others only held up.
  const std::int64_t deadline =
      modes.Blocking ? DeadlineAfter(modes.SendTimeoutMs > 0 ? modes.SendTimeoutMs : SynGiveUpMs()) : -1;
  const std::int64_t roomDeadline = deadline;
  // A stream connect to this machine finds its connection's segment made:
  // the table lock is held for no object made.
  if (addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in)) &&
      IsLoopbackTarget(reinterpret_cast<const sockaddr_in*>(addr)) && !modes.Udp)
    l_.Stream->Prepare();
  // A connect waits for the table lock a moment only: a holder stopped in a
  // debugger or held up on a busy machine never makes it hang. A connect to
  // a port of this machine then goes on once the lock is had, a blocking one
  // waiting for its answer within its time-out.
  std::optional<TableGuard> guard(std::in_place, p, MonotonicMs() + (modes.Blocking ? kConnectLockMs : kNonBlockingLockMs),
                                  true);
  // What the system is asked (a real connect, whether it serves the port)
  // it is asked once the table lock is let go: others' calls go on meanwhile.
  auto connectHeld = [&](bool mayBlock) {
    return ConnectAndTakeSteps(*guard, fd, addr, len, mayBlock, roomDeadline);
  };
  if (guard->Held()) return connectHeld(modes.Blocking);
  const EmulationResult queued = ConnectLater(fd, addr, len);
  if (!modes.Blocking) return queued;
  if (queued.Error == WSAEWOULDBLOCK) {
    const std::uint64_t token = p.fds[fd].DeferredConnect;
    guard.reset();
    return AwaitDeferred(fd, token, deadline, roomDeadline);
  }
  // Only a stream connect to this machine is queued; the others (a datagram
  // socket's, another address's) need the tables now.
  if (queued.Error != EAGAIN) return queued;
  guard.reset();
  guard.emplace(p, deadline);
  if (!guard->Held()) return Fail(WSAETIMEDOUT);
  return connectHeld(true);
}

EmulationResult Connecting::ConnectAndTakeSteps(TableGuard& guard, int fd, const sockaddr* addr, socklen_t len,
                                                bool mayBlock, std::int64_t deadline) {
  for (;;) {
    SystemStep step;
    const EmulationResult r = ConnectHeld(fd, addr, len, mayBlock, step);
    if (step.What == SystemStep::Kind::Room) {
      const auto& to = *reinterpret_cast<const sockaddr_in*>(addr);
      const EmulationResult waited = AwaitRoom(guard, fd, ntohs(to.sin_port), deadline);
      if (waited.Value == 0) continue;
      if (waited.Error == EINTR) GoOnUnawaited(guard, fd, to);
      return waited;
    }
    if (step.What == SystemStep::Kind::None) return r;
    guard.Release();
    return TakeSystemStep(fd, step, addr, len, false);
  }
}

EmulationResult Connecting::ConnectLater(int fd, const sockaddr* addr, socklen_t len) {
  ProcessTables& p = *l_.Table;
  const auto it = p.fds.find(fd);
  // Only a connect to a port of this machine can wait for its request; the
  // others (a datagram socket's, another address's) need the tables now.
  if (it == p.fds.end() || it->second.Udp || addr->sa_family != AF_INET ||
      len < static_cast<socklen_t>(sizeof(sockaddr_in)) ||
      !IsLoopbackTarget(reinterpret_cast<const sockaddr_in*>(addr)))
    return Fail(EAGAIN);
  Descriptor& d = it->second;
  if (EmulationResult before; AskedBefore(p, fd, before)) return before;
  if (p.StreamOf(fd) || p.Listens(fd)) return Fail(EISCONN);
  // In progress, as TCP's connect is until its answer: the request is made
  // the next time the process has the table lock (its readiness thread
  // tries again within moments), the socket writable from then on.
  const sockaddr_in to = *reinterpret_cast<const sockaddr_in*>(addr);
  const std::uint64_t token = ++deferredConnects_;
  d.Connection = Descriptor::ConnectState::Deferred;
  d.DeferredConnect = token;
  l_.Ready->RefreshLocked(fd, false);
  RequestLater(fd, to, token);
  if (ProcessRecord* self = p.self.load()) WakeWord(self->Wake);
  if (TraceOn(11)) TraceWrite("GlobalObject.Connect NONBLOCKING deferred: the table lock is held by another");
  return Fail(WSAEWOULDBLOCK);
}

void Connecting::RequestLater(int fd, const sockaddr_in& to, std::uint64_t token) {
  l_.Table->Defer([this, fd, to, token](SharedTables&) {
    ProcessTables& tables = *l_.Table;
    auto mine = tables.fds.find(fd);
    // Closed meanwhile (its number perhaps given to another socket).
    if (mine == tables.fds.end() || mine->second.Connection != Descriptor::ConnectState::Deferred ||
        mine->second.DeferredConnect != token)
      return;
    // A blocking connect waits for its request, unless a signal answered it.
    const bool blocking = mine->second.Blocking && mine->second.UnawaitedConnect != token;
    mine->second.Connection = Descriptor::ConnectState::None;
    SystemStep step;
    step.Token = token;
    const EmulationResult r = ConnectHeld(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to, false, step);
    if (step.What != SystemStep::Kind::None) {
      // Left to the system, which is asked without the table lock: by the
      // blocking connect that waits for this request, else by the readiness
      // thread (woken now). A blocking connect whose listener's backlog is
      // full waits for room itself.
      queuedSteps_.push_back({fd, token, to, step.What, blocking});
      if (!blocking) queuedForThread_ = true;
      if (ProcessRecord* self = tables.self.load(); self && !blocking) WakeWord(self->Wake);
      return;
    }
    mine = tables.fds.find(fd);
    if (mine == tables.fds.end()) return;
    // Refused (nobody listens): writable, and the next connect says so, as
    // for a request the listener never took.
    if (mine->second.Connection == Descriptor::ConnectState::None && r.Value == -1 && r.Error != WSAEWOULDBLOCK)
      mine->second.Connection = Descriptor::ConnectState::Requested;
    // A blocking connect that waits for this request looks again once it
    // has the lock.
    l_.Ready->RefreshLocked(fd);
  });
}

EmulationResult Connecting::AwaitDeferred(int fd, std::uint64_t token, std::int64_t deadline,
                                          std::int64_t roomDeadline) {
  ProcessTables& p = *l_.Table;
  Waits& w = *l_.Events;
  if (TraceOn(11)) TraceWrite("GlobalObject.Connect BLOCKING deferred: the table lock is held by another");
  enum class Now { Waiting, Made, System, Gone };
  // Where the queued request stands (the process's lock is taken).
  std::optional<QueuedStep> leftToSystem;
  auto look = [&] {
    std::lock_guard local(p.local);
    if (auto mine = std::find_if(queuedSteps_.begin(), queuedSteps_.end(),
                                 [&](const QueuedStep& s) { return s.Fd == fd && s.Token == token; });
        mine != queuedSteps_.end()) {
      leftToSystem = *mine;
      queuedSteps_.erase(mine);
      return Now::System;
    }
    const auto it = p.fds.find(fd);
    if (it == p.fds.end()) return Now::Gone;
    return it->second.Connection == Descriptor::ConnectState::Deferred && it->second.DeferredConnect == token
               ? Now::Waiting
               : Now::Made;
  };
  w.GuardWord(fd, &queuedGuard_);
  Now now = Now::Waiting;
  bool cancelled = false;
  for (;;) {
    if ((now = look()) != Now::Waiting) break;
    // Closed, or made non-blocking, meanwhile.
    if (!w.GuardedWordHeld(fd, &queuedGuard_)) {
      cancelled = true;
      break;
    }
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    // The request is made by whichever thread of the process has the lock
    // first. This one waits for it all along, so that every unlock may hand
    // it over: a program that takes it in a tight loop (dialling a port
    // nobody listens on, say) would get it back before a waiter that looked
    // only now and then.
    TableGuard tried(p, MonotonicMs() + std::min(left, kQueuedRetryMs));
  }
  w.UnguardWord(fd, &queuedGuard_);
  // The listener's backlog was full: the connect waits for room, as one
  // made with the lock at hand does.
  if (now == Now::System && leftToSystem->What == SystemStep::Kind::Room) {
    TableGuard guard(p, deadline);
    if (!guard.Held()) return Fail(WSAETIMEDOUT);
    return ConnectAndTakeSteps(guard, fd, reinterpret_cast<const sockaddr*>(&leftToSystem->To),
                               sizeof leftToSystem->To, true, roomDeadline);
  }
  // Left to the system (whether it serves the port): asked here, without
  // the table lock, and its answer is this connect's.
  if (now == Now::System) {
    SystemStep step;
    step.What = leftToSystem->What;
    step.Token = token;
    return TakeSystemStep(fd, step, reinterpret_cast<const sockaddr*>(&leftToSystem->To), sizeof leftToSystem->To, false);
  }
  if (now == Now::Gone) return Fail(WSAECONNREFUSED);
  if (now == Now::Waiting) {
    // Given up before the lock came: the request is never made.
    std::lock_guard local(p.local);
    if (auto it = p.fds.find(fd); it != p.fds.end() && it->second.DeferredConnect == token)
      it->second.Connection = Descriptor::ConnectState::None, it->second.DeferredConnect = 0;
    std::erase_if(queuedSteps_, [&](const QueuedStep& s) { return s.Fd == fd && s.Token == token; });
    return Fail(cancelled ? WSAECONNREFUSED : WSAETIMEDOUT);
  }
  // The request was made: connected, as its connection is in the
  // listener's backlog, or refused (nobody listens).
  std::lock_guard local(p.local);
  auto it = p.fds.find(fd);
  if (it == p.fds.end()) return Fail(WSAECONNREFUSED);
  if (!p.StreamOf(fd) || it->second.Connection != Descriptor::ConnectState::Requested) {
    it->second.Connection = Descriptor::ConnectState::None;
    return Fail(WSAECONNREFUSED);
  }
  it->second.Connection = Descriptor::ConnectState::Connected;
  return Ok(0);
}

EmulationResult Connecting::ConnectHeld(int fd, const sockaddr* addr, socklen_t len, bool mayBlock,
                                        SystemStep& step) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  Waits& w = *l_.Events;
  const int index0 = p.Own(fd);
  if (index0 < 0) return Ok(0);
  if (addr->sa_family == AF_UNSPEC && t.Sockets_GetField(index0, kFieldUdp)) {
    t.Sockets_SetField(index0, kSockPeerPort, 0);
    return Ok(0);
  }
  if (addr->sa_family != AF_INET || len < static_cast<socklen_t>(sizeof(sockaddr_in))) return ConnectExternal(fd, step);
  const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
  if (!IsLoopbackTarget(in)) return ConnectExternal(fd, step);
  const int port = ntohs(in->sin_port);
  if (TraceOn(8)) TraceWrite("GlobalObject.Connect Socket: " + std::to_string(fd) + p.DumpIf(8));

  if (!t.Sockets_GetField(index0, kFieldUdp)) {
    if (EmulationResult before; AskedBefore(p, fd, before)) return before;
    if (p.StreamOf(fd) || t.Sockets_GetField(index0, kFieldListening)) return Fail(EISCONN);
  }

  if (t.Sockets_GetField(index0, kFieldUdp)) {
    if (TraceOn(11)) TraceWrite("GlobalObject.Connect UDP");
    if (t.Sockets_GetField(index0, kSockLocalPort) == 0) p.BindLocked(fd, 0);
    t.Sockets_SetField(p.Own(fd), kSockPeerPort, port);
    return Ok(0);
  }
  // A listener of a process that has ended listens no more.
  if (const int owner = p.OwnerOfListener(port); owner != 0 && !p.Alive(owner)) l_.End->SweepDeadProcesses(true);
  if (p.OwnerOfListener(port) == 0) {
    // No emulated listener: the system is asked whether it serves the port
    // (a program outside the emulation listens, such as the server itself,
    // whose accept a request would wait for in vain), for that port alone
    // and once the table lock is let go. The connect is in progress
    // meanwhile.
    Descriptor& d = p.fds[fd];
    if (step.Token == 0) step.Token = ++deferredConnects_;
    d.Connection = Descriptor::ConnectState::Deferred;
    d.DeferredConnect = step.Token;
    step.What = SystemStep::Kind::Ask;
    return {};
  }
  const bool blocking = mayBlock && p.fds[fd].Blocking;
  // A thread that connects to its own listening port cannot wait for its
  // own accept: its port pair is settled at once, without a request.
  const auto reg = blocking ? p.registry.find(Tid()) : p.registry.end();
  const bool settles = reg != p.registry.end() && p.ListensHere(port);
  // The listener's backlog bounds its pending connects, as TCP's does: while
  // it is full no request is made, as the listener answers no SYN then. A
  // blocking connect waits for room (an accept makes it) within its
  // time-out; a non-blocking one stays in progress and asks again each time
  // its process has the table lock (its readiness thread within moments, at
  // once when an accept makes room while it polls).
  if (!settles && !RoomFor(port)) {
    if (TraceOn(11))
      TraceWrite("GlobalObject.Connect: the backlog of port " + std::to_string(port) +
                 " is full; the connect waits for room");
    Descriptor& d = p.fds[fd];
    // A blocking connect waits for room itself, unless a signal answered it.
    if (mayBlock || (d.Blocking && (step.Token == 0 || d.UnawaitedConnect != step.Token))) {
      step.What = SystemStep::Kind::Room;
      return {};
    }
    if (step.Token == 0) step.Token = ++deferredConnects_;
    d.Connection = Descriptor::ConnectState::Deferred;
    d.DeferredConnect = step.Token;
    t.Sockets_SetField(index0, kSockRoomWait, port);
    RequestLater(fd, *in, step.Token);
    l_.Ready->RefreshLocked(fd);
    return Fail(WSAEWOULDBLOCK);
  }
  t.Sockets_SetField(index0, kSockRoomWait, 0);
  // An unbound connector gets a port of its own: a connection that an
  // accept made belongs to the socket that asked for it, never to another.
  if (!t.Sockets_GetField(index0, kFieldBound)) {
    if (TraceOn(11)) TraceWrite("GlobalObject.Connect to unbound socket. Binding implicit to new port.");
    p.BindLocked(fd, 0);
  }
  int index = p.Own(fd);
  int local = t.Sockets_GetField(index, kSockLocalPort);
  t.Sockets_SetField(index, kSockPeerPort, port);
  t.Sockets_CountPendingConnect(port);
  const int listenerOwner = p.OwnerOfListener(port);
  const std::string n0 = p.EventName(0, port, 0, 0);

  if (settles) {
    if (local == 0) local = t.NewPortNumber(50000);
    const std::uint32_t number = NewConnectionNumber();
    reg->second = {local, number, port};
    t.Sockets_SetField(index, kSockLocalPort, local);
    if (!StartConnection(fd, number, local, port)) return Fail(WSAENOBUFS);
    p.fds[fd].Connection = Descriptor::ConnectState::Connected;
    if (TraceOn(11)) TraceWrite("GlobalObject.Connect BLOCKING aPortLocal: " + std::to_string(local));
    // Another thread of the process may be the one that accepts: wake it.
    w.Fire(n0, listenerOwner);
    l_.Ready->Wake(listenerOwner);
    return Ok(0);
  }
  if (TraceOn(11)) TraceWrite(blocking ? "GlobalObject.Connect BLOCKING" : "GlobalObject.Connect NONBLOCKING");
  // The request's own record (an earlier request of this thread to the port
  // may still wait): its id numbers the connection.
  const std::int32_t request = w.EventData_Put(n0, p.pid, Tid(), local);
  if (request == 0) {
    DropPending(port);
    return Fail(WSAENOBUFS);
  }
  // The connection is there from the request on: what is sent before the
  // accept waits for the accepted socket, as in TCP's backlog.
  const auto number = static_cast<std::uint32_t>(request);
  if (!StartConnection(fd, number, local, port)) {
    WithdrawConnectRequest(n0, port, local);
    return Fail(WSAENOBUFS);
  }
  l_.Ready->GenerateEvent(port, FD_ACCEPT);
  if (TraceOn(11))
    TraceWrite("GlobalObject.Connect FIRE " + n0 + ". PortLocal: " + std::to_string(local) +
               " PortRemote: " + std::to_string(port));
  w.Fire(n0, listenerOwner);
  // As TCP's: a connection in the listener's backlog is made; the accept
  // takes it later. A blocking connect is done, a non-blocking one in
  // progress (writable from now on).
  p.fds[fd].Connection = blocking ? Descriptor::ConnectState::Connected : Descriptor::ConnectState::Requested;
  if (TraceOn(8)) TraceWrite("GlobalObject.Connect finished" + p.DumpIf(8));
  return blocking ? Ok(0) : Fail(WSAEWOULDBLOCK);
}

EmulationResult Connecting::Accept(int fd, sockaddr* addr, socklen_t* len, int flags) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  Waits& w = *l_.Events;
  if (TraceOn(8)) TraceWrite("GlobalObject.Accept Socket: " + std::to_string(fd) + p.DumpIf(8));
  // SO_RCVTIMEO bounds a blocking accept, as it does on the system's sockets.
  const SocketModes modes = p.ModesOf(fd);
  // A blocking accept makes its socket's descriptor before it takes the
  // table lock, which others wait for meanwhile.
  // Close-on-exec while it waits, so no program started meanwhile inherits
  // it; it takes the flags asked for once it is the accepted socket's.
  int made = modes.Blocking ? MakeAcceptedDescriptor(flags | SOCK_CLOEXEC) : -1;
  struct CloseUnused {
    int& fd;
    ~CloseUnused() {
      if (fd >= 0) System().close(fd);
    }
  } closeUnused{made};
  std::int64_t deadline = modes.Blocking ? DeadlineAfter(modes.RecvTimeoutMs) : -1;
  // A non-blocking accept waits for the table lock a moment only; the edge
  // it leaves untaken comes again once the lock is had.
  TableGuard guard(p, modes.Blocking ? deadline : MonotonicMs() + kNonBlockingLockMs, !modes.Blocking);
  if (!guard.Held()) {
    if (guard.LocalHeld())
      if (auto info = p.fds.find(fd); info != p.fds.end()) info->second.ForceEdge = true;
    return Fail(WSAEWOULDBLOCK);
  }
  struct AtomOnExit {
    SharedTables& t;
    bool done = false;
    void Now() {
      if (!done) t.AtomDeleteAll(kManagedConnectionAtom);
      done = true;
    }
    ~AtomOnExit() { Now(); }
  } atomOnExit{t};
  int index = p.Own(fd);
  if (index < 0) return Fail(WSAEBADF);
  const int listenPort = t.Sockets_GetField(index, kSockLocalPort);
  const bool blocking = p.fds[fd].Blocking;
  const std::string n0 = p.EventName(0, listenPort, 0, 0);
  // A connect this process settled at once for its own listening port, in
  // whichever thread connected.
  auto settled = [&] {
    for (auto i = p.registry.begin(); i != p.registry.end(); ++i)
      if (i->second.Port != 0 && i->second.ListenPort == listenPort) return i;
    return p.registry.end();
  };
  int remote = 0;
  std::int32_t number = 0;
  auto reg = settled();
  if (reg == p.registry.end() && blocking) {
    if (TraceOn(11)) TraceWrite("GlobalObject.Accept BLOCKING WAIT for: " + n0);
    Waits::WaitEnd end = w.WaitUntil(guard, fd, n0, deadline, [&] {
      return w.EventData_Find(n0, 0, 0) >= 0 || settled() != p.registry.end();
    });
    if (end == Waits::WaitEnd::TimedOut || end == Waits::WaitEnd::Interrupted) {
      // The request count and the atom go the next time (or now). A signal
      // takes nothing: the connect waits for the next accept.
      if (!guard.Held()) p.Defer([](SharedTables& tables) { tables.AtomDeleteAll(kManagedConnectionAtom); });
      if (end == Waits::WaitEnd::Interrupted && TraceOn(11))
        TraceWrite("GlobalObject.Accept BLOCKING WAIT ended by a signal");
      return Fail(end == Waits::WaitEnd::Interrupted ? EINTR : WSAEWOULDBLOCK);
    }
    if (end != Waits::WaitEnd::Ready) {
      if (TraceOn(11)) TraceWrite("GlobalObject.Accept BLOCKING WAIT finished with WSAECONNRESET");
      return Fail(WSAECONNRESET);
    }
    if (TraceOn(11)) TraceWrite("GlobalObject.Accept BLOCKING WAIT for finished");
    reg = settled();
  }
  if (reg != p.registry.end()) {
    remote = reg->second.Port;
    number = static_cast<std::int32_t>(reg->second.Number);
    reg->second = {};
  } else {
    if (!blocking && w.EventData_Find(n0, 0, 0) < 0) {
      // Nothing waits to be accepted: a non-blocking accept says so.
      l_.Ready->RefreshLocked(fd);
      return Fail(WSAEWOULDBLOCK);
    }
    remote = w.EventData_GetAndClear(n0, 0, 0, nullptr, nullptr, &number);
    if (TraceOn(11)) TraceWrite("GlobalObject.Accept NewRemotePort:" + std::to_string(remote));
    OfferRoom(listenPort, static_cast<std::uint32_t>(number));
  }
  index = p.Own(fd);
  if (index >= 0 && t.Sockets_GetField(index, kSockPendingConnects) > 0)
    t.Sockets_SetField(index, kSockPendingConnects, t.Sockets_GetField(index, kSockPendingConnects) - 1);
  if (remote == 0) remote = t.NewPortNumber(listenPort + 50000);

  if (made >= 0 && !(flags & SOCK_CLOEXEC)) System().fcntl(made, F_SETFD, 0);
  const int accepted = made >= 0 ? std::exchange(made, -1) : MakeAcceptedDescriptor(flags);
  if (accepted < 0) return {true, -1, 0};
  l_.End->ForgetStale(accepted);
  const bool acceptedBlocking = !(flags & SOCK_NONBLOCK);
  const int slot = t.Sockets_AddRecord(p.pid, accepted, acceptedBlocking, false, p.image);
  if (slot < 0) {
    System().close(accepted);
    return Fail(WSAENOBUFS);
  }
  t.Sockets_SetField(slot, kSockLocalPort, listenPort);
  t.Sockets_SetField(slot, kSockPeerPort, remote);
  t.Sockets_SetField(slot, kFieldBound, 1);
  t.Sockets_SetField(slot, kSockEvent, number);
  Descriptor d;
  d.Blocking = acceptedBlocking;
  d.CloseOnExec = (flags & SOCK_CLOEXEC) != 0;
  d.Family = AF_INET;
  d.Type = SOCK_STREAM;
  d.Protocol = p.fds[fd].Protocol;
  d.Connection = Descriptor::ConnectState::Connected;
  p.fds[accepted] = std::move(d);
  MarkEmulated(accepted, true);

  const int connector = t.Sockets_IndexOfPorts(listenPort, remote);
  // A connector that shut its sending side down, or closed, before its
  // connection was accepted: its data ends here as well.
  if (connector < 0 || t.Sockets_GetField(connector, kFieldSendShut)) t.Sockets_SetField(slot, kFieldPeerEnded, 1);
  if (connector < 0) t.Sockets_SetField(slot, kFieldPeerGone, 1);
  l_.Ready->GenerateEvent(remote, FD_CONNECT);
  if (connector >= 0) l_.Ready->Wake(t.Sockets_GetField(connector, kSockOwnerPid));
  // The listener's readiness follows its backlog for those who watch it
  // (an epoll set, a poll or select now waiting); the others bring it up to
  // date before they wait.
  if (l_.Ready->Watched(fd)) l_.Ready->RefreshLocked(fd);
  atomOnExit.Now();
  // The connection is opened without the table lock (its record names it,
  // so no sweep takes it meanwhile): others' connects go on meanwhile.
  guard.Release();
  if (number != 0) {
    std::shared_ptr<Stream> conn = l_.Stream->Accept(static_cast<std::uint32_t>(number), remote, listenPort);
    std::lock_guard local(p.local);
    if (p.fds.count(accepted)) p.SetStream(accepted, conn);
  }
  {
    std::lock_guard local(p.local);
    l_.Ready->RefreshLocked(accepted, false);
  }
  ProcessTables::FillAddress(addr, len, remote);
  if (TraceOn(8)) TraceWrite("GlobalObject.Accept finished" + p.DumpIf(8));
  return Ok(accepted);
}

HeldPort& HeldPort::operator=(HeldPort&& o) noexcept {
  if (this != &o) {
    if (Fd >= 0) System().close(Fd);
    Fd = std::exchange(o.Fd, -1);
    Port = o.Port;
    Error = o.Error;
  }
  return *this;
}

HeldPort::~HeldPort() {
  if (Fd >= 0) System().close(Fd);
}

// A system socket bound as the program bound the emulated one and without a
// backlog: the port is the user's alone, as the system's socket would have
// it.
HeldPort Connecting::HoldPort(int port, bool any, int reuse) {
  HeldPort held;
  held.Fd = System().socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (held.Fd < 0) {
    held.Error = errno;
    return held;
  }
  if (reuse != 0) System().setsockopt(held.Fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(any ? INADDR_ANY : INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (System().bind(held.Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (port == 0 && System().getsockname(held.Fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)) {
    held.Error = errno;
    System().close(held.Fd);
    held.Fd = -1;
    return held;
  }
  held.Port = ntohs(a.sin_port);
  return held;
}

bool Connecting::FreeOfEmulation(HeldPort& held, bool any, int reuse) {
  // The ports passed over stay held until another is had, so the system
  // chooses each only once.
  std::vector<HeldPort> passed;
  while (held.Fd >= 0 && l_.Table->T().PortInUse(held.Port)) {
    if (passed.size() >= kChosenPortTries) {
      held = HeldPort{};
      return false;
    }
    passed.push_back(std::move(held));
    held = HoldPort(0, any, reuse);
  }
  return held.Fd >= 0;
}

int Connecting::HoldSystemPort(int fd, int port, bool any) {
  Descriptor& d = l_.Table->fds[fd];
  if (d.PortHolder >= 0) return 0;
  HeldPort held = HoldPort(port, any, ReuseAddress(d));
  if (held.Fd < 0) return held.Error;
  d.PortHolder = held.Take();
  return 0;
}

void ReleaseSystemPort(Descriptor& d) {
  if (d.PortHolder >= 0) System().close(d.PortHolder);
  d.PortHolder = -1;
  d.Listening = false;
}

int ReuseAddress(const Descriptor& d) {
  for (const auto& o : d.Options) {
    int on = 0;
    if (o.Level == SOL_SOCKET && o.Name == SO_REUSEADDR && o.Value.size() >= sizeof on) {
      std::memcpy(&on, o.Value.data(), sizeof on);
      return on;
    }
  }
  return 0;
}

// A port that another emulated socket of its kind has bound (without a peer,
// or listening) is taken, as the system's bind says. (A stream socket's
// holder asks the system for the rest.)
bool Connecting::PortTaken(int fd, int port) {
  ProcessTables& p = *l_.Table;
  const bool udp = p.Own(fd) >= 0 && p.T().Sockets_GetField(p.Own(fd), kFieldUdp);
  auto holder = [&]() -> int {
    const int own = p.Own(fd);
    const auto& t = p.T().Sockets();
    for (int i = 0; i < t.Header.Count; ++i) {
      const auto& f = t.Slot[i].Field;
      if (i == own || f[kSockId] == 0 || f[kSockLocalPort] != port || ((f[kSockFlags] & kFlagUdp) != 0) != udp)
        continue;
      if ((f[kSockFlags] & kFlagListening) || ((f[kSockFlags] & kFlagBound) && f[kSockPeerPort] == 0)) return i;
    }
    return -1;
  };
  int i = holder();
  if (i >= 0 && !ProcessAlive(p.T().Sockets_GetField(i, kSockOwnerPid))) {
    l_.End->SweepDeadProcesses(true);
    i = holder();
  }
  return i >= 0;
}

std::uint32_t Connecting::NewConnectionNumber() {
  // The numbers of connect requests and of these come from one count.
  return static_cast<std::uint32_t>(++l_.Table->T().EventData().Header.LastId);
}

bool Connecting::StartConnection(int fd, std::uint32_t number, int local, int port) {
  ProcessTables& p = *l_.Table;
  auto conn = number != 0 ? l_.Stream->Create(number, local, port) : nullptr;
  if (!conn) return false;
  p.T().Sockets_SetField(p.Own(fd), kSockEvent, static_cast<int>(number));
  p.SetStream(fd, std::move(conn));
  return true;
}

bool Connecting::RoomFor(int port) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  const auto& e = t.EventData();
  if (e.Header.Count >= kSlots) return false;
  int bound = kMostPending;
  const auto& s = t.Sockets();
  for (int i = 0; i < s.Header.Count; ++i) {
    const auto& f = s.Slot[i].Field;
    if (f[kSockId] != 0 && f[kSockLocalPort] == port && (f[kSockFlags] & kFlagListening) &&
        !(f[kSockFlags] & kFlagUdp)) {
      if (f[kSockBacklog] > 0) bound = f[kSockBacklog];
      break;
    }
  }
  // The listener's pending connects: its requests waiting for an accept.
  const int atom = t.AtomFind(p.EventName(0, port, 0, 0));
  int pending = 0;
  for (int i = 0, seen = 0; atom != 0 && i < kSlots && seen < e.Header.Count; ++i) {
    const auto& f = e.Slot[i].Field;
    if (f[kEdId] == 0) continue;
    ++seen;
    if (f[kEdAtom] == atom) ++pending;
  }
  return pending < bound;
}

EmulationResult Connecting::AwaitRoom(TableGuard& guard, int fd, int port, std::int64_t deadline) {
  ProcessTables& p = *l_.Table;
  const std::string room = p.EventName(0, port, 0, kRoomEvent);
  if (TraceOn(11)) TraceWrite("GlobalObject.Connect BLOCKING WAIT for room: " + room);
  std::int64_t until = deadline;
  // A listener that went (closed, or its process ended) refuses the connect
  // when it asks again.
  // A handled signal ends the wait as it ends TCP's wait for the answer to
  // its SYN: without SA_RESTART, or any handler when the socket has a send
  // time-out.
  const Waits::WaitEnd end = l_.Events->WaitUntil(guard, fd, room, until, p.ModesOf(fd).SendTimeoutMs > 0,
                                                  [&] { return p.OwnerOfListener(port) == 0 || RoomFor(port); });
  if (end == Waits::WaitEnd::Ready) return Ok(0);
  const char* answer = end == Waits::WaitEnd::TimedOut      ? "WSAETIMEDOUT"
                       : end == Waits::WaitEnd::Interrupted ? "EINTR"
                                                            : "WSAECONNREFUSED";
  if (TraceOn(11)) TraceWrite(std::string("GlobalObject.Connect BLOCKING WAIT for room finished with ") + answer);
  return Fail(end == Waits::WaitEnd::TimedOut      ? WSAETIMEDOUT
              : end == Waits::WaitEnd::Interrupted ? EINTR
                                                   : WSAECONNREFUSED);
}

void Connecting::GoOnUnawaited(TableGuard& guard, int fd, const sockaddr_in& to) {
  ProcessTables& p = *l_.Table;
  std::lock_guard local(p.local);
  const auto it = p.fds.find(fd);
  // Closed meanwhile: nothing goes on.
  if (it == p.fds.end() || it->second.Connection != Descriptor::ConnectState::None) return;
  Descriptor& d = it->second;
  const std::uint64_t token = ++deferredConnects_;
  d.Connection = Descriptor::ConnectState::Deferred;
  d.DeferredConnect = token;
  d.UnawaitedConnect = token;
  // Told when an accept makes room (else its readiness thread asks again).
  if (guard.Held())
    if (const int index = p.Own(fd); index >= 0) p.T().Sockets_SetField(index, kSockRoomWait, ntohs(to.sin_port));
  l_.Ready->RefreshLocked(fd, false);
  RequestLater(fd, to, token);
  if (ProcessRecord* self = p.self.load()) WakeWord(self->Wake);
}

void Connecting::OfferRoom(int port, std::uint32_t turn) {
  ProcessTables& p = *l_.Table;
  // One connect's room: one blocking waiter wakes (the event wakes one), and
  // the process of one non-blocking one, in turn, asks again; the others
  // ask in their own time. A crowd woken for one place would only fight
  // over the table lock.
  const std::string room = p.EventName(0, port, 0, kRoomEvent);
  if (l_.Events->HasWaiter(room)) l_.Events->Fire(room, 0);
  const auto& s = p.T().Sockets();
  std::vector<int> owners;
  for (int i = 0; i < s.Header.Count; ++i)
    if (s.Slot[i].Field[kSockId] != 0 && s.Slot[i].Field[kSockRoomWait] == port)
      owners.push_back(s.Slot[i].Field[kSockOwnerPid]);
  if (!owners.empty()) l_.Ready->Wake(owners[turn % owners.size()]);
}

// A connect that gave up takes back its request and its pending count;
// false when no request of it was left (an accept took it).
bool Connecting::WithdrawConnectRequest(const std::string& n0, int port, int local) {
  SharedTables& t = l_.Table->T();
  const auto& e = t.EventData();
  const int atom = t.AtomFind(n0);
  bool withdrawn = false;
  for (int i = 0; atom != 0 && i < kSlots && !withdrawn; ++i) {
    const auto& f = e.Slot[i].Field;
    if (f[kEdId] != 0 && f[kEdAtom] == atom && f[kEdPid] == l_.Table->pid && f[kEdPort] == local) {
      t.AtomDeleteOneByValue(atom);
      t.EventData_ClearRecord(i);
      withdrawn = true;
    }
  }
  if (withdrawn) DropPending(port);
  return withdrawn;
}

void Connecting::DropPending(int port) {
  SharedTables& t = l_.Table->T();
  const auto& s = t.Sockets();
  for (int i = 0; i < s.Header.Count; ++i) {
    const auto& f = s.Slot[i].Field;
    if (f[kSockLocalPort] == port && (f[kSockFlags] & kFlagListening) && f[kSockPendingConnects] > 0) {
      t.Sockets_SetField(i, kSockPendingConnects, f[kSockPendingConnects] - 1);
      return;
    }
  }
}

EmulationResult Connecting::ConnectExternal(int fd, SystemStep& step) {
  if (MakeRealTwin(fd) < 0) {
    if (TraceOn(8)) TraceWrite("GlobalObject.Connect: ERRROR: external address or invalid port");
    return {true, -1, 0};
  }
  step.What = SystemStep::Kind::Twin;
  return {};
}

EmulationResult Connecting::TakeSystemStep(int fd, const SystemStep& step, const sockaddr* addr, socklen_t len,
                                           bool queued) {
  if (step.What == SystemStep::Kind::Ask)
    return AskSystem(fd, step.Token, *reinterpret_cast<const sockaddr_in*>(addr), queued);
  // The real twin's connect, as the system makes it (blocking or not).
  if (TraceOn(11)) TraceWrite("GlobalObject.Connect. Real connect for socket: " + std::to_string(fd));
  const int r = System().connect(fd, addr, len);
  const int err = errno;
  if (TraceOn(11))
    TraceWrite("GlobalObject.Connect. Real connect for socket: " + std::to_string(fd) +
               " finished. Result: " + std::to_string(r));
  errno = err;
  return {true, r, 0};
}

// The system is asked by a real connect of a socket made as the emulated one
// was, which is what TCP would do with this connect: served (a program
// outside the emulation listens), that socket is the real twin from now on
// and the answer is the system's; refused, the socket stays the emulation's,
// unconnected, and the connect is refused.
EmulationResult Connecting::AskSystem(int fd, std::uint64_t token, const sockaddr_in& to, bool queued) {
  ProcessTables& p = *l_.Table;
  Descriptor shape;
  {
    std::lock_guard local(p.local);
    const auto it = p.fds.find(fd);
    // Closed (or connected anew) meanwhile.
    if (it == p.fds.end() || !InProgress(it->second, token)) return Fail(WSAECONNREFUSED);
    const Descriptor& d = it->second;
    shape.Family = d.Family, shape.Type = d.Type, shape.Protocol = d.Protocol;
    shape.Blocking = d.Blocking, shape.SendTimeoutMs = d.SendTimeoutMs, shape.Options = d.Options;
  }
  const int port = ntohs(to.sin_port);
  const int real = MakeRealSocket(shape);
  int r = -1, err = errno;
  if (real >= 0) {
    r = System().connect(real, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    err = errno;
    // This machine answers a connect before the call returns: a
    // non-blocking one that was refused has its error waiting already.
    pollfd one{real, POLLOUT, 0};
    int pending = 0;
    socklen_t n = sizeof pending;
    if (r != 0 && err == EINPROGRESS && System().poll(&one, 1, 0) == 1 && (one.revents & (POLLERR | POLLHUP)) &&
        System().getsockopt(real, SOL_SOCKET, SO_ERROR, &pending, &n) == 0 && pending != 0)
      err = pending;
  }
  const bool going = real >= 0 && (r == 0 || err == EINPROGRESS || err == EINTR || err == EALREADY);
  if (!going) {
    if (real >= 0) System().close(real);
    EndAsk(fd, token, queued);
    // Nobody serves it on the system either (or this machine's loopback is
    // down here): refused, as the loopback refuses it, so that no caller
    // takes the socket for connected.
    const bool nobody = err == ECONNREFUSED || err == ENETUNREACH || err == ENETDOWN || err == EHOSTUNREACH;
    if (TraceOn(11))
      TraceWrite(nobody ? "GlobalObject.Connect: nobody listens on port " + std::to_string(port)
                        : "GlobalObject.Connect: the system's connect to port " + std::to_string(port) + " failed: " +
                              std::strerror(err));
    return Fail(nobody ? WSAECONNREFUSED : err);
  }
  if (TraceOn(11)) TraceWrite("GlobalObject.Connect: port " + std::to_string(port) + " is served by the system");
  // The socket becomes the real twin; the table lock is needed for that
  // alone.
  auto install = [this, fd, token, real] {
    ProcessTables& tables = *l_.Table;
    const auto it = tables.fds.find(fd);
    if (it == tables.fds.end() || !InProgress(it->second, token)) {
      System().close(real);
      return false;
    }
    return InstallTwin(fd, real);
  };
  if (shape.Blocking) {
    TableGuard guard(p, DeadlineAfter(shape.SendTimeoutMs > 0 ? shape.SendTimeoutMs : SynGiveUpMs()));
    if (!guard.Held()) {
      System().close(real);
      EndAsk(fd, token, false);
      return Fail(WSAETIMEDOUT);
    }
    if (!install()) return Fail(WSAEBADF);
  } else {
    // A non-blocking one waits for the lock a moment; the socket turns into
    // the twin the next time the process has it, in progress till then.
    TableGuard guard(p, MonotonicMs() + kNonBlockingLockMs, true);
    if (guard.Held()) {
      install();
    } else {
      p.Defer([this, install](SharedTables&) mutable {
        install();
        l_.Ready->WakeRoom();
      });
      if (ProcessRecord* self = p.self.load()) WakeWord(self->Wake);
    }
    l_.Ready->WakeRoom();
  }
  return r == 0 ? Ok(0) : Fail(err);
}

void Connecting::EndAsk(int fd, std::uint64_t token, bool queued) {
  ProcessTables& p = *l_.Table;
  auto end = [&](Descriptor::ConnectState to) {
    const auto it = p.fds.find(fd);
    if (it == p.fds.end() || !InProgress(it->second, token)) return false;
    it->second.DeferredConnect = 0;
    it->second.Connection = to;
    return true;
  };
  if (!queued) {
    std::lock_guard local(p.local);
    end(Descriptor::ConnectState::None);
    return;
  }
  // A queued connect's caller was answered already: its next connect tells
  // the refusal, and its readiness (whose table part is had with the lock).
  TableGuard guard(p, MonotonicMs() + kNonBlockingLockMs, true);
  if (!end(Descriptor::ConnectState::Requested)) return;
  if (guard.Held()) l_.Ready->RefreshLocked(fd);
  else p.Defer([this, fd](SharedTables&) { l_.Ready->RefreshLocked(fd); });
  l_.Ready->WakeRoom();
}

void Connecting::AskQueued() {
  if (!queuedForThread_.load()) return;
  ProcessTables& p = *l_.Table;
  std::vector<QueuedStep> steps;
  {
    std::lock_guard local(p.local);
    queuedForThread_ = false;
    for (auto it = queuedSteps_.begin(); it != queuedSteps_.end();) {
      if (it->Blocking) {
        ++it;
        continue;
      }
      steps.push_back(*it);
      it = queuedSteps_.erase(it);
    }
  }
  for (const auto& q : steps) {
    SystemStep step;
    step.What = q.What;
    step.Token = q.Token;
    TakeSystemStep(q.Fd, step, reinterpret_cast<const sockaddr*>(&q.To), sizeof q.To, true);
  }
}

EmulationResult Connecting::SendExternal(int fd, const void* data, std::size_t length, const sockaddr* dest,
                                         socklen_t len) {
  if (MakeRealTwin(fd) < 0) return {true, -1, 0};
  ssize_t r = System().sendto(fd, data, length, 0, dest, len);
  return {true, static_cast<long>(r), 0};
}

// Turns the descriptor into a real socket made as the emulated one was
// (family, type, protocol, blocking mode, options), keeping its number and
// its epoll registrations; the emulated record goes. -1 with errno set when
// the system cannot make the socket.
int Connecting::MakeRealTwin(int fd) {
  // A child sharing the parent's memory would put the real socket in its
  // own descriptor table under a number the parent's records name.
  if (InSharedChild()) {
    RefuseForeign(fd, "sendto");
    return -1;
  }
  if (TraceOn(12)) TraceWrite("GlobalObject.ConnectExternal_CreateRealSocket for socket: " + std::to_string(fd));
  const int real = MakeRealSocket(l_.Table->fds[fd]);
  if (real < 0 || !InstallTwin(fd, real)) return -1;
  if (TraceOn(12))
    TraceWrite("GlobalObject.ConnectExternal_CreateRealSocket for socket: " + std::to_string(fd) +
               " finished. Result: " + std::to_string(fd));
  return fd;
}

int Connecting::MakeRealSocket(const Descriptor& d) {
  const int real = System().socket(d.Family, d.Type | (d.Blocking ? 0 : SOCK_NONBLOCK) | SOCK_CLOEXEC, d.Protocol);
  if (real < 0) return -1;
  for (const auto& o : d.Options)
    System().setsockopt(real, o.Level, o.Name, o.Value.data(), static_cast<socklen_t>(o.Value.size()));
  return real;
}

bool Connecting::InstallTwin(int fd, int real) {
  ProcessTables& p = *l_.Table;
  Descriptor& d = p.fds[fd];
  if (System().dup3(real, fd, d.CloseOnExec ? O_CLOEXEC : 0) < 0) {
    const int err = errno;
    System().close(real);
    errno = err;
    return false;
  }
  // The copies of the number become copies of the real socket too.
  if (auto copies = p.copies.find(fd); copies != p.copies.end()) {
    for (int c : copies->second) {
      const int flags = System().fcntl(c, F_GETFD);
      System().dup3(real, c, flags >= 0 && (flags & FD_CLOEXEC) ? O_CLOEXEC : 0);
      SetCanonicalNumber(c, -1);
      MarkEmulated(c, false);
    }
    p.copies.erase(copies);
  }
  System().close(real);
  for (auto& e : d.Epolls) {
    epoll_event event = e.Event;
    System().epoll_ctl(e.Set, EPOLL_CTL_ADD, e.Number, &event);
  }
  MarkEmulated(fd, false);
  for (int index = p.Own(fd); index >= 0; index = p.Own(fd)) p.T().Sockets_RemoveRecord(index);
  l_.Events->GuardedEvent_CloseSocket(fd);
  l_.Data->LetGoOfWindows(d);
  ReleaseSystemPort(d);
  p.fds.erase(fd);
  return true;
}

}  // namespace xqel::sockets
