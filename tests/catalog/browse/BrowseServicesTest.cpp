#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "catalog/browse/QEL3DBPartInfoV1.h"
#include "framework/Trace.h"
#include "tests/support/SqliteShell.h"
#include "tests/catalog/browse/BrowseCatalog.h"

using xqel::test::BrowseCatalog;
using xqel::test::KernelProfile;

namespace {

using RowList = std::vector<std::map<std::string, std::string>>;

// "Theme/XyNo" of every row of a part (or node).
std::set<std::string> Themes(const RowList& rows, const std::string& field, const std::string& id) {
  std::set<std::string> out;
  for (const auto& r : rows)
    if (r.at(field) == id) out.insert(r.at("THEME") + "/" + r.at("XYNO"));
  return out;
}

}  // namespace

TEST_F(BrowseCatalog, PartThemesInPlaceAndInTheAnswer) {
  KernelProfile()["shpAllowCadButton"] = "1";
  // In place: CAD marked "X", keyed themes, data sheet, no documents.
  RowList rows = Bound("QEL3DBPartInfoV1", {{"PartNo", "1530101"}});
  EXPECT_EQ(Themes(rows, "PARTNO", "1530101"),
            (std::set<std::string>{"CAD/X", "DSH/Available", "PIC/4711", "SI0/S1530", "BNN/B1530101", "ME/ME_ST", "LPK/A1",
                                   "STX/STX_RZ_1", "STX/STX_RZ_2", "BTX/BTX_RZ"}));
  // In the answer: every theme, with the CAD mark of the default themes and documents.
  TxQELApplicationConnection answer;
  Call("QEL3DBPartInfoV1", Request({{"PartNo", "1530101"}}), answer);
  std::set<std::string> themes;
  for (const auto& r : Rows(answer)) themes.insert(r.at("Theme") + "/" + r.at("XyNo"));
  EXPECT_TRUE(themes.count("CAD/CADENAS"));
  EXPECT_TRUE(themes.count("PDF/Available"));
  EXPECT_FALSE(themes.count("CAD/X"));
}

TEST_F(BrowseCatalog, PartThemesForAUserWithoutTheCadRight) {
  KernelProfile()["shpAllowCadButton"] = "0";
  RowList rows = Bound("QEL3DBPartInfoV1", {{"PartNoList", "1530101;3710120;9999999"}, {"PartTheme", "CAD"}});
  EXPECT_EQ(Themes(rows, "PARTNO", "1530101"), (std::set<std::string>{"CAD/X", "CADForbidden/X"}));
  // No CAD model, but keyed themes: only the forbidden mark.
  EXPECT_EQ(Themes(rows, "PARTNO", "3710120"), (std::set<std::string>{"CADForbidden/X"}));
  EXPECT_TRUE(Themes(rows, "PARTNO", "9999999").empty());
}

TEST_F(BrowseCatalog, NodeThemesFollowTheRequestedThemes) {
  RowList rows = Bound("QEL3DBPartInfoV1", {{"NodeIdList", "17;18"}});
  EXPECT_EQ(Themes(rows, "NODEID", "17"), (std::set<std::string>{"COT/~CotPushIn", "TRL/N_030100"}));
  EXPECT_EQ(Themes(rows, "NODEID", "18"), (std::set<std::string>{"ENG/FITSELECT", "TRL/N_030101"}));
  EXPECT_TRUE(Bound("QEL3DBPartInfoV1", {{"NodeIdList", "17;18"}, {"PartTheme", "DSH"}}).empty());
  // Request values are bound: a quote in a list item is no SQL.
  EXPECT_TRUE(Bound("QEL3DBPartInfoV1", {{"PartNoList", "1' OR '1'='1"}}).empty());
}

