// The browser's side of the server's browser interfaces, for tests: page
// requests over the message path (content-getter message, request and reply
// blocks, reply event, release), the helper thread's messages, answers to
// the server's browser calls, and the silent browser call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace xqel::platform {
class NamedEvent;
}

namespace xqel::fakebrowser {

struct PageRequest {
  std::string Url;
  bool HasBody = false;  // a POST
  std::string Body;
  std::vector<std::string> Headers;  // "Name: value"
};

struct PageReply {
  bool Answered = false;    // the server answered the message
  bool EventSet = false;    // and set the reply event
  bool BlockFound = false;  // and left the reply block
  std::string Block;        // the reply block's bytes
  std::string HeaderText;   // its header section's text
  std::string Body;
};

// Requests pages from the server's window, one at a time per client. Every
// block and the event have names of this process, so clients of several
// processes never meet.
class MessagePathClient {
 public:
  explicit MessagePathClient(std::string serverWindow, int timeoutMs = 30000);
  ~MessagePathClient();
  MessagePathClient(const MessagePathClient&) = delete;
  MessagePathClient& operator=(const MessagePathClient&) = delete;

  // Mode 1, then the reply block is read and (when release) released.
  PageReply Request(const PageRequest& request, bool release = true);
  // "WM_xQELServerTCPIPContentGet" on the helper thread, then as Request.
  PageReply RequestViaHelper(const PageRequest& request, bool release = true);
  // Mode 2 of a reply block's name; true when the event was set.
  bool Release(const std::string& replyBlockName);
  // One content-getter message with mode and the request block's text; true
  // when the server answered and set the event.
  bool SendContentGetter(std::int64_t mode, const std::string& requestText);
  // "WM_xQELServerSendURL" with the URL as hexadecimal text in an atom.
  bool SendURL(const std::string& url);
  // "WM_xQELServerPostURL" with the URL and the data in a long atom; the
  // answer atom's text, nullopt when there was none.
  std::optional<std::string> PostURL(const std::string& url, const std::string& data);
  // A helper-thread message with input; nullopt when not answered.
  std::optional<std::string> CallHelper(const std::string& message, const std::string& input);

  // The text of a mode-1 request block.
  static std::string RequestText(const std::string& replyBlockName, const PageRequest& request);
  const std::string& LastReplyBlockName() const { return lastReply_; }

 private:
  std::string NewName(const char* what);
  PageReply ReadReply(bool answered, bool eventSet, const std::string& replyName, bool release);

  std::string server_;
  int timeoutMs_;
  std::string eventName_;
  std::unique_ptr<platform::NamedEvent> event_;
  std::uint64_t counter_ = 0;
  std::string lastReply_;
};

// What the browser answers to the server's calls (WM_xQELBrowserCall).
struct CallAnswers {
  // Answer text per kind; a kind without one gets "<kind>:" + the call's text.
  std::map<int, std::string> Texts;
  // Never answer sent calls: wait this long, then give no answer (0: answer at once).
  int HangMs = 0;
  // Every call and message received, one line each (may be empty).
  std::function<void(const std::string& line)> Log;
};

// Handles one message of the browser's window: browser calls (answered with
// a long atom for sent ones; the posted ones' atoms are deleted after
// reading) and other registered messages (logged). nullopt for messages it
// does not know.
std::optional<std::int64_t> HandleBrowserMessage(const platform::WindowMessage& m, const CallAnswers& answers);

struct SilentOptions {
  // The answer; without one "silent:" + text1 + "|" + text2.
  std::optional<std::string> Answer;
  // Leave the call unanswered.
  bool NoAnswer = false;
  // Wait this long before answering.
  int HangMs = 0;
};
// The silent browser: reads the input block, writes the answer into the
// output block and marks the input block as answered. Returns 0, or 2 when
// the input block is missing or malformed.
int RunSilent(std::size_t inputSize, const SilentOptions& options);

}  // namespace xqel::fakebrowser
