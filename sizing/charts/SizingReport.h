// The sizing report: the PDF summary of one sizing (system parameters,
// components, results, charts, messages and legal notes), laid out by the
// print service from the document built here.
#pragma once

#include <string>
#include <vector>

#include "framework/MemoryStream.h"
#include "sizing/engines/ComponentRecords.h"
#include "sizing/engines/SystemParameters.h"

class TxQELService;
class TxQELApplicationConnection;

namespace xqel::sizing {

enum class TReportMember { Double, Guided, Single, Rotary };

// What the main control hands to its report: its state after the print-mode
// simulation. Chart streams are in the member's fixed order (double-acting:
// position and speed, acceleration, pressure of the first run, then the same
// of the second); a null entry is an absent chart.
struct TSizingReportInput {
  TReportMember Member = TReportMember::Double;
  TSysParData SysPar;
  std::string CylEntry;  // SelectedComponents/CylPartNo: part number, or part number;postfix;stroke
  TCylDat Cylinder;
  TShockAbsorber Absorber;
  int AbsorberCount = 0;
  TDrossel FCValve;
  TValve Valve;
  TSilencer Silencer;
  TTube Tube1, Tube2;
  double FCValveSetting = 0;
  std::string CylTurnMax;  // "-1": the setting is a percentage
  int QQROptimation = 0;
  std::vector<std::string> ResultNames, ResultValues, ReportMessages;
  std::vector<TFastMemoryStream*> ChartStreams;
};

// The temporary chart pictures of one report; deleted when this ends (the
// end of the request), also after a failure.
class TReportChartFiles {
 public:
  TReportChartFiles() = default;
  ~TReportChartFiles();
  TReportChartFiles(const TReportChartFiles&) = delete;
  TReportChartFiles& operator=(const TReportChartFiles&) = delete;
  std::vector<std::string> Names;  // one per chart stream, empty for an absent one
};

// A new empty file of a unique name in the user folder's temp folder (the
// print service reads pictures only below the user folder and the web data);
// its full path. Raises when it cannot be made.
std::string NewUniqueTempFile(const std::string& extension = ".tmp");

// The type designation printed for the cylinder: built from type, postfix and
// stroke for a configured entry, else the type with its four-blank
// placeholder replaced by the stroke in mm.
std::string ReportCylinderType(const std::string& typeName, const std::string& postfix, int strokeMm);

// Builds the report document, has QEL3WebPDFPrintV1 lay it out and writes
// its answer unit PDF into the answer of c (empty when it answered none).
// The chart pictures are written into files that stay in files until it ends.
void WriteSizingReport(TxQELService& service, TxQELApplicationConnection& c, const TSizingReportInput& in,
                       TReportChartFiles& files);

}  // namespace xqel::sizing
