#include "sockets/Readiness.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "sockets/Connecting.h"
#include "sockets/DataPath.h"
#include "sockets/Ends.h"
#include "sockets/Numbers.h"
#include "sockets/Passthrough.h"
#include "sockets/Streams.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

constexpr int kPumpSliceMs = 250;
// How long a poll waits for the table lock before it goes on with the
// connections alone, and how soon the readiness thread looks again when it
// could not have it.
constexpr std::int64_t kPollLockMs = 5;
constexpr int kPumpRetryMs = 10;

// The process record each open wait of the thread counted itself in (null:
// none yet, as before the process's first look at the tables), so that its
// end takes back exactly what it added; waits nest only through signal
// handlers, and one nested deeper counts nowhere. Plain data without a
// destructor: a vfork child that calls exit runs the thread's destructors
// on the parent's thread data.
constexpr int kNestedWaits = 16;
thread_local ProcessRecord* t_counted[kNestedWaits];
thread_local int t_waits = 0;

// The kernel is given the registration as the caller asked, without the wish
// to write while a send would not be taken (the descriptor itself always is).
epoll_event Registered(const epoll_event& asked, bool writable) {
  epoll_event e = asked;
  if (!writable) e.events &= ~static_cast<std::uint32_t>(EPOLLOUT);
  return e;
}

void Signal(int fd) {
  const std::uint64_t one = 1;
  System().write(fd, &one, sizeof one);
}

}  // namespace

std::uint64_t Readiness::ArrivalMark(int index, bool& readable) {
  SharedTables& t = l_.Table->T();
  const auto& f = t.Sockets().Slot[index].Field;
  const int local = f[kSockLocalPort], peer = f[kSockPeerPort], flags = f[kSockFlags];
  if (flags & kFlagListening) {
    // Every connect request is an arrival: the newest one's id marks them.
    const std::string n0 = l_.Table->EventName(0, local, 0, 0);
    const int atom = t.AtomFind(n0);
    std::int32_t newest = 0;
    const auto& e = t.EventData();
    for (int i = 0, seen = 0; atom != 0 && i < kSlots && seen < e.Header.Count; ++i) {
      const auto& r = e.Slot[i].Field;
      if (r[kEdId] == 0) continue;
      ++seen;
      if (r[kEdAtom] == atom) newest = std::max(newest, r[kEdId]);
    }
    readable = newest != 0 || f[kSockPendingConnects] > 0;
    return static_cast<std::uint64_t>(newest);
  }
  const bool anySender = (flags & kFlagUdp) && peer == 0;
  std::int32_t newest = 0, newestLength = 0;
  bool data = false;
  const auto& b = t.Buffers();
  for (int i = 0; i < b.Header.Count; ++i) {
    const auto& r = b.Slot[i].Field;
    if (r[kBufId] == 0 || r[kBufDestinationPort] != local || r[kBufBytesLeft] == 0) continue;
    if (!anySender && (peer == 0 || r[kBufSenderPort] != peer)) continue;
    data = true;
    if (r[kBufId] > newest) newest = r[kBufId], newestLength = r[kBufLength];
  }
  const int ends = (flags & kFlagUdp) ? 0 : flags & (kFlagPeerClosed | kFlagPeerEnded | kFlagRecvShut);
  readable = data || ends != 0;
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(newest)) << 32) ^
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(newestLength)) << 9) ^ static_cast<std::uint64_t>(ends);
}

