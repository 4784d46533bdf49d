// What the sizing pages of the sample installation take of a drive, over real
// HTTP: every drive of the sample sizes with a plain case or is refused by
// name; none is sized past its own stored pressure, on the page or at the
// service; KZ-50's self-adjusting cushioning sizes, and a curve that gives no
// conductance is refused by name; a user of US units reads every sizing page
// and every refusal in psi, lb and ft, with the units table's factors.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Data.h"
#include "support/PhysicalUnits.h"
#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

bool SizedOnPage(const std::string& page) {
  return page.find("id=\"result-TotalPosTime\"") != std::string::npos;
}

// The text of the case no engine comes to an end with.
constexpr char kNoResultText[] = "The simulation comes to no result with these values.";

class DriveLimits : public SizingHttp {
 protected:
  void SetUp() override {
    SizingHttp::SetUp();
    if (IsSkipped()) return;
    AliasSet("QEL3Run", inst_.Path("data/tables/ado/QEL3Run.sqlite"));
  }
  TxQELDataConnection Catalog() const { return TxQELDataConnection("QEL3Run"); }

  // A plain case of the drive on its cylinder page (components chosen afresh).
  static Units DriveCase(const std::string& kind, const std::string& partNo, double strokeMm, bool pulls) {
    Units u = {{"xR", "DVWebMainControl"}, {"xL", "ENGB"},          {"SenderServiceName", "DVWebCylSelection"},
               {"WebCylinderType", kind},  {"CylPartNo", partNo},    {"Pressure_In", "600000"},
               {"Time_In", "0.5"},         {"MassLoad_In", "1"},     {"Direction", "1"}, {"WithFCValve", "0"}};
    if (kind == "Rotary") {
      u.insert(u.end(), {{"StartAngle", "0"}, {"EndAngle", std::to_string(strokeMm * std::acos(-1.0) / 180)},
                         {"JMassLoad_In", "0.001"}});
    } else {
      u.push_back({"Stroke_In", std::to_string(strokeMm / 1000)});
    }
    if (kind == "Single") u.push_back({"Drueckend", pulls ? "False" : "True"});
    return u;
  }
};

// Every drive of the sample's sizing tables, with a light load at 6 bar over
// its stroke, its components proposed and then "Simulate": a result, or
// refusals that each name a field, never the engine's "no result".
TEST_F(DriveLimits, EverySampleDriveSizesOrIsRefusedByName) {
  const std::vector<SampleDrive> drives = SampleDrives();
  ASSERT_GE(drives.size(), 90u);
  int sized = 0;
  for (const SampleDrive& d : drives) {
    SCOPED_TRACE(d.entry + " (" + d.kind + ")");
    const HttpReply proposed = Get(DriveCase(d.kind, d.entry, d.stroke, d.pulls));
    ASSERT_EQ(proposed.status, 200);
    EXPECT_EQ(proposed.body.find(kNoResultText), std::string::npos);
    const HttpReply page = Get(FormUnits(proposed.body, "sizing-form"));
    EXPECT_EQ(page.body.find(kNoResultText), std::string::npos);
    const std::vector<Refusal> refused = Refusals(page.body);
    for (const Refusal& r : refused) EXPECT_FALSE(r.field.empty()) << r.text;
    if (SizedOnPage(page.body)) ++sized;
    else EXPECT_FALSE(refused.empty()) << page.body.substr(0, 3000);
  }
  // Every drive sizes with this case but the few that need their own.
  EXPECT_GE(sized, static_cast<int>(drives.size()) - 5);
}

