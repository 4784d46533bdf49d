#include "sockets/DataPath.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <set>

#include "sockets/Connecting.h"
#include "sockets/Ends.h"
#include "sockets/Readiness.h"
#include "sockets/Streams.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

// Datagrams waiting for one port: a tenth of the table, so that readers that
// fall behind cannot take the table from the other sockets of the user.
constexpr int kBufferShare = kSlots / 10;
// The unread rows of all connections together; beyond it only a connection
// with fewer than kAlwaysRoom rows in flight adds one.
constexpr int kUnreadBound = kSlots * 6 / 10;
constexpr int kAlwaysRoom = 4;
constexpr std::size_t kMaxDatagram = 65507;
// What a datagram socket's sends to one port may hold unread, as the
// system's UDP holds about this much for a reader.
constexpr std::size_t kDatagramWindowBytes = std::size_t{256} << 10;

constexpr std::size_t kHeaderBytes = 64;
struct WindowHeader {
  std::uint64_t Tail;  // the next byte to read
  std::uint64_t Head;  // the next byte to write
  // The sender let go with data unread: the reader drops that reference once
  // it has read the last of it.
  std::atomic<std::uint32_t> Orphaned;
  std::uint32_t Reserved;
};
static_assert(sizeof(WindowHeader) <= kHeaderBytes);

WindowHeader& HeaderOf(SharedMapping& m) { return *reinterpret_cast<WindowHeader*>(m.Data()); }

std::string MakeUniqueName() {
  unsigned char bytes[17] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    auto t = static_cast<std::uint64_t>(MonotonicMs()) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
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

bool Names(const TBuffersRecord& slot, const std::string& name) {
  return std::strncmp(slot.Name, name.c_str(), kBufferNameSize) == 0;
}

}  // namespace

std::shared_ptr<Stream> DataPath::ConnectionOf(int fd) { return l_.Table->StreamOf(fd); }

bool DataPath::ConnectPending(int fd, bool mayWait, int timeoutMs) {
  ProcessTables& p = *l_.Table;
  auto pending = [&p, fd] {
    std::lock_guard local(p.local);
    const auto it = p.fds.find(fd);
    return it != p.fds.end() && it->second.Connection == Descriptor::ConnectState::Deferred;
  };
  if (!pending()) return false;
  if (mayWait) {
    TableGuard made(p, DeadlineAfter(timeoutMs));
  }
  return pending();
}

EmulationResult DataPath::Send(int fd, const void* data, std::size_t length, int flags, const sockaddr* dest,
                               socklen_t destLen) {
  if (auto conn = ConnectionOf(fd)) return l_.Stream->Send(fd, conn, static_cast<const char*>(data), length, flags);
  ProcessTables& p = *l_.Table;
  // A connect still to be made: as TCP's during its handshake, a send that
  // may not wait says EAGAIN, one that may waits for the connection.
  if (const SocketModes modes = p.ModesOf(fd);
      ConnectPending(fd, modes.Blocking && !(flags & MSG_DONTWAIT), modes.SendTimeoutMs))
    return Fail(WSAEWOULDBLOCK);
  if (auto conn = ConnectionOf(fd)) return l_.Stream->Send(fd, conn, static_cast<const char*>(data), length, flags);
  if (TraceOn(1) && !TraceOn(2) && length > 0) TraceWrite("Send started. Length: " + std::to_string(length));
  if (TraceOn(8)) TraceWrite("GlobalObject.Send Socket: " + std::to_string(fd) + p.DumpIf(8));
  // The destination port the caller named, of this machine (0: none); one
  // elsewhere goes through the real twin.
  int named = 0;
  bool elsewhere = false;
  if (dest && destLen >= static_cast<socklen_t>(sizeof(sockaddr_in)) && dest->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(dest);
    elsewhere = !IsLoopbackTarget(in);
    named = ntohs(in->sin_port);
  }
  // A send waits for the table lock a moment only: a datagram to this
  // machine is queued while another holds it (a program stopped in a
  // debugger) and goes once the process has it, or is dropped as UDP may.
  std::optional<TableGuard> guard(std::in_place, p, MonotonicMs() + kBriefLockMs, true);
  if (!guard->Held()) {
    const auto info = p.fds.find(fd);
    if (info == p.fds.end()) return Ok(0);
    if (!info->second.Udp) return Fail(WSAENOTCONN);
    if (!elsewhere) return QueueDatagram(fd, named, static_cast<const char*>(data), length);
    guard.reset();
    guard.emplace(p);
  }
  SharedTables& t = p.T();
  int index = p.Own(fd);
  if (index < 0) return Ok(0);
  const bool udp = t.Sockets_GetField(index, kFieldUdp);
  if (udp && elsewhere) return l_.Connect->SendExternal(fd, data, length, dest, destLen);
  const int peer = udp && named != 0 ? named : t.Sockets_GetField(index, kSockPeerPort);
  // A stream socket without a connection: never connected, or refused.
  if (!udp || peer == 0) return Fail(WSAENOTCONN);
  if (t.Sockets_GetField(index, kSockLocalPort) == 0) p.BindLocked(fd, 0), index = p.Own(fd);
  const EmulationResult result =
      SendDatagram(fd, t.Sockets_GetField(index, kSockLocalPort), peer, static_cast<const char*>(data), length);
  if (TraceOn(8)) TraceWrite("GlobalObject.Send finished" + p.DumpIf(8));
  return result;
}

