// xQELServer: the catalog's local application server.
#include <sys/stat.h>

#include <csignal>

#ifdef XQEL_WITH_MIMALLOC
#include <mimalloc.h>
#endif

#include "framework/DatabaseBusy.h"
#include "platform/Application.h"
#include "server/RegisterAll.h"
#include "server/startup/ServerProgram.h"
#include "server/lifecycle/SplashScreen.h"

namespace {

// The stop signals are held from the program's first own step on, before the
// loader has run any library's initialiser (those and ours take most of a
// start under load): a signal then waits, and the handler main installs takes
// it as an orderly stop, never the default action. Only the loader's own work
// before this is left.
void HoldStopSignals(int, char**, char**) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
}

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const g_holdStopSignals)(int, char**, char**) =
    &HoldStopSignals;

int main(int argc, char** argv) {
  // A stop signal at any moment of the run, the start included, stops the
  // program in order (exit 0, nothing left behind), never by its default action.
  xqel::platform::InstallStopSignals();
  // Files and folders the server makes (user folder, databases, logs,
  // answers) belong to its user alone.
  ::umask(077);
  // A client that hangs up while a file is sent through sendfile (which takes
  // no MSG_NOSIGNAL) must cost its connection only. Children get the default back.
  ::signal(SIGPIPE, SIG_IGN);
#ifdef XQEL_WITH_MIMALLOC
  // Pages of a connection thread that ended go back to the system, so memory
  // returns near its idle level once a load is over.
  mi_option_enable(mi_option_abandoned_page_decommit);
  // A connection thread's freed pages stay committed for a second instead of
  // 25 ms: with a few connections each thread runs a page only every few tens
  // of milliseconds, and giving its pages back and faulting them in again cost
  // a list view more than a millisecond of system time. The memory trimmer
  // hands everything back once the server has been idle for a second.
  mi_option_set(mi_option_decommit_delay, 1000);
#endif
  // This thread shows the windows and runs the message path: what a window
  // reads or writes waits for another program's lock no longer than a page.
  xqel::SetThreadLockWaitOutsideRuns(xqel::kPageLockWaitMs);
  RegisterAllServices();
  xqel::TxQELProgramParts parts;
  parts.ConnectMainWindow = &ConnectMainWindow;
  parts.ShowSplashScreen = &xqel::ShowSplashScreenFor;
  return xqel::RunServerProgram(argc, argv, parts);
}
