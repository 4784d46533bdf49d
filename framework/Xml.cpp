/*
 * Wraps libxml2: a text is parsed or a new document built, its nodes are read and changed through
 * Node, and the tree is written out or queried by XPath. DocPtr owns the whole tree, while a Node
 * is a bare pointer into it and must not be used after the document is freed or the node removed.
 * Calls on an empty Node give an empty result, so look-ups can be chained without tests. Attribute
 * access walks the element's own list when the document has no DTD and asks libxml2 otherwise.
 * XPath evaluations share one context per thread.
 */
#include "framework/Xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "framework/Document.h"

namespace xqel::xml {

namespace {

// The pointer is borrowed from s, so the string must live until the libxml2 call returns.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
// Copies the text but does not free it; callers free what libxml2 allocated for them.
std::string S(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Lives on the stack of ParseText; the SAX callbacks reach it through the parser context's
// _private field.
struct ParseGuard {
  bool sawDoctype = false;
};

// Takes the place of both subset handlers, so a DOCTYPE ends the parse at once, before its
// declarations are used. The flag lets ParseText name this reason instead of a general syntax
// error.
void RefuseSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (auto* guard = static_cast<ParseGuard*>(ctxt->_private)) guard->sawDoctype = true;
  xmlStopParser(ctxt);
}

void RefuseEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  RefuseSubset(ctx, nullptr, nullptr, nullptr);
}

void Silent(void*, const char*, ...) {}

// Parsing may begin on several threads at once, and the library's set-up must run once and be
// finished before any of them goes on.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
  });
}

}  // namespace

void DocDeleter::operator()(_xmlDoc* doc) const {
  if (doc) xmlFreeDoc(doc);
}

namespace {

// Both public parse functions end here. decoded says that the text is already UTF-8 whatever its
// XML declaration claims. On failure the result is null and error, if given, holds the reason; on
// success error is left alone.
DocPtr ParseText(std::string_view text, std::string* error, std::size_t maxBytes, bool decoded) {
  InitOnce();
  // libxml2 keeps its generic error handler per thread.
  xmlSetGenericErrorFunc(nullptr, Silent);
  if (text.size() > maxBytes) {
    if (error) *error = "document too large";
    return nullptr;
  }
  // libxml2 takes the length as an int, so a larger size would be cut by the cast below even if
  // maxBytes allowed it.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    if (error) *error = "document too large";
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    if (error) *error = "out of memory";
    return nullptr;
  }
  ParseGuard guard;
  ctxt->_private = &guard;
  // The handlers belong to this one context, so other parsers in the process keep theirs.
  ctxt->sax->internalSubset = RefuseSubset;
  ctxt->sax->externalSubset = RefuseSubset;
  ctxt->sax->entityDecl = RefuseEntityDecl;
  ctxt->sax->error = Silent;
  ctxt->sax->warning = Silent;
  ctxt->vctxt.error = Silent;
  ctxt->vctxt.warning = Silent;
  // NONET keeps the parser from fetching anything over the network. NOBLANKS drops the white space
  // between elements, which also lets Serialize indent the tree afresh. IGNORE_ENC makes a
  // declaration such as encoding="windows-1252" harmless when the text has already been converted.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS |
                      (decoded ? XML_PARSE_IGNORE_ENC : 0);
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr,
                                    decoded ? "UTF-8" : nullptr, options);
  // A document pointer alone is not enough: the text must also be well-formed, free of a DOCTYPE
  // and have a root element.
  bool ok = doc && ctxt->wellFormed && !guard.sawDoctype && xmlDocGetRootElement(doc) != nullptr;
  if (!ok) {
    // The message belongs to the parser context, so it is copied before the context is freed.
    if (error) {
      if (guard.sawDoctype) {
        *error = "document type declarations are not accepted";
      } else if (const xmlError* e = xmlCtxtGetLastError(ctxt); e && e->message) {
        *error = e->message;
        while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
      } else {
        *error = "malformed document";
      }
    }
    if (doc) xmlFreeDoc(doc);
    doc = nullptr;
  }
  // guard ends with this function, so the context gives up its pointer first.
  ctxt->_private = nullptr;
  xmlFreeParserCtxt(ctxt);
  return DocPtr(doc);
}

}  // namespace

