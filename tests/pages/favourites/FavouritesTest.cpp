// The favourites through request documents on the sample catalog and a fresh
// copy of the sample's customer-parts database: the import and search
// database services, the CSV export, import and single update, and the
// favourites page's grouping.
#include "framework/RuntimeMode.h"
#include "framework/Transformer.h"
#include "framework/MemoryStream.h"
#include "framework/Settings.h"
#include "nlohmann/json.hpp"
#include "framework/WideText.h"
#include "pages/favourites/FavouritesCsv.h"
#include "pages/favourites/QEL3WebFavoritesV1.h"
#include "pages/favourites/Register.h"
#include "shop/data/ShopDataServices.h"
#include "tests/catalog/browse/BrowseCatalog.h"
#include "tests/support/SqliteShell.h"

namespace {

using xqel::favourites::TFavEntry;

class Favourites : public xqel::test::BrowseCatalog {
 protected:
  void SetUp() override {
    BrowseCatalog::SetUp();
    xqel::AliasSet("QEL3UserParts", inst_.Path("data/tables/ado/QEL3UserParts.sqlite"));
    xqel::ExecuteScript(parts_, xqel::test::SampleSql("QEL3UserParts"));
    RegisterFavouritesServices();
    xqel::RegisterServiceEntry("QEL3DBFavoritesV1", &QEL3DBFavoritesV1_XML_Execute);
  }

  TxQELApplicationConnection& Page(const std::string& service, const Units& units,
                                   const std::vector<std::string>& elements = {},
                                   const std::string& mode = "Offline") {
    TxQELApplicationConnection c;
    c.Set_xQELLanguage("ENGB");
    c.Set_xQELRuntimeModus(mode);
    c.Set_xQELSessionID("S1");
    c.Set_xQELReceiver(service);
    for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
    for (const auto& e : elements) EXPECT_TRUE(c.XML_Write_Raw(e));
    std::string& text = answerText_;
    RunServiceByName(service, c.XML_Write_AsWideString(), text);
    answer_ = std::make_unique<TxQELApplicationConnection>();
    answer_->TakeAnswer(text);
    EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
    return *answer_;
  }
  std::string Unit(const std::string& name) const { return answer_->XML_Read_ApplicationUnitWStr(name); }

  // The user's favourites, "CUSTNO=PARTNO/ID1/ID2" sorted.
  std::string Table() {
    TxQELCustomDataSet ds;
    xqel::Query(parts_, "SELECT CUSTNO_, PARTNO_, IFNULL(ID1_,''), IFNULL(ID2_,'') FROM U_PROKT ORDER BY CUSTNO_", {},
                ds);
    std::vector<std::string> out;
    for (const auto& r : ds.Rows())
      out.push_back(r[0].AsString() + "=" + r[1].AsString() + "/" + r[2].AsString() + "/" + r[3].AsString());
    return xqel::Join(out, ",");
  }

  // The export file as UTF-8 text.
  std::string Export() {
    TFastMemoryStream stream;
    xqel::ScopedHandle handle(&stream);
    Page("QEL3WebFavExportV1", {{"Stream", handle.Text()}});
    EXPECT_EQ(Unit("Mime"), "text/plain");
    EXPECT_EQ(Unit("AsFileAttachment"), "Favorites.csv");
    std::string bytes(stream.View());
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    return xqel::DecodeTextBytes(bytes);
  }

  // Imports a file; answers the error text.
  std::string Import(const std::string& file, bool overwrite = false, bool deleteFirst = false) {
    Page("QEL3WebFavImportV1", {{"FavCSVFile", file},
                                {"overwriteFavs", overwrite ? "on" : ""},
                                {"delFavsBeforeImport", deleteFirst ? "ON" : ""}});
    return Unit("LinesWithErrorAsString");
  }

