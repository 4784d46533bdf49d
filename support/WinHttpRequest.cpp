#include "support/WinHttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "framework/AnswerText.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/OutsideWaits.h"

using xqel::com::E_NOTIMPL;
using xqel::com::E_UNEXPECTED;
using xqel::com::HRESULT;
using xqel::com::OleNull;
using xqel::com::OleVariant;
using xqel::com::S_OK;

namespace xqel::com {
namespace {
thread_local bool t_hasErrorInfo = false;
thread_local ErrorInfo t_errorInfo;
}  // namespace

void SetErrorInfo(ErrorInfo info) {
  t_errorInfo = std::move(info);
  t_hasErrorInfo = true;
}

bool GetErrorInfo(ErrorInfo& info) {
  if (!t_hasErrorInfo) return false;
  info = std::move(t_errorInfo);
  t_errorInfo = ErrorInfo();
  t_hasErrorInfo = false;
  return true;
}
}  // namespace xqel::com

namespace {

// Error codes of the request layer, with the texts its callers know.
constexpr int kErrInvalidParameter = 87;
constexpr int kErrInsufficientBuffer = 122;
constexpr int kErrTimeout = 12002;
constexpr int kErrInternal = 12004;
constexpr int kErrInvalidUrl = 12005;
constexpr int kErrUnrecognizedScheme = 12006;
constexpr int kErrNameNotResolved = 12007;
constexpr int kErrIncorrectHandleState = 12019;
constexpr int kErrCannotConnect = 12029;
constexpr int kErrConnectionError = 12030;
constexpr int kErrInvalidServerResponse = 12152;
constexpr int kErrRedirectFailed = 12156;
constexpr int kErrSecureFailure = 12175;

const char* SystemMessage(int code) {
  switch (code) {
    case kErrInvalidParameter: return "The parameter is incorrect";
    case kErrInsufficientBuffer: return "The data area passed to a system call is too small";
    case kErrTimeout: return "The operation timed out";
    case kErrInternal: return "An internal error occurred in the HTTP services";
    case kErrInvalidUrl: return "The URL is invalid";
    case kErrUnrecognizedScheme: return "The URL does not use a recognized protocol";
    case kErrNameNotResolved: return "The server name or address could not be resolved";
    case kErrIncorrectHandleState:
      return "The operation cannot be carried out because the handle supplied is not in the correct state";
    case kErrCannotConnect: return "A connection with the server could not be established";
    case kErrConnectionError: return "The connection with the server was terminated abnormally";
    case kErrInvalidServerResponse: return "The server returned an invalid or unrecognized response";
    case kErrRedirectFailed:
      return "The redirection failed because either the scheme changed or all attempts made to redirect failed";
    case kErrSecureFailure: return "A security error occurred";
    default: return nullptr;
  }
}

// An operating-system error, as the runtime words it.
class OSError : public std::runtime_error {
 public:
  explicit OSError(int code) : std::runtime_error(Message(code)), code_(code) {}
  int Code() const { return code_; }

