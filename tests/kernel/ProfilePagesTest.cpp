// The profile settings page, the profile texts page and the portal login
// page against the real kernel and the sample catalog's translator.
#include "framework/Text.h"
#include "kernel/portal/QEL3WebPortLoginV1.h"
#include "tests/kernel/PortalFixture.h"

namespace xqel::test {
namespace {

using ProfilePagesTest = PortalTest;

TEST_F(ProfilePagesTest, SettingsPageShowsAndStoresOnlyThePostedKeys) {
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'cadEMail', 'cad@example.com')");
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'shpBillingCustomerNo', '100')");
  PageAnswer a = Call("QEL3WebProfileSettingsV1", {});
  EXPECT_EQ(a.Unit("cadEMail"), "cad@example.com");
  EXPECT_EQ(a.Text("count(ThousandSeparators/Item)"), "4");
  EXPECT_EQ(a.Text("ThousandSeparators/Item[@Name=' ']/@Value"), "\xC2\xA0");
  EXPECT_EQ(a.Text("UnitsUseUsInsteadOfSi/Item[@Value='1']/@Name"), "US units (in, psi, lbf)");
  EXPECT_EQ(a.Text("count(CountryLanguageSelectionList/Item)"), "2");
  EXPECT_FALSE(a.Has("SettingsAreDirty"));
  EXPECT_EQ(a.Unit("ShowBasketLink"), "TRUE");
  EXPECT_NE(a.Translation("~SearchInCatalogue"), "");

  std::string shop = "17";
  Kernel("SetSessionVarValues", {{"SessionID", session}, {"SessionVarKeys", "shpActualShopID"},
                                 {"SessionVarValues", shop}});
  a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"sysThousandSeparator", "\xC2\xA0"},
                                        {"shpBillingCustomerNo", "200"}, {"showRestartMsg", "true"}});
  EXPECT_EQ(a.Unit("SettingsAreDirty"), "-1");
  EXPECT_EQ(a.Unit("showRestartMsg"), "true");
  EXPECT_EQ(ProfileValueOf("Anna", "shpBillingCustomerNo"), "200");
  EXPECT_EQ(ProfileValueOf("Anna", "sysThousandSeparator"), "\xC2\xA0");
  EXPECT_EQ(ProfileValueOf("Anna", "cadEMail"), "cad@example.com");
  EXPECT_EQ(a.Unit("cadEMail"), "cad@example.com");
  Answer v = Kernel("GetSessionVarValues", {{"SessionID", session}, {"SessionVarKeys", "shpActualShopID"}});
  EXPECT_EQ(v.Unit("SessionVarValues"), "17");
  // The values stay in the profile for the next visit.
  a = Call("QEL3WebProfileSettingsV1", {});
  EXPECT_EQ(a.Unit("shpBillingCustomerNo"), "200");
}

TEST_F(ProfilePagesTest, SettingsPageSwitchesCountryAndLanguage) {
  // A registered user's chain holds a country and language profile; an
  // individual user keeps the choice.
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='11;8;0' WHERE USERNAME_='Anna'");
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'sysUserIsIndividual', '1')");
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  Session("Anna", "anna");
  PageAnswer a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"txtCountryLang", "Deutschland (Deutsch)"}});
  EXPECT_EQ(a.Unit("txtCountryLang"), "Deutschland (Deutsch)");
  EXPECT_EQ(a.Translation("~Save"), "Speichern");
  Answer s = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
  EXPECT_EQ(s.Unit("ProfileIDs"), "11;7;0");
  EXPECT_EQ(s.Unit("Language"), "DE");
  a = Call("QEL3WebShowProfileTxtV1", {{"option", "termsandconds"}});
  EXPECT_EQ(a.Translation("~Text"), "Allgemeine Geschäftsbedingungen");
  EXPECT_NE(a.Unit("Text").find("Geschäftsbedingungen"), std::string::npos);
}

TEST_F(ProfilePagesTest, TextsPageTitles) {
  PageAnswer a = Call("QEL3WebShowProfileTxtV1", {{"option", "termsandconds"}});
  EXPECT_EQ(a.Translation("~Text"), "Terms and conditions");
  EXPECT_NE(a.Unit("Text").find("terms"), std::string::npos);
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'txtGroupMemo', :p1)",
          {std::string("\n  \nTeam Blue:\nSecond line")});
  a = Call("QEL3WebShowProfileTxtV1", {{"option", "grouptxt"}});
  EXPECT_EQ(a.Translation("~Text"), "Team Blue");
  a = Call("QEL3WebShowProfileTxtV1", {{"option", "other"}});
  EXPECT_EQ(a.Unit("Text"), "");
  EXPECT_EQ(a.Translation("~Text"), "");
}

