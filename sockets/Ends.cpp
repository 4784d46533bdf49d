#include "sockets/Ends.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "sockets/DataPath.h"
#include "sockets/Numbers.h"
#include "sockets/Passthrough.h"
#include "sockets/Readiness.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

constexpr int kSweepEveryMs = 500;

// Calls remove with the name (as shm_open takes it) of every object in
// /dev/shm whose name is ObjectName(prefix) followed by more.
void ForEachObject(const std::string& prefix, const std::function<void(const std::string&)>& remove) {
  const std::string stem = ObjectName(prefix).substr(1);
  DIR* dir = ::opendir("/dev/shm");
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0) names.push_back("/" + name);
  }
  ::closedir(dir);
  for (const auto& name : names) remove(name);
}

// Whether the text is the name of a send's buffer (MakeUniqueName).
bool IsBufferName(std::string_view name) {
  if (name.size() != 33 || name[0] < 'A' || name[0] > 'Z') return false;
  return name.find_first_not_of("0123456789ABCDEF", 1) == std::string_view::npos;
}

void DropEpollsOf(Descriptor& d, int number) {
  d.Epolls.erase(std::remove_if(d.Epolls.begin(), d.Epolls.end(), [&](const auto& e) { return e.Number == number; }),
                 d.Epolls.end());
}

std::string BufferName(const TBuffersRecord& slot) { return std::string(slot.Name, strnlen(slot.Name, kBufferNameSize)); }

}  // namespace

EmulationResult Ends::CloseSocket(int number, int fd, bool fullClose, int how) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  if (fullClose) {
    if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(number) + " FullClose: true" + p.DumpIf(8));
    LockGuard guard(*p.lock);
    if (IsEmulatedDescriptor(number)) ReleaseLocked(number);
    System().close(number);
    if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket finished");
    return Ok(0);
  }
  if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(fd) + " FullClose: false" + p.DumpIf(8));
  if (how != SHUT_RD && how != SHUT_WR && how != SHUT_RDWR) return Fail(EINVAL);
  LockGuard guard(*p.lock);
  p.registry.erase(Tid());
  const int index = p.Own(fd);
  const bool listening = index >= 0 && t.Sockets_GetField(index, kFieldListening);
  if (how == SHUT_WR || how == SHUT_RDWR) {
    if (index >= 0 && !t.Sockets_GetField(index, kFieldUdp)) {
      t.Sockets_SetField(index, kFieldSendShut, 1);
      SignalOtherEnd(index, kFieldPeerEnded);
    }
  }
  if (how != SHUT_WR) {
    if (index >= 0 && !listening) {
      // Receives end with the end of the data once what waits is read; one
      // that waits now wakes to find that.
      t.Sockets_SetField(index, kFieldRecvShut, 1);
      l_.Events->GuardedEvent_Poke(fd);
    } else {
      l_.Events->GuardedEvent_CloseSocket(fd);
    }
  }
  l_.Ready->RefreshLocked(fd);
  l_.Events->ReleaseUnusedEvents();
  if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket finished");
  return Ok(0);
}

EmulationResult Ends::Duplicate(int fd, int minimum, bool closeOnExec) {
  ProcessTables& p = *l_.Table;
  LockGuard guard(*p.lock);
  if (!p.fds.count(fd)) return NotHandled();
  const int copy = System().fcntl(fd, closeOnExec ? F_DUPFD_CLOEXEC : F_DUPFD, minimum);
  if (copy < 0) return Fail(errno);
  if (copy >= kMaxDescriptors) {
    System().close(copy);
    return Fail(EMFILE);
  }
  AddCopyLocked(fd, copy);
  return Ok(copy);
}