  TxQELDataConnection parts_{"QEL3UserParts"};
  std::unique_ptr<TxQELApplicationConnection> answer_;
  std::string answerText_;
};

TEST_F(Favourites, ExportThenImportOfTheSameFileChangesNothing) {
  const std::string before = Table();
  const std::string file = Export();
  EXPECT_EQ(file,
            "\"Customer part number\"\t\"Part number\"\t\"Ident code 1\"\t\"Ident code 2\"\t\"Remarks\"\r\n"
            "\"ANNA-ZYL-8\"\t\"1530101\"\t\"RZ-8-25-A\"\t\"\"\t\"\"\r\n"
            "\"ANNA-FIT-4\"\t\"3710101\"\t\"SG-4-M5\"\t\"\"\t\"\"\r\n");
  // Every line has status 4 (listed under the fourth heading), the caption line 5 (not listed).
  EXPECT_EQ(Import(file),
            "Favourites that exist already:\r\n"
            "\"ANNA-ZYL-8\"\t\"1530101\"\t\"RZ-8-25-A\"\t\"\"\t\"\"\r\n"
            "\"ANNA-FIT-4\"\t\"3710101\"\t\"SG-4-M5\"\t\"\"\t\"\"\r\n\r\n");
  EXPECT_EQ(Table(), before);
  // The same file with semicolons and double quotes reads alike.
  std::string semicolons = JStringReplaceW(file, "\t", ";");
  EXPECT_EQ(Import(semicolons), JStringReplaceW(Import(file), "\t", ";"));
  EXPECT_EQ(Table(), before);
}

TEST_F(Favourites, RejectedLinesAreListedByReason) {
  const std::string errors = Import(
      "9999999,1530102\r\n"          // two fields: heading 1
      "NEW-1,1530102,,\r\n"           // new: inserted
      "DUP,1530103,,\r\n"             // given twice: heading 6 (both)
      "DUP,1530104,,\r\n"
      "UNKNOWN,123,,\r\n"             // part not in the catalog: heading 2
      "ANNA-ZYL-8,1530102,,\r\n");    // exists for another part: heading 3
  EXPECT_EQ(errors,
            "Lines with a wrong number of fields:\r\n9999999,1530102,,,\r\n\r\n"
            "Part numbers the catalogue does not know:\r\nUNKNOWN,123,,,\r\n\r\n"
            "Customer part numbers that exist for another part:\r\nANNA-ZYL-8,1530102,,,\r\n\r\n"
            "Customer part numbers given more than once in the file:\r\nDUP,1530103,,,\r\nDUP,1530104,,,\r\n");
  EXPECT_EQ(Table(), "ANNA-FIT-4=3710101/SG-4-M5/,ANNA-ZYL-8=1530101/RZ-8-25-A/,NEW-1=1530102//");
  // With overwrite the line of status 3 changes the favourite.
  Import("ANNA-ZYL-8,1530102,,\r\n", true);
  EXPECT_EQ(Table(), "ANNA-FIT-4=3710101/SG-4-M5/,ANNA-ZYL-8=1530102//,NEW-1=1530102//");
}

TEST_F(Favourites, AnUnknownFirstLineIsAHeaderOnlyWhenItIsNoNumber) {
  EXPECT_EQ(Import("Mine;Part;Id1;Id2;Remark\r\nX-1;1530102;;;\r\n"), "");
  EXPECT_EQ(Import("77;4242;;;\r\nX-2;1530103;;;\r\n"),
            "Part numbers the catalogue does not know:\r\n77;4242;;;\r\n\r\n");
  EXPECT_NE(Table().find("X-2=1530103"), std::string::npos);
}

TEST_F(Favourites, DeletingBeforeTheImport) {
  // With no valid line nothing is deleted.
  Import("Header\r\nonly two,fields\r\n", false, true);
  EXPECT_EQ(Table(), "ANNA-FIT-4=3710101/SG-4-M5/,ANNA-ZYL-8=1530101/RZ-8-25-A/");
  // Otherwise the favourites are exactly the imported lines; existing ones are not compared.
  EXPECT_EQ(Import("ANNA-ZYL-8\t1530101\tRZ-8-25-A\t\t\r\nNEW\t1530103\t\t\t\r\n", false, true), "");
  EXPECT_EQ(Table(), "ANNA-ZYL-8=1530101/RZ-8-25-A/,NEW=1530103//");
  // The page counts the favourites imported, not the ones deleted before.
  EXPECT_EQ(Unit("ChangedRows"), "2");
  // The page asks before it sends a form that deletes them.
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebFavImportV1/xQEL.sxt";
  const std::string html = page.XMLTransformed(answerText_);
  EXPECT_NE(html.find("window.confirm(this.getAttribute('data-confirm'))"), std::string::npos) << html;
  EXPECT_NE(html.find("data-confirm=\"Delete all favourites before the import?\""), std::string::npos) << html;
}

TEST_F(Favourites, ARefusedImportSaysSoAndChangesNothing) {
  inst_.WriteFile("settings/QEL3WebFavImportV1.xml", "<xQELSettings><CustNoReadOnly>true</CustNoReadOnly></xQELSettings>");
  inst_.WriteFile("settings/QEL3DBFavImportV1.xml", "<xQELSettings><CustNoReadOnly>1</CustNoReadOnly></xQELSettings>");
  xqel::SettingsCacheClear();
  Import("NEW\t1530103\t\t\t\r\n", false, true);
  EXPECT_EQ(Unit("ImportRefused"), "read only");
  Page("QEL3DBFavImportV1", {{"delFavsBeforeImport", "-1"}},
       {"<ImportData><Insert><Fav CustPartNo='N' PartNo='1530103'/></Insert></ImportData>"});
  EXPECT_EQ(Unit("result"), "refused");
  EXPECT_EQ(Table(), "ANNA-FIT-4=3710101/SG-4-M5/,ANNA-ZYL-8=1530101/RZ-8-25-A/");
}

TEST_F(Favourites, ImportServiceAppliesItsLines) {
  // Update lines need OverwriteFavs.
  Page("QEL3DBFavImportV1", {},
       {"<ImportData><Update><Fav CustPartNo='ANNA-FIT-4' PartNo='3710102' Id1='SG-4-G18' Remarks='r'/></Update>"
        "</ImportData>"});
  EXPECT_EQ(Unit("ChangedRows"), "0");
  Page("QEL3DBFavImportV1", {{"OverwriteFavs", "-1"}},
       {"<ImportData><Update><Fav CustPartNo='ANNA-FIT-4' PartNo='3710102' Id1='SG-4-G18' Remarks='r'/></Update>"
        "<Delete><Fav key='ANNA-ZYL-8'/></Delete>"
        "<Insert><Fav CustPartNo=\"O'Brien\" PartNo='1530103'/></Insert></ImportData>"});
  EXPECT_EQ(Table(), "ANNA-FIT-4=3710102/SG-4-G18/,O'Brien=1530103//");
  // A rename changes the customer part number only.
  Page("QEL3DBFavImportV1", {{"OverwriteFavs", "-1"}, {"updateCustPartNo", "-1"}},
       {"<ImportData><Update><Fav key='ANNA-FIT-4' CustPartNo='FIT'/></Update></ImportData>"});
  EXPECT_EQ(Table(), "FIT=3710102/SG-4-G18/,O'Brien=1530103//");
}

TEST_F(Favourites, SingleUpdateAnswersTheWebClient) {
  Page("QEL3WebUpdateFavV1", {{"wantedOperation", "Update"}, {"newFavName", "Zylinder \u00E4"},
                              {"keyToFindName", "ANNA-ZYL-8"}, {"FavItemId", "7"}});
  EXPECT_EQ(answer_->XML_Read_Text("ResultJSON"),
            "{\"ErrorCode\":\"0\",\"FavItemId\":\"7\",\"newCustPartNo\":\"Zylinder \\u00e4\"}");
  EXPECT_NE(Table().find("Zylinder \u00E4=1530101"), std::string::npos);
  // Nothing to change: the answer says so.
  Page("QEL3WebUpdateFavV1", {{"wantedOperation", "Delete"}, {"keyToFindName", ""}, {"FavItemId", "8"}});
  EXPECT_EQ(nlohmann::json::parse(answer_->XML_Read_Text("ResultJSON"))["ErrorCode"], "1");
  Page("QEL3WebUpdateFavV1", {{"wantedOperation", "Delete"}, {"keyToFindName", "ANNA-FIT-4"}});
  EXPECT_EQ(nlohmann::json::parse(answer_->XML_Read_Text("ResultJSON"))["ErrorCode"], "0");
  EXPECT_EQ(Table(), "Zylinder \u00E4=1530101/RZ-8-25-A/");
  Page("QEL3WebUpdateFavV1", {{"wantedOperation", "delete"}, {"keyToFindName", "x"}});
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("ResultJSON"));
}

