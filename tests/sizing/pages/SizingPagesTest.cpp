// The sizing pages against stand-in logic services: what each page forwards
// to, in which order it translates and copies, its fields and its template.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/Process.h"
#include "framework/Service.h"
#include "sizing/pages/PageFrame.h"
#include "tests/sizing/SizingFixture.h"

namespace {

using xqel::test::SizingFixture;

// What the stand-in logic services answer, and which of them ran with which
// request units.
std::string g_answerXml;
bool g_fail = false;
std::vector<std::string> g_called;
// Keyed by unit name, so a repeated unit keeps its last value, and entries pile up over several
// calls until the map is cleared.
std::map<std::string, std::string> g_seen;

// One class per service name: the name is a template argument because a service entry is a plain
// function and has no object to keep it in.
template <const char* Name>
class TStandIn : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    // Recorded before the failure check, so a call that fails is still counted and its units can
    // still be examined.
    g_called.push_back(Name);
    for (const auto& [n, v] : c.XML_Read_ApplicationUnits()) g_seen[n] = v;
    if (g_fail) {
      c.Set_Err(1, "stand-in failed");
      return;
    }
    // The answer is written raw, so a test controls the exact nodes and their order by assigning
    // g_answerXml.
    c.XML_Write_Raw(g_answerXml);
  }
};

template <const char* Name>
void StandInEntry(const std::string& request, std::string& answer) {
  XML_Execute_System<TStandIn<Name>>(Name, request, answer);
}

// Named arrays with static storage, because a string literal itself cannot be a template argument.
constexpr char kFCValve[] = "DVLFCValve", kFitting[] = "DVLFitting", kTube[] = "DVLTube", kValve[] = "DVLValve",
               kAbsorber[] = "DVLAbsorber", kCylConfig[] = "DVLCylConfig", kCylinder[] = "DVLCylinder",
               kMainControl[] = "DVLMainControl";

class SizingPages : public SizingFixture {
 protected:
  void SetUp() override {
    SizingFixture::SetUp();
    xqel::RegisterServiceEntry(kFCValve, &StandInEntry<kFCValve>);
    xqel::RegisterServiceEntry(kFitting, &StandInEntry<kFitting>);
    xqel::RegisterServiceEntry(kTube, &StandInEntry<kTube>);
    xqel::RegisterServiceEntry(kValve, &StandInEntry<kValve>);
    xqel::RegisterServiceEntry(kAbsorber, &StandInEntry<kAbsorber>);
    xqel::RegisterServiceEntry(kCylConfig, &StandInEntry<kCylConfig>);
    xqel::RegisterServiceEntry(kCylinder, &StandInEntry<kCylinder>);
    xqel::RegisterServiceEntry(kMainControl, &StandInEntry<kMainControl>);
    // FromLogic marks what was copied from the logic answer, and the list gives the page a text to
    // translate; tests that need another answer assign it before calling Page.
    g_answerXml = R"(<FromLogic Value="1"/><DVTranslateStrings Value="PROGRAM;~OK;"/>)";
    g_fail = false;
    g_called.clear();
    g_seen.clear();
  }
  void TearDown() override {
    RegisterSizingServices();  // the real services again for the next suite
    SizingFixture::TearDown();
  }

  // Calls a page with the given units followed by four fixed ones. Three of them test what the
  // page hands back, and Probe tests that an arbitrary unit reaches the logic service.
  void Page(const std::string& page, TxQELApplicationConnection& answer,
            std::vector<std::pair<std::string, std::string>> units = {}) {
    units.insert(units.end(), {{"MessageBoxId", "mb7"}, {"FullScreenId", "fs1"}, {"Environment", "shop"},
                               {"Probe", "p"}});
    Call(page, Request(units), answer);
  }

  // Position of the first child of the answer named name (or with Name=key).
  static int IndexOf(const TxQELApplicationConnection& a, const std::string& name, const std::string& key = {}) {
    // Counts all children, not just the matching ones, so two results can be compared to tell
    // which node was written first.
    int i = 0;
    for (const auto& n : a.InputApplicationNode().Children()) {
      if (n.Name() == name && (key.empty() || n.Attr("Name") == key)) return i;
      ++i;
    }
    return -1;
  }

