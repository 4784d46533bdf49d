// A throw-away installation with the kernel, the sample catalog and the
// user's basket, customer-number and price databases made from the sample
// SQL; the kernel, catalog and shop services registered; a clock that moves
// only when told to. Requests go as documents in a session of their own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/browse/Register.h"
#include "catalog/features/Register.h"
#include "catalog/periphery/Register.h"
#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/Data.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

using Units = std::vector<std::pair<std::string, std::string>>;

// One answer of a service.
struct ShopAnswer {
  std::unique_ptr<TxQELApplicationConnection> c;
  std::string Unit(const std::string& name) const { return c->XML_Read_ApplicationUnitWStr(name); }
  bool Bool(const std::string& name) const { return c->XML_Read_ApplicationUnitBoolean(name, false); }
  bool Error() const { return c->Get_ErrHas(); }
};

// An element with attributes, written below the application node.
struct Element {
  std::string name;
  Units attributes;
};

class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Login(const std::string& user, const std::string& password);
  std::string UserIdOf(const std::string& user);
  // Runs a service in the session.
  ShopAnswer Call(const std::string& service, const std::string& session, const Units& units,
                  const std::vector<Element>& elements = {});
  // The same in the runtime mode given (Call runs offline).
  ShopAnswer CallInMode(const std::string& mode, const std::string& service, const std::string& session,
                        const Units& units, const std::vector<Element>& elements = {});
  ShopAnswer Shop(const std::string& session, const std::string& command, const Units& units = {},
                  const std::vector<Element>& elements = {});
  // The rows of a database service's answer: field -> text per row.
  static std::vector<std::map<std::string, std::string>> Rows(const ShopAnswer& a);
  // The basket rows of a basket page's answer (data set PartNos).
  static std::vector<std::map<std::string, std::string>> Positions(const ShopAnswer& a);
  // A page's messages: the image and the text key or ready text.
  static std::vector<std::pair<std::string, std::string>> Messages(const ShopAnswer& a);
  // The catalog services the pages ask: part themes, strokes, nodes (inline:
  // only the tests that call it link those services).
  static void RegisterCatalogPageServices() {
    RegisterCatalogBrowseServices();
    RegisterCatalogFeatureServices();
    RegisterCatalogPeripheryServices();
  }
  // Logs an existing session in as another user, as the login page does.
  void LogInSession(const std::string& session, const std::string& user, const std::string& password);
  // A value of Anna's own profile (profile 11).
  void SetAnnaProfile(const std::string& key, const std::string& value);
  // An AddPartNos element for a part.
  static Element Part(const std::string& partNo, const std::string& quantity, const std::string& shopId,
                      const std::string& custNo = "");
  long long Count(const TxQELDataConnection& db, const std::string& sql, const Params& params = {});

  TempInstallation inst;
  TxQELDataConnection kernelDb{"xQELKernel"};
  TxQELDataConnection baskets{"QEL3UserBaskets"};
  TxQELDataConnection parts{"QEL3UserParts"};
  TxQELDataConnection prices{"QEL3UserPrices"};
  TxQELDataConnection catalog{"QEL3Run"};
  std::shared_ptr<ManualClock> clock;
  // A kernel command's answer (not run when the kernel does not answer).
  static std::unique_ptr<TxQELApplicationConnection> Kernel(const Units& units);
  // The profile chain of each logged-in session, as the front end sets it.
  std::map<std::string, std::string> chains_;
  // The language the requests are sent in.
  std::string language_ = "ENGB";
};

}  // namespace xqel::test