void Readiness::RefreshLocked(int fd, bool tableHeld) {
  auto it = l_.Table->fds.find(fd);
  if (it == l_.Table->fds.end()) return;
  Descriptor& d = it->second;
  // A stream socket's state is its connection's; a send of any other is
  // taken (or fails) at once.
  bool writable = true, readable = false;
  std::uint64_t mark = 0;
  if (const std::shared_ptr<Stream> conn = l_.Table->StreamOf(fd)) {
    writable = l_.Stream->WritableNow(*conn);
    readable = l_.Stream->ReadableNow(*conn, mark);
    if (conn->ForceEdge.exchange(false)) d.ForceEdge = true;
    // A non-blocking send that said EAGAIN (no room, or the lock held): its
    // writer waits for a new writable edge, which renewing the
    // registrations gives once there is room.
    if (writable && conn->ForceWriteEdge.exchange(false)) d.Writable = false;
  } else if (d.Connection == Descriptor::ConnectState::Deferred) {
    // A connect in progress: neither a send nor a receive is taken yet.
    writable = false;
  } else {
    if (!tableHeld) return;
    const int index = l_.Table->Own(fd);
    if (index >= 0) mark = ArrivalMark(index, readable);
  }
  if (writable != d.Writable) {
    // Every change renews the registrations: room that returns is a new
    // edge for an edge-triggered writer.
    d.Writable = writable;
    for (const auto& e : d.Epolls) {
      if (!(e.Event.events & EPOLLOUT) || !e.Armed) continue;
      epoll_event event = Registered(e.Event, writable);
      System().epoll_ctl(e.Set, EPOLL_CTL_MOD, e.Number, &event);
    }
    if (writable && roomFd_.load() >= 0) Signal(roomFd_.load());
  }
  if (readable && (!d.Signalled || mark != d.ArrivalMark || d.ForceEdge)) {
    // Each write is an edge for an edge-triggered reader, as each arrival
    // is on the system's sockets.
    Signal(fd);
    d.Signalled = true;
  } else if (!readable && d.Signalled) {
    std::uint64_t value = 0;
    System().read(fd, &value, sizeof value);
    d.Signalled = false;
  }
  d.ArrivalMark = mark;
  d.ForceEdge = false;
}

bool Readiness::Watched(int fd) {
  const auto it = l_.Table->fds.find(fd);
  if (it == l_.Table->fds.end()) return false;
  const ProcessRecord* self = l_.Table->self.load();
  return !it->second.Epolls.empty() || !self || self->Pollers.load() > 0 || it->second.Signalled;
}

void Readiness::RefreshAllLocked(bool tableHeld) {
  std::vector<int> fds;
  fds.reserve(l_.Table->fds.size());
  for (const auto& [fd, d] : l_.Table->fds) fds.push_back(fd);
  for (int fd : fds) RefreshLocked(fd, tableHeld);
}

void Readiness::BeginPolling(const int* fds, int count, std::int64_t deadlineMs) {
  const int wait = t_waits++;
  if (wait < kNestedWaits) t_counted[wait] = nullptr;
  ProcessTables& p = *l_.Table;
  if (!p.managed) return;
  // Counted before the look, so that a wake meanwhile is not lost, and
  // after it if the look made the record (work left for the lock).
  auto countIn = [&p, wait] {
    if (wait >= kNestedWaits || t_counted[wait]) return;
    if (ProcessRecord* self = p.self.load()) ++self->Pollers, t_counted[wait] = self;
  };
  countIn();
  Look(fds, count, deadlineMs);
  countIn();
}

void Readiness::Look(const int* fds, int count, std::int64_t deadlineMs) {
  ProcessTables& p = *l_.Table;
  if (!AnyEmulatedDescriptor()) return;
  bool any = fds == nullptr;
  for (int i = 0; i < count && !any; ++i) any = IsEmulatedDescriptor(fds[i]);
  if (!any) return;
  // A connection's readiness is its own: it is brought up to date without
  // the table lock, so that a program stopped while it holds that lock does
  // not stop this one's connections. The table lock is then waited for
  // briefly only, and not at all by a poll that does not wait; what the
  // table tells that could not be had now the readiness thread brings.
  bool others = false;
  {
    std::lock_guard local(p.local);
    if (!fds) {
      RefreshAllLocked(false);
      for (const auto& [fd, d] : p.fds) others = others || !p.StreamOf(fd);
    } else {
      for (int i = 0; i < count; ++i) {
        if (!IsEmulatedDescriptor(fds[i])) continue;
        const int fd = CanonicalNumber(fds[i]);
        RefreshLocked(fd, false);
        others = others || !p.StreamOf(fd);
      }
    }
  }
  if (!others) return;
  const std::int64_t now = MonotonicMs();
  TableGuard guard(p, deadlineMs < 0 ? now + kPollLockMs : std::min(deadlineMs, now + kPollLockMs));
  if (!guard.Held()) {
    if (ProcessRecord* self = p.self.load()) WakeWord(self->Wake);
    return;
  }
  if (!fds) {
    RefreshAllLocked();
    return;
  }
  for (int i = 0; i < count; ++i)
    if (IsEmulatedDescriptor(fds[i])) RefreshLocked(CanonicalNumber(fds[i]));
}

