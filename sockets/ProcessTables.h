// The table: the process's view of the shared tables. It opens the tables
// and the table lock, keeps what the process knows of each of its emulated
// descriptors (mode, options, time-outs, epoll registrations, the copies of
// its number) and answers the look-ups every other part makes: a socket's
// record, ports and listeners, the group tag of the named events, the dump.
// The other parts of the per-process object (Waits, Readiness, Connecting,
// DataPath, Ends) reach each other through the Layer.
// Locking: every member is used with the table lock held, except pid,
// managed and refused, which are set once when the object is made.
#pragma once

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sockets/GlobalObject.h"
#include "sockets/SharedTables.h"
#include "sockets/Trace.h"

namespace xqel::sockets {

class ProcessTables;
class Waits;
class Readiness;
class Connecting;
class DataPath;
class Ends;

// The parts of the per-process object, as each part reaches the others.
struct Layer {
  ProcessTables* Table = nullptr;
  Waits* Events = nullptr;
  Readiness* Ready = nullptr;
  Connecting* Connect = nullptr;
  DataPath* Data = nullptr;
  Ends* End = nullptr;
};

// Its creator is outside the program; every accept deletes it.
inline constexpr const char* kManagedConnectionAtom = "WS2_32_ManagedConnection";

inline EmulationResult NotHandled() { return {}; }
inline EmulationResult Ok(long value) { return {true, value, 0}; }
inline EmulationResult Fail(int code) { return {true, -1, code}; }

long Tid();
std::int64_t NowMs();
std::string RightAligned(const std::string& s, std::size_t width);
std::string RightAligned(long long v, std::size_t width);

struct SocketOption {
  int Level;
  int Name;
  std::string Value;
};

// What the process knows of one emulated socket beside its record.
struct Descriptor {
  bool Blocking = true;
  bool Udp = false;
  bool Signalled = false;
  bool Writable = true;  // what the epoll registrations were last given
  bool CloseOnExec = false;
  // SO_RCVTIMEO and SO_SNDTIMEO in ms; -1: none.
  int RecvTimeoutMs = -1, SendTimeoutMs = -1;
  int Family = AF_INET, Type = SOCK_STREAM, Protocol = 0;
  std::vector<SocketOption> Options;
  // epoll set, number registered there (the socket's own or a copy), event
  struct EpollEntry {
    int Set;
    int Number;
    epoll_event Event;
  };
  std::vector<EpollEntry> Epolls;
};

class ProcessTables {
 public:
  explicit ProcessTables(Layer& layer);

  // Decides whether the process is managed and opens the tables and lock.
  void Open();

  const int pid;
  bool managed = false;
  bool refused = false;  // managed, but the tables could not be opened
  std::unique_ptr<TxQELInterProcessCriticalSection> lock;
  std::unique_ptr<SharedTables> tables;
  std::unordered_map<int, Descriptor> fds;
  std::map<int, std::set<int>> copies;  // socket's own number -> its copies
  std::map<long, int> registry;         // IntraThreadCommunication: thread -> port

  SharedTables& T() { return *tables; }
  // The record of the socket (its own number) of this process, or -1.
  int Own(int fd) const { return tables->Sockets_IndexOfSocket(pid, fd); }
  // Whether fd names an emulated socket of this process; a copy's number
  // becomes the socket's own, under which its record and data are kept.
  bool IsManaged(int& fd) const;

  void BindLocked(int fd, int port);
  bool ListensHere(int port) const;
  int OwnerOfListener(int port) const;
  static void FillAddress(sockaddr* addr, socklen_t* len, int port);

  // Named events carry the group tag, so that the counts and signals left
  // under the names of a group whose processes died never reach a new one.
  std::string EventName(int port1, int port2, long thread, int kind);

  // The table dump of the trace (enters the lock itself).
  std::string Dump();
  std::string DumpIf(int level) { return TraceOn(level) ? "\n" + Dump() : std::string(); }

 private:
  Layer& l_;
};

}  // namespace xqel::sockets
