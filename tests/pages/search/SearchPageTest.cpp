#include <gtest/gtest.h>

#include "pages/search/QEL3WebSearchV1.h"

#include <set>

#include "framework/PrintFolder.h"
#include "pages/search/DesignationRanking.h"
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

TEST(SearchRanking, WordsOfADesignation) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Straight push-in fitting, tube OD 6 mm, thread G1/8", {"straight", "push", "in", "fitting", "tube", "od",
                                                             "6", "mm", "thread", "g1/8"}},
      {"Polyurethanschlauch, Au\xC3\x9F" "en-\xC3\x98 2,5 mm", {"polyurethanschlauch", "au\xC3\x9F" "en", "\xC3\xB8", "2,5", "mm"}},
      {"OD 5.5 mm.", {"od", "5.5", "mm"}},
      {"bore 8\xE2\x80\x93" "20 mm, 1/2", {"bore", "8", "20", "mm", "1/2"}},  // an en dash parts words
      {"  ", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(pages::RankingWords(text), words) << text;
}

TEST(SearchRanking, RankOfADesignation) {
  auto rank = [](const char* query, const char* designation) {
    return pages::DesignationRank(pages::RankingWords(query), pages::RankingWords(designation));
  };
  EXPECT_EQ(rank("8 mm tube", "Polyurethane tube 8 mm, black"), 1);
  EXPECT_EQ(rank("tube 8 mm", "Polyurethane tube, OD 8 mm, ID 5.5 mm"), 0);
  EXPECT_EQ(rank("8 mm tube", "Straight push-in fitting, tube OD 6 mm, thread G1/8"), 2);  // 8 only in G1/8
  EXPECT_EQ(rank("Tube", "Polyurethane TUBE"), 0);
  EXPECT_EQ(rank("mm mm", "bore 8 mm, stroke 25 mm"), 0);
  EXPECT_EQ(rank("round zyl*", "Round cylinder"), 2);
  EXPECT_EQ(rank("", "Round cylinder"), 2);
}

// A query's wildcard words hold the designation words they match, as the
// engine found them: "*schlauch" is held by the compound "Polyurethanschlauch".
TEST(SearchRanking, WildcardWordsOfAQuery) {
  auto rank = [](const char* query, const char* designation) {
    return pages::DesignationRank(pages::RankingWords(query, true), pages::RankingWords(designation));
  };
  const std::tuple<const char*, const char*, int> cases[] = {
      {"*schlauch", "Polyurethanschlauch, Au\xC3\x9F" "en-\xC3\x98 4 mm", 0},
      {"*schlauch", "Gerade Steckverschraubung, Schlauch-\xC3\x98 6 mm", 0},
      {"*schlauch", "Schlauchschelle", 2},
      {"schlauch*", "Schlauchschelle", 0},
      {"round zyl*", "Round Zylinder", 0},
      {"zyl* round", "Round Zylinder", 1},
      {"g1/?", "Fitting G1/8", 0},
      {"stra?e", "Stra\xC3\x9F" "e", 0},  // "?" is one letter, not one byte
      {"*", "Round cylinder", 0},
      {"**a**b", "xaxxbx", 2},
      {"**a**b", "xaxxb", 0},
  };
  for (const auto& [query, designation, expected] : cases) EXPECT_EQ(rank(query, designation), expected) << query;
}

