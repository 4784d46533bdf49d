/*
 * Builds an XML document in one string, line by line, while a stack of open element names supplies
 * both the indent and the end tags. Start writes its tag and then pushes the name, End pops it,
 * and Element writes a whole line without touching the stack. Finish ends whatever is still open
 * and moves the text out.
 */
#include "sizing/remote/LineXmlWriter.h"

#include <stdexcept>

#include "framework/Xml.h"

namespace xqel::sizing {

namespace {

void CheckName(std::string_view name) {
  // Names are the program's own; a bad one is a programming error.
  if (!xqel::xml::IsValidName(name)) throw std::invalid_argument("not an XML name: " + std::string(name));
}

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      default:
        // Other control characters cannot stand in XML 1.0 at all.
        if (static_cast<unsigned char>(ch) < 0x20) break;
        // Bytes from 0x80 up arrive here too, because the test above is made on unsigned char, so
        // UTF-8 sequences pass through whole.
        out += ch;
    }
  }
  return out;
}

void TLineXmlWriter::StartTag(std::string_view name, const TXmlAttributes& attributes) {
  CheckName(name);
  // The element itself is not yet on the stack: with two elements open its tag starts after 8
  // blanks.
  text_.append(open_.size() * 4, ' ');
  text_ += '<';
  text_ += name;
  for (const auto& [n, v] : attributes) {
    CheckName(n);
    text_ += ' ';
    text_ += n;
    text_ += "=\"";
    text_ += XmlEscape(v);
    text_ += '"';
  }
  text_ += '>';
}

void TLineXmlWriter::Start(std::string_view name, const TXmlAttributes& attributes) {
  StartTag(name, attributes);
  text_ += "\r\n";
  open_.emplace_back(name);
}

void TLineXmlWriter::End() {
  if (open_.empty()) throw std::logic_error("no element is open");
  std::string name = std::move(open_.back());
  open_.pop_back();
  // Measured after the pop, so the end tag lines up with its start tag.
  text_.append(open_.size() * 4, ' ');
  text_ += "</" + name + ">\r\n";
}

void TLineXmlWriter::Element(std::string_view name, const TXmlAttributes& attributes, std::string_view value) {
  StartTag(name, attributes);
  text_ += XmlEscape(value);
  text_ += "</";
  text_ += name;
  text_ += ">\r\n";
}

std::string TLineXmlWriter::Finish() {
  while (!open_.empty()) End();
  return std::move(text_);
}

}  // namespace xqel::sizing
