// The sample installation served over real HTTP on 127.0.0.1 with the
// kernel, catalogue and sizing services: the fixture of the sizing tests
// that send a browser's requests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "catalog/Register.h"
#include "framework/Data.h"
#include "framework/ProcessFlags.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "kernel/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "sizing/Register.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

class SizingHttpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CopySampleInstallation(inst_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    // The sizing's logic file lies beside the program.
    inst_.WriteFile("DimvaloLogic.xQEL", ReadFile(std::string(std::getenv("XQEL_SAMPLE_DIR")) + "/DimvaloLogic.xQEL"));
    AliasClear();
    SettingsCacheClear();
    xQELProcessFlags_Reset();
    xQELSessionSwitches_Reset();
    RegisterKernelServices();
    RegisterCatalogServices();
    RegisterSizingServices();
    InstallDispatcher();
    listener_ = std::make_unique<InProcessListener>();
  }
  void TearDown() override {
    if (!listener_) return;
    listener_.reset();
    RemoveDispatcher();
    xQELADODisconnectThread();
    AliasClear();
  }

  TempInstallation inst_;
  std::unique_ptr<InProcessListener> listener_;
};

}  // namespace xqel::test
