// Named events, counted names and waits: how emulated sockets of different
// processes wake each other. It owns the process's cache of named events
// (process-shared semaphores under the user's names), the wake objects of
// the processes it has woken, the guarded waits that a close of their
// socket cancels, and the hand-shake records of the event-data table.
// Locking: the event cache, the wake objects and the event-data records are
// used with the table lock held; the guarded waits have their own small
// lock, as a close in another thread reaches them. A wait gives the table
// lock up while it sleeps and takes it again before it looks.
#pragma once

#include <semaphore.h>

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
  enum class WaitEnd { Ready, Unguarded, TimedOut };

  explicit Waits(Layer& layer) : l_(layer) {}

  // The cached event of the name, or a new one (null when refused).
  sem_t* GetNamedEvent(const std::string& name);
  // Drops the event from the cache and deletes its count of signals.
  void ReleaseEvent(const std::string& name);
  // Events of port pairs that no socket uses any more are closed; their
  // names are removed too, as no one can wait on them again.
  void ReleaseUnusedEvents();
  // Whether some thread waits on the event.
  bool HasWaiter(const std::string& name) const;
  // One more signal: the count goes up and the event is set.
  void Fire(const std::string& name);

  // Waits with the table lock given up until ready() holds (checked under
  // the lock), the socket's wait is cancelled by a close or a switch to
  // non-blocking, or the time (ms, negative: none) has passed.
  WaitEnd WaitUntil(int fd, const std::string& name, int timeoutMs, const std::function<bool()>& ready);

  // Every thread of this process that waits on behalf of the socket wakes
  // and looks again, still guarded.
  void GuardedEvent_Poke(int fd);
  // Every thread of this process that waits on behalf of the socket wakes
  // and finds itself no longer guarded.
  void GuardedEvent_CloseSocket(int fd);

  void EventData_Put(const std::string& name, int pid, long thread, int port);
  int EventData_Find(const std::string& name, int pid, long thread) const;
  // The port of the first matching record, which is cleared; 0 when none.
  int EventData_GetAndClear(const std::string& name, int pid, long thread, int* outPid, long* outThread);

  static std::string WakeName(int pid) { return "__WS2_32_Wake_" + std::to_string(pid); }
  // The wake object of a process: its own is made, another's only opened,
  // so that a wake sent after that process ended leaves nothing behind.
  sem_t* WakeSemaphore(int pid);
  // The wake object of a process that has ended is let go and removed.
  void ForgetWake(int pid);

  // The "Events waiting" and "Events created" sections of the dump.
  std::string DumpLocal();

 private:
  struct GuardedWait {
    int Socket;
    std::string Name;
    long Thread;
  };

  void CloseReleasedEvents();
  sem_t* OpenSemaphore(const std::string& name, bool create);
  void GuardedEvent_Add(int fd, const std::string& name, long tid);
  bool GuardedEvent_Has(int fd, long tid);
  void GuardedEvent_Remove(int fd, long tid);

  Layer& l_;
  std::map<std::string, sem_t*> events_;
  std::vector<sem_t*> released_;
  int waiting_ = 0;  // threads inside WaitUntil; changed under the table lock
  std::map<int, sem_t*> wakeSems_;
  std::map<sem_t*, std::unique_ptr<SharedSemaphore>> semaphores_;
  std::set<std::string> refusedNames_;
  std::mutex guardMutex_;
  std::vector<GuardedWait> guarded_;
};

}  // namespace xqel::sockets
