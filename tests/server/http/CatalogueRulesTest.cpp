// What a maker's catalogue may hold and what the pages make of the rest, on
// the real server program and a copy of the sample installation: a part the
// catalogue no longer holds, language ids and picture folders written in
// lower case, and part numbers outside the rule of docs/maker.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "framework/Text.h"
#include "tests/server/http/MakerCatalogue.h"
#include "tests/support/TestRegex.h"

using xqel::test::Exec;
using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::Regex;
using xqel::test::RegexGroups;
using xqel::test::RegexSearch;
namespace fs = std::filesystem;

namespace {

class CatalogueRules : public xqel::test::MakerCatalogue {
 protected:
  static std::string Encoded(const std::string& partNo) { return xQELURLEncode(partNo); }
};

// A part an update removed and a number no catalogue held: every page of a
// part says so and offers no price and no add; an add of it adds nothing.
TEST_F(CatalogueRules, APartTheCatalogueDoesNotHoldIsNamedOnEveryPageAndNeverAdded) {
  StartServer();
  NewSession();
  Replace(Catalogue(),
          "DELETE FROM X_PARTS WHERE PARTNO_='1530105'; DELETE FROM X_PARTNOTREENODE WHERE PARTNO_='1530105';"
          "DELETE FROM X_PARTNOXYNO WHERE PARTNO_='1530105'; DELETE FROM X_PARTNOSUBSET WHERE PARTNO_='1530105';"
          "DELETE FROM X_PARTNOPRIORITY WHERE PARTNO_='1530105'; DELETE FROM X_FEATUREVALUES WHERE PARTNO_='1530105';");
  struct Page {
    const char* what;
    std::string query;  // the part number follows
    bool othersAdded;   // the page offers other parts, each with its add
  };
  const std::vector<Page> pages = {
      {"part page", "xR=QEL3WebDetailViewV1&PartNo=", false},
      {"data sheet", "xR=QEL3WebDataSheetV1&PartNo=", false},
      {"documents", "xR=QEL3WebDocV1&PartNo=", false},
      {"comparison", "xR=QEL3WebProdCompareV1&PartNoList=1530101;1530102;", true},
      {"accessories", "xR=QEL3WebMainAccV1&PartNo=", false},
      {"configurator", "xR=QEL3DatConfiguratorV1&PartNo=", false},
      {"price", "xR=QEL3WebGetPrice&PartNo=", false},
      {"order dialog", "xR=QEL3WebAddToBasket&showAddToBasketDialog=true&forceNoRecommendedAcc=X&PartNo=", false},
      {"recommended accessories", "xR=QEL3WebAddToBasket&PartNo=", false},
      {"CAD page", "xR=QEL3WebCadenasV2&PartNo=", false},
  };
  for (const char* partNo : {"1530105", "9999999"}) {
    for (const auto& page : pages) {
      SCOPED_TRACE(std::string(page.what) + " of " + partNo);
      const HttpReply r = Get(page.query + partNo);
      EXPECT_TRUE(r.status == 200 || r.status == 404) << r.status;
      EXPECT_TRUE(Contains(r.body, std::string("The part number ") + partNo + " is not in the catalogue."))
          << r.body.substr(0, 6000);
      // No form carries the number: no add, no order, no price request.
      EXPECT_FALSE(Contains(r.body, std::string("value=\"") + partNo + "\"")) << r.body.substr(0, 6000);
      if (!page.othersAdded) {
        EXPECT_FALSE(Contains(r.body, "Add to basket")) << r.body.substr(0, 6000);
      }
    }
    // Told where the page says nothing else.
    for (const char* only : {"xR=QEL3WebDetailViewV1&PartNo=", "xR=QEL3WebDocV1&PartNo=", "xR=QEL3WebMainAccV1&PartNo=",
                             "xR=QEL3WebDataSheetV1&PartNo=", "xR=QEL3WebCadenasV2&PartNo=",
                             "xR=QEL3WebAddToBasket&showAddToBasketDialog=true&forceNoRecommendedAcc=X&PartNo=",
                             "xR=QEL3WebAddToBasket&showAddToBasketDialog=true&PartNo="}) {
      const std::string body = Get(only + std::string(partNo)).body;
      EXPECT_TRUE(Contains(body, "No information available")) << only << partNo;
      EXPECT_FALSE(Contains(body, "Add to the basket")) << only << partNo;
      EXPECT_FALSE(Contains(body, "Recommended accessories")) << only << partNo;
      EXPECT_FALSE(Contains(body, "The part number is unknown")) << only << partNo;
    }

    const HttpReply added = Get(std::string("xR=QEL3WebAddToBasket&Amount=1&PartNo=") + partNo);
    EXPECT_TRUE(Contains(added.body, "The product could not be added to the basket.")) << added.body.substr(0, 6000);
    EXPECT_TRUE(Contains(added.body, std::string("The part number ") + partNo + " is not in the catalogue."));
    EXPECT_FALSE(Contains(added.body, "The products were added to the basket."));
  }
  EXPECT_FALSE(Contains(Get("xR=QEL3WebShopV1").body, "1530105"));
  EXPECT_FALSE(Contains(Get("xR=QEL3WebShopV1").body, "9999999"));
  const std::string german = Get("xR=QEL3WebDetailViewV1&PartNo=9999999&xL=DE").body;
  EXPECT_TRUE(Contains(german, "Keine Informationen verfügbar")) << german.substr(0, 4000);
  EXPECT_TRUE(Contains(german, "Die Teilenummer 9999999 ist nicht im Katalog."));
}

// A favourite whose part an update removed stands under no node: the
// favourites page no longer counts it and offers nothing for it, while the
// user's favourites table and the export keep it, customer number and all.
TEST_F(CatalogueRules, AFavouriteOfARemovedPartLeavesTheNodesButIsKept) {
  StartServer();
  NewSession();
  const std::string parts = installation_.Path("user/db/QEL3UserParts.sqlite");
  ASSERT_TRUE(Exec(parts, "INSERT INTO U_PROKT (CUSTNO_, PARTNO_, ID1_, ID2_) VALUES ('MY-ZYL-5', '1530105', '', '')"));
  const std::string page = "xR=QEL3WebFavoritesV1&Compute=true&xU=Anna&xP=anna";
  const auto counts = [](const std::string& body) {
    int sum = 0;
    for (const auto& m : xqel::test::RegexSearchAll(body, Regex(R"(class="count">\((\d+)\))"))) sum += std::stoi(m[1]);
    return sum;
  };
  const HttpReply before = Get(page + "&xL=ENGB");
  ASSERT_EQ(before.status, 200) << before.body.substr(0, 3000);
  Replace(Catalogue(), "DELETE FROM X_PARTS WHERE PARTNO_='1530105'; DELETE FROM X_PARTNOTREENODE WHERE PARTNO_='1530105';");
  for (const char* lang : {"ENGB", "DE"}) {
    const HttpReply after = Get(page + "&xL=" + lang);
    ASSERT_EQ(after.status, 200) << lang;
    EXPECT_EQ(counts(before.body) - counts(after.body), 1) << lang;
    EXPECT_FALSE(Contains(after.body, "1530105")) << lang;
    for (const char* offer : {"Add to basket", "In den Warenkorb", "EUR", "QEL3WebAddToBasket"})
      EXPECT_FALSE(Contains(after.body, offer)) << lang << offer;
  }
  const HttpReply exported = Get("xR=QEL3WebFavExportV1");
  ASSERT_EQ(exported.status, 200);
  // The export is UTF-16: its ASCII is the bytes between the zeros.
  std::string ascii = exported.body;
  std::erase(ascii, '\0');
  EXPECT_TRUE(Contains(ascii, "\"MY-ZYL-5\"\t\"1530105\"")) << ascii.substr(0, 2000);
}

// Language ids, themes and the folders of pictures in lower case, as a maker
// may write them (the catalogue declares them COLLATE NOCASE): the documents
// of both languages, their dates, the pictures' sizes and the packed picture
// are found as with the sample's capitals.
TEST_F(CatalogueRules, LanguageIdsThemesAndFoldersInLowerCaseFindTheirFiles) {
  ASSERT_TRUE(Exec(Catalogue(),
                   "UPDATE X_LANGUAGES SET LNGID_ = lower(LNGID_); UPDATE DO_PARTNODOC SET LNGID_ = lower(LNGID_);"
                   "UPDATE X_PARTNOXYNO SET THEME_ = lower(THEME_);"));
  fs::rename(installation_.Path("www/data/PIC"), installation_.Path("www/data/pic"));
  fs::rename(installation_.Path("www/data/pck/PIC.pck"), installation_.Path("www/data/pck/pic.pck"));
  StartServer();
  NewSession();

  const std::string documents = Get("xR=QEL3WebDocV1&PartNo=1530101").body;
  for (const char* title : {"Data sheet round cylinders RZ", "Datenblatt Rundzylinder RZ"})
    EXPECT_TRUE(Contains(documents, title)) << title << "\n" << documents.substr(0, 6000);
  RegexGroups link;
  ASSERT_TRUE(RegexSearch(documents, link, Regex("href=\"(data/doc_engb/[^\"]+)\""))) << documents;
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/" + link[1], {"Cookie: " + cookie_}).status, 200) << link[1];
  EXPECT_TRUE(Contains(Get("xR=QEL3WebDetailViewV1&PartNo=1530101").body, "class=\"documents-link\""));

  const std::string info = Get("xR=QEL3DatPartInfoV1&xQEL_NoHTMLTransformation=1&xml=" +
                               xQELURLEncode("<query><defaults PD=\"X\"/><parts><part no=\"1530101\"/></parts></query>"))
                               .body;
  EXPECT_EQ(RegexSearch(info, Regex("lngid=\"engb\"[^>]* date=\"20[0-9][0-9]\\.")), true) << info;
  EXPECT_EQ(RegexSearch(info, Regex("lngid=\"de\"[^>]* date=\"20[0-9][0-9]\\.")), true) << info;

  const std::string blobs = Get("xR=QEL3BlobServerV1&BlobInfo=PartNo;1530101;PIC&BlobFileNameWanted=1&"
                                "DimensionsWanted=1&BlobFileNameXMLCDSDataSetName=X&xQEL_NoHTMLTransformation=1")
                                .body;
  RegexGroups picture;
  ASSERT_TRUE(RegexSearch(blobs, picture, Regex("PIC=\"(data/PIC/[^\"]+)\""))) << blobs;
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/" + picture[1], {"Cookie: " + cookie_}).status, 200) << picture[1];
  EXPECT_FALSE(Contains(blobs, "PICWidth=\"-1\"")) << blobs;
  const HttpReply packed = Get("xR=QEL3BlobServerV1&xB=PartNo;1530101;PIC");
  EXPECT_EQ(packed.status, 200);
  EXPECT_EQ(packed.body.substr(0, 3), std::string("\xFF\xD8\xFF")) << packed.body.substr(0, 200);
}

// Part numbers as docs/maker.md allows them, and of every other form: the
// engine builder and the lists refuse the others where they read the
// catalogue, so that no list links them, no count holds them and no page
// shows another number in their place.
TEST_F(CatalogueRules, PartNumbersOutsideTheRuleAreRefusedWhereTheCatalogueIsRead) {
  struct Case {
    std::string partNo;
    bool kept;
    std::string mark;  // what of it would show in the list page
  };
  const std::vector<Case> cases = {
      {"1530199", true, "PartNo=1530199\""}, {"15'&98", false, "&amp;98"},      {"0153097", false, "0153097"},
      {"153096A", false, "153096A"},         {"153095123", false, "153095123"}, {"15 3094", false, "15 3094"},
  };
  std::string sql = "INSERT INTO X_PRODUCTSTRINGS VALUES ('BQUOKKA', 'BNN', 'ENGB', 'Quokka cylinder');";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string no = "'" + JStringReplaceW(cases[i].partNo, "'", "''") + "'";
    sql += "INSERT INTO X_PARTS VALUES (" + no + ", 'QK-" + std::to_string(i) + "', 1, 900, 900);" +
           "INSERT INTO X_PARTNOTREENODE VALUES (" + no + ", 3);" + "INSERT INTO X_PARTNOXYNO VALUES (" + no +
           ", 'BNN', 'BQUOKKA');" + "INSERT INTO X_PARTNOSUBSET VALUES (" + no + ", 0), (" + no + ", 1);" +
           "INSERT INTO X_PARTNOPRIORITY VALUES (" + no + ", 0, 5);";
  }
  ASSERT_TRUE(Exec(Catalogue(), sql));
  // The search engine of the new catalogue, built as the maker builds it.
  auto builder = Start({XQEL_FTIBUILD, "--database", Catalogue(), "--language", "ENGB", "--key", "ENGB", "--stemmer",
                        "english", "--out", installation_.Path("data/fti")},
                       "ftibuild.log");
  ASSERT_EQ(builder->Wait(120000), 0) << builder->Output();
  for (const auto& c : cases)
    EXPECT_EQ(Contains(builder->Output(), "part number \"" + c.partNo + "\" refused"), !c.kept)
        << c.partNo << "\n" << builder->Output();
  StartServer();
  NewSession();

