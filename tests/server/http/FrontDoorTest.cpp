// The real server program on a copy of the sample installation, tried as a
// page of another site, a flood of parameters, slow clients and a broken
// user folder would try it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "framework/RequestWrapper.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "support/HtmlText.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestRegex.h"

// GCC says that the address sanitizer is on with __SANITIZE_ADDRESS__, clang
// with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define XQEL_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XQEL_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef XQEL_TEST_ADDRESS_SANITIZER
#define XQEL_TEST_ADDRESS_SANITIZER 0
#endif

using xqel::test::HttpClient;
using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::ReadFile;
using xqel::test::Regex;
using xqel::test::RegexGroups;
using xqel::test::RegexReplace;
using xqel::test::RegexSearch;
namespace fs = std::filesystem;

namespace {

std::string Replace(std::string text, const std::string& pattern, const std::string& by) {
  return RegexReplace(text, Regex(pattern), by);
}

// The first group of the pattern's first match; empty without one.
std::string Match(const std::string& text, const std::string& pattern) {
  RegexGroups groups;
  return RegexSearch(text, groups, Regex(pattern)) ? groups[1] : std::string();
}

// An element's text as the answer document carries it (XML-escaped, and
// hex-encoded by the service) turned back into characters.
std::string Decoded(const std::string& text) {
  std::string unescaped, out;
  DecodeCharReferences(text, unescaped);
  DecodeCharReferences(unescaped, out);
  return out;
}

std::string SessionCookie(const HttpReply& reply) {
  for (const auto& [name, value] : reply.headers)
    if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0) return value.substr(0, value.find(';'));
  return {};
}

