// Every sizing page that reads a number of the case, over real HTTP, with the
// texts a user or a forged form may send: what is no finite number, or lies
// outside the field's range, is refused with a message naming the field,
// nothing is computed from a value put in its place and the page carries the
// text on only as it came; -0 and 1e-308 where the range holds 0 are sizable.
// A unit the page does not use for the drive kind is ignored, and the
// component pages hand on the fields of every drive kind.
#include <string>
#include <vector>

#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

Units Page(const char* page, const char* sender, const Units& more = {}) {
  return With(With(DoubleCylinderCase(), {{"xR", page}, {"SenderServiceName", sender}}), more);
}
Units Simulated(const char* page, const Units& more = {}) {
  return Page(page, "DVWebSimulation", With({{"Reselection", "TRUE"}, {"NeedSimulation", "TRUE"}}, more));
}
// The system-parameter page's form, sent to the cylinder selection.
Units SysParForm(const char* kind, const Units& fields) {
  return With({{"xR", "DVWebCylSelection"},
               {"SenderServiceName", "DVWebSysParameter"},
               {"WebCylinderType", kind},
               {"xQELSpinEdit_PressureValue", "600000"},
               {"xQELSpinEdit_MassValue", "10"},
               {"xQELSpinEdit_TimeValue", "1"},
               {"xQELSpinEdit_TubeLength1Value", "1"},
               {"xQELSpinEdit_TubeLength2Value", "1"}},
              fields);
}

// The values every field below is sent; -0 and 1e-308 are numbers. The
// others are no finite number of their own: beyond a number's range either
// way, or malformed around an exponent.
const char* const kValues[] = {"NaN", "inf", "1e400", "abc", "0x10", "", "-0", "1e-308",
                               "1e-400", "2eabc", "1e5.5", "1e5000"};
// Which of them a field takes: none, the numbers -0 and 1e-308 (its range
// holds 0), or these and a blank (a field that may be left empty).
enum TSizable { kNone, kTiny, kTinyOrBlank };
bool Sizable(TSizable s, const std::string& v) {
  return (s != kNone && (v == "-0" || v == "1e-308")) || (s == kTinyOrBlank && v.empty());
}

struct PageCase {
  const char* what;
  Units form;          // a case the page sizes
  const char* unit;    // where the value goes
  const char* field;   // the case's field the message names
  const char* result;  // what only a computed answer shows; nullptr: the page has no result of its own
  const char* carried;  // the name under which the page hands the value on; "" none
  TSizable sizable;    // which of the values the field takes
  std::string shown = {};  // what the page shows in the field (one group); empty: no field of its own
};