EmulationResult DataPath::QueueDatagram(int fd, int named, const char* data, std::size_t length) {
  if (length > kMaxDatagram) return Fail(EMSGSIZE);
  // What waits for the lock is bounded, as a reader's room is: beyond it a
  // datagram is dropped.
  if (queuedBytes_.load() + length > kDatagramWindowBytes) return Ok(static_cast<long>(length));
  queuedBytes_ += length;
  l_.Table->Defer([this, fd, named, datagram = std::string(data, length)](SharedTables& t) {
    queuedBytes_ -= datagram.size();
    ProcessTables& p = *l_.Table;
    int index = p.Own(fd);
    if (index < 0 || !t.Sockets_GetField(index, kFieldUdp)) return;
    const int peer = named != 0 ? named : t.Sockets_GetField(index, kSockPeerPort);
    if (peer == 0) return;
    if (t.Sockets_GetField(index, kSockLocalPort) == 0) p.BindLocked(fd, 0), index = p.Own(fd);
    SendDatagram(fd, t.Sockets_GetField(index, kSockLocalPort), peer, datagram.data(), datagram.size());
  });
  // The readiness thread takes the lock as soon as it is free.
  if (ProcessRecord* self = l_.Table->self.load()) WakeWord(self->Wake);
  if (TraceOn(11)) TraceWrite("GlobalObject.Send: the datagram waits for the table lock, which another holds");
  return Ok(static_cast<long>(length));
}

EmulationResult DataPath::SendDatagram(int fd, int local, int peer, const char* data, std::size_t length) {
  SharedTables& t = l_.Table->T();
  if (length > kMaxDatagram) return Fail(EMSGSIZE);
  // A datagram to a port no datagram socket has, or one its reader has no
  // room for, is dropped, as the system's UDP drops it.
  std::vector<int> receivers;
  const auto& s = t.Sockets();
  for (int i = 0; i < s.Header.Count; ++i)
    if ((s.Slot[i].Field[kSockFlags] & kFlagUdp) && s.Slot[i].Field[kSockLocalPort] == peer) receivers.push_back(i);
  if (receivers.empty()) return Ok(static_cast<long>(length));
  const bool rowsLeft = BuffersInFlight(local, peer, true) < kBufferShare &&
                        (BuffersInFlight(local, peer, false) < kAlwaysRoom || UnreadBuffers() < kUnreadBound);
  if (!rowsLeft || Room(fd, peer) < length || !Append(fd, local, peer, data, length))
    return Ok(static_cast<long>(length));
  for (int i : receivers) {
    const auto& f = s.Slot[i].Field;
    const std::string n = l_.Table->EventName(f[kSockPeerPort], peer, 0, 2);
    if (l_.Events->HasWaiter(n)) l_.Events->Fire(n, f[kSockOwnerPid]);
    l_.Ready->Wake(f[kSockOwnerPid]);
  }
  return Ok(static_cast<long>(length));
}

