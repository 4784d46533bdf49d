// DVLDMainControl, the computing steps: the throttle search for the wanted
// time, the cushioning setting, the local or remote simulation, the result
// values, the charts and the hand-over to the printed report.
#include <cmath>
#include <set>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuDouble.h"
#include "sizing/services/DVLDMainControl.h"
#include "sizing/services/SimulationAnswer.h"
#include "sizing/services/SizingReportHook.h"

namespace xqel::sizing {

namespace {

using xqel::xml::Node;

// DVLDMainControl.cpp has the same helper; the unnamed namespaces keep the two from clashing at
// link time.
std::string Num(double v) { return CaseNumber(v); }

// Units that ForwardCase leaves out when copying the request, because WriteSysPar writes the case
// anew. A unit that WriteSysPar writes but this list lacks would be sent twice, the posted text
// beside the current value.
constexpr const char* kCaseUnits[] = {"Stroke_In",   "Thrust_In",   "Angle",   "Friction_In", "MassLoad_In", "Pressure_In",
                                      "TubeLength1", "TubeLength2", "Time_In", "Direction",   "Bidirectional"};

}  // namespace

// Finds the conductance the whole line needs for the wanted time, derives the throttle's own value
// from it and turns that into a valve setting. It leaves throttleC_, searchOutcome_, closedLine_
// and fcSetting_ for the later steps. Only the cylinder is loaded into a member, as
// CushioningSetting reads it; the other records are local to the search.
void TDVLDMainControlService::ThrottleSearch(TxQELApplicationConnection& c) {
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  cyl_ = TCylDat{};
  loader.LoadCylinder(cylPartNo_, cyl_, sysPar_.Stroke_In);
  cylLoaded_ = true;
  TValve valve;
  loader.LoadValve(valvePartNo_, valve);
  TDrossel throttle;
  loader.LoadFlowControlValve(flowValvePartNo_, throttle);
  TTubeLine line[2];
  LoadTubeLine(loader, tube1PartNo_, tube1FittingL_, tube1FittingR_, sysPar_.TubeLength1, line[0]);
  LoadTubeLine(loader, tube2PartNo_, tube2FittingL_, tube2FittingR_, sysPar_.TubeLength2, line[1]);
  TSilencer silencer;
  loader.LoadSilencer(silencerPartNo_, silencer);
  TShockAbsorber absorber;
  loader.LoadShockAbsorber(absorberPartNo_, absorber);

  // The two tube lines are first combined into one value, which then joins the valve, the throttle
  // and the cylinder. A result that is not above zero marks a closed line and skips the search.
  const double chainC =
      Combine({valve.CValue, throttle.CValue, cyl_.CValue, Combine({line[0].conductance, line[1].conductance})});
  // The search gets the narrower of the two tubes: with inner diameters 4 and 6 it works with 4.
  const double minD = std::min(line[0].tube.DiaIn, line[1].tube.DiaIn);
  TSimuDouble engine;
  // The flow estimate is the search's start; without one there is nothing to search from.
  if (!(cSumOut_ > 0) || !std::isfinite(cSumOut_)) throw ECaseRefused({CaseRefusal(kSimuNoResult)});
  if (chainC > 0) {
    const TConductanceSearch found = WithinStepBound(
        [&] { return engine.FindConductanceForTime(cyl_, sysPar_, cSumOut_, chainC, minD, valve.TimeOn); });
    // The conductance found is not yet the throttle's own; this call derives that from it,
    // together with the valve, the cylinder and the second tube line.
    throttleC_ = engine.RequiredThrottleConductance(valve, cyl_, throttle, line[1].conductance, found.Conductance);
    searchOutcome_ = found.Outcome;
  } else {
    // A part of the line without a conductance (a valve the sizing tables
    // do not know) lets no air through: no time is in reach, and every
    // trial would only run into the engine's time limit.
    throttleC_ = throttle.CMax;
    // The wanted time is reported as too short while the throttle stands at its largest
    // conductance. closedLine_ then keeps CushioningSetting from starting a run.
    searchOutcome_ = TConductanceOutcome::TimeTooShort;
    closedLine_ = true;
  }

  // A setting of practically zero means none was chosen. One of 35 is kept, although throttleC_
  // has still been searched. The flag is taken before fcSetting_ changes, because the two steps
  // further down depend on it as well.
  const bool computed = fcSetting_ <= 0.0001;
  if (computed) fcSetting_ = ThrottleSettingPercent(throttleC_, throttle.CMax);

  TxQELApplicationConnection turns(&DataModule().xQELApplicationConnection);
  // The conductance is sent scaled by 1e8, so 2.5e-8 goes out as 2.5. The call has to precede the
  // test of cylTurnMax_, which decides whether the setting is in percent or in turns.
  AskTurns(c, Num(throttleC_ * 1e8), turns);
  // A valve with a turns characteristic is set in turns: the computed
  // percentage would be read as turns by the simulation and the page.
  if (computed && cylTurnMax_ != "-1" && !cylTurnMax_.empty())
    fcSetting_ = turns.XML_Read_ApplicationUnitExtendedS("FCValveSetting", fcSetting_);
  // Done last, so that it works on the final value, be it percent or turns; a setting that was
  // given is not adjusted.
  if (computed) FitSettingToValve(throttle.CMax);
}

void TDVLDMainControlService::CushioningSetting(TxQELApplicationConnection& c) {
  // With a flow-control valve but no setting or no conductance there is nothing sensible to
  // simulate, as CushioningRun would send that setting on. qqrSetting_ then stays as it was read.
  if (withFCValve_ == 1 && (fcSetting_ == 0 || throttleC_ == 0)) return;
  // No air through the line: no run can end.
  if (closedLine_) return;
  // When the posted components were kept, neither the defaults nor the search loaded a cylinder.
  // It then counts as kind 0 without a built-in absorber, so the defaults further down still
  // apply.
  const std::uint8_t kind = cylLoaded_ ? cyl_.CushionKind : 0;
  const bool builtInAbsorber = cylLoaded_ && !cyl_.Kzt1Db.empty();
  if (kind != 0) return;
  if (builtInAbsorber) {
    // A built-in absorber fixes the setting at 100, so neither a run nor the optimisation is
    // needed.
    qqrSetting_ = "100";
    qqrOptimation_ = 0;
    return;
  }
  // These three senders keep the setting they posted, even when the components were chosen anew;
  // for the others a simulation determines it.
  if (sender_ != "DVWebMainControl" && sender_ != "DVWebSimulation" && sender_ != "DVWebPartsList")
    qqrSetting_ = CushioningRun(c);
  // An empty or unreadable text reads as 0 just like "0", and all become "20"; "35" stays. This
  // also covers a run that returned no value.
  if (xQELStrToExtendedS(qqrSetting_, 0) == 0) qqrSetting_ = "20";
  // With a separate absorber the optimisation is off, so RemoteStep makes a single run.
  if (!absorberPartNo_.empty()) qqrOptimation_ = 0;
}

// Runs a simulation for one value only, the cushioning setting. It sends its own list of units
// instead of the posted request, so a new case value that affects the motion has to be added here
// as well as in ForwardCase's path.
std::string TDVLDMainControlService::CushioningRun(const TxQELApplicationConnection& c) {
  RequireRunnable();
  TxQELApplicationConnection run(&DataModule().xQELApplicationConnection);
  run.Set_xQELSender(ControlName());
  run.Set_xQELReceiver("DVLDSimulation");
  const TSysParData& s = sysPar_;
  // SenderServiceName passes on the page that asked, while the connection's sender is this
  // control. NeedSimulation is always "TRUE" here, even if the page wanted no simulation.
  const std::pair<const char*, std::string> units[] = {
      {"SenderServiceName", c.Get_xQELSender()},
      {"NeedSimulation", "TRUE"},
      {"NeedDynaResult", "FALSE"},
      {"Pressure_In", Num(s.Pressure_In)},
      {"MassLoad_In", Num(s.MassLoad_In)},
      {"Friction_In", Num(s.Friction_In)},
      {"Thrust_In", Num(s.Thrust_In)},
      {"Angle", Num(s.Angle)},
      {"Time_In", Num(s.Time_In)},
      {"Stroke_In", Num(s.Stroke_In)},
      {"TubeLength1", Num(s.TubeLength1)},
      {"TubeLength2", Num(s.TubeLength2)},
      {"Direction", std::to_string(s.Direction)},
      {"CylPartNo", cylPartNo_},
      {"WithFCValve", std::to_string(withFCValve_)},
      {"FCValveSetting", Num(fcSetting_)},
  };
  for (const auto& [n, v] : units) run.XML_Write_ApplicationUnitWStr(n, v);
  const auto parts = PartNumbers();
  // Starts at 1 because the cylinder has already gone out above as CylPartNo. PartNumbers and
  // kPartUnits must keep the same order, or a number would be sent under another part's name.
  for (std::size_t i = 1; i < parts.size(); ++i) run.XML_Write_ApplicationUnitWStr(kPartUnits[i], parts[i]);
  run.XML_Write_ApplicationUnitWStr("AbsorberCount", std::to_string(absorberCount_));
  // A failed call is raised and not read as an empty setting, which would otherwise quietly become
  // the default of 20.
  if (!run.XML_Execute()) RaiseCallError("DVLDSimulation", run.Get_Err());
  return SimulationResultUnit(run, "QQRSetting");
}

// Builds the message in three parts: the posted units that are not replaced, the current case and
// components, then the extra units. Both engines get their case through here, so a change reaches
// the local and the remote run alike.
void TDVLDMainControlService::ForwardCase(const TxQELApplicationConnection& c, std::string_view receiver,
                                          TxQELApplicationConnection& answer,
                                          const std::vector<std::string>& extraUnits) {
  answer.Set_xQELSender(ControlName());
  answer.Set_xQELReceiver(std::string(receiver));
  // The whole request, but with the case as this request holds it (its
  // defaults, the components and the flow-control setting it chose): a
  // simulation of another case would answer results that do not belong to
  // the page they are shown on.
  const std::set<std::string_view> replaced(std::begin(kPartUnits), std::end(kPartUnits));
  const std::set<std::string_view> caseUnits(std::begin(kCaseUnits), std::end(kCaseUnits));
  // Without an application node nothing is copied, but the case and the components below are still
  // written in full.
  if (Node app = c.InputApplicationNode()) {
    for (const Node& child : app.Children()) {
      const std::string name = child.Name();
      if (name == "FCValveSetting" || name == "SelectedComponents" || name == "SysPar" || replaced.count(name) ||
          caseUnits.count(name))
        continue;
      answer.XML_Write_ApplicationXMLNode(child);
    }
  }
  WriteSysPar(answer, sysPar_, CaseKind());
  answer.XML_Write_ApplicationUnitWStr("FCValveSetting", Num(fcSetting_));
  answer.XML_Write_ApplicationTagStart("SelectedComponents", true);
  Node app = c.InputApplicationNode();
  // Whatever else the page put under SelectedComponents is carried over; only the part units are
  // left out, as they follow with their current numbers.
  if (Node sel = app ? app.Child("SelectedComponents") : Node())
    for (const Node& child : sel.Children())
      if (!replaced.count(child.Name())) answer.XML_Write_ApplicationXMLNode(child);
  const auto values = PartNumbers();
  // Empty numbers are written too. The loop is bounded by kPartUnits, so PartNumbers must return
  // at least as many entries; a new part needs both.
  for (std::size_t i = 0; i < std::size(kPartUnits); ++i) answer.XML_Write_ApplicationUnitWStr(kPartUnits[i], values[i]);
  answer.XML_Write_ApplicationTagStop();
  for (const auto& line : extraUnits) {
    // Splits at the first equals sign: "OPTMinOpen=1" gives the unit OPTMinOpen with the value
    // "1", and "A=b=c" the value "b=c". Lines without a name or without the sign are skipped.
    auto eq = line.find('=');
    if (eq != std::string::npos && eq > 0) answer.XML_Write_ApplicationUnitWStr(line.substr(0, eq), line.substr(eq + 1));
  }
  if (!answer.XML_Execute()) RaiseCallError(receiver, answer.Get_Err());
}

void TDVLDMainControlService::SimulationStep(TxQELApplicationConnection& c) {
  RequireRunnable();
  if (remote_) {
    RemoteStep(c);
  } else {
    c.XML_Write_ApplicationUnitWStr("SimuEngine", "xDimvalo");
    LocalStep(c);
  }
  // The turns are asked for and the setting judged even when RemoteStep returned early without a
  // result.
  TxQELApplicationConnection turns(&DataModule().xQELApplicationConnection);
  AskTurns(c, "0", turns);
  JudgeSettingByRun();
}

void TDVLDMainControlService::LocalStep(TxQELApplicationConnection& c) {
  TxQELApplicationConnection sim(&DataModule().xQELApplicationConnection);
  ForwardCase(c, "DVLDSimulation", sim);
  // A page that wants neither a chart stream nor a report skips the drawing and gets only the
  // values.
  if (!streamHandle_.empty() || reportRun_) {
    if (reportRun_) DrawPrintCharts(sim, "DOUBLE", true, 0);
    else DrawChart(sim, ChooseChart(blobInfo_, print_, false), ChartKind(), true);
  }
  // Names and values are two parallel lists, matched by index, so each name needs exactly one
  // value pushed with it.
  if (reportRun_) {
    for (const char* name : kLocalReportResults) {
      resultNames_.emplace_back(name);
      resultValues_.push_back(SimulationResultUnit(sim, name));
    }
  }
  CopyResults(c, sim, false);
}

// Copies one answer's results into the page's SimulationResult and keeps the impact energy and the
// run time as members. The local and the remote engine have different lists of names; the remote
// one adds further units.
void TDVLDMainControlService::CopyResults(TxQELApplicationConnection& c, const TxQELApplicationConnection& sim,
                                          bool remote) {
  // A missing or unreadable energy counts as 0, while the run time is kept as text.
  impactEnergy_ = xQELStrToExtendedS(SimulationResultUnit(sim, "EmpactEnergy"), 0);
  runTime_ = SimulationResultUnit(sim, "TotalPosTime");
  c.XML_Write_ApplicationTagStart("SimulationResult", true);
  if (!remote) {
    for (const char* name : kLocalResults) c.XML_Write_ApplicationUnitWStr(name, SimulationResultUnit(sim, name));
  } else {
    for (const char* name : kRemoteResults) c.XML_Write_ApplicationUnitWStr(name, SimulationResultUnit(sim, name));
  }
  // These two come from this control and not from the simulation's answer, so they show the
  // setting with which the case was sent.
  c.XML_Write_ApplicationUnitWStr("FCValveSetting", Num(fcSetting_));
  c.XML_Write_ApplicationUnitWStr("FCValveCValue", Num(throttleC_));
  if (remote) {
    c.XML_Write_ApplicationUnitWStr("CalcId", SimulationResultUnit(sim, "CalcId"));
    c.XML_Write_ApplicationUnitWStr("AirConsumptionPerCycle", SimulationResultUnit(sim, "AirConsumptionPerCycle"));
    if (guided_) c.XML_Write_ApplicationUnitWStr("ImpactPosition", SimulationResultUnit(sim, "ImpactPosition"));
    if (qqrOptimation_ == 1) {
      for (const char* name : kRemoteResults) {
        // The second set uses the same names with a suffix, so TotalPosTime would become
        // TotalPosTime_2. The setting and the conductance are repeated unchanged, since the
        // control holds only one of each.
        const std::string n2 = std::string(name) + "_2";
        c.XML_Write_ApplicationUnitWStr(n2, SimulationResultUnit(sim, n2));
      }
      c.XML_Write_ApplicationUnitWStr("FCValveSetting_2", Num(fcSetting_));
      c.XML_Write_ApplicationUnitWStr("FCValveCValue_2", Num(throttleC_));
      c.XML_Write_ApplicationUnitWStr("AirConsumptionPerCycle_2", SimulationResultUnit(sim, "AirConsumptionPerCycle_2"));
      if (guided_) c.XML_Write_ApplicationUnitWStr("ImpactPosition_2", SimulationResultUnit(sim, "ImpactPosition_2"));
    }
    // These two are read from the answer directly, not through SimulationResultUnit like the
    // values above, yet are written inside SimulationResult.
    c.XML_Write_ApplicationUnitWStr("QuaroProxyGUID", sim.XML_Read_ApplicationUnitWStr("QuaroProxyGUID"));
    c.XML_Write_ApplicationUnitWStr("QuaroOutputXML", sim.XML_Read_ApplicationUnitWStr("QuaroOutputXML"));
  }
  c.XML_Write_ApplicationTagStop();
}

void TDVLDMainControlService::DrawRemotePrintCharts(const TxQELApplicationConnection& sim, std::size_t first) {
  // The five names fill the five slots that Execute reserves per guided run. Another chart here
  // also needs a larger resize there and a new offset for the second run in RemoteStep.
  if (guided_) DrawPrintCharts(sim, ChartKind(), false, first, {"", "Acceleration", "Pressure", "Torque", "Force"});
  else DrawPrintCharts(sim, ChartKind(), false, first);
}

void TDVLDMainControlService::RemoteStep(TxQELApplicationConnection& c) {
  TxQELApplicationConnection first(&DataModule().xQELApplicationConnection);
  ForwardCase(c, "DVLRWQuaro", first);
  std::string engine = first.XML_Read_ApplicationUnitWStr("xDimvaloEngine");
  std::unique_ptr<TxQELApplicationConnection> second;
  // The optimisation needs a second call for the same case, differing only by the extra unit;
  // OPTMinOpen in the page's answer tells that it was made.
  if (qqrOptimation_ == 1) {
    c.XML_Write_ApplicationUnitWStr("OPTMinOpen", "1");
    second = std::make_unique<TxQELApplicationConnection>(&DataModule().xQELApplicationConnection);
    ForwardCase(c, "DVLRWQuaro", *second, {"OPTMinOpen=1"});
    // The second answer's engine replaces the first, so the test below judges the last call. If
    // that one did not calculate, the method ends without charts, SimuEngine or results, even
    // though the first call returned.
    engine = second->XML_Read_ApplicationUnitWStr("xDimvaloEngine");
  }
  // The calculation service did not calculate: no result for this page.
  if (engine == "xDimvalo") return;

  if (!streamHandle_.empty() || reportRun_) {
    if (reportRun_) {
      DrawRemotePrintCharts(first, 0);
      // The second run's charts follow the first's: slots 5 to 9 when guided, otherwise 3 to 5.
      if (second) DrawRemotePrintCharts(*second, guided_ ? 5 : 3);
    } else {
      const TChartChoice chart = ChooseChart(blobInfo_, print_, true);
      DrawChart(first, chart, ChartKind(), false);
    }
  }
  // Written only after the test above, so the page sees this engine's name only when it has
  // calculated.
  c.XML_Write_ApplicationUnitWStr("SimuEngine", "Quaro");
  if (reportRun_) {
    // The list is completed before values are read, so the suffixed names of the optimisation
    // follow all the plain ones in the report's lists.
    std::vector<std::string> names(std::begin(kRemoteReportResults), std::end(kRemoteReportResults));
    if (guided_) names.emplace_back("ImpactPosition");
    if (qqrOptimation_ == 1) {
      for (const char* n : kRemoteReportResults) names.push_back(std::string(n) + "_2");
      if (guided_) names.emplace_back("ImpactPosition_2");
    }
    for (const auto& n : names) {
      resultNames_.push_back(n);
      resultValues_.push_back(SimulationResultUnit(first, n));
    }
  }
  CopyResults(c, first, true);

  TakeFeedback(c, first);
}

}  // namespace xqel::sizing