// KZ-50-40-A, the one drive with self-adjusting cushioning and a rod through
// both ends, advancing 10 kg at 6 bar, in either direction: its components
// proposed with a flow-control valve, sized by "Simulate" with the setting
// the page filled in, and sized again from the result page. Its air each way
// is the ring beside the rod, its force 1057.4 N.
TEST_F(DriveLimits, TheSelfAdjustingCushionedDriveSizesAndSimulatesAgain) {
  for (const char* direction : {"1", "0"}) {
    SCOPED_TRACE(std::string("direction ") + direction);
    const Units kz = With(DriveCase("Double", "1540104", 40, false),
                          {{"MassLoad_In", "10"}, {"WithFCValve", "1"}, {"Direction", direction}});
    const HttpReply proposed = Get(kz);
    ASSERT_EQ(proposed.status, 200);
    EXPECT_TRUE(Refusals(proposed.body).empty());
    const Units form = FormUnits(proposed.body, "sizing-form");
    EXPECT_FALSE(UnitOf(form, "FlowValvePartNo").empty());
    for (const Units& page : {form, FormUnits(Get(form).body, "sizing-form")}) {
      const HttpReply simulated = Get(page);
      EXPECT_TRUE(SizedOnPage(simulated.body)) << simulated.body.substr(0, 4000);
      for (const Refusal& r : Refusals(simulated.body)) ADD_FAILURE() << r.field << ": " << r.text;
      // Its cushioning adjusts itself: it has no setting to show.
      EXPECT_EQ(simulated.body.find("id=\"result-QQRSetting\""), std::string::npos);
    }
  }
  const Units form = FormUnits(Get(With(DriveCase("Double", "1540104", 40, false), {{"MassLoad_In", "10"}})).body,
                               "sizing-form");
  const HttpReply simulated = Get(form);
  // 1057.4 N is the supply's 6 bar on the ring of 50 mm less the 16 mm rod.
  const double ring = std::acos(-1.0) / 4 * (0.05 * 0.05 - 0.016 * 0.016);
  EXPECT_NEAR(ring * 600000, 1057.4, 0.1);
  static const Regex air(R"re(id="result-AirConsumption">([0-9.]+) l<)re");
  RegexGroups m;
  ASSERT_TRUE(RegexSearch(simulated.body, m, air));
  const double tube = std::stod(UnitOf(form, "TubeLength2"));
  // The working tube of the proposal: its inner diameter from the air itself
  // is not known here, so the ring's share is checked from below and above.
  const double ringLitres = ring * 0.04 * 1000 * 701325 / 101325;
  EXPECT_GT(std::stod(m[1]), ringLitres);
  EXPECT_LT(std::stod(m[1]), ringLitres + std::acos(-1.0) / 4 * 0.01 * 0.01 * tube * 1000 * 701325 / 101325);
}

// RZP-16-200-A, its cushioning spigot narrower than its bore as its family's
// are: cushioned, it hits its end slower than it ran (as RZP-20-200-A does,
// 2.14 m/s of 2.48), at the cushioning setting its page shows.
TEST_F(DriveLimits, TheCushionOfRzp16Brakes) {
  const HttpReply proposed =
      Get(With(DriveCase("Double", "1570201", 200, false), {{"MassLoad_In", "0.5"}, {"Pressure_In", "900000"}}));
  const HttpReply simulated = Get(FormUnits(proposed.body, "sizing-form"));
  ASSERT_TRUE(SizedOnPage(simulated.body)) << simulated.body.substr(0, 4000);
  static const Regex impact(R"re(id="result-EmpactSpeed">([0-9.]+) m/s<)re");
  static const Regex highest(R"re(id="result-MaxSpeed">([0-9.]+) m/s<)re");
  RegexGroups i, m;
  ASSERT_TRUE(RegexSearch(simulated.body, i, impact));
  ASSERT_TRUE(RegexSearch(simulated.body, m, highest));
  EXPECT_LT(std::stod(i[1]), 0.9 * std::stod(m[1]));
  EXPECT_NE(simulated.body.find("id=\"result-QQRSetting\""), std::string::npos);
}

