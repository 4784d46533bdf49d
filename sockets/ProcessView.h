// The process view of the trace: with the emulation switched off and a
// trace level above 4 at start, the real sockets of the process with their
// ports and modes, written after each send and receive.
#pragma once

namespace xqel::sockets {

// Whether the view is kept (decided once, after the settings are read).
bool ProcessViewActive();
void ProcessViewStart();

void ProcessViewCreated(int fd, bool udp);
void ProcessViewLocalPort(int fd, int port);
void ProcessViewRemotePort(int fd, int port);
void ProcessViewAccepted(int fd, int remotePort);
void ProcessViewNonBlocking(int fd, bool on);
void ProcessViewClosed(int fd);
// Traces the view as one entry.
void TraceProcessView();
// In the child of a fork: a view of its own, whose lock no thread holds.
void ProcessViewAfterFork();

}  // namespace xqel::sockets
