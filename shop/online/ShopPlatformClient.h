// What the pages that talk to the online shop platform share: the server
// entries and language codes of their settings files, the request's cookies,
// and one HTTP POST of a message.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

class TxQELFile;
class TxQELService;
class TxQELApplicationConnection;

namespace xqel::shop::online {

// The cookies the platform and the portal keep in the browser.
inline constexpr const char* kContextCookie = "vlqcontextid";
inline constexpr const char* kTicketCookie = "MYSAPSSO2";

struct TBasketServer {
  std::string ServerURL, Username, Password;
};

// The entry QEL3BasketServersV2[PortalSystemType]/QEL3BasketServer[Name] named
// by the keys "PortalSystemType" and "QEL3BasketServerType"; the last match
// counts, empty values when none matches.
TBasketServer BasketServerV2(const TxQELFile& settings);
// "ServerURL" of QEL3BasketServers/QEL3BasketServer[Name] named by
// "QEL3BasketServerType" (no portal system type); last match, else empty.
std::string BasketServerURL(const TxQELFile& settings);
// "RequestValue" of QEL3PriceServers/QEL3PriceServer[Name] named by
// "QEL3PriceServerType"; last match, else empty.
std::string PriceServerRequestValue(const TxQELFile& settings);
// The platform's language code for a catalog language: attribute "SAP" of
// the first QEL3Languages/QEL3Language whose "QEL" equals it ("D" when the
// entry has none); nothing when no entry names the language.
std::optional<std::string> PlatformLanguage(const TxQELFile& settings, const std::string& language);

// The first value of a cookie of the request; found tells whether the
// request had the cookie at all.
std::string RequestCookie(const TxQELApplicationConnection& connection, const char* name, bool* found = nullptr);

// The cookie domain of a host: the part after its first ".", the whole host
// when it has none. The port is no part of a domain, and an address given as
// numbers is used whole, since a browser refuses any part of it.
std::string CookieDomainOf(const std::string& httpHost);
// Sets the answer's cookie name=value for that domain and path "/", for the
// browser's session, not secure. False when the request has no answer to
// carry it, or the value holds a ";".
bool SetSessionCookie(TxQELService& service, const char* name, const std::string& value, const std::string& domain);

// The platform context of the browser (cookie "vlqcontextid") belongs to the
// portal user and the catalogue user it was assigned to; the session keeps for
// whom. A context found in the browser counts only for them: after a log-out
// or a change of user (or in a session that kept no owner) it is not sent for
// anyone and is dropped from the browser. found tells whether the browser
// sent a context that counts.
std::string OwnContextId(TxQELService& service, const TxQELApplicationConnection& c, const std::string& portalUserId,
                         bool* found = nullptr);
// Keeps a context the platform assigned for the portal user and the session's
// user: its owner in the session, then the cookie. False when either could not
// be kept (the context is then not handed to the browser).
bool KeepContextId(TxQELService& service, const std::string& portalUserId, const std::string& contextId);

// The class name of an error without its namespaces ("runtime_error").
std::string ErrorClassName(const std::exception& e);

// A status other than 200, raised as the error "HTTP response code <status>".
class EHTTPStatus : public std::runtime_error {
 public:
  explicit EHTTPStatus(long status)
      : std::runtime_error("HTTP response code " + std::to_string(status)), status_(status) {}
  long Status() const { return status_; }

 private:
  long status_;
};

// A message that never reached the platform: no connection was made (refused,
// not found, no answer to the connect), so sending it again cannot add twice.
class ENotSent : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A message whose answer did not come in time: it went out, so the platform
// may hold it.
class ETimedOut : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A message the platform redirected too often (more than 10 times, or in a
// circle): it went out, so the platform may hold it.
class ETooManyRedirects : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPost {
  std::string URL;
  std::string Body;
  // Sent with the post (Basic) to the host of URL only.
  std::string Username, Password;
  // A "Cookie" header value; empty sends none.
  std::string Cookie;
};
struct TPostAnswer {
  long Status = 0;
  // The body's bytes as they came, with the Content-Type that names their
  // encoding (read them with xqel::xml::ParseAnswer).
  std::string Body, ContentType;
};

// The time-outs "HTTPConnectTimeout" and "HTTPReadTimeout" (milliseconds) of
// the settings, 3 s and 7 s when absent or not positive; a message waits no
// longer than both together.
struct TPostTimeouts {
  long ConnectMs = 0, ReadMs = 0;
  long WholeMs() const { return ConnectMs + ReadMs; }
};
TPostTimeouts PostTimeouts(const TxQELFile& settings);

// One POST with content type "text/xml" and Accept "text/html, */*", within
// the time-outs of the settings (or those given). Certificates of HTTPS
// servers are checked. Raises ENotSent when no connection was made,
// ETooManyRedirects when the platform redirected too often, ETimedOut when its
// answer was late, another error when the exchange broke off after the message
// went out (its answer lost or cut short); any status comes back.
TPostAnswer PostMessage(const TxQELFile& settings, const TPost& post);
TPostAnswer PostMessage(const TPostTimeouts& timeouts, const TPost& post);

}  // namespace xqel::shop::online
