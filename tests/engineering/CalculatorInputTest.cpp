// Bad values in every number field of the gripper, separator and
// shock-absorber calculators, and in the mass calculator's print: the answer
// says which value it refuses (or that the case lacks it) and holds no
// result, never an error or a figure that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engineering/calculators/CalcNumbers.h"
#include "framework/Transformer.h"
#include "tests/engineering/CalculatorFixture.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

// What a field takes besides a number of at most 1e9: anything, nothing
// below 0, only above 0, or (the shock absorber's checked inputs) nothing
// below 0 with 0 answered as missing under its text key.
enum class Rule { Any, NotNegative, Positive, Required };

struct Field {
  const char* name;
  Rule rule;
  const char* missingKey = "";
};

struct Calculator {
  const char* label;
  const char* service;
  Units base;
  const char* rowElement;  // an element every result holds
  std::vector<Field> fields;
};

const std::vector<Calculator>& Calculators() {
  static const std::vector<Calculator> all = {
      {"gripper",
       "QEL3DatEngineeringWvlV2",
       {{"grippertype", "parallel"}, {"gripperfamily", "all"}, {"direction", "z"}, {"position", "v"},
        {"external_gripping", "-1"}, {"eccentric", "0"}, {"finger_formed", "0"}, {"part_x", "0.02"},
        {"part_y", "0"}, {"part_m", "0.2"}, {"finger_x", "0.01"}, {"finger_y", "0"}, {"finger_m", "0.01"},
        {"finger_J", "0"}, {"gripping_x", "0.02"}, {"gripping_y", "0"}, {"lift_needed", "0.002"},
        {"angle_needed", "0.17"}, {"acceleration", "5"}, {"pressure", "600000"}, {"friction", "0.1"},
        {"safety", "2"}, {"temperature", "20"}, {"finger_angle", "0"}},
       "GripperRow",
       {{"part_x", Rule::Any},
        {"part_y", Rule::Any},
        {"part_m", Rule::Positive},
        {"finger_x", Rule::Any},
        {"finger_y", Rule::Any},
        {"finger_m", Rule::NotNegative},
        {"finger_J", Rule::Any},
        {"gripping_x", Rule::Positive},
        {"gripping_y", Rule::Any},
        {"lift_needed", Rule::NotNegative},
        {"angle_needed", Rule::NotNegative},
        {"acceleration", Rule::Any},
        {"pressure", Rule::Positive},
        {"friction", Rule::Positive},
        {"safety", Rule::Positive},
        {"temperature", Rule::Any},
        {"finger_angle", Rule::NotNegative}}},
      {"horizontal separator",
       "QEL3DatEngineeringRqmV2",
       {{"PartNoList", "716245;738461"}, {"Anwendung_Horizontal", "-1"}, {"Anzahl_N", "3"}, {"Gewicht_W", "1"},
        {"Abstand_L", "0.03"}, {"Offset_R", "0.005"}, {"Druck_P", "600000"}, {"Geschwindigkeit_V", "0.2"},
        {"Reibung_f", "0.1"}},
       "SeperatorRow",
       {{"Anzahl_N", Rule::Positive},
        {"Gewicht_W", Rule::Positive},
        {"Abstand_L", Rule::Positive},
        {"Offset_R", Rule::NotNegative},
        {"Druck_P", Rule::Positive},
        {"Geschwindigkeit_V", Rule::Positive},
        {"Reibung_f", Rule::Positive}}},
      {"inclined separator",
       "QEL3DatEngineeringRqmV2",
       {{"PartNoList", "716245"}, {"Anwendung_Horizontal", "0"}, {"Anzahl_N", "3"}, {"Gewicht_W", "1"},
        {"Abstand_L", "0.03"}, {"Offset_R", "0.005"}, {"Druck_P", "600000"}, {"Winkel", "0.5"},
        {"Abstand_H", "0.01"}},
       "SeperatorRow",
       {{"Winkel", Rule::Positive}, {"Abstand_H", Rule::NotNegative}}},
      {"linear shock absorber",
       "QEL3DatEngineeringKzt",
       {{"Configuration", "0"}, {"LinearCase", "2"}, {"Mass", "5"}, {"ImpactVelocity", "1"}, {"Angle", "0.1"},
        {"AdditionalForce", "0"}, {"StrokesPerSecond", "0.5"}, {"ShockAbsorberCount", "1"}},
       "dummy",
       {{"Mass", Rule::Required, "~MovingMass"},
        {"ImpactVelocity", Rule::Required, "~ImpactVelocity"},
        {"Angle", Rule::Any},
        {"AdditionalForce", Rule::NotNegative},
        {"StrokesPerSecond", Rule::NotNegative},
        {"ShockAbsorberCount", Rule::Positive}}},
      {"shock absorber on a driven arm",
       "QEL3DatEngineeringKzt",
       {{"Configuration", "1"}, {"RotaryCase", "1"}, {"AngularVelocity", "5"}, {"MomentOfInertia", "0.05"},
        {"Torque", "2"}, {"RadiusToShockAbsorber", "0.2"}, {"StrokesPerSecond", "0.5"}},
       "dummy",
       {{"AngularVelocity", Rule::Required, "~AngularVelocity"},
        {"MomentOfInertia", Rule::Required, "~MassMomentOfInertia"},
        {"Torque", Rule::Required, "~Torque"},
        {"RadiusToShockAbsorber", Rule::Required, "~RadiusToShockAbsorber"}}},
      {"shock absorber on a swinging arm",
       "QEL3DatEngineeringKzt",
       {{"Configuration", "1"}, {"RotaryCase", "0"}, {"MomentOfInertia", "0.05"}, {"RadiusToShockAbsorber", "0.2"},
        {"ImpactVelocity", "1"}, {"AdditionalForce", "10"}, {"RadiusToDrive", "0.1"}},
       "dummy",
       {{"RadiusToShockAbsorber", Rule::Positive}, {"RadiusToDrive", Rule::NotNegative}}},
  };
  return all;
}

