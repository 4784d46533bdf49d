#include "sockets/Streams.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/Segment.h"
#include "sockets/Readiness.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

// The sizes of this many sends are kept apart; later ones join the newest.
constexpr int kBoundaries = 64;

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
  // The ends that still hold the segment: bit 0 the connector's, bit 1 the
  // acceptor's (or its connect request, which an accept may still take, or
  // a reset of the listener's backlog end).
  // A segment of its maker's pool serves a new connection once none does.
  std::atomic<std::uint32_t> Holds;
  std::uint32_t Pooled;
};

namespace {

constexpr std::size_t kRingsAt = (sizeof(StreamHeader) + 4095) / 4096 * 4096;
constexpr std::size_t kStreamBytes = kRingsAt + 2 * kWindowBytes;

// A process keeps this many segments it made for its later connections, and
// the mappings of this many segments in all: a connection on a segment
// mapped before costs neither a new object nor a mapping, and unmapping in a
// process of many threads stops every processor it ran on.
constexpr std::size_t kPoolSegments = 64;
constexpr std::size_t kMappedSegments = 256;
// What a pooled segment keeps of the rings a connection reserved.
constexpr std::uint64_t kPoolKeepsBytes = std::uint64_t{64} << 10;

constexpr std::uint32_t kHeldByConnector = 1, kHeldByAcceptor = 2;

std::string ShmPath(const std::string& name) { return "/dev/shm" + ObjectName(name); }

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
  constexpr std::size_t kPage = 4096, kStep = kPage;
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

enum class Woken { Again, TimedOut, Unguarded, Interrupted };

// Waits on a word of the connection, without its lock, until the word moves
// from seen (read before the caller looked at the flags, so that a close that
// bumps it meanwhile is not slept through; a wake that went astray comes from
// the readiness thread), then takes the lock again to look: Again. TimedOut:
// the deadline passed (the lock may not be held then, when a holder kept it
// past the deadline); Unguarded: a close of the socket (or a switch to
// non-blocking) cancelled the wait; Interrupted: a handled signal of the
// program ended it as it ends TCP's wait (without SA_RESTART; any handler
// with a deadline, or once the call moved bytes), with the lock taken again.
Woken WaitOnWord(Waits& waits, StreamLock& lock, const Stream& s, int fd, std::atomic<std::uint32_t>& word,
                 std::uint32_t seen, std::atomic<std::int32_t>& waiters, std::int64_t deadlineMs) {
  // Its socket let this end go while the wait was on its way (guarded after
  // the close woke the socket's waits).
  if (s.LetGo.load()) return Woken::Unguarded;
  if (deadlineMs >= 0 && deadlineMs <= MonotonicMs()) return Woken::TimedOut;
  ++waiters;
  lock.Release();
  const WordWait woke = SleepOnWord(word, seen, deadlineMs, InterruptionOf(deadlineMs >= 0));
  --waiters;
  if (!lock.Retake(deadlineMs)) return woke == WordWait::Interrupted ? Woken::Interrupted : Woken::TimedOut;
  if (s.LetGo.load() || !waits.GuardedWordHeld(fd, &word)) return Woken::Unguarded;
  return woke == WordWait::Interrupted ? Woken::Interrupted : Woken::Again;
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

// A connection's segment as this process has it mapped, looked up by the
// object under its name (null when there is none).
std::shared_ptr<SharedMapping> Streams::MapExisting(const std::string& name) {
  const int fd = ::shm_open(ObjectName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!known || st.st_uid != ::geteuid()) return nullptr;
  const std::pair<std::uint64_t, std::uint64_t> key{st.st_dev, st.st_ino};
  std::lock_guard g(mappedMutex_);
  if (auto it = mapped_.find(key); it != mapped_.end()) {
    it->second.Used = ++uses_;
    return it->second.Map;
  }
  std::shared_ptr<SharedMapping> map = SharedMapping::OpenPlain(name, kStreamBytes, false);
  if (!map) return nullptr;
  Remember(key, map);
  return map;
}

void Streams::Remember(std::pair<std::uint64_t, std::uint64_t> key, const std::shared_ptr<SharedMapping>& map) {
  if (mapped_.size() >= kMappedSegments) {
    // The mapping used longest ago goes (unless a pool keeps it).
    auto oldest = mapped_.begin();
    for (auto it = mapped_.begin(); it != mapped_.end(); ++it)
      if (it->second.Used < oldest->second.Used) oldest = it;
    mapped_.erase(oldest);
  }
  mapped_[key] = {map, ++uses_};
}

std::shared_ptr<Stream> Streams::Wrap(std::uint32_t number, std::shared_ptr<SharedMapping> map, int side, bool own) {
  auto s = std::make_shared<Stream>();
  s->Number = number;
  s->Shared = reinterpret_cast<StreamHeader*>(map->Data());
  s->Map = std::move(map);
  s->Out = side;
  s->In = 1 - side;
  if (own) s->Shared->Pid[side].store(l_.Table->pid);
  return s;
}

std::shared_ptr<SharedMapping> Streams::Make(std::uint32_t number, int connectorPort, int acceptorPort, bool pooled) {
  return SharedMapping::OpenPlain(
      Name(number), kStreamBytes, true,
      [&](char* p) {
        auto* h = new (p) StreamHeader();
        platform::detail::InitRobustMutex(&h->Lock);
        h->Number = number;
        h->Port[0] = connectorPort;
        h->Port[1] = acceptorPort;
        h->Holds.store(kHeldByConnector | kHeldByAcceptor);
        h->Pooled = pooled ? 1 : 0;
      },
      kRingsAt);
}

// A segment of the pool whose ends both let go, named anew for the
// connection (null when none is free). The table lock is held.
std::shared_ptr<SharedMapping> Streams::Reuse(std::uint32_t number, int connectorPort, int acceptorPort) {
  std::lock_guard g(mappedMutex_);
  for (auto it = pool_.begin(); it != pool_.end();) {
    auto* h = reinterpret_cast<StreamHeader*>((*it)->Data());
    if (h->Holds.load() != 0) {
      ++it;
      continue;
    }
    // A program that still holds the lock of the connection it had (one
    // stopped in a debugger) is not waited for: another segment serves.
    StreamLock lock(&h->Lock, MonotonicMs() + kBriefLockMs);
    if (!lock.Held()) {
      ++it;
      continue;
    }
    if (::renameat2(AT_FDCWD, ShmPath(Name(h->Number)).c_str(), AT_FDCWD, ShmPath(Name(number)).c_str(),
                    RENAME_NOREPLACE) != 0) {
      // Its name went (the last process of the group took every name): it
      // serves no more connections.
      lock.Release();
      it = pool_.erase(it);
      continue;
    }
    std::shared_ptr<SharedMapping> map = *it;
    h->Number = number;
    h->Port[0] = connectorPort;
    h->Port[1] = acceptorPort;
    h->Pid[0].store(0);
    h->Pid[1].store(0);
    for (StreamWay& w : h->Way) {
      w.Head = w.Tail = 0;
      w.Unread.store(0);
      w.Flags.store(0);
      w.First = w.Count = 0;
      // A connection that carried much keeps a little of its rings' memory.
      if (w.Reserved > kPoolKeepsBytes) {
        char* ring = map->Data() + kRingsAt + static_cast<std::size_t>(&w - h->Way) * kWindowBytes;
        const auto from = (reinterpret_cast<std::uintptr_t>(ring) + kPoolKeepsBytes + 4095) / 4096 * 4096;
        const auto to = reinterpret_cast<std::uintptr_t>(ring + w.Reserved) / 4096 * 4096;
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_REMOVE);
        w.Reserved = from - reinterpret_cast<std::uintptr_t>(ring);
      }
    }
    h->Holds.store(kHeldByConnector | kHeldByAcceptor);
    return map;
  }
  return nullptr;
}

void Streams::Prepare() {
  {
    std::lock_guard g(mappedMutex_);
    if (pool_.size() >= kPoolSegments) return;
    for (const auto& map : pool_)
      if (reinterpret_cast<StreamHeader*>(map->Data())->Holds.load() == 0) return;
  }
  // A spare segment, named apart from every connection (whose numbers stay
  // below 2^31) until the connect names it for its own.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::uint32_t spare = 0;
    if (::getrandom(&spare, sizeof spare, 0) != static_cast<ssize_t>(sizeof spare)) return;
    spare |= 0x80000000u;
    std::shared_ptr<SharedMapping> map = Make(spare, 0, 0, true);
    if (!map) {
      if (errno == EEXIST) continue;
      return;
    }
    auto s = Wrap(spare, map, 0, false);
    for (int way = 0; way < 2; ++way)
      if (!ReserveRing(*s, s->Shared->Way[way], way, 4096)) {
        SharedMapping::Remove(Name(spare));
        return;
      }
    s->Shared->Holds.store(0);
    struct stat st {};
    std::lock_guard g(mappedMutex_);
    if (const int fd = ::shm_open(ObjectName(Name(spare)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0); fd >= 0) {
      if (::fstat(fd, &st) == 0) Remember({st.st_dev, st.st_ino}, map);
      ::close(fd);
    }
    pool_.push_back(map);
    return;
  }
}

std::shared_ptr<Stream> Streams::Create(std::uint32_t number, int connectorPort, int acceptorPort) {
  if (std::shared_ptr<SharedMapping> map = Reuse(number, connectorPort, acceptorPort))
    return Wrap(number, std::move(map), 0, true);
  bool pooled;
  {
    std::lock_guard g(mappedMutex_);
    pooled = pool_.size() < kPoolSegments;
  }
  std::shared_ptr<SharedMapping> map = Make(number, connectorPort, acceptorPort, false);
  if (!map) return nullptr;
  auto s = Wrap(number, map, 0, true);
  // A connection has room for its first sends each way, or it is not made:
  // a full /dev/shm refuses the connect (ENOBUFS) as it refuses a send.
  for (int way = 0; way < 2; ++way)
    if (!ReserveRing(*s, s->Shared->Way[way], way, 4096)) {
      s.reset();
      SharedMapping::Remove(Name(number));
      return nullptr;
    }
  if (pooled) {
    s->Shared->Pooled = 1;
    struct stat st {};
    std::lock_guard g(mappedMutex_);
    if (const int fd = ::shm_open(ObjectName(Name(number)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0); fd >= 0) {
      if (::fstat(fd, &st) == 0) Remember({st.st_dev, st.st_ino}, map);
      ::close(fd);
    }
    pool_.push_back(map);
  }
  return s;
}

std::shared_ptr<Stream> Streams::Accept(std::uint32_t number, int connectorPort, int acceptorPort) {
  if (auto map = MapExisting(Name(number))) return Wrap(number, std::move(map), 1, true);
  // The connector and every trace of it went before the accept: the
  // connection is made here as one whose connector has closed.
  SharedMapping::Remove(Name(number));
  auto map = Make(number, connectorPort, acceptorPort, false);
  if (!map) return nullptr;
  auto s = Wrap(number, std::move(map), 1, true);
  s->Shared->Way[0].Flags = kEnded;
  s->Shared->Way[1].Flags = kReaderGone;
  s->Shared->Holds.store(kHeldByAcceptor);
  return s;
}

std::shared_ptr<Stream> Streams::Open(std::uint32_t number, int localPort, bool own) {
  auto map = MapExisting(Name(number));
  if (!map) return nullptr;
  const int side = reinterpret_cast<StreamHeader*>(map->Data())->Port[0] == localPort ? 0 : 1;
  return Wrap(number, std::move(map), side, own);
}

void Streams::Remove(std::uint32_t number) {
  // A segment of a pool stays while its maker runs: it serves that one's
  // next connection.
  const std::string name = Name(number);
  if (!KeptInPool(name)) SharedMapping::Remove(name);
}

bool Streams::KeptInPool(const std::string& name) {
  const int fd = ::shm_open(ObjectName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return false;
  // The segment's header and the stream header's first bytes, in one read.
  constexpr std::size_t kHead = sizeof(platform::detail::SegmentHeader);
  constexpr std::size_t kPooledAt = kHead + offsetof(StreamHeader, Pooled);
  alignas(8) char head[kPooledAt + sizeof(std::uint32_t)];
  const bool read = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  ::close(fd);
  if (!read) return false;
  platform::detail::SegmentHeader segment;
  std::memcpy(static_cast<void*>(&segment), head, kHead);
  std::uint32_t pooled = 0;
  std::memcpy(&pooled, head + kPooledAt, sizeof pooled);
  if (segment.magic != platform::detail::kSegmentMagic || pooled == 0) return false;
  // This process's own pool is its image's: what an earlier image (before an
  // exec) pooled serves nobody any more.
  if (segment.creatorPid != l_.Table->pid) return l_.Table->Alive(segment.creatorPid);
  std::lock_guard g(mappedMutex_);
  return std::any_of(pool_.begin(), pool_.end(), [&](const std::shared_ptr<SharedMapping>& map) {
    return Name(reinterpret_cast<StreamHeader*>(map->Data())->Number) == name;
  });
}

void Streams::LetGoOfPool() {
  std::lock_guard g(mappedMutex_);
  // A segment a connection still holds (its other end, or its connect
  // request in a backlog) keeps its name: the last end removes it.
  for (const auto& map : pool_)
    if (const auto* h = reinterpret_cast<StreamHeader*>(map->Data()); h->Holds.load() == 0)
      SharedMapping::Remove(Name(h->Number));
  pool_.clear();
}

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
  // Let go last: a segment both ends let go may at once carry its maker's
  // next connection, which must not take this one's end.
  s.Shared->Holds.fetch_and(~(s.Out == 0 ? kHeldByConnector : kHeldByAcceptor));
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

int Streams::LocalPort(Stream& s) { return s.Shared->Port[s.Out]; }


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
    // Once bytes went, a signal ends the send with their count, as it ends
    // TCP's whatever its handler.
    std::optional<AnySignalEndsWaits> moved;
    if (sent > 0) moved.emplace();
    if (const Woken w = WaitOnWord(*l_.Events, lock, *s, fd, out.RoomWord, roomSeen, out.WriterWaits, deadline);
        w != Woken::Again) {
      result = sofar(w == Woken::Unguarded ? WSAENETDOWN : w == Woken::Interrupted ? EINTR : WSAEWOULDBLOCK);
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
      result = Fail(w == Woken::Unguarded ? WSAENETDOWN : w == Woken::Interrupted ? EINTR : WSAEWOULDBLOCK);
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
