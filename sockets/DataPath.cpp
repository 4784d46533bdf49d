#include "sockets/DataPath.h"

#include <arpa/inet.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "sockets/Connecting.h"
#include "sockets/Ends.h"
#include "sockets/Readiness.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

// The buffers that may wait unread for one reader (of one sender, on a
// stream): a tenth of the table, so that readers that fall behind cannot
// take the table from the other sockets of the user.
constexpr int kBufferShare = kSlots / 10;
// The unread buffers of all connections together; beyond it only a
// connection with fewer than kAlwaysRoom buffers in flight sends. What is
// left of the table serves those, whatever the readers that do not read hold.
constexpr int kUnreadBound = kSlots * 6 / 10;
constexpr int kAlwaysRoom = 4;

std::string MakeUniqueName() {
  unsigned char bytes[17] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    auto t = static_cast<std::uint64_t>(NowMs()) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
    std::memcpy(bytes, &t, sizeof t);
  }
  std::string name(1, static_cast<char>('A' + bytes[16] % 26));
  static const char* hex = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    name += hex[bytes[i] >> 4];
    name += hex[bytes[i] & 15];
  }
  return name;
}

}  // namespace

EmulationResult DataPath::Send(int fd, const void* data, std::size_t length, int flags, const sockaddr* dest,
                               socklen_t destLen) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  Waits& w = *l_.Events;
  if (TraceOn(1) && !TraceOn(2) && length > 0) TraceWrite("Send started. Length: " + std::to_string(length));
  if (TraceOn(8)) TraceWrite("GlobalObject.Send Socket: " + std::to_string(fd) + p.DumpIf(8));
  LockGuard guard(*p.lock);
  int index = p.Own(fd);
  if (index < 0) return Ok(0);
  const bool udp = t.Sockets_GetField(index, kFieldUdp);
  int peer = t.Sockets_GetField(index, kSockPeerPort);
  if (udp && dest && destLen >= static_cast<socklen_t>(sizeof(sockaddr_in)) && dest->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(dest);
    if (!IsLoopbackTarget(in)) return l_.Connect->SendExternal(fd, data, length, dest, destLen);
    peer = ntohs(in->sin_port);
  }
  if (peer == 0) return Fail(WSAENOTCONN);
  if (!udp && t.Sockets_GetField(index, kFieldSendShut)) return Fail(WSAESHUTDOWN);
  if (udp && t.Sockets_GetField(index, kSockLocalPort) == 0) p.BindLocked(fd, 0), index = p.Own(fd);
  const int local = t.Sockets_GetField(index, kSockLocalPort);
  if (!udp) {
    // A receiver whose process has ended is found out here rather than by
    // the next sweep, so that sends to it fail soon: looked at once what was
    // sent before lies unread (a live reader mostly keeps up).
    const int receiver = t.Sockets_IndexOfPorts(local, peer);
    if (receiver >= 0 && BuffersInFlight(local, peer, false) > 0 &&
        !ProcessAlive(t.Sockets_GetField(receiver, kSockOwnerPid))) {
      l_.End->SweepDeadProcesses(true);
      index = p.Own(fd);
      if (index < 0) return Ok(0);
    }
    if (const int e = SendRefusal(index)) return Fail(e);
  }
  // An empty datagram is still a datagram; an empty stream send is nothing.
  if (length == 0 && !udp) return Ok(0);
  // A reader that falls behind holds up its own sender only: the buffers in
  // flight to it keep to their share of the table, and the unread data of
  // all connections together stays below the table, so that the other
  // sockets of the user always find room.
  if (!RoomFor(local, peer, udp)) {
    // A datagram there is no room for is dropped, as the system's UDP does.
    if (udp) return Ok(static_cast<long>(length));
    if (!p.fds[fd].Blocking || (flags & MSG_DONTWAIT)) return Fail(WSAEWOULDBLOCK);
    const std::string n = p.EventName(local, peer, 0, 3);
    if (TraceOn(11)) TraceWrite("GlobalObject.Send BLOCKING WAIT for: " + n);
    Waits::WaitEnd end = w.WaitUntil(fd, n, p.fds[fd].SendTimeoutMs, [&] {
      const int i = p.Own(fd);
      return i < 0 || SendRefusal(i) != 0 || RoomFor(local, peer, false);
    });
    if (end == Waits::WaitEnd::TimedOut) return Fail(WSAEWOULDBLOCK);
    if (end != Waits::WaitEnd::Ready) return Fail(WSAENETDOWN);
    index = p.Own(fd);
    if (index < 0) return Ok(0);
    if (const int e = SendRefusal(index)) return Fail(e);
  }
  if (!Buffer_Sender_Create(local, peer, length, data)) {
    // A full table first gives back what ended processes left.
    l_.End->SweepDeadProcesses(true);
    if (!Buffer_Sender_Create(local, peer, length, data)) return Fail(WSAENOBUFS);
  }
  if (udp) {
    for (int i = 0; i < t.Sockets().Header.Count; ++i)
      if (t.Sockets_GetField(i, kSockLocalPort) == peer && t.Sockets_GetField(i, kFieldUdp))
        l_.Ready->Wake(t.Sockets_GetField(i, kSockOwnerPid));
  } else {
    const int receiver = t.Sockets_IndexOfPorts(local, peer);
    if (receiver < 0 || t.Sockets_GetField(receiver, kFieldBlocking)) {
      const std::string n = p.EventName(local, peer, 0, 2);
      if (TraceOn(11)) TraceWrite("GlobalObject.Send BLOCKING FIRE: " + n);
      w.Fire(n);
    } else {
      l_.Ready->GenerateEvent(peer, FD_READ);
    }
    if (receiver >= 0) l_.Ready->Wake(t.Sockets_GetField(receiver, kSockOwnerPid));
  }
  Buffer_Free(local, true, false);
  if (TraceOn(8)) TraceWrite("GlobalObject.Send finished" + p.DumpIf(8));
  return Ok(static_cast<long>(length));
}

