#include "framework/PrintFolder.h"
#include "pages/browse/QEL3WebListViewV1.h"
#include "pages/print/Register.h"
#include "tests/pages/browse/BrowsePages.h"
#include "tests/print/PdfTools.h"

using xqel::test::BrowsePages;
using xqel::test::KernelProfile;

TEST(ListViewPaging, PageSizeNeverZero) {
  struct Case {
    std::string maxView;
    long long maxParts, size;
  };
  for (const Case& k : {Case{"20", 0, 20}, Case{"0", 0, 20}, Case{"", 0, 20}, Case{"x", 0, 20}, Case{"100", 50, 50},
                        Case{"10", 50, 10}, Case{"100", -5, 100}, Case{"0", 0, 20}})
    EXPECT_EQ(xqel::pages::ListPageSize(k.maxView, k.maxParts), k.size) << k.maxView << " " << k.maxParts;
  EXPECT_EQ(xqel::pages::ListSortDirection("priority;sorttype", "down"), ";ASC");
  EXPECT_EQ(xqel::pages::ListSortDirection("Designation", "down"), "DESC");
  EXPECT_EQ(xqel::pages::ListSortDirection("Designation", "up"), "ASC");
}

TEST_F(BrowsePages, ALeafShowsAPageOfItsProducts) {
  // Node 18 holds 45 parts: page 3 of 20 has 5 rows.
  Page("QEL3WebListViewV1", {{"CurrentNode", "18"}, {"MaxView", "20"}, {"ViewPart", "3"}, {"SortBy", "PartNo"}});
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_EQ(ListData("PartCounter"), "45");
  EXPECT_EQ(ListData("ViewParts"), "3");
  EXPECT_EQ(ListData("ViewPart"), "3");
  EXPECT_EQ(Column("PartNo"), "3710141,3710142,3710143,3710144,3710145");
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebListViewV1\\xQEL.sxt");
  // The page's pictures are listed by the blob server.
  EXPECT_TRUE(answer_->XML_Read_ApplicationDOMNode("xQELDataset[@Name='ListViewBlobs']"));
}

TEST_F(BrowsePages, APagePastTheEndShowsTheLastPage) {
  Page("QEL3WebListViewV1", {{"CurrentNode", "18"}, {"MaxView", "20"}, {"ViewPart", "9"}});
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_EQ(ListData("ViewPart"), "3");
  EXPECT_EQ(ListData("PartCounter"), "45");
  // Also pages whose first row no number holds: (2^62 + 1 - 1) * 4 wraps round to row 1.
  for (const char* viewPart : {"4611686018427387905", "9223372036854775807", "99999999999999999999999"}) {
    Page("QEL3WebListViewV1", {{"CurrentNode", "18"}, {"MaxView", "4"}, {"ViewPart", viewPart}, {"SortBy", "PartNo"}});
    EXPECT_EQ(ListData("ViewPart") + "/" + ListData("ViewParts"), "12/12") << viewPart;
    EXPECT_EQ(Column("PartNo"), "3710145") << viewPart;
  }
  EXPECT_EQ(xqel::pages::ListPage("x", 20), 1);
  EXPECT_EQ(xqel::pages::ListPage("0", 20), 1);
}

TEST_F(BrowsePages, SortOrdersHoldBothWays) {
  struct Case {
    std::string sortBy, direction, first;
  };
  // Only "up" ascends: any other way a link gives descends, and the page
  // keeps it as "down".
  for (const Case& k : {Case{"PartNo", "up", "3710101"}, Case{"PartNo", "down", "3710145"},
                        Case{"PartNo", "DOWN", "3710145"}, Case{"PartNo", "desc", "3710145"},
                        Case{"PartNo", "", "3710145"}, Case{"Type", "down", ""}, Case{"Designation", "up", ""}}) {
    Page("QEL3WebListViewV1",
         {{"CurrentNode", "18"}, {"MaxView", "45"}, {"SortBy", k.sortBy}, {"SortDirection", k.direction}});
    std::vector<std::string> values;
    std::string attr = k.sortBy == "PartNo" ? "PartNo" : k.sortBy;
    for (const auto& r : Rows()) values.push_back(r.Attr(attr));
    ASSERT_EQ(values.size(), 45u);
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return xqel::AsciiLower(a) < xqel::AsciiLower(b);
    });
    if (k.direction != "up") std::reverse(sorted.begin(), sorted.end());
    if (k.sortBy == "PartNo" || k.sortBy == "Type") {
      EXPECT_EQ(values, sorted) << k.sortBy << " " << k.direction;
    }
    if (!k.first.empty()) {
      EXPECT_EQ(values.front(), k.first) << k.direction;
    }
    EXPECT_EQ(ListData("SortDirection"), k.direction == "up" ? "up" : "down") << k.direction;
  }
  // A sort field outside the row layout is no SQL and leaves the default order.
  Page("QEL3WebListViewV1", {{"CurrentNode", "18"}, {"SortBy", "PARTNO_; DROP TABLE X_PARTS"}});
  EXPECT_EQ(Rows().size(), 20u);
}

