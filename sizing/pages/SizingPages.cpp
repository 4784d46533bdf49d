// The nine thin sizing pages: each forwards its whole request to one logic
// service and dresses the answer for its template.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Text.h"
#include "framework/Xml.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/pages/PageFrame.h"
#include "sizing/pages/Pages.h"
#include "sizing/services/CaseCheck.h"
#include "support/Translation.h"

namespace {

using namespace xqel::sizing;

// A number unit inside an element of the logic service's answer.
double AnswerNumberIn(const TxQELApplicationConnection& answer, std::string_view element, std::string_view unit,
                      double def) {
  // A missing node gives def. An existing one is read from its Value attribute and from its text
  // only when it has no such attribute, so an attribute that is present but empty still wins over
  // the text.
  xqel::xml::Node n = answer.XML_Read_ApplicationDOMNode(std::string(element) + "/" + std::string(unit));
  if (!n) return def;
  return xQELStrToExtendedS(n.HasAttr("Value") ? n.Attr("Value") : n.Text(), def);
}

// Both steps write into the same page connection, so the order decides whether the translated
// texts or the answer's units are written last.
enum class TOrder { TranslateThenCopy, CopyThenTranslate };

// The chosen drive's stored pressure maximum (Pa), 0 when none is known: the
// pages take no more for it, as the services and the selections do not.
double DrivePressureMax(const TxQELApplicationConnection& c, const TxQELApplicationConnection& answer) {
  // The part number comes from the answer and not from the request, so the limit belongs to the
  // drive the logic service returned. A blank number ends here with 0, before a loader is built.
  const std::string partNo = answer.XML_Read_Text("SelectedComponents/CylPartNo/@Value");
  if (xqel::Trim(partNo).empty()) return 0;
  // The answer's kind goes first; the kind in the page's own connection is used only when the
  // answer names none.
  std::string kind = answer.XML_Read_ApplicationUnitWStr("CylinderType");
  if (kind.empty()) kind = c.XML_Read_ApplicationUnitWStr("WebCylinderType");
  TxDimvaloCompDat loader(c);
  // The factor turns the stored bar into Pa: 8 becomes 800000. The mask leaves only the rotary
  // bits of the kind, and zero for a kind that has none.
  return loader.PressureMax(partNo, DimvaloFunc::DriveKindsOf(kind) & DimvaloFunc::kRotaryDrives) * 1e5;
}

// The numbers the main page's form lets the user change; its own check names
// them as the services do, in the texts the page translates for it.
const std::vector<std::string_view> kMainPageUnits = {"Pressure_In", "MassLoad_In", "TubeLength1", "TubeLength2"};

// The pages without fields of their own.
struct TPlainPage {
  // Used twice: it names the data module, and with it the settings file, and it is sent to the
  // page as SenderServiceName.
  const char* Name;
  const char* Template;  // empty: the page names none
  const char* Logic;
  TOrder Order;
  bool LangAttribute;
  bool MainPageFields = false;  // the main page's form with its number fields
};

// Each plain page becomes a type of its own, bound to its table entry at compile time. A reference
// parameter needs an object with static storage, which the constants at namespace scope below are;
// a local entry would not compile.
template <const TPlainPage& P>
class TPlainPageService : public TSizingPageService {
 public:
  // With an empty template the data module sets no service type and no template, and Finish,
  // called here without a template unit, falls back to the page's name followed by \xQEL.sxt.
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingPageDataModule>(P.Name, P.Template);
  }
  // The frame units are read first and written back after the copy, so the request's values are
  // written last, whatever the answer carries under these names.
  void Execute(TxQELApplicationConnection& c) override {
    const TPageFrameUnits units = ReadPageFrameUnits(c);
    TxQELApplicationConnection answer(&c);
    WriteTitle(c);
    // After a failed forward the list is empty and Translate does nothing with it. The remaining
    // steps still run, and Finish puts the kept error into the page.
    const std::string list = Forward(c, P.Logic, answer);
    if (P.Order == TOrder::TranslateThenCopy) Translate(c, list);
    CopyAnswer(c, answer);
    if (P.Order == TOrder::CopyThenTranslate) Translate(c, list);
    if (P.MainPageFields) {
      // Requested apart from the logic service's list, so the form has its texts for refused
      // numbers even when that list is empty.
      Translate(c, FieldCheckKeys(kMainPageUnits, "Double"));
      // The result page shows the case in the user's units, as the main page
      // does, and checks its pressure against the drive's own maximum.
      WriteSpinEditSIUnit(c, SIUnitsOrUnreadable());
      // The limit is written in Pa, so a stored 10 bar arrives as 1000000. For an unknown maximum
      // the unit is left out, and the page must not take its absence for a limit of zero.
      if (const double pMax = DrivePressureMax(c, answer); pMax > 0)
        c.XML_Write_ApplicationUnitWStr("DrivePressureMax", xQELExtendedToStrS(pMax));
    }
    // Written after the copy, so that this page's name comes after any sender name the answer
    // brought along.
    c.XML_Write_ApplicationUnitWStr("SenderServiceName", P.Name);
    EchoPageFrameUnits(c, units);
    if (P.LangAttribute) QEL3Utils::WriteHtmlLangAttribute(this, c);
    Finish(c, answer);
  }
};

