// The front door's host and cross-site rules. A page whose name was rebound
// to this machine sends its own name as Host: such a request is refused
// before anything runs. A page of another site that the user has open may
// send requests to this server through the user's browser, and they would
// act in the desktop session: such a request is refused too; the own pages,
// clients that send none of the headers (the own browser, tools) and links
// from elsewhere to the start document pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class THTTPRequestInfo;

struct TxQELOwnOrigin {
  std::string LocalAddress;       // the address the request came to
  int Port = 80;                  // the port it came to
  std::string StartDocumentPath;  // "/xQEL/xQEL.asp"; empty: "/"
  // The request's Host ("127.0.0.1:27019"), which names the origin the
  // browser addressed; empty: LocalAddress and Port.
  std::string Host;
};

// True when a Host header value names this server: a loopback address
// (127.0.0.0/8, [::1]), "localhost" or one of ownNames, with the port the
// request came to (no port: 80). An empty Host (a tool's HTTP/1.0 request)
// names no other host and passes. No allocation.
bool xQELIsOwnHost(std::string_view host, int port, const std::vector<std::string>& ownNames);

// Empty when the request may pass, else why it is refused (for the trace).
std::string xQELCrossSiteRefusal(const THTTPRequestInfo& request, const TxQELOwnOrigin& own);

// True when an origin ("http://127.0.0.1:27019") is exactly this server's as
// the request addressed it: plain HTTP, the Host's name and its port.
bool xQELIsOwnOrigin(const std::string& origin, const TxQELOwnOrigin& own);
