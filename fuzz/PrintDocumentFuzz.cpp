// Feeds arbitrary bytes as a print document through the reader, measuring,
// page layout and drawing (into the recording writer).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/Xml.h"
#include "print/format/PrintModel.h"
#include "print/format/RecordingWriter.h"
#include "print/layout/PageLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = xqel::xml::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  TxQELPDFDocument model;
  (void)model.ReadXML(xqel::xml::Root(doc.get()));
  model.FooterText = "a\x02" "b\x02" "c\x02" "d\x02" "e";
  xqel::print::RecordingWriter writer;
  (void)xqel::print::LayoutAndDraw(model, writer);
  return 0;
}
