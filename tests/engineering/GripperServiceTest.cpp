// The gripper calculator service on the sample's gripper table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/engineering/CalculatorFixture.h"

namespace xqel::test {
namespace {

class GripperService : public EngineeringTest {
 protected:
  // A workpiece of 0.2 kg gripped at 20 mm by two fingers of 10 g, moved
  // upwards at 5 m/s² at 6 bar.
  Units Base(const std::string& type, const std::string& family) {
    return {{"grippertype", type},   {"gripperfamily", family}, {"direction", "z"},      {"position", "v"},
            {"external_gripping", "-1"}, {"eccentric", "0"},    {"finger_formed", "0"},  {"part_x", "0.02"},
            {"part_y", "0"},         {"part_m", "0.2"},         {"finger_x", "0.01"},    {"finger_y", "0"},
            {"finger_m", "0.01"},    {"gripping_x", "0.02"},    {"gripping_y", "0"},     {"lift_needed", "0.002"},
            {"angle_needed", "0.17453292519943295"},              {"acceleration", "5"},   {"pressure", "600000"},
            {"friction", "0.1"},     {"safety", "2"},           {"finger_angle", "0"}};
  }
  std::vector<std::map<std::string, std::string>> Rows(const Units& units) {
    auto answer = Run("QEL3DatEngineeringWVLV2", units);
    EXPECT_FALSE(answer->Get_ErrHas()) << lastText_;
    return Elements(*answer, "GripperRow");
  }
  // A gripper row of the table copied from GP-16 with other values.
  void AddGripper(const std::string& partNo, const std::string& type, const std::string& grippingType,
                  const std::string& set = "") {
    xqel::Execute(Catalog(), "INSERT INTO E_GRIPPERSELECTION SELECT * FROM E_GRIPPERSELECTION WHERE PARTNO_ = '4910101'");
    xqel::Execute(Catalog(),
                  "UPDATE E_GRIPPERSELECTION SET PARTNO_ = :p1, TYPE_ = :p2, GRIPPINGTYPE_ = :p3" + set +
                      " WHERE rowid = (SELECT MAX(rowid) FROM E_GRIPPERSELECTION)",
                  {partNo, type, grippingType});
    xqel::Execute(Catalog(), "INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) VALUES (:p1, 0)", {partNo});
  }
  static std::vector<std::string> Column(const std::vector<std::map<std::string, std::string>>& rows,
                                         const char* name) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.at(name));
    return out;
  }
};

TEST_F(GripperService, OneGripperComputedByHand) {
  auto rows = Rows(Base("parallel", "~T_Gripper"));
  ASSERT_EQ(rows.size(), 3u);
  const auto& r = rows[0];
  // GP-16, N = 2. Total mass 0.2 + 0.12 + 2·0.01 = 0.34.
  // Stroke 0.002 m → 2 mm against trunc(6) = 6: 33.33 %.
  // Lever 0.02 m against t = 30 + 2·6 = 42 → 0.42/10 = 0.042 → Rounded2 0.04: 50 %.
  // Static ("v", not formed): 9.81·0.2·2/(2·0.1) = 19.62. Possible: lever term
  // 0.02·(−0.2·6)·1000 = −24, pressure term 17·6 = 102, spring 0 corrected by
  // rule 4 (size 16) to 0.8·0 − 0.2·0.002 → 77.9996 → 78: 25.15 %.
  // Dynamic (z): |9.81 + 5|·0.2·2/(2·0.1) = 29.62: 37.97 %.
  // Finger force: moved mass 0.22, G = 2.1582, Fa = 1.1, (G + Fa)/2 = 1.6291
  // → 1.63 against 150: 1.09 %. Moments on "v"/z: Mx = Mz = 0, My = ys·(G + Fa) = 0.
  std::vector<std::string> expected = {"4910101", "GP-16", "0.34", "2", "6", "33.33", "0.02", "0.04", "50",
                                       "19.62",   "78",    "25.15", "29.62", "78", "37.97", "1.63", "150", "1.09",
                                       "0",       "4",     "0",    "0", "4", "0", "0", "4", "0", "-", "-", "-", "-1"};
  std::vector<std::string> got;
  for (const char* name : {"PartNo", "Type", "TotalWeight", "Lift", "Lift_zul", "Lift_per", "Lever", "Lever_zul",
                           "Lever_per", "F_stat_needed", "F_stat_possible", "F_stat_per", "F_dyn_needed",
                           "F_dyn_possible", "F_dyn_per", "Fz_N", "Fz_zul_N", "Fz_per", "Mx_Nm", "Mx_zul_Nm",
                           "Mx_per", "My_Nm", "My_zul_Nm", "My_per", "Mz_Nm", "Mz_zul_Nm", "Mz_per", "T_cal",
                           "T_mogl", "T_per", "Ok"})
    got.push_back(r.at(name));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(r.size(), 31u);
}

