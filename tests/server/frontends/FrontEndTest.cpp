// The ASP and XML-HTTP front ends over real HTTP, with the kernel on the
// sample kernel database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/GlobalEvents.h"
#include "framework/RequestWrapper.h"
#include "framework/SharedBlocks.h"
#include "framework/Process.h"
#include "framework/ProcessFlags.h"
#include "framework/Session.h"
#include "framework/Text.h"
#include "framework/Threads.h"
#include "framework/Trace.h"
#include "framework/Settings.h"
#include "server/frontends/ASPServer.h"
#include "server/frontends/FrontEnd.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/RequestHandler.h"
#include "server/startup/MessageTable.h"
#include "tests/server/PageFixture.h"
#include "tests/server/PageProbes.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

class FrontEndTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    Start();
  }
  HttpReply Page(const std::string& query, const std::vector<std::string>& headers = {}) {
    return Get("/xQEL/xQEL.asp?" + query, headers);
  }
  static std::string Value(const std::string& cookie) { return cookie.substr(cookie.find('=') + 1); }
  // A page whose address logs in, asked for by a browser's navigation: its
  // redirect followed as a browser does, with the session cookie it set.
  HttpReply Followed(const std::string& query) {
    HttpReply r = Page(query, {"Sec-Fetch-Mode: navigate"});
    if (r.status != 302) return r;
    const std::string location = r.Header("Location");
    EXPECT_TRUE(IStartsWith(location, "./")) << location;
    return Get("/xQEL/" + location.substr(2), {"Cookie: " + SessionCookie(r)});
  }
};

TEST_F(FrontEndTest, LoginRunsTheServiceAndAnswersThePageWithHeadersAndSessionCookie) {
  HttpReply r = Followed("xR=QEL3WebStartPageV1&xU=Anna&xP=anna&Tag=one");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(IStartsWith(r.Header("Content-Type"), "text/html")) << r.Header("Content-Type");
  EXPECT_EQ(r.Header("X-UA-Compatible"), "IE=edge");
  EXPECT_EQ(r.Header("Pragma"), "no-cache");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache, no-store, must-revalidate");
  std::string cookie = SessionCookie(r);
  ASSERT_FALSE(cookie.empty());
  std::string sid = Value(cookie);
  EXPECT_EQ(Shown(r.body, "Session"), sid);
  EXPECT_EQ(Shown(r.body, "Profiles"), "11;8;0");
  EXPECT_EQ(Shown(r.body, "StartServer"), "xQELASPServer");
  EXPECT_EQ(Shown(r.body, "In_Tag"), "one");
  // Reserved and looked-up parameters never reach the service.
  EXPECT_EQ(r.body.find("In_xU"), std::string::npos);
  EXPECT_EQ(r.body.find("In_xP"), std::string::npos);

  // The next request names no session: the cookie carries it (an empty xS is
  // no session id).
  HttpReply next = Page("xR=QEL3WebStartPageV1&xS=&Tag=two", {"Cookie: " + cookie});
  ASSERT_EQ(next.status, 200);
  EXPECT_EQ(Shown(next.body, "Session"), sid);
  EXPECT_EQ(Shown(next.body, "Profiles"), "11;8;0");
  EXPECT_EQ(Shown(next.body, "In_Tag"), "two");
}

