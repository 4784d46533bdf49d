// The request handler of both request paths: answers the stop command and
// the heart beat, maps the request path through the virtual directories,
// refuses files outside their folders, and dispatches by extension to the ASP
// emulation, the ISAPI and CGI runners or the file itself. Every failure
// becomes an error page (MapException, WriteErrorPage).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/CrossSiteGuard.h"
#include "server/http/HttpRecords.h"
#include "server/http/RequestExceptions.h"
#include "server/http/RequestHost.h"
#include "server/http/VirtualDirectories.h"

class TxQELMimeTable;

// Hands the reply block of a message-path request to the main window.
using TxQELReplyWriterProc = std::function<void(const std::string& replyBlockName, THTTPResponseInfo& response)>;

struct TxQELHandleRequestArgs {
  int TraceLevel = 0;
  const TxQELMimeTable* MimeTable = nullptr;  // null: the process's table
  THTTPRequestInfo* Request = nullptr;
  THTTPResponseInfo* Response = nullptr;
  TxQELConnection* Connection = nullptr;
  bool HasConnection = false;
  std::string LocalAddress;
  int Port = 0;
  const TxQELRequestRunners* Runners = nullptr;
  bool HasISAPIRunner = false;  // the listener path has one, the message path none
  bool HasCGIRunner = false;
  std::string ReplyBlockName;         // message path only
  TxQELReplyWriterProc ReplyWriter;   // message path only
  const TxQELRequestHost* Host = nullptr;
};

// The per-request handler object (no thread of its own): made for one request
// from the main window's version text and virtual-directory lists.
class TxQELHTTPServerThread {
 public:
  TxQELHTTPServerThread(const std::string& versionText, const std::vector<std::string>& names,
                        const std::vector<std::string>& localPaths, const std::vector<std::string>& defaultDocs)
      : version_(versionText), names_(names), localPaths_(localPaths), defaultDocs_(defaultDocs) {}

  // Serves one request; false only when it carried the stop command.
  bool HandleRequest(const TxQELHandleRequestArgs& args);

  TxQELMappedPath MapVirtualPath(std::string_view requestPath) const;
  // What the request will run: its document mapped to a local file inside
  // the local folders, and the runner the handler hands it to. Both the
  // cross-site guard and the dispatch read this one answer.
  TxQELWhatRuns WhatRuns(const THTTPRequestInfo& request, const TxQELRequestHost& host, bool hasISAPIRunner,
                         bool hasCGIRunner) const;
  bool IsAllowedPath(const std::string& localFile, struct stat* plain = nullptr) const;

  // Writes the header and every byte of the file (packed archives included)
  // over the connection; the number of bytes sent. Throws without connection.
  // known: a stat of file just taken, if any.
  std::uint64_t SendStaticFile(THTTPResponseInfo& response, TxQELConnection* connection, const std::string& file,
                               const TxQELMimeTable& mime, const struct stat* known = nullptr);

  const std::string& VersionText() const { return version_; }
  // "xQELServer/" + the version text.
  std::string ServerSoftware() const { return "xQELServer/" + version_; }

 private:
  const std::string& version_;
  const std::vector<std::string>& names_;
  const std::vector<std::string>& localPaths_;
  const std::vector<std::string>& defaultDocs_;
};

// The request-level failures in one place: 403 and 404 pages, a redirect,
// the COM and shared-memory pages (200) and 500 for anything else. An
// exception that is no std::exception is raised again unchanged.
void MapException(const TxQELRequestHost& host, THTTPRequestInfo* request, THTTPResponseInfo* response,
                  std::exception_ptr e);

// The error page: its status always goes out as 200 (the heading is the
// reason text of code when none is given). Only ".asp", ".htm", ".html" and
// ".exe" documents get an HTML body; heading and detail are HTML-escaped.
// The answer to a request that comes while the server stops: 503 with the
// reason in the page's language (a page, else the plain text).
void WriteServerStoppingPage(const TxQELRequestHost& host, THTTPRequestInfo* request, THTTPResponseInfo* response);
void WriteErrorPage(const TxQELRequestHost& host, THTTPRequestInfo* request, THTTPResponseInfo* response, int code,
                    const std::string& heading, const std::string& detail);
