/*
 * Answers a request for an extension library by running the library's own procedure and letting it
 * fill the response through callbacks. ServeISAPI supplies a path mapper and calls Execute, which
 * takes the library from the cache or loads it, fills a TECB and starts the procedure on a worker
 * thread while the request thread waits. The callbacks turn the connection handle back into that
 * TECB and change the response under callLock; the end of the call is signalled under doneLock. A
 * call that overruns its limit is marked abandoned, its block is kept until the process ends, and
 * the client gets a 500.
 */
#include "server/http/ISAPIRunner.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "framework/Folders.h"
#include "framework/RequestScope.h"
#include "framework/Text.h"
#include "server/http/CGIRunner.h"
#include "server/http/HttpRecords.h"
#include "server/http/ISAPIExtension.h"
#include "server/http/RequestHandler.h"

namespace {

constexpr std::uint32_t kMagic = 0x49534150;  // marks a live call

// Both separators count, so "web\a.dll" and "web/a.dll" give "a.dll"; a path that ends in one
// gives an empty string. The library cache is keyed by this name, without the folder.
std::string FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A value that goes into a header line or the status text must stay on one line: "a\r\nb" becomes
// "ab".
std::string Clean(std::string v) {
  std::erase_if(v, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return v;
}

// One call: the control block the extension sees, then the server's fields.
struct TECB {
  TxQELExtensionControlBlock ecb{};
  std::uint32_t magic = kMagic;
  // The extension's keep-alive wish (codes 1008 and 1016); none: the client's.
  std::optional<bool> keepAlive;
  const TidISAPIRunner* runner = nullptr;
  std::string documentRoot, admin, serverSoftware;
  TxQELUrlMapper mapUrl;
  // These three pointers are borrowed from Execute's caller and hold only while Execute runs;
  // callbacks must test abandoned before they follow them.
  TxQELConnection* connection = nullptr;
  THTTPRequestInfo* request = nullptr;
  THTTPResponseInfo* response = nullptr;
  // The control block points straight into these strings and into body, so none of them may change
  // once the block is filled.
  std::string method, query, pathInfo, pathTranslated, contentType;
  std::string body;
  std::size_t readPos = 0;  // next body byte for ReadClient
  // Guards done, returned, threw and result, which the worker, the callbacks and the waiting
  // request thread share.
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;
  // HttpExtensionProc runs on a thread of its own, so that one that blocks
  // is given up at the request's limit as a pending one is.
  bool returned = false, threw = false;
  std::uint32_t result = 0;
  // Held by every callback; a call given up (a pending extension that did not
  // finish in time) answers no callback any more.
  std::mutex callLock;
  bool abandoned = false;
};

// An extension (blocking or pending) is awaited no longer than a request may take.
constexpr auto kPendingLimit = std::chrono::seconds(30);

// A null handle, or a block whose magic does not match, gives null; the four callbacks answer that
// with 0.
TECB* Call(XQEL_HCONN conn) {
  auto* t = static_cast<TECB*>(conn);
  return t && t->magic == kMagic ? t : nullptr;
}

std::string ScriptName(const THTTPRequestInfo& r) { return UpToExtension(r.Document, ".DLL"); }

// Searches the table of computed values first and the raw request headers second. A table entry
// counts as found even when its value is empty, so the extension then gets an empty string and
// success; false means that neither place knows the name.
bool ServerVariable(const TECB& t, std::string_view name, std::string& value) {
  const THTTPRequestInfo& r = *t.request;
  struct Entry {
    const char* name;
    std::string (*get)(const TECB&);
  };
  // Built once and shared by concurrent calls, which works because the lambdas capture nothing and
  // take the call as their argument.
  static const Entry kTable[] = {
      {"AUTH_TYPE", [](const TECB&) { return std::string("Basic"); }},
      {"AUTH_NAME", [](const TECB& c) { return c.request->AuthUsername; }},
      {"AUTH_PASS", [](const TECB& c) { return c.request->AuthPassword; }},
      {"CONTENT_LENGTH", [](const TECB& c) { return c.request->Header("content-length"); }},
      {"CONTENT_TYPE", [](const TECB& c) { return c.request->Header("content-type"); }},
      {"GATEWAY_INTERFACE", [](const TECB&) { return std::string("ISAPI"); }},
      {"PATH_INFO", [](const TECB& c) { return c.pathInfo; }},
      {"PATH_TRANSLATED", [](const TECB& c) { return c.pathTranslated; }},
      {"QUERY_STRING", [](const TECB& c) { return c.request->UnparsedParams; }},
      {"REMOTE_ADDR", [](const TECB& c) { return c.request->RemoteIP; }},
      {"REMOTE_HOST", [](const TECB& c) { return ReverseLookup(c.request->RemoteIP); }},
      {"REMOTE_USER", [](const TECB& c) { return c.request->AuthUsername; }},
      {"REQUEST_METHOD", [](const TECB& c) { return c.request->Command; }},
      {"SCRIPT_NAME", [](const TECB& c) { return ScriptName(*c.request); }},
      {"SERVER_NAME", [](const TECB& c) { return c.request->Host; }},
      {"SERVER_PORT",
       [](const TECB& c) { return c.connection ? std::to_string(c.connection->LocalPort()) : std::string(); }},
      {"SERVER_PROTOCOL", [](const TECB& c) { return c.request->Version; }},
      {"SERVER_SOFTWARE", [](const TECB& c) { return c.serverSoftware; }},
      {"HTTP_COOKIE", [](const TECB& c) { return c.request->Header("cookie"); }},
      {"HTTP_USER_AGENT", [](const TECB& c) { return c.request->Header("User-Agent"); }},
      {"URL", [](const TECB& c) { return ScriptName(*c.request); }},
      {"DOCUMENT_ROOT", [](const TECB& c) { return c.documentRoot; }},
      {"SERVER_ADMIN", [](const TECB& c) { return c.admin; }},
      {"SERVER_ADDR", [](const TECB& c) { return c.request->RemoteIP; }},
      {"HTTP_ACCEPT_LANGUAGE", [](const TECB& c) { return c.request->Header("ACCEPT-LANGUAGE"); }},
      {"HTTP_ACCEPT_ENCODING", [](const TECB& c) { return c.request->Header("ACCEPT-ENCODING"); }},
      {"HTTP_CLIENT_IP", [](const TECB& c) { return c.request->RemoteIP; }},
      {"REDIRECT_STATUS", [](const TECB&) { return std::string("200"); }},
      {"HTTP_REDIRECT_STATUS", [](const TECB&) { return std::string("200"); }},
      {"REDIRECT_URL", [](const TECB& c) { return c.request->Document; }},
      {"HTTP_IDSESSION", [](const TECB&) { return std::string(); }},  // the listener keeps no sessions
  };
  for (const auto& e : kTable) {
    if (xqel::IEquals(name, e.name)) {
      value = e.get(t);
      return true;
    }
  }
  // HTTP_CACHE_CONTROL, HTTP_HOST ... and any other name: a request header,
  // without "HTTP_", then with "-" between its words.
  std::string header(name);
  if (xqel::IStartsWith(header, "HTTP_")) header = header.substr(5);
  // HTTP_CACHE_CONTROL is tried as CACHE_CONTROL over all lines, then as CACHE-CONTROL, which
  // finds "Cache-Control: no-cache" and yields "no-cache". Lines without a colon are passed over,
  // and the first match wins.
  for (const auto& h : {header, JStringReplaceW(header, "_", "-")}) {
    for (const auto& line : r.RawHeaders) {
      std::size_t colon = line.find(':');
      if (colon != std::string::npos && xqel::IEquals(xqel::Trim(std::string_view(line).substr(0, colon)), h)) {
        value = xqel::Trim(std::string_view(line).substr(colon + 1));
        return true;
      }
    }
  }
  return false;
}

// Copies value with its terminating zero when it fits; size becomes the
// length needed either way.
std::int32_t CopyOut(const std::string& value, void* buffer, std::uint32_t* size) {
  // Read before size is overwritten. "GET" needs 4 bytes: with room for 3, or with no buffer at
  // all, the call fails but leaves 4 in size, so the extension can come back with enough room.
  std::uint32_t room = *size;
  *size = static_cast<std::uint32_t>(value.size() + 1);
  if (!buffer || room < value.size() + 1) {
    errno = XQEL_ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

std::int32_t GetServerVariable(XQEL_HCONN conn, const char* name, void* buffer, std::uint32_t* size) {
  TECB* t = Call(conn);
  if (!t || !name || !size) return 0;
  // Held through the whole lookup and copy: Execute needs this lock to give the call up, so the
  // request cannot go away while its fields are read.
  std::lock_guard guard(t->callLock);
  if (t->abandoned) return 0;
  std::string value;
  if (!ServerVariable(*t, name, value)) {
    *size = 0;
    if (buffer) *static_cast<char*>(buffer) = 0;
    errno = EINVAL;
    return 0;
  }
  return CopyOut(value, buffer, size);
}

// Output is gathered in the response's ContentText in the order of the calls; nothing is sent from
// here. On success size keeps its value, on a refusal it becomes 0 to say that nothing was taken.
// A null buffer is accepted when size is 0, and the last parameter is ignored.
std::int32_t WriteClient(XQEL_HCONN conn, const void* buffer, std::uint32_t* size, std::uint32_t) {
  TECB* t = Call(conn);
  if (!t || !size || (!buffer && *size > 0)) {
    if (size) *size = 0;
    return 0;
  }
  std::lock_guard guard(t->callLock);
  if (t->abandoned) {
    *size = 0;
    return 0;
  }
  t->response->ContentText.append(static_cast<const char*>(buffer), *size);
  return 1;
}

// Continues after the bytes that came with the control block. With a body of 50,000 bytes and
// 49,152 preloaded, a request for 1,000 gets the remaining 848, and the next one succeeds with
// size 0, which marks the end.
std::int32_t ReadClient(XQEL_HCONN conn, void* buffer, std::uint32_t* size) {
  TECB* t = Call(conn);
  if (!t || !size) return 0;
  std::lock_guard guard(t->callLock);
  if (t->abandoned || !t->connection) return 0;
  // readPos never passes the body's size, since it starts at or below it and grows by n only; the
  // subtraction therefore cannot wrap.
  std::size_t n = std::min<std::size_t>(*size, t->body.size() - t->readPos);
  // Refused before readPos moves, so the bytes can still be read by a later call.
  if (n > 0 && !buffer) return 0;
  if (n > 0) std::memcpy(buffer, t->body.data() + t->readPos, n);
  t->readPos += n;
  *size = static_cast<std::uint32_t>(n);
  return 1;
}

// The first part is the cookie itself, later parts are its attributes, and unknown ones are
// ignored. Only the first "=" of a part divides it: "sid=a=b; Path=/; Secure" gives the name sid,
// the value "a=b", the path "/" and the Secure flag.
TxQELCookie ParseCookie(const std::string& text) {
  TxQELCookie c;
  bool first = true;
  for (auto part : xqel::Split(text, ";")) {
    part = xqel::Trim(part);
    std::size_t eq = part.find('=');
    std::string name = xqel::Trim(part.substr(0, eq)), value = eq == std::string::npos ? "" : part.substr(eq + 1);
    if (first) {
      c.Name = name;
      c.Value = value;
      first = false;
    } else if (xqel::IEquals(name, "path")) {
      c.Path = value;
    } else if (xqel::IEquals(name, "domain")) {
      c.Domain = value;
    } else if (xqel::IEquals(name, "expires")) {
      c.Expires = value;
    } else if (xqel::IEquals(name, "secure")) {
      c.Secure = true;
    } else if (xqel::IEquals(name, "httponly")) {
      c.HttpOnly = true;
    }
  }
  return c;
}

// Removes earlier lines of the same name before adding the new one, so the last value set is the
// one that counts. The colon belongs to the compared prefix, which keeps "X-A" from removing
// "X-AB".
void SetHeader(std::vector<std::string>& headers, const std::string& name, const std::string& value) {
  std::erase_if(headers, [&](const std::string& h) { return xqel::IStartsWith(h, name + ":"); });
  headers.push_back(name + ": " + Clean(value));
}

// Applies header text from the extension to the response, line by line. A line without a colon,
// such as "HTTP/1.1 200 OK", is skipped, so the status comes from the control block's code or from
// a Location line.
void HandleHeader(TECB& t, const std::string& text) {
  THTTPResponseInfo& r = *t.response;
  // A code of 0 leaves the response's number alone. This comes before the lines are read, so that
  // a Location among them can still turn the number into 302.
  if (t.ecb.dwHttpStatusCode != 0) r.SetResponseNo(static_cast<int>(t.ecb.dwHttpStatusCode));
  for (std::string line : xqel::Split(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = xqel::Trim(std::string_view(line).substr(0, colon));
    // A header's name in any letter case, with or without a blank after its
    // colon: every Set-Cookie line is a cookie of its own.
    if (xqel::IEquals(name, "Set-Cookie")) {
      r.Cookies.push_back(ParseCookie(xqel::TrimLeft(std::string_view(line).substr(colon + 1))));
      continue;
    }
    std::string value = Clean(xqel::Trim(std::string_view(line).substr(colon + 1)));
    // Drops a line such as "HTTP/1.1 200 OK: done", where the text before the colon cannot be a
    // header name.
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) continue;
    if (xqel::IEquals(name, "Content-type")) {
      // An empty value leaves the content type that the response already has.
      if (!value.empty()) r.ContentType = value;
    } else if (xqel::IEquals(name, "Location")) {
      SetHeader(r.RawHeaders, "Location", value);
      if (!value.empty()) r.SetResponseNo(302);
    } else {
      SetHeader(r.CustomHeaders, name, value);
    }
  }
}

// Addresses map below the web folder only, as the listener's static files.
std::string MapPath(const TECB& t, const char* url) {
  // A null address or a missing mapper gives an empty path, which both mapping requests below
  // answer with ENOENT and a size of 0.
  return url && t.mapUrl ? t.mapUrl(url) : std::string();
}

// What buffer, size and dataType hold depends on the request code, so each case casts them for
// itself. A code that is not listed returns 0. callLock stays held for the whole request, which
// keeps the response valid throughout.
std::int32_t ServerSupportFunction(XQEL_HCONN conn, std::uint32_t request, void* buffer, std::uint32_t* size,
                                   std::uint32_t* dataType) {
  TECB* t = Call(conn);
  if (!t) return 0;
  std::lock_guard guard(t->callLock);
  if (t->abandoned) return 0;
  THTTPResponseInfo& r = *t->response;
  switch (request) {
    // Both codes are answered with a 302 that sends the client to the address in buffer; the
    // target is not fetched here.
    case XQEL_HSE_REQ_SEND_URL_REDIRECT_RESP:
    case XQEL_HSE_REQ_SEND_URL: {
      if (!buffer) return 0;
      SetHeader(r.RawHeaders, "Location", static_cast<const char*>(buffer));
      r.SetResponseNo(302);
      return 1;
    }
    case XQEL_HSE_REQ_SEND_RESPONSE_HEADER: {
      // For this code dataType carries a pointer to the header text, not a number. The cut below
      // takes off the CR and LF of the closing empty line: "A: b\r\n\r\n" becomes "A: b\r\n". With
      // shorter or no text, HandleHeader still applies the status code.
      std::string text = dataType ? reinterpret_cast<const char*>(dataType) : "";
      if (text.size() >= 2) text.resize(text.size() - 2);
      else text.clear();
      HandleHeader(*t, text);
      return 1;
    }
    case XQEL_HSE_REQ_DONE_WITH_SESSION: {
      // Taken while callLock is held. Execute lets go of doneLock before it takes callLock;
      // nesting them the other way round could deadlock. done stays set, so an extension may
      // report its end even before its procedure has returned.
      std::lock_guard lock(t->doneLock);
      t->done = true;
      t->doneSignal.notify_all();
      return 0;
    }
    case XQEL_HSE_REQ_MAP_URL_TO_PATH: {
      if (!size) return 0;
      const std::string path = MapPath(*t, static_cast<const char*>(buffer));
      if (path.empty()) {
        *size = 0;
        errno = ENOENT;
        return 0;
      }
      return CopyOut(path, buffer, size);
    }
    case XQEL_HSE_APPEND_LOG_PARAMETER:
      return 1;
    case XQEL_HSE_REQ_TRANSMIT_FILE: {
      auto* info = static_cast<TxQELTransmitFileInfo*>(buffer);
      if (!info || info->hFile < 0) return 0;
      // 0 means up to the file's end. Reading starts at the descriptor's current position, and the
      // descriptor is left open. For 100,000 bytes full reads bring 65,536 and then 34,464.
      std::uint32_t left = info->BytesToWrite;
      char chunk[65536];
      for (;;) {
        std::size_t want = left ? std::min<std::size_t>(left, sizeof chunk) : sizeof chunk;
        ssize_t n = ::read(info->hFile, chunk, want);
        if (n <= 0) break;
        r.ContentText.append(chunk, static_cast<std::size_t>(n));
        if (left) {
          left -= static_cast<std::uint32_t>(n);
          // Must leave here, because a left of 0 would be taken for "no limit" in the next round.
          if (left == 0) break;
        }
      }
      return 1;
    }
    case XQEL_HSE_REQ_IS_KEEP_CONN:
      // The pointer itself is the flag: null asks for closing, anything else for keeping.
      t->keepAlive = buffer != nullptr;
      return 1;
    case XQEL_HSE_REQ_MAP_URL_TO_PATH_EX: {
      auto* info = reinterpret_cast<TxQELUrlMapExInfo*>(dataType);
      if (!info) return 0;
      std::string path = MapPath(*t, static_cast<const char*>(buffer));
      if (path.empty()) {
        info->lpszPath[0] = 0;
        if (size) *size = 0;
        errno = ENOENT;
        return 0;
      }
      // A path too long for the structure is cut and terminated, while size still reports its full
      // length, so the extension can notice. The terminating zero is not counted here:
      // "/web/a.txt" gives 10, where the plain mapping request gives 11.
      std::size_t n = std::min<std::size_t>(path.size(), sizeof info->lpszPath - 1);
      std::memcpy(info->lpszPath, path.data(), n);
      info->lpszPath[n] = 0;
      if (size) *size = static_cast<std::uint32_t>(path.size());
      return 1;
    }
    case XQEL_HSE_REQ_CLOSE_CONNECTION:
      t->keepAlive = false;
      r.CloseConnection = true;
      return 1;
    case XQEL_HSE_REQ_SEND_RESPONSE_HEADER_EX: {
      auto* info = static_cast<TxQELSendHeaderExInfo*>(buffer);
      if (!info) return 0;
      // The text needs no terminating zero: it ends at cchHeader characters or at an earlier zero.
      std::string header = info->pszHeader ? std::string(info->pszHeader, ::strnlen(info->pszHeader, info->cchHeader))
                                           : std::string();
      // An empty last line (the header's end) is dropped.
      while (header.ends_with("\r\n\r\n")) header.resize(header.size() - 2);
      t->keepAlive = info->fKeepConn != 0;
      HandleHeader(*t, header);
      // Replaces the status text only; the number still comes from HandleHeader.
      if (info->pszStatus)
        r.ResponseText = Clean(std::string(info->pszStatus, ::strnlen(info->pszStatus, info->cchStatus)));
      return 1;
    }
    case XQEL_HSE_REQ_SET_SESSION_CONTENT:
      return 1;  // the listener keeps no sessions
    default:
      return 0;
  }
}

// Blocks of calls given up stay alive, and reachable, for the extension's
// late callbacks until the process ends.
void KeepAbandoned(std::unique_ptr<TECB> block) {
  static std::mutex lock;
  // Held through a pointer that is never deleted. A plain static vector would be destroyed at
  // process exit and free blocks that detached threads may still be using.
  static auto* blocks = new std::vector<std::unique_ptr<TECB>>();
  std::lock_guard guard(lock);
  blocks->push_back(std::move(block));
}

}  // namespace

TidISAPIRunner::~TidISAPIRunner() {
  std::lock_guard lock(lock_);
  // Gives back the cache's one reference to each library. A library that an unfinished call has
  // pinned carries another and stays loaded.
  for (auto& [name, handle] : cache_) ::dlclose(handle);
  cache_.clear();
}

// Takes a bare name or a full path in any letter case: "/x/a.dll" and "A.DLL" both find the entry
// "A.DLL".
bool TidISAPIRunner::UnloadModule(const std::string& fileName) {
  std::lock_guard lock(lock_);
  auto it = cache_.find(xqel::AsciiUpper(FileNameOf(fileName)));
  if (it == cache_.end()) return false;
  ::dlclose(it->second);
  cache_.erase(it);
  return true;
}

std::size_t TidISAPIRunner::LoadedCount() const {
  std::lock_guard lock(lock_);
  return cache_.size();
}

// Runs one request through a library and returns when the response is ready or the call is given
// up. Failures are told through the response alone: 404 when the library does not load, 500 for a
// missing entry point, a refused version, an exception or an overrun. A null connection, request
// or response makes it do nothing.
void TidISAPIRunner::Execute(const std::string& libraryPath, TxQELConnection* connection, THTTPRequestInfo* request,
                             THTTPResponseInfo* response, const std::string& documentRoot,
                             const std::string& pathInfo, TxQELUrlMapper mapUrl) {
  if (!connection || !request || !response) return;
  void* library = nullptr;
  {
    // Covers the lookup and the load together. Otherwise two first requests could both open the
    // library, and the second reference would never be closed.
    std::lock_guard lock(lock_);
    std::string key = xqel::AsciiUpper(FileNameOf(libraryPath));
    auto it = cache_.find(key);
    if (it != cache_.end()) {
      library = it->second;
    } else {
      // RTLD_NOW makes missing symbols fail here rather than in the middle of a call; RTLD_LOCAL
      // keeps one extension's symbols from being used by libraries loaded later.
      library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!library) {
        response->SetResponseNo(404);
        response->ResponseText = "<H1>" + libraryPath + " not found</H1>";
        response->ContentText = response->ResponseText;
        return;
      }
      cache_.emplace(key, library);
    }
  }
  auto getVersion = reinterpret_cast<TxQELGetExtensionVersion>(::dlsym(library, "GetExtensionVersion"));
  auto proc = reinterpret_cast<TxQELHttpExtensionProc>(::dlsym(library, "HttpExtensionProc"));
  if (!getVersion || !proc) {
    response->SetResponseNo(500);
    response->ContentText = getVersion ? "Internal server error. HttpExtensionProc procedure not assigned"
                                       : "Internal server error. GetExtensionVersion procedure not assigned";
    return;
  }
  try {
    // Asked on every request, on this thread and before the time limit starts to run.
    TxQELExtensionVersion version{};
    if (!getVersion(&version)) {
      response->SetResponseNo(500);
      return;
    }
    // On the heap, because its address serves as the connection handle and it must outlive this
    // function when the call is given up.
    auto t = std::make_unique<TECB>();
    t->runner = this;
    t->documentRoot = documentRoot;
    t->admin = ServerAdmin;
    t->serverSoftware = ServerSoftware;
    t->connection = connection;
    t->request = request;
    t->response = response;
    t->method = request->Command;
    // The block carries the query for GET only; with other methods the extension can still ask for
    // QUERY_STRING.
    t->query = request->Command == "GET" ? request->UnparsedParams : std::string();
    t->pathInfo = pathInfo;
    t->mapUrl = std::move(mapUrl);
    // The request's document is the library's own file below the web folder.
    t->pathTranslated = xqel::ExpandFileName(libraryPath);
    t->contentType = request->ContentType;
    TxQELExtensionControlBlock& e = t->ecb;
    e.cbSize = sizeof(TxQELExtensionControlBlock);
    e.dwVersion = 2u << 16;
    e.ConnID = t.get();
    e.dwHttpStatusCode = 0;
    // The block starts zeroed and the last byte is not written, so the text is terminated.
    std::strncpy(e.lpszLogData, "DEFAULT LOG DATA", sizeof e.lpszLogData - 1);
    e.lpszMethod = t->method.data();
    e.lpszQueryString = t->query.data();
    e.lpszPathInfo = t->pathInfo.data();
    e.lpszPathTranslated = t->pathTranslated.data();
    e.lpszContentType = t->contentType.data();
    long long length = xqel::StrToIntDef(request->Header("Content-Length"), 0);
    // The Content-Length header only decides whether there is a body; the sizes given to the
    // extension come from the bytes actually held. The body is copied so that it survives the
    // request if the call is given up.
    if (request->Command == "POST" && length > 0 && request->PostStream) {
      t->body = *request->PostStream;
      e.cbTotalBytes = static_cast<std::uint32_t>(t->body.size());
      e.cbAvailable = static_cast<std::uint32_t>(std::min(t->body.size(), PreloadBytes));
      e.lpbData = reinterpret_cast<std::uint8_t*>(t->body.data());
      t->readPos = e.cbAvailable;
    }
    e.GetServerVariable = &GetServerVariable;
    e.WriteClient = &WriteClient;
    e.ReadClient = &ReadClient;
    e.ServerSupportFunction = &ServerSupportFunction;
    // Captures only the block's address and the procedure, nothing from Execute's stack, since
    // this thread may outlast Execute.
    std::thread worker([call = t.get(), proc] {
      std::uint32_t result = 0;
      bool threw = false;
      // An exception that left the thread's function would end the process, so it is noted and
      // Execute turns it into a 500.
      try {
        result = proc(&call->ecb);
      } catch (...) {
        threw = true;
      }
      // All results are set under one lock, so the waiting thread cannot see returned without the
      // values that belong to it.
      std::lock_guard lock(call->doneLock);
      call->result = result;
      call->threw = threw;
      call->returned = true;
      call->doneSignal.notify_all();
    });
    // Awaited until it returned (and, pending, said it is done), the
    // request's deadline or its client's leaving.
    const auto until = std::chrono::steady_clock::now() + kPendingLimit;
    bool finished = false, returned = false, threw = false, pending = false;
    {
      std::unique_lock lock(t->doneLock);
      for (;;) {
        returned = t->returned;
        pending = returned && t->result == XQEL_HSE_STATUS_PENDING;
        threw = t->threw;
        // A plain return ends the call at once. A pending result also needs the extension's done
        // message, whichever of the two comes first.
        finished = returned && (!pending || t->done);
        if (finished || xqel::RequestAbandoned() || std::chrono::steady_clock::now() >= until) break;
        // Woken at least every 100 ms, because a client's leaving does not signal doneSignal and
        // has to be polled.
        t->doneSignal.wait_for(lock, std::chrono::milliseconds(100));
      }
    }
    if (returned) {
      // The worker has at most its last steps left, so this is brief. It must come before the
      // block is freed, as the worker may still be releasing doneLock inside it.
      worker.join();
    } else {
      // The block it uses stays alive (below), and so does its library: an
      // unload must not pull the code from under the running call.
      ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
      // The reference taken above is not given back, so the library stays loaded even after the
      // cache closes its own. Detaching is required: destroying a joinable thread would end the
      // process.
      worker.detach();
    }
    if (threw) {
      response->SetResponseNo(500);
      t->magic = 0;
      return;
    }
    // Covers both a procedure that is still running and one that returned pending and has not
    // reported its end.
    if (!finished) {
      {
        // Waits for a callback in progress to leave. From then on callbacks turn back at the
        // abandoned test, so the response can be reset below.
        std::lock_guard guard(t->callLock);
        t->abandoned = true;
      }
      // The extension may still call with this block, or still read the
      // body it was given: both stay, the block answering nothing; the
      // request and response it named are not touched again.
      KeepAbandoned(std::move(t));
      *response = THTTPResponseInfo();
      // The reset has dropped what the extension wrote so far, so the client gets a plain 500 and
      // not half a page.
      response->SetResponseNo(500);
      response->CloseConnection = true;
      return;
    }
    // A pending extension's own thread may still be leaving its last callback.
    if (pending) std::this_thread::sleep_for(std::chrono::milliseconds(75));
    // Declared after t and therefore released before the block, which contains this mutex, is
    // destroyed.
    std::lock_guard guard(t->callLock);
    // Only an explicit wish to close has an effect; a wish to keep the connection, or none, leaves
    // the response as it is.
    if (t->keepAlive.has_value() && !*t->keepAlive) response->CloseConnection = true;
    t->magic = 0;
  } catch (...) {
    // Reached when asking for the version or the set-up throws, for instance when no thread can be
    // started.
    response->SetResponseNo(500);
  }
}

TidISAPIRunner& xQELISAPIRunner() {
  static TidISAPIRunner runner;
  return runner;
}

void ServeISAPI(TxQELServeContext& context) {
  TidISAPIRunner& runner = xQELISAPIRunner();
  if (context.Host.AddLoadedISAPILibrary) context.Host.AddLoadedISAPILibrary(context.LocalDocument);
  static std::once_flag named;
  // Set once before the first Execute from here, because Execute reads this string without a lock
  // while other requests run.
  std::call_once(named, [&] { runner.ServerSoftware = context.Handler.ServerSoftware(); });
  // Addresses map as the listener maps its static files: through the
  // virtual directories, to files that stay inside their folders.
  TxQELHTTPServerThread& handler = context.Handler;
  // Holds the handler by reference, although an abandoned block keeps this function beyond the
  // request; callbacks of such a block return before they would call it.
  auto mapUrl = [&handler](const std::string& url) -> std::string {
    std::string path = xQELURLDecodePath(url);
    // Only the path is mapped: "/docs/a.txt?x=1" is looked up as "/docs/a.txt".
    if (std::size_t q = path.find('?'); q != std::string::npos) path.resize(q);
    const TxQELMappedPath mapped = handler.MapVirtualPath(path);
    if (mapped.LocalFile.empty() || !handler.IsAllowedPath(mapped.LocalFile)) return {};
    return mapped.LocalFile;
  };
  runner.Execute(context.LocalDocument, context.Connection, &context.Request, &context.Response,
                 xQELGetApplicationsWWW_DataDir(), "/" + context.ExtraPath, mapUrl);
  // Comes after Execute, so it replaces the content type the extension set, and it applies to
  // error answers as well.
  if (xqel::IContains(context.LocalDocument, "SOAP")) context.Response.ContentType = "text/xml";
}

void xQELInstallISAPIRunner(TxQELRequestRunners& runners) { runners.ServeISAPI = &ServeISAPI; }
