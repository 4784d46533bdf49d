// The table: the process's view of the shared tables. It opens the tables
// and the table lock, keeps what the process knows of each of its emulated
// descriptors (mode, options, time-outs, epoll registrations, the copies of
// its number) and answers the look-ups every other part makes: a socket's
// record, ports and listeners, the group tag of the named events, the dump.
// The other parts of the per-process object (Waits, Readiness, Connecting,
// DataPath, Streams, Ends) reach each other through the Layer.
// Locking: the shared tables with the table lock held; the process's own
// maps (fds, copies, registry) with the process's lock (local), which a
// TableGuard takes beside the table lock and which the readiness of a
// stream socket takes alone; the map of connections with a small lock of its
// own, the only one the data path of a connection takes. pid, managed and
// refused are set once when the object is made; the deferred work has a
// small lock of its own. The locks are held for short steps only; no wait
// sleeps with them. Order: the table lock, then local, then the others.
#pragma once

#include <sys/epoll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sockets/GlobalObject.h"
#include "sockets/SharedTables.h"
#include "sockets/Trace.h"

namespace xqel::sockets {

class ProcessTables;
class Streams;
struct Stream;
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
  Streams* Stream = nullptr;
  Ends* End = nullptr;
};

// Its creator is outside the program; every accept deletes it.
inline constexpr const char* kManagedConnectionAtom = "WS2_32_ManagedConnection";

inline EmulationResult NotHandled() { return {}; }
inline EmulationResult Ok(long value) { return {true, value, 0}; }
inline EmulationResult Fail(int code) { return {true, -1, code}; }

long Tid();
std::string RightAligned(const std::string& s, std::size_t width);
std::string RightAligned(long long v, std::size_t width);

struct SocketOption {
  int Level;
  int Name;
  std::string Value;
};

// A window: the shared ring one sending socket writes a connection's (or a
// destination port's) data into, named as a send's buffer is.
struct Window {
  std::string Name;
  std::unique_ptr<SharedMapping> Map;
};

// What the process knows of one emulated socket beside its record.
struct Descriptor {
  bool Blocking = true;
  bool Udp = false;
  bool Signalled = false;
  bool Writable = true;  // what the epoll registrations were last given
  bool CloseOnExec = false;
  // How far a connect of the socket got, as TCP keeps it: a request made
  // (its connection in the listener's backlog), then connected. A connect
  // call finds it and never makes a second request. Deferred: a connect
  // that could not have the table lock, whose request is made once the
  // process has it (DeferredConnect tells that connect from a later one of a
  // socket given the same number).
  enum class ConnectState { None, Deferred, Requested, Connected };
  ConnectState Connection = ConnectState::None;
  std::uint64_t DeferredConnect = 0;
  // The mark of a blocking connect that a signal ended while it waited for
  // room in a full backlog: it goes on as a non-blocking one's, which no
  // thread waits for.
  std::uint64_t UnawaitedConnect = 0;
  // The next refresh gives a readable socket a new edge (a receive left
  // data behind), and what arrived as of the last one.
  bool ForceEdge = false;
  std::uint64_t ArrivalMark = 0;
  // SO_RCVTIMEO and SO_SNDTIMEO in ms; -1: none.
  int RecvTimeoutMs = -1, SendTimeoutMs = -1;
  // SO_LINGER on with no time: the close resets the connection.
  linger Linger{0, 0};
  int Family = AF_INET, Type = SOCK_STREAM, Protocol = 0;
  // The system socket that holds the port of a bound stream socket, bound
  // as the program bound it (with its SO_REUSEADDR) and never listening:
  // what TCP would refuse, the bind refuses, no other user's program can
  // take the port, and a program outside the emulation that connects to it
  // is refused, never answered by somebody else. A listener's takes
  // SO_REUSEADDR off, as no socket may bind a listening port. -1: none. The
  // bind of a port (or the listen of a chosen one) takes it, the close and
  // the real twin let it go.
  int PortHolder = -1;
  // A listening stream socket: told without the table lock.
  bool Listening = false;
  std::vector<SocketOption> Options;
  // epoll set, number registered there (the socket's own or a copy), event
  struct EpollEntry {
    int Set;
    int Number;
    epoll_event Event;
    // A one-shot registration that reported an event is disarmed until the
    // program arms it again: no renewal may arm it in its place.
    bool Armed = true;
  };
  std::vector<EpollEntry> Epolls;
  // A datagram socket: the windows it sends into (by destination port) and
  // the ones it has read from (by name).
  std::map<int, Window> SendWindows;
  std::map<std::string, std::unique_ptr<SharedMapping>> ReadWindows;
};

// The modes a wait needs before it may take the table lock (its time-out
// bounds that wait too).
struct SocketModes {
  bool Blocking = true;
  int RecvTimeoutMs = -1, SendTimeoutMs = -1;
  bool Udp = false;
};

