// Every flow-control valve the selection page offers for a drive can be used,
// over real HTTP on the sample installation: chosen, it gets a setting within
// its adjusting range (turns of its characteristic, else percent), the page
// names the reason when the wanted time is out of the valve's reach, and the
// result page's "Simulate" then answers with a result, never refusing the
// setting the page itself chose.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
// Named: the test programs are built as unity sources.
namespace flow_valve_setting {

// The part numbers a selection list offers.
std::vector<std::string> Offered(const std::string& page) {
  static const Regex pick(R"re(id="pick-([^"]*)")re");
  std::vector<std::string> out;
  for (const auto& m : RegexSearchAll(page, pick)) out.push_back(m[1]);
  return out;
}

bool HasResult(const std::string& page) { return page.find("id=\"result-TotalPosTime\"") != std::string::npos; }

// The notes of the result page that say the wanted time is out of reach.
std::vector<std::string> TimeNotes(const std::string& page) {
  static const Regex note(R"re(data-key="(~P4ErrTimeToo(?:Long|Short))")re");
  std::vector<std::string> out;
  for (const auto& m : RegexSearchAll(page, note)) out.push_back(m[1]);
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
  std::vector<std::string> notes, simulatedNotes;
  bool chosenSimulated = false, simulated = false;
  double time = -1;  // of the simulated page, s
  std::vector<Refusal> refused;
};

// The sizing pages with the roads to a flow-control valve: the valves the
// selection page offers for a drive's cylinder page, and one chosen there.
class SizingHttpWithValves : public SizingHttp {
 protected:
  // The cylinder page, "Change flow-control valve", then every valve of its
  // control way, with an adapter and any fitting side; listed gets that list.
  std::vector<std::string> ValvesOffered(const Units& page, std::string& listed);
  // The result page of a valve chosen on that list, then "Simulate" there.
  ValveOutcome ChooseAndSimulate(const std::string& listed, const std::string& valve);
};

double ShownTime(const std::string& page) {
  static const Regex time(R"re(id="result-TotalPosTime">([0-9.]+) s<)re");
  RegexGroups m;
  return RegexSearch(page, m, time) ? std::stod(m[1]) : -1;
}

std::vector<std::string> SizingHttpWithValves::ValvesOffered(const Units& page, std::string& listed) {
  const HttpReply cylinderPage = Get(page);
  EXPECT_EQ(cylinderPage.status, 200);
  for (const Refusal& r : Refusals(cylinderPage.body)) ADD_FAILURE() << r.field << ": " << r.text;
  const Units result = FormUnits(cylinderPage.body, "sizing-form");
  EXPECT_FALSE(UnitOf(result, "FlowValvePartNo").empty()) << "the drive has a flow-control valve";
  const HttpReply opened = Get(With(result, {{"xR", "DVWebFCValve"}, {"SenderServiceName", "DVWebMainControl"}}));
  listed = Get(With(FormUnits(opened.body, "fcvalve-filter"), {{"Adapter", "ON"}, {"DRTube", "-ALL-"}})).body;
  return Offered(listed);
}

ValveOutcome SizingHttpWithValves::ChooseAndSimulate(const std::string& listed, const std::string& valve) {
  ValveOutcome o;
  const HttpReply chosen = Get(With(FormUnits(listed, "fcvalve-choose"), {{"FlowValvePartNo", valve}}));
  EXPECT_EQ(chosen.status, 200);
  o.refused = Refusals(chosen.body);
  const Units shown = FormUnits(chosen.body, "sizing-form");
  EXPECT_EQ(UnitOf(shown, "FlowValvePartNo"), valve);
  o.setting = UnitOf(shown, "FCValveSetting");
  o.turnMax = UnitOf(shown, "CylTurnMax");
  o.notes = TimeNotes(chosen.body);
  o.chosenSimulated = HasResult(chosen.body);
  const HttpReply simulated = Get(shown);
  EXPECT_EQ(simulated.status, 200);
  for (const Refusal& r : Refusals(simulated.body)) o.refused.push_back(r);
  o.simulated = HasResult(simulated.body);
  o.simulatedNotes = TimeNotes(simulated.body);
  o.time = ShownTime(simulated.body);
  EXPECT_EQ(UnitOf(FormUnits(simulated.body, "sizing-form"), "FCValveSetting"), o.setting);
  return o;
}

using FlowValveSettingHttp = SizingHttpWithValves;

TEST_F(FlowValveSettingHttp, EveryOfferedValveGetsASettingItCanTakeAndSimulates) {
  for (const DriveCase& drive : Drives()) {
    SCOPED_TRACE(drive.what);
    std::string listed;
    const std::vector<std::string> valves = ValvesOffered(drive.page, listed);
    ASSERT_GE(valves.size(), 2u) << listed.substr(0, 2000);

    std::map<std::string, ValveOutcome> outcomes;
    for (const std::string& valve : valves) outcomes[valve] = ChooseAndSimulate(listed, valve);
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

TEST_F(FlowValveSettingHttp, EveryDriveKindAndWantedTimeGetsAUsableSettingThatSaysWhenTheValveForcedIt) {
  // One drive of each kind, the wanted time from the shortest to the longest
  // the system-parameter page takes, every valve the selection page offers.
  const Units cylinderPage = {{"xR", "DVWebMainControl"}, {"xL", "ENGB"}, {"SenderServiceName", "DVWebCylSelection"}};
  const std::pair<const char*, Units> drives[] = {
      {"double-acting RZ-20-300-A",
       With(cylinderPage,
            {{"WebCylinderType", "Double"}, {"CylPartNo", "1570403"}, {"Stroke_In", "0.3"}, {"MassLoad_In", "8"}})},
      {"guided RGF-32-200-A",
       With(cylinderPage,
            {{"WebCylinderType", "Guide"}, {"CylPartNo", "1570802"}, {"Stroke_In", "0.2"}, {"MassLoad_In", "1"}})},
      {"single-acting EZ-16-50-D",
       With(cylinderPage, {{"WebCylinderType", "Single"}, {"CylPartNo", "1580113"}, {"Stroke_In", "0.05"},
                           {"MassLoad_In", "0.2"}, {"Drueckend", "True"}})},
      {"swivel module SWM-25-180-AY, 180°",
       With(cylinderPage, {{"WebCylinderType", "Rotary"}, {"CylPartNo", "1560202"}, {"StartAngle", "0"},
                           {"EndAngle", "3.141592653589793"}, {"JMassLoad_In", "0.005"}})},
      {"rotary drive DRV-25-270-PPV, 180°",
       With(cylinderPage, {{"WebCylinderType", "Rotary"}, {"CylPartNo", "1560103"}, {"StartAngle", "0"},
                           {"EndAngle", "3.141592653589793"}, {"JMassLoad_In", "0.005"}})},
  };
  for (const auto& [what, page] : drives) {
    for (const char* wanted : {"0.1", "2", "40"}) {
      SCOPED_TRACE(std::string(what) + " in " + wanted + " s");
      std::string listed;
      const std::vector<std::string> valves = ValvesOffered(With(page, {{"Time_In", wanted}}), listed);
      ASSERT_FALSE(valves.empty());
      for (const std::string& valve : valves) {
        const ValveOutcome o = ChooseAndSimulate(listed, valve);
        SCOPED_TRACE(valve + ": setting " + o.setting + " of " + o.turnMax + ", " + std::to_string(o.time) + " s");
        for (const Refusal& r : o.refused) ADD_FAILURE() << r.field << ": " << r.text;
        ASSERT_TRUE(o.chosenSimulated && o.simulated);
        // Turns of its characteristic from 0.1, else percent from 1.
        const double turnMax = xQELStrToExtendedS(o.turnMax, -1), setting = xQELStrToExtendedS(o.setting, -1);
        const struct {
          double low, high;
        } range = turnMax > 0 ? decltype(range){0.1, turnMax} : decltype(range){1, 100};
        EXPECT_GE(setting, range.low);
        EXPECT_LE(setting, range.high);
        // At an end of the valve and the run shows it could not give the
        // wanted time from there: the reason, on the chosen page and after
        // Simulate alike; anywhere else none.
        std::vector<std::string> reason;
        if (setting <= range.low && o.time < std::stod(wanted)) reason = {"~P4ErrTimeTooLong"};
        if (setting >= range.high && o.time > std::stod(wanted)) reason = {"~P4ErrTimeTooShort"};
        EXPECT_EQ(o.simulatedNotes, reason);
        EXPECT_EQ(o.notes, reason);
      }
    }
  }
  // Beyond the longest wanted time the page refuses the field by name.
  const HttpReply tooLong = Get(With(drives[3].second, {{"Time_In", "60"}}));
  const std::vector<Refusal> refused = Refusals(tooLong.body);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].field, "Time_In");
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
  const double time = ShownTime(simulated.body);
  ASSERT_GT(time, 0) << simulated.body.substr(0, 3000);
  EXPECT_LT(time, 0.5);
  // The reason stays on the page after Simulate.
  EXPECT_EQ(TimeNotes(simulated.body), std::vector<std::string>{"~P4ErrTimeTooLong"});
}

}  // namespace flow_valve_setting
}  // namespace xqel::test