// A self-adjusting cushioning curve that gives a conductance of 0 or less
// where the cushioning starts, or a cushioned drive without a spigot, is
// refused by name before anything runs, on the page and at the simulation.
TEST_F(DriveLimits, ADriveWhoseDataGiveNoCushioningConductanceIsRefusedByName) {
  struct Damage {
    const char* what;
    const char* sql;
    const char* mend;  // the sample's data again
  } damages[] = {
      {"no spigot", "UPDATE DV_DRIVES SET CUSHDIA_ = 0 WHERE PARTNO_ = '1540104'",
       "UPDATE DV_DRIVES SET CUSHDIA_ = 20 WHERE PARTNO_ = '1540104'"},
      {"a curve of the values less 8", "UPDATE DV_KOEF2D SET Y_ = Y_ - 8 WHERE QUAROINDEX_ = 7",
       "UPDATE DV_KOEF2D SET Y_ = Y_ + 8 WHERE QUAROINDEX_ = 7"},
      {"a curve of exactly 8", "UPDATE DV_KOEF2D SET Y_ = 8 WHERE QUAROINDEX_ = 7", ""},
  };
  const Units kz = With(DriveCase("Double", "1540104", 40, false), {{"MassLoad_In", "10"}});
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Execute(Catalog(), d.sql);
    for (const char* page : {"DVWebMainControl", "DVWebSimulation"}) {
      const HttpReply r = Get(With(kz, {{"xR", page}, {"SenderServiceName", page}}));
      EXPECT_FALSE(SizedOnPage(r.body)) << page;
      EXPECT_EQ(r.body.find(kNoResultText), std::string::npos) << page;
      const std::vector<Refusal> refused = Refusals(r.body);
      ASSERT_FALSE(refused.empty()) << page << r.body.substr(0, 3000);
      EXPECT_EQ(refused[0].field, "CylPartNo");
      EXPECT_NE(refused[0].text.find("1540104"), std::string::npos) << refused[0].text;
    }
    if (*d.mend) Execute(Catalog(), d.mend);
  }
}

// The sizing's estimate of the line stands in as none, so that the setting
// of the proposed flow-control valve is never found.
void NoTheoryValues(const std::string&, std::string& answer) {
  TxQELApplicationConnection out;
  answer = out.XML_Write_AsWideString();
}

// A case whose flow-control setting could not be found carries the valve
// fully open, never a 0 that "Simulate" would refuse: what the page filled
// in itself is taken.
TEST_F(DriveLimits, APageNeverRefusesTheSettingItFilledIn) {
  RegisterServiceEntry("DVTheoryValues", &NoTheoryValues);
  const HttpReply proposed = Get(With(DriveCase("Double", "1530105", 100, false), {{"WithFCValve", "1"}}));
  const Units form = FormUnits(proposed.body, "sizing-form");
  ASSERT_FALSE(UnitOf(form, "FlowValvePartNo").empty()) << proposed.body.substr(0, 3000);
  EXPECT_NE(proposed.body.find(kNoResultText), std::string::npos);
  EXPECT_GE(std::stod(UnitOf(form, "FCValveSetting")), 0.1);
  RegisterSizingServices();
  const HttpReply simulated = Get(form);
  for (const Refusal& r : Refusals(simulated.body)) EXPECT_NE(r.field, "FCValveSetting") << r.text;
  EXPECT_TRUE(SizedOnPage(simulated.body));
}

// Each drive at its stored maximum pressure is sized; just past it, it is
// refused with its range in bar, by the result page and by the main page,
// whose pressure field takes no more than the drive does.
TEST_F(DriveLimits, NoDriveIsSizedPastItsOwnPressure) {
  struct Drive {
    const char* what;
    std::string kind, partNo;
    double stroke;
    const char* pMax;  // Pa
    const char* past;
    const char* says;
  } drives[] = {
      {"RZ-25-200-A", "Double", "1570105", 200, "1000000", "1200000", "between 3 and 10 bar"},
      {"KZ-50-40-A", "Double", "1540104", 40, "1000000", "1000001", "between 3 and 10 bar"},
      {"RGF-32-200-A", "Guide", "1570802", 200, "1000000", "1000001", "between 3 and 10 bar"},
      {"EZ-16-50-D", "Single", "1580113", 50, "1000000", "1000001", "between 3 and 10 bar"},
      {"DRV-16-180-P", "Rotary", "1560102", 90, "800000", "801000", "between 3 and 8 bar"},
      {"DRV-25-270-PPV", "Rotary", "1560103", 90, "1000000", "1000010", "between 3 and 10 bar"},
  };
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.what);
    const Units main = DriveCase(d.kind, d.partNo, d.stroke, false);
    const HttpReply at = Get(With(main, {{"Pressure_In", d.pMax}}));
    for (const Refusal& r : Refusals(at.body)) EXPECT_NE(r.field, "Pressure_In") << r.text;
    // The main page's field takes the drive's maximum, the result page's check too.
    static const Regex limit(R"re(id="Pressure"[^>]*data-max="([^"]*)")re");
    RegexGroups m;
    ASSERT_TRUE(RegexSearch(at.body, m, limit)) << at.body.substr(0, 3000);
    EXPECT_DOUBLE_EQ(std::stod(m[1]), std::stod(d.pMax));
    const HttpReply result = Get(With(FormUnits(at.body, "sizing-form"), {{"Pressure_In", d.pMax}}));
    ASSERT_TRUE(RegexSearch(result.body, m, limit)) << result.body.substr(0, 3000);
    EXPECT_DOUBLE_EQ(std::stod(m[1]), std::stod(d.pMax));
    for (const Refusal& r : Refusals(result.body)) EXPECT_NE(r.field, "Pressure_In") << r.text;

    for (const char* page : {"DVWebMainControl", "DVWebSimulation"}) {
      const HttpReply past = Get(With(main, {{"xR", page}, {"Pressure_In", d.past}}));
      const std::vector<Refusal> refused = Refusals(past.body);
      ASSERT_EQ(refused.size(), 1u) << page << past.body.substr(0, 3000);
      EXPECT_EQ(refused[0].field, "Pressure_In") << page;
      EXPECT_NE(refused[0].text.find(d.says), std::string::npos) << page << ": " << refused[0].text;
      EXPECT_FALSE(SizedOnPage(past.body)) << page;
    }
  }
}

