#include "sockets/Streams.h"

#include <errno.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Segment.h"
#include "sockets/Readiness.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

// The sizes of this many sends are kept apart; later ones join the newest.
constexpr int kBoundaries = 64;
// A wake that went astray costs a wait no more than this.
constexpr int kStreamSliceMs = 200;

// Flags of a way: Ended, the writer writes no more (a shutdown for writing
// or an orderly close); Reset, the writer's end reset the connection;
// ResetSeen, the reader reported that once; ReaderShut, the reader shut its
// receiving side down; ReaderGone, the reader is closed (or its process
// ended), so nothing written can be read; WriterHeld, a send found the ring
// full, and the reader wakes the writer's process when it makes room.
constexpr std::uint32_t kEnded = 1, kReset = 2, kResetSeen = 4, kReaderShut = 8, kReaderGone = 16, kWriterHeld = 32;

}  // namespace

void RingCopyIn(char* ring, std::size_t size, std::uint64_t at, const char* from, std::size_t n) {
  const std::size_t offset = at % size;
  const std::size_t first = std::min(n, size - offset);
  std::memcpy(ring + offset, from, first);
  if (first < n) std::memcpy(ring, from + first, n - first);
}

void RingCopyOut(const char* ring, std::size_t size, std::uint64_t at, char* to, std::size_t n) {
  const std::size_t offset = at % size;
  const std::size_t first = std::min(n, size - offset);
  std::memcpy(to, ring + offset, first);
  if (first < n) std::memcpy(to + first, ring, n - first);
}

struct StreamWay {
  // Positions in the ring, used with the lock held; Unread, the bytes
  // between them, is what readiness reads without it.
  std::uint64_t Head, Tail;
  std::atomic<std::uint64_t> Unread;
  std::atomic<std::uint32_t> Flags;
  // Bumped with every arrival (data or an end) and with every room made.
  std::atomic<std::uint32_t> DataWord, RoomWord;
  std::atomic<std::int32_t> ReaderWaits, WriterWaits;
  std::int32_t First, Count;
  std::uint32_t Sizes[kBoundaries];
  // The bytes from the ring's start whose memory is had (under the lock):
  // a send reserves more before it writes beyond them.
  std::uint64_t Reserved;
};

struct StreamHeader {
  pthread_mutex_t Lock;
  std::uint32_t Number;
  std::int32_t Port[2];               // the connector's and the acceptor's local port
  std::atomic<std::int32_t> Pid[2];   // and their processes (0 while none)
  StreamWay Way[2];                   // 0: from the connector; 1: from the acceptor
};

