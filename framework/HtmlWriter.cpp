/*
 * Writes an HTML tree as text in one recursive walk, giving up with false on a node it does not
 * handle. Node writes text, comments and elements, calling Attr for an element's attributes and
 * itself for the children; both append to the caller's string. Facts about a tag or attribute name
 * come from Lookup, a per-thread cache over Describe, and byte classes come from two tables built
 * at compile time. What was already written stays in the string when the walk fails, so the caller
 * must discard it.
 */
#include "framework/HtmlWriter.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace xqel::html {
namespace {

// ASCII case-blind equality, as the writer compares tag and attribute names.
bool IEq(const xmlChar* a, const char* b) {
  if (!a) return false;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(static_cast<unsigned char>(*b))) return false;
  return *a == 0 && *b == 0;
}

// What the writer needs of a name: as an element, from libxml2's own element
// table; as an attribute, whether it is written bare (selected, checked, ...)
// or as an address.
struct NameInfo {
  std::size_t length = 0;
  bool known = false;
  bool empty = false;
  bool saveEndTag = false;
  bool isInline = false;
  bool htmlOrBody = false;
  // Covers p but also pre and other names on that letter; Node puts no line breaks just inside
  // them or between their children.
  bool startsWithP = false;
  bool isA = false;
  bool booleanAttr = false;
  bool uriAttr = false;
  bool nameAttr = false;
};

NameInfo Describe(const xmlChar* name) {
  NameInfo info;
  info.length = std::strlen(reinterpret_cast<const char*>(name));
  if (const htmlElemDesc* d = htmlTagLookup(name)) {
    info.known = true;
    info.empty = d->empty != 0;
    info.saveEndTag = d->saveEndTag != 0;
    info.isInline = d->isinline != 0;
    info.htmlOrBody = std::strcmp(d->name, "html") == 0 || std::strcmp(d->name, "body") == 0;
  }
  info.startsWithP = name[0] == 'p';
  info.isA = IEq(name, "a");
  static const char* const kBoolean[] = {"checked", "compact", "declare",  "defer",    "disabled", "ismap",   "multiple",
                                         "nohref",  "noresize", "noshade", "nowrap",   "readonly", "selected"};
  for (const char* n : kBoolean) info.booleanAttr = info.booleanAttr || IEq(name, n);
  info.uriAttr = IEq(name, "href") || IEq(name, "action") || IEq(name, "src");
  info.nameAttr = IEq(name, "name");
  return info;
}

// Names mostly come from the stylesheet's dictionary, so a name is looked up
// by its address first; the text comparison guards against a reused address.
const NameInfo& Lookup(const xmlChar* name) {
  struct Slot {
    const xmlChar* address = nullptr;
    std::string text;
    NameInfo info;
  };
  thread_local Slot slots[512];
  // Drops the low three address bits and keeps the next nine: 0x1008 becomes 513, then slot 1.
  // Names that share a slot overwrite each other, so the returned reference is good only until the
  // next call on this thread.
  Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(name) >> 3) & 511];
  if (slot.address == name &&
      std::strcmp(slot.text.c_str(), reinterpret_cast<const char*>(name)) == 0)
    return slot.info;
  slot.address = name;
  slot.text = reinterpret_cast<const char*>(name);
  slot.info = Describe(name);
  return slot.info;
}

// 1: copied as is; 0: dropped; 2: escaped.
enum : unsigned char { kDrop = 0, kCopy = 1, kEscape = 2 };
struct TextClasses {
  unsigned char c[256];
  constexpr TextClasses() : c() {
    for (int i = 0; i < 256; ++i) c[i] = (i >= 0x20 || i == '\n' || i == '\t' || i == '\r') ? kCopy : kDrop;
    c[static_cast<unsigned char>('<')] = kEscape;
    c[static_cast<unsigned char>('>')] = kEscape;
    c[static_cast<unsigned char>('&')] = kEscape;
  }
};
constexpr TextClasses kText;

