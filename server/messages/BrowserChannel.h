// The platform side of the calls from services to the browser program: the
// registered message WM_xQELBrowserCall to the browser's window with long
// atoms, and the silent call that starts a browser process of its own and
// exchanges the texts in the shared-memory blocks "xQELSilentXMLIn_SharedMemory"
// and "xQELSilentXMLOut_SharedMemory". Also feeds the kernel's notes to the
// browser (the request-scope helpers).
#pragma once

#include <optional>
#include <string>

#include "platform/Programs.h"
#include "support/BrowserCall.h"

namespace xqel {

struct TxQELBrowserChannelOptions {
  std::string BrowserWindow = platform::kBrowserWindowName;
  // How long a sent browser call may take.
  int SendTimeoutMs = platform::kInterCommunicateTimeoutMs;
  // How long a silent browser process may take; it is ended after that.
  int SilentTimeoutMs = QEL3Camos::kSilentCallTimeoutMs;
  // The silent browser program; empty: "xQELBrowser" in the program folder.
  std::string SilentProgram;
};

// Connects the support library's browser channel and the request-scope
// notes to the platform with these options.
void ConnectBrowserChannel(const TxQELBrowserChannelOptions& options = {});

// The channel's operations (what ConnectBrowserChannel connects).
std::optional<std::string> SendBrowserCall(const TxQELBrowserChannelOptions& options, int kind,
                                           const std::string& text);
bool PostBrowserCall(const TxQELBrowserChannelOptions& options, int kind, const std::string& text);
std::optional<std::string> RunSilentBrowser(const TxQELBrowserChannelOptions& options, const std::string& inputBlock);

}  // namespace xqel
