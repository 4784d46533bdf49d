/*
 * Keeps a current line on top of a page writer and breaks the page when the next line or block
 * would pass the bottom. StandardNewLine and StandardReserveSpace both break through StartPage,
 * after the table footer has closed the page being left. Breaks are held off by inCallback_ while
 * a callback draws, and Begin opens the first page before any text.
 */
#include "shop/order/ReportPdf.h"

#include "print/format/PrintModel.h"

namespace xqel::order {

void TxQELPDF::StandardFontChange(int style, int size) {
  style_ = style;
  size_ = size;
  w_.StandardFontChange(style, size);
}

void TxQELPDF::StandardWriteText(double x, double y, std::string_view text, double width, int align) {
  w_.StandardWriteText(x, y, text, width, align);
}

void TxQELPDF::StandardLine(int colour, double x1, double y1, double x2, double y2, double width) {
  w_.StandardLine(colour, x1, y1, x2, y2, width);
}

void TxQELPDF::StandardRectangle(int fillColour, int lineColour, double x, double y, double width, double height,
                                 double lineWidth, int fillMode) {
  w_.StandardRectangle(lineColour, fillColour, x, y, width, height, lineWidth, fillMode);
}

void TxQELPDF::StandardInsertImage(double x, double y, double width, double height, const std::string& file) {
  w_.StandardInsertImage(x, y, width, height, file);
}

TxQELPDF::TFitted TxQELPDF::StandardFitText(int style, int size, std::string_view text, double width) {
  using namespace xqel::print;
  const int room = static_cast<int>(width);
  // The report's rows and boxes go on over pages: every line is broken.
  FittedText fitted = FitText(w_, style, size, SplitLines(Utf8ToU32(text)), room, room, SIZE_MAX);
  style_ = style;
  size_ = fitted.Size;
  TFitted out;
  out.size = fitted.Size;
  for (const auto& line : fitted.Lines) {
    std::string l = U32ToUtf8(line);
    // Blanks at a line's end would move right-aligned text off its edge.
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out.lines.push_back(std::move(l));
  }
  return out;
}

double TxQELPDF::Bottom() const {
  // With a page number 20 high and a table footer 30 high, the bottom is 812 - 20 - 30 = 762.
  return StandardYGetEnd() - number_.height - (tableFooter_.draw ? tableFooter_.height : 0);
}

void TxQELPDF::StartPage() {
  w_.StandardNewPage();
  y_ = StandardYGetStart();
  // The callbacks may change the font, so the caller's is kept here and put back after them.
  const int style = style_, size = size_;
  inCallback_ = true;
  if (number_.draw) number_.draw();
  if (header_.draw) {
    header_.draw();
    y_ += header_.height;
  }
  if (tableHeader_.draw) {
    tableHeader_.draw();
    y_ += tableHeader_.height;
  }
  inCallback_ = false;
  StandardFontChange(style, size);
  freshPage_ = false;
}

void TxQELPDF::Begin() { StartPage(); }

void TxQELPDF::StandardReserveSpace(double height) {
  if (inCallback_ || y_ + height <= Bottom()) return;
  if (tableFooter_.draw) {
    const int style = style_, size = size_;
    inCallback_ = true;
    tableFooter_.draw();
    inCallback_ = false;
    StandardFontChange(style, size);
  }
  StartPage();
  freshPage_ = true;
}

bool TxQELPDF::StandardNewLine(double extra) {
  if (freshPage_ && !inCallback_) {
    freshPage_ = false;
    return false;
  }
  y_ += StandardTextHeightPlusLeading();
  // At size 9 a step is 16: with the bottom at 762, a move from 730 to 746 still fits, as 746 + 16
  // = 762.
  if (!inCallback_ && y_ + StandardTextHeightPlusLeading() + extra > Bottom()) {
    // A whole page's height cannot fit, which forces the break; this call then takes the top line
    // itself.
    StandardReserveSpace(StandardYGetEnd());
    freshPage_ = false;
    return false;
  }
  return true;
}

void TxQELPDF::End() {
  // The closing blocks cannot break the page, so the caller has to reserve their room beforehand.
  inCallback_ = true;
  if (tableFooter_.draw) tableFooter_.draw();
  if (end_.draw) end_.draw();
  inCallback_ = false;
}

}  // namespace xqel::order