TEST_F(GripperService, SelectionByFamilyAndGrippingType) {
  AddGripper("4999001", "GD-25", "threepoint");
  struct Case {
    const char* type;
    const char* family;
    std::vector<std::string> parts;
  } cases[] = {
      {"parallel", "~T_Gripper", {"GP-16", "GP-25", "GP-35"}},
      {"threepoint", "~T_Gripper", {"GD-25"}},
      {"angle", "~T_Gripper", {"GW-16", "GW-25"}},
      {"radial", "~T_Gripper", {}},
      {"parallel", "all", {"GD-25", "GP-16", "GP-25", "GP-35"}},
      {"angle", "all", {"GW-16", "GW-25"}},
      {"radial", "all", {"GW-16", "GW-25"}},
      // a quote is only a character of the bound value
      {"parallel", "x' OR '1'='1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Column(Rows(Base(c.type, c.family)), "Type"), c.parts) << c.type << " " << c.family;
}

TEST_F(GripperService, EachGripperKeepsItsOwnFingerCountAndRowsComeByType) {
  // Inserted after the parallel grippers, sorted before them by type.
  AddGripper("4999001", "GD-25", "threepoint");
  AddGripper("4999002", "GA-10", "parallel");
  auto rows = Rows(Base("parallel", "all"));
  ASSERT_EQ(Column(rows, "Type"), (std::vector<std::string>{"GA-10", "GD-25", "GP-16", "GP-25", "GP-35"}));
  // 0.2 + 0.12 + 2·0.01 and 0.2 + 0.12 + 3·0.01
  EXPECT_EQ(rows[0].at("TotalWeight"), "0.34");
  EXPECT_EQ(rows[1].at("TotalWeight"), "0.35");
  EXPECT_EQ(rows[2].at("TotalWeight"), "0.34");
  // per finger (G + Fa)/N: moved mass 0.23 → 3.4063/3 = 1.135 → 1.14 (three fingers)
  EXPECT_EQ(rows[1].at("Fz_N"), "1.14");
  EXPECT_EQ(rows[2].at("Fz_N"), "1.63");
}

TEST_F(GripperService, ExcludedPartNumbersNeverAppear) {
  for (const char* p : {"3847106", "3847104", "3847102"}) AddGripper(p, std::string("GP-X") + p, "parallel");
  AddGripper("3847105", "GP-X3847105", "parallel");
  EXPECT_EQ(Column(Rows(Base("parallel", "~T_Gripper")), "PartNo"),
            (std::vector<std::string>{"4910101", "4910102", "4910103", "3847105"}));
}

TEST_F(GripperService, LeverAtExactlyItsLimitStillComputesTheForces) {
  // t = C0CLOSE = 10000 → 10000/100/10 = 10 m permissible lever.
  AddGripper("4999003", "GL-1", "parallel", ", C0CLOSE_ = 10000, C1CLOSE_ = 0");
  auto at = Rows(With(With(Base("parallel", "~T_Gripper"), "gripping_x", "10"), "part_m", "0.01"));
  ASSERT_EQ(at[0].at("Type"), "GL-1");
  EXPECT_EQ(at[0].at("Lever_per"), "100");
  EXPECT_NE(at[0].at("F_stat_possible"), "-");
  // 10.001/10 = 100.01 %: no possible forces, the row fails.
  auto over = Rows(With(Base("parallel", "~T_Gripper"), "gripping_x", "10.001"));
  EXPECT_EQ(over[0].at("Lever_per"), "100.01");
  for (const char* item : {"F_stat_possible", "F_stat_per", "F_dyn_possible", "F_dyn_per"})
    EXPECT_EQ(over[0].at(item), "-") << item;
  EXPECT_NE(over[0].at("F_stat_needed"), "-");
  EXPECT_EQ(over[0].at("Ok"), "0");
}

TEST_F(GripperService, PercentagesAboveOneHundredFiftyAndMomentsByTheirAmount) {
  // Horizontal ("h") on x: finger force Fa/N. 40 kg at 50 m/s²: moved mass
  // 40.02 · 50 / 2 = 1000.5 → 667 % of 150 → ">150".
  auto heavy = Rows(With(With(With(With(Base("parallel", "~T_Gripper"), "position", "h"), "direction", "x"),
                              "part_m", "40"),
                         "acceleration", "50"));
  EXPECT_EQ(heavy[0].at("Fz_per"), ">150");
  EXPECT_EQ(heavy[0].at("Ok"), "0");
  // "v" on y: Mx = xs·Fa/N with the workpiece's centre of mass at −24 mm:
  // xs = −0.0048/0.22, Fa = 0.22·5, so xs·Fa/2 = −0.012; written −0.01. Its
  // sign says only which way it turns: it loads the fingers by its amount,
  // 0.3 % of 4, and the gripper fits.
  auto negative = Rows(With(With(With(Base("parallel", "~T_Gripper"), "direction", "y"), "part_x", "-0.024"),
                            "finger_x", "0"));
  EXPECT_EQ(negative[0].at("Mx_Nm"), "-0.01");
  EXPECT_EQ(negative[0].at("Mx_per"), "0.3");
  EXPECT_EQ(negative[0].at("Ok"), "-1");
  for (const auto& r : negative) {
    EXPECT_EQ(r.at("T_cal"), "-");
    EXPECT_EQ(r.at("T_mogl"), "-");
    EXPECT_EQ(r.at("T_per"), "-");
  }
}

// A gripper fits only within the pressure range it is made for (GP-16 and
// GP-25: 2 to 8 bar, GP-35: 3 to 8 bar); outside it the row does not fit and
// says why, whatever its percentages. At and past each stored bound.
TEST_F(GripperService, AGripperFitsOnlyWithinItsPressureRange) {
  struct Case {
    const char* pascal;
    std::map<std::string, std::string> reasons;  // by type; absent: within
  } cases[] = {
      {"50000", {{"GP-16", "~CalcGripperPressureBelowRange"}, {"GP-25", "~CalcGripperPressureBelowRange"},
                 {"GP-35", "~CalcGripperPressureBelowRange"}}},
      {"199999", {{"GP-16", "~CalcGripperPressureBelowRange"}, {"GP-25", "~CalcGripperPressureBelowRange"},
                  {"GP-35", "~CalcGripperPressureBelowRange"}}},
      {"200000", {{"GP-35", "~CalcGripperPressureBelowRange"}}},
      {"299999", {{"GP-35", "~CalcGripperPressureBelowRange"}}},
      {"300000", {}},
      {"800000", {}},
      {"800001", {{"GP-16", "~CalcGripperPressureAboveRange"}, {"GP-25", "~CalcGripperPressureAboveRange"},
                  {"GP-35", "~CalcGripperPressureAboveRange"}}},
      {"10000000", {{"GP-16", "~CalcGripperPressureAboveRange"}, {"GP-25", "~CalcGripperPressureAboveRange"},
                    {"GP-35", "~CalcGripperPressureAboveRange"}}},
  };
  for (const auto& c : cases) {
    // A light workpiece, so that every percentage holds wherever the pressure does.
    const auto rows = Rows(With(With(Base("parallel", "~T_Gripper"), "pressure", c.pascal), "part_m", "0.01"));
    ASSERT_EQ(rows.size(), 3u) << c.pascal;
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(c.pascal) + " Pa, " + r.at("Type"));
      const auto reason = c.reasons.find(r.at("Type"));
      EXPECT_EQ(r.count("Reason") ? r.at("Reason") : "", reason == c.reasons.end() ? "" : reason->second);
      bool percentagesHold = true;
      for (const char* p : {"Lift_per", "Lever_per", "F_stat_per", "F_dyn_per", "Fz_per", "Mx_per", "My_per", "Mz_per"})
        if (r.at(p) != "-" && (r.at(p) == ">150" || std::stod(r.at(p)) > 100 || std::stod(r.at(p)) < 0))
          percentagesHold = false;
      if (reason == c.reasons.end()) {
        EXPECT_TRUE(percentagesHold);
      }
      EXPECT_EQ(r.at("Ok"), reason == c.reasons.end() && percentagesHold ? "-1" : "0");
    }
  }
}

