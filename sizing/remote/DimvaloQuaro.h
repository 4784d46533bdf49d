// TDVRWQuaro: writes the calculation request document of the remote
// calculation service from the calculation input list ("Name=Value" lines)
// and the component records of the sizing tables, and reads the service's
// result document back into named results, time-series columns and
// messages.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/ComponentRecords.h"
#include "sizing/engines/SystemParameters.h"

class TxQELApplicationConnection;

namespace xqel::sizing {

class TLineXmlWriter;

// What the request document says about where and when it was written; both
// are part of the document (and so of its cache key).
struct TQuaroStamp {
  std::string Date;          // the day of writing
  std::string ComputerName;  // the host that wrote it
};
// Today's date (from the program's clock, YYYY-MM-DD) and this host's name.
TQuaroStamp CurrentQuaroStamp();
// The stamp the calculation service writes into its documents: the current
// one, or what a source set here gives (tests; an empty one restores it).
void SetQuaroStampSource(std::function<TQuaroStamp()> source);
TQuaroStamp QuaroStamp();

// One column of the time series and the values of its rows.
struct TQuaroColumn {
  std::string Name;
  std::vector<std::string> Values;
};

// The messages of a result: entries "number=component id", the sMessage
// texts and their parameters by message number + parameter name.
struct TQuaroMessages {
  std::vector<std::string> List;
  std::vector<std::string> SMessages;
  std::map<std::string, std::string> Parameters;
};

// A number as the calculation documents write it: the shortest text that
// reads back as the same value, in plain decimal notation (no exponent).
std::string QuaroNumber(double value);

// The message-table language column of a request language.
std::string QuaroLanguageColumn(std::string_view language);

class TDVRWQuaro {
 public:
  explicit TDVRWQuaro(const TxQELApplicationConnection& connection);

  // The calculation input list; the caller fills it before BuildRequest.
  std::vector<std::string> InputList;
  // The remote result document that the result operations read: characters
  // (the service's result text), so an encoding its declaration names is not
  // applied again.
  std::string ResultDocument;

  // The request document, or an empty text when a required component (a
  // calculation index of drive or valve, or of a flow-control valve that
  // was found) is missing. Raises for a Time_In that is no number.
  std::string BuildRequest(const TQuaroStamp& stamp);
  bool Valid() const { return valid_; }

  // Appends the named results ("Name=Value") of the result document.
  void ParseResults(std::vector<std::string>& results) const;
  // Clears and fills the value lists of the columns (in their order).
  void ParseDynamicData(std::vector<TQuaroColumn>& columns) const;
  void ParseMessages(TQuaroMessages& messages) const;
  // The message texts and statuses of the message query's row document, in
  // the order of the messages; a number without a row gets empty ones.
  static void LookupMessageTexts(std::string_view queryAnswer, std::string_view languageColumn,
                                 const TQuaroMessages& messages, std::vector<std::string>& texts,
                                 std::vector<std::string>& statuses);

  // The input list's value of a name (empty when absent).
  std::string Input(std::string_view name) const;
  // The component loader of the request (for callers that load a record too).
  TxDimvaloCompDat& Loader() { return loader_; }

 private:
  void LoadInputs();
  void LoadComponents();
  double SimulationTime() const;
  bool HasIntegratedAbsorber() const { return cyl_.HasKzt; }
  bool AbsorberLoaded() const { return !absorber_.PartNo.empty() || !absorber_.QuaroIndex.empty(); }

  void WriteSystemToolGroup(TLineXmlWriter& w) const;
  void WriteSystemInformation(TLineXmlWriter& w, const TQuaroStamp& stamp) const;
  void WriteProgramInformation(TLineXmlWriter& w) const;
  void WriteGlobalParameters(TLineXmlWriter& w) const;
  void WriteSystemStructure(TLineXmlWriter& w);
  void WriteCircuit(TLineXmlWriter& w);
  void WriteDrive(TLineXmlWriter& w);
  void WriteValve(TLineXmlWriter& w, const int (&nets)[5]) const;
  void WriteFlowControl(TLineXmlWriter& w, int id, int net1, int net2) const;
  void WriteTube(TLineXmlWriter& w, int id, int net1, int net2, const std::string& length,
                 const std::string& pressure, const TTube& tube, const TFitting& left,
                 const TFitting& right) const;
  void WritePowerSupply(TLineXmlWriter& w, int net, std::string_view flowMin, std::string_view flowMax) const;
  void WriteAbsorbers(TLineXmlWriter& w) const;
  void WriteControlBlock(TLineXmlWriter& w) const;

  // Named results of one run ("1" or "2"), suffix "" or "_2".
  void AppendRunResults(std::vector<std::string>& results, std::string_view run, std::string_view suffix) const;

  TxDimvaloCompDat loader_;
  bool valid_ = true;
  bool guided_ = false, rotary_ = false, swivel_ = false;
  std::string driveType_;
  std::string supplyPressure_;
  TSysParData sysPar_;
  double impactRadius_ = 0, impactAngle_ = 0;
  TCylDat cyl_;
  TValve valve_;
  TDrossel throttle_;
  TSilencer silencer_;
  TShockAbsorber absorber_;
  TTube tubes_[3];        // A: Tube2PartNo, B: Tube1PartNo, C: never loaded
  TFitting fittings_[5];  // 0 never loaded; Tube1FittingL/R, Tube2FittingL/R
  // Working texts of the document.
  std::string startAngle_, endAngle_, sideA_, sideB_;
};

}  // namespace xqel::sizing