EmulationResult DataPath::Receive(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                                  socklen_t* fromLen) {
  ProcessTables& p = *l_.Table;
  // MSG_WAITALL on a blocking stream: receives until the length is had, the
  // data ends, or a wait ends early; what was had is the result.
  if ((flags & MSG_WAITALL) && !(flags & MSG_PEEK) && !(flags & MSG_DONTWAIT) && length > 0) {
    bool stream = false, blocking = false;
    {
      LockGuard guard(*p.lock);
      auto info = p.fds.find(fd);
      stream = info != p.fds.end() && !info->second.Udp;
      blocking = info != p.fds.end() && info->second.Blocking;
    }
    if (stream && blocking) {
      std::size_t had = 0;
      while (had < length) {
        EmulationResult r = ReceiveOnce(fd, static_cast<char*>(buffer) + had, length - had, flags & ~MSG_WAITALL,
                                        had == 0 ? from : nullptr, had == 0 ? fromLen : nullptr);
        if (r.Value < 0) return had > 0 ? Ok(static_cast<long>(had)) : r;
        if (r.Value == 0) break;
        had += static_cast<std::size_t>(r.Value);
      }
      return Ok(static_cast<long>(had));
    }
  }
  return ReceiveOnce(fd, buffer, length, flags & ~MSG_WAITALL, from, fromLen);
}