  // An empty text becomes -1, so a missing field fails its comparison instead of making std::stod
  // throw; other text that is no number still throws.
  static double Num(const std::string& text) { return text.empty() ? -1 : std::stod(text); }

  // Collects the settings of one input field by name, given without its xQELSpinEdit_ prefix. A
  // field that is not there gives an empty map, so reading ["Value"] from it yields an empty text,
  // which Num turns into -1.
  static std::map<std::string, std::string> Spin(const TxQELApplicationConnection& a, const std::string& field) {
    std::map<std::string, std::string> out;
    auto node = a.XML_Read_ApplicationDOMNode("xQELSpin[@Name=\"xQELSpinEdit_" + field + "\"]");
    if (!node) return out;
    for (const auto& u : node.Children()) out[u.Name()] = u.Attr("Value");
    return out;
  }
};

TEST_F(SizingPages, EachPageForwardsItsWholeRequestAndDressesTheAnswer) {
  struct Case {
    const char* page;
    const char* logic;
    const char* pageTemplate;
    // True where the translated texts stand before the units copied from the logic answer, false
    // where they follow them.
    bool translateFirst;
    bool sender;
    bool environment;
  };
  const Case cases[] = {
      {"DVWebFCValve", "DVLFCValve", "DVWebFCValve\\xQEL.sxt", true, true, true},
      {"DVWebFitting", "DVLFitting", "DVWebFitting\\xQEL.sxt", false, true, true},
      {"DVWebTube", "DVLTube", "DVWebTube\\xQEL.sxt", false, true, true},
      {"DVWebValveSelection", "DVLValve", "DVWebValveSelection\\xQEL.sxt", true, true, true},
      {"DVWebSimulation", "DVLMainControl", "DVWebSimulation\\xQEL.sxt", true, true, true},
      {"DVWebAbsorber", "DVLAbsorber", "DVWebAbsorber\\xQEL.sxt", false, true, true},
      {"DVWebCylConfig", "DVLCylConfig", "DVWebCylConfig\\xQEL.sxt", true, false, false},
      {"DVWebCylSelection", "DVLCylinder", "DVWebCylSelection\\xQEL.sxt", true, true, true},
      {"DVWebMainControl", "DVLMainControl", "DVWebMainControl\\xQEL.sxt", true, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    // Both records are emptied for each page; otherwise the call list would grow and Probe could
    // be left over from the page before.
    g_called.clear();
    g_seen.clear();
    TxQELApplicationConnection a;
    Page(k.page, a);
    // Compares the whole list, so a second logic call fails as much as a wrong one.
    ASSERT_EQ(g_called, std::vector<std::string>{k.logic});
    EXPECT_EQ(g_seen["Probe"], "p");
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("FromLogic"), "1");
    EXPECT_EQ(a.Get_xQELHTMLTransformer(), k.pageTemplate);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("MessageBoxId"), "mb7");
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("FullScreenId"), "fs1");
    EXPECT_EQ(a.XML_Read_ApplicationUnitExists("Environment"), k.environment);
    // For the page that names no sender an empty text is expected.
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SenderServiceName"), k.sender ? k.page : "");
    // Without a settings file the engine is the default, the remote one.
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Title"), "KVOR - " + JGetVersion());
    // XMLString nodes come from translating and FromLogic from copying. With the texts at position
    // 2 and the copy at 9, for example, the page translated first.
    const int text = IndexOf(a, "XMLString"), copied = IndexOf(a, "FromLogic");
    ASSERT_GE(text, 0);
    EXPECT_EQ(text < copied, k.translateFirst);
  }
}

TEST_F(SizingPages, ConfigurationPageTranslatesItsOwnListOnly) {
  TxQELApplicationConnection a;
  Page("DVWebCylConfig", a);
  EXPECT_GE(IndexOf(a, "XMLString", "~GridThread"), 0);
  EXPECT_GE(IndexOf(a, "XMLString", "~OK"), 0);
  // The ~OK found above proves little, as the default answer lists it too; the second answer
  // therefore names ~Own, a text that must not turn up.
  EXPECT_EQ(IndexOf(a, "XMLString", "~Own"), -1);
  g_answerXml = R"(<DVTranslateStrings Value="PROGRAM;~Own;"/>)";
  TxQELApplicationConnection b;
  Page("DVWebCylConfig", b);
  EXPECT_EQ(IndexOf(b, "XMLString", "~Own"), -1);
  // Shows that the page did translate its own list, so the missing ~Own is not just the result of
  // no translation at all.
  EXPECT_GE(IndexOf(b, "XMLString", "~Hinweis"), 0);
}

