// A throw-away installation with the kernel and documentation databases made
// from the sample SQL, the kernel registered with the dispatcher, and a clock
// that moves only when told to. Kernel commands go as request documents.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

std::string SourceFile(const std::string& relative);

// A kernel answer.
struct Answer {
  std::unique_ptr<TxQELApplicationConnection> c;
  bool ok = false;
  std::string Unit(const std::string& name) const { return c->XML_Read_ApplicationUnitWStr(name); }
  bool Has(const std::string& name) const { return c->XML_Read_ApplicationUnitExists(name); }
  std::vector<std::string> List(const std::string& name) const { return c->XML_Read_ApplicationUnitWStrL(name); }
  int Code() const { return static_cast<int>(c->XML_Read_ApplicationUnitInt("ProfileErrCode", 99)); }
  int Error() const { return c->Get_Err().Code; }
  std::size_t UnitCount() const { return c->XML_Read_ApplicationUnits().size(); }
};

using Writer = std::function<void(TxQELApplicationConnection&)>;
Writer Lists(std::vector<std::pair<std::string, std::vector<std::string>>> lists);

// A service that calls others, with the session data a request would carry.
class CallerService : public TxQELService {
 public:
  explicit CallerService(const std::string& name = "QEL3WebLoginV1");
  void Execute(TxQELApplicationConnection&) override {}
  void SetSession(const std::string& sessionId, const std::string& profileIds, TxQELServerObject* so = nullptr);
};

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Answer Kernel(const std::string& command, const TxQELNameValues& units = {}, const Writer& more = {},
                TxQELServerObject* so = nullptr);
  // SetSessionID; empty when the login was refused.
  std::string Login(const std::string& username, const std::string& password, TxQELServerObject* so = nullptr);
  std::string UserIdOf(const std::string& username);
  long long Count(const std::string& sql, const Params& params = {});
  void Advance(std::chrono::milliseconds by) { clock->Advance(by); }

  TempInstallation inst;
  TxQELDataConnection kernelDb{"xQELKernel"};
  TxQELDataConnection docDb{"xQELDocAndTest"};
  std::shared_ptr<ManualClock> clock;
};

}  // namespace xqel::test
