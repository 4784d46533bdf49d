/*
 * Connects the request path's runner and object lookup to the page emulation.
 */
#include "server/frontends/ASPRunner.h"

#include "server/frontends/ASPEmulation.h"
#include "server/http/HTTPListenerPath.h"

TxQELCOMNoCOMObjects& xQELCOMNoCOMObjects() {
  // Created on first use; C++ makes this initialisation thread-safe.
  static TxQELCOMNoCOMObjects objects;
  return objects;
}

void xQELInstallASPRunner(TxQELRequestRunners& runners, TxQELRequestHost& callbacks, TxQELCOMNoCOMObjects& objects) {
  runners.ServeASP = &ServeASP;
  // The callback captures the collection by reference, so it must outlive these callbacks.
  callbacks.GetCOMNoCOMObject = [&objects](const std::string& progId) { return objects.Get(progId); };
}

void xQELInstallASPRunner(TxQELListenerHost& host, TxQELCOMNoCOMObjects& objects) {
  xQELInstallASPRunner(host.Runners, host.Callbacks, objects);
}
