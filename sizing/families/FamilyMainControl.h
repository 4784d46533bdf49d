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

#include "sizing/engines/ComponentRecords.h"
#include "sizing/families/FamilyParts.h"
#include "sizing/services/MainControlBase.h"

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

class TFamilyMainControl : public TMainControlBase {
 public:
  explicit TFamilyMainControl(TFamily family) : family_(family) {}
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override;
  void Execute(TxQELApplicationConnection& c) override;

 private:
  bool Rotary() const { return family_ == TFamily::Rotary; }
  const char* Name() const { return Rotary() ? "DVLRMainControl" : "DVLSMainControl"; }
  const char* ControlName() const override { return Name(); }

  void ReadRequest(const TxQELApplicationConnection& c);
  std::vector<std::string> CaseLines() const;
  void FlowRequirement();
  bool DefaultComponents();
  void LoadDrive(TxDimvaloCompDat& loader);
  void ThrottleStep(TxQELApplicationConnection& c);
  void CushioningStep(const TxQELApplicationConnection& c);
  void SimulationStep(TxQELApplicationConnection& c);
  void ForwardCase(const TxQELApplicationConnection& c, std::string_view receiver, TxQELApplicationConnection& answer);
  void CopyResults(TxQELApplicationConnection& c, const TxQELApplicationConnection& sim, bool remote);
  void LoadAllComponents();
  void CollectMessages(TxQELApplicationConnection& c);
  TAbsorberGeometry AbsorberGeometry();
  std::string TranslationList() const;
  void WriteSysParElement(TxQELApplicationConnection& c) const;
  void WriteAnswer(TxQELApplicationConnection& c);
  std::string ChartKind() const;

  TFamily family_;
  double cValue_ = 0;
  double impactRadiusIn_ = 0, impactAngleIn_ = 0, dampingAngleIn_ = 0, theEndAngleIn_ = 0;
};

}  // namespace xqel::sizing::families
