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
