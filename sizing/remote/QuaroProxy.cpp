/*
 * Serves calculation results out of table K_CACHE, where FETCHED_ = 'X' marks a finished row and
 * any other value a pending one. doRequest drives everything and first looks for the row of a
 * given GUID. In normal mode it then hashes Input, finds or queues a row inside a transaction, and
 * sends the datagram only after the commit. In standalone mode it takes Input from the pending
 * row, makes the SOAP call through CalcId and writes the answer back. The two modes meet only in
 * the table, so the column values are the contract between them.
 */
#include "sizing/remote/QuaroProxy.h"

#include <netdb.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "framework/Clock.h"
#include "framework/Digest.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "sizing/remote/QuaroFormat.h"
#include "support/OnlineCallTiming.h"

namespace xqel::sizing {

namespace {

constexpr char kCaller[] = "DVLRWQuaro";
// The worker lives next to the server; a probe waits no longer than this
// when the settings give no connect time-out.
constexpr int kDefaultProbeTimeoutMs = 3000;
// 32 hex digits, 4 hyphens and 2 braces.
constexpr std::size_t kGuidLength = 38;

// rfind from position 0 can only match at the start, so it serves as a prefix test:
// "xQELAlias=Main" gives "Main", and a text without the prefix is taken as the alias itself.
std::string AliasOf(const std::string& connectionString) {
  const std::string key = "xQELAlias=";
  return connectionString.rfind(key, 0) == 0 ? connectionString.substr(key.size()) : connectionString;
}

// An address of the worker; closes nothing, the caller frees the list.
addrinfo* Resolve(const std::string& host, int port, int socketType) {
  // Port 0 is what the constructor stores when the setting is missing, so an unset worker ends
  // here as one without an address.
  if (host.empty() || port <= 0 || port > 65535) return nullptr;
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses may come back; the callers try them in list order until one
  // works.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socketType;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return nullptr;
  return list;
}

bool ConnectWithin(const addrinfo* a, int timeoutMs) {
  // Non-blocking, so connect returns at once and the poll below bounds the wait; a blocking
  // connect would last as long as the system's own time-out.
  const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      // The socket also turns writable when the connect has failed, so only SO_ERROR tells the two
      // apart.
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

void TraceState(const TQuaroProxy& p) {
  xQELDS("Input: " + p.Input, 0);
  xQELDS("Output: " + p.Output, 0);
  xQELDS("GUID: " + p.GUID, 0);
  xQELDS("Hash: " + p.Hash, 0);
}

}  // namespace

std::string NewRegistryGuid() {
  unsigned char b[16];
  xqel::GetRandom().Fill(b, sizeof b);
  // The masks keep the random low bits and fix the high ones: 0xFF becomes 0x4F here and 0xBF
  // below, so the third group starts with 4 and the fourth with 8, 9, A or B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  char text[kGuidLength + 1];
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::int64_t QuaroDayNumber() {
  // Rounds down to whole days: noon on 2 January 1970 counts as 1 and gives 25570.
  const auto days = std::chrono::floor<std::chrono::days>(xqel::GetClock().Now().time_since_epoch()).count();
  return static_cast<std::int64_t>(days) + 25569;  // 1970-01-01 is day 25569
}

std::string GetAllADOErrors(const TxQELDataConnection* connection, const std::string& connectionString) {
  if (!connection) return "GetAllADOErrors: Empty connection! (" + connectionString + ")";
  sqlite3* db = connection->Handle();
  if (!db) return "GetAllADOErrors: Empty connection! (" + connectionString + ")";
  // SQLite keeps only the error of the latest call on a connection, so this must run before
  // another statement uses it.
  return "#" + std::to_string(sqlite3_extended_errcode(db)) + " SQLite\r\r" + sqlite3_errmsg(db) + "\r" +
         sqlite3_errstr(sqlite3_errcode(db)) + "\r";
}

// Runs the script once per database file and process. The lock is held while it runs, so a second
// thread waits until the table is there, and the file is noted only after success, so a failed
// attempt is made again on the next call.
void EnsureQuaroCacheTable(const TxQELDataConnection& connection) {
  static std::mutex mutex;
  static std::set<std::string> done;
  const std::string file = connection.DatabaseFile();
  std::lock_guard lock(mutex);
  if (done.count(file)) return;
  xqel::ExecuteScript(connection,
                      "CREATE TABLE IF NOT EXISTS K_CACHE (GUID_ TEXT, HASH_ TEXT, CACHE_ TEXT, FETCHED_ TEXT, "
                      "DATECREATED_ INTEGER, INPUT_ TEXT);"
                      "CREATE INDEX IF NOT EXISTS K_CACHE_GUID ON K_CACHE (GUID_);"
                      "CREATE INDEX IF NOT EXISTS K_CACHE_HASH ON K_CACHE (HASH_)");
  done.insert(file);
}

TQuaroProxy::TQuaroProxy(const TxQELFile& settings, bool standalone, const std::string& connectionString)
    : Standalone(standalone), connection_(AliasOf(connectionString)), connectionString_(connectionString) {
  // The settings are read once, so later changes do not reach this object. A 0 means not set: no
  // worker address for the port, the default for a time-out, and no expiry of rows for
  // QuaroCacheDays.
  serverUrl_ = settings.ReadSimple("QuaroServerURL");
  workerHost_ = xqel::Trim(settings.ReadSimple("QuaroProxyHost"));
  workerPort_ = static_cast<int>(settings.ReadSimpleInteger("QuaroProxyPort", 0));
  timeouts_.ConnectMs = static_cast<long>(settings.ReadSimpleInteger("HTTPConnectTimeout", 0));
  timeouts_.ReadMs = static_cast<long>(settings.ReadSimpleInteger("HTTPReadTimeout", 0));
  cacheDays_ = settings.ReadSimpleInteger("QuaroCacheDays", 0);
}

std::string TQuaroProxy::ComputeHash() const { return Input.empty() ? std::string("-") : xQELMD5Hex(Input); }

bool TQuaroProxy::IsWorkerReachable() const {
  addrinfo* list = Resolve(workerHost_, workerPort_, SOCK_STREAM);
  if (!list) return false;
  const int timeout = timeouts_.ConnectMs > 0 ? static_cast<int>(timeouts_.ConnectMs) : kDefaultProbeTimeoutMs;
  bool ok = false;
  // Each address gets the full time-out, so a host with two silent addresses can hold the caller
  // for 6 seconds at the default of 3000 ms.
  for (const addrinfo* a = list; a && !ok; a = a->ai_next) ok = ConnectWithin(a, timeout);
  ::freeaddrinfo(list);
  return ok;
}

// Success means only that the datagram was handed to the network, since UDP confirms no delivery.
// If it is lost the row stays pending, and doRequest sends again when the same input is requested
// without a known GUID.
void TQuaroProxy::callWorker() {
  try {
    addrinfo* list = Resolve(workerHost_, workerPort_, SOCK_DGRAM);
    if (!list) throw std::runtime_error("the worker " + workerHost_ + ":" + std::to_string(workerPort_) +
                                        " has no address");
    bool sent = false;
    std::string error = "no address could be used";
    for (const addrinfo* a = list; a && !sent; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) {
        error = std::strerror(errno);
        continue;
      }
      // The datagram is the bare GUID without a terminator; the worker has to read everything else
      // from the row.
      const ssize_t n = ::sendto(fd, GUID.data(), GUID.size(), 0, a->ai_addr, a->ai_addrlen);
      if (n == static_cast<ssize_t>(GUID.size()))
        sent = true;
      else
        error = n < 0 ? std::strerror(errno) : "the datagram was cut";
      ::close(fd);
    }
    ::freeaddrinfo(list);
    if (!sent) throw std::runtime_error(error);
  } catch (const std::exception& e) {
    xQELDS(std::string("Error in TQuaroProxy.callWorker(): ") + e.what(), 0);
    throw;
  }
}

void TQuaroProxy::getSOAPService() {
  // Only the presence of the address is checked, with no network traffic, and success is logged
  // once per object.
  if (soapReady_) return;
  const std::int64_t start = xqel::GetClock().TickMs();
  try {
    if (serverUrl_.empty()) throw std::runtime_error("No QuaroServerURL is set");
    soapReady_ = true;
    LogWebServiceOK(kCaller, "Quaro.getSOAPService", xqel::GetClock().TickMs() - start);
  } catch (const std::exception& e) {
    LogWebServiceError(kCaller, "Quaro.getSOAPService", xqel::GetClock().TickMs() - start, &e);
    throw;
  }
}

bool TQuaroProxy::CalcId() {
  const std::int64_t start = xqel::GetClock().TickMs();
  try {
    // Output is assigned only when the call returns, so a failure leaves its former value.
    Output = QuaroSoapCall(serverUrl_ + quaro::kCalculationPortPath, quaro::kCalculationPortNamespace, "ws_quaro",
                           {{"input_orvexcalctoolxml", Input}}, timeouts_);
    LogWebServiceOK(kCaller, "Quaro.ws_quaro_CalcId", xqel::GetClock().TickMs() - start);
    return true;
  } catch (const std::exception& e) {
    LogWebServiceError(kCaller, "Quaro.ws_quaro_CalcId", xqel::GetClock().TickMs() - start, &e);
    xQELDS(std::string("Error: ") + e.what() + " Quaro request: " + Input, 0);
    return false;
  }
}

// A GUID is tried first, and Input matters only when that leaves the request open. Most failures
// are traced and thrown on, while a failed remote call in standalone mode just returns without a
// result.
void TQuaroProxy::doRequest() {
  try {
    EnsureQuaroCacheTable(connection_);
    bool found = false;
    if (!GUID.empty()) {
      TxQELCustomDataSet row;
      try {
        xqel::Query(connection_,
                    Standalone ? "SELECT CACHE_, FETCHED_, INPUT_ FROM K_CACHE WHERE GUID_=:pGUID"
                               : "SELECT CACHE_, FETCHED_ FROM K_CACHE WHERE GUID_=:pGUID",
                    {GUID}, row);
      } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        throw;
      }
      found = !row.IsEmpty();
      // Drops an earlier result, so that a poll on a pending or unknown GUID comes back with an
      // empty Output.
      Output.clear();
      if (found) {
        row.First();
        // A finished row does not load Input. In standalone mode a GUID that is already answered
        // therefore ends at the empty-Input test below, without a second remote call, unless the
        // caller set Input too.
        if (row.FieldByName("FETCHED_").AsString() == "X")
          Output = row.FieldByName("CACHE_").AsString();
        else if (Standalone)
          Input = row.FieldByName("INPUT_").AsString();
      }
    }

    if (Standalone) {
      if (Input.empty()) return;
      getSOAPService();
      if (!CalcId()) {
        // Removing the pending row lets a later request with the same input queue a new one
        // instead of waiting on this one. A missing service address throws earlier, in
        // getSOAPService, and leaves the row in place.
        xqel::Execute(connection_, "DELETE FROM K_CACHE WHERE GUID_=:pGUID", {GUID});
        return;
      }
      // An empty answer is stored as "-", so a later read of the finished row gives "-" and not an
      // empty text.
      const std::string cache = Output.empty() ? std::string("-") : Output;
      if (found)
        xqel::Execute(connection_,
                      "UPDATE K_CACHE SET CACHE_=:pCache, FETCHED_='X', DATECREATED_=:pDate WHERE GUID_=:pGUID",
                      {cache, QuaroDayNumber(), GUID});
      else
        xqel::Execute(connection_,
                      "INSERT INTO K_CACHE (GUID_, HASH_, CACHE_, FETCHED_, DATECREATED_, INPUT_) "
                      "VALUES (:pGUID, :pHash, :pCache, 'X', :pDate, :pInput)",
                      {GUID, Hash, cache, QuaroDayNumber(), Input});
      return;
    }

    // A known GUID stops here whether its row is finished or pending, so polling never sends
    // another datagram. Only an Input with no GUID, or with one that has no row, goes on to the
    // hash.
    if (found || Input.empty()) return;
    Hash = ComputeHash();
    bool notify = false;
    {
      // Look-up and queuing are one step, so two equal requests at the same
      // time make one row, not two.
      TxQELTransaction transaction(connection_);
      // Runs before the look-up so that an expired row cannot answer. With 30 days kept on day
      // 45000, rows dated before 44970 go and one dated 44970 stays; pending rows age in the same
      // way.
      if (cacheDays_ > 0)
        xqel::Execute(connection_, "DELETE FROM K_CACHE WHERE DATECREATED_ < :p1", {QuaroDayNumber() - cacheDays_});
      TxQELCustomDataSet rows;
      try {
        xqel::Query(connection_, "SELECT GUID_, CACHE_, FETCHED_, INPUT_ FROM K_CACHE WHERE HASH_=:pHash", {Hash},
                    rows);
      } catch (const std::exception& e) {
        const std::string text =
            std::string("QuaroProxy.doRequest (Standalone: false): exception in addParameter on query HASH_ in DB: ") +
            e.what();
        TraceState(*this);
        xQELDS(text + "\r\n" + GetAllADOErrors(&connection_, connectionString_), 3);
        std::cout << text << std::endl;
        // Leaves before the commit and without a datagram, and the caller sees no exception.
        return;
      }
      // A collision does not fail the request; it only keeps the found row from being used, so a
      // new row is queued below.
      bool collision = false;
      if (rows.RecordCount() >= 2) {
        xQELDS("Hash collission! (Multiple hash values)", 3);
        collision = true;
      }
      rows.First();
      // A row of another request under the same hash is never this one's answer.
      const bool otherRequest = !rows.IsEmpty() && rows.FieldByName("INPUT_").AsString() != Input;
      if (otherRequest) {
        xQELDS("Hash collission! Same hash on different requests. DB: " + rows.FieldByName("INPUT_").AsString(), 3);
        collision = true;
      }
      const std::string firstGuid = rows.IsEmpty() ? std::string() : rows.FieldByName("GUID_").AsString();
      if (!rows.IsEmpty() && firstGuid.size() >= kGuidLength && !collision) {
        // Replaces even a GUID the caller brought along, so the caller must go on polling with the
        // value found here after the call.
        GUID = firstGuid;
        if (rows.FieldByName("FETCHED_").AsString() == "X")
          Output = rows.FieldByName("CACHE_").AsString();
        else
          notify = true;
      } else {
        // Beside another request's row the new row gets a key of its own, so a
        // poll never finds that row.
        if (GUID.empty()) GUID = firstGuid.empty() || otherRequest ? NewRegistryGuid() : firstGuid;
        // An empty FETCHED_ is what makes the row pending. A GUID given by the caller is kept as
        // its key, so the caller can poll with the one it already has.
        xqel::Execute(connection_,
                      "INSERT INTO K_CACHE (GUID_, HASH_, CACHE_, FETCHED_, DATECREATED_, INPUT_) "
                      "VALUES (:pGUID, :pHash, '', '', " + std::to_string(QuaroDayNumber()) + ", :pInput)",
                      {GUID, Hash, Input});
        notify = true;
      }
      transaction.Commit();
    }
    // Must come after the commit: the worker may look up the GUID at once on its own connection,
    // where an uncommitted row cannot be seen. If sending throws, the row stays queued, and the
    // next equal request finds it pending and notifies again.
    if (notify) callWorker();
  } catch (const std::exception& e) {
    TraceState(*this);
    xQELDS(std::string("Unhandeled Exception in QuaroProxy.doRequest (Standalone: ") + (Standalone ? "True" : "False") +
               "): " + e.what(),
           3);
    throw;
  }
}

}  // namespace xqel::sizing
