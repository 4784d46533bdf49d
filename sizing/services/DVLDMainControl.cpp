// DVLDMainControl, the page flow: reading the request, the choice of the
// components (defaults, reselection or keep), the messages, the translation
// list and the page model of the main sizing page.
#include "sizing/services/DVLDMainControl.h"

#include <cfenv>
#include <cmath>
#include <map>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuMethod.h"
#include "sizing/services/Services.h"
#include "support/ProfileUserHelpers.h"

namespace xqel::sizing {

namespace {

using xqel::xml::Node;

constexpr char kReportTexts[] =
    "BROWSER;~BROWSER_CLOSEWINDOW;DIMVALO;~SystemParameter;~NavP4;~turns;~Error_InvalidValue;~P3Cyl1;~P3Cyl2;"
    "~P3Cyl3;~P3Cyl4;~P3Cyl5;~P3Cyl6;~P3Air1;~P3Air2;~P3Load1;~OpeningMin;~OpeningMax;~P4Body2;~P4Body3;"
    "~P4Body4;~P4Body5;~P4Body6;~P4Body7;~P4Body8;~P4Body10;~P4Body11;~P4Res0;~P4Res1;~P4Res2;~P4Res3;~P4Res4;"
    "~P4Res5;~P4Res6;~P4Res7;~P4Res8;~Legal1;~Legal2;~Legal3;PROGRAM;~System;~Settings:;~CADError;SETUP;"
    "~QelSetupOrvex007;MUSCLE;~Simulation;~SimuReturnDetails;~SimuResultHeader;VACUUM;~TotalVolume;";

constexpr char kMainPageTexts[] =
    "TALVIRO;~1401;POSITIONINGDRIVES;~Wanted;AIRCONSUMPTION;~Cylinder_Air_Consumption;BROWSER;"
    "~BROWSER_CLOSEWINDOW;SETUP;~QelSetupOrvex007;VACUUM;~TotalVolume;KZT;~Print;~OrChangeUserInputs...;TUBE;"
    "~TubeLength;PROGRAM;~InDenWarenkorb;~Zurueck;~Continue;MUSCLE;~Simulation;~SimuReturnDetailsHint;"
    "~SimuReturnDetails;~SimuResultHeader;PROGRAM;~System;~Hinweis;~OK;~CADError;~Close;~Bestaetigen;DIMVALO;"
    "~NavP0;~NavP0_2;~NavP1;~CylSelect;~NavP2;~NavP3;~Projektdaten;~NavP4;~SearchForTube1;~SearchForTube2;"
    "~P4Title;~P4Body1;~P4Body2;~P4Body3;~P4Body4;~P4Body5;~Error_InvalidValue;~P3Air1;~P3Cyl5;~P3Cyl6;~P3Air2;"
    "~P4Body6;~P4Body7;~P4Body11;~Error24;~Error60;~WorkCycle;~PreHint;~P4Res1;~P4Res2;~KZT_StartSpeed;~P4Res3;"
    "~OpeningMin;~OpeningMax;~P4Res4;~P4Res5;~P4Res6;~P4Res7;~P4Res8;~P4Res7Exp;~Luftverbraucherklaerung;"
    "~P4Res9;~P4Res10;~P4Res11;~P4Res12;~P4Btn1;~P3Cyl4;~SimulationResults;~P4Body8;~turns;~Luftverbrauch;"
    "~AirConsumptionPerCycle;~P4Hint1;~P4Hint7;~P4Hint2;~P4Hint3;~P4Hint4;~Click_here_to_Change;~Out_of_Range;"
    "~Not_a_number;~optimizingQQR;~Error_NoResponse;~X_Vcurves;~P_curves;~A_curves;~QQR_curves;~GU_curves;";

const std::vector<std::string> kTubeUnits = {"Tube1PartNo", "Tube1FittingL", "Tube1FittingR",
                                             "Tube2PartNo", "Tube2FittingL", "Tube2FittingR"};

// The cylinder used for the flow estimate when the page has chosen none yet.
constexpr char kEstimateCylinder[] = "480726";

std::string Num(double v) { return xQELExtendedToStrS(v); }
std::string Upper(std::string_view s) { return xqel::AsciiUpper(s); }
bool Blank(std::string_view s) { return xqel::Trim(s).empty(); }

double RoundHalfEven(double v) {
  std::fesetround(FE_TONEAREST);
  return std::nearbyint(v);
}

// "Name=Value" lines of a multi-result call as a map.
std::map<std::string, std::string> LinesToMap(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> out;
  for (const auto& l : lines) {
    auto eq = l.find('=');
    if (eq != std::string::npos) out.emplace(l.substr(0, eq), l.substr(eq + 1));
  }
  return out;
}

// The finders answer their results as units of the element or directly under
// the application node; both forms are read.
std::map<std::string, std::string> MultiResult(TxQELService& s, std::string_view receiver, std::string_view element,
                                               const std::vector<std::string>& in,
                                               const std::vector<std::string>& names) {
  std::vector<std::string> out;
  s.SendXMLTo_MultiResult(receiver, nullptr, element, in, names, out);
  if (out.empty()) s.SendXMLTo_MultiResult(receiver, nullptr, {}, in, names, out);
  return LinesToMap(out);
}

// A unit below the request's SelectedComponents element; without the
// element, the unit as a page form sends it, under the application node.
std::string SelectedText(const TxQELApplicationConnection& c, std::string_view name) {
  Node app = c.InputApplicationNode();
  Node sel = app ? app.Child("SelectedComponents") : Node();
  Node n = sel ? sel.Child(name) : app ? app.Child(name) : Node();
  if (!n) return {};
  return n.HasAttr(xqel::kUnitValue) ? n.Attr(xqel::kUnitValue) : n.Text();
}

bool ThreadsDiffer(const TScrewThread& a, const TScrewThread& b) { return CompareScrewThreads(a, b) != 1; }

}  // namespace

TChartChoice ChooseChart(std::string_view blobInfo, std::string_view print, bool remote) {
  TChartChoice r;
  if (blobInfo == "Hahaha") r.Name = "Pressure";
  else if (blobInfo == "Kakaka") r.Name = "Acceleration";
  else if (remote && blobInfo == "Wowowo") r.Name = "Torque";
  else if (remote && blobInfo == "Wuwuwu") r.Name = "Force";
  else if (remote && blobInfo == "Gagaga") r.Name = "QQRPressure";
  const bool positionChart = blobInfo == "Lalala";
  r.Big = print == "Enlarge";
  if (r.Big) {
    r.Width = positionChart ? 550 : 540;
    r.Height = 300;
  } else {
    r.Width = positionChart ? 260 : 245;
    r.Height = 150;
  }
  return r;
}

double ThrottleSettingPercent(double throttleC, double cMax) {
  if (!(cMax > 0) || !std::isfinite(throttleC)) return 0;
  return RoundHalfEven(100 * throttleC / cMax);
}

int CylinderStrokeMm(std::string_view entry, double strokeM) {
  if (entry.find(';') != std::string_view::npos) {
    std::string partNo, postfix, stroke;
    DimvaloFunc::SplitCylinderPartNo(entry, partNo, postfix, stroke);
    return static_cast<int>(xqel::StrToIntDef(stroke, 0));
  }
  return static_cast<int>(RoundHalfEven(strokeM * 1000));
}

std::string CylinderTypeText(std::string_view entry, std::string_view typeName, int strokeMm) {
  if (entry.find(';') != std::string_view::npos) {
    std::string partNo, postfix, stroke;
    DimvaloFunc::SplitCylinderPartNo(entry, partNo, postfix, stroke);
    return DimvaloFunc::BuildConfiguredPartNo(typeName, postfix, strokeMm);
  }
  if (typeName.find("    ") == std::string_view::npos) return std::string(typeName);
  return JStringReplaceW(typeName, "    ", std::to_string(strokeMm));
}

void TDVLDMainControlService::Execute(TxQELApplicationConnection& c) {
  // 1. Language.
  language_ = Upper(c.Get_xQELLanguage());
  DimvaloFunc::SetLanguageLocale(language_);
  charSet_ = language_ == "ZHCN" ? 134 : 0;
  sessionId_ = c.Get_xQELSessionID();

  ReadRequest(c);   // 2.
  ReadPrivilege();  // 3.

  try {
    // 4. Components.
    const std::string reselection = Upper(reselection_);
    // A case the simulation would refuse (no pressure, no time ...) has no
    // setting to search for; the search would only run into its time limit.
    const bool searchable = DimvaloFunc::CheckSysParRanges(sysPar_, "Double");
    const bool defaults = sender_ == "DVWebCylSelection" || reselection == "FALSE" || reselection.empty();
    const bool reselect = !defaults && reselection == "TRUE" && sender_ != "DVWebMainControl" &&
                          sender_ != "DVWebSimulation" && sender_ != "DVWebPartsList";
    if (defaults) {
      DefaultComponents();
      if (Blank(valvePartNo_)) {
        CollectMessages(c);
        c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", TranslationList());
        WriteErrorElement(c, "ParameterError", "ValveError", kNoDefaultValveText);
        return;
      }
      if (!flowValvePartNo_.empty() && searchable) ThrottleSearch(c);
    } else if (reselect) {
      std::vector<std::string> lines = CaseLines();
      TheoryValues(lines);
      if (sender_ == "DVWebValveSelection" || sender_ == "DVWebFCValve") DependentComponents(c);
      fcSetting_ = 0;
      if (!flowValvePartNo_.empty() && searchable) ThrottleSearch(c);
    }

    CushioningSetting(c);  // 5.
    ReadEngineFlags();     // 6.

    // 7. Print.
    print_ = c.XML_Read_ApplicationUnitWStr("Print");
    if (print_ == "Do") {
      needSimulation_ = "TRUE";
      reportRun_ = true;
      chartStreams_.resize(6);
    }

    // 8. Simulation step.
    if (needSimulation_ == "TRUE") {
      SimulationStep(c);
    } else if ((reselection == "FALSE" || reselection.empty() || sender_ == "DVWebMainControl") &&
               !flowValvePartNo_.empty()) {
      SendXMLTo_Result("DVLGetTurns", nullptr, "CylTurnMax", cylTurnMax_,
                       {{"FlowValvePartNo", flowValvePartNo_}, {"FCADJCValue", "0"}, {"FCValveSetting", "0"}});
    }
  } catch (const ESimuTimeout&) {
    // The work ends where the engine gave up; the page still gets its model.
    WriteAnswer(c);
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", TranslationList());
    WriteErrorElement(c, "SimuException", "TimeOutException", kSimuTimeoutText);
    return;
  }

  if (print_ != "Do") CollectMessages(c);  // 9.
  WriteAnswer(c);                           // 10., 11.
  if (print_ == "Do") WriteSizingReport(c);  // 12.
}

void TDVLDMainControlService::ReadRequest(const TxQELApplicationConnection& c) {
  needSimulation_ = c.XML_Read_ApplicationUnitWStr("NeedSimulation");
  withFCValve_ = c.XML_Read_ApplicationUnitInt("WithFCValve", 1);
  qqrOptimation_ = c.XML_Read_ApplicationUnitInt("QQROptimation", 0);
  qqrSetting_ = c.XML_Read_ApplicationUnitWStr("QQRSetting");
  cylTurnMax_ = c.XML_Read_ApplicationUnitWStr("CylTurnMax");
  treeNodeId_ = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID");
  dvCylPartNo_ = c.XML_Read_ApplicationUnitWStr("DVCylPartNo");
  sender_ = c.XML_Read_ApplicationUnitWStr("SenderServiceName");
  requestSender_ = c.Get_xQELSender();
  // The chart target is a handle of this process; a text that names no live
  // stream (anything that came from outside) means no chart.
  const std::string stream = c.XML_Read_ApplicationUnitWStr("Stream");
  if (!stream.empty() && stream != "0" && xqel::HandleGet<TFastMemoryStream>(stream)) streamHandle_ = stream;
  blobInfo_ = c.XML_Read_ApplicationUnitWStr("BlobInfo");
  reselection_ = c.XML_Read_ApplicationUnitWStr("Reselection", "FALSE");

  sysPar_ = ReadSysPar(c, "Double");
  DimvaloFunc::MakeSysParPositive("DVLDMainControlMain", sysPar_);

  cylPartNo_ = SelectedText(c, "CylPartNo");
  const std::string cylinderSelected = SelectedText(c, "CylinderSelected");
  if (sender_ == "DVWebCylSelection" && cylinderSelected != "1") {
    const std::string chosen = SelectedText(c, "DVCylPartNo");
    if (!chosen.empty()) cylPartNo_ = chosen;
  }
  valvePartNo_ = SelectedText(c, "ValvePartNo");
  if (valvePartNo_.empty()) valvePartNo_ = SelectedText(c, "OldValvePartNo");
  flowValvePartNo_ = SelectedText(c, "FlowValvePartNo");
  if (flowValvePartNo_.empty()) flowValvePartNo_ = SelectedText(c, "OldFlowValvePartNo");
  absorberPartNo_ = SelectedText(c, "AbsorberPartNo");
  if (absorberPartNo_.empty()) absorberPartNo_ = SelectedText(c, "OldAbsorberPartNo");
  if (!absorberPartNo_.empty()) {
    absorberCount_ = sender_ == "DVWebAbsorber" ? c.XML_Read_ApplicationUnitInt("xQELSpinEdit_CountValue", 0)
                                                : c.XML_Read_ApplicationUnitInt("AbsorberCount", 0);
  }
  silencerPartNo_ = SelectedText(c, "SilencerPartNo");
  tube1PartNo_ = SelectedText(c, "Tube1PartNo");
  tube1FittingL_ = SelectedText(c, "Tube1FittingL");
  tube1FittingR_ = SelectedText(c, "Tube1FittingR");
  tube2PartNo_ = SelectedText(c, "Tube2PartNo");
  tube2FittingL_ = SelectedText(c, "Tube2FittingL");
  tube2FittingR_ = SelectedText(c, "Tube2FittingR");
  fcSetting_ = c.XML_Read_ApplicationUnitExtendedS("FCValveSetting", 0);

  if (Upper(sender_) == "DVWEBTUBE") {
    const std::string tube = SelectedText(c, "TubePartNo");
    if (!Blank(tube)) {
      const std::string which = SelectedText(c, "WhichTube");
      const bool line2 = which.empty() || Upper(which) == "CYLINDERV";
      const std::string left = SelectedText(c, "CurrentFittingL");
      const std::string right = SelectedText(c, "CurrentFittingR");
      TShortText<8>& no = line2 ? tube2PartNo_ : tube1PartNo_;
      TShortText<8>& l = line2 ? tube2FittingL_ : tube1FittingL_;
      TShortText<8>& r = line2 ? tube2FittingR_ : tube1FittingR_;
      no = tube;
      if (!Blank(left)) l = left;
      if (!Blank(right)) r = right;
    }
  }
  if (sender_ == "DVWebCylSelection" && cylinderSelected == "1") {
    // A new cylinder gets new components.
    valvePartNo_.clear();
    flowValvePartNo_.clear();
    absorberPartNo_.clear();
    silencerPartNo_.clear();
    for (TShortText<8>* t :
         {&tube1PartNo_, &tube1FittingL_, &tube1FittingR_, &tube2PartNo_, &tube2FittingL_, &tube2FittingR_})
      *t = std::string_view();
  }
}

void TDVLDMainControlService::ReadPrivilege() {
  int error = 0;
  QEL3ProfileUtils::GetProfileValues(this, error, "sysPrivilege_KvorExpert", "", QEL3ProfileUtils::kValueSeparator,
                                     privilege_);
  if (privilege_ != "1") qqrOptimation_ = 0;
}

void TDVLDMainControlService::ReadEngineFlags() {
  const TxQELFile& settings = GetSettingsFile();
  engine_ = settings.ReadSimple("xDimvaloEngine", kDefaultEngine);
  const std::string kvorMode = settings.ReadSimple("KvorMode");
  remote_ = engine_ == "RemoteQuaro" || engine_ == "LocalQuaro";
  expert_ = remote_ && kvorMode == "Expert";
  furtherMessages_ = expert_;
}

std::vector<std::string> TDVLDMainControlService::CaseLines() const {
  const TSysParData& s = sysPar_;
  return {"Stroke_In=" + Num(s.Stroke_In),
          "Thrust_In=" + Num(s.Thrust_In),
          "Angle=" + Num(s.Angle),
          "Friction_In=" + Num(s.Friction_In),
          "MassLoad_In=" + Num(s.MassLoad_In),
          "Pressure_In=" + Num(s.Pressure_In),
          "Time_In=" + Num(s.Time_In),
          "Direction=" + std::to_string(s.Direction),
          "TubeLength1=" + Num(s.TubeLength1),
          "TubeLength2=" + Num(s.TubeLength2),
          "CylPartNo=" + (cylPartNo_.empty() ? std::string(kEstimateCylinder) : cylPartNo_),
          "WithFCValve=" + std::to_string(withFCValve_),
          "Stroke_In=" + Num(s.Stroke_In)};
}

std::array<std::string, std::size(kPartUnits)> TDVLDMainControlService::PartNumbers() const {
  return {cylPartNo_,         valvePartNo_,         flowValvePartNo_,     silencerPartNo_,
          absorberPartNo_,    tube1PartNo_.str(),   tube1FittingL_.str(), tube1FittingR_.str(),
          tube2PartNo_.str(), tube2FittingL_.str(), tube2FittingR_.str()};
}

void TDVLDMainControlService::TheoryValues(std::vector<std::string>& lines) {
  auto sums = MultiResult(*this, "DVTheoryValues", "TheoryValues", lines, {"C_SUM_IN", "C_SUM_OUT"});
  // A case without an estimate (the service failed) reads as zero sums.
  cSumInText_ = sums["C_SUM_IN"];
  cSumOutText_ = sums["C_SUM_OUT"];
  cSumIn_ = xQELStrToExtendedS(cSumInText_, 0);
  cSumOut_ = xQELStrToExtendedS(cSumOutText_, 0);
}

void TDVLDMainControlService::DefaultComponents() {
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  cyl_ = TCylDat{};
  loader.LoadCylinder(cylPartNo_, cyl_, sysPar_.Stroke_In);
  cylLoaded_ = true;

  std::vector<std::string> lines = CaseLines();
  TheoryValues(lines);
  lines.push_back("C_SUM_OUT=" + cSumOutText_);
  lines.push_back("C_SUM_IN=" + cSumInText_);

  auto valves = MultiResult(*this, "DVFindValve", "SelectedComponents", lines,
                            {"ValvePartNo", "FlowValvePartNo", "SilencerPartNo", "FCValveNotify"});
  valvePartNo_ = valves["ValvePartNo"];
  flowValvePartNo_ = valves["FlowValvePartNo"];
  silencerPartNo_ = valves["SilencerPartNo"];
  fcValveNotify_ = valves["FCValveNotify"];
  lines.push_back("ValvePartNo=" + valvePartNo_);
  lines.push_back("FlowValvePartNo=" + flowValvePartNo_);
  lines.push_back("SilencerPartNo=" + silencerPartNo_);

  auto tubes = MultiResult(*this, "DVFindTubeFittings", "SelectedComponents", lines, kTubeUnits);
  TakeTubes(tubes);
}

void TDVLDMainControlService::TakeTubes(std::map<std::string, std::string>& tubes) {
  tube1PartNo_ = tubes["Tube1PartNo"];
  tube1FittingL_ = tubes["Tube1FittingL"];
  tube1FittingR_ = tubes["Tube1FittingR"];
  tube2PartNo_ = tubes["Tube2PartNo"];
  tube2FittingL_ = tubes["Tube2FittingL"];
  tube2FittingR_ = tubes["Tube2FittingR"];
}

void TDVLDMainControlService::DependentComponents(TxQELApplicationConnection& c) {
  if (sender_ == "DVWebValveSelection")
    SendXMLTo_Result("DVFindSilencer", nullptr, "SilencerPartNo", silencerPartNo_, {{"ValvePartNo", valvePartNo_}});
  c.XML_Write_ApplicationUnitWStr("Reselection", "True");
  std::vector<std::string> lines = {"CylPartNo=" + cylPartNo_, "Stroke_In=" + Num(sysPar_.Stroke_In),
                                    "ValvePartNo=" + valvePartNo_, "FlowValvePartNo=" + flowValvePartNo_};
  if (!absorberPartNo_.empty()) lines.push_back("AbsorberPartNo=" + absorberPartNo_);
  lines.push_back("TubeLength1=" + Num(sysPar_.TubeLength1));
  lines.push_back("TubeLength2=" + Num(sysPar_.TubeLength2));
  lines.push_back("C_SUM_IN=" + cSumInText_);
  auto tubes = MultiResult(*this, "DVFindTubeFittings", "SelectedComponents", lines, kTubeUnits);
  TakeTubes(tubes);
}

void TDVLDMainControlService::LoadAllComponents() {
  // The records depend only on the part numbers and the stroke: a second
  // load for the same case reads nothing again.
  std::string key = Num(sysPar_.Stroke_In);
  for (const auto& no : PartNumbers()) key += '\n' + no;
  if (key == loadedKey_) return;
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  cyl_ = TCylDat{};
  loader.LoadCylinder(cylPartNo_, cyl_, sysPar_.Stroke_In);
  cylLoaded_ = true;
  valve_ = TValve{};
  loader.LoadValve(valvePartNo_, valve_);
  throttle_ = TDrossel{};
  loader.LoadFlowControlValve(flowValvePartNo_, throttle_);
  LoadTubeLine(loader, tube1PartNo_, tube1FittingL_, tube1FittingR_, sysPar_.TubeLength1, line1_);
  LoadTubeLine(loader, tube2PartNo_, tube2FittingL_, tube2FittingR_, sysPar_.TubeLength2, line2_);
  silencer_ = TSilencer{};
  loader.LoadSilencer(silencerPartNo_, silencer_);
  absorber_ = TShockAbsorber{};
  absorberLoaded_ = loader.LoadShockAbsorber(absorberPartNo_, absorber_);
  loadedKey_ = key;
}

void TDVLDMainControlService::CollectMessages(TxQELApplicationConnection& c) {
  LoadAllComponents();
  messages_.clear();
  if (ThreadsDiffer(cyl_.PneuConnection, throttle_.Connector2Cyl)) messages_ += "~P4Mess4;";
  messages_ += "~P4Err5;";
  if (impactEnergy_ > cyl_.MaxEnPos) {
    if (cyl_.MaxEnPos < 0.001) {
      messages_ += "~P4MessForschung;";
    } else if (absorberPartNo_.empty() && !remote_) {
      if (cyl_.CushionKind == 1) messages_ += "~P4Mess2;";
      else if (cyl_.CushionKind == 0 || cyl_.CushionKind == 3) messages_ += "~P4Mess3;";
    }
  }
  if (withFCValve_ == 1 && fcValveNotify_ == "0") messages_ += "~P4Err1;";

  const TFitting& t2Left = line2_.tube.Fittings[0];
  const TFitting& t2Right = line2_.tube.Fittings[1];
  if ((!tube2FittingL_.empty() && ThreadsDiffer(t2Left.FlConnector, valve_.PneuConnection)) ||
      (!tube2FittingR_.empty() && ThreadsDiffer(t2Right.FlConnector, throttle_.Connector2Fitting)))
    c.XML_Write_ApplicationUnitWStr("Tube2RequireAdapter", "1");
  const TFitting& t1Right = line1_.tube.Fittings[1];
  if (!tube1FittingR_.empty() && ThreadsDiffer(t1Right.FlConnector, valve_.PneuConnection))
    c.XML_Write_ApplicationUnitWStr("Tube1RequireAdapter", "1");
}

std::string TDVLDMainControlService::TranslationList() const {
  if (print_ == "Do") return kReportTexts;
  return std::string(kMainPageTexts) + messages_;
}

void TDVLDMainControlService::WriteAnswer(TxQELApplicationConnection& c) {
  if (!streamHandle_.empty()) c.XML_Write_ApplicationUnitWStr("Mime", "image/gif");
  LoadAllComponents();
  c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", TranslationList());
  WriteSysPar(c, sysPar_, "Double");

  const int strokeMm = CylinderStrokeMm(cylPartNo_, sysPar_.Stroke_In);
  c.XML_Write_ApplicationTagStart("SelectedComponents", true);
  const auto parts = PartNumbers();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    c.XML_Write_ApplicationUnitWStr(kPartUnits[i], parts[i]);
    // The count follows the absorber it counts.
    if (i == 4) c.XML_Write_ApplicationUnitWStr("AbsorberCount", Num(static_cast<double>(absorberCount_)));
  }
  const std::pair<const char*, std::string> types[] = {
      {"CylType", CylinderTypeText(cylPartNo_, cyl_.TypeName, strokeMm)},
      {"ValveType", valve_.TypeName},
      {"FlowValveType", throttle_.TypeName},
      {"SilencerType", silencer_.TypeName},
      {"AbsorberType", absorber_.TypeName},
      {"Tube1Type", line1_.tube.TypeName.str()},
      {"Tube1FittingLType", line1_.tube.Fittings[0].FlType.str()},
      {"Tube1FittingRType", line1_.tube.Fittings[1].FlType.str()},
      {"Tube2Type", line2_.tube.TypeName.str()},
      {"Tube2FittingLType", line2_.tube.Fittings[0].FlType.str()},
      {"Tube2FittingRType", line2_.tube.Fittings[1].FlType.str()},
  };
  for (const auto& [name, value] : types) c.XML_Write_ApplicationUnitWStr(name, value);
  c.XML_Write_ApplicationTagStop();

