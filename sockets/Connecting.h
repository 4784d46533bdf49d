// Connecting: bind, listen, connect and accept of emulated sockets, and the
// real twin that carries a connect (or a datagram) to an address the
// emulation does not serve. A connect to a loopback port puts a request
// (pid, thread, local port) under the listening port's request event; the
// acceptor makes the accepted socket and answers the connecting thread. It
// owns nothing beside the records it writes.
// Locking: the entries take the table lock themselves; a blocking connect
// and accept give it up while they wait.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

// 127.0.0.1 and 0.0.0.0 are emulated, except port 443 and the name
// servers' port 53: name resolution in the process stays with the system.
bool IsLoopbackTarget(const sockaddr_in* a);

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
  int ConnectTimeoutMs(int fd);
  void WithdrawConnectRequest(const std::string& n0, int port, int local);
  EmulationResult ConnectExternal(int fd, const sockaddr* addr, socklen_t len);
  int MakeRealTwin(int fd);

  Layer& l_;
};

}  // namespace xqel::sockets