 private:
  static std::string Message(int code) {
    if (code == 0) return "A call to an OS function failed";
    const char* text = SystemMessage(code);
    return "System Error.  Code: " + std::to_string(code) + ".\n" + (text ? text : "Unknown error");
  }
  int code_;
};

// A COM error that keeps its result code across the interface boundary.
class OleError : public std::runtime_error {
 public:
  OleError(HRESULT hr, const std::string& text) : std::runtime_error(text), hr_(hr) {}
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

[[noreturn]] void NotImplemented() { throw OleError(E_NOTIMPL, "Not implemented"); }

template <class F>
HRESULT Boundary(F&& f) noexcept {
  try {
    f();
    return S_OK;
  } catch (const OleError& e) {
    HRESULT hr = e.Result() < 0 ? e.Result() : E_UNEXPECTED;
    xqel::com::SetErrorInfo({e.what(), 0});
    return hr;
  } catch (const std::exception& e) {
    try {
      xqel::com::SetErrorInfo({e.what(), 0});
    } catch (...) {
    }
    return E_UNEXPECTED;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A call that the page's budget cut with less than this left of its own
// bound counts as one that ran out of its own bound.
constexpr long kNearlyOwnBoundMs = 1000;

// Authentication schemes as the request layer numbers them.
constexpr unsigned kSchemeBasic = 1;
constexpr unsigned kSchemeNTLM = 2;
constexpr unsigned kSchemePassport = 4;
constexpr unsigned kSchemeDigest = 8;
constexpr unsigned kSchemeNegotiate = 0x10;

// Negotiate first, then NTLM, Passport, Digest, Basic; none of them gives 0.
unsigned ChooseAuthScheme(unsigned supported) {
  for (unsigned s : {kSchemeNegotiate, kSchemeNTLM, kSchemePassport, kSchemeDigest, kSchemeBasic}) {
    if (supported & s) return s;
  }
  return 0;
}

unsigned CurlAuth(unsigned scheme) {
  switch (scheme) {
    case kSchemeBasic: return CURLAUTH_BASIC;
    case kSchemeNTLM: return CURLAUTH_NTLM;
    case kSchemeDigest: return CURLAUTH_DIGEST;
    case kSchemeNegotiate: return CURLAUTH_NEGOTIATE;
    default: return CURLAUTH_NONE;
  }
}

// The schemes of a server's challenge that are answered, as libcurl names
// them: libcurl takes the first the server offers in the same order.
unsigned long ServerSchemes() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  unsigned long mask = CURLAUTH_DIGEST | CURLAUTH_BASIC;
  if (info->features & CURL_VERSION_NTLM) mask |= CURLAUTH_NTLM;
  if (info->features & CURL_VERSION_SPNEGO) mask |= CURLAUTH_NEGOTIATE;
  return mask;
}

// The schemes a server (or proxy) offers in its challenge headers, limited to
// those this library can answer.
unsigned SupportedSchemes(const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view headerName) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  unsigned result = 0;
  for (const auto& [name, value] : headers) {
    if (!xqel::IEquals(name, headerName)) continue;
    for (const auto& part : xqel::Split(value, ",")) {
      std::string challenge = xqel::Trim(part);
      std::string token = challenge.substr(0, challenge.find(' '));
      if (token.empty() || token.find('=') != std::string::npos) continue;
      if (xqel::IEquals(token, "Basic")) result |= kSchemeBasic;
      else if (xqel::IEquals(token, "Digest")) result |= kSchemeDigest;
      else if (xqel::IEquals(token, "NTLM") && (info->features & CURL_VERSION_NTLM)) result |= kSchemeNTLM;
      else if (xqel::IEquals(token, "Negotiate") && (info->features & CURL_VERSION_SPNEGO)) {
        result |= kSchemeNegotiate;
      }
    }
  }
  return result;
}

int ErrorForCurl(CURLcode rc, bool redirected) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK: return kErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kErrNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kErrCannotConnect;
    case CURLE_URL_MALFORMAT: return kErrInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return redirected ? kErrRedirectFailed : kErrUnrecognizedScheme;
    case CURLE_TOO_MANY_REDIRECTS: return kErrRedirectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return kErrSecureFailure;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING: return kErrInvalidServerResponse;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return kErrConnectionError;
    default: return kErrInternal;
  }
}

std::string VariantText(const OleVariant& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  return {};
}

bool VariantIsGiven(const OleVariant& v) {
  return !std::holds_alternative<std::monostate>(v) && !std::holds_alternative<OleNull>(v) && !VariantText(v).empty();
}

long long VariantInteger(const OleVariant& v) {
  if (const auto* i = std::get_if<long long>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? -1 : 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (auto n = xqel::StrToInt(*s)) return *n;
  }
  throw OleError(E_UNEXPECTED, "Invalid variant type conversion");
}

// A bypass list as the request layer takes it ("a;b c") in libcurl's form.
std::string CurlNoProxy(std::string_view bypass) {
  std::string out;
  std::string item;
  auto flush = [&] {
    // "<local>" (names without a dot) has no libcurl form; the loopback
    // addresses are what it is used for.
    if (item == "<local>") item = "localhost,127.0.0.1,::1";
    if (!item.empty()) out += (out.empty() ? "" : ",") + item;
    item.clear();
  };
  for (char c : bypass) {
    if (c == ';' || c == ' ' || c == ',' || c == '\t') flush();
    else item.push_back(c);
  }
  flush();
  return out;
}

}  // namespace