// How long a call that need not wait for the table lock (it does its own
// part without it, or answers EAGAIN) waits for it: longer than a running
// holder's steps take, short beside a holder that was stopped.
inline constexpr std::int64_t kBriefLockMs = 2;

// The deadline (MonotonicMs) of a wait of ms milliseconds; -1 (none) for a
// negative ms.
inline std::int64_t DeadlineAfter(int ms) { return ms < 0 ? -1 : MonotonicMs() + ms; }

class ProcessTables {
 public:
  explicit ProcessTables(Layer& layer);

  // Decides whether the process is managed and opens the tables and lock.
  void Open();

  const int pid;
  // This image of the process (a random number, never 0): an exec keeps the
  // pid, and the records of an earlier image are not this one's.
  const std::int32_t image;
  // Records of an earlier image of the process stand in the table (its
  // sockets that the exec left open here, under numbers marked inherited):
  // each goes once its number is let go (Ends::CloseEarlierImages).
  std::atomic<bool> earlierImages{false};
  // A number marked inherited was let go since the records were last looked
  // at: only then does a take of the lock look at them again.
  std::atomic<bool> inheritedReleased{false};
  bool managed = false;
  bool refused = false;  // managed, but the tables could not be opened
  int refusedError = EACCES;  // what the refused sockets answer
  std::unique_ptr<TxQELInterProcessCriticalSection> lock;
  std::unique_ptr<SharedTables> tables;
  std::unordered_map<int, Descriptor> fds;
  std::map<int, std::set<int>> copies;  // socket's own number -> its copies
  // IntraThreadCommunication: a thread that listens, the port its own
  // connect chose and that connection's number.
  // A connect of a listening thread to a port this process listens on: its
  // port pair, settled at once, and the listening port whose accept, in any
  // thread of the process, takes it.
  struct ThreadConnect {
    int Port = 0;
    std::uint32_t Number = 0;
    int ListenPort = 0;
  };
  std::map<long, ThreadConnect> registry;

  SharedTables& T() { return *tables; }

  // Table work that a wait which timed out without the lock could not do;
  // done the next time a thread of the process takes the lock (with the
  // records of an earlier image whose numbers were let go meanwhile).
  void Defer(std::function<void(SharedTables&)> work);
  void RunDeferred();

  // The process's own lock (see above).
  std::recursive_mutex local;
  // The connection of a stream socket (its own number), under a small lock
  // of its own, which only look-ups and changes of this map take: the data
  // path of a connection takes no other lock of the process.
  std::shared_ptr<Stream> StreamOf(int fd);
  // Sets (null: drops) the socket's connection; the caller holds local, as
  // the connection takes the socket's modes from its descriptor.
  void SetStream(int fd, std::shared_ptr<Stream> stream);
  void MoveStream(int from, int to);
  // The modes of the socket (its own number), read under local alone.
  SocketModes ModesOf(int fd);
  // Whether the socket (its own number) is a listening stream socket, read
  // under local alone.
  bool Listens(int fd);

  // The process's own record (null until it has a socket), and another's.
  // Read by any thread (the data path, waits, polls): an atomic.
  std::atomic<ProcessRecord*> self{nullptr};
  ProcessRecord* RecordOf(int pid);
  // Whether the process runs, looked at no more than every 10 ms per pid (a
  // send asks for its receiver each time).
  bool Alive(int pid);
  // The record of the socket (its own number) of this process, or -1.
  int Own(int fd) const { return tables->Sockets_IndexOfSocket(pid, fd, image); }
  // Whether the record (its table index) is one of this image's.
  bool Mine(int index) const;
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
  std::mutex streamsMutex_;
  std::unordered_map<int, std::shared_ptr<Stream>> streams_;
  std::mutex deferredMutex_;
  std::atomic<bool> anyDeferred_{false};
  std::vector<std::function<void(SharedTables&)>> deferred_;
  std::map<int, ProcessRecord*> records_;
  struct Liveness {
    std::int64_t CheckedMs;
    bool Alive;
  };
  std::map<int, Liveness> liveness_;
};

// Holds the table lock for one step. A deadline (MonotonicMs; -1: none)
// bounds the wait for it; Held() is false when the deadline passed first.
// Release and Retake let a wait sleep without the lock.
// With orLocal, a deadline that passes leaves the process's own lock held
// instead (LocalHeld), for what can be done without the tables: a stopped
// holder of the table lock must not stop the readiness of connections.
class TableGuard {
 public:
  explicit TableGuard(ProcessTables& tables, std::int64_t deadlineMs = -1, bool orLocal = false);
  ~TableGuard();
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;
  bool Held() const { return held_; }
  bool LocalHeld() const { return held_ || localOnly_; }
  // Leaves every level the thread holds (a wait must not sleep with any).
  void Release();
  bool Retake(std::int64_t deadlineMs);

 private:
  ProcessTables& tables_;
  bool held_ = false;
  bool localOnly_ = false;
  int released_ = 0;
  int localLevels_ = 0;
};

}  // namespace xqel::sockets
