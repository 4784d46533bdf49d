// Named events, counted names and waits: how emulated sockets of different
// processes wake each other. It owns the process's cache of named events
// (process-shared event words under the user's names), the guarded waits
// that a close of their socket cancels, and the hand-shake records of the
// event-data table. A name that another user's object stands under is
// refused once; its waits and signals then go by the wake words of the
// processes' records, as fast as the event would.
// Locking: the event cache and the event-data records are used with the
// table lock held; the guarded waits have a small lock of their own, as a
// close in another thread reaches them. A wait sleeps without the table
// lock and takes it again by its deadline.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

class Waits {
 public:
  enum class WaitEnd { Ready, Unguarded, TimedOut, Interrupted };
  // A named event: the count of its signals not yet taken.
  using EventWord = std::atomic<std::uint32_t>;

  explicit Waits(Layer& layer) : l_(layer) {}

  // The cached event of the name, or a new one (null when refused).
  EventWord* GetNamedEvent(const std::string& name);
  // Drops the event from the cache and deletes its count of signals.
  void ReleaseEvent(const std::string& name);
  // Events of port pairs that no socket uses any more are closed; their
  // names are removed too, as no one can wait on them again.
  void ReleaseUnusedEvents();
  // Lets go of the process's handle of the event without touching its
  // count (a signal that was set stays set for its waiter).
  void CloseEvent(const std::string& name);
  // Whether some thread waits on the event.
  bool HasWaiter(const std::string& name) const;
  // One more signal: the count goes up and the event is set. target: the
  // process whose thread waits on it, woken by its record when the name is
  // refused.
  void Fire(const std::string& name, int target);

  // Waits until ready() holds (looked at with the lock held), the socket's
  // wait is cancelled by a close or a switch to non-blocking, or the
  // deadline (MonotonicMs, -1 none; ready() may move it) has passed, or a
  // handled signal of the program ends it as it would end TCP's wait
  // (Interrupted: without SA_RESTART, or with a deadline any handler). The
  // guard is held on Ready and Unguarded; on TimedOut and Interrupted it may
  // not be, when a holder kept the lock past the deadline.
  WaitEnd WaitUntil(TableGuard& guard, int fd, const std::string& name, std::int64_t& deadlineMs,
                    const std::function<bool()>& ready) {
    return WaitUntil(guard, fd, name, deadlineMs, deadlineMs >= 0, ready);
  }
  // As above; timed: whether the deadline is the socket's time-out, which
  // any handler ends, rather than one of the emulation's own (a connect's
  // wait for room in a full backlog, as long as TCP sends its SYN again),
  // which a handler with SA_RESTART lets go on.
  WaitEnd WaitUntil(TableGuard& guard, int fd, const std::string& name, std::int64_t& deadlineMs, bool timed,
                    const std::function<bool()>& ready);

  // A wait of the calling thread on a word of a connection, guarded as the
  // waits on events are; GuardedWordHeld: not cancelled yet. The wait is
  // bound to its connection (the word is the connection's), never to the
  // number, which a close and a new socket may give to another.
  void GuardWord(int fd, std::atomic<std::uint32_t>* word);
  bool GuardedWordHeld(int fd, std::atomic<std::uint32_t>* word);
  void UnguardWord(int fd, std::atomic<std::uint32_t>* word);

  // Every thread of this process that waits on behalf of the socket wakes
  // and looks again, still guarded.
  void GuardedEvent_Poke(int fd);
  // Every thread of this process that waits on behalf of the socket wakes
  // and finds itself no longer guarded.
  void GuardedEvent_CloseSocket(int fd);

  // The new record's id (a connect request's number); 0 when the event-data
  // table is full.
  std::int32_t EventData_Put(const std::string& name, int pid, long thread, int port);
  // The oldest matching record (a listener's backlog is served in the
  // order its connects came, as TCP's is), or -1.
  int EventData_Find(const std::string& name, int pid, long thread) const;
  // The port of the first matching record, which is cleared; 0 when none.
  int EventData_GetAndClear(const std::string& name, int pid, long thread, int* outPid, long* outThread,
                            std::int32_t* outId = nullptr);

  // The "Events waiting" and "Events created" sections of the dump.
  std::string DumpLocal();

 private:
  // The waits of the socket's threads woken; forget: no longer guarded.
  void WakeGuarded(int fd, bool forget);
  struct GuardedWait {
    int Socket;
    std::string Name;
    long Thread;
    std::atomic<std::uint32_t>* Word = nullptr;  // a connection's, instead of a named event
  };

  void CloseReleasedEvents();
  EventWord* OpenEvent(const std::string& name, bool create);
  void GuardedEvent_Add(int fd, const std::string& name, long tid);
  bool GuardedEvent_Has(int fd, long tid);
  void GuardedEvent_Remove(int fd, long tid);

  Layer& l_;
  std::map<std::string, EventWord*> events_;
  std::vector<EventWord*> released_;
  std::atomic<int> waiting_{0};  // threads inside WaitUntil
  std::map<EventWord*, std::unique_ptr<SharedEvent>> objects_;
  std::set<std::string> refusedNames_;
  std::mutex guardMutex_;
  std::vector<GuardedWait> guarded_;
};

}  // namespace xqel::sockets