DocPtr Parse(std::string_view text, std::string* error, std::size_t maxBytes) {
  return ParseText(text, error, maxBytes, false);
}

DocPtr ParseDecoded(std::string_view text, std::string* error, std::size_t maxBytes) {
  return ParseText(text, error, maxBytes, true);
}

DocPtr NewDocument(std::string_view rootName, std::string_view nsPrefix, std::string_view nsUri) {
  InitOnce();
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  std::string name(rootName);
  // With a namespace the prefix comes from the xmlNs object, so "a:b" is cut to "b"; leaving it
  // would write the prefix twice. Without a URI the colon stays part of the plain name.
  if (auto colon = name.find(':'); colon != std::string::npos && !nsUri.empty()) name = name.substr(colon + 1);
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, X(name), nullptr);
  xmlDocSetRootElement(doc, root);
  if (!nsUri.empty()) {
    std::string prefix(nsPrefix), uri(nsUri);
    // A null prefix declares the default namespace. The declaration hangs on the root and is freed
    // with it.
    xmlNsPtr ns = xmlNewNs(root, X(uri), prefix.empty() ? nullptr : X(prefix));
    xmlSetNs(root, ns);
  }
  return DocPtr(doc);
}

std::string Serialize(_xmlDoc* doc, bool indent) {
  if (!doc) return {};
  // Written through a save context: the memory dump with an encoding converts
  // its buffer piece by piece and moves the rest each time, which costs the
  // square of a large document's size (a pasted list of megabytes).
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) return {};
  if (xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, "UTF-8", indent ? XML_SAVE_FORMAT : 0)) {
    xmlSaveDoc(ctxt, doc);
    // Closing flushes the rest of the output into buf, so it must come before the buffer is read.
    xmlSaveClose(ctxt);
  }
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

std::string Node::Name() const {
  if (!n_) return {};
  // The prefix is the one the document uses, not the namespace URI: two documents can name the
  // same element differently.
  if (n_->ns && n_->ns->prefix) return S(n_->ns->prefix) + ":" + S(n_->name);
  return S(n_->name);
}

std::string Node::LocalName() const { return n_ ? S(n_->name) : std::string(); }

// The attribute methods ask this first, because only element nodes have a valid attribute list.
bool Node::IsElement() const { return n_ && n_->type == XML_ELEMENT_NODE; }

namespace {

// Is the NUL-terminated text s equal to name?
bool TextIs(const xmlChar* s, std::string_view name) {
  // The loop cannot run past the end of s, as its NUL matches no character of name. "id" against
  // "idx" stops at i = 2, short of the name's size; "idx" against "id" fails on the last test.
  std::size_t i = 0;
  while (i < name.size() && s[i] == static_cast<xmlChar>(name[i])) ++i;
  return i == name.size() && s[i] == 0;
}

// Where an attribute can be found by walking the element's own list, as
// xmlHasProp finds it (the first of that name, whatever its namespace): the
// document has no DTD to add defaults, and the name no NUL to cut it short.
bool PlainLookup(xmlNodePtr n, std::string_view name) {
  xmlDocPtr doc = n->doc;
  return (!doc || (!doc->intSubset && !doc->extSubset)) && name.find('\0') == std::string_view::npos;
}

xmlAttrPtr FindAttr(xmlNodePtr n, std::string_view name) {
  for (xmlAttrPtr a = n->properties; a; a = a->next)
    if (a->name && TextIs(a->name, name)) return a;
  return nullptr;
}

}  // namespace

bool Node::HasAttr(std::string_view name) const {
  if (!IsElement()) return false;
  if (PlainLookup(n_, name)) return FindAttr(n_, name) != nullptr;
  // libxml2 wants a NUL-terminated name, which a string_view does not promise.
  std::string n(name);
  return xmlHasProp(n_, X(n)) != nullptr;
}

