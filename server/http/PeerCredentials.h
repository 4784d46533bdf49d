// Who is at the other end of a connection from this machine: the uid that
// owns the peer's socket, found once per accepted connection, so a server
// of one user refuses the requests of another user of the same machine.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>


struct TxQELPeer {
  enum Kind {
    Owned,   // a live socket of this machine, owned by Uid
    Remote,  // no socket of this machine: the peer is on another one
    Unknown  // a loopback peer that cannot be found, or a socket of this
             // machine no process holds any more (closed, time-wait): its
             // owner cannot be told, and the kernel reports such sockets as
             // uid 0
  } Kind = Unknown;
  uid_t Uid = 0;
};

// Who holds the socket of this machine whose own end is peer and whose other
// end is local. Asks the kernel's socket diagnostics and, where they cannot
// answer, reads /proc/net/tcp or tcp6; only a socket with an inode (one a
// process still holds) names its owner.
TxQELPeer xQELLocalPeer(const sockaddr_storage& local, const sockaddr_storage& peer);