// A user of US units: the session's profile says so.
class DriveLimitsUs : public DriveLimits {
 protected:
  std::string cookie_;
  void UseUsUnits(bool us) {
    const HttpReply first = Get({{"xR", "DVWebCategory"}});
    cookie_ = SessionCookie(first);
    const HttpReply saved =
        Get({{"xR", "QEL3WebProfileSettingsV1"}, {"Stored", "true"}, {"sysUnitsUseUsInsteadOfSi", us ? "1" : "0"}},
            cookie_);
    ASSERT_EQ(saved.status, 200);
  }
  HttpReply Page(const Units& u) { return Get(u, cookie_); }
};

Units DoubleMainPage() {
  return With(DoubleCylinderCase(), {{"xR", "DVWebMainControl"}, {"SenderServiceName", "DVWebCylSelection"}});
}

// Every sizing page with number fields, before and after "Simulate", in SI
// and in US units: the page's form says the user's unit system, so that its
// fields and limits are shown in it.
TEST_F(DriveLimitsUs, EverySizingPageShowsTheUsersUnitsBeforeAndAfterASimulation) {
  static const Regex sysFlag(R"re(<label for="Pressure">[^<]*\((bar|psi)\)</label>)re");
  static const Regex formFlag(R"re(id="sizing-form"[^>]*data-si="(true|false)")re");
  for (const bool us : {false, true}) {
    SCOPED_TRACE(us ? "US units" : "SI units");
    UseUsUnits(us);
    RegexGroups m;
    const HttpReply sys = Page({{"xR", "DVWebSysParameter"}, {"WebCylinderType", "Double"}});
    ASSERT_TRUE(RegexSearch(sys.body, m, sysFlag)) << sys.body.substr(0, 3000);
    EXPECT_EQ(m[1], us ? "psi" : "bar");
    const HttpReply main = Page(DoubleMainPage());
    ASSERT_TRUE(RegexSearch(main.body, m, formFlag)) << "main page";
    EXPECT_EQ(m[1], us ? "false" : "true") << "main page";
    const HttpReply after = Page(FormUnits(main.body, "sizing-form"));
    EXPECT_TRUE(SizedOnPage(after.body));
    ASSERT_TRUE(RegexSearch(after.body, m, formFlag)) << "result page";
    EXPECT_EQ(m[1], us ? "false" : "true") << "result page";
    const HttpReply again = Page(FormUnits(after.body, "sizing-form"));
    ASSERT_TRUE(RegexSearch(again.body, m, formFlag)) << "second result page";
    EXPECT_EQ(m[1], us ? "false" : "true") << "second result page";
  }
}

