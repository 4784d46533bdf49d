/*
 * Replaces values that belong to secret-looking names with a fixed placeholder in name-value
 * pairs, queries, addresses, XML documents and whole bodies. IsSecretName makes the decision for
 * all of them, so a word added there takes effect in each form. MaskBody picks the routine by
 * content type and then by the first visible character, and MaskURL hands its query part to
 * MaskQuery.
 */
#include "framework/SecretNames.h"

#include "framework/Text.h"
#include "framework/Xml.h"

namespace xqel {

bool IsSecretName(std::string_view raw) {
  std::string_view name = raw;
  // Names of units may carry a name-space prefix.
  if (std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
  // Short names that hold none of the words: the front ends' password
  // parameter and the helpers' "pw" units.
  for (const char* exact : {"xP", "pw"})
    if (IEquals(name, exact)) return true;
  // These words count anywhere in the name, so "userpwd" is hidden, and so is an unrelated name
  // such as "compass".
  for (const char* part : {"pass", "pwd", "secret", "token"})
    if (IContains(name, part)) return true;
  return false;
}

std::string MaskNameValue(std::string_view nameValue) {
  std::size_t eq = nameValue.find('=');
  std::string_view name = nameValue.substr(0, eq);
  if (eq == std::string_view::npos || !IsSecretName(name)) return std::string(nameValue);
  return std::string(name) + "=" + kHiddenValue;
}

std::string MaskQuery(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  std::size_t start = 0;
  // The "<=" allows one last empty piece, so "a=1&" comes back unchanged and an empty query ends
  // after one round.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    std::size_t eq = piece.find('=');
    // The name is decoded for the test only: "p%77d=x" is recognised as "pwd", yet the output
    // keeps the name as it was sent.
    if (eq != std::string_view::npos && IsSecretName(xQELURLDecode(piece.substr(0, eq))))
      out.append(piece.substr(0, eq + 1)).append(kHiddenValue);
    else
      out.append(piece);
    if (end < query.size()) out += '&';
    start = end + 1;
  }
  return out;
}

std::string MaskURL(std::string_view url) {
  std::size_t q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  // A request line keeps its protocol version after the query.
  std::size_t blank = url.find(' ', q);
  // In "GET /p?pwd=x HTTP/1.1" the "?" is at 6 and the blank at 12, so the query is the 5
  // characters "pwd=x".
  std::string_view query = url.substr(q + 1, blank == std::string_view::npos ? std::string_view::npos : blank - q - 1);
  std::string out(url.substr(0, q + 1));
  out += MaskQuery(query);
  if (blank != std::string_view::npos) out.append(url.substr(blank));
  return out;
}

std::string MaskDocument(std::string_view text) {
  xml::DocPtr doc = xml::Parse(text);
  if (!doc) return IsSecretName(text) ? std::string("(not shown: it holds a password)") : std::string(text);
  for (auto& element : xml::SelectNodes(doc.get(), "//*")) {
    // Under a secret element name the attribute "Value" is hidden; in other elements the
    // attribute's own name decides.
    const bool secretElement = IsSecretName(element.LocalName());
    for (const auto& [name, value] : element.Attrs())
      if (secretElement ? name == "Value" : IsSecretName(name)) element.SetAttr(name, kHiddenValue);
    // An element with child elements keeps its text, and the children are tested in their own
    // turn. Empty text stays empty, which shows that no value was given.
    if (secretElement && !element.FirstChildElement() && !element.Text().empty()) element.SetText(kHiddenValue);
  }
  return xml::Serialize(doc.get());
}

std::string MaskBody(std::string_view body, std::string_view contentType) {
  if (IStartsWith(contentType, "application/x-www-form-urlencoded")) return MaskQuery(body);
  // Pages never carry a stored password (their fields stay empty).
  if (IStartsWith(contentType, "text/html")) return std::string(body);
  std::size_t start = body.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && body[start] == '<') return MaskDocument(body);
  return IsSecretName(body) ? std::string("(not shown: it holds a password)") : std::string(body);
}

}  // namespace xqel
