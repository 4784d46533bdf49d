#include "server/http/CrossSiteGuard.h"

#include <arpa/inet.h>

#include <cstring>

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
  // Every line of a repeated header must say so.
  for (const auto& mode : r.HeaderValues("Sec-Fetch-Mode"))
    if (!mode.empty() && !xqel::IEquals(mode, "navigate")) return false;
  for (const auto& dest : r.HeaderValues("Sec-Fetch-Dest"))
    if (!dest.empty() && !xqel::IEquals(dest, "document")) return false;
  const std::string start = own.StartDocumentPath.empty() ? std::string("/") : own.StartDocumentPath;
  const std::string folder = FolderOf(start);
  const std::string& doc = r.Document;
  return xqel::IEquals(doc, start) || xqel::IEquals(doc, folder) || doc == "/" ||
         (folder.size() > 1 && xqel::IEquals(doc, folder.substr(0, folder.size() - 1)));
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

std::string xQELCrossSiteRefusal(const THTTPRequestInfo& request, const TxQELOwnOrigin& own) {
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
  if (reason.empty()) {
    const std::vector<std::string> origins = request.HeaderValues("Origin");
    bool anyOrigin = false;
    for (const auto& origin : origins) {
      if (origin.empty()) continue;
      anyOrigin = true;
      if (reason.empty() && !xQELIsOwnOrigin(origin, own)) reason = "Origin: " + origin;
    }
    if (!anyOrigin)
      for (const auto& referer : request.HeaderValues("Referer"))
        if (reason.empty() && !referer.empty() && !xQELIsOwnOrigin(OriginOf(referer), own))
          reason = "Referer: " + OriginOf(referer);
  }
  if (reason.empty() || IsPlainStartNavigation(request, own)) return {};
  return reason;
}
