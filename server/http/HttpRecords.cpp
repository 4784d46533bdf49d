/*
 * Turns header lines, cookies and parameter text into values that can be looked up, and builds the
 * response side's status and cookie text. Header lookups scan the stored "Name: value" lines on
 * each call, so they follow later changes to those lists. Parameters are different: they are a
 * decoded copy that stays as it was until DecodeParams runs again.
 */
#include "server/http/HttpRecords.h"

#include "framework/Text.h"

namespace {

// The first match wins, and a header present with an empty value gives the same result as a
// missing one.
std::string HeaderValue(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& line : lines) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (xqel::IEquals(xqel::Trim(std::string_view(line).substr(0, colon)), name))
      return xqel::Trim(std::string_view(line).substr(colon + 1));
  }
  return {};
}

}  // namespace

// Attributes left empty or false are not written: Name "a", Value "1", Path "/" and HttpOnly give
// "a=1; path=/; HttpOnly".
std::string TxQELCookie::HeaderText() const {
  std::string out = Name + "=" + Value;
  if (!Path.empty()) out += "; path=" + Path;
  if (!Expires.empty()) out += "; expires=" + Expires;
  if (!Domain.empty()) out += "; domain=" + Domain;
  if (Secure) out += "; secure";
  if (HttpOnly) out += "; HttpOnly";
  if (!SameSite.empty()) out += "; SameSite=" + SameSite;
  return out;
}

std::string THTTPRequestInfo::Header(std::string_view name) const { return HeaderValue(RawHeaders, name); }

std::vector<std::string> THTTPRequestInfo::HeaderValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& line : RawHeaders) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (xqel::IEquals(xqel::Trim(std::string_view(line).substr(0, colon)), name))
      values.push_back(xqel::Trim(std::string_view(line).substr(colon + 1)));
  }
  return values;
}

std::string THTTPRequestInfo::SessionCookie() const {
  for (const auto& c : Cookies) {
    const std::size_t eq = c.find('=');
    // Unlike header names, the cookie name must match exactly, case and spaces included. The value
    // starts after the first "=", so later ones stay in it.
    if (eq != std::string::npos && std::string_view(c).substr(0, eq) == "xQELSessionID")
      return xqel::Trim(xQELURLDecode(c.substr(eq + 1)));
  }
  return {};
}

void THTTPRequestInfo::DecodeParams() {
  Params.clear();
  if (UnparsedParams.empty()) return;
  // Splitting comes before decoding, so an encoded "&" stays inside its value: "a=1&&b=x%26y"
  // gives "a=1" and "b=x&y".
  for (const auto& part : xqel::Split(UnparsedParams, "&"))
    if (!part.empty()) Params.push_back(xQELURLDecode(part));
}

void THTTPResponseInfo::SetResponseNo(int code) {
  // Replaces any earlier ResponseText, so a custom reason must be set after this call.
  responseNo_ = code;
  ResponseText = HTTPStatusReasonText(code);
}

std::string THTTPResponseInfo::Header(std::string_view name) const {
  std::string v = HeaderValue(RawHeaders, name);
  // A raw header with an empty value also falls through to the custom ones.
  return v.empty() ? HeaderValue(CustomHeaders, name) : v;
}

std::size_t xQELCountParameters(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) ++count;
    // After the last piece this passes text.size() and ends the loop; "a=1&&b=2" moves start
    // through 0, 4, 5 and 9, counting 2.
    start = end + 1;
  }
  return count;
}

std::string HTTPStatusReasonText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}
