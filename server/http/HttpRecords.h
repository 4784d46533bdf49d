// The request and response records of one HTTP request, shared by both
// request paths (the listener fills them from the wire, the message path from
// a URL), and the connection a response can be written to directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ReturnTokens.h"

struct TxQELCookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  std::string Expires;  // HTTP date text; empty for a session cookie
  bool Secure = false;
  bool HttpOnly = false;
  std::string SameSite;  // "Lax", "Strict" or empty (not written)
  // The Set-Cookie value: name=value with its attributes.
  std::string HeaderText() const;
};

class THTTPRequestInfo {
 public:
  std::string Command;                 // the method
  std::string Document;                // the decoded path, without the query
  std::string QueryParams;             // the query as it came, without "?"
  std::string Target;                  // path and query as the client sent them, before rewriting
  std::string UnparsedParams;          // form body and query joined by "&"
  std::vector<std::string> Params;     // decoded "name=value" texts
  std::vector<std::string> RawHeaders; // "Name: value" lines as received
  std::string Host;
  std::string Version;                 // "HTTP/1.1"
  std::string RemoteIP;
  int RemotePort = 0;
  std::string RawHTTPCommand;          // the request line (after rewriting)
  std::string AuthUsername;
  std::string AuthPassword;
  std::optional<std::string> PostStream;
  std::string ContentType;
  std::string CacheControl;
  std::string UserAgent;
  std::vector<std::string> Cookies;    // "name=value"
  // Set by the cross-site guard for a return from another site: the one-time
  // token it took and the return it was issued for (the session it resumes,
  // what it was bound to), given back when the page did nothing and asked the
  // user to try again; and whether it brings no session of its own, so its
  // answer sets no session cookie.
  std::string ReturnToken;
  xqel::TReturnToken Return;
  bool CrossSiteWithoutSession = false;
  // Set when a request of another site was let through: a page answering it
  // issues no return token.
  bool CrossSite = false;
  // The language of the server's own pages for this request, once chosen
  // (xQELPageLanguage).
  std::optional<std::string> PageLanguage;

  // The value of the first header of that name (case-insensitive), or empty.
  std::string Header(std::string_view name) const;
  // The values of every header line of that name, in order.
  std::vector<std::string> HeaderValues(std::string_view name) const;
  // The session id of the request's cookie "xQELSessionID", as the pages read
  // it; "" without one.
  std::string SessionCookie() const;
  // Fills Params from UnparsedParams: split at "&", each part URL-decoded.
  void DecodeParams();
};

class THTTPResponseInfo {
 public:
  int ResponseNo() const { return responseNo_; }
  // Sets the status code and its standard reason text.
  void SetResponseNo(int code);
  std::string ResponseText;
  std::string ContentType;
  std::string ContentText;
  std::optional<std::string> ContentStream;  // raw bytes; sent instead of the text
  long long ContentLength = -1;              // -1: the length of what is sent
  std::vector<std::string> CustomHeaders;    // "Name: value"
  std::vector<std::string> RawHeaders;       // "Name: value" (a redirect's Location)
  std::vector<TxQELCookie> Cookies;
  // Set once the header went out over a connection (a file sent directly).
  bool HeaderHasBeenWritten = false;
  // The connection ends after this response, whatever the client asked.
  bool CloseConnection = false;

  // The value of the first raw or custom header of that name, or empty.
  std::string Header(std::string_view name) const;

 private:
  int responseNo_ = 200;
};

// Sent with every answer of both request paths: an address of the catalog,
// with whatever its query holds, is never sent to another site as Referer.
inline constexpr const char* kxQELReferrerPolicyHeader = "Referrer-Policy";
inline constexpr const char* kxQELReferrerPolicy = "same-origin";

// The standard reason text of a status code ("Not Found" for 404).
std::string HTTPStatusReasonText(int code);

// The number of parameters in a query or form text: its non-empty pieces
// between "&"; one pass, nothing copied.
std::size_t xQELCountParameters(std::string_view text);

// A client connection a response can be written to directly (the listener's);
// the message path has none.
class TxQELConnection {
 public:
  virtual ~TxQELConnection() = default;
  // Writes the status line and header fields of the response, with
  // Content-Length taken from response.ContentLength.
  virtual void WriteHeader(THTTPResponseInfo& response) = 0;
  virtual void WriteBytes(const char* data, std::size_t size) = 0;
  // Sends size bytes of the open file from its start (after the header
  // written before); false when this connection cannot, and the caller
  // writes the bytes itself.
  virtual bool SendFile(int /*file*/, std::uint64_t /*size*/) { return false; }
  virtual std::string LocalIP() const = 0;
  virtual int LocalPort() const = 0;
  virtual std::string PeerIP() const = 0;
  virtual int PeerPort() const = 0;
};
