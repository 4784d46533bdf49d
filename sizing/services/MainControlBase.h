// What the main controls of every drive kind share: the case a page request
// carries (system parameters, chosen components, page state), its component
// records, the calls each kind makes alike and the parts of the page model
// they write alike. The kinds differ in their flow requirement, throttle
// search, cushioning and the results they copy.
#pragma once

#include <array>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/MemoryStream.h"
#include "sizing/engines/ComponentRecords.h"
#include "sizing/engines/SimuMethod.h"
#include "sizing/services/CaseCheck.h"
#include "sizing/services/SizingCase.h"

namespace xqel::sizing {

// The part-number units of a case, in the order the answers write them.
inline constexpr const char* kPartUnits[] = {"CylPartNo",     "ValvePartNo",   "FlowValvePartNo", "SilencerPartNo",
                                             "AbsorberPartNo", "Tube1PartNo",  "Tube1FittingL",   "Tube1FittingR",
                                             "Tube2PartNo",    "Tube2FittingL", "Tube2FittingR"};

inline const std::vector<std::string> kTubeUnits = {"Tube1PartNo", "Tube1FittingL", "Tube1FittingR",
                                                    "Tube2PartNo", "Tube2FittingL", "Tube2FittingR"};

inline constexpr char kNoDefaultValveText[] = "Can not find the default Valve!";

// The engine setting of the main controls when their settings file has none.
inline constexpr char kDefaultEngine[] = "RemoteQuaro";

// The results a simulation answer hands on, and those the report shows.
inline constexpr const char* kLocalResults[] = {"EmpactSpeed", "EmpactEnergy", "AverageSpeed",   "TotalPosTime",
                                         "MaxSpeed",    "FlowSpeed",    "AirConsumption", "QQRSetting"};
inline constexpr const char* kLocalReportResults[] = {"TotalPosTime", "EmpactSpeed", "EmpactEnergy",   "AverageSpeed",
                                               "MaxSpeed",     "FlowSpeed",   "AirConsumption", "QQRSetting"};
inline constexpr const char* kRemoteResults[] = {"EmpactSpeed", "EmpactEnergy",   "AverageSpeed", "TotalPosTime", "MaxSpeed",
                                          "FlowSpeed",   "AirConsumption", "TotalVolume",  "QQRSetting"};
inline constexpr const char* kRemoteReportResults[] = {"TotalPosTime", "EmpactSpeed", "EmpactEnergy",   "AverageSpeed",
                                                "MaxSpeed",     "FlowSpeed",   "AirConsumption", "TotalVolume",
                                                "QQRSetting",   "AirConsumptionPerCycle"};

// A chart as the page asks for it: its name for the chart maker and its size.
struct TChartChoice {
  std::string Name;  // empty: position and speed
  int Width = 0, Height = 0;
  bool Big = false;
};

// The chart of a BlobInfo id; the remote-only charts fall back to position
// and speed on the local engine.
TChartChoice ChooseChart(std::string_view blobInfo, std::string_view print, bool remote);

class TChartMaker;

// A flow-control setting in percent of the valve's largest conductance,
// rounded half to even; 0 for a valve without a largest conductance.
double ThrottleSettingPercent(double throttleC, double cMax);

// The type designation shown for a cylinder entry (part number, or part
// number, postfix and stroke joined by ";") and the stroke in mm it stands for.
int CylinderStrokeMm(std::string_view entry, double strokeM);
std::string CylinderTypeText(std::string_view entry, std::string_view typeName, int strokeMm);

// Number text as the sizing documents write it.
std::string CaseNumber(double v);
// A unit below the request's SelectedComponents element, else as a page
// form sends it, under the application node.
std::string SelectedText(const TxQELApplicationConnection& c, std::string_view name);
// A unit of a simulation answer: inside its SimulationResult element.
std::string SimulationResultUnit(const TxQELApplicationConnection& a, std::string_view name);
// A called service that failed because an engine gave up raises that here:
// its time-out as ESimuTimeout, its step bound or a drive that does not
// move as a case without a result (ECaseRefused); any other failure returns.
void RaiseEngineGiveUp(const TxQELError& err);
// An engine's search in a main control: one that stops at its step bound
// leaves the case without a result to show.
template <class Search>
auto WithinStepBound(Search search) -> decltype(search()) {
  try {
    return search();
  } catch (const ESimuStepLimit&) {
    throw ECaseRefused({CaseRefusal(kSimuGaveUp)});
  }
}
// The finders answer their results as units of the element or directly under
// the application node; both forms are read into a name-value map. An engine
// that gave up in the called service gives up here too.
std::map<std::string, std::string> MultiResult(TxQELService& s, std::string_view receiver, std::string_view element,
                                               const std::vector<std::string>& in,
                                               const std::vector<std::string>& names);

class TMainControlBase : public TxQELService {
 protected:
  // The name the control sends its calls and its errors with.
  virtual const char* ControlName() const = 0;

