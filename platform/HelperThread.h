// The framework's helper thread of a window: a thread with a window of its
// own that serves a few named messages while the owner's thread is busy.
// Each message carries an input text and answers an output text.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Window.h"

namespace xqel::platform {

class MessageThread;

// The window name of the helper thread of a window.
std::string HelperThreadWindowName(std::string_view ownerWindow);

class HelperThreadServer {
 public:
  using Handler = std::function<std::string(const std::string& input)>;

  // Starts the thread and makes its window (HelperThreadWindowName).
  explicit HelperThreadServer(std::string_view ownerWindow);
  ~HelperThreadServer();  // closes the window on its thread and ends the thread
  HelperThreadServer(const HelperThreadServer&) = delete;
  HelperThreadServer& operator=(const HelperThreadServer&) = delete;

  // Serves the registered message name with handler, on the helper thread.
  void AddMessage(std::string_view name, Handler handler);
  const std::string& WindowName() const { return windowName_; }

 private:
  std::optional<std::int64_t> Dispatch(const WindowMessage& m);

  std::string windowName_;
  std::mutex mutex_;
  std::map<MessageId, Handler> handlers_;
  std::unique_ptr<MessageThread> thread_;
  std::unique_ptr<Window> window_;
};

// Sends message with its input text to the helper thread of ownerWindow; its
// output, or nullopt when the thread was not reached or did not answer in time.
std::optional<std::string> CallHelperThread(std::string_view ownerWindow, std::string_view message,
                                            std::string_view input, int timeoutMs);

}  // namespace xqel::platform