TEST_F(BrowsePages, MaxPartsCapsThePageButAMissingOneDoesNotEmptyIt) {
  Page("QEL3WebListViewV1", {{"CurrentNode", "18"}, {"MaxView", "0"}});
  EXPECT_EQ(Rows().size(), 20u);
  EXPECT_EQ(ListData("MaxView"), "0");
  inst_.WriteFile("settings/QEL3WebListViewV1.xml", "<xQELSettings><MaxParts>30</MaxParts></xQELSettings>");
  xqel::SettingsCacheClear();
  Page("QEL3WebListViewV1", {{"CurrentNode", "18"}, {"MaxView", "100"}});
  EXPECT_EQ(Rows().size(), 30u);
  inst_.WriteFile("settings/QEL3WebListViewV1.xml", "<xQELSettings><MaxParts>0</MaxParts></xQELSettings>");
  xqel::SettingsCacheClear();
  Page("QEL3WebListViewV1", {{"CurrentNode", "18"}, {"MaxView", "7"}});
  EXPECT_EQ(Rows().size(), 7u);
}

TEST_F(BrowsePages, ProductRowsCarryTheirThemes) {
  KernelProfile()["shpAllowCadButton"] = "1";
  Page("QEL3WebListViewV1", {{"CurrentNode", "18"}, {"MaxView", "5"}, {"SortBy", "PartNo"}, {"SelectedPartNo", "3710102;x"}});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Column("HasCAD"), "yes,no,no,no,no");
  EXPECT_EQ(Column("HasPIC"), "no,no,no,no,no");
  EXPECT_EQ(Column("Theme"), ",,XHUB,PAA,");
  // The rows' add forms start at the packing unit and name the quantity unit.
  EXPECT_EQ(Column("PackingUnit"), "10,10,10,10,10");
  EXPECT_EQ(Column("QuantityUnit"), "pc,pc,pc,pc,pc");
  // A selection that is not all digits and ";" is dropped.
  EXPECT_EQ(Column("Selected"), "false,false,false,false,false");
  EXPECT_FALSE(rows[2].HasAttr("CADForbidden"));
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("HasTRL"), "N_030101");
  // The round cylinders: photos and active CAD models of the first two.
  Page("QEL3WebListViewV1", {{"CurrentNode", "3"}, {"SortBy", "PartNo"}});
  EXPECT_EQ(Column("HasPIC"), "yes,yes,no,no,no");
  EXPECT_EQ(Column("HasCAD"), "yes,yes,no,no,no");
}

TEST_F(BrowsePages, ANodeWithChildrenShowsTiles) {
  Page("QEL3WebListViewV1", {{"CurrentNode", "17"}});
  EXPECT_EQ(Column("NodeId"), "18,19,20");
  EXPECT_EQ(Column("HasDocs"), "true,false,false");
  EXPECT_EQ(Column("HasENG"), "FITSELECT,,");
  // Offline without property-search data every tile says so.
  EXPECT_EQ(Column("PropertySearchDataAvailable"), "false,false,false");
  EXPECT_EQ(Column("Segmentation"), "S,T,");
  EXPECT_EQ(ListData("CurrentNode"), "17");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("ShowNewProductsLink"), "false");
  // Offline: no banner and no clips.
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("BannerInfo"));
  Page("QEL3WebListViewV1", {{"CurrentNode", "16"}});
  EXPECT_EQ(Column("NodeId"), "17,21");
  EXPECT_EQ(Column("HasCOT"), "~CotPushIn,");
  // The quick links: the part types of the tiles.
  Page("QEL3WebListViewV1", {{"CurrentNode", "1"}});
  EXPECT_NE(answer_->XML_Read_Text("JSONQuickLinks").find("{\"2\":{\"Series&#046;RZ\":"), std::string::npos)
      << answer_->XML_Read_Text("JSONQuickLinks");
}

TEST_F(BrowsePages, OnlineTilesCarryBannerAndClips) {
  KernelProfile()["cmsLocale"] = "en_GB";
  Page("QEL3WebListViewV1", {{"CurrentNode", "0"}});
  EXPECT_EQ(Column("NodeId"), "1,10,16,24,27");
  std::string request = Request({{"CurrentNode", "16"}}, "ENGB", "OnlineWithoutPortal");
  std::string text;
  RunServiceByName("QEL3WebListViewV1", request, text);
  TxQELApplicationConnection a;
  a.TakeAnswer(text);
  auto media = a.XML_Read_ApplicationDOMNodes("xQELDataset/DATAPACKET/ROWDATA/ROW[@NodeId='17']/Media");
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].Attr("type"), "animation");
  RunServiceByName("QEL3WebListViewV1", Request({{"CurrentNode", "1"}}, "ENGB", "OnlineWithoutPortal"), text);
  a.TakeAnswer(text);
  EXPECT_EQ(a.XML_Read_Text("BannerInfo/@src"), "data/banner/banner_cyl_en.png");
}

