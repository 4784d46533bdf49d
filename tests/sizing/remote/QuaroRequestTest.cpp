// The calculation request document: the simulation time, the circuit's nets and the shock absorbers.
#include <gtest/gtest.h>

#include "tests/sizing/remote/RemoteFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

class QuaroRequest : public RemoteFixture {};

// The expected time is Time_In times the valve's factor, raised to the stroke's bound, cut at 40
// and then doubled for two directions. The order matters: 100 × 1.5 = 150 is cut to 40 and doubled
// to 80, whereas doubling first would end at 40.
TEST_F(QuaroRequest, SimulationTimeFollowsStrokeFactorClampAndDirectionCount) {
  struct Case {
    const char* time;
    const char* bidirectional;
    const char* valve;  // 2610102 switches in 18 ms (factor 1.25), 2610103 in 25 ms (1.5)
    const char* expected;
  } cases[] = {
      {"0.02", "0", "2610103", "2"},   // the stroke's bound: 0.1 m / 0.05 m/s
      {"1", "0", "2610102", "2"},      // 1.25 s is below the stroke's bound
      {"3", "0", "2610102", "3.75"},   // 3 × 1.25
      {"3", "0", "2610103", "4.5"},    // 3 × 1.5
      {"100", "0", "2610103", "40"},   // clamped
      {"100", "1", "2610103", "80"},   // clamped, then doubled
  };
  for (const Case& c : cases) {
    // The same base case is used each time with three values replaced, so the stroke of 0.1 m and
    // its bound of 2 s hold for all rows.
    const std::string doc = BuildDocument(
        With(DoubleCase(), {{"Time_In", c.time}, {"Bidirectional", c.bidirectional}, {"ValvePartNo", c.valve}}));
    EXPECT_EQ(DocParam(doc, "dSimulationTime"), c.expected) << c.time << " " << c.valve;
  }
}

TEST_F(QuaroRequest, RotaryDriveTurnsAboutItsMiddleAndRunsAtLeastTheStrokesBound) {
  // The test brings its own drive, so the expected values rest on this row and not on the rest of
  // the catalogue.
  xqel::Execute(Catalog(),
                "INSERT INTO DV_DRIVESROTARY (PARTNO_, TYPE_, FAMILY_, ACTION_, DZ_, SCLASSCYL_, STROKE_, "
                "PNEUCONNECTION_, ENDQQR_, QUAROINDEX_, CVALUE_, AREAEFF_, R_, KZT1DB_) "
                "VALUES ('1569901', 'SW-16-180', 'SW', 'SWIVEL', 16, 'S1', 180, 'M5', 'ELA', 120, 0.4, 200, 8, '0')");
  const std::string doc = BuildDocument(With(DoubleCase(), {{"WebCylinderType", "Rotary"},
                                                            {"CylPartNo", "1569901"},
                                                            {"FlowValvePartNo", ""},
                                                            {"Stroke_In", "3.49"},
                                                            {"Time_In", "0.2"},
                                                            {"StartAngle", "0"},
                                                            {"EndAngle", "3"}}));
  ASSERT_NE(doc, "");
  EXPECT_EQ(DocParam(doc, "dSimulationTime"), "1");  // 3.49 rad / 3.49 rad/s
  // The swing from 0 to 3 rad has its middle at 1.5, and angles are written relative to it: 0 -
  // 1.5 = -1.5 at the start and 3 - 1.5 = 1.5 at the end.
  EXPECT_EQ(DocParam(doc, "dStartAngle"), "-1.5");
  EXPECT_EQ(DocParam(doc, "iQqrOpenEc"), "100");
  // The sensors switch at the two ends of the swing.
  EXPECT_NE(doc.find("<Parameter Name=\"dValue\" Unit=\"rad\">-1.5</Parameter>"), std::string::npos);
  EXPECT_NE(doc.find("<Parameter Name=\"dValue\" Unit=\"rad\">1.5</Parameter>"), std::string::npos);
  EXPECT_NE(doc.find("<Parameter Name=\"dFlowrateMin\" Unit=\"m3/s\">-0.1</Parameter>"), std::string::npos);
}

TEST_F(QuaroRequest, TimeThatIsNoNumberIsRefused) {
  try {
    BuildDocument(With(DoubleCase(), {{"Time_In", "soon"}}));
    // By default FAIL returns from the test instead of throwing, so the handler below sees just
    // the error of BuildDocument.
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error converting soon to type double");
  }
}