constexpr TPlainPage kFCValve{"DVWebFCValve", "", "DVLFCValve", TOrder::TranslateThenCopy, false};
// The one plain page with a template of its own, which Finish takes ahead of its fallback name.
constexpr TPlainPage kFitting{"DVWebFitting", "DVWebFitting\\xQEL.sxt", "DVLFitting", TOrder::CopyThenTranslate,
                              false};
// Forwards to the same logic service as the main page. The last flag switches on the form's check
// texts, the unit switch and the drive's pressure limit in Execute.
constexpr TPlainPage kSimulation{"DVWebSimulation", "", "DVLMainControl", TOrder::TranslateThenCopy, true, true};
constexpr TPlainPage kTube{"DVWebTube", "", "DVLTube", TOrder::CopyThenTranslate, false};
constexpr TPlainPage kValveSelection{"DVWebValveSelection", "", "DVLValve", TOrder::TranslateThenCopy, false};

// ---- DVWebAbsorber: cycle rate and count fields between copy and translation.

constexpr TSizingFieldSpec kTimesPerHour{"TimesPerHour", cNU_frequency, cUM_1_h, cUM_1_h, cUM_1_h,
                                         0.00027,        6,             0.16666666666688, stSpinEdit};
// With cUM_NoUnit as the shown unit MakeSizingField selects no unit itself. The range admits 1 to
// 2 pieces.
constexpr TSizingFieldSpec kCount{"Count", cNU_pieces, cUM_Stk, cUM_Stk, cUM_NoUnit, 1, 2, 1, stSpinEdit};

// Follows the plain pages' sequence with two number fields added. Their values come from the
// answer, so they can be written only after Forward.
class TDVWebAbsorberService : public TSizingPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingPageDataModule>("DVWebAbsorber", "DVWebAbsorber\\xQEL.sxt");
  }
  void Execute(TxQELApplicationConnection& c) override {
    const TPageFrameUnits units = ReadPageFrameUnits(c);
    TxQELApplicationConnection answer(&c);
    WriteTitle(c);
    const std::string list = Forward(c, "DVLAbsorber", answer);
    CopyAnswer(c, answer);
    // Unlike the plain pages, this one does not catch the EConvertError for a profile value that
    // is no integer: it has fields whose unit system must be known, so the exception leaves
    // Execute.
    const bool si = UseSIUnits();
    WriteSpinEditSIUnit(c, si);
    TxQELSpinEditI times = MakeSizingField(kTimesPerHour), count = MakeSizingField(kCount);
    // The answer's number replaces the preset of the field's spec; the default given here counts
    // when the answer has no such number.
    times.value = AnswerNumberIn(answer, "PageDisplayControl", "TimesPerHourValue", 0.16666667);
    count.value = AnswerNumberIn(answer, "PageDisplayControl", "CountValue", 1);
    // The unit system has to be set before WriteSpinXML, which writes the field as it stands at
    // that moment.
    for (TxQELSpinEditI* f : {&times, &count}) {
      f->SIUnits = si;
      f->WriteSpinXML(c);
    }
    Translate(c, list);
    c.XML_Write_ApplicationUnitWStr("SenderServiceName", "DVWebAbsorber");
    EchoPageFrameUnits(c, units);
    Finish(c, answer);
  }
};

