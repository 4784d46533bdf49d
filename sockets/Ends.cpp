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

#include "sockets/Connecting.h"
#include "sockets/DataPath.h"
#include "sockets/Numbers.h"
#include "sockets/Passthrough.h"
#include "sockets/Readiness.h"
#include "sockets/Streams.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

constexpr int kSweepEveryMs = 500;
constexpr int kCleanupWaitMs = 1000;

// The names (as shm_open takes them) of this runtime's objects in /dev/shm:
// read without the table lock, as a directory of many names takes a while.
std::vector<std::string> ListObjects() {
  const std::string stem = ObjectName("").substr(1);
  std::vector<std::string> names;
  DIR* dir = ::opendir("/dev/shm");
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0) names.push_back("/" + name);
  }
  ::closedir(dir);
  return names;
}

// Calls remove with each of the objects listed whose name is
// ObjectName(prefix) followed by more.
void ForEachObject(const std::vector<std::string>& objects, const std::string& prefix,
                   const std::function<void(const std::string&)>& remove) {
  const std::string stem = ObjectName(prefix);
  for (const auto& name : objects)
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0) remove(name);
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

}  // namespace

EmulationResult Ends::CloseSocket(int number, int fd, bool fullClose, int how) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  if (fullClose) {
    if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(number) + " FullClose: true" + p.DumpIf(8));
    // A connection's close is told through the connection itself: the
    // socket's own number, with no copies, goes at once and tells the other
    // end; its records follow the next time this process has the table
    // lock, so the close waits for no holder of it (a program stopped in a
    // debugger, or a crowd of others). Any other close does so when the
    // lock is held for longer than a moment.
    if (p.StreamOf(CanonicalNumber(number))) {
      std::lock_guard local(p.local);
      if (CloseWithoutTable(number)) {
        if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket finished");
        return Ok(0);
      }
    }
    {
      TableGuard tried(p, MonotonicMs() + kBriefLockMs, true);
      if (!tried.Held() && CloseWithoutTable(number)) {
        if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket finished");
        return Ok(0);
      }
    }
    TableGuard guard(p);
    if (IsEmulatedDescriptor(number)) ReleaseLocked(number);
    System().close(number);
    if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket finished");
    return Ok(0);
  }
  if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(fd) + " FullClose: false" + p.DumpIf(8));
  if (how != SHUT_RD && how != SHUT_WR && how != SHUT_RDWR) return Fail(EINVAL);
  // A connection's shutdown is told through the connection itself, so it
  // does not wait for a holder of the table lock (a program stopped in a
  // debugger): its record's flags follow once this process has the lock.
  if (const std::shared_ptr<Stream> conn = p.StreamOf(fd)) {
    TableGuard tried(p, MonotonicMs() + kBriefLockMs, true);
    if (!tried.Held()) {
      p.registry.erase(Tid());
      if (how != SHUT_RD) l_.Stream->ShutSending(*conn);
      if (how != SHUT_WR) l_.Stream->ShutReceiving(*conn), l_.Events->GuardedEvent_Poke(fd);
      p.Defer([this, fd, how, number = conn->Number](SharedTables& tables) {
        const int index = l_.Table->Own(fd);
        if (index < 0 || static_cast<std::uint32_t>(tables.Sockets_GetField(index, kSockEvent)) != number) return;
        if (how != SHUT_RD) tables.Sockets_SetField(index, kFieldSendShut, 1), SignalOtherEnd(index, kFieldPeerEnded);
        if (how != SHUT_WR) tables.Sockets_SetField(index, kFieldRecvShut, 1);
      });
      l_.Ready->RefreshLocked(fd, false);
      if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket finished");
      return Ok(0);
    }
  }
  TableGuard guard(p);
  p.registry.erase(Tid());
  const int index = p.Own(fd);
  const bool listening = index >= 0 && t.Sockets_GetField(index, kFieldListening);
  const std::shared_ptr<Stream> conn = p.StreamOf(fd);
  if (how == SHUT_WR || how == SHUT_RDWR) {
    if (index >= 0 && !t.Sockets_GetField(index, kFieldUdp)) {
      t.Sockets_SetField(index, kFieldSendShut, 1);
      SignalOtherEnd(index, kFieldPeerEnded);
      if (conn) l_.Stream->ShutSending(*conn);
    }
  }
  if (how != SHUT_WR) {
    if (index >= 0 && !listening) {
      // Receives end with the end of the data once what waits is read; one
      // that waits now wakes to find that.
      t.Sockets_SetField(index, kFieldRecvShut, 1);
      if (conn) l_.Stream->ShutReceiving(*conn);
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
  TableGuard guard(p);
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
  TableGuard guard(p);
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
  TableGuard guard(p);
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
    p.MoveStream(fd, heir);
    // Waits on the closed number end, as a close of it does.
    l_.Events->GuardedEvent_CloseSocket(fd);
    MarkEmulated(fd, false);
    if (TraceOn(13))
      TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(fd) + " handed over to " + std::to_string(heir));
    return;
  }
  MarkEmulated(fd, false);
  // SO_LINGER on with no time: the close resets the connection.
  bool reset = info != p.fds.end() && info->second.Linger.l_onoff && info->second.Linger.l_linger == 0;
  // The socket's own waits end first, so that none of them takes the other
  // end's answer to this close for its own.
  const std::shared_ptr<Stream> conn = p.StreamOf(fd);
  p.registry.erase(Tid());
  p.SetStream(fd, nullptr);
  l_.Events->GuardedEvent_CloseSocket(fd);
  // The connection hears of the end, also when the socket's record went
  // (taken for a dead process's).
  if (conn) {
    reset = reset || l_.Stream->Unread(*conn);
    l_.Stream->Close(*conn, reset);
  }
  bool recorded = false;
  for (int index = p.Own(fd); index >= 0; index = p.Own(fd)) {
    const auto connection = static_cast<std::uint32_t>(t.Sockets_GetField(index, kSockEvent));
    NotifyOtherEnd(index, reset, conn ? (reset ? Told::Reset : Told::Ended) : Told::Not);
    t.Sockets_RemoveRecord(index);
    ForgetConnection(connection);
    recorded = true;
  }
  if (conn && !recorded) ForgetConnection(conn->Number);
  l_.Events->ReleaseUnusedEvents();
  if (info != p.fds.end()) l_.Data->LetGoOfWindows(info->second), ReleaseSystemPort(info->second);
  p.fds.erase(fd);
}

