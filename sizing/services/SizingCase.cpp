/*
 * Turns the units of a request into typed case records and writes such records back as an echo.
 * Number fields stand in tables of name, member and default: ReadSysPar loops over them to read,
 * and WriteSysPar loops over the guide and rotary ones to write. The usual path is to read, then
 * clean and check, then echo, with the verdict of the check passed on as rangeError. The rest
 * loads a tube line with its conductance, finds thread and fitting for a tube end, keeps a session
 * flag and forwards a request.
 */
#include "sizing/services/SizingCase.h"

#include <cmath>
#include <numbers>

#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloSQL.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "support/ProfileUserHelpers.h"

namespace xqel::sizing {

using xqel::xml::Node;

namespace {

// The pointer to member lets one loop read or write different fields of TSysParData through
// s.*f.field. A new row in a table therefore changes every loop over that table.
struct TNumberField {
  const char* name;
  double TSysParData::*field;
  double def;
};

// The number fields every linear case carries, with the defaults of a page request.
constexpr TNumberField kCommonFields[] = {
    {"Stroke_In", &TSysParData::Stroke_In, 0.2},     {"Thrust_In", &TSysParData::Thrust_In, 0},
    {"Angle", &TSysParData::Angle, 0},               {"Friction_In", &TSysParData::Friction_In, 0},
    {"MassLoad_In", &TSysParData::MassLoad_In, 10},  {"Pressure_In", &TSysParData::Pressure_In, 600000},
    {"TubeLength1", &TSysParData::TubeLength1, 1},   {"TubeLength2", &TSysParData::TubeLength2, 1},
    {"Time_In", &TSysParData::Time_In, 1},
};
// RadialAngle stands here and in the rotary table. WriteSysPar relies on its place here: it writes
// the guide's angle early and skips it in the loop.
constexpr TNumberField kGuideFields[] = {
    {"RadialAngle", &TSysParData::RadialAngle, 0}, {"Mass_LX", &TSysParData::Mass_LX, 0},
    {"Mass_LY", &TSysParData::Mass_LY, 0},         {"Mass_LZ", &TSysParData::Mass_LZ, 0},
    {"Force3_X", &TSysParData::Force3_X, 0},       {"Force3_Y", &TSysParData::Force3_Y, 0},
    {"Force3_Z", &TSysParData::Force3_Z, 0},       {"Force3_LX", &TSysParData::Force3_LX, 0},
    {"Force3_LY", &TSysParData::Force3_LY, 0},     {"Force3_LZ", &TSysParData::Force3_LZ, 0},
};

// A rotary drive's fields, in the order the echo writes them.
constexpr TNumberField kRotaryFields[] = {
    {"JMassLoad_In", &TSysParData::JMassLoad_In, 0.01}, {"JMassLoad_Ex", &TSysParData::JMassLoad_Ex, 0},
    {"Distance", &TSysParData::Distance, 0},            {"MassAngle", &TSysParData::MassAngle, 0},
    {"StartAngle", &TSysParData::StartAngle, 0},        {"EndAngle", &TSysParData::EndAngle, std::numbers::pi},
    {"RadialAngle", &TSysParData::RadialAngle, 0},
};

std::string NumberText(double v) { return xQELExtendedToStrS(v); }

}  // namespace

// Three outcomes: the element is found and becomes the scope; it is missing or unnamed and the
// application node serves instead; or there is no application node, and each getter falls back to
// its default. Once the element is found, a unit missing in it is not looked up at the top level.
TUnitScope::TUnitScope(const TxQELApplicationConnection& c, std::string_view element) {
  xqel::xml::Node app = c.InputApplicationNode();
  xqel::xml::Node inner = app && !element.empty() ? app.Child(element) : xqel::xml::Node();
  inside_ = static_cast<bool>(inner);
  node_ = inner ? inner : app;
}

bool TUnitScope::Has(std::string_view name) const { return node_ && node_.Child(name); }

// The default stands in only for a missing unit. A unit that is present yields its own text, even
// when that is empty.
std::string TUnitScope::Text(std::string_view name, std::string_view def) const {
  xqel::xml::Node n = node_ ? node_.Child(name) : xqel::xml::Node();
  if (!n) return std::string(def);
  return xqel::UnitValueOf(n);
}

// The default serves twice: for a missing unit, and as the parser's fallback for the text of one
// that is present. Integer and Boolean work the same way.
double TUnitScope::Number(std::string_view name, double def) const {
  return Has(name) ? xQELStrToExtendedS(Text(name), def) : def;
}

long long TUnitScope::Integer(std::string_view name, long long def) const {
  return Has(name) ? xqel::StrToIntDef(Text(name), def) : def;
}

bool TUnitScope::Boolean(std::string_view name, bool def) const {
  return Has(name) ? JStrToBool(Text(name), def) : def;
}

// Stroke, mass, time and direction take their defaults from d, the other fields from the constants
// here. These constants repeat those of kCommonFields, so a changed default has to be changed in
// both places.
void ReadLinearSysPar(const TUnitScope& sp, TSysParData& s, const TSysParDefaults& d) {
  s.Stroke_In = sp.Number("Stroke_In", d.stroke);
  s.Thrust_In = sp.Number("Thrust_In", 0);
  s.Angle = sp.Number("Angle", 0);
  s.Friction_In = sp.Number("Friction_In", 0);
  s.MassLoad_In = sp.Number("MassLoad_In", d.massLoad);
  s.Pressure_In = sp.Number("Pressure_In", 600000);
  s.TubeLength1 = sp.Number("TubeLength1", 1);
  s.TubeLength2 = sp.Number("TubeLength2", 1);
  s.Time_In = sp.Number("Time_In", d.time);
  s.Direction = static_cast<std::int32_t>(sp.Integer("Direction", d.direction));
  s.Bidirectional = static_cast<std::int32_t>(sp.Integer("Bidirectional", 0));
}

void ReadRotarySysPar(const TUnitScope& sp, TSysParData& s, const TSysParDefaults& d) {
  // This also reads a Stroke_In from the request, which the swivel angle below replaces, so the
  // call has to come first.
  ReadLinearSysPar(sp, s, d);
  s.JMassLoad_In = sp.Number("JMassLoad_In", 0.01);
  s.JMassLoad_Ex = sp.Number("JMassLoad_Ex", 0);
  s.Distance = sp.Number("Distance", 0);
  s.MassAngle = sp.Number("MassAngle", 0);
  s.StartAngle = sp.Number("StartAngle", 0);
  s.EndAngle = sp.Number("EndAngle", std::numbers::pi);
  s.RadialAngle = sp.Number("RadialAngle", 0);
  // The absolute value makes the order of the angles irrelevant: 0.5 to 2.0 and 2.0 to 0.5 both
  // give 1.5. With neither angle in the request the stroke is pi.
  s.Stroke_In = std::fabs(s.StartAngle - s.EndAngle);
  // The comparison is exact: a missing Distance reads as 0 and gives true, while 0.001 already
  // gives false.
  s.CenterOnAxis = s.Distance == 0;
}

// Only a reference to the connection is kept, so the connection must outlive the reader. The two
// sections are looked up once here and stay empty nodes when the request lacks them.
TCaseReader::TCaseReader(const TxQELApplicationConnection& c) : c_(c) {
  Node app = c.InputApplicationNode();
  if (app) {
    sysPar_ = app.Child("SysPar");
    components_ = app.Child("SelectedComponents");
  }
}

// The first hit wins, in the order top level, SysPar, SelectedComponents. A Stroke_In directly
// under the application node thus hides one inside SysPar.
Node TCaseReader::Find(std::string_view name) const {
  Node app = c_.InputApplicationNode();
  for (const Node& parent : {app, sysPar_, components_}) {
    if (!parent) continue;
    if (Node n = parent.Child(name)) return n;
  }
  return {};
}

bool TCaseReader::Has(std::string_view name) const { return static_cast<bool>(Find(name)); }

std::string TCaseReader::Text(std::string_view name, std::string_view def) const {
  Node n = Find(name);
  return n ? xqel::UnitValueOf(n) : std::string(def);
}

double TCaseReader::Number(std::string_view name, double def) const {
  Node n = Find(name);
  return n ? xQELStrToExtendedS(xqel::UnitValueOf(n), def) : def;
}

long long TCaseReader::Integer(std::string_view name, long long def) const {
  Node n = Find(name);
  return n ? xqel::StrToIntDef(xqel::UnitValueOf(n), def) : def;
}

namespace {
constexpr char kSizeLocallyVar[] = "DimvaloSizeLocally";
constexpr char kSessionVarSeparator[] = "@;@;";
}  // namespace

// Only the exact text "1" means local; any other value gives false. Name and separator must match
// those in SetSessionSizesLocally.
bool SessionSizesLocally(TxQELService& service) {
  std::string value;
  QEL3ProfileUtils::GetSessionVarValues(&service, kSizeLocallyVar, "", kSessionVarSeparator, value);
  return value == "1";
}

void SetSessionSizesLocally(TxQELService& service, bool local) {
  QEL3ProfileUtils::SetSessionVarValues(&service, kSizeLocallyVar, local ? "1" : "", kSessionVarSeparator);
}

TEngineFlags ReadEngineFlags(const TxQELFile& settings, std::string_view engineDefault) {
  TEngineFlags f;
  const std::string engine = settings.ReadSimple("xDimvaloEngine", engineDefault);
  f.remote = engine == "RemoteQuaro" || engine == "LocalQuaro";
  // Expert mode needs the remote engine: with another engine name, KvorMode "Expert" has no
  // effect.
  f.expert = f.remote && settings.ReadSimple("KvorMode") == "Expert";
  return f;
}

// Fields not read here, such as the tube lengths and Bidirectional, keep the initial values of
// TSysParData. The values are made positive but not checked for range, which is left to the
// caller.
TSysParData ReadLinearLimitsCase(const TxQELApplicationConnection& c, std::string_view callerName) {
  TSysParData s;
  s.Thrust_In = c.XML_Read_ApplicationUnitExtendedS("Thrust_In", 0);
  s.Pressure_In = c.XML_Read_ApplicationUnitExtendedS("Pressure_In", 0);
  s.MassLoad_In = c.XML_Read_ApplicationUnitExtendedS("MassLoad_In", 0);
  s.Friction_In = c.XML_Read_ApplicationUnitExtendedS("Friction_In", 0);
  s.Time_In = c.XML_Read_ApplicationUnitExtendedS("Time_In", 0);
  s.Stroke_In = c.XML_Read_ApplicationUnitExtendedS("Stroke_In", 0);
  s.Angle = c.XML_Read_ApplicationUnitExtendedS("Angle", 0);
  s.Direction = static_cast<std::int32_t>(c.XML_Read_ApplicationUnitInt("Direction", 0));
  DimvaloFunc::MakeSysParPositive(callerName, s);
  return s;
}

TSysParData ReadSysPar(const TxQELApplicationConnection& c, std::string_view kind) {
  TSysParData s;
  Node app = c.InputApplicationNode();
  // The presence of SysPar decides for the number and integer fields together. If it is there but
  // lacks Time_In, the result is the default 1, even when the top level carries a Time_In of 3.
  Node sp = app ? app.Child("SysPar") : Node();
  // Without the element the units are read wherever the request carries
  // them (a page form sends them as plain units).
  const TCaseReader anywhere(c);
  auto number = [&](const char* name, double def) {
    if (!sp) return anywhere.Number(name, def);
    Node n = sp.Child(name);
    return n ? xQELStrToExtendedS(xqel::UnitValueOf(n), def) : def;
  };
  auto integer = [&](const char* name, long long def) {
    if (!sp) return anywhere.Integer(name, def);
    Node n = sp.Child(name);
    return n ? xqel::StrToIntDef(xqel::UnitValueOf(n), def) : def;
  };
  for (const auto& f : kCommonFields) s.*f.field = number(f.name, f.def);
  s.Direction = static_cast<std::int32_t>(integer("Direction", 1));
  s.Bidirectional = static_cast<std::int32_t>(integer("Bidirectional", 0));
  if (kind == "Guide")
    for (const auto& f : kGuideFields) s.*f.field = number(f.name, f.def);
  if (kind == "Rotary") {
    for (const auto& f : kRotaryFields) s.*f.field = number(f.name, f.def);
    // Derived after the loops, because the common fields have already set Stroke_In from the
    // request or to 0.2. A rotary case ignores that value and uses the angle between start and
    // end.
    s.Stroke_In = std::fabs(s.StartAngle - s.EndAngle);
    s.CenterOnAxis = s.Distance == 0;
  }
  if (kind == "Single") {
    // A page's form (the parts list's way back) posts it at the top.
    Node push = sp ? sp.Child("Drueckend") : Node();
    // Unlike the number fields, this flag is also sought at the top level when SysPar exists but
    // does not carry it. The one inside SysPar wins.
    if (!push && app) push = app.Child("Drueckend");
    s.Drueckend = push ? JStrToBool(xqel::UnitValueOf(push), true) : true;
  }
  return s;
}

// Uses only the names and members of the table, not its defaults: a missing Pressure_In gives 0
// here, where ReadSysPar gives 600000. Bidirectional and the guide and rotary fields are not read
// and keep their initial values.
TSysParData ReadSysParFlat(const TCaseReader& r) {
  TSysParData s;
  for (const auto& f : kCommonFields) s.*f.field = r.Number(f.name, 0);
  s.Direction = static_cast<std::int32_t>(r.Integer("Direction", 0));
  return s;
}

// A part number the request does not carry becomes an empty string. The names are repeated in
// WriteSelectedComponents, so a new part has to be added in both functions.
TSelectedComponents ReadSelectedComponents(const TCaseReader& r) {
  TSelectedComponents s;
  s.CylPartNo = r.Text("CylPartNo");
  s.ValvePartNo = r.Text("ValvePartNo");
  s.FlowValvePartNo = r.Text("FlowValvePartNo");
  s.SilencerPartNo = r.Text("SilencerPartNo");
  s.AbsorberPartNo = r.Text("AbsorberPartNo");
  s.Tube1PartNo = r.Text("Tube1PartNo");
  s.Tube1FittingL = r.Text("Tube1FittingL");
  s.Tube1FittingR = r.Text("Tube1FittingR");
  s.Tube2PartNo = r.Text("Tube2PartNo");
  s.Tube2FittingL = r.Text("Tube2FittingL");
  s.Tube2FittingR = r.Text("Tube2FittingR");
  return s;
}

TCommonUnits ReadCommonUnits(const TxQELApplicationConnection& c) {
  TCommonUnits u;
  u.WithFCValve = c.XML_Read_ApplicationUnitInt("WithFCValve", 0);
  u.FCValveSetting = c.XML_Read_ApplicationUnitExtendedS("FCValveSetting", 0);
  u.QQRSetting = c.XML_Read_ApplicationUnitWStr("QQRSetting");
  u.DVTreeNodeID = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID");
  u.DVCylPartNo = c.XML_Read_ApplicationUnitWStr("DVCylPartNo");
  u.CylinderType = c.XML_Read_ApplicationUnitWStr("CylinderType");
  return u;
}

// Changes sysPar in place, and the range check sees the values already made positive. An echo
// written afterwards shows these values, not those the request sent.
bool CleanAndCheck(std::string_view callerName, TSysParData& sysPar, std::string_view kind) {
  DimvaloFunc::MakeSysParPositive(callerName, sysPar);
  return DimvaloFunc::CheckSysParRanges(sysPar, kind);
}

// The common fields are written one by one because the echo's order differs from that of
// kCommonFields. A field added to that table is read at once but echoed only when a line is added
// here.
void WriteSysPar(TxQELApplicationConnection& c, const TSysParData& s, std::string_view kind, bool rangeError) {
  const bool guide = kind == "Guide";
  c.XML_Write_ApplicationTagStart("SysPar", true);
  // The element name is empty because SysPar is already open; WriteRangeError would nest a second
  // SysPar inside it.
  if (rangeError) WriteErrorElement(c, {}, "ParameterError", kSysParRangeError);
  c.XML_Write_ApplicationUnitWStr("Pressure_In", NumberText(s.Pressure_In));
  c.XML_Write_ApplicationUnitWStr("MassLoad_In", NumberText(s.MassLoad_In));
  c.XML_Write_ApplicationUnitWStr("Friction_In", NumberText(s.Friction_In));
  c.XML_Write_ApplicationUnitWStr("Thrust_In", NumberText(s.Thrust_In));
  c.XML_Write_ApplicationUnitWStr("Angle", NumberText(s.Angle));
  if (guide) c.XML_Write_ApplicationUnitWStr("RadialAngle", NumberText(s.RadialAngle));
  c.XML_Write_ApplicationUnitWStr("Time_In", NumberText(s.Time_In));
  c.XML_Write_ApplicationUnitWStr("Stroke_In", NumberText(s.Stroke_In));
  c.XML_Write_ApplicationUnitWStr("TubeLength1", NumberText(s.TubeLength1));
  c.XML_Write_ApplicationUnitWStr("TubeLength2", NumberText(s.TubeLength2));
  c.XML_Write_ApplicationUnitInt("Direction", s.Direction);
  c.XML_Write_ApplicationUnitInt("Bidirectional", s.Bidirectional);
  // RadialAngle was already written after Angle, so the loop leaves it out to keep it from
  // appearing twice.
  if (guide)
    for (const auto& f : kGuideFields)
      if (f.field != &TSysParData::RadialAngle) c.XML_Write_ApplicationUnitWStr(f.name, NumberText(s.*f.field));
  // A single-acting drive's action and a rotary drive's motion travel on with the case.
  if (kind == "Single") c.XML_Write_ApplicationUnitBoolean("Drueckend", s.Drueckend);
  if (kind == "Rotary") {
    // RadialAngle needs no exception here, since the early line writes it for a guide only.
    for (const auto& f : kRotaryFields) c.XML_Write_ApplicationUnitWStr(f.name, NumberText(s.*f.field));
    // Written for the receiver's use; ReadSysPar does not read it back but derives it again from
    // Distance.
    c.XML_Write_ApplicationUnitInt("CenterOnAxis", s.CenterOnAxis ? 1 : 0);
  }
  c.XML_Write_ApplicationTagStop();
}

void WriteCommonUnits(TxQELApplicationConnection& c, const TCommonUnits& u) {
  c.XML_Write_ApplicationUnitInt("WithFCValve", u.WithFCValve);
  c.XML_Write_ApplicationUnitWStr("FCValveSetting", NumberText(u.FCValveSetting));
  c.XML_Write_ApplicationUnitWStr("QQRSetting", u.QQRSetting);
  c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", u.DVTreeNodeID);
  c.XML_Write_ApplicationUnitWStr("DVCylPartNo", u.DVCylPartNo);
  c.XML_Write_ApplicationUnitWStr("CylinderType", u.CylinderType);
}

void WriteSelectedComponents(TxQELApplicationConnection& c, const TSelectedComponents& s) {
  c.XML_Write_ApplicationTagStart("SelectedComponents", true);
  // The pairs hold pointers into s, so no part number is copied; they are used only within this
  // call.
  const std::pair<const char*, const std::string*> units[] = {
      {"CylPartNo", &s.CylPartNo},         {"ValvePartNo", &s.ValvePartNo},
      {"FlowValvePartNo", &s.FlowValvePartNo}, {"SilencerPartNo", &s.SilencerPartNo},
      {"AbsorberPartNo", &s.AbsorberPartNo},   {"Tube1PartNo", &s.Tube1PartNo},
      {"Tube1FittingL", &s.Tube1FittingL},     {"Tube1FittingR", &s.Tube1FittingR},
      {"Tube2PartNo", &s.Tube2PartNo},         {"Tube2FittingL", &s.Tube2FittingL},
      {"Tube2FittingR", &s.Tube2FittingR},
  };
  for (const auto& [name, value] : units) c.XML_Write_ApplicationUnitWStr(name, *value);
  c.XML_Write_ApplicationTagStop();
}

// Both tests of element must stay alike, or the outer tag would be opened without being closed, or
// the reverse.
void WriteErrorElement(TxQELApplicationConnection& c, std::string_view element, std::string_view kind,
                       std::string_view message) {
  if (!element.empty()) c.XML_Write_ApplicationTagStart(element, true);
  c.XML_Write_ApplicationTagStart(kind, true);
  c.XML_Write_ApplicationUnitWStr("Message", message);
  c.XML_Write_ApplicationTagStop();
  if (!element.empty()) c.XML_Write_ApplicationTagStop();
}

void LoadTubeLine(TxDimvaloCompDat& loader, std::string_view tubeNo, std::string_view leftNo,
                  std::string_view rightNo, double length, TTubeLine& line) {
  // Clears what an earlier load left in line, so a reused record carries nothing over from another
  // tube.
  line = TTubeLine{};
  loader.LoadTube(tubeNo, line.tube);
  TFitting& left = line.tube.Fittings[0];
  TFitting& right = line.tube.Fittings[1];
  // Set after LoadTube, which fills the same record and could otherwise overwrite the open value.
  left.FlCValue = 100.0;
  right.FlCValue = 100.0;
  for (auto [no, fitting] : {std::pair{leftNo, &left}, std::pair{rightNo, &right}}) {
    // Loading into a separate record keeps a failed load from disturbing the fitting in the line,
    // which then stays at 100. A successful one replaces the whole fitting, its conductance
    // included.
    TFitting found;
    if (loader.LoadFitting(no, found)) *fitting = found;
  }
  const double cs[] = {left.FlCValue, DimvaloFunc::TubeConductance(line.tube.DiaIn, length), right.FlCValue};
  line.conductance = DimvaloFunc::CombineConductances(cs);
}

TTubeEndPartner TubeEndPartner(bool line2, bool right, bool withFlowControlValve) {
  if (right) return TTubeEndPartner::Valve;
  if (!line2) return TTubeEndPartner::Supply;
  return withFlowControlValve ? TTubeEndPartner::FlowControlValve : TTubeEndPartner::Drive;
}

// The result points into one of the arguments, so it is valid only as long as that record lives.
const TScrewThread* TubeEndThread(TTubeEndPartner partner, const TValve& valve, const TDrossel& throttle,
                                  const TCylDat& drive) {
  switch (partner) {
    case TTubeEndPartner::Valve: return &valve.PneuConnection;
    case TTubeEndPartner::FlowControlValve: return &throttle.Connector2Fitting;
    case TTubeEndPartner::Drive: return &drive.PneuConnection;
    case TTubeEndPartner::Supply: break;
  }
  return nullptr;
}

std::string TubeEndThreadName(TxDimvaloCompDat& loader, std::string_view kind, const TSelectedComponents& parts,
                              double strokeM, bool line2, bool right) {
  TValve valve;
  TDrossel throttle;
  TCylDat drive;
  const TTubeEndPartner partner = TubeEndPartner(line2, right, !xqel::Trim(parts.FlowValvePartNo).empty());
  switch (partner) {
    case TTubeEndPartner::Valve: loader.LoadValve(parts.ValvePartNo, valve); break;
    case TTubeEndPartner::FlowControlValve: loader.LoadFlowControlValve(parts.FlowValvePartNo, throttle); break;
    case TTubeEndPartner::Drive:
      if (kind == "Rotary") loader.LoadRotaryDrive(parts.CylPartNo, drive);
      else loader.LoadCylinder(parts.CylPartNo, drive, strokeM);
      break;
    case TTubeEndPartner::Supply: break;
  }
  // Only the partner's record was loaded; the other two are still in their initial state and are
  // not looked at. The name is returned as a string of its own, because the records end with this
  // function.
  const TScrewThread* thread = TubeEndThread(partner, valve, throttle, drive);
  return thread ? thread->Connector : std::string();
}

std::string ChooseTubeEndFitting(const TxQELApplicationConnection& c, std::string_view diameterFilter,
                                 std::string_view thread, std::string_view foodState, std::string_view tubeDiameter) {
  // The position matters: the second try below replaces entry 1, the thread.
  TSqlParameters lines = {"wsTubeDia=" + std::string(diameterFilter), "wsSelectedThread=" + std::string(thread),
                          "wsCanFood=" + std::string(foodState), "wsCurrentTubeDia=" + std::string(tubeDiameter)};
  TxQELDataSet rows;
  rows.xQELDBService = "DVDataBaseV2";
  // Captures lines by reference, so the second Open sends the changed thread without a new
  // callback. For this, lines must outlive the data set, which its earlier declaration ensures.
  rows.xQELAdditionalXMLOnGetData = [&lines](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("DVSQLID", "SQLSelectOneFitting");
    call.XML_Write_ApplicationUnitInt("DVSQLParaNum", static_cast<long long>(lines.size()));
    WriteSqlParameters(&lines, call);
  };
  rows.MasterConnection = &c;
  rows.Open();
  // The retry drops the thread condition but keeps diameter and food state. Without a thread in
  // the first place it would only repeat the same query.
  if (rows.IsEmpty() && !thread.empty()) {
    rows.Close();
    lines[1] = "wsSelectedThread=";
    rows.Open();
  }
  rows.First();
  return rows.IsEmpty() ? std::string() : rows.FieldByName("FLFITPARTNO_").AsString();
}

// Copies each child of the application node, so the receiver finds the units in the same places as
// this service did. Sender, receiver, action and units must be set before XML_Execute sends them.
bool ForwardRequest(TxQELService& service, const TxQELApplicationConnection& c, std::string_view receiver,
                    TxQELApplicationConnection& answer) {
  answer.Set_xQELSender(service.ServiceName());
  answer.Set_xQELReceiver(std::string(receiver));
  answer.Set_xQELAction(xqel::kActionOpenAndClose);
  if (Node app = c.InputApplicationNode())
    for (const Node& child : app.Children()) answer.XML_Write_ApplicationXMLNode(child);
  return answer.XML_Execute();
}

}  // namespace xqel::sizing
