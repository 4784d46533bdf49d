#include "server/RegisterAll.h"

#include "server/MainWindow.h"

void RegisterAllServices() {
  // One line per folder as its services arrive, e.g. RegisterKernelServices().
}

void ConnectMainWindow(xqel::TxQELServerMain_Form&) {
  // One line per part as it arrives, e.g. form.Hooks.Activate = ...
}
