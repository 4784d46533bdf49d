/*
 * Holds process-wide values in atomics and in a listener map and pattern list guarded by one
 * mutex. Plain flags are read and written without the lock. A parameter change clears the settings
 * cache and then runs the registered listeners. The module name lookup falls back to the program
 * name.
 */
#include "framework/Process.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "framework/Settings.h"

namespace xqel {
namespace {

std::mutex g_mutex;
std::map<int, std::function<void(const std::string&, int)>> g_listeners;
int g_nextListener = 1;
std::vector<std::string> g_patterns;

std::atomic<int> g_programKind{0};
std::atomic<bool> g_web{false};
std::atomic<int> g_applicationType{0};
std::atomic<bool> g_singleUser{false};
std::atomic<bool> g_silentExtern{false};
std::atomic<bool> g_useTCPIP{false};

// Cuts the folder and the last extension only: "/opt/a/server.bin" gives "server", but "libx.so.1"
// gives "libx.so".
std::string PureName(const std::string& path) { return std::filesystem::path(path).stem().string(); }

}  // namespace

int AddParameterChangeListener(std::function<void(const std::string&, int)> listener) {
  std::lock_guard lock(g_mutex);
  int id = g_nextListener++;
  g_listeners[id] = std::move(listener);
  return id;
}

void RemoveParameterChangeListener(int id) {
  std::lock_guard lock(g_mutex);
  g_listeners.erase(id);
}

}  // namespace xqel

using namespace xqel;

void xQELGlobalVariables_Init(int programKind, bool) { g_programKind = programKind; }
void xQELGlobalVariables_Release(int, bool) {}
int xQELProgramKind() { return g_programKind; }
// A host other than the stand-alone server runs as a web application.
void xQELIsRunningAsWebApplication_Init(int, int programKind) { g_web = programKind != 0; }
void xQELIsRunningAsWebApplication_Release(int) { g_web = false; }
bool xQELIsRunningAsWebApplication() { return g_web; }

void xQELApplicationType_Set(int type) { g_applicationType = type; }
int xQELApplicationType_Get() { return g_applicationType; }
void xQELSingleUser_Set(bool on) { g_singleUser = on; }
bool xQELSingleUser_Get() { return g_singleUser; }
void xQELUseSilentExtern_Set(bool on) { g_silentExtern = on; }
bool xQELUseSilentExtern_Get() { return g_silentExtern; }
void xQELUseTCPIP_Set(bool on) { g_useTCPIP = on; }
bool xQELUseTCPIP_Get() { return g_useTCPIP; }

void xQELTCPIP_SpecialURLPattern_Set(const std::vector<std::string>& patterns) {
  std::lock_guard lock(g_mutex);
  g_patterns = patterns;
}

std::vector<std::string> xQELTCPIP_SpecialURLPattern_Get() {
  std::lock_guard lock(g_mutex);
  return g_patterns;
}

// Clears the cache first, so that a listener reading settings does not get the old ones. Listeners
// run in the order of their ids.
void xQELServices_ApplicationParameterChanged(const std::string& name, int type) {
  SettingsCacheClear();
  std::vector<std::function<void(const std::string&, int)>> listeners;
  {
    std::lock_guard lock(g_mutex);
    // Copied so that the calls run without g_mutex; a listener may then add or remove listeners
    // without deadlock. One removed during the notice is still called from the copy.
    for (const auto& [id, l] : g_listeners) listeners.push_back(l);
  }
  for (const auto& l : listeners) l(name, type);
}

std::string JGetVersion() { return "1.0.0.0"; }

std::string xQELGetVeryPureExeFileName() {
  std::error_code ec;
  // With the error code overload an unreadable link gives an empty name instead of an exception.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : PureName(exe.string());
}

std::string JGetVeryPureModuleFileName(const void* address) {
  // dladdr answers 0 when no loaded module holds the address.
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
    return xQELGetVeryPureExeFileName();
  return PureName(info.dli_fname);
}
