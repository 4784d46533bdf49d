/*
 * Answers a page request by passing its units on to the grid window service and writing the
 * outcome back as units for the page's template. Execute first sets the template, then makes the
 * call, and only afterwards writes GridShown and the page texts, since the result of the call
 * decides them. An error of the called service does not fail the page; it becomes content of it.
 */
#include "windows/grid/DirectSearchPage.h"

#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogSession.h"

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
  // the page says whether the window opened, or why not.
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebDirectSearchV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    TxQELNameValues units;
    for (const auto& [name, value] : c.XML_Read_ApplicationUnits())
      if (!xqel::IEquals(name, "UserMode")) units.emplace_back(name, value);
    units.emplace_back("UserMode", "2");
    units.emplace_back("ShowDialog", "-1");
    TxQELError error;
    SendXMLTo("xQELLIBUIGridV1", &error, units);
    // The code and text units exist only after a failure, while GridShown is written in both
    // cases, so a template can branch on GridShown alone.
    if (error.Has()) {
      c.XML_Write_ApplicationUnitWStr("GridErrorCode", std::to_string(error.Code));
      c.XML_Write_ApplicationUnitWStr("GridError", error.Text);
    }
    c.XML_Write_ApplicationUnitWStr("GridShown", error.Has() ? "0" : "1");
    xqel::catalog::WritePageTexts(*this, c, "~DirectSearch;~DirectSearchShown;~DirectSearchNotShown");
  }
};

}  // namespace

void QEL3WebDirectSearchV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebDirectSearchV1Service>("QEL3WebDirectSearchV1", request, answer);
}
