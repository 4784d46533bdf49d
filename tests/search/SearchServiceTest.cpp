#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/Archive.h"
#include "framework/Globals.h"
#include "framework/Trace.h"
#include "search/QEL3SearchV2.h"
#include "search/Register.h"
#include "tests/catalog/SampleCatalog.h"
#include "tools/ftibuild/CatalogEngine.h"

namespace xqel::test {
namespace {

// The sample catalog with its German (DE) and English (ENGB) engines, built
// by the catalog index builder from the sample's SQL sources.
class SearchService : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterSearchServices();
    xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
    for (auto [lng, stem] : {std::pair{"DE", "german"}, std::pair{"ENGB", "english"}})
      ftibuild::BuildCatalogEngine({inst_.Path("data/tables/ado/QEL3Run.sqlite"), lng, stem, lng,
                                    inst_.Path("data/fti")});
  }
  void TearDown() override {
    xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
    SampleCatalog::TearDown();
  }

  struct Query {
    explicit Query(std::string t, std::vector<std::string> g = {"Additional", "Nodes", "PartNoType"},
                   std::vector<std::string> f = {}, std::vector<std::pair<std::string, std::string>> u = {},
                   std::string lng = "DE")
        : text(std::move(t)), groups(std::move(g)), filters(std::move(f)), units(std::move(u)), language(std::move(lng)) {}
    std::string text;
    std::vector<std::string> groups;
    std::vector<std::string> filters;
    std::vector<std::pair<std::string, std::string>> units;
    std::string language = "DE";
    std::vector<std::string> orders;
  };

  // The request in c; a list's handle lives as long as c.
  static std::string Build(const Query& q, TSearchResultList* list = nullptr) {
    TxQELApplicationConnection c;
    return Build(q, c, list);
  }
  static std::string Build(const Query& q, TxQELApplicationConnection& c, TSearchResultList* list) {
    c.Set_xQELLanguage(q.language);
    c.Set_xQELSessionID("S1");
    c.XML_Write_ApplicationUnitWStr("String", q.text);
    for (const auto& [n, v] : q.units) c.XML_Write_ApplicationUnitWStr(n, v);
    auto names = [&](const char* outer, const char* inner, const std::vector<std::string>& values) {
      if (values.empty()) return;
      c.XML_Write_ApplicationTagStart(outer);
      for (const auto& v : values) {
        c.XML_Write_ApplicationTagStart(inner, true);
        c.XML_Write_ApplicationAttribute("Name", v);
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    };
    names("Groups", "Group", q.groups);
    names("Filters", "Filter", q.filters);
    names("Orders", "Order", q.orders);
    if (list) c.XML_Write_ApplicationUnitObject("ResultList", list);
    return c.XML_Write_AsWideString();
  }

  struct Hits {
    std::string count;
    std::string outputSize;
    std::vector<std::string> ids;
    std::vector<std::string> lines;  // Id;WordCount;Rating
  };
  static Hits Ask(const Query& q) {
    TxQELApplicationConnection a;
    Call("QEL3SearchV2", Build(q), a);
    Hits h;
    auto m = a.XML_Read_ApplicationDOMNode("MatchedDocs");
    h.count = m ? m.Attr("Count", "none") : "none";
    h.outputSize = m ? m.Attr("OutputSize", "none") : "none";
    for (const auto& d : a.XML_Read_ApplicationDOMNodes("MatchedDocs/Doc")) {
      h.ids.push_back(d.Attr("Id"));
      h.lines.push_back(d.Attr("Id") + ";" + d.Attr("WordCount") + ";" + d.Attr("Rating"));
    }
    return h;
  }
  static bool Holds(const Hits& h, const std::string& id) {
    return std::find(h.ids.begin(), h.ids.end(), id) != h.ids.end();
  }
};

TEST_F(SearchService, FindsPartsByGermanAndEnglishWordsAndStems) {
  auto de = Ask(Query{"Zylinder"});
  EXPECT_NE(de.count, "0");
  EXPECT_TRUE(Holds(de, "N1")) << de.count;          // the family node "Zylinder"
  EXPECT_TRUE(Holds(de, "P1530101")) << de.count;    // "Rundzylinder ..." (a compound's ending)
  EXPECT_EQ(Ask(Query{"Zylindern"}).ids, de.ids);         // the same stem
  auto en = Ask(Query{"cylinders", {"Additional", "Nodes"}, {}, {}, "ENGB"});
  EXPECT_TRUE(Holds(en, "N1"));
  EXPECT_TRUE(Holds(en, "P1540101"));                // "Compact cylinder KZ ..."
  // German words are not found in the English engine and the other way round.
  EXPECT_EQ(Ask(Query{"Kompaktzylinder", {"Additional"}, {}, {}, "ENGB"}).count, "0");
  EXPECT_NE(Ask(Query{"Kompaktzylinder", {"Additional"}}).count, "0");
  // Languages compare without regard to case.
  EXPECT_EQ(Ask(Query{"Zylinder", {"Additional", "Nodes", "PartNoType"}, {}, {}, "de"}).ids, de.ids);
  // Part numbers and types through the code index, with wildcards.
  auto code = Ask(Query{"RZ-8*", {"PartNoType"}});
  EXPECT_EQ(code.ids, std::vector<std::string>{"P1530101"});
  EXPECT_EQ(Ask(Query{"1530101", {"PartNo"}}).ids.front(), "P1530101");
}

TEST_F(SearchService, RangesFiltersAndOrders) {
  Query q("Zylinder");
  int all = std::stoi(Ask(q).count);
  ASSERT_GT(all, 3);
  q.units = {{"RangeCount", "2"}};
  auto two = Ask(q);
  EXPECT_EQ(two.count, std::to_string(all));
  EXPECT_EQ(two.outputSize, "2");
  q.units = {{"RangeStart", "-3"}, {"RangeCount", "abc"}};  // like 0 and 50
  EXPECT_EQ(Ask(q).ids.size(), static_cast<std::size_t>(std::min(all, 50)));
  q.units = {{"RangeStart", "5000"}};
  auto past = Ask(q);
  EXPECT_EQ(past.count, std::to_string(all));
  EXPECT_EQ(past.outputSize, "0");
  // Filter N2: the subtree of node 2 only.
  q.units = {};
  q.filters = {"S0", "N2"};
  auto branch = Ask(q);
  EXPECT_TRUE(Holds(branch, "N2"));
  EXPECT_TRUE(Holds(branch, "P1530101"));
  for (const auto& id : branch.ids) EXPECT_TRUE(id[0] == 'N' || id.rfind("P153", 0) == 0) << id;
  // An unknown sort column with hits fails the request.
  q.orders = {"NoSuchColumn"};
  TxQELApplicationConnection a;
  Call("QEL3SearchV2", Build(q), a);
  EXPECT_TRUE(a.Get_ErrHas());
}

TEST_F(SearchService, ResultListInProcess) {
  TSearchResultList list;
  TxQELApplicationConnection request, a;
  // Fewer hits than one output page, so that the list holds them all.
  Call("QEL3SearchV2", Build(Query{"Kompaktzylinder", {"Nodes"}}, request, &list), a);
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("MatchedDocs").Attr("OutputSize", "none"), "none");
  EXPECT_TRUE(a.XML_Read_ApplicationDOMNodes("MatchedDocs/Doc").empty());
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(std::to_string(list.size()), a.XML_Read_ApplicationDOMNode("MatchedDocs").Attr("Count"));
  EXPECT_EQ(Ask(Query{"Kompaktzylinder", {"Nodes"}}).lines, list);
  // A handle made up outside the process reaches no list.
  TxQELApplicationConnection b;
  Call("QEL3SearchV2", Build(Query{"Zylinder", {"Nodes"}, {}, {{"ResultList", "123456"}}}), b);
  EXPECT_FALSE(b.XML_Read_ApplicationDOMNodes("MatchedDocs/Doc").empty());
}

