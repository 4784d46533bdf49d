#include "support/WinHttpRequest.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/Digest.h"
#include "framework/Xml.h"
#include "framework/Text.h"
#include "support/OutsideWaits.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

extern char** environ;

using namespace xqel::com;
using xqel::test::HttpRequest;
using xqel::test::HttpResponse;
using xqel::test::LocalHttpServer;

namespace {

std::string LastError() {
  ErrorInfo info;
  return GetErrorInfo(info) ? info.Description : std::string("<none>");
}

HttpResponse Text(std::string body, int status = 200, std::string reason = "OK") {
  HttpResponse r;
  r.status = status;
  r.reason = std::move(reason);
  r.body = std::move(body);
  return r;
}

// Opens and sends a GET; the result code of send.
HRESULT Get(IServerXMLHTTPRequest2& xhr, const std::string& url, const OleVariant& user = {},
            const OleVariant& password = {}) {
  HRESULT hr = xhr.open("GET", url, OleVariant(false), user, password);
  if (hr != S_OK) return hr;
  return xhr.send(OleVariant());
}

long StatusOf(IServerXMLHTTPRequest2& xhr) {
  long s = -1;
  EXPECT_EQ(xhr.status(s), S_OK);
  return s;
}

std::string TextOf(IServerXMLHTTPRequest2& xhr) {
  std::string t;
  EXPECT_EQ(xhr.responseText(t), S_OK);
  return t;
}

// A server that protects its addresses with the schemes it offers, checking
// Basic and Digest (RFC 7616, MD5 with qop "auth") for user "user" with the
// password "pa ss".
class ProtectedServer {
 public:
  explicit ProtectedServer(std::vector<std::string> offered) : offered_(std::move(offered)) {}
  HttpResponse Answer(const HttpRequest& req, HttpResponse ok) const {
    if (Accepted(req)) return ok;
    HttpResponse r = Text("", 401, "Unauthorized");
    for (const auto& scheme : offered_) {
      if (scheme == "Basic") r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"catalog\"");
      else if (scheme == "Digest")
        r.headers.emplace_back("WWW-Authenticate", "Digest realm=\"catalog\", nonce=\"n0nce\", qop=\"auth\"");
      else r.headers.emplace_back("WWW-Authenticate", scheme + " realm=\"catalog\"");
    }
    return r;
  }
  bool Accepted(const HttpRequest& req) const {
    const std::string auth = req.Header("Authorization");
    for (const auto& scheme : offered_) {
      if (scheme == "Basic" && auth == "Basic dXNlcjpwYSBzcw==") return true;  // "user:pa ss"
      if (scheme == "Digest" && auth.rfind("Digest ", 0) == 0 && DigestRight(req.method, auth)) return true;
    }
    return false;
  }

 private:
  static std::string Param(const std::string& header, const std::string& name) {
    std::size_t at = header.find(" " + name + "=");
    if (at == std::string::npos) at = header.find("," + name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 2;
    if (at < header.size() && header[at] == '"') return header.substr(at + 1, header.find('"', at + 1) - at - 1);
    return header.substr(at, header.find(',', at) - at);
  }
  static bool DigestRight(const std::string& method, const std::string& auth) {
    if (Param(auth, "username") != "user" || Param(auth, "realm") != "catalog" || Param(auth, "nonce") != "n0nce")
      return false;
    const std::string ha1 = xQELMD5Hex("user:catalog:pa ss");
    const std::string ha2 = xQELMD5Hex(method + ":" + Param(auth, "uri"));
    const std::string want = xQELMD5Hex(ha1 + ":n0nce:" + Param(auth, "nc") + ":" + Param(auth, "cnonce") + ":auth:" + ha2);
    return xqel::IEquals(Param(auth, "response"), want);
  }
  std::vector<std::string> offered_;
};

}  // namespace

TEST(WinHttpXHR, OpenSplitsTheUrl) {
  TWinHttpXHR xhr;
  ASSERT_EQ(xhr.open("GET", "https://portal.example.invalid:8443/a/b?x=1#frag", OleVariant(), {}, {}), S_OK);
  EXPECT_EQ(xhr.Host(), "portal.example.invalid");
  EXPECT_EQ(xhr.Port(), 8443);
  EXPECT_EQ(xhr.Path(), "/a/b?x=1");
  EXPECT_TRUE(xhr.Secure());
  ASSERT_EQ(xhr.open("POST", "http://example.invalid", OleVariant(false), {}, {}), S_OK);
  EXPECT_EQ(xhr.Port(), 80);
  EXPECT_EQ(xhr.Path(), "/");
  EXPECT_FALSE(xhr.Secure());
}

