/*
 * Evaluates XPath expressions against a libxml2 document through one context, which the
 * constructor sets up and the destructor frees. The context and the returned nodes point into the
 * document, so it must outlive both.
 */
#include "sizing/remote/QuaroXPath.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <stdexcept>
#include <string>

namespace xqel::sizing {

namespace {
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
}  // namespace

TNamespacedXPath::TNamespacedXPath(_xmlDoc* doc, std::string_view prefix, std::string_view uri) {
  context_ = xmlXPathNewContext(doc);
  if (!context_) throw std::runtime_error("no XPath context");
  // Relative paths start at the document.
  context_->node = reinterpret_cast<xmlNodePtr>(doc);
  // Copied because libxml2 needs terminated strings, which a string_view does not promise.
  const std::string p(prefix), u(uri);
  xmlXPathRegisterNs(context_, X(p), X(u));
}

TNamespacedXPath::~TNamespacedXPath() {
  if (context_) xmlXPathFreeContext(context_);
}

std::vector<xqel::xml::Node> TNamespacedXPath::Elements(std::string_view path) const {
  std::vector<xqel::xml::Node> out;
  const std::string p(path);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(X(p), context_);
  // An invalid path gives an empty list, just like a path that matches nothing.
  if (!result) return out;
  if (result->type == XPATH_NODESET && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = result->nodesetval->nodeTab[i];
      if (n && n->type == XML_ELEMENT_NODE) out.emplace_back(n);
    }
  }
  // Frees the result set only; the nodes belong to the document.
  xmlXPathFreeObject(result);
  return out;
}

}  // namespace xqel::sizing