// ---- DVWebCylConfig: a fixed translation list, no sender, no environment.

constexpr char kCylConfigTexts[] =
    "DIMVALO;~GridThread;~GridHub;~PSaCylinder;VACUUM;~Confirm;~Cancel;PROGRAM;~Details;~GridTeileNr;~GridTyp;"
    "~Hinweis;~OK;";

// Translates a list fixed in the code, and shows a refused stroke with its reasons.
class TDVWebCylConfigService : public TSizingPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingPageDataModule>("DVWebCylConfig", "");
  }
  void Execute(TxQELApplicationConnection& c) override {
    const TPageFrameUnits units = ReadPageFrameUnits(c);
    TxQELApplicationConnection answer(&c);
    WriteTitle(c);
    // The returned list is dropped on purpose of the fixed one below. The call is still needed for
    // the answer, and for the failure that it keeps for Finish.
    Forward(c, "DVLCylConfig", answer);
    Translate(c, kCylConfigTexts);
    // A stroke the variants cannot be made for: the texts of why.
    if (const auto refused = answer.XML_Read_ApplicationDOMNode("InputError")) Translate(c, InputErrorKeys(refused));
    CopyAnswer(c, answer);
    // The false keeps Environment from being written back; only the message box and full screen
    // ids are echoed.
    EchoPageFrameUnits(c, units, false);
    Finish(c, answer);
  }
};

// ---- DVWebCylSelection: the torque at 6 bar as a fixed display.

constexpr TSizingFieldSpec kMassAt6Bar{"M_6BAR", cNU_torque, cUM_Nm, cUM_ftlbf, cUM_Nm, 0, 0, 0, stSpinPanel};

// Shows one number that the user cannot change, and lets the answer choose the template, since the
// data module names none.
class TDVWebCylSelectionService : public TSizingPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingPageDataModule>("DVWebCylSelection", "");
  }
  void Execute(TxQELApplicationConnection& c) override {
    const TPageFrameUnits units = ReadPageFrameUnits(c);
    TxQELApplicationConnection answer(&c);
    WriteTitle(c);
    const std::string list = Forward(c, "DVLCylinder", answer);
    Translate(c, list);
    CopyAnswer(c, answer);
    c.XML_Write_ApplicationUnitWStr("SenderServiceName", "DVWebCylSelection");
    // The frame units are written singly because Environment goes before the torque field and the
    // other two after it, an order that EchoPageFrameUnits cannot give.
    c.XML_Write_ApplicationUnitWStr("Environment", units.Environment);
    const bool si = UseSIUnits();
    WriteSpinEditSIUnit(c, si);
    TxQELSpinEditI torque = MakeSizingField(kMassAt6Bar);
    // The spec supplies only the units and the panel kind; the number is the answer's, or 0 when
    // it has none.
    torque.value = AnswerNumberIn(answer, "PageDisplayControl", "MassAt6Bar", 0);
    torque.SIUnits = si;
    torque.WriteSpinXML(c);
    c.XML_Write_ApplicationUnitWStr("MessageBoxId", units.MessageBoxId);
    c.XML_Write_ApplicationUnitWStr("FullScreenId", units.FullScreenId);
    QEL3Utils::WriteHtmlLangAttribute(this, c);
    // The routing service names the template of the drive kind.
    Finish(c, answer, "SXTCylinder");
  }
};

// ---- DVWebMainControl: thirteen fields around the sizing result.

enum TMainField {
  // These values index kMainFields and the vector built from it, so both lists must keep the same
  // order. kMainFieldCount has to stay last, as it sizes the table. The run from fPressure to
  // fImpactRadius is also walked as a range when the units are set.
  fPressure, fTubeLength1, fTubeLength2, fMass, fLx, fLy, fLz,
  fImpactPosition, fImpactRadius, fTheEndAngle, fImpactAngle, fDampingAngle, fEndStop, kMainFieldCount
};