void Readiness::EndPolling() {
  if (t_waits == 0) return;
  const int wait = --t_waits;
  if (wait < kNestedWaits)
    if (ProcessRecord* counted = t_counted[wait]) --counted->Pollers;
}

int Readiness::EpollControl(int epfd, int op, int fd, int number, epoll_event* event) {
  // epoll_ctl waits for a stopped holder of the table lock no more than a
  // moment: without it a connection's state is had all the same, and the
  // rest comes with the readiness thread.
  TableGuard guard(*l_.Table, MonotonicMs() + kBriefLockMs, true);
  auto info = l_.Table->fds.find(fd);
  if (info == l_.Table->fds.end()) return System().epoll_ctl(epfd, op, number, event);
  RefreshLocked(fd, guard.Held());
  int r;
  if ((op == EPOLL_CTL_ADD || op == EPOLL_CTL_MOD) && event) {
    epoll_event given = Registered(*event, info->second.Writable);
    r = System().epoll_ctl(epfd, op, number, &given);
  } else {
    r = System().epoll_ctl(epfd, op, number, event);
  }
  if (r != 0) return r;
  auto& list = info->second.Epolls;
  // A registration taken out or replaced takes its name for the reports along.
  for (const auto& e : list) {
    if (e.Set != epfd || e.Number != number) continue;
    if (auto set = epollData_.find(epfd); set != epollData_.end()) {
      if (auto named = set->second.find(e.Event.data.u64); named != set->second.end() && named->second == fd)
        set->second.erase(named);
      if (set->second.empty()) epollData_.erase(set);
    }
  }
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.Set == epfd && e.Number == number; }),
             list.end());
  if ((op == EPOLL_CTL_ADD || op == EPOLL_CTL_MOD) && event) {
    list.push_back({epfd, number, *event});
    epollData_[epfd][event->data.u64] = fd;
    anyEpoll_ = true;
  }
  return r;
}

void Readiness::EpollReported(int epfd, epoll_event* events, int count) {
  if (!anyEpoll_.load() || count <= 0) return;
  ProcessTables& p = *l_.Table;
  std::lock_guard local(p.local);
  const auto set = epollData_.find(epfd);
  if (set == epollData_.end()) return;
  for (int i = 0; i < count; ++i) {
    const auto named = set->second.find(events[i].data.u64);
    if (named == set->second.end()) continue;
    const auto info = p.fds.find(named->second);
    if (info == p.fds.end()) continue;
    for (auto& e : info->second.Epolls) {
      if (e.Set != epfd || e.Event.data.u64 != events[i].data.u64) continue;
      if (e.Event.events & EPOLLONESHOT) e.Armed = false;
      if (const std::shared_ptr<Stream> conn = p.StreamOf(named->second)) {
        const int hangUps = l_.Stream->HangUps(*conn);
        events[i].events |= static_cast<std::uint32_t>(hangUps & EPOLLHUP) |
                            (static_cast<std::uint32_t>(hangUps & EPOLLRDHUP) & e.Event.events);
      }
      break;
    }
  }
}

bool Readiness::Writable(int fd) {
  const std::shared_ptr<Stream> conn = l_.Table->StreamOf(fd);
  if (conn) return l_.Stream->WritableNow(*conn);
  // A connect still in progress, as TCP's, takes no send yet.
  std::lock_guard local(l_.Table->local);
  const auto it = l_.Table->fds.find(fd);
  return it == l_.Table->fds.end() || it->second.Connection != Descriptor::ConnectState::Deferred;
}

void Readiness::WakeRoom() {
  if (const int room = roomFd_.load(); room >= 0) Signal(room);
}