EmulationResult DataPath::ReceiveOnce(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                                      socklen_t* fromLen) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  Waits& w = *l_.Events;
  if (TraceOn(8)) TraceWrite("GlobalObject.Receive Socket: " + std::to_string(fd) + p.DumpIf(8));
  LockGuard guard(*p.lock);
  int index = p.Own(fd);
  if (index < 0) return Ok(0);
  const bool udp = t.Sockets_GetField(index, kFieldUdp);
  const bool peek = (flags & MSG_PEEK) != 0;
  const bool blocking = p.fds[fd].Blocking && !(flags & MSG_DONTWAIT);
  auto ports = [&](int& local, int& peer) {
    int i = p.Own(fd);
    local = i >= 0 ? t.Sockets_GetField(i, kSockLocalPort) : 0;
    peer = i >= 0 ? t.Sockets_GetField(i, kSockPeerPort) : 0;
  };
  auto hasData = [&] {
    int local, peer;
    ports(local, peer);
    return (udp && peer == 0) ? t.Buffers_HasDataFor(local) : t.Buffers_HasData(peer, local);
  };
  auto flag = [&](int field) {
    int i = p.Own(fd);
    return i >= 0 && t.Sockets_GetField(i, field) != 0;
  };
  // What a receive without data answers now: the end of the data (0) once
  // the peer ended its sending side or closed in order, or this socket's
  // receiving side is shut down; the reset once (then the end), as the
  // system's TCP reports a reset a single time; else nothing yet.
  auto ended = [&](EmulationResult& r) {
    if (p.Own(fd) < 0) {
      r = Ok(0);
      return true;
    }
    if (udp) return false;
    if (flag(kFieldPeerClosed)) {
      const int i = p.Own(fd);
      if (!peek) {
        t.Sockets_SetField(i, kFieldPeerClosed, 0);
        t.Sockets_SetField(i, kFieldPeerEnded, 1);
      }
      r = Fail(WSAECONNRESET);
      return true;
    }
    if (flag(kFieldPeerEnded) || flag(kFieldRecvShut)) {
      r = Ok(0);
      return true;
    }
    return false;
  };
  EmulationResult result;
  for (;;) {
    if (hasData()) {
      const int got = ReadBuffer(fd, udp, flags, buffer, length, from, fromLen);
      if (got >= 0) {
        // A non-blocking peek keeps to the rule of the emulated receive.
        result = (peek && !blocking) ? Fail(WSAEWOULDBLOCK) : Ok(got);
        break;
      }
      continue;
    }
    if (ended(result)) break;
    if (!blocking) {
      result = Fail(WSAEWOULDBLOCK);
      break;
    }
    int local, peer;
    ports(local, peer);
    const std::string n = p.EventName(peer, local, 0, 2);
    if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for: " + n);
    Waits::WaitEnd end = w.WaitUntil(fd, n, p.fds[fd].RecvTimeoutMs, [&] {
      return hasData() ||
             (!udp && p.Own(fd) >= 0 && (flag(kFieldPeerClosed) || flag(kFieldPeerEnded) || flag(kFieldRecvShut))) ||
             p.Own(fd) < 0;
    });
    if (end == Waits::WaitEnd::TimedOut) {
      result = Fail(WSAEWOULDBLOCK);
      break;
    }
    if (end != Waits::WaitEnd::Ready) {
      if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for finished with WSAENETDOWN");
      result = Fail(WSAENETDOWN);
      break;
    }
    if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for finished");
  }
  if (hasData() && p.Own(fd) >= 0) l_.Ready->GenerateEvent(t.Sockets_GetField(p.Own(fd), kSockLocalPort), FD_READ);
  int local, peer;
  ports(local, peer);
  Buffer_Free(local, true, false);
  if (!udp && !peek && result.Value > 0) {
    // A sender that waits for room in its share goes on, and its process
    // looks at whether its socket can be written to again.
    const std::string n = p.EventName(peer, local, 0, 3);
    if (w.HasWaiter(n)) w.Fire(n);
    // Only a connection that held that many can have held its sender up.
    const int sender = t.Sockets_IndexOfPorts(local, peer);
    if (sender >= 0 && BuffersInFlight(peer, local, false) + 1 >= kAlwaysRoom)
      l_.Ready->Wake(t.Sockets_GetField(sender, kSockOwnerPid));
  }
  l_.Ready->RefreshLocked(fd);
  if (TraceOn(1) && !TraceOn(2) && result.Value > 0)
    TraceWrite("Receive finished. Length: " + std::to_string(result.Value));
  if (TraceOn(8)) TraceWrite("GlobalObject.Receive finished" + p.DumpIf(8));
  return result;
}

EmulationResult DataPath::ReadableBytes(int fd) {
  ProcessTables& p = *l_.Table;
  LockGuard guard(*p.lock);
  const int index = p.Own(fd);
  if (index < 0) return Ok(0);
  const int local = p.T().Sockets_GetField(index, kSockLocalPort);
  const int peer = p.T().Sockets_GetField(index, kSockPeerPort);
  const bool any = p.fds[fd].Udp && peer == 0;
  long bytes = 0;
  const auto& t = p.T().Buffers();
  for (int i = 0; i < t.Header.Count; ++i) {
    const auto& f = t.Slot[i].Field;
    if (f[kBufId] != 0 && f[kBufDestinationPort] == local && (any || f[kBufSenderPort] == peer))
      bytes += std::max<std::int32_t>(f[kBufBytesLeft], 0);
  }
  if (TraceOn(13)) TraceWrite("GlobalObject.Sockets_GetReadableBytes finished: Result: " + std::to_string(bytes));
  return Ok(bytes);
}

