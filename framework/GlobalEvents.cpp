#include "framework/GlobalEvents.h"

#include <atomic>

namespace {
std::atomic<TxQELCopyDBEvent> g_copyDb{nullptr};
}  // namespace

void xQELGlobalEvents_Set_OnCopyDBEvent(TxQELCopyDBEvent handler) { g_copyDb.store(handler); }

TxQELCopyDBEvent xQELGlobalEvents_OnCopyDBEvent() { return g_copyDb.load(); }

bool xQELGlobalEvents_RaiseCopyDB(const std::string& source, const std::string& target) {
  TxQELCopyDBEvent handler = g_copyDb.load();
  return handler && handler(source, target);
}

std::string xQELProgVersion() { return "1.0.0.0"; }
