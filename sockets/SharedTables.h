// The three tables that every managed process shares (sockets, buffers in
// flight, hand-shake records), a small table of counted names standing in
// for global atoms, and the inter-process locks that guard them. All live in
// POSIX shared memory private to the user; the locks are robust
// process-shared mutexes, so a process that dies holding one never wedges
// the others.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sockets/Signals.h"

namespace xqel::platform::detail {
class Segment;
}

namespace xqel::sockets {

inline constexpr int kSlots = 1000;

struct TableHeader {
  std::uint32_t Size;
  std::int32_t Count;
  std::int32_t LastId;
};
static_assert(sizeof(TableHeader) == 12);

// Field indexes of a socket slot.
enum SocketField : int {
  kSockId = 0,
  kSockOwnerPid,
  kSockSocket,
  kSockFlags,
  kSockLocalPort,
  kSockPeerPort,
  kSockPendingConnects,
  // Window's event handle; here, for a stream socket, its connection's
  // number (see Streams), the same in both ends' records.
  kSockEvent,
  kSockEventMask,
  kSockWindow,
  kSockMessage,
  kSockAsyncMask,
  kSockFiredEvents,
  kSockFieldCount
};
// Window's window handle; here, the image of the owner that made the record:
// a program that execs keeps its pid, and a look-up by (pid, number) must
// never answer a record of an earlier image (ProcessTables::Image).
inline constexpr int kSockImage = kSockWindow;
// Window's window message; here, on a listening stream socket, how many of
// its connects may wait for an accept (its backlog, as TCP bounds it).
inline constexpr int kSockBacklog = kSockMessage;
// Window's event mask of that window; here, on a socket whose connect waits
// for room in a listener's backlog, that listener's port.
inline constexpr int kSockRoomWait = kSockAsyncMask;
// Flag bits, and the field numbers that address them one by one.
// PeerClosed: the peer reset the connection (it closed with data of ours
// unread); PeerEnded: the peer shut its sending side down or closed in
// order (its data ends once read); SendShut: this socket's own sending side
// is shut down; PeerGone: the other end is closed (or its process ended),
// so nothing sent can be read any more; RecvShut: this socket's own
// receiving side is shut down; SendHeld: a send found the window full, and
// the reader wakes the sender when it makes room.
inline constexpr std::int32_t kFlagBlocking = 1, kFlagListening = 2, kFlagPeerClosed = 4, kFlagUdp = 8,
                              kFlagBound = 16, kFlagPeerEnded = 32, kFlagSendShut = 64, kFlagPeerGone = 128,
                              kFlagRecvShut = 256, kFlagSendHeld = 512;
inline constexpr int kFieldBlocking = 100001, kFieldListening = 100002, kFieldPeerClosed = 100003, kFieldUdp = 100004,
                     kFieldBound = 100005, kFieldPeerEnded = 100006, kFieldSendShut = 100007,
                     kFieldPeerGone = 100008, kFieldRecvShut = 100009, kFieldSendHeld = 100010;

struct TSocketsRecord {
  std::int32_t Field[kSockFieldCount];
};
static_assert(sizeof(TSocketsRecord) == 52);

enum BufferField : int {
  kBufId = 0,
  kBufSenderPid,
  kBufSenderView,
  kBufSenderMapping,
  kBufSenderPort,
  kBufReceiverPid,
  kBufReceiverView,
  kBufReceiverMapping,
  kBufDestinationPort,
  kBufLength,
  kBufBytesLeft,
  kBufFieldCount
};
inline constexpr int kBufferNameSize = 34;

// A 32-bit field at any byte offset. The buffers table's 78-byte slots put
// most of its fields off four-byte boundaries, so reads and writes copy bytes
// instead of loading through a misaligned int.
class UnalignedInt32 {
 public:
  UnalignedInt32() = default;
  UnalignedInt32(std::int32_t v) { std::memcpy(bytes_, &v, sizeof v); }
  operator std::int32_t() const {
    std::int32_t v;
    std::memcpy(&v, bytes_, sizeof v);
    return v;
  }
  UnalignedInt32& operator=(std::int32_t v) {
    std::memcpy(bytes_, &v, sizeof v);
    return *this;
  }
  UnalignedInt32& operator+=(std::int32_t d) { return *this = *this + d; }
  UnalignedInt32& operator-=(std::int32_t d) { return *this = *this - d; }
  UnalignedInt32& operator++() { return *this += 1; }
  UnalignedInt32& operator--() { return *this -= 1; }