// The designations of the documents asked for, parts and nodes, per language;
// a document is read from the catalogue when first asked for and kept then,
// so the catalogue's other documents are never read for a search. Once the
// catalogue changed, every one is read anew.
TEST_F(SearchPage, DesignationsAreReadPerDocumentAndKeptWhileTheCatalogueStays) {
  pages::TDesignationCache cache;
  using Words = std::vector<std::string>;
  auto get = [&](const std::string& language, const std::vector<std::string>& names) {
    std::vector<Words> out;
    for (const auto* words : cache.Get(Catalog(), language, names).words)
      out.push_back(words ? *words : Words{"(none)"});
    return out;
  };
  auto kept = [&] { return cache.Get(Catalog(), "ENGB", {"P3820103"}).words[0]; };
  const Words tube = pages::RankingWords("Polyurethane tube, OD 8 mm, ID 5.5 mm, black"), none = {"(none)"};
  // Unknown documents and other names have none.
  EXPECT_EQ(get("ENGB", {"P3820103", "N18", "P3820103", "P0000000", "N999999", "X1", "P", ""}),
            (std::vector<Words>{tube, pages::RankingWords("Straight male connectors"), tube, none, none, none, none,
                                none}));
  EXPECT_EQ(get("DE", {"N18"}), std::vector<Words>{pages::RankingWords("Gerade Einschraubverschraubungen")});
  const auto* first = kept();
  EXPECT_EQ(kept(), first);

  xqel::ExecuteScript(Catalog(), "UPDATE X_PRODUCTSTRINGS SET TXT_ = 'Changed text' WHERE LNGID_ = 'ENGB' AND "
                                 "(XYNO_, THEME_) IN (SELECT XYNO_, THEME_ FROM X_PARTNOXYNO WHERE THEME_ = 'BNN' AND "
                                 "PARTNO_ IN ('3820103', '3710101'));");
  EXPECT_EQ(get("ENGB", {"P3820103", "P3710101", "P0000000"}),
            (std::vector<Words>{pages::RankingWords("Changed text"), pages::RankingWords("Changed text"), none}));
  // A search that held the designations before still reads them.
  const auto held = cache.Get(Catalog(), "ENGB", {"P3710101"});
  xqel::ExecuteScript(Catalog(), "UPDATE X_PRODUCTSTRINGS SET TXT_ = 'Again' WHERE LNGID_ = 'ENGB' AND "
                                 "(XYNO_, THEME_) IN (SELECT XYNO_, THEME_ FROM X_PARTNOXYNO WHERE THEME_ = 'BNN' AND "
                                 "PARTNO_ = '3710101');");
  EXPECT_EQ(get("ENGB", {"P3710101"}), std::vector<Words>{pages::RankingWords("Again")});
  EXPECT_EQ(*held.words[0], pages::RankingWords("Changed text"));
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

// Hits whose designation holds the words come first, on every page; the
// engine's order stays within each rank and for hits beyond what it ranks.
TEST_F(SearchPage, HitsWhoseDesignationHoldsTheWordsComeFirst) {
  auto rankOf = [](const xqel::xml::Node& p) {
    return pages::DesignationRank(pages::RankingWords("8 mm tube"),
                                  pages::RankingWords(p.Attr(p.HasAttr("PartNo") ? "Designation" : "Name")));
  };
  auto walk = [&](const std::string& maxRange) {
    WriteSettings("QEL3SearchV2", "<MaxRange>" + maxRange + "</MaxRange>");
    std::vector<std::string> all;
    std::vector<int> ranks;
    for (int page = 1;; ++page) {
      auto a = Ask("QEL3WebSearchV1", {{"QueryString", "8 mm tube"}, {"ViewPart", std::to_string(page)}}, "ENGB");
      if (Result(*a, "ViewPart") != std::to_string(page)) break;
      for (const auto& p : a->XML_Read_ApplicationDOMNodes("SearchResult/Part")) {
        all.push_back(p.HasAttr("PartNo") ? "P" + p.Attr("PartNo") : "N" + p.Attr("NodeId"));
        ranks.push_back(rankOf(p));
      }
      if (page == 1) {
        EXPECT_EQ(static_cast<long long>(all.size()), std::min(10LL, StrToIntDef(Result(*a, "HitCount"), 0)));
      }
    }
    return std::pair{all, ranks};
  };
  auto [hits, ranks] = walk("1000");
  ASSERT_GT(hits.size(), 20u);
  EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
  // The 8 mm tube is among the first hits, before every 4 and 6 mm fitting.
  auto at = [&](const std::string& name) { return std::find(hits.begin(), hits.end(), name) - hits.begin(); };
  EXPECT_LT(at("P3820103"), 10);
  EXPECT_LT(at("P3820103"), at("P3710111"));
  EXPECT_LT(at("P3820103"), at("P3710102"));
  // Every hit once, however the pages are cut.
  EXPECT_EQ(std::set<std::string>(hits.begin(), hits.end()).size(), hits.size());
  // When the engine gives fewer hits than there are, the hits after them
  // follow in the engine's order, and none is lost or shown twice.
  auto [few, fewRanks] = walk("12");
  EXPECT_EQ(few.size(), hits.size());
  EXPECT_EQ(std::set<std::string>(few.begin(), few.end()), std::set<std::string>(hits.begin(), hits.end()));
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
}

}  // namespace
}  // namespace xqel::test
