#include "tests/pages/periphery/PeripheryPages.h"

using xqel::test::PeripheryPages;

namespace {

class GwtApp : public PeripheryPages {};

TEST_F(GwtApp, HostPageAnswersInOrderAndEchoesTheRequest) {
  xqel::test::KernelProfile()["sysDecimalSeparator"] = ",";
  xqel::test::KernelProfile()["cmsLocale"] = "de_DE";
  xqel::test::KernelProfile()["cmsCulture"] = "de-DE";
  auto a = Page("QEL3WebGwtAppV2", {{"app", "calc"}, {"Environment", "PROD"}, {"dr", "x"}});
  std::vector<std::string> names;
  for (const auto& [n, v] : a->XML_Read_ApplicationUnits()) names.push_back(n);
  EXPECT_EQ(xqel::Join(names, ","),
            "app,title,useTemplate,FullScreenId,DecimalSeperator,ThousandSeparator,ShowBasketLink,ShowDeliveryInfo,"
            "xQEL_rmq,UnitsUseUsInsteadOfSi,AlternateLanguage,CMSLocale,environment,AddToBasketWrapperOnlineURL,"
            "htmlLangAttribute,ps");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DecimalSeperator"), ",");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ShowBasketLink"), "TRUE");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("xQEL_rmq"), "true");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("environment"), "prod");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("htmlLangAttribute"), "de");
  std::vector<std::string> echoed;
  for (const auto& p : a->XML_Read_ApplicationDOMNodes("ps/p"))
    echoed.push_back(p.Child("n").Text() + "=" + p.Child("v").Text());
  EXPECT_EQ(echoed, (std::vector<std::string>{"app=calc", "Environment=PROD", "dr=x"}));
  EXPECT_EQ(lastText_.find("Template="), std::string::npos) << "no template for dr=x";
}

TEST_F(GwtApp, NoDecorationTemplateAndSettingsInUpperCase) {
  inst_.WriteFile("settings/QEL3WebGwtAppV2.xml", "<xQELSettings><ShowBasketLink>yes</ShowBasketLink></xQELSettings>");
  xqel::SettingsCacheClear();
  auto a = Page("QEL3WebGwtAppV2", {{"dr", "false"}});
  EXPECT_NE(lastText_.find("QEL3WebGwtAppV2\\xQELnoDR.sxt"), std::string::npos);
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ShowBasketLink"), "YES");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ShowDeliveryInfo"), "TRUE");
}

}  // namespace
