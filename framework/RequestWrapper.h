// The request and response wrapper of the request front ends (TJASPMTSObject)
// over the blocks of one ASP page run, and the cookie bridge to the page's
// HTTP request and response (TxQELCustomServerHelper).
//
// The request block holds the server variables (REQUEST_METHOD, HTTP_HOST ...),
// the parameters PRIVATE_PARAM1..n as "name=value", the POST body
// (PRIVATE_POSTDATA) and the handle of the page's cookie bridge
// (PRIVATE_SERVERHELPER). The answer goes into the response block
// (PRIVATE_CONTENTTYP, PRIVATE_STATUS, PRIVATE_ADDHEADERn, PRIVATE_USEBINARY,
// PRIVATE_CONTENTTEXT) and, for bytes, the raw response block.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/RequestScope.h"
#include "framework/SharedBlocks.h"

class TxQELApplicationConnection;
class TxQELServerObject;

// The page's cookies: names and values travel HTTP-encoded.
class TxQELCustomServerHelper {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~TxQELCustomServerHelper() = default;
  // found := the request has the cookie; valueList (when given) := its
  // decoded value, one entry per line.
  virtual void GetCookie(const std::string& name, std::vector<std::string>* valueList, bool& found) = 0;
  // Each entry that is a cookie of the request becomes entry + "=" + value.
  virtual void GetCookieList(std::vector<std::string>& names, bool& found) = 0;
  // One cookie whose value is the "name=value" lines joined by "&".
  virtual void SetCookie(const std::string& name, const std::vector<std::string>& valueList, const std::string& domain,
                         const std::string& path, std::optional<TimePoint> expires, bool secure) = 0;
  // One cookie per "name=value" line.
  virtual void SetCookieList(const std::vector<std::string>& list, const std::string& domain,
                             const std::string& path, std::optional<TimePoint> expires, bool secure) = 0;
  // The language the server's own pages speak to this request's user (its
  // session's, else its browser's); empty: the server's.
  virtual std::string PageLanguage() { return {}; }
};

class TJASPMTSObject {
 public:
  // A wrapper on the request block that the exchange key names.
  explicit TJASPMTSObject(std::string exchangeKey);
  ~TJASPMTSObject();
  TJASPMTSObject(const TJASPMTSObject&) = delete;
  TJASPMTSObject& operator=(const TJASPMTSObject&) = delete;

  // Reads the request block and splits its parameters into form or query
  // fields; false when there is none. It needs no front end, so the
  // in-process adapter connects before it enters the front end.
  bool JConnect();
  // Frees the response blocks (the page has read them by then).
  void JDisConnect();
  const std::string& ExchangeKey() const { return key_; }

  // ---- request ------------------------------------------------------------
  std::string ServerVariable(std::string_view name) const;
  // The same value in place, kept alive by the holder (a long query is not
  // copied); null when the request has no such variable.
  std::shared_ptr<const std::string> SharedServerVariable(std::string_view name) const;
  const TxQELAttributes& FormFields() const { return form_; }
  const TxQELAttributes& QueryFields() const { return query_; }
  // The first form field of that name (exact), or empty.
  std::string FormItem(std::string_view name) const;
  // A multipart/form-data request: its (filtered) text is split into form
  // fields, a file part giving its content under the part's name. Only the
  // first call splits.
  void JRequestPrepareMultipart();
  // The body of a POST.
  std::string JRequestRead() const;
  TxQELCustomServerHelper* ServerHelper() const;

  // ---- response -----------------------------------------------------------
  int Status() const { return status_; }
  void SetStatus(int status) { status_ = status; }
  const std::string& ContentType() const { return contentType_; }
  void SetContentType(std::string contentType) { contentType_ = std::move(contentType); }
  void AddHeader(std::string_view name, std::string_view value);
  void SetCacheControl(std::string_view value) { AddHeader("Cache-Control", value); }
  // "Content-Disposition" of a file answer: disposition ("attachment",
  // "inline") with the file's name (xQELContentDisposition).
  void AddContentDisposition(std::string_view disposition, std::string_view fileName);
  const std::vector<std::string>& Headers() const { return headers_; }  // "Name=Value"
  void Write(std::string_view text);
  void BinaryWrite(std::string_view mime, std::string bytes);
  // False when the file cannot be read.
  bool BinaryWriteFile(std::string_view mime, const std::string& path);
  void Redirect(std::string_view url);
  // Drops what was written so far (text, bytes, a redirect, a file's name)
  // for another answer; other headers and the cookies stay.
  void JResponseClear();
  // Status 503 with the busy page, finished at once.
  void JResponseServerBusy(std::string_view html);
  // Something was written (text, bytes or a redirect).
  bool JResponseIsWritten() const { return written_; }
  // False once the client of the request has gone (see RequestScope.h).
  bool JResponseIsClientConnected() const { return !xqel::RequestClientGone(); }
  bool JResponseContentTypeIsPDF() const;
  // Publishes the response block(s); only the first call does.
  void JResponseWritten(bool unused = true);
  bool IsFinished() const { return finished_; }
  const std::string& ContentText() const { return text_; }

  // Set by a service that must not send the no-caching headers.
  bool SuppressPragma = false;
  bool SuppressCacheControl = false;

 private:
  std::string key_;
  // The request block as the emulation published it, shared rather than copied.
  std::shared_ptr<const TxQELAttributes> request_;
  TxQELAttributes form_, query_;
  bool multipartPrepared_ = false;
  int status_ = 200;
  std::string contentType_;
  std::vector<std::string> headers_;
  std::string text_;
  std::optional<std::string> binary_;
  bool written_ = false;
  bool finished_ = false;
};

// The request's wrapper, reached from its server object while the request runs.
void xQELServerObject_SetWrapper(TxQELServerObject* serverObject, TJASPMTSObject* wrapper);
TJASPMTSObject* xQELServerObject_Wrapper(const TxQELServerObject* serverObject);

// A cookie of the request that the connection serves, through its server
// object's wrapper; false when there is none.
bool xQELGetCookieField(const TxQELApplicationConnection& connection, const std::string& name, std::string& value);

std::string xQELHTTPEncode(std::string_view s);
// The value of a "Content-Disposition" header naming a file: the name as a
// quoted string (its non-ASCII letters and control characters "_", quote
// and backslash escaped) for old clients, and whole as UTF-8 in filename*,
// so no name can add parameters of its own or leave the header.
std::string xQELContentDisposition(std::string_view disposition, std::string_view fileName);
// RFC 1123 date text ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string xQELHTTPDate(std::chrono::system_clock::time_point t);
// Reads that text back; nullopt when it is no such date.
std::optional<std::chrono::system_clock::time_point> xQELParseHTTPDate(std::string_view text);