 private:
  unsigned char bytes_[4];
};
static_assert(sizeof(UnalignedInt32) == 4 && alignof(UnalignedInt32) == 1);

#pragma pack(push, 1)
struct TBuffersRecord {
  UnalignedInt32 Field[kBufFieldCount];
  char Name[kBufferNameSize];
};
#pragma pack(pop)
static_assert(sizeof(TBuffersRecord) == 78);
// A buffer record's segment name (not ended by a zero when it fills the field).
inline std::string BufferNameOf(const TBuffersRecord& slot) {
  return std::string(slot.Name, strnlen(slot.Name, kBufferNameSize));
}

enum EventDataField : int { kEdId = 0, kEdAtom, kEdPid, kEdPort, kEdThread, kEdFieldCount };
struct TEventDataRecord {
  std::int32_t Field[kEdFieldCount];
};
static_assert(sizeof(TEventDataRecord) == 20);

#pragma pack(push, 1)
template <typename Record>
struct Table {
  TableHeader Header;
  Record Slot[kSlots];
};
#pragma pack(pop)
using SocketsTable = Table<TSocketsRecord>;
using BuffersTable = Table<TBuffersRecord>;
using EventDataTable = Table<TEventDataRecord>;
static_assert(sizeof(SocketsTable) == 52012);
static_assert(sizeof(BuffersTable) == 78012);
static_assert(sizeof(EventDataTable) == 20012);

// Counted names (the stand-in of global atoms): a value 0xC000 + slot.
inline constexpr int kAtomSlots = 2000;
inline constexpr int kAtomNameSize = 124;
struct AtomSlot {
  std::int32_t Refs;  // 0 = free
  char Name[kAtomNameSize];
};
struct AtomTable {
  TableHeader Header;
  AtomSlot Slot[kAtomSlots];
};

// The processes of the user that take part, one slot each (our own table,
// "__WS2_32_Processes__"): the word others bump, and wake, when they change
// one of its sockets while a thread of it waits in poll, select or epoll
// (Pollers counts those threads), and the time of the last sweep of ended
// processes, which one process at a time makes. Plain atomics: used without
// the table lock.
struct ProcessRecord {
  std::atomic<std::int32_t> Pid;  // 0 = free
  std::atomic<std::uint32_t> Wake;
  std::atomic<std::int32_t> Pollers;
  std::int32_t Reserved;
};
static_assert(sizeof(ProcessRecord) == 16);
struct ProcessTable {
  std::uint32_t Size;
  // The group: the pid of the process that registered while no other
  // process of the user that runs was registered. Every process of the
  // group reads the same one, whenever it starts (see GroupTag).
  std::atomic<std::int32_t> Group;
  std::atomic<std::int64_t> LastSweepMs;
  // A random number of the user's, made by the first process: names of
  // objects others must not foresee are made from it.
  std::atomic<std::uint64_t> Secret;
  ProcessRecord Slot[kSlots];
};

// Wakes every thread that waits on the word; a wait returns when the word
// is no longer seen or after ms (process-shared futex).
void WakeWord(std::atomic<std::uint32_t>& word);
// As WakeWord, but wakes one of them: a signal that only one waiter can take.
void WakeOneOnWord(std::atomic<std::uint32_t>& word);
void WaitWord(std::atomic<std::uint32_t>& word, std::uint32_t seen, int ms);

// A blocking call's sleep on the word, until it moves from seen (or a wake),
// deadlineMs passes (MonotonicMs; -1: none: TimedOut), or a handled signal
// of the program ends it as how says (Interrupted). It sleeps in one piece:
// the process's readiness thread wakes it, should the word move without a
// wake (WakeStraySleepers), so the call is in the kernel whenever a signal
// comes, as TCP's is. Woken: look again.
enum class WordWait { Woken, TimedOut, Interrupted };
WordWait SleepOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::int64_t deadlineMs,
                     Interruption how);
// Wakes the sleepers whose word moved since they looked (a wake gone astray).
void WakeStraySleepers();

