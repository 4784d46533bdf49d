// The front door's cross-site rule: a page of another site that the user has
// open may send requests to this server through the user's browser, and they
// would act in the desktop session. Such a request is refused; the own pages,
// clients that send none of the headers (the own browser, tools) and links
// from elsewhere to the start document pass.
#pragma once

#include <string>

class THTTPRequestInfo;

struct TxQELOwnOrigin {
  std::string LocalAddress;       // the address the request came to
  int Port = 80;                  // the port it came to
  std::string StartDocumentPath;  // "/xQEL/xQEL.asp"; empty: "/"
};

// Empty when the request may pass, else why it is refused (for the trace).
std::string xQELCrossSiteRefusal(const THTTPRequestInfo& request, const TxQELOwnOrigin& own);

// True when an origin ("http://127.0.0.1:27019") names this server: plain
// HTTP, the port the request came to, and a loopback host or the address the
// request came to.
bool xQELIsOwnOrigin(const std::string& origin, const TxQELOwnOrigin& own);
