#include "framework/RuntimeMode.h"

#include <mutex>
#include <optional>

#include "framework/ApplicationConnection.h"
#include "framework/Settings.h"
#include "framework/Text.h"

namespace {
std::mutex g_mutex;
std::optional<std::string> g_mode;

// The mode of the installation: the settings key "RuntimeMode" of
// xQELFramework, read once; anything but the two online modes is offline.
std::string ConfiguredMode() {
  const std::string m = TxQELFile("xQELFramework").ReadSimple("RuntimeMode");
  for (const char* known : {xqel::kRuntimeOnlineWithPortal, xqel::kRuntimeOnlineWithoutPortal})
    if (xqel::IEquals(m, known)) return known;
  return xqel::kRuntimeOffline;
}
}  // namespace

std::string xQELRuntimeModus() {
  std::lock_guard lock(g_mutex);
  if (!g_mode) g_mode = ConfiguredMode();
  return *g_mode;
}

void xQELRuntimeModus_Set(std::string_view mode) {
  std::lock_guard lock(g_mutex);
  g_mode = std::string(mode);
}

bool xQELRuntimeModusIsOffline() {
  std::string m = xQELRuntimeModus();
  return m.empty() || xqel::IEquals(m, xqel::kRuntimeOffline);
}
