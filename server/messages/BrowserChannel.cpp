/*
 * Carries texts from services to the browser program and brings answers back. A sent or posted
 * call passes its text as a global atom in a window message, while a silent call starts a browser
 * process and exchanges shared-memory blocks with it. ConnectBrowserChannel installs these
 * operations as callbacks in the support library. In the results, no value means that the call
 * failed, whereas an empty string is an answer.
 */
#include "server/messages/BrowserChannel.h"

#include <mutex>
#include <vector>

#include "framework/Folders.h"
#include "framework/Trace.h"
#include "platform/Atoms.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "platform/Window.h"
#include "support/RequestScope.h"

namespace xqel {

namespace {

using platform::Atom;

// Starts program hidden (no shell) and waits until it ends or timeoutMs
// passed; a process that overran is ended (false), so it cannot touch the
// blocks of a later call.
bool RunAndWait(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
  std::unique_ptr<platform::Process> child;
  try {
    child = platform::Process::Start(program, args);
  } catch (const std::exception& e) {
    xQELDS("The silent browser " + program + " cannot be started: " + e.what(), 3);
    // A program that never started counts as ended, since no process is left that could touch the
    // blocks.
    return true;
  }
  if (child->WaitForExit(timeoutMs)) return true;
  xQELDS("The silent browser did not end in time", 3);
  child->Terminate();
  return false;
}

}  // namespace

std::optional<std::string> SendBrowserCall(const TxQELBrowserChannelOptions& o, int kind, const std::string& text) {
  if (!platform::WindowExists(o.BrowserWindow)) return std::nullopt;
  Atom atom = JGlobalAddAtomLW(text);
  if (atom == 0) return std::nullopt;
  auto r = platform::SendMessageTimeout(o.BrowserWindow, platform::RegisterWindowMessage(QEL3Camos::kBrowserCallMessage),
                                        kind, atom, {}, o.SendTimeoutMs);
  // The send has returned or timed out by now, so this side deletes the atom it made in either
  // case.
  JGlobalDeleteAtomL(atom);
  if (!r) return std::nullopt;
  // Global string atoms lie between 0xC000 and 0xFFFF. A result such as 0 or 1 is therefore an
  // answer without text, while 0xC012 is an atom whose text is fetched and which is deleted with
  // it.
  if (r->Result < 0xC000 || r->Result > 0xFFFF) return std::string();
  return JGlobalGetAtomAndDelete(static_cast<Atom>(r->Result));
}

// True means that the message was posted, not that it was handled. The atom must outlive this call
// then, so it is deleted here only when posting fails.
bool PostBrowserCall(const TxQELBrowserChannelOptions& o, int kind, const std::string& text) {
  Atom atom = JGlobalAddAtomLW(text);
  if (atom == 0) return false;
  if (platform::PostMessage(o.BrowserWindow, platform::RegisterWindowMessage(QEL3Camos::kBrowserCallMessage), kind,
                            atom))
    return true;
  JGlobalDeleteAtomL(atom);
  return false;
}

std::optional<std::string> RunSilentBrowser(const TxQELBrowserChannelOptions& o, const std::string& inputBlock) {
  // The blocks have fixed names: one silent call at a time.
  static std::mutex serial;
  std::lock_guard lock(serial);
  bool existed = false;
  auto in = platform::SharedMemoryBlock::Create(QEL3Camos::kSilentInBlock, inputBlock.size(), &existed);
  // serial covers the threads of this process alone. A block that already exists may belong to
  // another one, so it is not written to.
  if (!in || existed) {
    xQELDS("The silent browser's input block cannot be made", 3);
    return std::nullopt;
  }
  in->Write(inputBlock);
  const std::string program = o.SilentProgram.empty() ? JoinPath(xQELGetApplicationsBinDir(), "xQELBrowser")
                                                      : o.SilentProgram;
  // The browser learns the block's size from its argument: 500 bytes give "/Silent:500".
  const bool ended = RunAndWait(program, {"/Silent:" + std::to_string(inputBlock.size())}, o.SilentTimeoutMs);
  std::uint32_t handle = 0, length = 0;
  // The answer mark is read from the input block, so this must come before in is released. A block
  // under 12 bytes is not read and leaves handle and length at 0.
  if (inputBlock.size() >= 12) QEL3Camos::ReadSilentAnswerMark(in->Data(), handle, length);
  in.reset();
  if (!ended) {
    // The ended browser never let go of the blocks it held: their names go now.
    platform::SharedMemoryBlock::Remove(QEL3Camos::kSilentInBlock);
    platform::SharedMemoryBlock::Remove(QEL3Camos::kSilentOutBlock);
    return std::nullopt;
  }
  // This process's own id in the mark counts as no answer.
  if (handle == static_cast<std::uint32_t>(::getpid())) return std::nullopt;
  auto out = platform::SharedMemoryBlock::Open(QEL3Camos::kSilentOutBlock);
  if (!out) return std::nullopt;
  std::string answer = out->Read();
  // Bytes beyond the length in the mark are cut off: 4096 bytes read with a length of 300 leave
  // 300.
  if (answer.size() > length) answer.resize(length);
  // The reference the browser handed over goes with ours.
  platform::SharedMemoryBlock::ReleaseHandedOver(QEL3Camos::kSilentOutBlock);
  return answer;
}

void ConnectBrowserChannel(const TxQELBrowserChannelOptions& options) {
  QEL3Camos::TBrowserChannel c;
  // Each callback holds its own copy of the options, because the argument may be a temporary that
  // is gone when the channel is used.
  c.BrowserWindowExists = [options] { return platform::WindowExists(options.BrowserWindow); };
  c.Send = [options](int kind, const std::string& text) { return SendBrowserCall(options, kind, text); };
  c.Post = [options](int kind, const std::string& text) { return PostBrowserCall(options, kind, text); };
  c.PostWithAtom = [options](const std::string& message, const std::string& text) {
    Atom atom = JGlobalAddAtomLW(text);
    if (atom == 0) return false;
    // As in PostBrowserCall, the atom is left to the receiver once the message is posted.
    if (platform::PostMessage(options.BrowserWindow, platform::RegisterWindowMessage(message), 0, atom)) return true;
    JGlobalDeleteAtomL(atom);
    return false;
  };
  c.RunSilent = [options](const std::string& block) { return RunSilentBrowser(options, block); };
  QEL3Camos::SetBrowserChannel(c);

  QEL3Utils::TBrowserNotifications n;
  n.BrowserWindowExists = c.BrowserWindowExists;
  // Notifications return nothing, so a failed post is dropped here without a report to the caller.
  n.PostBrowserCall = [post = c.Post](int kind, const std::string& text) { post(kind, text); };
  n.PostSetInfoPDFFileName = [post = c.PostWithAtom](const std::string& name) {
    post("WM_xQELBrowserSetInfoXXPDFFileName", name);
  };
  QEL3Utils::SetBrowserNotifications(n);
}

}  // namespace xqel