// Braking loads the fingers as much as accelerating: the finger force and the
// moments are judged by their amount, whatever sign the acceleration or the
// centres of mass give them.
TEST_F(GripperService, BrakingLoadsTheFingersAsMuchAsAccelerating) {
  for (const char* position : {"v", "h", "u"}) {
    for (const char* axis : {"x", "y", "z"}) {
      SCOPED_TRACE(std::string(position) + " " + axis);
      auto base = With(With(Base("parallel", "~T_Gripper"), "position", position), "direction", axis);
      const auto forward = Rows(With(base, "acceleration", "3"));
      const auto braking = Rows(With(With(base, "acceleration", "-3"), "part_x", "-0.02"));
      ASSERT_EQ(forward.size(), braking.size());
      for (std::size_t i = 0; i < forward.size(); ++i) {
        for (const char* p : {"Fz_per", "Mx_per", "My_per", "Mz_per"}) EXPECT_GE(std::stod(braking[i].at(p)), 0) << p;
        EXPECT_EQ(braking[i].at("Ok"), forward[i].at("Ok")) << braking[i].at("Type");
      }
    }
  }
  // Horizontal on x, the finger force is Fa/N alone: the same load either way.
  auto h = With(With(Base("parallel", "~T_Gripper"), "position", "h"), "direction", "x");
  const auto up = Rows(With(h, "acceleration", "20")), down = Rows(With(h, "acceleration", "-20"));
  EXPECT_EQ(up[0].at("Fz_N"), "2.2");
  EXPECT_EQ(down[0].at("Fz_N"), "-2.2");
  EXPECT_EQ(up[0].at("Fz_per"), down[0].at("Fz_per"));
  EXPECT_EQ(up[0].at("Ok"), down[0].at("Ok"));
  EXPECT_EQ(down[0].at("Ok"), "-1");
}

