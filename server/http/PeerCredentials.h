// Who is at the other end of a connection from this machine: the uid that
// owns the peer's socket, found once per accepted connection, so a server
// of one user refuses the requests of another user of the same machine.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

// The uid owning the socket of this machine whose own end is peer and whose
// other end is local; none when no such socket is found (the peer is on
// another machine, or has gone). Asks the kernel's socket diagnostics and,
// where they cannot answer, reads /proc/net/tcp or tcp6.
std::optional<uid_t> xQELLocalPeerUid(const sockaddr_storage& local, const sockaddr_storage& peer);
