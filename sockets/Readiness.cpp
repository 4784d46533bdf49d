#include "sockets/Readiness.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "sockets/DataPath.h"
#include "sockets/Ends.h"
#include "sockets/Numbers.h"
#include "sockets/Passthrough.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

constexpr int kPumpSliceMs = 250;

// The kernel is given the registration as the caller asked, without the wish
// to write while a send would not be taken (the descriptor itself always is).
epoll_event Registered(const epoll_event& asked, bool writable) {
  epoll_event e = asked;
  if (!writable) e.events &= ~static_cast<std::uint32_t>(EPOLLOUT);
  return e;
}

bool WaitPumpSemaphore(sem_t* sem, int ms) {
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return ::sem_timedwait(sem, &deadline) == 0;
}

}  // namespace

bool Readiness::Readable(int index) {
  SharedTables& t = l_.Table->T();
  const auto& f = t.Sockets().Slot[index].Field;
  const int local = f[kSockLocalPort], peer = f[kSockPeerPort];
  if (f[kSockFlags] & kFlagListening)
    return f[kSockPendingConnects] > 0 || l_.Events->EventData_Find(l_.Table->EventName(0, local, 0, 0), 0, 0) >= 0;
  if (f[kSockFlags] & kFlagUdp) return peer == 0 ? t.Buffers_HasDataFor(local) : t.Buffers_HasData(peer, local);
  return (f[kSockFlags] & (kFlagPeerClosed | kFlagPeerEnded | kFlagRecvShut)) ||
         (peer != 0 && t.Buffers_HasData(peer, local));
}

// Whether a send would be taken now (or fail at once, which a waiter must
// learn as well): only a connection at the end of its room is not.
bool Readiness::WritableIndex(int index) const {
  const auto& f = l_.Table->T().Sockets().Slot[index].Field;
  if (f[kSockFlags] & (kFlagUdp | kFlagListening | kFlagSendShut | kFlagPeerGone)) return true;
  if (f[kSockPeerPort] == 0 || f[kSockLocalPort] == 0) return true;
  return l_.Data->RoomFor(f[kSockLocalPort], f[kSockPeerPort], false);
}

void Readiness::RefreshLocked(int fd) {
  auto it = l_.Table->fds.find(fd);
  if (it == l_.Table->fds.end()) return;
  const int index = l_.Table->Own(fd);
  const bool writable = index < 0 || WritableIndex(index);
  if (writable != it->second.Writable) {
    it->second.Writable = writable;
    for (const auto& e : it->second.Epolls) {
      if (!(e.Event.events & EPOLLOUT)) continue;
      epoll_event event = Registered(e.Event, writable);
      System().epoll_ctl(e.Set, EPOLL_CTL_MOD, e.Number, &event);
    }
  }
  const bool ready = index >= 0 && Readable(index);
  if (ready && !it->second.Signalled) {
    const std::uint64_t one = 1;
    System().write(fd, &one, sizeof one);
    it->second.Signalled = true;
  } else if (!ready && it->second.Signalled) {
    std::uint64_t value = 0;
    System().read(fd, &value, sizeof value);
    it->second.Signalled = false;
  }
}

void Readiness::RefreshAllLocked() {
  std::vector<int> fds;
  for (const auto& [fd, d] : l_.Table->fds) fds.push_back(fd);
  for (int fd : fds) RefreshLocked(fd);
}

void Readiness::RefreshReadiness(const int* fds, int count) {
  if (!l_.Table->managed) return;
  bool any = false;
  for (int i = 0; i < count && !any; ++i) any = IsEmulatedDescriptor(fds[i]);
  if (!any) return;
  LockGuard guard(*l_.Table->lock);
  for (int i = 0; i < count; ++i)
    if (IsEmulatedDescriptor(fds[i])) RefreshLocked(fds[i]);
}

void Readiness::RefreshAll() {
  if (!l_.Table->managed || !AnyEmulatedDescriptor()) return;
  LockGuard guard(*l_.Table->lock);
  RefreshAllLocked();
}

int Readiness::EpollControl(int epfd, int op, int fd, int number, epoll_event* event) {
  LockGuard guard(*l_.Table->lock);
  auto info = l_.Table->fds.find(fd);
  if (info == l_.Table->fds.end()) return System().epoll_ctl(epfd, op, number, event);
  RefreshLocked(fd);
  int r;
  if ((op == EPOLL_CTL_ADD || op == EPOLL_CTL_MOD) && event) {
    epoll_event given = Registered(*event, info->second.Writable);
    r = System().epoll_ctl(epfd, op, number, &given);
  } else {
    r = System().epoll_ctl(epfd, op, number, event);
  }
  if (r != 0) return r;
  auto& list = info->second.Epolls;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.Set == epfd && e.Number == number; }),
             list.end());
  if ((op == EPOLL_CTL_ADD || op == EPOLL_CTL_MOD) && event) list.push_back({epfd, number, *event});
  return r;
}

bool Readiness::Writable(int fd) {
  LockGuard guard(*l_.Table->lock);
  const int index = l_.Table->Own(fd);
  RefreshLocked(fd);
  return index < 0 || WritableIndex(index);
}

bool Readiness::GenerateEvent(int port, int event) {
  if (port == 0) return false;
  if (TraceOn(11)) TraceWrite("GlobalObject.NonBlockingSocket_GenerateEvent for Port: " + std::to_string(port));
  auto& t = l_.Table->T().Sockets();
  for (int i = 0; i < t.Header.Count; ++i) {
    auto& f = t.Slot[i].Field;
    if (f[kSockId] == 0 || f[kSockLocalPort] != port) continue;
    f[kSockFiredEvents] = event;
    Wake(f[kSockOwnerPid]);
  }
  return false;
}

void Readiness::Wake(int pid) {
  if (pid == 0) return;
  if (pid == l_.Table->pid) {
    RefreshAllLocked();
    return;
  }
  sem_t* sem = l_.Events->WakeSemaphore(pid);
  if (!sem) return;
  int value = 0;
  if (::sem_getvalue(sem, &value) == 0 && value > 0) return;
  ::sem_post(sem);
}

void Readiness::StartPump() {
  if (pumpStarted_) return;
  pumpStarted_ = true;
  sem_t* own = l_.Events->WakeSemaphore(l_.Table->pid);
  std::thread([this, own] {
    while (!stopping_) {
      if (own) WaitPumpSemaphore(own, kPumpSliceMs);
      else ::usleep(kPumpSliceMs * 1000);
      if (stopping_) break;
      LockGuard guard(*l_.Table->lock);
      l_.End->SweepDeadProcesses(false);
      // What this process sent and was read, or went with a closed
      // connection, is let go without waiting for its next send.
      l_.Data->Buffer_Free(0, false, false);
      l_.Data->DropOrphanViews();
      RefreshAllLocked();
    }
  }).detach();
}

}  // namespace xqel::sockets
