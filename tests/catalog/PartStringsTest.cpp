#include "catalog/PartList.h"
#include "support/CatalogClients.h"
#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

class PartStrings : public SampleCatalog {
 protected:
  std::vector<std::map<std::string, std::string>> List(const Units& units, const std::string& language = "DE") {
    TxQELApplicationConnection a;
    Call("QEL3DBPartStringsV1", Request(units, language), a);
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    return Rows(a);
  }
  std::string Theme(const std::string& theme, const std::string& partNo, const std::string& language = "DE",
                    const Units& more = {}) {
    Units units{{"PartTheme", theme}, {"PartNo", partNo}};
    units.insert(units.end(), more.begin(), more.end());
    TxQELApplicationConnection a;
    Call("QEL3DBPartStringsV1", Request(units, language), a);
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    return a.XML_Read_ApplicationUnitExists("PartResult") ? a.XML_Read_ApplicationUnitWStr("PartResult") : "<none>";
  }
  std::vector<std::string> AllPartNos() {
    TxQELCustomDataSet rows;
    // The parts with a designation, but for the sizing-only parts (sorted
    // 1000 to 1099 and from 2100 on); the single-acting series sorts between.
    xqel::Query(Catalog(),
                "SELECT PARTNO_ FROM X_PARTS WHERE PARTNO_ IN (SELECT PARTNO_ FROM X_PARTNOXYNO WHERE THEME_='BNN') "
                "AND (SORTPARTNO_ < 1000 OR SORTPARTNO_ BETWEEN 1100 AND 1999) ORDER BY PARTNO_",
                {}, rows);
    std::vector<std::string> out;
    for (rows.First(); !rows.Eof(); rows.Next()) out.push_back(rows.Field(0).AsString());
    return out;
  }
};

}  // namespace

TEST_F(PartStrings, AWindowOfANodesPartsAnswersItsRowsAndTheCount) {
  // Every part of the sample has its priority row; 1540104's is taken away
  // for a part without one.
  xqel::Execute(Catalog(), "DELETE FROM X_PARTNOPRIORITY WHERE PARTNO_ = '1540104'");
  // Node 18 holds 45 straight fittings 3710101 ... 3710145.
  auto rows = List({{"PartNodeId", "18"}, {"PartStringRangeStart", "40"}, {"PartStringRangeSpan", "20"},
                    {"PartStringSortFields", "SortPartNo"}});
  EXPECT_EQ(xqel::Join(Column(rows, "PartNo"), ","), "3710141,3710142,3710143,3710144,3710145");
  for (const auto& r : rows) EXPECT_EQ(r.at("PartStringPartCount"), "45");
  EXPECT_EQ(rows[0].at("Type"), "SG-12-G12");
  EXPECT_EQ(rows[0].at("Designation"), "Gerade Steckverschraubung, Schlauch-Ø 12 mm, Gewinde G1/2");
  EXPECT_EQ(rows[0].at("PackingUnit"), "10");

  // Descending, the same window holds the first five part numbers, last first.
  rows = List({{"PartNodeId", "18"}, {"PartStringRangeStart", "40"}, {"PartStringRangeSpan", "20"},
               {"PartStringSortFields", "SortPartNo"}, {"PartStringSortDirection", "DESC"}});
  EXPECT_EQ(xqel::Join(Column(rows, "PartNo"), ","), "3710105,3710104,3710103,3710102,3710101");

  EXPECT_TRUE(List({{"PartNodeId", "18"}, {"PartStringRangeStart", "45"}, {"PartStringRangeSpan", "20"}}).empty());
  rows = List({{"PartNodeId", "18"}});
  EXPECT_EQ(rows.size(), 45u);
  // A part without a priority row drops out of the joined statements.
  EXPECT_EQ(List({{"PartNodeId", "6"}}).size(), 3u);
  // The first rows only, from a lower limit on.
  rows = List({{"PartNodeId", "18"}, {"PartNoLimitedNoOfRows", "3"}, {"PartNoLowerLimit", "3710120"},
               {"PartStringSortFields", "PartNo"}});
  EXPECT_EQ(xqel::Join(Column(rows, "PartNo"), ","), "3710121,3710122,3710123");
}