  const std::string list = Get("xR=QEL3WebListViewV1&CurrentNode=3").body;
  const std::string listData = Get("xR=QEL3WebListViewV1&CurrentNode=3&xQEL_NoHTMLTransformation=1").body;
  EXPECT_TRUE(Contains(listData, "PartCounter=\"6\"")) << listData.substr(0, 3000);
  const std::string search = Get("xR=QEL3WebSearchV1&QueryString=Quokka&xQEL_NoHTMLTransformation=1").body;
  EXPECT_TRUE(Contains(search, "HitCount=\"1\"")) << search.substr(0, 6000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partNo);
    EXPECT_EQ(Contains(list, c.mark), c.kept) << list.substr(0, 8000);
    EXPECT_EQ(Contains(search, "PartNo=\"" + c.partNo + "\""), c.kept);
    const std::string detail = Get("xR=QEL3WebDetailViewV1&PartNo=" + Encoded(c.partNo)).body;
    EXPECT_EQ(Contains(detail, "Quokka cylinder QK-"), c.kept) << detail.substr(0, 6000);
    EXPECT_EQ(Contains(detail, "is not in the catalogue."), !c.kept);
    const std::string sheet = Get("xR=QEL3WebDataSheetV1&PartNo=" + Encoded(c.partNo)).body;
    EXPECT_EQ(Contains(sheet, "is not in the catalogue."), !c.kept) << sheet.substr(0, 6000);
    // Never the number its digits alone would make.
    std::string digits = c.partNo;
    std::erase_if(digits, [](char ch) { return ch < '0' || ch > '9'; });
    if (!c.kept) {
      EXPECT_FALSE(Contains(sheet, "Part number: " + digits)) << sheet.substr(0, 6000);
    }
  }
}

}  // namespace
