// Joins the server's life to its main window: the browser start with the
// readiness event and the watchdog, the Java helper that accompanies the
// listener, the splash screen, and the orderly stop with its crash guard
// and everything the close frees.
#pragma once

#include <memory>
#include <mutex>

#include "server/lifecycle/BrowserStart.h"
#include "server/lifecycle/JavaHelper.h"
#include "server/lifecycle/Watchdog.h"

class TxQELListenerActivation;

namespace xqel {

class TxQELServerMain_Form;

class TxQELLifecycle {
 public:
  TxQELLifecycle(TxQELServerMain_Form& form, TxQELListenerActivation& listener);
  ~TxQELLifecycle();
  TxQELLifecycle(const TxQELLifecycle&) = delete;
  TxQELLifecycle& operator=(const TxQELLifecycle&) = delete;

  TxQELWatchdog Watchdog;
  TxQELServerReadyHook ReadyHook{Watchdog};
  TxQELBrowserStart Browser;

  // The Java helper of the current start (null between starts).
  std::shared_ptr<TxQELJavaProcessHelper> JavaHelper() const;

  // What the window's hooks run: the per-start objects, and the close's
  // steps before the request path closes and after the lists are freed.
  void CreateStartObjects();
  void FreeStartObjects();
  void BeforeClose();
  void AfterClose();

 private:

  TxQELServerMain_Form& form_;
  mutable std::mutex javaMutex_;
  std::shared_ptr<TxQELJavaProcessHelper> javaHelper_;
};

// Makes the lifecycle part of the window and chains it onto the window's and
// the listener's hooks; the window keeps it alive.
TxQELLifecycle& ConnectLifecycle(TxQELServerMain_Form& form, TxQELListenerActivation& listener);

}  // namespace xqel
