// The finders and lookups on the sample's sizing tables, called by name
// through the dispatcher as the sizing services call them.
#include <gtest/gtest.h>

#include <array>

#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuDouble.h"
#include "tests/sizing/SizingFixture.h"

namespace xqel::test {
namespace {

class Finders : public SizingFixture {};

TEST_F(Finders, ValveSilencerAndFlowControlForATableOfDrives) {
  struct Case {
    const char* drive;
    const char* cSum;
    const char* time;
    const char* direction;
    const char* valve;
    const char* silencer;
    const char* flowValve;
    const char* notify;
  };
  const Case cases[] = {
      // 1/8 port: the 1/8 valve; only the second stage finds a throttle.
      {"1530105", "0.5E-8", "1", "1", "2610102", "2640102", "2630102", "0"},
      // 1/4 port: the throttle of the size order is found at once.
      {"1530203", "1E-8", "1", "1", "2610103", "2640103", "2630105", "1"},
      // M5 port.
      {"1530101", "0.2E-8", "1", "1", "2610101", "2640101", "2630101", "0"},
      // Single-acting pushing: 3/2 valve; the supply throttle forward, the
      // exhaust throttle backward.
      {"1540101", "0.2E-8", "1", "1", "2610201", "2640101", "2630103", "0"},
      {"1540101", "0.2E-8", "1", "0", "2610201", "2640101", "2630101", "0"},
      // A switching time of exactly 0.6 x Time_In is too slow: no valve fits
      // up to "1/2" and the default is answered, the large G1/2 valve with
      // its silencer; the throttle follows the drive's port, and as no
      // throttle's tube side takes that valve's port, the notice says so.
      {"1530101", "0.2E-8", "0.02", "1", "7319", "2640106", "2630101", "0"},
      // Time_In -2 counts as 2.
      {"1530101", "0.2E-8", "-2", "1", "2610101", "2640101", "2630101", "0"},
  };
  for (const auto& c : cases) {
    auto a = Answer("DVFindValve", {{"CylPartNo", c.drive},
                                    {"C_SUM_IN", c.cSum},
                                    {"Time_In", c.time},
                                    {"Direction", c.direction}});
    SCOPED_TRACE(std::string(c.drive) + " " + c.cSum + " " + c.time + " " + c.direction);
    EXPECT_EQ(a["ValvePartNo"], c.valve);
    EXPECT_EQ(a["SilencerPartNo"], c.silencer);
    EXPECT_EQ(a["FlowValvePartNo"], c.flowValve);
    EXPECT_EQ(a["FCValveNotify"], c.notify);
  }
}

TEST_F(Finders, EncipheredTablesGiveTheSameValvesAndThrottles) {
  const std::vector<std::pair<std::string, std::string>> drives = {
      {"1530105", "0.5E-8"}, {"1530203", "1E-8"}, {"1530101", "0.2E-8"}, {"1540101", "0.2E-8"}};
  std::vector<std::map<std::string, std::string>> plain;
  for (const auto& [d, c] : drives) plain.push_back(Answer("DVFindValve", {{"CylPartNo", d}, {"C_SUM_IN", c}}));
  EncipherTables();
  SetCrypt(true);
  for (std::size_t i = 0; i < drives.size(); ++i) {
    auto a = Answer("DVFindValve", {{"CylPartNo", drives[i].first}, {"C_SUM_IN", drives[i].second}});
    EXPECT_EQ(a["ValvePartNo"], plain[i]["ValvePartNo"]) << drives[i].first;
    EXPECT_EQ(a["FlowValvePartNo"], plain[i]["FlowValvePartNo"]) << drives[i].first;
    EXPECT_EQ(a["FCValveNotify"], plain[i]["FCValveNotify"]) << drives[i].first;
  }
}

TEST_F(Finders, ValveFinderAnswersWhatIsMissing) {
  // A port larger than "1/2" is searched as "1/2".
  auto conn = Catalog();
  xqel::Execute(conn, "INSERT INTO DV_DRIVES (PARTNO_, TYPE_, ACTION_, DZ_, STROKE_, PNEUCONNECTION_, CVALUE_) "
                      "VALUES ('T34', 'T34', 'DOUBLE', 100, 200, '3/4', 8)");
  xqel::Execute(conn, "INSERT INTO DV_VALVE (PARTNO_, TYPE_, WAYS_, PNEUCONNECTION_, CVALUE_, TIMEON_, PRIORITY_, CORDER_) "
                      "VALUES ('V12', 'v', '5/2', '1/2', 9, 30, 1, 1), ('V34', 'v', '5/2', '3/4', 20, 30, 1, 1)");
  xqel::Execute(conn, "INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) VALUES ('V12', 0), ('V34', 0)");
  EXPECT_EQ(Answer("DVFindValve", {{"CylPartNo", "T34"}, {"C_SUM_IN", "2E-8"}})["ValvePartNo"], "V12");

  // No flow-control valve wanted: both of its answers stay empty.
  auto a = Answer("DVFindValve", {{"CylPartNo", "1530105"}, {"C_SUM_IN", "0.5E-8"}, {"WithFCValve", "0"}});
  EXPECT_EQ(a["ValvePartNo"], "2610102");
  EXPECT_EQ(a["FlowValvePartNo"], "");
  EXPECT_EQ(a["FCValveNotify"], "");

  // A drive the tables do not hold.
  TxQELApplicationConnection answer;
  Call("DVFindValve", Request({{"CylPartNo", "9999999"}, {"C_SUM_IN", "1E-8"}}), answer);
  EXPECT_EQ(answer.XML_Read_Text("ParameterError/Message"),
            "!!!!! Wrong Cylinder PartNo, Please check the input parameters!");
  EXPECT_FALSE(answer.XML_Read_ApplicationUnitExists("ValvePartNo"));
  a = Answer("DVFindValve", {{"CylPartNo", ""}});
  EXPECT_EQ(a.count("ValvePartNo"), 0u);

  // A valve without a silencer is not sized as a closed exhaust: the finder
  // says which silencer is missing.
  xqel::Execute(conn, "DELETE FROM DV_SILENCER");
  TxQELApplicationConnection missing;
  Call("DVFindValve", Request({{"CylPartNo", "1530101"}, {"C_SUM_IN", "0.2E-8"}, {"Time_In", "0.02"}}), missing);
  EXPECT_EQ(missing.XML_Read_Text("ParameterError/Message"), "!!!!! No silencer found for valve 7319");
}

TEST_F(Finders, SilencerOfTheValvePort) {
  auto conn = Catalog();
  xqel::Execute(conn, "INSERT INTO DV_VALVE (PARTNO_, TYPE_, WAYS_, PNEUCONNECTION_, CVALUE_) VALUES ('T6', 'push-in', '5/2', '6', 1.0)");
  xqel::Execute(conn, "INSERT INTO DV_VALVE (PARTNO_, TYPE_, WAYS_, PNEUCONNECTION_, CVALUE_) VALUES ('T34', 'big', '5/2', '3/4', 9.0)");
  struct Case {
    const char* valve;
    const char* silencer;
  };
  const Case cases[] = {
      {"2610102", "2640102"},  // the largest conductance of the 1/8 silencers
      {"2610101", "2640101"},
      {"T6", "2640102"},       // push-in port: the next larger screw thread
      {"T34", "2640106"},      // no 3/4 silencer: the largest of any connector
      {"unknown", ""},
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer("DVFindSilencer", {{"ValvePartNo", c.valve}})["SilencerPartNo"], c.silencer) << c.valve;

  // Enciphered tables order by CORDER_: the compact silencer is listed last.
  EncipherTables();
  SetCrypt(true);
  EXPECT_EQ(Answer("DVFindSilencer", {{"ValvePartNo", "2610102"}})["SilencerPartNo"], "2640105");
}

TEST_F(Finders, TubeLinesWithTheirFittings) {
  // Threads at both ends: screw fittings of the 1/8 thread on both ends of
  // line 2; line 1 starts free.
  auto a = Answer("DVFindTubefittings", {{"CylPartNo", "1530105"},
                                         {"ValvePartNo", "2610102"},
                                         {"C_SUM_IN", "0.5E-8"},
                                         {"TubeLength1", "1"},
                                         {"TubeLength2", "1"}});
  EXPECT_EQ(a["Tube2PartNo"], "3820102");
  EXPECT_EQ(a["Tube2FittingL"], "3710111");
  EXPECT_EQ(a["Tube2FittingR"], "3710111");
  EXPECT_EQ(a["Tube1FittingL"], "");
  EXPECT_EQ(a["Tube1PartNo"], a["Tube2PartNo"]);
  EXPECT_EQ(a["Tube1FittingR"], a["Tube2FittingR"]);

  // With a flow-control valve line 2 plugs into its push-in side (6 mm): a
  // 6 mm tube without a fitting there.
  a = Answer("DVFindTubefittings", {{"CylPartNo", "1530105"},
                                    {"ValvePartNo", "2610102"},
                                    {"FlowValvePartNo", "2630102"},
                                    {"C_SUM_IN", "0.5E-8"}});
  EXPECT_TRUE(a["Tube2PartNo"] == "3820102" || a["Tube2PartNo"] == "3820201") << a["Tube2PartNo"];
  EXPECT_EQ(a["Tube2FittingL"], "");
  EXPECT_EQ(a["Tube2FittingR"], "3710111");
  // Line 1 takes line 2's tube with its fitting at the valve, not the
  // push-in end's none: the valve's G1/8 port needs one.
  EXPECT_EQ(a["Tube1PartNo"] + "|" + a["Tube1FittingL"] + "|" + a["Tube1FittingR"], a["Tube2PartNo"] + "||3710111");

  // Components that are not found: the search without a minimum diameter
  // still finds a tube, with no fitting at either end.
  a = Answer("DVFindTubefittings", {{"CylPartNo", "9999999"}, {"ValvePartNo", "none"}, {"C_SUM_IN", "1E-8"}});
  EXPECT_FALSE(a["Tube2PartNo"].empty());
  EXPECT_EQ(a["Tube2FittingL"] + a["Tube2FittingR"], "");

  // Push-in ends no tube of the sample takes (3 mm and 12 mm): the default line.
  auto conn = Catalog();
  xqel::Execute(conn, "INSERT INTO DV_DRIVES (PARTNO_, TYPE_, ACTION_, DZ_, STROKE_, PNEUCONNECTION_, CVALUE_) "
                      "VALUES ('T3', 'T3', 'DOUBLE', 10, 20, '3', 0.1)");
  xqel::Execute(conn, "INSERT INTO DV_VALVE (PARTNO_, TYPE_, WAYS_, PNEUCONNECTION_, CVALUE_) VALUES ('T12', 'v', '5/2', '12', 1.0)");
  a = Answer("DVFindTubefittings", {{"CylPartNo", "T3"}, {"ValvePartNo", "T12"}, {"C_SUM_IN", "0.05E-8"}});
  EXPECT_EQ(a["Tube2PartNo"] + "|" + a["Tube2FittingL"] + "|" + a["Tube2FittingR"], "618249|618573|618573");
  // Line 1 then takes line 2's wide tube as it is, without a left fitting.
  EXPECT_EQ(a["Tube1PartNo"] + "|" + a["Tube1FittingL"] + "|" + a["Tube1FittingR"], "618249||618573");
}

TEST_F(Finders, NodeToFilter) {
  struct Case {
    const char* node;
    const char* type;
    const char* table;
    const char* filter;
  };
  const Case cases[] = {
      {"N_010100", "", "DV_DRIVES", "TREENODE_ IN ('N_010101;', 'N_010102;')"},
      {"N_010100", "double", "DV_DRIVES", "(TREENODE_ IN ('N_010101;', 'N_010102;')AND(ACTION_='DOUBLE'))"},
      {"N_010201", "", "DV_DRIVES", "TREENODE_ IN ('N_010201;')"},
      {"N_010302", "", "DV_DRIVES", "TREENODE_ IN ('N_010302;')"},
      {"N_010302", "rotary", "DV_DRIVES", ""},  // only the named table
      {"N_020000", "", "DV_DRIVES", ""},
      {"N_020000", "SINGLE", "DV_DRIVES", "((ACTION_='SPULLING')OR(ACTION_='SPUSHING'))"},
      {"N_999999", "SPUSHING", "DV_DRIVES", "(ACTION_='SPUSHING')"},
  };
  for (const auto& c : cases) {
    auto a = Answer("DVIDToSQL", {{"NodeID", c.node}, {"CylinderType", c.type}, {"PartTableName", c.table}});
    EXPECT_EQ(a["SQLFilter"], c.filter) << c.node << " " << c.type;
  }
  // A node number inside another list entry does not match.
  xqel::Execute(Catalog(), "INSERT INTO DV_DRIVES (PARTNO_, TREENODE_) VALUES ('T', 'XN_010201;N_0102011;')");
  EXPECT_EQ(Answer("DVIDToSQL", {{"NodeID", "N_010201"}})["SQLFilter"], "TREENODE_ IN ('N_010201;')");

  auto bad = Answer("DVIDToSQL", {{"NodeID", "N_010100"}, {"PartTableName", "X_PARTS; DROP TABLE X_PARTS"}});
  EXPECT_NE(bad["#error"].find("unknown drive table"), std::string::npos);
}

TEST_F(Finders, CylinderPartInfo) {
  auto a = Answer("DVDatCylPartInfo", {{"PartNo", " "}});
  EXPECT_EQ(a["Simulatable"] + "|" + a["Message"], "0|PartNo is empty.");
  a = Answer("DVDatCylPartInfo", {{"PartNo", "9999999"}, {"ID1", "RZ-20-100-A"}});
  EXPECT_EQ(a["Simulatable"] + "|" + a["Message"], "0|PartNo is not available.");
  EXPECT_EQ(Answer("DVDatCylPartInfo", {{"PartNo", "1530105"}, {"ID1", "RZ-20-100-A"}})["Simulatable"], "1");
  EXPECT_EQ(Answer("DVDatCylPartInfo", {{"PartNo", "1550201"}, {"ID1", "NZT-40-100-p"}})["Simulatable"], "1");

  TxQELApplicationConnection answer;
  Call("DVDatCylPartInfo", Request({{"PartNo", "1550201"}, {"ID1", "NZT-40-100-X"}}), answer);
  EXPECT_EQ(answer.XML_Read_ApplicationUnitWStr("Simulatable"), "0");
  std::vector<std::string> list;
  for (const auto& p : answer.XML_Read_ApplicationDOMNodes("Partlist/P")) list.push_back(p.Text());
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"NZT-40-100-A", "NZT-40-100-P"}));
}

