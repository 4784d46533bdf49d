#include "framework/RuntimeMode.h"

#include <mutex>

#include "framework/ApplicationConnection.h"
#include "framework/Text.h"

namespace {
std::mutex g_mutex;
std::string g_mode = xqel::kRuntimeOffline;
}  // namespace

std::string xQELRuntimeModus() {
  std::lock_guard lock(g_mutex);
  return g_mode;
}

void xQELRuntimeModus_Set(std::string_view mode) {
  std::lock_guard lock(g_mutex);
  g_mode = std::string(mode);
}

bool xQELRuntimeModusIsOffline() {
  std::string m = xQELRuntimeModus();
  return m.empty() || xqel::IEquals(m, xqel::kRuntimeOffline);
}