TEST(WinHttpXHR, RefusedCallsAndBadArguments) {
  TWinHttpXHR xhr;
  EXPECT_EQ(xhr.open("GET", "http://example.invalid/", OleVariant(true), {}, {}), E_NOTIMPL);
  EXPECT_EQ(xhr.send(OleVariant()), E_UNEXPECTED);  // nothing was opened
  EXPECT_NE(LastError().find("Code: 12019"), std::string::npos);

  EXPECT_EQ(xhr.open("GET", "ftp://example.invalid/", OleVariant(false), {}, {}), E_UNEXPECTED);
  EXPECT_NE(LastError().find("Code: 12006"), std::string::npos);
  EXPECT_EQ(xhr.open("GET", "http://", OleVariant(false), {}, {}), E_UNEXPECTED);
  EXPECT_NE(LastError().find("Code: 12005"), std::string::npos);

  EXPECT_EQ(xhr.setProxy(5, {}, {}), E_UNEXPECTED);
  EXPECT_EQ(LastError(), "System Error.  Code: 87.\nThe parameter is incorrect");

  ASSERT_EQ(xhr.open("POST", "http://example.invalid/", OleVariant(false), {}, {}), S_OK);
  EXPECT_EQ(xhr.send(OleVariant(42LL)), E_NOTIMPL);
  EXPECT_EQ(xhr.send(OleVariant(std::vector<std::uint8_t>{1, 2})), E_NOTIMPL);
  // A header value cannot carry a further header line.
  EXPECT_EQ(xhr.setRequestHeader("X-Test", "a\r\nX-Evil: 1"), E_UNEXPECTED);
  EXPECT_NE(LastError().find("Code: 87"), std::string::npos);
  EXPECT_EQ(xhr.setRequestHeader("X Bad", "a"), E_UNEXPECTED);

  EXPECT_EQ(xhr.setOption(SXH_OPTION_IGNORE_SERVER_SSL_CERT_ERROR_FLAGS, OleVariant(0x3300LL)), S_OK);
  EXPECT_EQ(xhr.setOption(7, OleVariant(1LL)), E_NOTIMPL);
  OleVariant v = std::string("stale");
  EXPECT_EQ(xhr.getOption(2, v), E_NOTIMPL);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(v));
  EXPECT_EQ(xhr.responseXML(v), E_NOTIMPL);
  long state = 0;
  EXPECT_EQ(xhr.readyState(state), E_NOTIMPL);
  EXPECT_EQ(xhr.abort(), E_NOTIMPL);
  bool ok = false;
  EXPECT_EQ(xhr.waitForResponse({}, ok), E_NOTIMPL);

  // Before a response there is nothing to read.
  OleVariant body;
  EXPECT_EQ(xhr.responseBody(body), S_OK);
  EXPECT_TRUE(std::holds_alternative<OleNull>(body));
  EXPECT_EQ(xhr.responseStream(body), S_OK);
  EXPECT_TRUE(std::holds_alternative<OleNull>(body));
  EXPECT_EQ(TextOf(xhr), "");
}

TEST(WinHttpXHR, HeadersQueryAndStatus) {
  LocalHttpServer server([](const HttpRequest&) {
    HttpResponse r = Text("hello");
    r.reason = "Fine Thanks";
    r.headers = {{"X-Reply", "yes"}, {"Content-Type", "text/plain"}};
    return r;
  });
  auto xhr = CreateWinHttpXHR();
  ASSERT_EQ(xhr->open("GET", server.Url("/echo?x=1&y=%C3%A4"), OleVariant(false), {}, {}), S_OK);
  ASSERT_EQ(xhr->setRequestHeader("X-Client", "first"), S_OK);
  ASSERT_EQ(xhr->setRequestHeader("x-client", "second"), S_OK);  // replaces
  ASSERT_EQ(xhr->send(OleVariant()), S_OK) << LastError();
  EXPECT_EQ(StatusOf(*xhr), 200);
  std::string s;
  EXPECT_EQ(xhr->statusText(s), S_OK);
  EXPECT_EQ(s, "Fine Thanks");
  EXPECT_EQ(xhr->getResponseHeader("x-reply", s), S_OK);
  EXPECT_EQ(s, "yes");
  EXPECT_EQ(xhr->getResponseHeader("X-Missing", s), S_OK);
  EXPECT_EQ(s, "");
  EXPECT_EQ(xhr->getAllResponseHeaders(s), S_OK);
  EXPECT_EQ(s.rfind("HTTP/1.1 200 Fine Thanks\r\n", 0), 0u) << s;
  EXPECT_NE(s.find("\r\nX-Reply: yes\r\n"), std::string::npos);
  EXPECT_EQ(TextOf(*xhr), "hello");

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/echo?x=1&y=%C3%A4");
  EXPECT_EQ(reqs[0].Header("X-Client"), "second");
  EXPECT_EQ(reqs[0].Header("Accept"), "*/*");
  EXPECT_FALSE(reqs[0].HasHeader("User-Agent"));
  EXPECT_FALSE(reqs[0].HasHeader("Expect"));
}

