// The sample catalog with its full-text engines, the search front services
// registered, and a stand-in kernel that also keeps session variables, so
// that a page's state and last searches survive from one request to the next.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/Globals.h"
#include "framework/RuntimeMode.h"
#include "framework/Settings.h"
#include "search/Register.h"
#include "search/front/Register.h"
#include "tests/catalog/SampleCatalog.h"
#include "tools/ftibuild/CatalogEngine.h"

namespace xqel::test {

// Takes the kernel's place so that saved session variables can be read back by a later request.
// Keys and values are split with the separator the request itself names and paired by position;
// any other request goes on to StandInKernel.
inline void SearchKernel(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  if (c.XML_Read_ApplicationUnitWStr("GlobalServiceRequest") == "SetSessionVarValues") {
    std::string sep = c.XML_Read_ApplicationUnitWStr("SessionVarSeparator");
    auto names = Split(c.XML_Read_ApplicationUnitWStr("SessionVarKeys"), sep);
    auto values = Split(c.XML_Read_ApplicationUnitWStr("SessionVarValues"), sep);
    // Runs over the names, so a missing value is stored as empty and surplus values are dropped:
    // keys a, b, c with values 1, 2 leave c empty.
    for (std::size_t i = 0; i < names.size(); ++i) KernelSession()[names[i]] = i < values.size() ? values[i] : "";
    TxQELApplicationConnection out;
    answer = out.XML_Write_AsWideString();
    return;
  }
  StandInKernel(request, answer);
}

class SearchFront : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterSearchServices();
    RegisterSearchFrontServices();
    xqel::RegisterServiceEntry("QEL3KernelV1", &SearchKernel);
    xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
    // Builds one engine per language from the same database, DE with the german stem and ENGB with
    // the english one.
    for (auto [lng, stem] : {std::pair{"DE", "german"}, std::pair{"ENGB", "english"}})
      ftibuild::BuildCatalogEngine({inst_.Path("data/tables/ado/QEL3Run.sqlite"), lng, stem, lng,
                                    inst_.Path("data/fti")});
  }
  // Frees the query engines and goes back to offline mode before the base class cleans up, so that
  // neither reaches the next test.
  void TearDown() override {
    xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
    xQELRuntimeModus_Set(xqel::kRuntimeOffline);
    SampleCatalog::TearDown();
  }
  void WriteSettings(const std::string& name, const std::string& body) {
    inst_.WriteFile("settings/" + name + ".xml", "<xQELSettings>" + body + "</xQELSettings>");
    // Without this a service could go on working with the settings read before the file was
    // written.
    xqel::SettingsCacheClear();
  }
  // Runs a service; the answer is loaded into a fresh connection.
  static std::unique_ptr<TxQELApplicationConnection> Ask(const std::string& service,
                                                         const std::vector<std::pair<std::string, std::string>>& units,
                                                         const std::string& language = "DE",
                                                         const std::string& mode = "Offline") {
    auto a = std::make_unique<TxQELApplicationConnection>();
    std::string text;
    RunServiceByName(service, Request(units, language, mode), text);
    a->TakeAnswer(text);
    return a;
  }
};

}  // namespace xqel::test