TEST_F(BrowseCatalog, DocumentCountsPerPartAndPerNode) {
  // Only whole numbers above 0 count; a document in both languages counts twice.
  RowList parts = Bound("QEL3DBDocV1", {{"RequestedData", "TotalDocCount"}, {"PartNoList", "0;abc; 1530101 ;3710120"}});
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].at("PARTNO"), "1530101");
  EXPECT_EQ(parts[0].at("DOCCOUNT"), "3");
  RowList nodes = Bound("QEL3DBDocV1", {{"RequestedData", "totaldoccount"}, {"NodeIdList", "3;18;19"}});
  std::map<std::string, std::string> counts;
  for (const auto& r : nodes) counts[r.at("NODEID")] = r.at("DOCCOUNT");
  // Per language the distinct documents of the node's parts.
  EXPECT_EQ(counts, (std::map<std::string, std::string>{{"3", "3"}, {"18", "2"}}));
  EXPECT_TRUE(Bound("QEL3DBDocV1", {{"RequestedData", "Other"}, {"PartNo", "1530101"}}).empty());
}

TEST_F(BrowseCatalog, DocumentsComeFromEachLanguagesDatabase) {
  // A part's documents: once per language database, named in the session's language.
  RowList rows = Bound("QEL3DBDocV1", {{"PartNo", "1530101"}, {"NodeId", "18"}}, "ENGB");
  std::set<std::string> docs;
  for (const auto& r : rows) docs.insert(r.at("LNGID") + ":" + r.at("XYNO") + ":" + r.at("THEMEDESC") + ":" + r.at("LNGDESC"));
  EXPECT_EQ(docs, (std::set<std::string>{"DE:ds_rz_de.pdf:Data sheet:German", "DE:bda_rz_de.pdf:Operating instructions:German",
                                         "ENGB:ds_rz_en.pdf:Data sheet:English"}));
  // A node's documents, German session: one row per document of each
  // database; titles that differ in leading blanks only are one document.
  RowList node = Bound("QEL3DBDocV1", {{"NodeId", "18"}}, "DE");
  std::set<std::string> titles;
  for (const auto& r : node) titles.insert(r.at("LNGID") + ":" + r.at("XYNODESC") + ":" + r.at("THEMEDESC"));
  EXPECT_EQ(titles, (std::set<std::string>{"DE: Datenblatt Steckverschraubung SG:Datenblatt",
                                           "ENGB:Data sheet push-in fittings SG:Datenblatt"}));
}

TEST_F(BrowseCatalog, DocumentLanguageNamesFollowTheTexts) {
  auto languages = [] {
    std::set<std::string> out;
    for (const auto& r : Bound("QEL3DBDocV1", {{"PartNo", "1530101"}}, "ENGB")) out.insert(r.at("LNGID") + ":" + r.at("LNGDESC"));
    return out;
  };
  EXPECT_EQ(languages(), (std::set<std::string>{"DE:German", "ENGB:English"}));
  EXPECT_EQ(languages(), (std::set<std::string>{"DE:German", "ENGB:English"}));
  // A renamed language, and a language whose name key changed, at the next request.
  TxQELDataConnection catalog("QEL3Run");
  xqel::Execute(catalog, "UPDATE X_PROGRAMSTRINGS SET TXT_ = 'High German' WHERE LNGID_ = 'ENGB' AND GROUP_ = 'PROGRAM' "
                         "AND TEXTID_ = '~LngDE'");
  EXPECT_EQ(languages(), (std::set<std::string>{"DE:High German", "ENGB:English"}));
  xqel::Execute(catalog, "UPDATE X_LANGUAGES SET NAMELNG_ = '~NoSuchName' WHERE LNGID_ = 'ENGB'");
  EXPECT_EQ(languages(), (std::set<std::string>{"DE:High German"}));
}

TEST_F(BrowseCatalog, ALanguageWithoutItsDocumentDatabaseIsSkipped) {
  std::filesystem::remove(xqel::catalog::DocumentDatabaseFile("ENGB"));
  RowList rows = Bound("QEL3DBDocV1", {{"PartNo", "1530101"}}, "ENGB");
  for (const auto& r : rows) EXPECT_EQ(r.at("LNGID"), "DE");
  EXPECT_EQ(rows.size(), 2u);
}

