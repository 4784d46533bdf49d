/*
 * Turns the rows of a simulation result into GIF line charts. Captions are loaded first, then a
 * reader copies the rows into local_ or timed_ and widens the value ranges in ext_, and MakeChart
 * draws from these through ChartPlot, TRaster and EncodeGif. The three timed readers all replace
 * timed_, so a chart has to be made before another of them runs. They do not reset ext_, so ranges
 * add up over several reads. Without captions ChartPlot throws.
 */
#include "sizing/charts/DVGifMaker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "framework/Service.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloText.h"
#include "support/Translation.h"

namespace xqel::sizing {

namespace {

constexpr char kSimulationResult[] = "(.//SimulationResult)[1]";

// Asks for the element by its plain name first, and then takes the first one at any depth of the
// document.
xml::Node FindResult(const TxQELApplicationConnection& c) {
  if (xml::Node n = c.XML_Read_ApplicationDOMNode("SimulationResult")) return n;
  return c.XML_Read_ApplicationDOMNode(kSimulationResult);
}

// A missing DynamicCount counts as 0, which makes the readers keep no rows at all, even if the
// result holds some.
long long CountOf(xml::Node result) {
  xml::Node n = result.Child("DynamicCount");
  return n ? static_cast<long long>(xQELStrToExtendedS(n.Attr("Value"), 0)) : 0;
}

float AttrNumber(const xml::Node& row, const char* name) {
  return static_cast<float>(xQELStrToExtendedS(row.Attr(name, "0"), 0));
}

void Widen(double v, double& lo, double& hi) {
  // An infinite value would stretch an axis without end. Only the range ignores it; the row keeps
  // the value.
  if (!std::isfinite(v)) return;
  lo = std::min(lo, v);
  hi = std::max(hi, v);
}

// This only picks captions. The values are turned into degrees by the rotary flag of
// ReadTimedSimulationResult, so the caller has to keep that flag and the kind in step.
bool IsRotaryKind(std::string_view kind) { return kind == "ROTARY" || kind == "SWIVEL"; }

}  // namespace

// The order matters: a translation belongs to the key at the same position, and LoadCaptions sends
// the keys in this order.
const std::array<const char*, 22>& xDVGIFMAKER::CaptionKeys() {
  static const std::array<const char*, 22> keys = {
      "~PositionwithUnit", "~SpeedwithUnit",    "~TimewithUnit",      "~PressurewithUnit",  "~AccwithUnit",
      "~GuideUtilisationwithUnit", "~TorquewithUnit", "~Position",    "~Speed",             "~Acceleration",
      "~PositionwithUnitRot", "~SpeedwithUnitRot", "~AccwithUnitRot", "~DruckIn",           "~DruckOut",
      "~DruckQQREndCap",   "~DruckQQRBearingCap", "~GuideUtilisation", "~Torque",          "~X_AxisTorque",
      "~Y_AxisTorque",     "~Z_AxisTorque"};
  return keys;
}

void xDVGIFMAKER::LoadCaptions(TxQELService* service, int /*charset*/) {
  legendCharset_ = 0;
  std::string keys;
  for (const char* k : CaptionKeys()) keys += std::string(k) + ";";
  std::string result;
  // The answer is split at the \x02 character rather than at ";", so a semicolon inside a
  // translation does not cut it in two.
  QEL3Utils::TranslateList(service, "QEL3TranslatorV1", "DIMVALO", keys, ';', '\x02',
                           service ? service->Get_xQELLanguage() : std::string(), result);
  std::vector<std::string> translated;
  std::size_t start = 0;
  // The bound includes the end of the text, so a closing separator gives one more empty entry.
  // Caption never gets to it, because it looks no further than the keys.
  while (start <= result.size()) {
    const std::size_t end = result.find('\x02', start);
    translated.push_back(result.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  SetCaptions(std::move(translated));
  // The tick labels take the decimal mark of the user the captions are for.
  if (service) decimalMark_ = DimvaloFunc::UserDecimalSeparator(*service);
}

void xDVGIFMAKER::SetCaptions(std::vector<std::string> translated) {
  // The keys are filled in here and not earlier, so Caption finds nothing until captions have been
  // set.
  keys_.assign(CaptionKeys().begin(), CaptionKeys().end());
  captions_ = std::move(translated);
}

const std::string& xDVGIFMAKER::Caption(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) {
      // A list shorter than the keys is treated like an unknown key. An empty translation,
      // however, is returned as it is.
      if (i >= captions_.size()) break;
      return captions_[i];
    }
  throw std::runtime_error("Chart caption missing: " + std::string(key));
}

void xDVGIFMAKER::ReadSimulationResult(const TxQELApplicationConnection& c) {
  // Without a result element the rows and ranges of an earlier read stay in place; the same holds
  // for the three readers below.
  if (xml::Node n = FindResult(c)) ReadSimulationResult(n);
}
void xDVGIFMAKER::ReadTimedSimulationResult(const TxQELApplicationConnection& c, bool rotary) {
  if (xml::Node n = FindResult(c)) ReadTimedSimulationResult(n, rotary);
}
void xDVGIFMAKER::ReadGuideLoads(const TxQELApplicationConnection& c) {
  if (xml::Node n = FindResult(c)) ReadGuideLoads(n);
}
void xDVGIFMAKER::ReadCushionPressures(const TxQELApplicationConnection& c) {
  if (xml::Node n = FindResult(c)) ReadCushionPressures(n);
}

void xDVGIFMAKER::ReadSimulationResult(xml::Node result) {
  // The limit keeps the count within an int, and a negative count becomes 0. The time axis of
  // local charts uses this count, not the number of rows kept: 5 announced and 3 present give 3
  // points on an axis for 5 steps.
  rowCount_ = static_cast<int>(std::clamp<long long>(CountOf(result), 0, 1 << 30));
  xml::Node step = result.Child("TimeIntvSimuShow");
  timeStep_ = step ? xQELStrToExtendedS(step.Attr("Value"), 0) : 0;
  // Only the rows the result holds are kept: a count from outside never
  // sizes memory by itself.
  const std::vector<xml::Node> rows = result.Children("Dynamic");
  const std::size_t n = std::min(rows.size(), static_cast<std::size_t>(rowCount_));
  local_.assign(n, TLocalRow{});
  for (std::size_t i = 0; i < n; ++i) {
    TLocalRow& r = local_[i];
    r = {AttrNumber(rows[i], "Position"), AttrNumber(rows[i], "Speed"), AttrNumber(rows[i], "Acc"),
         AttrNumber(rows[i], "PressureIn"), AttrNumber(rows[i], "PressureOut")};
    Widen(r[0], ext_.minPos, ext_.maxPos);
    Widen(r[1], ext_.minSpeed, ext_.maxSpeed);
    Widen(r[2], ext_.minAcc, ext_.maxAcc);
    Widen(r[3], ext_.minPin, ext_.maxPin);
    Widen(r[4], ext_.minPout, ext_.maxPout);
  }
}

// Starts the timed rows afresh with all columns at 0, so columns the calling reader does not fill
// are drawn as zero. The size never exceeds the number of Dynamic elements, which lets the readers
// index their nodes without a check.
std::vector<xDVGIFMAKER::TTimedRow>& xDVGIFMAKER::NewTimedRows(xml::Node result) {
  rowCount_ = static_cast<int>(std::clamp<long long>(CountOf(result), 0, 1 << 30));
  const std::size_t n = std::min(result.Children("Dynamic").size(), static_cast<std::size_t>(rowCount_));
  timed_.assign(n, TTimedRow{});
  return timed_;
}

void xDVGIFMAKER::ReadTimedSimulationResult(xml::Node result, bool rotary) {
  auto& rows = NewTimedRows(result);
  const std::vector<xml::Node> nodes = result.Children("Dynamic");
  // Takes the lower end of the time range, which is not needed because the time axis starts at 0.
  double unused = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TTimedRow& r = rows[i];
    r[0] = AttrNumber(nodes[i], "Time");
    r[1] = AttrNumber(nodes[i], "Position");
    r[2] = AttrNumber(nodes[i], "Speed");
    // The offset comes off before the range is widened, so curve and axis agree: 700000 is stored
    // as 600000 and drawn as 6.
    r[4] = AttrNumber(nodes[i], "PressureIn") - 100000.0f;
    r[5] = AttrNumber(nodes[i], "PressureOut") - 100000.0f;
    r[3] = AttrNumber(nodes[i], "Acc");
    if (rotary) {
      // Radians become degrees. The position is also divided by 1000 because ChartPlot multiplies
      // it by 1000 for every kind: pi/2 is stored as 0.09 and drawn as 90. Speed and acceleration
      // are drawn unscaled and need no such division.
      r[1] = static_cast<float>(r[1] * 180.0 / std::numbers::pi / 1000.0);
      r[2] = static_cast<float>(r[2] * 180.0 / std::numbers::pi);
      r[3] = static_cast<float>(r[3] * 180.0 / std::numbers::pi);
    }
    Widen(r[0], unused, ext_.maxTime);
    Widen(r[1], ext_.minPos, ext_.maxPos);
    Widen(r[2], ext_.minSpeed, ext_.maxSpeed);
    Widen(r[3], ext_.minAcc, ext_.maxAcc);
    Widen(r[4], ext_.minPin, ext_.maxPin);
    Widen(r[5], ext_.minPout, ext_.maxPout);
  }
}

void xDVGIFMAKER::ReadGuideLoads(xml::Node result) {
  auto& rows = NewTimedRows(result);
  const std::vector<xml::Node> nodes = result.Children("Dynamic");
  double unused = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TTimedRow& r = rows[i];
    r[0] = AttrNumber(nodes[i], "Time");
    r[8] = AttrNumber(nodes[i], "Workload");
    r[9] = AttrNumber(nodes[i], "xForce");
    r[10] = AttrNumber(nodes[i], "yForce");
    r[11] = AttrNumber(nodes[i], "zForce");
    r[12] = AttrNumber(nodes[i], "xTorque");
    r[13] = AttrNumber(nodes[i], "yTorque");
    r[14] = AttrNumber(nodes[i], "zTorque");
    Widen(r[0], unused, ext_.maxTime);
    Widen(r[8], ext_.minWork, ext_.maxWork);
    // The three directions share one range, and so do the three torques below, whose curves are
    // drawn on one axis.
    for (int k = 9; k <= 11; ++k) Widen(r[k], ext_.minForce, ext_.maxForce);
    for (int k = 12; k <= 14; ++k) Widen(r[k], ext_.minTorque, ext_.maxTorque);
  }
}

