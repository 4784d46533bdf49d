// The sample catalog with the periphery's services registered; the
// configurator run tables lie in the catalog file, as in the sample.
#pragma once

#include "catalog/periphery/Register.h"
#include "tests/catalog/SampleCatalog.h"

namespace xqel::test {

class PeripheryCatalog : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    xqel::AliasSet("CamosRun", inst_.Path("data/tables/ado/QEL3Run.sqlite"));
    RegisterCatalogPeripheryServices();
  }

  // Runs the service and fails the test on an error answer.
  std::unique_ptr<TxQELApplicationConnection> Run(const std::string& service,
                                                  const std::vector<std::pair<std::string, std::string>>& units,
                                                  const std::string& language = "ENGB") {
    auto answer = std::make_unique<TxQELApplicationConnection>();
    Call(service, Request(units, language), *answer);
    EXPECT_FALSE(answer->Get_ErrHas()) << answer->Get_Err().Text;
    return answer;
  }
};

}  // namespace xqel::test