// With the process's own lock held (not the table's): false when the close
// needs the tables now (a copy, a datagram socket's windows).
bool Ends::CloseWithoutTable(int number) {
  ProcessTables& p = *l_.Table;
  if (!IsEmulatedDescriptor(number) || CanonicalNumber(number) != number || p.copies.count(number)) return false;
  auto info = p.fds.find(number);
  if (info == p.fds.end() || info->second.Udp) return false;
  const int fd = number;
  MarkEmulated(fd, false);
  bool reset = info->second.Linger.l_onoff && info->second.Linger.l_linger == 0;
  // The socket's own waits end first, so that none of them takes the other
  // end's answer to this close for its own; then the connection hears of it.
  const std::shared_ptr<Stream> conn = p.StreamOf(fd);
  p.registry.erase(Tid());
  p.SetStream(fd, nullptr);
  l_.Events->GuardedEvent_CloseSocket(fd);
  std::uint32_t connection = 0;
  if (conn) {
    reset = reset || l_.Stream->Unread(*conn);
    l_.Stream->Close(*conn, reset);
    connection = conn->Number;
  }
  ReleaseSystemPort(info->second);
  p.fds.erase(fd);
  System().close(fd);
  // Deferred work runs in order before anything else the process does with
  // the tables, so the records are still this socket's, not those of a
  // later one under the same number.
  p.Defer([this, fd, reset, connection](SharedTables& t) {
    ProcessTables& tables = *l_.Table;
    for (int index = tables.Own(fd); index >= 0; index = tables.Own(fd)) {
      NotifyOtherEnd(index, reset, connection != 0 ? (reset ? Told::Reset : Told::Ended) : Told::Not);
      t.Sockets_RemoveRecord(index);
    }
    ForgetConnection(connection);
    l_.Events->ReleaseUnusedEvents();
  });
  return true;
}