// Text in an HTML document: <, > and & as entities, other control
// characters than tab and line ends dropped, everything else as it stands.
void AppendEscaped(std::string& out, const unsigned char* s) {
  const unsigned char* run = s;
  for (;; ++s) {
    unsigned char k = kText.c[*s];
    if (k == kCopy) continue;
    // The closing zero is classed as dropped, so it gets past the copy test and ends the loop
    // here.
    if (*s == 0) break;
    // Flushes the bytes copied so far: for "a&b" that is "a", then the entity follows and the next
    // run starts at "b".
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(s - run));
    run = s + 1;
    if (k == kEscape) out += *s == '<' ? "&lt;" : *s == '>' ? "&gt;" : "&amp;";
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(s - run));
}

// Bytes an address keeps as they are: letters, digits, the unreserved marks
// and the delimiters the writer leaves alone; every other byte is %XX.
struct UriMarks {
  bool keep[256];
  constexpr UriMarks() : keep() {
    for (int c = '0'; c <= '9'; ++c) keep[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) keep[c] = keep[c - 32] = true;
    // Keeping "%" leaves escapes already present alone; keeping "&" and ";" lets the entities made
    // by AppendEscaped pass.
    for (const char* m = "-_.!~*'()@/:=?;#%&,+"; *m; ++m) keep[static_cast<unsigned char>(*m)] = true;
  }
};
constexpr UriMarks kUri;

class Writer {
 public:
  Writer(bool format, std::string& out) : format_(format), out_(out) {}

  bool Node(xmlNodePtr cur, int depth) {
    switch (cur->type) {
      case XML_TEXT_NODE:
        if (!cur->content) return true;
        // Compared by address: libxml2 marks text whose escaping is disabled with this shared
        // name. Script and style content is also written as it stands.
        if (cur->name != xmlStringTextNoenc &&
            (!cur->parent || (!IEq(cur->parent->name, "script") && !IEq(cur->parent->name, "style"))))
          AppendEscaped(out_, cur->content);
        else
          out_ += reinterpret_cast<const char*>(cur->content);
        return true;
      case XML_COMMENT_NODE:
        if (cur->content) {
          out_ += "<!--";
          out_ += reinterpret_cast<const char*>(cur->content);
          out_ += "-->";
        }
        return true;
      case XML_ELEMENT_NODE:
        break;
      default:
        return false;
    }
    // The depth limit bounds the recursion: an element at depth 513 is refused.
    if (cur->ns || cur->nsDef || depth > 512) return false;
    // A copy: the look-up's slot may be taken by an attribute's name below.
    const NameInfo tag = Lookup(cur->name);
    std::string_view name(reinterpret_cast<const char*>(cur->name), tag.length);
    out_ += '<';
    out_ += name;
    for (xmlAttrPtr a = cur->properties; a; a = a->next)
      if (!Attr(a, tag)) return false;
    if (tag.empty) {
      out_ += '>';
    } else if (!cur->children) {
      // The table's flag lets a childless element go without an end tag; html and body get one
      // regardless.
      if (tag.saveEndTag && !tag.htmlOrBody) {
        out_ += '>';
      } else {
        out_ += "></";
        out_ += name;
        out_ += '>';
      }
    } else {
      out_ += '>';
      // Line breaks go just inside a known non-inline element with more than one child, unless
      // text stands at that edge. With format on, a ul with two li children of plain text takes
      // four lines: its start tag, each li, its end tag.
      const bool block = format_ && tag.known && !tag.isInline && cur->children != cur->last && !tag.startsWithP;
      if (block && !TextLike(cur->children)) out_ += '\n';
      for (xmlNodePtr c = cur->children; c; c = c->next)
        if (!Node(c, depth + 1)) return false;
      if (block && !TextLike(cur->last)) out_ += '\n';
      out_ += "</";
      out_ += name;
      out_ += '>';
    }
    // The break after an element is left out before text, after the last child and under a parent
    // whose name starts with p.
    if (format_ && tag.known && !tag.isInline && cur->next && !TextLike(cur->next) && cur->parent &&
        cur->parent->name && cur->parent->name[0] != 'p')
      out_ += '\n';
    return true;
  }

