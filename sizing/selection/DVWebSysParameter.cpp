// DVWebSysParameter: the page on which the user states the system parameters
// of the motion. The routing service answers the parameters of the drive kind
// in hand; the page builds its fields, its SysPar in the kind's shape, and
// fits a stroke given with the cylinder to that cylinder's stroke range.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/pages/PageFrame.h"
#include "sizing/selection/SelectionServices.h"
#include "sizing/selection/SysParaHolders.h"
#include "sizing/services/CaseCheck.h"
#include "support/Translation.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVWebSysParameter";
constexpr double kTwoPi = 6.28318531;
constexpr double kHalfPi = 1.570796326794897;

// The selected components the page carries, in this order (no Tube2FittingR).
constexpr char kComponentKeys[] =
    "CylPartNo;ValvePartNo;FlowValvePartNo;SilencerPartNo;Tube1PartNo;Tube2PartNo;Tube1FittingL;Tube1FittingR;"
    "Tube2FittingL;AbsorberPartNo;";

// The eighteen fields, in the order the page shows them.
const TSizingFieldSpec kFields[] = {
    {"Pressure", cNU_pressure, cUM_bar, cUM_psi, cUM_NoUnit, 300000, 1200000, 600000, stSpinEdit},
    {"Mass", cNU_mass, cUM_kg, cUM_lb, cUM_NoUnit, 0, 20000, 10, stSpinEdit},
    {"Friction", CNU_force, cUM_N, cUM_lbf, cUM_NoUnit, 0, 86858.8, 0, stSpinEdit},
    {"Thrust", CNU_force, cUM_N, cUM_lbf, cUM_NoUnit, -86858.8, 86858.8, 0, stSpinEdit},
    {"Angle", cNU_angle, cUM_deg, cUM_deg, cUM_deg, -kHalfPi, kHalfPi, 0, stSpinEdit},
    {"Time", cNU_time, cUM_s, cUM_s, cUM_NoUnit, 0.1, 40, 1, stSpinEdit},
    // Lengths are in metres: the longest stroke is 5000 mm, the farthest load 10000 mm.
    {"Stroke", cNU_length, cUM_mm, cUM_ft, cUM_NoUnit, 0.001, 5, 0.2, stSpinEdit},
    {"TubeLength1", cNU_length, cUM_m, cUM_ft, cUM_NoUnit, 0.1, 20, 1, stSpinEdit},
    {"TubeLength2", cNU_length, cUM_m, cUM_ft, cUM_NoUnit, 0.1, 20, 1, stSpinEdit},
    {"Distance", cNU_length, cUM_mm, cUM_ft, cUM_NoUnit, 0, 10, 0, stSpinEdit},
    {"StartAngle", cNU_angle, cUM_deg, cUM_deg, cUM_deg, 0, kTwoPi, 0, stSpinEdit},
    {"EndAngle", cNU_angle, cUM_deg, cUM_deg, cUM_deg, 0, kTwoPi, 3.14159265, stSpinEdit},
    {"JMass", cNU_moment_of_inertia, cUM_kgm2, cUM_lbin2, cUM_NoUnit, 0, 42, 0.01, stSpinEdit},
    {"JMassEx", cNU_moment_of_inertia, cUM_kgm2, cUM_lbin2, cUM_NoUnit, 0, 20, 0, stSpinEdit},
    {"RadialAngle", cNU_angle, cUM_deg, cUM_deg, cUM_deg, 0, kTwoPi, 0, stSpinEdit},
    {"MassAngle", cNU_angle, cUM_deg, cUM_deg, cUM_deg, 0, kTwoPi, 0, stSpinEdit},
    {"FrictionRot", cNU_torque, cUM_Nm, cUM_ftlbf, cUM_NoUnit, 0, 434294, 0, stSpinEdit},
    {"ForceRot", cNU_torque, cUM_Nm, cUM_ftlbf, cUM_NoUnit, -434294, 434294, 0, stSpinEdit},
};