TEST_F(BrowsePages, ATrlCodeSelectsItsNode) {
  Page("QEL3WebListViewV1", {{"CurrentNode", "N_030101"}, {"ViewPart", "2"}, {"SortBy", "PartNo"}});
  EXPECT_EQ(ListData("CurrentNode"), "18");
  // An unknown TRL code is no node: the root.
  Page("QEL3WebListViewV1", {{"CurrentNode", "N_999"}});
  EXPECT_EQ(ListData("CurrentNode"), "0");
}

TEST_F(BrowsePages, NewProductLinksFollowTheBranch) {
  // N_030102 is node 19, in the branch of 16 and 17 but not of 1; comments and blank lines do not count.
  inst_.WriteFile("data/misc/NewProducts.txt", "# new\n\nN_030102\n");
  inst_.WriteFile("data/misc/CoreProducts.txt", "# nothing yet\n");
  for (const auto& [node, shown] : std::vector<std::pair<std::string, std::string>>{{"16", "true"}, {"17", "true"}, {"1", "false"}}) {
    Page("QEL3WebListViewV1", {{"CurrentNode", node}});
    EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("ShowNewProductsLink"), shown) << node;
    EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("ShowCoreProductRangeLink"), "false") << node;
  }
}

// The list and the tiles printed through the real print service: the PDF
// holds every row of the list, not only the page's.
TEST_F(BrowsePages, PrintedListsHoldTheWholeListAndTheTiles) {
  if (!xqel::test::PopplerAvailable()) GTEST_SKIP() << "poppler-utils are not installed";
  RegisterPrintPageServices();
  Page("QEL3WebListViewV1",
       {{"CurrentNode", "18"}, {"MaxView", "20"}, {"ViewPart", "2"}, {"SortBy", "PartNo"}, {"writePDF", "true"}});
  // The rows are the first page-size rows of the whole list.
  EXPECT_EQ(Rows().size(), 20u);
  std::string file = xQELPrintFilePath(answer_->XML_Read_ApplicationUnitWStr("PDF"));
  ASSERT_FALSE(file.empty()) << text_;
  EXPECT_EQ(xqel::test::PdfProblems(file), "");
  std::string text = xqel::test::PdfText(file);
  EXPECT_EQ(text.find("Straightmaleconnectors"), 0u) << text;
  for (const char* partNo : {"3710101", "3710125", "3710145"}) EXPECT_NE(text.find(partNo), std::string::npos) << partNo;
  EXPECT_NE(text.find("SG-6-G18"), std::string::npos);

  // Tiles: name, descriptions, the second ones after their title, and the
  // standard-range mark in the hint of a standard-range node.
  Page("QEL3WebListViewV1", {{"CurrentNode", "17"}, {"writePDF", "true"}});
  file = xQELPrintFilePath(answer_->XML_Read_ApplicationUnitWStr("PDF"));
  ASSERT_FALSE(file.empty()) << text_;
  text = xqel::test::PdfText(file);
  std::size_t tile = text.find("Straightmaleconnectors");
  ASSERT_NE(tile, std::string::npos) << text;
  std::size_t special = text.find("Specialfeatures:\nThreadM5toG1/2", tile);
  EXPECT_NE(special, std::string::npos) << text;
  EXPECT_NE(text.find("Standardrange", special), std::string::npos) << text;
  EXPECT_LT(text.find("Standardrange", special), text.find("Elbowconnectors", tile)) << text;

  // Without the flag no print is made.
  Page("QEL3WebListViewV1", {{"CurrentNode", "18"}});
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("PDF", "none"), "none");
}

// A maker's part numbers with letters, written in capitals in some tables and
// in small letters in others: the catalogue declares them COLLATE NOCASE, so
// the row of a part keeps its photo, CAD model and configurator marks
// whichever table spells its number how.
// A part number of letters is none the catalogue may hold (docs/maker.md),
// whatever the case its tables write it in: the list leaves such parts out,
// and its count with them, rather than link a number no page answers.
TEST_F(BrowsePages, PartNumbersOfLettersAreLeftOutOfTheListAndItsCount) {
  TxQELCustomDataSet tables;
  xqel::Query(Catalog(),
              "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) c WHERE m.type = 'table' AND "
              "c.name = 'PARTNO_'",
              {}, tables);
  for (const auto& t : tables.Rows()) {
    const std::string table = t[0].AsString();
    const bool capitals = table.rfind("X_PARTNOXYNO", 0) == 0;
    for (const char* no : {"1530101", "1530102"})
      xqel::Execute(Catalog(), "UPDATE " + table + " SET PARTNO_ = ? WHERE PARTNO_ = ?",
                    {std::string(capitals ? "AB" : "ab") + no, std::string(no)});
  }
  Page("QEL3WebListViewV1", {{"CurrentNode", "3"}, {"SortBy", "PartNo"}});
  EXPECT_EQ(Column("PartNo"), "1530103,1530104,1530105");
  EXPECT_EQ(ListData("PartCounter"), "3");
}
