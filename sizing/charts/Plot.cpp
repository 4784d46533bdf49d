/*
 * Draws a line chart into a raster. TPlot::Draw first measures the labels to find the room around
 * the plot rectangle, then maps grid, labels and series into that rectangle. DrawnLimits supplies
 * the limits for ticks and curves alike, so the two agree. The order of drawing matters, because
 * later parts cover earlier ones: the curves lie over the grid and the legend box over both. The
 * raster's font is shared state and must be set before anything is measured.
 */
#include "sizing/charts/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace xqel::sizing {

namespace {

constexpr TRgb kBlack = 0x000000;
constexpr TRgb kGrid = 0xC0C0C0;
constexpr double kFontPixels = 11;
constexpr double kLegendFontPixels = 10;

std::string Trimmed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  // Zeros are cut only behind a point, so "100" stays whole while "2.50" becomes "2.5" and "3.00"
  // becomes "3".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value can round to zero and keep its sign: -0.04 with one decimal gives
  // "-0.0", then "-0".
  if (s == "-0") s = "0";
  return s;
}

// The label with a point as decimal mark.
std::string PointLabel(double value, std::string_view format) {
  if (!std::isfinite(value)) return "";
  if (format == "0.0E+") {
    // Zero has no logarithm, so it must not reach the next line.
    if (value == 0) return "0.0E+0";
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    double mantissa = value / std::pow(10.0, exponent);
    // Rounding to one decimal can lift the mantissa to 10: 9.97 would print as "10.0E+0". It is
    // divided once more and prints as "1.0E+1".
    if (std::fabs(std::round(mantissa * 10) / 10) >= 10) mantissa /= 10, ++exponent;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1fE%c%d", mantissa, exponent < 0 ? '-' : '+', std::abs(exponent));
    return buf;
  }
  // std::round takes halves away from zero, so 2.5 is labelled "3"; the formatting alone could
  // round a half to the even neighbour.
  if (format == "###0.") return Trimmed(std::round(value), 0);
  if (format == "###0.#") return Trimmed(value, 1);
  if (format == "###0.##") return Trimmed(value, 2);
  // An unknown format falls back to at most three decimals.
  return Trimmed(value, 3);
}

}  // namespace

std::string FormatAxisLabel(double value, std::string_view format, std::string_view decimalMark) {
  std::string label = PointLabel(value, format);
  const auto point = label.find('.');
  if (point != std::string::npos && decimalMark != ".") label.replace(point, 1, decimalMark);
  return label;
}

// Prepares limits that MapX and MapY can divide by: 8 and 2 become 2 and 8, and 5 and 5 become 5
// and 6. A minimum that is not finite becomes 0, and such a maximum takes the minimum and is then
// raised by 1.
std::pair<double, double> DrawnLimits(double min, double max) {
  if (!std::isfinite(min)) min = 0;
  if (!std::isfinite(max)) max = min;
  if (max < min) std::swap(min, max);
  if (max == min) max = min + 1;
  return {min, max};
}

namespace {

struct TArea {
  double x0, y0, x1, y1;  // plot rectangle in pixels
};

double MapX(const TArea& a, std::pair<double, double> lim, double v) {
  return a.x0 + (v - lim.first) / (lim.second - lim.first) * (a.x1 - a.x0);
}
double MapY(const TArea& a, std::pair<double, double> lim, double v) {
  // Subtracts from the lower edge because y grows downward. Values outside the limits land outside
  // the rectangle.
  return a.y1 - (v - lim.first) / (lim.second - lim.first) * (a.y1 - a.y0);
}

std::vector<double> TickValues(const TPlotAxis& axis) {
  const auto lim = DrawnLimits(axis.Min, axis.Max);
  const int n = std::max(axis.Ticks, 1);
  std::vector<double> v;
  // Gives n + 1 values, both ends included: 0 to 10 with 4 ticks yields 0, 2.5, 5, 7.5 and 10.
  for (int k = 0; k <= n; ++k) v.push_back(lim.first + (lim.second - lim.first) * k / n);
  return v;
}

int WidestLabel(TRaster& r, const TPlotAxis& axis) {
  int w = 0;
  // Measures in the raster's current font, so Draw must set the font before calling this.
  for (double v : TickValues(axis)) w = std::max(w, r.MeasureText(FormatAxisLabel(v, axis.LabelFormat, axis.DecimalMark)).Width);
  return w;
}

}  // namespace

