// A private runtime folder, registry and installation per test, so tests
// running in parallel never meet each other's windows, atoms, events, blocks
// or servers; child processes get the same through their environment.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Registry.h"
#include "platform/Runtime.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

class PlatformSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureApplication();
    runtime_ = installation_.Path("run");
    ::mkdir(runtime_.c_str(), 0700);
    platform::SetRuntimeDir(runtime_);
    platform::SetRegistryFolder(installation_.Path("config/xQEL/registry"));
  }
  void TearDown() override {
    platform::RemoveAllObjects();
    platform::SetRuntimeDir("");
    platform::SetRegistryFolder("");
  }

  std::map<std::string, std::string> ChildEnvironment() const {
    return {{"XQEL_RUNTIME_DIR", runtime_},
            {"XQEL_INSTALLATION", installation_.Root()},
            {"XQEL_USER_DIR", installation_.Path("user")},
            {"XDG_CONFIG_HOME", installation_.Path("config")},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"XQEL_NO_DIALOGS", "1"}};
  }

  std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, const std::string& log = "child.log") {
    return std::make_unique<ChildProcess>(args, ChildEnvironment(), installation_.Path(log));
  }

  // Serves this thread's windows while waiting for the child.
  static std::optional<int> WaitServing(ChildProcess& child, int timeoutMs = 30000) {
    return child.Wait(timeoutMs, [] { platform::ProcessMessages(20); });
  }

  TempInstallation installation_;
  std::string runtime_;
};

}  // namespace xqel::test
