/*
 * Builds the small ready-made answer documents as serialized XML text. The error variants all pass
 * through ErrorDocument, which adds an application node and an error node to a fresh root, while
 * the simple document carries its text in one unit. Each call works on a document of its own, so
 * nothing is shared between calls.
 */
#include "framework/Document.h"

#include "framework/Xml.h"

namespace xqel {

namespace {
xml::DocPtr Skeleton() { return xml::NewDocument(kDocumentRoot, "xQEL", kDocumentNamespace); }
}  // namespace

std::string ErrorDocument(int code, std::string_view text, int internalCode, std::string_view internalText) {
  auto doc = Skeleton();
  xml::Node root = xml::Root(doc.get());
  // The application node is written even though it stays empty, and before the error node.
  root.AppendChild(kApplicationNode);
  xml::Node err = root.AppendChild(kErrorNode);
  err.SetAttr("Code", std::to_string(code));
  err.SetAttr("Text", text);
  // The internal pair is written together or not at all: a code of 0 with an internal text still
  // writes both, while a plain "not available" answer has only Code and Text.
  if (internalCode != 0 || !internalText.empty()) {
    err.SetAttr("InternalCode", std::to_string(internalCode));
    err.SetAttr("InternalText", internalText);
  }
  return xml::Serialize(doc.get());
}

}  // namespace xqel

std::string _XMLSIMPLEERRORHEADER_NOTAVAILABLE(int code) {
  return xqel::ErrorDocument(code, "Service not available");
}

std::string _XMLSIMPLEERRORHEADER_INTERNALSERVERERROR(int internalCode, std::string_view text) {
  // The same text serves as the public and the internal one, so whatever is passed here appears in
  // both attributes.
  return xqel::ErrorDocument(xqel::kErrInternal, text, internalCode, text);
}

std::string _XMLSIMPLEERRORHEADER_BADREQUEST(std::string_view text) {
  return xqel::ErrorDocument(xqel::kErrBadRequest, text);
}

std::string _XMLSIMPLE(std::string_view text) {
  auto doc = xqel::xml::NewDocument(xqel::kDocumentRoot, "xQEL", xqel::kDocumentNamespace);
  xqel::xml::Node app = xqel::xml::Root(doc.get()).AppendChild(xqel::kApplicationNode);
  app.AppendChild("Simple").SetAttr(xqel::kUnitValue, text);
  return xqel::xml::Serialize(doc.get());
}

std::string _XMLEMPTYDOCUMENT() {
  auto doc = xqel::xml::NewDocument(xqel::kDocumentRoot, "xQEL", xqel::kDocumentNamespace);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<xQEL:Document xmlns:xQEL=\"" +
         std::string(xqel::kDocumentNamespace) + "\"/>\n";
}