// A language database that cannot be read (cut short, no database at all) is
// left out as a missing one is, with a trace line: the other language's
// documents of a part and of a node are listed and counted.
TEST_F(BrowseCatalog, ALanguageDatabaseThatCannotBeReadIsLeftOutAsAMissingOne) {
  const std::string file = xqel::catalog::DocumentDatabaseFile("ENGB");
  // As the installation ships it: all in the file, no log beside it.
  xQELADODisconnectThread();
  xqel::DatabasePoolClear();
  xqel::test::SqliteShell::Once(file, "PRAGMA journal_mode=DELETE");
  const std::string good = xqel::test::ReadFile(file);
  const std::string trace = file + ".trace";
  xqel::TraceSetFile(trace);
  struct Kind {
    const char* what;
    std::function<void()> damage;
  } kinds[] = {
      {"missing", [&] { std::filesystem::remove(file); }},
      {"cut short", [&] { std::filesystem::resize_file(file, good.size() / 2); }},
      {"no database", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(good.size(), 'x'); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    xqel::TraceFlush();
    const std::size_t traced = xqel::test::ReadFile(trace).size();
    kind.damage();
    std::set<std::string> languages;
    for (const auto& r : Bound("QEL3DBDocV1", {{"PartNo", "1530101"}}, "ENGB")) languages.insert(r.at("LNGID") + ":" + r.at("XYNO"));
    EXPECT_EQ(languages, (std::set<std::string>{"DE:ds_rz_de.pdf", "DE:bda_rz_de.pdf"}));
    std::set<std::string> node;
    for (const auto& r : Bound("QEL3DBDocV1", {{"NodeId", "18"}}, "DE")) node.insert(r.at("LNGID"));
    EXPECT_EQ(node, (std::set<std::string>{"DE"}));
    const RowList parts = Bound("QEL3DBDocV1", {{"RequestedData", "TotalDocCount"}, {"PartNoList", "1530101"}});
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].at("DOCCOUNT"), "2");
    std::map<std::string, std::string> counts;
    for (const auto& r : Bound("QEL3DBDocV1", {{"RequestedData", "TotalDocCount"}, {"NodeIdList", "3;18;19"}}))
      counts[r.at("NODEID")] = r.at("DOCCOUNT");
    EXPECT_EQ(counts, (std::map<std::string, std::string>{{"3", "2"}, {"18", "1"}}));
    xQELADODisconnectThread();
    xqel::TraceFlush();
    const bool said = xqel::test::ReadFile(trace).find("DOC_ENGB_2K.sqlite cannot be read", traced) != std::string::npos;
    EXPECT_EQ(said, std::string(kind.what) != "missing");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
  }
  xqel::TraceSetFile("");
  // Whole again: both languages.
  EXPECT_EQ(Bound("QEL3DBDocV1", {{"PartNo", "1530101"}}, "ENGB").size(), 3u);
}

TEST_F(BrowseCatalog, NodeLookups) {
  TxQELApplicationConnection a;
  // Part numbers to nodes, each bound: three numbers, rows per node.
  Call("QEL3DBPartNoToNodeV1", Request({{"PartNoList", "1530101;3710101;0'"}}), a);
  auto rows = Rows(a);
  std::set<std::string> pairs;
  for (const auto& r : rows) pairs.insert(r.at("PartNo") + "@" + r.at("NodeId") + "@" + r.at("EXTID"));
  EXPECT_EQ(pairs, (std::set<std::string>{"1530101@3@CYL_RND_RZ", "3710101@18@TUB_FIT_STR"}));
  Call("QEL3DBPartNoToNodeV1", Request({{"PartNoList", ""}}), a);
  EXPECT_TRUE(Rows(a).empty());
  // Banner per locale; none for another locale.
  Call("QEL3DBGetBannerInfoV1", Request({{"locale", "en_gb"}, {"EXTID", "CYL"}}), a);
  ASSERT_EQ(Rows(a).size(), 1u);
  EXPECT_NE(Rows(a)[0].at("BANNER").find("image=\"data/banner/banner_cyl_en.png\""), std::string::npos);
  Call("QEL3DBGetBannerInfoV1", Request({{"locale", "fr_fr"}, {"EXTID", "CYL"}}), a);
  EXPECT_TRUE(Rows(a).empty());
  // Related data sheets: offline nothing, online a count.
  Call("QEL3DBGetRelDatasheetInfoV1", Request({{"PartNo", "1530101"}}), a);
  EXPECT_TRUE(Rows(a).empty());
  Call("QEL3DBGetRelDatasheetInfoV1", Request({{"PartNo", "1530101"}}, "DE", "OnlineWithoutPortal"), a);
  ASSERT_EQ(Rows(a).size(), 1u);
  EXPECT_EQ(Rows(a)[0].at("ROWCOUNTER"), "1");
}