TEST_F(Finders, TurnsToConductanceAndBack) {
  struct Case {
    const char* c;
    const char* turns;
    std::string wantTurns, wantC;
  };
  const Case cases[] = {
      {"0", "1.25", "1.25", "0.045"},  // rows 2 and 3, interpolated
      {"0", "5", "5", "0.35"},         // the largest setting: the last row
      {"0.06", "0", "1.5", "0.06"},    // a row's value: its turns, unrounded
      {"0.045", "0", "1.2", "0.045"},  // 1.25 rounds to the even 1.2
      {"0.005", "0", "0.2", "0.005"},  // below the first step: from (0, 0)
      {"0.4", "0", "5", "0.4"},        // above the largest: the largest turns
  };
  for (const auto& c : cases) {
    auto a = Answer("DVLGetTurns", {{"FlowValvePartNo", "2630101"}, {"FCADJCValue", c.c}, {"FCValveSetting", c.turns}});
    EXPECT_EQ(a["CylTurnMax"], "5");
    EXPECT_NEAR(std::stod(a["FCValveSetting"]), std::stod(c.wantTurns), 1e-12) << c.c << " " << c.turns;
    EXPECT_NEAR(std::stod(a["FCValveCValue"]), std::stod(c.wantC), 1e-12) << c.c << " " << c.turns;
  }
  // Back and forth on another valve: the conductance of 3.3 turns gives 3.3 turns.
  auto forth = Answer("DVLGetTurns", {{"FlowValvePartNo", "2630102"}, {"FCValveSetting", "3.3"}});
  auto back = Answer("DVLGetTurns", {{"FlowValvePartNo", "2630102"}, {"FCADJCValue", forth["FCValveCValue"]}});
  EXPECT_NEAR(std::stod(back["FCValveSetting"]), 3.3, 1e-9);
  // A characteristic that ends at 0 turns converts nothing.
  xqel::Execute(Catalog(), "INSERT INTO DV_FCCONTROLCMC10 (PARTNO_, TURNS_, CVALUE_) VALUES ('Z0', 0, 0.2)");
  auto flat = Answer("DVLGetTurns", {{"FlowValvePartNo", "Z0"}, {"FCADJCValue", "0.1"}});
  EXPECT_EQ(flat["CylTurnMax"] + "|" + flat["FCValveSetting"] + "|" + flat["FCValveCValue"], "0|0|0.1");
  auto none = Answer("DVLGetTurns", {{"FlowValvePartNo", "none"}, {"FCADJCValue", "0.1"}, {"FCValveSetting", "2"}});
  EXPECT_EQ(none["CylTurnMax"] + "|" + none["FCValveSetting"] + "|" + none["FCValveCValue"], "-1|2|0.1");
}

