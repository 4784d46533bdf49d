// Readiness: what poll, select and epoll see of an emulated socket. Each
// emulated socket is an event descriptor, readable exactly while the
// emulated socket is; its epoll registrations ask the kernel for writing
// only while a send would be taken. It owns the refresh of those
// descriptors, the registrations, the network events of the records and the
// process's readiness thread, which other processes wake when they change a
// socket of this one.
// Locking: everything is done with the table lock held, apart from the
// public entries RefreshReadiness, RefreshAll, EpollControl and Writable,
// which take it themselves, and the readiness thread, which takes it for
// each round.
#pragma once

#include <sys/epoll.h>

#include <atomic>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

class Readiness {
 public:
  explicit Readiness(Layer& layer) : l_(layer) {}

  // Brings the descriptor of the socket (its own number) up to date.
  void RefreshLocked(int fd);
  void RefreshAllLocked();
  void RefreshReadiness(const int* fds, int count);
  void RefreshAll();

  int EpollControl(int epfd, int op, int fd, int number, epoll_event* event);
  // Whether a send on the socket would be taken now (or fail at once).
  bool Writable(int fd);
  bool WritableIndex(int index) const;

  // On Linux the network events of a socket are its readiness: the records
  // of the port keep the event and their owners look again.
  bool GenerateEvent(int port, int event);
  // The owner of a socket whose state changed looks at its readiness again.
  void Wake(int pid);
  // One thread per process keeps the readiness of its emulated descriptors
  // current when other processes change the tables.
  void StartPump();
  void Stop() { stopping_ = true; }
  bool PumpStarted() const { return pumpStarted_; }

 private:
  bool Readable(int index);

  Layer& l_;
  bool pumpStarted_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace xqel::sockets
