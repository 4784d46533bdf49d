#include <gtest/gtest.h>

#include "pages/search/QEL3WebSearchV1.h"

#include <set>

#include "framework/Data.h"
#include "framework/PrintFolder.h"
#include "pages/print/Register.h"
#include "pages/search/Register.h"
#include "tests/print/PdfTools.h"
#include "tests/search/front/SearchFrontFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace xqel::test {
namespace {

class SearchPage : public SearchFront {
 protected:
  void SetUp() override {
    SearchFront::SetUp();
    RegisterSearchPagesServices();
  }
  using Units = std::vector<std::pair<std::string, std::string>>;
  std::unique_ptr<TxQELApplicationConnection> Search(Units units, const std::string& mode = "Offline") {
    return Ask("QEL3WebSearchV1", units, "DE", mode);
  }
  static std::vector<std::string> Hits(const TxQELApplicationConnection& a) {
    std::vector<std::string> out;
    for (const auto& p : a.XML_Read_ApplicationDOMNodes("SearchResult/Part"))
      out.push_back(p.HasAttr("PartNo") ? "P" + p.Attr("PartNo") : p.HasAttr("NodeId") ? "N" + p.Attr("NodeId") : "?");
    return out;
  }
  static std::string Result(const TxQELApplicationConnection& a, const char* attr) {
    return a.XML_Read_ApplicationDOMNode("SearchResult").Attr(attr, "none");
  }
  static std::vector<std::string> LastSearches(const TxQELApplicationConnection& a) {
    std::vector<std::string> out;
    for (const auto& s : a.XML_Read_ApplicationDOMNodes("LastSearchStringList/LastSearchString"))
      out.push_back(s.Attr("Value"));
    return out;
  }
};

TEST(SearchText, HexTextAndOrderIds) {
  EXPECT_EQ(pages::DecodeHexSearchText("hx$5A796C696E646572"), "Zylinder");
  EXPECT_EQ(pages::DecodeHexSearchText("HX$C3BC"), "\xC3\xBC");
  EXPECT_EQ(pages::DecodeHexSearchText("hx$5Z"), "hx$5Z");  // not hexadecimal: searched as typed
  EXPECT_EQ(pages::DecodeHexSearchText("Zylinder"), "Zylinder");
  EXPECT_TRUE(pages::OrderIdSyntax("4711000123"));
  EXPECT_FALSE(pages::OrderIdSyntax("1530101"));
}

TEST(SearchText, LastSearchesMoveToTheFrontAndStayShort) {
  std::vector<std::string> list = {"a", "b", "c"};
  EXPECT_EQ(pages::UpdateLastSearches(list, "B", true, 10), (std::vector<std::string>{"B", "a", "c"}));
  EXPECT_EQ(pages::UpdateLastSearches(list, "d", true, 3), (std::vector<std::string>{"d", "a", "b"}));
  EXPECT_EQ(pages::UpdateLastSearches(list, "c", false, 10), (std::vector<std::string>{"a", "b"}));
}

// The cascade, one row per kind of text.
TEST_F(SearchPage, CascadeFromPartNumberToWords) {
  // A part number that is exactly one document: that part, nothing else.
  auto a = Search({{"QueryString", " 1530101\t"}});
  EXPECT_EQ(Hits(*a), std::vector<std::string>{"P1530101"});
  EXPECT_EQ(Result(*a, "HitCount"), "1");
  auto part = a->XML_Read_ApplicationDOMNode("SearchResult/Part");
  EXPECT_EQ(part.Attr("DataType"), "Product");
  EXPECT_EQ(part.Attr("Type"), "RZ-8-25-A");
  EXPECT_FALSE(part.Attr("Designation").empty());
  EXPECT_FALSE(part.HasAttr("Priority"));  // sysShowProductPriorityOnOff is not 1
  // Words: the node search gives a result page with nodes.
  a = Search({{"QueryString", "Zylinder"}});
  auto hits = Hits(*a);
  ASSERT_FALSE(hits.empty());
  EXPECT_GT(StrToIntDef(Result(*a, "HitCount"), 0), 0);
  EXPECT_NE(std::find(hits.begin(), hits.end(), "N1"), hits.end());
  for (const auto& p : a->XML_Read_ApplicationDOMNodes("SearchResult/Part")) {
    if (p.Attr("NodeId") == "2") {  // level 2 with children: the property search is offered
      EXPECT_EQ(p.Attr("DataType"), "Node");
      EXPECT_EQ(p.Attr("HasPS"), "1");
      EXPECT_EQ(p.Attr("PropertySearchDataAvailable"), "true");
      EXPECT_EQ(p.Child("NodePath").Children("Node").size(), 2u);
    }
    if (p.Attr("NodeId") == "3") {
      EXPECT_EQ(p.Attr("DataType"), "ProductFamily");
      EXPECT_FALSE(p.HasAttr("HasChild"));
    }
  }
  // The same word written as hexadecimal UTF-8 bytes.
  auto hex = Search({{"QueryString", "hx$5A796C696E646572"}});
  EXPECT_EQ(Result(*hex, "SearchString"), "Zylinder");
  EXPECT_EQ(Hits(*hex), hits);
  // Nothing found offline: the online search link.
  WriteSettings("QEL3WebSearchV1", "<xQELSearchURL>https://www.example.com/%LOCALE%/search?q=</xQELSearchURL>");
  KernelProfile()["cmsLocale"] = "de_DE";
  a = Search({{"QueryString", "Xylophon & Co"}});
  EXPECT_EQ(Result(*a, "HitCount"), "0");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("onlineSearchLink"),
            "https://www.example.com/de_DE/search?q=" + xQELURLEncode("Xylophon & Co"));
}

