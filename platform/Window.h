// Windows that receive registered messages from this and from other
// processes. A window is a name in the runtime folder (a datagram socket);
// it belongs to the thread that made it, which must run a message loop (the
// main thread or a MessageThread). A sender that waits for a result keeps
// serving messages sent to its own thread's windows meanwhile, so a call
// back into the waiting thread cannot deadlock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xqel::platform {

using MessageId = std::uint32_t;
// Private messages of a window lie above this value and below 0xC000.
inline constexpr MessageId kWmUser = 1024;
// Texts carried by one message are limited to this many bytes.
inline constexpr std::size_t kMaxMessageText = 60000;

// The id of a message name, the same for every call with that name (case of
// A to Z ignored); registered ids lie at 0xC000 and above. 0 for an empty name.
MessageId RegisterWindowMessage(std::string_view name);
std::string WindowMessageName(MessageId id);

struct WindowMessage {
  MessageId Id = 0;
  std::int64_t WParam = 0;
  std::int64_t LParam = 0;
  std::string Text;
  bool Sent = false;                 // the sender waits for the result
  std::string* ReplyText = nullptr;  // a text answer of a sent message
};

// The result of a message; nullopt leaves it to the default handling (0).
using WindowProc = std::function<std::optional<std::int64_t>(const WindowMessage&)>;

struct SendResult {
  std::int64_t Result = 0;
  std::string Text;
};

class Window {
 public:
  // Throws std::runtime_error when a live window has the name already.
  Window(std::string name, WindowProc proc);
  ~Window();  // on the owning thread, never inside its own handler
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& Name() const;
  // Posts to this window from any thread.
  bool Post(MessageId id, std::int64_t wParam = 0, std::int64_t lParam = 0, std::string_view text = {}) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Sends and waits at most timeoutMs for the result; nullopt when there is no
// such window, it did not answer in time, or it went away.
std::optional<SendResult> SendMessageTimeout(std::string_view window, MessageId id, std::int64_t wParam,
                                             std::int64_t lParam, std::string_view text, int timeoutMs);
// Queues the message for the window; false when there is no such window.
bool PostMessage(std::string_view window, MessageId id, std::int64_t wParam = 0, std::int64_t lParam = 0,
                 std::string_view text = {});
// Posts to every window of the runtime folder; the number reached.
int BroadcastMessage(MessageId id, std::int64_t wParam = 0, std::int64_t lParam = 0);
bool WindowExists(std::string_view window);

}  // namespace xqel::platform
