// The crash guard in a process of its own: "GuardProgram <what>" arms the
// guard (unless what is "none") and then shows a message, makes a window,
// starts a process or shows the splash. It prints "survived" and ends with
// exit code 3 when it is still alive afterwards.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "server/lifecycle/SplashScreen.h"

using namespace xqel::platform;

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "none";
  EnsureApplication();
  if (what != "none") ArmUserInterfaceGuard();
  if (what == "message") ShowUserMessage("after the close", "Guard");
  if (what == "window") Window window("xQELGuardWindow", [](const WindowMessage&) { return std::nullopt; });
  if (what == "process") Process::Start("/bin/true", {});
  if (what == "splash") {
    // The off-screen platform stands in for a display.
    ::setenv("DISPLAY", ":xqel-test", 1);
    xqel::ShowSplashScreen("", false, true);
  }
  std::printf("survived\n");
  return 3;
}
