// The calculation request document: the circuit of drive, valve, tubes,
// flow-control valves, shock absorbers and supply, the control program that
// switches the valve, the environment and the simulation time.
#include "sizing/remote/DimvaloQuaro.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "framework/Clock.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/remote/LineXmlWriter.h"
#include "sizing/remote/QuaroFormat.h"

namespace xqel::sizing {

namespace {

using A = TXmlAttributes;

std::string Num(double v) { return QuaroNumber(v); }

// Values that must not stay empty get the empty value of their type.
enum class TEmpty { Real, Double, Integer, Boolean };
// A non-empty value passes unchanged. An empty one becomes "0.0" for Real and Double, and "0" for
// Integer and Boolean.
std::string OrEmptyValue(std::string value, TEmpty kind) {
  if (!value.empty()) return value;
  return kind == TEmpty::Real || kind == TEmpty::Double ? "0.0" : "0";
}

// Rounded to the nearest integer, a half to the even neighbour.
std::string RoundedInteger(double v) {
  const double r = std::nearbyint(v);
  // Converting an infinity or a NaN to an integer is undefined in C++, so such values end here as
  // "0".
  if (!std::isfinite(r)) return "0";
  return std::to_string(static_cast<long long>(r));
}

// The Name attribute is put first and the extra attributes follow in the order given.
void Param(TLineXmlWriter& w, std::string_view name, std::string_view value, const A& more = {}) {
  A attributes{{"Name", name}};
  attributes.insert(attributes.end(), more.begin(), more.end());
  w.Element("Parameter", attributes, value);
}

// The fixed texts of the document's information groups.
constexpr char kHeadOffice[] = "Orvex AG";
constexpr char kChinaBranch[] = "Orvex (China) Co., Ltd.";
constexpr char kContactMail[] = "calculation@orvex.example";
constexpr char kAbstract[] = "Motion calculation of pneumatic drive systems";
constexpr char kCopyright[] = "Copyright Orvex AG. All rights reserved.";

}  // namespace

// Writes the shortest fixed notation that reads back as the same double, without an exponent and
// without regard to the locale: 9.98e-7 becomes "0.000000998" and 700000.0 becomes "700000".
std::string QuaroNumber(double value) {
  // Besides infinities and NaN this catches negative zero, which to_chars would write as "-0".
  if (!std::isfinite(value) || value == 0) return "0";
  // Fixed notation can need over 300 characters for very large or very small doubles, so the
  // buffer must not be cut down to the usual number length.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

TQuaroStamp CurrentQuaroStamp() {
  TQuaroStamp s;
  const auto now = xqel::GetClock().Now();
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
  char buf[16];
  // Month and day are padded with zeros, so the seventh of March ends in "03-07".
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  s.Date = buf;
  // The buffer is zeroed and one byte is held back, so the name stays terminated even if the
  // system cuts it short. If the call fails, ComputerName keeps its default.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) s.ComputerName = host;
  return s;
}

namespace {
std::mutex g_stampMutex;
std::function<TQuaroStamp()> g_stampSource;
}  // namespace

// Replaces the source for the whole process. Handing over an empty function brings back the real
// clock and host name, because QuaroStamp tests the function before calling it.
void SetQuaroStampSource(std::function<TQuaroStamp()> source) {
  std::lock_guard lock(g_stampMutex);
  g_stampSource = std::move(source);
}

TQuaroStamp QuaroStamp() {
  {
    std::lock_guard lock(g_stampMutex);
    // The source runs while the mutex is held. It must not call QuaroStamp or SetQuaroStampSource
    // itself, since the mutex is not recursive.
    if (g_stampSource) return g_stampSource();
  }
  return CurrentQuaroStamp();
}

// The whole language code is compared, in any case of letters; every code other than the three
// listed gets "L1".
std::string QuaroLanguageColumn(std::string_view language) {
  const std::string l = xqel::AsciiUpper(std::string(language));
  if (l == "DE") return "L49";
  if (l == "ES") return "L34";
  if (l == "ZHCN") return "L86";
  return "L1";
}

TDVRWQuaro::TDVRWQuaro(const TxQELApplicationConnection& connection) : loader_(connection) {}

// Looks through the "Name=Value" lines from the top and returns the text behind the first match. A
// missing name and an empty value both give an empty text, so callers cannot tell them apart.
std::string TDVRWQuaro::Input(std::string_view name) const {
  for (const std::string& line : InputList) {
    // Requiring the equals sign right after the name keeps "Angle" from matching a line that
    // begins with "AngleX=".
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
      return line.substr(name.size() + 1);
    if (line.size() == name.size() && line == name) return {};
  }
  return {};
}

// Turns the input lines into numbers and drive flags. A missing or unreadable number silently
// becomes 0. This has to run before LoadComponents, which needs rotary_ and the stroke.
void TDVRWQuaro::LoadInputs() {
  auto number = [this](std::string_view n) { return xQELStrToExtendedS(Input(n), 0); };
  auto integer = [this](std::string_view n) { return static_cast<std::int32_t>(xqel::StrToIntDef(Input(n), 0)); };
  // A fresh record clears the values of an earlier run, so the guide or rotary fields not read
  // below hold their defaults.
  sysPar_ = TSysParData();
  sysPar_.Stroke_In = number("Stroke_In");
  sysPar_.Thrust_In = number("Thrust_In");
  sysPar_.Angle = number("Angle");
  sysPar_.Friction_In = number("Friction_In");
  sysPar_.MassLoad_In = number("MassLoad_In");
  sysPar_.Pressure_In = number("Pressure_In");
  sysPar_.TubeLength1 = number("TubeLength1");
  sysPar_.TubeLength2 = number("TubeLength2");
  sysPar_.Time_In = number("Time_In");
  sysPar_.Direction = integer("Direction");
  sysPar_.Bidirectional = integer("Bidirectional");
  // Any type other than "Guide" or "Rotary" leaves both flags false and is treated as a plain
  // linear drive.
  driveType_ = Input("WebCylinderType");
  guided_ = driveType_ == "Guide";
  rotary_ = driveType_ == "Rotary";
  if (guided_) {
    sysPar_.Mass_LX = number("Mass_LX");
    sysPar_.Mass_LY = number("Mass_LY");
    sysPar_.Mass_LZ = number("Mass_LZ");
    sysPar_.Force3_X = number("Force3_X");
    sysPar_.Force3_Y = number("Force3_Y");
    sysPar_.Force3_Z = number("Force3_Z");
    sysPar_.Force3_LX = number("Force3_LX");
    sysPar_.Force3_LY = number("Force3_LY");
    sysPar_.Force3_LZ = number("Force3_LZ");
    sysPar_.RadialAngle = number("RadialAngle");
  }
  if (rotary_) {
    sysPar_.JMassLoad_In = number("JMassLoad_In");
    sysPar_.JMassLoad_Ex = number("JMassLoad_Ex");
    sysPar_.Distance = number("Distance");
    sysPar_.CenterOnAxis = integer("CenterOnAxis") != 0;
    sysPar_.MassAngle = number("MassAngle");
    sysPar_.StartAngle = number("StartAngle");
    sysPar_.EndAngle = number("EndAngle");
    sysPar_.RadialAngle = number("RadialAngle");
    // These two members are set for rotary drives only. WriteAbsorbers uses impactAngle_ inside
    // its rotary branch, and a linear drive must not rely on it.
    impactRadius_ = number("ImpactRadius");
    impactAngle_ = number("ImpactAngle");
  }
  // Whether the drive is a swivel module is known only from its record, so LoadComponents decides
  // it later.
  swivel_ = false;
  // Adds the ambient 100000 Pa to turn gauge pressure into absolute pressure: an input of 600000
  // gives "700000".
  supplyPressure_ = Num(sysPar_.Pressure_In + 100000);
}

// Clears all records and then loads them by part number. The drive comes before the absorber
// because its record supplies Kzt1Db, the index used for an integrated absorber.
void TDVRWQuaro::LoadComponents() {
  cyl_ = TCylDat();
  valve_ = TValve();
  throttle_ = TDrossel();
  silencer_ = TSilencer();
  absorber_ = TShockAbsorber();
  loader_.LoadSilencer(Input("SilencerPartNo"), silencer_);
  if (rotary_) {
    loader_.LoadRotaryDrive(Input("CylPartNo"), cyl_);
    swivel_ = xqel::AsciiUpper(cyl_.RotaryAction) == "SWIVEL";
  } else {
    loader_.LoadCylinder(Input("CylPartNo"), cyl_, sysPar_.Stroke_In);
  }
  // A record without a stroke of its own takes over the requested one. For a rotary drive
  // WriteDrive sends this value as dAngle.
  if (cyl_.Stroke == 0) cyl_.Stroke = sysPar_.Stroke_In;
  loader_.LoadFlowControlValve(Input("FlowValvePartNo"), throttle_);
  loader_.LoadValve(Input("ValvePartNo"), valve_);
  if (HasIntegratedAbsorber())
    loader_.LoadShockAbsorberByIndex(cyl_.Kzt1Db, absorber_);
  else
    loader_.LoadShockAbsorber(Input("AbsorberPartNo"), absorber_);
  // A record that was not found holds no part number.
  for (TTube& t : tubes_) t = TTube();
  for (TFitting& f : fittings_) f = TFitting();
  // The slots run against the part numbers: slot 0 holds Tube2, between valve and drive, and slot
  // 1 holds Tube1, on the supply side. Slot 2 is left empty on purpose of WriteCircuit, which uses
  // it for the short links at a flow control valve.
  loader_.LoadTube(Input("Tube2PartNo"), tubes_[0]);
  loader_.LoadTube(Input("Tube1PartNo"), tubes_[1]);
  const char* fittingUnits[] = {"Tube1FittingL", "Tube1FittingR", "Tube2FittingL", "Tube2FittingR"};
  // Loading starts at index 1, so fittings_[0] stays empty and can serve WriteCircuit as "no
  // fitting".
  for (int i = 0; i < 4; ++i) loader_.LoadFitting(Input(fittingUnits[i]), fittings_[i + 1]);

  // Drive and valve must each carry a calculation index. The flow control valve is optional, but
  // once its record is found it needs an index as well.
  valid_ = !cyl_.QuaroIndex.empty() && !valve_.QuaroIndex.empty() &&
           (throttle_.PartNo.empty() || !throttle_.QuaroIndex.empty());
}

// Stretches the expected travel time so that the simulated movement can finish, then applies a
// lower bound from the stroke and fixed limits.
double TDVRWQuaro::SimulationTime() const {
  const std::string text = Input("Time_In");
  double t = 0;
  // LoadInputs would turn an unreadable time into 0. Here it stops the request with an exception
  // instead.
  if (!xQELTryStrToExtendedS(text, t)) throw std::runtime_error("Error converting " + text + " to type double");
  // The smaller margin applies only when no shock absorber is involved, the valve switches in
  // under 0.02 and the drive is linear.
  const bool shortRun = !HasIntegratedAbsorber() && absorber_.QuaroIndex.empty() && valve_.TimeOn < 0.02 && !rotary_;
  t *= shortRun ? 1.25 : 1.5;
  // The stroke sets a minimum duration. For a linear stroke of 0.5 and a time of 1, the margin
  // gives at most 1.5, but 0.5 / 0.05 raises it to 10.
  t = std::max(t, sysPar_.Stroke_In / (rotary_ ? 3.49 : 0.05));
  // The limits hold for one stroke. Doubling comes afterwards, so a two-way run can last from 0.2
  // up to 80.
  t = std::clamp(t, 0.1, 40.0);
  if (sysPar_.Bidirectional == 1) t *= 2;
  return t;
}

// Loads inputs and components afresh, then writes the groups in document order. The result is
// empty when an index is missing. An unreadable Time_In throws while the document is being
// written, so the caller never receives half of it.
std::string TDVRWQuaro::BuildRequest(const TQuaroStamp& stamp) {
  LoadInputs();
  LoadComponents();
  // Without the calculation indexes there is nothing the service can calculate.
  if (!valid_) return {};

  TLineXmlWriter w;
  const std::string schemaLocation = std::string(quaro::kFormatNamespace) + "  OrvexCalcTool.xsd";
  w.Start("SystemTool", {{"xmlns", quaro::kFormatNamespace},
                         {"xmlns:xsi", quaro::kSchemaInstanceNamespace},
                         {"xsi:schemaLocation", schemaLocation}});
  WriteSystemToolGroup(w);
  WriteSystemInformation(w, stamp);
  WriteProgramInformation(w);
  WriteGlobalParameters(w);
  WriteSystemStructure(w);
  w.End();
  return w.Finish();
}

void TDVRWQuaro::WriteSystemToolGroup(TLineXmlWriter& w) const {
  w.Start("SystemToolGroup", {{"TypeOfGroup", "System"}});
  Param(w, "sCompany", "Orvex");
  Param(w, "sLanguage", "CN");
  Param(w, "iLanguageNr", "86");
  Param(w, "sSystemDescription", "KVOR");
  Param(w, "sXMLVersion", "OrvexCalcToolXML 1.38 depend on OrvexCalcTool.xsd 1.72");
  Param(w, "sXSDVersion", "1.72");
  w.End();
}

// Both groups have the same shape and differ only in company and names. Date and computer name
// come from the stamp passed in, so equal inputs and an equal stamp give equal text here.
void TDVRWQuaro::WriteSystemInformation(TLineXmlWriter& w, const TQuaroStamp& stamp) const {
  w.Start("SystemInformation");
  struct TWho {
    const char* group;
    const char* company;
    const char* firstName;
    const char* lastName;
    const char* userName;
  };
  for (const TWho& who : {TWho{"Creator", kHeadOffice, "quaro", "interface", "xQELUser"},
                          TWho{"Customer", kChinaBranch, "", "", "xQEL"}}) {
    w.Start("SystemInformationGroup", {{"TypeOfGroup", who.group}, {"Id", "1"}});
    Param(w, "sCompany", who.company);
    Param(w, "sLanguage", "");
    Param(w, "tDate", stamp.Date);
    Param(w, "sFirstName", who.firstName);
    Param(w, "sMiddleName", "");
    Param(w, "sLastName", who.lastName);
    Param(w, "sEmail", kContactMail);
    Param(w, "sUserName", who.userName);
    Param(w, "sComputerName", stamp.ComputerName);
    w.End();
  }
  w.End();
}

void TDVRWQuaro::WriteProgramInformation(TLineXmlWriter& w) const {
  w.Start("ProgramInformation");
  w.Start("ProgramInformationGroup", {{"TypeOfGroup", "Settings"}, {"Id", "1"}});
  Param(w, "sKeyWord", "QUARO");
  Param(w, "sAction", "Simulation");
  Param(w, "iSystemId", "1");
  w.End();
  w.Start("ProgramInformationGroup", {{"TypeOfGroup", "UserInterface"}, {"Id", "1"}});
  Param(w, "sKeyWord", "KVOR");
  Param(w, "sAbstract", kAbstract);
  Param(w, "sVersion", "4.02");
  Param(w, "tLastUpdate", "");
  Param(w, "sCopyright", kCopyright);
  w.End();
  w.End();
}

// Pressures go out as absolute values in Pa. Apart from the supply pressure and the simulation
// time, everything here is constant.
void TDVRWQuaro::WriteGlobalParameters(TLineXmlWriter& w) const {
  w.Start("GlobalParameter");
  w.Start("GlobalParameterGroup", {{"TypeOfGroup", "Environment"}});
  Param(w, "dPressureAmbient", "100000.0", {{"Unit", "Pa"}, {"GuiUnit", "bar(abs)"}});
  Param(w, "dTemperatureAmbient", "293.15", {{"Unit", "K"}, {"GuiUnit", "Grad"}});
  Param(w, "dTemperatureReference", "293.15", {{"Unit", "K"}});
  Param(w, "dPolytropicExponent", "1.4");
  Param(w, "dGravitation", "9.81", {{"Unit", "m/s2"}});
  Param(w, "dPressureSupply", supplyPressure_, {{"Unit", "Pa"}});
  Param(w, "dTemperatureSupply", "293.15", {{"Unit", "K"}});
  Param(w, "dSpeedMax", "2.0", {{"Unit", "m/s"}});
  Param(w, "dAccelerationMax", "10", {{"Unit", "m/s2"}});
  Param(w, "dAccuracy", "10", {{"Unit", "m"}, {"GuiUnit", "mm"}});
  Param(w, "bDebug", "false");
  Param(w, "bUnitSI", "true");
  Param(w, "bUnitUS", "false");
  w.End();
  w.Start("GlobalParameterGroup", {{"TypeOfGroup", "Time"}});
  Param(w, "dSimulationTime", Num(SimulationTime()), {{"Unit", "s"}});
  Param(w, "dCurrentTime", "0");
  Param(w, "iAlgorithm", "5");
  Param(w, "dTimeStepResult", "0", {{"Unit", "s"}, {"GuiUnit", "ms"}});
  Param(w, "dTimeStepAlgorithm", "0", {{"Unit", "s"}, {"GuiUnit", "ms"}});
  w.End();
  w.End();
}

// Not const, because WriteDrive, reached through WriteCircuit, stores the side pressures and the
// rotary angles in members.
void TDVRWQuaro::WriteSystemStructure(TLineXmlWriter& w) {
  w.Start("SystemStructure", {{"Id", "1"}});
  Param(w, "bActive", "TRUE");
  w.Start("SystemBlock");
  w.Start("SystemGroup", {{"TypeOfGroup", "Result"}, {"Id", "1"}});
  Param(w, "dTotalTime", "");
  Param(w, "dTotalVolume", "");
  w.End();
  WriteCircuit(w);
  w.End();
  WriteControlBlock(w);
  w.Start("ResultBlock");
  w.End();
  w.End();
}

// Links the parts through net numbers: two ports carrying the same number are joined. Renumbering
// a tube therefore means changing the valve, flow control or supply at its other end too. Only
// single-acting drives on a 3/2 valve and kinds 0 and 1 on a 5/2 valve get a circuit.
void TDVRWQuaro::WriteCircuit(TLineXmlWriter& w) {
  const int kind = cyl_.ActionKind;
  const bool single = kind == 2 || kind == 3;
  const bool linearOrRotary = kind == 0 || kind == 1;
  const bool withThrottle = !throttle_.PartNo.empty();
  const std::string length1 = Num(sysPar_.TubeLength1), length2 = Num(sysPar_.TubeLength2);
  const TTube &recordA = tubes_[0], &recordB = tubes_[1], &recordC = tubes_[2];
  const TFitting &none = fittings_[0], &t1L = fittings_[1], &t1R = fittings_[2], &t2L = fittings_[3],
                 &t2R = fittings_[4];

  if (single && valve_.Ways == "3/2") {
    // The drive has to be written first in both branches, since it sets sideA_ and sideB_, which
    // the tubes below take as their pressures.
    WriteDrive(w);
    // Valve port 1 sits on net 5 towards the supply and port 2 on net 4 towards the drive. With a
    // flow control valve the path from the drive is 1-2, 2-3, 3-4; without one a single tube spans
    // 1-4.
    WriteValve(w, {5, 4, 0, 0, 0});
    if (withThrottle) {
      // A link of 1 mm joins drive and flow control valve. It is given the empty tube record, so
      // WriteTube uses its fixed flow coefficient instead of calculating one.
      WriteTube(w, 1, 1, 2, "0.001", sideA_, recordC, none, none);
      WriteTube(w, 2, 3, 4, length2, sideB_, recordA, t2L, t2R);
      WriteFlowControl(w, 1, 2, 3);
    } else {
      WriteTube(w, 1, 1, 4, length2, sideA_, recordA, t2L, t2R);
    }
    // The supply tube keeps id 3 and nets 5-6 even when no tube 2 exists, so the valve and supply
    // numbers hold in both cases.
    WriteTube(w, 3, 5, 6, length1, sideB_, recordB, t1L, t1R);
    WritePowerSupply(w, 6, "-10", "10");
    WriteAbsorbers(w);
  } else if (linearOrRotary && valve_.Ways == "5/2") {
    WriteDrive(w);
    // Valve port 1 takes the supply on net 9, port 2 serves drive net 2 through net 8, and port 4
    // serves drive net 1 through net 6. With flow control the two lines run 1-3-5-6 and 2-4-7-8.
    WriteValve(w, {9, 8, 0, 6, 0});
    if (withThrottle) {
      WriteTube(w, 1, 1, 3, "0.001", sideA_, recordC, none, none);
      WriteTube(w, 2, 2, 4, "0.001", sideB_, recordC, none, none);
      WriteFlowControl(w, 1, 3, 5);
      WriteFlowControl(w, 2, 4, 7);
      // Both working lines share the Tube2 record, length and fittings; only their nets and side
      // pressures differ.
      WriteTube(w, 3, 5, 6, length2, sideA_, recordA, t2L, t2R);
      WriteTube(w, 4, 7, 8, length2, sideB_, recordA, t2L, t2R);
    } else {
      WriteTube(w, 1, 1, 6, length2, sideA_, recordA, t2L, t2R);
      WriteTube(w, 2, 2, 8, length2, sideB_, recordA, t2L, t2R);
    }
    WriteTube(w, 5, 9, 10, length1, sideA_, recordB, t1L, t1R);
    // Kind 1 gets a supply flow range a hundred times narrower than kind 0.
    if (kind == 1)
      WritePowerSupply(w, 10, "-0.1", "0.1");
    else
      WritePowerSupply(w, 10, "-10", "10");
    WriteAbsorbers(w);
  }
  // Any other pairing of drive and valve cannot be switched: no circuit.
}

// Writes the drive and, on the way, sets the members sideA_, sideB_, startAngle_ and endAngle_.
// Tubes written later depend on the two pressures.
void TDVRWQuaro::WriteDrive(TLineXmlWriter& w) {
  const int kind = cyl_.ActionKind;
  const bool forward = sysPar_.Direction == 1;
  // The run starts with supply pressure on one side and ambient on the other: side A is under
  // pressure for any direction except 0, side B for direction 0.
  if (sysPar_.Direction != 0) {
    sideA_ = supplyPressure_;
    sideB_ = "100000";
  } else {
    sideA_ = "100000";
    sideB_ = supplyPressure_;
  }
  // In these two pairings of a single-acting drive and direction both sides start at ambient
  // pressure, overriding the choice above.
  if ((kind == 3 && sysPar_.Direction == 0) || (kind == 2 && sysPar_.Direction == 1)) sideA_ = sideB_ = "100000";

  if (rotary_) {
    // A swivel module turns symmetrically about its middle position.
    const double half = (sysPar_.EndAngle - sysPar_.StartAngle) / 2;
    // Only the width of the swing counts for a swivel module: angles from 0.5 to 2.5 give a half
    // of 1 and are sent as -1 and 1. Other rotary drives keep their own angles.
    startAngle_ = Num(swivel_ ? -half : sysPar_.StartAngle);
    endAngle_ = Num(swivel_ ? half : sysPar_.EndAngle);
    // With an integrated or a loaded absorber, the end angle is taken as text from its own input
    // and replaces the one just calculated, for swivel modules too.
    if (HasIntegratedAbsorber() || AbsorberLoaded()) endAngle_ = Input("TheEndAngle");
  }

  // Rotary drives are sent fully open. A linear drive uses the cushioning setting only for cushion
  // kind 0; for other kinds the text stays empty and becomes "0" below.
  std::string opening;
  if (rotary_)
    opening = "100";
  else if (cyl_.CushionKind == 0)
    opening = RoundedInteger(xQELStrToExtendedS(Input("QQRSetting"), 0));
  opening = OrEmptyValue(opening, TEmpty::Integer);

  w.Start("Component", {{"TypeOfComponent", "Drive"}, {"Id", "1"}});
  w.Start("ComponentGroup", {{"TypeOfGroup", "Info"}});
  Param(w, "iDbNr", cyl_.QuaroIndex);
  w.End();

  w.Start("ComponentGroup", {{"TypeOfGroup", "Port"}});
  // A single-acting drive has one connected port, and it always lies on net 1, where its circuit
  // begins. Kind 3 connects port 2 and kind 2 connects port 1; other kinds use nets 1 and 2.
  const int port1 = kind == 3 ? 0 : 1;
  const int port2 = kind == 2 ? 0 : kind == 3 ? 1 : 2;
  for (int port = 1; port <= 8; ++port) {
    // Eight ports are written every time; those the circuit does not use carry net 0.
    const int net = port == 1 ? port1 : port == 2 ? port2 : 0;
    const std::string number = std::to_string(port);
    Param(w, "iPneu", std::to_string(net), {{"Number", number}});
  }
  w.End();

  w.Start("ComponentGroup", {{"TypeOfGroup", "Parameter"}});
  Param(w, "iQqrOpenEc", opening, {{"Unit", "%"}});
  Param(w, "iQqrOpenBc", opening, {{"Unit", "%"}});
  // The sides cross over here: the Ec pressure is taken from side B and the Bc pressure from side
  // A.
  Param(w, "dPressureEc", sideB_, {{"Unit", "Pa"}, {"GuiUnit", "bar"}});
  Param(w, "dPressureBc", sideA_, {{"Unit", "Pa"}, {"GuiUnit", "bar"}});
  Param(w, "dTemperatureEc", "293.15", {{"Unit", "K"}});
  Param(w, "dTemperatureBc", "293.15", {{"Unit", "K"}});
  if (!rotary_) {
    // The stroke goes out as the text that came in, not as a reformatted number, and the same text
    // fills the position and stopper fields.
    const std::string stroke = Input("Stroke_In");
    Param(w, "dStroke", stroke, {{"Unit", "m"}, {"GuiUnit", "mm"}});
    // A forward run begins at 0, any other at the full stroke.
    Param(w, "dStartPosition", forward ? std::string("0") : stroke, {{"Unit", "m"}, {"GuiUnit", "mm"}});
    Param(w, "dStopperEc", "0", {{"Unit", "m"}});
    Param(w, "dStopperBc", stroke, {{"Unit", "m"}});
    Param(w, "dStartSpeed", "0", {{"Unit", "m/s"}});
    Param(w, "dAssemblyPositionAxial", Input("Angle"), {{"Unit", "rad"}, {"GuiUnit", "deg"}});
    Param(w, "dAssemblyPositionRadial", guided_ ? Input("RadialAngle") : std::string("0"),
          {{"Unit", "rad"}, {"GuiUnit", "grad"}});
    Param(w, "dMass", Input("MassLoad_In"), {{"Unit", "kg"}});
    Param(w, "dMassDistance", "0", {{"Unit", "m"}});
    Param(w, "dForce", Input("Thrust_In"), {{"Unit", "N"}});
    Param(w, "dStaticFriction", Input("Friction_In"), {{"Unit", "N"}});
    Param(w, "dSlidingFriction", "0", {{"Unit", "N"}});
    Param(w, "iOptimisation", OrEmptyValue(Input("QQROptimation"), TEmpty::Integer));
    Param(w, "iDirection", Input("Direction"));
  } else {
    const bool dir = sysPar_.Direction != 0;
    Param(w, "dAngle", Num(cyl_.Stroke), {{"Unit", "rad"}});
    Param(w, "dStartAngle", startAngle_, {{"Unit", "rad"}});
    Param(w, "dStartAngularSpeed", "0", {{"Unit", "rad/s"}});
    Param(w, "dAssemblyPositionAxial", Input("Angle"), {{"Unit", "rad"}});
    Param(w, "dAssemblyPositionRadial", Input("RadialAngle"), {{"Unit", "rad"}});
    Param(w, "dMassMomentOfInertiaCentric", Input("JMassLoad_In"));
    Param(w, "dStaticFrictionTorque", Input("Friction_In"));
    Param(w, "dSlidingFrictionTorque", "0");
    Param(w, "dTorque", Input("Thrust_In"));
    Param(w, "dMassMomentOfInertiaPolar", Input("JMassLoad_Ex"));
    Param(w, "dMassSteiner", Input("MassLoad_In"));
    Param(w, "dMassDistance", Input("Distance"), {{"Unit", "m"}});
    Param(w, "dAngleFeatherKey", Input("MassAngle"), {{"Unit", "rad"}});
    // The stoppers change places with the direction. For angles 0 to 1.57, a non-zero direction
    // gives Ec 0 and Bc 1.57, while direction 0 gives Ec 1.57 and Bc 0.
    Param(w, "dStopperAngleEc", dir ? startAngle_ : endAngle_, {{"Unit", "rad"}});
    Param(w, "dStopperAngleBc", dir ? endAngle_ : startAngle_, {{"Unit", "rad"}});
  }
  w.End();

  w.Start("ComponentGroup", {{"TypeOfGroup", "Grafic"}});
  Param(w, "iPlotId", "1", {{"Type", "10"}});
  Param(w, "iPlotId", "2", {{"Type", "20"}});
  Param(w, "iPlotId", "3", {{"Type", "40"}});
  Param(w, "iPlotId", "4", {{"Type", "30"}});
  // Plots 5 to 7 are requested for guided drives only, the same drives that get the Guide group
  // further down.
  if (guided_) {
    Param(w, "iPlotId", "5", {{"Type", "600"}});
    Param(w, "iPlotId", "6", {{"Type", "610"}});
    Param(w, "iPlotId", "7", {{"Type", "620"}});
  }
  w.End();

  w.Start("ComponentGroup", {{"TypeOfGroup", "Result"}});
  // Names the quantities of the result group, each with value 0. Linear and rotary drives list
  // different ones, so a new quantity belongs in the matching branch.
  if (!rotary_) {
    Param(w, "dRunTime", "0", {{"Unit", "s"}, {"GuiUnit", "ms"}});
    Param(w, "dEndPosition", "0", {{"Unit", "m"}, {"GuiUnit", "mm"}});
    Param(w, "dEndSpeed", "0", {{"Unit", "m/s"}});
    Param(w, "dEndEnergy", "0", {{"Unit", "Nm"}});
    Param(w, "dCushioningTime", "0", {{"Unit", "s"}});
    Param(w, "dCushioningSpeed", "0", {{"Unit", "s"}});
    Param(w, "dCushioningEnergy", "0", {{"Unit", "Nm"}});
    Param(w, "dSpeedMin", "0", {{"Unit", "m/s"}});
    Param(w, "dSpeedMax", "0", {{"Unit", "m/s"}});
  } else {
    Param(w, "dRunTime", "0", {{"Unit", "s"}, {"GuiUnit", "ms"}});
    Param(w, "dEndEnergy", "0", {{"Unit", "Nm"}});
    Param(w, "dPressureMin", "0", {{"Unit", "Pa"}});
    Param(w, "dPressureMax", "0", {{"Unit", "Pa"}});
    Param(w, "dEndAngle", "0", {{"Unit", "deg"}});
    for (const char* n : {"dEndAngularSpeed", "dAngularSpeedMin", "dAngularSpeedMax"})
      Param(w, n, "0", {{"Unit", "deg/s"}});
    for (const char* n : {"dAngularAccelerationMin", "dAngularAccelerationMax"})
      Param(w, n, "0", {{"Unit", "deg/s2"}});
    for (const char* n : {"dAngleMin", "dAngleMax"}) Param(w, n, "0", {{"Unit", "deg/s"}});
    for (const char* n : {"dEndAngularAcceleration", "dCapAngularAcceleration"})
      Param(w, n, "0", {{"Unit", "deg/s2"}});
    for (const char* n : {"dEnergyEcMax", "dEnergyBcMax"}) Param(w, n, "0", {{"Unit", "Nm"}});
  }
  w.End();

  if (guided_) {
    w.Start("ComponentGroup", {{"TypeOfGroup", "Guide"}});
    auto real = [](double v) { return OrEmptyValue(Num(v), TEmpty::Real); };
    Param(w, "dLoadFactor", "1");
    Param(w, "dDirectionMassX", real(sysPar_.Mass_LX), {{"Unit", "m"}});
    Param(w, "dDirectionMassY", real(sysPar_.Mass_LY), {{"Unit", "m"}});
    Param(w, "dDirectionMassZ", real(sysPar_.Mass_LZ), {{"Unit", "m"}});
    Param(w, "dForceX", real(sysPar_.Force3_X), {{"Unit", "N"}});
    Param(w, "dForceY", real(sysPar_.Force3_Y), {{"Unit", "N"}});
    Param(w, "dForceZ", real(sysPar_.Force3_Z), {{"Unit", "N"}});
    Param(w, "dDirectionForceX", real(sysPar_.Force3_LX), {{"Unit", "m"}});
    Param(w, "dDirectionForceY", real(sysPar_.Force3_LY), {{"Unit", "m"}});
    Param(w, "dDirectionForceZ", real(sysPar_.Force3_LZ), {{"Unit", "m"}});
    w.End();
  }
  w.End();
}

// The position in nets decides the port: element 0 belongs to port 1, element 4 to port 5. A 0
// leaves that port without a tube.
void TDVRWQuaro::WriteValve(TLineXmlWriter& w, const int (&nets)[5]) const {
  w.Start("Component", {{"TypeOfComponent", "Valve"}, {"Id", "1"}});
  w.Start("ComponentGroup", {{"TypeOfGroup", "Info"}});
  Param(w, "iDbNr", valve_.QuaroIndex);
  w.End();
  w.Start("ComponentGroup", {{"TypeOfGroup", "Port"}});
  for (int i = 0; i < 5; ++i) Param(w, "iPneu", std::to_string(nets[i]), {{"Number", std::to_string(i + 1)}});
  w.End();
  w.End();
}

void TDVRWQuaro::WriteFlowControl(TLineXmlWriter& w, int id, int net1, int net2) const {
  const double setting = xQELStrToExtendedS(Input("FCValveSetting"), 0);
  const double turnMax = xQELStrToExtendedS(Input("CylTurnMax"), 0);
  // A valve without a turns table is set in percent of its largest opening.
  double percent = turnMax > 0 ? setting / turnMax * 100 : setting;
  // A setting beyond the largest number of turns, or a negative one, is held at the nearer end of
  // the range.
  percent = std::clamp(percent, 0.0, 100.0);
  w.Start("Component", {{"TypeOfComponent", "FlowControl"}, {"Id", std::to_string(id)}});
  w.Start("ComponentGroup", {{"TypeOfGroup", "Info"}});
  Param(w, "iDbNr", throttle_.QuaroIndex);
  w.End();
  w.Start("ComponentGroup", {{"TypeOfGroup", "Port"}});
  Param(w, "iPneu", std::to_string(net1), {{"Number", "1"}});
  Param(w, "iPneu", std::to_string(net2), {{"Number", "2"}});
  Param(w, "iPneu", "0", {{"Number", "3"}});
  w.End();
  w.Start("ComponentGroup", {{"TypeOfGroup", "Parameter"}});
  Param(w, "iOpening", OrEmptyValue(RoundedInteger(percent), TEmpty::Integer), {{"Unit", "%"}});
  w.End();
  w.End();
}

void TDVRWQuaro::WriteTube(TLineXmlWriter& w, int id, int net1, int net2, const std::string& length,
                           const std::string& pressure, const TTube& tube, const TFitting& left,
                           const TFitting& right) const {
  // Applies when no tube record was passed or found; length and fittings then have no influence on
  // the flow coefficient.
  double c = 9.98e-7;
  if (!tube.PartNo.empty()) {
    // Tube and fittings lie in series, so their conductances are collected and combined into one
    // value. Only fittings whose record was found take part, and a tube on its own keeps its
    // conductance unchanged.
    std::vector<double> chain{DimvaloFunc::TubeConductance(tube.DiaIn, xQELStrToExtendedS(length, 0))};
    for (const TFitting* f : {&left, &right})
      if (!f->FlFitPartNo.empty()) chain.push_back(f->FlCValue);
    c = chain.size() == 1 ? chain[0] : DimvaloFunc::CombineConductances(chain);
  }
  w.Start("Component", {{"TypeOfComponent", "Tube"}, {"Id", std::to_string(id)}});
  w.Start("ComponentGroup", {{"TypeOfGroup", "Info"}});
  // The tube is sent without a database number; its flow behaviour is described by the parameters
  // below.
  Param(w, "iDbNr", "0");
  w.End();
  w.Start("ComponentGroup", {{"TypeOfGroup", "Port"}});
  Param(w, "iPneu", std::to_string(net1), {{"Number", "1"}});
  Param(w, "iPneu", std::to_string(net2), {{"Number", "2"}});
  w.End();
  w.Start("ComponentGroup", {{"TypeOfGroup", "Parameter"}});
  Param(w, "dTubeLength", OrEmptyValue(length, TEmpty::Integer), {{"Unit", "m"}});
  Param(w, "dFlowCoefficient", OrEmptyValue(Num(c), TEmpty::Double), {{"GuiUnit", "l/(s*bar)"}});
  Param(w, "dCriticalPressureRatio", "0.3");
  Param(w, "dPressure", pressure, {{"Unit", "Pa"}});
  Param(w, "dTemperature", "293.15", {{"Unit", "K"}});
  w.End();
  w.End();
}

// The net must be the outer end of the supply tube, 6 or 10 in WriteCircuit. The flow limits
// arrive as finished text, and the pressure is the absolute value from LoadInputs.
void TDVRWQuaro::WritePowerSupply(TLineXmlWriter& w, int net, std::string_view flowMin,
                                  std::string_view flowMax) const {
  w.Start("Component", {{"TypeOfComponent", "PowerSupply"}, {"Id", "1"}});
  w.Start("ComponentGroup", {{"TypeOfGroup", "Info"}});
  Param(w, "iDbNr", "0");
  w.End();
  w.Start("ComponentGroup", {{"TypeOfGroup", "Port"}});
  Param(w, "iPneu", std::to_string(net), {{"Number", "1"}});
  w.End();
  w.Start("ComponentGroup", {{"TypeOfGroup", "Parameter"}});
  Param(w, "dFlowrateMin", OrEmptyValue(std::string(flowMin), TEmpty::Real), {{"Unit", "m3/s"}});
  Param(w, "dFlowrateMax", OrEmptyValue(std::string(flowMax), TEmpty::Real), {{"Unit", "m3/s"}});
  Param(w, "dPressure", OrEmptyValue(supplyPressure_, TEmpty::Integer), {{"Unit", "Pa"}, {"GuiUnit", "bar(abs)"}});
  Param(w, "dTemperature", "293.15", {{"Unit", "K"}});
  w.End();
  w.End();
}

void TDVRWQuaro::WriteAbsorbers(TLineXmlWriter& w) const {
  // Without an absorber no component is written at all.
  if (!AbsorberLoaded()) return;
  // Any count from two upwards is written as two absorbers for each stroke direction.
  const bool two = xQELStrToExtendedS(Input("AbsorberCount"), 0) >= 2;
  const int firstCount = two ? 2 : 1;
  const bool forward = sysPar_.Direction == 1;
  const double stroke = sysPar_.Stroke_In;
  // Integrated absorbers work with the rod length, separate ones with their stroke.
  const double d = HasIntegratedAbsorber() ? absorber_.RodLength : absorber_.Stroke;
  const double impactPosition = xQELStrToExtendedS(Input("ImpactPosition"), 0);

  auto write = [&](int id, bool returnStroke) {
    // The stroke against which this absorber stops the load.
    const bool stopsAdvance = forward != returnStroke;
    std::string direction;
    if (rotary_)
      direction = stopsAdvance ? "+2" : "-2";
    else
      direction = stopsAdvance ? "1" : "-1";
    w.Start("Component", {{"TypeOfComponent", "ShockAbsorber"}, {"Id", std::to_string(id)}});
    w.Start("ComponentGroup", {{"TypeOfGroup", "Info"}});
    Param(w, "iDbNr", absorber_.QuaroIndex);
    w.End();
    w.Start("ComponentGroup", {{"TypeOfGroup", "Port"}});
    Param(w, "iComponentId", "1");
    Param(w, "sComponentType", "Drive");
    w.End();
    w.Start("ComponentGroup", {{"TypeOfGroup", "Parameter"}});
    Param(w, "iDirection", direction);
    if (rotary_) {
      std::string angle;
      // With a stroke of 1.5 and an impact angle of 0.25, a return absorber is placed at 1.25. For
      // the first stroke, a pair is placed at -0.25, while a single absorber gets the input text
      // unchanged.
      if (returnStroke)
        angle = Num(stroke - impactAngle_);
      else
        angle = firstCount > 1 ? Num(-impactAngle_) : Input("ImpactAngle");
      Param(w, "dImpactAngle", angle, {{"Unit", "rad"}, {"GuiUnit", "Grad"}});
    } else {
      double x;
      // Guided drives measure from the entered impact position. Other linear drives use the
      // distance d: a stroke of 0.5 and d of 0.125 give 0.375 when the advance is stopped, and
      // 0.125 otherwise.
      if (guided_)
        x = returnStroke ? stroke - impactPosition : impactPosition;
      else
        x = stopsAdvance ? stroke - d : d;
      Param(w, "dImpactPositionX", Num(x), {{"Unit", "m"}, {"GuiUnit", "mm"}});
    }
    Param(w, "dImpactPositionY", "0", {{"Unit", "m"}, {"GuiUnit", "mm"}});
    Param(w, "dImpactPositionZ", "0", {{"Unit", "m"}, {"GuiUnit", "mm"}});
    Param(w, "dImpactRadius", Input("ImpactRadius"), {{"Unit", "m"}, {"GuiUnit", "mm"}});
    w.End();
    w.End();
  };
  for (int id = 1; id <= firstCount; ++id) write(id, false);
  // Return absorbers continue the numbering: ids 3 and 4 after a pair, id 2 after a single one.
  if (Input("Bidirectional") == "1") {
    if (two) {
      write(3, true);
      write(4, true);
    } else {
      write(2, true);
    }
  }
}

// Writes a timer, two position inputs, the starting state of the valve outputs and the program
// that switches them. The ids count separately for each control type, so id "1" appears under
// several types.
void TDVRWQuaro::WriteControlBlock(TLineXmlWriter& w) const {
  const int kind = cyl_.ActionKind;
  const bool forward = sysPar_.Direction == 1;
  const std::string type = rotary_ ? "11" : "10";
  const std::string unit = rotary_ ? "rad" : "m";

  // low and high are the limits of the two inputs: input 1 reacts below low, input 2 above high. A
  // linear drive uses 0 and the stroke in both directions, while rotary limits are exchanged for a
  // backward run.
  std::string low, high;
  if (!rotary_) {
    low = "0";
    high = Num(sysPar_.Stroke_In);
  } else if (swivel_) {
    const double half = (sysPar_.EndAngle - sysPar_.StartAngle) / 2;
    // For angles from 0.5 to 2.5, a forward run gets -1 and 1, and a backward run gets 1 and -1.
    low = Num(forward ? -half : half);
    high = Num(forward ? half : -half);
  } else {
    low = forward ? Input("StartAngle") : Input("EndAngle");
    high = forward ? Input("EndAngle") : Input("StartAngle");
  }

  // Single-solenoid valves whose rest position already drives this way swap
  // their two commands.
  const bool swapped = (kind == 3 && valve_.Symbol == "1") || (kind == 2 && valve_.Symbol == "2");
  const bool startsOn = (valve_.Symbol == "1" && (kind == 3 || kind == 1)) || (valve_.Symbol == "2" && kind == 2);
  std::string first, second;
  // With two solenoids, each command sets one output and resets the other, so both are never set
  // together.
  if (valve_.DoubleControl) {
    first = forward ? "SA001 RA002" : "SA002 RA001";
    second = forward ? "SA002 RA001" : "SA001 RA002";
  } else {
    // A forward run on a valve that is not swapped sets output 1 first and resets it for the
    // return. Either a backward run or a swapped valve reverses this, and both together cancel
    // out.
    const bool set = forward != swapped;
    first = set ? "SA001" : "RA001";
    second = set ? "RA001" : "SA001";
  }
  // firstEnd names the input at the end where the run begins, secondEnd the one where the outward
  // stroke finishes.
  const std::string firstEnd = forward ? "E001" : "E002";
  const std::string secondEnd = forward ? "E002" : "E001";

  // Opens two levels, Control and ControlGroup; each call must be matched by endControl, which
  // closes both.
  auto control = [&](std::string_view id, std::string_view kindName) {
    w.Start("Control", {{"Id", id}, {"TypeOfControl", kindName}});
    w.Start("ControlGroup", {{"TypeOfGroup", "Parameter"}});
  };
  auto endControl = [&] {
    w.End();
    w.End();
  };

  w.Start("ControlBlock");
  control("1", "Timer");
  Param(w, "dTime", "0.1");
  endControl();
  for (int input = 1; input <= 2; ++input) {
    control(input == 1 ? "1" : "2", "Input");
    Param(w, "sComponentType", "Drive");
    Param(w, "iComponentId", "1");
    Param(w, "sSystem", "digital");
    Param(w, "iType", type);
    Param(w, "sCondition", input == 1 ? "lt" : "gt");
    Param(w, "dValue", OrEmptyValue(input == 1 ? low : high, TEmpty::Real), {{"Unit", unit}});
    Param(w, "iSensorType", input == 1 ? "2" : "1");
    endControl();
  }
  auto output = [&](std::string_view id, bool on) {
    control(id, "Output");
    Param(w, "sComponentType", "Valve");
    Param(w, "iComponentId", "1");
    Param(w, "iStart", on ? "1" : "0");
    Param(w, "iType", "0");
    endControl();
  };
  if (valve_.DoubleControl) {
    // The outputs start opposite to the first command. Going forward, output 1 is off and output 2
    // on, so "SA001 RA002" really switches the valve.
    output("1", !forward);
    output("2", forward);
  } else {
    output("1", startsOn == forward);
  }
  auto program = [&](std::string_view id, std::string_view condition, std::string_view command) {
    control(id, "Program");
    Param(w, "sCondition", condition);
    Param(w, "sCommand", command);
    endControl();
  };
  // The first command has no condition. A two-way run then waits for the far end, gives the return
  // command, and finishes with "Q" back at the starting end; a one-way run finishes with "Q" at
  // the far end.
  program("1", "", first);
  if (sysPar_.Bidirectional == 1) {
    program("2", secondEnd, second);
    program("3", firstEnd, "Q");
  } else {
    program("2", secondEnd, "Q");
  }
  w.End();
}

}  // namespace xqel::sizing
