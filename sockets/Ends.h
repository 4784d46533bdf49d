// Ends: how emulated sockets and connections end. Closes and shutdowns, the
// numbers of a socket (copies made by dup and its kin, and every way a number
// stops naming its socket), the other end's view of a close (the end of the
// data, or a reset), the sweep of what processes that ended left in the
// tables and in /dev/shm, however they ended, and the process's own
// clean-up when it ends. It owns nothing beside what it writes.
// Locking: CloseSocket, Duplicate, DuplicateOnto, ReleaseDescriptors,
// Cleanup and SweepObjects take the table lock themselves; every other
// member is used with it held. /dev/shm is read without it: a sweep's
// names are listed before the lock is taken and judged under it.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

class Ends {
 public:
  explicit Ends(Layer& layer) : l_(layer) {}

  // number: as the caller named it (a copy or the socket's own); fd: the
  // socket's own number.
  EmulationResult CloseSocket(int number, int fd, bool fullClose, int how);
  EmulationResult Duplicate(int fd, int minimum, bool closeOnExec);
  EmulationResult DuplicateOnto(int fd, int target, int flags, bool isDup3);
  void ReleaseDescriptors(unsigned first, unsigned last);
  // Closes what the process still holds when it ends, so that its peers see
  // the close rather than waiting for the sweep.
  void Cleanup();

  // A new descriptor whose number still carries a mark (closed behind the
  // layer's back, by a direct system call) starts clean.
  void ForgetStale(int fd);
  // Sets the flag (peer closed, or peer's data ended) on the other end of
  // the connection and wakes its process.
  void SignalOtherEnd(int index, int flag);
  // Records, buffers and hand-shake requests of processes that ended without
  // closing (killed) are put away as a close would have; their objects in
  // /dev/shm go at the next SweepObjects.
  void SweepDeadProcesses(bool force);
  // The objects in /dev/shm that nothing names any more, when a sweep (or
  // an earlier image's close) left some: listed without the table lock,
  // which it then takes a moment (else it tries again the next time).
  void SweepObjects();
  // The records of earlier images of the process (before an exec) are
  // closed as TCP closes a socket, unless this image still holds their
  // numbers: atStart, numbers the exec left open (event descriptors under
  // the records' numbers) are marked inherited and those records kept;
  // later, a record goes once its number is no longer marked. The table
  // lock is held.
  void CloseEarlierImages(bool atStart);

 private:
  void AddCopyLocked(int fd, int copy);
  void ReleaseLocked(int number);
  bool CloseWithoutTable(int number);
  // told: the connection heard the end already (a close without the
  // table), as an orderly end or a reset.
  enum class Told { Not, Ended, Reset };
  void NotifyOtherEnd(int index, bool reset, Told told = Told::Not);
  // The connections waiting in the backlog of a listener that closes are
  // reset, as TCP resets them (ECONNRESET).
  void ResetBacklog(int port);
  // The flag on the other end's record (its table index), and its process woken.
  void TellOther(int other, int flag);
  // The sweeps of /dev/shm judge the objects listed (ListObjects, made
  // without the table lock) under the lock.
  void RemoveGroupObjects(const std::vector<std::string>& objects);
  // The buffers and hand-shake requests of the processes gone() names: a
  // sender's unread data goes over to its reader, requests are withdrawn.
  void PutAwayRowsOf(const std::function<bool(int pid)>& gone);
  void SweepUnnamedBuffers(const std::vector<std::string>& objects, bool onlyOfEnded);
  void SweepUnusedEvents(const std::vector<std::string>& objects);
  void SweepUnusedStreams(const std::vector<std::string>& objects);
  // A connection whose last end (or request) went: its segment is removed.
  void ForgetConnection(std::uint32_t number);

  Layer& l_;
  // A sweep left objects in /dev/shm for SweepObjects.
  std::atomic<bool> objectsLeft_{false};
};

}  // namespace xqel::sockets
