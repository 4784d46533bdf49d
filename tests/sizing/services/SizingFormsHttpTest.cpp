// The sizing forms of the sample installation over real HTTP: a value outside
// its range, a part the sizing tables do not know or a run without the parts
// it needs is answered at once, with status 200, the page's message naming
// the field and its range, and no result; and the page runs of two sessions
// at once follow one another.
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/sizing/SizingHttpFixture.h"

namespace xqel::test {
namespace {

// The result page's form of the double-acting cylinder.
Units DoubleResult() {
  return With(DoubleCylinderCase(), {{"xR", "DVWebSimulation"},
                                     {"SenderServiceName", "DVWebSimulation"},
                                     {"Reselection", "TRUE"},
                                     {"NeedSimulation", "TRUE"}});
}
// The cylinder pages of the other kinds: components chosen afresh.
Units SingleCylinderPage() {
  return {{"xR", "DVWebSimulation"}, {"WebCylinderType", "Single"}, {"SenderServiceName", "DVWebCylSelection"},
          {"Stroke_In", "0.01"},     {"MassLoad_In", "1"},          {"Pressure_In", "600000"},
          {"Time_In", "0.2"},        {"Drueckend", "True"},         {"CylPartNo", "1540101"}};
}
Units RotaryCylinderPage() {
  return {{"xR", "DVWebSimulation"}, {"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebCylSelection"},
          {"MassLoad_In", "1"},      {"Pressure_In", "600000"},     {"Time_In", "1"},
          {"StartAngle", "0"},       {"EndAngle", "3.14159"},       {"JMassLoad_In", "0.01"},
          {"CylPartNo", "1560101"}};
}

bool HasResult(const std::string& page) { return page.find("Positioning time") != std::string::npos &&
                                                 page.find("sizing-report-form") != std::string::npos; }

using SizingForms = SizingHttp;

TEST_F(SizingForms, ValuesBeyondTheirRangeOrPartsTheTablesLackAreRefusedByField) {
  struct Case {
    const char* what;
    Units form;
    const char* field;
    const char* says;  // part of the message
  };
  const Case cases[] = {
      {"single: a time beyond all", With(SingleCylinderPage(), {{"Time_In", "1e308"}}), "Time_In", "between 0.1 and 40 s"},
      {"single: a tiny time", With(SingleCylinderPage(), {{"Time_In", "1e-9"}}), "Time_In", "between 0.1 and 40 s"},
      {"single: a stroke beyond the cylinder's", With(SingleCylinderPage(), {{"Stroke_In", "1e6"}}), "Stroke_In",
       "between 1 and 10 mm"},
      {"single: a huge mass", With(SingleCylinderPage(), {{"MassLoad_In", "1e6"}}), "MassLoad_In",
       "between 0 and 20000 kg"},
      // KZ-16-10-A takes 10 bar at most.
      {"single: no pressure", With(SingleCylinderPage(), {{"Pressure_In", "1e-9"}}), "Pressure_In",
       "between 3 and 10 bar"},
      {"rotary: an end angle beyond a turn", With(RotaryCylinderPage(), {{"EndAngle", "1e6"}}), "EndAngle",
       "between 0 and 360 °"},
      {"rotary: a swivel beyond the drive's", With(RotaryCylinderPage(), {{"EndAngle", "6"}}), "Stroke_In",
       "between 0.06 and 180 °"},
      {"double: a stroke beyond the cylinder's", With(DoubleResult(), {{"Stroke_In", "1e6"}}), "Stroke_In",
       "between 1 and 100 mm"},
      {"double: no supply tube", With(DoubleResult(), {{"Tube1PartNo", ""}}), "Tube1PartNo", "no part is chosen"},
      {"double: an unknown supply tube", With(DoubleResult(), {{"Tube1PartNo", "9999"}}), "Tube1PartNo",
       "part number 9999 is not in the sizing data"},
      {"double: an unknown valve", With(DoubleResult(), {{"ValvePartNo", "2610999"}}), "ValvePartNo",
       "part number 2610999"},
      {"double: no cylinder", With(DoubleResult(), {{"CylPartNo", ""}}), "CylPartNo", "no part is chosen"},
      {"double: a tiny throttle setting", With(DoubleResult(), {{"FCValveSetting", "1e-12"}}), "FCValveSetting",
       "between 0.1 and 8 turns"},
      {"double: a closed throttle", With(DoubleResult(), {{"FCValveSetting", "0"}}), "FCValveSetting",
       "between 0.1 and 8 turns"},
      {"double: not a number", With(DoubleResult(), {{"Time_In", "abc"}}), "Time_In", "not a valid number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpReply r = Get(c.form);
    EXPECT_EQ(r.status, 200);
    const std::vector<Refusal> refused = Refusals(r.body);
    ASSERT_EQ(refused.size(), 1u) << r.body.substr(0, 3000);
    EXPECT_EQ(refused[0].field, c.field);
    EXPECT_NE(refused[0].text.find(c.says), std::string::npos) << refused[0].text;
    EXPECT_EQ(refused[0].text.find('{'), std::string::npos) << refused[0].text;
    EXPECT_FALSE(HasResult(r.body));
  }
}

TEST_F(SizingForms, EachRangeEndIsKeptAndJustBeyondItIsRefused) {
  struct Case {
    const char* field;
    const char* inside;
    const char* outside;
  };
  // The result page of the double-acting cylinder; angles in rad.
  const Case cases[] = {
      {"Time_In", "0.1", "0.0999"},         {"Time_In", "40", "40.01"},
      // RZ-20-100-A takes 10 bar at most.
      {"Pressure_In", "300000", "299999"},  {"Pressure_In", "1000000", "1000001"},
      {"MassLoad_In", "0", "-20001"},       {"MassLoad_In", "20000", "20000.1"},
      {"Friction_In", "86858.8", "86858.9"}, {"Thrust_In", "-86858.8", "-86858.9"},
      {"TubeLength1", "0.1", "0.0999"},     {"TubeLength2", "20", "20.01"},
      {"Angle", "1.5708", "1.5710"},        {"Angle", "-1.5708", "-1.5710"},
      {"Stroke_In", "0.1", "0.1002"},       {"Stroke_In", "0.001", "0.0009"},
      {"FCValveSetting", "0.1", "0.09"},    {"FCValveSetting", "8", "8.01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.inside + " / " + c.outside);
    const HttpReply kept = Get(With(DoubleResult(), {{c.field, c.inside}}));
    EXPECT_EQ(kept.status, 200);
    for (const Refusal& r : Refusals(kept.body)) EXPECT_NE(r.field, c.field) << r.text;
    const HttpReply refused = Get(With(DoubleResult(), {{c.field, c.outside}}));
    EXPECT_EQ(refused.status, 200);
    const std::vector<Refusal> why = Refusals(refused.body);
    ASSERT_EQ(why.size(), 1u) << refused.body.substr(0, 3000);
    EXPECT_EQ(why[0].field, c.field);
    EXPECT_FALSE(HasResult(refused.body));
  }
}

// Every number of the case of each drive kind, below its range (a negative
// one is never sized as its amount) and past its largest value: refused on
// the page with the range it takes, in the unit the page shows, and nothing
// computed.
TEST_F(SizingForms, EveryCaseUnitBelowOrPastItsRangeIsRefusedWithTheRange) {
  const Units guided = With(DoubleResult(), {{"WebCylinderType", "Guide"}, {"CylPartNo", "1570802"},
                                             {"Stroke_In", "0.2"}, {"MassLoad_In", "1"}});
  struct Unit {
    const char* name;
    const char* below;
    const char* past;
    const char* says;
  };
  // The units every linear drive reads, with the stroke's range of the
  // cylinder; the pressure's ends at the drive's own maximum (10 bar for each
  // cylinder here, 8 bar for the rotary drive).
  auto linear = [](const char* stroke, const char* strokeRange) {
    return std::vector<Unit>{
        {"Stroke_In", "-0.2", stroke, strokeRange},
        {"Thrust_In", "-86859", "86859", "between -86858.8 and 86858.8 N"},
        {"Friction_In", "-50", "86859", "between 0 and 86858.8 N"},
        {"MassLoad_In", "-3", "20001", "between 0 and 20000 kg"},
        {"Pressure_In", "-700000", "1200001", "between 3 and 10 bar"},
        {"Time_In", "-0.8", "40.1", "between 0.1 and 40 s"},
        {"TubeLength1", "-1", "20.1", "between 0.1 and 20 m"},
        {"TubeLength2", "-1", "20.1", "between 0.1 and 20 m"},
        {"Angle", "-1.6", "1.6", "between -90 and 90 °"},
    };
  };
  std::vector<Unit> guide = linear("0.21", "between 1 and 200 mm");
  guide.insert(guide.end(), {{"RadialAngle", "-0.1", "6.3", "between 0 and 360 °"},
                             {"Mass_LX", "-1.1", "1.1", "between -1000 and 1000 mm"},
                             {"Force3_Y", "-15001", "15001", "between -15000 and 15000 N"}});
  const std::vector<Unit> rotary = {
      {"Thrust_In", "-434295", "434295", "between -434294 and 434294 N·m"},
      {"Friction_In", "-1", "434295", "between 0 and 434294 N·m"},
      {"MassLoad_In", "-3", "20001", "between 0 and 20000 kg"},
      {"Pressure_In", "-700000", "1200001", "between 3 and 8 bar"},
      {"Time_In", "-0.8", "40.1", "between 0.1 and 40 s"},
      {"TubeLength1", "-1", "20.1", "between 0.1 and 20 m"},
      {"TubeLength2", "-1", "20.1", "between 0.1 and 20 m"},
      {"Angle", "-0.1", "6.3", "between 0 and 360 °"},
      {"StartAngle", "-0.1", "6.3", "between 0 and 360 °"},
      {"EndAngle", "-0.1", "6.3", "between 0 and 360 °"},
      {"MassAngle", "-0.1", "6.3", "between 0 and 360 °"},
      {"RadialAngle", "-0.1", "6.3", "between 0 and 360 °"},
      {"JMassLoad_In", "-1", "43", "between 0 and 42 kg·m²"},
      {"JMassLoad_Ex", "-1", "21", "between 0 and 20 kg·m²"},
      {"Distance", "-0.1", "10.1", "between 0 and 10000 mm"},
  };
  const struct Kind {
    const char* name;
    Units page;
    std::vector<Unit> units;
  } kinds[] = {
      {"double", DoubleResult(), linear("0.2", "between 1 and 100 mm")},
      {"guided", guided, guide},
      {"single", SingleCylinderPage(), linear("0.02", "between 1 and 10 mm")},
      {"rotary", RotaryCylinderPage(), rotary},
  };
  for (const Kind& k : kinds) {
    for (const Unit& u : k.units) {
      for (const char* value : {u.below, u.past}) {
        SCOPED_TRACE(std::string(k.name) + ": " + u.name + "=" + value);
        const HttpReply r = Get(With(k.page, {{u.name, value}}));
        EXPECT_EQ(r.status, 200);
        const std::vector<Refusal> refused = Refusals(r.body);
        ASSERT_EQ(refused.size(), 1u) << r.body.substr(0, 3000);
        EXPECT_EQ(refused[0].field, u.name);
        // A negative stroke is below the least one, whatever the cylinder's.
        const std::string says = std::string(u.name) == "Stroke_In" && value == u.below ? "at least 1 mm" : u.says;
        EXPECT_NE(refused[0].text.find(says), std::string::npos) << refused[0].text;
        EXPECT_FALSE(HasResult(r.body));
      }
    }
  }
}

TEST_F(SizingForms, TheMessageIsInTheUsersLanguage) {
  const HttpReply r = Get(With(DoubleResult(), {{"Time_In", "50"}, {"xL", "DE"}}));
  const std::vector<Refusal> refused = Refusals(r.body);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].text, "Die Positionierzeit muss zwischen 0,1 und 40 s liegen.");
  const HttpReply en = Get(With(DoubleResult(), {{"Time_In", "50"}, {"xL", "ENGB"}}));
  ASSERT_EQ(Refusals(en.body).size(), 1u);
  EXPECT_EQ(Refusals(en.body)[0].text, "The positioning time must lie between 0.1 and 40 s.");
}

TEST_F(SizingForms, TheSystemParameterPageAndTheCylinderSelectionNameTheRefusedField) {
  // The page shown again with the case it came with, and its own form sent on.
  const Units page = {{"xR", "DVWebSysParameter"}, {"WebCylinderType", "Double"}, {"DVTreeNodeID", "N_010000"},
                      {"Stroke_In", "0.1"},          {"Time_In", "1e-9"},         {"Pressure_In", "600000"}};
  const Units form = {{"xR", "DVWebCylSelection"},
                      {"SenderServiceName", "DVWebSysParameter"},
                      {"WebCylinderType", "Double"},
                      {"DVTreeNodeID", "N_010000"},
                      {"xQELSpinEdit_StrokeValue", "0.1"},
                      {"xQELSpinEdit_TimeValue", "1e-9"},
                      {"xQELSpinEdit_PressureValue", "600000"},
                      {"xQELSpinEdit_MassValue", "10"},
                      {"xQELSpinEdit_TubeLength1Value", "1"},
                      {"xQELSpinEdit_TubeLength2Value", "1"},
                      {"RadioGroupDirection", "1"}};
  for (const Units& units : {page, form}) {
    SCOPED_TRACE(units[0].second);
    const HttpReply r = Get(units);
    EXPECT_EQ(r.status, 200);
    const std::vector<Refusal> refused = Refusals(r.body);
    ASSERT_EQ(refused.size(), 1u) << r.body.substr(0, 3000);
    EXPECT_EQ(refused[0].field, "Time_In");
  }
  // A page without values of its own says nothing.
  const HttpReply first = Get({{"xR", "DVWebSysParameter"}, {"WebCylinderType", "Rotary"}});
  EXPECT_TRUE(Refusals(first.body).empty());
}

// The local simulation, held until the test lets it go.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, open = false;
} g_gate;
TxQELServiceEntry g_realSimulation = nullptr;

void HeldSimulation(const std::string& request, std::string& answer) {
  {
    std::unique_lock lock(g_gate.m);
    g_gate.entered = true;
    g_gate.cv.notify_all();
    g_gate.cv.wait(lock, [] { return g_gate.open; });
  }
  g_realSimulation(request, answer);
}

TEST_F(SizingForms, AnotherSessionsPageWaitsForTheRunningSimulation) {
  const std::string a = SessionCookie(Get({{"xR", "DVWebCategory"}}));
  const std::string b = SessionCookie(Get({{"xR", "DVWebCategory"}}));
  ASSERT_FALSE(a.empty());
  ASSERT_NE(a, b);
  g_realSimulation = FindServiceEntry("DVLDSimulation");
  ASSERT_TRUE(g_realSimulation);
  RegisterServiceEntry("DVLDSimulation", &HeldSimulation);

  auto slow = std::async(std::launch::async, [&] { return Get(DoubleResult(), a); });
  {
    std::unique_lock lock(g_gate.m);
    g_gate.cv.wait(lock, [] { return g_gate.entered; });
  }
  // Session A's page is inside its simulation: session B's page waits for the
  // front end until A's run is over, then is answered.
  auto other = std::async(std::launch::async, [&] { return Get(With(DoubleResult(), {{"Time_In", "50"}}), b); });
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  {
    std::lock_guard lock(g_gate.m);
    g_gate.open = true;
  }
  g_gate.cv.notify_all();
  const HttpReply done = slow.get();
  const HttpReply refused = other.get();
  RegisterServiceEntry("DVLDSimulation", g_realSimulation);
  EXPECT_EQ(done.status, 200);
  EXPECT_TRUE(HasResult(done.body));
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(Refusals(refused.body).size(), 1u);
  EXPECT_EQ(Get({{"xR", "DVWebCategory"}}, b).status, 200);
}

}  // namespace
}  // namespace xqel::test
