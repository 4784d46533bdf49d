// The grid windows with the real order dialog, not the stand-in, and no hook
// or browser channel a test set left behind.
#pragma once

#include <cstdlib>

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
  void TearDown() override {
    windows::SetOrderDialogShownHook({});
    windows::SetSmallWindowShownHook({});
    QEL3Camos::SetBrowserChannel({});
    GridFixture::TearDown();
  }
};

}  // namespace xqel::test
