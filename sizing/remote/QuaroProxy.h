// TQuaroProxy: the result cache of the remote calculation service in table
// K_CACHE, keyed by a GUID and by the MD5 of the calculation request. A
// request is answered from a fetched row, or queued as a pending row whose
// GUID goes in one UDP datagram to the worker, which performs the remote
// call and fills the row; the caller polls with the GUID. In standalone mode
// the proxy performs the remote call itself (how a worker serves a GUID).
#pragma once

#include <cstdint>
#include <string>

#include "framework/Data.h"
#include "sizing/remote/QuaroSoap.h"

class TxQELFile;

namespace xqel::sizing {

class TQuaroProxy {
 public:
  // Reads QuaroServerURL, QuaroProxyHost, QuaroProxyPort,
  // HTTPConnectTimeout, HTTPReadTimeout and QuaroCacheDays from the settings;
  // connectionString names the cache database ("xQELAlias=...").
  TQuaroProxy(const TxQELFile& settings, bool standalone, const std::string& connectionString);

  bool Standalone = false;
  std::string Input;   // the calculation request document
  std::string Output;  // the result document; empty when there is none yet
  std::string GUID;
  std::string Hash;

  // The cache protocol: before it either GUID or Input is set; after it
  // Output and GUID are.
  void doRequest();
  // One datagram with the GUID (38 bytes) to the worker; raises when it
  // cannot be sent.
  void callWorker();
  // A TCP connect to the worker within the connect time-out.
  bool IsWorkerReachable() const;
  // Standalone: ws_quaro with the input; false (logged, traced) on failure.
  bool CalcId();
  // MD5 of the input's UTF-8 bytes as 32 lower-case hex digits; "-" for none.
  std::string ComputeHash() const;

  const std::string& ServerURL() const { return serverUrl_; }

 private:
  void getSOAPService();

  TxQELDataConnection connection_;
  std::string connectionString_;
  std::string serverUrl_;
  std::string workerHost_;
  int workerPort_ = 0;
  TSoapTimeouts timeouts_;
  long long cacheDays_ = 0;
  bool soapReady_ = false;
};

// A new GUID in registry form: 38 characters, braces, upper-case hex.
std::string NewRegistryGuid();
// Whole days since 30 December 1899 of the program's clock (UTC).
std::int64_t QuaroDayNumber();
// The errors of the cache connection as a text, for the trace.
std::string GetAllADOErrors(const TxQELDataConnection* connection, const std::string& connectionString);
// Creates K_CACHE in the connection's database when it is missing.
void EnsureQuaroCacheTable(const TxQELDataConnection& connection);

}  // namespace xqel::sizing