std::string Node::Attr(std::string_view name, std::string_view def) const {
  if (!IsElement()) return std::string(def);
  if (PlainLookup(n_, name)) {
    // The value as xmlGetProp gives it, without copying a single text twice.
    xmlAttrPtr a = FindAttr(n_, name);
    // def stands for a missing attribute. One that is present but has no child nodes gives an
    // empty text below, so the two cases stay apart.
    if (!a) return std::string(def);
    xmlNodePtr c = a->children;
    // A value is normally one text node; only longer lists, or other kinds of node, need the
    // library to put them together.
    if (c && !c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE))
      return c->content ? S(c->content) : std::string(def);
    // The 1 asks for entity references to be replaced by their text. The result is a new
    // allocation, freed here.
    xmlChar* v = xmlNodeListGetString(a->doc, c, 1);
    std::string out = S(v);
    if (v) xmlFree(v);
    return out;
  }
  std::string n(name);
  xmlChar* v = xmlGetProp(n_, X(n));
  if (!v) return std::string(def);
  std::string out = S(v);
  xmlFree(v);
  return out;
}

void Node::SetAttr(std::string_view name, std::string_view value) {
  if (!IsElement()) return;
  // Answers are written attribute by attribute: a plain name on an element of
  // a document without DTD is looked for and appended in one walk, where
  // xmlSetProp walks the list twice, copies both texts and looks for IDs.
  xmlDocPtr doc = n_->doc;
  // Holds the name with its NUL, so the short way takes names of up to 63 bytes; longer ones go
  // through xmlSetProp.
  char buf[64];
  // A name with a colon is left to xmlSetProp, which looks up the namespace of its prefix. The
  // value's limit comes from the int length of the text node.
  if (doc && doc->type == XML_DOCUMENT_NODE && PlainLookup(n_, name) && !name.empty() && name.size() < sizeof buf &&
      name.find(':') == std::string_view::npos && value.size() < static_cast<std::size_t>(INT32_MAX)) {
    xmlAttrPtr last = nullptr;
    for (xmlAttrPtr a = n_->properties; a; a = a->next) {
      // An existing attribute has its value replaced by xmlSetProp. Attributes in a namespace are
      // passed over, as they are different ones even under the same local name.
      if (!a->ns && a->name && TextIs(a->name, name)) goto replace;
      last = a;
    }
    {
      std::memcpy(buf, name.data(), name.size());
      buf[name.size()] = '\0';
      // Like the C text of the value, which ends at a NUL.
      const std::size_t len = std::min(value.size(), value.find('\0'));
      // The attribute is made without a value, because xmlNewDocProp would read entity references
      // in it; the separate text node keeps an "&" as it is.
      xmlAttrPtr attr = xmlNewDocProp(doc, BAD_CAST buf, nullptr);
      xmlNodePtr text = attr ? xmlNewDocTextLen(doc, reinterpret_cast<const xmlChar*>(value.data()), static_cast<int>(len))
                             : nullptr;
      // Nothing is linked to the element yet, so a failed allocation leaves it unchanged.
      if (!text) {
        if (attr) xmlFreeProp(attr);
        return;
      }
      text->parent = reinterpret_cast<xmlNodePtr>(attr);
      attr->children = attr->last = text;
      attr->parent = n_;
      // Appended at the end, so attributes are written out in the order they were set. Both
      // directions of the list must be linked, or a later removal would break it.
      if (last) {
        last->next = attr;
        attr->prev = last;
      } else {
        n_->properties = attr;
      }
      return;
    }
  }
replace:
  std::string n(name), v(value);
  xmlSetProp(n_, X(n), X(v));
}

void Node::RemoveAttr(std::string_view name) {
  if (!IsElement()) return;
  if (PlainLookup(n_, name)) {
    // xmlRemoveProp unlinks the attribute and frees it, so a must not be used afterwards.
    if (xmlAttrPtr a = FindAttr(n_, name)) xmlRemoveProp(a);
    return;
  }
  std::string n(name);
  if (xmlAttrPtr a = xmlHasProp(n_, X(n))) xmlRemoveProp(a);
}

std::vector<std::pair<std::string, std::string>> Node::Attrs() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!IsElement()) return out;
  for (xmlAttrPtr a = n_->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(n_->doc, a->children, 1);
    // The names come without their prefix, in list order; two attributes that differ only in their
    // namespace appear under the same name.
    out.emplace_back(S(a->name), S(v));
    if (v) xmlFree(v);
  }
  return out;
}

std::string Node::Text() const {
  if (!n_) return {};
  // Gathers the text of the whole subtree, not just of direct children: for an element holding
  // "a", a child with "b", then "c", it gives "abc".
  xmlChar* v = xmlNodeGetContent(n_);
  std::string out = S(v);
  if (v) xmlFree(v);
  return out;
}

