// The message path of the main window: how a request is built from the
// browser's URL, how the reply block is framed, and whole round trips from
// the browser's side (on a thread of this process and from the fake browser
// program) against the main window with a page runner of the test.
#include <gtest/gtest.h>

#include "framework/ContentGetter.h"
#include "framework/Digest.h"
#include "platform/Atoms.h"
#include "framework/Text.h"
#include "platform/HelperThread.h"
#include "platform/NamedEvent.h"
#include "platform/Programs.h"
#include "platform/SharedMemory.h"
#include "platform/Window.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HttpRecords.h"
#include "server/startup/MainWindow.h"
#include "server/messages/MessagePath.h"
#include "server/http/MimeTable.h"
#include "server/http/RequestHost.h"
#include "server/RequestPathWiring.h"
#include "support/BrowserCall.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/MessagePathFixture.h"
#include "tests/server/ServerFixture.h"
#include "tools/fakebrowser/FakeBrowser.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

namespace fb = fakebrowser;

// The line every reply carries.
const std::string kPolicy = "Referrer-Policy: same-origin\r\n";

// ---- the request built from a URL ------------------------------------------------

struct Built {
  THTTPRequestInfo request;
  std::string local;
  // Starts at 0, so a port of 80 in a test can only come from BuildMessageRequest's own default.
  int port = 0;
};

// Gathers the three outputs of BuildMessageRequest into one value. The agent is the same in all
// tests, so a header line with TestAgent/1 shows that the builder added it. With keepCookies the
// Cookie lines stay among the headers.
Built Build(const std::string& method, const std::string& url, const std::string& body = {},
            const std::string& headers = {}, bool keepCookies = false) {
  Built b;
  BuildMessageRequest({method, url, body, headers, "TestAgent/1", keepCookies}, xQELMimeTable(), b.request, b.local,
                      b.port);
  return b;
}

// The path is stored decoded, while QueryParams keeps the query as it was sent; only the entries
// of Params are decoded, so b=%41 is there as b=A.
TEST(MessageRequest, HostPortAndDocumentFromTheUrl) {
  Built b = Build("GET", "http://127.0.0.1:27019/xQEL/xQEL.asp?a=1&b=%41");
  EXPECT_EQ(b.request.Host, "127.0.0.1:27019");
  EXPECT_EQ(b.port, 27019);
  EXPECT_EQ(b.local, "127.0.0.1");
  EXPECT_EQ(b.request.RemoteIP, "127.0.0.1");
  EXPECT_EQ(b.request.Document, "/xQEL/xQEL.asp");
  EXPECT_EQ(b.request.QueryParams, "a=1&b=%41");
  EXPECT_EQ(b.request.Params, (std::vector<std::string>{"a=1", "b=A"}));
  EXPECT_EQ(b.request.Command, "GET");
  EXPECT_EQ(b.request.Version, "HTTP/1.1");
  EXPECT_EQ(b.request.ContentType, xQELMimeTable().GetFileMIMEType("x.asp"));
  EXPECT_EQ(b.request.CacheControl, "no-cache");
  EXPECT_EQ(b.request.UserAgent, "TestAgent/1");
  EXPECT_FALSE(b.request.PostStream.has_value());

  // Without a port in the URL, Host names none either and the port is 80.
  b = Build("GET", "http://127.0.0.1/xQEL/a%20b.htm");
  EXPECT_EQ(b.request.Host, "127.0.0.1");
  EXPECT_EQ(b.port, 80);
  EXPECT_EQ(b.request.Document, "/xQEL/a b.htm");
  // A port of 80 that is written out is dropped from Host, so both ways of writing the URL give
  // the same Host.
  b = Build("GET", "http://localhost:80/x");
  EXPECT_EQ(b.request.Host, "localhost");
  // A port that is no number falls back to 80 instead of failing the request.
  b = Build("GET", "http://h:port/x");
  EXPECT_EQ(b.port, 80);
  // The colons inside the brackets belong to the address; only the one after the closing bracket
  // starts the port.
  b = Build("GET", "http://[::1]:8080/x?q");
  EXPECT_EQ(b.request.Host, "[::1]:8080");
  EXPECT_EQ(b.port, 8080);
  // A bare path is accepted: the document is filled and the host stays empty.
  b = Build("GET", "/xQEL/only-a-path.htm");
  EXPECT_EQ(b.request.Document, "/xQEL/only-a-path.htm");
  EXPECT_EQ(b.request.Host, "");
}