int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class FrontDoorTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    const char* sample = std::getenv("XQEL_SAMPLE_DIR");
    if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    for (const char* part : {"settings", "sxt", "www", "data"})
      fs::copy(fs::path(sample) / part, fs::path(installation_.Root()) / part,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    port_ = xqel::test::FreePort();
    origin_ = "http://127.0.0.1:" + std::to_string(port_);
  }
  void TearDown() override {
    if (server_ && server_->Running()) HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer");
    if (server_) WaitServing(*server_);
    ServerFixture::TearDown();
  }

  // Server settings of the sample with these elements added (or replaced).
  void Settings(const std::string& extra, int traceLevel = 1) {
    std::string path = installation_.Path("settings/xQELServer.xml");
    std::string text = Replace(ReadFile(path), "<EnableLogging>[0-9]</EnableLogging>",
                               "<EnableLogging>" + std::to_string(traceLevel) + "</EnableLogging>");
    installation_.WriteFile("settings/xQELServer.xml", Replace(text, "</xQELSettings>", extra + "</xQELSettings>"));
  }
  void FrontEndSettings(const std::string& extra) {
    std::string path = installation_.Path("settings/xQELASPServer.xml");
    std::string text = Replace(ReadFile(path), "<(TraceServerExecution|RequestUnitLimit)>[0-9]*</\\1>", "");
    installation_.WriteFile("settings/xQELASPServer.xml", Replace(text, "</xQELSettings>", extra + "</xQELSettings>"));
  }

  void StartServer() {
    server_ = Start({XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, "server.log");
    for (int i = 0; i < 3000 && !Answers(); ++i) usleep(20000);
    ASSERT_TRUE(Answers()) << server_->Output();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }

  std::string UserPath(const std::string& relative) const { return installation_.Path("user/" + relative); }
  std::string ServerTrace() const { return ReadFile(UserPath("log/xQELServer.log")); }

  HttpReply Form(const std::string& target, const std::string& body, std::vector<std::string> headers = {}) {
    headers.push_back("Content-Type: application/x-www-form-urlencoded");
    return HttpRequest(port_, "POST", target, headers, body);
  }
  // A POST that may wait long for its answer (a loaded machine, a large body).
  HttpReply Post(const std::string& target, const std::string& contentType, const std::string& body) {
    HttpClient client(port_);
    HttpReply reply;
    if (client.Send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                    "\r\nConnection: close\r\nContent-Type: " +
                    contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
      client.Read(reply, false, 60000);
    return reply;
  }

  std::string Snapshot() const;
  // The session cookie ("xQELSessionID=...") of a log-in; empty when it failed.
  std::string LogIn(const std::string& user, const std::string& password);
  std::vector<std::string> StartWithAnnasLink(std::string& anna);

  int port_ = 0;
  std::string origin_;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

// ---- cross-site requests -----------------------------------------------------

TEST_F(FrontDoorTest, RequestsOfOtherSitesAreRefusedAndChangeNothing) {
  Settings("");
  StartServer();
  const std::vector<std::vector<std::string>> foreign = {
      {"Sec-Fetch-Site: cross-site"},
      {"Sec-Fetch-Site: same-site"},  // a page on another port of this machine
      {"Origin: http://evil.example"},
      {"Origin: null"},
      {"Referer: http://evil.example/page.htm"},
      {"Origin: http://127.0.0.1:1"},  // another port is another origin
      // Every line of a repeated header counts: one that names another site refuses.
      {"Sec-Fetch-Site: same-origin", "Sec-Fetch-Site: cross-site"},
      {"Sec-Fetch-Site: same-origin, cross-site"},
      {"Origin: " + origin_, "Origin: http://evil.example"},
  };
  for (const auto& headers : foreign) {
    SCOPED_TRACE(headers.back());
    EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/pixel.gif?ServerCmd=StopServer", headers).status, 403);
    EXPECT_EQ(Form("/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xQEL_ResponseAsFile=foreign.htm", headers).status, 403);
    EXPECT_EQ(HttpRequest(port_, "POST", "/xQEL/xQELXMLHTTP.asp", headers,
                          xqel::test::RequestDocument({{"xQEL_ResponseAsFile", "foreign.xml"}}))
                  .status,
              403);
  }
  EXPECT_TRUE(Answers()) << "a refused stop command stopped the server";
  EXPECT_FALSE(fs::exists(UserPath("foreign.htm")));
  EXPECT_FALSE(fs::exists(UserPath("foreign.xml")));
  EXPECT_NE(ServerTrace().find("Cross-site request refused"), std::string::npos);

  // A link from another site to the start document still opens the catalog.
  auto link = HttpRequest(port_, "GET", "/xQEL/",
                          {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document",
                           "Referer: http://elsewhere.example/"});
  EXPECT_EQ(link.status, 200);
  // ... but not with parameters that act.
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer",
                        {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"})
                .status,
            403);

  // The own pages, and clients that send none of the headers, act.
  for (const std::vector<std::string>& own : {std::vector<std::string>{"Origin: " + origin_, "Sec-Fetch-Site: same-origin"},
                                              {"Origin: http://localhost:" + std::to_string(port_),
                                               "Host: localhost:" + std::to_string(port_)},
                                              {"Referer: " + origin_ + "/xQEL/xQEL.asp?xR=QEL3WebTreeV1"},
                                              {}}) {
    auto page = Form("/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xQEL_ResponseAsFile=own.htm", own);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(fs::exists(UserPath("own.htm")));
    fs::remove(UserPath("own.htm"));
  }
  auto xml = HttpRequest(port_, "POST", "/xQEL/xQELXMLHTTP.asp", {"Origin: " + origin_},
                         xqel::test::RequestDocument({}));
  EXPECT_EQ(xml.status, 200);
  EXPECT_NE(xml.body.find("xQEL:Document"), std::string::npos);

  auto stop = HttpRequest(port_, "GET", "/xQEL/index.htm?ServerCmd=StopServer", {"Origin: " + origin_});
  EXPECT_EQ(stop.status, 200);
  EXPECT_EQ(WaitServing(*server_), 0);
  server_.reset();
}

// What a request of another site could have changed: users and their profile
// chains, sessions and their values, baskets, and the files of the user's
// folder (the trace and the databases' own files aside).
std::string FrontDoorTest::Snapshot() const {
  // A read waits for the server's own writes (a session's visit time).
  std::string state = xqel::test::SqliteShell::Once(UserPath("db/xQELKernel.sqlite"),
                                                    ".timeout 10000\nSELECT * FROM U_USER ORDER BY USERID_; "
                                                    "SELECT * FROM S_SESSIONVAR ORDER BY 1, 2;");
  if (fs::exists(UserPath("db/QEL3UserBaskets.sqlite")))
    state += xqel::test::SqliteShell::Once(UserPath("db/QEL3UserBaskets.sqlite"), ".timeout 10000\n.dump");
  for (const auto& entry : fs::recursive_directory_iterator(UserPath(""))) {
    const std::string name = entry.path().string();
    if (name.find("/log") == std::string::npos && name.find("/db") == std::string::npos) state += name + "\n";
  }
  if (fs::exists(installation_.Path("program-ran"))) state += "a program ran\n";
  return state;
}

std::string FrontDoorTest::LogIn(const std::string& user, const std::string& password) {
  return SessionCookie(Form("/xQEL/xQEL.asp", "xR=QEL3DatLoginV1&PageType=Login&loginusername=" + user +
                                                  "&loginpassword=" + password + "&xQEL_NoHTMLTransformation=1"));
}

// Headers of a link followed from another site's page.
const std::vector<std::vector<std::string>> kLinksOfOtherSites = {
    {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document",
     "Referer: http://localhost:4000/"},
    {"Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
    {"Referer: http://127.0.0.1:1/links.htm"},
};

TEST_F(FrontDoorTest, NoSpellingOfAnAddressRunsAnythingForAnotherSite) {
  Settings("");
  // A program and a library of the web folder, which another site may never run.
  installation_.WriteFile("www/t.exe", "#!/bin/sh\ntouch '" + installation_.Path("program-ran") +
                                           "'\nprintf 'Content-Type: text/plain\\r\\n\\r\\nran'\n");
  fs::permissions(installation_.Path("www/t.exe"), fs::perms::owner_all, fs::perm_options::add);
  fs::copy_file(XQEL_TEST_EXTENSION, installation_.Path("www/ext.dll"));
  StartServer();
  const std::string anna = LogIn("Anna", "anna");
  ASSERT_NE(anna, "");
  const std::string before = Snapshot();

  // What each spelling would act with: an add to the basket, a choice of
  // country, a control branch of the front end, an answer written to a file.
  const std::string act = "xR=QEL3WebAddToBasket&PartNo=1530101&CountrySelection=Deutschland%20(Deutsch)"
                          "&WM_xQELCleanupThreadStart=1&xQEL_ResponseAsFile=planted.htm";
  const std::string encoded = Replace(act, "&", "%26");
  struct Spelling {
    const char* what;
    std::string (*target)(const std::string& document, const std::string& act, const std::string& encoded);
  };
  const Spelling spellings[] = {
      {"an encoded ?", [](auto& d, auto&, auto& e) { return d + "%3F" + e; }},
      {"an encoded ? in small letters", [](auto& d, auto&, auto& e) { return d + "%3f" + e; }},
      {"a doubly encoded ?", [](auto& d, auto&, auto& e) { return d + "%253F" + e; }},
      {"an encoded backslash", [](auto& d, auto& a, auto&) { return d + "%5C?" + a; }},
      {"a backslash", [](auto& d, auto& a, auto&) { return d + "\\?" + a; }},
      {"a backslash, a dot, a backslash", [](auto& d, auto& a, auto&) { return d + "%5C.%5C?" + a; }},
      {"a semicolon", [](auto& d, auto& a, auto&) { return d + ";?" + a; }},
      {"a NUL", [](auto& d, auto& a, auto&) { return d + "%00?" + a; }},
      {"an encoded #", [](auto& d, auto& a, auto&) { return d + "%23?" + a; }},
      {"a file's name behind it", [](auto& d, auto& a, auto&) { return d + "/x.css?" + a; }},
      {"a file's extension glued to it", [](auto& d, auto& a, auto&) { return d + "x.css?" + a; }},
      {"a trailing separator", [](auto& d, auto& a, auto&) { return d + "/?" + a; }},
      {"a dot step", [](auto& d, auto& a, auto&) { return Replace(d, "^/xQEL/", "/xQEL/./") + "?" + a; }},
      {"a step out and back", [](auto& d, auto& a, auto&) { return Replace(d, "^/xQEL/", "/xQEL/css/../") + "?" + a; }},
      {"a doubled separator", [](auto& d, auto& a, auto&) { return Replace(d, "^/xQEL/", "/xQEL//") + "?" + a; }},
  };
  for (const std::string document : {"/xQEL/xQEL.asp", "/xQEL/xQELXMLHTTP.asp", "/xQEL/", "/xQEL/t.exe",
                                     "/xQEL/ext.dll"}) {
    for (const Spelling& spelling : spellings) {
      const std::string target = spelling.target(document, act, encoded);
      for (const auto& link : kLinksOfOtherSites) {
        for (const bool withCookie : {true, false}) {
          std::vector<std::string> headers = link;
          if (withCookie) headers.push_back("Cookie: " + anna);
          const HttpReply reply = HttpRequest(port_, "GET", target, headers);
          SCOPED_TRACE(spelling.what + std::string(": ") + target + " " + link.front());
          EXPECT_TRUE(reply.status == 403 || reply.status == 404 || reply.status == 400) << reply.status;
          EXPECT_EQ(SessionCookie(reply), "");
        }
      }
    }
  }
  EXPECT_EQ(Snapshot(), before);

  // Reserved names in another letter case than the front end reads: it
  // would run its start page with the country choice.
  for (const std::string name : {"XR", "Xr", "xr", "XQEL_RECEIVER"}) {
    for (const bool withCookie : {true, false}) {
      std::vector<std::string> headers = kLinksOfOtherSites.front();
      if (withCookie) headers.push_back("Cookie: " + anna);
      const std::string target = "/xQEL/xQEL.asp?" + name + "=QEL3WebMainV1&CountrySelection=Deutschland%20(Deutsch)";
      EXPECT_EQ(HttpRequest(port_, "GET", target, headers).status, 403) << target;
    }
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_NE(ServerTrace().find("not the plain name of its file"), std::string::npos);

  // The same add as the plain link from the own pages works, and the plain
  // names of a file and a page still open for another site.
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/css/xQEL.css", kLinksOfOtherSites.front()).status, 200);
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=1530101",
                        {kLinksOfOtherSites.front()[0], kLinksOfOtherSites.front()[1],
                         kLinksOfOtherSites.front()[2], "Cookie: " + anna})
                .status,
            200);
}

// The server started and Anna logged in: the headers of a link of another
// site's page that carries her session cookie.
std::vector<std::string> FrontDoorTest::StartWithAnnasLink(std::string& anna) {
  Settings("");
  StartServer();
  anna = LogIn("Anna", "anna");
  std::vector<std::string> link = kLinksOfOtherSites.front();
  link.push_back("Cookie: " + anna);
  return link;
}

TEST_F(FrontDoorTest, LinksOfOtherSitesOpenPagesThatOnlyShow) {
  std::string anna;
  const std::vector<std::string> link = StartWithAnnasLink(anna);
  ASSERT_NE(anna, "");
  const std::string before = Snapshot();
  // Each page with a parameter that would write a file, a log line or a
  // setting, run a control branch, or set a language the catalog lacks.
  for (const std::string query :
       {"xR=QEL3WebDataSheetV1&PartNo=1530101&writePDF=true", "xR=QEL3WebCadenasV2&PartNo=1530101&CADVim=CADOrderData",
        "xR=QEL3WebMainV1&WM_xQELApplicationParameterChanged=1", "xR=QEL3WebTreeV1&WM_xQELCleanupThreadStart=1",
        "xR=QEL3WebMainV1&rmq=true", "xR=QEL3WebTreeV1&xL=XX", "xR=QEL3WebListViewV1&NodeId=18&writePDF=true",
        "xR=QEL3WebStartPageV1&CountrySelection=Deutschland%20(Deutsch)",
        "CountrySelection=Deutschland%20(Deutsch)"}) {
    EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, link).status, 403) << query;
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(ModeOf(UserPath("print")), -1) << "nothing was printed";

  // The CAD part library's saved values from its server run in the session
  // the browser names and keep the user's choice in the user's own profile;
  // the profile every visitor who is not logged in shares stays as it was.
  auto profile = [this](const std::string& id) {
    return xqel::test::SqliteShell::Once(UserPath("db/xQELKernel.sqlite"),
                                         ".timeout 10000\nSELECT * FROM U_PROFILE WHERE PROFILEID_=" + id + " ORDER BY 2;");
  };
  const std::string shared = profile("13");
  const std::vector<std::string> cadPost = {"Sec-Fetch-Site: cross-site", "Origin: https://cad.example.com"};
  const std::string save = "xR=QEL3DatCADV2&PartNo=1530101&SaveValues=1&PreferredFormatId=9&PreferredGroup=3";
  std::vector<std::string> withAnna = cadPost;
  withAnna.push_back("Cookie: " + anna);
  const HttpReply saved = Form("/xQEL/xQEL.asp", save, withAnna);
  EXPECT_EQ(saved.status, 200);
  EXPECT_NE(saved.body.find("id=\"cad-save-result\""), std::string::npos) << saved.body;
  EXPECT_TRUE(SessionCookie(saved) == "" || SessionCookie(saved) == anna) << SessionCookie(saved);
  EXPECT_NE(profile("11").find("cadPreferredFormat|9"), std::string::npos) << profile("11");
  EXPECT_NE(profile("11").find("cadPreferredGroup|3"), std::string::npos) << profile("11");
  EXPECT_EQ(profile("13"), shared);
  // Without the user's session nothing is saved, and no session is made.
  const std::string annas = profile("11");
  const HttpReply anonymous = Form("/xQEL/xQEL.asp", Replace(save, "=9&", "=4&"), cadPost);
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_EQ(SessionCookie(anonymous), "");
  EXPECT_EQ(profile("13"), shared);
  EXPECT_EQ(profile("11"), annas);
  // A session the server does not know (ended, or made up) is none either.
  std::vector<std::string> withUnknown = cadPost;
  withUnknown.push_back("Cookie: xQELSessionID=NoSuchSession0123456789");
  const HttpReply unknown = Form("/xQEL/xQEL.asp", Replace(save, "=9&", "=5&"), withUnknown);
  EXPECT_EQ(profile("13"), shared) << unknown.status << unknown.body.substr(0, 300);
  EXPECT_EQ(profile("11"), annas);
  // The order data's log line still runs without a session.
  const HttpReply ordered = Form("/xQEL/xQEL.asp", "xR=QEL3DatCADV2&PartNo=1530101&CADVim=CADOrderData", withAnna);
  EXPECT_EQ(ordered.status, 200);
  EXPECT_EQ(SessionCookie(ordered), "");

  // A page with what it shows, in a language the catalog has.
  const HttpReply german =
      HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=1530101&xL=DE", link);
  EXPECT_EQ(german.status, 200);
  EXPECT_EQ(german.body.find("~"), std::string::npos) << "no raw text key";
}

// A link of another site switches the session to a language only as the
// session would keep it, value for value: one of the catalogue's languages.
TEST_F(FrontDoorTest, ALinksLanguageIsOneTheCatalogueHasAsTheSessionKeepsIt) {
  std::string anna;
  const std::vector<std::string> link = StartWithAnnasLink(anna);
  ASSERT_NE(anna, "");
  const std::string session = anna.substr(anna.find('=') + 1);
  auto language = [&] {
    return xqel::test::SqliteShell::Once(UserPath("db/xQELKernel.sqlite"),
                                         ".timeout 10000\nSELECT ASESSIONVARVALUE_ FROM S_SESSIONVAR WHERE SESSIONID_='" + session +
                                             "' AND ASESSIONVARKEY_='Session_Language';");
  };
  const std::string before = language();
  for (const std::string spelling : {"EN", "en", "engb", "%20DE", "DE%09", "ENGB%20", "XX", "DE%26xL%3DEN"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=18&xL=" + spelling, link).status,
              403);
    EXPECT_EQ(language(), before);
    const HttpReply next = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=18",
                                       {"Cookie: " + anna});
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body.find(">~"), std::string::npos) << "a raw text key";
  }
  // The catalogue's own languages switch it.
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=18&xL=DE", link).status, 200);
  EXPECT_EQ(language(), "DE\n");
  const HttpReply german = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=18",
                                       {"Cookie: " + anna});
  EXPECT_NE(german.body.find("lang=\"de\""), std::string::npos);
  EXPECT_EQ(german.body.find(">~"), std::string::npos) << "a raw text key";
}

