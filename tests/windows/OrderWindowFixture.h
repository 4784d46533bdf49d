// The grid windows with the real order dialog, not the stand-in, and no hook
// or browser channel a test set left behind.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/BrowserCall.h"
#include "tests/windows/GridFixture.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/order/OrderDialogService.h"
#include "windows/order/OrderWindows.h"

namespace xqel::test {

class RealOrderDialogFixture : public GridFixture {
 protected:
  void SetUp() override {
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    StartTestApplication();
    GridFixture::SetUp();
    RegisterServiceEntry("xQELLIBUIOrderDialogV1", &xQELLIBUIOrderDialogV1_XML_Execute);
  }
  // A browser that names the catalogue's address for the configurator's
  // view; calls, when given, collects each call as "kind:text".
  static void BrowserNamesTheCatalogue(std::vector<std::string>* calls = nullptr) {
    QEL3Camos::TBrowserChannel channel;
    channel.BrowserWindowExists = [] { return true; };
    channel.Send = [calls](int kind, const std::string& text) -> std::optional<std::string> {
      if (calls) calls->push_back(std::to_string(kind) + ":" + text);
      return std::string("11") + QEL3Camos::kGridPanelSeparator + "12" + QEL3Camos::kGridPanelSeparator +
             "http://127.0.0.1:9/xQEL/xQEL.asp";
    };
    QEL3Camos::SetBrowserChannel(channel);
  }
  void TearDown() override {
    windows::SetOrderDialogShownHook({});
    windows::SetSmallWindowShownHook({});
    QEL3Camos::SetBrowserChannel({});
    GridFixture::TearDown();
  }
};

}  // namespace xqel::test
