// DVLDMainControl, the page flow: reading the request, the choice of the
// components (defaults, reselection or keep), the messages, the translation
// list and the page model of the main sizing page.
#include "sizing/services/DVLDMainControl.h"

#include <cmath>
#include <map>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuMethod.h"
#include "sizing/services/Services.h"

namespace xqel::sizing {

namespace {

using xqel::xml::Node;

constexpr char kReportTexts[] =
    "BROWSER;~BROWSER_CLOSEWINDOW;DIMVALO;~SystemParameter;~NavP4;~turns;~Error_InvalidValue;~P3Cyl1;~P3Cyl2;"
    "~P3Cyl3;~P3Cyl4;~P3Cyl5;~P3Cyl6;~P3Air1;~P3Air2;~P3Load1;~OpeningMin;~OpeningMax;~P4Body2;~P4Body3;"
    "~P4Body4;~P4Body5;~P4Body6;~P4Body7;~P4Body8;~P4Body10;~P4Body11;~P4Res0;~P4Res1;~P4Res2;~P4Res3;~P4Res4;"
    "~P4Res5;~P4Res6;~P4Res7;~P4Res8;~Legal1;~Legal2;~Legal3;PROGRAM;~System;~Settings:;~CADError;SETUP;"
    "~QelSetupOrvex007;MUSCLE;~Simulation;~SimuReturnDetails;~SimuResultHeader;VACUUM;~TotalVolume;";

// The closing semicolon matters: TranslationList appends messages_ directly, with no separator of
// its own, so without it the last key and the first message could run together.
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

// The cylinder used for the flow estimate when the page has chosen none yet.
constexpr char kEstimateCylinder[] = "480726";

std::string Num(double v) { return CaseNumber(v); }
std::string Upper(std::string_view s) { return xqel::AsciiUpper(s); }
bool Blank(std::string_view s) { return xqel::Trim(s).empty(); }

// The cylinder entry ("part;postfix;stroke") with this answer's stroke. The
// result page posts the entry back, so a stroke it already ends in is
// replaced, not added to: the entry never grows over the rounds.
std::string EntryWithStroke(const std::string& entry, long long strokeMm) {
  // Splits at the semicolons and drops empty and all-digit items, except the first, which is kept
  // even though a part number is all digits. With a stroke of 250, "480726;A;100" becomes
  // "480726;A;250", and "480726;;100" becomes "480726;250". An empty entry would give ";250", so
  // the caller passes blank ones by.
  std::string out;
  std::size_t start = 0;
  for (bool first = true; start <= entry.size(); first = false) {
    // A missing semicolon gives npos; the clamp to the length lets the last item be cut like the
    // others, and start then moves past the end and stops the loop.
    const std::size_t end = std::min(entry.find(';', start), entry.size());
    const std::string item = entry.substr(start, end - start);
    const bool number = !item.empty() && item.find_first_not_of("0123456789") == std::string::npos;
    if (first || (!number && !item.empty())) out += (first ? "" : ";") + item;
    start = end + 1;
  }
  return out + ";" + std::to_string(strokeMm);
}

}  // namespace

// The steps hand their results on through members, so their order counts: components, throttle,
// cushioning, engine choice, simulation, answer. Refusals, the step limit, no motion and time-outs
// raised within the try still get a page answer; other exceptions leave this method.
void TDVLDMainControlService::Execute(TxQELApplicationConnection& c) {
  // 1. Language.
  language_ = Upper(c.Get_xQELLanguage());
  DimvaloFunc::SetLanguageLocale(language_);
  charSet_ = language_ == "ZHCN" ? 134 : 0;
  sessionId_ = c.Get_xQELSessionID();

  ReadRequest(c);   // 2.
  ReadPrivilege();  // 3.
  // A case that cannot be sized is answered before anything runs.
  if (!CheckInput(c, CaseKind())) {
    WriteAnswer(c);
    EchoRefusedTexts(c, refusals_, CaseKind());
    WriteInputErrors(c, refusals_);
    return;
  }

  try {
    // 4. Components.
    const std::string reselection = Upper(reselection_);
    // Three cases, of which the third sets neither flag and keeps the posted components.
    // DVWebCylSelection takes the defaults whatever Reselection says; DVWebValveSelection with
    // "TRUE" reselects; DVWebMainControl with "TRUE" keeps.
    const bool defaults = sender_ == "DVWebCylSelection" || reselection == "FALSE" || reselection.empty();
    const bool reselect = !defaults && reselection == "TRUE" && sender_ != "DVWebMainControl" &&
                          sender_ != "DVWebSimulation" && sender_ != "DVWebPartsList";
    if (defaults) {
      DefaultComponents();
      // Without a valve there is no line to size or simulate, so the request ends here with an
      // error element and no page model. The messages are collected before the translation list is
      // built, because that list takes in messages_.
      if (Blank(valvePartNo_)) {
        CollectMessages(c);
        c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", TranslationList());
        WriteErrorElement(c, "ParameterError", "ValveError", kNoDefaultValveText);
        return;
      }
      if (!flowValvePartNo_.empty()) ThrottleSearch(c);
    } else if (reselect) {
      std::vector<std::string> lines = CaseLines();
      // The estimate has to come first: DependentComponents is handed cSumInText_, and
      // ThrottleSearch starts from cSumOut_ and refuses the case if that is not above zero.
      TheoryValues(lines);
      if (sender_ == "DVWebValveSelection" || sender_ == "DVWebFCValve") DependentComponents(c, cSumInText_);
      // ThrottleSearch keeps a setting above 0.0001, so the one made for the former components is
      // cleared here to have it computed anew.
      fcSetting_ = 0;
      if (!flowValvePartNo_.empty()) ThrottleSearch(c);
    }

    // Comes after the search because it reads closedLine_, throttleC_ and the loaded cylinder, and
    // its own run simulates with the fcSetting_ the search left.
    CushioningSetting(c);  // 5.
    ReadEngineChoice();    // 6.

    // 7. Print.
    print_ = c.XML_Read_ApplicationUnitWStr("Print");
    // A report needs results, so it forces a simulation whatever the page asked. The chart slots
    // below hold two runs, since an optimising remote request makes a second one: 2 * 3 = 6, or 2
    // * 5 = 10 when guided.
    if (print_ == "Do") {
      needSimulation_ = "TRUE";
      reportRun_ = true;
      // Three charts per run, five for the guided drive on the remote engine.
      chartStreams_.resize(guided_ ? 10 : 6);
    }

    // 8. Simulation step.
    if (needSimulation_ == "TRUE") {
      SimulationStep(c);
    } else if ((reselection == "FALSE" || reselection.empty() || sender_ == "DVWebMainControl") &&
               !flowValvePartNo_.empty()) {
      // Without a run only the valve's maximum turns are asked for, with both input values zero;
      // SimulationStep asks for the turns itself.
      SendXMLTo_Result("DVLGetTurns", nullptr, "CylTurnMax", cylTurnMax_,
                       {{"FlowValvePartNo", flowValvePartNo_}, {"FCADJCValue", "0"}, {"FCValveSetting", "0"}});
    }
  } catch (const ECaseRefused& refused) {
    AnswerRefused(c, refused.refusals, [&] { WriteAnswer(c); });
    return;
  } catch (const ESimuStepLimit&) {
    AnswerRefused(c, {CaseRefusal(kSimuGaveUp)}, [&] { WriteAnswer(c); });
    return;
  } catch (const ESimuNoMotion&) {
    AnswerRefused(c, {CaseRefusal(kSimuNoMotion)}, [&] { WriteAnswer(c); });
    return;
  } catch (const ESimuTimeout&) {
    // The work ends where the engine gave up; the page still gets its model.
    WriteAnswer(c);
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", TranslationList());
    WriteErrorElement(c, "SimuException", "TimeOutException", guided_ ? kGuideTimeoutText : kSimuTimeoutText);
    return;
  }

  // The report's translation list leaves messages_ out, so they are collected for a page only, and
  // before WriteAnswer builds the list.
  if (print_ != "Do") CollectMessages(c);  // 9.
  WriteAnswer(c);                           // 10., 11.
  if (print_ == "Do") {
    // WriteAnswer has just loaded these records, so with an unchanged key this returns at once.
    LoadAllComponents();
    WriteReport(c, ChartKind());
  }  // 12.
}

void TDVLDMainControlService::ReadRequest(const TxQELApplicationConnection& c) {
  ReadPageState(c, "");
  // A missing unit reads as 0, which leaves the optimisation off; only the value 1 makes
  // RemoteStep run a second time.
  qqrOptimation_ = c.XML_Read_ApplicationUnitInt("QQROptimation", 0);
  qqrSetting_ = c.XML_Read_ApplicationUnitWStr("QQRSetting");
  sysPar_ = ReadSysPar(c, CaseKind());
  DimvaloFunc::MakeSysParPositive("DVLDMainControlMain", sysPar_);
  ReadComponents(c, CaseKind(), false);
}

// Gives the case as Name=value lines, the form in which the estimate and selection services
// receive it. Without a chosen cylinder the estimate cylinder's number goes out, but cylPartNo_
// itself stays empty.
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

// Keeps each sum twice: the text is passed on to the selection services as received, the number
// feeds the throttle search. A text that is no number becomes 0, and ThrottleSearch then refuses
// the case if cSumOut_ is concerned.
void TDVLDMainControlService::TheoryValues(std::vector<std::string>& lines) {
  auto sums = MultiResult(*this, "DVTheoryValues", "TheoryValues", lines, {"C_SUM_IN", "C_SUM_OUT"});
  // A case without an estimate (the service failed) reads as zero sums.
  cSumInText_ = sums["C_SUM_IN"];
  cSumOutText_ = sums["C_SUM_OUT"];
  cSumIn_ = xQELStrToExtendedS(cSumInText_, 0);
  cSumOut_ = xQELStrToExtendedS(cSumOutText_, 0);
}

// A chain in which each service gets the case plus the answers so far: the estimate, then valve,
// flow-control valve and silencer, then the tubes and fittings. Appending to lines in another
// order would leave a service without its input.
void TDVLDMainControlService::DefaultComponents() {
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  // Starting from an empty record, a field the loader leaves alone cannot keep the value of an
  // earlier cylinder.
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
  // These lines go out even when no valve was found; the tubes are still asked for, and Execute
  // then stops at the blank valve number.
  lines.push_back("ValvePartNo=" + valvePartNo_);
  lines.push_back("FlowValvePartNo=" + flowValvePartNo_);
  lines.push_back("SilencerPartNo=" + silencerPartNo_);

  auto tubes = MultiResult(*this, "DVFindTubeFittings", "SelectedComponents", lines, kTubeUnits);
  TakeTubes(tubes);
}

// Loads the full set that the messages, the page model and the report read. DefaultComponents and
// ThrottleSearch fill cyl_ without touching loadedKey_, so their partial loads never pass for this
// one.
void TDVLDMainControlService::LoadAllComponents() {
  // The records depend only on the part numbers and the stroke: a second
  // load for the same case reads nothing again.
  std::string key = Num(sysPar_.Stroke_In);
  // The line break keeps neighbouring numbers apart: parts "12" and "3" would otherwise give the
  // same key as "1" and "23".
  for (const auto& no : PartNumbers()) key += '\n' + no;
  if (key == loadedKey_) return;
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  cyl_ = TCylDat{};
  loader.LoadCylinder(cylPartNo_, cyl_, sysPar_.Stroke_In);
  cylLoaded_ = true;
  LoadChosenParts(loader);
  absorberLoaded_ = absorber_.Loaded;
  // Stored last, so a load that throws does not count as done and the next call for this case
  // tries again.
  loadedKey_ = key;
}

void TDVLDMainControlService::CollectMessages(TxQELApplicationConnection& c) {
  LoadAllComponents();
  ComponentMessages(true);
  WriteAdapterFlags(c);
}

// Reads print_, refusals_ and messages_ as they stand at the call, so whatever should appear in
// the list must be set before. A guided control has to override GuidedPageTexts and
// GuidedReportTexts, as the base versions return empty lists.
std::string TDVLDMainControlService::TranslationList() const {
  // A report that cannot be made answers the page with its reasons.
  if (print_ == "Do") return WithInputErrorKeys(guided_ ? GuidedReportTexts() : std::string(kReportTexts), refusals_);
  return (guided_ ? GuidedPageTexts() : std::string(kMainPageTexts)) + messages_ + InputErrorKeys();
}

void TDVLDMainControlService::WriteAnswer(TxQELApplicationConnection& c) {
  if (!streamHandle_.empty()) c.XML_Write_ApplicationUnitWStr("Mime", "image/gif");
  // Refused input leads here before any component step has run, and the units below read cyl_,
  // absorber_ and absorberLoaded_.
  LoadAllComponents();
  c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", TranslationList());
  WriteSysPar(c, sysPar_, CaseKind());

  const int strokeMm = CylinderStrokeMm(cylPartNo_, sysPar_.Stroke_In);
  WriteChosenComponents(c);

  c.XML_Write_ApplicationUnitWStr("CylTurnMax", cylTurnMax_);
  c.XML_Write_ApplicationUnitWStr("FCValveSetting", Num(fcSetting_));
  WriteSearchOutcome(c);
  if (cyl_.CushionKind == 0 || cyl_.CushionKind == 3) c.XML_Write_ApplicationUnitWStr("QQRST", "TRUE");
  // The setting goes back only for cushion kind 0, the one kind for which CushioningSetting
  // determines it; kind 3 gets the QQRST flag alone.
  if (cyl_.CushionKind == 0) {
    c.XML_Write_ApplicationUnitWStr("QQRSetting", qqrSetting_);
    // Offered only with privilege "1" and without any absorber, built into the cylinder or
    // separate. CushioningSetting likewise sets the value to 0 for both sorts.
    if (privilege_ == "1" && cyl_.Kzt1Db.empty() && !absorberLoaded_)
      c.XML_Write_ApplicationUnitInt("QQROptimation", qqrOptimation_);
  }
  c.XML_Write_ApplicationUnitInt("WithFCValve", withFCValve_);
  c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", treeNodeId_);
  // A blank entry goes back unchanged, since EntryWithStroke would turn it into a lone stroke such
  // as ";250".
  c.XML_Write_ApplicationUnitWStr("DVCylPartNo",
                                  Blank(dvCylPartNo_) ? dvCylPartNo_ : EntryWithStroke(dvCylPartNo_, strokeMm));
  c.XML_Write_ApplicationUnitWStr(
      "SystemPicName",
      DimvaloFunc::ConfigurationName(cyl_.ActionKind, static_cast<int>(withFCValve_), sysPar_.Direction, true));
  c.XML_Write_ApplicationUnitWStr("Reselection", reselection_);
  c.XML_Write_ApplicationUnitWStr("Print", print_);
  if (!cyl_.Kzt1Db.empty()) c.XML_Write_ApplicationUnitWStr("AbsorbIntern", "TRUE");
  WriteGuideUnits(c);
  // The cylinder's own value takes precedence; the separate absorber's index is used only when
  // that is blank.
  WriteExpertUnits(c, Blank(cyl_.Kzt1Db) ? absorber_.QuaroIndex : cyl_.Kzt1Db);
}

}  // namespace xqel::sizing

void DVLDMainControl_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<xqel::sizing::TDVLDMainControlService>(xqel::sizing::kDVLDMainControl, request, answer);
}