// A full turn in radians, the upper bound of two angle fields until the answer's limits replace
// it.
constexpr double kTwoPi = 6.28318531;
// In the order the page writes them.
constexpr std::array<TSizingFieldSpec, kMainFieldCount> kMainFields{{
    {"Pressure", cNU_pressure, cUM_bar, cUM_psi, cUM_NoUnit, 300000, 1200000, 600000, stSpinEdit},
    {"TubeLength1", cNU_length, cUM_m, cUM_ft, cUM_NoUnit, 0.1, 20, 1, stSpinEdit},
    {"TubeLength2", cNU_length, cUM_m, cUM_ft, cUM_NoUnit, 0.1, 20, 1, stSpinEdit},
    {"Mass", cNU_mass, cUM_kg, cUM_lb, cUM_NoUnit, 0, 20000, 0, stSpinPanel},
    {"m_Lx", cNU_length, cUM_mm, cUM_ft, cUM_NoUnit, -1, 1, 0, stSpinEdit},
    {"m_Ly", cNU_length, cUM_mm, cUM_ft, cUM_NoUnit, -1, 1, 0, stSpinEdit},
    {"m_Lz", cNU_length, cUM_mm, cUM_ft, cUM_NoUnit, -1, 1, 0, stSpinEdit},
    {"ImpactPosition", cNU_length, cUM_mm, cUM_ft, cUM_NoUnit, 0, 5000, 0, stSpinEdit},
    {"ImpactRadius", cNU_length, cUM_mm, cUM_ft, cUM_NoUnit, 0, 5000, 0, stSpinEdit},
    {"TheEndAngle", cNU_angle, cUM_deg, cUM_deg, cUM_NoUnit, 0, kTwoPi, 0, stSpinEdit},
    {"ImpactAngle", cNU_angle, cUM_deg, cUM_deg, cUM_NoUnit, 0, kTwoPi, 0, stSpinEdit},
    {"DampingAngle", cNU_angle, cUM_deg, cUM_deg, cUM_NoUnit, 0, 0, 0, stSpinPanel},
    {"EndStop", cNU_angle, cUM_deg, cUM_deg, cUM_NoUnit, 0, 0, 0, stSpinPanel},
}};

// The pressure cap of the drive family that cannot take more than 8 bar.
constexpr double kMlrPressureMax = 800000;