namespace {

// What one libcurl transfer collects through its callbacks.
struct Transfer {
  std::string rawHeaders;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string statusText;
  long statusCode = 0;
  // Idle time-outs of sending and receiving, counted while a request is on a
  // connection; libcurl's own connect time-out covers resolving and connecting.
  long sendTimeout = 0;
  long receiveTimeout = 0;
  bool onConnection = false;
  // Whether a request of this transfer was put on a connection: the server may have it.
  bool requestStarted = false;
  std::chrono::steady_clock::time_point lastActivity;
  curl_off_t lastDown = -1, lastUp = -1;
  bool timedOut = false;
  // Requests put on a connection.
  int requests = 0;
  TFastMemoryStream* body = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* stream = static_cast<TFastMemoryStream*>(user);
  stream->Write(data, size * count);
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after a redirect or an interim answer) replaces the last.
    t->rawHeaders.clear();
    t->headers.clear();
    std::size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    std::size_t sp2 = rest.find(' ');
    t->statusCode = xqel::StrToIntDef(rest.substr(0, sp2), 0);
    t->statusText = sp2 == std::string_view::npos ? std::string() : std::string(rest.substr(sp2 + 1));
  } else if (!line.empty()) {
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->headers.emplace_back(xqel::Trim(line.substr(0, colon)), xqel::Trim(line.substr(colon + 1)));
      if (xqel::IEquals(t->headers.back().first, "Content-Length") && t->body) {
        // Room for the announced body, within reason: a false length must
        // not claim the memory up front.
        long long length = xqel::StrToIntDef(t->headers.back().second, 0);
        if (length > 0) t->body->Reserve(static_cast<std::size_t>(std::min(length, 64LL << 20)));
      }
    }
  } else if (t->statusCode >= 300 && t->statusCode < 400) {
    // A redirect: the next request may go to a new connection.
    t->onConnection = false;
  }
  t->rawHeaders.append(line);
  t->rawHeaders.append("\r\n");
  return size * count;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  (void)dltotal;
  auto* t = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->lastActivity = now;
    return 0;
  }
  if (!t->onConnection) return 0;
  long limit = (ultotal > 0 && ulnow < ultotal) ? t->sendTimeout : t->receiveTimeout;
  if (limit <= 0) return 0;
  auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity).count();
  if (idle > limit) {
    t->timedOut = true;
    return 1;
  }
  return 0;
}

int OnRequestReady(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->onConnection = true;
  t->requestStarted = true;
  ++t->requests;
  t->lastActivity = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

}  // namespace

TWinHttpXHR::TWinHttpXHR() {
  GlobalInit();
  session_ = curl_easy_init();
  if (!session_) throw OSError(kErrInternal);
}

TWinHttpXHR::~TWinHttpXHR() {
  if (session_) curl_easy_cleanup(static_cast<CURL*>(session_));
}

HRESULT TWinHttpXHR::open(std::string_view method, std::string_view url, const OleVariant& async,
                          const OleVariant& user, const OleVariant& password) {
  return Boundary([&] { DoOpen(method, url, async, user, password); });
}