TEST(MessageRequest, BodyHeadersAndDefaults) {
  // The body's parameters come before those of the URL, joined by one ampersand: n=v%20w and q=1
  // give n=v%20w&q=1. PostStream keeps the body undecoded.
  Built b = Build("POST", "http://h:1/a.asp?q=1", "n=v%20w", "X-A: 1\r\nuser-agent: Mine\r\n\r\n");
  EXPECT_EQ(b.request.Command, "POST");
  EXPECT_EQ(b.request.PostStream.value_or("-"), "n=v%20w");
  EXPECT_EQ(b.request.UnparsedParams, "n=v%20w&q=1");
  EXPECT_EQ(b.request.Params, (std::vector<std::string>{"n=v w", "q=1"}));
  // The given lines stay first, in their order and spelling, and the blank line at their end adds
  // no entry. The given user-agent is found whatever its case, so no second one is added. The
  // length counts the undecoded body: n=v%20w is 7 bytes.
  EXPECT_EQ(b.request.RawHeaders,
            (std::vector<std::string>{"X-A: 1", "user-agent: Mine", "Accept: */*", "Accept-Language: *",
                                      "Connection: Keep-Alive", "Host: h:1", "Accept-Encoding: gzip, deflate",
                                      "Content-Length: 7"}));
  // A given length stays; the agent is added when missing.
  b = Build("POST", "http://h/a.asp", "", "Content-Length: 0");
  // With neither body nor query there is no stray ampersand.
  EXPECT_EQ(b.request.UnparsedParams, "");
  EXPECT_EQ(b.request.Header("Content-Length"), "0");
  EXPECT_EQ(b.request.Header("User-Agent"), "TestAgent/1");
}

// Each Cookie line is split at its semicolons, the blanks around a part go, and the empty part
// after a last semicolon is dropped. Both lines add to one list in their order, and the line's
// name matches in any case. Lines that were turned into cookies no longer show up as headers.
TEST(MessageRequest, CookieLinesBecomeCookiesUnlessTcpIpIsOne) {
  Built b = Build("GET", "http://h/a.asp", "", "Cookie: a=1;  b=2 ;\r\nX: y\r\ncookie: c=3");
  EXPECT_EQ(b.request.Cookies, (std::vector<std::string>{"a=1", "b=2", "c=3"}));
  EXPECT_EQ(b.request.Header("Cookie"), "");
  EXPECT_EQ(b.request.Header("X"), "y");
  // With the flag set the line stays whole among the headers and the cookie list stays empty, so a
  // cookie is found in one of the two places and not in both.
  b = Build("GET", "http://h/a.asp", "", "Cookie: a=1; b=2", true);
  EXPECT_TRUE(b.request.Cookies.empty());
  EXPECT_EQ(b.request.Header("Cookie"), "a=1; b=2");
}

// ---- the reply block -------------------------------------------------------------