class CalculatorInput : public EngineeringTest {};

TEST_F(CalculatorInput, EveryFieldRefusesWhatIsNoValueOfIt) {
  const std::string digits400(400, '9');
  // Besides what no field takes: what the pages' reading refuses, sent as typed ("1,5", ".5", "+5", "5 5").
  const std::vector<std::string> values = {"0",  "-1", "abc", "", "1e308", "-1e308", "NaN", digits400, "1,5",
                                           ".5", "+5", "5 5",  "1.500,5"};
  for (const auto& calc : Calculators()) {
    // The base case answers a result.
    auto base = Run(calc.service, calc.base);
    ASSERT_FALSE(base->Get_ErrHas()) << calc.label << ": " << lastText_;
    ASSERT_FALSE(base->XML_Read_ApplicationDOMNodes(calc.rowElement).empty()) << calc.label << ": " << lastText_;
    for (const auto& field : calc.fields) {
      for (const auto& value : values) {
        const std::string where = std::string(calc.label) + ", " + field.name + "=\"" + value.substr(0, 12) + "\"";
        // What the value means once read; NaN for what no field takes.
        double v = value.empty() ? 0 : NAN;
        if (!value.empty() && !xqel::engineering::ReadSentNumber(value, v)) v = NAN;
        const bool number = std::isfinite(v) && std::fabs(v) <= 1e9;
        const bool refused = !number || (field.rule != Rule::Any && v < 0) || (field.rule == Rule::Positive && v == 0);
        const bool missing = !refused && field.rule == Rule::Required && v == 0;

        auto answer = Run(calc.service, With(calc.base, field.name, value));
        ASSERT_FALSE(answer->Get_ErrHas()) << where << ": " << lastText_;
        EXPECT_EQ(lastText_.find("INF"), std::string::npos) << where;
        EXPECT_EQ(lastText_.find("NAN"), std::string::npos) << where;
        const auto messages = UnitValues(*answer, "Message");
        if (refused) {
          EXPECT_EQ(messages, (std::vector<std::string>{"~InvalidValueFor"})) << where;
          EXPECT_EQ(UnitValues(*answer, "InvalidInput"), (std::vector<std::string>{field.name})) << where;
          // The refusal names the range the field takes.
          const auto refusal = Elements(*answer, "InvalidInput");
          EXPECT_TRUE(!refusal.empty() && refusal[0].count("Min") && refusal[0].count("Max")) << where << ": " << lastText_;
        } else if (missing) {
          EXPECT_EQ(messages, (std::vector<std::string>{"~InputOfDataIsRequiredFor", field.missingKey})) << where;
        }
        if (refused || missing)
          EXPECT_TRUE(answer->XML_Read_ApplicationDOMNodes(calc.rowElement).empty()) << where;
        else
          EXPECT_FALSE(answer->XML_Read_ApplicationDOMNodes(calc.rowElement).empty()) << where << ": " << lastText_;
      }
    }
  }
}

// Values the fields take whose figures overflow or divide by nothing answer
// that they give no result.
TEST_F(CalculatorInput, FiguresWithoutAFiniteResultAnswerAMessage) {
  struct Case {
    const char* label;
    const char* field;
    const char* value;
  } cases[] = {
      // The workpiece's and the fingers' centre of mass divides by their
      // masses; the lever's tiny friction overflows the force.
      {"gripper", "friction", "1e-307"},
      {"horizontal separator", "Abstand_L", "1e-300"},
      {"shock absorber on a driven arm", "RadiusToShockAbsorber", "1e-200"},
  };
  for (const auto& c : cases) {
    const Calculator* calc = nullptr;
    for (const auto& k : Calculators())
      if (std::string(k.label) == c.label) calc = &k;
    ASSERT_TRUE(calc);
    auto answer = Run(calc->service, With(calc->base, c.field, c.value));
    ASSERT_FALSE(answer->Get_ErrHas()) << c.label << ": " << lastText_;
    EXPECT_EQ(UnitValues(*answer, "Message"), (std::vector<std::string>{"~NoResultForTheseInputs"}))
        << c.label << ": " << lastText_;
    EXPECT_TRUE(answer->XML_Read_ApplicationDOMNodes(calc->rowElement).empty()) << c.label;
  }
}

