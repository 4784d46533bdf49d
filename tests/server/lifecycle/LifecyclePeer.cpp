// The browser and guard programs of the lifecycle tests, chosen by the
// first argument:
//
//   --guard <what>             arms the guard and shows a message, makes a
//                              window, starts a process or shows the splash;
//                              prints "survived" (exit 3) when still alive
//   <anything else>            a browser: writes "browser-record.txt" in its
//                              installation (its pid, then one argument per
//                              line); then, as "browser-mode.txt" says, serves
//                              the window "xQELBrowser" until
//                              "WM_Test_BrowserQuit" ("stay") or ends at once
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "server/SplashScreen.h"

using namespace xqel::platform;

namespace {

void WriteFileAtomically(const std::string& path, const std::string& content) {
  {
    std::ofstream out(path + ".tmp", std::ios::binary);
    out << content;
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
}

std::string Installation() {
  const char* root = std::getenv("XQEL_INSTALLATION");
  return root ? root : ".";
}

int Browser(int argc, char** argv) {
  std::ostringstream record;
  record << ::getpid() << "\n";
  for (int i = 1; i < argc; ++i) record << argv[i] << "\n";
  std::string mode = "exit";
  std::ifstream modeFile(Installation() + "/browser-mode.txt");
  if (modeFile) std::getline(modeFile, mode);
  if (mode == "exit") {
    WriteFileAtomically(Installation() + "/browser-record.txt", record.str());
    return 0;
  }
  EnsureApplication();
  const MessageId quit = RegisterWindowMessage("WM_Test_BrowserQuit");
  Window window("xQELBrowser", [&](const WindowMessage& m) -> std::optional<std::int64_t> {
    if (m.Id != quit) return std::nullopt;
    QuitMessageLoop(0);
    return 0;
  });
  // Recorded once the window exists, so the test sees a running browser.
  WriteFileAtomically(Installation() + "/browser-record.txt", record.str());
  return RunMessageLoop();
}

int Guard(const std::string& what) {
  EnsureApplication();
  if (what != "none") ArmUserInterfaceGuard();
  if (what == "message") ShowUserMessage("after the close", "Guard");
  if (what == "window") Window window("xQELGuardWindow", [](const WindowMessage&) { return std::nullopt; });
  if (what == "process") Process::Start("/bin/true", {});
  if (what == "splash") {
    ::setenv("DISPLAY", ":0", 1);
    xqel::ShowSplashScreen("", false, true);
  }
  std::printf("survived\n");
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--guard" && argc > 2) return Guard(argv[2]);
  return Browser(argc, argv);
}
