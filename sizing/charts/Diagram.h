// Diagram components: a line diagram described in page pixels (coordinate
// area with up to four axes, graphs, spots, markers) and written as the
// element "diagram" that the page template draws. Only the captions of the
// vertical axes are drawn here, as turned GIF pictures.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TxQELApplicationConnection;

namespace xqel::sizing {

// ---- web utilities ----------------------------------------------------------

// Colour value 0x00BBGGRR.
using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000, clRed = 0x0000FF, clGreen = 0x008000, clTeal = 0x808000,
                        clGray = 0x808080;

// Reads round up to whole pixels; writes store whole numbers.
struct TWebPosition {
  double x = 0, y = 0;
  TWebPosition() = default;
  TWebPosition(int X, int Y) : x(X), y(Y) {}
  int X() const { return static_cast<int>(std::ceil(x)); }
  int Y() const { return static_cast<int>(std::ceil(y)); }
};
struct TWebSize {
  double w = 0, h = 0;
  TWebSize() = default;
  TWebSize(int Width, int Height) : w(Width), h(Height) {}
  int Width() const { return static_cast<int>(std::ceil(w)); }
  int Height() const { return static_cast<int>(std::ceil(h)); }
};

// The pixel range of an axis (low <= high).
struct TWebAxis {
  std::int32_t low, high;
  bool vertical;
  TWebAxis(std::int32_t a, std::int32_t b, bool isVertical)
      : low(std::min(a, b)), high(std::max(a, b)), vertical(isVertical) {}
  std::int32_t Range() const { return high - low; }
};

enum TWebCoordAxis { CoordAxisBottom = 0, CoordAxisLeft = 1, CoordAxisRight = 2, CoordAxisTop = 3 };

// "#RRGGBB" of a colour value.
std::string WebColorText(TColor color);
// "b", "l", "r", "t".
const char* WebAxisLetter(TWebCoordAxis axis);

using TWebGridLines = std::vector<std::pair<TWebPosition, TWebPosition>>;

// ---- components -----------------------------------------------------------

struct TxQELFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels
  TColor Color = clBlack;
  // The size in points at 96 pixels per inch.
  int Size() const { return static_cast<int>(std::lround(std::abs(Height) * 72.0 / 96.0)); }
};

struct TxQELPosition {
  double X = 0, Y = 0;
};

struct TxQELAxis {
  std::string Name = "Axis1";
  std::string Caption;
  double Min = 0, Max = 0;
  int TicksCount = 1;
  TColor LineColor = clGray;
  TxQELFont Font;
  bool Show = true;
};

class TxQELGraph;
class TxQELSpot;
class TxQELMarker;

struct TxQELCoordinate {
  std::string Name;
  TWebPosition UpperLeft;
  TWebSize Region;
  TxQELAxis* BottomAxis = nullptr;
  TxQELAxis* LeftAxis = nullptr;
  TxQELAxis* RightAxis = nullptr;
  TxQELAxis* TopAxis = nullptr;
  std::vector<TxQELGraph*> Graphs;
  std::vector<TxQELSpot*> Spots;
  std::vector<TxQELMarker*> Markers;

  TxQELAxis* Axis(TWebCoordAxis kind) const;
  // The grid lines of an axis kind: the axis itself, then one line per tick.
  TWebGridLines GridLines(TWebCoordAxis kind) const;
  // The pixel of a data point on the given axes; an axis whose Max equals
  // its Min puts every value at its low end.
  TWebPosition Map(double x, double y, TWebCoordAxis xAxis, TWebCoordAxis yAxis) const;
};

// A graph, spot or marker belongs to one coordinate area.
template <class Self>
class TxQELCoordItem {
 public:
  std::string Name;
  bool Show = true;
  TWebCoordAxis XAxis = CoordAxisBottom;
  TWebCoordAxis YAxis = CoordAxisLeft;
  TxQELCoordinate* Coord() const { return coord_; }
  // Joins the coordinate's list of this kind (in the order of joining).
  void SetCoord(TxQELCoordinate* coord);

 private:
  TxQELCoordinate* coord_ = nullptr;
};

class TxQELGraph : public TxQELCoordItem<TxQELGraph> {
 public:
  TColor Color = clBlack;
  std::string Caption;
  void AddPoint(double x, double y) { points_.push_back({x, y}); }
  void Clear() { points_.clear(); }
  const std::vector<TxQELPosition>& Points() const { return points_; }

 private:
  std::vector<TxQELPosition> points_;
};

class TxQELSpot : public TxQELCoordItem<TxQELSpot> {
 public:
  TColor Color = clBlack;
  TxQELPosition Position;
  TWebSize Size{5, 5};
};

class TxQELMarker : public TxQELCoordItem<TxQELMarker> {
 public:
  TColor BgColor = 0;
  std::string Text;
  TxQELFont Font;
  TxQELPosition Position;
  TWebSize Size;
};

struct TxQELDiagram {
  std::string Name;
  TWebSize Region{400, 400};
  TxQELCoordinate* Coord = nullptr;
  // Writes the caption pictures of the left and right axes into
  // <www>/images/diagram/tmp/<folder>/<axis name>.gif, then the element
  // "diagram" into the answer of c.
  void WriteXML(TxQELApplicationConnection& c, const std::string& folder) const;
};

// The GIF of an axis caption: the text in the axis font, turned by 90
// degrees clockwise. Empty for an empty caption.
std::string AxisCaptionGif(const TxQELAxis& axis);
// The file name of an axis's caption picture: its name without extension
// and ".gif".
std::string AxisCaptionFileName(const std::string& axisName);

}  // namespace xqel::sizing