int Readiness::RoomDescriptor() {
  int fd = roomFd_.load();
  if (fd >= 0) return fd;
  // Made in a child sharing the parent's memory, it would be the child's
  // descriptor under a number the parent keeps.
  if (InSharedChild()) return -1;
  const int made = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (made < 0) return -1;
  if (roomFd_.compare_exchange_strong(fd, made)) return made;
  System().close(made);
  return fd;
}

void Readiness::GenerateEvent(int port, int event) {
  if (port == 0) return;
  if (TraceOn(11)) TraceWrite("GlobalObject.NonBlockingSocket_GenerateEvent for Port: " + std::to_string(port));
  auto& t = l_.Table->T().Sockets();
  for (int i = 0; i < t.Header.Count; ++i) {
    auto& f = t.Slot[i].Field;
    if (f[kSockId] == 0 || f[kSockLocalPort] != port) continue;
    f[kSockFiredEvents] = event;
    Wake(f[kSockOwnerPid]);
  }
}

void Readiness::Wake(int pid) {
  if (pid == 0) return;
  ProcessTables& p = *l_.Table;
  ProcessRecord* r = p.RecordOf(pid);
  // A process that waits in none of poll, select and epoll looks at its
  // descriptors before it does.
  if (r && r->Pollers.load() <= 0) return;
  if (pid == p.pid) {
    RefreshAllLocked();
    return;
  }
  if (r) WakeWord(r->Wake);
}

void Readiness::StartPump() {
  if (!registered_) {
    registered_ = true;
    ProcessTables& p = *l_.Table;
    p.self = p.T().Processes_Find(p.pid, true);
    // The first look at the tables sweeps what ended processes left, however
    // they ended.
    l_.End->SweepDeadProcesses(false);
  }
  StartThread();
}

void Readiness::StartThread() {
  if (threadStarted_.exchange(true)) return;
  // The thread blocks every signal from its first instruction to its end: a
  // signal meant for the program (one it awaits with sigwait or a signalfd,
  // or one whose default action ends it while it blocks it) must never be
  // taken by this thread.
  AllSignalsBlocked quiet;
  std::thread([this] {
    ProcessTables& tables = *l_.Table;
    ProcessRecord* self = tables.self.load();
    std::uint32_t seen = self ? self->Wake.load() : 0;
    int slice = kPumpSliceMs;
    while (!stopping_) {
      if (self) WaitWord(self->Wake, seen, slice);
      else ::usleep(static_cast<useconds_t>(slice) * 1000);
      if (stopping_) break;
      // A call of the process that sleeps on a word that moved without a
      // wake (one gone astray, or a peer that died) looks again.
      WakeStraySleepers();
      // What waits to be asked of the system (a queued connect's look at a
      // port), and the objects in /dev/shm a sweep left, without the table
      // lock.
      l_.Connect->AskQueued();
      l_.End->SweepObjects();
      // The process registers with its first look at the tables, which may
      // come after the thread started.
      if (!self && (self = tables.self.load())) seen = self->Wake.load();
      // A wake from here on makes the next wait return at once.
      if (self) seen = self->Wake.load();
      // Without a record of its own (a full process table) nobody can wake
      // the process: it looks every round.
      const bool polled = !self || self->Pollers.load() > 0;
      // The connections first, without the table lock; then the rest, with
      // it if it can be had now, else again soon: a holder of it that was
      // stopped keeps no connection of this process waiting.
      if (polled) {
        std::lock_guard local(tables.local);
        RefreshAllLocked(false);
      }
      TableGuard guard(tables, MonotonicMs());
      slice = guard.Held() ? kPumpSliceMs : kPumpRetryMs;
      if (!guard.Held()) continue;
      // A killed peer of one of the process's connections is swept now, not
      // at the next sweep of all processes: the other end learns of it as
      // soon as TCP's would.
      bool peerDied = false;
      for (const auto& [fd, d] : tables.fds) {
        const std::shared_ptr<Stream> conn = tables.StreamOf(fd);
        const int peer = conn ? l_.Stream->PeerPid(*conn) : 0;
        if (peer != 0 && !tables.Alive(peer)) {
          peerDied = true;
          break;
        }
      }
      l_.End->SweepDeadProcesses(peerDied);
      if (polled) RefreshAllLocked();
    }
  }).detach();
}

}  // namespace xqel::sockets