bool DataPath::Append(int fd, int local, int peer, const char* data, std::size_t length) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  auto info = p.fds.find(fd);
  if (info == p.fds.end()) return false;
  Window& w = info->second.SendWindows[peer];
  if (!w.Map) {
    w.Name = MakeUniqueName();
    w.Map = SharedMapping::Open(w.Name, kHeaderBytes + kDatagramWindowBytes);
    if (!w.Map) {
      info->second.SendWindows.erase(peer);
      return false;
    }
    WindowHeader& fresh = HeaderOf(*w.Map);
    fresh.Tail = fresh.Head = 0;
    fresh.Orphaned = 0;
  }
  WindowHeader& h = HeaderOf(*w.Map);
  if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Sender_Create PortRemote: " + std::to_string(peer));
  const int index = t.Buffers_AddRecord();
  if (index < 0) return false;
  if (length > 0) RingCopyIn(w.Map->Data() + kHeaderBytes, kDatagramWindowBytes, h.Head, data, length);
  h.Head += length;
  auto& slot = t.Buffers().Slot[index];
  auto& f = slot.Field;
  f[kBufSenderPid] = p.pid;
  f[kBufSenderView] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(w.Map->Data()));
  f[kBufSenderPort] = local;
  f[kBufDestinationPort] = peer;
  f[kBufLength] = static_cast<std::int32_t>(length);
  // A datagram of no bytes waits with -1 bytes left, told apart from a row
  // read up.
  f[kBufBytesLeft] = length == 0 ? -1 : static_cast<std::int32_t>(length);
  std::memset(slot.Name, 0, kBufferNameSize);
  std::memcpy(slot.Name, w.Name.data(), std::min<std::size_t>(w.Name.size(), kBufferNameSize - 1));
  if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Sender_Create finished.");
  return true;
}

std::size_t DataPath::Room(int fd, int peer) {
  auto info = l_.Table->fds.find(fd);
  if (info == l_.Table->fds.end()) return kDatagramWindowBytes;
  auto w = info->second.SendWindows.find(peer);
  if (w == info->second.SendWindows.end() || !w->second.Map) return kDatagramWindowBytes;
  const WindowHeader& h = HeaderOf(*w->second.Map);
  const std::uint64_t used = h.Head - h.Tail;
  return used >= kDatagramWindowBytes ? 0 : static_cast<std::size_t>(kDatagramWindowBytes - used);
}

EmulationResult DataPath::Receive(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                                  socklen_t* fromLen) {
  // MSG_WAITALL on a blocking stream: receives until the length is had, the
  // data ends, or a wait ends early; what was had is the result.
  // SO_RCVTIMEO bounds the whole receive, not each piece: at the time-out
  // what came is the result, as TCP gives it. A peek waits for the whole
  // length in one look.
  if ((flags & MSG_WAITALL) && !(flags & MSG_PEEK) && !(flags & MSG_DONTWAIT) && length > 0) {
    const std::shared_ptr<Stream> conn = ConnectionOf(fd);
    if (conn && conn->Blocking) {
      const std::int64_t deadline = DeadlineAfter(conn->RecvTimeoutMs);
      std::size_t had = 0;
      // Once some bytes are had, a signal ends the receive with them, as it
      // ends TCP's whatever its handler.
      std::optional<AnySignalEndsWaits> moved;
      while (had < length) {
        if (had > 0 && !moved) moved.emplace();
        EmulationResult r = l_.Stream->Receive(fd, conn, static_cast<char*>(buffer) + had, length - had,
                                               flags & ~MSG_WAITALL, deadline);
        if (r.Value < 0) {
          if (had == 0) return r;
          break;
        }
        if (r.Value == 0) break;
        had += static_cast<std::size_t>(r.Value);
      }
      if (had > 0) ProcessTables::FillAddress(from, fromLen, l_.Stream->PeerPort(*conn));
      return Ok(static_cast<long>(had));
    }
  }
  const bool peekWhole = (flags & MSG_PEEK) && ConnectionOf(fd);
  return ReceiveOnce(fd, buffer, length, peekWhole ? flags : flags & ~MSG_WAITALL, from, fromLen);
}