void TPlot::Draw(TRaster& r) const {
  r.SetFont(ChartFontFamily("Arial Unicode MS"), kFontPixels);
  const int lineH = r.MeasureText("0").Height;

  // Room for labels and captions, at least the axis's margin.
  const double leftRoom = Left.Visible ? std::max<double>(Left.Margin, lineH + 4 + WidestLabel(r, Left) + 4) : 10;
  // Without a right axis, the last bottom label still needs room, as it is centred on the right
  // edge and half of it sticks out.
  const double rightRoom =
      Right.Visible ? std::max<double>(Right.Margin, lineH + 4 + WidestLabel(r, Right) + 4)
                    : std::max(10, r.MeasureText(FormatAxisLabel(Bottom.Max, Bottom.LabelFormat, Bottom.DecimalMark)).Width / 2 + 4);
  // Two text lines, the tick labels and the caption, plus their gaps.
  const double bottomRoom = std::max<double>(Bottom.Margin, 2 * lineH + 6);
  TArea a{leftRoom, lineH / 2.0 + 4, width_ - rightRoom, height_ - bottomRoom};
  // Keeps the rectangle at least one pixel wide and high when the margins use up a small picture.
  if (a.x1 <= a.x0 + 1) a.x1 = a.x0 + 1;
  if (a.y1 <= a.y0 + 1) a.y1 = a.y0 + 1;

  const auto xl = DrawnLimits(Bottom.Min, Bottom.Max);
  const auto ll = DrawnLimits(Left.Min, Left.Max);
  const auto rl = DrawnLimits(Right.Min, Right.Max);

  // Grid lines at the ticks, then the axes' lines.
  for (double v : TickValues(Bottom)) {
    const double x = std::round(MapX(a, xl, v));
    r.Line(x, a.y0, x, a.y1, kGrid);
  }
  // Horizontal grid lines follow the left axis alone; the right axis adds none of its own.
  if (Left.Visible)
    for (double v : TickValues(Left)) {
      const double y = std::round(MapY(a, ll, v));
      r.Line(a.x0, y, a.x1, y, kGrid);
    }
  r.Line(a.x0, a.y1, a.x1, a.y1, kBlack);
  if (Left.Visible) r.Line(a.x0, a.y0, a.x0, a.y1, kBlack);
  if (Right.Visible) r.Line(a.x1, a.y0, a.x1, a.y1, kBlack);

  // Tick labels and captions.
  // A label that would run into the one before it is left out (small charts).
  double lastRight = -1e9;
  for (double v : TickValues(Bottom)) {
    const std::string t = FormatAxisLabel(v, Bottom.LabelFormat, Bottom.DecimalMark);
    const TTextSize s = r.MeasureText(t);
    const double x = MapX(a, xl, v) - s.Width / 2.0;
    // The start value of -1e9 lets the first label through. A label left out does not move
    // lastRight, so the next one is compared with the last label drawn.
    if (x < lastRight + 4) continue;
    r.DrawText(x, a.y1 + 3, t, Bottom.FontColour);
    lastRight = x + s.Width;
  }
  if (!Bottom.Caption.empty()) {
    const TTextSize s = r.MeasureText(Bottom.Caption);
    r.DrawText((a.x0 + a.x1) / 2 - s.Width / 2.0, a.y1 + 3 + lineH + 1, Bottom.Caption, Bottom.FontColour);
  }
  auto valueAxis = [&](const TPlotAxis& axis, std::pair<double, double> lim, bool left) {
    for (double v : TickValues(axis)) {
      const std::string t = FormatAxisLabel(v, axis.LabelFormat, axis.DecimalMark);
      const TTextSize s = r.MeasureText(t);
      const double y = MapY(a, lim, v) - s.Height / 2.0;
      r.DrawText(left ? a.x0 - 4 - s.Width : a.x1 + 4, y, t, axis.FontColour);
    }
    if (axis.Caption.empty()) return;
    const TTextSize s = r.MeasureText(axis.Caption);
    // The caption is turned, so its text width is its extent in y. The lower bound of 0 keeps the
    // start of an overlong caption within the picture.
    const double y = std::max(0.0, (a.y0 + a.y1) / 2 - s.Width / 2.0);
    r.DrawTextUp(left ? 1 : width_ - 1 - s.Height, y, axis.Caption, axis.FontColour);
  };
  if (Left.Visible) valueAxis(Left, ll, true);
  if (Right.Visible) valueAxis(Right, rl, false);

  // The series, inside the plot rectangle.
  r.Clip(a.x0, a.y0 - 1, a.x1 - a.x0 + 2, a.y1 - a.y0 + 2);
  for (const TPlotSeries& s : Series) {
    const auto& lim = s.Axis == TValueAxis::Left ? ll : rl;
    std::vector<std::pair<double, double>> px;
    px.reserve(s.Points.size());
    for (const auto& [x, y] : s.Points) {
      // A point that is not finite is dropped, and its neighbours are joined directly.
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      px.emplace_back(MapX(a, xl, x), MapY(a, lim, y));
    }
    r.Polyline(px, s.Colour, s.Width);
  }
  // Lifted before the legend, whose position is free and may lie outside the plot rectangle.
  r.Unclip();

  if (!Legend.Show) return;
  const double bx = std::round(Legend.X), by = std::round(Legend.Y);
  const double bw = std::round(Legend.Width), bh = std::round(Legend.Height);
  r.Fill(bx, by, bw, bh, 0xFFFFFF);
  r.Frame(bx, by, bw, bh, kBlack);
  const std::size_t n = Legend.Entries.size();
  // Leaves an empty box and avoids dividing by zero below.
  if (n == 0) return;
  r.SetFont(ChartFontFamily("Arial Unicode MS"), kLegendFontPixels);
  // Half the height of a row, so the odd multiples are the row centres: a box 60 high with 3
  // entries gives 10, and rows at 10, 30 and 50.
  const double h = std::round(bh / (2.0 * static_cast<double>(n)));
  int widest = 0;
  for (const auto& e : Legend.Entries) widest = std::max(widest, r.MeasureText(e.Text).Width);
  for (std::size_t k = 0; k < n; ++k) {
    const double rowY = by + static_cast<double>(2 * k + 1) * h;
    // The texts share a left edge, set by the widest one so that it ends 18 pixels before the
    // box's right side.
    r.DrawText(bx + bw - widest - 18, rowY - 7, Legend.Entries[k].Text, Legend.Entries[k].Colour);
    r.Line(bx + 10, rowY, bx + 25, rowY, Legend.Entries[k].Colour, 2);
  }
}

}  // namespace xqel::sizing