// Online, the CAD page first answers a wait message that sends the request
// again by itself: only a request of the catalogue's own pages gets it, so a
// link of another site never becomes the catalogue's own request.
TEST_F(FrontDoorTest, OnlyTheCataloguesOwnRequestGetsTheCadPagesWaitMessage) {
  installation_.WriteFile("settings/xQELFramework.xml",
                          "<xQELSettings><MultipleSessionsWithDesktopDB>1</MultipleSessionsWithDesktopDB>"
                          "<RuntimeMode>OnlineWithoutPortal</RuntimeMode></xQELSettings>");
  Settings("");
  StartServer();
  const std::string cad = "/xQEL/xQEL.asp?xR=QEL3WebCadenasV2&PartNo=1530101&IDCODE1=RZ-8-25-A";
  const HttpReply own = HttpRequest(port_, "GET", cad);
  EXPECT_EQ(own.status, 200);
  EXPECT_NE(own.body.find("id=\"cad-wait\""), std::string::npos) << own.body;
  for (const auto& link : kLinksOfOtherSites) {
    const HttpReply linked = HttpRequest(port_, "GET", cad, link);
    EXPECT_EQ(linked.status, 200) << link.front();
    EXPECT_EQ(linked.body.find("cad-wait"), std::string::npos) << link.front();
    EXPECT_EQ(linked.body.find("onload"), std::string::npos) << link.front();
  }
}

// Two copies of the program on one user folder (each its own runtime folder
// and port) registering one name at once make one user: the name is judged
// in the transaction that stores the user. A name drawn like it is taken too.
TEST_F(FrontDoorTest, TwoProgramsOnOneUserFolderRegisteringOneNameMakeOneUser) {
  Settings("");
  StartServer();
  const int secondPort = xqel::test::FreePort();
  const std::string secondRuntime = installation_.Path("run2");
  ::mkdir(secondRuntime.c_str(), 0700);
  auto env = ChildEnvironment();
  env["XQEL_RUNTIME_DIR"] = secondRuntime;
  xqel::test::ChildProcess second({XQEL_SERVER_PROGRAM, "/P:" + std::to_string(secondPort)}, env,
                                  installation_.Path("server2.log"));
  for (int i = 0; i < 3000 && HttpRequest(secondPort, "GET", "/xQEL/?xQELHeartBeat=1").status != 200; ++i) usleep(20000);
  ASSERT_EQ(HttpRequest(secondPort, "GET", "/xQEL/?xQELHeartBeat=1").status, 200);
  auto registration = [](const std::string& name, int n) {
    return "xR=QEL3DatLoginV1&xQEL_NoHTMLTransformation=1&PageType=Register&PageTypeOriginal=Register"
           "&loginusername=" + xQELURLEncode(name) + "&loginpassword=pw" + std::to_string(n) +
           "&loginemail=twin" + std::to_string(n) + "." + xQELURLEncode(name) + "%40example.com&logincountrylang=8"
           "&loginsalutation=Mr&loginlastname=Twin&loginfirstname=Max";
  };
  auto users = [this](const std::string& name) {
    return xqel::test::SqliteShell::Once(UserPath("db/xQELKernel.sqlite"),
                                         ".timeout 20000\nSELECT COUNT(*) FROM U_USER WHERE lower(USERNAME_)=lower('" +
                                             name + "');");
  };
  int made = 0;
  for (int round = 0; round < 8; ++round) {
    const std::string name = "Twin" + std::to_string(round);
    HttpReply first, other;
    std::thread a([&] { first = HttpRequest(port_, "POST", "/xQEL/xQEL.asp", {"Content-Type: application/x-www-form-urlencoded"},
                                            registration(name, 1)); });
    std::thread b([&] { other = HttpRequest(secondPort, "POST", "/xQEL/xQEL.asp",
                                            {"Content-Type: application/x-www-form-urlencoded"}, registration(name, 2)); });
    a.join();
    b.join();
    SCOPED_TRACE(name);
    const int done = (first.status == 200 && first.body.find("RegisterFailed") == std::string::npos) +
                     (other.status == 200 && other.body.find("RegisterFailed") == std::string::npos);
    // One of them makes the user; the other is told the name is taken (or,
    // on a machine so loaded that its wait for the lock ran out, that the
    // database was in use: then it stored nothing either).
    EXPECT_LE(done, 1) << first.body << "\n" << other.body;
    EXPECT_EQ(users(name), done == 1 ? "1\n" : "0\n");
    made += done;
  }
  EXPECT_GT(made, 0);
  // A name drawn like a stored one ("rn" for "m"), on the other program.
  const HttpReply drawnAlike = HttpRequest(secondPort, "POST", "/xQEL/xQEL.asp",
                                           {"Content-Type: application/x-www-form-urlencoded"},
                                           registration("Adrnin", 4));
  EXPECT_NE(drawnAlike.body.find("RegisterFailed_Username"), std::string::npos) << drawnAlike.body;
  EXPECT_EQ(users("Adrnin"), "0\n");
  HttpRequest(secondPort, "GET", "/xQEL/?ServerCmd=StopServer");
  WaitServing(second);
}

TEST_F(FrontDoorTest, AnotherSiteNeitherPushesOutNorUsesAReturnToken) {
  Settings("");
  StartServer();
  const std::string anna = LogIn("Anna", "anna");
  ASSERT_NE(anna, "");
  // Anna opens the portal's log-in page: its return address carries a token.
  const HttpReply own = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebPortLoginV1&ShowRegisterButton=1",
                                    {"Cookie: " + anna});
  RegexGroups token;
  ASSERT_TRUE(RegexSearch(own.body, token, Regex("ReturnToken=([A-Za-z0-9]{33})"))) << own.body;
  const std::string back =
      "/xQEL/xQEL.asp?xR=QEL3WebPortLoginV1&ReturnToken=" + token[1] + "&ReturningFromLogin=X&Id=&ShowRegisterButton=1";

  // Another site opens the same page again and again, with and without a
  // session: none of its answers carries a token.
  for (int i = 0; i < 300; ++i) {
    std::vector<std::string> link = kLinksOfOtherSites[static_cast<std::size_t>(i) % kLinksOfOtherSites.size()];
    if (i % 2) link.push_back("Cookie: " + anna);
    const HttpReply opened =
        HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebPortLoginV1&ShowRegisterButton=1", link);
    ASSERT_EQ(opened.status, 200);
    ASSERT_FALSE(RegexSearch(opened.body, Regex("ReturnToken=[A-Za-z0-9]{33}"))) << i;
  }
  // Not taken by a picture, a frame or a script, which leave it good.
  for (const std::string dest : {"image", "iframe", "empty"}) {
    EXPECT_EQ(HttpRequest(port_, "GET", back,
                          {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: " + dest})
                  .status,
              403)
        << dest;
  }
  // The portal's return brings Anna back, with another session's cookie even:
  // the answer neither sets nor names a session cookie.
  const std::string max = LogIn("Guest", "guest");
  std::vector<std::string> link = kLinksOfOtherSites.front();
  if (!max.empty()) link.push_back("Cookie: " + max);
  const HttpReply returned = HttpRequest(port_, "GET", back, link);
  EXPECT_EQ(returned.status, 200);
  EXPECT_EQ(returned.Header("Set-Cookie"), "");
  EXPECT_EQ(returned.body.find(anna.substr(anna.find('=') + 1)), std::string::npos);
  EXPECT_EQ(HttpRequest(port_, "GET", back, kLinksOfOtherSites.front()).status, 403) << "good once";

  // A wrong password at the portal: its error address brings Anna back to the
  // log-in, whose addresses carry a new token of her session, so she can try
  // again (and come back again).
  const HttpReply again = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebPortLoginV1&ShowRegisterButton=1",
                                      {"Cookie: " + anna});
  ASSERT_TRUE(RegexSearch(again.body, token, Regex("ReturnToken=([A-Za-z0-9]{33})"))) << again.body;
  const HttpReply failed = HttpRequest(
      port_, "GET",
      "/xQEL/xQEL.asp?xR=QEL3WebPortLoginV1&ReturnToken=" + token[1] + "&LoginError=X&Id=&ShowRegisterButton=1",
      kLinksOfOtherSites.front());
  ASSERT_EQ(failed.status, 200);
  RegexGroups next;
  ASSERT_TRUE(RegexSearch(failed.body, next, Regex("ReturnToken=([A-Za-z0-9]{33})"))) << failed.body;
  EXPECT_NE(next[1], token[1]);
  EXPECT_EQ(HttpRequest(port_, "GET",
                        "/xQEL/xQEL.asp?xR=QEL3WebPortLoginV1&ReturnToken=" + next[1] +
                            "&ReturningFromLogin=X&Id=&ShowRegisterButton=1",
                        kLinksOfOtherSites.front())
                .status,
            200);
}