// Small forces keep their digits: a workpiece of 0.8 g on a horizontal
// gripper moved at 0.01 m/s² along x loads a finger with Fa/N = 0.00012 N,
// shown as such and with its share of 150 N, not as 0.
TEST_F(GripperService, SmallFiguresKeepTheirDigits) {
  auto rows = Rows(With(With(With(With(With(Base("parallel", "~T_Gripper"), "position", "h"), "direction", "x"),
                                  "part_m", "0.0008"),
                             "finger_m", "0.0008"),
                        "acceleration", "0.1"));
  // Moved mass 0.0008 + 2·0.0008 = 0.0024 kg; Fa = 0.00024 N; Fa/2 = 0.00012 N.
  EXPECT_EQ(rows[0].at("Fz_N"), "0.00012");
  EXPECT_EQ(rows[0].at("Fz_per"), "0.00008");
  EXPECT_EQ(rows[0].at("TotalWeight"), "0.12");
  // The finger angle of form-fit fingers lies below 90°.
  auto answer = Run("QEL3DatEngineeringWVLV2", With(Base("parallel", "~T_Gripper"), "finger_angle", "1.5707963267949"));
  EXPECT_EQ(Elements(*answer, "InvalidInput"),
            (std::vector<std::map<std::string, std::string>>{{{"Value", "finger_angle"},
                                                              {"Min", "0"},
                                                              {"Max", "1.5707963267949"},
                                                              {"MaxOpen", "1"}}}))
      << lastText_;
  EXPECT_EQ(Rows(With(Base("parallel", "~T_Gripper"), "finger_angle", "1.55")).size(), 3u);
}

TEST_F(GripperService, AllThreePointBringsAngleGrippersWithTheAngleFormulas) {
  auto rows = Rows(Base("threepoint", "all"));
  ASSERT_EQ(Column(rows, "Type"), (std::vector<std::string>{"GW-16", "GW-25"}));
  const auto& r = rows[0];
  // The swivel angle, 0.1745 rad = 10°, against 30° (not the 2 mm stroke).
  EXPECT_EQ(r.at("Lift"), "10");
  EXPECT_EQ(r.at("Lift_zul"), "30");
  // Angular lever limit Round(2.5·20)/1000 = 0.05 (the linear one would be 0).
  EXPECT_EQ(r.at("Lever_zul"), "0.05");
  // Angular force: Round(250·6/0.02)/1000 = 75.
  EXPECT_EQ(r.at("F_stat_possible"), "75");
}

TEST_F(GripperService, ANumberThatIsNoNumberIsRefused) {
  // Numbers are read with "." only; an empty value counts as 0, and a
  // workpiece of nothing is no task either.
  for (const char* value : {"0,2", ""}) {
    auto answer = Run("QEL3DatEngineeringWvlV2", With(Base("parallel", "~T_Gripper"), "part_m", value));
    EXPECT_FALSE(answer->Get_ErrHas()) << lastText_;
    EXPECT_EQ(UnitValues(*answer, "Message"), (std::vector<std::string>{"~InvalidValueFor"})) << value;
    EXPECT_EQ(UnitValues(*answer, "InvalidInput"), (std::vector<std::string>{"part_m"})) << value;
    EXPECT_TRUE(Elements(*answer, "GripperRow").empty()) << value;
  }
}

TEST_F(GripperService, NoRowsAnswerNothing) {
  KernelProfile()["sysPartNoSubsetID"] = "1";
  // Subset 1 holds GP-25 only.
  EXPECT_EQ(Column(Rows(Base("parallel", "~T_Gripper")), "Type"), (std::vector<std::string>{"GP-25"}));
  auto answer = Run("QEL3DatEngineeringWvlV2", Base("radial", "~T_Gripper"));
  EXPECT_FALSE(answer->Get_ErrHas());
  EXPECT_TRUE(answer->XML_Read_ApplicationDOMNodes("*").empty()) << lastText_;
}

}  // namespace
}  // namespace xqel::test