TEST_F(PartStrings, ListsLongerThanOneBatchAreAnsweredWhole) {
  // Every part of the sample has its priority row; 1540104's is taken away
  // for a part without one.
  xqel::Execute(Catalog(), "DELETE FROM X_PARTNOPRIORITY WHERE PARTNO_ = '1540104'");
  std::vector<std::string> all = AllPartNos();
  ASSERT_EQ(all.size(), 140u);
  // 1,000 numbers: 40 real ones, 860 unknown ones, then the other 100 real ones
  // and more unknown ones, so both statements find parts.
  std::vector<std::string> list(all.begin(), all.begin() + 40);
  for (int i = 0; i < 860; ++i) list.push_back("9" + std::to_string(100000 + i));
  list.insert(list.end(), all.begin() + 40, all.end());
  while (list.size() < 1000) list.push_back("8" + std::to_string(100000 + list.size()));
  auto rows = List({{"PartNoList", xqel::Join(list, ";")}});
  // Every real part but the one without a priority row (1540104).
  ASSERT_EQ(rows.size(), 139u);
  EXPECT_EQ(rows.front().at("PartStringPartCount"), "39");  // the first statement's own count
  EXPECT_EQ(rows.back().at("PartStringPartCount"), "139");
  // A window over the whole list, sorted by type. However it is sorted, the
  // window is chosen among the 139 parts of the priority list, the same the
  // list without a window holds.
  rows = List({{"PartNoList", xqel::Join(list, ";")}, {"PartStringRangeStart", "97"}, {"PartStringRangeSpan", "10"},
               {"PartStringSortFields", "SortType"}});
  EXPECT_EQ(xqel::Join(Column(rows, "Type"), ","),
            "GK-M10,AP-52-G18,KS-M8-2.5,EZ-8-5-D,EZ-8-10-D,EZ-8-15-D,EZ-8-25-D,EZ-10-5-D,EZ-10-10-D,EZ-10-15-D");
  for (const auto& r : rows) EXPECT_EQ(r.at("PartStringPartCount"), "139");
  // The parts of a node, by any sort: the part without a priority row is in none.
  for (const char* sort : {"", "PartNo", "Priority", "Designation"}) {
    rows = List({{"PartNodeId", "6"}, {"PartStringRangeStart", "0"}, {"PartStringRangeSpan", "20"},
                 {"PartStringSortFields", sort}});
    EXPECT_EQ(xqel::Join(Column(rows, "PartNo"), ",").find("1540104"), std::string::npos) << sort;
    EXPECT_EQ(rows.size(), 3u) << sort;
  }
  // Only blank items: no rows.
  EXPECT_TRUE(List({{"PartNoList", " ; ;"}}).empty());
}

TEST_F(PartStrings, BoostedListsKeepPartsWithoutPriorityAndSortInMemory) {
  // Every part of the sample has its priority row; 1540104's is taken away
  // for a part without one.
  xqel::Execute(Catalog(), "DELETE FROM X_PARTNOPRIORITY WHERE PARTNO_ = '1540104'");
  auto rows = List({{"PartNoList", "1540104;1540101;1540102;9999999"}, {"PartStringBoost", "X"},
                    {"PartStringSortFields", "Priority;SortType"}, {"PartStringSortDirection", "DESC"}});
  EXPECT_EQ(xqel::Join(Column(rows, "PartNo"), ","), "1540101,1540102,1540104");
  EXPECT_EQ(xqel::Join(Column(rows, "Priority"), ","), "2,1,0");
  EXPECT_EQ(rows[2].at("Designation"), "Kompaktzylinder KZ, doppeltwirkend, Kolben-Ø 50 mm, Hub 40 mm");
  rows = List({{"PartNoList", "1540104;1540101;1540102"}, {"PartStringBoost", "X"},
               {"PartStringSortFields", "Priority;SortType"}, {"PartStringSortDirection", ";ASC"},
               {"PartStringRangeStart", "1"}, {"PartStringRangeSpan", "1"}});
  EXPECT_EQ(xqel::Join(Column(rows, "PartNo"), ","), "1540102");
  // Subset 1 holds the core range only.
  xqel::test::KernelProfile()["sysPartNoSubsetID"] = "1";
  rows = List({{"PartNoList", "1540101;1540102;1540103"}, {"PartStringBoost", "X"}});
  EXPECT_EQ(xqel::Join(Column(rows, "PartNo"), ","), "1540102,1540103");
}