namespace {

constexpr std::size_t kRingsAt = (sizeof(StreamHeader) + 4095) / 4096 * 4096;
constexpr std::size_t kStreamBytes = kRingsAt + 2 * kWindowBytes;

char* Ring(Stream& s, int way) { return s.Map->Data() + kRingsAt + static_cast<std::size_t>(way) * kWindowBytes; }

std::size_t Room(const StreamWay& w) {
  const std::uint64_t used = w.Unread.load();
  return used >= kWindowBytes ? 0 : static_cast<std::size_t>(kWindowBytes - used);
}

// Has the memory of the ring's first end bytes (its writer holds the lock):
// a connection's segment is reserved as it comes to be used, so a full
// /dev/shm makes a send fail (ENOBUFS) where touching the page would be
// SIGBUS, and a connection that carries little costs little. False when
// the memory cannot be had.
bool ReserveRing(Stream& s, StreamWay& w, int way, std::size_t end) {
  if (end <= w.Reserved) return true;
  constexpr std::size_t kPage = 4096, kStep = std::size_t{16} << 10;
  const std::size_t wanted = std::min(kWindowBytes, std::max<std::size_t>({(end + kPage - 1) / kPage * kPage,
                                                                         w.Reserved * 2, kStep}));
  char* ring = Ring(s, way);
  auto populate = [&](std::size_t upTo) {
    // From the page the reserved bytes end in (the rings need not start at
    // a page of their own).
    const auto from = reinterpret_cast<std::uintptr_t>(ring + w.Reserved) / kPage * kPage;
    const auto to = reinterpret_cast<std::uintptr_t>(ring + upTo);
    const int r = ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    // A kernel without it reserves nothing here, as before.
    return r == 0 || errno == EINVAL;
  };
  if (!populate(wanted) && !populate(std::min(kWindowBytes, (end + kPage - 1) / kPage * kPage))) return false;
  w.Reserved = std::max<std::uint64_t>(w.Reserved, std::min(kWindowBytes, std::max(wanted, end)));
  return true;
}

void Bump(std::atomic<std::uint32_t>& word, bool waiters) {
  if (waiters) WakeWord(word);
  else word.fetch_add(1);
}

// A connection's lock, taken by a deadline (MonotonicMs; -1 none). A holder
// that died leaves it as it stands: its counters are consistent at every step.
class StreamLock {
 public:
  StreamLock(pthread_mutex_t* m, std::int64_t deadlineMs) : m_(m) { held_ = platform::detail::LockSharedMutex(m_, deadlineMs) == 0; }
  ~StreamLock() { Release(); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
  bool Held() const { return held_; }
  void Release() {
    if (held_) pthread_mutex_unlock(m_);
    held_ = false;
  }
  bool Retake(std::int64_t deadlineMs) { return held_ = platform::detail::LockSharedMutex(m_, deadlineMs) == 0; }

 private:
  pthread_mutex_t* m_;
  bool held_ = false;
};

enum class Woken { Again, TimedOut, Unguarded };

// Waits on a word of the connection, without its lock, until the word moves
// from seen (read before the caller looked at the flags, so that a close that
// bumps it meanwhile is not slept through) or a slice passes, then takes the
// lock again to look: Again. TimedOut:
// the deadline passed (the lock may not be held then, when a holder kept it
// past the deadline); Unguarded: a close of the socket (or a switch to
// non-blocking) cancelled the wait.
Woken WaitOnWord(Waits& waits, StreamLock& lock, const Stream& s, int fd, std::atomic<std::uint32_t>& word,
                 std::uint32_t seen, std::atomic<std::int32_t>& waiters, std::int64_t deadlineMs) {
  // Its socket let this end go while the wait was on its way (guarded after
  // the close woke the socket's waits).
  if (s.LetGo.load()) return Woken::Unguarded;
  int slice = kStreamSliceMs;
  if (deadlineMs >= 0) {
    const std::int64_t left = deadlineMs - MonotonicMs();
    if (left <= 0) return Woken::TimedOut;
    slice = static_cast<int>(std::min<std::int64_t>(left, slice));
  }
  ++waiters;
  lock.Release();
  WaitWord(word, seen, slice);
  --waiters;
  if (!lock.Retake(deadlineMs)) return Woken::TimedOut;
  return !s.LetGo.load() && waits.GuardedWordHeld(fd, &word) ? Woken::Again : Woken::Unguarded;
}

}  // namespace

void NoteModes(Stream& s, const Descriptor& d) {
  s.Blocking = d.Blocking;
  s.RecvTimeoutMs = d.RecvTimeoutMs;
  s.SendTimeoutMs = d.SendTimeoutMs;
}

std::string Streams::Name(std::uint32_t number) {
  // SplitMix64 of the user's secret and the number: a name nobody else can
  // foresee, so nobody else can place an object under it first.
  std::uint64_t z = l_.Table->T().Secret() + 0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(number) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(z));
  return std::string("__WS2_32_Stream_") + hex;
}

std::shared_ptr<Stream> Streams::Map(std::uint32_t number, bool create, int connectorPort, int acceptorPort,
                                     int side, bool own) {
  const std::string name = Name(number);
  auto map = SharedMapping::OpenPlain(
      name, kStreamBytes, create,
      [&](char* p) {
        auto* h = new (p) StreamHeader();
        platform::detail::InitRobustMutex(&h->Lock);
        h->Number = number;
        h->Port[0] = connectorPort;
        h->Port[1] = acceptorPort;
      },
      kRingsAt);
  if (!map) return nullptr;
  auto s = std::make_shared<Stream>();
  s->Number = number;
  s->Shared = reinterpret_cast<StreamHeader*>(map->Data());
  s->Map = std::move(map);
  s->Out = side;
  s->In = 1 - side;
  if (own) s->Shared->Pid[side].store(l_.Table->pid);
  return s;
}

std::shared_ptr<Stream> Streams::Create(std::uint32_t number, int connectorPort, int acceptorPort) {
  return Map(number, true, connectorPort, acceptorPort, 0, true);
}

std::shared_ptr<Stream> Streams::Accept(std::uint32_t number, int connectorPort, int acceptorPort) {
  if (auto s = Map(number, false, 0, 0, 1, true)) return s;
  // The connector and every trace of it went before the accept: the
  // connection is made here as one whose connector has closed.
  Remove(number);
  auto s = Map(number, true, connectorPort, acceptorPort, 1, true);
  if (!s) return nullptr;
  s->Shared->Way[0].Flags = kEnded;
  s->Shared->Way[1].Flags = kReaderGone;
  return s;
}