TEST_F(Favourites, SearchFindsTheExactCustomerPartNumber) {
  Page("QEL3DBFavSearchV1", {{"SearchString", "ANNA-FIT-4"}});
  const std::string base = "xQELDataset[@Name=\"SearchResult\"]/root/dataroot/SearchResult/";
  EXPECT_EQ(answer_->XML_Read_Text(base + "OrvexPartNo"), "3710101");
  EXPECT_EQ(answer_->XML_Read_Text(base + "ID1"), "SG-4-M5");
  Page("QEL3DBFavSearchV1", {{"SearchString", "ANNA-%"}});
  EXPECT_EQ(answer_->XML_Read_Text(base + "OrvexPartNo"), "");
}

TEST_F(Favourites, PageGroupsTheSampleFavourites) {
  Page("QEL3WebFavoritesV1", {{"Compute", "-1"}});
  EXPECT_EQ(Unit("FavsReadOnly"), "false");
  EXPECT_EQ(Unit("ShowFavLink"), "true");
  // The two favourites' nodes (3 and 18) share only the root.
  auto nodes = answer_->XML_Read_ApplicationDOMNodes("Favorites/FavoriteGroup/Favorite");
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].Attr("NodeID"), "3");
  EXPECT_EQ(nodes[0].Attr("Count"), "1");
  EXPECT_EQ(answer_->XML_Read_Text("Favorites[@FavsOpen='false']/Favorite[2]/@NodeID"), "18");

  Page("QEL3WebFavoritesV1", {{"outputFormat", "json"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebFavoritesV1/xQELFavoritesJSON.sxt");
  auto json = nlohmann::json::parse(answer_->XML_Read_Text("JSONFavorites"));
  EXPECT_EQ(json["FavoriteGroups"][0]["Favorite"][1]["Parts"][0]["CustPartNo"], "ANNA-FIT-4");
}

TEST_F(Favourites, ReadOnlyFavouritesAndAnonymousUsers) {
  inst_.WriteFile("settings/QEL3WebFavoritesV1.xml", "<xQELSettings><CustNoReadOnly>true</CustNoReadOnly></xQELSettings>");
  xqel::SettingsCacheClear();
  Page("QEL3WebFavoritesV1", {{"outputFormat", "JSON"}});
  EXPECT_EQ(Unit("FavsReadOnly"), "true");
  EXPECT_EQ(nlohmann::json::parse(answer_->XML_Read_Text("JSONFavorites"))["FavsReadOnly"], "true");
  // Online with the portal, a user without a role sees no favourites.
  Page("QEL3WebFavoritesV1", {{"Compute", "-1"}}, {}, "OnlineWithPortal");
  EXPECT_EQ(Unit("ShowFavLink"), "false");
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("Favorites"));
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("XMLString"));
}