TEST_F(PartStrings, RowsCarryTheColoursOfTheirGroups) {
  auto rows = List({{"PartNoList", "1530104;5930201"}, {"PartStringSortFields", "PartNo"}}, "ENGB");
  ASSERT_EQ(rows.size(), 2u);
  auto& r = rows[0];
  EXPECT_EQ(r.at("GroupNormal"), "R10");
  EXPECT_EQ(r.at("GroupNormalTxt"), "Discount group 10 – drives");
  EXPECT_EQ(r.at("GroupNormalBackgroundColor"), "#DDEBF7");
  EXPECT_EQ(r.at("GroupSpecial"), "SP");
  EXPECT_EQ(r.at("GroupSpecialFontColor"), "#ff0000");
  EXPECT_EQ(r.at("GroupSpecialFontColorHL"), "#FF0000");
  EXPECT_EQ(r.at("GroupSpecialBackgroundColorHL"), "#E8EFFA");
  for (const char* f : {"GroupNormal", "GroupSpecial", "GroupNormalTxt", "GroupNormalFontColorHL"})
    EXPECT_EQ(rows[1].at(f), "") << f;

  using xqel::catalog::HighlightBackgroundColor;
  using xqel::catalog::HighlightFontColor;
  EXPECT_EQ(HighlightFontColor("#ff0000"), "#FF0000");
  EXPECT_EQ(HighlightBackgroundColor("#FFFFFF"), "#E8EFFA");
  EXPECT_EQ(HighlightBackgroundColor("#000000"), "#69707B");
  EXPECT_EQ(HighlightFontColor("red"), "#0000ED");  // the digits after the first character
  EXPECT_EQ(HighlightFontColor("blue"), "#000000");
  EXPECT_EQ(HighlightFontColor(""), "#000000");
}

TEST_F(PartStrings, FillsACallersDataSetAndListInPlace) {
  TxQELApplicationConnection master;
  master.Set_xQELLanguage("ENGB");
  TxQELStringList list = {"3710102", "3710101", "3710103", "3999999"};
  xqel::ScopedHandle handle(&list);
  TxQELDataSet ds;
  ds.xQELDBService = "QEL3DBPartStringsV1";
  ds.MasterConnection = &master;
  ds.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("PartNoListPointer", handle.Text());
    call.XML_Write_ApplicationUnitWStr("PartStringSortFields", "PartNo");
    call.XML_Write_ApplicationUnitWStr("PartStringRangeStart", "0");
    call.XML_Write_ApplicationUnitWStr("PartStringRangeSpan", "2");
  };
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 2u);
  EXPECT_EQ(ds.FieldByName("PartNo").AsString(), "3710101");
  EXPECT_EQ(ds.FieldByName("PartStringPartCount").AsInteger(), 3);
  EXPECT_EQ(ds.FieldByName("GroupNormal").AsString(), "R30");
  // The caller's list now holds the page's numbers.
  EXPECT_EQ(xqel::Join(list, ","), "3710101,3710102");
}

