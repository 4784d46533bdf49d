// The main window joined to its request path and lifecycle inside the test
// process, with a manual clock, a browser program of the tests and the
// watchdog's end of the process only counted.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/Clock.h"
#include "platform/Application.h"
#include "platform/Window.h"
#include "server/lifecycle/Lifecycle.h"
#include "server/startup/MainWindow.h"
#include "server/RequestPathWiring.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

// Whether a process of that id still runs.
inline bool Alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

class LifecycleFixture : public ServerFixture {
 protected:
  void TearDown() override {
    form_.reset();
    if (BrowserWindow() && QuitBrowser()) WaitUntil([] { return !BrowserWindow(); }, 10000);
    ::unsetenv("XQEL_FAKE_BROWSER_ARGS");
    platform::DisarmUserInterfaceGuard();
    // The close ended the (absent) main loop; a short run of it lets later
    // loops (a dialog's) run again in this process.
    platform::PostToMainThread([] { platform::QuitMessageLoop(0); });
    platform::RunMessageLoop();
    SetClock(nullptr);
    ServerFixture::TearDown();
  }

  TxQELServerMain_Form& MakeServer(std::vector<std::string> args = {}) {
    form_ = std::make_unique<TxQELServerMain_Form>(std::move(args));
    auto& path = ConnectRequestPath(*form_);
    life_ = &ConnectLifecycle(*form_, path.Listener);
    life_->Watchdog.Hooks.EndOwnProcess = [this] { ++processEnds_; };
    return *form_;
  }

  std::shared_ptr<ManualClock> UseManualClock() {
    auto clock = std::make_shared<ManualClock>();
    clock->Advance(std::chrono::milliseconds(100000));
    SetClock(clock);
    return clock;
  }

  // Runs the main loop until done; false when it did not come in time.
  // (Real time: the ready handler keeps the loop busy while it waits.)
  static bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      platform::ProcessMessages(10);
    }
    return done();
  }
  // Waits without running the main loop (for what other threads do).
  static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  bool StopAndClose() {
    form_->StopServer();
    return RunUntil([&] { return form_->Closing(); });
  }

  // The browser that can stay (it links the platform layer) and the small
  // program that starts quickly (browser that ends at once, Java helper).
  // The fake browser, and the small program that starts quickly (a browser
  // that records its arguments and ends, the Java helper).
  static std::string FakeBrowserProgram() { return XQEL_FAKE_BROWSER; }
  static std::string HelperProgram() { return XQEL_LIFECYCLE_HELPER; }
  static std::string BrowserSetting(const std::string& program = HelperProgram()) {
    return "<BrowserProgram>" + program + "</BrowserProgram>";
  }
  // The fake browser's options (it stays until told to exit) and its log.
  std::string FakeBrowserArgs(const std::string& more = {}) const {
    return "--log " + installation_.Path("browser.log") + (more.empty() ? "" : " " + more);
  }
  void UseFakeBrowser(const std::string& more = {}) {
    ::setenv("XQEL_FAKE_BROWSER_ARGS", FakeBrowserArgs(more).c_str(), 1);
  }
  std::string BrowserLog() const { return ReadFile(installation_.Path("browser.log")); }
  static bool QuitBrowser() {
    return platform::PostMessage("xQELBrowser", platform::RegisterWindowMessage("WM_xQELFakeBrowserExit"));
  }
  static bool BrowserWindow() { return platform::WindowExists("xQELBrowser"); }

  // What the quick browser recorded: its pid, then its arguments; empty
  // before it ran.
  std::vector<std::string> BrowserRecord() const {
    std::vector<std::string> lines;
    std::ifstream in(installation_.Path("browser-record.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<TxQELServerMain_Form> form_;
  TxQELLifecycle* life_ = nullptr;
  std::atomic<int> processEnds_{0};
};

}  // namespace xqel::test