// The portal's answer for the online tests: user "max", a shop user.
void MaxAtThePortal(const std::string&, std::string& answer) {
  TxQELApplicationConnection out;
  out.XML_Write_ApplicationUnitWStr("PortalUserId", "max");
  out.XML_Write_ApplicationTagStart("UserInfo", true);
  out.XML_Write_ApplicationTagStart("Roles");
  out.XML_Write_ApplicationUnitWStr("InterpretationOfRoles", "ShopUser");
  out.XML_Write_ApplicationTagStop();
  out.XML_Write_ApplicationTagStop();
  answer = out.XML_Write_AsWideString();
}

class OnlineFavourites : public Favourites {
 protected:
  void SetUp() override {
    Favourites::SetUp();
    xqel::RegisterServiceEntry("QEL3DatPortInfoV1", &MaxAtThePortal);
    xqel::Execute(parts_, "INSERT INTO UT_G_UserFavorites VALUES ('max','MAX-ZYL','1530101','RZ-8-25-A','',''),"
                          "('max','MAX-FIT','3710102','SG-4-G18','',''),('eve','EVE-ZYL','1530101','RZ-8-25-A','','')");
  }
  TxQELApplicationConnection& Online(const std::string& service, const Units& units,
                                     const std::vector<std::string>& elements = {}) {
    return Page(service, units, elements, "OnlineWithPortal");
  }
  // One column of the answer's data set rows, joined by ",".
  std::string Column(const std::string& field) const {
    std::vector<std::string> out;
    for (const auto& row : answer_->XML_Read_ApplicationDOMNodes("xQELDocument/xQELDataset/root/dataroot/aDataSet"))
      out.push_back(row.Child(field).Text());
    return xqel::Join(out, ",");
  }
  // The shared table, "USER:CUSTNO=PARTNO" sorted.
  std::string Shared() {
    TxQELCustomDataSet ds;
    xqel::Query(parts_, "SELECT USERID_, CUSTNO_, PARTNO_ FROM UT_G_UserFavorites ORDER BY USERID_, CUSTNO_", {}, ds);
    std::vector<std::string> out;
    for (const auto& r : ds.Rows()) out.push_back(r[0].AsString() + ":" + r[1].AsString() + "=" + r[2].AsString());
    return xqel::Join(out, ",");
  }
};

