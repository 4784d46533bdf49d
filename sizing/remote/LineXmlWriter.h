// A small XML writer for documents whose layout is part of their contract:
// one element per line, CR LF line ends, four blanks of indent per level,
// elements with a value on one line. Names are checked and every attribute
// and value is escaped, so no outside text can change the document's shape.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqel::sizing {

using TXmlAttributes = std::vector<std::pair<std::string_view, std::string_view>>;

class TLineXmlWriter {
 public:
  // <name a="v"> on its own line; the element stays open.
  void Start(std::string_view name, const TXmlAttributes& attributes = {});
  // The end tag of the element opened last.
  void End();
  // <name a="v">value</name> on one line.
  void Element(std::string_view name, const TXmlAttributes& attributes, std::string_view value);
  // Every open element closed; the text written.
  std::string Finish();
  std::size_t Depth() const { return open_.size(); }

 private:
  void StartTag(std::string_view name, const TXmlAttributes& attributes);
  std::string text_;
  std::vector<std::string> open_;
};

// Text escaped for element content or an attribute value (quotes, line
// breaks and tabs as character references).
std::string XmlEscape(std::string_view text);

}  // namespace xqel::sizing