 private:
  static bool TextLike(xmlNodePtr n) { return n->type == XML_TEXT_NODE || n->type == XML_ENTITY_REF_NODE; }

  bool Attr(xmlAttrPtr a, const NameInfo& owner) {
    if (a->ns) return false;
    // This reference stays good to the end of Attr, since nothing below looks up another name.
    const NameInfo& info = Lookup(a->name);
    out_ += ' ';
    out_.append(reinterpret_cast<const char*>(a->name), info.length);
    // A boolean attribute loses its value: selected="selected" comes out as selected alone.
    if (!a->children || info.booleanAttr) return true;
    const bool uri = info.uriAttr || (info.nameAttr && owner.isA);
    bool any = false, dquote = false, squote = false;
    // A first pass refuses what is left to libxml2 and notes which quotes occur, as they decide
    // the quoting below.
    for (xmlNodePtr t = a->children; t; t = t->next) {
      if (t->type != XML_TEXT_NODE) return false;
      if (!t->content) continue;
      any = true;
      // Server-side includes and "&{" keep their text: left to libxml2.
      const char* s = reinterpret_cast<const char*>(t->content);
      for (const char* p = std::strpbrk(s, "<&\"'"); p; p = std::strpbrk(p + 1, "<&\"'")) {
        if ((*p == '<' && std::strncmp(p, "<!--", 4) == 0) || (*p == '&' && p[1] == '{')) return false;
        dquote = dquote || *p == '"';
        squote = squote || *p == '\'';
      }
    }
    if (!any) {
      out_ += "=\"\"";
      return true;
    }
    if (!uri && !dquote) {
      // The common case: escaped straight into the page.
      out_ += "=\"";
      for (xmlNodePtr t = a->children; t; t = t->next)
        if (t->content) AppendEscaped(out_, t->content);
      out_ += '"';
      return true;
    }
    // Being a member, the buffer can reuse its storage from one attribute to the next.
    value_.clear();
    for (xmlNodePtr t = a->children; t; t = t->next)
      if (t->content) AppendEscaped(value_, t->content);
    out_ += '=';
    if (uri) {
      // Addresses are percent-escaped; the escaping takes the quotes too.
      out_ += '"';
      // Leading white space is skipped; otherwise it would be written as %20 and the like.
      std::size_t i = 0;
      while (i < value_.size() && (value_[i] == ' ' || value_[i] == '\t' || value_[i] == '\n' || value_[i] == '\r')) ++i;
      static const char kHex[] = "0123456789ABCDEF";
      std::size_t run = i;
      for (; i < value_.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(value_[i]);
        if (kUri.keep[ch]) continue;
        out_.append(value_, run, i - run);
        // The two halves of the byte, high one first: 0xE9 gives 14 and 9, so %E9.
        char esc[3] = {'%', kHex[ch >> 4], kHex[ch & 15]};
        out_.append(esc, 3);
        run = i + 1;
      }
      out_.append(value_, run, std::string::npos);
      out_ += '"';
    } else if (!squote) {
      // With double quotes inside but no single ones, wrapping in single quotes needs no further
      // escaping.
      out_ += '\'';
      out_ += value_;
      out_ += '\'';
    } else {
      out_ += '"';
      // Both kinds of quote occur. The entity is put in after AppendEscaped has run, so its
      // ampersand is not escaped again.
      for (char ch : value_) {
        if (ch == '"')
          out_ += "&quot;";
        else
          out_ += ch;
      }
      out_ += '"';
    }
    return true;
  }

  bool format_;
  std::string& out_;
  std::string value_;
};

}  // namespace

bool WriteDocument(_xmlDoc* doc, bool format, std::string& out) {
  if (!doc || doc->intSubset) return false;
  Writer w(format, out);
  for (xmlNodePtr c = doc->children; c; c = c->next)
    if (!w.Node(c, 0)) return false;
  out += '\n';
  return true;
}

}  // namespace xqel::html
