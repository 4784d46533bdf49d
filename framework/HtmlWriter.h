#pragma once

#include <string>

struct _xmlDoc;

namespace xqel::html {

// Writes a transform's HTML result tree byte for byte as libxml2's HTML
// writer does (the page templates' output), without its per-tag and
// per-attribute linear name look-ups and allocations. Returns false, and
// leaves `out` unspecified, for trees it leaves to libxml2: namespaces, a
// DTD, entity references, processing instructions, CDATA, server-side
// includes or "&{" in attribute values, very deep nesting.
bool WriteDocument(_xmlDoc* doc, bool format, std::string& out);

}  // namespace xqel::html
