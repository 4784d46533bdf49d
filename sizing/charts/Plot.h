// Our XY plot for the sizing charts: a value axis on the left (and on the
// right), a time axis at the bottom, line series bound to one value axis,
// grid lines at the ticks and an optional legend box, drawn into a picture.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sizing/charts/Raster.h"

namespace xqel::sizing {

struct TPlotAxis {
  bool Visible = false;
  double Min = 0, Max = 0;
  std::string Caption;
  TRgb FontColour = 0x000000;
  // "###0." (whole numbers), "###0.#", "###0.##" (up to one or two decimals),
  // "0.0E+" (scientific); empty: up to three decimals.
  std::string LabelFormat;
  int Margin = 0;  // at least this many pixels between the plot and the edge
  int Ticks = 5;
  std::string DecimalMark = ".";  // of the tick labels: the user's (one whole character)
};

enum class TValueAxis { Left, Right };

struct TPlotSeries {
  TValueAxis Axis = TValueAxis::Left;
  TRgb Colour = 0;
  double Width = 1;
  std::vector<std::pair<double, double>> Points;
};

struct TLegendEntry {
  std::string Text;
  TRgb Colour = 0;
};

struct TPlotLegend {
  bool Show = false;
  double X = 0, Y = 0, Width = 0, Height = 0;
  std::vector<TLegendEntry> Entries;
};

// A label of a tick value in one of the formats above, with the given
// decimal mark.
std::string FormatAxisLabel(double value, std::string_view format, std::string_view decimalMark = ".");
// The limits an axis is drawn with: as given when Max is above Min; a range
// of one unit above Min when they are equal (or not numbers), so that no
// axis divides by zero; swapped when given the wrong way round.
std::pair<double, double> DrawnLimits(double min, double max);

class TPlot {
 public:
  TPlot(int width, int height) : width_(width), height_(height) {}
  TPlotAxis Bottom, Left, Right;
  std::vector<TPlotSeries> Series;
  TPlotLegend Legend;
  // Draws the plot; the picture's colours are exactly the ones drawn.
  void Draw(TRaster& raster) const;

 private:
  int width_, height_;
};

}  // namespace xqel::sizing
