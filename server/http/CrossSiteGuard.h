// The front door's host and cross-site rules. A page whose name was rebound
// to this machine sends its own name as Host: such a request is refused
// before anything runs. A page of another site that the user has open may
// send requests to this server through the user's browser, and they would
// act in the desktop session: such a request is refused too; the own pages
// and clients that send none of the headers (the own browser, tools) pass.
// Of another site's requests only these pass: a link to the start document;
// a designed return that carries the one-time token its address was given
// (framework/ReturnTokens.h) to the receiver it was issued for, in the
// session it was issued in; the CAD part library's order data and saved
// values from one of the catalogue's CAD servers; and a link (a top-level GET) that opens a
// page that changes nothing, or a file.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/VirtualDirectories.h"

class THTTPRequestInfo;

// Who answers a request: no one (a missing file, 404), the file itself, or a
// runner by the file's extension.
enum class TxQELRunner { Nothing, File, ASP, ISAPI, CGI };

// What a request will run, found once by the request handler before anything
// is judged: the guard judges it and the handler dispatches it, so neither can
// read the request otherwise than the other.
struct TxQELWhatRuns {
  TxQELRunner Runner = TxQELRunner::Nothing;
  TxQELMappedPath Mapped;
  struct stat Plain {};  // the file's lstat where the folder check took one
  // The document is the plain spelling of the mapped file: no "\\", no empty,
  // "." or ".." step, nothing behind a library's name, a trailing "/" only
  // for a folder.
  bool Canonical = false;
  // The mapped file is the start document's: the catalog's request front end
  // runs it and reads the receiver from the request's parameters.
  bool RunsFrontEnd = false;
};

struct TxQELOwnOrigin {
  std::string LocalAddress;       // the address the request came to
  int Port = 80;                  // the port it came to
  // The request's Host ("127.0.0.1:27019"), which names the origin the
  // browser addressed; empty: LocalAddress and Port.
  std::string Host;
};

// True when a Host header value names this server: a loopback address
// (127.0.0.0/8, [::1]), "localhost" or one of ownNames, with the port the
// request came to (no port: 80). An empty Host (a tool's HTTP/1.0 request)
// names no other host and passes. No allocation.
bool xQELIsOwnHost(std::string_view host, int port, const std::vector<std::string>& ownNames);

// What a request of another site may do beyond the fixed rules.
struct TxQELCrossSiteReturns {
  // Origins ("https://cad.example.com") whose pages post the CAD part
  // library's order data and saved values to QEL3DatCADV2; asked only for
  // such a request.
  std::function<std::vector<std::string>()> CADOrigins;
  // The catalogue's languages ("DE", "ENGB": those of its texts, each as the
  // session keeps it); asked only for a link that names a language. Unset:
  // none counts.
  std::function<std::vector<std::string>()> CatalogueLanguages;
};

// Empty when the request may pass, else why it is refused (for the trace).
// A request of another site that passes says how in passedAs (for the
// trace); one that resumes a session by its token gets the session and what
// the token was bound to in Return (its token in ReturnToken), and the CAD
// part library's order data brings no session (CrossSiteWithoutSession),
// while its saved values pass only in the session the browser's cookie names.
// whatRuns is what the handler will run for the request. A request that
// passes from another site is marked CrossSite, unless its token resumed a
// session.
std::string xQELCrossSiteRefusal(THTTPRequestInfo& request, const TxQELOwnOrigin& own, const TxQELWhatRuns& whatRuns,
                                 const TxQELCrossSiteReturns& returns = {}, std::string* passedAs = nullptr);

// The receiver the catalog's request front end reads from the parameters
// ("name=value", decoded, in order): the first "xQEL_Receiver" unless blank,
// else the first "xR"; names compare exactly. Empty: the front end runs its
// default receiver.
std::string xQELFrontEndReceiver(const std::vector<std::string>& params);

// True when an origin ("http://127.0.0.1:27019") is exactly this server's as
// the request addressed it: plain HTTP, the Host's name and its port.
bool xQELIsOwnOrigin(const std::string& origin, const TxQELOwnOrigin& own);
