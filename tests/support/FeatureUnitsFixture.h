// Tests that reach the feature-units table through the fake database
// service: the fakes serve the whole suite, and each test starts with an
// empty cache, cleared counters and the rows it names.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/Globals.h"
#include "server/dispatch/Dispatcher.h"
#include "support/FeatureUnits.h"
#include "tests/support/FakeServices.h"

namespace xqel::test {

class FeatureUnitsFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xqel::RegisterServiceEntry("QEL3DBFeatureUnitsV1", &FakeFeatureUnitsEntry);
    xqel::RegisterServiceEntry("QEL3KernelV1", &FakeKernelEntry);
    xqel::InstallDispatcher();
  }
  static void TearDownTestSuite() {
    xqel::RemoveDispatcher();
    xqel::ObjectsFree(kFeatureUnitsObjectName);
  }
  void UseRows(std::vector<FeatureUnitRow> rows) {
    xqel::ObjectsFree(kFeatureUnitsObjectName);
    FeatureUnitRows() = std::move(rows);
    ProfileValues().clear();
    ProfileReads() = 0;
    FeatureUnitLoads() = 0;
  }
  Caller caller_;
};

}  // namespace xqel::test
