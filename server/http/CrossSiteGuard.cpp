#include "server/http/CrossSiteGuard.h"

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

// A top-level navigation (a link or a typed address) to the start document or
// its folder, without any parameter, so it can act on nothing.
bool IsPlainStartNavigation(const THTTPRequestInfo& r, const TxQELOwnOrigin& own) {
  if (!xqel::IEquals(r.Command, "GET") && !xqel::IEquals(r.Command, "HEAD")) return false;
  if (!r.Params.empty() || !r.UnparsedParams.empty() || (r.PostStream && !r.PostStream->empty())) return false;
  std::string mode = r.Header("Sec-Fetch-Mode"), dest = r.Header("Sec-Fetch-Dest");
  if (!mode.empty() && !xqel::IEquals(mode, "navigate")) return false;
  if (!dest.empty() && !xqel::IEquals(dest, "document")) return false;
  const std::string start = own.StartDocumentPath.empty() ? std::string("/") : own.StartDocumentPath;
  const std::string folder = FolderOf(start);
  const std::string& doc = r.Document;
  return xqel::IEquals(doc, start) || xqel::IEquals(doc, folder) || doc == "/" ||
         (folder.size() > 1 && xqel::IEquals(doc, folder.substr(0, folder.size() - 1)));
}

}  // namespace

bool xQELIsOwnOrigin(const std::string& origin, const TxQELOwnOrigin& own) {
  std::string o = xqel::AsciiLower(xqel::Trim(origin));
  if (!xqel::IStartsWith(o, "http://")) return false;
  std::string authority = o.substr(7);
  if (authority.empty() || authority.find_first_of("/@?#") != std::string::npos) return false;
  std::string host = authority;
  int port = 80;
  std::size_t colon = authority.rfind(':');
  std::size_t bracket = authority.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    std::string digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::stoi(digits);
    host = authority.substr(0, colon);
  }
  if (port != own.Port) return false;
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host == "localhost" || xQELIsLoopbackAddress(host) || xqel::IEquals(host, own.LocalAddress);
}

std::string xQELCrossSiteRefusal(const THTTPRequestInfo& request, const TxQELOwnOrigin& own) {
  std::string reason;
  const std::string site = request.Header("Sec-Fetch-Site");
  // "same-site" names another origin too: a page on another port of this machine.
  if (xqel::IEquals(site, "cross-site") || xqel::IEquals(site, "same-site")) {
    reason = "Sec-Fetch-Site: " + site;
  } else if (std::string origin = request.Header("Origin"); !origin.empty()) {
    if (!xQELIsOwnOrigin(origin, own)) reason = "Origin: " + origin;
  } else if (std::string referer = request.Header("Referer"); !referer.empty()) {
    if (!xQELIsOwnOrigin(OriginOf(referer), own)) reason = "Referer: " + OriginOf(referer);
  }
  if (reason.empty() || IsPlainStartNavigation(request, own)) return {};
  return reason;
}