TEST_F(SizingPages, TitleFollowsTheEngineSettingExactly) {
  // The title names the program's version, four numbers.
  const std::string version = JGetVersion();
  ASSERT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
  // Case counts: localquaro gets the other title. An empty engine element also differs from having
  // no settings file, which gives the KVOR title in the test of all pages.
  const std::pair<const char*, const char*> cases[] = {
      {"LocalQuaro", "KVOR - "}, {"RemoteQuaro", "KVOR - "}, {"localquaro", "xDimvalo - "},
      {"", "xDimvalo - "},       {"Local", "xDimvalo - "},   {"xDimvalo", "xDimvalo - "}};
  for (const auto& [engine, prefix] : cases) {
    SCOPED_TRACE(engine);
    const std::string title = prefix + version;
    EXPECT_EQ(xqel::sizing::SizingPageTitle(engine), title);
    inst_.WriteFile("settings/DVWebTube.xml",
                    std::string("<xQELSettings><xDimvaloEngine>") + engine + "</xDimvaloEngine></xQELSettings>");
    // The file changes in every round, so the cache must go after each write, or the page could
    // still see the engine of the round before.
    xqel::SettingsCacheClear();
    TxQELApplicationConnection a;
    Page("DVWebTube", a);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Title"), title);
  }
}

TEST_F(SizingPages, MainControlFieldsFollowTheSystemAndTheAnswer) {
  struct Case {
    const char* cylType;
    double pressureMax;
  };
  // The lower limit belongs to types beginning with MLR and a hyphen, in either case: mlr-25 gets
  // 800000, while MLRX-16 keeps 1200000, as does an empty type.
  const Case cases[] = {{"MLR-16-100", 800000},
                        {"mlr-25", 800000},
                        {"MLRX-16", 1200000},
                        {"DSNU-16-100", 1200000},
                        {"", 1200000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cylType);
    g_answerXml = std::string(R"(<SelectedComponents><CylType Value=")") + k.cylType +
                  R"("/></SelectedComponents><ImpactRadiusMin Value="5"/><ImpactRadiusMax Value="40"/>)"
                  R"(<ImpactRadius Value="12"/>)";
    TxQELApplicationConnection a;
    Page("DVWebMainControl", a);
    EXPECT_DOUBLE_EQ(Num(Spin(a, "Pressure")["ValueMax"]), k.pressureMax);
  }
  // A request without SysPar: the fields' defaults.
  TxQELApplicationConnection a;
  // The answer of the last round still stands here: an empty cylinder type and an impact radius of
  // 12 between 5 and 40, which the radius checks below rely on.
  Page("DVWebMainControl", a);
  EXPECT_DOUBLE_EQ(Num(Spin(a, "Pressure")["Value"]), 600000);
  EXPECT_DOUBLE_EQ(Num(Spin(a, "Mass")["Value"]), 10);
  // Both limits absent (0 = 0): a fixed display; a range: an input.
  EXPECT_EQ(Spin(a, "ImpactPosition")["SpinType"], "1");
  EXPECT_EQ(Spin(a, "ImpactRadius")["SpinType"], "0");
  EXPECT_DOUBLE_EQ(Num(Spin(a, "ImpactRadius")["Value"]), 12);
  EXPECT_DOUBLE_EQ(Num(Spin(a, "ImpactRadius")["ValueMax"]), 40);
  EXPECT_EQ(Spin(a, "DampingAngle")["SpinType"], "1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SpinEditSIUnit"), "True");
  // The fields stand in the page's order.
  std::vector<std::string> order;
  // A new, removed or moved field must be matched here: the count is exact, and the first and last
  // names are fixed.
  for (const auto& n : a.XML_Read_ApplicationDOMNodes("xQELSpin")) order.push_back(n.Attr("Name"));
  ASSERT_EQ(order.size(), 13u);
  EXPECT_EQ(order.front(), "xQELSpinEdit_Pressure");
  EXPECT_EQ(order.back(), "xQELSpinEdit_EndStop");
}