EmulationResult DataPath::ReceiveOnce(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                                      socklen_t* fromLen) {
  if (auto conn = ConnectionOf(fd)) {
    const EmulationResult r = l_.Stream->Receive(fd, conn, buffer, length, flags);
    if (r.Value > 0) ProcessTables::FillAddress(from, fromLen, l_.Stream->PeerPort(*conn));
    return r;
  }
  ProcessTables& p = *l_.Table;
  Waits& w = *l_.Events;
  if (TraceOn(8)) TraceWrite("GlobalObject.Receive Socket: " + std::to_string(fd) + p.DumpIf(8));
  const SocketModes modes = p.ModesOf(fd);
  const bool blocking = modes.Blocking && !(flags & MSG_DONTWAIT);
  // A connect still to be made, as for a send.
  if (ConnectPending(fd, blocking, modes.RecvTimeoutMs)) return Fail(WSAEWOULDBLOCK);
  if (ConnectionOf(fd)) return ReceiveOnce(fd, buffer, length, flags, from, fromLen);
  std::int64_t deadline = blocking ? DeadlineAfter(modes.RecvTimeoutMs) : -1;
  // A non-blocking receive waits for the table lock a moment only.
  TableGuard guard(p, blocking ? deadline : MonotonicMs() + kBriefLockMs);
  if (!guard.Held()) return Fail(WSAEWOULDBLOCK);
  SharedTables& t = p.T();
  if (p.Own(fd) < 0) return Ok(0);
  // A stream socket without a connection (never connected, refused, or a
  // listener) has nothing to receive.
  if (!t.Sockets_GetField(p.Own(fd), kFieldUdp)) return Fail(WSAENOTCONN);
  auto hasData = [&] {
    const int i = p.Own(fd);
    if (i < 0) return false;
    const int local = t.Sockets_GetField(i, kSockLocalPort), peer = t.Sockets_GetField(i, kSockPeerPort);
    return peer == 0 ? t.Buffers_HasDataFor(local) : t.Buffers_HasData(peer, local);
  };
  EmulationResult result;
  for (;;) {
    if (p.Own(fd) < 0) {
      result = Ok(0);
      break;
    }
    if (hasData()) {
      std::size_t whole = 0;
      const int got = ReadBuffer(fd, flags, buffer, length, from, fromLen, &whole);
      if (got >= 0) {
        // A peek, blocking or not, hands over what waits, as the system's does.
        result = Ok(got);
        if (whole > static_cast<std::size_t>(got)) result.MessageFlags = MSG_TRUNC;
        // MSG_TRUNC asks a datagram socket for the datagram's own length.
        if ((flags & MSG_TRUNC) && result.Value >= 0) result.Value = static_cast<long>(whole);
        break;
      }
      continue;
    }
    if (!blocking) {
      result = Fail(WSAEWOULDBLOCK);
      break;
    }
    const int i = p.Own(fd);
    const std::string n =
        p.EventName(t.Sockets_GetField(i, kSockPeerPort), t.Sockets_GetField(i, kSockLocalPort), 0, 2);
    if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for: " + n);
    const Waits::WaitEnd end = w.WaitUntil(guard, fd, n, deadline, [&] { return hasData() || p.Own(fd) < 0; });
    if (end == Waits::WaitEnd::TimedOut || end == Waits::WaitEnd::Interrupted) {
      result = Fail(end == Waits::WaitEnd::Interrupted ? EINTR : WSAEWOULDBLOCK);
      if (!guard.Held()) return result;
      break;
    }
    if (end != Waits::WaitEnd::Ready) {
      if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for finished with WSAENETDOWN");
      result = Fail(WSAENETDOWN);
      break;
    }
    if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for finished");
  }
  // A receive that left data behind gives the reader a new edge.
  if (result.Value >= 0 && hasData())
    if (auto info = p.fds.find(fd); info != p.fds.end()) info->second.ForceEdge = true;
  l_.Ready->RefreshLocked(fd);
  if (TraceOn(1) && !TraceOn(2) && result.Value > 0)
    TraceWrite("Receive finished. Length: " + std::to_string(result.Value));
  if (TraceOn(8)) TraceWrite("GlobalObject.Receive finished" + p.DumpIf(8));
  return result;
}