// Redirects on the same scheme, host and port are followed, up to 10, also
// for a caller with credentials; a redirect back to an address already asked
// ends the chain as the peer's error; another host never gets the request.
TEST(WinHttpXHR, RedirectsAreFollowedOnlyOnTheSameHost) {
  LocalHttpServer elsewhere([](const HttpRequest&) { return Text("taken elsewhere"); });
  ProtectedServer basic({"Basic"});
  ProtectedServer digest({"Digest"});
  int port = 0;
  LocalHttpServer server([&](const HttpRequest& req) {
    auto redirect = [](int status, const std::string& to) {
      HttpResponse r = Text("moved", status, status == 307 ? "Temporary Redirect" : "Found");
      r.headers = {{"Location", to}, {"X-Hop", "1"}};
      return r;
    };
    const std::string& t = req.target;
    if (t == "/start") return redirect(302, "/final");
    if (t == "/keep") return redirect(307, "/kept");
    if (t == "/loop") return redirect(301, "/loop");
    if (t == "/a") return redirect(307, "/b");
    if (t == "/b") return redirect(307, "/a");
    if (t == "/away") return redirect(307, elsewhere.Url("/take"));
    if (t.rfind("/chain/", 0) == 0) {
      // /chain/<n>/<length>: n redirects done of length.
      const auto parts = xqel::Split(t.substr(7), "/");
      const long n = xqel::StrToIntDef(parts[0], 0), length = xqel::StrToIntDef(parts[1], 0);
      if (n < length) return redirect(307, "/chain/" + std::to_string(n + 1) + "/" + parts[1]);
    }
    // Absolute, on the same origin, behind a challenge at both addresses.
    for (auto* guard : {&basic, &digest}) {
      const std::string base = guard == &basic ? "/basic" : "/digest";
      if (t == base + "/a")
        return guard->Answer(req, redirect(307, "http://127.0.0.1:" + std::to_string(port) + base + "/b"));
      if (t == base + "/b") return guard->Answer(req, Text("done via " + req.method + " " + req.body));
    }
    return Text("done via " + req.method + " " + req.body);
  });
  port = server.Port();
  auto asked = [&](const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.Requests()) n += r.target == path ? 1 : 0;
    return n;
  };
  TWinHttpXHR xhr;
  ASSERT_EQ(Get(xhr, server.Url("/start")), S_OK) << LastError();
  EXPECT_EQ(StatusOf(xhr), 200);
  EXPECT_EQ(TextOf(xhr), "done via GET ");
  std::string hop;
  xhr.getResponseHeader("X-Hop", hop);
  EXPECT_EQ(hop, "");  // the headers are the final response's
  EXPECT_EQ(server.RequestCount(), 2u);

  // A 307 on the same host keeps the method and the body.
  ASSERT_EQ(xhr.open("POST", server.Url("/keep"), OleVariant(false), {}, {}), S_OK);
  ASSERT_EQ(xhr.send(OleVariant(std::string("body"))), S_OK) << LastError();
  EXPECT_EQ(TextOf(xhr), "done via POST body");

  // Back to an address already asked: the peer's error, each address asked once.
  EXPECT_EQ(Get(xhr, server.Url("/loop")), E_UNEXPECTED);
  EXPECT_NE(LastError().find("Code: 12156"), std::string::npos);
  EXPECT_EQ(asked("/loop"), 1u);
  ASSERT_EQ(xhr.open("POST", server.Url("/a"), OleVariant(false), {}, {}), S_OK);
  EXPECT_EQ(xhr.send(OleVariant(std::string("body"))), E_UNEXPECTED);
  EXPECT_NE(LastError().find("Code: 12156"), std::string::npos);
  EXPECT_EQ(asked("/a"), 1u);
  EXPECT_EQ(asked("/b"), 1u);

  // Ten redirects are followed; an eleventh is the peer's error.
  ASSERT_EQ(Get(xhr, server.Url("/chain/0/10")), S_OK) << LastError();
  EXPECT_EQ(TextOf(xhr), "done via GET ");
  EXPECT_EQ(xhr.Attempts(), 11);
  EXPECT_EQ(Get(xhr, server.Url("/chain/0/11")), E_UNEXPECTED);
  EXPECT_NE(LastError().find("Code: 12156"), std::string::npos);
  EXPECT_EQ(asked("/chain/10/11"), 1u);
  EXPECT_EQ(asked("/chain/11/11"), 0u);

  // With credentials: the same origin's 307 is followed, each address's
  // challenge answered, the body at most twice to an address.
  for (const std::string base : {"/basic", "/digest"}) {
    SCOPED_TRACE(base);
    TWinHttpXHR secure;
    ASSERT_EQ(secure.open("POST", server.Url(base + "/a"), OleVariant(false), std::string("user"),
                          std::string("pa ss")),
              S_OK);
    ASSERT_EQ(secure.send(OleVariant(std::string("<basket/>"))), S_OK) << LastError();
    EXPECT_EQ(StatusOf(secure), 200);
    EXPECT_EQ(TextOf(secure), "done via POST <basket/>");
    for (const std::string& path : {base + "/a", base + "/b"}) {
      int bodies = 0;
      for (const auto& r : server.Requests()) bodies += r.target == path && r.body == "<basket/>" ? 1 : 0;
      EXPECT_GE(bodies, 1) << path;
      EXPECT_LE(bodies, 2) << path;
    }
    // Basic, once chosen, goes with the next address at once.
    if (base == "/basic") {
      EXPECT_EQ(asked("/basic/b"), 1u);
    }
  }

  // Another port (or host, or scheme): not followed, whatever the method; the
  // redirect is the answer, and neither the body nor the credentials go there.
  for (const char* method : {"POST", "GET"}) {
    SCOPED_TRACE(method);
    TWinHttpXHR away;
    ASSERT_EQ(away.open(method, server.Url("/away"), OleVariant(false), std::string("user"), std::string("pw")), S_OK);
    ASSERT_EQ(away.send(std::string(method) == "POST" ? OleVariant(std::string("<basket/>")) : OleVariant()), S_OK)
        << LastError();
    EXPECT_EQ(StatusOf(away), 307);
    EXPECT_EQ(TextOf(away), "moved");
    EXPECT_EQ(elsewhere.RequestCount(), 0u);
  }
}

