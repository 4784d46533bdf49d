/*
 * Keeps one process-wide access object behind a mutex; while none is set, callers get a plain
 * base-class object that answers false, never a null pointer.
 */
#include "support/RegistryAccess.h"

#include <mutex>

namespace QEL3Registry {

bool RegistryAccess::KeyExists(Root, const std::string&) { return false; }
// On false, value keeps whatever the caller had put in it.
bool RegistryAccess::ReadString(Root, const std::string&, const std::string&, std::string&) { return false; }
bool RegistryAccess::ReadInteger(Root, const std::string&, const std::string&, long long&) { return false; }
bool RegistryAccess::WriteInteger(Root, const std::string&, const std::string&, long long) { return false; }

namespace {
std::mutex g_mutex;
std::shared_ptr<RegistryAccess> g_access;
}  // namespace

void SetRegistryAccess(std::shared_ptr<RegistryAccess> access) {
  std::lock_guard lock(g_mutex);
  g_access = std::move(access);
}

std::shared_ptr<RegistryAccess> GetRegistryAccess() {
  static const auto nothing = std::make_shared<RegistryAccess>();
  std::lock_guard lock(g_mutex);
  // The returned shared pointer keeps its object alive even when SetRegistryAccess replaces it
  // meanwhile.
  return g_access ? g_access : nothing;
}

}  // namespace QEL3Registry