TEST_F(SearchPage, OrderCodeResolvesThroughTheMaterialInformationService) {
  std::string posted;
  LocalHttpServer mis([&](const HttpRequest& req) {
    posted = req.body;
    HttpResponse r;
    // The optimal part is unknown in the catalogue: the discrete one is taken.
    r.body = "<Envelope><Data><Materials><Optimal>0009999999</Optimal><Discreet>01530102</Discreet></Materials>"
             "</Data><Message><Status>ok</Status></Message></Envelope>";
    return r;
  });
  WriteSettings("QEL3Applications", "<HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>2000"
                                    "</HTTPReadTimeout><QEL3MISURLsType>t</QEL3MISURLsType><QEL3MISURLs>"
                                    "<QEL3MISURL Name=\"t\">" + mis.Url("/mis") + "</QEL3MISURL></QEL3MISURLs>");
  auto a = Search({{"QueryString", "RZ-10-40-A|KT-7"}}, "OnlineWithoutPortal");
  EXPECT_NE(posted.find("<Part1>RZ-10-40-A</Part1><Part2>KT-7</Part2>"), std::string::npos) << posted;
  EXPECT_EQ(Hits(*a), std::vector<std::string>{"P1530102"});
  auto part = a->XML_Read_ApplicationDOMNode("SearchResult/Part");
  EXPECT_EQ(part.Attr("idCodeIsValidSoMIS"), "true");
  EXPECT_EQ(part.Attr("IDCode1"), "RZ-10-40-A");
  EXPECT_EQ(part.Attr("IDCode2"), "KT-7");
  EXPECT_EQ(Result(*a, "SearchQueryIsOrderCodeSoRegEx"), "true");
}

TEST_F(SearchPage, PageBeyondTheHitsBecomesTheLastPage) {
  WriteSettings("QEL3WebSearchV1", "<MaxParts>100</MaxParts>");
  auto all = Search({{"QueryString", "Zylinder"}, {"MaxView", "100"}});
  long long n = StrToIntDef(Result(*all, "HitCount"), 0);
  ASSERT_GT(n, 4);
  long long size = n % 4 == 0 ? 3 : 4;  // a size that leaves a short last page
  auto a = Search({{"QueryString", "Zylinder"}, {"MaxView", std::to_string(size)}, {"ViewPart", "7000"}});
  long long last = (n - 1) / size + 1;
  EXPECT_EQ(Result(*a, "ViewPart"), std::to_string(last));
  EXPECT_EQ(Result(*a, "ViewParts"), std::to_string(last));
  EXPECT_EQ(static_cast<long long>(Hits(*a).size()), n - (last - 1) * size);
  // The hits of that page are the last hits of the whole list.
  auto whole = Hits(*all);
  EXPECT_EQ(Hits(*a), std::vector<std::string>(whole.end() - (n - (last - 1) * size), whole.end()));
  // A count that fills its pages exactly: the last full page, not an empty one after it.
  for (long long d = 2; d < n; ++d) {
    if (n % d != 0) continue;
    a = Search({{"QueryString", "Zylinder"}, {"MaxView", std::to_string(d)}, {"ViewPart", "7000"}});
    EXPECT_EQ(Result(*a, "ViewPart"), std::to_string(n / d)) << d;
    EXPECT_EQ(static_cast<long long>(Hits(*a).size()), d) << d;
    break;
  }
}