bool DataPath::Buffer_Sender_Create(int local, int peer, std::size_t length, const void* data) {
  if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Sender_Create PortRemote: " + std::to_string(peer));
  if (length > 0x7FFFFFFF) return false;
  const std::string name = MakeUniqueName();
  auto mapping = SharedMapping::Open(name, std::max<std::size_t>(length, 1));
  if (!mapping) return false;
  SharedTables& t = l_.Table->T();
  const int index = t.Buffers_AddRecord();
  if (index < 0) return false;
  std::memcpy(mapping->Data(), data, length);
  auto& slot = t.Buffers().Slot[index];
  auto& f = slot.Field;
  f[kBufSenderPid] = l_.Table->pid;
  f[kBufSenderView] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(mapping->Data()));
  f[kBufSenderPort] = local;
  f[kBufDestinationPort] = peer;
  f[kBufLength] = static_cast<std::int32_t>(length);
  f[kBufBytesLeft] = length == 0 ? -1 : static_cast<std::int32_t>(length);
  std::memset(slot.Name, 0, kBufferNameSize);
  std::memcpy(slot.Name, name.data(), std::min<std::size_t>(name.size(), kBufferNameSize - 1));
  senderViews_[f[kBufId]] = std::move(mapping);
  if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Sender_Create finished.");
  return true;
}

// The bytes read; -1 when no buffer waits. A datagram of no bytes waits with
// -1 bytes left, so that it is told apart from a buffer read up.
int DataPath::ReadBuffer(int fd, bool udp, int flags, void* buffer, std::size_t length, sockaddr* from,
                         socklen_t* fromLen) {
  ProcessTables& p = *l_.Table;
  const int own = p.Own(fd);
  if (own < 0) return -1;
  const int local = p.T().Sockets_GetField(own, kSockLocalPort);
  const int peer = p.T().Sockets_GetField(own, kSockPeerPort);
  const bool anySender = udp && peer == 0;
  if (TraceOn(14))
    TraceWrite("GlobalObject.Buffer_Receiver_Get Port-Local: " + std::to_string(local) +
               " Port-Remote: " + std::to_string(peer));
  auto& t = p.T().Buffers();
  for (;;) {
    int oldest = -1;
    for (int i = 0; i < t.Header.Count; ++i) {
      const auto& f = t.Slot[i].Field;
      if (f[kBufId] == 0 || f[kBufDestinationPort] != local || f[kBufBytesLeft] == 0) continue;
      if (!anySender && f[kBufSenderPort] != peer) continue;
      if (oldest < 0 || f[kBufId] < t.Slot[oldest].Field[kBufId]) oldest = i;
    }
    if (oldest < 0) return -1;
    auto& slot = t.Slot[oldest];
    auto& f = slot.Field;
    auto it = receiverViews_.find(f[kBufId]);
    if (it == receiverViews_.end()) {
      auto mapping = SharedMapping::OpenExisting(std::string(slot.Name, strnlen(slot.Name, kBufferNameSize)));
      if (!mapping || mapping->Size() < static_cast<std::size_t>(f[kBufLength])) {
        f[kBufBytesLeft] = 0;  // its data is gone with its sender
        continue;
      }
      f[kBufReceiverPid] = p.pid;
      f[kBufReceiverView] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(mapping->Data()));
      it = receiverViews_.emplace(f[kBufId], std::move(mapping)).first;
    }
    const std::size_t left = static_cast<std::size_t>(std::max<std::int32_t>(f[kBufBytesLeft], 0));
    const std::size_t n = std::min(left, length);
    std::memcpy(buffer, it->second->Data() + (f[kBufLength] - left), n);
    if (!(flags & MSG_PEEK)) {
      // A datagram is read whole or its rest is dropped.
      f[kBufBytesLeft] = udp ? 0 : static_cast<std::int32_t>(left - n);
    }
    if (from && fromLen) ProcessTables::FillAddress(from, fromLen, f[kBufSenderPort]);
    if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Receiver_Get finished. Result: " + std::to_string(n));
    return static_cast<int>(n);
  }
}

