#include "pages/periphery/QEL3WebGwtAppV2.h"

#include "framework/Service.h"
#include "framework/Text.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"

namespace {

class TQEL3WebGwtAppV2DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebGwtAppV2DataModule() : TxQELCustomDataModule("QEL3WebGwtAppV2") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
  }
};

class TQEL3WebGwtAppV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebGwtAppV2DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    const auto& settings = DataModule().xQELFile;
    const std::string app = c.XML_Read_ApplicationUnitWStr("app");
    const std::string title = c.XML_Read_ApplicationUnitWStr("title");
    const std::string rmq = c.XML_Read_ApplicationUnitWStr("rmq", "true");
    const std::string fullScreenId = c.XML_Read_ApplicationUnitWStr("FullScreenId");
    const std::string useTemplate = c.XML_Read_ApplicationUnitWStr("useTemplate");
    const std::string dr = c.XML_Read_ApplicationUnitWStr("dr");
    const std::string environment = c.XML_Read_ApplicationUnitWStr("Environment");

    const char* sep = "@;@;";
    int error = 0;
    std::string values;
    QEL3Utils::GetProfileValues(this, error,
                                "sysDecimalSeparator@;@;sysThousandSeparator@;@;sysAlternateLanguage@;@;cmsLocale@;@;"
                                "sysUnitsUseUsInsteadOfSi",
                                "@;@;@;@;@;@;@;@;", sep, values);
    std::vector<std::string> profile = xqel::Split(values, sep);
    profile.resize(5);
    // A pair the settings page would refuse reads as the language's.
    if (!NumberMarksAccepted(profile[1], profile[0])) {
      const TNumberMarks marks = LanguageNumberMarks(c.Get_xQELLanguage());
      profile[0] = marks.Decimal;
      profile[1] = marks.Thousand;
    }

    if (xqel::IEquals(dr, "FALSE")) c.Set_xQELHTMLTransformer("QEL3WebGwtAppV2\\xQELnoDR.sxt");

    c.XML_Write_ApplicationUnitWStr("app", app);
    c.XML_Write_ApplicationUnitWStr("title", title);
    c.XML_Write_ApplicationUnitWStr("useTemplate", useTemplate);
    c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
    c.XML_Write_ApplicationUnitWStr("DecimalSeperator", profile[0]);
    c.XML_Write_ApplicationUnitWStr("ThousandSeparator", profile[1]);
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", xqel::Utf8Upper(settings.ReadSimple("ShowBasketLink", "TRUE")));
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo", xqel::Utf8Upper(settings.ReadSimple("ShowDeliveryInfo", "TRUE")));
    c.XML_Write_ApplicationUnitWStr("xQEL_rmq", rmq);
    c.XML_Write_ApplicationUnitWStr("UnitsUseUsInsteadOfSi", profile[4]);
    c.XML_Write_ApplicationUnitWStr("AlternateLanguage", profile[2]);
    c.XML_Write_ApplicationUnitWStr("CMSLocale", profile[3]);
    c.XML_Write_ApplicationUnitWStr("environment", xqel::Utf8Lower(environment));
    c.XML_Write_ApplicationUnitWStr("AddToBasketWrapperOnlineURL", settings.ReadSimple("AddToBasketWrapperOnlineURL"));
    QEL3Utils::WriteHtmlLangAttribute(this, c);

    // Every parameter of the request, in request order.
    const auto parameters = c.XML_Read_ApplicationUnits();
    if (!parameters.empty()) {
      c.XML_Write_TagStart("ps");
      for (const auto& [name, value] : parameters) {
        c.XML_Write_TagStart("p");
        c.XML_Write_TagStart("n");
        c.XML_Write_Data(name);
        c.XML_Write_TagStop();
        c.XML_Write_TagStart("v");
        c.XML_Write_Data(value);
        c.XML_Write_TagStop();
        c.XML_Write_TagStop();
      }
      c.XML_Write_TagStop();
    }
  }

};

}  // namespace

void QEL3WebGwtAppV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebGwtAppV2Service>("QEL3WebGwtAppV2", request, answer);
}
