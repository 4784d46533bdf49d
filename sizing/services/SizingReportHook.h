// The hand-over from a main control to the printed sizing report. The report
// lives in a folder above this one; the composition root installs its writer
// here, so that the main controls need not link it.
#pragma once

#include <string>
#include <vector>

#include "framework/MemoryStream.h"
#include "sizing/engines/ComponentRecords.h"
#include "sizing/engines/SystemParameters.h"

class TxQELService;
class TxQELApplicationConnection;

namespace xqel::sizing {

// The state of a main control after its print-mode simulation.
struct TMainControlReport {
  std::string Kind = "DOUBLE";  // DOUBLE, GUIDE, SINGLE or ROTARY
  TSysParData SysPar{};
  std::string CylEntry;  // part number, or part number;postfix;stroke
  TCylDat Cylinder{};
  TShockAbsorber Absorber{};
  int AbsorberCount = 0;
  TDrossel FCValve{};
  TValve Valve{};
  TSilencer Silencer{};
  TTube Tube1{}, Tube2{};  // with their left (0) and right (1) fittings
  double FCValveSetting = 0;
  std::string CylTurnMax;  // "-1": the setting is a percentage
  int QQROptimation = 0;
  std::vector<std::string> ResultNames, ResultValues, ReportMessages;
  // In the member's fixed order; null for an absent chart. They live for the call.
  std::vector<TFastMemoryStream*> ChartStreams;
};

// Writes the report for c's request and its answer unit PDF into c; any
// temporary files it makes are gone when it returns.
using TSizingReportWriter = void (*)(TxQELService& service, TxQELApplicationConnection& c,
                                     const TMainControlReport& report);
void SetSizingReportWriter(TSizingReportWriter writer);
TSizingReportWriter GetSizingReportWriter();

}  // namespace xqel::sizing