TEST_F(FrontEndTest, ABadPasswordAnswersTheErrorPageAndDeletesTheCookie) {
  HttpReply r = Page("xR=QEL3WebStartPageV1&xU=Anna&xP=wrong");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_NE(r.body.find("xQELServer: No user matches the credentials"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("data-code=\"4\""), std::string::npos);
  EXPECT_EQ(ProbeStats().Calls, 0);
  std::string setCookie;
  for (const auto& [n, v] : r.headers)
    if (IEquals(n, "Set-Cookie")) setCookie = v;
  ASSERT_TRUE(IStartsWith(setCookie, "xQELSessionID=")) << setCookie;
  auto expires = xQELParseHTTPDate(setCookie.substr(setCookie.find("expires=") + 8, 29));
  ASSERT_TRUE(expires.has_value()) << setCookie;
  EXPECT_LT(*expires, std::chrono::system_clock::now());
}

TEST_F(FrontEndTest, AnUnknownSessionFromTheCookieIsRefused) {
  HttpReply r = Page("xR=QEL3WebStartPageV1", {"Cookie: xQELSessionID=NOSUCHSESSION"});
  EXPECT_NE(r.body.find("data-code=\"2\""), std::string::npos) << r.body;
  EXPECT_EQ(ProbeStats().Calls, 0);
}

// A session that timed out: the page says so in the session's language (the
// sample's message tables), runs nothing and leads on to the start page,
// where the browser, its expired cookie dropped, begins a new session.
TEST_F(FrontEndTest, ATimedOutSessionIsToldInItsLanguageAndLeadsOnToTheStartPage) {
  const std::string tables = std::string(XQEL_SOURCE_DIR) + "/sample/install/data/tables";
  xQELGlobalEvents_Set_OnMessageText([&tables](const std::string& key, const std::string& language) {
    auto table = TxQELMessageTable::Load(tables, language);
    return table && table->Has(key) ? table->Text(key) : std::string();
  });
  auto clock = std::make_shared<ManualClock>();
  SetClock(clock);
  struct Restore {
    ~Restore() {
      SetClock(nullptr);
      xQELGlobalEvents_Set_OnMessageText({});
    }
  } restore;
  xQELSessionID_TimedOut_inMSec_Set(60000);
  for (const char* language : {"ENGB", "DE"}) {
    SCOPED_TRACE(language);
    const std::string cookie = SessionCookie(Page(std::string("xR=QEL3WebStartPageV1&xL=") + language));
    ASSERT_FALSE(cookie.empty());
    clock->Advance(std::chrono::seconds(61));
    const int calls = ProbeStats().Calls;
    HttpReply r = Page("xR=QEL3WebStartPageV1&Tag=posted", {"Cookie: " + cookie});
    EXPECT_EQ(ProbeStats().Calls, calls) << "nothing of the request runs";
    auto table = TxQELMessageTable::Load(tables, language);
    ASSERT_TRUE(table);
    EXPECT_NE(r.body.find(HtmlEscape(table->Text("MSG_SESSIONTIMEDOUT"))), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("data-code=\"3\""), std::string::npos);
    EXPECT_NE(r.body.find("href=\"xQEL.asp?xR=QEL3WebStartPageV1\">" + table->Text("MSG_ERRORPAGE_START") + "</a>"),
              std::string::npos)
        << r.body;
    EXPECT_EQ(r.body.find("In_Tag"), std::string::npos);
    HttpReply next = Page("xR=QEL3WebStartPageV1");
    EXPECT_EQ(next.status, 200);
    EXPECT_FALSE(Shown(next.body, "Session").empty()) << next.body;
  }
}

TEST_F(FrontEndTest, ServiceErrorsRenderWithTheFrontEndsTemplateAndTheirStatusRule) {
  struct Case {
    std::string code;
    bool codesAsStatus;
    int status;
  } cases[] = {{"500", false, 500}, {"14", false, 200}, {"404", false, 200}, {"404", true, 404}, {"507", false, 507}};
  for (const auto& c : cases) {
    xQELHTTP_ServerReturnsErrCodeAsStatus_Set(c.codesAsStatus);
    HttpReply r = Page("xR=QEL3WebInfoV1&Code=" + c.code);
    EXPECT_EQ(r.status, c.status) << c.code;
    EXPECT_NE(r.body.find("xQELServer: Probe failure"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("data-code=\"" + c.code + "\""), std::string::npos);
  }
}

// A page run refused a database another program held: a request that
// changed nothing says that nothing was changed (423); one that carried out
// what it asked for says that it was done and leads back to its page (200),
// or, when it answered the address of its result page, goes there; at the
// XML-HTTP door the same in the document.
TEST_F(FrontEndTest, APageRefusedAfterItsChangeSaysThatItWasDone) {
  const std::string tables = std::string(XQEL_SOURCE_DIR) + "/sample/install/data/tables";
  xQELGlobalEvents_Set_OnMessageText([&tables](const std::string& key, const std::string& language) {
    auto table = TxQELMessageTable::Load(tables, language);
    return table && table->Has(key) ? table->Text(key) : std::string();
  });
  struct Restore {
    ~Restore() { xQELGlobalEvents_Set_OnMessageText({}); }
  } restore;
  auto table = TxQELMessageTable::Load(tables, "EN");
  ASSERT_TRUE(table);
  const std::string busy = JStringReplaceW(table->Text("MSG_DATABASEBUSY"), "%s", "QEL3Run.sqlite");
  const std::string done = JStringReplaceW(table->Text("MSG_DONEPAGENOTSHOWN"), "%s", "QEL3Run.sqlite");
  ASSERT_NE(done.find("has been done"), std::string::npos);
  struct Case {
    const char* what;
    bool post;
    std::string fields;
    int status;
    const std::string* said;
    const char* wayBack;  // the address of the link back, if any
  } cases[] = {
      {"nothing changed", false, "xR=QEL3WebInfoV1&Held=1", 423, &busy, nullptr},
      {"a change done", false, "xR=QEL3WebInfoV1&Held=1&Changed=1", 200, &done, "./xQEL.asp?xR=QEL3WebInfoV1"},
      {"a post's change done", true, "xR=QEL3WebInfoV1&Held=1&Changed=1&Field=a", 200, &done,
       "./xQEL.asp?xR=QEL3WebInfoV1"},
      {"a post that changed nothing and answered its result page", true,
       "xR=QEL3WebInfoV1&Held=1&Redirect=xQEL.asp%3FxR%3DQEL3WebStartPageV1", 423, &busy, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpReply r = c.post ? Post("/xQEL/xQEL.asp", "application/x-www-form-urlencoded", c.fields)
                         : Page(c.fields);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.body.find(*c.said), std::string::npos) << r.body;
    if (c.wayBack) {
      EXPECT_NE(r.body.find("id=\"show-again\" href=\"" + JStringReplaceW(c.wayBack, "&", "&amp;") + "\""),
                std::string::npos)
          << r.body;
      EXPECT_NE(r.body.find(table->Text("MSG_SHOWPAGEAGAIN")), std::string::npos);
      // Nothing failed that the user would have to send again: no error code.
      EXPECT_EQ(r.body.find("data-code="), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(r.body.find("show-again"), std::string::npos) << r.body;
    }
  }
  // A post whose change stands and that answered the address of its result
  // page goes there: that page says what it can.
  HttpReply redirected = Post("/xQEL/xQEL.asp", "application/x-www-form-urlencoded",
                              "xR=QEL3WebInfoV1&Held=1&Changed=1&Redirect=xQEL.asp%3FxR%3DQEL3WebStartPageV1");
  EXPECT_EQ(redirected.status, 302) << redirected.body;
  EXPECT_EQ(redirected.Header("Location"), "xQEL.asp?xR=QEL3WebStartPageV1");

  for (const bool changed : {false, true}) {
    std::string doc = RequestDocument({{"Held", "1"}, {"Changed", changed ? "1" : "0"}});
    doc = JStringReplaceW(doc, "<xQEL:Header", "<xQEL:Header Receiver=\"QEL3WebInfoV1\"", false);
    HttpReply r = Post("/xQEL/xQELXMLHTTP.asp", "text/xml", doc);
    EXPECT_EQ(r.status, changed ? 200 : 423) << r.body;
    TxQELApplicationConnection answer;
    EXPECT_FALSE(answer.TakeAnswer(r.body)) << r.body;
    EXPECT_EQ(answer.Get_Err().Code, changed ? 200 : 423);
    EXPECT_EQ(answer.Get_Err().Text, changed ? done : busy);
  }
}

// The kernel's database cannot be read: the session check fails as a whole.
// A kernel database that is no database: the page says so in words naming
// the file (503), runs no service and leaves the file as it was.
TEST_F(FrontEndTest, AnUnreadableKernelDatabaseIsSaidInWordsAndKept) {
  const std::string garbage(4096, 'x');
  inst.WriteFile("data/tables/ado/broken.sqlite", garbage);
  xqel::AliasSet("xQELKernel", inst.Path("data/tables/ado/broken.sqlite"));
  HttpReply r = Page("xR=QEL3WebStartPageV1&xU=Anna&xP=anna");
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.body.find("<!DOCTYPE html>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("data-code=\"503\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("Your database broken.sqlite in the user folder cannot be read"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find(inst.Root()), std::string::npos) << r.body;
  EXPECT_EQ(ProbeStats().Calls, 0);
  EXPECT_EQ(ReadFile(inst.Path("data/tables/ado/broken.sqlite")), garbage);
}

TEST_F(FrontEndTest, AnUnknownServiceAnswersNotAvailable) {
  HttpReply r = Page("xR=NoSuchServiceV9");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("Service not available"), std::string::npos) << r.body;
}

TEST_F(FrontEndTest, PagesCannotReachTheKernelWithAChainOfTheirChoosing) {
  // The kernel trusts the ProfileIDs unit it is sent; a page must not pick one.
  for (const char* receiver : {"QEL3KernelV1", "qel3kernelv1"}) {
    HttpReply r = Page(std::string("xR=") + receiver +
                       "&GlobalServiceRequest=GetUserID_FromUsernamePassword&ProfileIDs=1&Username=Anna&Password=-");
    EXPECT_NE(r.body.find("Service not available"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("UserID"), std::string::npos) << r.body;
  }
}

TEST_F(FrontEndTest, StartParametersThenTheSettingsFileFillAMissingIdentity) {
  HttpReply first = Followed("xR=QEL3WebStartPageV1&xU=Anna&xP=anna&xF=-1");
  ASSERT_EQ(Shown(first.body, "Profiles"), "11;8;0");
  // Nothing named: the kept start parameters log in as before.
  HttpReply second = Get("/xQEL/xQEL.asp");
  EXPECT_EQ(Shown(second.body, "Profiles"), "11;8;0") << second.body;
  EXPECT_NE(Shown(second.body, "Session"), Value(SessionCookie(first)));
  // Without them the settings file's receiver and (empty) user: the anonymous user.
  xQELStartParameters_Clear();
  HttpReply third = Get("/xQEL/");
  EXPECT_EQ(Shown(third.body, "Profiles"), "13;2;8;0") << third.body;
}

TEST_F(FrontEndTest, TheLongSessionNameWinsOverTheShortOne) {
  std::string sid = Value(SessionCookie(Page("xR=QEL3WebStartPageV1&xU=Anna&xP=anna")));
  HttpReply r = Followed("xR=QEL3WebStartPageV1&xQEL_SessionID=" + sid + "&xS=GARBAGE");
  EXPECT_EQ(Shown(r.body, "Session"), sid) << r.body;
}

TEST_F(FrontEndTest, ParametersAreFilteredCutAndOnlyValidNamesBecomeUnits) {
  const std::string long150(150, 'a');
  HttpReply r = Page("xR=QEL3WebStartPageV1&PartNo=%3Cscript%3Ealert(1)&Other=%3Cscript%3E&partno2=x&"
                     "ViewSelection=%253Cscript&xQELFoo=" + long150 + "&Foo=" + long150 +
                     "&9abc=1&xZ=kept&xS=&xL=DEDE&rmq=%3C" + std::string(5000, '+') + "x%3Cscript%3E");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Shown(r.body, "In_PartNo"), "");
  EXPECT_NE(r.body.find("<p id=\"In_PartNo\">"), std::string::npos);
  EXPECT_EQ(Shown(r.body, "In_Other"), "&lt;script&gt;");
  EXPECT_EQ(Shown(r.body, "In_ViewSelection"), "");
  // A long run of blanks after a "<" hides no script behind it.
  EXPECT_EQ(Shown(r.body, "In_rmq"), "");
  EXPECT_NE(r.body.find("<p id=\"In_rmq\">"), std::string::npos);
  EXPECT_EQ(Shown(r.body, "In_xQELFoo"), std::string(100, 'a'));
  EXPECT_EQ(Shown(r.body, "In_Foo"), long150);
  EXPECT_EQ(r.body.find("In_9abc"), std::string::npos);
  EXPECT_EQ(Shown(r.body, "In_xZ"), "kept");
  EXPECT_EQ(r.body.find("In_xL"), std::string::npos);
  EXPECT_EQ(Shown(r.body, "Language"), "DEDE");
}

TEST_F(FrontEndTest, TheLanguageOfALoginIsKeptInTheSession) {
  HttpReply first = Followed("xR=QEL3WebStartPageV1&xU=Anna&xP=anna&xL=FRFR");
  EXPECT_EQ(Shown(first.body, "Language"), "FRFR");
  HttpReply next = Page("xR=QEL3WebStartPageV1", {"Cookie: " + SessionCookie(first)});
  EXPECT_EQ(Shown(next.body, "Language"), "FRFR");
}

TEST_F(FrontEndTest, APingAnswersThePingPageWithThePingStatus) {
  xQELPingUser_Set("pinger", 203);
  HttpReply r = Page("xU=pinger");
  EXPECT_EQ(r.status, 203);
  EXPECT_NE(r.body.find("<span class=\"status\">203</span>"), std::string::npos) << r.body;
  EXPECT_EQ(ProbeStats().Calls, 0);
}

TEST_F(FrontEndTest, APdfAnswerCarriesNoCompatibilityHeader) {
  HttpReply r = Page("xR=QEL3WebPDFPrintV1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(r.Header("X-UA-Compatible"), "");
  EXPECT_EQ(r.Header("Pragma"), "no-cache");
  EXPECT_EQ(r.body, "%PDF-1.4 probe");
}

TEST_F(FrontEndTest, ABlobRequestAnswersTheStreamAsAnAttachment) {
  HttpReply r = Page("xR=QEL3WebPhotoViewV1&xB=abc");
  EXPECT_EQ(r.Header("Content-Type"), "image/gif");
  EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"photo.gif\"; filename*=UTF-8''photo.gif");
  EXPECT_EQ(r.body, "GIF89aabc");
}

// A file name comes from data (a basket's name): whatever it holds, it stays
// the one file name of one header.
TEST_F(FrontEndTest, AnAttachmentsNameCannotAddParametersOrHeaders) {
  struct Case {
    const char* name;  // URL-encoded
    std::string disposition;
  };
  const Case cases[] = {
      {"a_%3B%20filename%3Devil.exe.csv",
       "attachment; filename=\"a_; filename=evil.exe.csv\"; filename*=UTF-8''a_%3B%20filename%3Devil.exe.csv"},
      {"Liste%20%22neu%22%5C1.csv",
       "attachment; filename=\"Liste \\\"neu\\\"\\\\1.csv\"; filename*=UTF-8''Liste%20%22neu%22%5C1.csv"},
      {"Gr%C3%BC%C3%9Fe.csv", "attachment; filename=\"Gr__e.csv\"; filename*=UTF-8''Gr%C3%BC%C3%9Fe.csv"},
      {"a%0D%0ASet-Cookie%3A%20x%3D1.csv",
       "attachment; filename=\"a__Set-Cookie: x=1.csv\"; filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x%3D1.csv"},
  };
  for (const auto& c : cases) {
    HttpReply r = Page(std::string("xR=QEL3WebPhotoViewV1&xB=abc&FileName=") + c.name);
    EXPECT_EQ(r.Header("Content-Disposition"), c.disposition) << c.name;
    EXPECT_EQ(r.Header("Set-Cookie").find("x=1"), std::string::npos) << c.name;
    EXPECT_EQ(r.body, "GIF89aabc") << c.name;
  }
}

TEST_F(FrontEndTest, NoTransformationAnswersTheDocument) {
  HttpReply r = Page("xR=QEL3WebStartPageV1&xQEL_NoHTMLTransformation=1&Tag=t");
  EXPECT_EQ(r.Header("Content-Type"), "text/xml");
  EXPECT_NE(r.body.find("<In_Tag Value=\"t\"/>"), std::string::npos) << r.body;
}

TEST_F(FrontEndTest, AControlParameterEndsTheRequestWithoutAnswer) {
  auto before = xQELThreads_Statistics();
  HttpReply r = Page("WM_xQELCleanupThreadStart=1&xR=QEL3WebStartPageV1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(ProbeStats().Calls, 0);
  auto after = xQELThreads_Statistics();
  EXPECT_EQ(after.NotCountable, before.NotCountable + 1);
  EXPECT_EQ(after.Requests, before.Requests);
}

TEST_F(FrontEndTest, ATerminateRequestOfASingleUserServerEndsPageServing) {
  xQELSingleUser_Set(true);
  HttpReply r = Page("xR=xQELSingleUserTerminate");
  EXPECT_EQ(r.body, "<html></html>");
  EXPECT_TRUE(xQELASPServer_Terminating());
  EXPECT_EQ(Page("xR=QEL3WebStartPageV1").body, "<html></html>");
  xQELSingleUser_Set(false);
}

TEST_F(FrontEndTest, TheClickFrequencyCheckRedirects) {
  xQELClickFrequencyChecker_Set(1, 60000, "/xQEL/slow.htm");
  std::string cookie = SessionCookie(Page("xR=QEL3WebStartPageV1&xU=Anna&xP=anna"));
  HttpReply r = Page("xR=QEL3WebStartPageV1", {"Cookie: " + cookie});
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "/xQEL/slow.htm");
}

// ---- credentials in the address -------------------------------------------------------

// The address a page's redirect leads to: every form of a user name,
// password or session id left out, the rest as it was.
TEST(AddressWithoutCredentials, LeavesOutEveryFormOfThemAndKeepsTheRest) {
  struct Case {
    const char* address;
    const char* target;  // "" when the address is kept
  };
  const Case cases[] = {
      {"/xQEL/xQEL.asp?xR=A&xU=Anna&xP=anna&Keep=1", "./xQEL.asp?xR=A&Keep=1"},
      {"/xQEL/xQEL.asp?xQEL_Username=Anna&xR=A&xQEL_Password=anna", "./xQEL.asp?xR=A"},
      {"/xQEL/xQEL.asp?xS=S1&xR=A", "./xQEL.asp?xR=A"},
      {"/xQEL/xQEL.asp?xR=A&xQEL_SessionID=S1&xS=GARBAGE", "./xQEL.asp?xR=A"},
      // Names in any case and encoding; the rest keeps its own encoding.
      {"/xQEL/xQEL.asp?XU=Anna&x%50=anna&xq%45l_password=x&xR=A&Z=a+b%21", "./xQEL.asp?xR=A&Z=a+b%21"},
      // Packed parameters keep what they pack besides, packed again.
      {"/xQEL/xQEL.asp?xR=A&xt=xU%3DAnna%26Tag%3Done%26xP%3Danna&Z=1", "./xQEL.asp?xR=A&xt=Tag%3Done&Z=1"},
      {"/xQEL/xQEL.asp?xt=Tag%3Da%2526b%26xS%3DS1", "./xQEL.asp?xt=Tag%3Da%2526b"},
      {"/xQEL/xQEL.asp?xQEL_Portal=xQEL_Username%3DAnna%26xQEL_Password%3Danna&xR=A", "./xQEL.asp?xR=A"},
      {"/xQEL/xQEL.asp?XT=xS%3DS1&xR=A", "./xQEL.asp?xR=A"},
      {"/xQEL/xQEL.asp?xR=A&xt=Tag%3Done", ""},
      // The start query: its start parameters are kept by the request that logs in.
      {"/xQEL/xQEL.asp?xR=A&xU=dorm7&xP=dorm7&xQ=-1&xF=-1&xL=DE", "./xQEL.asp?xR=A&xQ=-1&xL=DE"},
      // Blank ones give nothing away.
      {"/xQEL/xQEL.asp?xR=A&xS=&xU=%20&xt=xP%3D", ""},
      {"/xQEL/xQEL.asp?xR=A&Tag=1", ""},
      {"/xQEL/xQEL.asp", ""},
      // Always relative to the page the browser shows: never another host,
      // never a scheme.
      {"//xQEL/xQEL.asp?xU=a&xP=b", "./xQEL.asp"},
      {"/xQEL/?xS=S1&xR=A", "./?xR=A"},
      {"/xQEL/javascript:alert(1)?xS=S1", "./javascript:alert(1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(xQELAddressWithoutCredentials(c.address), c.target) << c.address;
}

// A page asked for with credentials or a session id in its address logs in
// (takes the session). A browser's own navigation is sent to the address
// without them, the session cookie carrying on; any other client (a program
// that hands a session over and keeps no cookie, a script's request) gets the
// page itself, in that session.
TEST_F(FrontEndTest, CredentialsInTheAddressRedirectABrowsersNavigationAndServeOtherClients) {
  const std::string sid = Value(SessionCookie(Page("xR=QEL3WebStartPageV1&xU=Anna&xP=anna")));
  ASSERT_FALSE(sid.empty());
  struct Form {
    std::string form;
    bool session;  // takes the session sid
  };
  const Form forms[] = {
      {"xU=Anna&xP=anna", false},
      {"xQEL_Username=Anna&xQEL_Password=anna", false},
      {"xt=xU%3DAnna%26xP%3Danna", false},
      {"xQEL_Portal=xQEL_Username%3DAnna%26xQEL_Password%3Danna", false},
      {"xS=" + sid, true},
      {"xQEL_SessionID=" + sid, true},
      {"xt=xS%3D" + sid, true},
  };
  struct Client {
    const char* name;
    std::vector<std::string> headers;
    bool redirected;
  };
  const Client clients[] = {
      {"browser navigation", {"Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"}, true},
      {"frame navigation", {"Sec-Fetch-Mode: Navigate", "Sec-Fetch-Dest: iframe"}, true},
      {"program without fetch headers", {}, false},
      {"script's request", {"Sec-Fetch-Mode: cors", "Sec-Fetch-Dest: empty"}, false},
      {"same-origin fetch", {"Sec-Fetch-Mode: same-origin"}, false},
  };
  for (const auto& client : clients) {
    for (const auto& f : forms) {
      SCOPED_TRACE(std::string(client.name) + ": " + f.form);
      HttpReply r = Page("xR=QEL3WebStartPageV1&Tag=one&" + f.form + "&Last=two", client.headers);
      EXPECT_EQ(r.Header("Referrer-Policy"), "same-origin");
      const std::string cookie = SessionCookie(r);
      ASSERT_FALSE(cookie.empty());
      if (f.session) {
        EXPECT_EQ(Value(cookie), sid);
      }
      HttpReply page = r;
      if (client.redirected) {
        ASSERT_EQ(r.status, 302) << r.body;
        EXPECT_EQ(r.Header("Location"), "./xQEL.asp?xR=QEL3WebStartPageV1&Tag=one&Last=two");
        page = Get("/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&Tag=one&Last=two", {"Cookie: " + cookie});
      } else {
        EXPECT_EQ(r.Header("Location"), "");
      }
      ASSERT_EQ(page.status, 200) << page.body;
      EXPECT_EQ(Shown(page.body, "Profiles"), "11;8;0");
      EXPECT_EQ(Shown(page.body, "Session"), f.session ? sid : Value(cookie));
      EXPECT_EQ(Shown(page.body, "In_Tag"), "one");
      EXPECT_EQ(Shown(page.body, "In_Last"), "two");
    }
  }
  // What a packed parameter holds besides reaches the page after the redirect.
  HttpReply packed = Followed("xR=QEL3WebStartPageV1&xt=xU%3DAnna%26Inner%3Dkept%26xP%3Danna");
  EXPECT_EQ(Shown(packed.body, "In_Inner"), "kept");
  EXPECT_EQ(Shown(packed.body, "Profiles"), "11;8;0");
  // A program without cookies keeps the session it hands over, page after page.
  for (const char* tag : {"first", "second"}) {
    HttpReply again = Page(std::string("xR=QEL3WebStartPageV1&xS=") + sid + "&Tag=" + tag);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(Shown(again.body, "Session"), sid);
    EXPECT_EQ(Shown(again.body, "In_Tag"), tag);
  }
}

// Only a page asked for by its address is sent elsewhere: a refused login or
// session answers as before, a posted form and a posted document log in as
// before, and without the session cookie the page keeps its address.
TEST_F(FrontEndTest, OnlyAnAcceptedLoginOfAnAddressRedirects) {
  for (const char* query : {"xR=QEL3WebStartPageV1&xU=Anna&xP=wrong", "xR=QEL3WebStartPageV1&xS=NOSUCHSESSION"}) {
    HttpReply r = Page(query, {"Sec-Fetch-Mode: navigate"});
    EXPECT_EQ(r.status, 200) << query;
    EXPECT_EQ(r.Header("Location"), "") << query;
    EXPECT_NE(r.body.find("data-code="), std::string::npos) << r.body;
  }
  HttpReply form = Post("/xQEL/xQEL.asp", "application/x-www-form-urlencoded", "xR=QEL3WebStartPageV1&xU=Anna&xP=anna",
                        {"Sec-Fetch-Mode: navigate"});
  EXPECT_EQ(form.status, 200);
  EXPECT_EQ(Shown(form.body, "Profiles"), "11;8;0");
  EXPECT_EQ(form.Header("Referrer-Policy"), "same-origin");
  HttpReply xml = Post("/xQEL/xQELXMLHTTP.asp", "text/xml", R"(<xQEL:Document xmlns:xQEL="urn:xqel:document:1">
    <xQEL:Header Receiver="QEL3WebStartPageV1"/><xQEL:ApplicationParameter><Username Value="Anna"/>
    <Password Value="anna"/></xQEL:ApplicationParameter></xQEL:Document>)");
  EXPECT_EQ(xml.status, 200);
  EXPECT_NE(xml.body.find("11;8;0"), std::string::npos) << xml.body;
  EXPECT_EQ(xml.Header("Referrer-Policy"), "same-origin");

  inst.WriteFile("settings/QEL3Applications.xml",
                 "<xQELSettings><Disable_xQELSessionID_Cookie>-1</Disable_xQELSessionID_Cookie></xQELSettings>");
  SettingsCacheClear();
  HttpReply noCookie = Page("xR=QEL3WebStartPageV1&xU=Anna&xP=anna", {"Sec-Fetch-Mode: navigate"});
  EXPECT_EQ(noCookie.status, 200);
  EXPECT_EQ(Shown(noCookie.body, "Profiles"), "11;8;0");
}

TEST_F(FrontEndTest, ConcurrentClientsGetTheirOwnPagesOneRequestAtATime) {
  constexpr int kClients = 100;
  auto page = [this](int i, const std::string& cookie) {
    return std::async(std::launch::async, [this, i, cookie] {
      HttpClient client(port);
      client.Send("GET /xQEL/xQEL.asp?xR=QEL3WebStartPageV1&Tag=" + std::to_string(i) +
                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                  (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "Connection: close\r\n\r\n");
      HttpReply r;
      // The front end serves one page at a time: the last client may wait
      // for all the others.
      client.Read(r, false, 240000);
      return r;
    });
  };
  // Clients without a session: each starts a session of its own.
  std::vector<std::future<HttpReply>> replies;
  for (int i = 0; i < kClients; ++i) replies.push_back(page(i, ""));
  std::set<std::string> sessions;
  for (int i = 0; i < kClients; ++i) {
    HttpReply r = replies[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(r.status, 200) << i;
    EXPECT_EQ(Shown(r.body, "In_Tag"), std::to_string(i));
    EXPECT_EQ(Shown(r.body, "Profiles"), "13;2;8;0");
    sessions.insert(Value(SessionCookie(r)));
  }
  EXPECT_EQ(ProbeStats().Calls, kClients);
  EXPECT_EQ(ProbeStats().MaxRunning, 1);
  EXPECT_EQ(sessions.size(), static_cast<std::size_t>(kClients));

  // Two sessions at once: their pages follow one another too, each in its own session.
  const std::string cookies[] = {SessionCookie(Page("xR=QEL3WebStartPageV1")),
                                 SessionCookie(Page("xR=QEL3WebStartPageV1"))};
  ASSERT_FALSE(cookies[0].empty());
  ASSERT_NE(Value(cookies[0]), Value(cookies[1]));
  ProbeStats().MaxRunning = 0;
  replies.clear();
  for (int i = 0; i < 20; ++i) replies.push_back(page(i, cookies[i % 2]));
  for (int i = 0; i < 20; ++i) {
    HttpReply r = replies[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(r.status, 200) << i;
    EXPECT_EQ(Shown(r.body, "Session"), Value(cookies[i % 2])) << i;
  }
  EXPECT_EQ(ProbeStats().MaxRunning, 1);
}

// The answer is built in the response record alone, so a request without a
// connection (the message path) gets the same page.
TEST_F(FrontEndTest, APageIsAnsweredWithoutAConnection) {
  THTTPRequestInfo request;
  request.Command = "GET";
  request.Document = "/xQEL/xQEL.asp";
  request.UnparsedParams = "xR=QEL3WebStartPageV1&Tag=nc";
  request.QueryParams = request.UnparsedParams;
  request.DecodeParams();
  request.Host = "127.0.0.1";
  request.RawHeaders = {"Host: 127.0.0.1"};
  THTTPResponseInfo response;
  THTTPResponseInfo replied;
  TxQELHTTPServerThread handler(host->VersionText, host->VirtualDirectories.Names,
                                host->VirtualDirectories.ResolvedLocalPaths, host->VirtualDirectories.DefaultDocs);
  TxQELHandleRequestArgs args;
  args.Request = &request;
  args.Response = &response;
  args.Runners = &host->Runners;
  args.Host = &host->Callbacks;
  args.LocalAddress = "127.0.0.1";
  args.Port = 80;
  args.ReplyBlockName = "reply";
  args.ReplyWriter = [&replied](const std::string&, THTTPResponseInfo& r) { replied = r; };
  EXPECT_TRUE(handler.HandleRequest(args));
  EXPECT_EQ(replied.ResponseNo(), 200);
  EXPECT_EQ(Shown(replied.ContentText, "In_Tag"), "nc");
  EXPECT_EQ(replied.Header("X-UA-Compatible"), "IE=edge");
  ASSERT_EQ(replied.Cookies.size(), 1u);
  EXPECT_EQ(replied.Cookies[0].Name, "xQELSessionID");
}

// The extra query text of a COM client replaces a parameter of the same name
// (any case) and adds the others.
TEST_F(FrontEndTest, TheExtraQueryTextOverridesParameters) {
  TJSharedMemory_Writing block(JSharedMemoryName_Request("extra"));
  block.AttributeAppendValue("REQUEST_METHOD", "GET");
  block.AttributeAppendValue("PRIVATE_PARAMCOUNT", "1");
  block.AttributeAppendValue("PRIVATE_PARAM1", "Tag=one");
  block.WriteToMemory();
  {
    TJASPMTSObject w("extra");
    ASSERT_TRUE(w.JConnect());
    ExecuteASPRequest(&w, "tag=two&xR=QEL3WebStartPageV1&More=a%20b");
    TJSharedMemory_Reading answer(JSharedMemoryName_Response("extra"));
    ASSERT_TRUE(answer.ReadFromMemory());
    std::string html = answer.AttributeValue("PRIVATE_CONTENTTEXT");
    EXPECT_EQ(Shown(html, "In_Tag"), "two") << html;
    EXPECT_EQ(Shown(html, "In_More"), "a b");
    w.JDisConnect();
  }
  JSharedMemoryFree(JSharedMemoryName_Request("extra"));
  EXPECT_EQ(SharedBlockCount(), 0u);
}

TEST_F(FrontEndTest, AnAnswerFileIsNeverWrittenThroughALink) {
  const std::string dir = xQELGetUserDir(true);
  // Each link has a target of its own: the symbolic link's is a plain file
  // with one link, so only not following the link keeps it.
  struct Link {
    const char* name;
    const char* target;
    bool symbolic;
  };
  for (const Link& l : {Link{"linked.htm", "outside.txt", true}, Link{"hard.htm", "outside-hard.txt", false}}) {
    const std::string outside = inst.Path(l.target);
    inst.WriteFile(l.target, "keep");
    const std::string at = dir + "/" + l.name;
    ASSERT_EQ(l.symbolic ? ::symlink(outside.c_str(), at.c_str()) : ::link(outside.c_str(), at.c_str()), 0);
    Page(std::string("xR=QEL3WebStartPageV1&Tag=x&xQEL_ResponseAsFile=") + l.name);
    EXPECT_EQ(ReadFile(outside), "keep") << l.name;
  }
  // A new file is the user's alone, and saving again replaces it.
  for (const char* tag : {"one", "two"}) {
    Page(std::string("xR=QEL3WebStartPageV1&xQEL_ResponseAsFile=fresh.htm&Tag=") + tag);
    const std::string saved = ReadFile(dir + "/fresh.htm");
    EXPECT_EQ(Shown(saved, "In_Tag"), tag);
    EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF"));
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/fresh.htm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The user a trusted front signed on reaches the services; a browser cannot
// name one itself.
TEST_F(FrontEndTest, OnlyATrustedFrontNamesTheRemoteUser) {
  struct Case {
    std::vector<std::string> fronts;
    std::vector<std::string> headers;
    std::string user;
  };
  const Case cases[] = {
      {{"127.0.0.1"}, {"Remote-User: max"}, "max"},
      {{}, {"Remote-User: max"}, ""},
      {{"192.0.2.1"}, {"Remote-User: max"}, ""},
      {{"127.0.0.1"}, {}, ""},
  };
  for (const auto& c : cases) {
    server.SetActive(false);
    host->Callbacks.TrustedFronts = c.fronts;
    server.SetActive(true);
    HttpReply r = Page("xR=QEL3WebStartPageV1", c.headers);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(Shown(r.body, "RemoteUser"), c.user) << (c.fronts.empty() ? "no front" : c.fronts.front());
  }
}

// With the framework's switch an uploaded file's value starts with its own
// file name (never a folder of the sender) and a line break; other fields
// and the switch off leave the values as sent.
TEST(MultipartForm, AFileValueStartsWithItsFileNameWhenTheSwitchSaysSo) {
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"ImpOpt1_Source\"; filename=\"C:\\lists\\order.csv\"\r\n"
      "Content-Type: text/plain\r\n\r\n1530103;2\r\n--B\r\nContent-Disposition: form-data; name=\"ShopID\"\r\n\r\nT1\r\n--B--";
  auto read = [&body](bool on) {
    xQELMultipartFilenameInFirstLine_Set(on);
    TJSharedMemory_Writing block(JSharedMemoryName_Request("multipart"));
    block.AttributeAppendValue("HTTP_CONTENT_TYPE", "multipart/form-data; boundary=B");
    block.AttributeAppendValue("REQUEST_METHOD", "POST");
    block.AttributeAppendValue("QUERY_STRING", body);
    block.WriteToMemory();
    std::pair<std::string, std::string> values;
    {
      TJASPMTSObject w("multipart");
      EXPECT_TRUE(w.JConnect());
      w.JRequestPrepareMultipart();
      values = {w.FormItem("ImpOpt1_Source"), w.FormItem("ShopID")};
    }
    JSharedMemoryFree(JSharedMemoryName_Request("multipart"));
    return values;
  };
  EXPECT_EQ(read(true), (std::pair<std::string, std::string>{"order.csv\r\n1530103;2", "T1"}));
  EXPECT_EQ(read(false), (std::pair<std::string, std::string>{"1530103;2", "T1"}));
}

// ---- XML-HTTP ---------------------------------------------------------------------------

class XMLHTTPTest : public FrontEndTest {
 protected:
  HttpReply PostDocument(const std::string& body, const std::vector<std::string>& headers = {}) {
    return Post("/xQEL/xQELXMLHTTP.asp", "text/xml", body, headers);
  }
};

TEST_F(XMLHTTPTest, APostedDocumentIsAnsweredAsADocument) {
  std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<xQEL:Document xmlns:xQEL="urn:xqel:document:1">
  <xQEL:Header Receiver="QEL3WebStartPageV1" ServerObject="140737488355328"/>
  <xQEL:ApplicationParameter>
    <Username Value="Anna"/><Password Value="anna"/>
    <Foo Value="bar"/><Obj Value="H0123456789abcdef0123456789abcdef"/>
  </xQEL:ApplicationParameter>
</xQEL:Document>)";
  HttpReply r = PostDocument(doc);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "text/xml");
  EXPECT_EQ(r.Header("X-UA-Compatible"), "");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache, no-store, must-revalidate");
  TxQELApplicationConnection answer;
  ASSERT_TRUE(answer.LoadRequest(r.body)) << r.body;
  EXPECT_EQ(answer.XML_Read_ApplicationUnitWStr("In_Foo"), "bar");
  EXPECT_EQ(answer.XML_Read_ApplicationUnitWStr("Profiles"), "11;8;0");
  // Object references from outside name nothing: the request runs with its
  // own server object, and a posted handle resolves to no object.
  EXPECT_EQ(answer.XML_Read_ApplicationUnitWStr("StartServer"), "xQELXMLHTTPServer");
  EXPECT_EQ(answer.XML_Read_ApplicationUnitWStr("ObjResolved"), "0");
  EXPECT_FALSE(SessionCookie(r).empty());
}

TEST_F(XMLHTTPTest, ThePostedDocumentCannotReachTheKernel) {
  HttpReply r = PostDocument(R"(<?xml version="1.0" encoding="UTF-8"?>
<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver="QEL3KernelV1"/>
  <xQEL:ApplicationParameter><GlobalServiceRequest Value="GetUserIDs"/><ProfileIDs Value="1"/>
  </xQEL:ApplicationParameter></xQEL:Document>)");
  EXPECT_EQ(r.body.find("UserIDs"), std::string::npos) << r.body;
}

TEST_F(XMLHTTPTest, TracesNeverShowPasswords) {
  inst.WriteFile("settings/xQELASPServer.xml", R"(<xQELSettings><xQEL_Receiver>QEL3WebStartPageV1</xQEL_Receiver>
      <TraceServerExecution>1</TraceServerExecution></xQELSettings>)");
  inst.WriteFile("settings/xQELXMLHTTPServer.xml", "<xQELSettings><TraceServerExecution>1</TraceServerExecution></xQELSettings>");
  SettingsCacheClear();
  xQELTraceRequests_Set(4);
  std::string trace = inst.Path("trace.log");
  TraceSetFile(trace);
  Page("xR=QEL3WebStartPageV1&xU=Anna&xP=secret-one&loginpassword=secret-two&LoginPasswordOld=secret-three&Tag=seen");
  PostDocument(R"(<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver="QEL3WebStartPageV1"/>
    <xQEL:ApplicationParameter><loginpassword Value="secret-four"/><Tag Value="seen-too"/></xQEL:ApplicationParameter>
    </xQEL:Document>)");
  TraceFlush();
  TraceSetFile("");
  std::string lines = ReadFile(trace);
  EXPECT_NE(lines.find("seen"), std::string::npos) << lines;
  EXPECT_NE(lines.find("seen-too"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("secret-"), std::string::npos) << lines;
}

TEST_F(XMLHTTPTest, AnUnreadableKernelDatabaseAnswersItsErrorInWords) {
  inst.WriteFile("data/tables/ado/broken.sqlite", std::string(4096, 'x'));
  xqel::AliasSet("xQELKernel", inst.Path("data/tables/ado/broken.sqlite"));
  HttpReply r = PostDocument(R"(<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver="QEL3WebStartPageV1"/>
    <xQEL:ApplicationParameter><Username Value="Anna"/><Password Value="anna"/></xQEL:ApplicationParameter>
    </xQEL:Document>)");
  EXPECT_EQ(r.status, 503);
  TxQELApplicationConnection answer;
  answer.TakeAnswer(r.body);
  EXPECT_EQ(answer.Get_Err().Code, 503) << r.body;
  EXPECT_NE(answer.Get_Err().Text.find("broken.sqlite"), std::string::npos) << r.body;
  EXPECT_EQ(ProbeStats().Calls, 0);
}

// Each call ends in the call trace with its times; the XML-HTTP front end
// renders nothing, so its transform time is 0.
TEST_F(XMLHTTPTest, EachCallEndsWithItsTimesInTheCallTrace) {
  std::string trace = inst.Path("trace.log");
  TraceSetFile(trace);
  Page("xR=QEL3WebStartPageV1&xU=Anna&xP=anna");
  PostDocument(R"(<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver="QEL3WebStartPageV1"/>
    <xQEL:ApplicationParameter><Username Value="Anna"/><Password Value="anna"/></xQEL:ApplicationParameter>
    </xQEL:Document>)");
  TraceFlush();
  TraceSetFile("");
  std::string lines = ReadFile(trace);
  auto line = [&](const std::string& part) {
    for (const auto& l : Split(lines, "\n"))
      if (l.find(part) != std::string::npos) return l;
    return std::string();
  };
  std::string asp = line("xQELASPServer"), xmlhttp = line("xQELXMLHTTPServer");
  EXPECT_NE(asp.find("Services-Time: "), std::string::npos) << lines;
  EXPECT_NE(asp.find(" SQL-Time: "), std::string::npos) << asp;
  EXPECT_NE(asp.find(" SXT-Time: "), std::string::npos) << asp;
  EXPECT_NE(xmlhttp.find("Services-Time: "), std::string::npos) << lines;
  EXPECT_NE(xmlhttp.find(" SXT-Time: 0"), std::string::npos) << xmlhttp;
  // Every request reached the state its front end checks at the end.
  EXPECT_EQ(lines.find("the request ended before state"), std::string::npos) << lines;
}

TEST_F(XMLHTTPTest, AnEmptyBodyRunsTheStandardRequest) {
  HttpReply r = PostDocument("");
  TxQELApplicationConnection answer;
  ASSERT_TRUE(answer.LoadRequest(r.body)) << r.body;
  EXPECT_EQ(answer.XML_Read_ApplicationUnitWStr("StartServer"), "xQELXMLHTTPServer");
}

TEST_F(XMLHTTPTest, ControlBodiesAnswerTheTimeOfDay) {
  HttpReply r = PostDocument("WM_xQELCleanupThreadStart");
  TxQELApplicationConnection answer;
  ASSERT_TRUE(answer.LoadRequest(r.body)) << r.body;
  EXPECT_EQ(answer.XML_Read_ApplicationUnitWStr("Simple").size(), 8u);
  EXPECT_EQ(ProbeStats().Calls, 0);
}

TEST_F(XMLHTTPTest, AnErrorAnswerGivesTheStatusAndItsErrorDocument) {
  std::string doc = RequestDocument({{"Code", "500"}});
  doc = JStringReplaceW(doc, "<xQEL:Header", "<xQEL:Header Receiver=\"QEL3WebInfoV1\"", false);
  HttpReply r = PostDocument(doc);
  EXPECT_EQ(r.status, 500);
  TxQELApplicationConnection answer;
  EXPECT_FALSE(answer.TakeAnswer(r.body)) << r.body;
  EXPECT_EQ(answer.Get_Err().Code, 500);
  EXPECT_EQ(answer.Get_Err().Text, "Probe failure");
}

// A receiver the page door refuses is refused at the XML-HTTP door with the
// same code and text, in an error document rather than an empty answer.
TEST_F(XMLHTTPTest, RefusedReceiversAnswerTheCodeAndTextOfThePageDoor) {
  struct Case {
    const char* receiver;
    int code;
    const char* text;
  } cases[] = {{"QEL3WebUserV1", 6, "Administration privilege required"},
               {"QEL3UserV1", 6, "Administration privilege required"},
               {"NoSuchServiceV9", 14, "Service not available"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.receiver);
    HttpReply page = Get(std::string("/xQEL/xQEL.asp?xR=") + c.receiver + "&xU=Anna&xP=anna");
    EXPECT_NE(page.body.find(c.text), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("data-code=\"" + std::to_string(c.code) + "\""), std::string::npos) << page.body;

    HttpReply xml = PostDocument(std::string(R"(<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver=")") +
                                 c.receiver + R"("/><xQEL:ApplicationParameter><Username Value="Anna"/>
        <Password Value="anna"/></xQEL:ApplicationParameter></xQEL:Document>)");
    EXPECT_EQ(xml.status, page.status);
    TxQELApplicationConnection answer;
    EXPECT_FALSE(answer.TakeAnswer(xml.body)) << xml.body;
    EXPECT_EQ(answer.Get_Err().Code, c.code);
    EXPECT_EQ(answer.Get_Err().Text, c.text);
  }
}

TEST_F(XMLHTTPTest, AnUnreadableDocumentIsAnsweredAsABadRequest) {
  HttpReply r = PostDocument("<xQEL:Document");
  TxQELApplicationConnection answer;
  EXPECT_FALSE(answer.TakeAnswer(r.body)) << r.body;
  EXPECT_EQ(answer.Get_Err().Code, 400);
  EXPECT_EQ(ProbeStats().Calls, 0);
}

}  // namespace
}  // namespace xqel::test