void Ends::Cleanup() {
  ProcessTables& p = *l_.Table;
  if (!p.managed) return;
  l_.Ready->Stop();
  SharedTables& t = p.T();
  // A process that ends while another holds the lock for long (stopped in
  // a debugger) does not wait for it: its records go by the sweep, as a
  // killed process's do.
  TableGuard guard(p, MonotonicMs() + kCleanupWaitMs);
  if (!guard.Held()) return;
  if (TraceOn(8)) TraceWrite("GlobalObject.Cleanup" + p.Dump());
  // Those of earlier images (sockets an exec left open here) end with the
  // process as well.
  for (int index = t.Sockets_IndexOfSocket(p.pid, 0); index >= 0; index = t.Sockets_IndexOfSocket(p.pid, 0)) {
    const int fd = t.Sockets_GetField(index, kSockSocket);
    const auto number = static_cast<std::uint32_t>(t.Sockets_GetField(index, kSockEvent));
    const bool mine = p.Mine(index);
    if (mine) MarkEmulated(fd, false);
    auto info = mine ? p.fds.find(fd) : p.fds.end();
    NotifyOtherEnd(index, info != p.fds.end() && info->second.Linger.l_onoff && info->second.Linger.l_linger == 0);
    t.Sockets_RemoveRecord(index);
    ForgetConnection(number);
  }
  for (const auto& [fd, copies] : p.copies)
    for (int c : copies) MarkEmulated(c, false);
  // Data the peer has not read yet stays for it (its window goes over to the
  // reader), as the system's TCP delivers what was sent before an exit.
  for (auto& [fd, d] : p.fds) l_.Data->LetGoOfWindows(d);
  l_.Stream->LetGoOfPool();
  t.Processes_Remove(p.pid);
  p.self = nullptr;
  // The names this process alone used go with it; the last process of the
  // group takes the group's with it, also what killed ones left. While
  // another of the group runs, the sweep keeps its pace: a crowd of
  // processes that end together holds nobody up.
  bool othersRun = false;
  for (int i = 0; i < t.Sockets().Header.Count && !othersRun; ++i)
    othersRun = p.Alive(t.Sockets_GetField(i, kSockOwnerPid));
  SweepDeadProcesses(!othersRun);
  l_.Events->ReleaseUnusedEvents();
  // The objects in /dev/shm are listed without the lock, then judged with
  // it again: the last process takes the group's, any other what the sweep
  // left.
  if (t.Sockets().Header.Count == 0 || objectsLeft_.load()) {
    guard.Release();
    const std::vector<std::string> objects = ListObjects();
    if (!guard.Retake(MonotonicMs() + kCleanupWaitMs)) return;
    if (t.Sockets().Header.Count == 0) {
      RemoveGroupObjects(objects);
    } else if (objectsLeft_.exchange(false)) {
      SweepUnnamedBuffers(objects, true);
      SweepUnusedEvents(objects);
      SweepUnusedStreams(objects);
    }
  }
  if (TraceOn(8)) TraceWrite("GlobalObject.Cleanup finished");
}

void Ends::SweepObjects() {
  if (!objectsLeft_.exchange(false)) return;
  const std::vector<std::string> objects = ListObjects();
  TableGuard guard(*l_.Table, MonotonicMs() + kBriefLockMs);
  if (!guard.Held()) {
    objectsLeft_ = true;
    return;
  }
  SweepUnnamedBuffers(objects, true);
  SweepUnusedEvents(objects);
  SweepUnusedStreams(objects);
}

// No socket of any process is left: the buffers nobody can read any more,
// the group's named events and the buffers no table row names go.
void Ends::RemoveGroupObjects(const std::vector<std::string>& objects) {
  SharedTables& t = l_.Table->T();
  auto& b = t.Buffers();
  for (int i = 0; i < b.Header.Count; ++i) ::shm_unlink(ObjectName(BufferNameOf(b.Slot[i])).c_str());
  while (b.Header.Count > 0) t.Buffers_RemoveRecord(b.Header.Count - 1);
  // No socket is left anywhere, so no wait can be on an event: those of every
  // group go, whichever group tag a process of it had read; no connection is
  // left either.
  ForEachObject(objects, "__WS2_32_Event__", [](const std::string& name) { ::shm_unlink(name.c_str()); });
  ForEachObject(objects, "__WS2_32_Stream_", [](const std::string& name) { ::shm_unlink(name.c_str()); });
  SweepUnnamedBuffers(objects, false);
}