// A profile without a locale (no "_", so no country to compare with the
// portal user's): the favourites stay hidden and the page still answers.
TEST_F(OnlineFavourites, AProfileWithoutALocaleHidesTheFavourites) {
  xQELRuntimeModus_Set(xqel::kRuntimeOnlineWithPortal);
  for (const char* locale : {"", "de"}) {
    xqel::test::KernelProfile()["cmsLocale"] = locale;
    Online("QEL3WebFavoritesV1", {{"Compute", "-1"}});
    EXPECT_EQ(Unit("ShowFavLink"), "false") << locale;
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("Favorites")) << locale;
  }
  xQELRuntimeModus_Set(xqel::kRuntimeOffline);
}

TEST_F(OnlineFavourites, ReadsOnlyThePortalUsersRows) {
  Online("QEL3DBFavoritesV1", {{"WantedOperation", "giveFavTable"}});
  EXPECT_EQ(Column("USERID_"), "max,max");
  EXPECT_NE(Column("CUSTNO_").find("MAX-ZYL"), std::string::npos);
  EXPECT_NE(Column("CUSTNO_").find("MAX-FIT"), std::string::npos);
  // The customer-number lookup; the values are compared, never read as statement text.
  Online("QEL3DBFavoritesV1", {{"WantedOperation", "GetCustomerNo"}, {"PartNo", "3710102"}, {"ID1", "SG-4-G18"}});
  EXPECT_EQ(Column("CUSTNO_"), "MAX-FIT");
  Online("QEL3DBFavoritesV1",
         {{"WantedOperation", "giveGroupsWithFavs"}, {"PartNo", "1530101"}, {"ID1", "x') OR ('1'='1"}});
  EXPECT_EQ(Column("CUSTNO_"), "");
  // The node listings count max's favourites, not eve's nor the desktop table's.
  Online("QEL3DBFavoritesV1", {{"WantedOperation", "giveGroupsWithFavs"}});
  EXPECT_EQ(Column("CustNo"), "MAX-ZYL,MAX-FIT");
  Online("QEL3DBFavoritesV1", {{"WantedOperation", "giveGroups"}});
  EXPECT_EQ(Column("NodeId"), "3,18");
  EXPECT_EQ(Column("PARTNOCOUNT"), "1,1");
  // Offline the same service reads the desktop table.
  Page("QEL3DBFavoritesV1", {{"WantedOperation", "giveFavTable"}});
  EXPECT_EQ(Column("CUSTNO_"), "ANNA-ZYL-8,ANNA-FIT-4");
}

