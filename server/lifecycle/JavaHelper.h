// The helper process that accompanies the HTTP listener (a Java application
// by custom, but any program will do): started from its configured command
// line, watched through its standard error until it reports that it is
// ready (or that its port is taken), and stopped again with the listener or
// the server.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace xqel {

namespace platform {
class Process;
}

class TxQELServerMain_Form;

class TxQELJavaProcessHelper {
 public:
  // How long Start waits for the ready text (by the framework's clock).
  static constexpr int kReadyTimeoutMs = 180000;
  // How long a stopped helper may take to end before it is ended by force.
  static constexpr int kStopGraceMs = 5000;

  explicit TxQELJavaProcessHelper(std::function<void(const std::string&)> log);
  // Stops the helper unless KeepRunning is set.
  ~TxQELJavaProcessHelper();
  TxQELJavaProcessHelper(const TxQELJavaProcessHelper&) = delete;
  TxQELJavaProcessHelper& operator=(const TxQELJavaProcessHelper&) = delete;

  // Starts commandLine (split as the original platform does, no shell) and
  // waits until its standard error holds readyText or bindErrorText (exact
  // case), it ends, or kReadyTimeoutMs pass. True when it is ready, watched
  // and running; a helper that is so already is kept and answers true at
  // once. With extract, the reason after bindErrorText goes to bindErrorDetail.
  bool Start(const std::string& commandLine, const std::string& readyText, bool log, bool extract,
             const std::string& bindErrorText, std::string& bindErrorDetail);
  // Asks the helper to stop and waits for its end (kStopGraceMs, then by force).
  void Stop();

  // Set in IIS mode: freeing the helper leaves its process running.
  std::atomic<bool> KeepRunning{false};

  bool Ready() const { return ready_; }
  bool CheckThreadRunning() const { return checkThreadRunning_; }
  // The helper's process id, 0 when none is held.
  int ProcessId() const;

 private:
  void CheckThread(std::shared_ptr<platform::Process> process, int readFd, int wakeFd, std::string readyText,
                   std::string bindErrorText, bool extract, bool log);
  void EndCheckThread();
  void Log(bool log, const std::string& text) const;

  std::function<void(const std::string&)> log_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<platform::Process> process_;
  std::thread checkThread_;
  int readFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> ready_{false};
  std::atomic<bool> checkThreadRunning_{false};
  std::atomic<bool> endRequested_{false};
  std::string bindErrorDetail_;
};

// The listener's accompanying action: the helper of the configured Java
// folder, started with its command line (%JavaDir% and %CustomVar1% to
// %CustomVar9% filled in); a port in use or a failure is shown to the user.
// True when there was nothing to start or the helper is ready.
bool RunJavaActivateAction(TxQELServerMain_Form& form, TxQELJavaProcessHelper& helper);
// The atom "JavaWasActive": added after the first successful action, kept.
void MarkJavaWasActive();
bool JavaWasActiveBefore();

}  // namespace xqel