void TWinHttpXHR::DoOpen(std::string_view method, std::string_view url, const OleVariant& async,
                         const OleVariant& user, const OleVariant& password) {
  bool isAsync = false;
  if (const auto* b = std::get_if<bool>(&async)) isAsync = *b;
  else if (const auto* i = std::get_if<long long>(&async)) isAsync = *i != 0;
  else if (const auto* s = std::get_if<std::string>(&async)) isAsync = xqel::IEquals(*s, "true") || *s == "-1";
  if (isAsync) NotImplemented();

  // The earlier request (its headers and response) ends here.
  opened_ = false;
  requestHeaders_.clear();
  hasResponse_ = false;
  status_ = 0;
  statusText_.clear();
  rawHeaders_.clear();
  responseHeaders_.clear();

  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) throw OSError(kErrUnrecognizedScheme);
  std::string scheme = xqel::AsciiLower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") throw OSError(kErrUnrecognizedScheme);

  CURLU* u = curl_url();
  if (!u) throw OSError(kErrInternal);
  struct Free {
    CURLU* u;
    ~Free() { curl_url_cleanup(u); }
  } freeU{u};
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) throw OSError(kErrInvalidUrl);
  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* p = nullptr;
    if (curl_url_get(u, which, &p, flags) != CURLUE_OK || !p) return {};
    std::string s(p);
    curl_free(p);
    return s;
  };
  std::string host = part(CURLUPART_HOST, 0);
  if (host.empty()) throw OSError(kErrInvalidUrl);
  std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  std::string path = part(CURLUPART_PATH, 0);
  std::string query = part(CURLUPART_QUERY, 0);
  if (path.empty()) path = "/";
  if (!query.empty()) path += "?" + query;

  method_ = method.empty() ? "GET" : std::string(method);
  scheme_ = scheme;
  host_ = host;
  port_ = static_cast<int>(xqel::StrToIntDef(port, scheme == "https" ? 443 : 80));
  path_ = path;
  secure_ = scheme == "https";

  user_.clear();
  password_.clear();
  if (VariantIsGiven(user)) user_ = VariantText(user);
  if (VariantIsGiven(password)) password_ = VariantText(password);
  opened_ = true;
}

HRESULT TWinHttpXHR::setRequestHeader(std::string_view header, std::string_view value) {
  return Boundary([&] {
    if (!opened_) throw OSError(kErrIncorrectHandleState);
    // A line break would smuggle a further header (or a request) into the
    // request; names are tokens.
    if (header.empty() || header.find_first_of(":\r\n \t") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos) {
      throw OSError(kErrInvalidParameter);
    }
    for (auto& [n, v] : requestHeaders_) {
      if (xqel::IEquals(n, header)) {
        v = std::string(value);
        return;
      }
    }
    requestHeaders_.emplace_back(std::string(header), std::string(value));
  });
}

const std::string* TWinHttpXHR::FindResponseHeader(std::string_view name) const {
  for (const auto& [n, v] : responseHeaders_) {
    if (xqel::IEquals(n, name)) return &v;
  }
  return nullptr;
}

HRESULT TWinHttpXHR::getResponseHeader(std::string_view header, std::string& value) {
  return Boundary([&] {
    value.clear();
    if (!hasResponse_) throw OSError(kErrIncorrectHandleState);
    if (const std::string* v = FindResponseHeader(header)) value = *v;
  });
}

HRESULT TWinHttpXHR::getAllResponseHeaders(std::string& headers) {
  return Boundary([&] {
    headers.clear();
    if (!hasResponse_) throw OSError(kErrIncorrectHandleState);
    headers = rawHeaders_;
  });
}

HRESULT TWinHttpXHR::send(const OleVariant& body) {
  return Boundary([&] { DoSend(body); });
}

