/*
 * Encodes text for HTML, decodes character references, and builds lists and tables from plain
 * strings. There are two decoders with different rules: DecodeCharReferences looks for pairs of
 * "&" and ";" and shares its length check and number decoding with HasCharReferences, while
 * HTMLDecode walks the text by character and can reject a stray "&". Both parse numbers through
 * ParseRefNumber, so they agree on the highest value and on what zero becomes. The list builder
 * returns markup as a string, whereas the table writers send elements straight to the connection
 * and must stop each tag they start, innermost first.
 */
#include "support/HtmlText.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "framework/ApplicationConnection.h"
#include "framework/Text.h"
#include "support/TextHelpers.h"

namespace {

constexpr std::uint32_t kMaxRefValue = 0xFFFFFF;
constexpr std::uint32_t kReplacementChar = 0xFFFD;

// Texts are UTF-8 inside; a value that is no Unicode character cannot be
// written as one, so it becomes the replacement character.
void AppendCharRef(std::string& out, std::uint32_t cp) { xqel::AppendUtf8(out, cp == 0 ? kReplacementChar : cp); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// digits in base 10 or 16, the whole text, at most kMaxRefValue.
std::optional<std::uint32_t> ParseRefNumber(std::string_view digits, bool hex) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : digits) {
    int d = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    // Checked after each digit, so v cannot overflow: it is at most 0xFFFFFF before the next step,
    // which gives at most 0xFFFFFFF.
    if (v > kMaxRefValue) return std::nullopt;
  }
  return v;
}

const char* const kListStart = R"(<ul style="margin-left:10px;padding-left:0px" type="circle" class="circle">)";
const char* const kItemStart = R"(<li class="orvexreset">)";
const char* const kEmptyItem = R"(<li class="orvexreset empty">&nbsp;</li>)";

}  // namespace

