// DVLDMainControl: the orchestrator of a double-acting sizing. One request
// keeps or chooses the components, sizes the flow-control valve for the
// wanted time, simulates on the local or the remote engine, answers the page
// model of the main sizing page, a chart or the printed report.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/MemoryStream.h"
#include "sizing/engines/ComponentRecords.h"
#include "sizing/services/SizingCase.h"

namespace xqel::sizing {

inline constexpr char kDVLDMainControl[] = "DVLDMainControl";
inline constexpr char kSimuTimeoutText[] = "Double acting cylinder simulation timeout!";
inline constexpr char kNoDefaultValveText[] = "Can not find the default Valve!";
// The part-number units of a case, in the order the answers write them.
inline constexpr const char* kPartUnits[] = {"CylPartNo",     "ValvePartNo",   "FlowValvePartNo", "SilencerPartNo",
                                             "AbsorberPartNo", "Tube1PartNo",  "Tube1FittingL",   "Tube1FittingR",
                                             "Tube2PartNo",    "Tube2FittingL", "Tube2FittingR"};

// The engine setting of the main controls when their settings file has none.
inline constexpr char kDefaultEngine[] = "RemoteQuaro";

// A chart as the page asks for it: its name for the chart maker and its size.
struct TChartChoice {
  std::string Name;  // empty: position and speed
  int Width = 0, Height = 0;
  bool Big = false;
};
// The chart of a BlobInfo id; the remote-only charts fall back to position
// and speed on the local engine.
TChartChoice ChooseChart(std::string_view blobInfo, std::string_view print, bool remote);

// A flow-control setting in percent of the valve's largest conductance,
// rounded half to even; 0 for a valve without a largest conductance.
double ThrottleSettingPercent(double throttleC, double cMax);

// The type designation shown for a cylinder entry (part number, or part
// number, postfix and stroke joined by ";") and the stroke in mm it stands for.
int CylinderStrokeMm(std::string_view entry, double strokeM);
std::string CylinderTypeText(std::string_view entry, std::string_view typeName, int strokeMm);

class TDVLDMainControlService : public TSizingService<kDVLDMainControl> {
 public:
  void Execute(TxQELApplicationConnection& c) override;

 private:
  // ---- page flow (DVLDMainControl.cpp) ----
  void ReadRequest(const TxQELApplicationConnection& c);
  void ReadPrivilege();
  void ReadEngineFlags();
  void DefaultComponents();
  void TheoryValues(std::vector<std::string>& lines);
  void DependentComponents(TxQELApplicationConnection& c);
  void CollectMessages(TxQELApplicationConnection& c);
  std::string TranslationList() const;
  void WriteAnswer(TxQELApplicationConnection& c);
  void LoadAllComponents();
  void TakeTubes(std::map<std::string, std::string>& tubes);
  std::vector<std::string> CaseLines() const;
  // The part numbers of the case in the order of kPartUnits.
  std::array<std::string, std::size(kPartUnits)> PartNumbers() const;

  // ---- computing steps (DVLDMainControlRun.cpp) ----
  void ThrottleSearch(TxQELApplicationConnection& c);
  void CushioningSetting(TxQELApplicationConnection& c);
  std::string CushioningRun(const TxQELApplicationConnection& c);
  void SimulationStep(TxQELApplicationConnection& c);
  void LocalStep(TxQELApplicationConnection& c);
  void RemoteStep(TxQELApplicationConnection& c);
  // The whole request, with the case as this request now holds it, to a
  // simulating service; a time-out there is raised here as ESimuTimeout.
  void ForwardCase(const TxQELApplicationConnection& c, std::string_view receiver,
                   TxQELApplicationConnection& answer, const std::vector<std::string>& extraUnits = {});
  void DrawChart(const TxQELApplicationConnection& simAnswer, const std::string& streamHandle,
                 const TChartChoice& chart, bool localResult, bool print);
  void DrawPrintCharts(const TxQELApplicationConnection& simAnswer, bool localResult, std::size_t first);
  void CopyResults(TxQELApplicationConnection& c, const TxQELApplicationConnection& simAnswer, bool remote);
  void WriteSizingReport(TxQELApplicationConnection& c);

  // ---- the case ----
  TSysParData sysPar_{};
  std::string cylPartNo_, valvePartNo_, flowValvePartNo_, silencerPartNo_, absorberPartNo_;
  // Tube and fitting numbers keep at most 8 characters.
  TShortText<8> tube1PartNo_, tube1FittingL_, tube1FittingR_, tube2PartNo_, tube2FittingL_, tube2FittingR_;
  long long absorberCount_ = 0;
  long long withFCValve_ = 1;
  double fcSetting_ = 0;
  std::string cylTurnMax_;
  std::string fcValveNotify_;
  double throttleC_ = 0;
  double cSumIn_ = 0, cSumOut_ = 0;
  std::string cSumInText_, cSumOutText_;
  double impactEnergy_ = 0;
  std::string messages_;

  // ---- loaded records ----
  TCylDat cyl_{};
  bool cylLoaded_ = false;
  TValve valve_{};
  TDrossel throttle_{};
  TSilencer silencer_{};
  TShockAbsorber absorber_{};
  bool absorberLoaded_ = false;
  TTubeLine line1_, line2_;
  std::string loadedKey_;  // the part numbers of the last LoadAllComponents

  // ---- page state ----
  std::string sender_, reselection_, print_, needSimulation_, treeNodeId_, dvCylPartNo_, qqrSetting_;
  long long qqrOptimation_ = 0;
  std::string privilege_;
  std::string blobInfo_;
  std::string streamHandle_;  // empty, or a handle of a live TFastMemoryStream
  std::string sessionId_, language_;
  int charSet_ = 0;
  std::string requestSender_;
  std::string engine_;
  bool remote_ = false, expert_ = false, furtherMessages_ = false;

  // ---- report run ----
  bool reportRun_ = false;
  std::vector<std::string> resultNames_, resultValues_, reportMessages_;
  std::vector<std::unique_ptr<TFastMemoryStream>> chartStreams_;  // six slots, null when absent; freed with the service
};

}  // namespace xqel::sizing