EmulationResult Ends::DuplicateOnto(int fd, int target, int flags, bool isDup3) {
  ProcessTables& p = *l_.Table;
  // A copy the emulation could not mark would be a bare eventfd.
  if (target >= kMaxDescriptors) return Fail(EBADF);
  LockGuard guard(*p.lock);
  // A failing call changes nothing: the target keeps its socket.
  if (isDup3 && (flags & ~O_CLOEXEC) != 0) return Fail(EINVAL);
  if (System().fcntl(fd, F_GETFD) < 0) return Fail(errno);
  if (IsEmulatedDescriptor(target)) ReleaseLocked(target);
  const int r = isDup3 ? System().dup3(fd, target, flags) : System().dup2(fd, target);
  if (r < 0) return Fail(errno);
  if (IsEmulatedDescriptor(fd) && p.fds.count(CanonicalNumber(fd))) AddCopyLocked(CanonicalNumber(fd), target);
  return Ok(r);
}

void Ends::ReleaseDescriptors(unsigned first, unsigned last) {
  ProcessTables& p = *l_.Table;
  LockGuard guard(*p.lock);
  std::set<int> numbers;
  auto take = [&](int n) {
    if (n >= 0 && static_cast<unsigned>(n) >= first && static_cast<unsigned>(n) <= last) numbers.insert(n);
  };
  for (const auto& [fd, d] : p.fds) take(fd);
  for (const auto& [fd, copies] : p.copies)
    for (int c : copies) take(c);
  for (int n : numbers)
    if (IsEmulatedDescriptor(n)) ReleaseLocked(n);
}

void Ends::ForgetStale(int fd) {
  if (IsEmulatedDescriptor(fd)) ReleaseLocked(fd);
}

void Ends::AddCopyLocked(int fd, int copy) {
  l_.Table->copies[fd].insert(copy);
  SetCanonicalNumber(copy, fd);
  MarkEmulated(copy, true);
}

// The number stops naming its socket (the caller closes or reuses it). A
// copy just goes; the socket's own number hands the record over to one of
// its copies; the last number closes the emulated socket.
void Ends::ReleaseLocked(int number) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  const int fd = CanonicalNumber(number);
  auto copies = p.copies.find(fd);
  auto info = p.fds.find(fd);
  if (number != fd) {
    if (copies != p.copies.end()) {
      copies->second.erase(number);
      if (copies->second.empty()) p.copies.erase(copies);
    }
    if (info != p.fds.end()) DropEpollsOf(info->second, number);
    SetCanonicalNumber(number, -1);
    MarkEmulated(number, false);
    return;
  }
  if (copies != p.copies.end()) {
    std::set<int> rest = std::move(copies->second);
    p.copies.erase(copies);
    const int heir = *rest.begin();
    rest.erase(rest.begin());
    SetCanonicalNumber(heir, -1);
    for (int c : rest) SetCanonicalNumber(c, heir);
    if (!rest.empty()) p.copies[heir] = std::move(rest);
    for (int index = p.Own(fd); index >= 0; index = p.Own(fd)) t.Sockets_SetField(index, kSockSocket, heir);
    if (info != p.fds.end()) {
      auto node = p.fds.extract(info);
      node.key() = heir;
      DropEpollsOf(node.mapped(), fd);
      p.fds.insert(std::move(node));
    }
    // Waits on the closed number end, as a close of it does.
    l_.Events->GuardedEvent_CloseSocket(fd);
    MarkEmulated(fd, false);
    if (TraceOn(13))
      TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(fd) + " handed over to " + std::to_string(heir));
    return;
  }
  MarkEmulated(fd, false);
  for (int index = p.Own(fd); index >= 0; index = p.Own(fd)) {
    const int local = t.Sockets_GetField(index, kSockLocalPort);
    NotifyOtherEnd(index);
    t.Sockets_RemoveRecord(index);
    l_.Data->Buffer_Free(local, true, false);
  }
  p.registry.erase(Tid());
  l_.Events->GuardedEvent_CloseSocket(fd);
  l_.Events->ReleaseUnusedEvents();
  p.fds.erase(fd);
}