// Besides the markup characters this encodes line breaks and the backslash; other bytes, including
// those of UTF-8 sequences, pass unchanged. Each encoded character grows from one byte to six,
// hence count * 5: "a<b" becomes "a&#x3C;b", 3 + 5 = 8 bytes.
std::string HTMLEncodeHex(std::string_view text) {
  static constexpr std::string_view kEncoded = "\n\r\"&'<>\\";
  std::size_t count = 0;
  for (char c : text) {
    if (kEncoded.find(c) != std::string_view::npos) ++count;
  }
  if (count == 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + count * 5);
  for (char c : text) {
    if (kEncoded.find(c) == std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "&#x%02X;", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += buf;
  }
  return out;
}

// body is what stands between "&#" and ";": "65" and "x41" both give "A". An empty result means
// that it is no valid reference; a zero is not such a case, since it gives the replacement
// character.
std::string DecodeNumericCharRef(std::string_view body) {
  if (body.empty()) return {};
  bool hex = body[0] == 'x' || body[0] == 'X';
  auto v = ParseRefNumber(hex ? body.substr(1) : body, hex);
  if (!v) return {};
  std::string out;
  AppendCharRef(out, *v);
  return out;
}

// n counts the characters between "&#" and ";", the "x" included, so a hex reference has at most
// six digits and a decimal one ten. For "&#x41;" the positions are 0 and 5 and n is 3. The first
// test keeps the unsigned subtraction from wrapping. An empty body passes here and is refused by
// DecodeNumericCharRef.
bool IsCharRefLengthValid(std::string_view text, std::size_t ampPos, std::size_t semiPos) {
  if (semiPos < ampPos + 2 || semiPos > text.size()) return false;
  std::size_t n = semiPos - ampPos - 2;
  bool hex = ampPos + 2 < text.size() && (text[ampPos + 2] == 'x' || text[ampPos + 2] == 'X');
  return n <= (hex ? 7u : 10u);
}

// "lt" and "gt" are not among these names, so DecodeCharReferences leaves "&lt;" and "&gt;"
// encoded, unlike HTMLDecode.
std::string NamedCharRefValue(std::string_view name) {
  if (xqel::IEquals(name, "QUOT")) return "\"";
  if (xqel::IEquals(name, "APOS")) return "'";
  if (xqel::IEquals(name, "AMP")) return "&";
  return {};
}

// text must not point into result, which is cleared first. Decoded characters are not scanned
// again: "&amp;quot;" becomes "&quot;" and stays so.
void DecodeCharReferences(std::string_view text, std::string& result) {
  result.clear();
  std::size_t pos = 0;
  for (;;) {
    std::size_t amp = text.find('&', pos);
    std::size_t semi = text.find(';', pos);
    if (amp == std::string_view::npos || semi == std::string_view::npos) {
      result.append(text.substr(pos));
      return;
    }
    // A ";" before the next "&" closes nothing; it is copied so that the next search finds one
    // behind the "&".
    if (semi < amp) {
      result.append(text.substr(pos, semi + 1 - pos));
      pos = semi + 1;
      continue;
    }
    if (amp + 1 < text.size() && text[amp + 1] == '#') {
      if (IsCharRefLengthValid(text, amp, semi)) {
        result.append(text.substr(pos, amp - pos));
        std::string ch = DecodeNumericCharRef(text.substr(amp + 2, semi - amp - 2));
        if (!ch.empty()) {
          result += ch;
          pos = semi + 1;
        } else {
          // Only "&#" is passed over, not the text up to the ";", because a real reference may
          // start in between: "&# and &amp;" becomes "&# and &".
          result += "&#";
          pos = amp + 2;
        }
      } else {
        std::size_t end = std::min(amp + 3, text.size());
        result.append(text.substr(pos, end - pos));
        pos = end;
      }
      continue;
    }
    std::string value = NamedCharRefValue(text.substr(amp + 1, semi - amp - 1));
    if (!value.empty()) {
      result.append(text.substr(pos, amp - pos));
      result += value;
      pos = semi + 1;
    } else {
      // Again only the "&" is passed over: in "a & b &amp; c" the first "&" pairs with the only
      // ";", fails as a name, and the second one is then decoded.
      result.append(text.substr(pos, amp + 1 - pos));
      pos = amp + 1;
    }
  }
}

bool HasCharReferences(std::string_view text) {
  for (std::size_t p = text.find("&#"); p != std::string_view::npos; p = text.find("&#", p + 2)) {
    std::size_t semi = text.find(';', p + 2);
    // Without a ";" from here on, no later "&#" can be closed either.
    if (semi == std::string_view::npos) break;
    if (IsCharRefLengthValid(text, p, semi) && !DecodeNumericCharRef(text.substr(p + 2, semi - p - 2)).empty()) {
      return true;
    }
  }
  return text.find("&quot;") != std::string_view::npos || text.find("&apos;") != std::string_view::npos ||
         text.find("&amp;") != std::string_view::npos;
}

// Decodes in one pass, so text must not point into result. Names match in lower case and with
// their ";" only. With strict, an "&" that cannot begin one of the names throws; a malformed
// numeric reference is kept as text in either mode.
void HTMLDecode(std::string_view text, bool strict, std::string& result) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp;", '&'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}};
  result.clear();
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '&') {
      result.push_back(c);
      ++i;
      continue;
    }
    std::string_view rest = text.substr(i + 1);
    bool named = false;
    for (const auto& [ref, ch] : kNamed) {
      if (rest.substr(0, ref.size()) == ref) {
        result.push_back(ch);
        i += 1 + ref.size();
        named = true;
        break;
      }
    }
    if (named) continue;

    if (!rest.empty() && rest[0] == '#') {
      // At most five characters between "&#" and ";".
      std::size_t semi = rest.substr(1, 6).find(';');
      if (semi == std::string_view::npos) {
        result += "&#";
        i += 2;
        continue;
      }
      std::string_view body = rest.substr(1, semi);
      // Only a lower case "x" marks hex here; "&#X41;" is parsed as decimal, fails and stays as it
      // is.
      bool hex = body.size() >= 2 && body[0] == 'x';
      auto v = ParseRefNumber(hex ? body.substr(1) : body, hex);
      if (v) {
        AppendCharRef(result, *v);
        // Skips "&#", the body and the ";": for "&#x41;" semi is 3, so i moves by 2 + 3 + 1 = 6.
        i += 2 + semi + 1;
      } else {
        result.push_back('&');
        ++i;
      }
      continue;
    }

    // The letters are the first ones of the five names. Only this letter is tested, so "&apple"
    // passes even when strict, while "& " or an "&" at the end of the text throws.
    bool startsNamed = !rest.empty() && std::string_view("algq").find(rest[0]) != std::string_view::npos;
    if (strict && !startsNamed) {
      char buf[64];
      std::snprintf(buf, sizeof buf, ") at position %zu", i);
      throw xqel::EConvertError("Invalid HTML encoded character (" + std::string(text.substr(i)) + buf);
    }
    result.push_back('&');
    ++i;
  }
}

