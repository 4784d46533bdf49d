// Connecting: bind, listen, connect and accept of emulated sockets, and the
// real twin that carries a connect (or a datagram) to an address the
// emulation does not serve. A connect to a loopback port puts a request
// (pid, thread, local port) under the listening port's request event and
// makes the connection's segment (Streams), numbered by the request; the
// acceptor takes the requests in turn, makes the accepted socket, opens the
// connection and answers the connecting thread. It owns nothing beside the
// records it writes.
// Locking: the entries take the table lock themselves; a blocking connect
// and accept sleep without it and keep to their time-outs (SO_SNDTIMEO, else
// 20 s without progress, and SO_RCVTIMEO) while another process holds it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

// 127.0.0.1 and 0.0.0.0 are emulated, except port 443 and the name
// servers' port 53: name resolution in the process stays with the system.
bool IsLoopbackTarget(const sockaddr_in* a);
// Lets go of the system port a bound socket held.
void ReleaseSystemPort(Descriptor& d);
// The SO_REUSEADDR the program gave the socket (0: none).
int ReuseAddress(const Descriptor& d);

class Connecting {
 public:
  explicit Connecting(Layer& layer) : l_(layer) {}

  EmulationResult Bind(int fd, const sockaddr* addr, socklen_t len);
  EmulationResult Listen(int fd);
  EmulationResult Connect(int fd, const sockaddr* addr, socklen_t len);
  EmulationResult Accept(int fd, sockaddr* addr, socklen_t* len, int flags);

  // A datagram to an address the emulation does not serve goes through the
  // real twin. The table lock is held.
  EmulationResult SendExternal(int fd, const void* data, std::size_t length, const sockaddr* dest, socklen_t len);

 private:
  bool PortTaken(int fd, int port);
  // Binds the socket's holder of the port (any: on every address, as the
  // program asked, else on the loopback); 0 or the system's error.
  int HoldSystemPort(int fd, int port, bool any);
  // The connection of a connect: a new number (a connect request's id is
  // one too), and its segment made (false: it cannot be).
  std::uint32_t NewConnectionNumber();
  bool StartConnection(int fd, std::uint32_t number, int local, int port);
  bool WithdrawConnectRequest(const std::string& n0, int port, int local);
  // The listener of the port counts one connect less.
  void DropPending(int port);
  // The connect with the table lock held; a blocking socket's is done once
  // its request is made, unless mayBlock is false (a queued request), which
  // leaves it in progress.
  EmulationResult ConnectHeld(int fd, const sockaddr* addr, socklen_t len, bool mayBlock);
  // A connect whose table lock is held by another: its request is made once
  // the process has the lock (the process's own lock held).
  EmulationResult ConnectLater(int fd, const sockaddr* addr, socklen_t len);
  // A blocking connect queued so: it waits for the request to be made,
  // within its time-out.
  EmulationResult AwaitDeferred(int fd, std::uint64_t token, std::int64_t deadline);
  EmulationResult ConnectExternal(int fd, const sockaddr* addr, socklen_t len);
  int MakeRealTwin(int fd);

  Layer& l_;
  std::uint64_t deferredConnects_ = 0;  // under the process's lock
  // Moved whenever a queued connect's request was made; the answers of
  // queued connects that turned into sockets of the system, by their token
  // (under the process's lock).
  std::atomic<std::uint32_t> requestMade_{0};
  std::map<std::uint64_t, EmulationResult> twinAnswers_;
};

}  // namespace xqel::sockets
