// XPath selection over a parsed document with one namespace prefix bound,
// as the calculation result and the message rows are read.
#pragma once

#include <string_view>
#include <vector>

#include "framework/Xml.h"

struct _xmlXPathContext;

namespace xqel::sizing {

class TNamespacedXPath {
 public:
  TNamespacedXPath(_xmlDoc* doc, std::string_view prefix, std::string_view uri);
  ~TNamespacedXPath();
  TNamespacedXPath(const TNamespacedXPath&) = delete;
  TNamespacedXPath& operator=(const TNamespacedXPath&) = delete;

  // The element nodes the path selects, in document order.
  std::vector<xqel::xml::Node> Elements(std::string_view path) const;

 private:
  _xmlXPathContext* context_ = nullptr;
};

}  // namespace xqel::sizing
