#include "server/startup/FrameworkStart.h"

#include <unistd.h>

#include <string>

#include "framework/Process.h"
#include "framework/Text.h"

namespace xqel {

namespace {

// The framework's table of host names: the letter that completes
// "xQEL?SPServer" (row 0) and "xQEL?MLHTTPServer" (row 1).
constexpr std::string_view kHostLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool g_started = false;
int g_kind = 0;

bool MatchesWithLetter(std::string_view name, std::string_view before, std::string_view after) {
  for (char letter : kHostLetters)
    if (IEquals(name, std::string(before) + letter + std::string(after))) return true;
  return false;
}

// Inside a library that the server loaded, the server has set up the framework.
bool InsideServerLibrary() {
  static const int marker = 0;
  return IEquals(xQELGetVeryPureExeFileName(), "xQELServer") &&
         !IEquals(JGetVeryPureModuleFileName(&marker), "xQELServer");
}

}  // namespace

int DetectProgramKind(std::string_view name) {
  if (IEquals(name, "xQELISAPIServer")) return 1;
  if (MatchesWithLetter(name, "xQEL", "SPServer")) return 2;
  if (IEquals(name, "xQELSOAPServer")) return 3;
  if (MatchesWithLetter(name, "xQEL", "MLHTTPServer")) return 4;
  return 0;
}

}  // namespace xqel

void StartFrameworkGlobals() {
  using namespace xqel;
  static const int marker = 0;
  if (g_started || InsideServerLibrary()) return;
  g_kind = DetectProgramKind(JGetVeryPureModuleFileName(&marker));
  // COM does not exist here, so the COM flag stays clear.
  xQELIsRunningAsWebApplication_Init(static_cast<int>(::getpid()), g_kind);
  xQELGlobalVariables_Init(g_kind, true);
  g_started = true;
}

void StopFrameworkGlobals() {
  using namespace xqel;
  if (g_started && !InsideServerLibrary()) xQELGlobalVariables_Release(g_kind, true);
  g_started = false;
  xQELIsRunningAsWebApplication_Release(g_kind);
}
