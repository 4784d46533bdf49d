/*
 * Keeps the state of the emulated sockets in shared memory, where the processes of one user that
 * share a runtime folder meet. ObjectName turns a logical name into the name of a shared object,
 * and the mappings, events and the interprocess lock are opened under such names.
 * SharedTables::Open maps five tables, and its other methods scan or change them as plain arrays.
 * They take no lock themselves, so a caller holds the table lock across a call and for as long as
 * it uses an index it got. Waiting is done on counter words: a waker raises the word and then
 * wakes, while a sleeper passes the value it last saw, so a change in between is not missed.
 */
#include "sockets/SharedTables.h"

#include <fcntl.h>
#include <sched.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <utility>

#include "platform/Segment.h"

namespace xqel::sockets {

namespace {

using platform::detail::Segment;

constexpr char kKind = 'w';

// An empty variable counts as unset. In this file the folder serves only as input to the hash in
// ObjectName.
std::string RuntimeFolder() {
  std::string dir;
  if (const char* e = std::getenv("XQEL_RUNTIME_DIR"); e && *e) dir = e;
  else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) dir = std::string(x) + "/xqel";
  else dir = "/tmp/xqel-" + std::to_string(::geteuid());
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Trailing slashes are gone by now, so "/run/x/" and "/run/x" hash alike and lead to the same
  // objects; a lone "/" stays.
  return dir;
}

// A shared object's name may hold no slash after its first character, so a name such as "a/b"
// becomes "a_b". Two names that differ only in replaced characters therefore mean the same object.
std::string Sanitise(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                 c == '.';
    out += plain ? c : '_';
  }
  return out;
}

long CurrentThread() { return static_cast<long>(::syscall(SYS_gettid)); }

std::uint32_t TickSeed() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  // The process id is mixed in so that two processes asking within the same millisecond start from
  // different seeds.
  return static_cast<std::uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000) ^ static_cast<std::uint32_t>(::getpid());
}

// Used slots stay contiguous from slot 0 in the sockets and buffers tables;
// a removal moves the later ones down.
template <typename Record>
void RemoveContiguous(Table<Record>& t, int index) {
  // With a count of 4 and index 1, slots 2 and 3 move to 1 and 2, slot 3 is zeroed and the count
  // becomes 3. An index above the removed one that a caller still holds now means the next record.
  const int count = t.Header.Count;
  if (index < 0 || index >= count) return;
  for (int i = index; i + 1 < count; ++i) t.Slot[i] = t.Slot[i + 1];
  std::memset(&t.Slot[count - 1], 0, sizeof(Record));
  t.Header.Count = count - 1;
}

// Stamps a cleared slot with the next id. The increment comes first, so a fresh table's first id
// is 1 and 0 can mean a free slot; ids grow with each record, which lets a smaller id stand for an
// older one. The caller has already counted the slot in the header.
template <typename Record>
int FillSlot(Table<Record>& t, int index) {
  std::memset(&t.Slot[index], 0, sizeof(Record));
  t.Slot[index].Field[0] = ++t.Header.LastId;
  return index;
}

}  // namespace

std::string ObjectName(std::string_view name) {
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(platform::detail::NameHash(RuntimeFolder())));
  // The tag is 16 hex digits and the first four are skipped, so for user 1000 the name reads
  // "/xqel-1000-", twelve digits, "-w-" and the cleaned name. Another user or another runtime
  // folder gives other objects.
  return "/xqel-" + std::to_string(::geteuid()) + "-" + std::string(tag + 4) + "-" + kKind + "-" + Sanitise(name);
}