void Ends::ForgetConnection(std::uint32_t number) {
  if (number == 0) return;
  SharedTables& t = l_.Table->T();
  const auto& s = t.Sockets();
  for (int i = 0; i < s.Header.Count; ++i)
    if (static_cast<std::uint32_t>(s.Slot[i].Field[kSockEvent]) == number && !(s.Slot[i].Field[kSockFlags] & kFlagUdp))
      return;
  // A connect request still waiting for its accept keeps the connection's
  // data for the accepted socket.
  const auto& e = t.EventData();
  for (int i = 0; i < kSlots; ++i)
    if (static_cast<std::uint32_t>(e.Slot[i].Field[kEdId]) == number) return;
  l_.Stream->Remove(number);
}

// Connections neither end nor a connect request names any more: their ends
// were processes that ended without closing them.
void Ends::SweepUnusedStreams(const std::vector<std::string>& objects) {
  SharedTables& t = l_.Table->T();
  std::set<std::string> named;
  const auto& s = t.Sockets();
  for (int i = 0; i < s.Header.Count; ++i)
    if (const int number = s.Slot[i].Field[kSockEvent]; number != 0 && !(s.Slot[i].Field[kSockFlags] & kFlagUdp))
      named.insert(ObjectName(l_.Stream->Name(static_cast<std::uint32_t>(number))));
  const auto& e = t.EventData();
  for (int i = 0; i < kSlots; ++i)
    if (const int id = e.Slot[i].Field[kEdId]; id != 0)
      named.insert(ObjectName(l_.Stream->Name(static_cast<std::uint32_t>(id))));
  const std::size_t stem = ObjectName("").size();
  ForEachObject(objects, "__WS2_32_Stream_", [&](const std::string& name) {
    // A free segment of a running process's pool stays for its next connection.
    if (!named.count(name) && !l_.Stream->KeptInPool(name.substr(stem))) ::shm_unlink(name.c_str());
  });
}

// Windows no row names whose sender has ended (or, with no socket left
// anywhere, every one) are removed: a window is made and named under the
// table lock, so under it only a live sender keeps one without a row.
void Ends::SweepUnnamedBuffers(const std::vector<std::string>& objects, bool onlyOfEnded) {
  std::set<std::string> named;
  const auto& b = l_.Table->T().Buffers();
  for (int i = 0; i < b.Header.Count; ++i) named.insert(ObjectName(BufferNameOf(b.Slot[i])));
  const std::size_t stem = ObjectName("").size();
  ForEachObject(objects, "", [&](const std::string& name) {
    const std::string_view bare = std::string_view(name).substr(stem);
    if (!IsBufferName(bare) || named.count(name)) return;
    if (onlyOfEnded && ProcessAlive(SharedMapping::CreatorOf(bare))) return;
    ::shm_unlink(name.c_str());
  });
}

// The named events whose ports no socket uses any more: nobody can wait on
// them again. What a process that ended without its clean-up (killed, or
// ended by _exit) left goes this way.
void Ends::SweepUnusedEvents(const std::vector<std::string>& objects) {
  SharedTables& t = l_.Table->T();
  const std::size_t stem = ObjectName("").size();
  ForEachObject(objects, "__WS2_32_Event__", [&](const std::string& name) {
    EventNameParts parts;
    if (!ParseEventName(std::string_view(name).substr(stem), parts)) return;
    const int p1 = parts.Port1, p2 = parts.Port2;
    if ((p1 != 0 && !t.PortInUse(p1)) || (p2 != 0 && !t.PortInUse(p2))) ::shm_unlink(name.c_str());
  });
}