void Node::AppendText(std::string_view text) {
  if (!n_) return;
  std::string t(text);
  // The text is taken literally, so "&amp;" stays five characters. xmlAddChild may merge it into a
  // text node already at the end and free the new one, so no pointer to it is kept.
  xmlAddChild(n_, xmlNewDocText(n_->doc, X(t)));
}

void Node::SetText(std::string_view text) {
  if (!n_) return;
  // xmlNodeSetContent would parse entity references; add a plain text node.
  for (xmlNodePtr c = n_->children; c;) {
    // The next pointer is read before the node is freed. Child elements go too, so a Node that
    // still points to one of them must not be used.
    xmlNodePtr next = c->next;
    xmlUnlinkNode(c);
    xmlFreeNode(c);
    c = next;
  }
  std::string t(text);
  xmlAddChild(n_, xmlNewDocTextLen(n_->doc, X(t), static_cast<int>(t.size())));
}

Node Node::Parent() const {
  // The parent of the root is the document, which is no element, so climbing ends there with an
  // empty Node.
  if (!n_ || !n_->parent || n_->parent->type != XML_ELEMENT_NODE) return Node();
  return Node(n_->parent);
}

Node Node::FirstChildElement() const {
  if (!n_) return Node();
  // Text, comments and processing instructions between the elements are stepped over.
  for (xmlNodePtr c = n_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return Node(c);
  return Node();
}

Node Node::NextSiblingElement() const {
  if (!n_) return Node();
  for (xmlNodePtr c = n_->next; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return Node(c);
  return Node();
}

namespace {
// Name() == name without building the name.
bool NameIs(xmlNodePtr n, std::string_view name) {
  // An element with a prefix matches only the full form: for "a:bc" the sizes are 1 + 1 + 2 = 4,
  // then each part is compared. "bc" alone does not match it.
  std::string_view local(reinterpret_cast<const char*>(n->name));
  if (n->ns && n->ns->prefix) {
    std::string_view prefix(reinterpret_cast<const char*>(n->ns->prefix));
    return name.size() == prefix.size() + 1 + local.size() && name.substr(0, prefix.size()) == prefix &&
           name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == local;
  }
  return name == local;
}
}  // namespace

// Looks at direct children only and gives the first match in document order.
Node Node::Child(std::string_view name) const {
  for (Node c = FirstChildElement(); c; c = c.NextSiblingElement())
    if (NameIs(c.n_, name)) return c;
  return Node();
}

std::vector<Node> Node::Children() const {
  std::vector<Node> out;
  for (Node c = FirstChildElement(); c; c = c.NextSiblingElement()) out.push_back(c);
  return out;
}

std::vector<Node> Node::Children(std::string_view name) const {
  std::vector<Node> out;
  for (Node c = FirstChildElement(); c; c = c.NextSiblingElement())
    if (NameIs(c.n_, name)) out.push_back(c);
  return out;
}

// A prefix is looked up among the namespaces in scope at this node. If it is declared, the child
// gets that namespace and the local name; if not, the whole "a:b" becomes the plain name. A name
// without a prefix gets no namespace, not even the parent's.
Node Node::AppendChild(std::string_view name) {
  if (!n_) return Node();
  std::string qname(name);
  xmlNsPtr ns = nullptr;
  std::string local = qname;
  if (auto colon = qname.find(':'); colon != std::string::npos) {
    std::string prefix = qname.substr(0, colon);
    ns = xmlSearchNs(n_->doc, n_, X(prefix));
    if (ns) local = qname.substr(colon + 1);
  }
  xmlNodePtr c = xmlNewDocNode(n_->doc, ns, X(local), nullptr);
  xmlAddChild(n_, c);
  return Node(c);
}

Node Node::AppendCopy(const Node& other) {
  if (!n_ || !other.n_) return Node();
  // The 1 asks for a deep copy. other stays in its own tree, which may be a different document,
  // and the copy belongs to this one.
  xmlNodePtr copy = xmlDocCopyNode(other.n_, n_->doc, 1);
  if (!copy) return Node();
  xmlAddChild(n_, copy);
  // Namespaces of the copied subtree may be declared higher up in the source.
  xmlReconciliateNs(n_->doc, copy);
  return Node(copy);
}

// Frees the node with all below it. Only this handle is emptied; other Nodes pointing into the
// subtree are left dangling and must be dropped.
void Node::Unlink() {
  if (!n_) return;
  xmlUnlinkNode(n_);
  xmlFreeNode(n_);
  n_ = nullptr;
}

std::string Node::OuterXml() const {
  if (!n_) return {};
  xmlBufferPtr buf = xmlBufferCreate();
  // Level 0 and format 0 write the node without added white space.
  xmlNodeDump(buf, n_->doc, n_, 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

namespace {

// A node as UTF-8 text, its characters as they are (no character references).
std::string DumpUtf8(xmlNodePtr n) {
  // A document without an encoding has its characters written as references.
  xmlDocPtr doc = n->doc;
  const xmlChar* encoding = doc ? doc->encoding : nullptr;
  // Set only for the time of the dump and taken back below, so the document is unchanged for its
  // next user. During the call no other thread may use the document.
  if (doc && !encoding) doc->encoding = xmlStrdup(X("UTF-8"));
  xmlBufferPtr buf = xmlBufferCreate();
  xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
  if (ctxt) {
    xmlSaveTree(ctxt, n);
    xmlSaveClose(ctxt);
  }
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  // encoding still holds the pointer found at the start, so only the name added here is freed, not
  // one that the document brought along.
  if (doc && !encoding) {
    xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = nullptr;
  }
  return out;
}

// The start tag of an element with its attributes (no namespace declarations).
std::string StartTag(xmlNodePtr e) {
  std::string name = Node(e).Name();
  // The copy has no children, so dumping it writes the tag alone. The prefix is part of its plain
  // name, so no namespace declaration is written with it.
  xmlNodePtr copy = xmlNewDocNode(e->doc, nullptr, X(name), nullptr);
  for (xmlAttrPtr a = e->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(e->doc, a->children, 1);
    xmlSetProp(copy, a->name, v);
    if (v) xmlFree(v);
  }
  std::string tag = DumpUtf8(copy);
  // The copy was never linked into the tree, so freeing the document would not free it.
  xmlFreeNode(copy);
  // An element without children is written closed: <a x="1"/> becomes <a x="1">.
  if (tag.size() >= 2 && tag.compare(tag.size() - 2, 2, "/>") == 0) tag.replace(tag.size() - 2, 2, ">");
  return tag;
}

}  // namespace

// Writes this node as far as the end of open's content and leaves the elements on the path
// unclosed, so the caller can add more and close them. With open at c, <a>x<b>y</b><c>z</c>w</a>
// gives <a>x<b>y</b><c>z. open must be this node or lie below it.
std::string Node::OpenXml(const Node& open) const {
  if (!n_ || !open) return {};
  std::vector<xmlNodePtr> chain;  // from open up to this node
  for (xmlNodePtr e = open.n_; e && e != n_; e = e->parent) chain.push_back(e);
  chain.push_back(n_);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += StartTag(*it);
    // On the path, only the children before the next element of the path are written; for open
    // itself next is null, so all of its children are.
    xmlNodePtr next = it + 1 == chain.rend() ? nullptr : *(it + 1);
    for (xmlNodePtr c = (*it)->children; c && c != next; c = c->next) out += DumpUtf8(c);
  }
  return out;
}

std::string Node::InnerXml() const {
  if (!n_) return {};
  std::string out;
  // Siblings are dumped one after another, so text and comments between the elements are kept.
  for (xmlNodePtr c = n_->children; c; c = c->next) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, n_->doc, c, 0, 0);
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
  }
  return out;
}

Node Root(_xmlDoc* doc) { return doc ? Node(xmlDocGetRootElement(doc)) : Node(); }

namespace {

// Frees the result object at the end of the scope. The nodes it lists belong to the document, so
// Nodes taken from it stay valid.
struct XPathResult {
  xmlXPathContextPtr ctx = nullptr;  // the thread's, not owned
  xmlXPathObjectPtr obj = nullptr;
  ~XPathResult() {
    if (obj) xmlXPathFreeObject(obj);
  }
};

// One XPath context per thread, set up anew for each evaluation: making a
// context registers every XPath function again, which cost more than most of
// the look-ups it served. Evaluations never nest (no own functions).
struct ThreadContext {
  xmlXPathContextPtr ctx = nullptr;
  ~ThreadContext() {
    if (ctx) xmlXPathFreeContext(ctx);
  }
};

xmlXPathContextPtr ContextFor(xmlDocPtr doc, xmlNodePtr node) {
  thread_local ThreadContext t;
  if (!t.ctx) {
    // Created without a document, as it outlives each one it is used on. The prefix is registered
    // just once because the resets below do not touch registered namespaces.
    t.ctx = xmlXPathNewContext(nullptr);
    if (!t.ctx) return nullptr;
    xmlXPathRegisterNs(t.ctx, BAD_CAST "xQEL", BAD_CAST xqel::kDocumentNamespace);
  }
  xmlXPathContextPtr c = t.ctx;
  // Every field that an earlier evaluation may have changed goes back to its starting value, so
  // that neither a freed document nor an old error or count reaches this one.
  c->doc = doc;
  c->node = node;
  c->namespaces = nullptr;
  c->nsNr = 0;
  c->contextSize = -1;
  c->proximityPosition = -1;
  c->opCount = 0;
  c->depth = 0;
  xmlResetError(&c->lastError);
  return c;
}

// False stands for no document, no context or an expression that cannot be evaluated. The callers
// answer with an empty result, so a mistyped expression looks the same as one that finds nothing.
bool Evaluate(_xmlDoc* doc, std::string_view xpath, Node context, XPathResult& r) {
  if (!doc) return false;
  r.ctx = ContextFor(doc, context ? context.raw() : nullptr);
  if (!r.ctx) return false;
  std::string expr(xpath);
  r.obj = xmlXPathEvalExpression(X(expr), r.ctx);
  return r.obj != nullptr;
}

}  // namespace

std::vector<Node> SelectNodes(_xmlDoc* doc, std::string_view xpath, Node context) {
  std::vector<Node> out;
  XPathResult r;
  if (!Evaluate(doc, xpath, context, r)) return out;
  // A valid expression may give a number, string or boolean instead of nodes; the list is then
  // empty.
  if (r.obj->type == XPATH_NODESET && r.obj->nodesetval) {
    for (int i = 0; i < r.obj->nodesetval->nodeNr; ++i) out.emplace_back(r.obj->nodesetval->nodeTab[i]);
  }
  return out;
}

Node SelectNode(_xmlDoc* doc, std::string_view xpath, Node context) {
  XPathResult r;
  if (!Evaluate(doc, xpath, context, r)) return Node();
  if (r.obj->type == XPATH_NODESET && r.obj->nodesetval && r.obj->nodesetval->nodeNr > 0)
    return Node(r.obj->nodesetval->nodeTab[0]);
  return Node();
}

// For nodes, gives the full text of the first one only. Other results are cast to a string:
// count(//a) over three elements gives "3".
std::string SelectText(_xmlDoc* doc, std::string_view xpath, Node context) {
  XPathResult r;
  if (!Evaluate(doc, xpath, context, r)) return {};
  if (r.obj->type == XPATH_NODESET) {
    if (!r.obj->nodesetval || r.obj->nodesetval->nodeNr == 0) return {};
    return Node(r.obj->nodesetval->nodeTab[0]).Text();
  }
  xmlChar* s = xmlXPathCastToString(r.obj);
  std::string out = S(s);
  if (s) xmlFree(s);
  return out;
}

namespace {

// Decodes the sequence at s[i], which must exist. i moves only on success: C3 A9 gives (3 << 6) |
// 0x29 = 0xE9 and moves i by 2.
bool DecodeUtf8(std::string_view s, std::size_t& i, std::uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // Length 0 marks a byte that cannot start a sequence; the second test keeps the loop from
  // reading past a cut one.
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return false;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((cc & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  return true;
}

// The ranges leave out single signs amid the letters: U+00D7 and U+00F7, the multiplication and
// division signs, are refused. The colon is accepted, so names with a prefix pass.
bool IsNameStart(std::uint32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD);
}

bool IsNameChar(std::uint32_t c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool IsValidName(std::string_view name) {
  if (name.empty()) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    std::uint32_t cp = 0;
    if (!DecodeUtf8(name, i, cp)) return false;
    // The first character has the stricter rule: "a1" passes, "1a" and "-a" do not.
    if (first ? !IsNameStart(cp) : !IsNameChar(cp)) return false;
    first = false;
  }
  return true;
}

}  // namespace xqel::xml