bool ProcessAlive(int pid) {
  // Signal 0 only asks whether the process exists. EPERM means that it does but belongs to
  // somebody else, so it counts as alive; ids of 0 or less would address process groups and are
  // refused first.
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  // A killed process that its parent has not reaped yet is gone as well.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  // Without a stat entry to read, the answer kill gave stands.
  if (fd < 0) return true;
  char line[512] = {};
  const ssize_t got = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  const bool read = got > 0;
  // The command name stands in parentheses and may itself contain some, so the state letter is
  // looked for after the last one: in "42 (a) b) Z 1" that finds Z.
  const char* close = read ? std::strrchr(line, ')') : nullptr;
  return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

// Opens the process table only if it exists, so asking does not create one. The slots' ids are
// atomics and are read here without the table lock.
bool ProcessRegistered(int pid) {
  auto table = SharedMapping::OpenExisting("__WS2_32_Processes__");
  if (!table || table->Size() < sizeof(ProcessTable)) return false;
  const auto* t = reinterpret_cast<const ProcessTable*>(table->Data());
  for (const auto& slot : t->Slot)
    if (slot.Pid.load() == pid) return true;
  return false;
}

std::string EventName(std::string_view groupTag, int port1, int port2, long thread, int kind) {
  // A single port goes to the second place, so (5000, 0) and (0, 5000) give the same name. With no
  // tag, kind 1 and thread 0 it is "__WS2_32_Event___1_0_5000_0".
  if (port1 != 0 && port2 == 0) std::swap(port1, port2);
  return "__WS2_32_Event__" + std::string(groupTag) + "_" + std::to_string(kind) + "_" +
         std::to_string(port1 & 0xFFFF) + "_" + std::to_string(port2 & 0xFFFF) + "_" + std::to_string(thread);
}

// The reverse of EventName; parts is written only once the whole name has passed the checks.
bool ParseEventName(std::string_view name, EventNameParts& parts) {
  constexpr std::string_view prefix = "__WS2_32_Event__";
  if (name.substr(0, prefix.size()) != prefix) return false;
  name.remove_prefix(prefix.size());
  // Tag (digits, maybe none), kind, two ports and the thread: five pieces.
  std::string_view piece[5];
  for (int i = 0; i < 5; ++i) {
    // The last piece takes whatever remains, so a surplus underscore ends up in it and fails the
    // digit check. For "__WS2_32_Event___1_0_5000_7" the pieces are an empty tag, 1, 0, 5000 and
    // 7.
    const std::size_t end = i < 4 ? name.find('_') : name.size();
    if (end == std::string_view::npos) return false;
    piece[i] = name.substr(0, end);
    name.remove_prefix(i < 4 ? end + 1 : end);
  }
  auto digits = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Only the tag may be empty, as GroupTag returns it while no group is set. Eighteen digits fit a
  // long long, so the conversion below cannot overflow; the tag stays text and needs no such
  // limit.
  for (int i = 0; i < 5; ++i)
    if (!digits(piece[i]) || (i > 0 && (piece[i].empty() || piece[i].size() > 18))) return false;
  auto number = [](std::string_view s) {
    long long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  };
  parts.GroupTag = std::string(piece[0]);
  parts.Kind = static_cast<int>(number(piece[1]));
  parts.Port1 = static_cast<int>(number(piece[2]));
  parts.Port2 = static_cast<int>(number(piece[3]));
  parts.Thread = static_cast<long>(number(piece[4]));
  return true;
}

// ---- locks

TxQELInterProcessCriticalSection::TxQELInterProcessCriticalSection(std::string_view name) {
  segment_ = Segment::Make(ObjectName("TxQELInterProcessCriticalSection/" + std::string(name)), kKind,
                           sizeof(pthread_mutex_t), Segment::Mode::OpenOrCreate, true, [](char* p) {
                             pthread_mutexattr_t a;
                             pthread_mutexattr_init(&a);
                             pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
                             // Robust: when a holder dies, the next taker is told so by the C
                             // library instead of waiting forever.
                             pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
                             // Recursive, because a thread may enter again while it is inside;
                             // depth_ counts the levels.
                             pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
                             pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(p), &a);
                             pthread_mutexattr_destroy(&a);
                           });
  if (segment_) mutex_ = reinterpret_cast<pthread_mutex_t*>(segment_->Payload());
}

TxQELInterProcessCriticalSection::~TxQELInterProcessCriticalSection() = default;

// The clock counts from one start for all processes of the system and does not jump when the wall
// time is set, so deadlines are given in it.
std::int64_t MonotonicMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Drops the result of EnterBy, so a caller that has to know whether it got the lock calls EnterBy
// itself.
void TxQELInterProcessCriticalSection::Enter() { EnterBy(-1); }

bool TxQELInterProcessCriticalSection::EnterBy(std::int64_t deadlineMs) {
  // A holder that died inside the lock leaves the tables as plain numbers,
  // which the sweep of dead processes puts right.
  if (!mutex_ || platform::detail::LockSharedMutex(mutex_, deadlineMs) != 0) return false;
  // Written only while the mutex is held. Other threads read owner_ at any time, hence the atomic,
  // but they touch depth_ only after finding their own id in owner_.
  owner_.store(CurrentThread());
  ++depth_;
  return true;
}

