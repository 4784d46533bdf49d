// Feeds arbitrary text through what the sizing tool reads from the remote
// calculation service: a SOAP answer (its result or a refusal), and the row
// document of the message query with placeholders to fill. The first byte
// chooses; every other byte is the text. The line writer must carry any
// text as a value that reads back unchanged apart from dropped controls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "framework/Xml.h"
#include "sizing/remote/DimvaloQuaro.h"
#include "sizing/remote/LineXmlWriter.h"
#include "sizing/remote/QuaroSoap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      try {
        xqel::sizing::QuaroSoapResult(text);
      } catch (const std::runtime_error&) {
      }
      break;
    case 1: {
      xqel::sizing::TQuaroMessages m;
      m.List = {"1200=3", "1300=", "=", ""};
      m.Parameters = {{"1200dValue", "0.2"}, {"1300sName", "%%"}};
      std::vector<std::string> texts, statuses;
      xqel::sizing::TDVRWQuaro::LookupMessageTexts(text, "L49", m, texts, statuses);
      if (texts.size() != m.List.size() || statuses.size() != m.List.size()) std::abort();
      break;
    }
    default: {
      xqel::sizing::TLineXmlWriter w;
      w.Start("SystemTool", {{"Name", text}});
      w.Element("Parameter", {{"Name", "x"}}, text);
      auto doc = xqel::xml::Parse(w.Finish());
      // Text that is no UTF-8 cannot stand in a document at all.
      if (!doc) break;
      std::string kept;
      for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r') kept += ch;
      xqel::xml::Node root = xqel::xml::Root(doc.get());
      if (root.Attr("Name") != kept || root.Child("Parameter").Text() != kept) std::abort();
    }
  }
  return 0;
}
