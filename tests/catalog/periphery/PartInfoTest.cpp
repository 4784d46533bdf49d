/*
 * Checks QEL3DatPartInfoV1, which takes an XML query of default wishes and parts and answers one
 * element per part with the facts asked for. PartsXml builds the query; Query runs it, keeps the
 * whole answer in answer_ and unpacks the part elements into Part records. Error reads from that
 * same kept answer, so it always speaks of the latest Query. Refusals such as too many parts
 * arrive as text in the answer, whereas broken XML is an error of the call itself.
 */
#include "tests/catalog/periphery/PeripheryCatalog.h"
#include "tests/support/TestRegex.h"

using xqel::test::PeripheryCatalog;
using xqel::test::Regex;
using xqel::test::RegexMatch;

namespace {

using Attributes = std::map<std::string, std::string>;

class PartInfo : public PeripheryCatalog {
 protected:
  // Only the English manual is put on disk, so the document test can compare an entry that has a
  // file date with entries that have none.
  void SetUp() override {
    PeripheryCatalog::SetUp();
    inst_.WriteFile("www/data/doc_ENGB/rz_manual.pdf", "%PDF-1.4\n");
  }
  // The answer's part elements, each as its attributes in order (as "name=value" lines) and its documents.
  struct Part {
    // A list of pairs keeps the order of the answer, which the fact order test compares; a map
    // would sort the names.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Attributes> docs;
    std::string Attr(const std::string& n) const {
      for (const auto& [k, v] : attributes)
        if (k == n) return v;
      // Tells a missing attribute from an empty one: empty means the fact was wanted but has no
      // value, absent means it was not asked for.
      return "<absent>";
    }
  };
  std::vector<Part> Query(const std::string& xml, const std::string& language = "ENGB") {
    answer_ = Run("QEL3DatPartInfoV1", {{"xml", xml}}, language);
    std::vector<Part> parts;
    for (const auto& n : answer_->XML_Read_ApplicationDOMNodes("response/parts/part")) {
      Part p;
      p.attributes = n.Attrs();
      for (const auto& d : n.Children("docs"))
        for (const auto& doc : d.Children("doc")) {
          Attributes a;
          for (const auto& [k, v] : doc.Attrs()) a[k] = v;
          p.docs.push_back(a);
        }
      parts.push_back(std::move(p));
    }
    return parts;
  }
  // Needs a Query before it, as answer_ is null until then.
  std::string Error() const { return answer_->XML_Read_Text("error"); }
  std::unique_ptr<TxQELApplicationConnection> answer_;
};

// The attribute strings go into the XML as they are, so callers escape special characters
// themselves, as in a&lt;1.
std::string PartsXml(const std::string& defaults, const std::vector<std::string>& parts) {
  std::string xml = "<query><defaults " + defaults + "/><parts>";
  for (const auto& p : parts) xml += "<part " + p + "/>";
  return xml + "</parts></query>";
}

TEST_F(PartInfo, AnswersEveryWantedFactInFactOrder) {
  auto parts = Query(PartsXml("C=\"X\" K=\"X\" P=\"X\" A=\"X\" D=\"X\" PIC=\"X\" SIG=\"X\" SYM=\"X\" CTX=\"X\" BNN=\"X\" "
                              "ME=\"X\" STX=\"X\" T=\"X\"",
                              {"no=\"1530101\" id1=\"a&lt;1\" pos=\"3\"", "no=\"1530201\""}));
  ASSERT_EQ(parts.size(), 2u);
  std::vector<std::string> names;
  for (const auto& [k, v] : parts[0].attributes) names.push_back(k);
  // The part's own attributes are repeated first, then the facts follow.
  EXPECT_EQ(xqel::Join(names, ","), "no,id1,pos,C,K,P,A,D,PIC,SIG,SYM,CTX,BNN,ME,STX,T");
  EXPECT_EQ(parts[0].Attr("id1"), "a<1");
  EXPECT_EQ(parts[0].Attr("C"), "X");
  EXPECT_EQ(parts[0].Attr("K"), "");
  EXPECT_EQ(parts[0].Attr("P"), "X");
  EXPECT_EQ(parts[0].Attr("A"), "X");
  EXPECT_EQ(parts[0].Attr("D"), "X");
  EXPECT_EQ(parts[0].Attr("PIC"), "data/pic/4711.jpg");
  EXPECT_EQ(parts[0].Attr("SIG"), "");
  EXPECT_EQ(parts[0].Attr("SYM"), "data/sym/S1530.png");
  EXPECT_EQ(parts[0].Attr("T"), "RZ-8-25-A");
  EXPECT_EQ(parts[0].Attr("ME"), "pc");
  EXPECT_EQ(parts[1].Attr("K"), "X");
  EXPECT_EQ(parts[1].Attr("C"), "");
  EXPECT_EQ(parts[1].Attr("id1"), "<absent>");
}

TEST_F(PartInfo, PartAttributesOverrideTheDefaults) {
  // The defaults ask for PIC and D. The second part cancels D with an empty value, and the third
  // adds T, where 1 counts as a wish just like X.
  auto parts = Query(PartsXml("PIC=\"X\" D=\"X\"", {"no=\"1530101\"", "no=\"1530105\" D=\"\"", "no=\"1530101\" T=\"1\""}));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].Attr("PIC"), "data/pic/4711.jpg");
  EXPECT_EQ(parts[1].Attr("PIC"), "");  // no photo key
  EXPECT_EQ(parts[1].Attr("D"), "<absent>");
  // The same number twice: both answered, each as it asked.
  EXPECT_EQ(parts[2].Attr("PIC"), "data/pic/4711.jpg");
  EXPECT_EQ(parts[2].Attr("T"), "RZ-8-25-A");
  EXPECT_EQ(parts[0].Attr("T"), "<absent>");
}