void TWinHttpXHR::DoSend(const OleVariant& body) {
  if (!opened_) throw OSError(kErrIncorrectHandleState);
  const std::string* data = nullptr;
  if (std::holds_alternative<std::monostate>(body) || std::holds_alternative<OleNull>(body)) {
    data = nullptr;
  } else if (const auto* text = std::get_if<std::string>(&body)) {
    // Texts are UTF-8 inside and go out as they are (the system code page).
    data = text->empty() ? nullptr : text;
  } else {
    NotImplemented();
  }

  attempts_ = 0;
  requestSent_ = false;
  tooManyRedirects_ = false;
  timedOut_ = false;
  hasResponse_ = false;
  // One bound for the whole send, authentication rounds and redirects
  // included: a peer that answers a byte at a time holds nobody longer.
  // Callers pass their connect time-out for resolving too: the bound counts it once.
  const long answerPart = std::max(sendTimeout_, receiveTimeout_);
  hasDeadline_ = connectTimeout_ > 0 && answerPart > 0;
  if (hasDeadline_)
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeout_ + answerPart);
  // A peer that just did not answer is left alone for a while, for every
  // session: one call at a time tries it briefly, the others end at once, as
  // a time-out, and nothing goes out.
  xqel::outside::TxQELPeerTurn turn(xqel::outside::PeerKey(scheme_, host_, port_));
  if (turn.Turn() == xqel::outside::TxQELPeerTurn::Refused) {
    xqel::outside::CountTimeOut();
    xQELDS("WinHttpXHR: " + host_ + ": not asked, it did not answer a moment ago");
    throw OSError(kErrTimeout);
  }
  if (turn.Turn() == xqel::outside::TxQELPeerTurn::Trial) {
    const auto trialEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(xqel::outside::kPeerTrialMs);
    if (!hasDeadline_ || trialEnd < deadline_) deadline_ = trialEnd;
    hasDeadline_ = true;
  }
  std::string method = method_;
  std::string path = path_;
  unsigned proxyScheme = 0;
  // The server's challenge is answered with the first of Negotiate, NTLM,
  // Digest and Basic it offers, chosen here (libcurl's own order puts Digest
  // before NTLM): the first request goes without credentials, the second
  // with the chosen scheme alone (libcurl's rounds for a scheme of several
  // rounds send no body), so a body goes at most twice to an address. The
  // scheme, once chosen, goes with the next address of a redirect at once,
  // and a challenge after it is final.
  unsigned long serverAuth = 0;
  long previous = 0;
  // Rounds at one address (the proxy's challenges), at most 10.
  int rounds = 0;
  int redirects = 0;
  // The addresses asked: a redirect back to one of them is a loop.
  std::vector<std::string> asked{xqel::AsciiUpper(method) + " " + path};
  for (;;) {
    if (++rounds > 10) break;
    Perform(data, method, path, proxyScheme, serverAuth, turn);
    if (status_ == 407) {
      // The proxy's challenge: the request never reached the server.
      proxyScheme = ChooseAuthScheme(SupportedSchemes(responseHeaders_, "Proxy-Authenticate"));
      if (previous == 407) break;
      previous = 407;
      continue;
    }
    if (status_ == 401 && !user_.empty() && serverAuth == 0) {
      const unsigned scheme = ChooseAuthScheme(SupportedSchemes(responseHeaders_, "WWW-Authenticate"));
      if (scheme != 0 && (CurlAuth(scheme) & ServerSchemes()) != 0) {
        serverAuth = CurlAuth(scheme);
        continue;
      }
    }
    const std::string* location = FindResponseHeader("Location");
    if (status_ < 300 || status_ >= 400 || status_ == 304 || !location || location->empty()) break;
    // A redirect is followed only on the same scheme, host and port: another
    // host never gets the request, its body or the credentials. The answer
    // is then the redirect itself, which callers take as the peer's error.
    std::string nextPath;
    if (!SameOrigin(path, *location, nextPath)) {
      xQELDS("WinHttpXHR: " + host_ + ": a redirect to another host is not followed");
      break;
    }
    if (++redirects > 10) {
      tooManyRedirects_ = true;
      throw OSError(kErrRedirectFailed);
    }
    std::string nextMethod = method;
    const std::string* nextData = data;
    if (status_ == 303 || ((status_ == 301 || status_ == 302) && xqel::IEquals(method, "POST"))) {
      // As browsers do: the body is not sent again, the next request is a GET.
      if (!xqel::IEquals(method, "HEAD")) nextMethod = "GET";
      nextData = nullptr;
    }
    const std::string next = xqel::AsciiUpper(nextMethod) + " " + nextPath;
    if (std::find(asked.begin(), asked.end(), next) != asked.end()) {
      xQELDS("WinHttpXHR: " + host_ + ": a redirect leads back to " + nextPath);
      tooManyRedirects_ = true;
      throw OSError(kErrRedirectFailed);
    }
    asked.push_back(next);
    method = nextMethod;
    data = nextData;
    path = nextPath;
    previous = 0;
    rounds = 0;
  }
  if (responseStream_) responseStream_->Seek(0);
}

