// Every flow-control valve the selection page offers for a drive can be used,
// over real HTTP on the sample installation: chosen, it gets a setting within
// its adjusting range (turns of its characteristic, else percent), the page
// names the reason when the wanted time is out of the valve's reach, and the
// result page's "Simulate" then answers with a result, never refusing the
// setting the page itself chose.
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/sizing/SizingHttpFixture.h"

namespace xqel::test {
// Named: the test programs are built as unity sources.
namespace flow_valve_setting {

// The part numbers a selection list offers.
std::vector<std::string> Offered(const std::string& page) {
  static const std::regex pick(R"re(id="pick-([^"]*)")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), pick); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

bool HasResult(const std::string& page) { return page.find("id=\"result-TotalPosTime\"") != std::string::npos; }

// The notes of the result page that say the wanted time is out of reach.
std::vector<std::string> TimeNotes(const std::string& page) {
  static const std::regex note(R"re(data-key="(~P4ErrTimeToo(?:Long|Short))")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), note); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// A drive's cylinder page (its components chosen afresh), light and slow, so
// that the coarser valves cannot throttle it enough.
struct DriveCase {
  const char* what;
  Units page;
};

std::vector<DriveCase> Drives() {
  const Units cylinderPage = {{"xR", "DVWebMainControl"}, {"xL", "ENGB"}, {"SenderServiceName", "DVWebCylSelection"}};
  return {
      {"double-acting RZ-8-25-A, 25 mm in 2 s",
       With(cylinderPage, {{"WebCylinderType", "Double"}, {"CylPartNo", "1530101"}, {"Stroke_In", "0.025"},
                           {"Time_In", "2"}, {"MassLoad_In", "0.1"}})},
      {"double-acting RZ-20-300-A, 300 mm in 0.6 s",
       With(cylinderPage, {{"WebCylinderType", "Double"}, {"CylPartNo", "1570403"}, {"Stroke_In", "0.3"},
                           {"Time_In", "0.6"}, {"MassLoad_In", "8"}})},
      {"guided RGF-32-200-A, 200 mm in 3 s",
       With(cylinderPage, {{"WebCylinderType", "Guide"}, {"CylPartNo", "1570802"}, {"Stroke_In", "0.2"},
                           {"Time_In", "3"}, {"MassLoad_In", "1"}})},
      {"single-acting EZ-16-50-D, 50 mm in 1 s",
       With(cylinderPage, {{"WebCylinderType", "Single"}, {"CylPartNo", "1580113"}, {"Stroke_In", "0.05"},
                           {"Time_In", "1"}, {"MassLoad_In", "0.2"}, {"Drueckend", "True"}})},
      {"rotary DRV-12-180-P, 90° in 0.5 s",
       With(cylinderPage, {{"WebCylinderType", "Rotary"}, {"CylPartNo", "1560101"}, {"StartAngle", "0"},
                           {"EndAngle", "1.5707963267948966"}, {"Time_In", "0.5"}, {"JMassLoad_In", "0.001"}})},
  };
}

// What the result page shows after a flow-control valve was chosen on its
// selection page, and after "Simulate" on that result page.
struct ValveOutcome {
  std::string setting, turnMax;
  std::vector<std::string> notes;
  bool chosenSimulated = false, simulated = false;
  std::vector<Refusal> refused;
};

using FlowValveSettingHttp = SizingHttp;

TEST_F(FlowValveSettingHttp, EveryOfferedValveGetsASettingItCanTakeAndSimulates) {
  for (const DriveCase& drive : Drives()) {
    SCOPED_TRACE(drive.what);
    const HttpReply cylinderPage = Get(drive.page);
    ASSERT_EQ(cylinderPage.status, 200);
    ASSERT_TRUE(Refusals(cylinderPage.body).empty()) << Refusals(cylinderPage.body)[0].text;
    const Units result = FormUnits(cylinderPage.body, "sizing-form");
    ASSERT_FALSE(UnitOf(result, "FlowValvePartNo").empty()) << "the drive has a flow-control valve";

    // "Change flow-control valve", then every valve of its control way, with an adapter and any fitting side.
    const HttpReply opened = Get(With(result, {{"xR", "DVWebFCValve"}, {"SenderServiceName", "DVWebMainControl"}}));
    const HttpReply listed =
        Get(With(FormUnits(opened.body, "fcvalve-filter"), {{"Adapter", "ON"}, {"DRTube", "-ALL-"}}));
    const std::vector<std::string> valves = Offered(listed.body);
    ASSERT_GE(valves.size(), 2u) << listed.body.substr(0, 2000);

    std::map<std::string, ValveOutcome> outcomes;
    for (const std::string& valve : valves) {
      SCOPED_TRACE(valve);
      ValveOutcome& o = outcomes[valve];
      const HttpReply chosen = Get(With(FormUnits(listed.body, "fcvalve-choose"), {{"FlowValvePartNo", valve}}));
      ASSERT_EQ(chosen.status, 200);
      o.refused = Refusals(chosen.body);
      const Units shown = FormUnits(chosen.body, "sizing-form");
      ASSERT_EQ(UnitOf(shown, "FlowValvePartNo"), valve);
      o.setting = UnitOf(shown, "FCValveSetting");
      o.turnMax = UnitOf(shown, "CylTurnMax");
      o.notes = TimeNotes(chosen.body);
      o.chosenSimulated = HasResult(chosen.body);
      const HttpReply simulated = Get(shown);
      ASSERT_EQ(simulated.status, 200);
      for (const Refusal& r : Refusals(simulated.body)) o.refused.push_back(r);
      o.simulated = HasResult(simulated.body);
      EXPECT_EQ(UnitOf(FormUnits(simulated.body, "sizing-form"), "FCValveSetting"), o.setting);
    }
    for (const auto& [valve, o] : outcomes) {
      SCOPED_TRACE(valve + ": setting " + o.setting + ", last turn " + o.turnMax);
      for (const Refusal& r : o.refused) ADD_FAILURE() << r.field << ": " << r.text;
      const double setting = xQELStrToExtendedS(o.setting, -1), turnMax = xQELStrToExtendedS(o.turnMax, -1);
      if (turnMax > 0) {
        EXPECT_GE(setting, 0.1);
        EXPECT_LE(setting, turnMax);
      } else {
        EXPECT_GE(setting, 1);
        EXPECT_LE(setting, 100);
      }
      EXPECT_TRUE(o.chosenSimulated);
      EXPECT_TRUE(o.simulated);
      EXPECT_LE(o.notes.size(), 1u);
    }
  }
}

// The road the fault was found on: the coarse G1/4 valve on the small rotary
// drive cannot throttle it to the wanted time; it is set to its smallest
// setting, the page says why, and the drive moves faster than wanted.
TEST_F(FlowValveSettingHttp, AValveTooCoarseForTheWantedTimeTakesItsSmallestSettingAndSaysWhy) {
  const Units page = Drives().back().page;
  const Units result = FormUnits(Get(page).body, "sizing-form");
  const HttpReply chosen = Get(With(result, {{"xR", "DVWebMainControl"},
                                             {"SenderServiceName", "DVWebFCValve"},
                                             {"FlowValvePartNo", "2630105"}}));
  EXPECT_TRUE(Refusals(chosen.body).empty());
  const Units shown = FormUnits(chosen.body, "sizing-form");
  EXPECT_EQ(UnitOf(shown, "FCValveSetting"), "0.1");
  EXPECT_EQ(UnitOf(shown, "CylTurnMax"), "10");
  EXPECT_EQ(TimeNotes(chosen.body), std::vector<std::string>{"~P4ErrTimeTooLong"});
  EXPECT_NE(chosen.body.find("even with the flow-control valve at its smallest setting"), std::string::npos);
  const HttpReply simulated = Get(shown);
  EXPECT_TRUE(Refusals(simulated.body).empty());
  static const std::regex time(R"re(id="result-TotalPosTime">([0-9.]+) s<)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(simulated.body, m, time)) << simulated.body.substr(0, 3000);
  EXPECT_LT(std::stod(m[1]), 0.5);
}

}  // namespace flow_valve_setting
}  // namespace xqel::test
