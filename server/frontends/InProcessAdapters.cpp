#include "server/frontends/InProcessAdapters.h"

#include <stdexcept>

#include "framework/RequestWrapper.h"
#include "framework/ReservedNames.h"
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

std::string SessionOfRun(const TJASPMTSObject& wrapper) {
  for (const std::string& name : {std::string(xqel::kLongPrefix) + _XMLNamexQELSessionID, std::string("xS")})
    for (const auto* fields : {&wrapper.QueryFields(), &wrapper.FormFields()})
      for (const auto& [n, v] : *fields)
        if (n == name && !xqel::Trim(v).empty()) return v;
  if (TxQELCustomServerHelper* helper = wrapper.ServerHelper()) {
    std::vector<std::string> lines;
    bool found = false;
    helper->GetCookie("xQELSessionID", &lines, found);
    if (found) return xqel::Join(lines, "\r\n");
  }
  return {};
}

std::shared_ptr<TxQELCriticalSection> TxQELInProcessAdapter::SectionOf(const std::string& session) {
  std::lock_guard lock(listMutex_);
  if (session.empty()) return std::make_shared<TxQELCriticalSection>();
  auto& section = sections_[session];
  if (!section) section = std::make_shared<TxQELCriticalSection>();
  return section;
}

int TxQELInProcessAdapter::Connect(const std::string& exchangeKey) {
  auto wrapper = std::make_unique<TJASPMTSObject>(exchangeKey);
  if (!wrapper->JConnect()) throw std::runtime_error(name_ + ": no request block for the page run");
  const std::string session = SessionOfRun(*wrapper);
  std::shared_ptr<TxQELCriticalSection> section = SectionOf(session);
  section->Enter();
  std::lock_guard lock(listMutex_);
  if (!list_) list_ = std::make_unique<std::vector<Entry>>();
  list_->push_back(Entry{std::move(wrapper), std::move(section), session});
  return static_cast<int>(list_->size()) - 1;
}

void TxQELInProcessAdapter::Execute(int index) {
  TJASPMTSObject* wrapper = nullptr;
  {
    std::lock_guard lock(listMutex_);
    if (list_ && index >= 0 && index < static_cast<int>(list_->size())) wrapper = (*list_)[index].wrapper.get();
  }
  if (!wrapper) throw std::out_of_range(name_ + ": no connected request at index " + std::to_string(index));
  pipeline_(*wrapper);
}

void TxQELInProcessAdapter::Disconnect(int index) {
  Entry gone;
  {
    std::lock_guard lock(listMutex_);
    if (list_ && index >= 0 && index < static_cast<int>(list_->size())) {
      gone = std::move((*list_)[index]);
      bool anyLeft = false;
      for (const auto& e : *list_) anyLeft = anyLeft || e.wrapper != nullptr;
      if (!anyLeft) list_.reset();
    }
  }
  if (gone.wrapper) gone.wrapper->JDisConnect();
  gone.wrapper.reset();
  if (!gone.section) return;
  gone.section->Leave();
  gone.section.reset();
  // A session's section lives while one of its runs holds or waits for it.
  std::lock_guard lock(listMutex_);
  auto it = sections_.find(gone.session);
  if (it != sections_.end() && it->second.use_count() == 1) sections_.erase(it);
}

int TxQELInProcessAdapter::ListCount() {
  std::lock_guard lock(listMutex_);
  return list_ ? static_cast<int>(list_->size()) : -1;
}

std::size_t TxQELInProcessAdapter::SessionsInRun() {
  std::lock_guard lock(listMutex_);
  return sections_.size();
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