TEST_F(BrowseCatalog, SmallLookups) {
  TxQELApplicationConnection a;
  Call("QEL3DatExtId", Request({{"WantedOperation", "e2n"}, {"EXTID", "cyl_rnd"}}), a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("NodeId"), "2");
  Call("QEL3DatExtId", Request({{"WantedOperation", "e2n"}, {"EXTID", "nothing"}}), a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("NodeId"), "0");
  Call("QEL3DatExtId", Request({{"WantedOperation", "E2N"}, {"EXTID", "CYL"}}), a);
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("NodeId"));

  struct Case {
    std::string current, list, filtered;
    bool answered;
  };
  // Node 16 spans 16..23; 18 and 22 have parts, 24 lies outside, 99 has no count row.
  for (const Case& k : {Case{"16", "18;24;22;99", "18;22", true}, Case{"16", "12;x3", "", false},
                        Case{"abc", "1;16", "1;16", true}}) {
    Call("QEL3DatBrancheFilterV1", Request({{"CurrentNode", k.current}, {"NodeListToFilter", k.list}}), a);
    EXPECT_EQ(a.XML_Read_ApplicationUnitExists("NodeListFiltered"), k.answered) << k.list;
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("NodeListFiltered"), k.filtered) << k.list;
  }

  for (const auto& [trl, nodes] : std::vector<std::pair<std::string, std::string>>{
           {"N_030101;n_010000", "18;1"}, {"18;1", "N_030101;N_010000"}, {"X;N_030101;Y;N_010000", "18;1"}}) {
    Call("QEL3DatTrlLookupV1", Request({{"TRL", trl}}), a);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("NodeId"), nodes) << trl;
  }

  KernelProfile()["sysPartNoSubsetID"] = "1";
  Call("QEL3DatCatalogV1", Request({{"MO", "partnotype"}}), a);
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNodes("Parts/Part").empty());
  Call("QEL3DatTopFeaturesV1", Request({{"PartNo", "1530101, ,1530102"}}, "ENGB"), a);
  EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("xQELDocument/xQELDataset/DATAPACKET/ROWDATA/ROW").size(), 2u);
}

TEST_F(BrowseCatalog, PartTypesPerNode) {
  TxQELApplicationConnection a;
  // Node 5 stores no types: it is left out.
  Call("QEL3DatNodeIdTypesV1", Request({{"NodeIdList", "2;abc;17;5"}}, "ENGB"), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  auto r = a.XML_Read_ApplicationDOMNodes("NodeIdTypes/Node[@id='2']/r");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Child("t").Text(), "Series.RZ");
  EXPECT_EQ(r[1].Child("e").Text(), "");
  std::string json = a.XML_Read_Text("JSONQuickLinks");
  EXPECT_NE(json.find("\"Series&#046;RZ\":[{\"n\":\"3\",\"s\":\"S\",\"e\":\"CYL_RND_RZ\",\"l\":"), std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"n\":\"4\",\"l\":"), std::string::npos) << json;
  Call("QEL3DatNodeIdTypesV1", Request({{"NodeIdList", "17"}, {"JSONOnly", "X"}}), a);
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("NodeIdTypes"));
  Call("QEL3DatNodeIdTypesV1", Request({{"NodeIdList", "abc"}}), a);
  EXPECT_EQ(a.XML_Read_Text("Error"), "Could not complete query. Please give at least one NodeId in parameter NodeIdList");
}
