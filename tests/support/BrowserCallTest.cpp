// The support library's side of the browser calls: the silent input block,
// the configurator parameters and profile values, the once-per-process
// table location, and the call without a channel.
#include "support/BrowserCall.h"

#include <gtest/gtest.h>

#include "framework/ApplicationConnection.h"
#include "framework/Document.h"
#include "framework/Globals.h"
#include "framework/Process.h"
#include "framework/RuntimeMode.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Xml.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/support/TestSupport.h"

namespace {

using xqel::test::TempInstallation;

// The block is a little-endian 32-bit process number, two little-endian 32-bit lengths counted in
// characters, then both texts as UTF-16LE without terminators. For "A" and "BC" that is 12 header
// bytes + 2 + 4 = 18.
TEST(BrowserCall, SilentInputBlockLayout) {
  std::string block = QEL3Camos::SilentInputBlock(0x01020304, "A", "BC");
  ASSERT_EQ(block.size(), 18u);
  // The explicit length 18 is needed because the literal contains zero bytes; without it the
  // string would end after the fifth byte.
  EXPECT_EQ(block, std::string("\x04\x03\x02\x01\x01\0\0\0\x02\0\0\0A\0B\0C\0", 18));
  std::uint32_t pid = 0;
  std::string t1, t2;
  ASSERT_TRUE(QEL3Camos::ReadSilentInputBlock(block, pid, t1, t2));
  EXPECT_EQ(pid, 0x01020304u);
  EXPECT_EQ(t1, "A");
  EXPECT_EQ(t2, "BC");
  // Characters are UTF-16 code units: "Ø" is one, an emoji two.
  EXPECT_EQ(QEL3Camos::SilentInputBlock(1, "\xC3\x98", "\xF0\x9F\x98\x80").size(), 12u + 2 + 4);
  // With 17 bytes the lengths in the header promise one byte more than is there, and "short" does
  // not even fill the 12-byte header. Both must be refused rather than read partially.
  EXPECT_FALSE(QEL3Camos::ReadSilentInputBlock(block.substr(0, 17), pid, t1, t2));
  EXPECT_FALSE(QEL3Camos::ReadSilentInputBlock("short", pid, t1, t2));
}

// Builds the profile document the tests feed in. clientKeys from 0 to 6 writes that many of the
// named keys, each with its index as value; 7 or more also adds confEnableSegmentation with
// confValue. With country false the Country attribute is left out entirely, not written empty.
std::string ProfileInfo(bool country, int clientKeys, const std::string& confValue = "1") {
  std::string keys;
  const char* names[] = {"CustNoReadOnly", "PricesReadOnly", "ShowBasketLink", "ShowDeliveryInfo", "WithCustPartNo",
                         "WithEncryptedPrice"};
  for (int i = 0; i < clientKeys && i < 6; ++i)
    keys += std::string("<xqelckey Name=\"") + names[i] + "\" Value=\"" + std::to_string(i) + "\"/>";
  if (clientKeys > 6) keys += "<profilekey Name=\"confEnableSegmentation\" Value=\"" + confValue + "\"/>";
  return std::string("<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:Header SessionID=\"S1\" "
                     "Language=\"DEDE\"") +
         (country ? " Country=\"DE\"" : "") +
         "/><xQEL:ApplicationParameter><xQELDocument>"
         "<profilekey Name=\"sysPartNoGroupID\" Value=\"G\"/><profilekey Name=\"sysPartNoPriorityID\" Value=\"P\"/>"
         "<profilekey Name=\"sysPartNoSubsetID\" Value=\"\"/>" +
         keys + "</xQELDocument></xQEL:ApplicationParameter></xQEL:Document>";
}

TEST(BrowserCall, ConfiguratorProfileValues) {
  // Header values come first, then the three sysPartNo keys, then the seven client keys, each
  // closed by a semicolon. The empty subset value keeps its place, which gives the ";;" after P.
  EXPECT_EQ(QEL3Camos::BuildCamosProfilValues(ProfileInfo(true, 7)), "S1;DEDE;DE;G;P;;0;1;2;3;4;5;1;");
  // One missing header value empties the whole result; there is no partial list.
  EXPECT_EQ(QEL3Camos::BuildCamosProfilValues(ProfileInfo(false, 7)), "");
  // The client keys count only as a complete set: with six of seven present, none of the six
  // values appears.
  EXPECT_EQ(QEL3Camos::BuildCamosProfilValues(ProfileInfo(true, 6)), "S1;DEDE;DE;G;P;;");
  EXPECT_EQ(QEL3Camos::BuildCamosProfilValues("not xml"), "");
  // Values written as elements right below the root count as well.
  EXPECT_EQ(QEL3Camos::BuildCamosProfilValues(
                "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:SessionID Value=\"E\"/>"
                "<xQEL:Language Value=\"L\"/><xQEL:Country Value=\"C\"/><xQEL:ApplicationParameter><xQELDocument>"
                "<profilekey Name=\"sysPartNoGroupID\" Value=\"1\"/><profilekey Name=\"sysPartNoPriorityID\" Value=\"2\"/>"
                "<profilekey Name=\"sysPartNoSubsetID\" Value=\"3\"/></xQELDocument></xQEL:ApplicationParameter>"
                "</xQEL:Document>"),
            "E;L;C;1;2;3;");
}

class CamosParametersTest : public ::testing::Test {
 protected:
  // The parameters are kept as a shared object beyond a single call, so they are freed here;
  // otherwise the next test would see values from this test's installation. The runtime mode is
  // process-wide too and goes back to offline.
  void TearDown() override {
    xqel::ObjectsFree("CamosParameters");
    xQELRuntimeModus_Set(xqel::kRuntimeOffline);
  }
  // Returns the written units as name and Value pairs in document order, so that tests can check
  // positions as well as values.
  std::vector<std::pair<std::string, std::string>> Written(const std::string& answer) {
    TxQELApplicationConnection c;
    c.XML_Write_DocumentStart();
    QEL3Camos::WriteCamosParameters(nullptr, c, answer);
    std::vector<std::pair<std::string, std::string>> units;
    for (const auto& n : c.OutputApplicationNode().Children()) units.emplace_back(n.Name(), n.Attr("Value"));
    return units;
  }
  // Gives the first match. "(none)" tells a unit that was not written from one written with an
  // empty value.
  static std::string Value(const std::vector<std::pair<std::string, std::string>>& units, const std::string& name) {
    for (const auto& [n, v] : units)
      if (n == name) return v;
    return "(none)";
  }
  TempInstallation inst;
};

TEST_F(CamosParametersTest, ReadOnceFromSettingsAndInstallationFiles) {
  // Connection type 2 selects the Param2 entries, so the Param0_Data entry must be ignored and
  // DataConnection stays empty.
  inst.WriteFile("settings/QEL3Applications.xml",
                 "<xQELSettings><xQELActiveXConfigurator-DataConnection-Type>2</xQELActiveXConfigurator-DataConnection-Type>"
                 "<xQELActiveXConfigurator-DataConnection-Param2_GlobalData>%DATADIR%/g.mdb"
                 "</xQELActiveXConfigurator-DataConnection-Param2_GlobalData>"
                 "<xQELActiveXConfigurator-DataConnection-Param0_Data>wrong type</xQELActiveXConfigurator-DataConnection-Param0_Data>"
                 "<QEL3MISURLsType>test</QEL3MISURLsType><QEL3MISURLs>"
                 "<QEL3MISURL Name=\"live\">https://mis.example/live</QEL3MISURL>"
                 "<QEL3MISURL Name=\"test\">https://mis.example/test</QEL3MISURL></QEL3MISURLs></xQELSettings>");
  inst.WriteFile("settings/xQELFramework.xml",
                 "<xQELSettings><xQELActiveXConfigurator>1</xQELActiveXConfigurator>"
                 "<xQELActiveXConfigurator_BxhTrace>3</xQELActiveXConfigurator_BxhTrace></xQELSettings>");
  // The blanks and line end around the version are trimmed and the dots become commas: "7,1,2,30".
  inst.WriteFile("www/camosActiveX/version.txt", " 7.1.2.30 \r\n");
  inst.WriteFile("www/camosActiveX/camosWinClientCon0001.ocx", "");
  inst.WriteFile("www/camosActiveX/camosWinClientCon0002.OCX", "");
  inst.WriteFile("www/camosActiveX/camosWinClientCon01.ocx", "");
  // A library with its fixed version record: 4.5.6.7.
  inst.WriteFile("www/xQELCamosActiveX.dll", std::string("MZ....\xBD\x04\xEF\xFE\0\0\1\0\x05\0\x04\0\x07\0\x06\0", 22));
  xqel::SettingsCacheClear();
  auto p = QEL3Camos::CamosParameters();
  // The second call must return the same object, not a freshly read one.
  EXPECT_EQ(p, QEL3Camos::CamosParameters());
  EXPECT_EQ(p->GlobalDataConnection, inst.Root() + "/data/g.mdb");
  EXPECT_EQ(p->DataConnection, "");
  EXPECT_EQ(p->ClientControlVersion, "7,1,2,30");
  EXPECT_EQ(p->MaxCOMClones, 1);
  EXPECT_EQ(p->MaxCABClones, -1);
  // After the signature and structure version, the record holds the 16-bit words 5, 4, 7, 6. Each
  // 32-bit half stores its low word first, so the version reads 4,5,6,7.
  EXPECT_EQ(p->ActiveXVersion, "4,5,6,7");
  EXPECT_EQ(p->RunnerDirectory, inst.Root() + "/camosActiveX");

  auto units = Written(ProfileInfo(true, 6));
  EXPECT_EQ(units.front(), (std::pair<std::string, std::string>{"xQELActiveXConfigurator", "1"}));
  // QEL3MISURLsType is "test", which picks the URL of that name and not the first one listed.
  EXPECT_EQ(Value(units, "xQELCamosActiveXMIS_URL"), "https://mis.example/test");
  EXPECT_EQ(Value(units, "xQELCamosActiveXTrace"), "3");
  EXPECT_EQ(Value(units, "camosWinClientControlMaxCABClones"), "-1");
  EXPECT_EQ(Value(units, "ProfilValues"), "S1;DEDE;DE;G;P;;");
  EXPECT_EQ(units.back().first, "ProfilValues");
  EXPECT_EQ(units[units.size() - 2].first, "dpi");
}

// No settings or version files are written here. The MIS URL and configurator units are then
// omitted, while the version and ProfilValues units are still written, with empty values.
TEST_F(CamosParametersTest, WithoutMisTypeNoMisUrl) {
  auto units = Written(ProfileInfo(false, 0));
  EXPECT_EQ(Value(units, "xQELCamosActiveXMIS_URL"), "(none)");
  EXPECT_EQ(Value(units, "xQELActiveXConfigurator"), "(none)");
  EXPECT_EQ(Value(units, "camosWinClientControlVersion"), "");
  EXPECT_EQ(Value(units, "ProfilValues"), "");
}

// The handler is registered as a plain function, so it reports what it saw through these globals.
int g_shopCalls = 0;
std::string g_shopOperation;
void FakeShop(const std::string& request, std::string& answer) {
  ++g_shopCalls;
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  g_shopOperation = c.XML_Read_ApplicationUnitWStr("WantedOperation");
  answer = _XMLSIMPLE("ok");
}

class ShopCaller : public TxQELService {
 public:
  ShopCaller() { Attach("QEL3WebConfiguratorV1", std::make_unique<TxQELCustomDataModule>("QEL3WebConfiguratorV1")); }
  void Execute(TxQELApplicationConnection&) override {}
};

// Online, the shop service is not called at all. Offline, the first call asks it to locate the
// tables and stores the answer in Usertables_Available; the second call sends no further request,
// so the count stays at 1.
TEST_F(CamosParametersTest, ShopTablesAreLocatedOncePerProcessAndOnlyOffline) {
  xqel::RegisterServiceEntry("QEL3DatShopV1", &FakeShop);
  xqel::InstallDispatcher();
  xQELGlobalVariablesServices_Set("Usertables_Available", "");
  ShopCaller caller;
  xQELRuntimeModus_Set("OnlineWithPortal");
  QEL3Camos::EnsureUserTables(&caller);
  EXPECT_EQ(g_shopCalls, 0);
  xQELRuntimeModus_Set(xqel::kRuntimeOffline);
  QEL3Camos::EnsureUserTables(&caller);
  QEL3Camos::EnsureUserTables(&caller);
  EXPECT_EQ(g_shopCalls, 1);
  EXPECT_EQ(g_shopOperation, "LocateTables");
  EXPECT_EQ(xQELGlobalVariablesServices_Get("Usertables_Available"), "ok");
  xqel::RemoveDispatcher();
}

TEST_F(CamosParametersTest, WithoutChannelOrWindow) {
  QEL3Camos::SetBrowserChannel({});
  xQELUseSilentExtern_Set(false);
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "a", "b"), "Error: xQELBrowser-Window not found");
  EXPECT_FALSE(QEL3Camos::SendBrowserCall(1, "x").has_value());
  // The old text shows that the call really clears the answer instead of leaving it untouched.
  std::string answer = "old";
  xQELRuntimeModus_Set("OnlineWithoutPortal");
  QEL3Camos::CallBrowserWithProfileInfo(nullptr, "a", "b", answer);
  EXPECT_EQ(answer, "");
  // In silent mode the same missing window yields an empty answer instead of the error text.
  xQELUseSilentExtern_Set(true);
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "a", "b"), "");
  // Reset by hand, since TearDown does not touch this flag.
  xQELUseSilentExtern_Set(false);
}

}  // namespace
