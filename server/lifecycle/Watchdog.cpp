/*
 * Ends the server when its browser is gone, using a timer thread and an idle handler.
 * TxQELServerReadyHook sets the ready event from idle calls and starts the watchdog when it sees
 * the browser or has waited long enough. The timer thread then runs CheckBrowserAlive, which asks
 * for an orderly stop at the first miss and ends the process at the next. The timer's fields are
 * guarded by its mutex, but callbacks run without it so that they can call Start and Stop
 * themselves.
 */
#include "server/lifecycle/Watchdog.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "framework/Clock.h"
#include "platform/Application.h"
#include "platform/Atoms.h"
#include "platform/NamedEvent.h"
#include "platform/Programs.h"
#include "server/lifecycle/Shutdown.h"

namespace xqel {

namespace {

// How long the timer thread sleeps before it looks at the clock again. A
// manual clock moves without telling anyone, so it is looked at often.
std::chrono::milliseconds SleepSlice(std::int64_t remainingMs) {
  std::int64_t slice = remainingMs;
  if (dynamic_cast<ManualClock*>(&GetClock())) slice = std::min<std::int64_t>(slice, 5);
  return std::chrono::milliseconds(std::max<std::int64_t>(slice, 1));
}

}  // namespace

// ---- periodic timer ------------------------------------------------------------------

TxQELPeriodicTimer::~TxQELPeriodicTimer() { Stop(); }

void TxQELPeriodicTimer::Start(int periodMs, std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() && std::this_thread::get_id() == threadId_) {
      // From inside the callback: the loop goes on with the new period.
      periodMs_ = std::max(periodMs, 1);
      callback_ = std::move(callback);
      due_ = GetClock().TickMs() + periodMs_;
      running_ = true;
      return;
    }
  }
  // Joins a former thread, also one whose callback stopped its own timer. mutex_ must be free
  // here, because Loop takes it again before it can end.
  Stop();
  std::lock_guard lock(mutex_);
  periodMs_ = std::max(periodMs, 1);
  callback_ = std::move(callback);
  due_ = GetClock().TickMs() + periodMs_;
  running_ = true;
  // The new thread blocks on mutex_ in Loop until this returns, so threadId_ is set before a
  // callback can be compared with it.
  thread_ = std::thread(&TxQELPeriodicTimer::Loop, this);
  threadId_ = thread_.get_id();
}

void TxQELPeriodicTimer::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    // From inside the callback: the loop ends when the callback returns.
    if (thread_.joinable() && std::this_thread::get_id() == threadId_) return;
    // Moved out under the lock and joined after it is released; joining with mutex_ held would
    // deadlock with Loop.
    thread = std::move(thread_);
    threadId_ = {};
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
}

bool TxQELPeriodicTimer::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void TxQELPeriodicTimer::Loop() {
  std::unique_lock lock(mutex_);
  while (running_) {
    // With a period of 1000, due_ at 5000 and the clock at 8200, the callback runs once and due_
    // becomes 8201, not 6000.
    const std::int64_t now = GetClock().TickMs();
    if (now < due_) {
      wake_.wait_for(lock, SleepSlice(due_ - now));
      continue;
    }
    // A late tick is not made up for by a burst of ticks.
    due_ = std::max(due_ + periodMs_, now + 1);
    // A copy is called, because Start inside the callback replaces callback_ while the old
    // function is still running.
    std::function<void()> callback = callback_;
    lock.unlock();
    if (callback) callback();
    lock.lock();
  }
}

// ---- watchdog ------------------------------------------------------------------------

TxQELWatchdog::TxQELWatchdog() {
  Hooks.BrowserIsRunning = [] { return xQELBrowser_IsRunning(); };
  Hooks.ArmCrashGuard = [] { ArmCrashGuard(); };
  Hooks.EndOwnProcess = [] { xqel::platform::EndProcessNow(0); };
}

void TxQELWatchdog::SetWatchdog(bool on, int delayMs, int) {
  if (on) {
    // On the timer's own thread, Stop only clears running_ and Start sets it again before Loop
    // looks, so the same thread goes on with the new period.
    timer_.Stop();
    timer_.Start(delayMs, [this] { CheckBrowserAlive(); });
  } else {
    timer_.Stop();
  }
}

int TxQELWatchdog::Misses() const {
  std::lock_guard lock(mutex_);
  return misses_;
}

void TxQELWatchdog::CheckBrowserAlive() {
  // A browser that is seen again does not reset misses_, so a later miss counts as the second.
  if (Hooks.BrowserIsRunning && Hooks.BrowserIsRunning()) return;
  JGlobalDeleteAtom("xQELDebugInfoWritten");
  SetWatchdog(false);
  int misses;
  {
    std::lock_guard lock(mutex_);
    misses = ++misses_;
  }
  // Set before StopServer is called: the orderly stop gets 3000 ms to end the process before the
  // next check.
  SetWatchdog(true, misses == 1 ? 3000 : 1000, 1);
  if (misses == 1) {
    if (Hooks.StopServer) Hooks.StopServer();
    return;
  }
  // The orderly stop did not end the process in time.
  if (Hooks.ArmCrashGuard) Hooks.ArmCrashGuard();
  if (Hooks.EndOwnProcess) Hooks.EndOwnProcess();
}

// ---- readiness -----------------------------------------------------------------------

void SetServerReadyEvent() {
  auto event = platform::NamedEvent::Open("xQELServerReady");
  if (!event) event = platform::NamedEvent::Create("xQELServerReady", false, false);
  if (event) event->Set();
}

void TxQELServerReadyHook::Install(const std::string& tcpipMode, const std::string& terminateWhenClosingBrowser) {
  Remove();
  setEvent_ = tcpipMode != "1" && tcpipMode != "2";
  watchdogEnabled_ = terminateWhenClosingBrowser == "1";
  // The browser's waiting time counts from the first idle call, not from the installation.
  firstIdle_.reset();
  id_ = platform::AddIdleHandler([this] { return OnIdle(); });
}

void TxQELServerReadyHook::Remove() {
  if (id_ == 0) return;
  platform::RemoveIdleHandler(id_);
  id_ = 0;
}

bool TxQELServerReadyHook::OnIdle() {
  if (!firstIdle_) firstIdle_ = GetClock().TickMs();
  if (setEvent_) SetServerReadyEvent();
  if (watchdogEnabled_) {
    const bool browser = watchdog_.Hooks.BrowserIsRunning && watchdog_.Hooks.BrowserIsRunning();
    // False keeps the handler installed. With the first idle call at 2000 and no browser, calls up
    // to 17000 wait and a later one starts the watchdog. Until then the ready event, where
    // enabled, is set at each idle call.
    if (!browser && GetClock().TickMs() - *firstIdle_ <= kBrowserWaitMs) return false;
    watchdog_.SetWatchdog(true, 1000, 2);
  }
  Remove();
  return true;
}

}  // namespace xqel
