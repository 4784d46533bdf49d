// Print documents of the pages: the elements of a PDFDocument written on a
// call to the print service, whose answer unit PDF the page passes on.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

class TxQELApplicationConnection;

namespace xqel::pages {

// Writes the elements of a print document.
struct TPdfOut {
  TxQELApplicationConnection& c;
  using Attrs = std::initializer_list<std::pair<const char*, std::string>>;
  void Start(const char* tag, Attrs attrs = {});
  void Stop();
  void Cell(const char* tag, const std::string& text, Attrs attrs = {});
  void Cols(std::initializer_list<const char*> widths);
  void Image(const std::string& src, const char* width, const char* height);
  // A cell of one column `width` wide: the square picture of side `side`
  // above the hint (the hint's row is left out when the hint is empty,
  // unless `hintAlways`).
  void PictureAboveHint(const std::string& picture, const char* width, const char* side, const std::string& hint,
                        bool hintAlways);
};

// The standard-range mark of a node's segmentation ("S" a star, "T" an
// outline star): appended to the name of a node without children, and with
// the range's text on a line of its own to the hint.
void MarkStandardRange(const std::string& segmentation, bool hasChildren, const std::string& rangeText,
                       std::string& name, std::string& hint);

// Sends the document that `write` fills to the print service on a call of
// the request connection `c` and writes the answer's PDF into `c`'s answer.
// A failing print service fails the page.
void SendPrintDocument(TxQELApplicationConnection& c, const std::function<void(TPdfOut&)>& write);

}  // namespace xqel::pages