TEST_F(QuaroRequest, MissingCalculationIndexWritesNoDocument) {
  // Without the remote engine the loader keeps no calculation indexes.
  inst_.WriteFile("settings/xDimvalo.xml", "<xQELSettings><xDimvaloEngine>xDimvalo</xDimvaloEngine></xQELSettings>");
  // Drops the settings already read, so that the engine written above takes effect.
  xqel::SettingsCacheClear();
  EXPECT_EQ(BuildDocument(DoubleCase()), "");
  SetCrypt(false);
  EXPECT_EQ(BuildDocument(With(DoubleCase(), {{"ValvePartNo", "9999999"}})), "");
  // An unknown valve and an empty cylinder number both give an empty string, not an exception or
  // half a document.
  EXPECT_EQ(BuildDocument(With(DoubleCase(), {{"CylPartNo", ""}})), "");
  // The unchanged case yields a document under the same settings, which shows that the two empty
  // results above come from the replaced part numbers.
  EXPECT_NE(BuildDocument(DoubleCase()), "");
}

TEST_F(QuaroRequest, SingleActingPullingDriveWorksOnPortTwo) {
  // KZ-25 pulls; a 3/2 valve without a flow-control valve.
  const std::string doc = BuildDocument(With(DoubleCase(), {{"WebCylinderType", "Single"},
                                                            {"CylPartNo", "1540102"},
                                                            {"ValvePartNo", "2610202"},
                                                            {"FlowValvePartNo", ""},
                                                            {"Stroke_In", "0.02"}}));
  ASSERT_NE(doc, "");
  // Line break and indentation are part of the search text, so the two parameters must follow each
  // other directly, with port 1 at 0 and port 2 at 1.
  EXPECT_NE(doc.find("<Parameter Name=\"iPneu\" Number=\"1\">0</Parameter>\r\n"
                     "                    <Parameter Name=\"iPneu\" Number=\"2\">1</Parameter>"),
            std::string::npos)
      << doc;
  // Tube 1 joins the drive (net 1) to the valve (net 4); no short tubes.
  EXPECT_NE(doc.find("TypeOfComponent=\"Tube\" Id=\"1\""), std::string::npos);
  // Without a flow-control part number the component is left out entirely rather than written
  // empty.
  EXPECT_EQ(doc.find("TypeOfComponent=\"FlowControl\""), std::string::npos);
  EXPECT_EQ(DocParam(doc, "iOptimisation"), "0");
}

// A valve that does not suit the drive is treated differently from a missing index: the document
// is still written, but without any component.
TEST_F(QuaroRequest, DoubleActingDriveWithThreeWayValveHasNoCircuit) {
  const std::string doc = BuildDocument(With(DoubleCase(), {{"ValvePartNo", "2610202"}}));
  ASSERT_NE(doc, "");
  EXPECT_EQ(doc.find("<Component "), std::string::npos);
}

TEST_F(QuaroRequest, ShortTubesAndTubesWithoutPartNumberUseTheFixedConductance) {
  const std::string doc = BuildDocument(With(DoubleCase(), {{"Tube2PartNo", ""}, {"CylTurnMax", "8"}}));
  // Tubes 1 and 2 are the short ones; 3 and 4 have no part number now.
  std::size_t fixed = 0, at = 0;
  // Stepping one character past each hit lets the next search go on behind it; otherwise it would
  // find the same place for ever.
  while ((at = doc.find("<Parameter Name=\"dFlowCoefficient\" GuiUnit=\"l/(s*bar)\">0.000000998</Parameter>", at)) !=
         std::string::npos)
    ++fixed, ++at;
  // Two short tubes plus two without a part number.
  EXPECT_EQ(fixed, 4u);
}

TEST_F(QuaroRequest, AbsorbersOfBothStrokes) {
  // The number of absorbers is the count per stroke times the strokes: 2 in both directions gives
  // ids 1 to 4.
  struct Case {
    const char* count;
    const char* bidirectional;
    std::vector<std::string> ids;
  } cases[] = {
      {"1", "0", {"1"}},
      {"1", "1", {"1", "2"}},
      {"2", "0", {"1", "2"}},
      {"2", "1", {"1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    const std::string doc = BuildDocument(With(
        DoubleCase(), {{"AbsorberPartNo", "5930102"}, {"AbsorberCount", c.count}, {"Bidirectional", c.bidirectional}}));
    std::vector<std::string> ids;
    Regex re("TypeOfComponent=\"ShockAbsorber\" Id=\"(\\d+)\"");
    // Ids are collected in document order, so the comparison also catches a wrong order or an id
    // used twice.
    for (const auto& m : RegexSearchAll(doc, re)) ids.push_back(m[1]);
    EXPECT_EQ(ids, c.ids) << c.count << "/" << c.bidirectional;
  }
  // First stroke forward: the absorber meets the load at stroke minus its own stroke.
  const std::string doc = BuildDocument(With(DoubleCase(), {{"AbsorberPartNo", "5930102"}}));
  // 0.1 m stroke less the absorber's 0.012 m gives 0.088 m. The value is compared as a number, so
  // its notation in the document does not matter.
  EXPECT_DOUBLE_EQ(std::stod(DocParam(doc, "dImpactPositionX")), 0.1 - 0.012);
  EXPECT_EQ(DocParam(doc, "iDirection"), "1");
}

}  // namespace
}  // namespace xqel::test
