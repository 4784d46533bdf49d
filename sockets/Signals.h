// The program's signals and the emulation. A blocking emulated call ends at
// a handled signal as the system's TCP call does (signal(7)): a handler
// without SA_RESTART ends it with EINTR, one with SA_RESTART lets it go on,
// unless the socket has a time-out (SO_RCVTIMEO, SO_SNDTIMEO), and a call
// that has moved data already answers what it moved, whatever the handler.
// The waits of the emulation leave the choice to the kernel where it can
// make it (a word wait it restarts as it restarts a socket's wait), and end
// at any handler where any handler ends TCP's call. The library's own
// threads block every signal for their whole life, so a signal meant for the
// program never lands in one of them.
#pragma once

#include <signal.h>

namespace xqel::sockets {

// How a handled signal ends a wait: UnlessRestarted, a handler without
// SA_RESTART ends it (one with SA_RESTART lets it go on); AnyHandler, any
// handler ends it.
enum class Interruption { UnlessRestarted, AnyHandler };

// While one lives on a thread, any handled signal ends that thread's waits:
// a call that has moved data (a send that took some bytes, a MSG_WAITALL
// receive that has some, a batch with a message done) answers what it moved
// at a signal, as TCP's does.
class AnySignalEndsWaits {
 public:
  AnySignalEndsWaits();
  ~AnySignalEndsWaits();
  AnySignalEndsWaits(const AnySignalEndsWaits&) = delete;
  AnySignalEndsWaits& operator=(const AnySignalEndsWaits&) = delete;
};

// AnyHandler for a wait with a time-out of the socket (timed) or inside an
// AnySignalEndsWaits; else UnlessRestarted.
Interruption InterruptionOf(bool timed);

// Whether a wait that a handled signal cut short goes on, where the kernel
// could not tell (it had no word wait that it restarts): when no handler the
// program installed lacks SA_RESTART.
bool EveryHandlerRestarts();

// Blocks every signal on the calling thread while it lives, and gives the
// thread's mask back after: a thread started meanwhile starts with every
// signal blocked and keeps them so.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked();
  ~AllSignalsBlocked();
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace xqel::sockets
