// The sizing of the sample's drives as an engineer tries it, over real HTTP:
// a drive's cylinder page with its components proposed, at three loads and
// two pressures within its range, with and without a flow-control valve,
// then "Simulate". Every case ends in a result or in refusals that each name
// their reason, never in the engine giving up on a valid case; a simulated
// time that misses the wanted one by more than a tenth is said on the page.
// The suite runs a drive of every kind and cushioning; XQEL_SIZING_TABLE=every
// runs every drive of the sample (bench/sizing/bound.sh).
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "sizing/engines/SimuMethod.h"
#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
// Named: the test programs are built as unity sources.
namespace sizing_table {

// One drive of every kind and cushioning, the cases that once ran into the
// engine's step bound among them: a single-acting pushing and a pulling one,
// double-acting ones with adjustable cushioning (RZP-16 with its spigot
// narrower than its bore), self-adjusting cushioning and a rod through both
// ends, a guided configured one and two rotary drives.
const char* const kRepresentative[] = {"1580117", "1580211",     "1530201", "1570201",
                                       "1540104", "1570902;P-G", "1560103", "1560201"};

bool EveryDrive() {
  const char* v = std::getenv("XQEL_SIZING_TABLE");
  return v && std::string(v) == "every";
}

// The case's units of the cylinder page; loads in kg, a rotary drive's in kg·m².
Units CylinderPage(const SampleDrive& d, double load, double bar, bool valve) {
  Units u = {{"xR", "DVWebMainControl"},  {"xL", "ENGB"},
             {"SenderServiceName", "DVWebCylSelection"},
             {"WebCylinderType", d.kind}, {"CylPartNo", d.entry},
             {"Pressure_In", xQELExtendedToStrS(bar * 1e5)},
             {"Time_In", "1"},            {"Direction", "1"},
             {"WithFCValve", valve ? "1" : "0"}};
  if (d.kind == "Rotary") {
    u.insert(u.end(), {{"StartAngle", "0"}, {"EndAngle", xQELExtendedToStrS(d.stroke * std::acos(-1.0) / 180)},
                       {"JMassLoad_In", xQELExtendedToStrS(load)}});
  } else {
    u.push_back({"Stroke_In", xQELExtendedToStrS(d.stroke / 1000)});
    u.push_back({"MassLoad_In", xQELExtendedToStrS(load)});
  }
  if (d.kind == "Single") u.push_back({"Drueckend", d.pulls ? "False" : "True"});
  return u;
}

double ShownTime(const std::string& page) {
  static const Regex time(R"re(id="result-TotalPosTime">([0-9.]+) s<)re");
  RegexGroups m;
  return RegexSearch(page, m, time) ? std::stod(m[1]) : -1;
}

// The notes of a page that say its time is not the wanted one.
bool SaysTheTimeMisses(const std::string& page) {
  static const Regex note(R"re(<li data-key="~P4ErrTime(?:TooLong|TooShort|Missed)")re");
  return !RegexSearchAll(page, note).empty();
}

// The text of the engine giving up, and of its old words for it.
constexpr char kGaveUp[] = "The simulation engine gave up";
constexpr char kCheckTheSystem[] = "Please check the system parameters";

class SizingTable : public SizingHttp {
 protected:
  void SetUp() override {
    SizingHttp::SetUp();
    if (IsSkipped()) return;
    AliasSet("QEL3Run", inst_.Path("data/tables/ado/QEL3Run.sqlite"));
  }

  // The sample's drives: every one, or the representative ones.
  static std::vector<SampleDrive> Drives() {
    std::vector<SampleDrive> drives;
    for (const SampleDrive& d : SampleDrives()) {
      bool wanted = EveryDrive();
      for (const char* e : kRepresentative) wanted = wanted || d.entry == e;
      if (wanted) drives.push_back(d);
    }
    return drives;
  }
};

TEST_F(SizingTable, EveryCaseSizesOrSaysWhyAndNoneRunsIntoTheEnginesBound) {
  const std::vector<SampleDrive> drives = Drives();
  ASSERT_GE(drives.size(), EveryDrive() ? 90u : std::size(kRepresentative));
  TSimuMethod::ResetPeakBoundShare();
  int sized = 0, cases = 0;
  for (const SampleDrive& d : drives) {
    const std::vector<double> loads =
        d.kind == "Rotary" ? std::vector<double>{0.0001, 0.001, 0.005} : std::vector<double>{0.5, 4.9, 20};
    for (const double load : loads)
      for (const double bar : {4.0, d.pMaxBar - 1})
        for (const bool valve : {true, false}) {
          SCOPED_TRACE(d.entry + " " + d.kind + ", load " + xQELExtendedToStrS(load) + ", " +
                       xQELExtendedToStrS(bar) + " bar, " + (valve ? "with" : "without") + " flow-control valve");
          ++cases;
          const HttpReply proposed = Get(CylinderPage(d, load, bar, valve));
          ASSERT_EQ(proposed.status, 200);
          const Units form = FormUnits(proposed.body, "sizing-form");
          const HttpReply simulated = Get(form);
          ASSERT_EQ(simulated.status, 200);
          for (const std::string* page : {&proposed.body, &simulated.body}) {
            EXPECT_EQ(page->find(kGaveUp), std::string::npos);
            EXPECT_EQ(page->find(kCheckTheSystem), std::string::npos);
            for (const Refusal& r : Refusals(*page)) EXPECT_FALSE(r.field.empty()) << r.text;
          }
          const double time = ShownTime(simulated.body);
          if (time < 0) {
            EXPECT_FALSE(Refusals(simulated.body).empty()) << simulated.body.substr(0, 3000);
            continue;
          }
          ++sized;
          // The proposed valve was sized for the wanted second: a time that
          // misses it says so.
          if (valve && !UnitOf(form, "FlowValvePartNo").empty() && std::fabs(time - 1) > 0.1) {
            EXPECT_TRUE(SaysTheTimeMisses(simulated.body)) << "a time of " << time << " s";
          }
        }
  }
  EXPECT_EQ(sized, cases);
  // The figure of bench/sizing/bound.sh: the most of its bound a case took.
  RecordProperty("PeakBoundShare", xQELExtendedToStrS(TSimuMethod::PeakBoundShare()));
  EXPECT_LT(TSimuMethod::PeakBoundShare(), 0.5);
}

}  // namespace sizing_table
}  // namespace xqel::test