bool TWinHttpXHR::SameOrigin(const std::string& from, const std::string& location, std::string& path) const {
  CURLU* u = curl_url();
  if (!u) return false;
  struct Free {
    CURLU* u;
    ~Free() { curl_url_cleanup(u); }
  } freeU{u};
  // The target as the address asked resolves it (a relative Location
  // included); the credentials stay out of any address.
  const std::string base = scheme_ + "://" + host_ + ":" + std::to_string(port_) + from;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return false;
  if (curl_url_set(u, CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* p = nullptr;
    if (curl_url_get(u, which, &p, flags) != CURLUE_OK || !p) return {};
    std::string v(p);
    curl_free(p);
    return v;
  };
  const std::string scheme = xqel::AsciiLower(part(CURLUPART_SCHEME, 0));
  const std::string host = part(CURLUPART_HOST, 0);
  const int port = static_cast<int>(xqel::StrToIntDef(part(CURLUPART_PORT, CURLU_DEFAULT_PORT), -1));
  if (scheme != scheme_ || !xqel::IEquals(host, host_) || port != port_) return false;
  path = part(CURLUPART_PATH, 0);
  if (path.empty()) path = "/";
  const std::string query = part(CURLUPART_QUERY, 0);
  if (!query.empty()) path += "?" + query;
  return true;
}

bool TWinHttpXHR::CertificateChecksOff() const {
  try {
    TxQELFile settings("WinHttpXHR");
    for (const auto& h : settings.ReadIn("IgnoreCertificateErrors/Host")) {
      if (!xqel::Trim(h).empty() && xqel::IEquals(xqel::Trim(h), host_)) return true;
    }
  } catch (...) {
  }
  return false;
}

void TWinHttpXHR::Perform(const std::string* data, const std::string& method, const std::string& path,
                          unsigned proxyScheme, unsigned long serverAuth, xqel::outside::TxQELPeerTurn& turn) {
  CURL* h = static_cast<CURL*>(session_);
  // Resetting keeps the connections, so authentication rounds reuse them.
  curl_easy_reset(h);

  // The call's own bound, and what is left of the page run's budget for all
  // its outside waits, whichever ends first.
  const auto now = std::chrono::steady_clock::now();
  const auto budget = xqel::outside::BudgetDeadline();
  const bool budgetBinds = budget && (!hasDeadline_ || *budget < deadline_);
  const bool bounded = hasDeadline_ || budget.has_value();
  const auto end = budgetBinds ? *budget : deadline_;
  long wholeLeft = 0;
  if (bounded) {
    wholeLeft = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
    if (wholeLeft <= 0) {
      hasResponse_ = false;
      xqel::outside::CountTimeOut();
      if (budgetBinds) xQELDS("WinHttpXHR: " + host_ + ": not asked, the page has waited on outside servers long enough");
      throw OSError(kErrTimeout);
    }
  }

  Transfer t;
  t.sendTimeout = sendTimeout_;
  t.receiveTimeout = receiveTimeout_;
  t.lastActivity = std::chrono::steady_clock::now();

  if (!responseStream_) responseStream_ = std::make_unique<TFastMemoryStream>();
  responseStream_->Clear();
  t.body = responseStream_.get();

  std::string url = scheme_ + "://" + host_ + ":" + std::to_string(port_) + path;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are looked at by the send, which follows only those that stay
  // on this scheme, host and port.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Method and body.
  if (xqel::IEquals(method, "GET") && !data) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (xqel::IEquals(method, "HEAD") && !data) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (data || xqel::IEquals(method, "POST")) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data ? data->size() : 0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, data ? data->data() : "");
    }
    if (!xqel::IEquals(method, "POST")) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Headers: the caller's, without libcurl's additions it did not ask for.
  curl_slist* headers = nullptr;
  bool hasContentType = false;
  for (const auto& [n, v] : requestHeaders_) {
    if (xqel::IEquals(n, "Content-Type")) hasContentType = true;
    std::string line = v.empty() ? n + ";" : n + ": " + v;
    headers = curl_slist_append(headers, line.c_str());
  }
  if (!hasContentType) headers = curl_slist_append(headers, "Content-Type:");
  headers = curl_slist_append(headers, "Expect:");
  struct FreeList {
    curl_slist* l;
    ~FreeList() { curl_slist_free_all(l); }
  } freeHeaders{headers};
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  // Time-outs: resolving and connecting are one phase here, bounded once by
  // the connect time-out (the resolve time-out when none is given), and never
  // beyond the whole wait.
  long connect = connectTimeout_ > 0 ? connectTimeout_ : std::max(0L, resolveTimeout_);
  const bool connectOwn = connect > 0 && (!bounded || connect <= wholeLeft);
  if (bounded && (connect <= 0 || connect > wholeLeft)) connect = wholeLeft;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, wholeLeft);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnRequestReady);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);

  // Credentials answer the server's challenge on the host they were set for
  // (the send follows no redirect elsewhere).
  if (!user_.empty() && serverAuth != 0) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, serverAuth);
    curl_easy_setopt(h, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
  }

  // Proxy.
  if (proxyAccess_ == 1) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  } else if (proxyAccess_ == 3) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxyServer_.c_str());
    std::string noProxy = CurlNoProxy(proxyBypass_);
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
  }
  if (proxyScheme != 0) {
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CurlAuth(proxyScheme)));
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
  }

  // Certificates are checked unless the settings name this host.
  if (secure_ && CertificateChecksOff()) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  }

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, responseStream_.get());

  CURLcode rc = curl_easy_perform(h);
  // The handle points at this call's buffers and header list: let go of them.
  curl_easy_reset(h);
  requestSent_ = requestSent_ || t.requestStarted;
  attempts_ += t.requests;
  status_ = t.statusCode;
  statusText_ = t.statusText;
  rawHeaders_ = t.rawHeaders;
  responseHeaders_ = t.headers;
  if (rc != CURLE_OK) {
    int code = t.timedOut ? kErrTimeout : ErrorForCurl(rc, false);
    timedOut_ = code == kErrTimeout;
    xQELDS("WinHttpXHR: " + host_ + ": " + (errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)));
    hasResponse_ = false;
    if (code == kErrTimeout) {
      xqel::outside::CountTimeOut();
      // The peer rests only when the call ran out of its own bound: an idle
      // time-out, its whole bound, or its connect time-out; not when the
      // page's budget, spent by other calls, cut it short. A cut that left
      // less than a second of its own bound (the page's first call, begun a
      // moment after the page) is its own bound running out.
      const bool nearlyOwn =
          hasDeadline_ && deadline_ - std::chrono::steady_clock::now() < std::chrono::milliseconds(kNearlyOwnBoundMs);
      const bool ownBound = t.timedOut || !budgetBinds || nearlyOwn || (!t.requestStarted && connectOwn);
      if (ownBound) turn.TimedOutOnItsOwnBound();
    }
    throw OSError(code);
  }
  turn.Answered();
  hasResponse_ = true;
}