TEST(ReplyBlock, FramingByteForByte) {
  THTTPResponseInfo r;
  r.ContentText = "<html>page</html>";
  r.Cookies.push_back({"xQELSessionID", "abc", "", "/", "", false, false, ""});
  const std::string line = "Set-Cookie: xQELSessionID=abc; path=/\r\n" + kPolicy;
  EXPECT_EQ(ReplyBlockBytes(r), "-Header--Start-\r\n" + std::to_string(line.size()) + "#" + line +
                                    "-Header--End-\r\n<html>page</html>");

  // Every reply names its referrer policy: none is a bare body any more.
  THTTPResponseInfo bare;
  bare.ContentText = "only the body";
  bare.RawHeaders.push_back("Location: /elsewhere");  // raw header lines are not carried
  bare.ContentType = "text/html";
  const std::string policyOnly = "-Header--Start-\r\n" + std::to_string(kPolicy.size()) + "#" + kPolicy + "-Header--End-\r\n";
  EXPECT_EQ(ReplyBlockBytes(bare), policyOnly + "only the body");
  EXPECT_EQ(ReplyBlockBytes(THTTPResponseInfo()), policyOnly);
  // FrameReply adds the marks only when there is header text. The replies above have a frame
  // because ReplyBlockBytes puts in the policy line.
  EXPECT_EQ(FrameReply("", "only the body"), "only the body");
  // A policy of the answer's own stands alone.
  THTTPResponseInfo own;
  own.CustomHeaders.push_back("Referrer-Policy: no-referrer");
  EXPECT_EQ(ReplyHeaderText(own), "Referrer-Policy: no-referrer\r\n");

  // When a stream is set it is the body and ContentText is ignored. Line breaks inside a custom
  // header are taken out, so one entry cannot become two header lines: X-A: 1 and X-Injected: 2
  // run together into a single line.
  THTTPResponseInfo stream;
  stream.ContentText = "not this";
  // The length has to be given because the text holds a zero byte; without it the string would end
  // after GIF89a.
  stream.ContentStream = std::string("GIF89a\0\xFF\r\n", 10);
  stream.CustomHeaders.push_back("X-A: 1\r\nX-Injected: 2");
  stream.Cookies.push_back({"k", "v", "", "", "", false, false, ""});
  const std::string h = "X-A: 1X-Injected: 2\r\nSet-Cookie: k=v\r\n" + kPolicy;
  EXPECT_EQ(ReplyBlockBytes(stream),
            "-Header--Start-\r\n" + std::to_string(h.size()) + "#" + h + "-Header--End-\r\n" + *stream.ContentStream);
}

// ---- round trips against the main window ---------------------------------------------

// A page runner of the test: what each page answers is in its name.
void TestPages(TxQELServeContext& c) {
  auto& rq = c.Request;
  auto& rs = c.Response;
  // Takes what follows the last slash. Without a slash, rfind gives npos, and adding 1 wraps to 0,
  // so the whole document is the name.
  const std::string doc = rq.Document.substr(rq.Document.rfind('/') + 1);
  if (doc == "echo.asp") {
    // Writes the parts of the request one per line, so that the two paths can be compared by
    // comparing their bodies, and a single part can be searched for together with its line end.
    rs.ContentText = "Command=" + rq.Command + "\nDocument=" + rq.Document + "\nHost=" + rq.Host +
                     "\nParams=" + Join(rq.Params, "|") + "\nPost=" + rq.PostStream.value_or("") +
                     "\nCookies=" + Join(rq.Cookies, "|") + "\nX-Test=" + rq.Header("X-Test") + "\n";
    rs.CustomHeaders.push_back("X-Echo: yes");
    rs.Cookies.push_back({"xQELSessionID", "S1", "", "/", "", false, false, ""});
  } else if (doc == "cookie.asp") {
    rs.ContentText = "B";
    rs.Cookies.push_back({"xQELSessionID", "S2", "", "/", "", false, false, ""});
  } else if (doc == "stream.asp") {
    rs.ContentText = "ignored";
    // The body holds a zero byte and the end mark, both of which would cut it short if a reader
    // searched for them. The 23 bytes are the 22 written here and the literal's closing zero; the
    // test that reads the page builds its expected text the same way.
    rs.ContentStream = std::string("\x89PNG\0\r\n-Header--End-\r\n", 23);
    rs.CustomHeaders.push_back("X-Kind: raw");
  } else if (doc == "marker.asp") {
    // The size in this imitation is right, as fake! has 5 bytes, so a reader that parsed the body
    // a second time would take it for a real header section and drop it.
    rs.ContentText = "-Header--Start-\r\n5#fake!-Header--End-\r\nthe rest";
  } else if (doc == "callback.asp") {
    // A page that asks the browser while the browser waits for the page.
    rs.ContentText = "browser said " + QEL3Camos::SendBrowserCall(QEL3Camos::bckConfigurator, "x").value_or("nothing");
  } else if (doc == "count.asp") {
    // The count lives as long as the process and not just for one test, so tests may only compare
    // the distance between two answers.
    static int calls = 0;
    rs.ContentText = std::to_string(++calls);
  }
  // empty.asp answers nothing.
}

