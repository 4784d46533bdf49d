#include "server/startup/ServerProgram.h"

#include <malloc.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/Folders.h"
#include "framework/Trace.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Programs.h"
#include "platform/Runtime.h"
#include "platform/Window.h"
#include "server/startup/CommandLine.h"
#include "server/startup/FrameworkStart.h"
#include "server/startup/MainWindow.h"
#include "server/startup/ServerUnits.h"
#include "server/startup/ServiceWindow.h"
#include "server/startup/SoapInterface.h"

namespace xqel {

namespace platform::detail {
// Removes the socket and lock file of every window of this process.
void RemoveOwnWindowFiles();
}  // namespace platform::detail

namespace {

constexpr const char* kOtherSystemText =
    "Two different xQEL-Systems cannot run at the same time. This xQEL-System will abort.";
constexpr const char* kOtherSystemCaption = "Message from xQELServer";

void StartTrace() {
  TraceSetStderr(true);
  try {
    TraceSetFile(JoinPath(xQELGetTraceDir(), "xQELServer.log"));
  } catch (...) {
    // Without a trace file the lines still go to standard error.
  }
}

// For the C library's allocator (the program links mimalloc except in sanitizer
// builds): freed memory stays with the allocator while requests run, since
// giving the top of a thread's heap back after each request costs a TLB flush
// on every core. The framework hands it back once the server is idle
// (malloc_trim). Requests run one at a time per front end, so a few heaps serve
// every connection thread and little memory is left spread over heaps of
// threads that ended.
void TuneAllocator() {
  ::mallopt(M_ARENA_MAX, 4);
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  ::mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
}

void AddProgramUnits() {
  AddUnitInitialisation(UnitSlot::FrameworkStarter, "framework starter", &StartFrameworkGlobals,
                        &StopFrameworkGlobals);
  AddUnitInitialisation(UnitSlot::SoapRegistration, "SOAP interface", &RegisterSoapServerInterface);
  AddUnitInitialisation(UnitSlot::ContentGetter, "content-getter message",
                        [] { platform::RegisterWindowMessage("ContentGetter_CommunicationMessage"); });
}

// Another installation's server runs: tell the user and end.
bool RefuseBesideOtherSystem() {
  if (JIsOtherExeRunning().empty()) return false;
  platform::ShowUserMessage(kOtherSystemText, kOtherSystemCaption);
  return true;
}

}  // namespace

int RunServerProgram(int argc, char** argv, const TxQELProgramParts& parts) {
  platform::InstallStopSignals();
  TuneAllocator();
  platform::InitApplication(argc, argv);
  StartTrace();
  AddProgramUnits();
  InitialiseUnits();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Whichever way the run ends, its files in the runtime folder go with it:
  // the lock file, and the socket and lock file of every window still open
  // (a grid window the user left open when the server was stopped).
  struct ReleaseLock {
    ~ReleaseLock() {
      platform::detail::RemoveOwnWindowFiles();
      platform::ReleaseInstallationLock();
    }
  } releaseLock;
  // A stop signal before the main window exists ends the program between the
  // steps of the start, as a stop: nothing started yet, nothing more to stop.
  auto endedByStop = [] {
    xQELDS("Stop signal received during the start");
    FinaliseUnits();
    return 0;
  };
  int exitCode = 0;
  try {
    if (platform::StopSignalled()) return endedByStop();
    if (RefuseBesideOtherSystem()) {
      FinaliseUnits();
      return 1;
    }
    if (xQELServer_IsRunning() && !xQELBrowser_IsRunning())
      for (int waited = 0; waited < 1000 && !platform::StopSignalled(); waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (platform::StopSignalled()) return endedByStop();
    if (JIsSameExeRunning()) {
      if (xQELBrowser_IsRunning())
        xQELInterCommunicateWith_xQELBrowser("WM_xQELBrowserActivateFromOutside", 0, true, 0, {}, 10000);
      FinaliseUnits();
      return 0;
    }
    // Two installations starting at once: the later lock holder gives way.
    if (RefuseBesideOtherSystem()) {
      FinaliseUnits();
      return 1;
    }
    platform::SweepStaleObjects();
    if (platform::StopSignalled()) return endedByStop();

    CreateServiceWindow("xQELServer", 6);
    try {
      TxQELSplashChoice splash = ReadSplashSwitch(args, xQELGetApplicationsBinDir());
      if (splash.Show && parts.ShowSplashScreen && !platform::StopSignalled()) parts.ShowSplashScreen(splash);
      platform::SetApplicationTitle("Orvex - xQEL - Server");
      TxQELServerMain_Form form(args);
      if (parts.ConnectMainWindow) parts.ConnectMainWindow(form);
      platform::OnTerminationSignal([&form] {
        xQELDS("Stop signal received");
        form.StopServer();
      });
      // A signal that came before the window could take it: the start goes
      // no further, and the stop runs in order once the loop runs.
      if (platform::StopSignalled()) form.StopServer();
      form.FormCreate();
      // A close that ran inside the start has asked its loop to end already.
      if (!form.Closing()) platform::RunMessageLoop();
      exitCode = form.StartFailed() ? 1 : 0;
      // Signals in the rest of the run are noted only: the stop is under way.
      platform::OnTerminationSignal({});
    } catch (...) {
      platform::OnTerminationSignal({});
      CloseServiceWindow();
      throw;
    }
    CloseServiceWindow();
  } catch (const std::exception& e) {
    platform::ShowUserMessage(std::string("xQELServer cannot run: ") + e.what(), kOtherSystemCaption);
    exitCode = 1;
  }
  FinaliseUnits();
  TraceFlush();
  return exitCode;
}

}  // namespace xqel
