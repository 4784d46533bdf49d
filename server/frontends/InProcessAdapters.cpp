#include "server/frontends/InProcessAdapters.h"

#include <stdexcept>

#include "framework/DatabaseBusy.h"
#include "framework/RequestWrapper.h"
#include "framework/Text.h"
#include "server/frontends/ASPServer.h"
#include "server/frontends/COMNoCOMObject.h"
#include "server/frontends/XMLHTTPServer.h"
#include "support/OutsideWaits.h"

void TxQELCriticalSection::Enter() {
  std::unique_lock lock(mutex_);
  const auto me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return;
  }
  if (depth_ == 0 && queue_.empty()) {
    owner_ = me;
    depth_ = 1;
    return;
  }
  Waiter waiter;
  waiter.Thread = me;
  queue_.push_back(&waiter);
  // Leave hands the section over (owner and depth set) before it wakes us.
  waiter.Turn.wait(lock, [&waiter] { return waiter.Granted; });
}

bool TxQELCriticalSection::Leave() {
  std::lock_guard lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--depth_ > 0) return true;
  if (queue_.empty()) {
    owner_.reset();
    return true;
  }
  // Straight to the longest waiter: no thread that comes later can take the
  // section in between.
  Waiter* next = queue_.front();
  queue_.pop_front();
  owner_ = next->Thread;
  depth_ = 1;
  next->Granted = true;
  next->Turn.notify_one();
  return true;
}

bool TxQELCriticalSection::HeldByMe() {
  std::lock_guard lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

std::size_t TxQELCriticalSection::Waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

TxQELInProcessAdapter::TxQELInProcessAdapter(std::string name, Pipeline pipeline)
    : name_(std::move(name)), reader_([pipeline = std::move(pipeline)](TJASPMTSObject&) { return pipeline; }) {}

int TxQELInProcessAdapter::Connect(const std::string& exchangeKey) {
  // Reading the request needs no front end: a large post is split and
  // decoded before the section, so other pages do not wait for it.
  auto entry = std::make_unique<Entry>();
  entry->Wrapper = std::make_unique<TJASPMTSObject>(exchangeKey);
  if (!entry->Wrapper->JConnect()) throw std::runtime_error(name_ + ": no request block for the page run");
  entry->Run = reader_(*entry->Wrapper);
  section_.Enter();
  std::lock_guard lock(listMutex_);
  if (!list_) list_ = std::make_unique<std::vector<std::unique_ptr<Entry>>>();
  list_->push_back(std::move(entry));
  return static_cast<int>(list_->size()) - 1;
}

void TxQELInProcessAdapter::Execute(int index) {
  Entry* entry = nullptr;
  {
    std::lock_guard lock(listMutex_);
    if (list_ && index >= 0 && index < static_cast<int>(list_->size())) entry = (*list_)[index].get();
  }
  if (!entry) throw std::out_of_range(name_ + ": no connected request at index " + std::to_string(index));
  // The run holds the section: every other page waits while it waits on
  // outside servers, so all its outside waits share one bound.
  xqel::outside::TxQELOutsideBudget budget;
  // Waits for other programs' database locks hold every other page too: they
  // have their own bound within the same budget.
  xqel::TxQELLockWaitRun lockWaits(xqel::outside::BudgetDeadline());
  entry->Run(*entry->Wrapper);
}

void TxQELInProcessAdapter::Disconnect(int index) {
  std::unique_ptr<Entry> gone;
  {
    std::lock_guard lock(listMutex_);
    if (list_ && index >= 0 && index < static_cast<int>(list_->size())) {
      gone = std::move((*list_)[index]);
      bool anyLeft = false;
      for (const auto& e : *list_) anyLeft = anyLeft || e != nullptr;
      if (!anyLeft) list_.reset();
    }
  }
  if (gone) gone->Wrapper->JDisConnect();
  section_.Leave();
  // What the request held is freed after the section: the next page need not
  // wait for a large post's memory to be given back.
  gone.reset();
}

int TxQELInProcessAdapter::ListCount() {
  std::lock_guard lock(listMutex_);
  return list_ ? static_cast<int>(list_->size()) : -1;
}

TxQELInProcessAdapter& xQELASPServerAdapter() {
  static TxQELInProcessAdapter adapter("xQELASPServer", TxQELInProcessAdapter::Reader([](TJASPMTSObject& w) {
    auto read = std::make_shared<TxQELASPParameters>(xQELASPReadParameters(w));
    return TxQELInProcessAdapter::Pipeline([read](TJASPMTSObject& run) { ExecuteASPRequest(&run, "", read.get()); });
  }));
  return adapter;
}

TxQELInProcessAdapter& xQELXMLHTTPServerAdapter() {
  static TxQELInProcessAdapter adapter("xQELXMLHTTPServer", TxQELInProcessAdapter::Reader([](TJASPMTSObject& w) {
    auto read = std::make_shared<TxQELXMLHTTPRequest>(xQELXMLHTTPReadRequest(w));
    return TxQELInProcessAdapter::Pipeline([read](TJASPMTSObject& run) { ExecuteXMLHTTPRequest(&run, read.get()); });
  }));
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
