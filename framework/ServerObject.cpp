/*
 * Keeps the state the services of one request share: a text cache, the cookies to send and the
 * server variables. One mutex guards all three, and the getters hand out copies, so no caller
 * keeps a reference into a container once the lock is gone. The object registers a handle for
 * itself when built and drops it when destroyed.
 */
#include "framework/ServerObject.h"

#include "framework/Globals.h"

TxQELServerObject::TxQELServerObject() : handle_(xqel::HandleFor(this)) {}

TxQELServerObject::~TxQELServerObject() { xqel::HandleUnregister(handle_); }

bool TxQELServerObject::UserCache_Has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return userCache_.find(key) != userCache_.end();
}

std::string TxQELServerObject::UserCache_Get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = userCache_.find(key);
  return it == userCache_.end() ? std::string() : it->second;
}

void TxQELServerObject::UserCache_InsertOrUpdate(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  userCache_[std::string(key)] = std::string(value);
}

void TxQELServerObject::UserCache_Delete(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = userCache_.find(key);
  if (it != userCache_.end()) userCache_.erase(it);
}

// Keys are sorted, so those with the prefix lie together: for "a." among "a", "a.1", "a.2" and "b"
// the loop starts at "a.1" and stops at "b". An empty prefix clears the cache.
void TxQELServerObject::UserCache_DeleteWithPrefix(std::string_view prefix) {
  std::lock_guard lock(mutex_);
  for (auto it = userCache_.lower_bound(prefix); it != userCache_.end() && it->first.starts_with(prefix);)
    it = userCache_.erase(it);
}

// A replaced cookie keeps its place in the list; cookie names are compared with case.
void TxQELServerObject::SetCookieField(std::string_view cookieName, std::string headerValue) {
  std::lock_guard lock(mutex_);
  for (auto& [n, v] : cookies_) {
    if (n == cookieName) {
      v = std::move(headerValue);
      return;
    }
  }
  cookies_.emplace_back(std::string(cookieName), std::move(headerValue));
}

std::vector<std::string> TxQELServerObject::CookieFields() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [n, v] : cookies_) out.push_back(v);
  return out;
}

void TxQELServerObject::SetServerVariable(std::string_view name, std::string_view value) {
  SetServerVariable(name, std::make_shared<const std::string>(value));
}

void TxQELServerObject::SetServerVariable(std::string_view name, std::shared_ptr<const std::string> value) {
  std::lock_guard lock(mutex_);
  serverVariables_[std::string(name)] = std::move(value);
}

std::string TxQELServerObject::ServerVariable(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = serverVariables_.find(name);
  return it == serverVariables_.end() || !it->second ? std::string() : *it->second;
}