TEST_F(PartInfo, AThousandPartsInOneResponseUnknownOnesReported) {
  std::vector<std::string> numbers;
  // 999 unknown numbers and one known make exactly 1000, the largest request accepted. Unknown
  // parts keep their place with an empty T, so the known one is found at index 999.
  for (int i = 0; i < 999; ++i) numbers.push_back("no=\"UNKNOWN" + std::to_string(i) + "\"");
  numbers.push_back("no=\"1530102\"");
  auto parts = Query(PartsXml("T=\"X\"", numbers));
  ASSERT_EQ(parts.size(), 1000u);
  EXPECT_EQ(parts[0].Attr("no"), "UNKNOWN0");
  EXPECT_EQ(parts[0].Attr("T"), "");
  EXPECT_EQ(parts[999].Attr("T"), "RZ-10-40-A");

  numbers.push_back("no=\"1530103\"");
  // The 1001st part makes the service refuse the whole request, not just the surplus.
  EXPECT_TRUE(Query(PartsXml("T=\"X\"", numbers)).empty());
  EXPECT_EQ(Error(), "Please specify at most 1000 parts per request\n");
}

TEST_F(PartInfo, AllPartsMode) {
  Query("<query><defaults PD=\"X\"/><parts all=\"X\"/></query>");
  EXPECT_EQ(Error(), "Combination of <parts all=\"X\"> and <defaults PD=\"X\"> not allowed\n");

  auto parts = Query("<query><defaults T=\"X\"/><parts all=\"X\"><part no=\"ignored\"/></parts></query>");
  // The expected count repeats the rule in SQL: parts with a non-blank type and texts in ENGB, the
  // language Query uses by default. The part element inside the query plays no role when all are
  // asked for.
  long long typed = xqel::QueryValue(Catalog(),
                                     "SELECT COUNT(*) FROM R_PARTS P JOIN R_PRODUCTSTRINGS S ON P.HASH_=S.HASH_ "
                                     "WHERE S.LNGID_='ENGB' AND TRIM(COALESCE(P.TYPE_, ''))<>''")
                        .AsInteger();
  EXPECT_EQ(static_cast<long long>(parts.size()), typed);
  for (const auto& p : parts) EXPECT_NE(p.Attr("T"), "") << p.Attr("no");

  parts = Query("<query><defaults C=\"X\"/><parts all=\"1\"/></query>");
  std::vector<std::string> cad;
  for (const auto& p : parts) cad.push_back(p.Attr("no"));
  // With all parts, those lacking the wanted fact are left out, so only the four with C remain.
  EXPECT_EQ(xqel::Join(cad, ","), "1530101,1530102,1550201,3710101");
}