// "/xqel-<uid>-<tag of the runtime folder>-w-" + name: the objects of one
// user and runtime folder (XQEL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/xqel,
// else /tmp/xqel-<uid>), as the platform layer names its own.
std::string ObjectName(std::string_view name);

// A robust, recursive, process-shared mutex in its own segment, named
// "TxQELInterProcessCriticalSection/" + name.
class TxQELInterProcessCriticalSection {
 public:
  explicit TxQELInterProcessCriticalSection(std::string_view name);
  ~TxQELInterProcessCriticalSection();
  TxQELInterProcessCriticalSection(const TxQELInterProcessCriticalSection&) = delete;
  TxQELInterProcessCriticalSection& operator=(const TxQELInterProcessCriticalSection&) = delete;

  bool Valid() const { return mutex_ != nullptr; }
  void Enter();
  // Takes it unless deadlineMs (MonotonicMs) passes first; -1: no deadline.
  // A holder that is stopped (a debugger, Ctrl-Z) keeps it for as long as
  // it stands, so every wait that has a time-out takes it this way.
  bool EnterBy(std::int64_t deadlineMs);
  void Leave();
  // How often the calling thread holds it; waits leave all of them.
  int Depth() const;

 private:
  std::unique_ptr<platform::detail::Segment> segment_;
  pthread_mutex_t* mutex_ = nullptr;
  std::atomic<long> owner_{0};  // the thread that holds it
  int depth_ = 0;               // changed by the owner only
};

// Milliseconds of the system's monotonic clock, the same in every process
// (and the clock of platform::detail::LockSharedMutex's deadlines).
std::int64_t MonotonicMs();

class LockGuard {
 public:
  explicit LockGuard(TxQELInterProcessCriticalSection& lock) : lock_(lock) { lock_.Enter(); }
  ~LockGuard() { lock_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  TxQELInterProcessCriticalSection& lock_;
};

// Named shared memory of a fixed size; the creator zeroes it and writes the
// size into its first word. Ref-counted: the name goes with the last user.
class SharedMapping {
 public:
  static std::unique_ptr<SharedMapping> Open(std::string_view name, std::size_t size);
  // Only an existing mapping (the receiver's side of a buffer).
  static std::unique_ptr<SharedMapping> OpenExisting(std::string_view name);
  // A mapping that is not counted: it stays until Remove. create: made
  // anew (null when the name is taken), with init run on it before others
  // may open it; else only opened.
  // reserve: the bytes of a new one whose memory is had at once (the rest as
  // its owner comes to use it, see Segment::Make).
  static std::unique_ptr<SharedMapping> OpenPlain(std::string_view name, std::size_t size, bool create,
                                                  const std::function<void(char*)>& init = {},
                                                  std::size_t reserve = SIZE_MAX);
  static void Remove(std::string_view name);
  // Drops a reference that a dead process left behind, or one handed over.
  static void DropReference(std::string_view name);
  // The pid of the process that made the mapping; 0 when it cannot be read.
  static int CreatorOf(std::string_view name);
  ~SharedMapping();
  // One more reference that no handle holds: the mapping stays after this
  // handle closes, until someone drops that reference (DropReference).
  void HandOver();
  char* Data() const;
  std::size_t Size() const;

 private:
  SharedMapping() = default;
  std::unique_ptr<platform::detail::Segment> segment_;
};

// The tables of one process, opened under their names. Every method expects
// the table lock held by the caller.
class SharedTables {
 public:
  static std::unique_ptr<SharedTables> Open();

  SocketsTable& Sockets() { return *sockets_; }
  BuffersTable& Buffers() { return *buffers_; }
  EventDataTable& EventData() { return *eventData_; }
  ProcessTable& Processes() { return *processes_; }