// Starts a real main window on a written installation and connects both the listener and the
// message path to it, with TestPages behind both. A test can therefore send one request both ways
// and expect the same page.
class MessagePathTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // Chosen before the settings are written, because the listener reads the port from them and
    // Url() has to name the same one.
    port_ = FreePort();
    WriteInstallation("<TCPIP>2</TCPIP><Port>" + std::to_string(port_) +
                      "</Port><VirtualDir1><Application>xQEL</Application><NoTransformxQELName>1</NoTransformxQELName>"
                      "<LocalPath>www</LocalPath><DefaultDoc>index.htm</DefaultDoc></VirtualDir1>" +
                      TablesSetting());
    // The content of these files does not matter: TestPages picks its answer by the document's
    // name.
    for (const char* page : {"echo.asp", "cookie.asp", "stream.asp", "marker.asp", "count.asp", "empty.asp",
                             "callback.asp"})
      installation_.WriteFile(std::string("www/") + page, "<% %>");
    // This page and the program below are there so that the message path finds them and still
    // answers with an error page.
    installation_.WriteFile("www/index.htm", "<html>start</html>");
    installation_.WriteFile("www/tool.exe", "not run");
    // Without a rules file the listener's first request would fail.
    installation_.WriteFile("data/tables/xQELUrlRewriteRules.xml", "<xQELUrlRewrite/>");
    // The order matters: the paths are connected to the form and its hook is wrapped before
    // FormCreate, which runs the start with whatever hooks are set by then.
    form_ = std::make_unique<TxQELServerMain_Form>(std::vector<std::string>{});
    TxQELRequestPath& requestPath = ConnectRequestPath(*form_);
    // The test's pages in place of the ASP emulation, on both paths: the
    // host is replaced before the message path takes it.
    form_->Hooks.ReadVirtualDirectories = [&requestPath, previous = form_->Hooks.ReadVirtualDirectories] {
      // The earlier hook runs first, so the copy below starts from the host as that hook leaves
      // it. The lambda refers to requestPath, which must therefore live as long as the hook can be
      // called.
      previous();
      auto host = std::make_shared<TxQELListenerHost>(*requestPath.Host);
      // Only the runner for ASP pages changes, and only in the copy; a holder of the earlier host
      // keeps it as it was.
      host->Runners.ServeASP = &TestPages;
      requestPath.Host = host;
      // The HTTP server is given the new host by a call of its own. Setting requestPath.Host alone
      // would not tell it, and the two paths could then run different pages.
      ConnectHTTPServer(requestPath.Listener.HTTPServer, host);
    };
    path_ = &ConnectMessagePath(*form_, requestPath.Listener, requestPath.Host);
    form_->FormCreate();
    // A fatal failure in SetUp makes the test framework skip the test's body, so no test talks to
    // a window that did not start.
    ASSERT_FALSE(form_->StartFailed());
  }
  void TearDown() override {
    // The window goes before the base fixture takes down what it was started on, in the reverse
    // order of SetUp.
    form_.reset();
    ServerFixture::TearDown();
  }

  // Sends one GET from a thread of its own with a new client that waits at most 10 seconds. With
  // release set to false the client does not give the reply block back, so the server keeps its
  // writer for the test to look at.
  fb::PageReply Get(const std::string& url, std::vector<std::string> headers = {}, bool release = true) {
    return OnThread([&] {
      fb::MessagePathClient client(platform::kServerWindowName, 10000);
      return client.Request({url, false, "", headers}, release);
    });
  }
  // The listener rewrites every path below /xQEL/ to /xqel/ and the message
  // path rewrites nothing, so the pages are asked for as /xqel/ on both.
  // The listener's own address and port, so both paths see the same Host.
  std::string Url(const std::string& page) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/xqel/" + page;
  }

  int port_ = 0;
  std::unique_ptr<TxQELServerMain_Form> form_;
  // Not owned here; kept so that a test can replace a callback of the message path after the
  // start.
  TxQELMessagePath* path_ = nullptr;
};

