/*
 * Plays the browser's side of a conversation with a server window, carried by window messages,
 * global atoms, shared memory blocks and a named event. A client request puts its text in a block,
 * sends the block's name in an atom, waits for the event, then reads the reply from a second block
 * whose name travelled inside the request. Going the other way, a message handler answers calls
 * made to the browser, and a silent run answers through a pair of fixed-name blocks. Requests from
 * one client share its event and last reply name.
 */
#include "tools/fakebrowser/FakeBrowser.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "framework/ContentGetter.h"
#include "framework/Digest.h"
#include "framework/Text.h"
#include "framework/WideText.h"
#include "platform/Atoms.h"
#include "platform/HelperThread.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"
#include "support/BrowserCall.h"

namespace xqel::fakebrowser {

MessagePathClient::MessagePathClient(std::string serverWindow, int timeoutMs)
    : server_(std::move(serverWindow)), timeoutMs_(timeoutMs) {
  eventName_ = NewName("event");
  event_ = platform::NamedEvent::Create(eventName_, false, false);
}

MessagePathClient::~MessagePathClient() = default;

// Joins the process id, the purpose and a counter raised on each call, so names from one client
// don't repeat. In process 321, with the counter at 4, "reply" gives
// "xQELFakeBrowser-321-reply-5".
std::string MessagePathClient::NewName(const char* what) {
  return "xQELFakeBrowser-" + std::to_string(::getpid()) + "-" + what + "-" + std::to_string(++counter_);
}

// The reply block's name goes first, ahead of the page request, because ReadReply later opens the
// block under that same name.
std::string MessagePathClient::RequestText(const std::string& replyBlockName, const PageRequest& request) {
  return xQELEncodeDelimitedStringSS(
      replyBlockName, AppendRidingParts(request.Url, request.HasBody, request.Body, Join(request.Headers, "\r\n")));
}

// Returns true only when the message was delivered and the event was then set. The send and the
// wait each get the full timeout, so a call can last about twice timeoutMs_. The request block is
// a local held until return, which keeps it open during the wait.
bool MessagePathClient::SendContentGetter(std::int64_t mode, const std::string& requestText) {
  const std::string blockName = NewName("request");
  auto block = platform::SharedMemoryBlock::Create(blockName, requestText.size());
  if (!block || !block->Write(requestText)) return false;
  // Must come before the send: it clears a signal left by an earlier request that timed out, while
  // a reset after the send could wipe out this request's own signal.
  if (event_) event_->Reset();
  platform::Atom atom = JGlobalAddAtomL(xQELEncodeDelimitedStringIISS(0, 0, blockName, event_ ? eventName_ : ""));
  if (atom == 0) return false;
  auto r = platform::SendMessageTimeout(server_, platform::RegisterWindowMessage(kContentGetterMessage), mode, atom,
                                        {}, timeoutMs_);
  if (!r) {
    // The server never took the atom.
    JGlobalDeleteAtomL(atom);
    return false;
  }
  return event_ && event_->Wait(timeoutMs_);
}

PageReply MessagePathClient::ReadReply(bool answered, bool eventSet, const std::string& replyName, bool release) {
  PageReply reply;
  reply.Answered = answered;
  reply.EventSet = eventSet;
  // Tried even when the request failed, so the result can show a block that exists without a
  // signal. The handle is scoped to this if and is gone before the release is sent.
  if (auto block = platform::SharedMemoryBlock::Open(replyName)) {
    reply.BlockFound = true;
    reply.Block = block->Read();
    SplitReply(reply.Block, reply.HeaderText, reply.Body);
  }
  if (release && reply.BlockFound) Release(replyName);
  return reply;
}

PageReply MessagePathClient::Request(const PageRequest& request, bool release) {
  lastReply_ = NewName("reply");
  // One flag fills both Answered and EventSet, so on this path a failed send and a missing event
  // look the same.
  bool done = SendContentGetter(kContentGetterRequest, RequestText(lastReply_, request));
  return ReadReply(done, done, lastReply_, release);
}

PageReply MessagePathClient::RequestViaHelper(const PageRequest& request, bool release) {
  lastReply_ = NewName("reply");
  auto out = CallHelper("WM_xQELServerTCPIPContentGet", RequestText(lastReply_, request));
  // Here the two flags can differ: any helper answer counts as answered, but only the text "1"
  // counts as the event being set.
  return ReadReply(out.has_value(), out && *out == "1", lastReply_, release);
}

bool MessagePathClient::Release(const std::string& replyBlockName) {
  return SendContentGetter(kContentGetterRelease, replyBlockName);
}

bool MessagePathClient::SendURL(const std::string& url) {
  platform::Atom atom = JGlobalAddAtomL(JStrToHexStrPure(url));
  if (atom == 0) return false;
  auto r = platform::SendMessageTimeout(server_, platform::RegisterWindowMessage("WM_xQELServerSendURL"), 0, atom, {},
                                        timeoutMs_);
  if (!r) JGlobalDeleteAtomL(atom);
  // Delivery alone isn't success; the server must also return exactly 1.
  return r && r->Result == 1;
}

std::optional<std::string> MessagePathClient::PostURL(const std::string& url, const std::string& data) {
  platform::Atom atom = JGlobalAddAtomLW(url + _ImpossibleString + data);
  if (atom == 0) return std::nullopt;
  auto r = platform::SendMessageTimeout(server_, platform::RegisterWindowMessage("WM_xQELServerPostURL"), 0, atom, {},
                                        timeoutMs_);
  // The list is the sender's to delete; the answer is ours to read and delete.
  JGlobalDeleteAtomL(atom);
  // String atoms lie in 0xC000 to 0xFFFF, so a result outside that range, such as 0, can't name an
  // answer.
  if (!r || r->Result < 0xC000 || r->Result > 0xFFFF) return std::nullopt;
  return JGlobalGetAtomAndDelete(static_cast<platform::Atom>(r->Result));
}

std::optional<std::string> MessagePathClient::CallHelper(const std::string& message, const std::string& input) {
  return platform::CallHelperThread(server_, message, input, timeoutMs_);
}

// A returned value is the message's result; nullopt means no result was chosen here, even if the
// message was logged.
std::optional<std::int64_t> HandleBrowserMessage(const platform::WindowMessage& m, const CallAnswers& answers) {
  const std::string name = platform::WindowMessageName(m.Id);
  if (name.empty()) return std::nullopt;
  // An atom is 16 bits wide, so only the low word counts: 0x1C012 gives 0xC012.
  const auto atom = static_cast<platform::Atom>(m.LParam & 0xFFFF);
  if (IEquals(name, QEL3Camos::kBrowserCallMessage)) {
    const int kind = static_cast<int>(m.WParam);
    std::string text = JGlobalGetAtomLW(atom);
    if (answers.Log) answers.Log("CALL " + std::to_string(kind) + (m.Sent ? " sent " : " posted ") + text);
    if (!m.Sent) {
      // A posted call's atom is left to the browser.
      JGlobalDeleteAtomL(atom);
      return 0;
    }
    if (answers.HangMs > 0) {
      // A browser that never answers: the caller has given up long before.
      std::this_thread::sleep_for(std::chrono::milliseconds(answers.HangMs));
      return 0;
    }
    auto it = answers.Texts.find(kind);
    // Without a prepared text the call is echoed: kind 3 with text "abc" answers "3:abc".
    std::string answer = it != answers.Texts.end() ? it->second : std::to_string(kind) + ":" + text;
    return JGlobalAddAtomLW(answer);
  }
  // Other notices: the text of a long atom they carry is shown and the atom,
  // which posted notices leave to the browser, deleted.
  std::string line = "MESSAGE " + name + " " + std::to_string(m.WParam);
  if (!m.Sent && atom >= 0xC000) {
    if (auto text = platform::LongAtomText(atom)) {
      line += " " + *text;
      platform::DeleteLongAtom(atom);
    }
  }
  if (answers.Log) answers.Log(line);
  return std::nullopt;
}

// Returns 2 when a block can't be opened, parsed, created or written, and 0 otherwise, including
// when NoAnswer ends the run without marking anything.
int RunSilent(std::size_t inputSize, const SilentOptions& options) {
  auto in = platform::SharedMemoryBlock::Open(QEL3Camos::kSilentInBlock);
  if (!in) return 2;
  std::string block = in->Read();
  // Cuts off bytes beyond the stated input before parsing: 4096 bytes read with an inputSize of
  // 120 leaves 120.
  if (block.size() > inputSize) block.resize(inputSize);
  std::uint32_t pid = 0;
  std::string text1, text2;
  if (!QEL3Camos::ReadSilentInputBlock(block, pid, text1, text2)) return 2;
  if (options.HangMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.HangMs));
  if (options.NoAnswer) return 0;
  std::string answer =
      Utf16ToLEBytes(Utf8ToUtf16(options.Answer ? *options.Answer : "silent:" + text1 + "|" + text2));
  auto out = platform::SharedMemoryBlock::Create(QEL3Camos::kSilentOutBlock, answer.size());
  if (!out || !out->Write(answer)) return 2;
  // The output block outlives this process until the server has read it.
  out->HandOver();
  // Comes last, so the output block is already filled when the input block is marked. The size is
  // in bytes, not characters: "silent:a|b" is 10 characters but 20 bytes in UTF-16.
  QEL3Camos::MarkSilentAnswer(in->Data(), static_cast<std::uint32_t>(::getpid()),
                              static_cast<std::uint32_t>(answer.size()));
  return 0;
}

}  // namespace xqel::fakebrowser
