// The main control of the single-acting and the rotary drive sizing: one
// request keeps or chooses the components, sizes the flow-control valve for
// the wanted time, simulates locally or remotely and answers the page model
// of the main sizing page, a chart or the printed report. The two kinds share
// the page flow of the double-acting main control and differ in their flow
// requirement, throttle search, cushioning step and answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/MemoryStream.h"
#include "sizing/engines/ComponentRecords.h"
#include "sizing/families/FamilyParts.h"
#include "sizing/services/DVLDMainControl.h"

namespace xqel::sizing::families {

enum class TFamily { Single, Rotary };

// Absorber geometry of a rotary drive: value, minimum and maximum.
struct TRange {
  double value = 0, min = 0, max = 0;
};
struct TAbsorberGeometry {
  TRange impactRadius, endAngle, impactAngle, dampingAngle;
  double rodLength = 0;
};

class TFamilyMainControl : public TxQELService {
 public:
  explicit TFamilyMainControl(TFamily family) : family_(family) {}
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override;
  void Execute(TxQELApplicationConnection& c) override;

 private:
  bool Rotary() const { return family_ == TFamily::Rotary; }
  const char* Name() const { return Rotary() ? "DVLRMainControl" : "DVLSMainControl"; }

  void ReadRequest(const TxQELApplicationConnection& c);
  std::vector<std::string> CaseLines() const;
  void FlowRequirement();
  bool DefaultComponents();
  void DependentComponents(TxQELApplicationConnection& c);
  void LoadDrive(TxDimvaloCompDat& loader);
  void ThrottleStep(TxQELApplicationConnection& c);
  void CushioningStep(const TxQELApplicationConnection& c);
  void SimulationStep(TxQELApplicationConnection& c);
  void ForwardCase(const TxQELApplicationConnection& c, std::string_view receiver, TxQELApplicationConnection& answer);
  void DrawChart(const TxQELApplicationConnection& sim, const std::string& stream, const TChartChoice& chart,
                 bool localResult, bool print);
  void CopyResults(TxQELApplicationConnection& c, const TxQELApplicationConnection& sim, bool remote);
  void LoadAllComponents();
  void CollectMessages(TxQELApplicationConnection& c);
  TAbsorberGeometry AbsorberGeometry();
  std::string TranslationList() const;
  void WriteSysParElement(TxQELApplicationConnection& c) const;
  void WriteAnswer(TxQELApplicationConnection& c);
  void WriteReport(TxQELApplicationConnection& c);
  std::string ChartKind() const;

  TFamily family_;
  // The case.
  TSysParData sysPar_{};
  std::string cylPartNo_, valvePartNo_, flowValvePartNo_, silencerPartNo_, absorberPartNo_;
  TShortText<8> tube1PartNo_, tube1FittingL_, tube1FittingR_, tube2PartNo_, tube2FittingL_, tube2FittingR_;
  long long absorberCount_ = 0, withFCValve_ = 1;
  double fcSetting_ = 0, throttleC_ = 0, cValue_ = 0, cSumIn_ = 0, cSumOut_ = 0, impactEnergy_ = 0;
  std::string cSumInText_, cSumOutText_, cylTurnMax_, fcValveNotify_, messages_;
  double impactRadiusIn_ = 0, impactAngleIn_ = 0, dampingAngleIn_ = 0, theEndAngleIn_ = 0;
  // Loaded records.
  TCylDat cyl_{};
  TValve valve_{};
  TDrossel throttle_{};
  TSilencer silencer_{};
  TShockAbsorber absorber_{};
  xqel::sizing::TTubeLine line1_, line2_;
  // Page state.
  std::string sender_, reselection_, print_, needSimulation_, treeNodeId_, dvCylPartNo_, qqrSetting_;
  long long qqrOptimation_ = 0;
  std::string privilege_, blobInfo_, streamHandle_, sessionId_, language_, requestSender_;
  int charSet_ = 0;
  bool remote_ = false, expert_ = false;
  // Report run.
  bool reportRun_ = false;
  std::vector<std::string> resultNames_, resultValues_, reportMessages_;
  std::vector<std::unique_ptr<TFastMemoryStream>> chartStreams_;
};

}  // namespace xqel::sizing::families