void TxQELInterProcessCriticalSection::Leave() {
  // A thread that does not hold the lock changes nothing here, so an unmatched Leave cannot
  // release another thread's lock.
  if (!mutex_ || owner_.load() != CurrentThread() || depth_ == 0) return;
  const bool last = --depth_ == 0;
  // Cleared before the unlock: afterwards the next holder may already have stored its id, which
  // this store would wipe out. Leaving an inner level, say from depth 2 to 1, keeps the owner.
  if (last) owner_.store(0);
  // The lock does not queue its takers: a program that takes it again at
  // once (dialling a port nobody listens on, in a loop) would keep a waiter
  // it just woke from it on a busy machine. Whoever lets it go while others
  // sleep on it gives its processor up once, so that the woken one runs.
  // (The C library keeps the sleepers' flag in the lock word.)
  const bool sleepers = last && (__atomic_load_n(&mutex_->__data.__lock, __ATOMIC_RELAXED) & FUTEX_WAITERS) != 0;
  pthread_mutex_unlock(mutex_);
  if (sleepers) ::sched_yield();
}

int TxQELInterProcessCriticalSection::Depth() const { return owner_.load() == CurrentThread() ? depth_ : 0; }

// ---- mappings

std::unique_ptr<SharedMapping> SharedMapping::Open(std::string_view name, std::size_t size) {
  std::unique_ptr<SharedMapping> m(new SharedMapping());
  m->segment_ = Segment::Make(ObjectName(name), kKind, size, Segment::Mode::OpenOrCreate, true, [size](char* p) {
    // All zero is an empty table, since id 0 marks a free slot. The first four bytes then take the
    // size of the mapping.
    std::memset(p, 0, size);
    if (size >= 4) {
      std::uint32_t s = static_cast<std::uint32_t>(size);
      std::memcpy(p, &s, 4);
    }
  });
  if (!m->segment_) return nullptr;
  return m;
}

std::unique_ptr<SharedMapping> SharedMapping::OpenExisting(std::string_view name) {
  std::unique_ptr<SharedMapping> m(new SharedMapping());
  // No size is asked for, so the caller compares Size() with what it needs before it casts Data(),
  // as ProcessRegistered does.
  m->segment_ = Segment::Make(ObjectName(name), kKind, 0, Segment::Mode::Open, true);
  if (!m->segment_) return nullptr;
  return m;
}

std::unique_ptr<SharedMapping> SharedMapping::OpenPlain(std::string_view name, std::size_t size, bool create,
                                                        const std::function<void(char*)>& init, std::size_t reserve) {
  std::unique_ptr<SharedMapping> m(new SharedMapping());
  m->segment_ = Segment::Make(ObjectName(name), kKind, create ? size : 0,
                              create ? Segment::Mode::Create : Segment::Mode::Open, false, init, nullptr, reserve);
  // When opening, size was not passed on and acts here as the least the object must hold; a
  // smaller one is refused, as reading it at the expected layout would run past its end.
  if (!m->segment_ || m->segment_->Capacity() < size) return nullptr;
  return m;
}

// Only the name goes: mappings already open stay usable, and the next creation under the name
// makes a separate object.
void SharedMapping::Remove(std::string_view name) { ::shm_unlink(ObjectName(name).c_str()); }

void SharedMapping::DropReference(std::string_view name) { Segment::DropReference(ObjectName(name), kKind); }
int SharedMapping::CreatorOf(std::string_view name) { return Segment::CreatorOf(ObjectName(name)); }
void SharedMapping::HandOver() { segment_->AddReference(); }

SharedMapping::~SharedMapping() = default;
char* SharedMapping::Data() const { return segment_->Payload(); }
std::size_t SharedMapping::Size() const { return segment_->Capacity(); }

// ---- named events

std::unique_ptr<SharedEvent> SharedEvent::Open(std::string_view name, bool create) {
  using EventWord = std::atomic<std::uint32_t>;
  std::unique_ptr<SharedEvent> s(new SharedEvent());
  s->segment_ = Segment::Make(ObjectName(name), kKind, sizeof(EventWord),
                              create ? Segment::Mode::OpenOrCreate : Segment::Mode::Open, false,
                              [](char* p) { new (p) EventWord(0); });
  if (!s->segment_ || s->segment_->Capacity() < sizeof(EventWord)) return nullptr;
  return s;
}

bool SharedEvent::Foreign(std::string_view name) {
  struct stat st {};
  const std::string path = "/dev/shm" + ObjectName(name);
  // lstat judges a symbolic link itself, not its target. An object of another user, or one with
  // any permission bit for group or others, is foreign: mode 0600 passes, 0640 does not. A missing
  // object is not foreign.
  return ::lstat(path.c_str(), &st) == 0 && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0);
}

void SharedEvent::Remove(std::string_view name) { ::shm_unlink(ObjectName(name).c_str()); }

SharedEvent::~SharedEvent() = default;
std::atomic<std::uint32_t>* SharedEvent::Word() const {
  return reinterpret_cast<std::atomic<std::uint32_t>*>(segment_->Payload());
}

