// Connecting: bind, listen, connect and accept of emulated sockets, and the
// real twin that carries a connect (or a datagram) to an address the
// emulation does not serve. A connect to a loopback port puts a request
// (pid, thread, local port) under the listening port's request event and
// makes the connection's segment (Streams), numbered by the request; the
// acceptor takes the requests in turn, makes the accepted socket, opens the
// connection and answers the connecting thread. A listener's backlog bounds
// its requests as TCP's does; beyond it a connect waits for the room an
// accept makes. It owns nothing beside the records it writes.
// Locking: the entries take the table lock themselves; a blocking connect
// and accept sleep without it and keep to their time-outs (SO_SNDTIMEO, else
// as long as TCP sends its SYN again, and SO_RCVTIMEO) while another process
// holds it.
// What the system is asked (the bind of a port's holder, a real connect,
// whether the system serves a port) is asked without the table lock.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

// 127.0.0.1 and 0.0.0.0 are emulated, except port 443 and the name
// servers' port 53: name resolution in the process stays with the system.
bool IsLoopbackTarget(const sockaddr_in* a);
// Lets go of the system port a bound socket held.
void ReleaseSystemPort(Descriptor& d);

// A system socket that holds a port for an emulated stream socket, bound as
// the program bound it and never listening; closed with this unless taken.
struct HeldPort {
  int Fd = -1;
  int Port = 0;
  int Error = 0;  // why none could be had
  HeldPort() = default;
  HeldPort(HeldPort&& o) noexcept : Fd(std::exchange(o.Fd, -1)), Port(o.Port), Error(o.Error) {}
  HeldPort& operator=(HeldPort&& o) noexcept;
  ~HeldPort();
  int Take() { return std::exchange(Fd, -1); }
};
// The SO_REUSEADDR the program gave the socket (0: none).
int ReuseAddress(const Descriptor& d);

class Connecting {
 public:
  explicit Connecting(Layer& layer) : l_(layer) {}

  EmulationResult Bind(int fd, const sockaddr* addr, socklen_t len);
  EmulationResult Listen(int fd, int backlog);
  EmulationResult Connect(int fd, const sockaddr* addr, socklen_t len);
  EmulationResult Accept(int fd, sockaddr* addr, socklen_t* len, int flags);

  // A datagram to an address the emulation does not serve goes through the
  // real twin. The table lock is held.
  EmulationResult SendExternal(int fd, const void* data, std::size_t length, const sockaddr* dest, socklen_t len);

  // The looks at the system that queued non-blocking connects left (the
  // readiness thread, without the table lock).
  void AskQueued();

 private:
  // What a connect leaves to the system, to be done once the table lock is
  // let go: the real connect of the twin (an address the emulation does not
  // serve), or asking whether the system serves a loopback port on which no
  // emulated socket listens.
  struct SystemStep {
    // Room: a blocking connect waits for room in the listener's backlog.
    enum class Kind { None, Twin, Ask, Room } What = Kind::None;
    // The connect's mark while it is in progress (Descriptor::DeferredConnect).
    std::uint64_t Token = 0;
  };
  // Such a step of a queued connect, for its caller (blocking) or the
  // readiness thread.
  struct QueuedStep {
    int Fd;
    std::uint64_t Token;
    sockaddr_in To;
    SystemStep::Kind What;
    bool Blocking;
  };

