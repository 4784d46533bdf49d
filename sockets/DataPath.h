// The data path: sends and receives of emulated sockets through shared
// buffers. Every send puts its bytes into a shared mapping registered in the
// buffers table under the connection's port pair; a receive reads from the
// oldest buffer of its connection. It owns the process's views of those
// mappings and the rules of room: what a connection may have unread.
// Locking: Send, Receive and ReadableBytes take the table lock themselves
// (a blocking one gives it up while it waits); every other member is used
// with it held.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <unordered_map>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

class DataPath {
 public:
  explicit DataPath(Layer& layer) : l_(layer) {}

  EmulationResult Send(int fd, const void* data, std::size_t length, int flags, const sockaddr* dest,
                       socklen_t destLen);
  EmulationResult Receive(int fd, void* buffer, std::size_t length, int flags, sockaddr* from, socklen_t* fromLen);
  EmulationResult ReadableBytes(int fd);

  // Whether a send on the connection is taken now.
  bool RoomFor(int local, int peer, bool udp) const;
  // Lets go of the buffers of the port (or all, byPort false) that were
  // read or whose connection is gone (every one: forced).
  void Buffer_Free(int port, bool byPort, bool forced);
  // Removes the buffers from the sender's port to the destination port.
  void DropBuffers(int senderPort, int destinationPort);
  // Views of buffers whose row another process removed.
  void DropOrphanViews();
  int BuffersInFlight(int senderPort, int destinationPort, bool anySender) const;

 private:
  EmulationResult ReceiveOnce(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                              socklen_t* fromLen);
  bool Buffer_Sender_Create(int local, int peer, std::size_t length, const void* data);
  int ReadBuffer(int fd, bool udp, int flags, void* buffer, std::size_t length, sockaddr* from, socklen_t* fromLen);
  int SendRefusal(int index) const;
  int UnreadBuffers() const;

  Layer& l_;
  std::unordered_map<int, std::unique_ptr<SharedMapping>> senderViews_, receiverViews_;
};

}  // namespace xqel::sockets