// The configurator's result arrives while another program holds the
// catalogue: the page answers "try again" (423) and did nothing, so its token
// stays good, and the same post sent again once the program let go brings the
// configured product into the session, once.
TEST_F(FrontDoorTest, AReturnAnsweredTryAgainKeepsItsToken) {
  Settings("");
  StartServer();
  const std::string anna = LogIn("Anna", "anna");
  ASSERT_NE(anna, "");
  const HttpReply start =
      HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3DatConfiguratorV1&PartNo=3710103", {"Cookie: " + anna});
  RegexGroups token;
  ASSERT_TRUE(RegexSearch(start.body, token, Regex("ReturnToken=([A-Za-z0-9]{33})"))) << start.body;
  const std::string hook = "/xqel/xQEL.asp?xR=QEL3WebFaceV1&ComingFromFace=1&FaceHook=&ReturnToken=" + token[1];
  const std::string result =
      "<Face><Product><Property Name=\"PRODUCTID\" Value=\"000000000003710103\"/><IDCODE1>SG-4-G14-250</IDCODE1>"
      "</Product><Config><Property Name=\"CONFIGURED\" Value=\"1\"/><Property Name=\"STATE\" Value=\"1\"/></Config>"
      "</Face>";
  const std::vector<std::string> post = {"Origin: http://localhost:4000", "Sec-Fetch-Site: cross-site",
                                         "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document",
                                         "Content-Type: application/x-www-form-urlencoded"};
  const std::string body = "xmlParam=" + xQELURLEncode(result);
  {
    xqel::test::SqliteShell other(installation_.Path("data/tables/ado/QEL3Run.sqlite"));
    other.Run("BEGIN EXCLUSIVE; SELECT COUNT(*) FROM X_PARTS;");
    const HttpReply held = HttpRequest(port_, "POST", hook, post, body, 60000);
    ASSERT_EQ(held.status, 423) << held.body.substr(0, 1500);
    other.Run("ROLLBACK");
  }
  const HttpReply returned = HttpRequest(port_, "POST", hook, post, body, 60000);
  EXPECT_EQ(returned.status, 200) << returned.body.substr(0, 1500);
  EXPECT_NE(returned.body.find("SG-4-G14-250"), std::string::npos) << returned.body.substr(0, 3000);
  EXPECT_EQ(HttpRequest(port_, "POST", hook, post, body, 60000).status, 403) << "good once";
}

TEST_F(FrontDoorTest, ARequestForAnotherHostIsRefusedAndChangesNothing) {
  Settings("");
  StartServer();
  const std::string port = std::to_string(port_);
  const std::string login =
      "/xQEL/xQEL.asp?xR=QEL3DatLoginV1&PageType=Login&loginusername=Anna&loginpassword=anna"
      "&xQEL_NoHTMLTransformation=1";
  const std::string baskets = "/xQEL/xQEL.asp?xR=QEL3WebShopListV1&xQEL_NoHTMLTransformation=1";
  // A page whose name was rebound to this machine: its own name as Host, and
  // same-origin to the browser.
  const std::vector<std::string> rebound = {"Host: evil.example:" + port, "Sec-Fetch-Site: same-origin"};
  for (const std::string& target : {login, baskets, std::string("/?ServerCmd=StopServer")}) {
    auto r = HttpRequest(port_, "GET", target, rebound);
    EXPECT_EQ(r.status, 403) << target;
    // Nothing ran: no answer document, no session.
    EXPECT_EQ(r.body.find("xQEL:Document"), std::string::npos) << target;
    EXPECT_EQ(r.Header("Set-Cookie"), "") << target;
  }
  // Another origin on this machine is another site.
  EXPECT_EQ(HttpRequest(port_, "GET", login, {"Origin: http://127.0.0.2:" + port}).status, 403);
  EXPECT_TRUE(Answers()) << "a refused stop command stopped the server";
  EXPECT_NE(ServerTrace().find("Request for another host refused"), std::string::npos);

  // The same requests addressed to this server work.
  auto loggedIn = HttpRequest(port_, "GET", login, {"Host: localhost:" + port});
  EXPECT_EQ(loggedIn.status, 200);
  EXPECT_NE(loggedIn.body.find("<WithLogin Value=\"1\"/>"), std::string::npos) << loggedIn.body;
  auto list = HttpRequest(port_, "GET", baskets, {"Origin: http://127.0.0.1:" + port});
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("xQEL:Document"), std::string::npos);
  EXPECT_EQ(HttpRequest(port_, "GET", "/?ServerCmd=StopServer").status, 200);
  EXPECT_EQ(WaitServing(*server_), 0);
  server_.reset();
}

TEST_F(FrontDoorTest, AnotherUserOfThisMachineCannotUseTheServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  Settings("");
  StartServer();
  EXPECT_EQ(xqel::test::StatusAsUser(port_, "nobody", "/xQEL/xQEL.asp?xR=QEL3WebShopListV1"), 403);
  EXPECT_EQ(xqel::test::StatusAsUser(port_, "nobody", "/xQEL/?ServerCmd=StopServer"), 403);
  EXPECT_TRUE(Answers()) << "another user stopped the server";
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebShopListV1").status, 200);
}

// A client that sends and closes at once leaves a socket no process holds
// any more (time-wait), which the kernel reports as root's: whose it was
// cannot be told, so it is refused, also by a server that runs as root.
TEST_F(FrontDoorTest, AnotherUsersRequestsClosedAtOnceCannotStopTheServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  Settings("");
  StartServer();
  const std::string stop = "GET /?ServerCmd=StopServer HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  for (int burst = 0; burst < 3; ++burst) {
    EXPECT_EQ(xqel::test::SendAndCloseAsUser(port_, "nobody", stop, 100), 100) << "burst " << burst;
    ASSERT_TRUE(Answers()) << "burst " << burst << " stopped the server";
  }
  // The own user's tools still act.
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebShopListV1").status, 200);
}

TEST_F(FrontDoorTest, SettingsNameAllowedUsersAndTheListenersOwnName) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "changing to another user needs root and the user nobody";
  Settings("<AllowedUids><Uid>" + std::to_string(nobody->pw_uid) + "</Uid></AllowedUids>"
           "<StartDoc>http://catalog.example/xQEL/xQEL.asp</StartDoc>");
  StartServer();
  EXPECT_EQ(xqel::test::StatusAsUser(port_, "nobody", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1"), 200);
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1",
                        {"Host: catalog.example:" + std::to_string(port_)})
                .status,
            200);
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1",
                        {"Host: other.example:" + std::to_string(port_)})
                .status,
            403);
}

// ---- parameters, units and their cost -------------------------------------------

std::string Parameters(std::size_t n) {
  std::string body;
  body.reserve(n * 12);
  for (std::size_t i = 0; i < n; ++i) body += (i ? "&p" : "p") + std::to_string(i) + "=v";
  return body;
}

// A request document of n units, the units' text spliced into the frame the
// document writer makes for one: writing 600,000 through it would cost the
// sanitizer build more than the server's answer.
std::string Units(std::size_t n) {
  std::string doc = xqel::test::RequestDocument({{"u0", "v"}});
  const std::string one = "<u0 Value=\"v\"/>";
  const std::size_t at = doc.find(one);
  if (at == std::string::npos) return doc;
  std::string units;
  units.reserve(n * 16);
  for (std::size_t i = 0; i < n; ++i) units += "<u" + std::to_string(i) + " Value=\"v\"/>";
  return doc.replace(at, one.size(), units);
}