// Sends the same POST over both paths and compares the bodies, then checks single lines of it,
// since two equal bodies could also be equally wrong.
TEST_F(MessagePathTest, EchoPageAnswersAsOverHttp) {
  const std::vector<std::string> headers = {"Cookie: a=1; b=2", "X-Test: t&u",
                                            "Content-Type: application/x-www-form-urlencoded"};
  fb::PageReply post = OnThread([&] {
    fb::MessagePathClient client(platform::kServerWindowName, 10000);
    return client.Request({Url("echo.asp?q=1&r=%C3%98"), true, "n=v&m=x%20y", headers});
  });
  ASSERT_TRUE(post.Answered && post.EventSet && post.BlockFound);
  auto http = OnThread([&] { return HttpRequest(port_, "POST", "/xqel/echo.asp?q=1&r=%C3%98", headers, "n=v&m=x%20y"); });
  ASSERT_EQ(http.status, 200) << http.body;
  EXPECT_EQ(post.Body, http.body);
  EXPECT_NE(post.Body.find("Command=POST\n"), std::string::npos) << post.Body;
  // The body's parameters stand before the URL's, and both are decoded: x%20y becomes x y, and
  // %C3%98 becomes the two bytes of one UTF-8 letter.
  EXPECT_NE(post.Body.find("Params=n=v|m=x y|q=1|r=\xC3\x98\n"), std::string::npos) << post.Body;
  EXPECT_NE(post.Body.find("Cookies=a=1|b=2\n"), std::string::npos) << post.Body;
  EXPECT_NE(post.Body.find("X-Test=t&u\n"), std::string::npos) << post.Body;
  // HeaderText is the section without marks and size, with custom headers first, then cookies,
  // then the policy line.
  EXPECT_EQ(post.HeaderText, "X-Echo: yes\r\nSet-Cookie: xQELSessionID=S1; path=/\r\n" + kPolicy);
  EXPECT_EQ(http.Header("X-Echo"), "yes");
  EXPECT_EQ(http.Header("Set-Cookie"), "xQELSessionID=S1; path=/");

  fb::PageReply get = Get(Url("echo.asp?only=query"));
  auto httpGet = OnThread([&] { return HttpRequest(port_, "GET", "/xqel/echo.asp?only=query"); });
  EXPECT_EQ(get.Body, httpGet.body);
  // The Host line has the listener's port because Url() puts it into the address; with another
  // port the two bodies would differ.
  EXPECT_NE(get.Body.find("Command=GET\nDocument=/xqel/echo.asp\nHost=127.0.0.1:" + std::to_string(port_) + "\n"),
            std::string::npos);
}

TEST_F(MessagePathTest, ReplyBlocksFramedByteForByte) {
  const std::string cookie = "Set-Cookie: xQELSessionID=S2; path=/\r\n" + kPolicy;
  EXPECT_EQ(Get(Url("cookie.asp")).Block,
            "-Header--Start-\r\n" + std::to_string(cookie.size()) + "#" + cookie + "-Header--End-\r\nB");
  // A page that answers nothing still gives a block with the policy line, so the browser can tell
  // an empty page from a reply that never came.
  fb::PageReply empty = Get(Url("empty.asp"));
  EXPECT_TRUE(empty.BlockFound);
  EXPECT_EQ(empty.HeaderText, kPolicy);
  EXPECT_EQ(empty.Body, "");
  // The size ends the header section, so the end mark and the zero byte inside the body are plain
  // content.
  fb::PageReply raw = Get(Url("stream.asp"));
  EXPECT_EQ(raw.HeaderText, "X-Kind: raw\r\n" + kPolicy);
  EXPECT_EQ(raw.Body, std::string("\x89PNG\0\r\n-Header--End-\r\n", 23));
  // A body that looks like a header section reaches the browser whole.
  fb::PageReply marker = Get(Url("marker.asp"));
  EXPECT_EQ(marker.HeaderText, kPolicy);
  EXPECT_EQ(marker.Body, "-Header--Start-\r\n5#fake!-Header--End-\r\nthe rest");
}

