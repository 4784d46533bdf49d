#include "windows/grid/DirectSearchPage.h"

#include "framework/Service.h"
#include "framework/Text.h"

namespace {

class TQEL3WebDirectSearchV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebDirectSearchV1DataModule() : TxQELCustomDataModule("QEL3WebDirectSearchV1") {
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebDirectSearchV1\\xQEL.sxt";
    xQELAdministration.RunExclusive = reNotExclusive;
  }
};

class TQEL3WebDirectSearchV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebDirectSearchV1DataModule>();
  }

  // The request's units go on to the grid window as its direct-search call;
  // the page's own answer stays as it is.
  void Execute(TxQELApplicationConnection& c) override {
    TxQELNameValues units;
    for (const auto& [name, value] : c.XML_Read_ApplicationUnits())
      if (!xqel::IEquals(name, "UserMode")) units.emplace_back(name, value);
    units.emplace_back("UserMode", "2");
    units.emplace_back("ShowDialog", "-1");
    SendXMLTo("xQELLIBUIGridV1", nullptr, units);
  }
};

}  // namespace

void QEL3WebDirectSearchV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebDirectSearchV1Service>("QEL3WebDirectSearchV1", request, answer);
}
