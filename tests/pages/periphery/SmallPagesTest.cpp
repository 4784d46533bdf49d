/*
 * Checks three small pages: a group hint, a form that hands its units back and a page in front of
 * the translator. The group hint draws on two other services, which the fixture replaces by fakes
 * with fixed answers, so its texts do not depend on the catalog. The tests steer the pages through
 * the kernel profile and the request's units.
 */
#include "tests/pages/periphery/PeripheryPages.h"

using xqel::test::PeripheryPages;

namespace {

// The group data and the profile text that other services answer.
void FakeGroupHints(const std::string&, std::string& answer) {
  // Two records with child elements. The page answers them as ROW elements with attributes, which
  // is why the test reads Txt with Attr.
  answer =
      "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:ApplicationParameter><xQELDocument><xQELDataset><root>"
      "<dataroot><aDataSet><GroupColumn>A</GroupColumn><Txt>Core range</Txt></aDataSet><aDataSet><GroupColumn>B"
      "</GroupColumn><Txt>On request</Txt></aDataSet></dataroot></root></xQELDataset></xQELDocument>"
      "</xQEL:ApplicationParameter></xQEL:Document>";
}
void FakeProfileText(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  TxQELApplicationConnection out;
  // The text is given for this option alone, so "Our groups" in the page's answer also proves that
  // the page asked with the right option.
  if (c.XML_Read_ApplicationUnitWStr("option") == "grouptxt") out.XML_Write_ApplicationUnitWStr("Text", "Our groups");
  answer = out.XML_Write_AsWideString();
}

class SmallPages : public PeripheryPages {
 protected:
  void SetUp() override {
    PeripheryPages::SetUp();
    // Registered after the base set-up, so that the fakes are the entries in force whatever it
    // registered under these names.
    xqel::RegisterServiceEntry("QEL3DBGroupHintV1", &FakeGroupHints);
    xqel::RegisterServiceEntry("QEL3WebShowProfileTxtV1", &FakeProfileText);
  }
  void TearDown() override {
    // The service entries are not members of the fixture; left in place, the fakes could answer
    // tests that run later in the same program.
    xqel::RegisterServiceEntry("QEL3DBGroupHintV1", nullptr);
    xqel::RegisterServiceEntry("QEL3WebShowProfileTxtV1", nullptr);
    PeripheryPages::TearDown();
  }
  // Unit names alone, in the order of the answer.
  static std::vector<std::string> Names(const TxQELApplicationConnection& a) {
    std::vector<std::string> out;
    for (const auto& [n, v] : a.XML_Read_ApplicationUnits()) out.push_back(n);
    return out;
  }
};

TEST_F(SmallPages, GroupHintWithSegmentTextsForGroupFive) {
  // Group 5 brings the segment texts although segmentation is not switched on: ShowSegmetationTxt
  // is there, EnableSegmetation is not.
  xqel::test::KernelProfile()["sysPartNoGroupID"] = "5";
  auto a = Page("QEL3WebGroupHintV1", {{"MsgBoxId", "box7"}});
  EXPECT_FALSE(a->XML_Read_ApplicationUnitExists("EnableSegmetation"));
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ShowSegmetationTxt"), "true");
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("XMLString").size(), 5u);
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("HintText"), "Our groups");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("HintCaption"), "Legend");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("MsgBoxId"), "box7");
  auto rows = a->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='HintData']/DATAPACKET/ROWDATA/ROW");
  // The check stops the test here if the count is wrong, since rows[1] is read next.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Attr("Txt"), "On request");

  // The other way to the texts: no group 5, but segmentation switched on, which also sets
  // EnableSegmetation.
  xqel::test::KernelProfile()["sysPartNoGroupID"] = "0";
  xqel::test::KernelProfile()["sysEnableSegmentation"] = "1";
  a = Page("QEL3WebGroupHintV1", {});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("EnableSegmetation"), "true");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ShowSegmetationTxt"), "true");

  // With neither condition met, the unit and the text nodes are both missing, not merely empty or
  // false.
  xqel::test::KernelProfile()["sysEnableSegmentation"] = "0";
  a = Page("QEL3WebGroupHintV1", {});
  EXPECT_FALSE(a->XML_Read_ApplicationUnitExists("ShowSegmetationTxt"));
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("XMLString").empty());
}

TEST_F(SmallPages, BrowserFormAnswersExactlyWhatItWasGiven) {
  auto a = Page("QEL3WebBrowserFormV1",
                {{"ServiceTitle", "T"}, {"ServiceName", "QEL3WebTreeV1"}, {"ServiceProcedure_Start", ""}});
  // Compares the complete list, so one unit more or less fails. ServiceProcedure_Stop was not in
  // the request and comes back empty, and ServiceTitle, given first, comes last.
  EXPECT_EQ(a->XML_Read_ApplicationUnits(),
            (std::vector<std::pair<std::string, std::string>>{{"ServiceName", "QEL3WebTreeV1"},
                                                              {"ServiceProcedure_Start", ""},
                                                              {"ServiceProcedure_Stop", ""},
                                                              {"ServiceTitle", "T"}}));
}

TEST_F(SmallPages, TranslatorPageAnswersTheTranslatorsUnits) {
  TxQELApplicationConnection direct;
  // The translator's own answer is the measure, so the test holds whatever the texts are.
  Call("QEL3TranslatorV1",
       Request({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Ja;~Close"}, {"TranslateSeparator", ";"}}, "DE"),
       direct);
  auto a = Page("QEL3WebTranslatorV1",
                {{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Ja;~Close"}, {"TranslateSeparator", ";"}}, "DE");
  EXPECT_EQ(a->XML_Read_ApplicationUnits(), direct.XML_Read_ApplicationUnits());
  // Two empty answers would also be equal; this rules that out.
  EXPECT_FALSE(a->XML_Read_ApplicationUnits().empty());
  EXPECT_EQ(a->Get_xQELHTMLTransformer(), "");
}

}  // namespace
