/*
 * Keeps a per-thread count that picks how a signal ends a wait, reads the process's installed
 * handlers, and swaps the calling thread's signal mask.
 */
#include "sockets/Signals.h"

#include <pthread.h>

#include <cerrno>

namespace xqel::sockets {

namespace {

// A count rather than a flag: with two nested guards it goes 2, 1, 0, so the inner one's end
// leaves the outer in force.
thread_local int t_anySignalEnds = 0;

}  // namespace

AnySignalEndsWaits::AnySignalEndsWaits() { ++t_anySignalEnds; }
AnySignalEndsWaits::~AnySignalEndsWaits() { --t_anySignalEnds; }

Interruption InterruptionOf(bool timed) {
  return timed || t_anySignalEnds > 0 ? Interruption::AnyHandler : Interruption::UnlessRestarted;
}

bool EveryHandlerRestarts() {
  // The caller's errno (EINTR) stays: the signals the C library keeps for
  // itself answer EINVAL here.
  const int err = errno;
  bool every = true;
  for (int sig = 1; sig < NSIG && every; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    // Default and ignored signals don't count as handled, so their missing SA_RESTART cannot turn
    // the answer false.
    const bool handled = (now.sa_flags & SA_SIGINFO) != 0 || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
    every = !handled || (now.sa_flags & SA_RESTART) != 0;
  }
  errno = err;
  return every;
}

AllSignalsBlocked::AllSignalsBlocked() {
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
}

// Puts back the saved mask instead of unblocking everything, so signals blocked beforehand stay
// blocked; must run on the constructing thread.
AllSignalsBlocked::~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace xqel::sockets
