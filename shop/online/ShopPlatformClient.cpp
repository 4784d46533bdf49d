/*
 * Looks up servers and language codes in the settings, guards the platform context kept in the
 * browser, and sends one message over HTTP. The server lookups read a key's records, pick one by
 * name and give empty text when nothing fits. A context lives in two places, its id in a cookie
 * and its owner in the session: KeepContextId writes both, and OwnContextId returns the id only
 * when they agree. PostMessage makes one synchronous exchange and sorts a failed send by whether
 * the message went out, since that decides if a caller may repeat it.
 */
#include "shop/online/ShopPlatformClient.h"

#include <arpa/inet.h>
#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <typeinfo>
#include <vector>

#include "framework/ApplicationConnection.h"
#include "framework/RequestWrapper.h"
#include "framework/ServerObject.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "support/ProfileUserHelpers.h"
#include "support/WinHttpRequest.h"

namespace xqel::shop::online {

namespace {

using TRecords = std::vector<std::map<std::string, std::string>>;

// A key step that selects the elements whose attribute has that value; none
// when the value holds both kinds of quote.
std::optional<std::string> Selector(const std::string& element, const std::string& attr, const std::string& value) {
  // Picks a quote the value does not hold: abc is set in double quotes, a value with a double
  // quote inside in single quotes. With both kinds inside, either would end the literal early, so
  // 0 marks that no selector can be built.
  char q = value.find('"') == std::string::npos ? '"' : value.find('\'') == std::string::npos ? '\'' : 0;
  if (!q) return std::nullopt;
  return element + "[@" + attr + "=" + q + value + q + "]";
}

std::string Field(const std::map<std::string, std::string>& r, const char* name) {
  auto it = r.find(name);
  return it == r.end() ? std::string() : it->second;
}

// The records of key whose attribute Name equals name; the last one, or null.
const std::map<std::string, std::string>* LastNamed(const TRecords& records, const std::string& name) {
  const std::map<std::string, std::string>* found = nullptr;
  // Runs to the end so that a later record of the same name wins. The result points into records,
  // so the caller must keep that vector alive while it reads the fields.
  for (const auto& r : records) {
    auto it = r.find("Name");
    if (it != r.end() && it->second == name) found = &r;
  }
  return found;
}

long TimeoutSetting(const TxQELFile& settings, const char* key, long def) {
  // Accepts 1 to 86,399,999 ms; 0, a negative value or a full day and more falls back to def. The
  // upper bound also keeps the cast within a 32-bit long.
  long long v = settings.ReadSimpleInteger(key, def);
  // No limit at all would let a silent platform hold the page for ever.
  return v > 0 && v < 24LL * 3600 * 1000 ? static_cast<long>(v) : def;
}

std::string LastError(const std::string& fallback) {
  xqel::com::ErrorInfo info;
  if (xqel::com::GetErrorInfo(info) && !info.Description.empty()) return info.Description;
  return fallback;
}

}  // namespace

std::string ErrorClassName(const std::exception& e) {
  int status = 0;
  // typeid sees the thrown class even through the base reference, so an ETimedOut is named as
  // such. The demangled text is allocated with malloc, hence free as the deleter; if demangling
  // fails, the raw type name serves.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : typeid(e).name();
  auto colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

TBasketServer BasketServerV2(const TxQELFile& settings) {
  TBasketServer s;
  auto group = Selector("QEL3BasketServersV2", "PortalSystemType", settings.ReadSimple("PortalSystemType"));
  if (!group) return s;
  TRecords records = settings.ReadRecords(*group + "/QEL3BasketServer");
  if (const auto* r = LastNamed(records, settings.ReadSimple("QEL3BasketServerType"))) {
    s.ServerURL = Field(*r, "ServerURL");
    s.Username = Field(*r, "Username");
    s.Password = Field(*r, "Password");
  }
  return s;
}

std::string BasketServerURL(const TxQELFile& settings) {
  const TRecords records = settings.ReadRecords("QEL3BasketServers/QEL3BasketServer");
  const auto* r = LastNamed(records, settings.ReadSimple("QEL3BasketServerType"));
  return r ? Field(*r, "ServerURL") : std::string();
}

std::string PriceServerRequestValue(const TxQELFile& settings) {
  const TRecords records = settings.ReadRecords("QEL3PriceServers/QEL3PriceServer");
  const auto* r = LastNamed(records, settings.ReadSimple("QEL3PriceServerType"));
  return r ? Field(*r, "RequestValue") : std::string();
}

std::optional<std::string> PlatformLanguage(const TxQELFile& settings, const std::string& language) {
  for (const auto& r : settings.ReadRecords("QEL3Languages/QEL3Language")) {
    auto qel = r.find("QEL");
    if (qel == r.end() || qel->second != language) continue;
    auto sap = r.find("SAP");
    return sap == r.end() ? std::string("D") : sap->second;
  }
  return std::nullopt;
}

std::string RequestCookie(const TxQELApplicationConnection& connection, const char* name, bool* found) {
  std::string value;
  bool has = xQELGetCookieField(connection, name, value);
  if (found) *found = has;
  return value.substr(0, value.find("\r\n"));
}

std::string CookieDomainOf(const std::string& httpHost) {
  std::string host = httpHost;
  // A bracketed IPv6 host is handled first, because its own colons would be taken for the port
  // separator below.
  if (!host.empty() && host[0] == '[') return host.substr(0, host.find(']') + 1);
  host = host.substr(0, host.find(':'));
  in_addr v4{};
  // Without this test a dotted IPv4 address would lose its first number in the next step. A name
  // such as a.b.c:81 has lost its port by now and gives b.c.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return host;
  auto dot = host.find('.');
  return dot == std::string::npos ? host : host.substr(dot + 1);
}

namespace {
// The attributes of a cookie of the platform: its domain and path "/".
std::string CookieScope(const std::string& domain) {
  // A host name holds no character that could end the header or the cookie.
  bool plainDomain = !domain.empty();
  for (unsigned char ch : domain)
    if (!(std::isalnum(ch) || ch == '.' || ch == '-' || ch == '[' || ch == ']' || ch == ':')) plainDomain = false;
  return (plainDomain ? "; domain=" + domain : std::string()) + "; path=/";
}
}  // namespace

bool SetSessionCookie(TxQELService& service, const char* name, const std::string& value, const std::string& domain) {
  TxQELServerObject* so = service.Get_xQELServerObject();
  // The front end encodes the value; a ";" would end it before that.
  if (!so || value.find(';') != std::string::npos) return false;
  // No expiry: the browser keeps the cookie for its session.
  so->SetCookieField(name, std::string(name) + "=" + value + CookieScope(domain));
  return true;
}

namespace {

constexpr const char* kContextOwnerVar = "vlqContextOwner";
constexpr const char* kVarSeparator = "@;@;";

// Whom a context is for: the portal user and the catalogue user of the session.
std::string ContextOwner(TxQELService& service, const std::string& portalUserId, const std::string& contextId) {
  int error = 0;
  std::string userId;
  QEL3ProfileUtils::GetUserID(&service, error, userId);
  if (error != 0) userId.clear();
  // The separator keeps the parts apart, so that ab with c differs from a with bc. A failed user
  // lookup counts as an empty id, both when keeping and when checking.
  return portalUserId + '\x1f' + userId + '\x1f' + contextId;
}

// Removes the cookie from the browser: the same name, domain and path, expired.
void DropContextCookie(TxQELService& service) {
  // A browser replaces a cookie only when name, domain and path agree, so the scope is built from
  // HTTP_HOST just as in KeepContextId.
  if (TxQELServerObject* so = service.Get_xQELServerObject())
    so->SetCookieField(kContextCookie, std::string(kContextCookie) + "=; expires=Thu, 01 Jan 1970 00:00:00 GMT" +
                                           CookieScope(CookieDomainOf(service.xQELServerVariable("HTTP_HOST"))));
}

}  // namespace

std::string OwnContextId(TxQELService& service, const TxQELApplicationConnection& c, const std::string& portalUserId,
                         bool* found) {
  if (found) *found = false;
  bool sent = false;
  const std::string id = RequestCookie(c, kContextCookie, &sent);
  if (!sent) return {};
  std::string owner;
  QEL3ProfileUtils::GetSessionVarValues(&service, kContextOwnerVar, "", kVarSeparator, owner);
  // ContextOwner puts its separators in even when the ids are empty, so the empty owner of a
  // session that kept none cannot match. The id is part of the owner too, so a different id fails
  // even for the same users.
  if (id.empty() || portalUserId.empty() || owner != ContextOwner(service, portalUserId, id)) {
    DropContextCookie(service);
    return {};
  }
  if (found) *found = true;
  return id;
}

bool KeepContextId(TxQELService& service, const std::string& portalUserId, const std::string& contextId) {
  // The owner is stored before the cookie is set; a cookie without it would be dropped by the next
  // OwnContextId.
  if (contextId.empty() || portalUserId.empty() ||
      !QEL3ProfileUtils::SetSessionVarValues(&service, kContextOwnerVar,
                                             ContextOwner(service, portalUserId, contextId), kVarSeparator))
    return false;
  return SetSessionCookie(service, kContextCookie, contextId, CookieDomainOf(service.xQELServerVariable("HTTP_HOST")));
}

TPostTimeouts PostTimeouts(const TxQELFile& settings) {
  return {TimeoutSetting(settings, "HTTPConnectTimeout", 3000), TimeoutSetting(settings, "HTTPReadTimeout", 7000)};
}

TPostAnswer PostMessage(const TxQELFile& settings, const TPost& post) {
  return PostMessage(PostTimeouts(settings), post);
}

TPostAnswer PostMessage(const TPostTimeouts& timeouts, const TPost& post) {
  TWinHttpXHR xhr;
  xhr.setTimeouts(timeouts.ConnectMs, timeouts.ConnectMs, timeouts.ReadMs, timeouts.ReadMs);
  xqel::com::OleVariant user, password;
  if (!post.Username.empty() || !post.Password.empty()) {
    user = post.Username;
    password = post.Password;
  }
  if (xhr.open("POST", post.URL, false, user, password) != xqel::com::S_OK)
    throw std::runtime_error(LastError("cannot open " + post.URL));
  xhr.setRequestHeader("Accept", "text/html, */*");
  xhr.setRequestHeader("Content-Type", "text/xml");
  if (!post.Cookie.empty()) xhr.setRequestHeader("Cookie", post.Cookie);
  if (xhr.send(post.Body) != xqel::com::S_OK) {
    const std::string reason = LastError("the request could not be sent");
    // Tested first, so that a time-out before the message went out counts as unsent and not as
    // ETimedOut, which leaves open whether the platform holds the message.
    if (!xhr.RequestSent()) throw ENotSent(reason);
    if (xhr.TooManyRedirects()) throw ETooManyRedirects(reason);
    if (xhr.TimedOut()) throw ETimedOut(reason);
    throw std::runtime_error(reason);
  }
  TPostAnswer a;
  // Any status is a result here, not an error; the price page, for one, raises EHTTPStatus itself
  // when it is not 200.
  xhr.status(a.Status);
  // The body's bytes as they came, with the type that names their encoding.
  xqel::com::OleVariant body;
  // A body that cannot be read, or comes in another form than bytes, leaves Body empty without an
  // error.
  if (xhr.responseBody(body) == xqel::com::S_OK)
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body)) a.Body.assign(bytes->begin(), bytes->end());
  xhr.getResponseHeader("Content-Type", a.ContentType);
  return a;
}

}  // namespace xqel::shop::online
