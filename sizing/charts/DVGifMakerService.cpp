// DVGifMaker reached by name, for logic services that do not link the chart
// maker: the request carries the simulation result and the arguments of
// MakeChart / MakePrintChart; the GIF goes into the request's Stream.
#include <array>
#include <utility>

#include "framework/Document.h"
#include "framework/Service.h"
#include "sizing/charts/DVGifMaker.h"

namespace {

using xqel::sizing::xDVGIFMAKER;

constexpr char kName[] = "DVGifMaker";
constexpr int kLargestSide = 4000;

// Chart ids of the sizing pages and the chart each draws; any other id draws
// position and speed.
std::string ChartNameOfId(std::string_view id) {
  static const std::array<std::pair<const char*, const char*>, 6> ids = {{{"Lalala", ""},
                                                                         {"Hahaha", "Pressure"},
                                                                         {"Kakaka", "Acceleration"},
                                                                         {"Wowowo", "Torque"},
                                                                         {"Wuwuwu", "Force"},
                                                                         {"Gagaga", "QQRPressure"}}};
  for (const auto& [i, n] : ids)
    if (id == i) return n;
  return "";
}

class TDVGifMakerService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TxQELCustomDataModule>(kName);
  }
  void Execute(TxQELApplicationConnection& c) override {
    // A request without a Stream fails here, before any parameter is read or the maker is built.
    // The picture is drawn straight into this object, which stays the request's own and is not
    // released here.
    auto* stream = c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream");
    if (!stream) throw ExQELError(xqel::kErrInternal, "DVGifMaker: no Stream to draw into");
    const std::string kind = c.XML_Read_ApplicationUnitWStr("Kind", "DOUBLE");
    const std::string tag = c.XML_Read_ApplicationUnitWStr("Tag", Get_xQELSessionID());
    // A ChartName that is present wins even when it is empty, and then means position and speed.
    // BlobInfo is consulted only when ChartName is absent.
    const std::string chart = c.XML_Read_ApplicationUnitExists("ChartName")
                                  ? c.XML_Read_ApplicationUnitWStr("ChartName")
                                  : ChartNameOfId(c.XML_Read_ApplicationUnitWStr("BlobInfo"));
    const bool local = c.XML_Read_ApplicationUnitBoolean("LocalResult", true);
    const bool print = c.XML_Read_ApplicationUnitBoolean("PrintChart", false);
    // A print chart has its fixed size, so Width and Height of the request are not read and cannot
    // make it fail.
    const long long width = print ? 550 : c.XML_Read_ApplicationUnitInt("Width", 0);
    const long long height = print ? 300 : c.XML_Read_ApplicationUnitInt("Height", 0);
    // The sides are compared as long long, before the casts to int further down. A missing Width
    // or Height reads as 0 and is refused here.
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide)
      throw ExQELError(xqel::kErrInternal, "DVGifMaker: Width and Height must be 1 to 4000 pixels");

    xDVGIFMAKER maker;
    maker.LoadCaptions(this, 0);
    // The reader must fit the chart, because it decides which rows the maker holds. Local rows
    // serve just these three charts. "QQRPressure", "Force" and "Torque" go by name whatever
    // LocalResult says: BlobInfo "Wuwuwu" gives "Force" and so ReadGuideLoads. What remains, such
    // as "Pressure" with LocalResult false, reads the timed rows.
    if (local && (chart.empty() || chart == "Pressure" || chart == "Acceleration"))
      maker.ReadSimulationResult(c);
    else if (chart == "QQRPressure")
      maker.ReadCushionPressures(c);
    else if (chart == "Force" || chart == "Torque")
      maker.ReadGuideLoads(c);
    else
      maker.ReadTimedSimulationResult(c, c.XML_Read_ApplicationUnitBoolean("Rotary", kind == "ROTARY" || kind == "SWIVEL"));
    const bool drawn = print ? maker.MakePrintChart(kind, tag, *stream, local, "", chart)
                             : maker.MakeChart(kind, tag, static_cast<int>(width), static_cast<int>(height), *stream,
                                               c.XML_Read_ApplicationUnitBoolean("Big", false), local, chart);
    // An unknown chart name draws nothing, and Mime then stays unwritten, which lets the caller
    // tell that there is no picture.
    if (drawn) c.XML_Write_ApplicationUnitWStr("Mime", "image/gif");
  }
};

}  // namespace

void DVGifMaker_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVGifMakerService>(kName, request, answer);
}
