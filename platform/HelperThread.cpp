/*
 * Runs a window on a thread of its own, which callers reach through the owner's window name.
 * CallHelperThread sends a registered message there, Dispatch finds the handler by message id and
 * runs it, and the output travels back as the reply text. Both sides build the window name with
 * HelperThreadWindowName, so they must start from the same owner name.
 */
#include "platform/HelperThread.h"

#include <exception>

#include "platform/Application.h"

namespace xqel::platform {

std::string HelperThreadWindowName(std::string_view ownerWindow) {
  return std::string(ownerWindow) + ".HelperThread";
}

HelperThreadServer::HelperThreadServer(std::string_view ownerWindow)
    : windowName_(HelperThreadWindowName(ownerWindow)),
      thread_(std::make_unique<MessageThread>(windowName_)) {
  // A failure inside the thread is raised again here, on the caller's thread.
  std::exception_ptr failure;
  thread_->Invoke([this, &failure] {
    try {
      window_ = std::make_unique<Window>(windowName_, [this](const WindowMessage& m) { return Dispatch(m); });
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

HelperThreadServer::~HelperThreadServer() {
  // A window is closed on the thread that owns it.
  thread_->Invoke([this] { window_.reset(); });
  thread_.reset();
}

void HelperThreadServer::AddMessage(std::string_view name, Handler handler) {
  MessageId id = RegisterWindowMessage(name);
  std::lock_guard lock(mutex_);
  handlers_[id] = std::move(handler);
}

std::optional<std::int64_t> HelperThreadServer::Dispatch(const WindowMessage& m) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(m.Id);
    if (it == handlers_.end()) return std::nullopt;
    // The handler is copied so that it runs without the mutex: a slow one does not block
    // AddMessage, and it may call AddMessage itself.
    handler = it->second;
  }
  std::string output = handler(m.Text);
  if (m.ReplyText) *m.ReplyText = std::move(output);
  return 1;
}

std::optional<std::string> CallHelperThread(std::string_view ownerWindow, std::string_view message,
                                            std::string_view input, int timeoutMs) {
  auto r = SendMessageTimeout(HelperThreadWindowName(ownerWindow), RegisterWindowMessage(message), 0, 0, input,
                              timeoutMs);
  // Dispatch answers 1 for a served message, so any other result counts as no answer.
  if (!r || r->Result != 1) return std::nullopt;
  return r->Text;
}

}  // namespace xqel::platform