  // Slots (taking the oldest when full; see the .cpp). The socket slot gets
  // owner pid, socket, blocking and UDP bit. -1 when the table is full of
  // other processes' live sockets.
  int Sockets_AddRecord(int ownPid, int socket, bool blocking, bool udp, std::int32_t image = 0);
  void Sockets_RemoveRecord(int index);
  int Sockets_GetField(int index, int field) const;
  void Sockets_SetField(int index, int field, int value);
  // The record of (pid, socket) of the image (0: of any image); socket 0:
  // any record of the process.
  int Sockets_IndexOfSocket(int ownPid, int socket, std::int32_t image = 0) const;
  int Sockets_IndexOfPorts(int a, int b) const;
  bool Sockets_CountPendingConnect(int port);
  bool Sockets_FindAcceptedPort(int port, int* peerPort) const;
  std::vector<int> PortsInUse() const;
  bool PortInUse(int port) const;
  // The group of the processes that run now, as decimal text: the pid of the
  // process that began it (Processes_Find); empty while none did. The
  // tables outlive a group whose processes all died, and a new group must
  // not take the old one's tag.
  std::string GroupTag() const;

  int Buffers_AddRecord();
  void Buffers_RemoveRecord(int index);
  bool Buffers_HasData(int senderPort, int destinationPort) const;
  bool Buffers_HasDataFor(int destinationPort) const;

  // A free slot; -1 when every slot holds a record (a live hand-shake is
  // never overwritten).
  int EventData_AddRecord();
  void EventData_ClearRecord(int index);

  // The slot of the process, taken (or a free one, or one of a process that
  // has ended) when take is set; null when none. A process that takes a slot
  // while no other registered process runs begins a new group.
  ProcessRecord* Processes_Find(int pid, bool take);
  void Processes_Remove(int pid);

  // New socket and port numbers: random 2000..3999 (2000..11999 after a
  // thousand draws) not used by any slot nor in avoid; a port hint tries
  // hint + 1 first.
  int NewPortNumber(int hint, const std::vector<int>& avoid = {}) const;

  // The user's secret (made on first use).
  std::uint64_t Secret();

  // Counted names. The used ones lie below a high-water mark (the table
  // header's last id), so a look-up walks only those.
  int AtomAdd(std::string_view name);
  int AtomFind(std::string_view name) const;
  std::string AtomName(int atom) const;
  void AtomDeleteOne(std::string_view name);
  void AtomDeleteAll(std::string_view name);
  void AtomDeleteOneByValue(int atom);

 private:
  SharedTables() = default;
  std::unique_ptr<SharedMapping> socketsMap_, buffersMap_, eventDataMap_, atomsMap_, processesMap_;
  SocketsTable* sockets_ = nullptr;
  BuffersTable* buffers_ = nullptr;
  EventDataTable* eventData_ = nullptr;
  AtomTable* atoms_ = nullptr;
  ProcessTable* processes_ = nullptr;
};

// A named event of the layer: a process-shared word in a segment of its own
// under the user's name scheme, made with mode 0600 (an object of another
// user under the name is refused, never used). The word counts the signals
// set and not yet taken; its waiters sleep on it (WaitWord), so that the
// kernel ends their waits at a signal of the program as it ends TCP's.
class SharedEvent {
 public:
  // Null when the object cannot be had (create false: when it is missing).
  static std::unique_ptr<SharedEvent> Open(std::string_view name, bool create);
  // Whether an object under the name stands there that is not the user's.
  static bool Foreign(std::string_view name);
  static void Remove(std::string_view name);
  ~SharedEvent();
  std::atomic<std::uint32_t>* Word() const;

 private:
  SharedEvent() = default;
  std::unique_ptr<platform::detail::Segment> segment_;
};

bool ProcessAlive(int pid);

// Whether the process had a record in the table of processes of the user's
// runtime folder: an earlier image of it (before an exec) took part. Makes
// nothing; false when there is no such table.
bool ProcessRegistered(int pid);

// The named event of a port pair: "__WS2_32_Event__" + group tag + "_" +
// kind + "_" + first port + "_" + second port + "_" + thread id. A single
// port always stands second. Kinds: 0 connect request to a listening port,
// 1 the listener's answer to a connecting thread, 2 data sent, 3 room in a
// listening port's backlog.
std::string EventName(std::string_view groupTag, int port1, int port2, long thread, int kind);

struct EventNameParts {
  std::string GroupTag;
  int Kind = 0, Port1 = 0, Port2 = 0;
  long Thread = 0;
};
// The parts of a name EventName made, whatever its group tag; false for any
// other name.
bool ParseEventName(std::string_view name, EventNameParts& parts);

}  // namespace xqel::sockets