TEST_F(SizingPages, MainControlTakesTheEnteredSystemParameters) {
  // Built by hand because SysPar nests its units, while Page sends a flat list only.
  TxQELApplicationConnection request;
  request.Set_xQELLanguage("DE");
  request.Set_xQELSessionID("S1");
  request.XML_Write_ApplicationTagStart("SysPar");
  request.XML_Write_ApplicationUnitWStr("Pressure_In", "500000");
  request.XML_Write_ApplicationUnitWStr("MassLoad_In", "3.5");
  request.XML_Write_ApplicationUnitWStr("Mass_LY", "0.02");
  request.XML_Write_ApplicationTagStop();
  TxQELApplicationConnection a;
  Call("DVWebMainControl", request.XML_Write_AsWideString(), a);
  EXPECT_DOUBLE_EQ(Num(Spin(a, "Pressure")["Value"]), 500000);
  EXPECT_DOUBLE_EQ(Num(Spin(a, "Mass")["Value"]), 3.5);
  EXPECT_DOUBLE_EQ(Num(Spin(a, "m_Ly")["Value"]), 0.02);
  // Not entered in SysPar, so this field keeps its default beside the entered ones.
  EXPECT_DOUBLE_EQ(Num(Spin(a, "TubeLength1")["Value"]), 1);
}

TEST_F(SizingPages, UnitSystemComesFromTheProfile) {
  // Set before the page is called; the value 1 must show both in the page's own unit and in the
  // field's SIUnits.
  xqel::test::KernelProfile()["sysUnitsUseUsInsteadOfSi"] = "1";
  TxQELApplicationConnection a;
  Page("DVWebAbsorber", a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SpinEditSIUnit"), "False");
  EXPECT_EQ(Spin(a, "TimesPerHour")["SIUnits"], "0");
  // A profile value that is no number is the request's error, not SI units.
  xqel::test::KernelProfile()["sysUnitsUseUsInsteadOfSi"] = "yes";
  TxQELApplicationConnection b;
  Page("DVWebCylSelection", b);
  EXPECT_TRUE(b.Get_ErrHas());
}

TEST_F(SizingPages, AbsorberFieldsComeFromThePageDisplayControl) {
  TxQELApplicationConnection a;
  Page("DVWebAbsorber", a);
  // The default is 1/6 rounded to eight places; EXPECT_DOUBLE_EQ tolerates only a few units in the
  // last place, so 1.0/6 would not match.
  EXPECT_DOUBLE_EQ(Num(Spin(a, "TimesPerHour")["Value"]), 0.16666667);
  EXPECT_DOUBLE_EQ(Num(Spin(a, "Count")["Value"]), 1);
  g_answerXml = R"(<PageDisplayControl><TimesPerHourValue Value="2.5"/><CountValue Value="2"/></PageDisplayControl>)";
  TxQELApplicationConnection b;
  Page("DVWebAbsorber", b);
  EXPECT_DOUBLE_EQ(Num(Spin(b, "TimesPerHour")["Value"]), 2.5);
  EXPECT_DOUBLE_EQ(Num(Spin(b, "Count")["Value"]), 2);
  EXPECT_DOUBLE_EQ(Num(Spin(b, "Count")["ValueMax"]), 2);
}

TEST_F(SizingPages, SelectionPageUsesTheTemplateTheRoutingNames) {
  // The raw string holds one backslash and the ordinary literal below escapes it, so both are the
  // same template name.
  g_answerXml = R"(<SXTCylinder Value="DVWebCylSelection\xQELRotary.sxt"/>)";
  TxQELApplicationConnection a;
  Page("DVWebCylSelection", a);
  EXPECT_EQ(a.Get_xQELHTMLTransformer(), "DVWebCylSelection\\xQELRotary.sxt");
}

TEST_F(SizingPages, FailedLogicServiceIsThePagesFailure) {
  g_fail = true;
  TxQELApplicationConnection a;
  Page("DVWebValveSelection", a);
  EXPECT_TRUE(a.Get_ErrHas());
}

}  // namespace
