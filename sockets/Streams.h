// Streams: the data of connected TCP sockets. Each connection has a shared
// segment of its own, made by the connecting socket and named from the
// connection's number (the id of its connect request, kept in both records'
// Event field) and the user's secret, so another user can neither foresee
// nor plant it. It holds a ring of kWindowBytes for each way (what one end
// may have unread, as a TCP window), the sizes of the sends a ring holds (a
// receive never joins two of them while few wait), the ends each side told
// the other (shutdown, close, reset, gone) and the words waiters sleep on.
// A send, a receive and their waits take the connection's own lock and no
// table lock: connections never wait for one another, and a program stopped
// while it holds the table lock stops none of them.
// Locking: a connection's lock guards its rings and their counts; its flags,
// words and unread counts are atomics, which the ends and readiness set and
// read without it. The entries that make, open, end or remove a connection
// are called with the table lock held and never take a connection's lock,
// so no holder of one (a program stopped in a debugger) holds the table.
// Send and Receive take no lock of the table, and the process's own lock
// only while a thread of the process polls.
#pragma once

#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

// Copies into and out of a ring of size bytes at a running position (taken
// modulo the size), in at most two pieces: the stream rings and the datagram
// windows alike.
void RingCopyIn(char* ring, std::size_t size, std::uint64_t at, const char* from, std::size_t n);
void RingCopyOut(const char* ring, std::size_t size, std::uint64_t at, char* to, std::size_t n);

// What one end may have unread: less than the system's loopback TCP takes
// from a sender whose reader does not read (some 4 MB), and enough for a
// program that sends itself a megabyte or so before it reads.
inline constexpr std::size_t kWindowBytes = std::size_t{1792} << 10;

struct StreamHeader;

// A connection as this process holds it: its segment and the way this end
// writes (Out) and reads (In): 0 from the connector, 1 from the acceptor.
struct Stream {
  std::uint32_t Number = 0;
  std::shared_ptr<SharedMapping> Map;
  StreamHeader* Shared = nullptr;
  int Out = 0, In = 1;
  // The other end's process record, for the wakes of its readiness.
  std::atomic<ProcessRecord*> PeerRecord{nullptr};
  // The socket's modes, kept here for the data path, which takes no lock of
  // the process (NoteModes copies them whenever they change), and a new
  // edge a receive asked of the next refresh of the descriptor.
  std::atomic<bool> Blocking{true};
  std::atomic<int> RecvTimeoutMs{-1}, SendTimeoutMs{-1};
  std::atomic<bool> ForceEdge{false};
  // A non-blocking send said EAGAIN: the registrations that ask for
  // writing are given a new edge by the next refresh that finds room.
  std::atomic<bool> ForceWriteEdge{false};
  // A send failed on a peer that had closed: TCP's reset has come back.
  std::atomic<bool> SendFailed{false};
  // The socket that held this end let it go (closed, or its connect gave
  // up): a wait of it that is still on its way ends as one the close woke.
  std::atomic<bool> LetGo{false};
};

// A receive's deadline taken from the socket's SO_RCVTIMEO.
inline constexpr std::int64_t kSocketDeadline = -2;

// The socket's modes into its connection.
void NoteModes(Stream& s, const Descriptor& d);

class Streams {
 public:
  explicit Streams(Layer& layer) : l_(layer) {}

  // With the table lock held: the connector's side of a new connection
  // (null when the segment cannot be made), the acceptor's (a connection
  // whose connector went without a trace is made here, ended), an end by
  // its local port (own: this process takes it; else the sweep opens the
  // end of one that died), and the removal of the name once both ends are
  // gone.
  std::shared_ptr<Stream> Create(std::uint32_t number, int connectorPort, int acceptorPort);
  std::shared_ptr<Stream> Accept(std::uint32_t number, int connectorPort, int acceptorPort);
  std::shared_ptr<Stream> Open(std::uint32_t number, int localPort, bool own);
  void Remove(std::uint32_t number);
  std::string Name(std::uint32_t number);
  // Segments are pooled by the process that made them: once both ends of a
  // connection let go, its segment serves the maker's next connection under
  // that one's name, mapped as it was in every process that had it. A
  // segment stays (under its last name) while its maker runs; the maker's
  // end lets its pool go (what a connection still holds, its last end).
  bool KeptInPool(const std::string& name);
  void LetGoOfPool();
  // Makes a spare segment for the pool when none is free, without the table
  // lock (a connect about to be made calls it), so that the connect finds its
  // segment made.
  void Prepare();

  // The end of this end: its close (reset: abortively, which the other end
  // reads as ECONNRESET), and its shutdowns.
  void Close(Stream& s, bool reset);
  void ShutSending(Stream& s);
  void ShutReceiving(Stream& s);
  // Whether data sent to this end lies unread (its close resets).
  bool Unread(Stream& s);

  // The other end's local port, and its process (0 while none, or once
  // that end has closed); this end's local port.
  int PeerPort(Stream& s);
  int PeerPid(Stream& s);
  int LocalPort(Stream& s);


  // Without the table lock (fd: the socket's own number).
  EmulationResult Send(int fd, const std::shared_ptr<Stream>& s, const char* data, std::size_t length, int flags);
  // deadlineMs: the receive's own (MonotonicMs, -1 none), or the socket's.
  EmulationResult Receive(int fd, const std::shared_ptr<Stream>& s, void* buffer, std::size_t length, int flags,
                          std::int64_t deadlineMs = kSocketDeadline);
  long Readable(Stream& s);
  long Unsent(Stream& s);

  // Readiness: readable (data, or an end to read), a mark that changes with
  // every arrival, and whether a send would be taken (or fail at once).
  bool ReadableNow(Stream& s, std::uint64_t& mark);
  bool WritableNow(Stream& s);
  // POLLRDHUP and POLLHUP as TCP sets them (GlobalObject::HangUps).
  int HangUps(Stream& s);

 private:
  // The other end's process looks at its readiness again (while it polls).
  void WakePeer(Stream& s);
  void RefreshIfPolled(int fd);
  std::shared_ptr<SharedMapping> MapExisting(const std::string& name);
  std::shared_ptr<SharedMapping> Make(std::uint32_t number, int connectorPort, int acceptorPort, bool pooled);
  std::shared_ptr<SharedMapping> Reuse(std::uint32_t number, int connectorPort, int acceptorPort);
  std::shared_ptr<Stream> Wrap(std::uint32_t number, std::shared_ptr<SharedMapping> map, int side, bool own);
  void Remember(std::pair<std::uint64_t, std::uint64_t> key, const std::shared_ptr<SharedMapping>& map);

  Layer& l_;
  // The pool, and the mappings of segments by object (device, inode) with
  // when each was last used; under mappedMutex_.
  std::mutex mappedMutex_;
  std::vector<std::shared_ptr<SharedMapping>> pool_;
  struct Mapped {
    std::shared_ptr<SharedMapping> Map;
    std::uint64_t Used = 0;
  };
  std::map<std::pair<std::uint64_t, std::uint64_t>, Mapped> mapped_;
  std::uint64_t uses_ = 0;
};

}  // namespace xqel::sockets