TEST_F(PartStrings, ThemeAnswers) {
  EXPECT_EQ(Theme("PartNo", "1530101"), "1530101");
  EXPECT_EQ(Theme("PartNo", "1530199"), "<none>");
  EXPECT_EQ(Theme("PartNo", "1530101;1530199;2610101"), "1530101;2610101;");
  EXPECT_EQ(Theme("PartNo", "1530101,2610101"), "1530101,2610101,");
  EXPECT_EQ(Theme("Type;PackingUnit", "3710101"), "SG-4-M5;10");
  EXPECT_EQ(Theme("TYPE", "2610102;2610101"), "2610101;MV52-M5-24DC;2610102;MV52-G18-24DC;");
  EXPECT_EQ(Theme("PackingUnit", "3820101"), "50");
  EXPECT_EQ(Theme("UnitTxt", "3820101", "ENGB"), "m");
  EXPECT_EQ(Theme("UnitTxt", "3820101;1530101", "DE"), "1530101;Stück;3820101;m;");
  EXPECT_EQ(Theme("BTN", "3710102"), "~BtnConfigureFitting");
  EXPECT_EQ(Theme("BTN", "3710101"), "");
  EXPECT_EQ(Theme("BNN", "2620101", "ENGB"), "3/2-way manual valve with toggle lever, port G1/8");
  EXPECT_EQ(Theme("CTX", "1530101", "ENGB"), "Operating pressure 1 to 10 bar, magnetic piston for sensors.");
  EXPECT_EQ(Theme("BNN", "", "DE", {{"XyNo", "B2620101"}}), "3/2-Wege-Handventil mit Kipphebel, Anschluss G1/8");
  EXPECT_EQ(Theme("ME", "", "DE", {{"XyNo", "ME_M"}}), "m");
  // Subsets through the profile.
  EXPECT_EQ(Theme("PartNoUseSubset", "1530101"), "1530101");
  xqel::test::KernelProfile()["sysPartNoSubsetID"] = "1";
  EXPECT_EQ(Theme("PartNoUseSubset", "1530101"), "<none>");
  EXPECT_EQ(Theme("PartNoUseSubset", "1530101;1530102"), "1530102;");
  // A text control of the caller takes a single value instead of the unit.
  TxQELStringList memo = {"old"};
  xqel::ScopedHandle h(&memo);
  EXPECT_EQ(Theme("Type", "1530101", "DE", {{"PartMemo", h.Text()}}), "<none>");
  EXPECT_EQ(xqel::Join(memo, "|"), "RZ-8-25-A");
}

TEST_F(PartStrings, HostileValuesFindNothingAndChangeNoStatement) {
  EXPECT_EQ(Theme("PartNo", "1530101' OR '1'='1"), "<none>");
  EXPECT_EQ(Theme("PartNo", "x') OR ('1'='1;1530101"), "1530101;");
  EXPECT_EQ(Theme("Type' OR 1=1 --", "1530101"), "<none>");
  EXPECT_EQ(Theme("UnitTxt", "1530101", "DE' OR '1'='1"), "<none>");
  EXPECT_TRUE(List({{"PartNodeId", "18 OR 1=1"}}).empty());
  EXPECT_TRUE(List({{"PartNodeId", "18"}}, "DE' OR 'a'='a").empty());
  EXPECT_TRUE(List({{"PartNoList", "1530101') OR ('1'='1"}}).empty());
  // Sort fields outside the row layout are left out of the statement.
  auto rows = List({{"PartNodeId", "3"}, {"PartStringSortFields", "SortType;(SELECT 1);PartNo DESC"},
                    {"PartStringSortDirection", "DESC;;"}});
  EXPECT_EQ(xqel::Join(Column(rows, "Type"), ","), "RZ-20-100-A,RZ-16-80-A,RZ-12-50-A,RZ-10-40-A,RZ-8-25-A");
  EXPECT_EQ(xqel::QueryValue(Catalog(), "SELECT COUNT(*) FROM X_PARTS").AsInteger(), 206);
}

TEST_F(PartStrings, SupportClientsAskThePartStrings) {
  TxQELService* none = nullptr;
  EXPECT_FALSE(QEL3DBPartStringsV1_PartNoExists(none, "1530101"));
  EXPECT_EQ(QEL3DBPartStringsV1_GetPartText(none, "BNN", "1530101"), "");
}