void DataPath::Buffer_Free(int port, bool byPort, bool forced) {
  if (byPort && port == 0) return;
  if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Free Port: " + std::to_string(port));
  SharedTables& tables = l_.Table->T();
  const int pid = l_.Table->pid;
  auto& t = tables.Buffers();
  for (bool again = true; again;) {
    again = false;
    for (int i = 0; i < t.Header.Count; ++i) {
      auto& f = t.Slot[i].Field;
      const int id = f[kBufId];
      if (f[kBufSenderPid] == pid && senderViews_.count(id)) {
        const bool destInUse = tables.PortInUse(f[kBufDestinationPort]);
        const bool leave = byPort && destInUse && f[kBufSenderPort] != port;
        if (!leave && (forced || !destInUse || f[kBufBytesLeft] == 0)) {
          if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Sender_Free Index: " + std::to_string(i));
          senderViews_.erase(id);
          f[kBufSenderPid] = f[kBufSenderView] = f[kBufSenderMapping] = f[kBufSenderPort] = 0;
        }
      }
      if (f[kBufReceiverPid] == pid && receiverViews_.count(id)) {
        const bool destInUse = tables.PortInUse(f[kBufDestinationPort]);
        const bool skip = byPort && f[kBufDestinationPort] != port && destInUse;
        if (!skip && (forced || !destInUse || f[kBufBytesLeft] == 0)) {
          if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Receiver_Free Index: " + std::to_string(i));
          receiverViews_.erase(id);
          f[kBufReceiverPid] = f[kBufReceiverView] = f[kBufReceiverMapping] = 0;
          f[kBufDestinationPort] = f[kBufBytesLeft] = 0;
        }
      }
      if (f[kBufSenderPid] == 0 && f[kBufReceiverPid] == 0) {
        tables.Buffers_RemoveRecord(i);
        again = true;
        break;
      }
    }
  }
}

// Why a stream socket cannot send: its own sending side is shut down, or the
// other end is gone (reset: ECONNRESET, else EPIPE); 0 when it can.
int DataPath::SendRefusal(int index) const {
  SharedTables& t = l_.Table->T();
  if (t.Sockets_GetField(index, kFieldSendShut)) return WSAESHUTDOWN;
  if (!t.Sockets_GetField(index, kFieldPeerGone)) return 0;
  return t.Sockets_GetField(index, kFieldPeerClosed) ? WSAECONNRESET : WSAESHUTDOWN;
}

// Whether a send on the connection is taken now: below its share, and either
// below the bound of all unread data or with hardly anything of its own in
// flight (so that a conversation always goes on).
bool DataPath::RoomFor(int local, int peer, bool udp) const {
  const int own = BuffersInFlight(local, peer, udp);
  if (own >= kBufferShare) return false;
  return own < kAlwaysRoom || UnreadBuffers() < kUnreadBound;
}

int DataPath::UnreadBuffers() const {
  const auto& t = l_.Table->T().Buffers();
  int n = 0;
  for (int i = 0; i < t.Header.Count; ++i) n += t.Slot[i].Field[kBufId] != 0 && t.Slot[i].Field[kBufBytesLeft] != 0;
  return n;
}

// Unread buffers sent to the port (on a stream: by the sender's port).
int DataPath::BuffersInFlight(int senderPort, int destinationPort, bool anySender) const {
  const auto& t = l_.Table->T().Buffers();
  int n = 0;
  for (int i = 0; i < t.Header.Count; ++i) {
    const auto& f = t.Slot[i].Field;
    n += f[kBufId] != 0 && f[kBufDestinationPort] == destinationPort && f[kBufBytesLeft] != 0 &&
         (anySender || f[kBufSenderPort] == senderPort);
  }
  return n;
}

// The processes that still map one let it go at their next look at the table.
void DataPath::DropBuffers(int senderPort, int destinationPort) {
  auto& b = l_.Table->T().Buffers();
  for (int i = 0; i < b.Header.Count;) {
    auto& slot = b.Slot[i];
    const auto& f = slot.Field;
    if (f[kBufId] == 0 || f[kBufSenderPort] != senderPort || f[kBufDestinationPort] != destinationPort) {
      ++i;
      continue;
    }
    senderViews_.erase(f[kBufId]);
    receiverViews_.erase(f[kBufId]);
    ::shm_unlink(ObjectName(std::string(slot.Name, strnlen(slot.Name, kBufferNameSize))).c_str());
    l_.Table->T().Buffers_RemoveRecord(i);
  }
}

void DataPath::DropOrphanViews() {
  if (senderViews_.empty() && receiverViews_.empty()) return;
  std::set<int> ids;
  const auto& b = l_.Table->T().Buffers();
  for (int i = 0; i < b.Header.Count; ++i) ids.insert(b.Slot[i].Field[kBufId]);
  for (auto* views : {&senderViews_, &receiverViews_})
    for (auto it = views->begin(); it != views->end();) it = ids.count(it->first) ? std::next(it) : views->erase(it);
}

}  // namespace xqel::sockets
