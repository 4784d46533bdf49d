// A throw-away installation with its own runtime folder, registry and trace
// file, for tests of the server's start in this process and in real
// server processes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Folders.h"
#include "framework/Settings.h"
#include "framework/Trace.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Runtime.h"
#include "server/MessageTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

struct ShownMessage {
  std::string caption;
  std::string text;
};

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureApplication();
    runtime_ = installation_.Path("run");
    ::mkdir(runtime_.c_str(), 0700);
    platform::SetRuntimeDir(runtime_);
    platform::SetRegistryFolder(installation_.Path("config/xQEL/registry"));
    TraceSetFile(installation_.Path("trace.log"));
    platform::SetMessageObserver([this](const std::string& c, const std::string& t) { shown_.push_back({c, t}); });
  }
  void TearDown() override {
    platform::SetMessageObserver({});
    TraceSetFile("");
    platform::RemoveAllObjects();
    platform::SetRuntimeDir("");
    platform::SetRegistryFolder("");
    SettingsCacheClear();
  }

  // The sample installation's message tables and a settings file.
  void WriteInstallation(const std::string& settingsBody, bool tables = true) {
    installation_.WriteFile("settings/xQELServer.xml", "<xQELSettings>" + settingsBody + "</xQELSettings>");
    if (tables) {
      for (const char* lang : {"DE", "EN"}) {
        std::string name = std::string("texte_") + lang + ".xml";
        installation_.WriteFile("data/tables/" + name,
                                ReadFile(std::string(XQEL_SOURCE_DIR) + "/sample/install/data/tables/" + name));
      }
    }
    SettingsCacheClear();
  }
  static std::string TablesSetting() {
    return "<Tables-Directories><Tables-Directory>data/tables</Tables-Directory></Tables-Directories>";
  }
  // The text of a key in the sample installation's table of a language.
  static std::string Table(const std::string& lang, const std::string& key) {
    auto t = TxQELMessageTable::Load(std::string(XQEL_SOURCE_DIR) + "/sample/install/data/tables", lang);
    return t ? t->Text(key) : key;
  }

  std::string TraceText() const {
    TraceFlush();
    return ReadFile(installation_.Path("trace.log"));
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

  TempInstallation installation_;
  std::string runtime_;
  std::vector<ShownMessage> shown_;
};

}  // namespace xqel::test