HRESULT TWinHttpXHR::abort() { return E_NOTIMPL; }

HRESULT TWinHttpXHR::status(long& status) {
  return Boundary([&] {
    status = 0;
    if (!hasResponse_) throw OSError(kErrIncorrectHandleState);
    status = status_;
  });
}

HRESULT TWinHttpXHR::statusText(std::string& text) {
  return Boundary([&] {
    text.clear();
    if (!hasResponse_) throw OSError(kErrIncorrectHandleState);
    // The status text is read into a buffer of 255 bytes.
    if (statusText_.size() > 126) throw OSError(kErrInsufficientBuffer);
    text = statusText_;
  });
}

HRESULT TWinHttpXHR::responseXML(OleVariant& document) {
  document = std::monostate();
  return E_NOTIMPL;
}

HRESULT TWinHttpXHR::responseText(std::string& text) {
  return Boundary([&] {
    text.clear();
    if (!responseStream_ || !hasResponse_) return;
    // A byte-order mark, else valid UTF-8, else the charset the answer names,
    // else UTF-8 piece by piece with each stray byte as Windows-1252: no byte
    // becomes U+FFFD.
    const std::string* type = FindResponseHeader("Content-Type");
    text = xqel::AnswerText(responseStream_->View(), type ? xqel::ContentTypeCharset(*type) : std::string());
  });
}

