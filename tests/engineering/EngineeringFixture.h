// The sample catalog with the CAD and configurator services registered, the
// CAD tables read from the catalog file (as in the sample installation) and
// a stand-in portal whose user the tests set.
#pragma once

#include "catalog/browse/Register.h"
#include "catalog/features/Register.h"
#include "engineering/Register.h"
#include "framework/Settings.h"
#include "support/HtmlText.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

struct TPortalUser {
  std::string id, role, firstName, lastName, company, country, customerNo;
};

inline TPortalUser& PortalUser() {
  static TPortalUser user;
  return user;
}

inline void StandInPortal(const std::string&, std::string& answer) {
  const TPortalUser& u = PortalUser();
  TxQELApplicationConnection out;
  out.XML_Write_ApplicationTagStart("UserInfo", true);
  out.XML_Write_ApplicationAttribute("FirstName", u.firstName);
  out.XML_Write_ApplicationAttribute("LastName", u.lastName);
  out.XML_Write_ApplicationAttribute("Company", u.company);
  out.XML_Write_ApplicationAttribute("Country", u.country);
  out.XML_Write_ApplicationAttribute("CustomerNo", u.customerNo);
  out.XML_Write_ApplicationTagStart("Roles");
  out.XML_Write_ApplicationUnitWStr("InterpretationOfRoles", u.role);
  out.XML_Write_ApplicationTagStop();
  out.XML_Write_ApplicationTagStop();
  out.XML_Write_ApplicationUnitWStr("PortalUserId", u.id);
  answer = out.XML_Write_AsWideString();
}

class EngineeringServices : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    xqel::AliasSet("CAD", inst_.Path("data/tables/ado/QEL3Run.sqlite"));
    RegisterCatalogFeatureServices();
    RegisterCatalogBrowseServices();
    RegisterEngineeringServices();
    PortalUser() = TPortalUser();
    xqel::RegisterServiceEntry("QEL3DatPortInfoV1", &StandInPortal);
    for (const char* name : {"QEL3DatCADV2", "QEL3WebCadenasV2", "QEL3DatFaceV1", "QEL3WebFaceV1"}) SampleSettings(name);
  }

  // The sample's settings file of a service in this installation.
  void SampleSettings(const std::string& name) {
    inst_.WriteFile("settings/" + name + ".xml",
                    ReadFile(std::string(XQEL_SOURCE_DIR) + "/sample/install/settings/" + name + ".xml"));
    xqel::SettingsCacheClear();
  }
  void Settings(const std::string& name, const std::string& body) {
    inst_.WriteFile("settings/" + name + ".xml", "<xQELSettings>" + body + "</xQELSettings>");
    xqel::SettingsCacheClear();
  }

  // Runs a service; the answer's text is kept in lastText_.
  std::unique_ptr<TxQELApplicationConnection> Run(const std::string& service,
                                                  const std::vector<std::pair<std::string, std::string>>& units,
                                                  const std::string& runtimeMode = "Offline",
                                                  const std::string& language = "ENGB") {
    auto answer = std::make_unique<TxQELApplicationConnection>();
    RunServiceByName(service, Request(units, language, runtimeMode), lastText_);
    answer->TakeAnswer(lastText_);
    return answer;
  }

  std::string lastText_;
};

// The decoded text of an answer element.
inline std::string Decoded(const TxQELApplicationConnection& c, const std::string& path) {
  std::string out;
  DecodeCharReferences(c.XML_Read_Text(path), out);
  return out;
}

}  // namespace xqel::test