// How their cost grows with their number: bench/http/many-parameters.sh.
TEST_F(FrontDoorTest, ManyFormParametersAndUnitsAreAnsweredAndTheirNumberIsLimited) {
  Settings("");
  StartServer();
  // A page without object: its run is the parameters' parsing and merging alone.
  installation_.WriteFile("www/echo.asp", "<%= Request.Form(\"p1\") %>");
  HttpReply echoed = Post("/xQEL/echo.asp", "application/x-www-form-urlencoded", Parameters(80000));
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(echoed.body, "v");
  // 40,000 parameters, which once took seconds, are merged and answered by the front end.
  EXPECT_EQ(Post("/xQEL/xQEL.asp", "application/x-www-form-urlencoded",
                 "xR=QEL3WebStartPageV1&" + Parameters(40000)).status,
            200);

  // 1.5 million parameters (a body of 23 MB) are refused before they are split.
  EXPECT_EQ(Post("/xQEL/xQEL.asp", "application/x-www-form-urlencoded", Parameters(1500000)).status, 413);
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + Parameters(1000).substr(0, 8000)).status, 200);

  EXPECT_EQ(Post("/xQEL/xQELXMLHTTP.asp", "text/xml", Units(8000)).status, 200);
  auto tooMany = Post("/xQEL/xQELXMLHTTP.asp", "text/xml", Units(600000));
  EXPECT_EQ(tooMany.status, 413);
  EXPECT_NE(tooMany.body.find("ErrInfo"), std::string::npos) << tooMany.body.substr(0, 400);
  EXPECT_TRUE(Answers());
}

TEST_F(FrontDoorTest, LimitsAreSettings) {
  Settings("<RequestParameterLimit>10</RequestParameterLimit>");
  FrontEndSettings("<RequestUnitLimit>5</RequestUnitLimit>");
  StartServer();
  EXPECT_EQ(Form("/xQEL/xQEL.asp", Parameters(10)).status, 200);
  EXPECT_EQ(Form("/xQEL/xQEL.asp", Parameters(11)).status, 413);
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + Parameters(11)).status, 413);
  EXPECT_EQ(HttpRequest(port_, "POST", "/xQEL/xQELXMLHTTP.asp", {"Content-Type: text/xml"}, Units(5)).status, 200);
  EXPECT_EQ(HttpRequest(port_, "POST", "/xQEL/xQELXMLHTTP.asp", {"Content-Type: text/xml"}, Units(6)).status, 413);
}

// ---- slow clients -----------------------------------------------------------------

TEST_F(FrontDoorTest, SlowClientsCannotKeepOthersOut) {
  Settings("<RequestHeadTimeOut>1500</RequestHeadTimeOut>");
  StartServer();
  // More slow connections than the server takes, each with a head begun.
  std::vector<std::unique_ptr<HttpClient>> slow;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<HttpClient>(port_));
    slow.back()->Send("G");
  }
  HttpClient normal(port_);
  ASSERT_TRUE(normal.Send("GET /xQEL/?xQELHeartBeat=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"));
  HttpReply reply;
  EXPECT_TRUE(normal.Read(reply, false, 5000));
  EXPECT_EQ(reply.status, 200);

  // A head that does not complete in its time ends its connection.
  HttpClient lingering(port_);
  ASSERT_TRUE(lingering.Send("GET /xQEL/ HTTP/1.1\r\n"));
  EXPECT_TRUE(lingering.WaitClosed(10000));
  slow.clear();
  EXPECT_TRUE(Answers());
}

namespace {

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

// Clients that ask for large pages and read nothing: each connection waits
// for its client before it runs another request, and holds little more than
// the answer it owes, not the memory of the page runs; read at last, every
// answer arrives whole and in order.
TEST_F(FrontDoorTest, ClientsThatDoNotReadTheirAnswersHoldNoMemory) {
  Settings("");
  std::string page;
  for (int i = 0; page.size() < 1360000; ++i)
    page += "<p>Line " + std::to_string(i) + " of a long page that nobody reads in time.</p>\n";
  installation_.WriteFile("www/long.asp", page);
  StartServer();
  const std::string request =
      "GET /xQEL/long.asp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  // The page as it is answered (its lines end in CR LF then).
  const std::string answer = HttpRequest(port_, "GET", "/xQEL/long.asp").body;
  ASSERT_GE(answer.size(), page.size());
  ASSERT_NE(answer.find("Line 22000 of"), std::string::npos);
  const long idle = ResidentKiB(server_->Pid());

  constexpr int kClients = 20, kRequests = 3;
  std::vector<std::unique_ptr<HttpClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<HttpClient>(port_));
    std::string pipelined;
    for (int r = 0; r < kRequests; ++r) pipelined += request;
    ASSERT_TRUE(clients.back()->Send(pipelined));
  }
  // Once every client has answer bytes waiting, each connection owes more
  // than the sockets hold: its page runs are over and it waits for its
  // client, holding the answer it still owes and little else.
  auto allAnswered = [&] {
    return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Unread() > 0; });
  };
  for (int i = 0; i < 600 && !allAnswered(); ++i) usleep(50000);
  ASSERT_TRUE(allAnswered());
#if !XQEL_TEST_ADDRESS_SANITIZER
  // The address sanitizer keeps freed memory in quarantine: the resident size
  // says nothing there.
  const long bound = idle + kClients * 5 * 1024;
  long resident = ResidentKiB(server_->Pid());
  for (int i = 0; i < 200 && resident > bound; ++i) {
    usleep(50000);
    resident = ResidentKiB(server_->Pid());
  }
  EXPECT_LE(resident, bound) << "idle " << idle << " KiB";
#else
  (void)idle;
#endif

  std::vector<std::thread> readers;
  for (int i = 0; i < kClients; ++i) {
    readers.emplace_back([&, i] {
      for (int r = 0; r < kRequests; ++r) {
        HttpReply reply;
        const bool read = clients[i]->Read(reply, false, 30000);
        EXPECT_TRUE(read) << "client " << i << ", answer " << r;
        if (!read) return;
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body == answer) << "client " << i << ", answer " << r << ": " << reply.body.size() << " bytes";
      }
    });
  }
  for (auto& reader : readers) reader.join();
}

// Scripts and style sheets are only run under their own types.
TEST_F(FrontDoorTest, ScriptsAndStyleSheetsNameTheirTypes) {
  Settings("");
  StartServer();
  const fs::path www = fs::path(installation_.Root()) / "www";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(www)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".js" && ext != ".css") continue;
    ++files;
    const std::string target = "/xQEL/" + fs::relative(entry.path(), www).string();
    auto r = HttpRequest(port_, "GET", target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.Header("Content-Type"), ext == ".js" ? "application/javascript" : "text/css") << target;
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << target;
  }
  EXPECT_GT(files, 0);
}

// ---- honest outcomes ----------------------------------------------------------------

TEST_F(FrontDoorTest, TheKernelAsReceiverGetsTheNotAvailableDocument) {
  Settings("");
  StartServer();
  auto xml = HttpRequest(port_, "POST", "/xQEL/xQELXMLHTTP.asp", {},
                         "<?xml version=\"1.0\"?><xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\">"
                         "<xQEL:Header Receiver=\"QEL3KernelV1\"/><xQEL:ApplicationParameter/></xQEL:Document>");
  EXPECT_NE(xml.body.find("<xQEL:ErrInfo Code=\"14\""), std::string::npos) << xml.body;
  auto page = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3KernelV1&xQEL_NoHTMLTransformation=1");
  EXPECT_NE(page.body.find("data-code=\"14\""), std::string::npos) << page.body;
}

// A page asked for its printed form answers the PDF the print service wrote;
// a page that printed nothing says so instead of answering an empty document.
TEST_F(FrontDoorTest, APrintedPageAnswersItsPDF) {
  Settings("");
  StartServer();
  auto pdf = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&CurrentNode=1530201/I3&writePDF=TRUE");
  EXPECT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u) << pdf.body.substr(0, 200);
  EXPECT_EQ(pdf.Header("X-Robots-Tag"), "noindex, nofollow");
  EXPECT_EQ(pdf.Header("Cache-Control"), "private");

  // A product without accessories prints no list.
  auto none = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&CurrentNode=999999&writePDF=true");
  EXPECT_EQ(none.status, 404) << none.body;
  EXPECT_EQ(none.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(none.body.find("This page wrote no PDF document."), std::string::npos) << none.body;

  auto page = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&CurrentNode=1530201/I3");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.rfind("<!DOCTYPE html>", 0), 0u) << page.body.substr(0, 200);
}

TEST_F(FrontDoorTest, ABusyPortFailsTheStartWithItsMessage) {
  Settings("");
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port_));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  server_ = Start({XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, "server.log");
  EXPECT_EQ(WaitServing(*server_), 1);
  ::close(fd);
  const std::string output = server_->Output();
  EXPECT_NE(output.find(Table("DE", "MSG_PORTNOTAVAILABLE1") + " " + std::to_string(port_)), std::string::npos)
      << output;
  EXPECT_EQ(output.find("Server is started"), std::string::npos) << output;
  EXPECT_EQ(ServerTrace().find("Server is started"), std::string::npos);
  server_.reset();
}