std::shared_ptr<Stream> Streams::Open(std::uint32_t number, int localPort, bool own) {
  auto s = Map(number, false, 0, 0, 0, false);
  if (!s) return nullptr;
  s->Out = s->Shared->Port[0] == localPort ? 0 : 1;
  s->In = 1 - s->Out;
  if (own) s->Shared->Pid[s->Out].store(l_.Table->pid);
  return s;
}

void Streams::Remove(std::uint32_t number) { SharedMapping::Remove(Name(number)); }

// The ends are flags and words, set without the connection's lock: they are
// told with the table lock held, which must not wait for a connection's
// holder (a program stopped in a debugger, say).
void Streams::Close(Stream& s, bool reset) {
  StreamWay& out = s.Shared->Way[s.Out];
  StreamWay& in = s.Shared->Way[s.In];
  out.Flags |= reset ? kReset : kEnded;
  // Nothing sent to this end can be read any more: its writer's sends fail.
  in.Flags |= kReaderGone;
  Bump(out.DataWord, out.ReaderWaits.load() > 0);
  Bump(in.RoomWord, in.WriterWaits.load() > 0);
  WakePeer(s);
}

void Streams::ShutSending(Stream& s) {
  StreamWay& out = s.Shared->Way[s.Out];
  out.Flags |= kEnded;
  Bump(out.DataWord, out.ReaderWaits.load() > 0);
  WakePeer(s);
}

void Streams::ShutReceiving(Stream& s) {
  StreamWay& in = s.Shared->Way[s.In];
  in.Flags |= kReaderShut;
  Bump(in.DataWord, in.ReaderWaits.load() > 0);
}

int Streams::PeerPort(Stream& s) { return s.Shared->Port[s.In]; }

int Streams::PeerPid(Stream& s) {
  return (s.Shared->Way[s.Out].Flags.load() & kReaderGone) ? 0 : s.Shared->Pid[s.In].load();
}

bool Streams::Unread(Stream& s) { return s.Shared->Way[s.In].Unread.load() != 0; }

long Streams::Readable(Stream& s) { return static_cast<long>(s.Shared->Way[s.In].Unread.load()); }

long Streams::Unsent(Stream& s) { return static_cast<long>(s.Shared->Way[s.Out].Unread.load()); }

bool Streams::ReadableNow(Stream& s, std::uint64_t& mark) {
  const StreamWay& in = s.Shared->Way[s.In];
  mark = in.DataWord.load();
  return in.Unread.load() != 0 || (in.Flags.load() & (kEnded | kReset | kReaderShut)) != 0;
}

bool Streams::WritableNow(Stream& s) {
  const StreamWay& out = s.Shared->Way[s.Out];
  return (out.Flags.load() & (kEnded | kReaderGone)) != 0 || Room(out) > 0;
}

int Streams::HangUps(Stream& s) {
  const std::uint32_t in = s.Shared->Way[s.In].Flags.load(), out = s.Shared->Way[s.Out].Flags.load();
  const bool receivingShut = (in & (kEnded | kReset | kReaderShut)) != 0;
  const bool sendingShut = (out & kEnded) != 0 || (in & kReset) != 0 || s.SendFailed.load();
  return (receivingShut ? POLLRDHUP : 0) | (receivingShut && sendingShut ? POLLHUP : 0);
}

// The descriptor is brought up to date at once only while a thread of the
// process polls; the others look before they wait (Readiness).
void Streams::RefreshIfPolled(int fd) {
  ProcessTables& p = *l_.Table;
  ProcessRecord* self = p.self.load();
  if (!self || self->Pollers.load() <= 0) return;
  std::lock_guard g(p.local);
  l_.Ready->RefreshLocked(fd, false);
}

void Streams::WakePeer(Stream& s) {
  const int pid = s.Shared->Pid[s.In].load();
  if (pid == 0) return;
  ProcessRecord* record = s.PeerRecord.load();
  if (!record || record->Pid.load() != pid) {
    record = l_.Table->T().Processes_Find(pid, false);
    s.PeerRecord = record;
  }
  if (record && record->Pollers.load() > 0) WakeWord(record->Wake);
}