void Ends::Cleanup() {
  ProcessTables& p = *l_.Table;
  if (!p.managed) return;
  l_.Ready->Stop();
  SharedTables& t = p.T();
  LockGuard guard(*p.lock);
  if (TraceOn(8)) TraceWrite("GlobalObject.Cleanup" + p.Dump());
  for (int index = t.Sockets_IndexOfSocket(p.pid, 0); index >= 0; index = t.Sockets_IndexOfSocket(p.pid, 0)) {
    const int fd = t.Sockets_GetField(index, kSockSocket);
    MarkEmulated(fd, false);
    NotifyOtherEnd(index);
    t.Sockets_RemoveRecord(index);
  }
  for (const auto& [fd, copies] : p.copies)
    for (int c : copies) MarkEmulated(c, false);
  // Data the peer has not read yet stays for it (the sweep drops this
  // process's reference to it later), as the system's TCP delivers what was
  // sent before an exit.
  l_.Data->Buffer_Free(0, false, false);
  // The semaphores stay mapped: other threads (the readiness thread, a
  // blocked receive) may still wait on them while the process ends.
  if (l_.Ready->PumpStarted()) SharedSemaphore::Remove(Waits::WakeName(p.pid));
  // The names this process alone used go with it; the last process of the
  // group takes the group's with it.
  SweepDeadProcesses(true);
  l_.Events->ReleaseUnusedEvents();
  if (t.Sockets().Header.Count == 0) RemoveGroupObjects();
  if (TraceOn(8)) TraceWrite("GlobalObject.Cleanup finished");
}

// No socket of any process is left: the buffers nobody can read any more,
// the group's named events and the buffers no table row names go.
void Ends::RemoveGroupObjects() {
  SharedTables& t = l_.Table->T();
  auto& b = t.Buffers();
  for (int i = 0; i < b.Header.Count; ++i) ::shm_unlink(ObjectName(BufferName(b.Slot[i])).c_str());
  while (b.Header.Count > 0) t.Buffers_RemoveRecord(b.Header.Count - 1);
  // No socket is left anywhere, so no wait can be on an event: those of every
  // group go, whichever group tag a process of it had read.
  ForEachObject("__WS2_32_Event__", [](const std::string& name) { ::shm_unlink(name.c_str()); });
  const std::string wake = ObjectName(Waits::WakeName(0));
  ForEachObject("__WS2_32_Wake_", [&](const std::string& name) {
    const int pid = std::atoi(name.c_str() + wake.size() - 1);
    if (!ProcessAlive(pid)) ::shm_unlink(name.c_str());
  });
  SweepUnnamedBuffers();
}

// Buffers whose row is gone (their sender died before it could let them go)
// are removed; a sender makes its buffer and its row under the table lock,
// so under it every buffer without a row is such a one.
void Ends::SweepUnnamedBuffers() {
  std::set<std::string> named;
  const auto& b = l_.Table->T().Buffers();
  for (int i = 0; i < b.Header.Count; ++i) named.insert(ObjectName(BufferName(b.Slot[i])));
  const std::size_t stem = ObjectName("").size();
  ForEachObject("", [&](const std::string& name) {
    if (IsBufferName(std::string_view(name).substr(stem)) && !named.count(name)) ::shm_unlink(name.c_str());
  });
}

// The other end of a connection learns that this end is gone (closed, or its
// process ended). As with the system's TCP, the close resets the connection
// only when data sent to this end lies unread; otherwise the other end reads
// the end of the data (0). Either way it can send no more, and what was sent
// to this end and not read is dropped at once.
void Ends::NotifyOtherEnd(int index) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  const int local = t.Sockets_GetField(index, kSockLocalPort);
  const int peer = t.Sockets_GetField(index, kSockPeerPort);
  if (local == 0 || peer == 0 || t.Sockets_GetField(index, kFieldUdp)) return;
  const bool unread = t.Buffers_HasData(peer, local);
  l_.Data->DropBuffers(peer, local);
  const int other = t.Sockets_IndexOfPorts(local, peer);
  if (other >= 0) t.Sockets_SetField(other, kFieldPeerGone, 1);
  SignalOtherEnd(index, unread ? kFieldPeerClosed : kFieldPeerEnded);
  // A sender of the other end that waits for room wakes and fails.
  const std::string n = p.EventName(peer, local, 0, 3);
  if (l_.Events->HasWaiter(n)) l_.Events->Fire(n);
}