TEST(PortalLoginPage, Placeholders) {
  using xqel::portal::ResolvePlaceholder;
  EXPECT_EQ(ResolvePlaceholder("pre~*~passWord~#~post", "r", "u", "secret", "e"), "secret");
  EXPECT_EQ(ResolvePlaceholder("~*~redirectURL~#~", "r", "u", "p", "e"), "r");
  EXPECT_EQ(ResolvePlaceholder("~*~nothing~#~", "r", "u", "p", "e"), "");
  EXPECT_EQ(ResolvePlaceholder("plain", "r", "u", "p", "e"), "plain");
  EXPECT_EQ(xqel::portal::RmqPortalLanguage("DEDE"), "de-de");
  EXPECT_EQ(xqel::portal::RmqPortalLanguage("de"), "de");
}

TEST_F(ProfilePagesTest, PortalLoginPageAnswersTheFormParametersAndAddresses) {
  WriteSettings("QEL3WebPortLoginV1",
                "<PortalLogin_ExternalLoginURL>https://portal.test/login</PortalLogin_ExternalLoginURL>"
                "<PortalLogin_Parameters0><n>redirectURL</n><v>~*~redirectURL~#~</v></PortalLogin_Parameters0>"
                "<PortalLogin_Parameters1><n>l_user</n><v>~*~userName~#~</v></PortalLogin_Parameters1>"
                "<PortalLogin_Parameters2><n>j_password</n><v>x~*~passWord~#~y</v></PortalLogin_Parameters2>"
                "<QEL3PortalServerType>live</QEL3PortalServerType><PortalSystemType>S</PortalSystemType>"
                "<QEL3PortalRegisterURLs><QEL3PortalRegisterURL Name=\"test\">t</QEL3PortalRegisterURL>"
                "<QEL3PortalRegisterURL Name=\"live\">https://portal.test/register?a=1&amp;b=2</QEL3PortalRegisterURL>"
                "</QEL3PortalRegisterURLs><QEL3RmqPortalRegisterURLs PortalSystemType=\"S\">"
                "<QEL3ReturnURL Name=\"live\">https://portal.test/back</QEL3ReturnURL></QEL3RmqPortalRegisterURLs>");
  PageAnswer a = Call("QEL3WebPortLoginV1", {{"loginusername", "max"}, {"loginpassword", "pw"}, {"Id", "7"},
                                             {"ShowRegisterButton", "1"}});
  EXPECT_EQ(a.Text("count(PortalLogin_Parameters/nv)"), "3");
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[1]/v"),
            "~*~locationPathname~#~?xR=QEL3WebPortLoginV1&xS=" + session + "&ReturningFromLogin=X&Id=7&ShowRegisterButton=1");
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[2]/v"), "max");
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[2]/p"), "IsUsername");
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[3]/v"), "pw");
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[3]/p"), "IsPassword");
  EXPECT_EQ(a.Text("LoginStep"), "0");
  EXPECT_EQ(a.Text("LoginURL"), "https://portal.test/login");
  EXPECT_EQ(a.Text("PortalURLs/Register"), "https://portal.test/register?a=1&#x26;b=2");
  EXPECT_EQ(a.Text("RmqPortalURLs/ReturnURL"), "https://portal.test/back");
  EXPECT_EQ(a.Text("RmqPortal/RmqPortalLanguage"), "en-gb");
  EXPECT_EQ(a.Text("xQELInfo/Language"), "ENGB");
  EXPECT_EQ(a.Translation("~Login_Title"), "Log in");

  a = Call("QEL3WebPortLoginV1", {{"ReturningFromLogin", "X"}});
  EXPECT_EQ(a.Text("LoginStep"), "1");
  EXPECT_EQ(a.Text("LoginURL"), "");
  WriteSettings("QEL3WebPortLoginV1", "");
  a = Call("QEL3WebPortLoginV1", {{"DoReload", "1"}});
  EXPECT_EQ(a.Text("count(PortalLogin_Parameters/*)"), "0");
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebPortLoginV1\\Reload.sxt");
}

}  // namespace
}  // namespace xqel::test
