// A tube chosen on the tube page, over real HTTP on the sample installation:
// whatever the diameter filter showed it under, the line's end fittings are
// of the tube's own outer diameter on the result page and in the parts list.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/browse/Register.h"
#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace tube_fittings {

// Outer diameters (mm) of the sample's tubes and of its push-in fittings.
const std::map<std::string, int> kTubeDiameter = {
    {"3820101", 4}, {"3820102", 6}, {"3820103", 8}, {"3820201", 6}, {"3820202", 10}};
int FittingDiameter(const std::string& partNo) {
  static const std::map<std::string, int> first = {{"3710101", 4}, {"3710110", 6}, {"3710119", 8}, {"3710128", 10}};
  int d = 0;
  for (const auto& [from, dia] : first)
    if (partNo >= from) d = dia;
  return d;
}

// The fitting part numbers a page names.
std::set<std::string> Fittings(const std::string& page) {
  static const Regex fitting(R"(\b371\d{4}\b)");
  std::set<std::string> out;
  for (const auto& m : RegexSearchAll(page, fitting)) out.insert(m[0]);
  return out;
}

using TubeFittingsHttp = SizingHttp;

TEST_F(TubeFittingsHttp, EveryFittingOfAChosenTubeFitsIt) {
  // The parts list reads the catalogue's part data.
  RegisterCatalogBrowseServices();
  const HttpReply start = Get(With(DoubleCylinderCase(), {{"xR", "DVWebSimulation"},
                                                          {"xL", "ENGB"},
                                                          {"SenderServiceName", "DVWebSimulation"},
                                                          {"Reselection", "TRUE"},
                                                          {"NeedSimulation", "TRUE"}}));
  ASSERT_EQ(start.status, 200);
  const Units mainForm = FormUnits(start.body, "sizing-form");
  struct Line {
    const char* whichTube;
    const char* tube;  // unit of the line's tube
    const char* left;
    const char* right;
  };
  const Line lines[] = {{"CYLINDERV", "Tube2PartNo", "Tube2FittingL", "Tube2FittingR"},
                        {"VALVEV", "Tube1PartNo", "Tube1FittingL", "Tube1FittingR"}};
  for (const Line& line : lines) {
    for (const auto& [tube, diameter] : kTubeDiameter) {
      for (const std::string& filter : {std::string("-ALL-"), std::to_string(diameter)}) {
        SCOPED_TRACE(std::string(line.whichTube) + " tube " + tube + " under diameter " + filter);
        const HttpReply opened =
            Get(With(mainForm, {{"xR", "DVWebTube"}, {"SenderServiceName", "DVWebMainControl"},
                                {"WhichTube", line.whichTube}}),
                SessionCookie(start));
        const HttpReply listed = Get(With(FormUnits(opened.body, "tube-filter"),
                                          {{"TubeGroup", "-ALL-"}, {"TubeColor", "-ALL-"}, {"TubeDia", filter}}),
                                     SessionCookie(start));
        ASSERT_NE(listed.body.find("id=\"pick-" + tube + "\""), std::string::npos) << "not listed";
        const HttpReply chosen =
            Get(With(FormUnits(listed.body, "tube-choose"), {{"TubePartNo", tube}}), SessionCookie(start));
        ASSERT_EQ(chosen.status, 200);
        const Units shown = FormUnits(chosen.body, "sizing-form");
        ASSERT_EQ(UnitOf(shown, line.tube), tube);
        std::set<std::string> fittings;
        for (const char* end : {line.left, line.right}) {
          const std::string fitting = UnitOf(shown, end);
          // The line to a push-in flow-control valve has no fitting at that end.
          if (fitting.empty()) continue;
          EXPECT_EQ(FittingDiameter(fitting), diameter) << end << " " << fitting;
        }
        for (const char* unit : {"Tube1FittingL", "Tube1FittingR", "Tube2FittingL", "Tube2FittingR"})
          if (!UnitOf(shown, unit).empty()) fittings.insert(UnitOf(shown, unit));
        // The parts list orders those fittings and no others.
        const HttpReply parts = Get(FormUnits(chosen.body, "sizing-parts-form"), SessionCookie(start));
        ASSERT_EQ(parts.status, 200) << parts.body.substr(0, 2000);
        EXPECT_EQ(Fittings(parts.body), fittings);
      }
    }
  }
}

}  // namespace tube_fittings
}  // namespace xqel::test