TEST(WinHttpXHR, NonAsciiBodiesAreKeptIntact) {
  const std::string text = "Grüße – 東京 € \xF0\x9F\x98\x80 <tag a=\"1\"/>";
  // The answers' texts: a byte-order mark says the encoding, valid UTF-8
  // stands, else the charset of the Content-Type; a body labelled UTF-8 or
  // not at all, or whose charset does not read, keeps each valid UTF-8
  // sequence and reads each stray byte as Windows-1252; no byte becomes U+FFFD.
  struct Case {
    const char* path;
    std::string body;
    const char* contentType;
    std::string expected;
  };
  const Case cases[] = {
      {"/utf8bom", "\xEF\xBB\xBF" "A", "", "A"},
      {"/utf16le-mark", std::string("\xFF\xFE" "A\0\xFC\0\xAC\x20", 8), "", "Aü€"},
      {"/utf16be-mark", std::string("\xFE\xFF\0A\0\xFC\x20\xAC", 8), "", "Aü€"},
      {"/utf16le-charset", std::string("A\0\xFC\0", 4), "text/plain; charset=utf-16le", "Aü"},
      {"/latin1-unnamed", "caf\xE9", "text/plain", "café"},
      {"/latin1-named", "caf\xE9 \x80", "text/plain; charset=ISO-8859-1", "café €"},
      {"/cp1252-named", "\x93quoted\x94 \x96 \x9A", "text/xml; charset=\"windows-1252\"", "“quoted” – š"},
      {"/utf8-misnamed", "café", "text/plain; charset=iso-8859-1", "café"},
      {"/latin2-named", "\xB1\xB6", "text/plain; Charset=ISO-8859-2", "ąś"},
      {"/unknown-charset", "caf\xE9", "text/plain; charset=x-no-such-set", "café"},
      {"/utf8-cut", "Stra\xC3\x9F" "e \xE2\x82\xAC \xC3", "text/plain; charset=utf-8", "Straße € Ã"},
      {"/utf8-latin1-byte", "Gr\xC3\xB6\xC3\x9F" "e 5 \xB5m", "text/plain; charset=UTF-8", "Größe 5 µm"},
      {"/utf8-mark-cut", "\xEF\xBB\xBF" "\xE2\x82\xAC \xE2\x82", "text/plain; charset=windows-1252", "€ â‚"},
      {"/unlabelled-mixed", "\xE2\x82\xAC \x80", "text/plain", "€ €"},
      {"/charset-none", "\xE2\x82\xAC \xC3", "text/plain; charset=None", "€ Ã"},
  };
  LocalHttpServer server([&cases](const HttpRequest& req) {
    HttpResponse r;
    if (req.target == "/echo") r.body = req.body;
    for (const Case& c : cases)
      if (req.target == c.path) {
        r.body = c.body;
        if (*c.contentType) r.headers = {{"Content-Type", c.contentType}};
      }
    return r;
  });
  TWinHttpXHR xhr;
  ASSERT_EQ(xhr.open("POST", server.Url("/echo"), OleVariant(false), {}, {}), S_OK);
  ASSERT_EQ(xhr.setRequestHeader("Content-Type", "text/plain; charset=utf-8"), S_OK);
  ASSERT_EQ(xhr.send(OleVariant(text)), S_OK) << LastError();
  EXPECT_EQ(server.Requests().back().body, text);
  EXPECT_EQ(server.Requests().back().Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(TextOf(xhr), text);

  for (const auto& c : cases) {
    ASSERT_EQ(Get(xhr, server.Url(c.path)), S_OK) << c.path;
    EXPECT_EQ(TextOf(xhr), c.expected) << c.path;
  }
}

// An XML answer is read once, in the encoding it declares: its mark, its
// Content-Type, else its declaration; the text it gives parses with its
// declaration set aside.
TEST(WinHttpXHR, AnXmlAnswerIsReadInTheEncodingItDeclares) {
  struct Case {
    const char* path;
    std::string body;
    const char* contentType;
    const char* text = "ü";
  };
  const std::string utf16le = xqel::test::Encoded("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>ü</a>", "UTF-16LE");
  const Case cases[] = {
      {"/declared-latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xFC</a>", "text/xml"},
      {"/declared-latin2-only", "<?xml version='1.0' encoding='ISO-8859-2'?><a>\xFC</a>", ""},
      {"/header-only", "<?xml version=\"1.0\"?><a>\xFC</a>", "text/xml; charset=windows-1252"},
      {"/utf16-mark", "\xFF\xFE" + utf16le, "text/xml"},
      {"/utf16-no-mark", utf16le, "text/xml"},
      {"/utf16-charset-no-mark", utf16le, "text/xml; charset=UTF-16"},
      {"/utf8-declared-utf8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>ü</a>", "text/xml; charset=utf-8"},
      // A charset no converter knows names nothing: the declaration says it.
      {"/charset-none-declared", "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\xA3\xF3\x64\x9F</a>",
       "text/xml; charset=None", "Łódź"},
  };
  LocalHttpServer server([&cases](const HttpRequest& req) {
    HttpResponse r;
    for (const Case& c : cases)
      if (req.target == c.path) {
        r.body = c.body;
        if (*c.contentType) r.headers = {{"Content-Type", c.contentType}};
      }
    return r;
  });
  for (const auto& c : cases) {
    auto xhr = CreateWinHttpXHR();
    ASSERT_EQ(xhr->open("GET", server.Url(c.path), OleVariant(false), {}, {}), S_OK);
    ASSERT_EQ(xhr->send(OleVariant()), S_OK) << LastError();
    std::string error;
    auto doc = xqel::xml::ParseDecoded(ResponseXmlText(*xhr), &error);
    ASSERT_TRUE(doc) << c.path << ": " << error;
    EXPECT_EQ(xqel::xml::Root(doc.get()).Text(), c.text) << c.path;
  }
}

TEST(WinHttpXHR, LargeBodiesBothWays) {
  std::string big(12 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  LocalHttpServer server([&big](const HttpRequest& req) {
    if (req.method == "POST") return Text(std::to_string(req.body.size()) + ":" + (req.body == big ? "same" : "differs"));
    return Text(big);
  });
  TWinHttpXHR xhr;
  ASSERT_EQ(Get(xhr, server.Url("/big")), S_OK) << LastError();
  OleVariant body;
  ASSERT_EQ(xhr.responseBody(body), S_OK);
  const auto& bytes = std::get<std::vector<std::uint8_t>>(body);
  ASSERT_EQ(bytes.size(), big.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), big.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

  OleVariant stream;
  ASSERT_EQ(xhr.responseStream(stream), S_OK);
  TFastMemoryStream* s = std::get<TFastMemoryStream*>(stream);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Size(), big.size());
  char head[4];
  s->Seek(1000);
  ASSERT_EQ(xhr.responseStream(stream), S_OK);  // rewinds
  EXPECT_EQ(s->Read(head, 4), 4u);
  EXPECT_EQ(std::string(head, 4), big.substr(0, 4));

  ASSERT_EQ(xhr.open("POST", server.Url("/upload"), OleVariant(false), {}, {}), S_OK);
  ASSERT_EQ(xhr.send(OleVariant(big)), S_OK) << LastError();
  EXPECT_EQ(TextOf(xhr), std::to_string(big.size()) + ":same");
  EXPECT_EQ(s->Size(), TextOf(xhr).size());  // the same stream, now holding this response
}

// One challenge of the server is answered, with the first of Negotiate,
// NTLM, Digest and Basic it offers; the first request goes without
// credentials, a scheme of several rounds sends no body before its last, so
// a body goes at most twice; a refused answer is final. (This server knows
// no NTLM: its second challenge ends the handshake, which shows the scheme.)
TEST(WinHttpXHR, ServerAuthentication) {
  const struct Case {
    const char* name;
    std::vector<std::string> offered;
    const char* user;
    const char* password;
    long status;
    int requests;
    const char* scheme;  // of the last request's Authorization
  } cases[] = {
      {"no user name: the 401 is the answer", {"Basic"}, "", "", 401, 1, ""},
      {"Basic", {"Basic"}, "user", "pa ss", 200, 2, "Basic "},
      {"Digest before Basic", {"Basic", "Digest"}, "user", "pa ss", 200, 3, "Digest "},
      {"Digest alone", {"Digest"}, "user", "pa ss", 200, 3, "Digest "},
      {"NTLM before Digest and Basic", {"Basic", "Digest", "NTLM"}, "user", "pa ss", 401, 2, "NTLM "},
      {"a wrong password is tried once", {"Digest", "Basic"}, "user", "wrong", 401, 3, "Digest "},
      {"a scheme nobody answers", {"Bearer"}, "user", "pa ss", 401, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProtectedServer guard(c.offered);
    LocalHttpServer server([&](const HttpRequest& req) { return guard.Answer(req, Text("welcome " + req.body)); });
    TWinHttpXHR xhr;
    ASSERT_EQ(xhr.open("POST", server.Url("/add?x=1"), OleVariant(false), std::string(c.user), std::string(c.password)),
              S_OK);
    ASSERT_EQ(xhr.send(OleVariant(std::string("<basket/>"))), S_OK) << LastError();
    EXPECT_EQ(StatusOf(xhr), c.status);
    if (c.status == 200) {
      EXPECT_EQ(TextOf(xhr), "welcome <basket/>");
    }
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), static_cast<std::size_t>(c.requests));
    EXPECT_EQ(xhr.Attempts(), c.requests);
    EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
    int bodies = 0;
    for (const auto& r : reqs) bodies += r.body == "<basket/>" ? 1 : 0;
    EXPECT_LE(bodies, 2);
    if (c.requests > 1) {
      EXPECT_EQ(reqs.back().Header("Authorization").rfind(c.scheme, 0), 0u) << reqs.back().Header("Authorization");
    }
  }
}