TEST_F(SearchService, NoGroupsNoEngineAndDamagedEngines) {
  // Without groups: Count 0 even for a language without an engine.
  auto none = Ask(Query{"Zylinder", {}, {}, {}, "FR"});
  EXPECT_EQ(none.count, "0");
  EXPECT_EQ(none.outputSize, "0");
  // With groups and no engine for the language: no answer unit at all.
  EXPECT_EQ(Ask(Query{"Zylinder", {"Nodes"}, {}, {}, "FR"}).count, "none");

  // A damaged engine fails with a trace line; the one loaded before it works.
  xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
  inst_.WriteFile("data/fti/data/ENGB_words.fih", "short");
  std::string trace = inst_.Path("trace.txt");
  xqel::TraceSetFile(trace);
  EXPECT_NE(Ask(Query{"Zylinder"}).count, "0");
  EXPECT_EQ(Ask(Query{"cylinder", {"Nodes"}, {}, {}, "ENGB"}).count, "none");
  xqel::TraceFlush();
  xqel::TraceSetFile("");
  EXPECT_NE(ReadFile(trace).find("QEL3SearchV2: Index file damaged"), std::string::npos) << ReadFile(trace);
}

// An installation may ship its engines packed: with no file of them on disk,
// the engines inside the installation's archives are found and answer.
TEST_F(SearchService, EnginesKeptOnlyInsideTheArchivesAreFound) {
  namespace fs = std::filesystem;
  xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
  std::vector<std::pair<std::string, std::string>> entries;
  const fs::path root = inst_.Path("");
  for (const auto& e : fs::recursive_directory_iterator(inst_.Path("data/fti")))
    if (e.is_regular_file()) entries.emplace_back(fs::relative(e.path(), root).string(), ReadFile(e.path().string()));
  ASSERT_FALSE(entries.empty());
  WriteZipArchive(inst_.Path("xpacs/fti.xpac"), entries);
  fs::remove_all(inst_.Path("data/fti"));
  xqel::ArchiveCacheClear();
  auto de = Ask(Query{"Zylinder"});
  EXPECT_TRUE(Holds(de, "P1530101")) << de.count;
  EXPECT_TRUE(Holds(Ask(Query{"cylinders", {"Additional", "Nodes"}, {}, {}, "ENGB"}), "N1"));
  xqel::ArchiveCacheClear();
}

}  // namespace
}  // namespace xqel::test
