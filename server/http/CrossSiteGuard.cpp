#include "server/http/CrossSiteGuard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "framework/ReturnTokens.h"
#include "framework/Text.h"
#include "server/http/HTTPServer.h"
#include "server/http/HttpRecords.h"

namespace {

// "scheme://authority" of a URL, without path, query or user part.
std::string OriginOf(const std::string& url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  std::size_t end = url.find_first_of("/?#", scheme + 3);
  return end == std::string::npos ? url : url.substr(0, end);
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// A top-level navigation (a link or a typed address): a GET without body
// whose fetch headers, where it sends them, say so.
bool IsTopLevelNavigation(const THTTPRequestInfo& r) {
  if (!xqel::IEquals(r.Command, "GET") && !xqel::IEquals(r.Command, "HEAD")) return false;
  if (r.PostStream && !r.PostStream->empty()) return false;
  // Every line of a repeated header must say so.
  for (const auto& mode : r.HeaderValues("Sec-Fetch-Mode"))
    if (!mode.empty() && !xqel::IEquals(mode, "navigate")) return false;
  for (const auto& dest : r.HeaderValues("Sec-Fetch-Dest"))
    if (!dest.empty() && !xqel::IEquals(dest, "document")) return false;
  return true;
}

// A navigation to the start document or its folder, without any parameter,
// so it can act on nothing.
bool IsPlainStartNavigation(const THTTPRequestInfo& r, const TxQELOwnOrigin& own) {
  if (!r.Params.empty() || !r.UnparsedParams.empty() || !IsTopLevelNavigation(r)) return false;
  const std::string start = own.StartDocumentPath.empty() ? std::string("/") : own.StartDocumentPath;
  const std::string folder = FolderOf(start);
  const std::string& doc = r.Document;
  return xqel::IEquals(doc, start) || xqel::IEquals(doc, folder) || doc == "/" ||
         (folder.size() > 1 && xqel::IEquals(doc, folder.substr(0, folder.size() - 1)));
}

// The extension of the document's last step in lower case ("asp"), empty
// for a folder or a name without one.
std::string ExtensionOf(std::string_view document) {
  std::string_view name = document.substr(document.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : xqel::AsciiLower(name.substr(dot + 1));
}

// A page the front ends run: an ".asp" document, or a folder (its default
// document). Extensions and programs (".dll", ".exe") run too; anything
// else is a file that is sent as it is.
bool IsPageDocument(std::string_view document) {
  const std::string ext = ExtensionOf(document);
  return ext.empty() || ext == "asp";
}
bool IsFileDocument(std::string_view document) {
  const std::string ext = ExtensionOf(document);
  return !ext.empty() && ext != "asp" && ext != "dll" && ext != "exe";
}

// What another site's request names, read as the front ends read it: its
// query and form fields (the listener decoded both into Params).
struct TNamedParameters {
  std::vector<std::string> Receivers;  // every receiver named, short or long
  std::vector<std::string> Tokens;     // every return token named
  std::vector<std::string> CADVims;
  bool SavesCADValues = false;  // SaveValues not blank
  bool ExportsCAD = false;      // ExportCAD not blank
  // A name of the framework beside the receiver, language and country: it
  // logs in or takes a session (xU, xP, xS, and the packed parameters that
  // may hold them), keeps start parameters, ends the session's time-out,
  // writes the answer to a file, or stops the server.
  bool Control = false;
};

bool IsControlName(std::string_view name) {
  if (xqel::IEquals(name, "ServerCmd")) return true;
  if (name.size() == 2 && (name[0] == 'x' || name[0] == 'X'))
    return !xqel::IEquals(name, "xR") && !xqel::IEquals(name, "xL") && !xqel::IEquals(name, "xC");
  if (name.size() >= 4 && xqel::IEquals(name.substr(0, 4), "xQEL"))
    return !xqel::IEquals(name, "xQEL_Receiver") && !xqel::IEquals(name, "xQEL_Language") &&
           !xqel::IEquals(name, "xQEL_Country");
  return false;
}

TNamedParameters NamedParameters(const THTTPRequestInfo& r) {
  TNamedParameters p;
  for (const std::string& field : r.Params) {
    const std::size_t eq = field.find('=');
    const std::string_view name = std::string_view(field).substr(0, eq);
    const std::string_view value = eq == std::string::npos ? std::string_view() : std::string_view(field).substr(eq + 1);
    if (xqel::IEquals(name, "xR") || xqel::IEquals(name, "xQEL_Receiver")) p.Receivers.push_back(xqel::Trim(value));
    else if (xqel::IEquals(name, xqel::kReturnTokenParameter)) p.Tokens.push_back(xqel::Trim(value));
    else if (xqel::IEquals(name, "CADVim")) p.CADVims.push_back(xqel::Trim(value));
    else if (xqel::IEquals(name, "SaveValues")) p.SavesCADValues = p.SavesCADValues || !xqel::Trim(value).empty();
    else if (xqel::IEquals(name, "ExportCAD")) p.ExportsCAD = p.ExportsCAD || !xqel::Trim(value).empty();
    else if (IsControlName(name)) p.Control = true;
  }
  return p;
}

// The one receiver every receiver name of the request names; empty when it
// names none or several.
std::string OneReceiver(const TNamedParameters& p) {
  if (p.Receivers.empty() || p.Receivers.front().empty()) return {};
  for (const auto& r : p.Receivers)
    if (!xqel::IEquals(r, p.Receivers.front())) return {};
  return p.Receivers.front();
}

// No body, or a form (what the guard has read); a multipart text or a
// document may name what the guard did not see.
bool HasReadableBody(const THTTPRequestInfo& r) {
  if (!r.PostStream || r.PostStream->empty()) return true;
  return xqel::IStartsWith(xqel::Trim(r.ContentType), "application/x-www-form-urlencoded");
}

std::string TrimmedOrigin(std::string_view origin) {
  std::string o = xqel::Trim(origin);
  while (!o.empty() && o.back() == '/') o.pop_back();
  return o;
}

// The origin the request came from: its Origin, else its Referer's.
std::string RequestOrigin(const THTTPRequestInfo& r) {
  for (const auto& origin : r.HeaderValues("Origin"))
    if (!origin.empty()) return TrimmedOrigin(origin);
  for (const auto& referer : r.HeaderValues("Referer"))
    if (!referer.empty()) return TrimmedOrigin(OriginOf(referer));
  return {};
}

// The CAD part library's order data (CADVim=CADOrderData) or its saved
// values (SaveValues) for QEL3DatCADV2, from one of the configured origins;
// no export, which writes files.
bool IsCADReturn(const THTTPRequestInfo& r, const TNamedParameters& p, const TxQELCrossSiteReturns& returns) {
  if (!xqel::IEquals(OneReceiver(p), "QEL3DatCADV2") || p.ExportsCAD) return false;
  bool orderData = !p.CADVims.empty();
  for (const auto& vim : p.CADVims) orderData = orderData && vim == "CADOrderData";
  if (!orderData && !p.SavesCADValues) return false;
  const std::string origin = RequestOrigin(r);
  if (origin.empty() || xqel::IEquals(origin, "null")) return false;
  for (const auto& configured : returns.CADOrigins)
    if (!TrimmedOrigin(configured).empty() && xqel::IEquals(TrimmedOrigin(configured), origin)) return true;
  return false;
}

// Splits "name[:port]" or "[v6 address][:port]"; without a port, 80.
bool SplitAuthority(std::string_view authority, std::string_view& host, int& port) {
  port = 80;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
  } else {
    std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) rest = authority.substr(colon);
  }
  if (host.empty()) return false;
  if (rest.empty()) return true;
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
  port = 0;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port <= 65535;
}

// 127.0.0.0/8 or ::1 (also IPv4-mapped), from a host name without brackets.
bool IsLoopbackName(std::string_view host) {
  char text[INET6_ADDRSTRLEN + 1];
  if (host.size() >= sizeof text) return false;
  std::memcpy(text, host.data(), host.size());
  text[host.size()] = 0;
  in_addr a4{};
  if (::inet_pton(AF_INET, text, &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (::inet_pton(AF_INET6, text, &a6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&a6) || (IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127);
  return false;
}

}  // namespace

bool xQELIsOwnHost(std::string_view host, int port, const std::vector<std::string>& ownNames) {
  if (host.empty()) return true;
  std::string_view name;
  int hostPort = 0;
  if (!SplitAuthority(host, name, hostPort) || hostPort != port) return false;
  if (xqel::IEquals(name, "localhost") || IsLoopbackName(name)) return true;
  for (const auto& own : ownNames)
    if (xqel::IEquals(name, own)) return true;
  return false;
}

bool xQELIsOwnOrigin(const std::string& origin, const TxQELOwnOrigin& own) {
  const std::string trimmed = xqel::Trim(origin);
  std::string_view o = trimmed;
  if (o.size() <= 7 || !xqel::IEquals(o.substr(0, 7), "http://")) return false;
  std::string_view authority = o.substr(7);
  if (authority.find_first_of("/@?#") != std::string_view::npos) return false;
  std::string_view host, ownHost;
  int port = 0, ownPort = own.Port;
  if (!SplitAuthority(authority, host, port)) return false;
  if (own.Host.empty()) ownHost = own.LocalAddress;
  else if (!SplitAuthority(own.Host, ownHost, ownPort)) return false;
  return port == ownPort && xqel::IEquals(host, ownHost);
}

bool xQELIsPageForLinks(std::string_view receiver) {
  // They show the catalogue: what they keep is the session's view (the last
  // search, the list's layout, the CAD page's seamless flag), never a value
  // of the user, a basket or a setting.
  static constexpr std::string_view kPages[] = {
      "QEL3WebMainV1",      "QEL3WebTreeV1",      "QEL3WebListViewV1",   "QEL3WebDetailViewV1",
      "QEL3WebSearchV1",    "QEL3WebDataSheetV1", "QEL3WebPhotoViewV1",  "QEL3WebProductNfoV1",
      "QEL3WebInfoV1",      "QEL3WebShowProfileTxtV1", "QEL3WebCadenasV2", "QEL3WebPortLoginV1"};
  for (std::string_view page : kPages)
    if (xqel::IEquals(receiver, page)) return true;
  return false;
}

std::string xQELCrossSiteRefusal(THTTPRequestInfo& request, const TxQELOwnOrigin& own,
                                 const TxQELCrossSiteReturns& returns, std::string* passedAs) {
  // A header may come more than once (or as a list): every value counts, and
  // one that names another site refuses.
  std::string reason;
  for (const auto& line : request.HeaderValues("Sec-Fetch-Site"))
    for (const auto& part : xqel::Split(line, ",")) {
      const std::string site = xqel::Trim(part);
      // "same-site" names another origin too: a page on another port of this machine.
      if (reason.empty() && (xqel::IEquals(site, "cross-site") || xqel::IEquals(site, "same-site")))
        reason = "Sec-Fetch-Site: " + site;
    }
  bool anyOrigin = false;
  if (reason.empty()) {
    for (const auto& origin : request.HeaderValues("Origin")) {
      if (origin.empty()) continue;
      anyOrigin = true;
      if (reason.empty() && !xQELIsOwnOrigin(origin, own)) reason = "Origin: " + origin;
    }
    if (!anyOrigin)
      for (const auto& referer : request.HeaderValues("Referer"))
        if (reason.empty() && !referer.empty() && !xQELIsOwnOrigin(OriginOf(referer), own))
          reason = "Referer: " + OriginOf(referer);
  } else {
    for (const auto& origin : request.HeaderValues("Origin")) anyOrigin = anyOrigin || !origin.empty();
  }
  if (reason.empty()) return {};
  auto pass = [&](const char* how) {
    if (passedAs) *passedAs = how;
    return std::string();
  };
  if (IsPlainStartNavigation(request, own)) return pass("a link to the start document");

  const TNamedParameters p = NamedParameters(request);
  if (p.Control || !HasReadableBody(request)) return reason;
  const std::string receiver = OneReceiver(p);
  const bool page = IsPageDocument(request.Document);
  // A designed return: its token was issued for this receiver and is good
  // once. A token for another receiver is not spent by a request that names
  // this one.
  const bool oneToken = !p.Tokens.empty() && std::all_of(p.Tokens.begin(), p.Tokens.end(),
                                                          [&](const std::string& t) { return t == p.Tokens.front(); });
  if (page && !receiver.empty() && oneToken) {
    if (auto back = xqel::TakeReturnToken(p.Tokens.front(), receiver)) {
      request.ReturnSessionID = back->SessionID;
      request.ReturnBoundTo = back->BoundTo;
      return pass("the return's one-time token");
    }
  }
  if (page && IsCADReturn(request, p, returns)) {
    // It brings no session cookie, and its answer must not replace the
    // user's: it runs in a session of its own.
    request.CrossSiteWithoutSession = true;
    return pass("the CAD part library's return from its configured origin");
  }
  // A link (a browser sends no Origin with one) to a file, or to a page that
  // changes nothing.
  if (IsTopLevelNavigation(request) && !anyOrigin) {
    if (IsFileDocument(request.Document) && p.Receivers.empty()) return pass("a link to a file");
    if (page && xQELIsPageForLinks(receiver)) return pass("a link to a page that changes nothing");
  }
  return reason;
}