// The fields are built up in layers: first the specs, then the numbers entered in the request,
// then the answer's positions, angles and limits, and last the pressure caps. They are written
// only when all layers are in place.
class TDVWebMainControlService : public TSizingPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingPageDataModule>("DVWebMainControl", "DVWebMainControl\\xQEL.sxt");
  }
  void Execute(TxQELApplicationConnection& c) override {
    const TPageFrameUnits units = ReadPageFrameUnits(c);
    std::vector<TxQELSpinEditI> f;
    f.reserve(kMainFieldCount);
    // Pushing in table order is what makes a TMainField value the right index into f.
    for (const auto& spec : kMainFields) f.push_back(MakeSizingField(spec));
    // The entered system parameters come back into their fields.
    f[fPressure].value = SysPar(c, "Pressure_In", 600000);
    f[fTubeLength1].value = SysPar(c, "TubeLength1", 1);
    f[fTubeLength2].value = SysPar(c, "TubeLength2", 1);
    // The default given here replaces the spec's value, so a request without a mass shows 10 and
    // not the 0 of the table.
    f[fMass].value = SysPar(c, "MassLoad_In", 10);
    f[fLx].value = SysPar(c, "Mass_LX", 0);
    f[fLy].value = SysPar(c, "Mass_LY", 0);
    f[fLz].value = SysPar(c, "Mass_LZ", 0);

    TxQELApplicationConnection answer(&c);
    WriteTitle(c);
    const std::string list = Forward(c, "DVLMainControl", answer);
    Translate(c, list);
    Translate(c, FieldCheckKeys(kMainPageUnits, "Double"));
    // The entered numbers were taken from c before this merge, so nothing the answer carries can
    // displace them in the fields.
    CopyAnswer(c, answer);
    c.XML_Write_NewLine();
    c.XML_Write_ApplicationUnitWStr("SenderServiceName", "DVWebMainControl");
    const bool si = UseSIUnits();
    // Relies on the enum order: these nine fields have different SI and US units, while the specs
    // of the four angles name degrees for both. A field inserted into the run is covered without a
    // change here.
    for (int i = fPressure; i <= fImpactRadius; ++i) f[i].SIUnits = si;
    f[fImpactAngle].SIUnits = si;
    WriteSpinEditSIUnit(c, si);

    // Reads three units by one stem, such as ImpactRadius, ImpactRadiusMin and ImpactRadiusMax. A
    // missing unit counts as 0, so the bounds of the spec never survive this call, and an answer
    // without the three leaves 0 in a range from 0 to 0.
    auto limits = [&](TMainField field, const char* name) {
      const std::string n = name;
      f[field].value = answer.XML_Read_ApplicationUnitExtendedS(n, 0);
      f[field].ValueMin = answer.XML_Read_ApplicationUnitExtendedS(n + "Min", 0);
      f[field].ValueMax = answer.XML_Read_ApplicationUnitExtendedS(n + "Max", 0);
    };
    limits(fImpactPosition, "ImpactPosition");
    limits(fImpactRadius, "ImpactRadius");
    // Equal bounds leave nothing to choose, so the field becomes a display. This also covers
    // limits missing from the answer, and it has to come after both calls above, which set the
    // bounds compared here.
    for (TMainField field : {fImpactPosition, fImpactRadius})
      f[field].SpinType = f[field].ValueMin == f[field].ValueMax ? stSpinPanel : stSpinEdit;
    limits(fTheEndAngle, "TheEndAngle");
    limits(fImpactAngle, "ImpactAngle");
    limits(fDampingAngle, "DampingAngle");
    limits(fEndStop, "EndStop");
    // The angles are displays whatever their limits; this overrides the edit kind that the specs
    // of TheEndAngle and ImpactAngle carry.
    for (TMainField field : {fTheEndAngle, fImpactAngle, fDampingAngle, fEndStop}) f[field].SpinType = stSpinPanel;

    // The family is the part of the type before the first dash, in capitals, so a type written
    // Mlr-20 gives MLR.
    const std::string family = xqel::AsciiUpper(
        DimvaloFunc::ExtractField(answer.XML_Read_Text("SelectedComponents/CylType/@Value"), 0, '-'));
    if (family == "MLR") f[fPressure].ValueMax = kMlrPressureMax;
    // Works on the bound that the family cap may already have lowered, so the smaller limit wins:
    // with the cap at 800000, a stored 7 bar gives 700000 and a stored 10 bar leaves 800000. An
    // unknown maximum must be skipped, as its 0 would otherwise become the bound.
    if (const double pMax = DrivePressureMax(c, answer); pMax > 0)
      f[fPressure].ValueMax = std::min(f[fPressure].ValueMax, pMax);

    // Has to follow the last change to a value, bound or kind; later changes to f would not reach
    // the page.
    for (auto& field : f) field.WriteSpinXML(c);
    EchoPageFrameUnits(c, units);
    QEL3Utils::WriteHtmlLangAttribute(this, c);
    Finish(c, answer);
  }

 private:
  // Uses the answer helper on the request, whose entered numbers sit in the SysPar element in the
  // same form.
  static double SysPar(const TxQELApplicationConnection& c, std::string_view unit, double def) {
    return AnswerNumberIn(c, "SysPar", unit, def);
  }
};

}  // namespace

// The entry functions share the signature that RegisterServiceEntry takes, and each hands its
// service type to XML_Execute_System.
void DVWebAbsorber_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVWebAbsorberService>("DVWebAbsorber", request, answer);
}
void DVWebCylConfig_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVWebCylConfigService>("DVWebCylConfig", request, answer);
}
void DVWebCylSelection_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVWebCylSelectionService>("DVWebCylSelection", request, answer);
}
void DVWebFCValve_XML_Execute(const std::string& request, std::string& answer) {
  // The template argument selects the table entry. The name passed here has to stay equal to the
  // entry's Name, which the data module and the page's sender unit use.
  XML_Execute_System<TPlainPageService<kFCValve>>("DVWebFCValve", request, answer);
}
void DVWebFitting_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TPlainPageService<kFitting>>("DVWebFitting", request, answer);
}
void DVWebMainControl_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVWebMainControlService>("DVWebMainControl", request, answer);
}
void DVWebSimulation_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TPlainPageService<kSimulation>>("DVWebSimulation", request, answer);
}
void DVWebTube_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TPlainPageService<kTube>>("DVWebTube", request, answer);
}
void DVWebValveSelection_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TPlainPageService<kValveSelection>>("DVWebValveSelection", request, answer);
}
