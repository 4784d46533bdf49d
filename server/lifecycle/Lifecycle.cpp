/*
 * Ties the browser start, the watchdog with its ready hook, the Java helper and the closing steps
 * to the window and the listener. ConnectLifecycle creates one TxQELLifecycle, gives the window
 * ownership and chains its methods onto the existing hooks, which then drive it. The Java helper
 * is made by CreateStartObjects and dropped by FreeStartObjects; javaMutex_ guards the pointer
 * between them and the listener's hooks.
 */
#include "server/lifecycle/Lifecycle.h"

#include "platform/Application.h"
#include "server/startup/MainWindow.h"
#include "server/http/ListenerActivation.h"
#include "server/lifecycle/Shutdown.h"
#include "server/lifecycle/SplashScreen.h"

namespace xqel {

namespace {

// The other parts' hook runs first, then ours.
void Then(std::function<void()>& slot, std::function<void()> ours) {
  // The earlier hook is moved into the new one before slot is assigned, so nothing already
  // registered is lost. An empty one is skipped.
  slot = [before = std::move(slot), ours = std::move(ours)] {
    if (before) before();
    ours();
  };
}

// Ours first, then the other parts' hook.
void First(std::function<void()>& slot, std::function<void()> ours) {
  slot = [after = std::move(slot), ours = std::move(ours)] {
    ours();
    if (after) after();
  };
}

}  // namespace

// The listener is captured by reference and must outlive the use of Browser.ReplacePorts.
TxQELLifecycle::TxQELLifecycle(TxQELServerMain_Form& form, TxQELListenerActivation& listener)
    : Browser(form), form_(form) {
  Watchdog.Hooks.StopServer = [this] { form_.StopServer(); };
  Browser.ReplacePorts = [&listener](const std::string& url) { return listener.ReplacePorts(url); };
  Browser.InstallReadyHook = [this] {
    // Read when the hook runs, so that it sees the settings of the current start.
    const TxQELServerSettings s = form_.Settings();
    ReadyHook.Install(s.TCPIP, s.TerminateServerWhenClosingBrowser);
  };
}

TxQELLifecycle::~TxQELLifecycle() {
  Watchdog.SetWatchdog(false);
  ReadyHook.Remove();
  FreeStartObjects();
}

// The copy keeps the helper alive for the caller even if FreeStartObjects drops it meanwhile.
std::shared_ptr<TxQELJavaProcessHelper> TxQELLifecycle::JavaHelper() const {
  std::lock_guard lock(javaMutex_);
  return javaHelper_;
}

void TxQELLifecycle::CreateStartObjects() {
  auto helper = std::make_shared<TxQELJavaProcessHelper>([this](const std::string& text) { form_.Trace(text); });
  std::lock_guard lock(javaMutex_);
  javaHelper_ = std::move(helper);
}

void TxQELLifecycle::FreeStartObjects() {
  std::shared_ptr<TxQELJavaProcessHelper> helper;
  {
    std::lock_guard lock(javaMutex_);
    // Moved out first, because the helper's destructor may wait seconds for its process and should
    // not hold javaMutex_ that long.
    helper = std::move(javaHelper_);
  }
  // Freeing the helper stops its process (unless IIS mode keeps it).
  helper.reset();
}

void TxQELLifecycle::BeforeClose() {
  CloseSplashScreen();
  ArmCrashGuard();
  Watchdog.SetWatchdog(false);
  ReadyHook.Remove();
}

void TxQELLifecycle::AfterClose() {
  Browser.CloseBrowserHandle();
  // Processes end before the folders are removed, as a running one could still be using files
  // there.
  EndConfiguratorProcesses();
  RemoveConfiguratorFolders();
}

// Call it once per window: each call adds another part and chains the hooks again. The hooks hold
// a plain pointer, which is valid as long as OwnedParts keeps the part.
TxQELLifecycle& ConnectLifecycle(TxQELServerMain_Form& form, TxQELListenerActivation& listener) {
  auto part = std::make_shared<TxQELLifecycle>(form, listener);
  form.OwnedParts.push_back(part);
  TxQELLifecycle* life = part.get();

  auto& h = form.Hooks;
  // From the start of a stop on, the windows open close as their Cancel
  // would, so that the pages waiting for them answer within the stop's bound.
  Then(h.ArmCrashGuard, [] {
    ArmCrashGuard();
    platform::CloseWindowsForStop();
  });
  Then(h.StartBrowser, [life] { life->Browser.StartBrowser(); });
  Then(h.HideSplashScreen, [] { HideSplashScreen(); });
  Then(h.CreateStartObjects, [life] { life->CreateStartObjects(); });
  First(h.FreeStartObjects, [life] { life->FreeStartObjects(); });
  First(h.BeforeClose, [life] { life->BeforeClose(); });
  Then(h.AfterClose, [life] { life->AfterClose(); });

  auto& l = listener.Hooks;
  l.RunJavaActivateAction = [life, &form, before = std::move(l.RunJavaActivateAction)] {
    bool ok = before ? before() : true;
    auto helper = life->JavaHelper();
    // Our action stands left of the &&, so it runs even when the earlier hook failed. Without a
    // helper the answer is false.
    return (helper ? RunJavaActivateAction(form, *helper) : false) && ok;
  };
  Then(l.StopJavaAction, [life] {
    if (auto helper = life->JavaHelper()) helper->Stop();
  });
  Then(l.EndBrowserProcess, [life] { life->Browser.EndBrowserProcess(); });
  Then(l.WaitAndHideSplashScreen, [] { WaitAndHideSplashScreen(); });
  return *life;
}

}  // namespace xqel
