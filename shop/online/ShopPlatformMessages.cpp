/*
 * Builds the platform's XML messages and reads its answers on libxml2 trees. A NewVLQ_Service
 * function makes a document with one root, the typed views fill it through Reach, SetText and the
 * item methods, and SaveToXML turns it into the text to post. The document lives as long as a view
 * shares it, but a view's node pointer holds only until that node is removed. The free functions
 * at the end work on a parsed answer instead: they add nothing to the tree and take null, so
 * lookups can be chained without a test at each step.
 */
#include "shop/online/ShopPlatformMessages.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <charconv>
#include <stdexcept>

#include "support/TextHelpers.h"

namespace xqel::shop::vlq {

namespace {

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// The name is compared without its namespace prefix, which libxml2 keeps apart, so soap:Envelope
// matches Envelope.
bool IsNamed(xmlNodePtr n, std::string_view name) {
  return n && n->type == XML_ELEMENT_NODE && n->name &&
         std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

std::shared_ptr<_xmlDoc> Owned(xmlDocPtr doc) {
  return std::shared_ptr<_xmlDoc>(doc, [](xmlDocPtr d) { xmlFreeDoc(d); });
}

}  // namespace

std::string TNodeView::SaveToXML() const {
  if (!doc_) return {};
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw std::bad_alloc();
  // The declaration is written by hand: version only, the bytes UTF-8.
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  if (!save) {
    xmlBufferFree(buffer);
    throw std::runtime_error("the message document cannot be saved");
  }
  xmlSaveDoc(save, doc_.get());
  // Closing flushes the output into the buffer, so the content may be read only after this.
  xmlSaveClose(save);
  std::string text = "<?xml version=\"1.0\"?>\n";
  text.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
              static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

xmlNodePtr TNodeView::Reach(std::string_view tag) const {
  if (!node_) throw std::logic_error("empty message view");
  // Returns the first child of that name or adds one. GetText and GetInt come through here as
  // well, so reading a missing element leaves an empty one in the message.
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (IsNamed(c, tag)) return c;
  xmlNodePtr n = xmlNewChild(node_, nullptr, X(std::string(tag)), nullptr);
  if (!n) throw std::bad_alloc();
  return n;
}

std::string TNodeView::GetText(std::string_view tag) const { return NodeText(Reach(tag)); }

void TNodeView::SetText(std::string_view tag, std::string_view value) const {
  xmlNodePtr n = Reach(tag);
  // Replaces the content; the value is taken as text, never as markup.
  xmlNodeSetContent(n, nullptr);
  if (!value.empty())
    xmlNodeAddContentLen(n, reinterpret_cast<const xmlChar*>(value.data()), static_cast<int>(value.size()));
}

std::int32_t TNodeView::GetInt(std::string_view tag) const {
  std::string text = GetText(tag);
  std::int32_t v = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes a minus but no plus, so +5 is read from the 5 on. The whole text must then be
  // used up: an empty text, 12x or 2147483648 raises EConvertError.
  if (first != last && *first == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, v);
  if (text.empty() || ec != std::errc() || p != last)
    throw xqel::EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

void TNodeView::SetInt(std::string_view tag, std::int32_t value) const { SetText(tag, std::to_string(value)); }

std::string TNodeView::GetAttr(std::string_view name) const {
  if (!node_) throw std::logic_error("empty message view");
  xmlChar* v = xmlGetProp(node_, X(std::string(name)));
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

void TNodeView::SetAttr(std::string_view name, std::string_view value) const {
  if (!node_) throw std::logic_error("empty message view");
  xmlSetProp(node_, X(std::string(name)), X(std::string(value)));
}

std::size_t TNodeView::ItemCount() const {
  if (!node_) throw std::logic_error("empty message view");
  std::size_t n = 0;
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (IsNamed(c, "item")) ++n;
  return n;
}

xmlNodePtr TNodeView::ItemAt(std::size_t index) const {
  if (!node_) throw std::logic_error("empty message view");
  std::size_t i = 0;
  // The index moves on only at an item, so text and other elements between items are not counted.
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (IsNamed(c, "item") && i++ == index) return c;
  throw std::out_of_range("list index out of bounds (" + std::to_string(index) + ")");
}

xmlNodePtr TNodeView::AddItem() const {
  if (!node_) throw std::logic_error("empty message view");
  xmlNodePtr n = xmlNewChild(node_, nullptr, BAD_CAST "item", nullptr);
  if (!n) throw std::bad_alloc();
  return n;
}

xmlNodePtr TNodeView::InsertItem(std::size_t index) const {
  // With two items, 0 and 1 insert before an item, 2 appends, and 3 makes ItemAt raise before a
  // node is created.
  if (index == ItemCount()) return AddItem();
  xmlNodePtr before = ItemAt(index);
  xmlNodePtr n = xmlNewDocNode(node_->doc, nullptr, BAD_CAST "item", nullptr);
  if (!n) throw std::bad_alloc();
  xmlAddPrevSibling(before, n);
  return n;
}

void TNodeView::ClearItems() const {
  while (ItemCount() > 0) DeleteItem(0);
}

void TNodeView::DeleteItem(std::size_t index) const { RemoveItem(ItemAt(index)); }

void TNodeView::RemoveItem(xmlNodePtr item) const {
  if (!item || item->parent != node_) return;
  // xmlFreeNode does not detach, so without the unlink the siblings would point to freed memory.
  // Views on the item or below it must not be used afterwards.
  xmlUnlinkNode(item);
  xmlFreeNode(item);
}

TNodeView NewDocumentRoot(bool failToEmpty) {
  try {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc) throw std::bad_alloc();
    // Owned before the root is made, so a failure further down frees the document.
    auto owned = Owned(doc);
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "VLQ_Service", nullptr);
    if (!root) throw std::bad_alloc();
    xmlDocSetRootElement(doc, root);
    return TNodeView(std::move(owned), root);
  } catch (...) {
    if (failToEmpty) return TNodeView();
    throw;
  }
}

namespace {
template <class Root>
Root AsRoot(const TNodeView& v) {
  Root r;
  static_cast<TNodeView&>(r) = v;
  return r;
}
}  // namespace

namespace addToVlqBasketV3 {
TXMLVLQ_ServiceType NewVLQ_Service() { return AsRoot<TXMLVLQ_ServiceType>(NewDocumentRoot(false)); }
}  // namespace addToVlqBasketV3

namespace countVlqBasket {
TXMLVLQ_ServiceType NewVLQ_Service() { return AsRoot<TXMLVLQ_ServiceType>(NewDocumentRoot(false)); }
}  // namespace countVlqBasket

namespace get_price_request {
// A failure gives an empty view here instead of an error; the caller must test the root, as the
// price page does.
TXMLVLQ_ServiceType NewVLQ_Service() { return AsRoot<TXMLVLQ_ServiceType>(NewDocumentRoot(true)); }
}  // namespace get_price_request

xmlNodePtr FirstChild(xmlNodePtr parent, std::string_view name) {
  if (!parent) return nullptr;
  for (xmlNodePtr c = parent->children; c; c = c->next)
    if (IsNamed(c, name)) return c;
  return nullptr;
}

std::string NodeText(xmlNodePtr node) {
  if (!node) return {};
  xmlChar* v = xmlNodeGetContent(node);
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

bool IsPlatformAnswer(xmlNodePtr root) {
  if (!root) return false;
  if (IsNamed(root, "VLQ_Service")) return true;
  // A root of another name is accepted when one of these is its direct child; an XHTML page has
  // none.
  for (const char* name : {"IDENTIFICATION", "RETURN", "COUNT_ITEMS", "BASKETPOSITION"})
    if (FirstChild(root, name)) return true;
  return false;
}

bool IsSoapFault(xmlNodePtr root, std::string& words) {
  if (!IsNamed(root, "Envelope")) return false;
  xmlNodePtr fault = FirstChild(FirstChild(root, "Body"), "Fault");
  if (!fault) return false;
  // SOAP 1.1 names its words faultstring, SOAP 1.2 Reason/Text.
  xmlNodePtr text = FirstChild(fault, "faultstring");
  // With neither form present the text of the whole fault serves; words is left untouched when the
  // result is false.
  if (!text) text = FirstChild(FirstChild(fault, "Reason"), "Text");
  words = NodeText(text ? text : fault);
  return true;
}

}  // namespace xqel::shop::vlq
