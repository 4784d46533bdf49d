#include "sockets/Signals.h"

#include <pthread.h>

namespace xqel::sockets {

namespace {

thread_local int t_anySignalEnds = 0;

}  // namespace

AnySignalEndsWaits::AnySignalEndsWaits() { ++t_anySignalEnds; }
AnySignalEndsWaits::~AnySignalEndsWaits() { --t_anySignalEnds; }

Interruption InterruptionOf(bool timed) {
  return timed || t_anySignalEnds > 0 ? Interruption::AnyHandler : Interruption::UnlessRestarted;
}

bool EveryHandlerRestarts() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    const bool handled = (now.sa_flags & SA_SIGINFO) != 0 || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
    if (handled && !(now.sa_flags & SA_RESTART)) return false;
  }
  return true;
}

AllSignalsBlocked::AllSignalsBlocked() {
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
}

AllSignalsBlocked::~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace xqel::sockets
