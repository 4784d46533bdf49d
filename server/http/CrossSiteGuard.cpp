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

// The browser's fetch headers, where it sends them, say it navigates a whole
// page: no frame, picture or script. Every line of a repeated header must say so.
bool FetchSaysNavigation(const THTTPRequestInfo& r) {
  for (const auto& mode : r.HeaderValues("Sec-Fetch-Mode"))
    if (!mode.empty() && !xqel::IEquals(mode, "navigate")) return false;
  for (const auto& dest : r.HeaderValues("Sec-Fetch-Dest"))
    if (!dest.empty() && !xqel::IEquals(dest, "document")) return false;
  return true;
}

bool IsTopLevelNavigation(const THTTPRequestInfo& r) {
  if (!xqel::IEquals(r.Command, "GET") && !xqel::IEquals(r.Command, "HEAD")) return false;
  if (r.PostStream && !r.PostStream->empty()) return false;
  return FetchSaysNavigation(r);
}

// A navigation without any parameter or body to the start document, its
// folder or "/", so it can act on nothing.
bool IsPlainStartNavigation(const THTTPRequestInfo& r, const TxQELWhatRuns& runs) {
  if (!r.Params.empty() || !r.UnparsedParams.empty() || !IsTopLevelNavigation(r)) return false;
  if (runs.Runner == TxQELRunner::Nothing) return r.Document == "/";
  return runs.RunsFrontEnd && runs.Canonical;
}

// A form post a user sent from another site's page (not a script's request).
bool IsNavigatingFormPost(const THTTPRequestInfo& r) {
  return xqel::IEquals(r.Command, "POST") && FetchSaysNavigation(r);
}

// What another site's request names, read as the catalog's request front end
// reads it: its query and form fields (the listener decoded both into Params,
// the list the front end gets), names compared exactly.
struct TNamedParameters {
  std::vector<std::string> Receivers;  // every receiver named, short or long
  std::vector<std::string> Tokens;     // every return token named
  std::vector<std::string> CADVims;
  std::vector<std::string> Languages;  // every xL, as sent
  std::vector<std::string> Countries;  // every xC, as sent
  bool SavesCADValues = false;  // SaveValues not blank
  bool ExportsCAD = false;      // ExportCAD not blank
  // A name of the framework beside the receiver, language and country: it
  // logs in or takes a session (xU, xP, xS, and the packed parameters that
  // may hold them), keeps start parameters, ends the session's time-out,
  // writes the answer to a file, stops the server or runs a control branch
  // of the front end. A reserved name in another letter case counts too:
  // the front end would not read it as the receiver it looks like.
  bool Control = false;
  // The names beside the reserved ones, in order.
  std::vector<std::string_view> Others;
};

bool IsControlName(std::string_view name) {
  if (xqel::IEquals(name, "ServerCmd")) return true;
  // xR, xL, xC and xQEL_Receiver are read before this.
  if (name.size() == 2 && (name[0] == 'x' || name[0] == 'X')) return true;
  if (name.size() >= 4 && xqel::IEquals(name.substr(0, 4), "xQEL")) return true;
  if (xqel::IStartsWith(name, "WM_xQEL")) return true;
  return false;
}

TNamedParameters NamedParameters(const THTTPRequestInfo& r) {
  TNamedParameters p;
  for (const std::string& field : r.Params) {
    const std::size_t eq = field.find('=');
    const std::string_view name = std::string_view(field).substr(0, eq);
    const std::string_view value = eq == std::string::npos ? std::string_view() : std::string_view(field).substr(eq + 1);
    if (name == "xR" || name == "xQEL_Receiver") p.Receivers.push_back(xqel::Trim(value));
    else if (name == "xL") p.Languages.emplace_back(value);
    else if (name == "xC") p.Countries.emplace_back(value);
    else if (IsControlName(name)) p.Control = true;
    else {
      if (xqel::IEquals(name, xqel::kReturnTokenParameter)) p.Tokens.push_back(xqel::Trim(value));
      else if (xqel::IEquals(name, "CADVim")) p.CADVims.push_back(xqel::Trim(value));
      else if (xqel::IEquals(name, "SaveValues")) p.SavesCADValues = p.SavesCADValues || !xqel::Trim(value).empty();
      else if (xqel::IEquals(name, "ExportCAD")) p.ExportsCAD = p.ExportsCAD || !xqel::Trim(value).empty();
      p.Others.push_back(name);
    }
  }
  return p;
}