void xDVGIFMAKER::ReadCushionPressures(xml::Node result) {
  auto& rows = NewTimedRows(result);
  const std::vector<xml::Node> nodes = result.Children("Dynamic");
  double unused = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TTimedRow& r = rows[i];
    r[0] = AttrNumber(nodes[i], "Time");
    r[6] = AttrNumber(nodes[i], "QQRPressureIn") - 100000.0f;
    r[7] = AttrNumber(nodes[i], "QQRPressureOut") - 100000.0f;
    Widen(r[0], unused, ext_.maxTime);
    // These go into the same ranges as the ordinary pressures, so one maker that has read both
    // draws both pressure charts on the same scale.
    Widen(r[6], ext_.minPin, ext_.maxPin);
    Widen(r[7], ext_.minPout, ext_.maxPout);
  }
}

std::optional<TPlot> xDVGIFMAKER::ChartPlot(int W, int H, bool big, bool localResult, std::string_view name) const {
  const bool rot = IsRotaryKind(kind_);
  // An unknown name is sorted out before the size is checked, so it gives no chart instead of an
  // exception even when the size is not valid.
  if (name != "" && name != "Pressure" && name != "Acceleration" && name != "QQRPressure" && name != "Force" &&
      name != "Torque")
    return std::nullopt;
  if (W <= 0 || H <= 0) throw std::invalid_argument("A chart needs a width and a height of at least one pixel");
  // The first three charts follow the local-result flag; the others always
  // take the timed rows.
  const bool local = localResult && (name.empty() || name == "Pressure" || name == "Acceleration");

  TPlot plot(W, H);
  for (TPlotAxis* axis : {&plot.Bottom, &plot.Left, &plot.Right}) axis->DecimalMark = decimalMark_;
  const double lineWidth = big ? 2 : 1;
  // Local rows carry no time of their own, so the length comes from count and step; timed rows use
  // the latest time read.
  const double T = local ? rowCount_ * timeStep_ : ext_.maxTime;
  plot.Bottom.Visible = true;
  plot.Bottom.Min = 0;
  // Leaves about a fifth of free space after the curve, rounded up to hundredths: 0.504 gives
  // 60.48, then 61, then 0.61.
  plot.Bottom.Max = std::ceil(T * 120) / 100;
  plot.Bottom.Caption = Caption("~TimewithUnit");
  plot.Bottom.FontColour = 0x000000;
  plot.Bottom.Margin = static_cast<int>(std::lround(H * 0.1));
  plot.Left.Visible = true;
  plot.Left.Margin = static_cast<int>(std::lround(W * 0.06));

  // Points of one column of the rows against time.
  auto column = [&](int localIndex, int timedIndex, double scale, double offset = 0) {
    std::vector<std::pair<double, double>> pts;
    if (local) {
      pts.reserve(local_.size());
      for (std::size_t i = 0; i < local_.size(); ++i)
        pts.emplace_back(static_cast<double>(i) * timeStep_, (local_[i][localIndex] + offset) * scale);
    } else {
      pts.reserve(timed_.size());
      for (const TTimedRow& r : timed_) pts.emplace_back(r[0], (r[timedIndex] + offset) * scale);
    }
    return pts;
  };
  auto series = [&](TValueAxis axis, unsigned colour, std::vector<std::pair<double, double>> pts) {
    plot.Series.push_back({axis, colour, lineWidth, std::move(pts)});
  };
  // Places and sizes are shares of W and H, so the legend moves with the picture: at 550 by 300
  // the position chart has its legend at 330, 200.
  auto legend = [&](double x, double y, double w, double h, std::vector<TLegendEntry> entries) {
    plot.Legend = {big, x, y, w, h, std::move(entries)};
  };
  // Whole steps around both pressures, with one spare step on top: 120000 to 630000 gives an axis
  // from 1 to 8.
  const double pressureMin = std::floor(std::min(ext_.minPin, ext_.minPout) / 100000);
  const double pressureMax = std::ceil(std::max(ext_.maxPin, ext_.maxPout) / 100000) + 1;

  if (name.empty()) {
    const double P = ext_.maxPos * 1000;
    // Short strokes get a tenth of headroom, long ones none: 80 gives 88, 250 stays 250.
    plot.Left.Max = P >= 100 ? P : P * 110 / 100;
    // A swivel drive moves to both sides of its middle, so its axis reaches equally far below
    // zero.
    plot.Left.Min = kind_ == "SWIVEL" ? -plot.Left.Max : 0;
    // Timed rows may lie below the start: the lower end follows them on
    // the same scale and with the same margin as the upper end.
    if (kind_ != "SWIVEL" && !local && ext_.minPos < 0) {
      // A lowest value of -50 gives -55, while -120 stays -120.
      const double N = ext_.minPos * 1000;
      plot.Left.Min = N <= -100 ? N : N * 110 / 100;
    }
    plot.Left.Caption = Caption(rot ? "~PositionwithUnitRot" : "~PositionwithUnit");
    plot.Left.FontColour = kChartGreen;
    plot.Left.LabelFormat = "###0.";
    plot.Right.Visible = true;
    // Zero always stays on the axis, with a quarter of headroom beyond it: speeds from -0.4 to 0.8
    // give -0.5 to 1.
    plot.Right.Min = ext_.minSpeed >= 0 ? 0 : 1.25 * ext_.minSpeed;
    plot.Right.Max = ext_.maxSpeed <= 0 ? 0 : 1.25 * ext_.maxSpeed;
    const double span = ext_.maxSpeed - ext_.minSpeed;
    // Very small ranges would show the same rounded label at several ticks. A span of 0, as with a
    // constant speed, keeps the default format.
    if (span > 0 && span < 0.04) plot.Right.LabelFormat = "0.0E+";
    plot.Right.Caption = Caption(rot ? "~SpeedwithUnitRot" : "~SpeedwithUnit");
    plot.Right.FontColour = kChartRed;
    plot.Right.Margin = plot.Left.Margin;
    series(TValueAxis::Left, kChartGreen, column(0, 1, 1000));
    series(TValueAxis::Right, kChartRed, column(1, 2, 1));
    legend(W * 1.8 / 3, 2.0 * H / 3, W * 0.25, H / 9.2,
           {{Caption("~Position"), kChartGreen}, {Caption("~Speed"), kChartRed}});
  } else if (name == "Pressure" || name == "QQRPressure") {
    const bool cushion = name == "QQRPressure";
    plot.Left.Min = pressureMin;
    plot.Left.Max = pressureMax;
    plot.Left.Caption = Caption("~PressurewithUnit");
    plot.Left.FontColour = cushion ? kChartGreen : kChartBlue;
    plot.Left.LabelFormat = "###0.##";
    series(TValueAxis::Left, kChartBlue, cushion ? column(0, 6, 1e-5) : column(3, 4, 1e-5));
    series(TValueAxis::Left, kChartGreen, cushion ? column(0, 7, 1e-5) : column(4, 5, 1e-5));
    if (cushion)
      legend(W * 1.7 / 3, 2.0 * H / 3, W * 0.36, H / 9.0,
             {{Caption("~DruckQQREndCap"), kChartBlue}, {Caption("~DruckQQRBearingCap"), kChartGreen}});
    else
      legend(W * 2.05 / 3, 2.0 * H / 3, W * 0.25, H / 9.2,
             {{Caption("~DruckIn"), kChartBlue}, {Caption("~DruckOut"), kChartGreen}});
  } else if (name == "Acceleration") {
    // The axis ends at zero if the values lie on one side of it: 2 to 5 gives 0 to 5.5, and -4 to
    // 10 gives -4.4 to 11.
    if (ext_.minAcc >= 0) {
      plot.Left.Min = 0, plot.Left.Max = 1.1 * ext_.maxAcc;
    } else if (ext_.maxAcc <= 0) {
      plot.Left.Min = 1.1 * ext_.minAcc, plot.Left.Max = 0;
    } else {
      plot.Left.Min = 1.1 * ext_.minAcc, plot.Left.Max = 1.1 * ext_.maxAcc;
    }
    plot.Left.Caption = Caption(rot ? "~AccwithUnitRot" : "~AccwithUnit");
    plot.Left.FontColour = kChartRed;
    series(TValueAxis::Left, kChartRed, column(2, 3, 1));
    legend(W * 2.05 / 3, 2.0 * H / 3, W * 0.25, H / 11.0, {{Caption("~Acceleration"), kChartRed}});
  } else if (name == "Force") {
    plot.Left.Min = ext_.minWork;
    // The workload is a fraction drawn in percent, so the top is the next full ten: 0.73 gives
    // 7.3, then 8, then 80.
    plot.Left.Max = std::ceil(ext_.maxWork * 100 / 10) * 10;
    plot.Left.Caption = Caption("~GuideUtilisationwithUnit");
    plot.Left.FontColour = kChartOrange;
    plot.Left.LabelFormat = "###0.";
    // Despite the chart's name this is the Workload column; the force columns 9 to 11 are not
    // drawn.
    series(TValueAxis::Left, kChartOrange, column(0, 8, 100));
    legend(W * 3.2 / 5, H * 3.3 / 5, W * 0.29, H / 9.0, {{Caption("~GuideUtilisation"), kChartOrange}});
  } else {  // "Torque"
    const double span = ext_.maxTorque - ext_.minTorque;
    plot.Left.LabelFormat = span > 0 && span < 0.04 ? "0.0E+" : "###0.#";
    // As with speed, zero stays on the axis, here with a fifth of headroom: -5 to 10 gives -6 to
    // 12.
    plot.Left.Min = ext_.minTorque >= 0 ? 0 : 1.2 * ext_.minTorque;
    plot.Left.Max = ext_.maxTorque <= 0 ? 0 : 1.2 * ext_.maxTorque;
    plot.Left.Caption = Caption("~TorquewithUnit");
    plot.Left.FontColour = kChartGreen;
    series(TValueAxis::Left, kChartGreen, column(0, 12, 1));
    series(TValueAxis::Left, kChartBlue, column(0, 13, 1));
    series(TValueAxis::Left, kChartRed, column(0, 14, 1));
    legend(W * 3.2 / 5, H * 3.1 / 5, W * 0.29, H / 6.0,
           {{Caption("~X_AxisTorque"), kChartGreen},
            {Caption("~Y_AxisTorque"), kChartBlue},
            {Caption("~Z_AxisTorque"), kChartRed}});
  }

  return plot;
}

