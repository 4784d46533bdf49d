/*
 * Supplies the handlers that ConnectHTTPServer installs as the server component's events. For each
 * request the rewrite of its first line runs before the headers are parsed, then either the GET
 * handler or the one for other methods, on that connection's thread. All of them read one shared
 * const host, so connections can run them at the same time.
 */
#include "server/http/HTTPListenerPath.h"

#include "server/http/HTTPServer.h"
#include "server/http/MimeTable.h"
#include "server/http/RequestHandler.h"
#include "server/http/UrlRewrite.h"

namespace {

void TraceLine(const TxQELListenerHost& host, const std::string& text) {
  if (host.Callbacks.Trace) host.Callbacks.Trace(text);
}

}  // namespace

// Edits the line in place; one with fewer than two spaces is left as it came.
void HTTPServerPreProcessHeaders(const TxQELListenerHost& host, std::string& requestLine) {
  std::size_t first = requestLine.find(' ');
  if (first == std::string::npos) return;
  std::size_t second = requestLine.find(' ', first + 1);
  if (second == std::string::npos) return;
  std::string method = requestLine.substr(0, first);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 give "/a".
  std::string uri = requestLine.substr(first + 1, second - first - 1);
  std::string rest = requestLine.substr(second + 1);
  TxQELUrlRewriteEngine& engine = host.RewriteEngine ? *host.RewriteEngine : xQELUrlRewriteEngine();
  std::string rewritten;
  if (engine.RewriteURL(uri, rewritten)) uri = rewritten;
  requestLine = method + " " + uri + " " + rest;
}

void HTTPServerCommandGet(const TxQELListenerHost& host, TxQELConnection& connection, THTTPRequestInfo& request,
                          THTTPResponseInfo& response) {
  const auto& vd = host.VirtualDirectories;
  TxQELHTTPServerThread handler(host.VersionText, vd.Names, vd.ResolvedLocalPaths, vd.DefaultDocs);
  TxQELHandleRequestArgs args;
  args.TraceLevel = host.Callbacks.TraceLevel;
  args.MimeTable = host.MimeTable;
  args.Request = &request;
  args.Response = &response;
  args.Connection = &connection;
  args.HasConnection = true;
  args.LocalAddress = connection.LocalIP();
  args.Port = connection.LocalPort();
  args.Runners = &host.Runners;
  args.HasISAPIRunner = true;
  args.HasCGIRunner = true;
  args.Host = &host.Callbacks;
  // True means the request is finished; false is the stop command.
  if (handler.HandleRequest(args)) return;
  // The stop command is obeyed only from this machine, whatever address the
  // listener is bound to; from elsewhere it gets the empty answer.
  if (!xQELIsLoopbackAddress(connection.PeerIP())) {
    TraceLine(host, "Stop command from " + connection.PeerIP() + " ignored.");
    return;
  }
  // The page is prepared before the stop is requested, as the server may still have to send it
  // after this returns.
  WriteErrorPage(host.Callbacks, &request, &response, 200, "Server stopped", "");
  if (host.StopServer) host.StopServer();
}

// Only traces; the server itself then answers 405.
void HTTPServerCommandOther(const TxQELListenerHost& host, const std::string& command, const std::string& data,
                            const std::string& version) {
  TraceLine(host, "+++ HTTPServerCommandOther started");
  TraceLine(host, command);
  TraceLine(host, data);
  TraceLine(host, version);
  TraceLine(host, "--- HTTPServerCommandOther ended");
}

// Call before the server is opened, since Open copies these events. Each lambda holds its own
// shared_ptr, keeping the host alive for connection threads that outlast a close.
void ConnectHTTPServer(TxQELHTTPServer& server, std::shared_ptr<const TxQELListenerHost> host) {
  server.ServerSoftware = "xQELServer/" + host->VersionText;
  server.OnPreProcessHeaders = [host](std::string& line) { HTTPServerPreProcessHeaders(*host, line); };
  server.OnCommandGet = [host](TxQELConnection& c, THTTPRequestInfo& rq, THTTPResponseInfo& rs) {
    HTTPServerCommandGet(*host, c, rq, rs);
  };
  server.OnCommandOther = [host](TxQELConnection&, const std::string& cmd, const std::string& data,
                                 const std::string& version) { HTTPServerCommandOther(*host, cmd, data, version); };
}