  // The page state every kind reads; treeNodeDefault for a request without node.
  void ReadPageState(const TxQELApplicationConnection& c, std::string_view treeNodeDefault);
  // The chosen part numbers with the tube page's choice; a newly chosen
  // cylinder clears the rest. The absorber count is read with an absorber,
  // or always with countAlways. kind is the drive kind ("Rotary" loads a
  // rotary drive where a tube ends at the drive).
  void ReadComponents(const TxQELApplicationConnection& c, std::string_view kind, bool countAlways);
  // A tube the tube page chose for a line takes end fittings of its own
  // outer diameter: each fitting made for another diameter is chosen again
  // for the thread of the component at its end.
  void FitTubeEnds(const TxQELApplicationConnection& c, std::string_view kind, bool line2);
  // The expert privilege of the user's profile; without it no cushioning optimisation.
  void ReadPrivilege();
  // The engine setting: remote_ for the remote engines, expert_ in their expert mode.
  void ReadEngineChoice();
  std::array<std::string, std::size(kPartUnits)> PartNumbers() const;
  void TakeTubes(std::map<std::string, std::string>& tubes);
  // The records of the chosen valve, flow-control valve, tube lines,
  // silencer and absorber (the drive is each kind's own).
  void LoadChosenParts(TxDimvaloCompDat& loader);
  // After a valve or flow-control valve changed: its silencer and the tubes again.
  void DependentComponents(TxQELApplicationConnection& c, const std::string& cSumIn);

  // DVLGetTurns for the flow-control valve: its units go into c and it
  // answers the turns; the call stays readable in turns.
  void AskTurns(TxQELApplicationConnection& c, const std::string& fcAdjCValue, TxQELApplicationConnection& turns);
  // A chart maker of this request with its captions loaded.
  std::unique_ptr<TChartMaker> NewChartMaker();
  // The page's chart of sim's answer into the stream of Stream.
  void DrawChart(const TxQELApplicationConnection& sim, const TChartChoice& chart, std::string_view kind,
                 bool localResult);
  // The report's charts of sim's answer, by one chart maker, into
  // chartStreams_ from slot first on: position and speed, acceleration and
  // pressure unless named otherwise.
  void DrawPrintCharts(const TxQELApplicationConnection& sim, std::string_view kind, bool localResult,
                       std::size_t first, std::initializer_list<std::string_view> names = {"", "Acceleration",
                                                                                           "Pressure"});
  // The remote engine's feedback messages: into the report, or into the answer.
  void TakeFeedback(TxQELApplicationConnection& c, const TxQELApplicationConnection& sim);
  // A setting the throttle search computed that the valve cannot be set to
  // (below its smallest setting, or beyond fully open) becomes the nearest
  // one it has; where the valve forced its smallest or fully open setting
  // (the wanted throttle conductance throttleC_ lies beyond it; cMax is the
  // valve's largest), the search's outcome says that the valve cannot reach
  // the wanted time. Called after AskTurns, which gives the valve's turns.
  void FitSettingToValve(double cMax);
  // After a run (its time in runTime_) with a setting that no search of
  // this request judged: at the valve's smallest setting and still faster
  // than wanted, or fully open and still slower, the outcome says so as the
  // search would; a time that misses the wanted one by more than
  // kTimeTolerance otherwise is noted (runMissesTime_). Called after
  // AskTurns, which gives the valve's turns.
  void JudgeSettingByRun();
  // The share of the wanted time by which a simulated time may miss it
  // without a note.
  static constexpr double kTimeTolerance = 0.1;
  // A failed call: the engine's time-out raises ESimuTimeout, anything else
  // fails the request with a text that names the called service.
  [[noreturn]] void RaiseCallError(std::string_view receiver, const TxQELError& err) const;

