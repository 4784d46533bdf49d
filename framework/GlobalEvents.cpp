/*
 * Lets low-level code ask for translated texts, show a message or copy a database through handlers
 * that other code installs. Each raising function takes its own copy of the current handler and
 * then calls it. Without a handler, texts fall back to English, messages are dropped and a copy
 * reports false.
 */
#include "framework/GlobalEvents.h"

#include <atomic>
#include <mutex>

#include "framework/RequestScope.h"

namespace {
std::atomic<TxQELCopyDBEvent> g_copyDb{nullptr};
std::mutex g_mutex;
TxQELMessageTextEvent g_messageText;
TxQELUserMessageEvent g_userMessage;

std::string Filled(std::string text, const std::string& key, const std::string& english, const std::string& arg) {
  // An empty answer or the key itself counts as untranslated. Only the first "%s" is replaced, so
  // a "%s" inside arg stays as it is.
  if (text.empty() || text == key) text = english;
  std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}
}  // namespace

void xQELGlobalEvents_Set_OnMessageText(TxQELMessageTextEvent handler) {
  std::lock_guard lock(g_mutex);
  g_messageText = std::move(handler);
}

void xQELGlobalEvents_Set_OnUserMessage(TxQELUserMessageEvent handler) {
  std::lock_guard lock(g_mutex);
  g_userMessage = std::move(handler);
}

std::string xQELGlobalEvents_MessageText(const std::string& key, const std::string& english, const std::string& arg) {
  return xQELGlobalEvents_MessageTextIn(key, xqel::RequestLanguage(), english, arg);
}

std::string xQELGlobalEvents_MessageTextIn(const std::string& key, const std::string& language,
                                           const std::string& english, const std::string& arg) {
  TxQELMessageTextEvent handler;
  {
    std::lock_guard lock(g_mutex);
    // The handler is copied under the lock but called after its release, so it may install
    // handlers itself without a deadlock, and a slow one doesn't hold up other threads.
    handler = g_messageText;
  }
  return Filled(handler ? handler(key, language) : std::string(), key, english, arg);
}

void xQELGlobalEvents_UserMessage(const std::string& text) {
  TxQELUserMessageEvent handler;
  {
    std::lock_guard lock(g_mutex);
    handler = g_userMessage;
  }
  if (handler) handler(text);
}

void xQELGlobalEvents_Set_OnCopyDBEvent(TxQELCopyDBEvent handler) { g_copyDb.store(handler); }

TxQELCopyDBEvent xQELGlobalEvents_OnCopyDBEvent() { return g_copyDb.load(); }

bool xQELGlobalEvents_RaiseCopyDB(const std::string& source, const std::string& target) {
  // Loaded once, so the test and the call use the same handler even if another thread changes it
  // in between.
  TxQELCopyDBEvent handler = g_copyDb.load();
  return handler && handler(source, target);
}

std::string xQELProgVersion() { return "1.0.0.0"; }
