// The chart maker of the sizing results: reads a simulation result (local
// rows, or the timed rows of the remote calculation) and draws one chart as a
// GIF picture into a memory stream.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/MemoryStream.h"
#include "framework/Xml.h"
#include "sizing/charts/Plot.h"

class TxQELService;
class TxQELApplicationConnection;

namespace xqel::sizing {

// Chart colours (0xRRGGBB).
inline constexpr unsigned kChartGreen = 0x009D38, kChartRed = 0xE72332, kChartBlue = 0x184EF3,
                          kChartOrange = 0xFF9502;

class xDVGIFMAKER {
 public:
  // The 22 caption keys, in the order of their translations.
  static const std::array<const char*, 22>& CaptionKeys();

  // Translates the caption keys (topic DIMVALO) in the language of the
  // service's request and takes its user's decimal mark for the tick labels;
  // the character set is accepted, the legend keeps 0.
  void LoadCaptions(TxQELService* service, int charset);
  void SetDecimalMark(std::string mark) { decimalMark_ = std::move(mark); }
  // The same with translations at hand (tests, callers that translated).
  void SetCaptions(std::vector<std::string> translated);

  // Reads the SimulationResult element of the connection's input (found
  // anywhere below its application node); nothing when there is none.
  void ReadSimulationResult(const TxQELApplicationConnection& c);
  void ReadTimedSimulationResult(const TxQELApplicationConnection& c, bool rotary);
  void ReadGuideLoads(const TxQELApplicationConnection& c);
  void ReadCushionPressures(const TxQELApplicationConnection& c);
  // The same on the element itself.
  void ReadSimulationResult(xml::Node result);
  void ReadTimedSimulationResult(xml::Node result, bool rotary);
  void ReadGuideLoads(xml::Node result);
  void ReadCushionPressures(xml::Node result);

  // Draws the named chart ("" position and speed, "Pressure",
  // "Acceleration", "QQRPressure", "Force", "Torque") into the stream from
  // its position; the stream's position is 0 afterwards. Any other name
  // draws nothing and leaves the stream untouched (returns false).
  bool MakeChart(std::string_view kind, std::string_view tag, int width, int height, TFastMemoryStream& stream,
                 bool big, bool localResult, std::string_view chartName);
  // A chart for the printed report: 550 x 300 pixels, big.
  bool MakePrintChart(std::string_view kind, std::string_view tag, TFastMemoryStream& stream, bool localResult,
                      std::string_view fileName, std::string_view chartName);

  // The plot of a chart (axes, series, legend), none for an unknown name.
  std::optional<TPlot> ChartPlot(int width, int height, bool big, bool localResult, std::string_view chartName) const;
  // The GIF of a chart, or empty for an unknown chart name.
  std::string DrawChart(int width, int height, bool big, bool localResult, std::string_view chartName) const;
  void SetKind(std::string_view kind) { kind_ = kind; }

  const std::string& Kind() const { return kind_; }
  const std::string& Tag() const { return tag_; }
  int RowCount() const { return rowCount_; }
  double TimeStep() const { return timeStep_; }

  struct TExtrema {
    double maxTime = 0;
    double maxPos = 0, minPos = 0, maxSpeed = 0, minSpeed = 0, maxAcc = 0, minAcc = 0;
    double maxPin = 0, minPin = 0, maxPout = 0, minPout = 0;
    double maxWork = 0, minWork = 0, maxForce = 0, minForce = 0, maxTorque = 0, minTorque = 0;
  };
  const TExtrema& Extrema() const { return ext_; }

 private:
  using TLocalRow = std::array<float, 5>;
  using TTimedRow = std::array<float, 15>;
  std::vector<TTimedRow>& NewTimedRows(xml::Node result);
  const std::string& Caption(std::string_view key) const;

  int legendCharset_ = 0;
  std::string decimalMark_ = ".";
  std::string kind_, tag_;
  std::vector<std::string> keys_, captions_;
  double timeStep_ = 0;
  std::vector<TLocalRow> local_;
  std::vector<TTimedRow> timed_;
  int rowCount_ = 0;
  TExtrema ext_;
};

}  // namespace xqel::sizing
