// What the request path needs from the main window: its callbacks (all safe
// to call from any thread), the trace level, and the hooks to the page,
// library and program runners. The main window fills one of these; tests use
// the standard one.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class TCOMNoCOMObject;  // the COM-less adapter object of an ASP page
class THTTPRequestInfo;
class THTTPResponseInfo;
class TxQELConnection;
class TxQELHTTPServerThread;
struct TxQELRequestHost;

struct TxQELRequestHost {
  // The EnableLogging setting, 0 to 3.
  int TraceLevel = 0;
  // True when the trace level is above 0 and the text contains one of the
  // logged documents (case-insensitive).
  std::function<bool(const std::string& text)> IsLoggedDocument;
  // A trace line when the trace level is above 0.
  std::function<void(const std::string& text)> Trace;
  // A trace line with the framework's flag (3: a failure).
  std::function<void(const std::string& text, int flag)> TraceIndented;
  // Sets handled and raises the exception again.
  std::function<void(std::exception_ptr e, bool& handled)> ReraiseHandled;
  // Turns a request-path exception into the error page or redirect; empty
  // means the standard MapException of the request handler.
  std::function<void(THTTPRequestInfo* request, THTTPResponseInfo* response, std::exception_ptr e)> MapException;
  // The COM-less adapter object for a ProgID (shared by all requests).
  std::function<TCOMNoCOMObject*(const std::string& progId)> GetCOMNoCOMObject;
  // Adds a loaded ISAPI library to the main window's list (under its lock).
  std::function<void(const std::string& path)> AddLoadedISAPILibrary;
  // The message table's text of a key in a language (empty: the server's);
  // empty, or a key without a text, gives the error page's English texts.
  std::function<std::string(const std::string& key, const std::string& language)> MessageText;
  // Whether the message tables have a file of a language ("EN").
  std::function<bool(const std::string& language)> HasLanguage;
  // The language of a session's pages, empty for an unknown session.
  std::function<std::string(const std::string& sessionId)> SessionLanguage;
  // The server's own language ("DE"), the one of its texts where no request
  // is known.
  std::string ServerLanguage;
  // The installation's default language ("ENGB"): a visitor with neither a
  // session nor an accepted language of ours gets its pages in it.
  std::string DefaultLanguage;
  // The path of the start document ("/xQEL/xQEL.asp"): pages of other sites
  // may link to it, and error pages lead back to it; empty: "/".
  std::string StartDocumentPath;
  // Names of the listener beside the loopback ones (its bind address, the
  // host of the start document): a listener request whose Host names none of
  // them is refused with 403.
  std::vector<std::string> OwnHostNames;
  // Addresses of fronts (a portal's proxy) that name the signed-on user in
  // their "Remote-User" header; it reaches the pages as HTTP_REMOTE_USER only
  // from a request whose REMOTE_ADDR is one of them.
  std::vector<std::string> TrustedFronts;
  // Origins of the CAD part library's pages ("https://cad.example.com"),
  // whose order data and saved values another site may send
  // (CrossSiteGuard.h): those of the catalog's CAD servers. Asked only for
  // such a return.
  std::function<std::vector<std::string>()> CADReturnOrigins;
  // The catalogue's languages, exactly as a session keeps one ("DE",
  // "ENGB"): the only ones a link of another site may switch a session to.
  std::function<std::vector<std::string>()> CatalogueLanguages;
  // Parameters of one request; more are refused with 413.
  std::size_t MaxParameters = 100000;
};

// What one page, library or program run gets from the request handler.
struct TxQELServeContext {
  TxQELHTTPServerThread& Handler;
  const TxQELRequestHost& Host;
  THTTPRequestInfo& Request;
  THTTPResponseInfo& Response;
  TxQELConnection* Connection;  // null on the message path
  bool HasConnection;
  const std::string& LocalAddress;
  const std::string& LocalDocument;
  bool IsDefaultDocument;
  const std::string& ExtraPath;  // behind a library's name in the URL
  const std::string& Query;
  int Port;
  int TraceLevel;
  bool& Handled;  // the flag ReraiseHandled sets
};

using TxQELServeProc = std::function<void(TxQELServeContext& context)>;

// The runners the handler dispatches to by extension. Each is set by its own
// module (ASP emulation, ISAPI runner, CGI runner); one that is not set answers
// its documents with the 500 error page.
struct TxQELRequestRunners {
  TxQELServeProc ServeASP;
  TxQELServeProc ServeISAPI;
  TxQELServeProc ServeCGI;
};

// The standard host: IsLoggedDocument over the given logged documents, Trace
// and TraceIndented through the framework's trace (only above level 0),
// ReraiseHandled, the standard MapException, and SessionLanguage through the
// kernel. GetCOMNoCOMObject and
// AddLoadedISAPILibrary stay empty.
TxQELRequestHost xQELStandardRequestHost(int traceLevel, std::vector<std::string> loggedDocuments);