// A visitor that names no language reads them in the installation's default
// language (German here; the server's window language plays no part).
TEST_F(FrontDoorTest, ErrorPagesAreTranslatedAndLeadBack) {
  Settings("");
  installation_.WriteFile("xQELServicePack.xQEL", "<xQEL><DefaultLanguage Value=\"DE\"/></xQEL>");
  StartServer();
  auto missing = HttpRequest(port_, "GET", "/xQEL/missing.htm");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("<h3>xQELServer: " + Table("DE", "MSG_ERRORPAGE_404") + "</h3>"), std::string::npos)
      << missing.body;
  EXPECT_NE(missing.body.find(Table("DE", "MSG_ERRORPAGE_BACK")), std::string::npos);
  EXPECT_NE(missing.body.find("href=\"/xQEL/css/xQEL.css\""), std::string::npos);
  EXPECT_NE(missing.body.find("href=\"/xQEL/\""), std::string::npos);
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/missing.gif").body, "");

  // The server's own address and another that maps to nothing: the page that
  // names the document, never an empty body; it names its language: the
  // request's, else the installation's.
  for (const char* document : {"/", "/catalog"}) {
    SCOPED_TRACE(document);
    auto page = HttpRequest(port_, "GET", document);
    EXPECT_EQ(page.status, 404);
    EXPECT_EQ(page.body.rfind("<!DOCTYPE html><html lang=\"de\">", 0), 0u) << page.body;
    EXPECT_EQ(page.Header("Content-Type"), "text/html");
    EXPECT_NE(page.body.find("<h3>xQELServer: " + Table("DE", "MSG_ERRORPAGE_404") + "</h3><h4>" +
                             Table("DE", "MSG_ERRORPAGE_FILE") + " " + document + "</h4>"),
              std::string::npos)
        << page.body;
    auto english = HttpRequest(port_, "GET", document, {"Accept-Language: en-GB,en"});
    EXPECT_EQ(english.body.rfind("<!DOCTYPE html><html lang=\"en\">", 0), 0u) << english.body;
    EXPECT_NE(english.body.find(Table("EN", "MSG_ERRORPAGE_FILE") + " " + document), std::string::npos);
  }
}

// The pages the server writes itself speak the user's language: the
// session's, else the browser's first one the server has texts for, else
// the server's own (German in the sample).
TEST_F(FrontDoorTest, ErrorPagesSpeakTheLanguageOfTheSessionOrTheBrowser) {
  Settings("");
  StartServer();
  const std::string english = SessionCookie(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB"));
  ASSERT_FALSE(english.empty());
  const std::string german = SessionCookie(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=DE"));
  ASSERT_FALSE(german.empty());
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    std::string language;
  };
  const Case cases[] = {
      {"an English session", {"Cookie: " + english}, "EN"},
      {"an English session in a German browser", {"Cookie: " + english, "Accept-Language: de-DE,de"}, "EN"},
      {"a German session in an English browser", {"Cookie: " + german, "Accept-Language: en"}, "DE"},
      {"an English browser", {"Accept-Language: en-GB,en;q=0.9"}, "EN"},
      {"a German browser", {"Accept-Language: de-DE,de;q=0.9,en;q=0.8"}, "DE"},
      {"a browser that prefers English by weight", {"Accept-Language: de;q=0.5, fr, en;q=0.8"}, "EN"},
      // The installation's default language (the sample names none: English).
      {"a browser of languages without texts", {"Accept-Language: fr-FR,fr"}, "EN"},
      {"an unknown session in an English browser", {"Cookie: xQELSessionID=nosuchsession", "Accept-Language: en"}, "EN"},
  };
  const std::string boundary = "Content-Type: multipart/form-data; boundary=B";
  auto upload = [](const std::string& file, const std::string& content) {
    return "--B\r\nContent-Disposition: form-data; name=\"xR\"\r\n\r\nQEL3WebStartPageV1\r\n"
           "--B\r\nContent-Disposition: form-data; name=\"File\"; filename=\"" + file + "\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--B--\r\n";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.end(), c.headers.begin(), c.headers.end());
      return more;
    };
    auto foreign = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1",
                               with({"Host: evil.example:" + std::to_string(port_)}));
    EXPECT_EQ(foreign.status, 403);
    EXPECT_NE(foreign.body.find(Table(c.language, "MSG_ERRORPAGE_FOREIGNHOST")), std::string::npos) << foreign.body;
    EXPECT_NE(foreign.body.find("xQELServer: " + Table(c.language, "MSG_ERRORPAGE_403")), std::string::npos);

    auto large = HttpRequest(port_, "POST", "/xQEL/xQEL.asp", with({boundary}), upload("big.txt", std::string(150001, 'x')));
    EXPECT_EQ(large.status, 413);
    EXPECT_NE(large.body.find(xqel::HtmlEscape(Table(c.language, "MSG_UPLOAD_TOOLARGE"))), std::string::npos)
        << large.body;
    auto refused = HttpRequest(port_, "POST", "/xQEL/xQEL.asp", with({boundary}), upload("tool.exe", "MZ"));
    EXPECT_EQ(refused.status, 415);
    EXPECT_NE(refused.body.find(xqel::HtmlEscape(Table(c.language, "MSG_UPLOAD_REFUSEDTYPE"))), std::string::npos)
        << refused.body;

    auto missing = HttpRequest(port_, "GET", "/xQEL/missing.htm", c.headers);
    EXPECT_NE(missing.body.find("xQELServer: " + Table(c.language, "MSG_ERRORPAGE_404")), std::string::npos)
        << missing.body;
    EXPECT_NE(missing.body.find(Table(c.language, "MSG_ERRORPAGE_BACK")), std::string::npos);
  }
  // The server's own language and the English one differ in these texts.
  EXPECT_NE(Table("DE", "MSG_UPLOAD_TOOLARGE"), Table("EN", "MSG_UPLOAD_TOOLARGE"));
  EXPECT_NE(Table("DE", "MSG_ERRORPAGE_FOREIGNHOST"), Table("EN", "MSG_ERRORPAGE_FOREIGNHOST"));
}

// ---- secrets and files -----------------------------------------------------------------

TEST_F(FrontDoorTest, TheFullestTraceOfLoginAndRegistrationHoldsNoPassword) {
  Settings("<LoggingDocuments><LoggingDocument>.asp</LoggingDocument></LoggingDocuments>", 3);
  FrontEndSettings("<TraceServerExecution>1</TraceServerExecution>");
  StartServer();
  // Every name under which the pages and services carry a password, a secret or a token.
  const std::vector<std::string> names = {"xP",           "xQEL_Password",   "loginpassword", "loginpasswordold",
                                          "loginpasswordconfirm", "Password", "PasswordCrypted", "Pwd",
                                          "secretpwd",    "pw",              "RepostToken",   "SMTP_Password",
                                          "TemplatePassword", "OldPassword", "NewStoredPassword"};
  std::vector<std::string> secrets;
  std::string fields, xmlUnits;
  std::vector<std::pair<std::string, std::string>> units;
  for (std::size_t i = 0; i < names.size(); ++i) {
    secrets.push_back("Geheim" + std::to_string(1000 + i) + "x");
    fields += "&" + names[i] + "=" + secrets.back();
    units.emplace_back(names[i], secrets.back());
  }
  Form("/xQEL/xQEL.asp", "xR=QEL3DatLoginV1&PageType=Login&loginusername=anna&xQEL_NoHTMLTransformation=1" + fields);
  Form("/xQEL/xQEL.asp?xR=QEL3DatLoginV1",
       "PageType=Register&loginusername=bert&loginemail=bert%40example.org&xQEL_NoHTMLTransformation=1" + fields);
  HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3DatLoginV1&PageType=Login&loginusername=carl" + fields);
  HttpRequest(port_, "POST", "/xQEL/xQELXMLHTTP.asp", {"Authorization: Basic Y2FybDpHZWhlaW0yMDAweA=="},
              xqel::test::RequestDocument(units));
  HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer");
  WaitServing(*server_);
  server_.reset();
  const std::string trace = ServerTrace() + ReadFile(installation_.Path("server.log"));
  ASSERT_NE(trace.find("loginpassword"), std::string::npos) << "the requests were not traced";
  for (const auto& secret : secrets) EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  EXPECT_EQ(trace.find("Geheim2000x"), std::string::npos);
}

TEST_F(FrontDoorTest, FilesOfTheUserAreTheirsAloneAndTheSessionCookieStaysHome) {
  Settings("");
  StartServer();
  auto page = Form("/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xQEL_ResponseAsFile=answer.htm");
  EXPECT_EQ(page.status, 200);
  for (const char* file : {"db/xQELKernel.sqlite", "log/xQELServer.log", "answer.htm"})
    EXPECT_EQ(ModeOf(UserPath(file)), 0600) << file;
  for (const char* folder : {"db", "log"}) EXPECT_EQ(ModeOf(UserPath(folder)), 0700) << folder;

  std::string cookie;
  for (const auto& [name, value] : HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1").headers)
    if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0) cookie = value;
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; SameSite=Lax"), std::string::npos) << cookie;
}

// ---- databases ----------------------------------------------------------------------------

TEST_F(FrontDoorTest, AKernelDatabaseGoneMissingIsPutBackAndSaidSo) {
  Settings("");
  StartServer();
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1").status, 200);
  const std::string db = UserPath("db/xQELKernel.sqlite");
  ASSERT_TRUE(fs::exists(db));
  EXPECT_EQ(ServerTrace().find("went missing"), std::string::npos);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db + suffix);
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1").status, 200);
  EXPECT_TRUE(fs::exists(db));
  std::string trace = ServerTrace();
  std::size_t line = trace.find("went missing");
  ASSERT_NE(line, std::string::npos) << trace;
  EXPECT_NE(trace.rfind(db, line + 200), std::string::npos);
  // The window's message names it too, in the server's language.
  std::string message = Table("DE", "MSG_DATABASERESTORED");
  EXPECT_NE(server_->Output().find(message.substr(0, message.find("%s")) + db), std::string::npos)
      << server_->Output();
}

