// The per-process object of the socket emulation layer, as the replacement
// routines see it: the operations they call (create, bind, listen, connect,
// accept, send, receive, close, options, readiness) and the process-wide
// settings. Emulated sockets are real descriptors (an eventfd each),
// readable exactly while the emulated socket is, so poll, select and epoll
// work on them unchanged. The object is made of parts, each a file pair of
// its own: the table (ProcessTables), named events and waits (Waits),
// readiness (Readiness), connecting (Connecting), the data path (DataPath)
// with the connections' data (Streams), and ends (Ends); which numbers name
// emulated sockets is kept in Numbers.
#pragma once

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "sockets/Config.h"
#include "sockets/Numbers.h"

namespace xqel::sockets {

// Winsock failure codes the emulation reports; the replacement routines
// turn them into errno values (WinsockToErrno).
inline constexpr int WSAEWOULDBLOCK = 10035, WSAENETDOWN = 10050, WSAECONNRESET = 10054, WSAENOTCONN = 10057,
                     WSAETIMEDOUT = 10060, WSAECONNREFUSED = 10061, WSAENOBUFS = 10055, WSAEBADF = 10009,
                     WSAESHUTDOWN = 10058;
int WinsockToErrno(int code);

// Network events stored in a socket's fired events.
inline constexpr int FD_READ = 1, FD_ACCEPT = 8, FD_CONNECT = 16;

// Settings and process-wide state, set up once (ReadWS2_32Config at start).
const Ws2Config& Config();
// Reads the settings file found from the module folder (or leaves the
// defaults) and sets up the trace.
void ReadWS2_32Config(const std::string& moduleFolder, const std::string& moduleName);
std::string ProgramName();

class GlobalObject;
// The per-process object, made on the first call; null when the process
// takes no part (emulation off, or the shared tables cannot be opened).
GlobalObject* GetGlobalObject();
void ReleaseGlobalObject();
// At the start of an image: when an earlier image of the process (before
// an exec) had emulated sockets, those this image does not hold open are
// closed now, as TCP's close would, rather than left to the process's end.
void StartImage();

struct EmulationResult {
  bool Handled = false;
  long Value = 0;
  int Error = 0;  // Winsock code when Value is -1
  int MessageFlags = 0;  // of a receive: MSG_TRUNC for a datagram longer than the buffer
};

class GlobalObject {
 public:
  virtual ~GlobalObject() = default;

  virtual bool Managed() const = 0;
  virtual bool IsEmulationActive() = 0;

  // A new emulated socket for (family, type, protocol); Handled false when
  // the call is not for the emulation (not IPv4 TCP/UDP, emulation off).
  virtual EmulationResult CreateSocket(int family, int type, int protocol) = 0;
  virtual EmulationResult Bind(int fd, const sockaddr* addr, socklen_t len) = 0;
  // backlog: as the program gave it to listen (bounds its pending connects).
  virtual EmulationResult Listen(int fd, int backlog) = 0;
  virtual EmulationResult Connect(int fd, const sockaddr* addr, socklen_t len) = 0;
  virtual EmulationResult Accept(int fd, sockaddr* addr, socklen_t* len, int flags) = 0;
  // Joins the parts into one buffer; dest (UDP) may be null.
  virtual EmulationResult Send(int fd, const void* data, std::size_t length, int flags, const sockaddr* dest,
                               socklen_t destLen) = 0;
  virtual EmulationResult Receive(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                                  socklen_t* fromLen) = 0;
  // A full close lets the number go (below) and closes it; shutdown leaves
  // the socket and its numbers as they are. A shutdown for writing (how
  // SHUT_WR or SHUT_RDWR) ends the data the peer reads; the socket can
  // still receive after SHUT_WR.
  virtual EmulationResult CloseSocket(int fd, bool fullClose, int how = SHUT_RDWR) = 0;
  // Every number that names an emulated socket is marked: a copy of the
  // number (dup, F_DUPFD, dup2/dup3 of it) names the same socket; a number
  // that is closed or reused in any way stops naming it, and the socket
  // closes with its last number. Without that, a file or pipe that later
  // takes the number would have its data taken by the emulation.
  virtual EmulationResult Duplicate(int fd, int minimum, bool closeOnExec) = 0;
  // dup2 (isDup3 false) or dup3 of fd onto target; Handled false when
  // neither is an emulated number or they are the same.
  virtual EmulationResult DuplicateOnto(int fd, int target, int flags, bool isDup3) = 0;
  // The numbers first..last (or one number) stop naming their sockets; the
  // caller closes them right after.
  virtual void ReleaseDescriptors(unsigned first, unsigned last) = 0;
  virtual EmulationResult GetSockName(int fd, sockaddr* addr, socklen_t* len, bool peer) = 0;
  virtual EmulationResult GetSockOpt(int fd, int level, int name, void* value, socklen_t* len) = 0;
  virtual EmulationResult SetSockOpt(int fd, int level, int name, const void* value, socklen_t len) = 0;
  virtual EmulationResult SetBlocking(int fd, bool blocking) = 0;
  virtual EmulationResult IsBlocking(int fd) = 0;
  virtual EmulationResult ReadableBytes(int fd) = 0;
  // What was sent and is not read yet (TIOCOUTQ).
  virtual EmulationResult UnsentBytes(int fd) = 0;
  // A thread is about to wait in select, poll or epoll for at most
  // timeoutMs (-1: no limit) on fds (null: on any emulated socket): other
  // processes wake this one from now on, and the descriptors among fds are
  // brought up to date. EndPolling once the wait is over.
  virtual void BeginPolling(const int* fds, int count, long long timeoutMs) = 0;
  virtual void EndPolling() = 0;
  // An event descriptor that turns readable whenever a socket of the
  // process gets room to send again (select and poll wait on it too).
  virtual int RoomDescriptor() = 0;
  // Registrations of emulated descriptors in epoll sets (made here, the
  // result is the system's), replayed when a descriptor turns into its real
  // twin; the wish to write is given to the kernel only while a send would
  // be taken.
  virtual int EpollControl(int epfd, int op, int fd, epoll_event* event) = 0;
  // Whether a send on the socket would be taken now (or fail at once).
  virtual bool Writable(int fd) = 0;
  // The hang-ups TCP reports of the socket: POLLRDHUP once its receiving
  // side is shut (the peer's SHUT_WR or close, or its own SHUT_RD), POLLHUP
  // once the sending side is too (its own SHUT_WR, a reset, a send that
  // failed on a peer that closed).
  virtual int HangUps(int fd) = 0;
  // What epoll_wait gave for the set: one-shot registrations it reported
  // stay disarmed until the program arms them again, and the hang-ups are
  // added.
  virtual void EpollReported(int epfd, epoll_event* events, int count) = 0;
  // A number marked inherited was let go (closed, or reused): a socket an
  // exec left open under it closes, as its last descriptor went.
  virtual void InheritedNumberReleased() = 0;
  // The table dump of the trace.
  virtual std::string DumpTables() = 0;
};

}  // namespace xqel::sockets