// Every value the page hands on under name is the one sent: a refused one as
// it was typed, a taken one as text or as the same number.
void ExpectEchoedAsSent(const std::string& page, const Regex& echo, const std::string& sent, bool refused) {
  double a = 0, b = 0;
  for (const auto& m : RegexSearchAll(page, echo)) {
    const std::string v = m[1];
    if (v == sent) continue;
    EXPECT_TRUE(!refused && xQELTryStrToExtendedS(v, a) && xQELTryStrToExtendedS(sent, b) && a == b)
        << m[0] << ": not as sent";
  }
}
void ExpectCarriedAsSent(const std::string& page, const std::string& name, const std::string& sent,
                         bool refused = false) {
  ExpectEchoedAsSent(page, Regex("name=\"" + name + "\" value=\"([^\"]*)\""), sent, refused);
}
// The visible fields of the main page and of the system-parameter page.
const char kMainPageField[] = R"re(data-unit="{}" data-si-value="([^"]*)")re";
const char kSysParField[] = R"re(data-norm="xQELSpinEdit_{}Value"[^>]* value="([^"]*)")re";
std::string Field(const char* pattern, const char* name) {
  std::string p = pattern;
  return p.replace(p.find("{}"), 2, name);
}

using SizingFieldChecks = SizingHttp;

TEST_F(SizingFieldChecks, EveryPageRefusesWhatIsNoNumberOrOutOfRangeNamingTheField) {
  const PageCase cases[] = {
      {"cylinder selection from the system parameters", SysParForm("Double", {{"xQELSpinEdit_StrokeValue", "0.1"},
                                                                              {"RadioGroupDirection", "1"},
                                                                              {"DVTreeNodeID", "N_010000"}}),
       "xQELSpinEdit_MassValue", "MassLoad_In", "record-count", "MassLoad_In", kTiny},
      {"rotary drive selection from the system parameters",
       SysParForm("Rotary", {{"xQELSpinEdit_StartAngleValue", "0"}, {"xQELSpinEdit_EndAngleValue", "3.14159"},
                             {"xQELSpinEdit_JMassValue", "0.01"}, {"DVTreeNodeID", "N_010500"}}),
       "xQELSpinEdit_JMassValue", "JMassLoad_In", "record-count", "JMassLoad_In", kTiny},
      {"the selection's own filter form", Page("DVWebCylSelection", "DVWebCylSelection"), "Time_In", "Time_In",
       "record-count", "Time_In", kNone},
      {"system-parameter page", {{"xR", "DVWebSysParameter"}, {"WebCylinderType", "Double"},
                                 {"DVTreeNodeID", "N_010000"}, {"Stroke_In", "0.1"}, {"MassLoad_In", "10"}},
       "MassLoad_In", "MassLoad_In", nullptr, "xQELSpinEdit_MassValue", kTiny, Field(kSysParField, "Mass")},
      {"main page", Simulated("DVWebSimulation"), "Pressure_In", "Pressure_In", "sizing-report-form", "Pressure_In",
       kNone, Field(kMainPageField, "Pressure_In")},
      {"main page's time", Simulated("DVWebSimulation"), "Time_In", "Time_In", "sizing-report-form", "Time_In", kNone,
       R"(<dd id="case-time">([^<]*) s</dd>)"},
      {"first sizing page", Page("DVWebMainControl", "DVWebCylSelection"), "MassLoad_In", "MassLoad_In", nullptr,
       "MassLoad_In", kTiny, Field(kMainPageField, "MassLoad_In")},
      {"report", Simulated("DVWebSimulation", {{"Print", "Do"}}), "Time_In", "Time_In", "%PDF", "Time_In", kNone},
      {"diagram", Simulated("DVWebDiagram"), "MassLoad_In", "MassLoad_In", "<svg", "", kTiny},
      {"single-acting main page",
       {{"xR", "DVWebSimulation"}, {"WebCylinderType", "Single"}, {"SenderServiceName", "DVWebCylSelection"},
        {"NeedSimulation", "TRUE"}, {"Stroke_In", "0.01"}, {"MassLoad_In", "1"}, {"Pressure_In", "600000"}, {"Time_In", "0.2"},
        {"Drueckend", "True"}, {"CylPartNo", "1540101"}},
       "Pressure_In", "Pressure_In", "sizing-report-form", "Pressure_In", kNone, Field(kMainPageField, "Pressure_In")},
      {"rotary main page",
       {{"xR", "DVWebSimulation"}, {"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebCylSelection"},
        {"NeedSimulation", "TRUE"}, {"MassLoad_In", "1"}, {"Pressure_In", "600000"}, {"Time_In", "1"}, {"StartAngle", "0"},
        {"EndAngle", "3.14159"}, {"JMassLoad_In", "0.01"}, {"CylPartNo", "1560101"}},
       "JMassLoad_In", "JMassLoad_In", "sizing-report-form", "JMassLoad_In", kTiny},
      {"main page's flow-control setting", Simulated("DVWebSimulation"), "FCValveSetting", "FCValveSetting",
       "sizing-report-form", "", kNone},
      {"valve page", Page("DVWebValveSelection", "DVWebMainControl"), "Time_In", "Time_In", "selection-list",
       "Time_In", kNone},
      {"valve page's flow-control setting", Page("DVWebValveSelection", "DVWebMainControl"), "FCValveSetting",
       "FCValveSetting", "selection-list", "FCValveSetting", kTinyOrBlank},
      {"flow-control valve page", Page("DVWebFCValve", "DVWebMainControl"), "Stroke_In", "Stroke_In",
       "selection-list", "Stroke_In", kNone},
      {"tube page", Page("DVWebTube", "DVWebMainControl", {{"WhichTube", "CYLINDERV"}}), "TubeLength2",
       "TubeLength2", "selection-list", "TubeLength2", kNone},
      {"fitting page",
       Page("DVWebFitting", "DVWebTube", {{"TubePartNo", "3820102"}, {"WhichFitting", "FittingL"}}), "TubeLength1",
       "TubeLength1", "selection-list", "TubeLength1", kNone},
      {"shock-absorber page", Page("DVWebAbsorber", "DVWebMainControl"), "Angle", "Angle", "selection-list", "Angle",
       kTiny},
      {"shock-absorber page's cycle rate",
       Page("DVWebAbsorber", "DVWebAbsorber",
            {{"xQELSpinEdit_TimesPerHourValue", "0.1666"}, {"xQELSpinEdit_CountValue", "1"},
             {"EnergyBeforeQQR", "0.5"}, {"ForceDampT0", "10"}}),
       "xQELSpinEdit_TimesPerHourValue", "xQELSpinEdit_TimesPerHourValue", "selection-list", "", kNone,
       R"re(name="xQELSpinEdit_TimesPerHourValue" inputmode="decimal" value="([^"]*)")re"},
      {"parts list", Page("DVWebPartsList", "DVWebSimulation"), "Time_In", "Time_In", "grid parts-list", "Time_In",
       kNone},
      {"parts list as PDF", Page("DVWebPartsList", "DVWebSimulation", {{"Print", "Do"}}), "TubeLength1",
       "TubeLength1", "%PDF", "TubeLength1", kNone},
      {"cylinder configuration",
       {{"xR", "DVWebCylConfig"}, {"iCylPartNo", "1570901"}, {"CylinderType", "Double"}, {"Stroke_In", "0.3"}},
       "Stroke_In", "Stroke_In", "variant-list", "", kNone},
  };
  for (const PageCase& c : cases) {
    for (const std::string value : kValues) {
      SCOPED_TRACE(std::string(c.what) + ": " + c.unit + "=\"" + value + "\"");
      const HttpReply r = Get(With(c.form, {{c.unit, value}}));
      ASSERT_EQ(r.status, 200);
      const std::vector<Refusal> refused = Refusals(r.body);
      if (Sizable(c.sizable, value)) {
        EXPECT_TRUE(refused.empty()) << refused.front().field << ": " << refused.front().text;
        if (c.result) {
          EXPECT_NE(r.body.find(c.result), std::string::npos) << "no result";
        }
      } else {
        ASSERT_EQ(refused.size(), 1u) << r.body.substr(0, 3000);
        EXPECT_EQ(refused[0].field, c.field);
        EXPECT_EQ(refused[0].text.find('{'), std::string::npos) << refused[0].text;
        if (c.result) {
          EXPECT_EQ(r.body.find(c.result), std::string::npos) << "a result from a refused value";
        }
      }
      // A blank the field takes stands for its default.
      const bool refusedValue = !Sizable(c.sizable, value);
      if (*c.carried && !(value.empty() && !refusedValue)) ExpectCarriedAsSent(r.body, c.carried, value, refusedValue);
      // The field shows a refused text as it was typed.
      if (!c.shown.empty() && refusedValue) {
        RegexGroups m;
        ASSERT_TRUE(RegexSearch(r.body, m, Regex(c.shown))) << "the field is not shown";
        EXPECT_EQ(m[1], value);
      }
    }
  }
}

TEST_F(SizingFieldChecks, ANumberRefusedForItsRangeComesBackAsTyped) {
  // Carried on as typed, and shown as the same number (the main page shows
  // it in the user's unit): never made positive.
  struct Case {
    const char* what;
    Units form;
    const char* unit;
    const char* value;
    const char* carried;
    std::string shown;
  };
  const Case cases[] = {
      {"main page", Simulated("DVWebSimulation"), "TubeLength1", "-30", "TubeLength1",
       Field(kMainPageField, "TubeLength1")},
      {"main page's time", Simulated("DVWebSimulation"), "Time_In", "-1e2", "Time_In", R"(<dd id="case-time">([^<]*) s</dd>)"},
      {"valve page", Page("DVWebValveSelection", "DVWebMainControl"), "Pressure_In", "-2e6", "Pressure_In", ""},
      {"system-parameter page",
       {{"xR", "DVWebSysParameter"}, {"WebCylinderType", "Double"}, {"DVTreeNodeID", "N_010000"}, {"Stroke_In", "0.1"}},
       "MassLoad_In", "-3e4", "xQELSpinEdit_MassValue", Field(kSysParField, "Mass")},
      {"cylinder selection from the system parameters",
       SysParForm("Double", {{"xQELSpinEdit_StrokeValue", "0.1"}, {"RadioGroupDirection", "1"}, {"DVTreeNodeID", "N_010000"}}),
       "xQELSpinEdit_TimeValue", "-100", "Time_In", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.unit + "=" + c.value);
    const HttpReply r = Get(With(c.form, {{c.unit, c.value}}));
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(Refusals(r.body).size(), 1u) << r.body.substr(0, 3000);
    EXPECT_NE(r.body.find("name=\"" + std::string(c.carried) + "\" value=\"" + c.value + "\""), std::string::npos);
    ExpectCarriedAsSent(r.body, c.carried, c.value, true);
    if (!c.shown.empty()) {
      RegexGroups m;
      double shown = 0;
      ASSERT_TRUE(RegexSearch(r.body, m, Regex(c.shown)));
      EXPECT_TRUE(xQELTryStrToExtendedS(m[1], shown) && shown == xQELStrToExtendedS(c.value, 0)) << m[1];
    }
  }
}

TEST_F(SizingFieldChecks, TheRefusalIsInThePagesLanguageAndDecimalMark) {
  const HttpReply de = Get(With(Page("DVWebValveSelection", "DVWebMainControl"), {{"Time_In", "0x10"}, {"xL", "DE"}}));
  ASSERT_EQ(Refusals(de.body).size(), 1u);
  EXPECT_EQ(Refusals(de.body)[0].text, "Die Positionierzeit: dieser Wert ist keine gültige Zahl.");
  const HttpReply range = Get(With(Page("DVWebTube", "DVWebMainControl"), {{"TubeLength2", "-0"}, {"xL", "DE"}}));
  ASSERT_EQ(Refusals(range.body).size(), 1u);
  EXPECT_EQ(Refusals(range.body)[0].text, "Die Länge der Arbeitsleitung muss zwischen 0,1 und 20 m liegen.");
  const HttpReply en = Get(With(Page("DVWebPartsList", "DVWebSimulation"), {{"Time_In", "-0"}, {"xL", "ENGB"}}));
  ASSERT_EQ(Refusals(en.body).size(), 1u);
  EXPECT_EQ(Refusals(en.body)[0].text, "The positioning time must lie between 0.1 and 40 s.");
}

TEST_F(SizingFieldChecks, AFieldTheDriveKindDoesNotUseIsIgnored) {
  // A double-acting drive has no swivel angles or inertia; a page carrying
  // such units along sizes the drive all the same.
  const Units foreign = {{"StartAngle", "abc"}, {"JMassLoad_In", "NaN"}, {"Distance", "1e400"}};
  for (const Units& form : {Simulated("DVWebSimulation"), Page("DVWebValveSelection", "DVWebMainControl"),
                            Page("DVWebPartsList", "DVWebSimulation")}) {
    SCOPED_TRACE(form[form.size() - 2].second);
    const HttpReply r = Get(With(form, foreign));
    EXPECT_TRUE(Refusals(r.body).empty()) << Refusals(r.body).front().field;
  }
  // The variants of a configurable cylinder depend on its stroke alone.
  const HttpReply variants = Get({{"xR", "DVWebCylConfig"}, {"iCylPartNo", "1570901"}, {"CylinderType", "Double"},
                                  {"Stroke_In", "0.3"}, {"Time_In", "abc"}});
  EXPECT_TRUE(Refusals(variants.body).empty());
  EXPECT_NE(variants.body.find("variant-list"), std::string::npos);
}

TEST_F(SizingFieldChecks, AComponentPageHandsOnTheDriveKindsOwnFields) {
  // A rotary drive's motion and a pulling single-acting cylinder, from the
  // main page to the valve page: its forms carry them on unchanged.
  const Units rotary = {{"StartAngle", "0.5"}, {"EndAngle", "2"}, {"JMassLoad_In", "0.02"},
                        {"Distance", "0.1"},   {"MassAngle", "0.3"}, {"RadialAngle", "0.4"}};
  const HttpReply r = Get(With(Page("DVWebValveSelection", "DVWebMainControl"),
                               With({{"WebCylinderType", "Rotary"}, {"CylPartNo", "1560101"}}, rotary)));
  EXPECT_TRUE(Refusals(r.body).empty());
  for (const auto& [name, value] : rotary) {
    EXPECT_NE(r.body.find("name=\"" + name + "\""), std::string::npos) << name << " is not carried on";
    ExpectCarriedAsSent(r.body, name, value);
  }
  const HttpReply single = Get(With(Page("DVWebValveSelection", "DVWebMainControl"),
                                    {{"WebCylinderType", "Single"}, {"Stroke_In", "0.01"}, {"CylPartNo", "1540101"},
                                     {"Drueckend", "False"}}));
  EXPECT_TRUE(Refusals(single.body).empty());
  EXPECT_NE(single.body.find("name=\"Drueckend\" value=\"0\""), std::string::npos);
  EXPECT_EQ(single.body.find("name=\"Drueckend\" value=\"1\""), std::string::npos);
}

}  // namespace
}  // namespace xqel::test