  bool PortTaken(int fd, int port);
  // A holder of the port on every address (any) or the loopback, with the
  // program's SO_REUSEADDR; port 0 takes the one the system chooses from
  // its own range, as its bind does. No lock is needed.
  static HeldPort HoldPort(int port, bool any, int reuse);
  // With the table lock: a port the system chose that an emulated socket has
  // already (the ports of emulated connections are the emulation's own) is
  // exchanged for another; false when none could be had.
  bool FreeOfEmulation(HeldPort& held, bool any, int reuse);
  // Binds the socket's holder of its port (any: on every address, as the
  // program asked, else on the loopback); 0 or the system's error.
  int HoldSystemPort(int fd, int port, bool any);
  // The connection of a connect: a new number (a connect request's id is
  // one too), and its segment made (false: it cannot be).
  std::uint32_t NewConnectionNumber();
  bool StartConnection(int fd, std::uint32_t number, int local, int port);
  bool WithdrawConnectRequest(const std::string& n0, int port, int local);
  // Whether the listener of the port may take one more pending connect: its
  // backlog has room, and so has the table of connect requests.
  bool RoomFor(int port);
  // A blocking connect whose listener's backlog is full waits for room (an
  // accept makes it), as a SYN that is not answered, until its deadline;
  // Ok(0) when it may ask again. The guard is the connect's.
  EmulationResult AwaitRoom(TableGuard& guard, int fd, int port, std::int64_t deadline);
  // A blocking connect that a signal ended while it waited for room goes
  // on as TCP's does: in progress, as a non-blocking one's (a later connect
  // answers EALREADY, the socket turns writable once the request is made).
  void GoOnUnawaited(TableGuard& guard, int fd, const sockaddr_in& to);
  // An accept made room in the port's backlog: a connect waiting for it
  // goes on (turn: which of the non-blocking ones is told).
  void OfferRoom(int port, std::uint32_t turn);
  // The request of a connect in progress (marked token) is made the next
  // time the process has the table lock.
  void RequestLater(int fd, const sockaddr_in& to, std::uint64_t token);
  // The listener of the port counts one connect less.
  void DropPending(int port);
  // The connect with the table lock held; a blocking socket's is done once
  // its request is made, unless mayBlock is false (a queued request), which
  // leaves it in progress. What it leaves to the system is in step (its
  // Token, when not 0, is the queued connect's).
  EmulationResult ConnectHeld(int fd, const sockaddr* addr, socklen_t len, bool mayBlock, SystemStep& step);
  // ConnectHeld with the guard's lock, a blocking one waiting for room in a
  // full backlog until deadline (its send time-out, else as long as TCP
  // sends its SYN again); what it leaves to the system is taken once the
  // lock is let go.
  EmulationResult ConnectAndTakeSteps(TableGuard& guard, int fd, const sockaddr* addr, socklen_t len, bool mayBlock,
                                      std::int64_t deadline);
  // The step left to the system, without the table lock; queued: the
  // connect's caller was answered already (in progress).
  EmulationResult TakeSystemStep(int fd, const SystemStep& step, const sockaddr* addr, socklen_t len, bool queued);
  EmulationResult AskSystem(int fd, std::uint64_t token, const sockaddr_in& to, bool queued);
  // The socket's connect no longer waits for the system: as it was before
  // (a direct connect's), or refused for the next connect to tell (queued).
  void EndAsk(int fd, std::uint64_t token, bool queued);
  // A connect whose table lock is held by another: its request is made once
  // the process has the lock (the process's own lock held).
  EmulationResult ConnectLater(int fd, const sockaddr* addr, socklen_t len);
  // A blocking connect queued so: it waits for the request to be made,
  // within its time-out (roomDeadline: for room in a full backlog).
  EmulationResult AwaitDeferred(int fd, std::uint64_t token, std::int64_t deadline, std::int64_t roomDeadline);
  // Makes the real twin for a connect the system carries (table lock held);
  // its connect is the step left to the system.
  EmulationResult ConnectExternal(int fd, SystemStep& step);
  int MakeRealTwin(int fd);
  // A system socket made as the emulated one was (family, type, protocol,
  // blocking mode, options); -1 with errno set.
  static int MakeRealSocket(const Descriptor& d);
  // Puts the real socket in the emulated one's place (its number, copies and
  // epoll registrations); the emulated record goes. Table lock held; false
  // (real closed, errno set) when it cannot be.
  bool InstallTwin(int fd, int real);

  Layer& l_;
  std::uint64_t deferredConnects_ = 0;  // under the process's lock
  // What guards a queued blocking connect's wait (a close cancels it).
  std::atomic<std::uint32_t> queuedGuard_{0};
  // The steps queued connects left to the system.
  std::vector<QueuedStep> queuedSteps_;  // under the process's lock
  std::atomic<bool> queuedForThread_{false};
};

}  // namespace xqel::sockets