int DataPath::ReadBuffer(int fd, int flags, void* buffer, std::size_t length, sockaddr* from, socklen_t* fromLen,
                         std::size_t* whole) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  const int own = p.Own(fd);
  if (own < 0) return -1;
  const int local = t.Sockets_GetField(own, kSockLocalPort);
  const int peer = t.Sockets_GetField(own, kSockPeerPort);
  const bool anySender = peer == 0;
  if (TraceOn(14))
    TraceWrite("GlobalObject.Buffer_Receiver_Get Port-Local: " + std::to_string(local) +
               " Port-Remote: " + std::to_string(peer));
  auto& b = t.Buffers();
  for (;;) {
    int oldest = -1;
    for (int i = 0; i < b.Header.Count; ++i) {
      const auto& f = b.Slot[i].Field;
      if (f[kBufId] == 0 || f[kBufDestinationPort] != local || f[kBufBytesLeft] == 0) continue;
      if (!anySender && f[kBufSenderPort] != peer) continue;
      if (oldest < 0 || f[kBufId] < b.Slot[oldest].Field[kBufId]) oldest = i;
    }
    if (oldest < 0) return -1;
    auto& slot = b.Slot[oldest];
    auto& f = slot.Field;
    const std::string name = BufferNameOf(slot);
    const std::int32_t left = f[kBufBytesLeft];
    SharedMapping* window = left > 0 ? ReadWindow(fd, name) : nullptr;
    if (left > 0 && !window) {
      t.Buffers_RemoveRecord(oldest);  // its data went with its sender
      continue;
    }
    if (f[kBufReceiverPid] == 0 && window) {
      f[kBufReceiverPid] = p.pid;
      f[kBufReceiverView] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(window->Data()));
    }
    const std::size_t available = left > 0 ? static_cast<std::size_t>(left) : 0;
    const std::size_t n = std::min(available, length);
    if (n > 0)
      RingCopyOut(window->Data() + kHeaderBytes, kDatagramWindowBytes, HeaderOf(*window).Tail, static_cast<char*>(buffer), n);
    *whole = available;
    if (from && fromLen) ProcessTables::FillAddress(from, fromLen, f[kBufSenderPort]);
    if (!(flags & MSG_PEEK)) {
      // A datagram is read whole or its rest is dropped.
      if (window) HeaderOf(*window).Tail += available;
      t.Buffers_RemoveRecord(oldest);
      if (window) AfterRead(name, *window);
    }
    if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Receiver_Get finished. Result: " + std::to_string(n));
    return static_cast<int>(n);
  }
}

SharedMapping* DataPath::ReadWindow(int fd, const std::string& name) {
  auto info = l_.Table->fds.find(fd);
  if (info == l_.Table->fds.end()) return nullptr;
  auto& windows = info->second.ReadWindows;
  if (auto it = windows.find(name); it != windows.end()) return it->second.get();
  auto window = SharedMapping::OpenExisting(name);
  if (!window || window->Size() < kHeaderBytes + kDatagramWindowBytes) return nullptr;
  // A datagram socket reads from many senders; a few windows are kept.
  if (windows.size() >= 16) windows.erase(windows.begin());
  return windows.emplace(name, std::move(window)).first->second.get();
}