// Lines are separated by "|" or a line break; a leading "-" puts a line into a nested list and a
// leading space continues the item before it. The result is a run of items without an outer list
// element, and blank text gives an empty result.
void TextToHTMLList(std::string_view text, std::string& result) {
  result.clear();
  if (xqel::Trim(text).empty()) return;
  // Most texts are one line that is no list item: one item, without splitting.
  if (text.find('|') == std::string_view::npos && text.find("\r\n") == std::string_view::npos && text[0] != '-' &&
      text[0] != ' ') {
    result = kItemStart;
    result += xqel::HtmlEscape(text);
    result += "</li>";
    return;
  }
  // Escaping comes before any tag is added, so the tags built below stay markup.
  std::string encoded = xqel::HtmlEscape(JStringReplaceW(text, "\r\n", "|"));
  std::vector<std::string> lines = xqel::Split(encoded, "|");
  // The neighbours' first characters decide which tags a line gets, and they must come from this
  // copy: an earlier line has already been rewritten when the next one looks back at it. An empty
  // or absent neighbour counts as 0, neither "-" nor space.
  const std::vector<std::string> original = lines;
  auto first = [&](std::size_t i) -> char { return i < original.size() && !original[i].empty() ? original[i][0] : 0; };

  bool listOpen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char p = i > 0 ? first(i - 1) : 0;
    char c = first(i);
    char n = first(i + 1);
    std::string& line = lines[i];
    // The dash goes before tags are put in front of it. A bare "-" between two dash lines becomes
    // empty here and is shown as the empty item.
    if (c == '-') line.erase(0, 1);
    if (p != '-' && c == '-') {
      line = std::string(kListStart) + kItemStart + line;
      listOpen = true;
    }
    if (c == '-' && n != '-') {
      line += "</li></ul>";
      listOpen = false;
    }
    if (line.empty()) {
      line = kEmptyItem;
    } else if (c == ' ') {
      // In "a| b|c" the item of "a" is left open, " b" is added after a line break and closes it,
      // and "c" gets an item of its own.
      line = "<br/>" + line;
      if (n != ' ' && n != '-') line += "</li>";
    } else if (c != '-' && n == '-') {
      // The item stays open because the nested list belongs inside it.
      line = kItemStart + line;
    } else if (p != '-' && c == '-') {
      line += "</li>";
    } else if (n == ' ') {
      line = kItemStart + line;
    } else {
      // This also ends a nested list of several lines: in "a|-b|-c|d" the line "c" already carries
      // its own closing tags, and the last "</li>" added here closes the item of "a".
      line = kItemStart + line + "</li>";
    }
  }
  if (listOpen && !lines.empty()) lines.back() += "</ul>";
  result = xqel::Join(lines, "\r\n");
}

// cells holds the table row by row, the header's cells first when there is one. Nothing is written
// when there is not even one full row, which also keeps the header loop within cells.
void WriteTable(const std::vector<std::string>& widths, const std::vector<std::string>& cells, int columns,
                bool header, bool border, TxQELApplicationConnection& connection, int fontSize) {
  if (columns < 1 || cells.size() < static_cast<std::size_t>(columns)) return;
  const auto cols = static_cast<std::size_t>(columns);
  connection.XML_Write_ApplicationTagStart("table", true);
  if (fontSize > 0) connection.XML_Write_ApplicationAttribute("fontsize", std::to_string(fontSize));
  connection.XML_Write_ApplicationAttribute("border", border ? "true" : "false");
  if (!widths.empty()) {
    connection.XML_Write_ApplicationTagStart("colgroup");
    for (const auto& w : widths) {
      connection.XML_Write_ApplicationTagStart("col", true);
      connection.XML_Write_ApplicationAttribute("width", w);
      connection.XML_Write_ApplicationTagStop();
    }
    connection.XML_Write_ApplicationTagStop();
  }
  std::size_t start = 0;
  if (header) {
    connection.XML_Write_ApplicationTagStart("thead");
    connection.XML_Write_ApplicationTagStart("tr");
    for (std::size_t i = 0; i < cols; ++i) {
      connection.XML_Write_ApplicationTagStart("th");
      connection.XML_Write_Data(cells[i]);
      connection.XML_Write_ApplicationTagStop();
    }
    connection.XML_Write_ApplicationTagStop();
    connection.XML_Write_ApplicationTagStop();
    start = cols;
  }
  connection.XML_Write_ApplicationTagStart("tbody");
  bool rowOpen = false;
  for (std::size_t i = start; i < cells.size(); ++i) {
    std::size_t index = i - start;
    if (index % cols == 0) {
      connection.XML_Write_ApplicationTagStart("tr");
      rowOpen = true;
    }
    connection.XML_Write_ApplicationTagStart("td");
    connection.XML_Write_Data(cells[i]);
    connection.XML_Write_ApplicationTagStop();
    if (index % cols == cols - 1) {
      connection.XML_Write_ApplicationTagStop();
      rowOpen = false;
    }
  }
  // A last row that is not full is closed here without filler cells: seven cells in three columns
  // without a header give rows of three, three and one.
  if (rowOpen) connection.XML_Write_ApplicationTagStop();
  connection.XML_Write_ApplicationTagStop();
  connection.XML_Write_ApplicationTagStop();
}

// Writes the text as a table of a single right-aligned cell. The attributes come before the data
// because they belong to the cell's start tag.
void WriteClosingLine(TxQELApplicationConnection& connection, const std::string& text, const std::string& width,
                      const std::string& fontSize) {
  connection.XML_Write_ApplicationTagStart("table");
  connection.XML_Write_ApplicationTagStart("tbody");
  connection.XML_Write_ApplicationTagStart("tr");
  connection.XML_Write_ApplicationTagStart("td", true);
  connection.XML_Write_ApplicationAttribute("fontsize", fontSize);
  connection.XML_Write_ApplicationAttribute("width", width);
  connection.XML_Write_ApplicationAttribute("paddingtop", "10");
  connection.XML_Write_ApplicationAttribute("align", "right");
  connection.XML_Write_Data(text);
  connection.XML_Write_ApplicationTagStop();
  connection.XML_Write_ApplicationTagStop();
  connection.XML_Write_ApplicationTagStop();
  connection.XML_Write_ApplicationTagStop();
}
