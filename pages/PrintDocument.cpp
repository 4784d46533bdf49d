/*
 * Builds print documents element by element on a connection and has the print service turn them
 * into a PDF. SendPrintDocument opens the root element, lets the caller's function fill it and
 * closes it again, so that function must stop each element it starts itself. Cell, Cols, Image and
 * PictureAboveHint close what they open.
 */
#include "pages/PrintDocument.h"

#include "framework/ApplicationConnection.h"
#include "framework/Document.h"
#include "framework/Service.h"

namespace xqel::pages {

void TPdfOut::Start(const char* tag, Attrs attrs) {
  c.XML_Write_ApplicationTagStart(tag, attrs.size() > 0);
  for (const auto& [name, value] : attrs) c.XML_Write_ApplicationAttribute(name, value);
}

void TPdfOut::Stop() { c.XML_Write_ApplicationTagStop(); }

void TPdfOut::Cell(const char* tag, const std::string& text, Attrs attrs) {
  Start(tag, attrs);
  if (!text.empty()) c.XML_Write_Data(text);
  Stop();
}

void TPdfOut::Cols(std::initializer_list<const char*> widths) {
  Start("colgroup");
  for (const char* w : widths) Cell("col", "", {{"width", w}});
  Stop();
}

void TPdfOut::Image(const std::string& src, const char* width, const char* height) {
  Cell("img", "", {{"src", src}, {"width", width}, {"height", height}});
}

void TPdfOut::PictureAboveHint(const std::string& picture, const char* width, const char* side,
                               const std::string& hint, bool hintAlways) {
  Start("td");
  Start("table");
  Cols({width});
  Start("tbody");
  Start("tr");
  Start("td");
  Image(picture, side, side);
  // Ends the picture's cell, and the next stop its row; tbody stays open so that the hint's row
  // can still follow.
  Stop();
  Stop();
  if (hintAlways || !hint.empty()) {
    Start("tr");
    Cell("td", hint);
    Stop();
  }
  Stop();
  Stop();
  Stop();
}

void MarkStandardRange(const std::string& segmentation, bool hasChildren, const std::string& rangeText,
                       std::string& name, std::string& hint) {
  const char* mark = segmentation == "S" ? "\u2605" : segmentation == "T" ? "\u2606" : nullptr;
  if (!mark) return;
  // With "S" a childless node "Bolt" becomes "Bolt" plus a blank and the star; a node with
  // children keeps its name and gets the mark in the hint only.
  if (!hasChildren) name += std::string(" ") + mark;
  hint += (hint.empty() ? "" : "\r\n") + std::string(mark) + " " + rangeText;
}

void SendPrintDocument(TxQELApplicationConnection& c, const std::function<void(TPdfOut&)>& write) {
  TxQELApplicationConnection call(&c);
  call.Set_xQELReceiver("QEL3WebPDFPrintV1");
  call.XML_Write_DocumentStart();
  TPdfOut out{call};
  out.Start("PDFDocument");
  write(out);
  out.Stop();
  if (!call.XML_Execute()) {
    const TxQELError& err = call.Get_Err();
    // A full disk is told in the user's words, as the print service gave them.
    if (err.Code == xqel::kErrDiskFull) throw ExQELError(err.Code, err.Text);
    // A failed call can leave the code at 0; the internal error code then takes its place.
    throw ExQELError(err.Code ? err.Code : xqel::kErrInternal, "QEL3WebPDFPrintV1: " + err.Text);
  }
  c.XML_Write_ApplicationUnitWStr("PDF", call.XML_Read_ApplicationUnitWStr("PDF"));
}

}  // namespace xqel::pages