void DataPath::AfterRead(const std::string& name, SharedMapping& window) {
  WindowHeader& h = HeaderOf(window);
  if (RowsName(name)) return;
  // An empty window starts at its beginning again: a conversation of small
  // messages keeps to its first pages.
  if (h.Head == h.Tail) h.Head = h.Tail = 0;
  if (h.Orphaned.exchange(0)) SharedMapping::DropReference(name);
}

EmulationResult DataPath::UnsentBytes(int fd) {
  // What the peer has not read yet: the system counts what its peer has
  // not acknowledged, which on the loopback is what waits unread.
  if (auto conn = ConnectionOf(fd)) return Ok(l_.Stream->Unsent(*conn));
  // A listener has nothing to send, as TCP says.
  if (l_.Table->Listens(fd)) return Fail(EINVAL);
  return Ok(0);
}

EmulationResult DataPath::ReadableBytes(int fd) {
  if (auto conn = ConnectionOf(fd)) {
    const long bytes = l_.Stream->Readable(*conn);
    if (TraceOn(13)) TraceWrite("GlobalObject.Sockets_GetReadableBytes finished: Result: " + std::to_string(bytes));
    return Ok(bytes);
  }
  ProcessTables& p = *l_.Table;
  // A listener has no data to count, as TCP says.
  if (p.Listens(fd)) return Fail(EINVAL);
  TableGuard guard(p);
  const int index = p.Own(fd);
  if (index < 0) return Ok(0);
  const int local = p.T().Sockets_GetField(index, kSockLocalPort);
  const int peer = p.T().Sockets_GetField(index, kSockPeerPort);
  const bool any = p.T().Sockets_GetField(index, kFieldUdp) && peer == 0;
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

void DataPath::DropBuffers(int senderPort, int destinationPort) {
  ProcessTables& p = *l_.Table;
  auto& b = p.T().Buffers();
  std::set<std::string> names;
  for (int i = 0; i < b.Header.Count;) {
    const auto& f = b.Slot[i].Field;
    if (f[kBufId] == 0 || f[kBufSenderPort] != senderPort || f[kBufDestinationPort] != destinationPort) {
      ++i;
      continue;
    }
    if (f[kBufBytesLeft] > 0) names.insert(BufferNameOf(b.Slot[i]));
    p.T().Buffers_RemoveRecord(i);
  }
  for (const auto& name : names) {
    auto window = SharedMapping::OpenExisting(name);
    if (!window || window->Size() < kHeaderBytes + kDatagramWindowBytes || RowsName(name)) continue;
    WindowHeader& h = HeaderOf(*window);
    h.Tail = h.Head;
    if (h.Orphaned.exchange(0)) SharedMapping::DropReference(name);
  }
}

void DataPath::LetGoOfWindows(Descriptor& d) {
  for (auto& [peer, w] : d.SendWindows) {
    if (!w.Map || !RowsName(w.Name)) continue;
    // Its reader has yet to read it: the window outlives this handle.
    HeaderOf(*w.Map).Orphaned = 1;
    w.Map->HandOver();
  }
  d.SendWindows.clear();
  d.ReadWindows.clear();
}

void DataPath::OrphanWindow(const std::string& name) {
  if (!RowsName(name)) return;
  auto window = SharedMapping::OpenExisting(name);
  if (window && window->Size() >= kHeaderBytes + kDatagramWindowBytes) HeaderOf(*window).Orphaned = 1;
}

int DataPath::UnreadBuffers() const {
  const auto& t = l_.Table->T().Buffers();
  int n = 0;
  for (int i = 0; i < t.Header.Count; ++i) n += t.Slot[i].Field[kBufId] != 0 && t.Slot[i].Field[kBufBytesLeft] != 0;
  return n;
}

// Unread rows sent to the port (on a stream: by the sender's port).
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

bool DataPath::RowsName(const std::string& name) const {
  const auto& b = l_.Table->T().Buffers();
  for (int i = 0; i < b.Header.Count; ++i)
    if (b.Slot[i].Field[kBufId] != 0 && b.Slot[i].Field[kBufBytesLeft] != 0 && Names(b.Slot[i], name)) return true;
  return false;
}

}  // namespace xqel::sockets