TEST_F(Finders, ALoadedSampleCylinderMovesToItsEnd) {
  TxDimvaloCompDat loader(Connection());
  TCylDat drive;
  TValve valve;
  ASSERT_TRUE(loader.LoadCylinder("1530105", drive, 0));
  ASSERT_TRUE(loader.LoadValve("2610102", valve));
  TSysParData task;
  task.Pressure_In = 6e5;
  task.Stroke_In = drive.Stroke;
  task.MassLoad_In = 1;
  task.Direction = 1;
  task.Time_In = 1;
  TSimuDouble engine;
  TSimuParameters p;
  engine.SetupParameters(p, drive, task, 0);
  std::array<double, 3> line{drive.CValue, valve.CValue, DimvaloFunc::TubeConductance(0.004, 1)};
  p.SupplyC = p.ExhaustC = DimvaloFunc::CombineConductances(line);
  p.CushionC = drive.CushCValue;
  double t = engine.Simulate(p, drive.SClassS2, 2.0, 0.004, valve.TimeOn, drive.CushionKind);
  EXPECT_GT(t, 0.05);
  EXPECT_LT(t, 2.0);
  ASSERT_GT(engine.SampleCount, 0);
  EXPECT_NEAR(engine.Samples[static_cast<std::size_t>(engine.SampleCount - 1)].Position, drive.Stroke, 0.003);
}

}  // namespace
}  // namespace xqel::test
