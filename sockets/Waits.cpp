#include "sockets/Waits.h"

#include <algorithm>

#include "sockets/Ends.h"

namespace xqel::sockets {

namespace {

// A wait sleeps until its event is set; one that nobody can wake (no event,
// no record of the process) looks at the tables again after this long.
constexpr int kWaitSliceMs = 200;

constexpr const char* kAtomPrefix = "__WS2_32_Atom__";
constexpr const char* kWaitingPrefix = "__WS2_32_AtomWaiting__";

// An auto-reset event: set, it holds one signal for the next waiter, and
// one sleeper is woken for it. Waking them all would send a crowd of
// processes (a hundred connects waiting for room in a full backlog, say)
// after one signal, to sleep again but for one, at every accept; a sleeper
// woken that does not take it (a signal ended its wait meanwhile) leaves
// it set, and the readiness thread's look at words that moved wakes the
// others.
void SetEvent(Waits::EventWord* event) {
  if (!event || event->load() > 0) return;
  WakeOneOnWord(*event);
}

// Takes one signal of the event, waiting for it until the deadline
// (MonotonicMs, -1 none): Woken when one was taken. A handled signal of the
// program ends the wait as how says.
WordWait TakeEvent(Waits::EventWord& event, std::int64_t deadlineMs, Interruption how) {
  for (;;) {
    for (std::uint32_t count = event.load(); count > 0;)
      if (event.compare_exchange_weak(count, count - 1)) return WordWait::Woken;
    if (const WordWait w = SleepOnWord(event, 0, deadlineMs, how); w != WordWait::Woken) return w;
  }
}

// A word nobody wakes: a sleep on it ends at its time-out or a signal.
std::atomic<std::uint32_t> g_neverWoken{0};

}  // namespace

bool Waits::HasWaiter(const std::string& name) const { return l_.Table->T().AtomFind(kWaitingPrefix + name) != 0; }

Waits::EventWord* Waits::GetNamedEvent(const std::string& name) {
  auto it = events_.find(name);
  if (it != events_.end()) return it->second;
  // A refused name is asked for once: the look costs the user nothing more.
  if (refusedNames_.count(name)) return nullptr;
  EventWord* event = OpenEvent(name, true);
  if (!event) return nullptr;
  events_.emplace(name, event);
  return event;
}

void Waits::ReleaseEvent(const std::string& name) {
  l_.Table->T().AtomDeleteAll(kAtomPrefix + name);
  CloseEvent(name);
}

void Waits::CloseEvent(const std::string& name) {
  auto it = events_.find(name);
  if (it == events_.end()) return;
  released_.push_back(it->second);
  events_.erase(it);
  CloseReleasedEvents();
}

// A released event is closed once no thread of this process is inside a
// wait, which may still hold it.
void Waits::CloseReleasedEvents() {
  if (waiting_ != 0) return;
  for (EventWord* event : released_) objects_.erase(event);
  released_.clear();
}

void Waits::ReleaseUnusedEvents() {
  SharedTables& t = l_.Table->T();
  std::vector<std::string> unused;
  for (const auto& [name, sem] : events_) {
    EventNameParts parts;
    if (!ParseEventName(name, parts)) continue;
    const int p1 = parts.Port1, p2 = parts.Port2;
    if (p1 == 0 && p2 == 0) continue;
    const bool gone = (p1 != 0 && p2 != 0) ? (!t.PortInUse(p1) || !t.PortInUse(p2)) : !t.PortInUse(p1 != 0 ? p1 : p2);
    if (gone) unused.push_back(name);
  }
  for (const auto& name : unused) {
    ReleaseEvent(name);
    SharedEvent::Remove(name);
  }
}

void Waits::Fire(const std::string& name, int target) {
  if (TraceOn(13)) TraceWrite("GlobalObject.BlockingSocket_Fire " + name);
  l_.Table->T().AtomAdd(kAtomPrefix + name);
  if (EventWord* event = GetNamedEvent(name)) SetEvent(event);
  else if (ProcessRecord* r = l_.Table->RecordOf(target)) WakeWord(r->Wake);
}

Waits::WaitEnd Waits::WaitUntil(TableGuard& guard, int fd, const std::string& name, std::int64_t& deadlineMs,
                                bool timed, const std::function<bool()>& ready) {
  ProcessTables& p = *l_.Table;
  SharedTables& t = p.T();
  EventWord* event = GetNamedEvent(name);
  const long tid = Tid();
  // As TCP's wait: a handler with SA_RESTART lets it go on unless the
  // socket has a time-out.
  const Interruption how = InterruptionOf(timed);
  GuardedEvent_Add(fd, name, tid);
  struct Waiting {
    std::atomic<int>& count;
    explicit Waiting(std::atomic<int>& c) : count(c) { ++count; }
    ~Waiting() { --count; }
  } waiting(waiting_);
  for (;;) {
    if (!GuardedEvent_Has(fd, tid)) return WaitEnd::Unguarded;
    if (ready()) {
      GuardedEvent_Remove(fd, tid);
      return WaitEnd::Ready;
    }
    const std::int64_t now = MonotonicMs();
    if (deadlineMs >= 0 && now >= deadlineMs) {
      GuardedEvent_Remove(fd, tid);
      return WaitEnd::TimedOut;
    }
    t.AtomAdd(kWaitingPrefix + name);
    // A refused name: its signals come by the process's wake word.
    ProcessRecord* self = p.self.load();
    const std::uint32_t seen = self ? self->Wake.load() : 0;
    guard.Release();
    // The event sleeps until it is set (or the readiness thread finds it set
    // without a wake); without one nobody can wake the process, which then
    // looks again after a slice.
    WordWait woke;
    if (event) woke = TakeEvent(*event, deadlineMs, how);
    else if (self) woke = SleepOnWord(self->Wake, seen, deadlineMs, how);
    else
      woke = SleepOnWord(g_neverWoken, 0,
                         deadlineMs < 0 ? now + kWaitSliceMs : std::min(deadlineMs, now + kWaitSliceMs), how);
    if (woke == WordWait::TimedOut && (deadlineMs < 0 || MonotonicMs() < deadlineMs)) woke = WordWait::Woken;
    const bool signalled = event && woke == WordWait::Woken;
    const bool interrupted = woke == WordWait::Interrupted;
    if (!guard.Retake(deadlineMs)) {
      // A holder kept the lock past the deadline: the wait ends on time, and
      // its marks go the next time this process has the lock.
      p.Defer([name, signalled](SharedTables& tables) {
        tables.AtomDeleteOne(kWaitingPrefix + name);
        if (signalled) tables.AtomDeleteOne(kAtomPrefix + name);
      });
      GuardedEvent_Remove(fd, tid);
      return interrupted ? WaitEnd::Interrupted : WaitEnd::TimedOut;
    }
    t.AtomDeleteOne(kWaitingPrefix + name);
    if (signalled) {
      t.AtomDeleteOne(kAtomPrefix + name);
      if (t.AtomFind(kAtomPrefix + name)) SetEvent(event);
    } else if (interrupted) {
      // Nothing was taken: what came meanwhile waits for the next call.
      GuardedEvent_Remove(fd, tid);
      return WaitEnd::Interrupted;
    } else {
      l_.End->SweepDeadProcesses(false);
    }
  }
}

void Waits::GuardedEvent_Add(int fd, const std::string& name, long tid) {
  std::lock_guard g(guardMutex_);
  guarded_.push_back({fd, name, tid});
  if (TraceOn(14))
    TraceWrite("GlobalObject.GuardedEvent_Add Socket=" + std::to_string(fd) + " EventName=" + name +
               ". GuardedEventsCount=" + std::to_string(guarded_.size()));
}

bool Waits::GuardedEvent_Has(int fd, long tid) {
  std::lock_guard g(guardMutex_);
  return std::any_of(guarded_.begin(), guarded_.end(),
                     [&](const GuardedWait& w) { return w.Socket == fd && w.Thread == tid; });
}

void Waits::GuardedEvent_Remove(int fd, long tid) {
  std::lock_guard g(guardMutex_);
  auto it = std::find_if(guarded_.begin(), guarded_.end(),
                         [&](const GuardedWait& w) { return w.Socket == fd && w.Thread == tid; });
  if (it != guarded_.end()) guarded_.erase(it);
}

void Waits::GuardWord(int fd, std::atomic<std::uint32_t>* word) {
  std::lock_guard g(guardMutex_);
  guarded_.push_back({fd, std::string(), Tid(), word});
}

bool Waits::GuardedWordHeld(int fd, std::atomic<std::uint32_t>* word) {
  std::lock_guard g(guardMutex_);
  const long tid = Tid();
  return std::any_of(guarded_.begin(), guarded_.end(),
                     [&](const GuardedWait& w) { return w.Socket == fd && w.Thread == tid && w.Word == word; });
}

void Waits::UnguardWord(int fd, std::atomic<std::uint32_t>* word) {
  std::lock_guard g(guardMutex_);
  const long tid = Tid();
  auto it = std::find_if(guarded_.begin(), guarded_.end(),
                         [&](const GuardedWait& w) { return w.Socket == fd && w.Thread == tid && w.Word == word; });
  if (it != guarded_.end()) guarded_.erase(it);
}

void Waits::GuardedEvent_Poke(int fd) { WakeGuarded(fd, false); }

void Waits::GuardedEvent_CloseSocket(int fd) { WakeGuarded(fd, true); }

void Waits::WakeGuarded(int fd, bool forget) {
  std::vector<std::string> names;
  {
    std::lock_guard g(guardMutex_);
    for (auto it = guarded_.begin(); it != guarded_.end();) {
      if (it->Socket != fd) {
        ++it;
        continue;
      }
      if (it->Word) WakeWord(*it->Word);
      else names.push_back(it->Name);
      it = forget ? guarded_.erase(it) : std::next(it);
    }
  }
  // One signal per waiter, so that every one of them wakes. The counts are
  // written with the table lock only: a caller without it (a close, a
  // shutdown or a switch to non-blocking beside a stopped holder) wakes the
  // waiter now and counts the signal once this process has the lock, which
  // is before the waiter, a thread of this process, takes the signal off.
  ProcessTables& p = *l_.Table;
  const bool tableHeld = p.lock->Depth() > 0;
  for (const auto& n : names) {
    if (tableHeld) p.T().AtomAdd(kAtomPrefix + n);
    else p.Defer([name = kAtomPrefix + n](SharedTables& t) { t.AtomAdd(name); });
    if (EventWord* event = GetNamedEvent(n)) WakeWord(*event);
    else if (ProcessRecord* self = p.self.load()) WakeWord(self->Wake);
  }
}

std::int32_t Waits::EventData_Put(const std::string& name, int pid, long thread, int port) {
  SharedTables& t = l_.Table->T();
  const int index = t.EventData_AddRecord();
  if (index < 0) return 0;
  const int atom = t.AtomAdd(name);
  auto& f = t.EventData().Slot[index].Field;
  f[kEdAtom] = atom;
  f[kEdPid] = pid;
  f[kEdPort] = port;
  f[kEdThread] = static_cast<std::int32_t>(thread);
  if (TraceOn(14))
    TraceWrite("GlobalObject.EventData_Put EventName: " + name + " Data: " + std::to_string(port) + " " +
               std::to_string(thread));
  return f[kEdId];
}

int Waits::EventData_Find(const std::string& name, int pid, long thread) const {
  SharedTables& t = l_.Table->T();
  const int atom = t.AtomFind(name);
  if (atom == 0) return -1;
  const auto& e = t.EventData();
  int oldest = -1;
  for (int i = 0, seen = 0; i < kSlots && seen < e.Header.Count; ++i) {
    const auto& f = e.Slot[i].Field;
    if (f[kEdId] == 0) continue;
    ++seen;
    if (f[kEdAtom] == atom && (pid == 0 || f[kEdPid] == pid) && (thread == 0 || f[kEdThread] == thread) &&
        (oldest < 0 || f[kEdId] < e.Slot[oldest].Field[kEdId]))
      oldest = i;
  }
  return oldest;
}

int Waits::EventData_GetAndClear(const std::string& name, int pid, long thread, int* outPid, long* outThread,
                                 std::int32_t* outId) {
  SharedTables& t = l_.Table->T();
  const int index = EventData_Find(name, pid, thread);
  if (index < 0) return 0;
  const auto& f = t.EventData().Slot[index].Field;
  const int port = f[kEdPort];
  if (outPid) *outPid = f[kEdPid];
  if (outThread) *outThread = f[kEdThread];
  if (outId) *outId = f[kEdId];
  t.AtomDeleteOneByValue(f[kEdAtom]);
  t.EventData_ClearRecord(index);
  if (TraceOn(14))
    TraceWrite("GlobalObject.EventData_GetAndClear EventName: " + name + " finished. Data: " + std::to_string(port));
  return port;
}

// One that another user placed under the name is refused, with a line in
// the trace at every level. Kept mapped while a thread of the process may
// still wait on it.
Waits::EventWord* Waits::OpenEvent(const std::string& name, bool create) {
  auto object = SharedEvent::Open(name, create);
  if (!object) {
    if (SharedEvent::Foreign(name) && refusedNames_.insert(name).second)
      TraceWrite("GlobalObject: the named event " + name +
                 " is refused: an object of another user stands under its name (" + ObjectName(name) + ")");
    return nullptr;
  }
  EventWord* word = object->Word();
  objects_[word] = std::move(object);
  return word;
}

std::string Waits::DumpLocal() {
  std::string out;
  {
    std::lock_guard g(guardMutex_);
    out += "\n  Events waiting (local in process '" + ProgramName() + "'): Count: " + std::to_string(guarded_.size()) +
           "\n     Socket   EventName";
    for (const auto& w : guarded_) out += "\n  " + RightAligned(w.Socket, 7) + RightAligned(w.Name, 10);
  }
  out += "\n  Events created (local in process '" + ProgramName() + "'): Count: " + std::to_string(events_.size()) +
         "\n     Event   EventName";
  for (const auto& [name, event] : events_)
    out += "\n  " + RightAligned(HexHandle(reinterpret_cast<std::uintptr_t>(event)), 7) + " " + name;
  return out;
}

}  // namespace xqel::sockets
