// The friction table, the mass calculator, the tools' overview and the
// calculator pages it links.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/Folders.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "tests/engineering/CalculatorFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

class EngineeringPages : public EngineeringTest {
 protected:
  static std::vector<std::string> Names(const std::vector<std::map<std::string, std::string>>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.at("Name"));
    return out;
  }
};

TEST_F(EngineeringPages, FrictionTableInItsOrderWhateverTheDecimalSeparator) {
  KernelProfile()["sysDecimalSeparator"] = ",";
  auto a = Run("QEL3WebEngineeringFriction", {});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(Names(Elements(*a, "colString")),
            (std::vector<std::string>{"~FPM", "~Metal", "~NBR", "~Neopren", "~PU", "~SI", "~Stone", "~Wood"}));
  auto rows = Elements(*a, "FrictionRow");
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].at("Name"), "~Material-Cardboard");
  EXPECT_EQ(rows[0].at("Friction"), "0.55;-1;0.75;0.7;0.7;0.5;-1;-1");
  EXPECT_EQ(rows[11].at("Name"), "~Wood");
  EXPECT_EQ(rows[11].at("Friction"), "0.5;0.45;0.5;0.5;0.5;0.5;0.55;0.45");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DecSep"), ",");
  EXPECT_EQ(Names(Elements(*a, "XMLString")),
            (std::vector<std::string>{"~FrictionCoefficient", "~Back", "~Cancel", "~Confirm"}));
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ThousandSep"), ".");
  // The units come in the order of the answer: columns, rows, separators, captions.
  auto all = a->XML_Read_ApplicationDOMNodes("*");
  ASSERT_EQ(all.size(), 8u + 12u + 2u + 4u);
  EXPECT_EQ(all[20].Name(), "DecSep");
  EXPECT_EQ(all[21].Name(), "ThousandSep");
}

// The tools' pages show numbers with the user's decimal mark (any readable
// single character), else with the mark of the page's language, and read
// them typed with it and the user's thousands mark beside it.
TEST_F(EngineeringPages, DecimalMarkIsTheUsersElseTheLanguages) {
  struct Case {
    const char* chosen;  // the profile's sysDecimalSeparator ("" unset)
    const char* thousand;  // the profile's sysThousandSeparator ("" unset)
    const char* language;
    const char* mark;
    const char* thousandMark;
  };
  const Case cases[] = {{"", "", "DE", ",", "."},        {"", "", "ENGB", ".", ","},  {"", "", "ZHCN", ".", ","},
                        {".", "", "DE", ".", ","},       {",", "", "ENGB", ",", "."},
                        {"\xC2\xB7", "", "ENGB", "\xC2\xB7", "."}, {"&", "", "DE", "&", "."},
                        {"\xF0\x9F\x9E\x84", "", "DE", "\xF0\x9F\x9E\x84", "."}, {"0", "", "DE", ",", "."},
                        {".", "'", "DE", ".", "'"},      {",", "\xC2\xA0", "ENGB", ",", "\xC2\xA0"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.chosen) + " " + k.thousand + " " + k.language);
    KernelProfile().clear();
    if (*k.chosen) KernelProfile()["sysDecimalSeparator"] = k.chosen;
    if (*k.thousand) KernelProfile()["sysThousandSeparator"] = k.thousand;
    for (const char* page : {"QEL3WebEngineeringFriction", "QEL3WebEngineeringMas"}) {
      auto a = Run(page, {}, k.language);
      ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
      EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DecSep"), k.mark) << page;
      EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ThousandSep"), k.thousandMark) << page;
    }
  }
  KernelProfile().clear();
}

TEST_F(EngineeringPages, MassCalculatorTables) {
  auto a = Run("QEL3WebEngineeringMas", {{"JavaApplet", "no"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  auto shapes = Elements(*a, "ShapeRow");
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[1].at("Name"), "~Shape-CylinderX");
  EXPECT_EQ(shapes[1].at("img"), "images/Engineering_mas/cylinder.png");
  EXPECT_EQ(shapes[1].at("Formula"), "seI1.Value * (Math.PI/4) * Math.pow(seI2.Value, 2)");
  auto materials = Elements(*a, "MaterialRow");
  ASSERT_EQ(materials.size(), 37u);
  EXPECT_EQ(materials[0].at("Density"), "2700");
  EXPECT_EQ(materials[36].at("Name"), "~Material-Wood(pressed)");
  // The captions, then the page's print view button.
  const auto captions = Names(Elements(*a, "XMLString"));
  ASSERT_EQ(captions.size(), 12u);
  EXPECT_EQ(captions[0], "~Close");
  EXPECT_EQ(captions[10], "~CalculateValue");
  EXPECT_EQ(captions[11], "~PrintView");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SIUnit"), "1");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DecSep"), ".");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("JavaApplet"), "no");
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("Material").empty());
}

