// The server lives as long as its browser: once the browser has been
// started, an idle handler tells it that the server is ready (the event
// "xQELServerReady") and starts the watchdog, which stops the server in
// order at its first miss of the browser and ends the process at the second.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace xqel {

// A periodic timer on a thread of its own, timed by the framework's clock
// (so tests move it with a manual clock). Its callback runs on that thread
// and may stop or restart the timer itself.
class TxQELPeriodicTimer {
 public:
  TxQELPeriodicTimer() = default;
  ~TxQELPeriodicTimer();
  TxQELPeriodicTimer(const TxQELPeriodicTimer&) = delete;
  TxQELPeriodicTimer& operator=(const TxQELPeriodicTimer&) = delete;

  // Calls callback every periodMs, the first time periodMs from now.
  void Start(int periodMs, std::function<void()> callback);
  // No call starts after this; from another thread it waits for a running one.
  void Stop();
  bool Running() const;

 private:
  void Loop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::thread::id threadId_;
  bool running_ = false;
  int periodMs_ = 0;
  std::int64_t due_ = 0;
  std::function<void()> callback_;
};

// What the watchdog does besides counting; each has the program's default.
struct TxQELWatchdogHooks {
  std::function<bool()> BrowserIsRunning;  // xQELBrowser_IsRunning
  std::function<void()> StopServer;        // the orderly stop (posts it)
  std::function<void()> ArmCrashGuard;
  std::function<void()> EndOwnProcess;     // ends the process at once, exit code 0
};

class TxQELWatchdog {
 public:
  TxQELWatchdog();
  TxQELWatchdogHooks Hooks;

  // on: (re)starts the timer with the period delayMs; off: stops it. The
  // resolution of the original multimedia timer has no use here.
  void SetWatchdog(bool on, int delayMs = 0, int resolutionMs = 0);
  // One tick, on the timer's thread.
  void CheckBrowserAlive();
  bool Running() const { return timer_.Running(); }
  // The misses so far; the count only grows.
  int Misses() const;

 private:
  TxQELPeriodicTimer timer_;
  mutable std::mutex mutex_;
  int misses_ = 0;
};

// The idle handler that signals readiness and starts the watchdog.
class TxQELServerReadyHook {
 public:
  // How long the handler waits for the browser before the watchdog starts anyway.
  static constexpr std::int64_t kBrowserWaitMs = 15000;

  explicit TxQELServerReadyHook(TxQELWatchdog& watchdog) : watchdog_(watchdog) {}
  ~TxQELServerReadyHook() { Remove(); }
  TxQELServerReadyHook(const TxQELServerReadyHook&) = delete;
  TxQELServerReadyHook& operator=(const TxQELServerReadyHook&) = delete;

  // Installs the handler for a server of this TCP/IP mode and watchdog switch
  // (TerminateServerWhenClosingBrowser).
  void Install(const std::string& tcpipMode, const std::string& terminateWhenClosingBrowser);
  void Remove();
  bool Installed() const { return id_ != 0; }
  // One idle call; true when done (the handler has removed itself).
  bool OnIdle();

 private:
  TxQELWatchdog& watchdog_;
  int id_ = 0;
  bool setEvent_ = false;
  bool watchdogEnabled_ = false;
  std::optional<std::int64_t> firstIdle_;
};

// Opens the event "xQELServerReady" (or makes it, automatic reset, not
// signalled) and sets it.
void SetServerReadyEvent();

}  // namespace xqel