// The services' refusals name the range in the unit the page shows the
// field in: for US units psi, lb and ft (six significant digits, the units
// table's factors) on the result page and on the system-parameter page,
// where the stroke is shown in ft too; a value at a limit is taken.
TEST_F(DriveLimitsUs, ARefusalQuotesItsRangeInTheFieldsUnit) {
  UseUsUnits(true);
  const Units result = With(DoubleCylinderCase(), {{"xR", "DVWebSimulation"},
                                                   {"SenderServiceName", "DVWebSimulation"},
                                                   {"Reselection", "TRUE"},
                                                   {"NeedSimulation", "TRUE"}});
  const Units sysPage = {{"xR", "DVWebCylSelection"},
                         {"SenderServiceName", "DVWebSysParameter"},
                         {"WebCylinderType", "Double"},
                         {"DVTreeNodeID", "N_010000"},
                         {"xQELSpinEdit_PressureValue", "600000"},
                         {"xQELSpinEdit_MassValue", "10"},
                         {"xQELSpinEdit_TimeValue", "1"},
                         {"xQELSpinEdit_StrokeValue", "0.1"},
                         {"xQELSpinEdit_TubeLength1Value", "1"},
                         {"xQELSpinEdit_TubeLength2Value", "1"}};
  struct Case {
    const char* what;
    Units form;
    const char* field;
    const char* says;  // empty: taken
  } cases[] = {
      // RZ-20-100-A takes 10 bar at most.
      {"pressure at its least", With(result, {{"Pressure_In", "300000"}}), "Pressure_In", ""},
      {"pressure below", With(result, {{"Pressure_In", "299999"}}), "Pressure_In", "between 43.5117 and 145.039 psi"},
      {"pressure past the drive's", With(result, {{"Pressure_In", "1000001"}}), "Pressure_In",
       "between 43.5117 and 145.039 psi"},
      {"mass at its most", With(result, {{"MassLoad_In", "20000"}}), "MassLoad_In", ""},
      {"mass past", With(result, {{"MassLoad_In", "20000.1"}}), "MassLoad_In", "between 0 and 44092.4 lb"},
      {"tube at its most", With(result, {{"TubeLength1", "20"}}), "TubeLength1", ""},
      {"tube past", With(result, {{"TubeLength1", "20.01"}}), "TubeLength1", "between 0.328084 and 65.6168 ft"},
      {"system parameters: pressure past", With(sysPage, {{"xQELSpinEdit_PressureValue", "1200001"}}),
       "Pressure_In", "between 43.5117 and 174.047 psi"},
      {"system parameters: stroke below", With(sysPage, {{"xQELSpinEdit_StrokeValue", "0.0009"}}), "Stroke_In",
       "at least 0.00328084 ft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpReply r = Page(c.form);
    EXPECT_EQ(r.status, 200);
    const std::vector<Refusal> refused = Refusals(r.body);
    if (std::string(c.says).empty()) {
      for (const Refusal& x : refused) EXPECT_NE(x.field, c.field) << x.text;
      continue;
    }
    ASSERT_EQ(refused.size(), 1u) << r.body.substr(0, 3000);
    EXPECT_EQ(refused[0].field, c.field);
    EXPECT_NE(refused[0].text.find(c.says), std::string::npos) << refused[0].text;
  }
}

// One factor per unit: the main page's script and the system-parameter
// page's template convert psi, lb and ft with the units table's factors.
TEST_F(DriveLimitsUs, EveryPageConvertsWithTheUnitsTablesFactors) {
  auto read = [&](const std::string& path) {
    std::ifstream in(inst_.Path(path));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string script = read("www/js/sizing-main.js");
  const std::string stylesheet = read("sxt/Sizing/SelectionPage.xsl");
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(stylesheet.empty());
  struct Unit {
    const char* name;
    TNUMessurement unit;
  } units[] = {{"psi", cUM_psi}, {"lb", cUM_lb}, {"ft", cUM_ft}};
  for (const Unit& u : units) {
    SCOPED_TRACE(u.name);
    RegexGroups m;
    ASSERT_TRUE(RegexSearch(script, m, Regex(std::string("name: '") + u.name + R"re(', factor: ([0-9.e]+) )re")));
    EXPECT_EQ(std::stod(m[1]), GetUnitRecord(u.unit).Factor);
    ASSERT_TRUE(RegexSearch(stylesheet, m,
                            Regex("\\$unit = " + std::to_string(static_cast<int>(u.unit)) + R"re(">([0-9.e]+)<)re")));
    EXPECT_EQ(std::stod(m[1]), GetUnitRecord(u.unit).Factor);
  }
}

}  // namespace
}  // namespace xqel::test