// The pages name no language: theirs is the installation's default (the
// sample names none: English).
TEST_F(MessagePathTest, ErrorPagesAndDocumentsThisPathDoesNotServe) {
  // No such file was written, so both paths give the 404 page, compared byte for byte.
  fb::PageReply missing = Get(Url("missing.htm"));
  EXPECT_EQ(missing.Body, OnThread([&] { return HttpRequest(port_, "GET", "/xqel/missing.htm").body; }));
  EXPECT_NE(missing.Body.find("<h3>xQELServer: " + Table("EN", "MSG_ERRORPAGE_404") + "</h3>"), std::string::npos);
  // Plain files go out only over a connection.
  fb::PageReply file = Get(Url("index.htm"));
  EXPECT_TRUE(file.BlockFound);
  // The file does exist, which is why this is the 500 page and not the 404 page from above.
  EXPECT_NE(file.Body.find("<h3>xQELServer: " + Table("EN", "MSG_ERRORPAGE_500") + "</h3>"), std::string::npos) << file.Body;
  // A program leaves an error page too, so the browser is never left without a reply.
  fb::PageReply program = Get(Url("tool.exe"));
  ASSERT_TRUE(program.EventSet);
  ASSERT_TRUE(program.BlockFound);
  EXPECT_NE(program.Body.find("<h3>xQELServer: " + Table("EN", "MSG_ERRORPAGE_500") + "</h3>"), std::string::npos) << program.Body;
  // The stop command gets its empty reply and the server runs on.
  fb::PageReply stop = Get(Url("echo.asp?ServerCmd=StopServer"));
  EXPECT_TRUE(stop.BlockFound);
  EXPECT_EQ(stop.HeaderText, kPolicy);
  EXPECT_EQ(stop.Body, "");
  // Gives a close that was only posted the time to arrive; without this the check below could pass
  // just because it came too early.
  platform::ProcessMessages(50);
  EXPECT_FALSE(form_->Closing());
}

TEST_F(MessagePathTest, ReleaseFreesTheBlockAndUnknownNamesStillSetTheEvent) {
  // Taken before the first request and compared at the end, so an object left behind by any of the
  // steps between makes the test fail.
  ObjectCount before = CountObjects();
  // This reply is left with the server on purpose, and it is the one ResetServerObjects has to
  // free at the end.
  fb::PageReply kept = Get(Url("cookie.asp"), {}, false);
  ASSERT_TRUE(kept.BlockFound);
  // The name is asked from the client that made the request, as each reply has a block of its own.
  std::string name = OnThread([&] {
    fb::MessagePathClient client(platform::kServerWindowName, 10000);
    client.Request({Url("cookie.asp"), false, "", {}}, false);
    return client.LastReplyBlockName();
  });
  // The writer in the window's list and the block that can be opened by name go together: both are
  // there before the release and both are gone after it.
  EXPECT_TRUE(form_->HasReplyWriter(name));
  EXPECT_TRUE(platform::SharedMemoryBlock::Open(name) != nullptr);
  // The release comes from a new client, so the name alone is enough to free a reply.
  EXPECT_TRUE(OnThread([&] {
    fb::MessagePathClient client(platform::kServerWindowName, 10000);
    return client.Release(name);
  }));
  EXPECT_FALSE(form_->HasReplyWriter(name));
  EXPECT_TRUE(platform::SharedMemoryBlock::Open(name) == nullptr);
  // A name without a writer and an unknown mode are both answered as done, so the caller does not
  // wait for its whole timeout.
  EXPECT_TRUE(OnThread([&] {
    fb::MessagePathClient client(platform::kServerWindowName, 10000);
    return client.Release("never-made") && client.SendContentGetter(7, "other modes do nothing");
  }));
  // The first reply stays until the server frees its writers.
  form_->ResetServerObjects();
  EXPECT_EQ(CountObjects(), before);
}