TEST_F(OnlineFavourites, ImportAndSearchTouchOnlyThePortalUsersRows) {
  Online("QEL3DBFavImportV1", {{"OverwriteFavs", "-1"}, {"updateCustPartNo", "-1"}},
         {"<ImportData><Insert><Fav CustPartNo='MAX-NEW' PartNo='1530103'/></Insert>"
          "<Update><Fav key='MAX-ZYL' CustPartNo='MAX-Z'/></Update><Delete><Fav key='EVE-ZYL'/><Fav key='MAX-FIT'/>"
          "</Delete></ImportData>"});
  EXPECT_EQ(Shared(), "eve:EVE-ZYL=1530101,max:MAX-NEW=1530103,max:MAX-Z=1530101");
  Online("QEL3DBFavImportV1", {{"OverwriteFavs", "-1"}},
         {"<ImportData><Update><Fav CustPartNo='MAX-Z' PartNo='1530102'/><Fav CustPartNo='EVE-ZYL' PartNo='1'/>"
          "</Update></ImportData>"});
  EXPECT_EQ(Shared(), "eve:EVE-ZYL=1530101,max:MAX-NEW=1530103,max:MAX-Z=1530102");
  Online("QEL3DBFavImportV1", {{"delFavsBeforeImport", "-1"}},
         {"<ImportData><Insert><Fav CustPartNo='ONLY' PartNo='3710101'/></Insert></ImportData>"});
  EXPECT_EQ(Shared(), "eve:EVE-ZYL=1530101,max:ONLY=3710101");
  // The desktop table stays as it was.
  EXPECT_EQ(Table(), "ANNA-FIT-4=3710101/SG-4-M5/,ANNA-ZYL-8=1530101/RZ-8-25-A/");

  const std::string base = "xQELDataset[@Name=\"SearchResult\"]/root/dataroot/SearchResult/";
  Online("QEL3DBFavSearchV1", {{"SearchString", "ONLY"}});
  EXPECT_EQ(answer_->XML_Read_Text(base + "OrvexPartNo"), "3710101");
  Online("QEL3DBFavSearchV1", {{"SearchString", "EVE-ZYL"}});
  EXPECT_EQ(answer_->XML_Read_Text(base + "OrvexPartNo"), "");
}

// A favourites file of the offline program (U_PROKT alone) used online: no
// one's favourites are read from it and nothing fails; the first import makes
// the shared table and stores the portal user's rows in it.
TEST_F(OnlineFavourites, AFileWithoutTheSharedTableHasNoneUntilTheFirstImportMakesIt) {
  // Dropped by another program: this program's own statements drop no table.
  xqel::test::SqliteShell::Once(inst_.Path("data/tables/ado/QEL3UserParts.sqlite"), "DROP TABLE UT_G_UserFavorites");
  const std::string base = "xQELDataset[@Name=\"SearchResult\"]/root/dataroot/SearchResult/";
  Online("QEL3DBFavoritesV1", {{"WantedOperation", "giveFavTable"}});
  EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
  EXPECT_EQ(Column("CUSTNO_"), "");
  Online("QEL3DBFavoritesV1", {{"WantedOperation", "giveGroups"}});
  EXPECT_EQ(Column("NodeId"), "");
  Online("QEL3DBFavSearchV1", {{"SearchString", "MAX-ZYL"}});
  EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
  EXPECT_EQ(answer_->XML_Read_Text(base + "OrvexPartNo"), "");
  Online("QEL3DBFavImportV1", {}, {"<ImportData><Insert><Fav CustPartNo='MAX-NEW' PartNo='1530103'/></Insert></ImportData>"});
  EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
  EXPECT_EQ(Shared(), "max:MAX-NEW=1530103");
  Online("QEL3DBFavSearchV1", {{"SearchString", "MAX-NEW"}});
  EXPECT_EQ(answer_->XML_Read_Text(base + "OrvexPartNo"), "1530103");
  EXPECT_EQ(Table(), "ANNA-FIT-4=3710101/SG-4-M5/,ANNA-ZYL-8=1530101/RZ-8-25-A/");
}

