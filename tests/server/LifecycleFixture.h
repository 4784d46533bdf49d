// The main window joined to its request path and lifecycle inside the test
// process, with a manual clock, the lifecycle peer as browser program and
// the watchdog's end of the process only counted.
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
#include "server/Lifecycle.h"
#include "server/MainWindow.h"
#include "server/RequestPathWiring.h"
#include "tests/server/ServerFixture.h"

namespace xqel::test {

class LifecycleFixture : public ServerFixture {
 protected:
  void TearDown() override {
    form_.reset();
    if (int pid = RecordedBrowserPid(); pid > 0) ::kill(pid, SIGKILL);
    platform::DisarmUserInterfaceGuard();
    SetClock(nullptr);
    ServerFixture::TearDown();
  }

  TxQELServerMain_Form& MakeServer(std::vector<std::string> args = {}) {
    form_ = std::make_unique<TxQELServerMain_Form>(std::move(args));
    auto& path = ConnectRequestPath(*form_);
    life_ = &ConnectLifecycle(*form_, path);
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
  static std::string PeerProgram() { return XQEL_LIFECYCLE_PEER; }
  static std::string HelperProgram() { return XQEL_LIFECYCLE_HELPER; }
  static std::string BrowserSetting(const std::string& program = PeerProgram()) {
    return "<BrowserProgram>" + program + "</BrowserProgram>";
  }
  void BrowserMode(const std::string& mode) { installation_.WriteFile("browser-mode.txt", mode); }
  // The browser's record: its pid, then its arguments; empty before it ran.
  std::vector<std::string> BrowserRecord() const {
    std::vector<std::string> lines;
    std::ifstream in(installation_.Path("browser-record.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int RecordedBrowserPid() const {
    auto r = BrowserRecord();
    return r.empty() ? 0 : std::stoi(r[0]);
  }
  static bool QuitBrowser() {
    return platform::PostMessage("xQELBrowser", platform::RegisterWindowMessage("WM_Test_BrowserQuit"));
  }
  static bool BrowserWindow() { return platform::WindowExists("xQELBrowser"); }

  std::unique_ptr<TxQELServerMain_Form> form_;
  TxQELLifecycle* life_ = nullptr;
  std::atomic<int> processEnds_{0};
};

}  // namespace xqel::test