// The server writes the favourites while it reads the parts database whole
// (the grid's cache check compares it with the installation's copy) and
// another program opens and closes the database: each commit is seen by that
// program at once, and a kill afterwards loses none of them.
TEST_F(FrontDoorTest, ACommitIsSeenByOtherProgramsAtOnceAndOutlivesAKill) {
  Settings("");
  StartServer();
  auto call = [&](const std::string& receiver, const std::string& parameters) {
    return Post("/xQEL/xQELXMLHTTP.asp", "text/xml",
                "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:Header Receiver=\"" + receiver +
                    "\"/><xQEL:ApplicationParameter>" + parameters + "</xQEL:ApplicationParameter></xQEL:Document>");
  };
  auto add = [&](const std::string& custNo) {
    const HttpReply r = call("QEL3DBFavImportV1", "<ImportData><Insert><Line PartNo=\"3710102\" CustPartNo=\"" +
                                                      custNo + "\"/></Insert></ImportData>");
    EXPECT_NE(r.body.find("<ChangedRows Value=\"1\""), std::string::npos) << r.body;
  };
  const std::string db = UserPath("db/QEL3UserParts.sqlite");
  const std::string query = "SELECT CUSTNO_ FROM U_PROKT WHERE CUSTNO_ LIKE 'WAL-%' ORDER BY CUSTNO_";
  add("WAL-1");
  EXPECT_EQ(call("xQELLIBDBGridV1",
                 "<DBServiceRequest Value=\"_GetDataAsXML\"/><UseShortFieldNames Value=\"-1\"/><CustNo Value=\"1\"/>")
                .status,
            200);
  EXPECT_EQ(xqel::test::SqliteShell::Once(db, query), "WAL-1\n");
  add("WAL-2");
  EXPECT_EQ(xqel::test::SqliteShell::Once(db, query), "WAL-1\nWAL-2\n");
  // No descriptor of the server names a deleted file of the database.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(server_->Pid()) + "/fd", ec)) {
    std::error_code readEc;
    const std::string target = fs::read_symlink(entry.path(), readEc).string();
    EXPECT_FALSE(target.rfind(db, 0) == 0 && target.find("(deleted)") != std::string::npos) << target;
  }
  server_->Signal(SIGKILL);
  server_->Wait(30000);
  server_.reset();
  EXPECT_EQ(xqel::test::SqliteShell::Once(db, query), "WAL-1\nWAL-2\n");
}

// The CAD data service answers its two page modes with their pages; a page
// that cannot be made names no folder of this machine.
TEST_F(FrontDoorTest, TheCadDataServicesPagesAnswerAndErrorPagesNameNoFolderOfTheMachine) {
  Settings("");
  StartServer();
  const std::string part = "/xQEL/xQEL.asp?xR=QEL3DatCADV2&xL=DE&PartNo=1530101";
  const HttpReply saved = HttpRequest(port_, "GET", part + "&SaveValues=1&PreferredFormatId=2&PreferredGroup=G_NEUTRAL");
  EXPECT_EQ(saved.status, 200);
  EXPECT_NE(saved.body.find("id=\"cad-save-result\""), std::string::npos) << saved.body;
  EXPECT_NE(saved.body.find("Ihre CAD-Einstellungen wurden gespeichert."), std::string::npos) << saved.body;
  const HttpReply ordered = HttpRequest(port_, "GET", part + "&CADVim=CADOrderData");
  EXPECT_EQ(ordered.status, 200);
  EXPECT_NE(ordered.body.find("Vielen Dank. Ihre CAD-Daten sind unterwegs."), std::string::npos) << ordered.body;
  for (const HttpReply* page : {&saved, &ordered}) EXPECT_EQ(page->body.find("xQELServer:"), std::string::npos);

  fs::remove(installation_.Path("sxt/QEL3DatCADV2/VimOK.sxt"));
  const HttpReply failed = HttpRequest(port_, "GET", part + "&CADVim=CADOrderData");
  EXPECT_NE(failed.body.find("xQELServer:"), std::string::npos) << failed.body;
  EXPECT_NE(failed.body.find("sxt/QEL3DatCADV2/VimOK.sxt"), std::string::npos) << failed.body;
  EXPECT_EQ(failed.body.find(installation_.Root()), std::string::npos) << failed.body;
  if (const char* home = std::getenv("HOME")) {
    EXPECT_EQ(failed.body.find(std::string(home) + "/"), std::string::npos);
  }
  // The trace keeps the whole path.
  EXPECT_NE(ServerTrace().find(installation_.Path("sxt")), std::string::npos);
}

// The offline CAD export of a basket: a position of variable stroke whose
// type carries its stroke in the third field goes to the CAD part library
// with its stroke, as the CAD page sends it, and the export answers its page.
TEST_F(FrontDoorTest, TheCadExportOfABasketCarriesEachPositionsStrokeAndAnswersItsPage) {
  Settings("");
  StartServer();
  // Each answer may take long on a loaded machine.
  const std::string anna =
      SessionCookie(Post("/xQEL/xQEL.asp", "application/x-www-form-urlencoded",
                         "xR=QEL3DatLoginV1&PageType=Login&loginusername=Anna&loginpassword=anna"
                         "&xQEL_NoHTMLTransformation=1"));
  ASSERT_NE(anna, "");
  const std::vector<std::string> cookie = {"Cookie: " + anna};
  auto get = [&](const std::string& query) {
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, cookie, {}, 60000);
  };
  ASSERT_EQ(get("xR=QEL3WebAddToBasket&Amount=1&PartNo=1550201&Stroke=100").status, 200);
  ASSERT_EQ(get("xR=QEL3WebAddToBasket&Amount=1&PartNo=1530101").status, 200);
  // The basket the adds went to: its id, then each position and its code.
  const std::string rows = xqel::test::SqliteShell::Once(
      UserPath("db/QEL3UserBaskets.sqlite"),
      ".timeout 10000\nSELECT SHOPID_ || ' ' || group_concat(INTERNALPOS_ || ' ' || PARTNO_ || ' ' || ID1_, ' ') "
      "FROM (SELECT * FROM U_WEBSHOP WHERE SHOPID_ = (SELECT SHOPID_ FROM U_WEBSHOP WHERE PARTNO_ = '1550201') "
      "ORDER BY INTERNALPOS_);");
  std::istringstream in(rows);
  std::string shop, position, part, id1, otherPosition, otherPart;
  in >> shop >> position >> part >> id1 >> otherPosition >> otherPart;
  ASSERT_EQ(part + " " + id1 + " " + otherPart, "1550201 NZT-40-100-PPV 1530101") << rows;

  // The CAD page of the part at that stroke and the export of the basket
  // send the CAD part library the same query.
  const std::string page = get("xR=QEL3WebCadenasV2&PartNo=1550201&X_STROKE=100&XMLOnly=X").body;
  const std::string sent = Decoded(Match(page, "<CADParameters>([^<]*)</CADParameters>"));
  ASSERT_NE(sent.find("&IDCODE1=NZT-40-100-PPV&"), std::string::npos) << page;
  ASSERT_NE(sent.find("&HUB=100"), std::string::npos) << sent;
  const std::string exportQuery =
      "xR=QEL3DatCADV2&xL=ENGB&ExportCAD=X&ShopID=" + shop + "&Positions=" + position + "%3B" + otherPosition;
  const std::string data = get(exportQuery + "&xQEL_NoHTMLTransformation=1").body;
  EXPECT_NE(data.find("<CADCount Value=\"2\"/>"), std::string::npos) << data;
  std::string exported = Match(data, "<CAD n=\"0\">([^<]*)</CAD>");
  exported = Replace(Replace(exported, "~\\*~", "="), "~#~", ",");
  EXPECT_EQ(Decoded(exported), sent);

  const HttpReply shown = get(exportQuery);
  EXPECT_EQ(shown.status, 200);
  EXPECT_EQ(shown.body.find("xQELServer:"), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("<h1>CAD export</h1>"), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("id=\"cad-export-parts\""), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("Parts of the export (2)"), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("&amp;IDCODE1=NZT-40-100-PPV&amp;"), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("&amp;HUB=100"), std::string::npos) << shown.body;
  EXPECT_EQ(shown.body.find("~CAD"), std::string::npos) << "a text key on the page\n" << shown.body;
  const HttpReply german = get(Replace(exportQuery, "xL=ENGB", "xL=DE"));
  EXPECT_NE(german.body.find("<h1>CAD-Export</h1>"), std::string::npos) << german.body;
  EXPECT_NE(german.body.find("CAD-Parameter"), std::string::npos) << german.body;
  EXPECT_EQ(german.body.find("~CAD"), std::string::npos) << german.body;
  // Positions of which none goes to the export: said so.
  const HttpReply none = get("xR=QEL3DatCADV2&xL=ENGB&ExportCAD=X&ShopID=" + shop + "&Positions=999999");
  EXPECT_EQ(none.status, 200);
  EXPECT_NE(none.body.find("None of these parts has a CAD model to export."), std::string::npos) << none.body;
}

