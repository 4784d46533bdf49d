// Programs (".exe" documents) of the installation run as CGI/1.1 programs on
// the request paths: started directly (never through a shell) with only the
// CGI variables as environment, the request's parameters on standard input,
// standard output and error collected, the CGI header split from the body.
#pragma once

#include <string>

#include "server/http/RequestHost.h"

class THTTPRequestInfo;
class THTTPResponseInfo;

class TidCGIRunner {
 public:
  std::string ServerSoftware;  // empty: SERVER_SOFTWARE is left out
  int TimeOutMs = 5000;
  std::string TimeOutPage = "<html><body><h1><center>xQELServer: CGI-Process was terminated.</body></html>";
  std::string ErrorPage = "<html><body><h1><center>xQELServer: Internal CGI Error</body></html>";
  bool PHPSupport = true;
  std::string PHPIniPath;
  std::string ServerAdmin = "webmaster@";

  // Runs the program and fills the response. Without a connection (the
  // message path) a program that answers a CGI header fails: the header
  // can only go out over a connection.
  void Execute(const std::string& program, int port, const std::string& extraPath, bool hasConnection,
               const std::string& documentRoot, THTTPResponseInfo& response, THTTPRequestInfo& request,
               const std::string& localAddress) const;

  // The child's environment, "NAME=value" entries in order.
  std::vector<std::string> Environment(const std::string& program, int port, const std::string& extraPath,
                                       bool hasConnection, const std::string& documentRoot,
                                       const THTTPRequestInfo& request, const std::string& localAddress) const;
};

// Fills the response from a program's output: the CGI header up to the first
// blank line (Content-Type, Status, Location, other fields), the body after it.
// Output without a header gives an empty HTML page.
void ReadCGIOutput(const std::string& output, bool hasConnection, THTTPResponseInfo& response);

// Ends what programs that ended left running (processes they started that
// left their output), also what left their process group or session: for
// the server's stop.
void xQELEndCGILeftovers();

// The runner of ".exe" documents: ServeCGI of the request handler.
void ServeCGI(TxQELServeContext& context);
void xQELInstallCGIRunner(TxQELRequestRunners& runners);

// The text up to and including the first ext (case-insensitive), else all of it.
std::string UpToExtension(const std::string& document, const std::string& ext);
// The host name of an address by a reverse lookup; the address when none.
std::string ReverseLookup(const std::string& address);
