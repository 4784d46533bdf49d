// The HTTP client through which services call online services. It offers the
// server-side XML HTTP request interface (IServerXMLHTTPRequest2) so callers
// use it as they would that object: synchronous, one request at a time, the
// whole response held in memory. A caller makes one object per call:
//
//   auto xhr = CreateWinHttpXHR();
//   xhr->setTimeouts(connectMs, connectMs, readMs, readMs);
//   xhr->open("POST", url, OleVariant(false), {}, {});
//   xhr->setRequestHeader("Content-Type", "text/xml; charset=utf-8");
//   if (xhr->send(OleVariant(std::string(body))) != S_OK) ... xqel::com::GetErrorInfo ...
//   long status = 0; xhr->status(status); std::string text; xhr->responseText(text);
//
// A send with a connect and an answer time-out waits no longer than both
// together in all, connection, proxy authentication rounds and redirects
// included, nor beyond what is left of the page run's budget for outside
// waits; a peer resting after a time-out is tried by one call at a time only
// (support/OutsideWaits.h).
// A redirect is followed only to the same scheme, host and port, at most 10
// and never back to an address already asked. Credentials given to open
// answer one challenge of that host (Negotiate, NTLM, Digest or Basic, in
// this order of preference), so a body goes at most twice to an address;
// they never go to another host.
// Every operation returns a COM result code; a failure leaves its message in
// the thread's error information. Certificate checks stay on, except for the
// hosts that the settings file "WinHttpXHR" lists under
// IgnoreCertificateErrors/Host.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/MemoryStream.h"

namespace xqel::outside {
class TxQELPeerTurn;
}

namespace xqel::com {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);

// The thread's error information, published by an object that turned an
// error into a result code.
struct ErrorInfo {
  std::string Description;
  int HelpContext = 0;
};
void SetErrorInfo(ErrorInfo info);
// Takes the thread's error information (and clears it); false when there is none.
bool GetErrorInfo(ErrorInfo& info);

// The variant values the interface passes: empty (a missing argument), Null,
// a Boolean, an integer, a text, a byte array, or a stream owned by the object
// that handed it out.
struct OleNull {
  bool operator==(const OleNull&) const = default;
};
using OleVariant =
    std::variant<std::monostate, OleNull, bool, long long, std::string, std::vector<std::uint8_t>, TFastMemoryStream*>;

// Proxy settings of setProxy.
inline constexpr long SXH_PROXY_SET_DEFAULT = 0;
inline constexpr long SXH_PROXY_SET_DIRECT = 1;
inline constexpr long SXH_PROXY_SET_PROXY = 2;
// Option of setOption: server certificate errors to ignore, and its flags.
inline constexpr long SXH_OPTION_IGNORE_SERVER_SSL_CERT_ERROR_FLAGS = 2;
inline constexpr long SXH_SERVER_CERT_IGNORE_UNKNOWN_CA = 0x100;
inline constexpr long SXH_SERVER_CERT_IGNORE_WRONG_USAGE = 0x200;
inline constexpr long SXH_SERVER_CERT_IGNORE_CERT_CN_INVALID = 0x1000;
inline constexpr long SXH_SERVER_CERT_IGNORE_CERT_DATE_INVALID = 0x2000;

}  // namespace xqel::com

class IServerXMLHTTPRequest2 {
 public:
  using HRESULT = xqel::com::HRESULT;
  using OleVariant = xqel::com::OleVariant;
  virtual ~IServerXMLHTTPRequest2() = default;

  virtual HRESULT open(std::string_view method, std::string_view url, const OleVariant& async,
                       const OleVariant& user, const OleVariant& password) = 0;
  virtual HRESULT setRequestHeader(std::string_view header, std::string_view value) = 0;
  virtual HRESULT getResponseHeader(std::string_view header, std::string& value) = 0;
  virtual HRESULT getAllResponseHeaders(std::string& headers) = 0;
  virtual HRESULT send(const OleVariant& body) = 0;
  virtual HRESULT abort() = 0;
  virtual HRESULT status(long& status) = 0;
  virtual HRESULT statusText(std::string& text) = 0;
  virtual HRESULT responseXML(OleVariant& document) = 0;
  virtual HRESULT responseText(std::string& text) = 0;
  virtual HRESULT responseBody(OleVariant& body) = 0;
  virtual HRESULT responseStream(OleVariant& stream) = 0;
  virtual HRESULT readyState(long& state) = 0;
  virtual HRESULT onreadystatechange(void* handler) = 0;
  virtual HRESULT setTimeouts(long resolveTimeout, long connectTimeout, long sendTimeout, long receiveTimeout) = 0;
  virtual HRESULT waitForResponse(const OleVariant& timeoutInSeconds, bool& isSuccessful) = 0;
  virtual HRESULT getOption(long option, OleVariant& value) = 0;
  virtual HRESULT setOption(long option, const OleVariant& value) = 0;
  virtual HRESULT setProxy(long proxySetting, const OleVariant& proxyServer, const OleVariant& bypassList) = 0;
  virtual HRESULT setProxyCredentials(std::string_view user, std::string_view password) = 0;
};

