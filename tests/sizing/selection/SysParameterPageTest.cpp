// The system-parameter page over the routing service and the double-acting
// system parameters, and the parameter holders of the other drive shapes.
#include <gtest/gtest.h>

#include "framework/Document.h"
#include "framework/Process.h"
#include "sizing/selection/SysParaHolders.h"
#include "tests/sizing/SizingFixture.h"

namespace xqel::test {
namespace {

std::string Spin(const TxQELApplicationConnection& a, const std::string& field, const std::string& unit) {
  return Value(a, "xQELSpin[@Name='xQELSpinEdit_" + field + "']/" + unit);
}

class SysParameterPage : public SizingFixture {
 protected:
  void Page(const Units& units, TxQELApplicationConnection& a) {
    Call("DVWebSysParameter", Request(units), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  }
};

TEST_F(SysParameterPage, ProposedStrokeAndTheEighteenFields) {
  TxQELApplicationConnection a;
  Page({{"WebCylinderType", "Double"}, {"DVTreeNodeID", "N_010101"}, {"MessageBoxId", "M1"},
        {"CylPartNo", "1570104"}, {"Tube2FittingR", "3710111"}, {"ValvePartNo", "2610102"}},
       a);
  EXPECT_EQ(Value(a, "SysPar/Stroke_In"), "0.15");
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SysPar/RadialAngle"));
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Double");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SenderServiceName"), "DVWebSysParameter");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SXTSystemParameter"), "DVWebSysParameter\\xQEL.sxt");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVTreeNodeID"), "N_010101");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("MessageBoxId"), "M1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SpinEditSIUnit"), "True");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Title"), "KVOR - " + JGetVersion());  // no settings: the remote engine
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("DVCylPartNo"));      // no fit without a cylinder

  std::vector<std::string> names;
  for (const auto& n : a.XML_Read_ApplicationDOMNodes("xQELSpin")) names.push_back(n.Attr("Name"));
  const std::vector<std::string> order = {"Pressure", "Mass", "Friction", "Thrust", "Angle", "Time",
                                          "Stroke", "TubeLength1", "TubeLength2", "Distance", "StartAngle",
                                          "EndAngle", "JMass", "JMassEx", "RadialAngle", "MassAngle",
                                          "FrictionRot", "ForceRot"};
  ASSERT_EQ(names.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(names[i], "xQELSpinEdit_" + order[i]);
  EXPECT_EQ(Spin(a, "Stroke", "Value"), "0.15");
  EXPECT_EQ(Spin(a, "Stroke", "SpinType"), "0");
  EXPECT_EQ(std::stod(Spin(a, "Pressure", "Value")), 600000);
  EXPECT_EQ(Spin(a, "Angle", "ValueMax"), "1.570796326794897");
  // Lengths are in metres: strokes up to 5000 mm, loads up to 10000 mm from the axis.
  EXPECT_EQ(Spin(a, "Stroke", "ValueMax"), "5");
  EXPECT_EQ(Spin(a, "Distance", "ValueMax"), "10");
  EXPECT_EQ(Spin(a, "EndAngle", "Value"), "3.14159265");

  // The ten components come back, Tube2FittingR is not among them.
  EXPECT_EQ(Value(a, "SelectedComponents/CylPartNo"), "1570104");
  EXPECT_EQ(Value(a, "SelectedComponents/ValvePartNo"), "2610102");
  EXPECT_EQ(Value(a, "SelectedComponents/AbsorberPartNo"), "");
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SelectedComponents/Tube2FittingR"));
  EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("SelectedComponents/*").size(), 10u);
  // The routing service's texts are translated.
  EXPECT_TRUE(a.XML_Read_ApplicationDOMNode("XMLString[@Name='~P3_Title']"));
}

