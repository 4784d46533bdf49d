/*
 * Keeps one process's side of the socket tables that several processes share. Open decides from
 * the configuration whether the process takes part, then opens the table lock and the tables. A
 * TableGuard brackets a step on them: it takes the table lock, then the process's lock, then runs
 * work that was deferred. Look-ups that need only the descriptor map or the connection map take
 * just that map's mutex, so they go on while another process holds the table lock.
 */
#include "sockets/ProcessTables.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sockets/Ends.h"
#include "sockets/Numbers.h"
#include "sockets/Readiness.h"
#include "sockets/Streams.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

// The group tag of the process, once read. Process-wide rather than in the
// per-process object, so that a child made by fork keeps its parent's group.
std::string& GroupTagStore() {
  // Allocated and never freed, so the string can still be used while static objects are destroyed
  // at exit.
  static std::string* tag = new std::string();
  return *tag;
}

}  // namespace

long Tid() { return static_cast<long>(::syscall(SYS_gettid)); }

// Text already as wide as the column is kept whole, never cut: at width 7, "123" gets four spaces
// in front, while eight characters push the rest of the row to the right.
std::string RightAligned(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
std::string RightAligned(long long v, std::size_t width) { return RightAligned(std::to_string(v), width); }

namespace {

// Draws again while the value is 0, as 0 is not a valid image. When getrandom fails or returns too
// few bytes, the clock mixed with the pid stands in; the shift moves the pid above the low 16
// bits, so pid 3 contributes 196608.
std::int32_t NewImage() {
  std::int32_t image = 0;
  while (image == 0)
    if (::getrandom(&image, sizeof image, 0) != static_cast<ssize_t>(sizeof image))
      image = static_cast<std::int32_t>(MonotonicMs() ^ (static_cast<std::int64_t>(::getpid()) << 16));
  return image;
}

}  // namespace

// pid and image are const for the object's life, so a forked child, whose pid differs, needs an
// object of its own.
ProcessTables::ProcessTables(Layer& layer) : pid(static_cast<int>(::getpid())), image(NewImage()), l_(layer) {}

// Leaves one of three states: managed with lock and tables open, refused without tables, or
// neither. A refused process has managed false as well, so refused has to be tested by itself.
void ProcessTables::Open() {
  if (TraceOn(6)) TraceWrite("GlobalObject.Create for " + ProgramName());
  if (!Config().Enabled) return;
  managed = ProgramInList(Config().ManagedExes, ProgramName());
  if (TraceOn(6))
    TraceWrite(managed ? "GlobalObject.Create ok: '" + ProgramName() + "' is a managed Exe"
                       : "GlobalObject.Create failed: '" + ProgramName() + "' is not a managed Exe");
  // An earlier image of the process (before an exec) took part: its sockets
  // that this one does not hold open are closed now, whatever this program is.
  const bool earlier = ProcessRegistered(pid);
  if (!managed && !earlier) return;
  // Cleared so that the ENOSPC and ENOMEM test further down does not act on an error left over
  // from before the lock and tables were opened.
  errno = 0;
  lock = std::make_unique<TxQELInterProcessCriticalSection>("__WS2_32_CriticalSection__");
  if (lock->Valid()) tables = SharedTables::Open();
  if (tables && earlier) {
    // The guard's block must end before the resets below, because its destructor still uses the
    // lock.
    TableGuard guard(*this);
    l_.End->CloseEarlierImages(true);
  }
  // Such a program opened the tables only to clean up after the earlier image and keeps nothing of
  // them.
  if (!managed) {
    tables.reset();
    lock.reset();
    return;
  }
  // A full /dev/shm is no refusal of another user's: the sockets say ENOBUFS.
  if (!tables && (errno == ENOSPC || errno == ENOMEM)) refusedError = ENOBUFS;
  if (!tables) {
    // The tables cannot be had (objects of their names that another user
    // placed are refused): the sockets meant for the emulation fail rather
    // than turning silently into the system's.
    managed = false;
    refused = true;
    TraceWrite("GlobalObject.Create failed: the shared tables of the socket emulation cannot be opened (" +
               ObjectName("__WS2_32_Sockets__") + "); emulated sockets are refused");
  }
}

// Needs neither the table lock nor local, so a thread that just failed to get the table lock can
// still queue its work.
void ProcessTables::Defer(std::function<void(SharedTables&)> work) {
  std::lock_guard g(deferredMutex_);
  deferred_.push_back(std::move(work));
  anyDeferred_ = true;
}

void ProcessTables::RunDeferred() {
  // The exchange clears the mark before the look, so a number let go during it sets the mark again
  // and gets another look at the next take.
  if (earlierImages.load() && inheritedReleased.exchange(false)) l_.End->CloseEarlierImages(false);
  // Spares the mutex on the common take with nothing queued. Work queued just after this test
  // waits for the next take.
  if (!anyDeferred_.load()) return;
  std::vector<std::function<void(SharedTables&)>> work;
  {
    // The queue is swapped out and its mutex released before the work runs: a work item may call
    // Defer itself, which would otherwise deadlock. What it adds runs at a later take.
    std::lock_guard g(deferredMutex_);
    work.swap(deferred_);
    anyDeferred_ = false;
  }
  for (auto& w : work) w(*tables);
}

SocketModes ProcessTables::ModesOf(int fd) {
  std::lock_guard g(local);
  auto it = fds.find(fd);
  // An unknown number gets the defaults: blocking, no time-outs, not a datagram socket.
  if (it == fds.end()) return {};
  const Descriptor& d = it->second;
  return {d.Blocking, d.RecvTimeoutMs, d.SendTimeoutMs, d.Udp};
}

bool ProcessTables::Listens(int fd) {
  std::lock_guard g(local);
  auto it = fds.find(fd);
  return it != fds.end() && it->second.Listening;
}

// Returns a shared owner, so the stream outlives the look-up even if another thread drops it from
// the map right afterwards.
std::shared_ptr<Stream> ProcessTables::StreamOf(int fd) {
  std::lock_guard g(streamsMutex_);
  auto it = streams_.find(fd);
  return it == streams_.end() ? nullptr : it->second;
}

void ProcessTables::SetStream(int fd, std::shared_ptr<Stream> stream) {
  // The modes are handed over before the map shows the stream, so a look-up cannot find the new
  // connection ahead of them.
  if (stream)
    if (auto info = fds.find(fd); info != fds.end()) NoteModes(*stream, info->second);
  std::lock_guard g(streamsMutex_);
  // The end the socket held is let go: its waits end, whatever number their
  // socket's successor takes.
  if (auto old = streams_.find(fd); old != streams_.end() && old->second != stream) old->second->LetGo = true;
  if (stream) streams_[fd] = std::move(stream);
  else streams_.erase(fd);
}

// The connection goes on under its new number, so LetGo is not set and its waits continue. The two
// numbers must differ: with equal ones the erase would drop the connection.
void ProcessTables::MoveStream(int from, int to) {
  std::lock_guard g(streamsMutex_);
  auto it = streams_.find(from);
  if (it == streams_.end()) return;
  streams_[to] = std::move(it->second);
  streams_.erase(from);
}

ProcessRecord* ProcessTables::RecordOf(int p) {
  if (p == pid && self) return self;
  auto it = records_.find(p);
  // A cached pointer counts only while the record still carries this pid, as a record in shared
  // memory can pass to another process. A mismatch leads to a fresh search, which replaces or
  // drops the cache entry.
  if (it != records_.end() && it->second->Pid.load() == p) return it->second;
  ProcessRecord* r = tables->Processes_Find(p, false);
  if (r) records_[p] = r;
  else records_.erase(p);
  return r;
}

bool ProcessTables::Alive(int p) {
  if (p == pid) return true;
  const std::int64_t now = MonotonicMs();
  auto it = liveness_.find(p);
  // An answer is reused for less than 10 ms: one from 1000 still serves at 1009 and is renewed at
  // 1010. A process that just died can therefore look alive for that long.
  if (it != liveness_.end() && now - it->second.CheckedMs < 10) return it->second.Alive;
  // Bounds the cache as pids come and go; clearing it loses only answers that can be asked for
  // again.
  if (liveness_.size() > 4096) liveness_.clear();
  const bool alive = ProcessAlive(p);
  liveness_[p] = {now, alive};
  return alive;
}

// Ends with both locks held, with local alone (orLocal after a missed deadline), or with none, so
// the caller must check Held or LocalHeld. Deferred work comes last because it needs both locks.
TableGuard::TableGuard(ProcessTables& tables, std::int64_t deadlineMs, bool orLocal) : tables_(tables) {
  held_ = tables_.lock->EnterBy(deadlineMs);
  if (!held_) {
    if (orLocal) tables_.local.lock(), localOnly_ = true;
    return;
  }
  tables_.local.lock();
  localLevels_ = 1;
  tables_.RunDeferred();
}

// Undoes only what this guard holds now; after a Release without a successful Retake that is
// nothing.
TableGuard::~TableGuard() {
  if (localOnly_) tables_.local.unlock();
  if (!held_) return;
  for (int i = 0; i < localLevels_; ++i) tables_.local.unlock();
  tables_.lock->Leave();
}

// The thread's levels of the process lock are the outer guards' as well: a
// wait leaves them all, as it leaves every level of the table lock.
void TableGuard::Release() {
  // Depth() serves as the count for both locks, so each level of the table lock must have come
  // with one of local, as a TableGuard takes them. With two nested guards both locks are left
  // twice. The outer guard still counts its level as held, so a Retake has to succeed before that
  // guard ends.
  if (!held_) return;
  released_ = tables_.lock->Depth();
  localLevels_ = released_;
  for (int i = 0; i < localLevels_; ++i) tables_.local.unlock();
  for (int i = 0; i < released_; ++i) tables_.lock->Leave();
  held_ = false;
}

bool TableGuard::Retake(std::int64_t deadlineMs) {
  if (held_) return true;
  // Only this first entry can wait or time out; the further ones re-enter a lock the thread
  // already owns. On failure nothing is held and the saved depth remains, so Retake can be called
  // again.
  if (!tables_.lock->EnterBy(deadlineMs)) return false;
  for (int i = 1; i < released_; ++i) tables_.lock->Enter();
  for (int i = 0; i < localLevels_; ++i) tables_.local.lock();
  // This guard answers for one level again; the destructors of the outer guards undo the others.
  localLevels_ = 1;
  held_ = true;
  tables_.RunDeferred();
  return true;
}

bool ProcessTables::IsManaged(int& fd) const {
  const bool isManaged = managed && IsEmulatedDescriptor(fd);
  if (TraceOn(13))
    TraceWrite("GlobalObject.IsManagedSocket Socket: " + std::to_string(fd) + " " + (isManaged ? "true" : "false"));
  // Rewritten only for an emulated socket, and after the trace, which shows the number the caller
  // passed.
  if (isManaged) fd = CanonicalNumber(fd);
  return isManaged;
}

// Expects the table lock to be held. Port 0 asks the tables for a number; a socket without a
// record is left alone.
void ProcessTables::BindLocked(int fd, int port) {
  if (port == 0) port = tables->NewPortNumber(0);
  const int index = Own(fd);
  if (index < 0) return;
  tables->Sockets_SetField(index, kSockLocalPort, port);
  tables->Sockets_SetField(index, kFieldBound, 1);
}

bool ProcessTables::Mine(int index) const {
  return tables->Sockets_GetField(index, kSockOwnerPid) == pid && tables->Sockets_GetField(index, kSockImage) == image;
}

bool ProcessTables::ListensHere(int port) const {
  const auto& t = tables->Sockets();
  for (int i = 0; i < t.Header.Count; ++i) {
    const auto& f = t.Slot[i].Field;
    if (Mine(i) && f[kSockLocalPort] == port && (f[kSockFlags] & kFlagListening)) return true;
  }
  return false;
}

// Looks at listeners of all processes, unlike ListensHere, and returns the first in table order,
// or 0 when nobody listens on the port.
int ProcessTables::OwnerOfListener(int port) const {
  const auto& t = tables->Sockets();
  for (int i = 0; i < t.Header.Count; ++i) {
    const auto& f = t.Slot[i].Field;
    if (f[kSockLocalPort] == port && (f[kSockFlags] & kFlagListening)) return f[kSockOwnerPid];
  }
  return 0;
}

void ProcessTables::FillAddress(sockaddr* addr, socklen_t* len, int port) {
  if (!addr || !len) return;
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in.sin_port = htons(static_cast<std::uint16_t>(port));
  // Copies no more than the caller's buffer holds but reports the full size, as getsockname does:
  // an 8-byte buffer receives 8 bytes and a length of 16.
  std::memcpy(addr, &in, std::min<std::size_t>(*len, sizeof in));
  *len = sizeof in;
}

std::string ProcessTables::EventName(int port1, int port2, long thread, int kind) {
  if (TraceOn(13))
    TraceWrite("GlobalObject.BlockingSocket__GetEventName Port1: " + std::to_string(port1) +
               " Port2: " + std::to_string(port2) + " aThreadID: " + std::to_string(thread));
  std::string& tag = GroupTagStore();
  if (tag.empty()) {
    // Read once the process is registered, as the group is kept there.
    if (!self.load()) l_.Ready->StartPump();
    tag = tables->GroupTag();
  }
  // The prefix selects the free function; a bare EventName would find this member, which takes no
  // tag.
  return sockets::EventName(tag, port1, port2, thread, kind);
}

std::string ProcessTables::Dump() {
  if (!managed) return {};
  // Takes the table lock without a TableGuard, so writing a trace does not set off deferred work
  // here.
  LockGuard guard(*lock);
  std::string out = "  Sockets: Count: " + std::to_string(tables->Sockets().Header.Count) +
                    " Peek: " + std::to_string(tables->Sockets().Header.LastId) +
                    "\n     ID         Process          Socket              Flags / State        PortLocal "
                    "PortRemote  ConSocks    Event   NEEvent    Window      Msg   NEWindow   NEFired";
  const auto& s = tables->Sockets();
  for (int i = 0; i < s.Header.Count; ++i) {
    const auto& f = s.Slot[i].Field;
    // The pieces have fixed widths, 4 + 11 + 12 = 27 characters, which keeps the columns aligned.
    // The first matching state wins: a listener shows as LISTENING even if a closing flag is set,
    // and a peer port without a local port shows as SYN_SENT.
    std::string state = (f[kSockFlags] & kFlagUdp) ? " UDP" : "    ";
    state += (f[kSockFlags] & kFlagBlocking) ? "   BLOCKING" : "NONBLOCKING";
    if (f[kSockFlags] & kFlagListening) state += "|  LISTENING";
    else if (f[kSockFlags] & (kFlagPeerClosed | kFlagPeerGone)) state += "|    CLOSING";
    else if (f[kSockPeerPort] == 0) state += std::string(12, ' ');
    else if (f[kSockLocalPort] != 0) state += "|ESTABLISHED";
    else state += "|   SYN_SENT";
    out += "\n" + RightAligned(f[kSockId], 7) + RightAligned(f[kSockOwnerPid], 21) + RightAligned(f[kSockSocket], 10) +
           RightAligned(f[kSockFlags], 6) + state;
    for (int k = kSockLocalPort; k < kSockFieldCount; ++k) out += RightAligned(f[k], 10);
  }
  const auto& b = tables->Buffers();
  out += "\n  Buffers: Count: " + std::to_string(b.Header.Count) + " Peek: " + std::to_string(b.Header.LastId) +
         "\n     ID  ProcessS  PointerS   HandleS     PortS  ProcessR  PointerR   HandleR     PortR     Count  "
         "CountUnp    Name";
  for (int i = 0; i < b.Header.Count; ++i) {
    const auto& f = b.Slot[i].Field;
    out += "\n" + RightAligned(f[kBufId], 7);
    for (int k = 1; k < kBufFieldCount; ++k) out += RightAligned(f[k], 10);
    // The length is bounded because a name that fills its field has no terminating zero.
    out += " " + std::string(b.Slot[i].Name, strnlen(b.Slot[i].Name, kBufferNameSize));
  }
  const auto& e = tables->EventData();
  out += "\n  EventData: Count: " + std::to_string(e.Header.Count) + " Peek: " + std::to_string(e.Header.LastId) +
         "\n     ID      Hash   Process      Data";
  // Used slots may have gaps here, so free ones (id 0) are skipped and the scan stops once Count
  // used ones were seen. Sockets and buffers are read as the first Count slots.
  for (int i = 0, seen = 0; i < kSlots && seen < e.Header.Count; ++i) {
    const auto& f = e.Slot[i].Field;
    if (f[kEdId] == 0) continue;
    ++seen;
    out += "\n" + RightAligned(f[kEdId], 7);
    for (int k = 1; k < kEdFieldCount; ++k) out += RightAligned(f[k], 10);
    if (f[kEdAtom] != 0) out += "   (" + tables->AtomName(f[kEdAtom]) + ")";
  }
  out += l_.Events->DumpLocal();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace xqel::sockets