// ---- tables

std::unique_ptr<SharedTables> SharedTables::Open() {
  std::unique_ptr<SharedTables> t(new SharedTables());
  t->socketsMap_ = SharedMapping::Open("__WS2_32_Sockets__", sizeof(SocketsTable));
  t->buffersMap_ = SharedMapping::Open("__WS2_32_Buffers__", sizeof(BuffersTable));
  t->eventDataMap_ = SharedMapping::Open("__WS2_32_EventData__", sizeof(EventDataTable));
  t->atomsMap_ = SharedMapping::Open("__WS2_32_Atoms__", sizeof(AtomTable));
  t->processesMap_ = SharedMapping::Open("__WS2_32_Processes__", sizeof(ProcessTable));
  if (!t->socketsMap_ || !t->buffersMap_ || !t->eventDataMap_ || !t->atomsMap_ || !t->processesMap_) return nullptr;
  // An object that existed before may be smaller than the present layout, and the casts below
  // would then reach past its mapping. It is all five tables or none.
  if (t->socketsMap_->Size() < sizeof(SocketsTable) || t->buffersMap_->Size() < sizeof(BuffersTable) ||
      t->eventDataMap_->Size() < sizeof(EventDataTable) || t->atomsMap_->Size() < sizeof(AtomTable) ||
      t->processesMap_->Size() < sizeof(ProcessTable))
    return nullptr;
  t->sockets_ = reinterpret_cast<SocketsTable*>(t->socketsMap_->Data());
  t->buffers_ = reinterpret_cast<BuffersTable*>(t->buffersMap_->Data());
  t->eventData_ = reinterpret_cast<EventDataTable*>(t->eventDataMap_->Data());
  t->atoms_ = reinterpret_cast<AtomTable*>(t->atomsMap_->Data());
  t->processes_ = reinterpret_cast<ProcessTable*>(t->processesMap_->Data());
  return t;
}

// Returns the slot of the new record, or -1 when the table is full and each owner still runs. The
// slot number holds until a record before it is removed.
int SharedTables::Sockets_AddRecord(int ownPid, int socket, bool blocking, bool udp, std::int32_t image) {
  SocketsTable& t = *sockets_;
  int index = -1;
  if (t.Header.Count < kSlots) {
    index = t.Header.Count++;
  } else {
    // A full table gives up the oldest slot of a process that is gone; a
    // live process's socket is never taken over.
    int oldest = -1;
    for (int i = 0; i < kSlots; ++i)
      if (!ProcessAlive(t.Slot[i].Field[kSockOwnerPid]) &&
          (oldest < 0 || t.Slot[i].Field[kSockId] < t.Slot[oldest].Field[kSockId]))
        oldest = i;
    if (oldest < 0) return -1;
    // The later records move down and the new one takes the last slot, not the one given up, so
    // slot order remains the order of age.
    RemoveContiguous(t, oldest);
    index = t.Header.Count++;
  }
  FillSlot(t, index);
  auto& f = t.Slot[index].Field;
  f[kSockOwnerPid] = ownPid;
  f[kSockSocket] = socket;
  f[kSockFlags] = (blocking ? kFlagBlocking : 0) | (udp ? kFlagUdp : 0);
  f[kSockImage] = image;
  return index;
}

void SharedTables::Sockets_RemoveRecord(int index) { RemoveContiguous(*sockets_, index); }

int SharedTables::Sockets_GetField(int index, int field) const {
  if (index < 0 || index >= kSlots) return 0;
  const auto& f = sockets_->Slot[index].Field;
  // The flag fields are no stored columns: each stands for one bit of kSockFlags, counted from
  // kFieldBlocking, so kFieldBlocking + 2 reads bit 2. Their numbers and the flag bits must keep
  // the same order.
  if (field >= kFieldBlocking && field <= kFieldSendHeld) return (f[kSockFlags] >> (field - kFieldBlocking)) & 1;
  if (field < 0 || field >= kSockFieldCount) return 0;
  return f[field];
}

void SharedTables::Sockets_SetField(int index, int field, int value) {
  if (index < 0 || index >= kSlots) return;
  auto& f = sockets_->Slot[index].Field;
  if (field >= kFieldBlocking && field <= kFieldSendHeld) {
    // Any value other than zero sets the bit, and the other flags stay as they are.
    const std::int32_t bit = 1 << (field - kFieldBlocking);
    f[kSockFlags] = value ? (f[kSockFlags] | bit) : (f[kSockFlags] & ~bit);
    return;
  }
  if (field >= 0 && field < kSockFieldCount) f[field] = value;
}