// The other end of a connection learns that this end is gone (closed, or its
// process ended). As with the system's TCP, the close resets the connection
// only when data sent to this end lies unread; otherwise the other end reads
// the end of the data (0). Either way it can send no more, and what was sent
// to this end and not read is dropped at once (with the connection's
// segment: a stream's data never goes through the buffers table).
void Ends::NotifyOtherEnd(int index, bool reset, Told told) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  const int local = t.Sockets_GetField(index, kSockLocalPort);
  const int peer = t.Sockets_GetField(index, kSockPeerPort);
  if (t.Sockets_GetField(index, kFieldListening) && !t.Sockets_GetField(index, kFieldUdp)) ResetBacklog(local);
  if (local == 0 || peer == 0 || t.Sockets_GetField(index, kFieldUdp)) return;
  // The connection hears of the end first: the other end reads it (or the
  // reset) without the table. A close made without the table has told it.
  bool resets = told == Told::Reset;
  if (told == Told::Not) {
    std::shared_ptr<Stream> conn;
    if (p.Mine(index)) conn = p.StreamOf(t.Sockets_GetField(index, kSockSocket));
    if (const int number = t.Sockets_GetField(index, kSockEvent); !conn && number != 0)
      conn = l_.Stream->Open(static_cast<std::uint32_t>(number), local, false);
    resets = reset || (conn && l_.Stream->Unread(*conn));
    if (conn) l_.Stream->Close(*conn, resets);
  }
  const int other = t.Sockets_IndexOfPorts(local, peer);
  if (other < 0) return;
  t.Sockets_SetField(other, kFieldPeerGone, 1);
  TellOther(other, resets ? kFieldPeerClosed : kFieldPeerEnded);
}

void Ends::ResetBacklog(int port) {
  if (port == 0) return;
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  const int atom = t.AtomFind(p.EventName(0, port, 0, 0));
  if (atom == 0) return;
  auto& e = t.EventData();
  for (int i = 0; i < kSlots; ++i) {
    const auto& f = e.Slot[i].Field;
    if (f[kEdId] == 0 || f[kEdAtom] != atom) continue;
    const auto number = static_cast<std::uint32_t>(f[kEdId]);
    const int connector = f[kEdPid];
    t.AtomDeleteOneByValue(atom);
    t.EventData_ClearRecord(i);
    // As the listener's end of the connection, that end resets it.
    if (const auto conn = l_.Stream->Open(number, port, false)) l_.Stream->Close(*conn, true);
    ForgetConnection(number);
    l_.Ready->Wake(connector);
  }
}

void Ends::CloseEarlierImages(bool atStart) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  bool left = false, closed = false;
  for (int i = 0; i < t.Sockets().Header.Count;) {
    const auto& f = t.Sockets().Slot[i].Field;
    if (f[kSockOwnerPid] != p.pid || f[kSockImage] == p.image) {
      ++i;
      continue;
    }
    // A number the exec left open holds its socket, as TCP's stays open
    // while a descriptor of it is; this image cannot use it (the number is
    // inherited, its calls fail in words) and lets it go with the number.
    const int number = f[kSockSocket];
    if (atStart && IsEventDescriptor(number)) SetInheritedDescriptor(number, true);
    if (IsInheritedDescriptor(number)) {
      left = true;
      ++i;
      continue;
    }
    const auto connection = static_cast<std::uint32_t>(f[kSockEvent]);
    NotifyOtherEnd(i, false);
    t.Sockets_RemoveRecord(i);
    ForgetConnection(connection);
    closed = true;
  }
  if (atStart) {
    // What the earlier image had in flight is put away as a dead process's
    // is; its threads are gone, none of them polls.
    PutAwayRowsOf([&p](int pid) { return pid == p.pid; });
    if (ProcessRecord* r = t.Processes_Find(p.pid, false)) r->Pollers.store(0);
  }
  p.earlierImages = left;
  if (closed) objectsLeft_ = true;
}

void Ends::SignalOtherEnd(int index, int flag) {
  SharedTables& t = l_.Table->T();
  const int local = t.Sockets_GetField(index, kSockLocalPort);
  const int peer = t.Sockets_GetField(index, kSockPeerPort);
  if (local == 0 || peer == 0 || t.Sockets_GetField(index, kFieldUdp)) return;
  if (const int other = t.Sockets_IndexOfPorts(local, peer); other >= 0) TellOther(other, flag);
}

