// Thin, safe layer over libxml2: documents parsed with network access, DTDs
// and entity expansion off, and a small non-owning node handle.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace xqel::xml {

inline constexpr std::size_t kDefaultMaxDocument = 64u * 1024u * 1024u;

struct DocDeleter {
  void operator()(_xmlDoc* doc) const;
};
using DocPtr = std::unique_ptr<_xmlDoc, DocDeleter>;

// Parses an XML text. A DOCTYPE (and so every entity declaration) is refused,
// nothing is fetched, and a text over maxBytes is refused before parsing.
// Returns null and sets error on failure.
DocPtr Parse(std::string_view text, std::string* error = nullptr, std::size_t maxBytes = kDefaultMaxDocument);
// The same for a text that is characters already (UTF-8): an encoding its
// declaration names is set aside, as the text was decoded before.
DocPtr ParseDecoded(std::string_view text, std::string* error = nullptr, std::size_t maxBytes = kDefaultMaxDocument);

// Creates a document with a root element; prefix may be empty.
DocPtr NewDocument(std::string_view rootName, std::string_view nsPrefix = {}, std::string_view nsUri = {});

// UTF-8 text with an XML declaration.
std::string Serialize(_xmlDoc* doc, bool indent = false);

class Node {
 public:
  Node() = default;
  explicit Node(_xmlNode* n) : n_(n) {}
  explicit operator bool() const { return n_ != nullptr; }
  _xmlNode* raw() const { return n_; }

  std::string Name() const;       // qualified name (prefix:local)
  std::string LocalName() const;  // without prefix
  bool IsElement() const;

  bool HasAttr(std::string_view name) const;
  std::string Attr(std::string_view name, std::string_view def = {}) const;
  void SetAttr(std::string_view name, std::string_view value);
  void RemoveAttr(std::string_view name);
  std::vector<std::pair<std::string, std::string>> Attrs() const;

  std::string Text() const;  // all text content below the node
  void SetText(std::string_view text);
  void AppendText(std::string_view text);  // a text node after the children

  Node Parent() const;
  Node FirstChildElement() const;
  Node NextSiblingElement() const;
  // First child element whose qualified name equals name (case-sensitive).
  Node Child(std::string_view name) const;
  std::vector<Node> Children() const;
  std::vector<Node> Children(std::string_view name) const;

  Node AppendChild(std::string_view name);
  // Copies another node (deeply) as the last child of this one.
  Node AppendCopy(const Node& other);
  void Unlink();  // removes and frees the node

  // Serialises the node and its content.
  std::string OuterXml() const;
  std::string InnerXml() const;
  // What a writer streaming the document has written so far when 'open' (a
  // descendant, or this node itself) is the element being written: the start
  // tags of this node and of each element down to 'open', the content before
  // them, all of open's content, and no end tags.
  std::string OpenXml(const Node& open) const;

 private:
  _xmlNode* n_ = nullptr;
};

Node Root(_xmlDoc* doc);

// XPath over a document; prefix "xQEL" is always known. The node form gives
// the first match, or a null node.
std::vector<Node> SelectNodes(_xmlDoc* doc, std::string_view xpath, Node context = Node());
Node SelectNode(_xmlDoc* doc, std::string_view xpath, Node context = Node());
// String value of the first match (or of a string expression); empty when none.
std::string SelectText(_xmlDoc* doc, std::string_view xpath, Node context = Node());

// Is name a valid XML 1.0 element name (fifth edition name rule)?
bool IsValidName(std::string_view name);

}  // namespace xqel::xml