TEST_F(EngineeringPages, MassCalculatorPrint) {
  KernelProfile()["sysUnitsUseUsInsteadOfSi"] = "1";
  auto a = Run("QEL3WebEngineeringMas", {{"Print", "Do"},
                                         {"MaterialIndex", "24"},
                                         {"ShapeIndex", "3"},
                                         {"input1TextValue", "Diameter"},
                                         {"input1Value", "12;5"},
                                         {"input1Unit", "mm"},
                                         {"MasseValue", "0.8"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  auto material = Elements(*a, "Material");
  ASSERT_EQ(material.size(), 1u);
  EXPECT_EQ(material[0].at("Name"), "PP");
  EXPECT_EQ(material[0].at("Density"), "910");
  auto shape = Elements(*a, "Shape");
  ASSERT_EQ(shape.size(), 1u);
  // The sphere is asked for by its diameter, in the print as on the page.
  EXPECT_EQ(shape[0].at("Formula"), "(Math.PI/6) * Math.pow(seI1.Value, 3)");
  EXPECT_EQ(shape[0].at("Str1"), "Diameter");
  EXPECT_EQ(shape[0].at("Str2"), "False");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("SIUnit"), "0");
  // A value holding ";" is cut there and its group's later items shift.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("input1TextValue"), "Diameter");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("input1Value"), "12");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("input1Unit"), "5");
  // Values not handed in answer their default " ".
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DichteValue"), " ");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("MasseValue"), "0.8");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DensityUserDefined"), "on");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Print"), "Do");
  // Indexes outside the tables print the first rows.
  auto outside = Run("QEL3WebEngineeringMas", {{"Print", "Do"}, {"MaterialIndex", "37"}, {"ShapeIndex", "-1"}});
  EXPECT_EQ(Elements(*outside, "Material")[0].at("Name"), "~Material-Alu");
  EXPECT_EQ(Elements(*outside, "Shape")[0].at("Name"), "~Shape-Cube");
}