void Ends::SignalOtherEnd(int index, int flag) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  const int local = t.Sockets_GetField(index, kSockLocalPort);
  const int peer = t.Sockets_GetField(index, kSockPeerPort);
  if (local == 0 || peer == 0 || t.Sockets_GetField(index, kFieldUdp)) return;
  const int other = t.Sockets_IndexOfPorts(local, peer);
  if (other < 0) return;
  if (flag == kFieldPeerClosed) t.Sockets_SetField(other, kFieldListening, 0);
  t.Sockets_SetField(other, flag, 1);
  const std::string n = p.EventName(local, peer, 0, 2);
  if (l_.Events->HasWaiter(n) && !t.Buffers_HasData(local, peer)) {
    if (TraceOn(11))
      TraceWrite("GlobalObject.CloseSocket FIRE Socket: " + std::to_string(index) + ". Firing Receive-Event: " + n);
    l_.Events->Fire(n);
  }
  l_.Ready->Wake(t.Sockets_GetField(other, kSockOwnerPid));
}

void Ends::SweepDeadProcesses(bool force) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  const std::int64_t now = NowMs();
  if (!force && now - lastSweep_ < kSweepEveryMs) return;
  lastSweep_ = now;
  std::map<int, bool> alive;
  auto isAlive = [&](int pid) {
    if (pid == 0 || pid == p.pid) return true;
    auto it = alive.find(pid);
    if (it != alive.end()) return it->second;
    return alive[pid] = ProcessAlive(pid);
  };
  for (int i = 0; i < t.Sockets().Header.Count;) {
    const int owner = t.Sockets_GetField(i, kSockOwnerPid);
    if (isAlive(owner)) {
      ++i;
      continue;
    }
    NotifyOtherEnd(i);
    t.Sockets_RemoveRecord(i);
  }
  auto& b = t.Buffers();
  for (int i = 0; i < b.Header.Count;) {
    auto& slot = b.Slot[i];
    auto& f = slot.Field;
    const std::string name = BufferName(slot);
    // Data of a dead sender stays until its receiver has read it.
    const bool unopened = f[kBufReceiverPid] == 0 && f[kBufBytesLeft] != 0 && t.PortInUse(f[kBufDestinationPort]);
    if (f[kBufSenderPid] != 0 && !isAlive(f[kBufSenderPid]) && !unopened) {
      SharedMapping::DropReference(name);
      f[kBufSenderPid] = f[kBufSenderView] = f[kBufSenderMapping] = 0;
    }
    if (f[kBufReceiverPid] != 0 && !isAlive(f[kBufReceiverPid])) {
      SharedMapping::DropReference(name);
      f[kBufReceiverPid] = f[kBufReceiverView] = f[kBufReceiverMapping] = 0;
      f[kBufDestinationPort] = f[kBufBytesLeft] = 0;
    }
    if (f[kBufSenderPid] == 0 && f[kBufReceiverPid] == 0 &&
        (f[kBufBytesLeft] == 0 || !t.PortInUse(f[kBufDestinationPort]))) {
      t.Buffers_RemoveRecord(i);
      continue;
    }
    ++i;
  }
  auto& e = t.EventData();
  for (int i = 0; i < kSlots; ++i) {
    auto& f = e.Slot[i].Field;
    if (f[kEdId] != 0 && !isAlive(f[kEdPid])) {
      t.AtomDeleteOneByValue(f[kEdAtom]);
      t.EventData_ClearRecord(i);
    }
  }
  bool anyDead = false;
  for (const auto& [pid, isLive] : alive)
    if (!isLive) {
      l_.Events->ForgetWake(pid);
      anyDead = true;
    }
  if (anyDead) SweepUnnamedBuffers();
}

}  // namespace xqel::sockets
