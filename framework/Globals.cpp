/*
 * Keeps three process-wide tables, each behind its own mutex: text values by name, shared objects
 * by name, and raw object pointers by random handle text. Values come back as copies and objects
 * as shared pointers, so both stay usable after the lock is released. A handle does not own what
 * it points to, so it must be unregistered before its object dies.
 */
#include "framework/Globals.h"

#include <map>
#include <unordered_map>

#include "framework/Clock.h"

namespace {

std::mutex g_valuesMutex;
std::map<std::string, std::string, std::less<>> g_values;

std::mutex g_objectsMutex;
std::map<std::string, std::shared_ptr<TxQELGlobalClass>, std::less<>> g_objects;

struct HandleEntry {
  void* object;
  std::type_index type;
};
std::mutex g_handlesMutex;
std::unordered_map<std::string, HandleEntry> g_handles;

}  // namespace

std::string xQELGlobalVariablesServices_Get(std::string_view name, std::string_view def) {
  std::lock_guard lock(g_valuesMutex);
  auto it = g_values.find(name);
  return it == g_values.end() ? std::string(def) : it->second;
}

void xQELGlobalVariablesServices_Set(std::string_view name, std::string_view value) {
  std::lock_guard lock(g_valuesMutex);
  g_values[std::string(name)] = std::string(value);
}

namespace xqel {

std::shared_ptr<TxQELGlobalClass> ObjectsGetOrCreate(std::string_view name,
                                                     const std::function<std::shared_ptr<TxQELGlobalClass>()>& make) {
  std::lock_guard lock(g_objectsMutex);
  auto it = g_objects.find(name);
  if (it != g_objects.end()) return it->second;
  // Runs under the lock, so racing callers get one object. make must not call the Objects
  // functions, whose mutex is not recursive. If it throws, nothing is stored.
  auto obj = make();
  g_objects.emplace(std::string(name), obj);
  return obj;
}

std::shared_ptr<TxQELGlobalClass> ObjectsGet(std::string_view name) {
  std::lock_guard lock(g_objectsMutex);
  auto it = g_objects.find(name);
  return it == g_objects.end() ? nullptr : it->second;
}

void ObjectsFree(std::string_view name) {
  // Declared outside the locked block, so a last reference is dropped after the lock is released
  // and the destructor may use these functions.
  std::shared_ptr<TxQELGlobalClass> victim;
  {
    std::lock_guard lock(g_objectsMutex);
    auto it = g_objects.find(name);
    if (it == g_objects.end()) return;
    victim = std::move(it->second);
    g_objects.erase(it);
  }
}

void ObjectsFreeAll() {
  std::map<std::string, std::shared_ptr<TxQELGlobalClass>, std::less<>> victims;
  {
    std::lock_guard lock(g_objectsMutex);
    victims.swap(g_objects);
  }
}

// Callers take this lock themselves; the functions here do not. One thread may take it again while
// holding it.
std::recursive_mutex& ObjectsExclusiveLock() {
  static std::recursive_mutex m;
  return m;
}

std::string HandleRegister(void* object, std::type_index type) {
  // 128 random bits: a handle cannot be guessed from outside the process.
  std::string text = "H" + RandomText(26, "abcdefghijklmnopqrstuvwxyz234567");
  std::lock_guard lock(g_handlesMutex);
  g_handles.emplace(text, HandleEntry{object, type});
  return text;
}

void* HandleResolve(std::string_view text, std::type_index type) {
  if (text.empty()) return nullptr;
  std::lock_guard lock(g_handlesMutex);
  auto it = g_handles.find(std::string(text));
  // The type must be the very one registered: a handle registered as a derived class does not
  // resolve as its base, which keeps the cast in HandleGet valid.
  if (it == g_handles.end() || it->second.type != type) return nullptr;
  return it->second.object;
}

void HandleUnregister(std::string_view text) {
  std::lock_guard lock(g_handlesMutex);
  g_handles.erase(std::string(text));
}

void HandleUnregisterObject(const void* object) {
  std::lock_guard lock(g_handlesMutex);
  // One object may have several handles, so the whole table is walked.
  for (auto it = g_handles.begin(); it != g_handles.end();) {
    if (it->second.object == object) it = g_handles.erase(it);
    else ++it;
  }
}

std::size_t HandleCount() {
  std::lock_guard lock(g_handlesMutex);
  return g_handles.size();
}

}  // namespace xqel
