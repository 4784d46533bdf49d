// The programs of an installation and how they find each other: the
// server's installation lock, the test for another installation's server,
// the window names of server and browser, and messages between them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xqel::platform {

// Window names by which the programs find each other.
inline constexpr const char* kServerWindowName = "xQELServer";
inline constexpr const char* kBrowserWindowName = "xQELBrowser";
// How long a sent message to the other program may take.
inline constexpr int kInterCommunicateTimeoutMs = 180000;

// Takes this installation's server lock for the rest of the process; false
// when another process holds it. A second call answers what the first got.
bool AcquireInstallationLock();
// Gives the lock up and removes its file, at the end of the server's run.
void ReleaseInstallationLock();
// Ends the process at once, without an orderly stop, taking along the files
// its windows and its lock hold in the runtime folder.
[[noreturn]] void EndProcessNow(int exitCode);
// The installation folder of another installation whose server runs, or empty.
std::string OtherInstallationServerRunning();

}  // namespace xqel::platform

// The framework's names.
bool xQELServer_IsRunning();
bool xQELBrowser_IsRunning();
bool JIsWindowRunning(std::string_view window, bool unused = false);
// True when this installation's server runs in another process; otherwise
// this process now holds the installation's lock.
bool JIsSameExeRunning();
std::string JIsOtherExeRunning();
// Sends (wait) or posts a registered message with its parameter and text to
// the browser's window; a send answers the browser's result, a post 1 when
// delivered; 0 when the browser was not reached.
std::int64_t xQELInterCommunicateWith_xQELBrowser(std::string_view message, int options, bool wait,
                                                  std::int64_t param, std::string_view text,
                                                  int timeoutMs = xqel::platform::kInterCommunicateTimeoutMs);
// Sends a registered message to the server's window (always a send, since it
// answers); the answer is a global atom holding a text (taken and deleted
// here), or a number below 0xC000 meaning no text.
std::string xQELInterCommunicateWith_xQELServerS(std::string_view message, int options, bool wait,
                                                 std::int64_t param, std::string_view text,
                                                 int timeoutMs = xqel::platform::kInterCommunicateTimeoutMs);