// Covers the ways into the message path besides a plain request: a URL sent without fetching a
// reply, a document posted to a URL, and calls through the helper thread.
TEST_F(MessagePathTest, SendUrlPostUrlAndTheHelperThread) {
  ObjectCount before = CountObjects();
  std::string count1 = Get(Url("count.asp")).Body;
  EXPECT_TRUE(OnThread([&] {
    fb::MessagePathClient client(platform::kServerWindowName, 10000);
    return client.SendURL(Url("count.asp"));
  }));
  // SendURL brings back no body, so the page's counter shows that it ran: if the first answer was
  // 1, SendURL made it 2 and this request gets 3.
  EXPECT_EQ(Get(Url("count.asp")).Body, std::to_string(std::stoi(count1) + 2));

  // "WM_xQELServerPostURL": the request document goes to the URL's page.
  const platform::MessageId postURL = platform::RegisterWindowMessage("WM_xQELServerPostURL");
  // Sends a URL and a document in one message and returns the answer as text. It is called twice,
  // before and after the callback is replaced.
  auto post = [&] {
    return OnThread([&] {
      // One atom carries both values, the URL first, with _ImpossibleString as the separator
      // between them.
      platform::Atom list = JGlobalAddAtomLW(Url("echo.asp") + _ImpossibleString + "<doc a=\"1&amp;2\"/>");
      auto r = platform::SendMessageTimeout(platform::kServerWindowName, postURL, 0, list, {}, 10000);
      // The sender frees its own atom, and only after the send has come back, because the window
      // reads it while it handles the message.
      JGlobalDeleteAtomL(list);
      // String atoms start at 0xC000, so a smaller result is a plain number and must not be looked
      // up. An answer that is an atom is read and deleted here, as it now belongs to the caller.
      // When no reply came, the text is result -1, which shows up in the failure output.
      std::string answer = r && r->Result >= 0xC000 ? JGlobalGetAtomAndDelete(static_cast<platform::Atom>(r->Result))
                                                    : "result " + std::to_string(r ? r->Result : -1);
      return answer;
    });
  };
  std::string echoed = post();
  EXPECT_NE(echoed.find("Command=POST\nDocument=/xqel/echo.asp\n"), std::string::npos) << echoed;
  // The document arrives as the body of a POST without any decoding: the &amp; in it is still
  // there.
  EXPECT_NE(echoed.find("\nPost=<doc a=\"1&amp;2\"/>\n"), std::string::npos) << echoed;
  // Once this callback is set, it gets the document and the URL, and its result is the answer in
  // place of the page's.
  path_->InterCommunicateWithXMLHTTPServer = [](const std::string& data, const std::string& url) {
    return "data=" + data + " url=" + url;
  };
  EXPECT_EQ(post(), "data=<doc a=\"1&amp;2\"/> url=" + Url("echo.asp"));

  auto helper = OnThread([&] {
    fb::MessagePathClient client(platform::kServerWindowName, 10000);
    fb::PageReply r = client.RequestViaHelper({Url("cookie.asp"), false, "", {}});
    return std::make_pair(r, client.CallHelper("WM_xQELServerReplacePort", "http://127.0.0.1:27019/xQEL/"));
  });
  EXPECT_TRUE(helper.first.EventSet && helper.first.BlockFound);
  EXPECT_EQ(helper.first.Body, "B");
  // Only the port changes, from 27019 to the one this server uses; the path keeps its capitals.
  EXPECT_EQ(helper.second.value_or("-"), "http://127.0.0.1:" + std::to_string(port_) + "/xQEL/");
  EXPECT_EQ(CountObjects(), before);
}

// Two processes ask for the same document names at the same time. The names do not exist, and the
// error page names the document, so each saved reply tells which request it belongs to.
TEST_F(MessagePathTest, FakeBrowserProgramsSendingAtOnceGetTheirOwnReplies) {
  const std::string url = Url("missing-%n.htm");
  auto a = Start({XQEL_FAKE_BROWSER, "--no-window", "--quiet", "--repeat", "40", "--save", installation_.Path("a."),
                  "--get", url + "?from=a"},
                 "a.log");
  auto b = Start({XQEL_FAKE_BROWSER, "--no-window", "--quiet", "--repeat", "40", "--save", installation_.Path("b."),
                  "--post", url + "?from=b", "n=%n"},
                 "b.log");
  // Both programs are started before the first wait, otherwise they would run one after the other
  // and never compete.
  EXPECT_EQ(WaitServing(*a), 0) << a->Output();
  EXPECT_EQ(WaitServing(*b), 0) << b->Output();
  for (int i = 1; i <= 40; ++i) {
    // Files and documents are numbered from 1 alike, so a.7 must name missing-7.htm. The ending is
    // part of the search, which keeps 1 from matching 10.
    EXPECT_NE(ReadFile(installation_.Path("a." + std::to_string(i))).find("/xqel/missing-" + std::to_string(i) + ".htm"),
              std::string::npos);
    EXPECT_NE(ReadFile(installation_.Path("b." + std::to_string(i))).find("/xqel/missing-" + std::to_string(i) + ".htm"),
              std::string::npos);
  }
}

