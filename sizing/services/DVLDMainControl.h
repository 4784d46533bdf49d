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

inline constexpr char kDVLGMainControl[] = "DVLGMainControl";
inline constexpr char kGuideTimeoutText[] = "Guide acting cylinder simulation timeout!";

// The double-acting main control; with guided the guided drive's control,
// which sizes the same way and adds the guide: its loads in the case, its
// charts, results and report.
class TDVLDMainControlService : public TMainControlBase {
 public:
  explicit TDVLDMainControlService(bool guided = false) : guided_(guided) {}
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingDataModule>(ControlName());
  }
  void Execute(TxQELApplicationConnection& c) override;

 protected:
  // The units the guided control adds after AbsorbIntern (or Print).
  virtual void WriteGuideUnits(TxQELApplicationConnection&) {}
  // The guided control's translation lists of the main page and the report.
  virtual std::string GuidedPageTexts() const { return {}; }
  virtual std::string GuidedReportTexts() const { return {}; }
  const bool guided_;

 private:
  const char* ControlName() const override { return guided_ ? kDVLGMainControl : kDVLDMainControl; }
  // The case kind the control reads and writes, and its charts' kind.
  const char* CaseKind() const { return guided_ ? "Guide" : "Double"; }
  const char* ChartKind() const { return guided_ ? "GUIDE" : "DOUBLE"; }
  // The remote run's report charts from slot first on: three, and for the
  // guided drive also its torques and its utilisation.
  void DrawRemotePrintCharts(const TxQELApplicationConnection& sim, std::size_t first);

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