TEST_F(CalculatorInput, LoadCasesThatAreNoWholeNumberAreRefused) {
  for (const char* name : {"Configuration", "LinearCase"}) {
    auto answer = Run("QEL3DatEngineeringKzt", With(Calculators()[3].base, name, "one"));
    EXPECT_FALSE(answer->Get_ErrHas()) << lastText_;
    EXPECT_EQ(UnitValues(*answer, "InvalidInput"), (std::vector<std::string>{name}));
  }
}

// The mass calculator's print shows what was computed: the dimensions the
// shape uses, the density, the volume and the mass are numbers above 0; a
// table index that is no number prints the first row.
TEST_F(CalculatorInput, MassPrintRefusesValuesThatAreNoAmounts) {
  const Units print = {{"Print", "Do"},          {"ShapeIndex", "3"},       {"MaterialIndex", "9"},
                       {"input1Value", "10"},    {"input2Value", ""},       {"input3Value", "x"},
                       {"DichteValue", "7800"},  {"VolumenValue", "0.524"}, {"MasseValue", "0.0041"}};
  auto good = Run("QEL3WebEngineeringMas", print);
  ASSERT_FALSE(good->Get_ErrHas()) << lastText_;
  EXPECT_TRUE(UnitValues(*good, "InvalidInput").empty()) << lastText_;  // a sphere has no second or third input
  for (const char* value : {"0", "-1", "abc", "", "Infinity", "NaN"}) {
    auto answer = Run("QEL3WebEngineeringMas", With(With(print, "MasseValue", value), "input1Value", value));
    ASSERT_FALSE(answer->Get_ErrHas()) << value << ": " << lastText_;
    EXPECT_EQ(UnitValues(*answer, "Message"), (std::vector<std::string>{"~InvalidValueFor"})) << value;
    EXPECT_EQ(UnitValues(*answer, "InvalidInput"), (std::vector<std::string>{"input1Value", "MasseValue"})) << value;
  }
  // Its page names them instead of printing.
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebEngineeringMas/xQEL.sxt";
  // Rendered without the front end, which adds the texts the template lists: their keys stand.
  const std::string html = page.XMLTransformed(lastText_);
  EXPECT_NE(html.find("~EnterNumberAbove0"), std::string::npos) << html;
  EXPECT_NE(html.find("<li>Diameter</li>"), std::string::npos) << html;
  EXPECT_NE(html.find("<li>Mass</li>"), std::string::npos);
  EXPECT_EQ(html.find("mass-print"), std::string::npos);
  // A dimension typed takes at most 1e9, as on the page; the mass computed from the largest ones is far more.
  auto huge = Run("QEL3WebEngineeringMas", With(With(print, "MasseValue", "1e27"), "input1Value", "1e10"));
  EXPECT_EQ(UnitValues(*huge, "InvalidInput"), (std::vector<std::string>{"input1Value"})) << lastText_;
  // The page sends the number it read in the point form: nothing else is read, whatever the
  // user's marks, so that no text is taken for a thousandth of what it says.
  KernelProfile()["sysDecimalSeparator"] = "\xC2\xB7";
  for (const char* value : {"0.0041", "0\xC2\xB7" "0041", "0,0041", "1,500"}) {
    auto marked = Run("QEL3WebEngineeringMas", With(print, "MasseValue", value));
    EXPECT_EQ(UnitValues(*marked, "InvalidInput"),
              std::string(value) == "0.0041" ? std::vector<std::string>{} : std::vector<std::string>{"MasseValue"})
        << value << ": " << lastText_;
    EXPECT_EQ(marked->XML_Read_ApplicationUnitWStr("MasseValue"), value);
  }
  // The page sends them with a point and its print shows them with the mark, even one the
  // print's joining at ";" would cut.
  KernelProfile()["sysDecimalSeparator"] = ";";
  auto semicolon = Run("QEL3WebEngineeringMas", With(print, "VolumenValue", "0.524"));
  EXPECT_TRUE(UnitValues(*semicolon, "InvalidInput").empty()) << lastText_;
  const std::string printed = page.XMLTransformed(lastText_);
  EXPECT_NE(printed.find("<dd>0;524 "), std::string::npos) << printed;
  EXPECT_NE(printed.find("<dd>0;0041 "), std::string::npos) << printed;
  KernelProfile().erase("sysDecimalSeparator");
  auto index = Run("QEL3WebEngineeringMas", With(With(print, "MaterialIndex", "steel"), "ShapeIndex", "1e308"));
  ASSERT_FALSE(index->Get_ErrHas()) << lastText_;
  EXPECT_EQ(Elements(*index, "Material").at(0).at("Density"), "2700");
  EXPECT_EQ(Elements(*index, "Shape").at(0).at("Name"), "~Shape-Cube");
}

}  // namespace
}  // namespace xqel::test