// The receiver the front end reads when every receiver name of the request
// names it; empty when it names none or several.
std::string OneReceiver(const THTTPRequestInfo& r, const TNamedParameters& p) {
  const std::string receiver = xQELFrontEndReceiver(r.Params);
  if (receiver.empty()) return {};
  for (const auto& named : p.Receivers)
    if (!xqel::IEquals(named, receiver)) return {};
  return receiver;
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

// What the CAD part library sends back to QEL3DatCADV2 from one of the
// catalogue's CAD servers: its order data (CADVim=CADOrderData) or the user's
// saved values (SaveValues, no other mode); no export, which writes files.
enum class TCADReturn { None, OrderData, SavedValues };

bool IsBlankValue(const std::string& v) { return xqel::Trim(v).empty(); }

TCADReturn CADReturnOf(const THTTPRequestInfo& r, const TNamedParameters& p, const TxQELCrossSiteReturns& returns) {
  if (!xqel::IEquals(OneReceiver(r, p), "QEL3DatCADV2") || p.ExportsCAD) return TCADReturn::None;
  TCADReturn kind = TCADReturn::None;
  if (!p.CADVims.empty() && std::all_of(p.CADVims.begin(), p.CADVims.end(),
                                         [](const std::string& vim) { return vim == "CADOrderData"; }))
    kind = TCADReturn::OrderData;
  else if (p.SavesCADValues && std::all_of(p.CADVims.begin(), p.CADVims.end(), IsBlankValue))
    kind = TCADReturn::SavedValues;
  if (kind == TCADReturn::None) return kind;
  const std::string origin = RequestOrigin(r);
  if (origin.empty() || xqel::IEquals(origin, "null")) return TCADReturn::None;
  if (!returns.CADOrigins) return TCADReturn::None;
  for (const auto& server : returns.CADOrigins()) {
    const std::string trimmed = TrimmedOrigin(server);
    if (!trimmed.empty() && xqel::IEquals(trimmed, origin)) return kind;
  }
  return TCADReturn::None;
}

// A request that brings no session of its own: the browser's session cookie
// neither reaches what runs nor is set by its answer.
void WithoutSessionCookie(THTTPRequestInfo& r) {
  r.CrossSiteWithoutSession = true;
  r.Cookies.clear();
  std::erase_if(r.RawHeaders, [](const std::string& line) { return xqel::IStartsWith(line, "Cookie:"); });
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

namespace {

// What a link may give a page for each parameter it shows its subject by.
// A value outside its domain is dropped: the page shows what it would show
// without it, and no value another site plants reaches an address, a form or
// a script of the page as anything but what it stands for.
enum class TDomain {
  Node,          // a node id or the node's text reference code ("18", "N_010100")
  ExternalId,    // a node's external id
  PartNo,        // the catalogue's part numbers: one to eight digits, no leading zero
  IdentityCode,  // an ID code of a configured or variable part ("RZ-8-25-A", "ABC/1-25-P")
  SortFields,    // sort fields joined by ";"; the list reads which it knows
  SortWay,       // a word: "up" ascends, any other descends
  Digits,        // a number of a view, a flag
  Name,          // an option or the id of a box of the calling page
  Mark,          // a short marker ("X")
  Text,          // a search text: any text, which the page encodes wherever it writes it
};

bool InDomain(std::string_view v, TDomain domain) {
  auto all = [&v](auto ok) { return std::all_of(v.begin(), v.end(), ok); };
  auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  switch (domain) {
    case TDomain::Node:
      return !v.empty() && v.size() <= 64 && all([&](char c) { return alnum(c) || c == '_'; });
    case TDomain::ExternalId:
      return !v.empty() && v.size() <= 64 && all([&](char c) { return alnum(c) || c == '_' || c == '-' || c == '.'; });
    case TDomain::PartNo: return !v.empty() && v.size() <= 8 && v.front() != '0' && all(digit);
    case TDomain::IdentityCode:
      // Three segments of 254 characters at most; the marks type codes use.
      return v.size() <= 3 * 254 && all([&](char c) {
               return alnum(c) || (c != 0 && std::strchr(" -_./,:;+*()", c) != nullptr);
             });
    case TDomain::SortFields:
      return !v.empty() && v.size() <= 128 && all([](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ';'; });
    case TDomain::SortWay:
      return !v.empty() && v.size() <= 16 && all([](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    case TDomain::Digits: return !v.empty() && v.size() <= 9 && all(digit);
    case TDomain::Name:
      return !v.empty() && v.size() <= 64 && all([&](char c) { return alnum(c) || c == '_' || c == '-'; });
    case TDomain::Mark: return v.size() <= 8 && all(alnum);
    case TDomain::Text: return true;
  }
  return false;
}

// The pages a link may open and the parameters each takes beside the
// receiver, language and country: those it needs to show its subject, and
// nothing that writes a file, a log line or a setting.
struct TShown {
  std::string_view Name;
  TDomain Domain;
};
struct TPageForLinks {
  std::string_view Receiver;
  std::vector<TShown> Shows;
};

const std::vector<TPageForLinks>& PagesForLinks() {
  // They show the catalogue: what they keep is the session's view (the last
  // search, the list's layout), never a value of the user, a basket or a
  // setting.
  using D = TDomain;
  static const std::vector<TPageForLinks> pages = {
      {"QEL3WebMainV1", {{"NodeId", D::Node}, {"EXTID", D::ExternalId}, {"CurrentNode", D::Node}, {"PartNo", D::PartNo}}},
      {"QEL3WebTreeV1", {{"NodeId", D::Node}, {"CurrentNode", D::Node}}},
      {"QEL3WebListViewV1",
       {{"NodeId", D::Node}, {"CurrentNode", D::Node}, {"SortBy", D::SortFields}, {"SortDirection", D::SortWay},
        {"ViewSelection", D::Digits}}},
      {"QEL3WebDetailViewV1", {{"PartNo", D::PartNo}, {"IDCODE1", D::IdentityCode}, {"IDCODE2", D::IdentityCode}}},
      {"QEL3WebSearchV1", {{"QueryString", D::Text}}},
      {"QEL3WebDataSheetV1", {{"PartNo", D::PartNo}, {"IDCODE1", D::IdentityCode}, {"IDCODE2", D::IdentityCode}}},
      {"QEL3WebPhotoViewV1", {{"PartNo", D::PartNo}}},
      {"QEL3WebProductNfoV1", {{"PartNo", D::PartNo}, {"IDCODE1", D::IdentityCode}, {"IDCODE2", D::IdentityCode}}},
      {"QEL3WebInfoV1", {}},
      {"QEL3WebShowProfileTxtV1", {{"option", D::Name}}},
      {"QEL3WebCadenasV2", {{"PartNo", D::PartNo}, {"IDCODE1", D::IdentityCode}, {"IDCODE2", D::IdentityCode}}},
      {"QEL3WebPortLoginV1",
       {{"Id", D::Name}, {"ShowRegisterButton", D::Digits}, {"ReturningFromLogin", D::Mark}, {"LoginError", D::Mark}}},
  };
  return pages;
}

const TPageForLinks* PageForLinks(std::string_view receiver) {
  for (const auto& page : PagesForLinks())
    if (xqel::IEquals(receiver, page.Receiver)) return &page;
  return nullptr;
}

const TShown* Shown(const TPageForLinks& page, std::string_view name) {
  for (const auto& shown : page.Shows)
    if (shown.Name == name) return &shown;
  return nullptr;
}

// Every parameter beside the reserved ones is one the page shows.
bool TakesOnlyWhatItShows(const TPageForLinks& page, const TNamedParameters& p) {
  for (std::string_view name : p.Others)
    if (!Shown(page, name)) return false;
  return true;
}

// Drops from the request every parameter the page shows whose value lies
// outside its domain: from the text the runners read and from the decoded
// list alike.
void DropOutsideTheirDomains(THTTPRequestInfo& r, const TPageForLinks& page) {
  auto keep = [&page](const std::string& decoded) {
    const std::size_t eq = decoded.find('=');
    const std::string_view name = std::string_view(decoded).substr(0, eq);
    const TShown* shown = Shown(page, name);
    return !shown || InDomain(eq == std::string::npos ? std::string_view() : std::string_view(decoded).substr(eq + 1),
                              shown->Domain);
  };
  if (std::all_of(r.Params.begin(), r.Params.end(), keep)) return;
  auto filtered = [&keep](const std::string& text) {
    std::string out;
    for (const auto& piece : xqel::Split(text, "&")) {
      if (piece.empty() || !keep(xQELURLDecode(piece))) continue;
      if (!out.empty()) out += '&';
      out += piece;
    }
    return out;
  };
  r.UnparsedParams = filtered(r.UnparsedParams);
  r.QueryParams = filtered(r.QueryParams);
  r.DecodeParams();
}

// A language or country the request names is one the session may keep as
// the front end stores it, value for value (it keeps what was sent, blanks
// included): a language of the catalogue's, a country's two capital letters
// ("DE", "WW"). A blank one leaves the session's own and counts as none.
bool KeepsTheSessionsWay(const TNamedParameters& p, const TxQELCrossSiteReturns& returns) {
  auto blank = [](const std::string& v) { return xqel::Trim(v).empty(); };
  for (const auto& country : p.Countries)
    if (!blank(country) && (country.size() != 2 || !std::all_of(country.begin(), country.end(),
                                                                 [](char c) { return c >= 'A' && c <= 'Z'; })))
      return false;
  if (std::all_of(p.Languages.begin(), p.Languages.end(), blank)) return true;
  const std::vector<std::string> catalogue = returns.CatalogueLanguages ? returns.CatalogueLanguages()
                                                                       : std::vector<std::string>();
  for (const auto& language : p.Languages)
    if (!blank(language) && std::find(catalogue.begin(), catalogue.end(), language) == catalogue.end()) return false;
  return true;
}

}  // namespace

std::string xQELFrontEndReceiver(const std::vector<std::string>& params) {
  auto first = [&params](std::string_view wanted) -> std::string {
    for (const std::string& field : params) {
      const std::size_t eq = field.find('=');
      if (std::string_view(field).substr(0, eq) == wanted)
        return eq == std::string::npos ? std::string() : xqel::Trim(std::string_view(field).substr(eq + 1));
    }
    return {};
  };
  std::string receiver = first("xQEL_Receiver");
  return receiver.empty() ? first("xR") : receiver;
}

std::string xQELCrossSiteRefusal(THTTPRequestInfo& request, const TxQELOwnOrigin& own, const TxQELWhatRuns& runs,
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
  // A pass that resumes the user's own session by its token is not marked:
  // its page may issue that session a new token (the portal's log-in asked
  // again after a wrong password), which the per-session cap bounds.
  auto pass = [&](const char* how, bool crossSite = true) {
    if (passedAs) *passedAs = how;
    request.CrossSite = crossSite;
    return std::string();
  };
  const TNamedParameters p = NamedParameters(request);
  if (p.Control || !HasReadableBody(request)) return reason;
  if (!KeepsTheSessionsWay(p, returns)) return reason + "; a language or country the catalogue does not have";
  // What runs is judged, never the spelling of its address: another site gets
  // a file or a page only under its plain name.
  if (runs.Runner != TxQELRunner::Nothing && !runs.Canonical) return reason + "; not the plain name of its file";
  if (IsPlainStartNavigation(request, runs)) return pass("a link to the start document");

  const bool page = runs.Runner == TxQELRunner::ASP && runs.RunsFrontEnd;
  const std::string receiver = OneReceiver(request, p);
  // A designed return: its token was issued for this receiver and is good
  // once, taken only by a navigation of the browser (a link or a form), never
  // by a frame, a picture or a script. A token for another receiver is not
  // spent by a request that names this one.
  const bool oneToken = !p.Tokens.empty() && std::all_of(p.Tokens.begin(), p.Tokens.end(),
                                                          [&](const std::string& t) { return t == p.Tokens.front(); });
  if (page && !receiver.empty() && oneToken && (IsTopLevelNavigation(request) || IsNavigatingFormPost(request))) {
    if (auto back = xqel::TakeReturnToken(p.Tokens.front(), receiver)) {
      request.ReturnToken = p.Tokens.front();
      request.Return = *back;
      // The session comes from the token: the answer neither replaces nor
      // names the browser's session cookie.
      WithoutSessionCookie(request);
      return pass("the return's one-time token", false);
    }
  }
  if (page) {
    switch (CADReturnOf(request, p, returns)) {
      case TCADReturn::OrderData:
        // A log line of the order: it needs no session, and its answer must
        // not replace the user's, so it runs in a session of its own.
        WithoutSessionCookie(request);
        return pass("the CAD part library's order data from its configured origin");
      case TCADReturn::SavedValues:
        // The user's own choice, kept in the user's profile: only in the
        // session the browser names. Without one it would be kept in the
        // profile every visitor who is not logged in shares.
        if (request.SessionCookie().empty()) return reason + "; the CAD values without the user's session";
        return pass("the CAD part library's saved values from its configured origin, in the user's session");
      case TCADReturn::None: break;
    }
  }
  // A link (a browser sends no Origin with one) to a file, or to a page that
  // changes nothing.
  if (IsTopLevelNavigation(request) && !anyOrigin) {
    if ((runs.Runner == TxQELRunner::File || runs.Runner == TxQELRunner::Nothing) && p.Receivers.empty())
      return pass("a link to a file");
    if (page && p.Tokens.empty()) {
      const TPageForLinks* linked = PageForLinks(receiver);
      if (linked && TakesOnlyWhatItShows(*linked, p)) {
        DropOutsideTheirDomains(request, *linked);
        return pass("a link to a page that changes nothing");
      }
    }
  }
  return reason;
}
