// Runs the ISAPI extension libraries (".dll" documents, shared objects here)
// of the installation on the HTTP listener path: each library is loaded once
// and kept, asked for its version, and given an extension control block whose
// callbacks serve the current request and response.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "server/http/RequestHost.h"

class THTTPRequestInfo;
class THTTPResponseInfo;
class TxQELConnection;

// The file an address names below the web folder, as the listener maps its
// static files; empty when the address names nothing there or leads out.
using TxQELUrlMapper = std::function<std::string(const std::string& url)>;

class TidISAPIRunner {
 public:
  TidISAPIRunner() = default;
  ~TidISAPIRunner();
  TidISAPIRunner(const TidISAPIRunner&) = delete;
  TidISAPIRunner& operator=(const TidISAPIRunner&) = delete;

  std::string ServerSoftware;
  std::string ServerAdmin = "webmaster@";
  // Bytes of a posted body handed over with the control block; an extension
  // reads the rest with ReadClient.
  std::size_t PreloadBytes = 48 * 1024;

  // Without a mapper, addresses map to nothing.
  void Execute(const std::string& libraryPath, TxQELConnection* connection, THTTPRequestInfo* request,
               THTTPResponseInfo* response, const std::string& documentRoot, const std::string& pathInfo,
               TxQELUrlMapper mapUrl = {});
  // Frees a cached library by file name (without calling its
  // TerminateExtension); false when it is not cached.
  bool UnloadModule(const std::string& fileName);
  std::size_t LoadedCount() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, void*> cache_;  // upper-case file name -> library
};

// The process's runner (the main window's component).
TidISAPIRunner& xQELISAPIRunner();
// The runner of ".dll" documents: ServeISAPI of the request handler.
void ServeISAPI(TxQELServeContext& context);
void xQELInstallISAPIRunner(TxQELRequestRunners& runners);
