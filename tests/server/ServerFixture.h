// A throw-away installation in its own sandbox with a trace file and the
// messages shown, for tests of the server's start in this process and in
// real server processes.
#pragma once

#include <string>
#include <vector>

#include "framework/Folders.h"
#include "framework/Settings.h"
#include "framework/Trace.h"
#include "platform/MessageBox.h"
#include "server/startup/MessageTable.h"
#include "tests/support/PlatformSandbox.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

struct ShownMessage {
  std::string caption;
  std::string text;
};

class ServerFixture : public PlatformSandbox {
 protected:
  void SetUp() override {
    PlatformSandbox::SetUp();
    TraceSetFile(installation_.Path("trace.log"));
    platform::SetMessageObserver([this](const std::string& c, const std::string& t) { shown_.push_back({c, t}); });
  }
  void TearDown() override {
    platform::SetMessageObserver({});
    TraceSetFile("");
    PlatformSandbox::TearDown();
    SettingsCacheClear();
  }

  // A settings file and the sample installation's message tables.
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
  // The login service's credential mails go to a mail server on 127.0.0.1
  // at port, without TLS (the installation's settings file rewritten).
  void UseMailServer(int port) {
    std::string settings = ReadFile(installation_.Path("settings/QEL3DatLoginV1.xml"));
    auto set = [&settings](const std::string& key, const std::string& value) {
      const std::size_t open = settings.find("<" + key + ">"), close = settings.find("</" + key + ">");
      if (open == std::string::npos || close == std::string::npos) return;
      settings.replace(open + key.size() + 2, close - open - key.size() - 2, value);
    };
    set("SMTP_Host", "127.0.0.1");
    set("SMTP_Port", std::to_string(port));
    set("SMTP_Security", "None");
    installation_.WriteFile("settings/QEL3DatLoginV1.xml", settings);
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

  std::vector<ShownMessage> shown_;
};

}  // namespace xqel::test