TEST(WinHttpXHR, TimeOutsAndRefusedConnections) {
  LocalHttpServer server([](const HttpRequest& req) {
    HttpResponse r = Text(std::string(1000, 'x'));
    if (req.target == "/silent") r.stallBeforeHeaders = true;
    if (req.target == "/halfway") {
      r.stallAfterHeaders = true;
      r.stallAfterBytes = 10;
    }
    // Never idle for long, never done: only the bound on the whole send ends it.
    if (req.target == "/trickle") r.trickleMs = 100;
    return r;
  });
  TWinHttpXHR xhr;
  ASSERT_EQ(xhr.setTimeouts(1000, 1000, 1000, 300), S_OK);
  for (const char* path : {"/silent", "/halfway", "/trickle"}) {
    // Each case asks the server anew (it rests after a time-out otherwise).
    xqel::outside::PeersForget();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(xhr, server.Url(path)), E_UNEXPECTED) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << path;
    EXPECT_EQ(LastError(), "System Error.  Code: 12002.\nThe operation timed out") << path;
    long status = 0;
    EXPECT_EQ(xhr.status(status), E_UNEXPECTED) << path;
    EXPECT_TRUE(xhr.RequestSent()) << path;  // the server may have it
  }
  xqel::outside::PeersForget();
  ASSERT_EQ(Get(xhr, server.Url("/fine")), S_OK);  // the same object goes on working
  EXPECT_EQ(TextOf(xhr).size(), 1000u);

  EXPECT_EQ(Get(xhr, "http://127.0.0.1:" + std::to_string(xqel::test::UnusedLoopbackPort()) + "/"), E_UNEXPECTED);
  EXPECT_NE(LastError().find("Code: 12029"), std::string::npos);
  EXPECT_FALSE(xhr.RequestSent());
}

