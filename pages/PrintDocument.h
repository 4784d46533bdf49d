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
};

// Sends the document that `write` fills to the print service on a call of
// the request connection `c` and writes the answer's PDF into `c`'s answer.
// A failing print service fails the page.
void SendPrintDocument(TxQELApplicationConnection& c, const std::function<void(TPdfOut&)>& write);

}  // namespace xqel::pages