// Offline, in one browser: the session bound to another user (the guest after
// a log-out, another user's log-in) answers that user's information, on the
// portal information and on the CAD page, never the one's before.
TEST_F(FrontDoorTest, TheSessionsUserInformationIsItsUsersOnly) {
  Settings("");
  StartServer();
  struct Person {
    const char* user;
    const char* password;
    const char* email;
    const char* firstName;
    const char* name;  // the CAD page's
  };
  const Person anna{"Anna", "anna", "anna@example.com", "Anna", "Anna Berg"};
  const Person admin{"Admin", "xqel-admin", "", "", ""};
  const Person guest{nullptr, nullptr, "", "", ""};
  const struct {
    Person first, second;
  } pairs[] = {{anna, guest}, {anna, admin}, {admin, anna}};
  auto value = [](const HttpReply& reply, const std::string& path) {
    auto doc = xqel::xml::Parse(reply.body);
    return doc ? xqel::xml::SelectText(doc.get(), "/xQEL:Document/xQEL:ApplicationParameter/" + path)
               : "(no document) " + reply.body.substr(0, 300);
  };
  auto expectUser = [&](const std::string& cookie, const Person& p) {
    const HttpReply info = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3DatPortInfoV1&xQEL_NoHTMLTransformation=1",
                                       {"Cookie: " + cookie});
    EXPECT_EQ(value(info, "UserInfo/@Email"), p.email);
    EXPECT_EQ(value(info, "UserInfo/@FirstName"), p.firstName);
    const HttpReply cad = HttpRequest(
        port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebCadenasV2&PartNo=1530101&xQEL_NoHTMLTransformation=1",
        {"Cookie: " + cookie});
    EXPECT_EQ(value(cad, "CADUserInfo/Email"), p.email);
    EXPECT_EQ(value(cad, "CADUserInfo/Name"), p.name);
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(std::string(pair.first.user) + " then " + (pair.second.user ? pair.second.user : "the guest"));
    const std::string cookie = LogIn(pair.first.user, pair.first.password);
    ASSERT_NE(cookie, "");
    expectUser(cookie, pair.first);
    const std::string next =
        pair.second.user ? "xR=QEL3DatLoginV1&PageType=Login&loginusername=" + std::string(pair.second.user) +
                               "&loginpassword=" + pair.second.password + "&xQEL_NoHTMLTransformation=1"
                         : std::string("xR=QEL3WebLoginV1&PageType=Logout&xQEL_NoHTMLTransformation=1");
    const HttpReply bound = Form("/xQEL/xQEL.asp", next, {"Cookie: " + cookie});
    ASSERT_EQ(bound.status, 200) << bound.body;
    ASSERT_TRUE(SessionCookie(bound).empty() || SessionCookie(bound) == cookie) << "the same browser's session";
    expectUser(cookie, pair.second);
  }
}

TEST_F(FrontDoorTest, ADatabaseThatCannotBeWrittenIsSaidSoInTheUsersWords) {
  // The kernel's database opened for reading only, as a file without rights would be.
  std::string path = installation_.Path("settings/xQELDataConnections.xml");
  installation_.WriteFile("settings/xQELDataConnections.xml",
                          Replace(ReadFile(path), "<xQELKernel File=\"%USERDIR%/db/xQELKernel.sqlite\"",
                                  "<xQELKernel ReadOnly=\"1\" File=\"data/tables/ado/xQELKernel.sqlite\""));
  Settings("");
  StartServer();
  auto page = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xQEL_NoHTMLTransformation=1");
  EXPECT_EQ(page.body.find("SQL error"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("readonly"), std::string::npos) << page.body;
  std::string message = Table("DE", "MSG_DATABASEREADONLY");
  EXPECT_NE(page.body.find(message.substr(0, message.find("%s"))), std::string::npos) << page.body;
  // A request in another language reads it in its own language; one whose
  // language has no table of its own in its language's ("DEDE" in German).
  for (auto [language, table] : {std::pair{"ENGB", "EN"}, std::pair{"DEDE", "DE"}}) {
    auto other = HttpRequest(
        port_, "GET", std::string("/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xQEL_NoHTMLTransformation=1&xL=") + language);
    std::string text = Table(table, "MSG_DATABASEREADONLY");
    EXPECT_NE(other.body.find(text.substr(0, text.find("%s"))), std::string::npos) << language << other.body;
  }
}

}  // namespace

// ---- a full user folder --------------------------------------------------------------------

namespace {

// A small file system of its own for the user folder, when the test may mount one.
class FullUserFolderTest : public FrontDoorTest {
 protected:
  void SetUp() override {
    FrontDoorTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(UserPath(""));
    if (::mount("tmpfs", UserPath("").c_str(), "tmpfs", 0, "size=24m,mode=0700") != 0)
      GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno)
                   << "); the full-disk behaviour is not tried";
    mounted_ = true;
  }
  void TearDown() override {
    FrontDoorTest::TearDown();
    if (mounted_) ::umount2(UserPath("").c_str(), MNT_DETACH);
  }
  // Fills the file system to its last byte.
  void Fill() {
    std::ofstream out(UserPath("filler"), std::ios::binary);
    std::string block(64 * 1024, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    out.close();
    std::string byte(1, 'x');
    std::ofstream tail(UserPath("filler2"), std::ios::binary);
    while (tail.write(byte.data(), 1) && tail.flush()) {
    }
  }
  void Free() {
    fs::remove(UserPath("filler"));
    fs::remove(UserPath("filler2"));
  }
  HttpReply Get(const std::string& query) {
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, {"Cookie: " + cookie_});
  }
  std::string cookie_;
  bool mounted_ = false;
};

}  // namespace

TEST_F(FullUserFolderTest, ReadingPagesStillAnswerAndWritesSayTheDiskIsFullLosingNothing) {
  Settings("");
  StartServer();
  auto first = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1");
  ASSERT_EQ(first.status, 200);
  cookie_ = SessionCookie(first);
  ASSERT_FALSE(cookie_.empty());
  // A basket with one position, stored before the disk fills.
  ASSERT_EQ(Get("xR=QEL3DatShopV1&WantedOperation=ActualShopAddPartNos&PartNos=1530101&AddWithPriceDeliveryInfo=0"
                "&xQEL_NoHTMLTransformation=1")
                .status,
            200);
  auto positions = [this] {
    auto a = Get("xR=QEL3DatShopV1&WantedOperation=ActualShopGetNumberOfPartNos&xQEL_NoHTMLTransformation=1");
    RegexGroups m;
    return RegexSearch(a.body, m, Regex("ActualShopNumberOfPartNos Value=\"([0-9]+)\"")) ? m[1] : a.body;
  };
  ASSERT_EQ(positions(), "1");

  Fill();
  for (const char* page : {"xR=QEL3WebStartPageV1", "xR=QEL3WebTreeV1", "xR=QEL3WebLoginV1"}) {
    auto a = Get(page);
    EXPECT_EQ(a.status, 200) << page << "\n" << a.body.substr(0, 2000);
    EXPECT_EQ(a.body.find("disk is full"), std::string::npos) << page;
  }
  EXPECT_EQ(positions(), "1");
  // A write is refused with the message of the user's language, not the database's words.
  auto write = Get("xR=QEL3DatShopV1&WantedOperation=ActualShopAddPartNos&PartNos=1530102&AddWithPriceDeliveryInfo=0"
                   "&xQEL_NoHTMLTransformation=1");
  EXPECT_EQ(write.body.find("commit failed"), std::string::npos) << write.body;
  EXPECT_EQ(write.body.find("database or disk is full"), std::string::npos) << write.body;
  const std::string de = Table("DE", "MSG_DISKFULL"), en = Table("EN", "MSG_DISKFULL");
  ASSERT_NE(de, "MSG_DISKFULL");
  EXPECT_TRUE(write.body.find(de) != std::string::npos || write.body.find(en) != std::string::npos) << write.body;

  // With room again nothing stored before is lost and the write goes through.
  Free();
  EXPECT_EQ(positions(), "1");
  EXPECT_EQ(Get("xR=QEL3DatShopV1&WantedOperation=ActualShopAddPartNos&PartNos=1530102&AddWithPriceDeliveryInfo=0"
                "&xQEL_NoHTMLTransformation=1")
                .status,
            200);
  EXPECT_EQ(positions(), "2");
}

TEST_F(FrontDoorTest, PrintFilesAndSavedAnswersPastTheirTimeGoAtAStart) {
  Settings("<UserFilesMaxAge>60</UserFilesMaxAge>");
  const std::string oldPrint = UserPath("print/xQELPrint_20200101000000_0123456789abcdef.pdf");
  const std::string newPrint = UserPath("print/xQELPrint_20990101000000_0123456789abcdef.pdf");
  const std::string oldAnswer = UserPath("answer-old.htm"), newAnswer = UserPath("answer-new.htm");
  const std::string other = UserPath("notes.txt");
  fs::create_directories(UserPath("print"));
  for (const auto& f : {oldPrint, newPrint, oldAnswer, newAnswer, other}) std::ofstream(f) << "x";
  std::ofstream(UserPath("print/answerfiles.lst")) << "answer-old.htm\nanswer-new.htm\n../outside.txt\n";
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& f : {oldPrint, oldAnswer, other}) fs::last_write_time(f, past);
  StartServer();
  EXPECT_FALSE(fs::exists(oldPrint));
  EXPECT_FALSE(fs::exists(oldAnswer));
  EXPECT_TRUE(fs::exists(newPrint));
  EXPECT_TRUE(fs::exists(newAnswer));
  EXPECT_TRUE(fs::exists(other)) << "a file the program did not make for an answer stays";
  // A new saved answer is noted for its time too.
  EXPECT_EQ(Form("/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xQEL_ResponseAsFile=answer3.htm").status, 200);
  EXPECT_NE(ReadFile(UserPath("print/answerfiles.lst")).find("answer3.htm"), std::string::npos);
}