  c.XML_Write_ApplicationUnitWStr("CylTurnMax", cylTurnMax_);
  c.XML_Write_ApplicationUnitWStr("FCValveSetting", Num(fcSetting_));
  if (cyl_.CushionKind == 0 || cyl_.CushionKind == 3) c.XML_Write_ApplicationUnitWStr("QQRST", "TRUE");
  if (cyl_.CushionKind == 0) {
    c.XML_Write_ApplicationUnitWStr("QQRSetting", qqrSetting_);
    if (privilege_ == "1" && cyl_.Kzt1Db.empty() && !absorberLoaded_)
      c.XML_Write_ApplicationUnitInt("QQROptimation", qqrOptimation_);
  }
  c.XML_Write_ApplicationUnitInt("WithFCValve", withFCValve_);
  c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", treeNodeId_);
  c.XML_Write_ApplicationUnitWStr("DVCylPartNo",
                                  Blank(dvCylPartNo_) ? dvCylPartNo_ : dvCylPartNo_ + ";" + std::to_string(strokeMm));
  c.XML_Write_ApplicationUnitWStr(
      "SystemPicName",
      DimvaloFunc::ConfigurationName(cyl_.ActionKind, static_cast<int>(withFCValve_), sysPar_.Direction, true));
  c.XML_Write_ApplicationUnitWStr("Reselection", reselection_);
  c.XML_Write_ApplicationUnitWStr("Print", print_);
  if (!cyl_.Kzt1Db.empty()) c.XML_Write_ApplicationUnitWStr("AbsorbIntern", "TRUE");
  if (expert_) {
    c.XML_Write_ApplicationUnitWStr("ShowQuarodbNr", "ON");
    c.XML_Write_ApplicationTagStart("QuarodbNr", true);
    c.XML_Write_ApplicationUnitWStr("CylinderdbNr", cyl_.QuaroIndex);
    c.XML_Write_ApplicationUnitWStr("ValvedbNr", valve_.QuaroIndex);
    c.XML_Write_ApplicationUnitWStr("FlowControlValvedbNr", throttle_.QuaroIndex);
    c.XML_Write_ApplicationUnitWStr("ShockAbsorberdbNr", Blank(cyl_.Kzt1Db) ? absorber_.QuaroIndex : cyl_.Kzt1Db);
    c.XML_Write_ApplicationTagStop();
  } else {
    c.XML_Write_ApplicationUnitWStr("ShowQuarodbNr", "OFF");
  }
  c.XML_Write_ApplicationUnitWStr("ShowFurtherMsg", furtherMessages_ ? "ON" : "OFF");
}

}  // namespace xqel::sizing

void DVLDMainControl_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<xqel::sizing::TDVLDMainControlService>(xqel::sizing::kDVLDMainControl, request, answer);
}
