// DVLDMainControl: the orchestrator of a double-acting sizing. One request
// keeps or chooses the components, sizes the flow-control valve for the
// wanted time, simulates on the local or the remote engine, answers the page
// model of the main sizing page, a chart or the printed report.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sizing/services/MainControlBase.h"

namespace xqel::sizing {

inline constexpr char kDVLDMainControl[] = "DVLDMainControl";
inline constexpr char kSimuTimeoutText[] = "Double acting cylinder simulation timeout!";

class TDVLDMainControlService : public TMainControlBase {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingDataModule>(kDVLDMainControl);
  }
  void Execute(TxQELApplicationConnection& c) override;

 private:
  const char* ControlName() const override { return kDVLDMainControl; }

  // ---- page flow (DVLDMainControl.cpp) ----
  void ReadRequest(const TxQELApplicationConnection& c);
  void DefaultComponents();
  void TheoryValues(std::vector<std::string>& lines);
  void CollectMessages(TxQELApplicationConnection& c);
  std::string TranslationList() const;
  void WriteAnswer(TxQELApplicationConnection& c);
  void LoadAllComponents();
  std::vector<std::string> CaseLines() const;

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
  void CopyResults(TxQELApplicationConnection& c, const TxQELApplicationConnection& simAnswer, bool remote);

  bool cylLoaded_ = false;
  bool closedLine_ = false;  // the search found a part of the line without conductance
  bool absorberLoaded_ = false;
  std::string loadedKey_;  // the part numbers of the last LoadAllComponents
};

}  // namespace xqel::sizing