class TDVWebSysParameterService : public TSizingPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingPageDataModule>(kName, "DVWebSysParameter\\xQEL.sxt");
  }

  void Execute(TxQELApplicationConnection& c) override {
    std::vector<TxQELSpinEditI> fields;
    for (const auto& spec : kFields) fields.push_back(MakeSizingField(spec));
    auto field = [&](const char* name) -> TxQELSpinEditI& {
      for (auto& f : fields)
        if (f.Name == std::string("xQELSpinEdit_") + name) return f;
      throw std::logic_error(name);
    };

    // 1. Carried units and the selected components.
    const TPageFrameUnits frame = ReadPageFrameUnits(c);
    std::vector<std::pair<std::string, std::string>> components;
    for (const auto& key : xqel::Split(kComponentKeys, ";")) {
      if (key.empty()) break;
      components.emplace_back(key, c.XML_Read_ApplicationUnitWStr(key));
    }

    // 2. and 3. Title, then the routing service by drive kind.
    WriteTitle(c);
    TxQELApplicationConnection answer(&c);
    const std::string texts = Forward(c, "DVLSysParameter", answer);

    // 4. and 5. The cylinder, and a stroke given with it fitted to it.
    const std::string kind = answer.XML_Read_ApplicationUnitWStr("CylinderType");
    const std::string cylinder = answer.XML_Read_ApplicationUnitWStr("DVCylPartNo");
    std::string part, postfix, strokeText, action, designation;
    double strokeMin = field("Stroke").ValueMin, strokeMax = field("Stroke").ValueMax;
    bool fitted = false;
    if (!xqel::Trim(cylinder).empty()) {
      DimvaloFunc::SplitCylinderPartNo(cylinder, part, postfix, strokeText);
      if (!xqel::Trim(part).empty()) {
        double stroke = strokeText.empty() ? 0 : xQELStrToExtendedS(strokeText, 0);
        TxDimvaloCompDat loader(c);
        if (loader.FitStroke(part, postfix, action, stroke, strokeMin, strokeMax)) {
          fitted = true;
          strokeText = xQELExtendedToStrS(stroke);
          // The page names the cylinder by its designation with the stroke.
          TCylDat cyl;
          if (loader.LoadCylinder(postfix.empty() ? part : part + ";" + postfix, cyl, stroke * 0.001))
            designation = DimvaloFunc::CylinderDesignation(cyl.TypeName, postfix,
                                                           static_cast<int>(std::nearbyint(stroke)));
          // The cylinder takes no more than its own stored pressure, as the
          // sizing after this page does not.
          if (const double pMax = loader.PressureMax(part, false) * 1e5; pMax > 0)
            field("Pressure").ValueMax = std::min(field("Pressure").ValueMax, pMax);
        }
      }
    }
    auto strokeRule = [&](TSysParData& s) {
      TxQELSpinEditI& f = field("Stroke");
      if (!strokeText.empty()) {
        const double stroke = xQELStrToExtendedS(strokeText, 0);
        s.Stroke_In = stroke * 0.001;
        f.ValueMin = strokeMin * 0.001;
        f.ValueMax = strokeMax * 0.001;
        f.value = stroke * 0.001;
        f.SpinType = stSpinPanel;
      } else {
        f.value = s.Stroke_In;
      }
    };

    // 6. The holder of the drive kind.
    const std::string upper = xqel::AsciiUpper(kind);
    auto copyWithFCValve = [&] {
      c.XML_Write_ApplicationUnitWStr("WithFCValve", answer.XML_Read_ApplicationUnitWStr("WithFCValve"));
    };
    if (upper == "DOUBLE" || upper == "GUIDE") {
      TDSysPara h;
      const bool guided = upper == "GUIDE";
      if (guided) h.ReadGuided(answer);
      else h.ReadDouble(answer);
      LinearFields(h.SysPar, field);
      if (guided) field("RadialAngle").value = h.SysPar.RadialAngle;
      strokeRule(h.SysPar);
      if (guided) h.WriteGuided(c);
      else h.WriteDouble(c);
      copyWithFCValve();
    } else if (upper == "SINGLE") {
      TSSysPara h;
      h.ReadSingle(answer);
      LinearFields(h.SysPar, field);
      strokeRule(h.SysPar);
      h.WriteSingle(c);
      copyWithFCValve();
      const std::string act = xqel::AsciiUpper(action);
      c.XML_Write_ApplicationUnitWStr("WSPushPull", act == "SPULLING"   ? std::string("DOFF")
                                                    : act == "SPUSHING" ? std::string("DON")
                                                                        : answer.XML_Read_ApplicationUnitWStr("WSPushPull"));
    } else if (upper == "ROTARY") {
      TRSysPara h;
      h.ReadRotary(answer);
      const TSysParData& s = h.SysPar;
      field("Pressure").value = s.Pressure_In;
      field("Mass").value = s.MassLoad_In;
      field("FrictionRot").value = s.Friction_In;
      field("ForceRot").value = s.Thrust_In;
      TxQELSpinEditI& angle = field("Angle");
      angle.ValueMin = 0;
      angle.ValueMax = kTwoPi;
      angle.value = s.Angle;
      field("Time").value = s.Time_In;
      field("TubeLength1").value = s.TubeLength1;
      field("TubeLength2").value = s.TubeLength2;
      field("Distance").value = s.Distance;
      field("StartAngle").value = s.StartAngle;
      field("EndAngle").value = s.EndAngle;
      field("JMass").value = s.JMassLoad_In;
      field("JMassEx").value = s.JMassLoad_Ex;
      field("RadialAngle").value = s.RadialAngle;
      field("MassAngle").value = s.MassAngle;
      h.WriteRotary(c);
      copyWithFCValve();
    }

    // 7. and 8. The components carried through, then the fields.
    c.XML_Write_ApplicationTagStart("SelectedComponents", true);
    for (const auto& [key, value] : components) c.XML_Write_ApplicationUnitWStr(key, value);
    c.XML_Write_ApplicationTagStop();
    const bool si = UseSIUnits();
    for (auto& f : fields) f.SIUnits = si;
    WriteSpinEditSIUnit(c, si);
    for (auto& f : fields) f.WriteSpinXML(c);
    const std::string_view caseKind = upper == "ROTARY" ? "Rotary" : upper == "GUIDE" ? "Guide" : "Double";
    ShowRefusedTexts(c, answer, caseKind);
    const std::vector<std::string_view> named = NameFields(c, caseKind);

    // 9. What the next page needs, the texts and the carried units.
    c.XML_Write_ApplicationUnitWStr("SenderServiceName", kName);
    c.XML_Write_ApplicationUnitWStr("CylinderType", kind);
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", answer.XML_Read_ApplicationUnitWStr("DVTreeNodeID"));
    if (fitted) {
      c.XML_Write_ApplicationUnitWStr("DVCylPartNo", part + (postfix.empty() ? "" : ";" + postfix) +
                                                         (strokeText.empty() ? "" : ";" + strokeText));
      if (!designation.empty()) c.XML_Write_ApplicationUnitWStr("CylType", designation);
    }
    const std::string kindPage = answer.XML_Read_ApplicationUnitWStr("SXTSystemParameter");
    c.XML_Write_ApplicationUnitWStr("SXTSystemParameter", kindPage);
    // Why values the user gave were refused, for the page to say.
    if (const auto refused = answer.XML_Read_ApplicationDOMNode("InputError")) c.XML_Write_ApplicationXMLNode(refused);
    Translate(c, texts);
    Translate(c, FieldCheckKeys(named, caseKind));
    EchoPageFrameUnits(c, frame);
    QEL3Utils::WriteHtmlLangAttribute(this, c);
    // The drive kind's own form (the rotary drive's swivel and inertia, the
    // single-acting drive's spring) where the logic file names one.
    if (!kindPage.empty() && c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer(kindPage);
    Finish(c, answer);
  }

 private:
  // Each field names the unit of the case it holds and the key of that
  // unit's name, so that the page's own check names a refused field as the
  // services do; answers the units named.
  static std::vector<std::string_view> NameFields(TxQELApplicationConnection& c, std::string_view kind) {
    constexpr std::string_view prefix = "xQELSpinEdit_";
    std::vector<std::string_view> units;
    for (xqel::xml::Node spin : c.OutputApplicationNode().Children("xQELSpin")) {
      const std::string name = spin.Attr("Name");
      if (name.rfind(prefix, 0) != 0) continue;
      const TPageFieldName field = SysParPageFieldName(std::string_view(name).substr(prefix.size()), kind);
      if (field.unit.empty()) continue;
      spin.SetAttr("Field", std::string(field.unit));
      spin.SetAttr("Label", std::string(field.label));
      units.push_back(field.unit);
    }
    return units;
  }

  // A field whose text the logic service refused shows that text again (the
  // service echoes it in its SysPar), not the value read in its place, so
  // that the form never sends that value on.
  static void ShowRefusedTexts(TxQELApplicationConnection& c, const TxQELApplicationConnection& answer,
                               std::string_view kind) {
    const xqel::xml::Node refused = answer.XML_Read_ApplicationDOMNode("InputError");
    const xqel::xml::Node given = answer.XML_Read_ApplicationDOMNode("SysPar");
    if (!refused || !given) return;
    for (const xqel::xml::Node& m : refused.Children("Message")) {
      const std::string unit = m.Attr("Field");
      const std::string_view field = SysParPageField(unit, kind);
      const xqel::xml::Node text = given.Child(unit);
      if (field.empty() || !text) continue;
      for (xqel::xml::Node spin : c.OutputApplicationNode().Children("xQELSpin"))
        if (spin.Attr("Name") == "xQELSpinEdit_" + std::string(field))
          if (xqel::xml::Node value = spin.Child("Value")) value.SetAttr(xqel::kUnitValue, text.Attr(xqel::kUnitValue));
    }
  }

  template <class FieldOf>
  static void LinearFields(const TSysParData& s, FieldOf& field) {
    field("Pressure").value = s.Pressure_In;
    field("Friction").value = s.Friction_In;
    field("Mass").value = s.MassLoad_In;
    field("Thrust").value = s.Thrust_In;
    field("Angle").value = s.Angle;
    field("Time").value = s.Time_In;
    field("TubeLength1").value = s.TubeLength1;
    field("TubeLength2").value = s.TubeLength2;
  }
};

}  // namespace

void DVWebSysParameter_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVWebSysParameterService>(kName, request, answer);
}
