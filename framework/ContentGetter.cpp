/*
 * Packs several texts into one string and takes them apart again, for delimited fields, for a POST
 * body and header lines riding at the end of a URL, and for a reply with a header section. Each
 * writer has a reader that undoes it, so a change to one side's format or order must be made on
 * the other too. The functions share no state, and malformed input yields empty fields or plain
 * body text rather than an error.
 */
#include "framework/ContentGetter.h"

#include <algorithm>

#include "framework/Text.h"

namespace {

constexpr std::string_view kDelimiter = xqel::kContentGetterDelimiter;

// The later of the last "?"+marker and the last "&"+marker; npos when none.
std::size_t LastMarker(std::string_view url, const std::string& marker) {
  std::size_t q = url.rfind("?" + marker);
  std::size_t a = url.rfind("&" + marker);
  // npos is the largest size_t, so std::max alone would pick a missing form over a found one;
  // std::min in FirstMarker needs no such test.
  if (q == std::string_view::npos) return a;
  if (a == std::string_view::npos) return q;
  return std::max(q, a);
}

// The earlier of the two forms: a body part may itself hold "?" + marker.
std::size_t FirstMarker(std::string_view url, const std::string& marker) {
  return std::min(url.find("?" + marker), url.find("&" + marker));
}

}  // namespace

void xQELDecodeDelimitedStringIISS(std::string_view text, long long& i1, long long& i2, std::string& s1,
                                   std::string& s2) {
  std::string_view fields[3];
  std::string_view rest = text;
  // n counts the delimiters found: "5" + delimiter + "7" stops at n = 1, puts "7" in fields[1] and
  // leaves both strings empty. With three found, rest goes whole into s2, further delimiters
  // included.
  int n = 0;
  for (; n < 3; ++n) {
    std::size_t at = rest.find(kDelimiter);
    if (at == std::string_view::npos) break;
    fields[n] = rest.substr(0, at);
    rest.remove_prefix(at + kDelimiter.size());
  }
  // The text after the last delimiter found fills the next field.
  if (n < 3) {
    fields[n] = rest;
    rest = {};
  }
  i1 = xqel::StrToIntDef(xqel::Trim(fields[0]), 0);
  i2 = xqel::StrToIntDef(xqel::Trim(fields[1]), 0);
  s1 = std::string(fields[2]);
  s2 = std::string(rest);
}

void xQELDecodeDelimitedStringSS(std::string_view text, std::string& s1, std::string& s2) {
  std::size_t at = text.find(kDelimiter);
  if (at == std::string_view::npos) {
    s1 = std::string(text);
    s2.clear();
    return;
  }
  s1 = std::string(text.substr(0, at));
  s2 = std::string(text.substr(at + kDelimiter.size()));
}

// Only s2 may hold the delimiter: one inside s1 would end that field early when decoded.
std::string xQELEncodeDelimitedStringIISS(long long i1, long long i2, std::string_view s1, std::string_view s2) {
  std::string out = std::to_string(i1);
  out += kDelimiter;
  out += std::to_string(i2);
  out += kDelimiter;
  out += s1;
  out += kDelimiter;
  out += s2;
  return out;
}

std::string xQELEncodeDelimitedStringSS(std::string_view s1, std::string_view s2) {
  std::string out(s1);
  out += kDelimiter;
  out += s2;
  return out;
}

namespace xqel {

std::string AdditionalHeaderMarker() { return std::string("x") + _XMLNamexQELAdditionalHeader + "=1&"; }
std::string PostDataMarker() { return std::string("x") + _XMLNamexQELPostData + "=1&"; }

std::string AppendRidingParts(std::string_view url, bool hasBody, std::string_view body,
                              std::string_view headerLines) {
  std::string out(url);
  // Looks at out anew on each call, so a header part after a body part gets "&": "/a" with body
  // "b=1" becomes "/a?xPostData=1&b=1&xAdditionalHeader=1&" and the header lines.
  auto separator = [&out] { return out.find('?') == std::string::npos ? "?" : "&"; };
  const std::string headerMarker = AdditionalHeaderMarker();
  if (hasBody) {
    out += separator();
    out += PostDataMarker();
    out += body;
  }
  // The marker is sought without "?" or "&" before it, because the "&" ending the body marker
  // introduces one at the very start of the body.
  if (!headerLines.empty() || (hasBody && body.find(headerMarker) != std::string_view::npos)) {
    out += separator();
    out += headerMarker;
    out += headerLines;
  }
  return out;
}

TxQELRidingParts TakeRidingParts(std::string_view url) {
  TxQELRidingParts parts;
  const std::string headerMarker = AdditionalHeaderMarker();
  // The header part comes off first; otherwise its text would end up in Body.
  if (std::size_t at = LastMarker(url, headerMarker); at != std::string_view::npos) {
    parts.HeaderText = std::string(url.substr(at + 1 + headerMarker.size()));
    url = url.substr(0, at);
  }
  const std::string bodyMarker = PostDataMarker();
  if (std::size_t at = FirstMarker(url, bodyMarker); at != std::string_view::npos) {
    parts.Method = "POST";
    parts.Body = std::string(url.substr(at + 1 + bodyMarker.size()));
    url = url.substr(0, at);
  } else {
    parts.Method = "GET";
  }
  parts.Url = std::string(url);
  return parts;
}

std::string FrameReply(std::string_view headerText, std::string_view body) {
  std::string out;
  if (!headerText.empty() || body.substr(0, kReplyHeaderStart.size()) == kReplyHeaderStart) {
    // The fixed framing takes 33 bytes, which leaves 15 for the digits of the length.
    out.reserve(headerText.size() + body.size() + 48);
    out += kReplyHeaderStart;
    out += "\r\n";
    // The length lets the header text itself hold the end marker.
    out += std::to_string(headerText.size());
    out += "#";
    out += headerText;
    out += kReplyHeaderEnd;
    out += "\r\n";
  }
  out += body;
  return out;
}

void SplitReply(std::string_view block, std::string& headerText, std::string& body) {
  headerText.clear();
  // Set first, so that each early return below hands back the whole block as body.
  body = std::string(block);
  const std::string start = std::string(kReplyHeaderStart) + "\r\n";
  if (block.substr(0, start.size()) != start) return;
  std::size_t p = start.size();
  // At most 12 digits are taken, so std::stoull cannot overflow; a longer number fails the "#"
  // test.
  std::size_t digits = p;
  while (digits < block.size() && block[digits] >= '0' && block[digits] <= '9' && digits - p < 12) ++digits;
  if (digits == p || digits >= block.size() || block[digits] != '#') return;
  unsigned long long length = std::stoull(std::string(block.substr(p, digits - p)));
  std::size_t textAt = digits + 1;
  const std::string end = std::string(kReplyHeaderEnd) + "\r\n";
  // The length is compared first, as substr throws when it starts past the end.
  if (length > block.size() - textAt || block.substr(textAt + length, end.size()) != end) return;
  headerText = std::string(block.substr(textAt, length));
  body = std::string(block.substr(textAt + length + end.size()));
}

}  // namespace xqel