TEST_F(PartInfo, DocumentsWithTheirFileDates) {
  auto parts = Query(PartsXml("PD=\"X\"", {"no=\"1530101\"", "no=\"1530102\"", "no=\"3710101\""}));
  ASSERT_EQ(parts.size(), 3u);
  ASSERT_EQ(parts[0].docs.size(), 2u);
  Attributes en;
  for (const auto& d : parts[0].docs)
    if (d.at("lngid") == "ENGB") en = d;
  // The name is answered with backslashes, although SetUp wrote the file under a path with
  // slashes.
  EXPECT_EQ(en["name"], "data\\doc_ENGB\\rz_manual.pdf");
  EXPECT_EQ(en["title"], "Operating instructions round cylinder RZ");
  EXPECT_TRUE(RegexMatch(en["date"], Regex(R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d)"))) << en["date"];
  for (const auto& d : parts[0].docs) {
    // No German file in this installation.
    if (d.at("lngid") == "DE") {
      EXPECT_EQ(d.at("date"), "");
    }
  }
  ASSERT_EQ(parts[1].docs.size(), 1u);
  EXPECT_EQ(parts[1].docs[0].at("date"), "");
  EXPECT_TRUE(parts[2].docs.empty());  // a drawing is no PDF document
  // The wish for PD is met by the docs elements and leaves no attribute on the part.
  EXPECT_EQ(parts[0].Attr("PD"), "<absent>");
}

TEST_F(PartInfo, AccessoriesOnlyForTheUsersSubset) {
  // Subset 4 is chosen because a plain text search would find it inside 40; only the enclosing
  // semicolons keep the two apart.
  xqel::test::KernelProfile()["sysPartNoSubsetID"] = "4";
  auto parts = Query(PartsXml("A=\"X\"", {"no=\"1530103\"", "no=\"1530101\""}));
  EXPECT_EQ(parts[0].Attr("A"), "");  // ;12;40; holds no ;4;
  EXPECT_EQ(parts[1].Attr("A"), "");
  xqel::test::KernelProfile()["sysPartNoSubsetID"] = "1";
  parts = Query(PartsXml("A=\"X\"", {"no=\"1530103\"", "no=\"1530101\""}));
  EXPECT_EQ(parts[1].Attr("A"), "X");
}

TEST_F(PartInfo, BlankAndBrokenQueries) {
  // A blank query is valid and gives an empty parts element, while a truncated one fails to load.
  auto a = Run("QEL3DatPartInfoV1", {{"xml", ""}});
  auto parts = a->XML_Read_ApplicationDOMNode("response/parts");
  ASSERT_TRUE(parts);
  EXPECT_FALSE(parts.FirstChildElement());

  TxQELApplicationConnection broken;
  // Uses Call directly, because Run would fail the test on the error expected here.
  Call("QEL3DatPartInfoV1", Request({{"xml", "<query><parts>"}}), broken);
  EXPECT_TRUE(broken.Get_ErrHas());
  EXPECT_EQ(broken.Get_Err().Text, "LoadXML failed");

  // A number is bound, never spliced into the statement.
  EXPECT_EQ(Query(PartsXml("T=\"X\"", {"no=\"1530101') OR ('1'='1\""})).at(0).Attr("T"), "");
}

}  // namespace
