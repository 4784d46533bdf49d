// Readiness: what poll, select and epoll see of an emulated socket, with
// the edges TCP gives. Each emulated socket is an event descriptor, readable
// exactly while the emulated socket is, and given a new edge for every
// arrival (data, a connect, the end) and after a receive that left data
// behind; its epoll registrations ask the kernel for writing only while a
// send would be taken, renewed (a new edge) whenever that changes. Another
// process that changes a socket of this one wakes this one's readiness
// thread through its record, but only while a thread of this one waits in
// poll, select or epoll: the others bring their descriptors up to date
// before they wait. It owns that thread and the process's room descriptor,
// which poll and select add to their sets while a socket they ask to write
// on has no room.
// Locking: everything is done with the table lock (and so the process's own
// lock) held, apart from the public entries BeginPolling, EpollControl and
// Writable, which take what they need themselves, the refresh of a stream
// socket, which needs the process's lock alone, and the readiness thread,
// which takes both for each round.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

class Readiness {
 public:
  explicit Readiness(Layer& layer) : l_(layer) {}

  // Brings the descriptor of the socket (its own number) up to date: with
  // the process's lock held, and the table lock too unless tableHeld is
  // false, when only a stream socket is (its state is its connection's).
  void RefreshLocked(int fd, bool tableHeld = true);
  // Whether anybody watches the socket's readiness now: an epoll set it is
  // registered in, or a thread of the process waiting in poll, select or
  // epoll (the process's lock is held).
  bool Watched(int fd);
  void RefreshAllLocked(bool tableHeld = true);
  // A thread of the process is about to wait in poll, select or epoll (on
  // fds, or on every emulated socket when fds is null) until deadlineMs:
  // others wake the process from now on, and the descriptors are brought up
  // to date unless the lock cannot be had by then. EndPolling when it is back.
  void BeginPolling(const int* fds, int count, std::int64_t deadlineMs);
  void EndPolling();

  int EpollControl(int epfd, int op, int fd, int number, epoll_event* event);
  void EpollReported(int epfd, epoll_event* events, int count);
  // Whether a send on the socket would be taken now (or fail at once).
  bool Writable(int fd);
  // An event descriptor that turns readable whenever a socket of the
  // process gets room again; poll and select wait on it beside their sets.
  int RoomDescriptor();
  // Wakes poll and select waiting on the room descriptor, to look again.
  void WakeRoom();

  // The records of the port keep the network event, and their owners look
  // at their readiness again.
  void GenerateEvent(int port, int event);
  // The owner of a socket whose state changed looks at its readiness again
  // (only while a thread of it waits in poll, select or epoll).
  void Wake(int pid);
  // Registers the process in the process table (the table lock is held)
  // and starts its readiness thread, once: on the first socket. The thread
  // is started without the lock (StartThread) as the socket is made.
  void StartPump();
  void StartThread();
  void Stop() { stopping_ = true; }

 private:
  // Brings the descriptors of a wait up to date (see BeginPolling).
  void Look(const int* fds, int count, std::int64_t deadlineMs);
  // Whether the record is readable, and a mark that changes with every
  // arrival on it.
  std::uint64_t ArrivalMark(int index, bool& readable);

  Layer& l_;
  bool registered_ = false;  // under the table lock
  std::atomic<bool> threadStarted_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> roomFd_{-1};
  // Which emulated socket a registration's data names, per epoll set
  // (under the process's lock), and whether any was ever made.
  std::map<int, std::unordered_map<std::uint64_t, int>> epollData_;
  std::atomic<bool> anyEpoll_{false};
};

}  // namespace xqel::sockets
