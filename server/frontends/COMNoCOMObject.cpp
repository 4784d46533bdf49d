/*
 * Keeps one adapter object per ProgID and passes connect, execute and disconnect calls to its
 * in-process entries; the lock covers the map of objects, not the calls made on them.
 */
#include "server/frontends/COMNoCOMObject.h"

#include "framework/Text.h"

TCOMNoCOMObject::TCOMNoCOMObject(std::string progId) : progId_(std::move(progId)) {
  entries_ = xQELAdapterEntriesFor(progId_);
}

TCOMNoCOMObject::TCOMNoCOMObject(std::string progId, TxQELAdapterEntries entries)
    : progId_(std::move(progId)), entries_(std::move(entries)) {}

bool TCOMNoCOMObject::IsValid() const {
  // A new object starts at state 33 and Release sets 0, so a released object stays invalid.
  return state_ > 32 && static_cast<bool>(entries_.Connect) && static_cast<bool>(entries_.Disconnect);
}

int TCOMNoCOMObject::Connect(const std::string& exchangeKey) {
  return IsValid() ? entries_.Connect(exchangeKey) : -1;
}

void TCOMNoCOMObject::Disconnect(int& index) {
  if (IsValid()) entries_.Disconnect(index);
  index = -1;
}

std::function<void(int)> TCOMNoCOMObject::FindMethod(const std::string& name) const {
  if (xqel::IEquals(name, "XML_Execute")) return entries_.Execute;
  return {};
}

bool TCOMNoCOMObject::CallMethod(int index, const std::string& name, const std::vector<std::string>& arguments) {
  auto method = FindMethod(name);
  // An entry left empty, as after Release, counts as not found too.
  if (!method) return false;
  if (arguments.size() <= 10) method(index);
  return true;
}

void TCOMNoCOMObject::Release() {
  state_ = 0;
  entries_ = TxQELAdapterEntries();
}

bool TxQELCOMNoCOMObjects::Less::operator()(const std::string& a, const std::string& b) const {
  // Both sides are folded, so spellings differing only in case share the object made for the
  // first.
  return xqel::AsciiUpper(a) < xqel::AsciiUpper(b);
}

TCOMNoCOMObject* TxQELCOMNoCOMObjects::Get(const std::string& progId) {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(progId);
  if (it == objects_.end()) it = objects_.emplace(progId, std::make_unique<TCOMNoCOMObject>(progId)).first;
  // The map keeps ownership: the pointer holds only until Clear.
  return it->second.get();
}

std::size_t TxQELCOMNoCOMObjects::Count() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

void TxQELCOMNoCOMObjects::Clear() {
  std::lock_guard lock(mutex_);
  objects_.clear();
}