EmulationResult Streams::Send(int fd, const std::shared_ptr<Stream>& s, const char* data, std::size_t length,
                              int flags) {
  if (TraceOn(1) && !TraceOn(2) && length > 0) TraceWrite("Send started. Length: " + std::to_string(length));
  if (TraceOn(8)) TraceWrite("GlobalObject.Send Socket: " + std::to_string(fd));
  const bool blocking = s->Blocking && !(flags & MSG_DONTWAIT);
  const std::int64_t deadline = blocking ? DeadlineAfter(s->SendTimeoutMs) : -1;
  // A non-blocking send waits for the lock a moment only (its holder may
  // be a reader stopped in a debugger): it says so, and the writable edge
  // it missed comes again with the next refresh.
  StreamLock lock(&s->Shared->Lock, blocking ? deadline : MonotonicMs() + kBriefLockMs);
  if (!lock.Held()) {
    if (!blocking) s->ForceWriteEdge = true;
    return Fail(WSAEWOULDBLOCK);
  }
  StreamWay& out = s->Shared->Way[s->Out];
  StreamWay& in = s->Shared->Way[s->In];
  std::size_t sent = 0;
  auto sofar = [&](int code) { return sent > 0 ? Ok(static_cast<long>(sent)) : Fail(code); };
  EmulationResult result;
  bool guarded = false, wakeReader = false, readerWaits = false;
  for (;;) {
    const std::uint32_t roomSeen = out.RoomWord.load();
    // Why a send cannot be taken: this end shut its sending side down, or
    // the other end is gone (a reset not yet read: ECONNRESET, else EPIPE).
    if (out.Flags.load() & kEnded) {
      result = sofar(WSAESHUTDOWN);
      break;
    }
    if (out.Flags.load() & kReaderGone) {
      s->SendFailed = true;
      const std::uint32_t back = in.Flags.load();
      result = sofar((back & kReset) && !(back & kResetSeen) ? WSAECONNRESET : WSAESHUTDOWN);
      break;
    }
    if (length == 0) {
      result = Ok(0);
      break;
    }
    // A send takes what the ring has room for, as TCP's does; a blocking one
    // waits for the rest.
    if (const std::size_t room = Room(out); room > 0) {
      const std::size_t take = std::min(length - sent, room);
      const std::size_t offset = static_cast<std::size_t>(out.Head % kWindowBytes);
      if (!ReserveRing(*s, out, s->Out, offset + take > kWindowBytes ? kWindowBytes : offset + take)) {
        result = sofar(WSAENOBUFS);
        break;
      }
      RingCopyIn(Ring(*s, s->Out), kWindowBytes, out.Head, data + sent, take);
      if (out.Count < kBoundaries) out.Sizes[(out.First + out.Count++) % kBoundaries] = static_cast<std::uint32_t>(take);
      else out.Sizes[(out.First + out.Count - 1) % kBoundaries] += static_cast<std::uint32_t>(take);
      out.Head += take;
      out.Unread += take;
      // The reader is woken once the lock is left, so that it does not wake
      // into a lock still held.
      wakeReader = true;
      readerWaits = out.ReaderWaits.load() > 0;
      sent += take;
      if (sent == length) {
        result = Ok(static_cast<long>(sent));
        break;
      }
      continue;
    }
    out.Flags |= kWriterHeld;
    if (!blocking) {
      // The room that returns is a new writable edge, even when the reader
      // makes it before this process looks again.
      s->ForceWriteEdge = true;
      result = sofar(WSAEWOULDBLOCK);
      break;
    }
    if (!guarded) l_.Events->GuardWord(fd, &out.RoomWord), guarded = true;
    if (wakeReader) Bump(out.DataWord, out.ReaderWaits.load() > 0), wakeReader = false;
    if (const Woken w = WaitOnWord(*l_.Events, lock, *s, fd, out.RoomWord, roomSeen, out.WriterWaits, deadline);
        w != Woken::Again) {
      result = sofar(w == Woken::Unguarded ? WSAENETDOWN : WSAEWOULDBLOCK);
      break;
    }
  }
  if (lock.Held() && Room(out) == 0) out.Flags |= kWriterHeld;
  lock.Release();
  if (wakeReader) Bump(out.DataWord, readerWaits);
  if (guarded) l_.Events->UnguardWord(fd, &out.RoomWord);
  if (sent > 0) WakePeer(*s);
  RefreshIfPolled(fd);
  if (TraceOn(8)) TraceWrite("GlobalObject.Send finished");
  return result;
}