// The grouping on its own: entries with their paths (id, name).
std::vector<TFavEntry> Entries(const std::vector<std::vector<std::string>>& paths) {
  std::vector<TFavEntry> out;
  for (const auto& p : paths) {
    TFavEntry e;
    for (const auto& id : p) e.Path.emplace_back(id, "N" + id);
    e.NodeId = p.empty() ? "" : p.back();
    out.push_back(std::move(e));
  }
  return out;
}

TEST(FavouriteGrouping, TheDeepestSharedAncestorNamesTheGroup) {
  using xqel::favourites::GroupFavourites;
  {  // Same first level, different second level: one group named after the first level.
    auto e = Entries({{"1", "2", "3"}, {"1", "5", "6"}});
    auto g = GroupFavourites(e);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].GroupId, 1);
    EXPECT_EQ(g[0].Headline, "N1");
    EXPECT_EQ(e[0].Path[0].first, "");  // the group's element is taken off the own path
    EXPECT_EQ(e[0].Path[1].first, "2");
  }
  {  // Sharing the second level: named after the second-level node.
    auto e = Entries({{"1", "2", "3"}, {"1", "2", "4"}});
    auto g = GroupFavourites(e);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].GroupId, 2);
    EXPECT_EQ(g[0].Headline, "N2");
    EXPECT_EQ(g[0].PathIds, (std::vector<std::string>{"1", "2"}));
  }
  {  // A single node: group 0, no headline, its full path.
    auto e = Entries({{"10", "11", "12"}});
    auto g = GroupFavourites(e);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].GroupId, 0);
    EXPECT_EQ(g[0].Headline, "");
    EXPECT_EQ(e[0].Path.size(), 3u);
    EXPECT_EQ(e[0].Path[0].first, "10");
  }
  {  // Two pairs in different families and a loner.
    auto e = Entries({{"1", "2"}, {"10", "11"}, {"1", "3"}, {"10", "11", "13"}, {"20"}});
    auto g = GroupFavourites(e);
    std::vector<long long> ids;
    for (const auto& x : g) ids.push_back(x.GroupId);
    EXPECT_EQ(ids, (std::vector<long long>{0, 1, 11}));
    EXPECT_EQ(g[2].Entries.size(), 2u);
  }
}

TEST(FavouriteFiles, DialectAndFields) {
  using xqel::favourites::DetectDialect;
  using xqel::favourites::SplitFields;
  auto d = DetectDialect({"\"a\";\"b\";\"c\"", "\"d\";\"e\";\"f\""});
  EXPECT_EQ(d.Separator, ";");
  EXPECT_EQ(d.Quote, '"');
  EXPECT_EQ(SplitFields("\"a;1\"; \"say \"\"hi\"\"\" ;c", d), (std::vector<std::string>{"a;1", "say \"hi\"", "c"}));
  d = DetectDialect({"a,b,c", "d,e,f"});
  EXPECT_EQ(d.Separator, ",");
  EXPECT_EQ(d.Quote, 0);
  d = DetectDialect({"abc"});
  EXPECT_EQ(d.Separator, "");
  EXPECT_EQ(SplitFields(" abc ", d), std::vector<std::string>{"abc"});
  EXPECT_EQ(xqel::DecodeTextBytes("\xEF\xBB\xBFx"), "x");
  EXPECT_EQ(xqel::DecodeTextBytes("\xE4"), "\u00E4");
}

}  // namespace
