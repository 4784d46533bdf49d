// The data path: sends and receives of emulated sockets. A connected stream
// socket's go through its connection (Streams), without the table lock. A
// datagram socket writes into a window of its own per destination, a shared
// ring named as a send's buffer is, and registers each datagram in the
// buffers table under the port pair; a receive reads the oldest datagram of
// its port. A datagram there is no room for is dropped, as the system's UDP
// drops it. It owns the windows (in the descriptors of the process) and
// their life: a sender that closes with datagrams unread hands its window
// over to the reader, which lets it go once it has read them all.
// Locking: Send, Receive and ReadableBytes take what they need themselves (a
// datagram's the table lock, and a blocking receive sleeps without it);
// every other member is used with the table lock held.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "sockets/ProcessTables.h"

namespace xqel::sockets {

class DataPath {
 public:
  explicit DataPath(Layer& layer) : l_(layer) {}

  EmulationResult Send(int fd, const void* data, std::size_t length, int flags, const sockaddr* dest,
                       socklen_t destLen);
  EmulationResult Receive(int fd, void* buffer, std::size_t length, int flags, sockaddr* from, socklen_t* fromLen);
  EmulationResult ReadableBytes(int fd);
  EmulationResult UnsentBytes(int fd);

  // The bytes a datagram of the socket (its own number) to the port would
  // find room for now.
  std::size_t Room(int fd, int peer);
  // Removes what was sent from the sender's port to the destination port
  // and not read (its reader is gone).
  void DropBuffers(int senderPort, int destinationPort);
  // The socket's windows: one with data unread goes over to its reader.
  void LetGoOfWindows(Descriptor& d);
  // The window of a sender that ended without letting go of it (killed)
  // goes over to its reader as well.
  void OrphanWindow(const std::string& name);

 private:
  std::shared_ptr<Stream> ConnectionOf(int fd);
  // Whether the socket's connect is still to be made (another program held
  // the table lock). A call that may wait (until timeoutMs) waits for the
  // lock, whose holder then makes the request.
  bool ConnectPending(int fd, bool mayWait, int timeoutMs);
  EmulationResult ReceiveOnce(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                              socklen_t* fromLen);
  EmulationResult SendDatagram(int fd, int local, int peer, const char* data, std::size_t length);
  // A datagram to this machine (named: the port the caller named, else the
  // socket's peer) sent once the process has the table lock.
  EmulationResult QueueDatagram(int fd, int named, const char* data, std::size_t length);
  // Writes the datagram into the window and registers it. false: no row.
  bool Append(int fd, int local, int peer, const char* data, std::size_t length);
  // The bytes read (whole: the datagram's length); -1 when nothing waits.
  int ReadBuffer(int fd, int flags, void* buffer, std::size_t length, sockaddr* from, socklen_t* fromLen,
                 std::size_t* whole);
  // A window after its last unread row went: an emptied one starts at its
  // beginning again; one handed over is let go.
  void AfterRead(const std::string& name, SharedMapping& window);
  SharedMapping* ReadWindow(int fd, const std::string& name);
  int UnreadBuffers() const;
  int BuffersInFlight(int senderPort, int destinationPort, bool anySender) const;
  bool RowsName(const std::string& name) const;

  Layer& l_;
  std::atomic<std::size_t> queuedBytes_{0};
};

}  // namespace xqel::sockets