  // The reasons this request's case cannot be sized (into refusals_), found
  // before anything runs: its numbers and their ranges, the drive (chosen,
  // in the sizing tables, its data runnable, the stroke within its own) and
  // every other part number given. True when the case can be sized.
  bool CheckInput(const TxQELApplicationConnection& c, std::string_view kind);
  // Before the engines run the chosen components: a valve and both tubes,
  // and the flow-control setting within the valve's range; raises
  // ECaseRefused with the reasons.
  void RequireRunnable();
  // The refusals' keys for the translation list.
  std::string InputErrorKeys() const { return sizing::InputErrorKeys(refusals_); }
  // The answer of a case refused or given up on: the page model (written by
  // writeAnswer) and the reasons.
  template <class WriteAnswer>
  void AnswerRefused(TxQELApplicationConnection& c, TInputRefusals refusals, WriteAnswer writeAnswer) {
    refusals_ = std::move(refusals);
    OpenSettingWhenNoneFound();
    writeAnswer();
    WriteInputErrors(c, refusals_);
  }
  TSelectedComponents Components() const;
  // A chosen flow-control valve whose setting the refused work never found
  // (0, which no valve takes) is answered fully open, so that the page does
  // not carry a setting on that its next run would refuse.
  void OpenSettingWhenNoneFound();
  // A throttle search that could not reach the wanted time: the unit
  // FCValveSearch ("TimeTooShort": fully open and still slower;
  // "TimeTooLong": fully throttled and still faster).
  void WriteSearchOutcome(TxQELApplicationConnection& c) const;

  // The message keys of the chosen components (into messages_); cushionKind3
  // when a cushioning of kind 3 also wants an absorber message.
  void ComponentMessages(bool cushionKind3);
  // Tube fittings whose threads do not match the valve or throttle.
  void WriteAdapterFlags(TxQELApplicationConnection& c) const;
  // SelectedComponents of the page model: part numbers, count and types.
  void WriteChosenComponents(TxQELApplicationConnection& c) const;
  // The engine's database numbers and further messages for the expert, or
  // the flags that hide them.
  void WriteExpertUnits(TxQELApplicationConnection& c, const std::string& absorberIndex) const;
  // The printed report of the case through the report writer.
  void WriteReport(TxQELApplicationConnection& c, std::string kind);

  // ---- the case ----
  TSysParData sysPar_{};
  std::string cylPartNo_, valvePartNo_, flowValvePartNo_, silencerPartNo_, absorberPartNo_;
  // Tube and fitting numbers keep at most 8 characters.
  TShortText<8> tube1PartNo_, tube1FittingL_, tube1FittingR_, tube2PartNo_, tube2FittingL_, tube2FittingR_;
  TInputRefusals refusals_;
  TConductanceOutcome searchOutcome_ = TConductanceOutcome::Found;
  bool runMissesTime_ = false;  // this request's run misses the wanted time (JudgeSettingByRun)
  long long absorberCount_ = 0;
  long long withFCValve_ = 1;
  double fcSetting_ = 0, throttleC_ = 0, cSumIn_ = 0, cSumOut_ = 0, impactEnergy_ = 0;
  std::string cylTurnMax_, fcValveNotify_, cSumInText_, cSumOutText_, messages_;
  std::string runTime_;  // TotalPosTime of this request's simulation, empty without one

  // ---- loaded records ----
  TCylDat cyl_{};
  TValve valve_{};
  TDrossel throttle_{};
  TSilencer silencer_{};
  TShockAbsorber absorber_{};
  TTubeLine line1_, line2_;

  // ---- page state ----
  std::string sender_, reselection_, print_, needSimulation_, treeNodeId_, dvCylPartNo_, qqrSetting_;
  long long qqrOptimation_ = 0;
  std::string privilege_, blobInfo_;
  std::string streamHandle_;  // empty, or a handle of a live TFastMemoryStream
  std::string sessionId_, language_, requestSender_;
  int charSet_ = 0;
  bool remote_ = false, expert_ = false;

  // ---- report run ----
  bool reportRun_ = false;
  std::vector<std::string> resultNames_, resultValues_, reportMessages_;
  std::vector<std::unique_ptr<TFastMemoryStream>> chartStreams_;  // null when absent; freed with the service
};

}  // namespace xqel::sizing
