// The chart maker as the main controls use it: one per answer, captions
// loaded, the rows a chart needs read, the chart drawn into a stream. The
// maker (xDVGIFMAKER) lives in the chart library above this folder; the
// composition root installs its factory here, so that the main controls need
// not link it.
#pragma once

#include <memory>
#include <string_view>

#include "framework/MemoryStream.h"

class TxQELService;
class TxQELApplicationConnection;

namespace xqel::sizing {

class TChartMaker {
 public:
  virtual ~TChartMaker() = default;
  virtual void LoadCaptions(TxQELService* service, int charset) = 0;
  virtual void ReadSimulationResult(const TxQELApplicationConnection& c) = 0;
  virtual void ReadTimedSimulationResult(const TxQELApplicationConnection& c, bool rotary) = 0;
  virtual void ReadGuideLoads(const TxQELApplicationConnection& c) = 0;
  virtual void ReadCushionPressures(const TxQELApplicationConnection& c) = 0;
  virtual bool MakeChart(std::string_view kind, std::string_view tag, int width, int height,
                         TFastMemoryStream& stream, bool big, bool localResult, std::string_view chartName) = 0;
  virtual bool MakePrintChart(std::string_view kind, std::string_view tag, TFastMemoryStream& stream,
                              bool localResult, std::string_view fileName, std::string_view chartName) = 0;
};

// A class with the chart maker's operations as a TChartMaker.
template <class Maker>
class TChartMakerOf final : public TChartMaker {
 public:
  void LoadCaptions(TxQELService* service, int charset) override { maker_.LoadCaptions(service, charset); }
  void ReadSimulationResult(const TxQELApplicationConnection& c) override { maker_.ReadSimulationResult(c); }
  void ReadTimedSimulationResult(const TxQELApplicationConnection& c, bool rotary) override {
    maker_.ReadTimedSimulationResult(c, rotary);
  }
  void ReadGuideLoads(const TxQELApplicationConnection& c) override { maker_.ReadGuideLoads(c); }
  void ReadCushionPressures(const TxQELApplicationConnection& c) override { maker_.ReadCushionPressures(c); }
  bool MakeChart(std::string_view kind, std::string_view tag, int width, int height, TFastMemoryStream& stream,
                 bool big, bool localResult, std::string_view chartName) override {
    return maker_.MakeChart(kind, tag, width, height, stream, big, localResult, chartName);
  }
  bool MakePrintChart(std::string_view kind, std::string_view tag, TFastMemoryStream& stream, bool localResult,
                      std::string_view fileName, std::string_view chartName) override {
    return maker_.MakePrintChart(kind, tag, stream, localResult, fileName, chartName);
  }

 private:
  Maker maker_;
};

using TChartMakerFactory = std::unique_ptr<TChartMaker> (*)();
void SetChartMakerFactory(TChartMakerFactory factory);
// A new chart maker; none while no factory is installed.
std::unique_ptr<TChartMaker> CreateChartMaker();

}  // namespace xqel::sizing
