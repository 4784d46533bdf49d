/*
 * Answers the sizing page's request for one single-acting cylinder or rotary drive, with Rotary()
 * choosing between the two wherever they differ. Execute reads the case into members, turns away
 * one that cannot be sized, proposes or completes the components, works out the flow-control
 * setting and, if asked, runs a simulation. Other services are called by name with the case
 * rebuilt from those members, so sysPar_, the part numbers and fcSetting_ must be settled before a
 * call. Refusals and timeouts still pass through WriteAnswer, so the page gets its case back
 * together with the reason.
 */
#include "sizing/families/FamilyMainControl.h"

#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "framework/Document.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuRotary.h"
#include "sizing/engines/SimuSingle.h"

namespace xqel::sizing::families {

namespace {

using xqel::xml::Node;


// Text keys for the page, separated by semicolons; the entries with a tilde follow an entry
// without one. The closing semicolon must stay, because TranslationList appends the messages and
// input error keys directly behind it.
constexpr char kSingleTexts[] =
    "PROGRAM;~System;~InDenWarenkorb;~Zurueck;~Continue;~Hinweis;~OK;~Close;~Bestaetigen;SETUP;~QelSetupOrvex007;"
    "VACUUM;~TotalVolume;AIRCONSUMPTION;~Cylinder_Air_Consumption;KZT;~Print;~OrChangeUserInputs...;TUBE;"
    "~TubeLength;MUSCLE;~Simulation;~SimuReturnDetailsHint;~SimuReturnDetails;~SimuResultHeader;DIMVALO;~NavP0;"
    "~NavP0_2;~NavP1;~CylSelect;~NavP2;~NavP3;~Projektdaten;~NavP4;~SearchForTube1;~SearchForTube2;~P4Title;"
    "~P4Body1;~P4Body2;~P4Body3;~P4Body4;~P4Body5;~P3Air1;~P3Cyl5;~P3Cyl6;~P3Air2;~WorkCycle;~PreHint;~P4Body6;"
    "~P4Body7;~P4Body11;~Error24;~Error60;~P4Res1;~P4Res2;~KZT_StartSpeed;~P4Res3;~OpeningMin;~OpeningMax;~P4Res4;"
    "~P4Res5;~P4Res6;~P4Res7;~P4Res8;~P4Res7Exp;~Luftverbraucherklaerung;~P4Res9;~P4Res10;~P4Res11;~P4Btn1;"
    "~P3Cyl4;~SimulationResults;~P4Body8;~turns;~Luftverbrauch;~AirConsumptionPerCycle;~P4Hint1;~P4Hint7;"
    "~P4Hint2;~P4Hint3;~P4Hint4;~Click_here_to_Change;~Out_of_Range;~Not_a_number;~Error_NoResponse;~X_Vcurves;"
    "~P_curves;~A_curves;~QQR_curves;~GU_curves;";
// Used instead of the page list when Print is "Do"; TranslationList then adds only the keys of the
// refusals, not the collected messages.
constexpr char kSingleReportTexts[] =
    "PROGRAM;~Settings:;DIMVALO;~SystemParameter;~NavP4;~turns;~P3Cyl1;~P3Cyl2;~P3Cyl3;~P3Cyl4;~P3Cyl5;~P3Cyl6;"
    "~P3Air1;~P3Air2;~P3Load1;~OpeningMin;~OpeningMax;~P4Body2;~P4Body3;~P4Body4;~P4Body5;~P4Body6;~P4Body7;"
    "~P4Body8;~P4Body10;~P4Body11;~P4Res0;~P4Res1;~P4Res2;~P4Res3;~P4Res7Exp;~Luftverbraucherklaerung;~P4Res4;"
    "~P4Res5;~P4Res6;~P4Res7;~P4Res8;~Legal1;~Legal2;~Legal3;SETUP;~QelSetupOrvex007;MUSCLE;~Simulation;"
    "~SimuReturnDetails;~SimuResultHeader;VACUUM;~TotalVolume;";
// The rotary page has its own list because it also shows absorber, end angle and cushioning texts.
// A key added for both pages has to be entered here and in kSingleTexts.
constexpr char kRotaryTexts[] =
    "KZT;~Print;~OrChangeUserInputs...;~Festanschlag;TALVIRO;~1401;POSITIONINGDRIVES;~Wanted;BROWSER;"
    "~BROWSER_CLOSEWINDOW;SETUP;~QelSetupOrvex007;AIRCONSUMPTION;~Cylinder_Air_Consumption;TUBE;~TubeLength;VACUUM;"
    "~TotalVolume;PROGRAM;~InDenWarenkorb;~Zurueck;~Continue;~Bestaetigen;~System;~Hinweis;~OK;~CADError;~Close;"
    "MUSCLE;~Simulation;~SimuReturnDetailsHint;~SimuReturnDetails;~SimuResultHeader;DIMVALO;~NavP0;~NavP0_2;"
    "~NavP1;~CylSelect;~NavP2;~NavP3;~Projektdaten;~NavP4;~SearchForTube1;~SearchForTube2;~P4Title;~P4Body1;"
    "~P4Body2;~P4Body3;~P4Body4;~P4Body5;~Error_InvalidValue;~P3Air1;~P3Cyl5;~P3Cyl6;~P3Air2;~P4Body6;~P4Body7;"
    "~P4Body11;~Error24;~Error60;~WorkCycle;~PreHint;~P4Res1;~P4Res2;~KZT_StartSpeed;~P4Res3;~OpeningMin;"
    "~OpeningMax;~P4Res4;~P4Res5;~P4Res6;~P4Res7;~P4Res8;~P4Res7Exp;~Luftverbraucherklaerung;~P4Res9;~P4Res10;"
    "~P4Res11;~P4Res12;~P4Btn1;~P3Cyl4;~SimulationResults;~P4Body8;~turns;~Luftverbrauch;~AirConsumptionPerCycle;"
    "~P4Hint1;~P4Hint7;~P4Hint2;~P4Hint3;~P4Hint4;~Click_here_to_Change;~Out_of_Range;~Not_a_number;"
    "~optimizingQQR;~Error_NoResponse;~X_Vcurves;~P_curves;~A_curves;~QQR_curves;~GU_curves;~P4Res13;~P4Res14;"
    "~P4Res15;~Endangle;";
constexpr char kRotaryReportTexts[] =
    "BROWSER;~BROWSER_CLOSEWINDOW;DIMVALO;~SystemParameter;~NavP4;~turns;~Error_InvalidValue;~P3Cyl1;~P3Cyl2;"
    "~P3Cyl3;~P3Cyl4;~P3Cyl5;~P3Cyl6;~P3Air1;~P3Air2;~P3Load1;~OpeningMin;~OpeningMax;~P4Body2;~P4Body3;~P4Body4;"
    "~P4Body5;~P4Body6;~P4Body7;~P4Body8;~P4Body10;~P4Body11;~P4Res0;~P4Res1;~P4Res2;~P4Res3;~P4Res4;~P4Res5;"
    "~P4Res6;~P4Res7;~P4Res8;~Legal1;~Legal2;~Legal3;PROGRAM;~Settings:;~CADError;SETUP;~QelSetupOrvex007;MUSCLE;"
    "~Simulation;~SimuReturnDetails;~SimuResultHeader;VACUUM;~TotalVolume;";

std::string Num(double v) { return CaseNumber(v); }
std::string Upper(std::string_view s) { return xqel::AsciiUpper(s); }
bool Blank(std::string_view s) { return xqel::Trim(s).empty(); }

// Arc length over radius gives radians, so the angles it is combined with must be radians too:
// 0.01 on a radius of 0.05 gives 0.2. A zero or negative radius yields 0 instead of a division by
// zero.
double AngleOfArc(double length, double radius) { return radius > 0 ? length / radius : 0; }

// Adds no state or behaviour; it only passes the service name to the base class.
class TFamilyDataModule : public TxQELCustomDataModule {
 public:
  explicit TFamilyDataModule(std::string name) : TxQELCustomDataModule(std::move(name)) {}
};

}  // namespace

std::unique_ptr<TxQELCustomDataModule> TFamilyMainControl::CreateDataModule() {
  return std::make_unique<TFamilyDataModule>(Name());
}

// Runs one request from reading to answer. The order matters: the components must be known before
// the throttle is set, the throttle before the cushioning run, and both before the simulation,
// since each step sends the results of the earlier ones. Refused cases, the engine's step limit,
// missing motion and timeouts are answered here; other exceptions pass to the caller.
void TFamilyMainControl::Execute(TxQELApplicationConnection& c) {
  language_ = Upper(c.Get_xQELLanguage());
  DimvaloFunc::SetLanguageLocale(language_);
  charSet_ = language_ == "ZHCN" ? 134 : 0;
  sessionId_ = c.Get_xQELSessionID();
  ReadRequest(c);
  if (Rotary()) ReadPrivilege();
  // A case that cannot be sized is answered before anything runs.
  if (!CheckInput(c, Rotary() ? "Rotary" : "Single")) {
    // The ordinary answer is written first, then the refused input texts and the errors, so the
    // page can show the case as entered next to the reasons.
    WriteAnswer(c);
    EchoRefusedTexts(c, refusals_, Rotary() ? "Rotary" : "Single");
    WriteInputErrors(c, refusals_);
    return;
  }

  try {
    const std::string reselection = Upper(reselection_);
    // Three ways lead on from here. Components are proposed afresh for the cylinder selection page
    // or when Reselection is empty or "FALSE" in any case. "true" from the valve page makes
    // reselect true and keeps the choice while completing what depends on it. "TRUE" from the main
    // control page matches neither, so parts and setting stay as read.
    const bool defaults = sender_ == "DVWebCylSelection" || reselection == "FALSE" || reselection.empty();
    const bool reselect = !defaults && reselection == "TRUE" && sender_ != "DVWebMainControl" &&
                          sender_ != "DVWebSimulation" && sender_ != "DVWebPartsList";
    if (defaults) {
      // False means a rotary drive for which no valve was found. The page then gets just its texts
      // and the error element, without the ordinary answer.
      if (!DefaultComponents()) {
        c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", TranslationList());
        WriteErrorElement(c, "ParameterError", "ValveError", kNoDefaultValveText);
        return;
      }
      // A setting from the page is kept; the rotary drive resizes only an unset one.
      if (!flowValvePartNo_.empty() && (!Rotary() || fcSetting_ == 0)) ThrottleStep(c);
    } else if (reselect) {
      // Must come before ThrottleStep, which reads the flow figures set here: cSumOut_ for a
      // rotary drive, cValue_ for a cylinder.
      FlowRequirement();
      if (sender_ == "DVWebValveSelection" || sender_ == "DVWebFCValve") DependentComponents(c, Rotary() ? cSumInText_ : std::string("0"));
      // The old setting belonged to the earlier parts. Zero makes ThrottleStep calculate a new
      // one; any value above 0.0001 would be kept.
      fcSetting_ = 0;
      if (!flowValvePartNo_.empty()) ThrottleStep(c);
    }
    if (Rotary()) CushioningStep(c);

    ReadEngineChoice();
    print_ = c.XML_Read_ApplicationUnitWStr("Print");
    // A report needs results, so it forces the simulation even if the page did not ask for one. It
    // also reserves three chart streams, switches TranslationList to the report texts and skips
    // CollectMessages.
    if (print_ == "Do") {
      needSimulation_ = "TRUE";
      reportRun_ = true;
      chartStreams_.resize(3);
    }
    if (needSimulation_ == "TRUE") {
      SimulationStep(c);
    } else if ((reselection == "FALSE" || reselection.empty() || sender_ == "DVWebMainControl") &&
               !flowValvePartNo_.empty()) {
      // Without a simulation only the largest number of turns is wanted from the turns service, so
      // the conductance and the setting are sent as 0.
      SendXMLTo_Result("DVLGetTurns", nullptr, "CylTurnMax", cylTurnMax_,
                       {{"FlowValvePartNo", flowValvePartNo_}, {"FCADJCValue", "0"}, {"FCValveSetting", "0"}});
    }
  } catch (const ECaseRefused& refused) {
    // The answer is handed over as a callback, so AnswerRefused decides where it falls among the
    // refusal output.
    AnswerRefused(c, refused.refusals, [&] { WriteAnswer(c); });
    return;
  } catch (const ESimuStepLimit&) {
    AnswerRefused(c, {CaseRefusal(kSimuGaveUp)}, [&] { WriteAnswer(c); });
    return;
  } catch (const ESimuNoMotion&) {
    AnswerRefused(c, {CaseRefusal(kSimuNoMotion)}, [&] { WriteAnswer(c); });
    return;
  } catch (const ESimuTimeout&) {
    // A timeout is no refusal of the input: the page gets its full answer and, behind it, a
    // SimuException element naming the kind of drive.
    WriteAnswer(c);
    WriteErrorElement(c, "SimuException", "TimeOutException",
                      Rotary() ? "Rotary acting cylinder simulation timeout!"
                               : "Single acting cylinder simulation timeout!");
    return;
  }

  // Has to run before WriteAnswer, which puts messages_ into the text list and, for a cylinder,
  // into ErrorMessage.
  if (print_ != "Do") CollectMessages(c);
  WriteAnswer(c);
  if (reportRun_) WriteReport(c, Rotary() ? "ROTARY" : "SINGLE");
}

// Fills the members from the request. Later steps work on these members, so a changed default here
// also reaches the services called with the case.
void TFamilyMainControl::ReadRequest(const TxQELApplicationConnection& c) {
  ReadPageState(c, Rotary() ? "" : "N_010000");

  if (Rotary()) {
    qqrOptimation_ = c.XML_Read_ApplicationUnitInt("QQROptimation", 0);
    qqrSetting_ = c.XML_Read_ApplicationUnitWStr("QQRSetting");
    ReadRotarySysPar(TUnitScope(c, "SysPar"), sysPar_, {});
  } else {
    sysPar_ = ReadSysPar(c, "Single");
  }
  // Done before Execute checks the input, so the check, the sizing and the forwarded requests all
  // see the parameters as this call leaves them.
  DimvaloFunc::MakeSysParPositive(Rotary() ? "DVLRMainControlMain" : "DVLSMainControlMain", sysPar_);

  ReadComponents(c, Rotary() ? "Rotary" : "Single", Rotary());
  // Needs ReadComponents first, which supplies absorberPartNo_. Without a chosen absorber the four
  // values are not read from the request. A missing unit reads as 0, which AbsorberGeometry takes
  // as "not given" for the impact radius and the impact angle.
  if (Rotary() && !absorberPartNo_.empty()) {
    impactRadiusIn_ = c.XML_Read_ApplicationUnitExtendedS("ImpactRadius", 0);
    impactAngleIn_ = c.XML_Read_ApplicationUnitExtendedS("ImpactAngle", 0);
    dampingAngleIn_ = c.XML_Read_ApplicationUnitExtendedS("DampingAngle", 0);
    theEndAngleIn_ = c.XML_Read_ApplicationUnitExtendedS("TheEndAngle", 0);
  }
}

// Builds the case as "name=value" lines for the theory services and the finders. The names are
// part of the exchange with those services. DefaultComponents appends its own findings to a copy,
// so each call here starts from the members alone.
std::vector<std::string> TFamilyMainControl::CaseLines() const {
  const TSysParData& s = sysPar_;
  std::vector<std::string> lines = {"Stroke_In=" + Num(s.Stroke_In),       "Thrust_In=" + Num(s.Thrust_In),
                                    "Angle=" + Num(s.Angle),               "Friction_In=" + Num(s.Friction_In),
                                    "MassLoad_In=" + Num(s.MassLoad_In),   "Pressure_In=" + Num(s.Pressure_In),
                                    "Time_In=" + Num(s.Time_In),           "Direction=" + std::to_string(s.Direction),
                                    "TubeLength1=" + Num(s.TubeLength1),   "TubeLength2=" + Num(s.TubeLength2)};
  if (Rotary()) {
    for (const auto& [n, v] : {std::pair{"JMassLoad_In", s.JMassLoad_In}, std::pair{"JMassLoad_Ex", s.JMassLoad_Ex},
                               std::pair{"Distance", s.Distance}, std::pair{"MassAngle", s.MassAngle},
                               std::pair{"StartAngle", s.StartAngle}, std::pair{"EndAngle", s.EndAngle},
                               std::pair{"RadialAngle", s.RadialAngle}, std::pair{"TheEndAngle", theEndAngleIn_}})
      lines.push_back(std::string(n) + "=" + Num(v));
    lines.push_back(std::string("CenterOnAxis=") + (s.CenterOnAxis ? "1" : "0"));
    lines.emplace_back("WebCylinderType=Rotary");
    lines.emplace_back("wstrCylType=Rotary");
    // The drive used for the flow estimate when the page has chosen none yet.
    lines.push_back("CylPartNo=" + (cylPartNo_.empty() ? std::string("827351") : cylPartNo_));
  } else {
    lines.push_back("CylPartNo=" + (cylPartNo_.empty() ? std::string("613974") : cylPartNo_));
  }
  lines.push_back("WithFCValve=" + std::to_string(withFCValve_));
  if (!Rotary()) lines.push_back(std::string("ActionPush=") + (sysPar_.Drueckend ? "True" : "False"));
  return lines;
}

// Asks for the conductance the case needs. A rotary drive gets separate figures for in and out, a
// cylinder a single one. Text that cannot be read as a number becomes 0, which ThrottleStep
// refuses for the outward figure of a rotary drive.
void TFamilyMainControl::FlowRequirement() {
  if (Rotary()) {
    auto sums = MultiResult(*this, "DVTheoryValues", "TheoryValues", CaseLines(), {"C_SUM_IN", "C_SUM_OUT"});
    // The texts are kept beside the numbers so that the finders receive exactly what the service
    // answered, with no second formatting.
    cSumInText_ = sums["C_SUM_IN"];
    cSumOutText_ = sums["C_SUM_OUT"];
    cSumIn_ = xQELStrToExtendedS(cSumInText_, 0);
    cSumOut_ = xQELStrToExtendedS(cSumOutText_, 0);
  } else {
    auto values = MultiResult(*this, "DVLSCValues", "TheoryValues", CaseLines(), {"CValues"});
    cValue_ = xQELStrToExtendedS(values["CValues"], 0);
  }
}

void TFamilyMainControl::LoadDrive(TxDimvaloCompDat& loader) {
  // Cleared first, so that no field of a previously loaded drive survives where the loader leaves
  // one unset.
  cyl_ = TCylDat{};
  if (Rotary()) loader.LoadRotaryDrive(cylPartNo_, cyl_);
  else loader.LoadCylinder(cylPartNo_, cyl_, sysPar_.Stroke_In);
}

// Proposes valve, flow-control valve, silencer, tubes and fittings for the drive. Returns false
// only when a rotary drive gets no valve. A refusal from FlowRequirement is held back and thrown
// at the end, after the parts have been stored in the members.
bool TFamilyMainControl::DefaultComponents() {
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  LoadDrive(loader);
  // An engine that gave up on the line's requirement leaves the case without
  // a setting, but the components are proposed all the same (the finders
  // read no requirement of a single-acting line), so that the page offers
  // what it shows and its next run has its parts.
  TInputRefusals gaveUp;
  try {
    FlowRequirement();
  } catch (const ECaseRefused& refused) {
    gaveUp = refused.refusals;
  }
  // Built after FlowRequirement, and extended step by step: the valve finder gets the flow
  // figures, the tube finder also gets the parts just chosen.
  std::vector<std::string> lines = CaseLines();
  if (Rotary()) {
    lines.push_back("C_SUM_OUT=" + cSumOutText_);
    lines.push_back("C_SUM_IN=" + cSumInText_);
  } else {
    // The single conductance stands for the whole line.
    lines.push_back("C_SUM_OUT=" + Num(cValue_));
  }
  auto valves = MultiResult(*this, "DVFindValve", "SelectedComponents", lines,
                            {"ValvePartNo", "FlowValvePartNo", "SilencerPartNo", "FCValveNotify"});
  valvePartNo_ = valves["ValvePartNo"];
  flowValvePartNo_ = valves["FlowValvePartNo"];
  silencerPartNo_ = valves["SilencerPartNo"];
  fcValveNotify_ = valves["FCValveNotify"];
  // Comes before the held refusal is thrown, so a missing valve is reported in preference to it.
  // For a cylinder a blank valve is let through.
  if (Rotary() && Blank(valvePartNo_)) return false;
  lines.push_back("ValvePartNo=" + valvePartNo_);
  lines.push_back("FlowValvePartNo=" + flowValvePartNo_);
  lines.push_back("SilencerPartNo=" + silencerPartNo_);
  auto tubes = MultiResult(*this, "DVFindTubeFittings", "SelectedComponents", lines, kTubeUnits);
  TakeTubes(tubes);
  // Thrown only now, because WriteAnswer in the handler of Execute sends the part numbers stored
  // above.
  if (!gaveUp.empty()) throw ECaseRefused(std::move(gaveUp));
  return true;
}

// Works out the conductance the throttle must have and turns it into a setting. FlowRequirement
// must have run before. For a rotary drive cSumOut_ has to be positive and finite; zero, NaN and
// infinity end in ECaseRefused. Beyond the setting it leaves cyl_ loaded and throttleC_ filled for
// the later steps.
void TFamilyMainControl::ThrottleStep(TxQELApplicationConnection& c) {
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  TDrossel throttle;
  loader.LoadFlowControlValve(flowValvePartNo_, throttle);
  LoadDrive(loader);
  TValve valve;
  loader.LoadValve(valvePartNo_, valve);
  xqel::sizing::TTubeLine line1, line2;
  LoadTubeLine(loader, tube2PartNo_, tube2FittingL_, tube2FittingR_, sysPar_.TubeLength2, line2);
  LoadTubeLine(loader, tube1PartNo_, tube1FittingL_, tube1FittingR_, sysPar_.TubeLength1, line1);
  TSilencer silencer;
  loader.LoadSilencer(silencerPartNo_, silencer);
  TShockAbsorber absorber;
  if (Rotary() && cyl_.HasKzt) loader.LoadShockAbsorberByIndex(cyl_.Kzt1Db, absorber);
  else loader.LoadShockAbsorber(absorberPartNo_, absorber);

  if (Rotary()) {
    const double lines = Combine({line1.conductance, line2.conductance});
    const double total = Combine({valve.CValue, throttle.CValue, cyl_.CValue, lines});
    TSimuRotary engine;
    // The flow estimate is the search's start; without one there is nothing to search from.
    if (!(cSumOut_ > 0) || !std::isfinite(cSumOut_)) throw ECaseRefused({CaseRefusal(kSimuNoResult)});
    if (total > 0) {
      // Searches for the line conductance that meets the wanted time, starting from the flow
      // estimate. The narrower of the two tubes is passed because it is the tighter limit.
      const TConductanceSearch found = engine.FindConductanceForTime(
          cyl_, sysPar_, cSumOut_, total, std::min(line1.tube.DiaIn, line2.tube.DiaIn), valve.TimeOn);
      // The search gives the conductance of the line; this step derives from it what the throttle
      // itself has to contribute.
      throttleC_ = engine.RequiredThrottleConductance(valve, cyl_, throttle, line2.conductance, found.Conductance);
      searchOutcome_ = found.Outcome;
    } else {
      // A part of the line without conductance lets no air through: no time is
      // in reach, and every trial would only run into the engine's bounds.
      throttleC_ = throttle.CMax;
      searchOutcome_ = TConductanceOutcome::TimeTooShort;
    }
  } else {
    TSimuSingle engine;
    // No search for a cylinder: the figure from FlowRequirement is taken as the requirement
    // directly.
    throttleC_ = engine.RequiredThrottleConductance(valve, cyl_, throttle, line2.conductance, cValue_);
  }
  // Remembered before fcSetting_ changes, since the steps below need to know where the setting
  // came from. A page value of 35 stays 35 and only throttleC_ and the turns are refreshed; a
  // value of 0 is replaced by the percentage and, if the valve has a turns characteristic, by
  // turns.
  const bool computed = fcSetting_ <= 0.0001;
  if (computed) fcSetting_ = ThrottleSettingPercent(throttleC_, throttle.CMax);

  TxQELApplicationConnection turns(&DataModule().xQELApplicationConnection);
  // The conductance is sent multiplied by 1e8, so 2.5e-8 goes out as 2.5.
  AskTurns(c, Num(throttleC_ * 1e8), turns);
  // A valve with a turns characteristic is set in turns, as the simulation reads it.
  if (computed && cylTurnMax_ != "-1" && !cylTurnMax_.empty())
    fcSetting_ = turns.XML_Read_ApplicationUnitExtendedS("FCValveSetting", fcSetting_);
  // Applied only to a calculated setting; one entered on the page is not altered.
  if (computed) FitSettingToValve(throttle.CMax);
}

// Settles qqrSetting_ for drives with CushionKind 0 and leaves others alone. A built-in absorber
// fixes it at "100". Otherwise a local simulation proposes the value, except on the three pages
// that work with a setting already chosen. The optimisation request is reset on each of these
// paths, so it is not carried into the next page.
void TFamilyMainControl::CushioningStep(const TxQELApplicationConnection& c) {
  if (cyl_.CushionKind != 0) return;
  if (cyl_.HasKzt) {
    qqrSetting_ = "100";
    qqrOptimation_ = 0;
    return;
  }
  if (sender_ != "DVWebMainControl" && sender_ != "DVWebSimulation" && sender_ != "DVWebPartsList") {
    // Checked outside the run's own failure handling: a refused case is no timeout.
    RequireRunnable();
    try {
      TxQELApplicationConnection run(&DataModule().xQELApplicationConnection);
      run.Set_xQELSender(Name());
      run.Set_xQELReceiver("DVLRSimulation");
      const TSysParData& s = sysPar_;
      // The case is sent without a cushioning setting, because that is what this run has to
      // deliver. The dynamic curves are declined, as only one value is read back.
      std::vector<std::pair<std::string, std::string>> units = {
          {"SenderServiceName", c.Get_xQELSender()}, {"NeedSimulation", "TRUE"}, {"NeedDynaResult", "FALSE"}};
      for (const auto& [n, v] :
           {std::pair{"Pressure_In", s.Pressure_In}, std::pair{"MassLoad_In", s.MassLoad_In},
            std::pair{"Friction_In", s.Friction_In}, std::pair{"Thrust_In", s.Thrust_In}, std::pair{"Angle", s.Angle},
            std::pair{"Time_In", s.Time_In}, std::pair{"Stroke_In", s.Stroke_In},
            std::pair{"JMassLoad_In", s.JMassLoad_In}, std::pair{"JMassLoad_Ex", s.JMassLoad_Ex},
            std::pair{"Distance", s.Distance}, std::pair{"MassAngle", s.MassAngle},
            std::pair{"StartAngle", s.StartAngle}, std::pair{"EndAngle", s.EndAngle},
            std::pair{"RadialAngle", s.RadialAngle}})
        units.emplace_back(n, Num(v));
      units.emplace_back("CenterOnAxis", s.CenterOnAxis ? "1" : "0");
      units.emplace_back("TubeLength1", Num(s.TubeLength1));
      units.emplace_back("TubeLength2", Num(s.TubeLength2));
      units.emplace_back("Direction", std::to_string(s.Direction));
      units.emplace_back("Bidirectional", std::to_string(s.Bidirectional));
      units.emplace_back("CylPartNo", cylPartNo_);
      units.emplace_back("WithFCValve", std::to_string(withFCValve_));
      units.emplace_back("FCValveSetting", Num(fcSetting_));
      // The order must follow kPartUnits: parts[0] goes out under kPartUnits[1], parts[1] under
      // kPartUnits[2] and so on. Index 0 is left out because the drive has already been sent as
      // CylPartNo.
      const std::string parts[] = {valvePartNo_,         flowValvePartNo_,     silencerPartNo_,      absorberPartNo_,
                                   tube1PartNo_.str(),   tube1FittingL_.str(), tube1FittingR_.str(), tube2PartNo_.str(),
                                   tube2FittingL_.str(), tube2FittingR_.str()};
      for (std::size_t i = 0; i < std::size(parts); ++i) units.emplace_back(kPartUnits[i + 1], parts[i]);
      units.emplace_back("AbsorberCount", std::to_string(absorberCount_));
      for (const auto& [n, v] : units) run.XML_Write_ApplicationUnitWStr(n, v);
      if (!run.XML_Execute()) RaiseCallError("DVLRSimulation", run.Get_Err());
      qqrSetting_ = SimulationResultUnit(run, "QQRSetting");
    } catch (const std::exception&) {
      // Every std::exception of the run ends here with a log entry, so a failed proposal does not
      // cost the page its answer. qqrSetting_ then still holds what the request brought.
      xQELDS("Get Cylinder QQR Setting call DVLRSimulation: Simulation timeout!", 0);
    }
  }
  // An empty setting becomes "100". Zero, or text that does not read as a number, becomes "20". A
  // usable value such as "55" stays as it is.
  if (qqrSetting_.empty()) qqrSetting_ = "100";
  else if (xQELStrToExtendedS(qqrSetting_, 0) == 0) qqrSetting_ = "20";
  qqrOptimation_ = 0;
}

// Passes the request on to a simulation service and leaves the service's reply in answer. A failed
// call goes to RaiseCallError with the receiver's name.
void TFamilyMainControl::ForwardCase(const TxQELApplicationConnection& c, std::string_view receiver,
                                     TxQELApplicationConnection& answer) {
  answer.Set_xQELSender(Name());
  answer.Set_xQELReceiver(std::string(receiver));
  // The whole request with the case as this request holds it: the cleaned
  // system parameters, the chosen components and flow-control setting.
  const std::set<std::string_view> replaced(std::begin(kPartUnits), std::end(kPartUnits));
  // Without an application node there is nothing to copy, and the receiver gets only the units
  // written below.
  if (Node app = c.InputApplicationNode()) {
    for (const Node& child : app.Children()) {
      const std::string name = child.Name();
      // These units are written afresh further down. Copying them as well would hand the receiver
      // two values under one name, the page's old one and the current one.
      if (name == "FCValveSetting" || name == "SelectedComponents" || name == "SysPar" || replaced.count(name))
        continue;
      answer.XML_Write_ApplicationXMLNode(child);
    }
  }
  answer.XML_Write_ApplicationUnitWStr("FCValveSetting", Num(fcSetting_));
  WriteSysParElement(answer);
  answer.XML_Write_ApplicationTagStart("SelectedComponents", true);
  const auto values = PartNumbers();
  // Names and values are paired by index, so PartNumbers has to keep the order of kPartUnits and
  // supply a value for each entry.
  for (std::size_t i = 0; i < std::size(kPartUnits); ++i) answer.XML_Write_ApplicationUnitWStr(kPartUnits[i], values[i]);
  answer.XML_Write_ApplicationTagStop();
  if (!answer.XML_Execute()) RaiseCallError(receiver, answer.Get_Err());
}

// Reads cyl_, so a rotary drive must be loaded first; SimulationStep does this before drawing.
// Upper and lower case in RotaryAction make no difference.
std::string TFamilyMainControl::ChartKind() const {
  if (!Rotary()) return "SINGLE";
  return Upper(cyl_.RotaryAction) == "SWIVEL" ? "SWIVEL" : "ROTARY";
}

// Runs the case on the remote service or the local engine, then takes charts, report values and
// results from the same reply. The turns are asked for and the setting is judged even if the
// remote service did not calculate.
void TFamilyMainControl::SimulationStep(TxQELApplicationConnection& c) {
  RequireRunnable();
  if (Rotary()) {
    // The chart kind follows the drive (swivel module or rotary drive).
    TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
    LoadDrive(loader);
    // An absorber that takes the whole swivel at its impact radius leaves
    // nothing to run, on either engine.
    if (!cyl_.HasKzt && !absorberPartNo_.empty()) {
      TShockAbsorber absorber;
      loader.LoadShockAbsorber(absorberPartNo_, absorber);
      TInputRefusals refusals;
      CheckAbsorberWithinSwivel(
          absorberPartNo_,
          AbsorberStopAngle(absorber.Stroke, RotaryImpactRadius(impactRadiusIn_, cyl_.StopRadius)),
          sysPar_.Stroke_In, refusals);
      // Thrown before any service is called, so Execute answers it like any other refused case.
      if (!refusals.empty()) throw ECaseRefused(std::move(refusals));
    }
  }
  TxQELApplicationConnection sim(&DataModule().xQELApplicationConnection);
  bool simulated = true;
  if (remote_) {
    ForwardCase(c, "DVLRWQuaro", sim);
    // The calculation service did not calculate: no result for this page.
    simulated = sim.XML_Read_ApplicationUnitWStr("xDimvaloEngine") != "xDimvalo";
  } else {
    if (Rotary()) c.XML_Write_ApplicationUnitWStr("SimuEngine", "xDimvalo");
    ForwardCase(c, Rotary() ? "DVLRSimulation" : "DVLSSimulation", sim);
  }
  if (simulated) {
    const bool local = !remote_;
    // Charts cost work, so they are drawn only if the page named a stream or a report is being
    // made.
    if (!streamHandle_.empty() || reportRun_) {
      if (reportRun_) {
        DrawPrintCharts(sim, ChartKind(), local, 0);
      } else {
        // The rotary drives also answer the cushioning pressures locally.
        TChartChoice chart = ChooseChart(blobInfo_, print_, remote_);
        if (Rotary() && blobInfo_ == "Gagaga") chart.Name = "QQRPressure";
        DrawChart(sim, chart, ChartKind(), local);
      }
    }
    if (remote_) c.XML_Write_ApplicationUnitWStr("SimuEngine", "Quaro");
    if (reportRun_) {
      std::vector<std::string> names;
      if (remote_) names.assign(std::begin(kRemoteReportResults), std::end(kRemoteReportResults));
      else names.assign(std::begin(kLocalReportResults), std::end(kLocalReportResults));
      if (Rotary() && remote_)
        for (const char* n : {"ImpactRadius", "ImpactAngle", "EndAngle"}) names.emplace_back(n);
      for (const auto& n : names) {
        // The two lists stay parallel: the value at an index belongs to the name at the same
        // index.
        resultNames_.push_back(n);
        resultValues_.push_back(SimulationResultUnit(sim, n));
      }
    }
    CopyResults(c, sim, remote_);
    if (remote_) TakeFeedback(c, sim);
  }
  TxQELApplicationConnection turns(&DataModule().xQELApplicationConnection);
  AskTurns(c, "0", turns);
  // Stays behind CopyResults and AskTurns, which supply the run time, the impact energy and the
  // turns of this run.
  JudgeSettingByRun();
}

// Copies the reply into the page's SimulationResult element and keeps impact energy and run time
// in members. Setting and conductance come from this object instead of the reply, so the page sees
// the values the case was run with.
void TFamilyMainControl::CopyResults(TxQELApplicationConnection& c, const TxQELApplicationConnection& sim,
                                     bool remote) {
  // The spelling of the unit name is the one looked up in the reply and must be kept; if the value
  // is missing or unreadable the energy is 0.
  impactEnergy_ = xQELStrToExtendedS(SimulationResultUnit(sim, "EmpactEnergy"), 0);
  runTime_ = SimulationResultUnit(sim, "TotalPosTime");
  c.XML_Write_ApplicationTagStart("SimulationResult", true);
  if (!remote) {
    for (const char* name : kLocalResults) c.XML_Write_ApplicationUnitWStr(name, SimulationResultUnit(sim, name));
    c.XML_Write_ApplicationUnitWStr("FCValveSetting", Num(fcSetting_));
    c.XML_Write_ApplicationUnitWStr("FCValveCValue", Num(throttleC_));
  } else {
    for (const char* name : kRemoteResults) c.XML_Write_ApplicationUnitWStr(name, SimulationResultUnit(sim, name));
    c.XML_Write_ApplicationUnitWStr("FCValveSetting", Num(fcSetting_));
    c.XML_Write_ApplicationUnitWStr("FCValveCValue", Num(throttleC_));
    if (Rotary())
      for (const char* name : {"Time", "Position", "Speed"}) c.XML_Write_ApplicationUnitWStr(name, SimulationResultUnit(sim, name));
    c.XML_Write_ApplicationUnitWStr("CalcId", SimulationResultUnit(sim, "CalcId"));
    if (Rotary()) {
      // The proxy identifier and the output document are read straight from the reply's
      // application units, unlike the results around them, which go through SimulationResultUnit.
      c.XML_Write_ApplicationUnitWStr("QuaroProxyGUID", sim.XML_Read_ApplicationUnitWStr("QuaroProxyGUID"));
      c.XML_Write_ApplicationUnitWStr("QuaroOutputXML", sim.XML_Read_ApplicationUnitWStr("QuaroOutputXML"));
      c.XML_Write_ApplicationUnitWStr("AirConsumptionPerCycle", SimulationResultUnit(sim, "AirConsumptionPerCycle"));
      for (const char* name : {"ImpactRadius", "ImpactAngle", "EndAngle"})
        c.XML_Write_ApplicationUnitWStr(name, SimulationResultUnit(sim, name));
    } else {
      c.XML_Write_ApplicationUnitWStr("AirConsumptionPerCycle", SimulationResultUnit(sim, "AirConsumptionPerCycle"));
      c.XML_Write_ApplicationUnitWStr("QuaroProxyGUID", sim.XML_Read_ApplicationUnitWStr("QuaroProxyGUID"));
      c.XML_Write_ApplicationUnitWStr("QuaroOutputXML", sim.XML_Read_ApplicationUnitWStr("QuaroOutputXML"));
    }
  }
  c.XML_Write_ApplicationTagStop();
}

// The drive goes first into cyl_, then the chosen parts; callers may rely on both afterwards.
void TFamilyMainControl::LoadAllComponents() {
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  LoadDrive(loader);
  LoadChosenParts(loader);
}

void TFamilyMainControl::CollectMessages(TxQELApplicationConnection& c) {
  LoadAllComponents();
  ComponentMessages(Rotary());
  if (Rotary()) WriteAdapterFlags(c);
}

// The page list takes the collected messages and the input error keys, so the texts behind them
// are translated along with the fixed ones.
std::string TFamilyMainControl::TranslationList() const {
  // A report that cannot be made answers the page with its reasons.
  if (print_ == "Do") return WithInputErrorKeys(Rotary() ? kRotaryReportTexts : kSingleReportTexts, refusals_);
  return std::string(Rotary() ? kRotaryTexts : kSingleTexts) + messages_ + InputErrorKeys();
}

// Writes the parameters for both the page's answer and the forwarded simulation request, so a
// change here alters what the services receive too. Rotary drives add inertia and angles,
// cylinders the Drueckend flag.
void TFamilyMainControl::WriteSysParElement(TxQELApplicationConnection& c) const {
  const TSysParData& s = sysPar_;
  c.XML_Write_ApplicationTagStart("SysPar", true);
  const std::pair<const char*, double> numbers[] = {
      {"Pressure_In", s.Pressure_In}, {"MassLoad_In", s.MassLoad_In}, {"Friction_In", s.Friction_In},
      {"Thrust_In", s.Thrust_In},     {"Angle", s.Angle},             {"Time_In", s.Time_In},
      {"Stroke_In", s.Stroke_In},     {"TubeLength1", s.TubeLength1}, {"TubeLength2", s.TubeLength2}};
  for (const auto& [n, v] : numbers) c.XML_Write_ApplicationUnitWStr(n, Num(v));
  c.XML_Write_ApplicationUnitInt("Direction", s.Direction);
  c.XML_Write_ApplicationUnitInt("Bidirectional", s.Bidirectional);
  if (Rotary()) {
    const std::pair<const char*, double> rotary[] = {
        {"JMassLoad_In", s.JMassLoad_In}, {"JMassLoad_Ex", s.JMassLoad_Ex}, {"Distance", s.Distance},
        {"MassAngle", s.MassAngle},       {"StartAngle", s.StartAngle},     {"EndAngle", s.EndAngle},
        {"RadialAngle", s.RadialAngle}};
    for (const auto& [n, v] : rotary) c.XML_Write_ApplicationUnitWStr(n, Num(v));
    c.XML_Write_ApplicationUnitInt("CenterOnAxis", s.CenterOnAxis ? 1 : 0);
  } else {
    c.XML_Write_ApplicationUnitBoolean("Drueckend", s.Drueckend);
  }
  c.XML_Write_ApplicationTagStop();
}

// Gives impact radius, end, impact and damping angle, each as value, minimum and maximum. Needs
// cyl_, and absorber_ when the drive has none built in. The impact angle is derived from the end
// angle and the damping angle, so these two have to be settled first.
TAbsorberGeometry TFamilyMainControl::AbsorberGeometry() {
  TAbsorberGeometry g;
  const TSysParData& s = sysPar_;
  const bool swivel = Upper(cyl_.RotaryAction) == "SWIVEL";
  // A swivel's end is counted from the middle of its travel: from 0 to 3 the end angle becomes
  // 1.5.
  const double half = (s.EndAngle - s.StartAngle) / 2;
  // Minimum and maximum equal the value, which leaves nothing to adjust for a built-in absorber.
  auto fixed = [](double v) { return TRange{v, v, v}; };
  if (cyl_.HasKzt) {
    TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
    TShockAbsorber builtIn;
    loader.LoadShockAbsorberByIndex(cyl_.Kzt1Db, builtIn);
    g.rodLength = builtIn.RodLength;
    const double radius = cyl_.StopRadius / 2;
    const double damping = AngleOfArc(builtIn.RodLength, radius);
    const double end = swivel ? half : (s.Direction == 1 ? s.EndAngle : 0);
    const double impact = s.EndAngle > s.StartAngle ? end - damping : end + damping;
    g.impactRadius = fixed(radius);
    g.dampingAngle = fixed(damping);
    g.endAngle = fixed(end);
    g.impactAngle = fixed(impact);
    return g;
  }
  g.rodLength = absorber_.RodLength;
  const double radius = impactRadiusIn_ == 0 ? cyl_.StopRadius : impactRadiusIn_;
  // The drive's minimum is scaled by 0.001 to match the radius, so 35 becomes 0.035. The upper
  // bound is a fixed 10.
  g.impactRadius = {radius, 0.001 * cyl_.ImpactRadiusMin, 10};
  double damping = dampingAngleIn_;
  // An entered damping angle counts only if an impact angle came with it; otherwise the angle is
  // calculated from rod length and radius.
  if (impactAngleIn_ == 0) damping = AngleOfArc(absorber_.RodLength, radius);
  g.endAngle = swivel ? TRange{half, cyl_.ImpactAngleMin, cyl_.ImpactAngleMax} : TRange{s.EndAngle, 0, cyl_.Stroke};
  // The absorber is met before the end is reached, so the damping angle is taken off against the
  // direction of travel. From 0 to 1.6 with a damping angle of 0.2 the impact is at 1.4; from 1.6
  // back to 0 it is at 0.2.
  const double impact = s.EndAngle > s.StartAngle ? g.endAngle.value - damping : g.endAngle.value + damping;
  g.impactAngle = {impact, g.endAngle.min, g.endAngle.max};
  g.dampingAngle = {damping, g.endAngle.min, g.endAngle.max};
  return g;
}

// Writes the state of the case back to the page. It also serves the refusal and timeout paths, so
// it cannot count on any sizing step having finished.
void TFamilyMainControl::WriteAnswer(TxQELApplicationConnection& c) {
  if (!streamHandle_.empty()) c.XML_Write_ApplicationUnitWStr("Mime", "image/gif");
  c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", TranslationList());
  // Loaded here again because a refused case may arrive with no parts loaded, while the units
  // below read cyl_ and absorber_.
  LoadAllComponents();
  WriteSysParElement(c);

  WriteChosenComponents(c);

  c.XML_Write_ApplicationUnitWStr("CylTurnMax", cylTurnMax_);
  c.XML_Write_ApplicationUnitWStr("FCValveSetting", Num(fcSetting_));
  WriteSearchOutcome(c);
  if (Rotary()) {
    if (cyl_.CushionKind == 0 || cyl_.CushionKind == 3) c.XML_Write_ApplicationUnitWStr("QQRST", "TRUE");
    // Kinds 0 and 3 both announce QQRST, but only kind 0 has a setting to send.
    if (cyl_.CushionKind == 0) {
      c.XML_Write_ApplicationUnitWStr("QQRSetting", qqrSetting_);
      // Offered only with privilege "1" and when no absorber, built in or chosen, takes up the
      // impact.
      if (privilege_ == "1" && !cyl_.HasKzt && absorber_.PartNo.empty())
        c.XML_Write_ApplicationUnitInt("QQROptimation", qqrOptimation_);
    }
  } else if (!messages_.empty()) {
    c.XML_Write_ApplicationUnitWStr("ErrorMessage", messages_);
  }
  c.XML_Write_ApplicationUnitInt("WithFCValve", withFCValve_);
  if (Rotary())
    c.XML_Write_ApplicationUnitWStr("RotaryType", Upper(cyl_.RotaryAction) == "SWIVEL" ? "Swivel" : "Rotary");
  c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", treeNodeId_);
  c.XML_Write_ApplicationUnitWStr("DVCylPartNo", dvCylPartNo_);
  c.XML_Write_ApplicationUnitWStr(
      "SystemPicName",
      DimvaloFunc::ConfigurationName(cyl_.ActionKind, static_cast<int>(withFCValve_), sysPar_.Direction, true));
  c.XML_Write_ApplicationUnitWStr("Print", print_);
  c.XML_Write_ApplicationUnitWStr("Reselection", reselection_);
  if (Rotary()) {
    if (cyl_.HasKzt) c.XML_Write_ApplicationUnitWStr("AbsorbIntern", "TRUE");
    if (cyl_.HasKzt || !absorberPartNo_.empty()) {
      const TAbsorberGeometry g = AbsorberGeometry();
      // The end angle goes out under two names, TheEndAngle and EndStop, with identical figures.
      // Each entry yields three units, for example ImpactRadius, ImpactRadiusMin and
      // ImpactRadiusMax.
      const std::pair<const char*, TRange> ranges[] = {{"ImpactRadius", g.impactRadius},
                                                       {"TheEndAngle", g.endAngle},
                                                       {"ImpactAngle", g.impactAngle},
                                                       {"DampingAngle", g.dampingAngle},
                                                       {"EndStop", g.endAngle}};
      for (const auto& [name, r] : ranges) {
        c.XML_Write_ApplicationUnitWStr(name, Num(r.value));
        c.XML_Write_ApplicationUnitWStr(std::string(name) + "Min", Num(r.min));
        c.XML_Write_ApplicationUnitWStr(std::string(name) + "Max", Num(r.max));
      }
      c.XML_Write_ApplicationUnitWStr("ShockAbsorberStroke", Num(g.rodLength));
    }
  }
  // A built-in absorber is identified by the drive's own index, a chosen one by the index in its
  // data.
  WriteExpertUnits(c, Rotary() && cyl_.HasKzt ? cyl_.Kzt1Db : absorber_.QuaroIndex);
}

}  // namespace xqel::sizing::families
