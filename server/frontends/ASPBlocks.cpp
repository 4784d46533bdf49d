#include "server/frontends/ASPBlocks.h"

#include <stdexcept>
#include <unordered_set>

#include "framework/RequestScope.h"
#include "framework/SharedBlocks.h"
#include "framework/Text.h"
#include "server/http/HttpRecords.h"
#include "server/http/PageLanguage.h"
#include "server/http/RequestExceptions.h"
#include "server/http/RequestHandler.h"
#include "server/frontends/UploadFilter.h"

namespace {

std::string NameOf(std::string_view nameValue) { return std::string(nameValue.substr(0, nameValue.find('='))); }

std::pair<std::string, std::string> NameValue(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {std::string(line), std::string()};
  return {std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

// "host:port" without the port; a bracketed IPv6 literal keeps its brackets.
std::string HostWithoutPort(std::string_view host) {
  std::string h = xqel::Trim(host);
  std::size_t colon = h.rfind(':');
  if (colon != std::string::npos && h.find(']', colon) == std::string::npos && h.find(':') == colon) h.resize(colon);
  return h;
}

}  // namespace

std::string TxQELServerHelper::PageLanguage() { return host_ ? xQELPageLanguage(request_, *host_) : std::string(); }

void TxQELServerHelper::GetCookie(const std::string& name, std::vector<std::string>* valueList, bool& found) {
  found = false;
  const std::string encoded = xQELHTTPEncode(name);
  for (const auto& c : request_.Cookies) {
    auto [n, v] = NameValue(c);
    if (n != encoded) continue;
    found = true;
    if (valueList) *valueList = xqel::Split(xQELURLDecode(v), "\r\n");
    return;
  }
}

void TxQELServerHelper::GetCookieList(std::vector<std::string>& names, bool& found) {
  found = false;
  for (auto& entry : names) {
    std::vector<std::string> value;
    bool has = false;
    GetCookie(entry, &value, has);
    found = found || has;
    if (has) entry += "=" + xqel::Join(value, "\r\n");
  }
}

void TxQELServerHelper::AddCookie(std::string name, std::string value, const std::string& domain,
                                  const std::string& path, std::optional<TimePoint> expires, bool secure) {
  TxQELCookie c;
  c.Name = std::move(name);
  c.Value = std::move(value);
  // A domain with a port matches no host, and a browser would drop the whole
  // cookie; the request's own host is a host-only cookie.
  c.Domain = HostWithoutPort(domain);
  if (xqel::IEquals(c.Domain, HostWithoutPort(request_.Host))) c.Domain.clear();
  c.Path = path;
  if (expires) c.Expires = xQELHTTPDate(*expires);
  c.Secure = secure;
  // The session's key: no script reads it, and no other site's request carries it.
  if (c.Name == "xQELSessionID") {
    c.HttpOnly = true;
    c.SameSite = "Lax";
  }
  std::erase_if(response_.Cookies, [&](const TxQELCookie& o) {
    return o.Name == c.Name && o.Path == c.Path && xqel::IEquals(o.Domain, c.Domain);
  });
  response_.Cookies.push_back(std::move(c));
}

void TxQELServerHelper::SetCookie(const std::string& name, const std::vector<std::string>& valueList,
                                  const std::string& domain, const std::string& path, std::optional<TimePoint> expires,
                                  bool secure) {
  std::vector<std::string> parts;
  for (const auto& line : valueList) {
    auto [n, v] = NameValue(line);
    parts.push_back(xQELHTTPEncode(n) + "=" + xQELHTTPEncode(v));
  }
  std::string value = xqel::Join(parts, "&");
  if (value.empty()) value = xQELHTTPEncode(" ");
  AddCookie(xQELHTTPEncode(name), value, domain, path, expires, secure);
}

void TxQELServerHelper::SetCookieList(const std::vector<std::string>& list, const std::string& domain,
                                      const std::string& path, std::optional<TimePoint> expires, bool secure) {
  for (const auto& line : list) {
    auto [n, v] = NameValue(line);
    if (v.empty()) v = " ";
    AddCookie(xQELHTTPEncode(n), xQELHTTPEncode(v), domain, path, expires, secure);
  }
}

void WriteASPRequestBlock(TxQELServeContext& c, const std::string& key, const std::string& helperHandle) {
  const THTTPRequestInfo& r = c.Request;
  const std::string contentType = r.Header("Content-Type");
  const bool multipart = xqel::IStartsWith(contentType, "multipart/form-data");

  std::string query = c.Query;
  std::vector<std::string> params;
  if (multipart) {
    // The multipart text is the request's body; only what the filter passes
    // reaches the front end.
    query = FilterUploadBody(r.PostStream ? std::string_view(*r.PostStream) : std::string_view(c.Query));
    params.push_back(query);
  } else {
    // The names seen so far, in upper case, so merging stays linear in the
    // number of parameters.
    std::unordered_set<std::string> names;
    std::size_t n = 0;
    for (const auto& piece : xqel::Split(c.Query, "&")) {
      if (++n % 4096 == 0) xqel::RequestCheckpoint();
      if (piece.empty()) continue;
      params.push_back(xQELURLDecode(piece));
      names.insert(xqel::AsciiUpper(NameOf(params.back())));
    }
    for (const auto& p : r.Params)
      if (names.insert(xqel::AsciiUpper(NameOf(p))).second) params.push_back(p);
  }

  TJSharedMemory_Writing block(JSharedMemoryName_Request(key));
  auto add = [&block](const char* name, const std::string& value) { block.AttributeAppendValue(name, value); };
  add("LOCAL_ADDR", r.RemoteIP);
  add("PATH_INFO", r.Document);
  add("PATH_TRANSLATED", c.LocalDocument);
  block.AttributeAppendValue("QUERY_STRING", std::move(query));
  add("REMOTE_ADDR", r.RemoteIP);
  add("REMOTE_HOST", r.RemoteIP);
  add("REQUEST_METHOD", r.Command);
  add("SCRIPT_NAME", r.Document);
  add("SERVER_NAME", r.Host);
  add("SERVER_PORT", std::to_string(c.Port));
  add("SERVER_PROTOCOL", r.Version);
  add("SERVER_SOFTWARE", c.Handler.ServerSoftware());
  add("URL", r.Document);
  // The address as the browser sent it (before rewriting), which a redirect
  // of the front end leads back to.
  add("HTTP_URL", r.Target);
  add("HTTP_ACCEPT", r.Header("Accept"));
  add("HTTP_ACCEPT_LANGUAGE", r.Header("Accept-Language"));
  add("HTTP_CONNECTION", r.Header("Connection"));
  add("HTTP_HOST", r.Header("Host"));
  add("HTTP_USER_AGENT", r.Header("User-Agent"));
  add("HTTP_ACCEPT_ENCODING", r.Header("Accept-Encoding"));
  add("HTTP_CONTENT_TYPE", contentType);
  // A browser's own navigation says so; the front end redirects only those.
  add("HTTP_SEC_FETCH_MODE", r.Header("Sec-Fetch-Mode"));
  // The user a trusted front signed on; a browser's own header names no one.
  for (const auto& front : c.Host.TrustedFronts) {
    if (!front.empty() && xqel::IEquals(front, r.RemoteIP)) {
      add("HTTP_REMOTE_USER", r.Header("Remote-User"));
      break;
    }
  }
  // A return from another site resumes the session its one-time token was
  // issued in (the front door took the token).
  if (!r.Return.SessionID.empty()) {
    add("PRIVATE_RETURNSESSION", r.Return.SessionID);
    add("PRIVATE_RETURNBOUNDTO", r.Return.BoundTo);
  }
  // A request another site sent: its page issues no return token.
  if (r.CrossSite) add("PRIVATE_CROSSSITE", "1");
  add("PRIVATE_PARAMCOUNT", std::to_string(params.size()));
  for (std::size_t i = 0; i < params.size(); ++i)
    block.AttributeAppendValue("PRIVATE_PARAM" + std::to_string(i + 1), std::move(params[i]));
  add("PRIVATE_SERVERHELPER", helperHandle);
  // The body of a POST for the front ends that read it whole (XML-HTTP).
  if (!multipart && r.PostStream) add("PRIVATE_POSTDATA", *r.PostStream);
  block.WriteToMemory();
}

TxQELASPResponseBlocks::TxQELASPResponseBlocks(const std::string& key) : Attributes(JSharedMemoryName_Response(key)) {
  Attributes.ReadFromMemory();
  if (Attributes.AttributeExists("PRIVATE_USEBINARY"))
    HasBytes = JSharedMemoryOpen_Reading(JSharedMemoryName_ResponseBinary(key), Bytes);
}

void ReadASPResponseBlock(TxQELServeContext& c, const TxQELASPResponseBlocks& blocks) {
  const TJSharedMemory_Reading& block = blocks.Attributes;
  THTTPResponseInfo& response = c.Response;
  response.ContentType =
      block.AttributeExists("PRIVATE_CONTENTTYP") ? block.AttributeValue("PRIVATE_CONTENTTYP") : "text/html";
  if (block.AttributeExists("PRIVATE_STATUS")) {
    auto status = xqel::StrToInt(xqel::Trim(block.AttributeValue("PRIVATE_STATUS")));
    if (!status) throw std::runtime_error("The front end answered no status number.");
    response.SetResponseNo(static_cast<int>(*status));
  }
  for (int n = 1;; ++n) {
    std::string name = "PRIVATE_ADDHEADER" + std::to_string(n);
    if (!block.AttributeExists(name)) break;
    std::string header = block.AttributeValue(name);
    std::size_t eq = header.find('=');
    if (eq != std::string::npos) header.replace(eq, 1, ": ");
    std::erase_if(header, [](char ch) { return ch == '\r' || ch == '\n'; });
    response.CustomHeaders.push_back(header);
  }
  if (!block.AttributeExists("PRIVATE_USEBINARY")) {
    response.ContentText += block.AttributeValue("PRIVATE_CONTENTTEXT");
    return;
  }
  if (!blocks.HasBytes) throw ESharedMemException("");
  const TxQELSharedMemoryView& view = blocks.Bytes;
  response.ContentStream = view.Size == 0 ? std::string(1, '\0') : std::string(view.Base, view.Size);
  response.ContentText.clear();
}
