// The shock-absorber calculator: load cases, checks and rating, and the
// service on the sample's shock-absorber table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engineering/calculators/CalcNumbers.h"
#include "engineering/calculators/ShockAbsorber.h"
#include "framework/Service.h"
#include "tests/engineering/CalculatorFixture.h"

namespace xqel::test {
namespace {

using namespace xqel::engineering;

TEST(ShockLoadCases, CodesFromTheRequest) {
  struct Case {
    long long configuration, linear, rotary;
    int code;
  } cases[] = {{0, 0, 0, 0}, {0, 2, 0, 1}, {0, 1, 0, 2}, {0, 7, 0, 0}, {1, 0, 2, 3},
               {1, 0, 1, 4}, {1, 0, 0, 5}, {-3, 0, 9, 5}, {2, 0, 1, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(LoadCaseOf(c.configuration, c.linear, c.rotary), c.code)
        << c.configuration << "/" << c.linear << "/" << c.rotary;
}

TEST(ShockLoadCases, FiguresComputedByHand) {
  ShockRequest q;
  q.Mass = 10;
  q.Count = 2;
  q.ImpactVelocity = 1.5;
  q.Angle = std::asin(0.5);  // 30°
  q.AdditionalForce = 100;
  q.AngularVelocity = 4;
  q.MomentOfInertia = 0.18;
  q.RadiusToShockAbsorber = 0.3;
  q.Torque = 12;
  q.RadiusToDrive = 0.15;
  struct Case {
    int code;
    double v, me, f;
  } cases[] = {
      // me = 10/2 = 5; F = 100/2
      {0, 1.5, 5, 50},
      // F = (0.5·10·9.80655 + 100)/2 = 74.516375
      {1, 1.5, 5, 74.516375},
      // F = me·9.80655, the additional force ignored
      {2, 1.5, 5, 49.03275},
      // v = 4·0.3 = 1.2; me = 0.18/(0.09·2) = 1; F = 12/(0.3·2) = 20
      {3, 1.2, 1, 20},
      {4, 1.2, 1, 20},
      // v given; F = 100·0.15/(0.3·2) = 25
      {5, 1.5, 1, 25},
  };
  for (const auto& c : cases) {
    ShockLoad l = ComputeLoadCase(static_cast<ShockLoadCase>(c.code), q);
    EXPECT_NEAR(l.V, c.v, 1e-12) << c.code;
    EXPECT_NEAR(l.Me, c.me, 1e-12) << c.code;
    EXPECT_NEAR(l.F, c.f, 1e-12) << c.code;
    EXPECT_NEAR(l.W1, c.v * c.v * c.me / 2, 1e-12) << c.code;
  }
  q.Count = 0;
  EXPECT_THROW(ComputeLoadCase(0, q), xqel::engineering::ECalcNoResult);
  q.Count = 1;
  q.RadiusToShockAbsorber = 0;
  EXPECT_THROW(ComputeLoadCase(5, q), xqel::engineering::ECalcNoResult);
}

TEST(ShockLoadCases, MissingInputsTheLastCheckWins) {
  ShockRequest empty;
  ShockRequest linear;
  linear.Mass = 2;
  linear.ImpactVelocity = 3;
  ShockRequest rotary;
  rotary.AngularVelocity = 1;
  rotary.MomentOfInertia = 1;
  rotary.Torque = 1;
  rotary.RadiusToShockAbsorber = 1;
  struct Case {
    int code;
    ShockRequest q;
    const char* key;
  } cases[] = {
      {0, empty, "~ImpactVelocity"},  // both missing: the later check wins
      {0, linear, ""},
      {2, linear, ""},
      {3, rotary, ""},
      {4, empty, "~RadiusToShockAbsorber"},
      {5, rotary, "~ImpactVelocity"},
  };
  for (const auto& c : cases) EXPECT_EQ(MissingShockInput(static_cast<ShockLoadCase>(c.code), c.q), c.key) << c.code;
  for (double v : {3.01, 0.0, -1.0}) {
    linear.ImpactVelocity = v;
    EXPECT_EQ(MissingShockInput(1, linear), "~ImpactVelocity") << v;
  }
  // Cases 3 and 4 take the velocity from the rotation.
  rotary.ImpactVelocity = 5;
  EXPECT_EQ(MissingShockInput(4, rotary), "");
  ShockRequest noMass = linear;
  noMass.Mass = 0;
  noMass.ImpactVelocity = 1;
  EXPECT_EQ(MissingShockInput(2, noMass), "~MovingMass");
}

std::unique_ptr<TShockAbsorberObject> Candidate(const std::string& group, double wmax, int stroke = 10) {
  auto a = std::make_unique<TShockAbsorberObject>();
  a->PartNo = group + std::to_string(wmax);
  a->Group = group;
  a->Stroke = stroke;
  a->Wmax = wmax;
  a->Whmax = 1e9;
  a->Vmin = 0;
  a->Vmax = 3;
  a->Mmax = 1e9;
  a->Fmax = 1e9;
  a->AngleDeg = 5;
  a->Cushioning = "Adjustable";
  return a;
}

TEST(ShockCandidates, ChecksAtTheirLimits) {
  ShockRequest q;
  q.StrokesPerSecond = 1;
  ShockLoad load{1, 2, 1, 100};  // v 1 m/s, me 2 kg, W1 1 J, F 100 N
  std::vector<std::string> messages;
  // W2 = 10·100/1000 = 1, W3 = 2: exactly Wmax passes; exactly a quarter of Wmax passes.
  auto atMax = Candidate("KZT", 2);
  atMax->Evaluate(load, 0, q, messages);
  EXPECT_TRUE(atMax->Suitable);
  EXPECT_DOUBLE_EQ(atMax->Wh, 7200);
  auto atQuarter = Candidate("KZT", 8);
  atQuarter->Evaluate(load, 0, q, messages);
  EXPECT_TRUE(atQuarter->Suitable);
  EXPECT_TRUE(messages.empty());
  // An elastomer buffer has no working energy: W3 = W1 = 1 < 0.25·8.
  auto elastomer = Candidate("KZT", 8);
  elastomer->Elastomer = true;
  elastomer->Evaluate(load, 0, q, messages);
  EXPECT_DOUBLE_EQ(elastomer->W2, 0);
  EXPECT_FALSE(elastomer->Suitable);
  // Each failed check once, in the order of first failure.
  auto slowAndLight = Candidate("KZT", 1);
  slowAndLight->Vmin = 1.5;
  slowAndLight->Mmax = 1;
  slowAndLight->Evaluate(load, 0, q, messages);
  EXPECT_EQ(messages, (std::vector<std::string>{"~Limit_Wmin...", "~Limit_Wmax...", "~Limit_vmin...", "~Limit_Mass..."}));
  // Rotary: atan((10/1000·0.5)/0.05) = 0.0997 rad = 5.71° > 5°.
  q.RadiusToShockAbsorber = 0.05;
  auto tilted = Candidate("KZT", 2);
  tilted->Evaluate(load, 5, q, messages);
  EXPECT_NEAR(tilted->ImpactAngle, std::atan(0.1), 1e-12);
  EXPECT_EQ(messages.back(), "~Limit_Angle...");
  // Cushioning codes match exactly.
  EXPECT_EQ(atMax->Cushioning, "~Adjustable");
  auto lower = Candidate("KZT", 2);
  lower->Cushioning = "adjustable";
  lower->Evaluate(load, 0, q, messages);
  EXPECT_EQ(lower->Cushioning, "");
}

TEST(ShockCandidates, RatingProposalAndOrder) {
  ShockCandidates list;
  // x = W3/Wmax with W3 = 8: 0.8 → score 0.9; KZT-C: 0.8·0.9 + 0.1·0.6 = 0.78.
  list.push_back(Candidate("KZT-C", 10));
  list.back()->W3 = 8;
  // x = 0.4 → 0.1 + 0.5·0.15/0.25 = 0.4; 0.8·0.4 + 0 = 0.32
  list.push_back(Candidate("X", 20));
  list.back()->W3 = 8;
  // unsuitable: stays at 0
  list.push_back(Candidate("KZT", 10));
  list.back()->W3 = 8;
  list.back()->Suitable = false;
  // Equal to the first: the earlier one is proposed and listed first.
  list.push_back(Candidate("KZT-C", 10));
  list.back()->W3 = 8;
  list.back()->PartNo = "second";
  // x = 1 → 0.9 − 0.9 = 0 → rating 0.1·0.3 = 0.03
  list.push_back(Candidate("KZTW", 8));
  list.back()->W3 = 8;
  RateCandidates(list);
  EXPECT_NEAR(list[0]->Rating, 0.78, 1e-12);
  EXPECT_NEAR(list[1]->Rating, 0.32, 1e-12);
  EXPECT_EQ(list[2]->Rating, 0);
  EXPECT_NEAR(list[4]->Rating, 0.03, 1e-12);
  EXPECT_TRUE(list[0]->Proposed);
  EXPECT_FALSE(list[3]->Proposed);
  SortByRating(list);
  std::vector<std::string> order;
  for (const auto& c : list) order.push_back(c->PartNo);
  EXPECT_EQ(order, (std::vector<std::string>{"KZT-C10.000000", "second", "X20.000000", "KZTW8.000000",
                                             "KZT10.000000"}));
}

TEST(ShockCandidates, PercentTexts) {
  struct Case {
    double value, limit;
    const char* text;
  } cases[] = {{15, 1, "> 1000 %"}, {8, 1, "800 %"},        {0, 5, "0 %"},
               {3, 0, ""},          {1, 3, "33 %"},          {10.004, 1, "1000 %"},
               {10.006, 1, "> 1000 %"},
               // Below 1 % two significant digits, never "0 %" for a load that is there.
               {0.0012, 1, "0.12 %"}, {0.0000123, 45, "0.000027 %"}, {0.006, 1, "0.6 %"}, {0.0096, 1, "0.96 %"}};
  for (const auto& c : cases) EXPECT_EQ(PercentOfLimit(c.value, c.limit), c.text) << c.value << "/" << c.limit;
  EXPECT_EQ(FormatOneDecimal(2.25), "2.2");
  EXPECT_EQ(FormatOneDecimal(3), "3");
  EXPECT_EQ(FormatOneDecimal(0.1), "0.1");
  EXPECT_EQ(FormatOneDecimal(0.0123), "0.012");
  EXPECT_EQ(FormatOneDecimal(0.000123), "0.00012");
}

class ShockService : public EngineeringTest {
 protected:
  void SetUp() override {
    EngineeringTest::SetUp();
    BlobRequests().clear();
    xqel::RegisterServiceEntry("QEL3BlobServerV1", &StandInBlobServer);
  }
  static std::vector<std::string>& BlobRequests() {
    static std::vector<std::string> requests;
    return requests;
  }
  // Records the picture request and answers one file name.
  static void StandInBlobServer(const std::string& request, std::string& answer) {
    TxQELApplicationConnection c;
    c.LoadRequest(request);
    BlobRequests().push_back(c.XML_Read_ApplicationUnitWStr("BlobInfo"));
    TxQELApplicationConnection out;
    out.XML_Write_ApplicationTagStart("xQELDataset", true);
    out.XML_Write_ApplicationAttribute("Name", c.XML_Read_ApplicationUnitWStr("BlobFileNameXMLCDSDataSetName"));
    out.XML_Write_ApplicationTagStop();
    answer = out.XML_Write_AsWideString();
  }
  std::unique_ptr<TxQELApplicationConnection> Kzt(const Units& units) {
    auto answer = Run("QEL3DatEngineeringKzt", units);
    EXPECT_FALSE(answer->Get_ErrHas()) << lastText_;
    return answer;
  }
  static std::vector<std::string> Parts(const TxQELApplicationConnection& answer) {
    std::vector<std::string> out;
    for (const auto& n : answer.XML_Read_ApplicationDOMNodes("KztData/PartNo")) out.push_back(n.Attr("Value"));
    return out;
  }
  static std::string FirstUnitName(const TxQELApplicationConnection& answer) {
    auto nodes = answer.XML_Read_ApplicationDOMNodes("*");
    return nodes.empty() ? std::string() : nodes[0].Name();
  }
};

TEST_F(ShockService, LinearLoadComputedByHand) {
  // 5 kg at 1 m/s, half a stroke per second: W1 = 1²·5/2 = 2.5 J, no drive force.
  auto a = Kzt({{"Mass", "5"}, {"ImpactVelocity", "1"}, {"StrokesPerSecond", "0.5"}});
  EXPECT_EQ(FirstUnitName(*a), "dummy");
  // SD-M20 needs at least 0.25·45 = 11.25 J. SD-M8: x = 2.5/3 = 0.833 →
  // 0.9 − 0.9·0.0333/0.2 = 0.75, rating 0.8·0.75 + 0.1·0.1 = 0.61; SD-M12: x = 0.25 → 0.1,
  // rating 0.09. SD-M8 is proposed and first.
  EXPECT_EQ(Parts(*a), (std::vector<std::string>{"5930101", "5930102"}));
  auto first = a->XML_Read_ApplicationDOMNodes("KztData")[0];
  auto unit = [&](const char* n) { return first.Child(n).Attr("Value"); };
  auto attr = [&](const char* n, const char* a2) { return first.Child(n).Attr(a2); };
  EXPECT_EQ(unit("Type"), "SD-M8");
  EXPECT_EQ(unit("MountingThread"), "M8x1");
  EXPECT_EQ(unit("CushioningCharacteristic"), "~SelfAdjusting");
  EXPECT_EQ(unit("Diameter"), "8");
  EXPECT_EQ(unit("Stroke"), "8");
  EXPECT_EQ(unit("Proposed"), "True");
  EXPECT_EQ(unit("KineticEpS"), "2.5");
  EXPECT_EQ(unit("WorkingEpS"), "0");
  // 2.5 of 3 J: 83 %; per hour 2.5·0.5·3600 = 4500 of 12000 J: 38 %; 1 of 2 m/s: 50 %;
  // 5 of 5 kg: 100 %; no force: "0 %".
  EXPECT_EQ(attr("EnergyReqpS", "Result"), "2.5");
  EXPECT_EQ(attr("EnergyReqpS", "Max"), "3");
  EXPECT_EQ(attr("EnergyReqpS", "Percent"), "83 %");
  EXPECT_EQ(attr("EnergyReqph", "Result"), "4500");
  EXPECT_EQ(attr("EnergyReqph", "Percent"), "38 %");
  EXPECT_EQ(attr("ImpactVelocity", "Percent"), "50 %");
  EXPECT_EQ(attr("Load", "Percent"), "100 %");
  EXPECT_EQ(attr("AdditionalForce", "Percent"), "0 %");
  EXPECT_EQ(attr("ImpactAngle", "Result"), "-1");
  EXPECT_EQ(attr("ImpactAngle", "Percent"), "-1");
  EXPECT_EQ(unit("PosCushioningForce"), "-1");
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("KztData")[1].Child("Proposed").Attr("Value"), "False");
  // The picture request names every row of the subset, the unsuitable SD-M20 too.
  ASSERT_EQ(BlobRequests().size(), 1u);
  EXPECT_EQ(BlobRequests()[0], "PartNo;5930101;PIC;PartNo;5930102;PIC;PartNo;5930103;PIC;");
  EXPECT_EQ(a->XML_Read_Text("xQELDataset/@Name"), "BlobPictures");
}

TEST_F(ShockService, SizesNoWholeNumberHoldsAreRefusedBeforeTheyAreConverted) {
  // Values far beyond any whole number are tested before they are converted.
  for (const char* value : {"1e30", "-1e30", "9223372036854775808", "2147483648", "2.5"}) {
    xqel::Execute(Catalog(), "UPDATE E_SHOCKABSORBER SET DIAMETERMM_ = :p1 WHERE PARTNO_ = '5930101'",
                  {std::string(value)});
    auto a = Run("QEL3DatEngineeringKzt", {{"Mass", "5"}, {"ImpactVelocity", "1"}, {"StrokesPerSecond", "0.5"}});
    EXPECT_TRUE(a->Get_ErrHas()) << value;
    EXPECT_NE(a->Get_Err().Text.find("DIAMETERMM_ is not a"), std::string::npos)
        << value << ": " << a->Get_Err().Text;
  }
}

TEST_F(ShockService, DefaultsOfTheLoadCase) {
  // Configuration 0 without LinearCase is case 0: the drive force counts as
  // given. 100 N over the 12 mm of SD-M12: W2 = 1.2, W3 = 3.7 J.
  auto a = Kzt({{"Configuration", "0"}, {"Mass", "5"}, {"ImpactVelocity", "1"}, {"AdditionalForce", "100"}});
  EXPECT_EQ(Parts(*a), (std::vector<std::string>{"5930102"}));
  EXPECT_EQ(a->XML_Read_Text("KztData/WorkingEpS/@Value"), "1.2");
  // Without ShockAbsorberCount one absorber takes the load; with 2 each takes half.
  auto two = Kzt({{"Mass", "5"}, {"ImpactVelocity", "1"}, {"ShockAbsorberCount", "2"}});
  EXPECT_EQ(two->XML_Read_Text("KztData/KineticEpS/@Value"), "1.2");  // 1.25 → 1.2 (halves to even)
  // Any other configuration without RotaryCase is case 5: it needs the moment of inertia.
  auto rotary = Kzt({{"Configuration", "1"}, {"Mass", "5"}, {"ImpactVelocity", "1"}});
  EXPECT_EQ(UnitValues(*rotary, "Message"),
            (std::vector<std::string>{"~InputOfDataIsRequiredFor", "~MassMomentOfInertia"}));
}

TEST_F(ShockService, ImpactVelocityLimits) {
  struct Case {
    const char* velocity;
    bool accepted;
  } cases[] = {{"3", true}, {"3.01", false}, {"0", false}, {"", false}};
  for (const auto& c : cases) {
    auto a = Kzt({{"Mass", "5"}, {"ImpactVelocity", c.velocity}});
    auto messages = UnitValues(*a, "Message");
    if (c.accepted) {
      EXPECT_EQ(FirstUnitName(*a), "dummy") << c.velocity;
    } else {
      EXPECT_EQ(messages, (std::vector<std::string>{"~InputOfDataIsRequiredFor", "~ImpactVelocity"})) << c.velocity;
      EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("dummy").empty());
    }
  }
  // Mass and velocity both missing: the later check's key.
  EXPECT_EQ(UnitValues(*Kzt({}), "Message"),
            (std::vector<std::string>{"~InputOfDataIsRequiredFor", "~ImpactVelocity"}));
  // Rotary case 4 takes no impact velocity.
  auto rotary = Kzt({{"Configuration", "1"}, {"RotaryCase", "1"}, {"AngularVelocity", "5"},
                     {"MomentOfInertia", "0.05"}, {"Torque", "2"}, {"RadiusToShockAbsorber", "0.2"}});
  EXPECT_EQ(FirstUnitName(*rotary), "dummy");
}

TEST_F(ShockService, NoAbsorberFitsTheMessagesSayWhy) {
  // 200 kg at 2.5 m/s: 625 J, too much for each; too heavy; too fast for SD-M8.
  auto a = Kzt({{"Mass", "200"}, {"ImpactVelocity", "2.5"}});
  EXPECT_EQ(FirstUnitName(*a), "dummy");
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("KztData").empty());
  EXPECT_EQ(UnitValues(*a, "Message"),
            (std::vector<std::string>{"~NoShockAbsorberForThisProblem", "~OrChangeUserInputs...", "~Limit_Wmax...",
                                      "~Limit_vmax...", "~Limit_Mass..."}));
  EXPECT_TRUE(BlobRequests().empty());
  // No row in the subset at all.
  KernelProfile()["sysPartNoSubsetID"] = "7";
  auto none = Kzt({{"Mass", "5"}, {"ImpactVelocity", "1"}});
  EXPECT_EQ(UnitValues(*none, "Message"),
            (std::vector<std::string>{"~NoShockAbsorberForThisProblem", "~OrChangeUserInputs..."}));
}

// Counts are whole numbers from 1, the cycle rate lies from 0 to 6 strokes a
// second and an incline within a quarter turn either way: at and past each
// edge, a refusal that names the range, else a result.
TEST_F(ShockService, EveryRangeAtAndPastItsEdges) {
  const Units base = {{"Configuration", "0"}, {"LinearCase", "2"}, {"Mass", "5"}, {"ImpactVelocity", "1"},
                      {"Angle", "0.1"},       {"StrokesPerSecond", "0.5"}, {"ShockAbsorberCount", "1"}};
  using Refusal = std::map<std::string, std::string>;
  const Refusal count = {{"Value", "ShockAbsorberCount"}, {"Min", "1"}, {"Max", "1000000000"}, {"Whole", "1"}};
  const Refusal rate = {{"Value", "StrokesPerSecond"}, {"Min", "0"}, {"Max", "6"}};
  const Refusal incline = {{"Value", "Angle"}, {"Min", "-1.5707963267949"}, {"Max", "1.5707963267949"}};
  struct Case {
    const char* field;
    const char* value;
    Refusal refusal;  // empty: taken
  } cases[] = {
      {"ShockAbsorberCount", "0.001", count}, {"ShockAbsorberCount", "0", count},
      {"ShockAbsorberCount", "2.5", count},   {"ShockAbsorberCount", "-3", count},
      {"ShockAbsorberCount", "1", {}},         {"ShockAbsorberCount", "2", {}},
      {"ShockAbsorberCount", "1e9", {}},       {"ShockAbsorberCount", "1e10", count},
      {"StrokesPerSecond", "-5", rate},        {"StrokesPerSecond", "-0.001", rate},
      {"StrokesPerSecond", "0", {}},           {"StrokesPerSecond", "6", {}},
      {"StrokesPerSecond", "6.001", rate},     {"StrokesPerSecond", "1e9", rate},
      {"Angle", "-1.5708", incline},           {"Angle", "-1.5707", {}},
      {"Angle", "1.5707", {}},                 {"Angle", "1.5708", incline},
      // The mass is taken above 0 only (0 is a missing input, below).
      {"Mass", "-1", {{"Value", "Mass"}, {"Min", "0"}, {"Max", "1000000000"}, {"MinOpen", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    auto a = Kzt(With(base, c.field, c.value));
    if (c.refusal.empty()) {
      EXPECT_EQ(FirstUnitName(*a), "dummy") << lastText_;
      EXPECT_TRUE(Elements(*a, "InvalidInput").empty());
    } else {
      EXPECT_EQ(UnitValues(*a, "Message"), (std::vector<std::string>{"~InvalidValueFor"}));
      EXPECT_EQ(Elements(*a, "InvalidInput"), (std::vector<Refusal>{c.refusal})) << lastText_;
    }
  }
}

// Every input a load case needs is refused with the range the case really
// takes it in: past either edge, as no number (refused with its range) or as
// 0 and beyond 3 m/s (missing inputs, named with the same range).
TEST_F(ShockService, EveryRefusalNamesTheRangeReallyApplied) {
  using Refusal = std::map<std::string, std::string>;
  const Units linear = {{"Mass", "5"}, {"ImpactVelocity", "1"}};
  const Units turning = {{"Configuration", "1"}, {"RotaryCase", "1"}, {"AngularVelocity", "5"},
                         {"MomentOfInertia", "0.05"}, {"Torque", "2"}, {"RadiusToShockAbsorber", "0.2"}};
  const Units rotary5 = {{"Configuration", "1"}, {"MomentOfInertia", "0.05"}, {"ImpactVelocity", "1"},
                         {"RadiusToShockAbsorber", "0.2"}, {"RadiusToDrive", "0.1"}};
  const Refusal velocity = {{"Min", "0"}, {"Max", "3"}, {"MinOpen", "1"}};
  const Refusal above0 = {{"Min", "0"}, {"Max", "1000000000"}, {"MinOpen", "1"}};
  struct Case {
    const char* what;
    Units base;
    const char* field;
    const char* value;
    const char* missingKey;  // empty: refused as an invalid value
    Refusal range;
  } cases[] = {
      {"linear", linear, "ImpactVelocity", "3.01", "~ImpactVelocity", velocity},
      {"linear", linear, "ImpactVelocity", "0", "~ImpactVelocity", velocity},
      {"linear", linear, "ImpactVelocity", "-1", "", velocity},
      {"linear", linear, "ImpactVelocity", "abc", "", velocity},
      {"linear", linear, "Mass", "0", "~MovingMass", above0},
      {"linear", linear, "Mass", "-1", "", above0},
      {"turning", turning, "AngularVelocity", "0", "~AngularVelocity", above0},
      {"turning", turning, "Torque", "-2", "", above0},
      {"turning", turning, "RadiusToShockAbsorber", "0", "~RadiusToShockAbsorber", above0},
      {"turning", turning, "MomentOfInertia", "-0.05", "", above0},
      {"rotary case 5", rotary5, "ImpactVelocity", "4", "~ImpactVelocity", velocity},
      {"rotary case 5", rotary5, "MomentOfInertia", "0", "~MassMomentOfInertia", above0},
      {"rotary case 5", rotary5, "RadiusToShockAbsorber", "-0.2", "", above0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.field + "=" + c.value);
    auto a = Kzt(With(c.base, c.field, c.value));
    const std::vector<std::string> messages = UnitValues(*a, "Message");
    if (*c.missingKey) {
      EXPECT_EQ(messages, (std::vector<std::string>{"~InputOfDataIsRequiredFor", c.missingKey}));
    } else {
      EXPECT_EQ(messages, (std::vector<std::string>{"~InvalidValueFor"}));
    }
    Refusal range = c.range;
    range["Value"] = c.field;
    EXPECT_EQ(Elements(*a, "InvalidInput"), (std::vector<Refusal>{range})) << lastText_;
  }
}

// A load drawn back up its incline gives the absorber a drive force share
// below 0, and with it a negative working energy: no absorber fits, and the
// messages say why. Level and downhill the same load fits.
TEST_F(ShockService, ANegativeForceShareFitsNoAbsorber) {
  const Units base = {{"Configuration", "0"}, {"LinearCase", "2"}, {"Mass", "10"}, {"ImpactVelocity", "1"},
                      {"StrokesPerSecond", "0.5"}};
  // sin(−0.5)·10·9.80655 = −47 N: W2 on SD-M12 = 12·(−47)/1000 = −0.56 J.
  auto uphill = Kzt(With(base, "Angle", "-0.5"));
  EXPECT_TRUE(uphill->XML_Read_ApplicationDOMNodes("KztData").empty()) << lastText_;
  const auto messages = UnitValues(*uphill, "Message");
  EXPECT_NE(std::find(messages.begin(), messages.end(), "~Limit_ForceBelowZero..."), messages.end()) << lastText_;
  for (const char* angle : {"0", "0.5"}) {
    auto fits = Kzt(With(base, "Angle", angle));
    EXPECT_FALSE(fits->XML_Read_ApplicationDOMNodes("KztData").empty()) << angle << ": " << lastText_;
  }
}

// Small loads keep their digits: 0.1 kg at 0.3 m/s carries 0.0045 J, which
// SD-M8 takes with 0.15 % of its energy per stroke; none reads 0.
TEST_F(ShockService, SmallEnergiesKeepTheirDigits) {
  // Check 1 (at least a quarter of Wmax) fails for every absorber of the
  // sample; the figures are those of a candidate that takes it.
  xqel::Execute(Catalog(), "UPDATE E_SHOCKABSORBER SET WTOT_ = 0.01, VMIN_ = 0.01 WHERE PARTNO_ = '5930101'");
  auto a = Kzt({{"Mass", "0.1"}, {"ImpactVelocity", "0.3"}, {"StrokesPerSecond", "0.4"}});
  ASSERT_EQ(Parts(*a), (std::vector<std::string>{"5930101"})) << lastText_;
  auto first = a->XML_Read_ApplicationDOMNodes("KztData")[0];
  EXPECT_EQ(first.Child("KineticEpS").Attr("Value"), "0.0045");
  EXPECT_EQ(first.Child("EnergyReqpS").Attr("Result"), "0.0045");
  EXPECT_EQ(first.Child("EnergyReqpS").Attr("Percent"), "45 %");
  EXPECT_EQ(first.Child("Load").Attr("Percent"), "2 %");
  // 0.0045·0.4·3600 = 6.48 J of 12000 J an hour: 0.054 %.
  EXPECT_EQ(first.Child("EnergyReqph").Attr("Percent"), "0.054 %");
}

TEST_F(ShockService, BadNumbersAndAQuotedSubsetAreRefused) {
  auto bad = Kzt({{"Mass", "5kg"}, {"ImpactVelocity", "1"}, {"ShockAbsorberCount", "0"}});
  EXPECT_EQ(UnitValues(*bad, "Message"), (std::vector<std::string>{"~InvalidValueFor"}));
  EXPECT_EQ(UnitValues(*bad, "InvalidInput"), (std::vector<std::string>{"Mass", "ShockAbsorberCount"}));
  EXPECT_EQ(Elements(*bad, "InvalidInput")[1].at("Whole"), "1");
  EXPECT_TRUE(bad->XML_Read_ApplicationDOMNodes("dummy").empty());
  // Case 5 divides by the radius to the absorber: after the missing inputs
  // it is asked for.
  auto radius = Kzt({{"Configuration", "1"}, {"MomentOfInertia", "0.05"}, {"ImpactVelocity", "1"}});
  EXPECT_EQ(UnitValues(*radius, "InvalidInput"), (std::vector<std::string>{"RadiusToShockAbsorber"}));
  // The subset is a bound value, never part of the statement.
  KernelProfile()["sysPartNoSubsetID"] = "0 OR 1=1";
  auto a = Kzt({{"Mass", "5"}, {"ImpactVelocity", "1"}});
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("KztData").empty());
}

}  // namespace
}  // namespace xqel::test
