// A line-oriented PDF writer for reports drawn straight into a file: a
// current line that moves down the page, space reserved before a block is
// drawn, and callbacks for the page header, the page number, the repeated
// table header and footer and the end of the document, each with the height
// it takes. Page numbers read "n / N": the total is written on every page
// once the document is complete.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "print/pdf/HaruWriter.h"

namespace xqel::order {

class TxQELPDF {
 public:
  explicit TxQELPDF(xqel::print::HaruWriter& writer) : w_(writer) {}

  // A4 in points: x grows to the right, y downwards.
  double StandardXGetStart() const { return 40; }
  double StandardXGetEnd() const { return 555; }
  double StandardYGetStart() const { return 30; }
  double StandardYGetEnd() const { return 812; }
  double StandardYGetActual() const { return y_; }
  // A line placed by the caller: the next new line moves on from it, also
  // at the top of a new page.
  void StandardYSetActual(double y) {
    y_ = y;
    freshPage_ = false;
  }
  // The lowest y text may reach on this page: above the page number and the
  // table footer.
  double StandardYGetBottom() const { return Bottom(); }
  // The line step of the current font.
  double StandardTextHeightPlusLeading() const { return size_ * 16.0 / 9.0; }

  void StandardFontChange(int style, int size);
  void StandardWriteText(double x, double y, std::string_view text, double width, int align);
  // Text on the current line.
  void StandardWriteText(double x, std::string_view text, double width, int align) {
    StandardWriteText(x, y_, text, width, align);
  }
  double StandardTextWidth(std::string_view text) { return w_.StandardTextWidth(text); }
  // A text laid into width in its size by the print documents' rule
  // (print/format): its lines broken after blanks and punctuation, inside a
  // word only where the word alone is wider than width. Leaves the font at
  // the style and the size.
  struct TFitted {
    int size = 10;
    std::vector<std::string> lines;
  };
  TFitted StandardFitText(int style, int size, std::string_view text, double width);
  void StandardLine(int colour, double x1, double y1, double x2, double y2, double width);
  void StandardRectangle(int fillColour, int lineColour, double x, double y, double width, double height,
                         double lineWidth, int fillMode);
  void StandardInsertImage(double x, double y, double width, double height, const std::string& file);

  // Moves to the next line; false when that line starts a new page (or the
  // page has just been started), so no separator belongs above it. extra is
  // the height the line needs below one line step (a line of several rows).
  bool StandardNewLine(double extra = 0);
  // Starts a new page unless height still fits above the reserved bottom.
  void StandardReserveSpace(double height);

  using Callback = std::function<void()>;
  void SetPageHeader(Callback draw, double height) { header_ = {std::move(draw), height}; }
  void SetPageNumber(Callback draw, double height) { number_ = {std::move(draw), height}; }
  void SetEndOfDocument(Callback draw) { end_ = {std::move(draw), 0}; }
  void SetTableHeader(Callback draw, double height) { tableHeader_ = {std::move(draw), height}; }
  void SetTableFooter(Callback draw, double height) { tableFooter_ = {std::move(draw), height}; }

  // The first page, with its header.
  void Begin();
  // The last table footer and the end of the document.
  void End();
  int PageCount() const { return w_.PageCount(); }
  // 0 is the first page.
  bool SelectPage(int index) { return w_.SelectPage(index); }

 private:
  struct TCallback {
    Callback draw;
    double height = 0;
  };
  void StartPage();
  double Bottom() const;

  xqel::print::HaruWriter& w_;
  double y_ = 30;
  int style_ = 0;
  int size_ = 10;
  bool freshPage_ = false;
  bool inCallback_ = false;
  TCallback header_, number_, end_, tableHeader_, tableFooter_;
};

}  // namespace xqel::order