// A socket or image of 0 matches any, so with both 0 this finds the first record the process owns.
int SharedTables::Sockets_IndexOfSocket(int ownPid, int socket, std::int32_t image) const {
  for (int i = 0; i < sockets_->Header.Count; ++i) {
    const auto& f = sockets_->Slot[i].Field;
    if (f[kSockId] != 0 && f[kSockOwnerPid] == ownPid && (socket == 0 || f[kSockSocket] == socket) &&
        (image == 0 || f[kSockImage] == image))
      return i;
  }
  return -1;
}

// The ports are given as the other end sees them: for an end with local port 2001 and peer port
// 80, the call (2001, 80) finds the record whose local port is 80 and whose peer is 2001.
int SharedTables::Sockets_IndexOfPorts(int a, int b) const {
  for (int i = 0; i < sockets_->Header.Count; ++i) {
    const auto& f = sockets_->Slot[i].Field;
    if (f[kSockId] != 0 && f[kSockLocalPort] == b && f[kSockPeerPort] == a) return i;
  }
  return -1;
}

// Counts the connect on the first listening record of the port; false tells the caller that nobody
// listens there.
bool SharedTables::Sockets_CountPendingConnect(int port) {
  for (int i = 0; i < sockets_->Header.Count; ++i) {
    auto& f = sockets_->Slot[i].Field;
    if (f[kSockId] != 0 && f[kSockLocalPort] == port && (f[kSockFlags] & kFlagListening)) {
      ++f[kSockPendingConnects];
      return true;
    }
  }
  return false;
}

bool SharedTables::Sockets_FindAcceptedPort(int port, int* peerPort) const {
  const int count = sockets_->Header.Count;
  bool listening = false;
  for (int i = 0; i < count && !listening; ++i) {
    const auto& f = sockets_->Slot[i].Field;
    listening = f[kSockId] != 0 && f[kSockLocalPort] == port && f[kSockPeerPort] == 0 && (f[kSockFlags] & kFlagListening);
  }
  if (!listening) return false;
  for (int j = 0; j < count; ++j) {
    const auto& f = sockets_->Slot[j].Field;
    if (f[kSockId] == 0 || f[kSockLocalPort] != port || f[kSockPeerPort] == 0 ||
        (f[kSockFlags] & (kFlagPeerClosed | kFlagPeerGone)))
      continue;
    // Skips a connection whose other end has its record already. With a listener on 80 and a
    // record from 80 to 2001, port 2001 is the answer only while no record has local port 2001 and
    // peer 80.
    if (Sockets_IndexOfPorts(f[kSockLocalPort], f[kSockPeerPort]) >= 0) continue;
    *peerPort = f[kSockPeerPort];
    return true;
  }
  return false;
}

// A port may appear more than once, as when both ends of a connection have records. Ports not set
// yet (0) are left out.
std::vector<int> SharedTables::PortsInUse() const {
  std::vector<int> ports;
  for (int i = 0; i < sockets_->Header.Count; ++i) {
    const auto& f = sockets_->Slot[i].Field;
    if (f[kSockId] == 0) continue;
    if (f[kSockLocalPort]) ports.push_back(f[kSockLocalPort]);
    if (f[kSockPeerPort]) ports.push_back(f[kSockPeerPort]);
  }
  return ports;
}

// Not to be asked about port 0, which matches any record that has no local or no peer port yet.
bool SharedTables::PortInUse(int port) const {
  for (int i = 0; i < sockets_->Header.Count; ++i) {
    const auto& f = sockets_->Slot[i].Field;
    if (f[kSockId] != 0 && (f[kSockLocalPort] == port || f[kSockPeerPort] == port)) return true;
  }
  return false;
}

std::string SharedTables::GroupTag() const {
  const int group = processes_->Group.load();
  return group == 0 ? std::string() : std::to_string(group);
}

int SharedTables::Buffers_AddRecord() {
  // A full table refuses the send rather than dropping the oldest unread data.
  if (buffers_->Header.Count >= kSlots) return -1;
  return FillSlot(*buffers_, buffers_->Header.Count++);
}

// The later records keep their order as they move down, so a scan from slot 0 meets the oldest
// data first.
void SharedTables::Buffers_RemoveRecord(int index) { RemoveContiguous(*buffers_, index); }

bool SharedTables::Buffers_HasData(int senderPort, int destinationPort) const {
  for (int i = 0; i < buffers_->Header.Count; ++i) {
    const auto& f = buffers_->Slot[i].Field;
    if (f[kBufId] != 0 && f[kBufSenderPort] == senderPort && f[kBufDestinationPort] == destinationPort &&
        f[kBufBytesLeft] != 0)
      return true;
  }
  return false;
}