class TWinHttpXHR final : public IServerXMLHTTPRequest2 {
 public:
  // Opens the session: no agent name, no proxy. Raises when it cannot.
  TWinHttpXHR();
  ~TWinHttpXHR() override;
  TWinHttpXHR(const TWinHttpXHR&) = delete;
  TWinHttpXHR& operator=(const TWinHttpXHR&) = delete;

  HRESULT open(std::string_view method, std::string_view url, const OleVariant& async, const OleVariant& user,
               const OleVariant& password) override;
  HRESULT setRequestHeader(std::string_view header, std::string_view value) override;
  HRESULT getResponseHeader(std::string_view header, std::string& value) override;
  HRESULT getAllResponseHeaders(std::string& headers) override;
  HRESULT send(const OleVariant& body) override;
  HRESULT abort() override;
  HRESULT status(long& status) override;
  HRESULT statusText(std::string& text) override;
  HRESULT responseXML(OleVariant& document) override;
  HRESULT responseText(std::string& text) override;
  HRESULT responseBody(OleVariant& body) override;
  HRESULT responseStream(OleVariant& stream) override;
  HRESULT readyState(long& state) override;
  HRESULT onreadystatechange(void* handler) override;
  HRESULT setTimeouts(long resolveTimeout, long connectTimeout, long sendTimeout, long receiveTimeout) override;
  HRESULT waitForResponse(const OleVariant& timeoutInSeconds, bool& isSuccessful) override;
  HRESULT getOption(long option, OleVariant& value) override;
  HRESULT setOption(long option, const OleVariant& value) override;
  HRESULT setProxy(long proxySetting, const OleVariant& proxyServer, const OleVariant& bypassList) override;
  HRESULT setProxyCredentials(std::string_view user, std::string_view password) override;

  // Where the last open pointed: host, port, path with query, HTTPS or not.
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  const std::string& Path() const { return path_; }
  bool Secure() const { return secure_; }
  // How many requests the last send put on a connection (authentication
  // rounds and redirects included).
  int Attempts() const { return attempts_; }
  // Whether the last send put a request on a connection, so that the server
  // may have it even when no answer came; false when none was made.
  bool RequestSent() const { return requestSent_; }
  // Whether the last send ended because the peer redirected too often (more
  // than 10 times, or back to an address already asked).
  bool TooManyRedirects() const { return tooManyRedirects_; }
  // Whether the last send ended because its time ran out (the peer was late,
  // not broken off).
  bool TimedOut() const { return timedOut_; }

 private:
  void DoOpen(std::string_view method, std::string_view url, const OleVariant& async, const OleVariant& user,
              const OleVariant& password);
  void DoSend(const OleVariant& body);
  // One transfer to path; serverAuth: the scheme answering the server's
  // challenge (0: none, the request goes without credentials).
  void Perform(const std::string* data, const std::string& method, const std::string& path, unsigned proxyScheme,
               unsigned long serverAuth, xqel::outside::TxQELPeerTurn& turn);
  // Whether a redirect's address, resolved against the path it answered,
  // has this request's scheme, host and port; its path and query when it has.
  bool SameOrigin(const std::string& from, const std::string& location, std::string& path) const;
  const std::string* FindResponseHeader(std::string_view name) const;
  bool CertificateChecksOff() const;

  void* session_ = nullptr;  // the libcurl handle: keeps connections between requests
  // open
  bool opened_ = false;
  std::string method_;
  std::string scheme_;
  std::string host_;
  int port_ = 0;
  std::string path_;
  bool secure_ = false;
  std::vector<std::pair<std::string, std::string>> requestHeaders_;
  std::string user_, password_;
  std::string proxyUser_, proxyPassword_;
  // session options; by default a send waits 10 s in all
  long resolveTimeout_ = 0, connectTimeout_ = 3000, sendTimeout_ = 7000, receiveTimeout_ = 7000;
  bool hasDeadline_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool requestSent_ = false;
  bool tooManyRedirects_ = false;
  bool timedOut_ = false;
  long proxyAccess_ = 1;  // 0 default proxy, 1 none, 3 named
  std::string proxyServer_, proxyBypass_;
  long securityFlags_ = 0;
  // response
  bool hasResponse_ = false;
  long status_ = 0;
  std::string statusText_;
  std::string rawHeaders_;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;
  std::unique_ptr<TFastMemoryStream> responseStream_;
  int attempts_ = 0;
};

// One request object per call.
std::shared_ptr<IServerXMLHTTPRequest2> CreateWinHttpXHR();

// The body of an XML answer as characters, read in the encoding the answer
// declares (xqel::AnswerXmlText: its mark, its Content-Type's charset, else its
// XML declaration's); parse it with xqel::xml::ParseDecoded. Empty without an
// answer.
std::string ResponseXmlText(IServerXMLHTTPRequest2& xhr);
