#include "server/frontends/InProcessAdapters.h"

#include <stdexcept>

#include "framework/RequestWrapper.h"
#include "framework/Text.h"
#include "server/frontends/ASPServer.h"
#include "server/frontends/COMNoCOMObject.h"
#include "server/frontends/XMLHTTPServer.h"

void TxQELCriticalSection::Enter() {
  std::unique_lock lock(mutex_);
  const auto me = std::this_thread::get_id();
  if (owner_ == me) {
    ++depth_;
    return;
  }
  free_.wait(lock, [this] { return depth_ == 0; });
  owner_ = me;
  depth_ = 1;
}

bool TxQELCriticalSection::Leave() {
  std::lock_guard lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--depth_ == 0) {
    owner_.reset();
    free_.notify_one();
  }
  return true;
}

bool TxQELCriticalSection::HeldByMe() {
  std::lock_guard lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

int TxQELInProcessAdapter::Connect(const std::string& exchangeKey) {
  section_.Enter();
  auto wrapper = std::make_unique<TJASPMTSObject>(exchangeKey);
  if (!wrapper->JConnect()) {
    // The page run gets no index, so no disconnect would ever leave for it.
    section_.Leave();
    throw std::runtime_error(name_ + ": no request block for the page run");
  }
  std::lock_guard lock(listMutex_);
  if (!list_) list_ = std::make_unique<std::vector<std::unique_ptr<TJASPMTSObject>>>();
  list_->push_back(std::move(wrapper));
  return static_cast<int>(list_->size()) - 1;
}

void TxQELInProcessAdapter::Execute(int index) {
  TJASPMTSObject* wrapper = nullptr;
  {
    std::lock_guard lock(listMutex_);
    if (list_ && index >= 0 && index < static_cast<int>(list_->size())) wrapper = (*list_)[index].get();
  }
  if (!wrapper) throw std::out_of_range(name_ + ": no connected request at index " + std::to_string(index));
  pipeline_(*wrapper);
}

void TxQELInProcessAdapter::Disconnect(int index) {
  std::unique_ptr<TJASPMTSObject> gone;
  {
    std::lock_guard lock(listMutex_);
    if (list_ && index >= 0 && index < static_cast<int>(list_->size())) {
      gone = std::move((*list_)[index]);
      bool anyLeft = false;
      for (const auto& e : *list_) anyLeft = anyLeft || e != nullptr;
      if (!anyLeft) list_.reset();
    }
  }
  if (gone) gone->JDisConnect();
  gone.reset();
  section_.Leave();
}

int TxQELInProcessAdapter::ListCount() {
  std::lock_guard lock(listMutex_);
  return list_ ? static_cast<int>(list_->size()) : -1;
}

TxQELInProcessAdapter& xQELASPServerAdapter() {
  static TxQELInProcessAdapter adapter("xQELASPServer", [](TJASPMTSObject& w) { ExecuteASPRequest(&w, ""); });
  return adapter;
}

TxQELInProcessAdapter& xQELXMLHTTPServerAdapter() {
  static TxQELInProcessAdapter adapter("xQELXMLHTTPServer", [](TJASPMTSObject& w) { ExecuteXMLHTTPRequest(&w); });
  return adapter;
}

namespace {
TxQELAdapterEntries EntriesOf(TxQELInProcessAdapter& a) {
  TxQELAdapterEntries e;
  e.Connect = [&a](const std::string& key) { return a.Connect(key); };
  e.Disconnect = [&a](int index) { a.Disconnect(index); };
  e.Execute = [&a](int index) { a.Execute(index); };
  return e;
}
}  // namespace

TxQELAdapterEntries xQELAdapterEntriesFor(const std::string& progId) {
  if (xqel::IEquals(progId, "xQELASPServer.xQELAdapter")) return EntriesOf(xQELASPServerAdapter());
  if (xqel::IEquals(progId, "xQELXMLHTTPServer.xQELAdapter")) return EntriesOf(xQELXMLHTTPServerAdapter());
  return {};
}
