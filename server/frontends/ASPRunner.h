// Plugs the ASP page emulation into the request path: the runner for ".asp"
// documents and the COM-less objects it creates its front ends through. The
// same runner serves the HTTP listener and the message path (it needs no
// connection), so the main window installs it into both hosts.
#pragma once

#include "server/frontends/COMNoCOMObject.h"
#include "server/http/RequestHost.h"

struct TxQELListenerHost;

// The process's COM-less objects, one per ProgID, kept until the process ends.
TxQELCOMNoCOMObjects& xQELCOMNoCOMObjects();

// Sets ServeASP and GetCOMNoCOMObject.
void xQELInstallASPRunner(TxQELRequestRunners& runners, TxQELRequestHost& callbacks,
                          TxQELCOMNoCOMObjects& objects = xQELCOMNoCOMObjects());
void xQELInstallASPRunner(TxQELListenerHost& host, TxQELCOMNoCOMObjects& objects = xQELCOMNoCOMObjects());