void Ends::TellOther(int other, int flag) {
  SharedTables& t = l_.Table->T();
  if (flag == kFieldPeerClosed) t.Sockets_SetField(other, kFieldListening, 0);
  t.Sockets_SetField(other, flag, 1);
  // Its receives wait on the connection's own word, which the close moved;
  // a process that polls learns of the end here.
  l_.Ready->Wake(t.Sockets_GetField(other, kSockOwnerPid));
}

void Ends::PutAwayRowsOf(const std::function<bool(int pid)>& gone) {
  SharedTables& t = l_.Table->T();
  auto& b = t.Buffers();
  std::set<std::string> orphaned;
  for (int i = 0; i < b.Header.Count;) {
    auto& f = b.Slot[i].Field;
    // Unread data of a sender that ended stays for its reader, whose window
    // it is now; data for a port no socket has any more goes.
    if (!t.PortInUse(f[kBufDestinationPort])) {
      l_.Data->DropBuffers(f[kBufSenderPort], f[kBufDestinationPort]);
      continue;
    }
    if (f[kBufSenderPid] != 0 && gone(f[kBufSenderPid])) {
      orphaned.insert(BufferNameOf(b.Slot[i]));
      f[kBufSenderPid] = f[kBufSenderView] = f[kBufSenderMapping] = 0;
    }
    if (f[kBufReceiverPid] != 0 && gone(f[kBufReceiverPid])) f[kBufReceiverPid] = f[kBufReceiverView] = 0;
    ++i;
  }
  for (const auto& name : orphaned) l_.Data->OrphanWindow(name);
  // A connect request of a connector that went stays while its listener
  // runs: its connection is in the listener's backlog, as TCP's stays, and
  // the accept takes its data and its end. One whose listener went too is
  // withdrawn.
  auto& e = t.EventData();
  for (int i = 0; i < kSlots; ++i) {
    auto& f = e.Slot[i].Field;
    if (f[kEdId] == 0 || !gone(f[kEdPid])) continue;
    EventNameParts parts;
    const int listener = ParseEventName(t.AtomName(f[kEdAtom]), parts) && parts.Kind == 0
                             ? l_.Table->OwnerOfListener(parts.Port2)
                             : 0;
    if (listener != 0 && !gone(listener)) continue;
    const auto number = static_cast<std::uint32_t>(f[kEdId]);
    t.AtomDeleteOneByValue(f[kEdAtom]);
    t.EventData_ClearRecord(i);
    ForgetConnection(number);
  }
}

void Ends::SweepDeadProcesses(bool force) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  // One process at a time sweeps, and not more often than every half
  // second: many waiting processes would otherwise all look at every pid.
  const std::int64_t now = MonotonicMs();
  std::int64_t last = t.Processes().LastSweepMs.load();
  if (!force && (now - last < kSweepEveryMs || !t.Processes().LastSweepMs.compare_exchange_strong(last, now))) return;
  if (force) t.Processes().LastSweepMs.store(now);
  std::map<int, bool> alive;
  auto isAlive = [&](int pid) {
    if (pid == 0 || pid == p.pid) return true;
    auto it = alive.find(pid);
    if (it != alive.end()) return it->second;
    return alive[pid] = p.Alive(pid);
  };
  for (int i = 0; i < t.Sockets().Header.Count;) {
    const int owner = t.Sockets_GetField(i, kSockOwnerPid);
    if (isAlive(owner)) {
      ++i;
      continue;
    }
    const auto number = static_cast<std::uint32_t>(t.Sockets_GetField(i, kSockEvent));
    NotifyOtherEnd(i, false);
    t.Sockets_RemoveRecord(i);
    ForgetConnection(number);
  }
  PutAwayRowsOf([&](int pid) { return !isAlive(pid); });
  for (auto& r : t.Processes().Slot)
    if (const int pid = r.Pid.load(); pid != 0 && !isAlive(pid)) t.Processes_Remove(pid);
  bool anyDead = false;
  for (const auto& [pid, isLive] : alive) anyDead = anyDead || !isLive;
  if (anyDead) objectsLeft_ = true;
}

}  // namespace xqel::sockets