// The hit list printed through the real print service: the headline with
// the searched text, the parts in their table and every node with its name.
TEST_F(SearchPage, PrintedHitListHoldsItsPartsAndNodes) {
  if (!PopplerAvailable()) GTEST_SKIP() << "poppler-utils are not installed";
  RegisterPrintPageServices();
  auto a = Search({{"QueryString", "1530101"}, {"writePDF", "true"}});
  std::string file = xQELPrintFilePath(a->XML_Read_ApplicationUnitWStr("PDF"));
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(PdfProblems(file), "");
  std::string text = PdfText(file);
  EXPECT_NE(text.find("\"1530101\""), std::string::npos) << text;
  EXPECT_NE(text.find("RZ-8-25-A"), std::string::npos) << text;

  a = Search({{"QueryString", "Zylinder"}, {"MaxView", "2"}, {"writePDF", "true"}, {"Headline", "Meine Suche"}});
  file = xQELPrintFilePath(a->XML_Read_ApplicationUnitWStr("PDF"));
  ASSERT_FALSE(file.empty());
  text = PdfText(file);
  EXPECT_EQ(text.find("MeineSuche"), 0u) << text;
  std::size_t nodes = 0;
  for (const auto& p : a->XML_Read_ApplicationDOMNodes("SearchResult/Part"))
    if (p.HasAttr("NodeId")) {
      ++nodes;
      EXPECT_NE(text.find(NoBlanks(p.Attr("Name"))), std::string::npos) << p.Attr("Name");
    }
  EXPECT_GT(nodes, 2u) << "the print holds more than the page's two hits";

  // Nothing found: nothing printed.
  a = Search({{"QueryString", "Xylophon"}, {"writePDF", "true"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PDF", "none"), "none");
}

// The result page lists the engine's hits in the engine's order, page by
// page, groups and parts as they come, in the simple form and the advanced
// one; every page is full but the last and the count is of what the pages
// show.
TEST_F(SearchPage, HitsKeepTheEnginesOrderPageByPage) {
  struct Case {
    const char* text;
    const char* language;
    bool advanced;
    bool allWords;
    std::vector<std::string> groups;  // what the page asks the engine for
  };
  const Case cases[] = {
      {"cylinder", "ENGB", false, false, {"Nodes"}},
      {"tube", "ENGB", false, false, {"Nodes"}},
      {"push-in fitting", "ENGB", false, false, {"Nodes"}},
      {"push-in fitting", "ENGB", false, true, {"Nodes"}},
      {"8 mm tube", "ENGB", false, false, {"Nodes"}},
      {"Zylinder", "DE", false, false, {"Nodes"}},
      {"*schlauch", "DE", false, false, {"Nodes"}},
      {"cylinder", "ENGB", true, false, {"PartNoType", "Nodes", "Additional"}},
  };
  // "name rating" per hit; a hit without its name shows "? rating".
  using Hit = std::pair<std::string, std::string>;
  auto same = [](const std::vector<Hit>& shown, const std::vector<Hit>& expected) {
    if (shown.size() != expected.size()) return false;
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (shown[i].second != expected[i].second || (shown[i].first != "?" && shown[i].first != expected[i].first))
        return false;
    return true;
  };
  auto print = [](const std::vector<Hit>& hits) {
    std::string out;
    for (const auto& [name, rating] : hits) out += name + " " + rating + ", ";
    return out;
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.text) + (c.advanced ? " (advanced)" : "") + (c.allWords ? " (all)" : "");
    // The engine's own answer: all its hits, best first.
    TxQELApplicationConnection ask;
    ask.Set_xQELLanguage(c.language);
    ask.Set_xQELSessionID("S1");
    ask.XML_Write_ApplicationUnitWStr("String", c.text);
    ask.XML_Write_ApplicationUnitWStr("AllWords", c.allWords ? "1" : "0");
    ask.XML_Write_ApplicationUnitWStr("RangeCount", "0");
    auto names = [&](const char* outer, const char* inner, const std::vector<std::string>& values) {
      ask.XML_Write_ApplicationTagStart(outer);
      for (const auto& v : values) {
        ask.XML_Write_ApplicationTagStart(inner, true);
        ask.XML_Write_ApplicationAttribute("Name", v);
        ask.XML_Write_ApplicationTagStop();
      }
      ask.XML_Write_ApplicationTagStop();
    };
    names("Groups", "Group", c.groups);
    names("Filters", "Filter", {"S0"});
    TxQELApplicationConnection engine;
    Call("QEL3SearchV2", ask.XML_Write_AsWideString(), engine);
    std::vector<Hit> expected;
    for (const auto& d : engine.XML_Read_ApplicationDOMNodes("MatchedDocs/Doc"))
      expected.emplace_back(d.Attr("Id"), d.Attr("Rating"));
    ASSERT_GT(expected.size(), 10u) << label << ": more than one page";
    ASSERT_EQ(engine.XML_Read_ApplicationDOMNode("MatchedDocs").Attr("Count"), std::to_string(expected.size()));

    std::vector<Hit> shown;
    const long long pages = (static_cast<long long>(expected.size()) + 9) / 10;
    for (long long page = 1; page <= pages; ++page) {
      Units units;
      if (c.advanced)
        units = {{"ListViewService", "QEL3WebSearchAdvanced"}, {"ASQueryString", c.text}, {"ASPartNoTypeIndex", "on"},
                 {"ASCategoryIndex", "on"}, {"ASAddProdInfoIndex", "on"}, {"ASAllWords", c.allWords ? "on" : "off"}};
      else
        units = {{"QueryString", c.text}, {"AllWords", c.allWords ? "on" : "off"}};
      units.emplace_back("ViewPart", std::to_string(page));
      auto a = Ask("QEL3WebSearchV1", units, c.language);
      ASSERT_EQ(Result(*a, "ViewPart"), std::to_string(page)) << label;
      EXPECT_EQ(Result(*a, "HitCount"), std::to_string(expected.size())) << label;
      EXPECT_EQ(Result(*a, "ViewParts"), std::to_string(pages)) << label;
      std::vector<Hit> onPage;
      for (const auto& p : a->XML_Read_ApplicationDOMNodes("SearchResult/Part"))
        onPage.emplace_back(p.HasAttr("PartNo")   ? "P" + p.Attr("PartNo")
                            : p.HasAttr("NodeId") ? "N" + p.Attr("NodeId")
                                                  : "?",
                            p.Attr("Rating"));
      const auto from = expected.begin() + (page - 1) * 10;
      const std::vector<Hit> window(from, std::min(from + 10, expected.end()));
      EXPECT_TRUE(same(onPage, window)) << label << ", page " << page << "\n shown:  " << print(onPage)
                                        << "\n engine: " << print(window);
      shown.insert(shown.end(), onPage.begin(), onPage.end());
    }
    EXPECT_TRUE(same(shown, expected)) << label << ": every hit once, in the engine's order";
  }
}

// What the engine finds and the product list does not show is not counted:
// a part without a row in the priority list (here 1540104's is taken away), a
// part the catalogue no longer holds while the index still names it (an update
// under way), a node the tree does not show. The count is of the rows the
// pages show, and the pages hold them all.
TEST_F(SearchPage, HitsInAllAreTheHitsThePagesShow) {
  xqel::Execute(TxQELDataConnection("QEL3Run"), "DELETE FROM X_PARTNOPRIORITY WHERE PARTNO_ = '1540104'");
  // The number itself: nothing shown, nothing counted, and the cascade goes on.
  auto a = Search({{"QueryString", "1540104"}});
  EXPECT_EQ(Result(*a, "HitCount"), "0");
  EXPECT_TRUE(Hits(*a).empty());
  a = Search({{"QueryString", "1540103"}});
  EXPECT_EQ(Hits(*a), std::vector<std::string>{"P1540103"});
  EXPECT_EQ(Result(*a, "HitCount"), "1");

  // A part and a node removed from the catalogue after the index was made.
  WriteSettings("QEL3WebSearchV1", "<MaxParts>100</MaxParts>");
  auto all = [&](const Units& more) {
    Units units = {{"QueryString", "cylinder"}, {"MaxView", "4"}};
    units.insert(units.end(), more.begin(), more.end());
    std::vector<std::string> shown;
    auto first = Ask("QEL3WebSearchV1", units, "ENGB");
    const long long count = StrToIntDef(Result(*first, "HitCount"), -1);
    const long long pages = StrToIntDef(Result(*first, "ViewParts"), -1);
    EXPECT_EQ(pages, (count + 3) / 4);
    for (long long page = 1; page <= pages; ++page) {
      Units paged = units;
      paged.emplace_back("ViewPart", std::to_string(page));
      auto p = Ask("QEL3WebSearchV1", paged, "ENGB");
      EXPECT_EQ(Result(*p, "HitCount"), std::to_string(count)) << page;
      auto hits = Hits(*p);
      EXPECT_EQ(static_cast<long long>(hits.size()), page < pages ? 4 : count - 4 * (pages - 1)) << page;
      shown.insert(shown.end(), hits.begin(), hits.end());
    }
    EXPECT_EQ(static_cast<long long>(shown.size()), count);
    return shown;
  };
  const std::vector<std::string> before = all({});
  ASSERT_NE(std::find(before.begin(), before.end(), "P1530101"), before.end());
  ASSERT_NE(std::find(before.begin(), before.end(), "N3"), before.end());
  EXPECT_EQ(std::find(before.begin(), before.end(), "P1540104"), before.end());
  TxQELDataConnection catalog("QEL3Run");
  xqel::Execute(catalog, "DELETE FROM X_PARTS WHERE PARTNO_ = '1530101'");
  xqel::Execute(catalog, "DELETE FROM X_TREENODEPARTCOUNT WHERE NODEID_ = 3");
  std::vector<std::string> expected = before;
  std::erase_if(expected, [](const std::string& h) { return h == "P1530101" || h == "N3"; });
  EXPECT_EQ(all({}), expected);
}

// The links to the other pages carry every unit of the search: "only in this
// group" stays in its group on every page, and a text with "&" stays whole.
TEST_F(SearchPage, PagingLinksKeepEveryUnitOfTheSearch) {
  WriteSettings("QEL3WebSearchV1", "<MaxParts>100</MaxParts>");
  auto units = [](const std::string& query) {
    Units out;
    for (const auto& pair : Split(query, "&")) {
      std::size_t eq = pair.find('=');
      out.emplace_back(pair.substr(0, eq), xQELURLDecode(pair.substr(eq + 1)));
    }
    return out;
  };
  struct Case {
    Units search;
  } cases[] = {
      {{{"QueryString", "cylinder"}, {"Filter", "on"}, {"CurrentNode", "1"}, {"MaxView", "2"}}},
      {{{"QueryString", "cylinder & fitting"}, {"MaxView", "2"}}},
      {{{"ListViewService", "QEL3WebSearchAdvanced"}, {"ASQueryString", "cylinder"}, {"ASCategoryIndex", "on"},
        {"ASPartNoTypeIndex", "on"}, {"ASFilter", "on"}, {"CurrentNode", "1"}, {"MaxView", "2"}}},
  };
  auto whole = Ask("QEL3WebSearchV1", {{"QueryString", "cylinder"}, {"MaxView", "2"}}, "ENGB");
  for (const auto& c : cases) {
    auto first = Ask("QEL3WebSearchV1", c.search, "ENGB");
    const std::string count = Result(*first, "HitCount");
    ASSERT_GT(StrToIntDef(Result(*first, "ViewParts"), 0), 1) << c.search[0].second;
    if (c.search[1].second == "on" || c.search.size() > 4) {
      EXPECT_LT(StrToIntDef(count, 0), StrToIntDef(Result(*whole, "HitCount"), 0)) << "only in the group";
    }
    Units next = units(Result(*first, "PagingQuery"));
    next.emplace_back("ViewPart", "2");
    auto second = Ask("QEL3WebSearchV1", next, "ENGB");
    EXPECT_EQ(Result(*second, "ViewPart"), "2");
    EXPECT_EQ(Result(*second, "HitCount"), count) << Result(*first, "PagingQuery");
    EXPECT_EQ(Result(*second, "SearchString"), Result(*first, "SearchString"));
    EXPECT_EQ(Result(*second, "PagingQuery"), Result(*first, "PagingQuery"));
  }
}

// "Search by features" is offered for a group with property-search rows, not
// for one the catalogue has none for, where it would find none of its parts.
TEST_F(SearchPage, FeatureSearchOnlyForGroupsWithPropertyRows) {
  struct Case {
    const char* text;
    const char* node;
    const char* offered;
  } cases[] = {{"round cylinders", "2", "true"}, {"push-in fittings", "17", "true"},
               {"compact cylinders", "5", "false"}, {"solenoid valves", "11", "false"}};
  for (const auto& c : cases) {
    auto a = Ask("QEL3WebSearchV1", {{"QueryString", c.text}, {"MaxView", "10"}}, "ENGB");
    bool seen = false;
    for (const auto& p : a->XML_Read_ApplicationDOMNodes("SearchResult/Part")) {
      if (p.Attr("NodeId") != c.node) continue;
      seen = true;
      EXPECT_EQ(p.Attr("HasPS"), "1") << c.text;
      EXPECT_EQ(p.Attr("PropertySearchDataAvailable"), c.offered) << c.text;
    }
    EXPECT_TRUE(seen) << c.text;
  }
}

TEST_F(SearchPage, PageSizeIsCappedByMaxParts) {
  auto a = Search({{"QueryString", "Zylinder"}, {"MaxView", "50"}});
  EXPECT_EQ(Result(*a, "MaxView"), "10");
  EXPECT_LE(Hits(*a).size(), 10u);
}

TEST_F(SearchPage, LastSearchesAndTheRestoredState) {
  const char* parts[] = {"1530101", "1530102", "1530103", "1530104", "1530105", "1530201",
                         "1530202", "1530203", "1540101", "1540102", "1540103"};
  std::unique_ptr<TxQELApplicationConnection> a;
  for (const char* p : parts) a = Search({{"QueryString", p}});
  auto last = LastSearches(*a);
  ASSERT_EQ(last.size(), 10u);
  EXPECT_EQ(last.front(), "1540103");
  EXPECT_EQ(std::find(last.begin(), last.end(), "1530101"), last.end());  // the oldest is gone
  a = Search({{"QueryString", "1530105"}});
  last = LastSearches(*a);
  EXPECT_EQ(last.front(), "1530105");
  EXPECT_EQ(std::count(last.begin(), last.end(), "1530105"), 1);
  // Nothing found: not kept. A text with markup is kept as text.
  a = Search({{"QueryString", "<b>nothing</b>"}});
  EXPECT_EQ(LastSearches(*a).front(), "1530105");
  EXPECT_EQ(Result(*a, "SearchString"), "<b>nothing</b>");
  // The page state comes back from the session.
  WriteSettings("QEL3WebSearchV1", "<MaxParts>100</MaxParts>");
  Search({{"QueryString", "Zylinder"}, {"ViewPart", "2"}, {"MaxView", "2"}});
  a = Search({{"gotoLastPosition", "true"}, {"QueryString", "ignored"}});
  EXPECT_EQ(Result(*a, "SearchString"), "Zylinder");
  EXPECT_EQ(Result(*a, "ViewPart"), "2");
  EXPECT_EQ(Result(*a, "MaxView"), "2");
}

TEST_F(SearchPage, NodeListModeShowsEachNodeOnce) {
  auto a = Search({{"QEL3SearchOption", "showNodes"}, {"NodeList", "3;4;3;18"}, {"CurrentNode", "0"}});
  EXPECT_EQ(Hits(*a), (std::vector<std::string>{"N3", "N4", "N18"}));
  EXPECT_EQ(Result(*a, "HitCount"), "3");
  EXPECT_EQ(Result(*a, "NodesList"), "3;4;3;18");
  // Node-list searches are not kept as last searches.
  EXPECT_TRUE(LastSearches(*a).empty());
  // A node the tree does not hold is neither shown nor counted.
  a = Search({{"QEL3SearchOption", "showNodes"}, {"NodeList", "3;9999;18"}, {"CurrentNode", "0"}});
  EXPECT_EQ(Hits(*a), (std::vector<std::string>{"N3", "N18"}));
  EXPECT_EQ(Result(*a, "HitCount"), "2");
}

}  // namespace
}  // namespace xqel::test
