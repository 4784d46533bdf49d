#include "catalog/periphery/QEL3DBStringAnchorV1.h"
#include "tests/catalog/periphery/PeripheryCatalog.h"

using xqel::test::PeripheryCatalog;

namespace {

// Keywords of the test language "XX", in table order; the template wraps the
// term in a link whose title holds the explanation in single quotes.
class StringAnchor : public PeripheryCatalog {
 protected:
  void Keywords(const std::vector<std::pair<std::string, std::string>>& rows) {
    for (const auto& [keyword, explanation] : rows)
      xqel::Execute(Catalog(), "INSERT INTO X_KEY2HELP VALUES ('XX', ?, ?, ?)",
                    {keyword, explanation, "<a title='%s2'>%s1</a>"});
  }
  std::string Anchor(const std::string& text) {
    return Run("QEL3DBStringAnchorV1", {{"AnchorStringData", text}}, "XX")->XML_Read_ApplicationUnitWStr("AnchorStringData");
  }
  std::vector<std::string> AnchorList(const std::vector<std::string>& list) {
    TxQELApplicationConnection c;
    c.Set_xQELLanguage("XX");
    c.XML_Write_ApplicationUnitWStrL("AnchorStringList", list);
    TxQELApplicationConnection answer;
    Call("QEL3DBStringAnchorV1", c.XML_Write_AsWideString(), answer);
    EXPECT_FALSE(answer.Get_ErrHas()) << answer.Get_Err().Text;
    return answer.XML_Read_ApplicationUnitWStrL("AnchorStringList");
  }
  void MaxStrings(const std::string& n) {
    TxQELFile("QEL3DBStringAnchorV1").WriteSimpleInstallation("MaxStrings", n);
  }
};

const char* kAirPressure = "<a title=&#39;the pressure of air&#39;>air pressure</a>";

TEST_F(StringAnchor, LongestWholeWordMatchWins) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keywords;
    std::string text, expected;
  } cases[] = {
      {{{"air", "air"}, {"air pressure", "the pressure of air"}},
       "low air pressure drop",
       std::string("low ") + kAirPressure + " drop"},
      // A prefix of a keyword that is never a full match stays as it is.
      {{{"air pressure", "the pressure of air"}}, "air flow", "air flow"},
      {{{"low air pressure", "x"}}, "very low air pressure", "very <a title=&#39;x&#39;>low air pressure</a>"},
      // A full match followed by a longer prefix that then fails: the whole group stays.
      {{{"air", "a"}, {"air pressure drop", "d"}}, "air pressure rise", "air pressure rise"},
      // Runs of blanks come back; a blank at the very start is dropped.
      {{{"air", "a"}}, "low  flow", "low  flow"},
      {{{"air", "a"}}, " low flow", "low flow"},
      // Line breaks of the explanation become <br/>, one per break.
      {{{"air", "one\r\ntwo\nthree\rfour"}}, "air", "<a title=&#39;one<br/>two<br/>three<br/>four&#39;>air</a>"},
  };
  for (const auto& c : cases) {
    xqel::Execute(Catalog(), "DELETE FROM X_KEY2HELP");
    Keywords(c.keywords);
    EXPECT_EQ(Anchor(c.text), c.expected) << c.text;
  }
}

TEST_F(StringAnchor, KeywordsAreCaseSensitiveAndOfTheRequestLanguage) {
  Keywords({{"air", "a"}});
  EXPECT_EQ(Anchor("Air"), "Air");
  auto a = Run("QEL3DBStringAnchorV1", {{"AnchorStringData", "bore 32"}}, "ENGB");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("AnchorStringData"),
            "<a class=\"term\" title=\"The inner diameter of the cylinder barrel.\">bore</a> 32");
}

TEST_F(StringAnchor, ListsAnchorAtMostMaxStringsPlusOneDistinctTexts) {
  Keywords({{"air", "a"}});
  const std::string anchored = "<a title=&#39;a&#39;>air</a>";
  // The default 0: the first text, wherever it occurs; a later different one stays.
  EXPECT_EQ(AnchorList({"air", "", "air", "air 2"}), (std::vector<std::string>{anchored, " ", anchored, "air 2"}));

  MaxStrings("2");
  EXPECT_EQ(AnchorList({"air 1", "air 2", "air 3", "air 4", "air 5"}),
            (std::vector<std::string>{anchored + " 1", anchored + " 2", anchored + " 3", "air 4", "air 5"}));
}

TEST(AnchorKeywords, LocateFindsTheFirstKeywordInTableOrder) {
  xqel::catalog::TAnchorKeywords k({{"air pressure", "", ""}, {"air", "", ""}, {"airflow", "", ""}});
  EXPECT_EQ(k.LocatePartial("air"), 0);
  EXPECT_EQ(k.LocatePartial("airf"), 2);
  EXPECT_EQ(k.LocatePartial("b"), -1);
}

}  // namespace