bool SharedTables::Buffers_HasDataFor(int destinationPort) const {
  for (int i = 0; i < buffers_->Header.Count; ++i) {
    const auto& f = buffers_->Slot[i].Field;
    if (f[kBufId] != 0 && f[kBufDestinationPort] == destinationPort && f[kBufBytesLeft] != 0) return true;
  }
  return false;
}

int SharedTables::EventData_AddRecord() {
  EventDataTable& t = *eventData_;
  // A full table refuses: the oldest record is a connect still waiting for
  // its accept, which would be lost without a word.
  if (t.Header.Count >= kSlots) return -1;
  int index = -1;
  // Records here are not moved when one is cleared, so free slots can lie between used ones and
  // the first is reused. A reader has to pass over id 0 and go on until it has met as many records
  // as the header counts.
  for (int i = 0; i < kSlots && index < 0; ++i)
    if (t.Slot[i].Field[kEdId] == 0) index = i;
  if (index < 0) return -1;
  ++t.Header.Count;
  return FillSlot(t, index);
}

// Finds the slot of the process, or with take claims one: an empty slot first, else that of a
// process no longer alive. Null means not found or, with take, no slot to be had.
ProcessRecord* SharedTables::Processes_Find(int pid, bool take) {
  ProcessTable& t = *processes_;
  ProcessRecord* free = nullptr;
  for (auto& slot : t.Slot) {
    const int owner = slot.Pid.load();
    if (owner == pid) return &slot;
    if (owner == 0 && !free) free = &slot;
  }
  if (!take) return nullptr;
  bool othersRun = false;
  for (auto& slot : t.Slot) {
    const int owner = slot.Pid.load();
    // Asking whether a process lives costs system calls, so the loop stops asking once it knows
    // both that another one runs and which slot to take.
    if (owner == 0 || (othersRun && free)) continue;
    if (ProcessAlive(owner)) othersRun = true;
    else if (!free) free = &slot;
  }
  if (!free) return nullptr;
  // Reset before the id is published: whoever finds the new id must not see the number of waits a
  // dead process left behind.
  free->Pollers.store(0);
  free->Pid.store(pid);
  // No other registered process is alive, so a new group begins. GroupTag changes with it, and
  // event names formed with the new tag differ from those of the earlier group.
  if (!othersRun) t.Group.store(pid);
  return free;
}

void SharedTables::Processes_Remove(int pid) {
  if (ProcessRecord* r = Processes_Find(pid, false)) {
    r->Pollers.store(0);
    r->Pid.store(0);
  }
}

std::uint64_t SharedTables::Secret() {
  std::uint64_t secret = processes_->Secret.load();
  if (secret != 0) return secret;
  std::uint64_t made = 0;
  while (made == 0)
    if (::getrandom(&made, sizeof made, 0) != static_cast<ssize_t>(sizeof made)) made = TickSeed() * 0x9E3779B97F4A7C15ull;
  // Two processes may get here together. The one that loses the exchange finds the winner's value
  // in secret and returns that, so both use the same one.
  return processes_->Secret.compare_exchange_strong(secret, made) ? made : secret;
}

