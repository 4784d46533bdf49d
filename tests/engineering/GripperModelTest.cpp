// The gripper model's formulas on rows built here, each case computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "engineering/calculators/Gripper.h"
#include "framework/Service.h"

namespace {

using xqel::engineering::kGripperColumns;
using xqel::engineering::TGripper;

// A row with every number 0 and the texts given; columns by name override.
TGripper Row(const std::map<std::string, std::string>& values) {
  // The texts are put in the order of kGripperColumns, which is how the constructor receives them.
  // A name in values that is not one of these columns is ignored without notice, so a misspelt one
  // leaves the default in place. Number columns default to "0" because an empty text there makes
  // the constructor throw.
  std::vector<std::string> v;
  for (const auto& column : kGripperColumns) {
    auto it = values.find(column);
    if (it != values.end())
      v.push_back(it->second);
    else if (column == "PARTNO_" || column == "TYPE_" || column == "FAMILY_" || column == "GRIPPINGTYPE_" ||
             column == "GRIPPINGCASE_" || column == "TOPEN_" || column == "TCLOSE_")
      v.push_back("");
    else
      v.push_back("0");
  }
  return TGripper(v);
}

// Belongs to the angle of 30 degrees that the force cases pass in; change both together.
const double kTan30 = std::tan(std::numbers::pi / 6);

TEST(GripperModel, ThreePointGrippersUseThreeFingersEverywhere) {
  // The two rows differ in the gripping type alone, so different results can come only from the
  // finger count.
  TGripper three = Row({{"GRIPPINGTYPE_", "threepoint"}, {"WEIGHT_", "0.5"}});
  TGripper two = Row({{"GRIPPINGTYPE_", "parallel"}, {"WEIGHT_", "0.5"}});
  // 0.2 + 0.5 + 3·0.01 = 0.73; 0.2 + 0.5 + 2·0.01 = 0.72
  EXPECT_DOUBLE_EQ(three.TotalWeight(0.2, 0.01), 0.73);
  EXPECT_DOUBLE_EQ(two.TotalWeight(0.2, 0.01), 0.72);
  // (0.02·0.2 + 3·0.01·0.01) / (0.2 + 3·0.01) = 0.0043 / 0.23
  EXPECT_DOUBLE_EQ(three.CentreOfMass(0.02, 0.01, 0.2, 0.01), 0.0043 / 0.23);
  // per finger: (G + Fa) / 3 for "v" on z
  EXPECT_DOUBLE_EQ(three.FingerForce("z", "v", 3, 9), 4);
  // The same load on two fingers: (3 + 9) / 2 = 6.
  EXPECT_DOUBLE_EQ(two.FingerForce("z", "v", 3, 9), 6);
}

TEST(GripperModel, StaticAndDynamicForcesNeeded) {
  TGripper g = Row({{"GRIPPINGTYPE_", "parallel"}});
  // m = 2 kg, S = 1.5, μ = 0.25, α = 30°, N = 2: 9.81·m·S = 29.43
  const double base = 29.43;
  // "v" and "h" share the load between the fingers, while "u" carries all 29.43 whether formed or
  // not. Unformed "v" gives 29.43 / (2·0.25) = 58.86. An unknown position such as "x" gives 0
  // instead of failing.
  struct Case {
    const char* position;
    bool formed;
    double expected;
  } statics[] = {
      {"v", true, base * kTan30 / 2},   {"v", false, base / (2 * 0.25)}, {"h", true, base * 0.5 / (2 * 0.25)},
      {"h", false, base / (2 * 0.25)}, {"u", true, base},                 {"u", false, base},
      {"x", true, 0},
  };
  for (const auto& c : statics)
    EXPECT_NEAR(g.StaticForceNeeded(c.position, c.formed, 2, 1.5, 0.25, 30), c.expected, 1e-9)
        << c.position << " formed " << c.formed;

  // a = −2: Axy = 2 + 9.81 = 11.81, Az = |9.81 − 2| = 7.81; loads ·m·S = ·3
  const double xy = 11.81 * 3, z = 7.81 * 3;
  // Axes x and y use the load xy = 35.43 and z uses z = 23.43. An unknown axis ("w") or position
  // ("q") gives 0.
  struct DynCase {
    const char* position;
    const char* axis;
    bool formed;
    double expected;
  } dynamics[] = {
      {"v", "x", true, kTan30 * xy / 2},         {"v", "z", false, z / (2 * 0.25)},
      {"v", "z", true, kTan30 * z / 2},          {"h", "y", true, xy * 0.5 / (2 * 0.25)},
      {"h", "z", true, z / (2 * 0.25)},          {"h", "x", false, xy / (2 * 0.25)},
      {"u", "x", true, kTan30 * xy / (2 * 0.25)}, {"u", "y", false, xy / (2 * 0.25)},
      {"u", "z", true, z},                       {"u", "z", false, z},
      {"v", "w", true, 0},                       {"q", "x", false, 0},
  };
  // The last argument is the signed acceleration. Its sign matters on z, where −2 lowers the load
  // to 7.81, but x and y add its size to gravity.
  for (const auto& c : dynamics)
    EXPECT_NEAR(g.DynamicForceNeeded(c.position, c.axis, c.formed, 2, 1.5, 0.25, 30, -2), c.expected, 1e-9)
        << c.position << " " << c.axis << " formed " << c.formed;
}

// The spring case and the direction first give the base its sign: G1 is −b closing and +b opening,
// G2 the reverse, any other case here 0. The first rule that matches then turns it into
// factor·base − k·L, so the order of the rules decides the result where a gripper fits two of
// them.
TEST(GripperModel, SpringTermBaseAndCorrections) {
  // M_ = 2, C_ = 40, r = 0.03: base b = 2·0.03·1000/2 + 40 = 70; lift L = 5.
  struct Case {
    const char* type;
    const char* family;
    const char* grippingType;
    const char* grippingCase;
    // Goes into DIAMETER_, which takes whole numbers only; the number inside the type text is
    // separate and has to be kept equal by hand.
    int size;
    bool close;
    double expected;
  } cases[] = {
      // rule 1 with no spring case: 0.5·0 − 0.08·5
      {"PNWJ-16", "~T_Gripper", "parallel", "-", 16, true, -0.4},
      // rule 1 wins over rule 2: G1 closing −70; 0.5·(−70) − 0.08·5
      {"PNWJ-TFPX-16", "~T_Gripper", "parallel", "G1", 16, true, -35.4},
      // rule 2 has no size 10: −70 stays
      {"TFPX-10", "", "parallel", "G1", 10, true, -70},
      // rule 2 has no table for other cases: base 0 stays 0
      {"TFPX-16", "", "parallel", "G3", 16, true, 0},
      // rule 3 before rule 4: G2 closing +70; 0.45·70 − 0.6·5
      {"TFDX-35", "~T_Gripper", "parallel", "G2", 35, true, 28.5},
      // rule 4 without "B", no spring: 0.8·0 − 0.2·5
      {"HGP-16", "~T_Gripper", "parallel", "-", 16, true, -1},
      // rule 4 "B" without "F", G1 opening +70: 0.7·70 − 0.7·5
      {"HGPB-25", "~T_Gripper", "parallel", "G1", 25, false, 45.5},
      // rule 4 "B" and "F", G2 opening −70: 0.75·(−70) − 2.3·5
      {"HGPBF-40", "~T_Gripper", "parallel", "G2", 40, false, -64},
      // rule 5 with "F", no spring: 0.72·0 − 2.35·5
      {"HGDF-63", "~T_Gripper", "threepoint", "-", 63, true, -11.75},
      // rule 5 without "F", G1 closing −70: 0.7·(−70) − 0.6·5
      {"HGD-50", "~T_Gripper", "threepoint", "G1", 50, true, -52},
      // no rule: G2 closing +70
      {"XY-16", "~Other", "parallel", "G2", 16, true, 70},
  };
  for (const auto& c : cases) {
    // M_ and C_ are the same in each row, so the base is always 70, −70 or 0 and the remaining
    // difference comes from the rule.
    TGripper g = Row({{"TYPE_", c.type},
                      {"FAMILY_", c.family},
                      {"GRIPPINGTYPE_", c.grippingType},
                      {"GRIPPINGCASE_", c.grippingCase},
                      {"DIAMETER_", std::to_string(c.size)},
                      {"M_", "2"},
                      {"C_", "40"}});
    EXPECT_NEAR(g.SpringForceTerm(c.close, 0.03, 5), c.expected, 1e-9) << c.type << " " << c.grippingCase;
  }
}

TEST(GripperModel, PossibleForcesAndPermissibleValues) {
  // GRIPPINGCASE_ is left empty and no correction rule fits this family and type, so the spring
  // adds nothing and the force is 125 − 24 = 101.
  TGripper g = Row({{"GRIPPINGTYPE_", "parallel"},
                    {"FAMILY_", "~Other"},
                    {"K0CLOSE_", "5"},
                    {"K1CLOSE_", "17"},
                    {"K2CLOSE_", "0.5"},
                    {"S1CLOSE_", "-0.2"},
                    {"C0CLOSE_", "30"},
                    {"C1CLOSE_", "2.04"},
                    {"C2CLOSE_", "0.001"},
                    {"C0OPEN_", "20"},
                    {"STROKEMAX_", "12.9"}});
  // lever term 0.02·(−0.2·6)·1000 = −24; pressure term 5 + 17·6 + 0.5·36 = 125; no spring
  EXPECT_NEAR(g.LinearForcePossible(true, 6, 0.02, 0.004), 101, 1e-9);
  // t = 30 + 2.04·6 + 0.001·36 = 42.276; Round(422.76)/10 = 42.3; /100
  EXPECT_NEAR(g.LinearLeverPermissible(true, 6), 0.423, 1e-12);
  // The stroke is cut towards zero, not rounded: 12.9 gives 12, and −3.7 gives −3 where rounding
  // down would give −4.
  EXPECT_DOUBLE_EQ(g.StrokePermissible(), 12);
  EXPECT_DOUBLE_EQ(Row({{"STROKEMAX_", "-3.7"}}).StrokePermissible(), -3);
  // the micro gripper's permissible lever is C0OPEN/100 whatever close says
  TGripper micro = Row({{"FAMILY_", "~Micro_Gripper"}, {"C0OPEN_", "20"}, {"C0CLOSE_", "3"}, {"C1CLOSE_", "40"}});
  // 20/100 = 0.2 in both directions. The closing columns are filled so that a wrong branch shows:
  // the general formula would give 3 + 40·6 = 243, hence 2.43.
  EXPECT_DOUBLE_EQ(micro.LinearLeverPermissible(true, 6), 0.2);
  EXPECT_DOUBLE_EQ(micro.LinearLeverPermissible(false, 6), 0.2);
  // Round(3·6 + 40)/1000; others Round(K1CLOSE·20)/1000
  EXPECT_DOUBLE_EQ(micro.AngularLeverPermissible(6), 0.058);
  // Outside the micro family the pressure plays no part: 2.5·20 = 50, and 50/1000 = 0.05.
  EXPECT_DOUBLE_EQ(Row({{"K1CLOSE_", "2.5"}}).AngularLeverPermissible(6), 0.05);
}

// The first and last cases tell the rounding apart: halves rounded up would make 2.5 into 3 and
// 4.5 into 5. The values 3.5 and 7.5 become 4 and 8 either way and check the choice of columns.
TEST(GripperModel, AngularForceRoundsHalvesToEven) {
  struct Case {
    const char* family;
    bool close;
    double expected;
  } cases[] = {
      // C1CLOSE·p/r = 2.5·1/1 → Round 2 → 0.002
      {"~Other", true, 0.002},
      // opening outside micro and cheap: C1CLOSE·p·EXFALSE/r = 2.5·1.4 = 3.5 → 4
      {"~Other", false, 0.004},
      // cheap: C1OPEN·p/r = 7.5 → 8
      {"~Cheap_Gripper", false, 0.008},
      // micro: (C0CLOSE·p + C1CLOSE)/r = 2 + 2.5 = 4.5 → 4
      {"~Micro_Gripper", true, 0.004},
  };
  for (const auto& c : cases) {
    // Each row fills the columns of all the branches with different numbers, so reading the wrong
    // column changes the result.
    TGripper g = Row({{"FAMILY_", c.family},
                      {"GRIPPINGTYPE_", "angle"},
                      {"C0CLOSE_", "2"},
                      {"C1CLOSE_", "2.5"},
                      {"C1OPEN_", "7.5"},
                      {"EXFALSE_", "1.4"}});
    // Pressure and lever are both 1, which leaves the column values themselves to be rounded and
    // divided by 1000.
    EXPECT_DOUBLE_EQ(g.AngularForcePossible(c.close, 1, 1), c.expected) << c.family << " " << c.close;
  }
}

TEST(GripperModel, FingerForcesAndMoments) {
  TGripper g = Row({{"GRIPPINGTYPE_", "parallel"}});
  // xs = 0.1, ys = 0.2, G = 10, Fa = 4, N = 2
  EXPECT_DOUBLE_EQ(g.FingerForce("x", "h", 4, 10), 2);
  EXPECT_DOUBLE_EQ(g.FingerForce("x", "v", 4, 10), 5);
  EXPECT_DOUBLE_EQ(g.FingerForce("y", "u", 4, 10), 0);
  EXPECT_DOUBLE_EQ(g.MomentX("z", "u", 0.1, 10, 4), (0.1 * 10 + 0.1 * 4) / 2);
  // Only Fa acts here: 0.1·4/2 = 0.2. With the two forces swapped it would be 0.5.
  EXPECT_DOUBLE_EQ(g.MomentX("y", "v", 0.1, 10, 4), 0.1 * 4 / 2);
  EXPECT_DOUBLE_EQ(g.MomentX("x", "h", 0.1, 10, 4), 0);
  // The levers change places with the position: "h" on x pairs xs with G and ys with Fa, giving
  // 0.9, while "v" on x pairs ys with G and xs with Fa, giving 1.2.
  EXPECT_DOUBLE_EQ(g.MomentY("x", "h", 0.1, 0.2, 10, 4), (0.1 * 10 + 0.2 * 4) / 2);
  EXPECT_DOUBLE_EQ(g.MomentY("z", "h", 0.1, 0.2, 10, 4), (10 + 4) * 0.1 / 2);
  EXPECT_DOUBLE_EQ(g.MomentY("x", "v", 0.1, 0.2, 10, 4), (0.2 * 10 + 0.1 * 4) / 2);
  EXPECT_DOUBLE_EQ(g.MomentY("y", "u", 0.1, 0.2, 10, 4), 0.1 * 4 / 2);
  EXPECT_DOUBLE_EQ(g.MomentY("z", "u", 0.1, 0.2, 10, 4), 0);
  // About z, axis x counts only G, 0.2·10/2 = 1, and axis y only Fa, 0.2·4/2 = 0.4.
  EXPECT_DOUBLE_EQ(g.MomentZ("x", "u", 0.2, 10, 4), 0.2 * 10 / 2);
  EXPECT_DOUBLE_EQ(g.MomentZ("y", "v", 0.2, 10, 4), 0.2 * 4 / 2);
}

// The constructor converts the number columns, so a bad row fails when it is built and not later
// in a formula. An empty text, a decimal comma and a fraction in the whole-number DIAMETER_ are
// each refused.
TEST(GripperModel, ANumericColumnThatIsNoNumberFails) {
  EXPECT_THROW(Row({{"WEIGHT_", ""}}), ExQELError);
  EXPECT_THROW(Row({{"FZUL_", "12,5"}}), ExQELError);
  EXPECT_THROW(Row({{"DIAMETER_", "16.5"}}), ExQELError);
}

}  // namespace
