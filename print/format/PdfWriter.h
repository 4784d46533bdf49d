// The writer the print model measures with and the page layout draws
// through. Coordinates are page points, x to the right and y downwards from
// the top edge; colours are 0xBBGGRR. Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace xqel::print {

// The writer's style numbers: what the print format reads, and the bold of
// the built-in defaults (head cells, headline, picture captions).
inline constexpr int kStyleRegular = 0;
inline constexpr int kStyleItalic = 1;
inline constexpr int kStyleBold = 2;
inline constexpr int kStyleUnderlined = 4;
inline constexpr int kStyleStriked = 8;
inline constexpr int kStyleBoldDefault = 0x2BC00000;

inline constexpr int kAlignLeft = 0;
inline constexpr int kAlignRight = 1;
inline constexpr int kAlignCenter = 2;

class PdfWriter {
 public:
  virtual ~PdfWriter() = default;

  // An empty family keeps the writer's standard family.
  virtual void StandardFontChange(int style, int size, std::string_view family = {}) = 0;
  virtual std::string CurrentFamily() const = 0;
  virtual bool IsFontAvailable(std::string_view family) = 0;
  // The text colour.
  virtual void SetColors(int colour) = 0;
  virtual void StandardRectangle(int lineColour, int fillColour, double x, double y, double width, double height,
                                 double lineWidth, int fillMode) = 0;
  virtual void StandardLine(int colour, double x1, double y1, double x2, double y2, double lineWidth) = 0;
  // width -1: no width (no clipping, no alignment).
  virtual void StandardWriteText(double x, double y, std::string_view text, double width, int align) = 0;
  virtual void StandardWriteTextFormatted(double x, double y, std::string_view text, double width, double height,
                                          int align) = 0;
  virtual void StandardInsertImage(double x, double y, double width, double height, const std::string& file) = 0;
  // A height (or width) of 0 keeps the picture's proportions.
  virtual void StandardInsertMetafile(const std::string& file, double x, double y, double width, double height) = 0;
  virtual void StandardInsertWebLink(double x, double y, double width, double height, std::string_view target) = 0;
  // Width of the text in the current font.
  virtual double StandardTextWidth(std::string_view text) = 0;
  virtual void StandardNewPage() = 0;
};

}  // namespace xqel::print