// The gripper, separator and shock-absorber calculators are pages of the
// installation that the sample's overview links: each page is there, its
// form asks the calculator service by the name the dispatcher knows, and
// every text that it and its script ask the translator for has its English
// and German text in the group they ask. No page service stands in for them.
TEST_F(EngineeringPages, CalculatorsArePagesOfTheInstallation) {
  const std::string source = XQEL_SOURCE_DIR;
  inst_.WriteFile("settings/QEL3WebEngineeringOverviewV1.xml",
                  ReadFile(source + "/sample/install/settings/QEL3WebEngineeringOverviewV1.xml"));
  xqel::SettingsCacheClear();
  auto overview = Run("QEL3WebEngineeringOverviewV1", {});
  ASSERT_FALSE(overview->Get_ErrHas()) << lastText_;
  std::map<std::string, std::string> links;
  for (const auto& tool : Elements(*overview, "Tools")) links[tool.at("name")] = tool.at("path1");

  // The keys the pages and their script ask for, with where they stand.
  std::map<std::string, std::string> keys;
  const Regex pageKey(R"re(data-key="(~[^"]+)")re");
  const Regex scriptKey(R"re('(~[A-Za-z][^']*)')re");
  auto collect = [&keys](const std::string& text, const Regex& re, const std::string& from) {
    for (const auto& m : RegexSearchAll(text, re)) keys.emplace(m[1], from);
  };
  collect(ReadFile(source + "/sample/install/www/js/engineering.js"), scriptKey, "js/engineering.js");

  const struct {
    const char* tool;
    const char* page;
    const char* service;
  } calculators[] = {{"Gripper", "engineering/gripper.html", "QEL3DatEngineeringWVLV2"},
                     {"Separator", "engineering/separator.html", "QEL3DatEngineeringRQMV2"},
                     {"ShockAbsorber", "engineering/shockabsorber.html", "QEL3DatEngineeringKzt"}};
  for (const auto& calc : calculators) {
    EXPECT_EQ(links[calc.tool], calc.page);
    const std::string html = ReadFile(source + "/sample/install/www/" + calc.page);
    ASSERT_FALSE(html.empty()) << calc.page;
    EXPECT_NE(html.find(std::string("data-service=\"") + calc.service + "\""), std::string::npos) << calc.page;
    EXPECT_NE(html.find("src=\"../js/engineering.js\""), std::string::npos) << calc.page;
    // The dispatcher reaches the service by that name (an empty request is
    // refused by the service, not by the dispatcher).
    auto answer = Run(calc.service, {});
    EXPECT_FALSE(answer->Get_ErrHas()) << calc.service << ": " << lastText_;
    collect(html, pageKey, calc.page);
  }

  std::vector<std::string> asked;
  for (const auto& [key, from] : keys) asked.push_back(key);
  const std::string sep = "!#@-#@-|";
  for (const char* language : {"ENGB", "DE"}) {
    auto a = Run("QEL3TranslatorV1",
                 {{"TranslateTheme", "VACUUM"}, {"TranslateKey", xqel::Join(asked, sep)}, {"TranslateSeparator", sep}},
                 language);
    const auto texts = xqel::Split(a->XML_Read_ApplicationUnitWStr("TranslateResponse"), sep);
    ASSERT_GE(texts.size(), asked.size()) << language;
    for (std::size_t i = 0; i < asked.size(); ++i)
      EXPECT_TRUE(!xqel::Trim(texts[i]).empty() && texts[i][0] != '~')
          << asked[i] << " (" << keys[asked[i]] << ") has no " << language << " text: " << texts[i];
  }
  auto de = Run("QEL3TranslatorV1", {{"TranslateTheme", "VACUUM"}, {"TranslateKey", "~QEL_RQM"}}, "DE");
  EXPECT_EQ(de->XML_Read_ApplicationUnitWStr("TranslateResponse"), "Vereinzlerauslegung");

  auto gone = Run("QEL3WebEngineeringCalcV1", {{"Calculator", "Gripper"}});
  ASSERT_TRUE(gone->Get_ErrHas());
  EXPECT_EQ(gone->Get_Err().Code, 14);
}

TEST_F(EngineeringPages, OverviewTools) {
  inst_.WriteFile("settings/QEL3WebEngineeringOverviewV1.xml", R"(<xQELSettings>
  <Tools>Gripper;Empty;Gap;Program</Tools>
  <Gripper><mode1>html</mode1><txt1>~QEL_WVLLang</txt1><link1>engineering/gripper.html</link1>
           <mode2>HTML</mode2><txt2>~More</txt2><link2>more.html</link2></Gripper>
  <Empty><txt1>~Nothing</txt1><link1>nothing.html</link1></Empty>
  <Gap><mode1>html</mode1><txt1>~A</txt1><link1>a.html</link1><mode3>html</mode3><txt3>~C</txt3><link3>c.html</link3></Gap>
  <Program><mode1>WIN</mode1><txt1>~P</txt1><link1>tool.exe</link1></Program>
</xQELSettings>)");
  xqel::SettingsCacheClear();
  auto a = Run("QEL3WebEngineeringOverviewV1", {});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  auto tools = Elements(*a, "Tools");
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0], (std::map<std::string, std::string>{{"name", "Gripper"},
                                                          {"mode1", "html"},
                                                          {"txt1", "~QEL_WVLLang"},
                                                          {"path1", "engineering/gripper.html"},
                                                          {"mode2", "HTML"},
                                                          {"txt2", "~More"},
                                                          {"path2", "more.html"}}));
  // entries end at the first empty mode
  EXPECT_EQ(tools[1].at("name"), "Gap");
  EXPECT_EQ(tools[1].count("mode3"), 0u);
  EXPECT_EQ(tools[2].at("path1"), xqel::JoinPath(xQELGetApplicationsBinDir(), "tool.exe"));
  // Offline: the program texts end with the catalogue's own links.
  auto keys = Names(Elements(*a, "XMLString"));
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys.front(), "~SelectionAndEngineering");
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"~DirectSearch", "~QELSetup1006", "~Gripper_angle", "~Gripper_parallel",
                                      "~Gripper_radial", "~Gripper_threepoint"}));
  EXPECT_EQ(a->XML_Read_Text("RmqPortal/RmqPortalLanguage/@Value"), "en-gb");
  auto de = Run("QEL3WebEngineeringOverviewV1", {}, "DE");
  EXPECT_EQ(de->XML_Read_Text("RmqPortal/RmqPortalLanguage/@Value"), "de");
}

}  // namespace
}  // namespace xqel::test
