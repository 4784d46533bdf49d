/*
 * Runs a helper program beside the listener and learns from its standard error when it is ready.
 * Start launches the process with a pipe as standard error and hands the reading end to
 * CheckThread, which looks for the ready or bind-error text while Start waits on changed_. Stop
 * ends the process first and the thread after it, and Start calls it before each new launch.
 * mutex_ guards the process, the descriptors and the bind-error detail, while the state flags are
 * atomic so that loops can test them without it. RunJavaActivateAction sits on top: it fills in
 * the configured command line, calls Start and reports the outcome.
 */
#include "server/lifecycle/JavaHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/Atoms.h"
#include "platform/Process.h"
#include "server/startup/MainWindow.h"
#include "sockets/Activation.h"

namespace xqel {

namespace {

constexpr int kPipeBufferBytes = 16384;
constexpr int kCheckIntervalMs = 500;

// The reason after a bind-error text: the rest from the text on, after its
// first ":", trimmed of blanks and cut at the first line end.
std::string BindErrorReason(const std::string& pending, std::size_t at) {
  std::string rest = pending.substr(at);
  auto colon = rest.find(':');
  // No colon means no reason. "Bind failed: Address in use\r\nmore" gives "Address in use": the
  // blank after the colon goes, then the text is cut at the "\r".
  rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  auto first = rest.find_first_not_of(' ');
  rest = first == std::string::npos ? std::string() : rest.substr(first);
  auto last = rest.find_last_not_of(' ');
  rest = last == std::string::npos ? std::string() : rest.substr(0, last + 1);
  auto cr = rest.find('\r');
  if (cr != std::string::npos) rest.resize(cr);
  auto lf = rest.find('\n');
  if (lf != std::string::npos) rest.resize(lf);
  return rest;
}

}  // namespace

TxQELJavaProcessHelper::TxQELJavaProcessHelper(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

TxQELJavaProcessHelper::~TxQELJavaProcessHelper() {
  if (!KeepRunning) {
    Stop();
    return;
  }
  // The process stays; only our watch of it ends.
  EndCheckThread();
  std::lock_guard lock(mutex_);
  process_.reset();
}

// Called from the check thread as well as from the starting one, so the function given to the
// constructor must cope with both.
void TxQELJavaProcessHelper::Log(bool log, const std::string& text) const {
  if (log && log_) log_(text);
}

int TxQELJavaProcessHelper::ProcessId() const {
  std::lock_guard lock(mutex_);
  return process_ ? process_->Pid() : 0;
}

bool TxQELJavaProcessHelper::Start(const std::string& commandLine, const std::string& readyText, bool log,
                                   bool extract, const std::string& bindErrorText, std::string& bindErrorDetail) {
  bindErrorDetail.clear();
  // Both flags are needed: ready_ stays set when the helper dies later, while checkThreadRunning_
  // falls as the watch ends.
  if (ready_ && checkThreadRunning_) return true;
  // Clears what a dead or unready helper left behind. The old thread must be joined before
  // checkThread_ is assigned again, since assigning to a joinable std::thread terminates the
  // program.
  Stop();

  int fds[2];
  // Close-on-exec keeps the pipe out of other programs the server starts. One that inherited the
  // writing end would hold it open, and the end of the helper's output would go unseen.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    Log(log, "CreatePipe failed");
    return false;
  }
  ::fcntl(fds[0], F_SETPIPE_SZ, kPipeBufferBytes);
  const std::int64_t started = GetClock().TickMs();
  std::shared_ptr<platform::Process> process;
  try {
    std::vector<std::string> args = platform::SplitCommandLine(commandLine);
    if (args.empty()) throw std::runtime_error("empty command line");
    std::string program = args.front();
    args.erase(args.begin());
    // With the socket emulation's library installed and switched on, the
    // helper runs under it, so its loopback sockets go through the emulation.
    platform::ProcessOptions options;
    options.StdErr = fds[1];
    options.Environment = sockets::PreloadEnvironment(sockets::ActiveLayerLibrary(xQELGetApplicationsBinDir()));
    process = platform::Process::Start(program, args, options);
  } catch (const std::exception& e) {
    Log(log, e.what());
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  // Only the helper writes into the pipe now, so its end is seen as the end
  // of the output.
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard lock(mutex_);
    process_ = process;
    readFd_ = fds[0];
    // Wakes the check thread out of poll. If it cannot be created, the -1 is ignored by poll and a
    // stop is noticed at the next interval, after at most 500 ms.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bindErrorDetail_.clear();
    endRequested_ = false;
    // Set here and not in the thread, because the wait loop below could otherwise see false before
    // the thread has run and give up at once.
    checkThreadRunning_ = true;
    // The thread gets its own copies of the process pointer and descriptors, as EndCheckThread
    // resets the members while the thread may still be using them.
    checkThread_ = std::thread(&TxQELJavaProcessHelper::CheckThread, this, process, readFd_, wakeFd_, readyText,
                               bindErrorText, extract, log);
  }

  bool ended = false;
  // A stop that begins meanwhile (the user interface guard is armed) ends the
  // wait: the helper is stopped with the server.
  while (!ready_ && checkThreadRunning_ && GetClock().TickMs() - started < kReadyTimeoutMs &&
         !platform::UserInterfaceGuardArmed()) {
    Log(log, "JavaProcess-Create: Check Thread");
    {
      std::unique_lock lock(mutex_);
      // Waits in slices of 500 ms, so that the time limit and the guard in the loop condition are
      // looked at again even if nothing is signalled.
      changed_.wait_for(lock, std::chrono::milliseconds(kCheckIntervalMs),
                        [&] { return ready_ || !checkThreadRunning_ || !process->Running(); });
    }
    if (!process->Running()) {
      ended = true;
      break;
    }
    // On the main thread, waiting messages are handled between the slices; otherwise the windows
    // could stand still for up to 180 seconds.
    if (platform::IsMainThread()) platform::ProcessMessages(0);
  }
  ended = ended || !process->Running();
  // A bind error sets ready_ too, so the result can be true with a reason in bindErrorDetail.
  // Callers have to look at both.
  const bool result = ready_ && checkThreadRunning_ && !ended;
  Log(log, "JavaProcess-Create. Result: " + JBoolToString(result) + " " + JBoolToString(ended) + " " +
               JBoolToString(ready_) + " " + JBoolToString(checkThreadRunning_));
  {
    std::lock_guard lock(mutex_);
    bindErrorDetail = bindErrorDetail_;
  }
  // The check thread keeps reading (and dropping) what the helper writes
  // until it is stopped, so the helper neither blocks on a full pipe nor
  // dies of a closed one.
  return result;
}

// The watch itself, on its own thread: sleeps until a stop request, the helper's exit or new
// output, and falls back to the interval. It runs until EndCheckThread asks it to end or the
// helper is gone.
void TxQELJavaProcessHelper::CheckThread(std::shared_ptr<platform::Process> process, int readFd, int wakeFd,
                                         std::string readyText, std::string bindErrorText, bool extract, bool log) {
  std::string pending;
  bool outputOpen = true;
  while (!endRequested_) {
    pollfd fds[3] = {{wakeFd, POLLIN, 0},
                     {process->ExitDescriptor(), POLLIN, 0},
                     {outputOpen ? readFd : -1, POLLIN, 0}};
    ::poll(fds, 3, kCheckIntervalMs);
    if (endRequested_) break;
    if (!process->Running()) break;
    std::string text;
    char buf[4096];
    while (outputOpen) {
      ssize_t n = ::read(readFd, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      // From now on poll gets -1 for this descriptor and skips it. A closed pipe would otherwise
      // report at once every time and the loop would spin.
      if (n == 0) outputOpen = false;  // the helper closed its standard error
      break;
    }
    if (text.empty()) continue;
    Log(log, text);
    if (ready_) continue;
    // Collected across reads, because a text may arrive in pieces: "Rea" and then "dy" is still
    // found.
    pending += text;
    std::size_t readyAt = readyText.empty() ? std::string::npos : pending.find(readyText);
    std::size_t bindAt = bindErrorText.empty() ? std::string::npos : pending.find(bindErrorText);
    if (readyAt != std::string::npos || bindAt != std::string::npos) {
      Log(log, "JavaProcess: ReadySignaled");
      std::lock_guard lock(mutex_);
      if (extract && bindAt != std::string::npos) bindErrorDetail_ = BindErrorReason(pending, bindAt);
      ready_ = true;
      changed_.notify_all();
    } else {
      // Finished lines have been searched and can go; the last, unfinished one stays. "a\nb\nRea"
      // shrinks to "Rea", so pending does not grow with the whole output.
      auto lf = pending.rfind('\n');
      if (lf != std::string::npos) pending.erase(0, lf + 1);
    }
  }
  std::lock_guard lock(mutex_);
  checkThreadRunning_ = false;
  changed_.notify_all();
}

// Takes the thread and descriptors out under the lock but joins without it, since CheckThread
// locks mutex_ as it ends and would deadlock. For the same reason of waiting on itself, it must
// not run on the check thread. A second call finds nothing left to do.
void TxQELJavaProcessHelper::EndCheckThread() {
  std::thread thread;
  int readFd, wakeFd;
  {
    std::lock_guard lock(mutex_);
    thread = std::move(checkThread_);
    readFd = readFd_;
    wakeFd = wakeFd_;
    readFd_ = wakeFd_ = -1;
    endRequested_ = true;
  }
  if (wakeFd >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }
  if (thread.joinable()) thread.join();
  // Closed after the join, as the thread could otherwise poll a number that has since been given
  // to another file.
  if (readFd >= 0) ::close(readFd);
  if (wakeFd >= 0) ::close(wakeFd);
  checkThreadRunning_ = false;
}

void TxQELJavaProcessHelper::Stop() {
  std::shared_ptr<platform::Process> process;
  {
    std::lock_guard lock(mutex_);
    process = process_;
  }
  if (process) {
    // The console break of the original platform: an orderly request to
    // end, then the end by force when it is not heard.
    process->RequestStop();
    if (!process->WaitForExit(kStopGraceMs)) process->Terminate();
  }
  // The thread ends after the process, so the pipe is still being drained while the helper uses
  // its grace time to shut down.
  EndCheckThread();
  std::lock_guard lock(mutex_);
  process_.reset();
  ready_ = false;
}

// ---- the listener's Java action ------------------------------------------------

void MarkJavaWasActive() {
  if (!JavaWasActiveBefore()) JGlobalAddAtom("JavaWasActive");
}

bool JavaWasActiveBefore() { return JGlobalFindAtom("JavaWasActive") != 0; }

// A missing folder or an empty JavaDirectory gives false; an existing folder with a blank action
// gives true without a start.
bool RunJavaActivateAction(TxQELServerMain_Form& form, TxQELJavaProcessHelper& helper) {
  const TxQELServerSettings s = form.Settings();
  bool result = false;
  if (!s.JavaDirectory.empty()) {
    std::string folder = NormalizeSeparators(s.JavaDirectory);
    if (folder.front() != '/') folder = JoinPath(xQELGetApplicationsJavaDir(), folder);
    if (!JDirectoryExists(folder)) {
      form.Trace("\"" + folder + "\" does not exists");
    } else {
      std::string action = JStringReplaceW(s.JavaActivateAction, "%JavaDir%", folder, true, true);
      for (int i = 1; i <= 9; ++i)
        action = JStringReplaceW(action, "%CustomVar" + std::to_string(i) + "%", s.CustomVariable(i), true, true);
      result = true;
      if (!Trim(action).empty()) {
        form.Trace("TCPIP-Activate-Action:" + action);
        std::string detail;
        result = helper.Start(action, s.JavaIsReadyString, form.TraceLevel() > 1, true, s.JavaBindError, detail);
        // Tested before result, because a helper that reports a taken port also counts as ready.
        if (!detail.empty() && !JavaWasActiveBefore()) {
          std::string marker = form.MessageText("MSG_PORTNOTAVAILABLE0");
          const std::string fixed = "!do not localize!";
          // The marker is what follows the prefix: "!do not localize!Address in use" leaves
          // "Address in use", which is then replaced in the reason by the translated text.
          if (auto at = IFind(marker, fixed); at != std::string::npos) marker = marker.substr(at + fixed.size());
          if (!marker.empty()) detail = JStringReplaceW(detail, marker, form.MessageText("MSG_PORTNOTAVAILABLE1") + " ",
                                                        false, true);
          form.ShowServerMessage(detail + "\r\n\r\n" + Trim(form.MessageText("MSG_PORTNOTAVAILABLE2")) + " 27021)" +
                                 "\r\n" + Trim(form.MessageText("MSG_PORTNOTAVAILABLE3")) + " /C1:27021 ...");
        } else if (result || form.Closing() || form.StopAsked()) {
          // Also reached when a close or stop cut the wait short, so that no error message appears
          // while the server is going down.
          MarkJavaWasActive();
        } else if (form.MessageText("MSG_JAVAERR") != "MSG_JAVAERR") {
          form.ShowServerMessage(form.MessageText("MSG_JAVAERR"));
        }
      }
    }
  }
  form.Trace(result ? "TCPIP-Activate-Action successful" : "TCPIP-Activate-Action NOT successful");
  return result;
}

}  // namespace xqel
