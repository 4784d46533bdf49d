// Connects the HTTP server component to the request path: every request line
// is rewritten by the URL rewrite engine, GET, POST and HEAD go to the request
// handler, the stop command (from a loopback peer only) answers its page and
// starts the orderly stop, and other methods are traced.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/http/RequestHost.h"
#include "server/http/VirtualDirectories.h"

class TxQELHTTPServer;
class TxQELMimeTable;
class TxQELUrlRewriteEngine;
class TxQELConnection;
class THTTPRequestInfo;
class THTTPResponseInfo;

// Everything the listener path reads from the main window. The main window
// replaces it only while the listener is closed.
struct TxQELListenerHost {
  std::string VersionText;                 // the server software is "xQELServer/" + it
  TxQELVirtualDirectories VirtualDirectories;
  TxQELRequestHost Callbacks;              // its TraceLevel is the EnableLogging setting
  TxQELRequestRunners Runners;             // the ASP emulation, ISAPI and CGI runners
  const TxQELMimeTable* MimeTable = nullptr;        // null: the process's table
  TxQELUrlRewriteEngine* RewriteEngine = nullptr;   // null: the process's engine
  // The orderly stop of the server. Called on the connection's thread: it must
  // only post the stop (the listener is closed from another thread).
  std::function<void()> StopServer;
};

// The component's events.
void HTTPServerPreProcessHeaders(const TxQELListenerHost& host, std::string& requestLine);
void HTTPServerCommandGet(const TxQELListenerHost& host, TxQELConnection& connection, THTTPRequestInfo& request,
                          THTTPResponseInfo& response);
void HTTPServerCommandOther(const TxQELListenerHost& host, const std::string& command, const std::string& data,
                            const std::string& version);

// Sets the component's server software name and events to the host's.
void ConnectHTTPServer(TxQELHTTPServer& server, std::shared_ptr<const TxQELListenerHost> host);
