// The component data loader: one load per record kind, each running one
// statement on the sizing tables through the sizing table services and
// copying the first row into the record in SI units; the thread table and
// the cylinder size classes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sizing/data/DVStatement.h"
#include "sizing/engines/ComponentRecords.h"

class TxQELApplicationConnection;
class TxQELDataSet;

// All rows of DV_CONNECTOR in size order, plus the last row once more.
class TxDimvaloGewinde {
 public:
  explicit TxDimvaloGewinde(const TxQELApplicationConnection& connection);
  std::vector<TScrewThread> Table;
  int Count = 0;

  // The first thread of that name (exact); the largest when none has it.
  void FindThread(std::string_view name, TScrewThread& thread) const;
  // Replaces the thread by the next larger one; false at the largest.
  bool NextThread(TScrewThread& thread) const;
  // The given thread, or the next larger screw thread ("GEW"); the largest
  // thread when none follows.
  void NextScrewThread(const TScrewThread& given, TScrewThread& result) const;
  // Steps to the next larger screw thread; never to the largest of the table
  // (the thread is then kept and the answer is false).
  bool StepToScrewThread(TScrewThread& thread) const;
  void LastThread(TScrewThread& thread) const;
};

// 0 when A is smaller than B, 1 when equal, 2 when larger (by SerialNum).
int CompareScrewThreads(const TScrewThread& A, const TScrewThread& B);

// The distinct size classes of DV_DRIVES and the condition built from them.
class TxCylSClass {
 public:
  explicit TxCylSClass(const TxQELApplicationConnection& connection);
  std::vector<std::string> Classes;
  int Count = 0;
  // Kind 1: the classes beginning with "S2"; kind 0: the others; joined as
  // (SCLASSCYL_='c')OR(...). Any other kind, or no class: empty.
  std::string GetFilter(int kind) const;
};

class TxDimvaloCompDat {
 public:
  explicit TxDimvaloCompDat(const TxQELApplicationConnection& connection);

  const TxQELApplicationConnection& Connection;
  TxDimvaloGewinde Gewinde;
  // The statement of the current load, as it was sent.
  xqel::sizing::TSqlText SqlText;
  std::string FilterText;
  std::string TableName;
  bool Crypt = false;
  std::string Engine;
  bool RemoteEngine = false;

  bool LoadCylinder(std::string_view partNo, TCylDat& cyl, double strokeM);
  bool LoadRotaryDrive(std::string_view partNo, TCylDat& cyl);
  bool LoadValve(std::string_view partNo, TValve& valve);
  bool LoadFlowControlValve(std::string_view partNo, TDrossel& throttle);
  bool LoadSilencer(std::string_view partNo, TSilencer& silencer);
  bool LoadTube(std::string_view partNo, TTube& tube);
  bool LoadFitting(std::string_view fittingPartNo, TFitting& fitting);
  bool LoadShockAbsorber(std::string_view partNo, TShockAbsorber& absorber);
  bool LoadShockAbsorberByIndex(std::string_view index, TShockAbsorber& absorber);
  bool LoadKoef2D(std::string_view index, std::array<double, 11>& x, std::array<double, 11>& y);
  // The largest STROKEMAX_ of the drive's part number (a configured entry is
  // cut to its part number): mm, degrees for a rotary drive; 0 without one.
  double LongestStroke(std::string_view partNo, bool rotary);
  // The largest PMAX_ of the drive's part number, cut as above: bar; 0
  // without one.
  double PressureMax(std::string_view partNo, bool rotary);
  // Strokes in mm.
  bool FitStroke(std::string_view partNo, std::string& postfix, std::string& action, double& stroke,
                 double& strokeMin, double& strokeMax);

 private:
  // MAX(column) over the drive tables' rows of the part number.
  double DriveColumnMax(std::string_view partNo, bool rotary, const std::string& column);
  // Opens the statement on the table service: DVCryptDBV1 for an enciphered
  // table when Crypt is set, else DVDataBase.
  void Open(TxQELDataSet& ds, const char* encipheredTable);
};

namespace xqel::sizing {
// Runs a statement through DVDataBase on the caller's connection.
void OpenSizingQuery(const TxQELApplicationConnection& connection, TxQELDataSet& ds, const TSqlText& query,
                     const TSqlText& filter = {});
}  // namespace xqel::sizing