void WakeWord(std::atomic<std::uint32_t>& word) {
  // The word moves before the wake: a thread that read the old value and is about to sleep is then
  // turned away by the kernel, which compares the word with the value seen.
  word.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void WakeOneOnWord(std::atomic<std::uint32_t>& word) {
  word.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// Returns after a wake, a changed word, a signal or the time-out without saying which, so the
// caller looks at its state again. 1250 ms become 1 s and 250000000 ns.
void WaitWord(std::atomic<std::uint32_t>& word, std::uint32_t seen, int ms) {
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &t, nullptr, 0);
}

namespace {

// The words the calls of the process sleep on, each with the value it was
// seen at, for the readiness thread's look (WakeStraySleepers), which the
// kernel makes: the word's memory may be gone by then (its sleeper back and
// its connection closed), and the look must not fault.
constexpr int kSleeperSlots = 1024;
// A null Word marks a free slot.
struct SleeperSlot {
  std::atomic<std::atomic<std::uint32_t>*> Word{nullptr};
  std::atomic<std::uint32_t> Seen{0};
};
SleeperSlot g_sleepers[kSleeperSlots];

// A child made by fork has none of the sleepers.
void ForgetSleepers() {
  // The copied entries belong to threads the child does not have, and nobody there would ever free
  // them.
  for (auto& slot : g_sleepers) slot.Word = nullptr;
}

// Holds a slot for the length of one wait, so that WakeStraySleepers can look at its word. With
// all slots taken it holds none, and the wait has to look for itself.
class Sleeper {
 public:
  Sleeper(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    static const bool once = (::pthread_atfork(nullptr, nullptr, ForgetSleepers), true);
    (void)once;
    for (int i = 0; i < kSleeperSlots; ++i) {
      SleeperSlot& slot = g_sleepers[i];
      std::atomic<std::uint32_t>* none = nullptr;
      // The plain load passes over taken slots cheaply; the exchange decides when two threads want
      // the same free one.
      if (slot.Word.load() != nullptr || !slot.Word.compare_exchange_strong(none, &word)) continue;
      slot.Seen = seen;
      index_ = i;
      return;
    }
  }
  ~Sleeper() {
    if (index_ >= 0) g_sleepers[index_].Word = nullptr;
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  // Whether a slot was had, not the value the word was seen at.
  bool Seen() const { return index_ >= 0; }

 private:
  int index_ = -1;
};

// A sleeper the readiness thread cannot see (every slot taken) looks again
// itself after this long.
constexpr int kUnseenSliceMs = 200;
// A wait that any handler ends sleeps with a time-out (the kernel restarts
// none of those): this long at most, then it goes on sleeping.
constexpr int kLongestSleepMs = 3600 * 1000;

}  // namespace

// Woken means no more than "look again": it is also the answer when the word had already moved,
// when a shortened sleep ran out and after a handler that restarts. The caller checks its
// condition and calls again, with a newly read value.
WordWait SleepOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::int64_t deadlineMs,
                     Interruption how) {
  Sleeper sleeper(word, seen);
  long long ms = -1;
  if (deadlineMs >= 0) {
    ms = deadlineMs - MonotonicMs();
    if (ms <= 0) return WordWait::TimedOut;
  }
  // With no slot and a deadline 5000 ms away the sleep lasts 200 ms at most; the last line then
  // answers Woken, as the deadline is not reached.
  if (!sleeper.Seen()) ms = ms < 0 ? kUnseenSliceMs : std::min<long long>(ms, kUnseenSliceMs);
  if (how == Interruption::AnyHandler && ms < 0) ms = kLongestSleepMs;
  auto* address = reinterpret_cast<std::uint32_t*>(&word);
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // Without a time-out the kernel restarts the wait after a handler with
  // SA_RESTART and ends it (EINTR) after one without, as it does a socket's
  // wait; with one it ends it after every handler.
  const long r = ::syscall(SYS_futex, address, FUTEX_WAIT, seen, ms < 0 ? nullptr : &t, nullptr, 0);
  // Kept at once, since the calls that follow may change errno.
  const int err = errno;
  if (r < 0 && err == EINTR) {
    // Only a sleeper the readiness thread could not see has a time-out
    // without being asked for one: its handlers are asked instead.
    const bool restarts = how == Interruption::UnlessRestarted && EveryHandlerRestarts();
    if (!restarts) return WordWait::Interrupted;
  }
  // The clock decides, not the kernel's time-out, which may have come from one of the shortened
  // sleeps.
  return deadlineMs >= 0 && MonotonicMs() >= deadlineMs ? WordWait::TimedOut : WordWait::Woken;
}

void WakeStraySleepers() {
  for (auto& slot : g_sleepers) {
    std::atomic<std::uint32_t>* word = slot.Word.load();
    if (!word) continue;
    // A wait that ends at once tells whether the word moved (EAGAIN): the
    // kernel reads it, so a word whose memory is gone answers EFAULT, and a
    // wake that reaches memory mapped anew since is one look more.
    auto* address = reinterpret_cast<std::uint32_t*>(word);
    const timespec now{0, 0};
    // If the word still has the value seen, the zero time-out ends the wait with ETIMEDOUT and the
    // sleeper is left alone. If it was seen at 7 and is now 8, the answer is EAGAIN and all who
    // sleep on it are woken.
    if (::syscall(SYS_futex, address, FUTEX_WAIT, slot.Seen.load(), &now, nullptr, 0) < 0 && errno == EAGAIN)
      ::syscall(SYS_futex, address, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  }
}

void SharedTables::EventData_ClearRecord(int index) {
  // A slot already free is left alone, so clearing twice does not lower the count twice.
  if (index < 0 || index >= kSlots || eventData_->Slot[index].Field[kEdId] == 0) return;
  std::memset(&eventData_->Slot[index], 0, sizeof(TEventDataRecord));
  --eventData_->Header.Count;
}

// Only picks a number and reserves nothing: the caller has to enter it in the table under the same
// hold of the lock, or another process may draw it too.
int SharedTables::NewPortNumber(int hint, const std::vector<int>& avoid) const {
  std::minstd_rand random(TickSeed());
  for (int draw = 0;; ++draw) {
    int candidate;
    // A hint of 5000 tries 5001 first; 65535 wraps to 0, which is passed over. The next draws fall
    // in 2000 to 3999, and from draw 1000 on in 2000 to 11999.
    if (draw == 0 && hint != 0) candidate = (hint + 1) % 65536;
    else if (draw < 1000) candidate = 2000 + static_cast<int>(random() % 2000);
    else candidate = 2000 + static_cast<int>(random() % 10000);
    if (candidate == 0) continue;
    bool used = std::find(avoid.begin(), avoid.end(), candidate) != avoid.end();
    for (int i = 0; i < sockets_->Header.Count && !used; ++i) {
      const auto& f = sockets_->Slot[i].Field;
      // Socket numbers count as taken too, not just ports.
      used = f[kSockId] != 0 &&
             (f[kSockSocket] == candidate || f[kSockLocalPort] == candidate || f[kSockPeerPort] == candidate);
    }
    if (!used) return candidate;
  }
}

// ---- counted names

namespace {

// In this table LastId is no id but one past the highest slot in use. It is clamped because it
// indexes the array and comes from shared memory.
int HighWater(const AtomTable& t) { return std::clamp<int>(t.Header.LastId, 0, kAtomSlots); }

// The mark comes down over the free slots at its top.
void LowerHighWater(AtomTable& t) {
  int top = HighWater(t);
  while (top > 0 && t.Slot[top - 1].Refs <= 0) --top;
  // With slots 0 to 2 in use, freeing slot 1 leaves the mark at 3; freeing slot 2 then brings it
  // down to 1, past both.
  t.Header.LastId = top;
}

}  // namespace

int SharedTables::AtomFind(std::string_view name) const {
  // A name must leave room for its terminating zero.
  if (name.empty() || name.size() >= kAtomNameSize) return 0;
  const int top = HighWater(*atoms_);
  for (int i = 0; i < top; ++i) {
    const AtomSlot& s = atoms_->Slot[i];
    // Slot 3 is atom 0xC003, so 0 is free to mean "not found". Freed slots may keep their old
    // name, which is why Refs is checked first.
    if (s.Refs > 0 && s.Name[0] == name[0] && name == s.Name) return 0xC000 + i;
  }
  return 0;
}

int SharedTables::AtomAdd(std::string_view name) {
  if (int a = AtomFind(name)) {
    ++atoms_->Slot[a - 0xC000].Refs;
    return a;
  }
  if (name.empty() || name.size() >= kAtomNameSize) return 0;
  // The search covers all slots, not just those below the mark, and fills the lowest hole first.
  for (int i = 0; i < kAtomSlots; ++i) {
    AtomSlot& s = atoms_->Slot[i];
    if (s.Refs > 0) continue;
    // Clears what a longer former name left, so that the copied one ends in a zero.
    std::memset(s.Name, 0, kAtomNameSize);
    std::memcpy(s.Name, name.data(), name.size());
    s.Refs = 1;
    ++atoms_->Header.Count;
    if (i >= HighWater(*atoms_)) atoms_->Header.LastId = i + 1;
    return 0xC000 + i;
  }
  return 0;
}

std::string SharedTables::AtomName(int atom) const {
  int i = atom - 0xC000;
  if (i < 0 || i >= kAtomSlots || atoms_->Slot[i].Refs <= 0) return {};
  return atoms_->Slot[i].Name;
}

void SharedTables::AtomDeleteOneByValue(int atom) {
  int i = atom - 0xC000;
  if (i < 0 || i >= kAtomSlots || atoms_->Slot[i].Refs <= 0) return;
  // The slot is free as soon as the count reaches 0; until then the other holders keep the name.
  if (--atoms_->Slot[i].Refs == 0) {
    --atoms_->Header.Count;
    LowerHighWater(*atoms_);
  }
}

// For an unknown name AtomFind gives 0, which lies below 0xC000 and is ignored there.
void SharedTables::AtomDeleteOne(std::string_view name) { AtomDeleteOneByValue(AtomFind(name)); }

void SharedTables::AtomDeleteAll(std::string_view name) {
  int i = AtomFind(name) - 0xC000;
  if (i < 0) return;
  // Drops the references of all holders at once, however many there were; the header counts names,
  // not references, and so goes down by one.
  atoms_->Slot[i].Refs = 0;
  --atoms_->Header.Count;
  LowerHighWater(*atoms_);
}

}  // namespace xqel::sockets