TEST_F(SysParameterPage, AStrokeGivenWithTheCylinderIsFittedAndFixed) {
  struct Case {
    const char* entry;
    const char* stroke;
    const char* min;
    const char* max;
    const char* rebuilt;
    const char* designation;  // the cylinder as the page names it
  };
  const Case cases[] = {
      {"1571001;A;100", "0.1", "0.01", "0.3", "1571001;A;100", "RZT-20-100-A"},  // configurable: its range
      {"1571001;A;900", "0.3", "0.3", "0.3", "1571001;A;300", "RZT-20-300-A"},   // beyond the range: its longest
      // The variant's own range, not that of another variant of the drive.
      {"1570901;A;420", "0.42", "0.01", "0.5", "1570901;A;420", "RZLV-32-420-A"},
      {"1570901;P;420", "0.42", "0.01", "0.5", "1570901;P;420", "RZLV-32-420-P"},
      {"1570901;P-G;420", "0.4", "0.4", "0.4", "1570901;P-G;400", "RZLV-32-400-P-G"},
      {"1570104;200", "0.2", "0.2", "0.2", "1570104;200", "RZ-20-200-A"},        // standard: its one stroke
      {"1580112;25", "0.025", "0.025", "0.025", "1580112;25", "EZ-16-25-D"},     // single-acting
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Page({{"WebCylinderType", "Double"}, {"DVTreeNodeID", "N_010101"}, {"DVCylPartNo", c.entry}}, a);
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(Value(a, "SysPar/Stroke_In"), c.stroke);
    EXPECT_EQ(Spin(a, "Stroke", "Value"), c.stroke);
    EXPECT_EQ(Spin(a, "Stroke", "ValueMin"), c.min);
    EXPECT_EQ(Spin(a, "Stroke", "ValueMax"), c.max);
    EXPECT_EQ(Spin(a, "Stroke", "SpinType"), "1");
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVCylPartNo"), c.rebuilt);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylType"), c.designation);
    // Each of these cylinders takes 10 bar at most: the pressure field too.
    EXPECT_EQ(xQELStrToExtendedS(Spin(a, "Pressure", "ValueMax"), 0), 1000000);
  }
  // A cylinder the tables do not know: no fit, no DVCylPartNo.
  TxQELApplicationConnection a;
  Page({{"WebCylinderType", "Double"}, {"DVCylPartNo", "999999;100"}}, a);
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("DVCylPartNo"));
  EXPECT_EQ(xQELStrToExtendedS(Spin(a, "Pressure", "ValueMax"), 0), 1200000);
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("CylType"));
  EXPECT_EQ(Value(a, "SysPar/Stroke_In"), "0.1");
}

TEST_F(SysParameterPage, GuidedShapeAndUsUnits) {
  KernelProfile()["sysUnitsUseUsInsteadOfSi"] = "1";
  TxQELApplicationConnection a;
  Page({{"WebCylinderType", "Guide"}, {"DVTreeNodeID", "N_010301"}, {"RadialAngle", "0.4"}, {"Direction", "2"}}, a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Guide");
  EXPECT_EQ(Value(a, "SysPar/RadialAngle"), "0.4");
  EXPECT_EQ(Value(a, "SysPar/Direction"), "0");
  EXPECT_EQ(Spin(a, "RadialAngle", "Value"), "0.4");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SpinEditSIUnit"), "False");
  EXPECT_EQ(Spin(a, "Pressure", "SIUnits"), "0");
}

TEST_F(SysParameterPage, HoldersOfTheOtherShapes) {
  using namespace xqel::sizing;
  auto answer = [](const Units& sysPar) {
    TxQELApplicationConnection c;
    c.XML_Write_ApplicationTagStart("SysPar", true);
    for (const auto& [n, v] : sysPar) c.XML_Write_ApplicationUnitWStr(n, v);
    c.XML_Write_ApplicationTagStop();
    auto in = std::make_unique<TxQELApplicationConnection>();
    in->LoadRequest(c.XML_Write_AsWideString());
    return in;
  };
  auto written = [](auto write) {
    TxQELApplicationConnection out;
    write(out);
    auto in = std::make_unique<TxQELApplicationConnection>();
    in->LoadRequest(out.XML_Write_AsWideString());
    return in;
  };

  TRSysPara rotary;
  EXPECT_EQ(rotary.ParameterCount, 17);
  EXPECT_TRUE(rotary.ReadRotary(*answer({{"StartAngle", "0.5"}, {"EndAngle", "2.0"}})));
  auto r = written([&](TxQELApplicationConnection& c) { rotary.WriteRotary(c); });
  EXPECT_EQ(Value(*r, "SysPar/Stroke_In"), "1.5");
  EXPECT_EQ(Value(*r, "SysPar/CenterOnAxis"), "1");
  EXPECT_EQ(Value(*r, "SysPar/MassLoad_In"), "0");  // the rotary default, not 10
  EXPECT_EQ(Value(*r, "SysPar/JMassLoad_In"), "0.01");

  TSSysPara single;
  EXPECT_TRUE(single.ReadSingle(*answer({{"Stroke_In", "0.05"}, {"Direction", "1"}})));
  auto s = written([&](TxQELApplicationConnection& c) { single.WriteSingle(c); });
  EXPECT_EQ(Value(*s, "SysPar/Drueckend"), "-1");  // pushes unless told otherwise
  EXPECT_EQ(Value(*s, "SysPar/MassLoad_In"), "10");

  TDSysPara dbl;
  EXPECT_FALSE(dbl.ReadDouble(*answer({{"Stroke_In", "-0.0005"}})));  // made positive, still below 1 mm
  EXPECT_DOUBLE_EQ(dbl.SysPar.Stroke_In, 0.0005);
}

}  // namespace
}  // namespace xqel::test