// One run of the program makes two requests, and the replies are saved in the order of the
// options: reply.1 is the POST and reply.2 the GET.
TEST_F(MessagePathTest, FakeBrowserProgramAnswersAsOverHttp) {
  auto child = Start({XQEL_FAKE_BROWSER, "--no-window", "--quiet", "--save", installation_.Path("reply."), "--header",
                      "Cookie: a=1; b=2", "--header", "X-Test: t", "--header",
                      "Content-Type: application/x-www-form-urlencoded", "--post", Url("echo.asp?q=1"), "n=v&m=w",
                      "--get", Url("missing.asp")},
                     "fb.log");
  // Must hold before the files are read, as a failed run may not have written them.
  ASSERT_EQ(WaitServing(*child), 0) << child->Output();
  std::string h, body;
  SplitReply(ReadFile(installation_.Path("reply.1")), h, body);
  auto http = OnThread([&] {
    return HttpRequest(port_, "POST", "/xqel/echo.asp?q=1",
                       {"Cookie: a=1; b=2", "X-Test: t", "Content-Type: application/x-www-form-urlencoded"}, "n=v&m=w");
  });
  EXPECT_EQ(body, http.body);
  EXPECT_EQ(h, "X-Echo: yes\r\nSet-Cookie: xQELSessionID=S1; path=/\r\n" + kPolicy);
  SplitReply(ReadFile(installation_.Path("reply.2")), h, body);
  EXPECT_EQ(h, kPolicy);
  EXPECT_EQ(body, OnThread([&] { return HttpRequest(port_, "GET", "/xqel/missing.asp").body; }));
}

TEST_F(MessagePathTest, FakeBrowserWaitsForTheReadyEvent) {
  // The event has not been created yet, so the program gives up after 200 ms with exit code 3 and
  // sends no request.
  auto early = Start({XQEL_FAKE_BROWSER, "--no-window", "--wait-ready", "200", "--get", Url("cookie.asp")}, "early.log");
  EXPECT_EQ(WaitServing(*early), 3);
  EXPECT_NE(early->Output().find("NOT READY"), std::string::npos);
  // Created and set before the second program starts, and held to the end of the test, so the
  // program finds it whenever it looks.
  auto ready = platform::NamedEvent::Create("xQELServerReady", false, false);
  ready->Set();
  auto child = Start({XQEL_FAKE_BROWSER, "--no-window", "--wait-ready", "10000", "--get", Url("cookie.asp")}, "fb.log");
  EXPECT_EQ(WaitServing(*child), 0) << child->Output();
  // The ready line has to stand right before the first reply: the request went out only after the
  // wait.
  EXPECT_NE(child->Output().find("READY\nREPLY 1 answered=1 event=1 block=1"), std::string::npos) << child->Output();
}

// The program is still waiting for its GET when the page calls it, so it has to answer calls
// during that wait. If it did not, the page would have no answer to put into its text.
TEST_F(MessagePathTest, APageMayCallTheBrowserThatWaitsForIt) {
  auto child = Start({XQEL_FAKE_BROWSER, "--answer", "2=configured", "--get", Url("callback.asp")}, "fb.log");
  ASSERT_EQ(WaitServing(*child), 0) << child->Output();
  EXPECT_NE(child->Output().find("browser said configured"), std::string::npos) << child->Output();
}

}  // namespace
}  // namespace xqel::test
