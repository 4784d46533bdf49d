// A writer that draws nothing and records every operation, with a plain
// text metric (each character the same width), for tests and fuzzing.
#pragma once

#include <string>
#include <vector>

#include "print/format/PdfWriter.h"

namespace xqel::print {

struct RecordedOp {
  std::string Kind;  // "font", "colour", "rect", "line", "text", "textbox", "image", "metafile", "link", "page"
  double X = 0, Y = 0, Width = 0, Height = 0, X2 = 0, Y2 = 0, LineWidth = 0;
  std::string Text;  // text, file or target; the family for "font"
  int A = 0, B = 0, C = 0;  // align; font style and size; colours
};

class RecordingWriter : public PdfWriter {
 public:
  // Width of one character in thousandths of the font size.
  explicit RecordingWriter(int charWidth = 500) : charWidth_(charWidth) {}

  std::vector<RecordedOp> Ops;
  bool ArialAvailable = true;
  int FontStyle = 0, FontSize = 8;
  std::string Family;

  void StandardFontChange(int style, int size, std::string_view family = {}) override;
  std::string CurrentFamily() const override { return Family; }
  bool IsFontAvailable(std::string_view family) override { return ArialAvailable && family == "Arial"; }
  void SetColors(int colour) override;
  void StandardRectangle(int lineColour, int fillColour, double x, double y, double width, double height,
                         double lineWidth, int fillMode) override;
  void StandardLine(int colour, double x1, double y1, double x2, double y2, double lineWidth) override;
  void StandardWriteText(double x, double y, std::string_view text, double width, int align) override;
  void StandardWriteTextFormatted(double x, double y, std::string_view text, double width, double height,
                                  int align) override;
  void StandardInsertImage(double x, double y, double width, double height, const std::string& file) override;
  void StandardInsertMetafile(const std::string& file, double x, double y, double width, double height) override;
  void StandardInsertWebLink(double x, double y, double width, double height, std::string_view target) override;
  double StandardTextWidth(std::string_view text) override;
  void StandardNewPage() override;

  // The recorded operations of one kind, in order.
  std::vector<RecordedOp> OfKind(std::string_view kind) const;

 private:
  RecordedOp& Add(const char* kind, double x = 0, double y = 0, double width = 0, double height = 0);
  int charWidth_;
};

}  // namespace xqel::print
