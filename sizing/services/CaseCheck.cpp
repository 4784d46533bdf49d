#include "sizing/services/CaseCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuDouble.h"
#include "sizing/engines/SimuSingle.h"
#include "sizing/services/SizingCase.h"
#include "support/PhysicalUnits.h"

namespace xqel::sizing {

namespace {

using xqel::xml::Node;
using DimvaloFunc::kLinearDrives;
using DimvaloFunc::kRotaryDrives;

constexpr double kDegrees = 180.0 / std::numbers::pi;

// How a field is named and shown on the pages, and the field of the
// system-parameter page that holds it; the ranges themselves are the
// engines' (SysParLimits). A rotary drive's force units are torques, its
// stroke is the swivel between its angles.
struct TFieldText {
  const char* name;
  unsigned kinds;
  const char* label;
  double scale;  // from the SI value to the shown one
  const char* unit;
  const char* pageField;  // empty: not on the system-parameter page's form
};
constexpr TFieldText kFieldTexts[] = {
    {"Time_In", ~0u, "~InputFieldTime_In", 1, "s", "Time"},
    {"Stroke_In", kLinearDrives, "~InputFieldStroke_In", 1000, "mm", "Stroke"},
    {"Stroke_In", kRotaryDrives, "~InputFieldSwivel", kDegrees, "°", ""},
    {"Pressure_In", ~0u, "~InputFieldPressure_In", 1e-5, "bar", "Pressure"},
    {"MassLoad_In", ~0u, "~InputFieldMassLoad_In", 1, "kg", "Mass"},
    {"Friction_In", kLinearDrives, "~InputFieldFriction_In", 1, "N", "Friction"},
    {"Friction_In", kRotaryDrives, "~InputFieldFrictionTorque", 1, "N·m", "FrictionRot"},
    {"Thrust_In", kLinearDrives, "~InputFieldThrust_In", 1, "N", "Thrust"},
    {"Thrust_In", kRotaryDrives, "~InputFieldTorque", 1, "N·m", "ForceRot"},
    {"TubeLength1", ~0u, "~InputFieldTubeLength1", 1, "m", "TubeLength1"},
    {"TubeLength2", ~0u, "~InputFieldTubeLength2", 1, "m", "TubeLength2"},
    {"Angle", ~0u, "~InputFieldAngle", kDegrees, "°", "Angle"},
    {"StartAngle", ~0u, "~InputFieldStartAngle", kDegrees, "°", "StartAngle"},
    {"EndAngle", ~0u, "~InputFieldEndAngle", kDegrees, "°", "EndAngle"},
    {"MassAngle", ~0u, "~InputFieldMassAngle", kDegrees, "°", "MassAngle"},
    {"RadialAngle", ~0u, "~InputFieldRadialAngle", kDegrees, "°", "RadialAngle"},
    {"JMassLoad_In", ~0u, "~InputFieldJMassLoad_In", 1, "kg·m²", "JMass"},
    {"JMassLoad_Ex", ~0u, "~InputFieldJMassLoad_Ex", 1, "kg·m²", "JMassEx"},
    {"Distance", ~0u, "~InputFieldDistance", 1000, "mm", "Distance"},
    // The guide's loads travel in SysPar whichever page sent the case.
    {"Force3_X", ~0u, "~InputFieldForce3_X", 1, "N", ""},
    {"Force3_Y", ~0u, "~InputFieldForce3_Y", 1, "N", ""},
    {"Force3_Z", ~0u, "~InputFieldForce3_Z", 1, "N", ""},
    {"Mass_LX", ~0u, "~InputFieldMass_LX", 1000, "mm", ""},
    {"Mass_LY", ~0u, "~InputFieldMass_LY", 1000, "mm", ""},
    {"Mass_LZ", ~0u, "~InputFieldMass_LZ", 1000, "mm", ""},
    {"Force3_LX", ~0u, "~InputFieldForce3_LX", 1, "m", ""},
    {"Force3_LY", ~0u, "~InputFieldForce3_LY", 1, "m", ""},
    {"Force3_LZ", ~0u, "~InputFieldForce3_LZ", 1, "m", ""},
    {"Direction", ~0u, "~InputFieldDirection", 1, "", ""},
    {"Bidirectional", ~0u, "~InputFieldBidirectional", 1, "", ""},
    {"FCValveSetting", ~0u, "~InputFieldFCValveSetting", 1, "", ""},
};

// The part numbers of a case with their names and their sizing tables.
struct TPartField {
  const char* name;
  std::string TSelectedComponents::*value;
  const char* label;
};
constexpr TPartField kPartFields[] = {
    {"CylPartNo", &TSelectedComponents::CylPartNo, "~InputFieldCylPartNo"},
    {"ValvePartNo", &TSelectedComponents::ValvePartNo, "~InputFieldValvePartNo"},
    {"FlowValvePartNo", &TSelectedComponents::FlowValvePartNo, "~InputFieldFlowValvePartNo"},
    {"SilencerPartNo", &TSelectedComponents::SilencerPartNo, "~InputFieldSilencerPartNo"},
    {"AbsorberPartNo", &TSelectedComponents::AbsorberPartNo, "~InputFieldAbsorberPartNo"},
    {"Tube1PartNo", &TSelectedComponents::Tube1PartNo, "~InputFieldTube1PartNo"},
    {"Tube1FittingL", &TSelectedComponents::Tube1FittingL, "~InputFieldTube1FittingL"},
    {"Tube1FittingR", &TSelectedComponents::Tube1FittingR, "~InputFieldTube1FittingR"},
    {"Tube2PartNo", &TSelectedComponents::Tube2PartNo, "~InputFieldTube2PartNo"},
    {"Tube2FittingL", &TSelectedComponents::Tube2FittingL, "~InputFieldTube2FittingL"},
    {"Tube2FittingR", &TSelectedComponents::Tube2FittingR, "~InputFieldTube2FittingR"},
};

const TFieldText& FieldText(std::string_view name, unsigned kinds) {
  for (const TFieldText& f : kFieldTexts)
    if (name == f.name && (f.kinds & kinds)) return f;
  throw std::logic_error("no text for the case field " + std::string(name));
}

const TPartField& PartField(std::string_view name) {
  for (const TPartField& f : kPartFields)
    if (name == f.name) return f;
  throw std::logic_error("no part field " + std::string(name));
}

TInputRefusal Refusal(std::string_view key, std::string_view field, std::string_view label) {
  TInputRefusal r;
  r.key = key;
  r.field = field;
  r.label = label;
  return r;
}

TInputRefusal RangeRefusal(const TFieldText& f, double low, double high) {
  TInputRefusal r = Refusal(kInputErrRange, f.name, f.label);
  r.hasRange = true;
  r.min = low * f.scale;
  r.max = high * f.scale;
  r.unit = f.unit;
  return r;
}

bool Refused(const TInputRefusals& out, std::string_view field) {
  for (const TInputRefusal& r : out)
    if (r.field == field) return true;
  return false;
}

// A unit where the services read the case: inside SysPar when the request
// has it, else anywhere in the request (a page form's plain units).
Node CaseUnit(const TxQELApplicationConnection& c, std::string_view name) {
  Node app = c.InputApplicationNode();
  Node sp = app ? app.Child("SysPar") : Node();
  if (sp) return sp.Child(name);
  return TCaseReader(c).Find(name);
}

// A unit of the case where the form of the scope carries it. The flow-
// control setting stands beside the case. The system-parameter page sends
// its fields and its direction; a rotary drive's direction follows its
// angles and its checkboxes read as on or off.
Node ScopedUnit(const TxQELApplicationConnection& c, std::string_view name, unsigned kinds, TCaseForm form) {
  if (form == TCaseForm::Units) return name == "FCValveSetting" ? TCaseReader(c).Find(name) : CaseUnit(c, name);
  Node app = c.InputApplicationNode();
  if (!app) return {};
  if (name == "Direction") return (kinds & kRotaryDrives) ? Node() : app.Child("RadioGroupDirection");
  if (name == "Bidirectional" || name == "FCValveSetting") return {};
  const std::string_view field = FieldText(name, kinds).pageField;
  if (!field.empty()) return app.Child("xQELSpinEdit_" + std::string(field) + "Value");
  return name == "Stroke_In" ? Node() : CaseUnit(c, name);
}

bool InScope(const TCaseScope& scope, std::string_view name) {
  return scope.units.empty() || std::find(scope.units.begin(), scope.units.end(), name) != scope.units.end();
}

void CheckNumbers(const TxQELApplicationConnection& c, std::string_view kind, const TCaseScope& scope,
                  TInputRefusals& out) {
  const unsigned kinds = DimvaloFunc::DriveKindsOf(kind);
  std::set<std::string_view> seen;
  for (const DimvaloFunc::TSysParLimit& l : DimvaloFunc::SysParLimits()) {
    if (!(l.Kinds & kinds) || !seen.insert(l.Name).second || !InScope(scope, l.Name)) continue;
    // A rotary drive's stroke is its swivel, never read.
    if ((kinds & kRotaryDrives) && std::string_view(l.Name) == "Stroke_In") continue;
    Node n = ScopedUnit(c, l.Name, kinds, scope.form);
    double v = 0;
    if (n && !xQELTryStrToExtendedS(xqel::UnitValueOf(n), v))
      out.push_back(Refusal(kInputErrNumber, l.Name, FieldText(l.Name, kinds).label));
  }
  for (const char* name : {"Direction", "Bidirectional"}) {
    if (!InScope(scope, name)) continue;
    Node n = ScopedUnit(c, name, kinds, scope.form);
    if (n && !xqel::StrToInt(xqel::Trim(xqel::UnitValueOf(n))))
      out.push_back(Refusal(kInputErrNumber, name, FieldText(name, kinds).label));
  }
  // The setting of the flow-control valve; a page without one sends it blank.
  if (InScope(scope, "FCValveSetting")) {
    Node n = ScopedUnit(c, "FCValveSetting", kinds, scope.form);
    double v = 0;
    if (n && !xqel::Trim(xqel::UnitValueOf(n)).empty() && !xQELTryStrToExtendedS(xqel::UnitValueOf(n), v))
      out.push_back(Refusal(kInputErrNumber, "FCValveSetting", FieldText("FCValveSetting", kinds).label));
  }
}

void CheckRanges(const TSysParData& s, std::string_view kind, const TxQELApplicationConnection* c,
                 const TCaseScope& scope, TInputRefusals& out) {
  const unsigned kinds = DimvaloFunc::DriveKindsOf(kind);
  const bool rotary = kinds & kRotaryDrives;
  for (const DimvaloFunc::TSysParLimit& l : DimvaloFunc::SysParLimits()) {
    if (!(l.Kinds & kinds) || Refused(out, l.Name) || !InScope(scope, l.Name)) continue;
    // The swivel of a rotary drive comes from its start and end angle.
    const bool derived = rotary && std::string_view(l.Name) == "Stroke_In";
    // A value is judged as the request gave it: one made positive to be
    // held (MakeSysParPositive) is refused below its range as above it.
    const Node given = c && !derived ? ScopedUnit(*c, l.Name, kinds, scope.form) : Node();
    double value = s.*l.Field, typed = 0;
    if (given && xQELTryStrToExtendedS(xqel::UnitValueOf(given), typed) && std::fabs(typed) == std::fabs(value))
      value = typed;
    if (l.Within(value)) continue;
    if (c && scope.onlyGiven && !derived && !given) continue;
    if (derived && (Refused(out, "StartAngle") || Refused(out, "EndAngle"))) continue;
    const TFieldText& f = FieldText(l.Name, kinds);
    TInputRefusal r = RangeRefusal(f, l.Low, l.High);
    // The stroke's upper bound is the chosen drive's (CheckDrive).
    if (std::isinf(l.High)) r.key = kInputErrAtLeast;
    out.push_back(r);
  }
}

// A shown bound: two decimals at most, so that the engines' tolerances
// (90.001°) read as the plain bound; a bound below 0.01 keeps two significant
// digits (a cycle rate of 0.00027 a second).
std::string Shown(double v) {
  double r = std::round(v * 100) / 100;
  if (r == 0 && v != 0 && std::isfinite(v)) {
    const double scale = std::pow(10.0, 1 - std::floor(std::log10(std::fabs(v))));
    r = std::round(v * scale) / scale;
  }
  std::string s = xQELExtendedToStrS(r);
  return s == "-0" ? "0" : s;
}

// The units a refusal's range is written in, by the symbols the pages show.
struct TRefusalUnit {
  const char* symbol;
  TNUMessurement unit;
};
constexpr TRefusalUnit kRefusalUnits[] = {
    {"bar", cUM_bar}, {"kg", cUM_kg},      {"m", cUM_m},           {"mm", cUM_mm},   {"N", cUM_N},
    {"N·m", cUM_Nm},  {"kg·m²", cUM_kgm2}, {"psi", cUM_psi},       {"lb", cUM_lb},   {"ft", cUM_ft},
    {"lbf", cUM_lbf}, {"ft·lbf", cUM_ftlbf}, {"lb·in²", cUM_lbin2},
};

TNUMessurement RefusalUnit(std::string_view symbol) {
  for (const TRefusalUnit& u : kRefusalUnits)
    if (symbol == u.symbol) return u.unit;
  return cUM_NoUnit;
}

const char* RefusalSymbol(TNUMessurement unit) {
  for (const TRefusalUnit& u : kRefusalUnits)
    if (unit == u.unit) return u.symbol;
  return nullptr;
}

// Six significant digits, as the pages show a number in the user's unit.
double SixDigits(double v) {
  if (v == 0 || !std::isfinite(v)) return v;
  const int digits = 5 - static_cast<int>(std::floor(std::log10(std::fabs(v))));
  const double scale = std::pow(10.0, std::abs(digits));
  return digits >= 0 ? std::round(v * scale) / scale : std::round(v / scale) * scale;
}

// The unit a page shows the case's unit in for US units: that of its field
// on the page, else the preferred US unit of the dimension; a length in mm
// stays in mm (the stroke beside the main page's fields) unless it was typed
// in a field of the system-parameter page, which shows it in ft.
TNUMessurement UsUnitOnPage(const Node& app, const std::string& field, TNUMessurement from, bool sysParForm) {
  if (!field.empty())
    for (const Node& spin : app.Children("xQELSpin")) {
      if (spin.Attr("Field") != field) continue;
      const Node chosen = spin.Child("Unit"), us = spin.Child("PreferredUSUnit");
      const int unit = xqel::StrToIntDef(chosen ? chosen.Attr(xqel::kUnitValue) : "", cUM_NoUnit);
      if (unit >= 0 && unit < cUM_NoUnit) return static_cast<TNUMessurement>(unit);
      const int preferred = xqel::StrToIntDef(us ? us.Attr(xqel::kUnitValue) : "", cUM_NoUnit);
      if (preferred >= 0 && preferred < cUM_NoUnit) return static_cast<TNUMessurement>(preferred);
    }
  if (from == cUM_mm && !sysParForm) return from;
  return kPreferredUnits[GetUnitRecord(from).Dimension].US;
}

}  // namespace

void ShowRefusalsInUsUnits(TxQELApplicationConnection& c) {
  Node app = c.OutputApplicationNode();
  if (!app) return;
  const bool sysParForm = c.XML_Read_ApplicationUnitWStr("SenderServiceName") == "DVWebSysParameter";
  for (const Node& refused : app.Children("InputError"))
    for (Node m : refused.Children("Message")) {
      const TNUMessurement from = RefusalUnit(m.Attr("Unit"));
      if (from == cUM_NoUnit || !m.HasAttr("Min")) continue;
      const TNUMessurement to = UsUnitOnPage(app, m.Attr("Field"), from, sysParForm);
      const char* symbol = RefusalSymbol(to);
      if (to == from || !symbol) continue;
      const double factor = GetUnitRecord(to).Factor;
      for (const char* bound : {"Min", "Max"}) {
        double v = 0;
        if (m.HasAttr(bound) && xQELTryStrToExtendedS(m.Attr(bound), v))
          m.SetAttr(bound, xQELExtendedToStrS(SixDigits(ConvertToSI(from, v) / factor)));
      }
      m.SetAttr("Unit", symbol);
    }
}

std::string_view SysParPageField(std::string_view unit, std::string_view kind) {
  const unsigned kinds = DimvaloFunc::DriveKindsOf(kind);
  for (const TFieldText& f : kFieldTexts)
    if (unit == f.name && (f.kinds & kinds)) return f.pageField;
  return {};
}

TPageFieldName SysParPageFieldName(std::string_view pageField, std::string_view kind) {
  const unsigned kinds = DimvaloFunc::DriveKindsOf(kind);
  for (const TFieldText& f : kFieldTexts)
    if (!pageField.empty() && pageField == f.pageField && (f.kinds & kinds)) return {f.name, f.label};
  return {};
}

std::string FieldCheckKeys(const std::vector<std::string_view>& units, std::string_view kind) {
  const unsigned kinds = DimvaloFunc::DriveKindsOf(kind);
  std::string keys = std::string("DIMVALO;") + kInputErrNumber + ";" + kInputErrRange + ";";
  for (std::string_view unit : units) keys += std::string(FieldText(unit, kinds).label) + ";";
  return keys;
}

void CheckAbsorberCount(std::string_view text, std::string_view unit, TInputRefusals& out) {
  double n = 0;
  const bool number = xQELTryStrToExtendedS(xqel::Trim(text), n);
  if (number && n == std::floor(n) && n >= 1 && n <= 2) return;
  TInputRefusal r = Refusal(number ? kInputErrRange : kInputErrNumber, unit, "~InputFieldAbsorberCount");
  r.hasRange = true;
  r.min = 1;
  r.max = 2;
  out.push_back(r);
}

void CheckStrokeWithin(double strokeM, double longestMm, TInputRefusals& out) {
  // The selections take a drive whose longest stroke reaches 99.9 % of the wanted one.
  if (!(longestMm > 0) || Refused(out, "Stroke_In") || strokeM * 1000 * 0.999 <= longestMm) return;
  out.push_back(RangeRefusal(FieldText("Stroke_In", kLinearDrives), 0.001, longestMm / 1000));
}

void CheckPressureWithin(double pressure, double pressureMaxBar, std::string_view kind, TInputRefusals& out) {
  // The selections list a drive only up to its stored pressure.
  if (!(pressureMaxBar > 0)) return;
  const unsigned kinds = DimvaloFunc::DriveKindsOf(kind);
  const TFieldText& f = FieldText("Pressure_In", kinds);
  // A pressure refused for the range of every drive names this drive's.
  for (TInputRefusal& r : out)
    if (r.field == "Pressure_In" && r.hasRange && r.max > pressureMaxBar * 1e5 * f.scale)
      r.max = pressureMaxBar * 1e5 * f.scale;
  if (Refused(out, "Pressure_In") || pressure <= pressureMaxBar * 1e5) return;
  double low = 0;
  for (const DimvaloFunc::TSysParLimit& l : DimvaloFunc::SysParLimits())
    if (std::string_view(l.Name) == "Pressure_In" && (l.Kinds & kinds)) low = l.Low;
  out.push_back(RangeRefusal(f, low, pressureMaxBar * 1e5));
}

bool DriveDataRunnable(const TCylDat& drive, const TSysParData& s) {
  const auto square = [](double d) { return d * d; };
  switch (drive.ActionKind) {
    case 1: {
      // A rotary drive: the vane's area on its lever; with adjustable
      // cushioning the spigot's area, the ring around it and its throttle.
      if (!(drive.AreaEff > 0) || !(drive.Radius > 0)) return false;
      if (drive.CushionKind != 0) return true;
      const double spigotMm2 = std::numbers::pi / 4 * square(drive.CushDia * 1000);
      return drive.CushCValue > 0 && spigotMm2 > 0 && spigotMm2 < drive.AreaEff;
    }
    case 2:
    case 3:
      // A single-acting cylinder: its one chamber, beside the rod where it
      // takes its air there.
      return drive.Dz > 0 && (!TSimuSingle::RodSideChamber(drive, s) || drive.Ds < drive.Dz);
    default:
      break;
  }
  // A double-acting cylinder: pistons, both chambers (the ring beside the
  // rod too); with a cushioning spigot its area and the ring around it, the
  // spigot narrower than the bore (than the ring beside the rod where both
  // chambers are that ring); adjustable cushioning its throttle, self-
  // adjusting a conductance above 0 from its curve where it starts.
  if (!(drive.PistonNum > 0) || !(drive.Dz > 0) || !(drive.Ds < drive.Dz)) return false;
  const double full = drive.SClassS2 != 0 ? square(drive.Dz) - square(drive.Ds) : square(drive.Dz);
  if (drive.CushionKind == 0 && !(drive.CushCValue > 0)) return false;
  if ((drive.CushionKind == 0 || drive.CushionKind == 3) && !(drive.CushDia > 0 && square(drive.CushDia) < full))
    return false;
  if (drive.CushionKind != 3) return true;
  return TSimuDouble().SelfAdjustingConductance(drive, s) > 0;
}

double MovedMass(const TCylDat& drive, const TSysParData& s) {
  if (drive.ActionKind == 1) return drive.Radius > 0 ? s.JMassLoad_In / (drive.Radius * drive.Radius) + s.MassLoad_In : 0;
  return s.MassLoad_In + drive.MovingMass + (drive.VariableStroke ? s.Stroke_In * drive.MassRod : 0.0);
}

TInputRefusals EngineEndedWithout(std::string_view errorText) {
  if (errorText == ESimuStepLimit::Text) return {CaseRefusal(kSimuGaveUp)};
  if (errorText == ESimuNoMotion::Text) return {CaseRefusal(kSimuNoMotion)};
  return {};
}

void CheckDrive(TxDimvaloCompDat& loader, std::string_view partNo, const TSysParData& s, std::string_view kind,
                TInputRefusals& out) {
  const TPartField& field = PartField("CylPartNo");
  if (xqel::Trim(partNo).empty()) {
    out.push_back(Refusal(kInputErrPartMissing, field.name, field.label));
    return;
  }
  const unsigned kinds = DimvaloFunc::DriveKindsOf(kind);
  const bool rotary = kinds & kRotaryDrives;
  TCylDat drive;
  // Found whatever the stroke: the stroke is judged against the drive below.
  const bool found = rotary ? loader.LoadRotaryDrive(DimvaloFunc::ExtractField(partNo, 0, ';'), drive)
                            : loader.LoadCylinder(partNo, drive, 0);
  if (!found) {
    TInputRefusal r = Refusal(kInputErrPart, field.name, field.label);
    r.partNo = partNo;
    out.push_back(r);
    return;
  }
  // The engines divide by the drive's areas and conductances; a drive
  // without them would run into the engine's bounds or never end.
  if (!DriveDataRunnable(drive, s)) {
    TInputRefusal r = Refusal(kInputErrDriveData, field.name, field.label);
    r.partNo = partNo;
    out.push_back(r);
  } else if (!(MovedMass(drive, s) > 0)) {
    // The engines divide by the moved mass: a drive with nothing to move
    // (a rotary drive's engine counts only its load) is asked for a load.
    const char* load = rotary ? "JMassLoad_In" : "MassLoad_In";
    if (!Refused(out, load)) out.push_back(Refusal(kInputErrNoMass, load, FieldText(load, kinds).label));
  }
  CheckPressureWithin(s.Pressure_In, loader.PressureMax(partNo, rotary), kind, out);
  const double longest = loader.LongestStroke(partNo, rotary);
  if (!rotary) {
    CheckStrokeWithin(s.Stroke_In, longest, out);
  } else if (longest > 0 && !Refused(out, "Stroke_In") && !Refused(out, "StartAngle") && !Refused(out, "EndAngle") &&
             s.Stroke_In * kDegrees * 0.999 > longest) {
    out.push_back(RangeRefusal(FieldText("Stroke_In", kRotaryDrives), 0.001, longest / kDegrees));
  }
}

void CheckParts(TxDimvaloCompDat& loader, const TSelectedComponents& parts, TInputRefusals& out) {
  for (const TPartField& f : kPartFields) {
    const std::string& no = parts.*f.value;
    if (f.value == &TSelectedComponents::CylPartNo || xqel::Trim(no).empty()) continue;
    bool found = false;
    const std::string_view name = f.name;
    if (name == "ValvePartNo") {
      TValve v;
      found = loader.LoadValve(no, v);
    } else if (name == "FlowValvePartNo") {
      TDrossel d;
      found = loader.LoadFlowControlValve(no, d);
      // Its largest conductance is the air it lets through open and what
      // its settings are taken of: without one no setting lets air through.
      if (found && !(d.CMax > 0)) {
        TInputRefusal r = Refusal(kInputErrFlowData, f.name, f.label);
        r.partNo = no;
        out.push_back(r);
        continue;
      }
    } else if (name == "SilencerPartNo") {
      TSilencer v;
      found = loader.LoadSilencer(no, v);
    } else if (name == "AbsorberPartNo") {
      TShockAbsorber a;
      found = loader.LoadShockAbsorber(no, a);
    } else if (name == "Tube1PartNo" || name == "Tube2PartNo") {
      TTube t;
      found = loader.LoadTube(no, t);
    } else {
      TFitting t;
      found = loader.LoadFitting(no, t);
    }
    if (!found) {
      TInputRefusal r = Refusal(kInputErrPart, f.name, f.label);
      r.partNo = no;
      out.push_back(r);
    }
  }
}

void CheckPartsForRun(const TSelectedComponents& parts, TInputRefusals& out) {
  // Without them the line passes no air, and no run can come to its end.
  for (const char* name : {"ValvePartNo", "Tube1PartNo", "Tube2PartNo"}) {
    const TPartField& f = PartField(name);
    if (xqel::Trim(parts.*f.value).empty() && !Refused(out, name))
      out.push_back(Refusal(kInputErrPartMissing, f.name, f.label));
  }
}

void CheckThrottleSetting(TxQELService& service, std::string_view flowValvePartNo, double setting,
                          TInputRefusals& out) {
  if (xqel::Trim(flowValvePartNo).empty() || Refused(out, "FlowValvePartNo")) return;
  std::string turnMaxText;
  service.SendXMLTo_Result("DVLGetTurns", nullptr, "CylTurnMax", turnMaxText,
                           {{"FlowValvePartNo", std::string(flowValvePartNo)},
                            {"FCADJCValue", "0"},
                            {"FCValveSetting", "0"}});
  const TThrottleRange range = ThrottleSettingRange(xQELStrToExtendedS(turnMaxText, -1));
  if (setting >= range.low && setting <= range.high) return;
  TInputRefusal r = Refusal(kInputErrRange, "FCValveSetting", FieldText("FCValveSetting", ~0u).label);
  r.hasRange = true;
  r.min = range.low;
  r.max = range.high;
  r.unit = range.turns ? "~turns" : "%";
  out.push_back(r);
}

double ThrottleConductance(TxQELService& service, std::string_view partNo, double setting, double cMax) {
  std::string cText;
  service.SendXMLTo_Result("DVLGetTurns", nullptr, "FCValveCValue", cText,
                           {{"FlowValvePartNo", std::string(partNo)}, {"FCADJCValue", "0"},
                            {"FCValveSetting", xQELExtendedToStrS(setting)}});
  if (cText != "0") return xQELStrToExtendedS(cText, 0) * 1e-8;
  return setting / 100 * cMax;
}

TThrottleRange ThrottleSettingRange(double turnMax) {
  // A characteristic that ends below the first step still has its last turn.
  if (turnMax > 0 && std::isfinite(turnMax)) return {std::min(0.1, turnMax), turnMax, true};
  return {};
}

TInputRefusals CaseRefusals(const TxQELApplicationConnection& c, const TSysParData& s, std::string_view kind,
                            const TCaseScope& scope) {
  TInputRefusals out;
  CheckNumbers(c, kind, scope, out);
  CheckRanges(s, kind, &c, scope, out);
  return out;
}

void EchoRefusedTexts(TxQELApplicationConnection& c, const TInputRefusals& refusals, std::string_view kind,
                      TCaseForm form) {
  Node answer = c.OutputApplicationNode();
  const std::vector<Node> echoes = answer.Children("SysPar");
  const unsigned kinds = DimvaloFunc::DriveKindsOf(kind);
  for (const TInputRefusal& r : refusals) {
    // A refused number comes back as it was typed: not as the value read in
    // its place, nor made positive or rewritten as a Number text.
    if (r.field.empty() || (r.key != kInputErrNumber && r.key != kInputErrRange && r.key != kInputErrAtLeast)) continue;
    Node echoed = echoes.empty() ? Node() : echoes.back().Child(r.field);
    // A unit beside SysPar (the flow-control setting): its last echo.
    if (!echoed)
      if (const std::vector<Node> beside = answer.Children(r.field); !beside.empty()) echoed = beside.back();
    Node given = ScopedUnit(c, r.field, kinds, form);
    if (echoed && given) echoed.SetAttr(xqel::kUnitValue, xqel::UnitValueOf(given));
  }
}

bool CheckSimulationCase(TxQELApplicationConnection& c, std::string_view callerName, TSysParData& s,
                         std::string_view kind) {
  const bool inRange = CleanAndCheck(callerName, s, kind);
  const TInputRefusals refused = CaseRefusals(c, s, kind, TCaseScope{});
  if (inRange && refused.empty()) return true;
  WriteRangeError(c);
  WriteInputErrors(c, refused);
  return false;
}

TInputRefusals RunRefusals(TxQELService& service, TxDimvaloCompDat& loader, const TSelectedComponents& parts,
                           const TSysParData& s, double setting, std::string_view kind) {
  TInputRefusals out;
  CheckDrive(loader, parts.CylPartNo, s, kind, out);
  CheckParts(loader, parts, out);
  CheckPartsForRun(parts, out);
  CheckThrottleSetting(service, parts.FlowValvePartNo, setting, out);
  return out;
}

void WriteInputErrors(TxQELApplicationConnection& c, const TInputRefusals& refusals) {
  if (refusals.empty()) return;
  c.XML_Write_ApplicationTagStart("InputError", true);
  for (const TInputRefusal& r : refusals) {
    c.XML_Write_ApplicationTagStart("Message", true);
    c.XML_Write_ApplicationAttribute(xqel::kUnitValue, r.key);
    if (!r.field.empty()) c.XML_Write_ApplicationAttribute("Field", r.field);
    if (!r.label.empty()) c.XML_Write_ApplicationAttribute("Label", r.label);
    if (r.hasRange) {
      c.XML_Write_ApplicationAttribute("Min", Shown(r.min));
      if (std::isfinite(r.max)) c.XML_Write_ApplicationAttribute("Max", Shown(r.max));
      c.XML_Write_ApplicationAttribute("Unit", r.unit);
    }
    if (!r.partNo.empty()) c.XML_Write_ApplicationAttribute("PartNo", r.partNo);
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
}

std::string InputErrorKeys(const TInputRefusals& refusals) {
  if (refusals.empty()) return {};
  std::string keys = "DIMVALO;";
  std::set<std::string> listed;
  auto add = [&](const std::string& key) {
    if (!key.empty() && key[0] == '~' && listed.insert(key).second) keys += key + ";";
  };
  for (const TInputRefusal& r : refusals) {
    add(r.key);
    add(r.label);
    add(r.unit);
  }
  return keys;
}

std::string InputErrorKeys(const xqel::xml::Node& inputError) {
  TInputRefusals refusals;
  if (inputError)
    for (const Node& m : inputError.Children("Message")) {
      TInputRefusal r = Refusal(m.Attr(xqel::kUnitValue), m.Attr("Field"), m.Attr("Label"));
      r.unit = m.Attr("Unit");
      refusals.push_back(r);
    }
  return InputErrorKeys(refusals);
}

std::string WithInputErrorKeys(std::string_view list, const TInputRefusals& refusals) {
  std::string out(list);
  if (refusals.empty()) return out;
  if (!out.empty() && out.back() != ';') out += ';';
  return out + InputErrorKeys(refusals);
}

TInputRefusal CaseRefusal(std::string_view key) { return Refusal(key, {}, {}); }

double RotaryImpactRadius(double pageRadius, double stopRadius) {
  return pageRadius > 0 ? pageRadius : std::max(stopRadius, 0.0);
}

double AbsorberStopAngle(double absorberStroke, double impactRadius) {
  return impactRadius > 0 ? absorberStroke / impactRadius : 0;
}

double AbsorberStrokeLimitMm(double stroke, bool rotary, double impactRadius) {
  return rotary ? stroke * impactRadius * 500 : stroke * 500;
}

void CheckAbsorberWithinSwivel(const std::string& absorberPartNo, double stopAngle, double swivel,
                               TInputRefusals& out) {
  if (absorberPartNo.empty() || stopAngle < swivel) return;
  TInputRefusal r = Refusal(kInputErrAbsorberSwivel, "AbsorberPartNo", "~InputFieldAbsorberPartNo");
  r.partNo = absorberPartNo;
  out.push_back(r);
}

}  // namespace xqel::sizing