std::string xDVGIFMAKER::DrawChart(int W, int H, bool big, bool localResult, std::string_view name) const {
  std::optional<TPlot> plot = ChartPlot(W, H, big, localResult, name);
  // An empty text stands for an unknown chart name, and MakeChart turns it into false.
  if (!plot) return {};
  TRaster raster(W, H);
  plot->Draw(raster);
  return EncodeGif(raster.Pixels(), W, H);
}

bool xDVGIFMAKER::MakeChart(std::string_view kind, std::string_view tag, int width, int height,
                            TFastMemoryStream& stream, bool big, bool localResult, std::string_view chartName) {
  // Has to be set before drawing, because ChartPlot takes its captions and the swivel axis from
  // it.
  kind_ = kind;
  tag_ = tag;
  const std::string gif = DrawChart(width, height, big, localResult, chartName);
  if (gif.empty()) return false;
  // The stream is touched only once the whole picture exists, so an unknown chart name or an
  // exception while drawing leaves it as it was.
  stream.Write(gif.data(), gif.size());
  // Back to the start, so that the caller can read the picture at once.
  stream.Seek(0);
  return true;
}

bool xDVGIFMAKER::MakePrintChart(std::string_view kind, std::string_view tag, TFastMemoryStream& stream,
                                 bool localResult, std::string_view /*fileName*/, std::string_view chartName) {
  // Print charts have one fixed size and use the big style, which doubles the line width from 1 to
  // 2.
  return MakeChart(kind, tag, 550, 300, stream, true, localResult, chartName);
}

}  // namespace xqel::sizing