// Waits on outside servers: a hung connect lasts its connect time-out once;
// a peer that ran out of its own bound rests, for every caller, until its
// rest is over or it answers; meanwhile one call at a time tries it briefly,
// and its answer ends the rest; a page run's calls share one budget, and a
// call the budget cut short makes no peer rest.
TEST(WinHttpXHR, ConnectPhaseRestingPeersAndThePagesBudget) {
  using Clock = std::chrono::steady_clock;
  xqel::test::HungConnectPort hung;
  std::atomic<bool> recovered{false};
  LocalHttpServer server([&recovered](const HttpRequest& req) {
    HttpResponse r = Text("fine");
    if (req.target == "/silent" && !recovered) r.stallBeforeHeaders = true;
    return r;
  });
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  auto resting = [](int port) { return xqel::outside::PeerResting(xqel::outside::PeerKey("http", "127.0.0.1", port)); };
  xqel::outside::PeersForget();
  {
    // Resolve and connect time-outs of 1 s each: the connect waits 1 s, not 2.
    TWinHttpXHR xhr;
    ASSERT_EQ(xhr.setTimeouts(1000, 1000, 5000, 5000), S_OK);
    const auto start = Clock::now();
    EXPECT_EQ(Get(xhr, hung.Url("/")), E_UNEXPECTED);
    const auto waited = Clock::now() - start;
    EXPECT_NE(LastError().find("Code: 12002"), std::string::npos);
    EXPECT_GE(ms(waited), 900);
    EXPECT_LT(ms(waited), 1900);
    EXPECT_FALSE(xhr.RequestSent());
    EXPECT_TRUE(resting(hung.Port()));
    // The peer rests: one call (another thread's) tries it for a moment;
    // a call meanwhile ends at once; the rest stays as it was.
    std::thread trial([&] {
      TWinHttpXHR again;
      again.setTimeouts(5000, 5000, 5000, 5000);
      const auto at = Clock::now();
      EXPECT_EQ(Get(again, hung.Url("/other")), E_UNEXPECTED);
      EXPECT_LT(ms(Clock::now() - at), xqel::outside::kPeerTrialMs + 800);
      EXPECT_NE(LastError().find("Code: 12002"), std::string::npos);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TWinHttpXHR meanwhile;
    auto at = Clock::now();
    EXPECT_EQ(Get(meanwhile, hung.Url("/third")), E_UNEXPECTED);
    EXPECT_LT(ms(Clock::now() - at), 300);
    trial.join();
    EXPECT_TRUE(resting(hung.Port()));
    // Right after a trial without an answer the next call is not made to try.
    at = Clock::now();
    EXPECT_EQ(Get(meanwhile, hung.Url("/fourth")), E_UNEXPECTED);
    EXPECT_LT(ms(Clock::now() - at), 300);
  }
  {
    // A silent server rests after its time-out. Recovered, it is tried by a
    // second user's call during the rest; its answer ends the rest at once.
    TWinHttpXHR xhr;
    ASSERT_EQ(xhr.setTimeouts(500, 500, 500, 500), S_OK);
    EXPECT_EQ(Get(xhr, server.Url("/silent")), E_UNEXPECTED);
    EXPECT_TRUE(resting(server.Port()));
    recovered = true;
    std::thread second([&] {
      TWinHttpXHR other;
      ASSERT_EQ(Get(other, server.Url("/silent")), S_OK) << LastError();
      EXPECT_EQ(TextOf(other), "fine");
    });
    second.join();
    EXPECT_FALSE(resting(server.Port()));
    ASSERT_EQ(Get(xhr, server.Url("/fine")), S_OK) << LastError();
  }
  {
    // One budget for a page run: three calls that would wait 6 s each wait
    // 1.5 s in all; the calls after the budget is spent send nothing. A cut
    // by the budget does not make the peer rest.
    xqel::outside::PeersForget();
    LocalHttpServer slow([](const HttpRequest&) {
      HttpResponse r = Text("late");
      r.stallBeforeHeaders = true;
      return r;
    });
    const auto start = Clock::now();
    {
      xqel::outside::TxQELOutsideBudget budget(1500);
      const std::uint64_t before = xqel::outside::TimeOuts();
      for (int i = 0; i < 3; ++i) {
        TWinHttpXHR xhr;
        xhr.setTimeouts(1000, 1000, 5000, 5000);
        EXPECT_EQ(Get(xhr, slow.Url("/" + std::to_string(i))), E_UNEXPECTED) << i;
      }
      EXPECT_EQ(xqel::outside::TimeOuts() - before, 3u);
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(ms(waited), 1400);
    EXPECT_LT(ms(waited), 2500);
    EXPECT_EQ(slow.RequestCount(), 1u);
    EXPECT_FALSE(xqel::outside::BudgetDeadline().has_value());
    EXPECT_FALSE(resting(slow.Port()));
  }
  {
    // A peer that answers each call well within its own bound (here in
    // 1.2 s of 1 + 2 s; the sample's are 6 s of 3 + 7 s): the page's second
    // call is cut by the page's budget (2 s), and the peer does not rest:
    // the next page asks it as usual.
    xqel::outside::PeersForget();
    LocalHttpServer slowButSure([](const HttpRequest&) {
      HttpResponse r = Text("sure");
      r.delayMs = 1200;
      return r;
    });
    {
      xqel::outside::TxQELOutsideBudget budget(2000);
      TWinHttpXHR first;
      first.setTimeouts(1000, 1000, 2000, 2000);
      ASSERT_EQ(Get(first, slowButSure.Url("/count")), S_OK) << LastError();
      TWinHttpXHR second;
      second.setTimeouts(1000, 1000, 2000, 2000);
      EXPECT_EQ(Get(second, slowButSure.Url("/price")), E_UNEXPECTED);
      EXPECT_NE(LastError().find("Code: 12002"), std::string::npos);
    }
    EXPECT_FALSE(resting(slowButSure.Port()));
    TWinHttpXHR next;
    next.setTimeouts(1000, 1000, 2000, 2000);
    ASSERT_EQ(Get(next, slowButSure.Url("/count")), S_OK) << LastError();
    EXPECT_EQ(TextOf(next), "sure");
    EXPECT_EQ(slowButSure.RequestCount(), 3u);
  }
  xqel::outside::PeersForget();
}

TEST(WinHttpXHR, NamedProxyWithAuthentication) {
  LocalHttpServer proxy([](const HttpRequest& req) {
    if (req.Header("Proxy-Authorization") != "Basic cHU6cHA=") {  // "pu:pp"
      HttpResponse r = Text("", 407, "Proxy Authentication Required");
      r.headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}};
      return r;
    }
    return Text("via proxy " + req.target);
  });
  LocalHttpServer origin([](const HttpRequest& req) { return Text("direct " + req.target); });

  TWinHttpXHR xhr;
  std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  ASSERT_EQ(xhr.setProxy(SXH_PROXY_SET_PROXY, proxyAddress, OleVariant()), S_OK);
  ASSERT_EQ(Get(xhr, "http://catalog.example.invalid/x?y=1"), S_OK) << LastError();
  EXPECT_EQ(StatusOf(xhr), 407);  // no proxy credentials: asked twice, then it stands
  EXPECT_EQ(proxy.RequestCount(), 2u);

  ASSERT_EQ(xhr.setProxyCredentials("pu", "pp"), S_OK);
  ASSERT_EQ(Get(xhr, "http://catalog.example.invalid/x?y=1"), S_OK) << LastError();
  EXPECT_EQ(StatusOf(xhr), 200);
  EXPECT_EQ(TextOf(xhr), "via proxy http://catalog.example.invalid/x?y=1");

  // Bypassed hosts go direct.
  ASSERT_EQ(xhr.setProxy(SXH_PROXY_SET_PROXY, proxyAddress, std::string("127.0.0.1;<local>")), S_OK);
  ASSERT_EQ(Get(xhr, origin.Url("/z")), S_OK) << LastError();
  EXPECT_EQ(TextOf(xhr), "direct /z");
  ASSERT_EQ(xhr.setProxy(SXH_PROXY_SET_DIRECT, {}, {}), S_OK);
  std::size_t before = proxy.RequestCount();
  ASSERT_EQ(Get(xhr, origin.Url("/w")), S_OK);
  EXPECT_EQ(TextOf(xhr), "direct /w");
  EXPECT_EQ(proxy.RequestCount(), before);
}

namespace {

// Runs a program (no shell) and returns its process id.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int RunToEnd(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A TLS server with a self-signed certificate (openssl s_server).
class TlsServer {
 public:
  explicit TlsServer(const xqel::test::TempInstallation& dir) {
    std::string key = dir.Path("key.pem");
    std::string cert = dir.Path("cert.pem");
    ok_ = RunToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost"}) == 0;
    if (!ok_) return;
    port_ = xqel::test::UnusedLoopbackPort();
    pid_ = Spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", cert, "-key", key,
                  "-www", "-quiet"});
    ok_ = false;
    for (int i = 0; i < 200 && pid_ > 0 && !ok_; ++i) {
      ok_ = Accepts(port_);
      if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(25));  // waits for the child to listen
    }
  }
  ~TlsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Ok() const { return ok_; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  bool ok_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace

TEST(WinHttpXHR, CertificatesAreCheckedUnlessTheSettingsNameTheHost) {
  xqel::test::TempInstallation install;
  TlsServer tls(install);
  ASSERT_TRUE(tls.Ok()) << "openssl could not start a TLS server";

  TWinHttpXHR xhr;
  EXPECT_EQ(Get(xhr, tls.Url()), E_UNEXPECTED);
  EXPECT_NE(LastError().find("Code: 12175"), std::string::npos);
  // The caller's wish alone does not turn the checks off.
  ASSERT_EQ(xhr.setOption(SXH_OPTION_IGNORE_SERVER_SSL_CERT_ERROR_FLAGS, OleVariant(0x3300LL)), S_OK);
  EXPECT_EQ(Get(xhr, tls.Url()), E_UNEXPECTED);

  install.WriteFile("settings/WinHttpXHR.xml",
                    "<xQELSettings><IgnoreCertificateErrors><Host>other.example</Host><Host>127.0.0.1</Host>"
                    "</IgnoreCertificateErrors></xQELSettings>");
  TWinHttpXHR named;
  ASSERT_EQ(Get(named, tls.Url()), S_OK) << LastError();
  EXPECT_EQ(StatusOf(named), 200);
}