HRESULT TWinHttpXHR::responseBody(OleVariant& body) {
  return Boundary([&] {
    if (!responseStream_ || !hasResponse_) {
      body = OleNull();
      return;
    }
    std::string_view v = responseStream_->View();
    body = std::vector<std::uint8_t>(v.begin(), v.end());
  });
}

HRESULT TWinHttpXHR::responseStream(OleVariant& stream) {
  return Boundary([&] {
    if (!responseStream_ || !hasResponse_) {
      stream = OleNull();
      return;
    }
    responseStream_->Seek(0);
    stream = responseStream_.get();
  });
}

HRESULT TWinHttpXHR::readyState(long&) { return E_NOTIMPL; }
HRESULT TWinHttpXHR::onreadystatechange(void*) { return E_NOTIMPL; }

HRESULT TWinHttpXHR::setTimeouts(long resolveTimeout, long connectTimeout, long sendTimeout, long receiveTimeout) {
  return Boundary([&] {
    // Zero or a negative value waits without end; with a connect and an answer
    // time-out, a send waits no longer than both together in all.
    resolveTimeout_ = resolveTimeout;
    connectTimeout_ = connectTimeout;
    sendTimeout_ = sendTimeout;
    receiveTimeout_ = receiveTimeout;
  });
}

HRESULT TWinHttpXHR::waitForResponse(const OleVariant&, bool&) { return E_NOTIMPL; }

HRESULT TWinHttpXHR::getOption(long, OleVariant& value) {
  value = std::monostate();
  return E_NOTIMPL;
}

HRESULT TWinHttpXHR::setOption(long option, const OleVariant& value) {
  return Boundary([&] {
    if (option != xqel::com::SXH_OPTION_IGNORE_SERVER_SSL_CERT_ERROR_FLAGS) NotImplemented();
    long long flags = VariantInteger(value);
    // Kept for the record only: whether certificate errors are ignored is the
    // settings' decision per host, never the caller's.
    securityFlags_ = static_cast<long>(flags & (xqel::com::SXH_SERVER_CERT_IGNORE_UNKNOWN_CA |
                                                xqel::com::SXH_SERVER_CERT_IGNORE_WRONG_USAGE |
                                                xqel::com::SXH_SERVER_CERT_IGNORE_CERT_CN_INVALID |
                                                xqel::com::SXH_SERVER_CERT_IGNORE_CERT_DATE_INVALID));
  });
}

HRESULT TWinHttpXHR::setProxy(long proxySetting, const OleVariant& proxyServer, const OleVariant& bypassList) {
  return Boundary([&] {
    switch (proxySetting) {
      case xqel::com::SXH_PROXY_SET_DEFAULT:
        proxyAccess_ = 0;
        break;
      case xqel::com::SXH_PROXY_SET_DIRECT:
        proxyAccess_ = 1;
        break;
      case xqel::com::SXH_PROXY_SET_PROXY:
        proxyAccess_ = 3;
        proxyServer_ = VariantText(proxyServer);
        proxyBypass_ = VariantIsGiven(bypassList) ? VariantText(bypassList) : std::string();
        return;
      default:
        throw OSError(kErrInvalidParameter);
    }
    proxyServer_.clear();
    proxyBypass_.clear();
  });
}

HRESULT TWinHttpXHR::setProxyCredentials(std::string_view user, std::string_view password) {
  return Boundary([&] {
    proxyUser_ = std::string(user);
    proxyPassword_ = std::string(password);
  });
}

std::shared_ptr<IServerXMLHTTPRequest2> CreateWinHttpXHR() { return std::make_shared<TWinHttpXHR>(); }

std::string ResponseXmlText(IServerXMLHTTPRequest2& xhr) {
  xqel::com::OleVariant body;
  std::string type;
  if (xhr.responseBody(body) != xqel::com::S_OK) return {};
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body);
  if (!bytes) return {};
  xhr.getResponseHeader("Content-Type", type);
  return xqel::AnswerXmlText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), type);
}
