// A small drawing surface for the sizing charts and diagram captions: lines,
// rectangles and text on a white RGB picture without smoothing, so that a
// picture holds only the colours drawn and fits a GIF palette exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace xqel::sizing {

// 0xRRGGBB.
using TRgb = std::uint32_t;

struct TTextSize {
  int Width = 0, Height = 0;
};

// The font family our charts use for the fonts their settings name (the
// Windows names are not installed here).
std::string ChartFontFamily(std::string_view requested);

class TRaster {
 public:
  TRaster(int width, int height, TRgb background = 0xFFFFFF);
  ~TRaster();
  TRaster(const TRaster&) = delete;
  TRaster& operator=(const TRaster&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }

  void SetFont(std::string_view family, double pixelSize);
  // Width and height of a text line in the current font (height: the font's
  // ascent plus descent, so every line of one font has the same height).
  TTextSize MeasureText(std::string_view utf8) const;
  // Draws a text line with its top-left corner at (x, y).
  void DrawText(double x, double y, std::string_view utf8, TRgb colour);
  // Draws text turned by 90 degrees counter-clockwise (reading upwards) whose
  // box (of the turned text) has its top-left corner at (x, y).
  void DrawTextUp(double x, double y, std::string_view utf8, TRgb colour);

  void Line(double x0, double y0, double x1, double y1, TRgb colour, double width = 1);
  // A connected line through the points (pixel coordinates).
  void Polyline(const std::vector<std::pair<double, double>>& points, TRgb colour, double width);
  void Frame(double x, double y, double w, double h, TRgb colour, double width = 1);
  void Fill(double x, double y, double w, double h, TRgb colour);
  // Keeps the following drawing inside the rectangle until Unclip.
  void Clip(double x, double y, double w, double h);
  void Unclip();

  TRgb Pixel(int x, int y) const;
  // The picture as rows of 0xRRGGBB, top row first.
  std::vector<TRgb> Pixels() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int width_, height_;
};

// Encodes pixels (rows of 0xRRGGBB, top first) as a GIF87a picture whose
// palette holds each colour once (a picture of more than 256 colours is cut
// to 3-3-2 bits per colour first). Raises std::runtime_error on failure.
std::string EncodeGif(const std::vector<TRgb>& pixels, int width, int height);

// Turns pixels by 90 degrees clockwise: the pixel at column x and row y goes
// to column height - 1 - y and row x; the result is height wide.
std::vector<TRgb> TurnClockwise(const std::vector<TRgb>& pixels, int width, int height);

}  // namespace xqel::sizing