EmulationResult Streams::Receive(int fd, const std::shared_ptr<Stream>& s, void* buffer, std::size_t length,
                                 int flags, std::int64_t deadlineMs) {
  if (TraceOn(8)) TraceWrite("GlobalObject.Receive Socket: " + std::to_string(fd));
  const bool blocking = s->Blocking && !(flags & MSG_DONTWAIT);
  const bool peek = (flags & MSG_PEEK) != 0;
  // A peek with MSG_WAITALL waits for the whole length (or the end), as
  // TCP's does, and sees it across the sends it came in.
  const bool peekWhole = peek && blocking && (flags & MSG_WAITALL);
  const std::int64_t deadline =
      !blocking ? -1 : deadlineMs != kSocketDeadline ? deadlineMs : DeadlineAfter(s->RecvTimeoutMs);
  StreamLock lock(&s->Shared->Lock, blocking ? deadline : MonotonicMs() + kBriefLockMs);
  if (!lock.Held()) {
    // See Send: the edge comes again with the next refresh.
    if (!blocking) s->ForceEdge = true;
    return Fail(WSAEWOULDBLOCK);
  }
  StreamWay& in = s->Shared->Way[s->In];
  EmulationResult result;
  bool guarded = false, roomMade = false, left = false, wakeWriter = false, writerWaits = false;
  for (;;) {
    const std::uint32_t dataSeen = in.DataWord.load();
    if (peekWhole && in.Count > 0 &&
        (in.Unread >= length || (in.Flags.load() & (kEnded | kReset | kReaderShut)) != 0)) {
      const std::size_t n = std::min<std::size_t>(in.Unread, length);
      if (!(flags & MSG_TRUNC)) RingCopyOut(Ring(*s, s->In), kWindowBytes, in.Tail, static_cast<char*>(buffer), n);
      result = Ok(static_cast<long>(n));
      break;
    }
    if (in.Count > 0 && !peekWhole) {
      // One receive never joins two sends (while few wait unread).
      const std::size_t n = std::min<std::size_t>(in.Sizes[in.First], length);
      // MSG_TRUNC on a stream takes the bytes without handing them over.
      if (!(flags & MSG_TRUNC)) RingCopyOut(Ring(*s, s->In), kWindowBytes, in.Tail, static_cast<char*>(buffer), n);
      if (!peek && n > 0) {
        in.Tail += n;
        in.Unread -= n;
        if ((in.Sizes[in.First] -= static_cast<std::uint32_t>(n)) == 0) in.First = (in.First + 1) % kBoundaries, --in.Count;
        // An emptied ring starts at its beginning again: a conversation of
        // small messages keeps to its first pages.
        if (in.Count == 0) in.Head = in.Tail = 0;
        roomMade = (in.Flags.fetch_and(~kWriterHeld) & kWriterHeld) != 0;
        wakeWriter = true;
        writerWaits = in.WriterWaits.load() > 0;
      }
      left = in.Count > 0;
      // A peek, blocking or not, hands over what waits, as TCP's does.
      result = Ok(static_cast<long>(n));
      break;
    }
    // What a receive without data answers now: the reset once (then the
    // end), as the system's TCP reports a reset a single time; the end of
    // the data (0) once the writer ended or this end shut its receiving side
    // down; else nothing yet.
    const std::uint32_t f = in.Flags.load();
    if ((f & kReset) && !(f & kResetSeen)) {
      if (!peek) in.Flags |= kResetSeen;
      result = Fail(WSAECONNRESET);
      break;
    }
    if (f & (kEnded | kReset | kReaderShut)) {
      result = Ok(0);
      break;
    }
    if (!blocking) {
      result = Fail(WSAEWOULDBLOCK);
      break;
    }
    if (!guarded) l_.Events->GuardWord(fd, &in.DataWord), guarded = true;
    if (const Woken w = WaitOnWord(*l_.Events, lock, *s, fd, in.DataWord, dataSeen, in.ReaderWaits, deadline);
        w != Woken::Again) {
      if (w == Woken::Unguarded && TraceOn(11))
        TraceWrite("GlobalObject.Receive BLOCKING WAIT for finished with WSAENETDOWN");
      result = Fail(w == Woken::Unguarded ? WSAENETDOWN : WSAEWOULDBLOCK);
      break;
    }
  }
  lock.Release();
  if (wakeWriter) Bump(in.RoomWord, writerWaits);
  if (guarded) l_.Events->UnguardWord(fd, &in.DataWord);
  if (roomMade) WakePeer(*s);
  // A receive that left data behind gives the reader a new edge, as one
  // receive of the system's would have taken it all.
  if (left) s->ForceEdge = true;
  RefreshIfPolled(fd);
  if (TraceOn(1) && !TraceOn(2) && result.Value > 0)
    TraceWrite("Receive finished. Length: " + std::to_string(result.Value));
  if (TraceOn(8)) TraceWrite("GlobalObject.Receive finished");
  return result;
}

}  // namespace xqel::sockets
