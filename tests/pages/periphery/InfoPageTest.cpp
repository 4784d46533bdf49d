/*
 * Checks the parts behind the info page first and then the page itself. The version marking, the
 * file version reader and the connection string parser are called directly with small inputs. The
 * page tests go through the fixture, once for a host without a settings entry and once with a
 * settings file that names this host, and read the resulting units.
 */
#include "pages/periphery/FileVersionInfo.h"
#include "pages/periphery/QEL3WebInfoV1.h"
#include "support/ColourHostStroke.h"
#include "tests/pages/periphery/PeripheryPages.h"

using xqel::test::PeripheryPages;

namespace {

// Flattens the result so that order, version text and flag are compared in one string. The " X" is
// added here for NonStandard; the "*" in the expected texts is already part of Version.
std::string Marked(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& m : xqel::pages::MarkDeviatingVersions(entries))
    out.push_back(m.Name + " " + m.Version + (m.NonStandard ? " X" : ""));
  return xqel::Join(out, ", ");
}

TEST(LibraryVersions, TheMostCommonReleaseIsTheStandard) {
  EXPECT_EQ(Marked({"e;3.1.9.1", "a;3.2.1.5", "b;3.2.1.6", "c;3.2.1.7", "d;3.2.1.8"}),
            "a 3.2.1.5, b 3.2.1.6, c 3.2.1.7, d 3.2.1.8, e 3.1.9.1* X");
  // Equal counts: the release met first in the sorted list wins.
  EXPECT_EQ(Marked({"d;2.0.0.1", "c;2.0.0.2", "b;1.0.0.1", "a;1.0.0.2"}),
            "a 1.0.0.2, b 1.0.0.1, c 2.0.0.2* X, d 2.0.0.1* X");
  EXPECT_EQ(Marked({}), "");
}

TEST(LibraryVersions, ProgramAndLoadedLibrariesHaveVersions) {
  auto files = xqel::pages::LoadedModuleFiles();
  // The first entry is read right below, so an empty list has to end the test here.
  ASSERT_FALSE(files.empty());
  TFileVersionInfo program;
  ASSERT_TRUE(program.LoadFromFile(files[0]));
  // Argument 1 gives all four numbers of the version, argument 0 the first two.
  EXPECT_EQ(program.GetVersionText(1), "1.0.0.0");
  EXPECT_EQ(program.GetVersionText(0), "1.0");
  int libraries = 0;
  // Starts at 1 because entry 0 is the program, checked above. A library without a readable
  // version is passed over; one success is enough.
  for (std::size_t i = 1; i < files.size(); ++i) {
    TFileVersionInfo info;
    if (info.LoadFromFile(files[i])) ++libraries;
  }
  EXPECT_GT(libraries, 0) << "the test links libxml2, sqlite and others";
  TFileVersionInfo none;
  // A version-like ending in the name does not help when the file cannot be read: loading fails
  // and the version text stays empty.
  EXPECT_FALSE(none.LoadFromFile("/no/such/file.so.1.2"));
  EXPECT_EQ(none.GetVersionText(1), "");
}

TEST(OracleSource, TheTextAfterDataSourceUpToTheSemicolon) {
  EXPECT_EQ(xqel::pages::OracleDataSource("Provider=X;Data Source=ORCL;User=a"), "ORCL");
  // Without a closing semicolon the value runs to the end of the string.
  EXPECT_EQ(xqel::pages::OracleDataSource("Data Source=ORCL"), "ORCL");
  EXPECT_EQ(xqel::pages::OracleDataSource("Provider=X"), "");
}

class InfoPage : public PeripheryPages {};

TEST_F(InfoPage, AMachineWithoutAnEntryIsUnspecified) {
  xqel::test::KernelProfile()["sysProfileComment"] = "Demo";
  auto a = Page("QEL3WebInfoV1", {});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SysHostname"), GetHostNameUpper());
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SystemColorName"), "Unspecified");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SystemClass"), "Unknown Release");
  // The second argument is a fallback that shows up if the unit is missing, so expecting "" proves
  // that the unit is present but empty.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SystemColor", "<absent>"), "");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SystemOwner", "<absent>"), "");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ProfileComment"), "Demo");
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("ProfileKeys/ProfileKey").size(), 17u);
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("UserInfo/i").size(), 20u);
  EXPECT_EQ(a->XML_Read_ApplicationDOMNode("UserInfo/i[3]/n").Text(), "allowed for CAD");
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNodes("DLLVersions/DLL").empty());
  EXPECT_NE(lastText_.find("QEL3WebInfoV1\\xQEL.sxt"), std::string::npos);
}

TEST_F(InfoPage, SettingsNameTheSystemDatabasesAndBasketServer) {
  // The entry is written for the machine running the test, so the lookup by host name matches
  // anywhere.
  const std::string host = GetHostNameUpper();
  // Holds near misses beside the right entries: a system called OTHER, and a server also called
  // Shop under P0 with the URL "wrong". The system's Type, "Development", in turn selects the
  // colour entry of that name.
  inst_.WriteFile("settings/QEL3WebInfoV1.xml",
                  "<xQELSettings><Systems><System Name=\"OTHER\" Type=\"Production\"/><System Name=\"" + host +
                      "\" Type=\"Development\" Owner=\"Team\"/></Systems><SystemColors><Color Name=\"Development\" "
                      "HTMLColor=\"#00ff00\" Class=\"Dev\"/></SystemColors><IsFolder>1</IsFolder><Databases>"
                      "<ActiveGroups><Group Name=\"Desktop\"/></ActiveGroups><Groups><Group Name=\"Oracle\"><Database "
                      "ConnectionString=\"Data Source=ORCL;x=y\"/></Group></Groups></Databases>"
                      "<QEL3BasketServerType>Shop</QEL3BasketServerType><PortalSystemType>P1</PortalSystemType>"
                      "<QEL3BasketServers PortalSystemType=\"P0\"><QEL3BasketServer Name=\"Shop\" ServerURL=\"wrong\"/>"
                      "</QEL3BasketServers><QEL3BasketServers PortalSystemType=\"P1\"><QEL3BasketServer Name=\"Shop\" "
                      "ServerURL=\"http://basket\"/></QEL3BasketServers></xQELSettings>");
  xqel::SettingsCacheClear();
  auto a = Page("QEL3WebInfoV1", {});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SystemColorName"), "Development");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SystemColor"), "#00ff00");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SystemClass"), "Dev");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SystemOwner"), "Team");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("IsFolder"), "1");
  // The data source is read from the Oracle group even though only Desktop is listed as active;
  // DataBaseType reports the active group.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("OraDataSource"), "ORCL");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DataBaseType"), "Desktop");
  // Both keys must match: PortalSystemType P1 picks the server list, then the type Shop picks the
  // server within it.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("BasketServerURL"), "http://basket");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("BasketType"), "Shop");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PortalSystemType"), "P1");
}

}  // namespace
