/*
 * Drives the HTTP request handler in-process, with no socket. The fixture writes a small
 * installation to a temporary folder, and Run turns a command, document and parameters into one
 * HandleRequest call. What happened is then read from three places: the response object, the
 * recording connection, and the lists the trace hooks and runner callbacks append to. Those lists
 * and the folder last for a whole test, while response and connection are new for each Run. Error
 * mapping and MIME lookup are checked without the fixture.
 */
#include <gtest/gtest.h>

#include "framework/Text.h"
#include "server/http/MimeTable.h"
#include "server/http/RequestHandler.h"
#include "tests/server/ErrorPage.h"
#include "tests/support/TestSupport.h"

namespace {

using xqel::test::TempInstallation;

// Stands in for the client's connection and keeps what is written to it. The header fields are
// copied at the moment of WriteHeader, so later changes to the response don't show here. The fixed
// addresses and ports reappear in the expected trace lines.
class RecordingConnection : public TxQELConnection {
 public:
  void WriteHeader(THTTPResponseInfo& r) override {
    headers++;
    status = r.ResponseNo();
    contentType = r.ContentType;
    length = r.ContentLength;
  }
  // Appends, so a body sent in several pieces still compares as one string.
  void WriteBytes(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::string LocalIP() const override { return "127.0.0.1"; }
  int LocalPort() const override { return 27019; }
  std::string PeerIP() const override { return "127.0.0.1"; }
  int PeerPort() const override { return 40000; }

  int headers = 0;
  int status = 0;
  std::string contentType;
  // Starts at -1 so that a header never written differs from one announcing an empty body.
  long long length = -1;
  std::string bytes;
};

// Response and connection are kept apart because an answer can land in either: a file's bytes go
// to connection.bytes, a generated page stays in response.ContentText.
struct Outcome {
  bool result = true;
  THTTPResponseInfo response;
  RecordingConnection connection;
  int replies = 0;
};

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sizes matter to later checks: "hello" is 5 bytes, the page source 10 and each "MZ" 2.
    inst.WriteFile("www/a.htm", "hello");
    inst.WriteFile("www/xQEL.asp", "<% page %>");
    inst.WriteFile("www/favicon.ico", "ICON");
    inst.WriteFile("www/tool.dll", "MZ");
    inst.WriteFile("www/prog.exe", "MZ");
    // Lies beside www, the one mapped folder, so it exists on disk but is reachable only by
    // climbing out with "..".
    inst.WriteFile("secret.htm", "secret");
    // This page exists only inside the archive; its entry name starts with www, yet it is
    // requested as /xqel/packed/p.htm.
    xqel::test::WriteZipArchive(inst.Path("xpacs/pages.xpac"), {{"www/packed/p.htm", "packed page"}});
    names = {"xQEL"};
    paths = {inst.Path("www")};
    docs = {"xQEL.asp"};
    SetLevel(1);
    runners.ServeASP = [this](TxQELServeContext& c) {
      // Recorded before the possible throw, so a failing page still counts as run. An entry reads
      // like "<path>/xQEL.asp (default) ?a=1"; the "?" is there even when the query is empty.
      aspRuns.push_back(c.LocalDocument + (c.IsDefaultDocument ? " (default)" : "") + " ?" + c.Query);
      if (aspFails) throw std::runtime_error("page <failed>");
      c.Response.ContentText = "ASP";
    };
    // Only records the call and leaves the response untouched, as does the ISAPI one below.
    runners.ServeCGI = [this](TxQELServeContext& c) { cgiRuns.push_back(c.LocalDocument); };
    runners.ServeISAPI = [this](TxQELServeContext& c) { isapiRuns.push_back(c.LocalDocument); };
  }

  // Replaces the whole host, so both trace hooks must be set again here, and any other host field
  // a test has set, such as StartDocumentPath, is lost. The level is also kept for Run, which
  // passes it in the arguments.
  void SetLevel(int level) {
    host = xQELStandardRequestHost(level, {"xqel", "favicon"});
    host.Trace = [this](const std::string& t) { trace.push_back(t); };
    // Puts the flag in front of the text, so an expected line can check both, as in "3:Error 404
    // ...".
    host.TraceIndented = [this](const std::string& t, int flag) { trace.push_back(std::to_string(flag) + ":" + t); };
    level_ = level;
  }

  // One request; params are the decoded "name=value" texts.
  Outcome& Run(const std::string& command, const std::string& document, std::vector<std::string> params = {},
               bool withConnection = true, bool withRunners = true) {
    // Frees the Outcome of the previous call. A reference returned by an earlier Run must not be
    // used after this point, so tests finish with one result before asking for the next.
    out = std::make_unique<Outcome>();
    THTTPRequestInfo request;
    request.Command = command;
    request.Document = document;
    request.Params = std::move(params);
    // Reads request.Params, since params has just been moved from. {"a=1", "b=2"} gives "a=1&b=2".
    request.UnparsedParams = xqel::Join(request.Params, "&");
    request.RawHeaders = headers;
    // Built anew on each call from the current lists, so a test can change names, paths or docs
    // between two runs.
    TxQELHTTPServerThread handler("1.0", names, paths, docs);
    TxQELHandleRequestArgs args;
    args.TraceLevel = level_;
    args.Request = &request;
    args.Response = &out->response;
    args.Connection = withConnection ? &out->connection : nullptr;
    // Without a connection the request takes the message path: no ISAPI runner is announced, and
    // the answer goes through ReplyWriter.
    args.HasConnection = withConnection;
    args.LocalAddress = "127.0.0.1";
    args.Port = 27019;
    args.Runners = withRunners ? &runners : nullptr;
    args.HasISAPIRunner = withConnection;
    args.HasCGIRunner = true;
    args.Host = &host;
    if (!withConnection) {
      args.ReplyBlockName = "reply1";
      args.ReplyWriter = [this](const std::string& name, THTTPResponseInfo&) {
        EXPECT_EQ(name, "reply1");
        // Counts the replies, so a test can tell one from none.
        out->replies++;
      };
    }
    out->result = handler.HandleRequest(args);
    return *out;
  }

  TempInstallation inst;
  std::vector<std::string> names, paths, docs;
  TxQELRequestHost host;
  TxQELRequestRunners runners;
  std::vector<std::string> trace, aspRuns, cgiRuns, isapiRuns;
  // Stays in force until a test changes it; empty by default.
  std::vector<std::string> headers;  // of every request Run makes
  bool aspFails = false;
  int level_ = 1;
  // Owns the result Run returns by reference; replaced on each call.
  std::unique_ptr<Outcome> out;
};

const std::string kNotFoundPage = xqel::test::ErrorPage("Not Found", "File: /xqel/missing.htm");

// The stop shows as a false result from HandleRequest, wherever the parameter stands in the list.
// A longer value (StopServerNow) or a shorter one (Stop) is served as an ordinary request.
TEST_F(HandlerTest, StopCommandMatchesTheWholeParameterIgnoringCase) {
  EXPECT_FALSE(Run("GET", "/xqel/xQEL.asp", {"a=1", "ServerCmd=StopServer", "b=2"}).result);
  EXPECT_FALSE(Run("GET", "/xqel/xQEL.asp", {"servercmd=stopserver"}).result);
  EXPECT_TRUE(Run("GET", "/xqel/a.htm", {"ServerCmd=StopServerNow"}).result);
  EXPECT_TRUE(Run("GET", "/xqel/a.htm", {"ServerCmd=Stop"}).result);
  EXPECT_TRUE(aspRuns.empty());  // a stop runs no page
}

// The document doesn't exist, so a 200 instead of a 404 shows that the parameter is answered ahead
// of the file lookup.
TEST_F(HandlerTest, HeartBeatAnswersEmptyWithoutTouchingFiles) {
  Outcome& o = Run("GET", "/xqel/nothing/there.htm", {"xQELHeartBeat=1"});
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.response.ResponseNo(), 200);
  EXPECT_EQ(o.response.ContentText, "");
  EXPECT_EQ(o.connection.headers, 0);
}

TEST_F(HandlerTest, StaticFileIsSentOverTheConnection) {
  Outcome& o = Run("GET", "/xqel/a.htm");
  EXPECT_EQ(o.connection.headers, 1);
  EXPECT_EQ(o.connection.contentType, "text/html");
  EXPECT_EQ(o.connection.length, 5);
  EXPECT_EQ(o.connection.bytes, "hello");
  EXPECT_TRUE(o.response.HeaderHasBeenWritten);
  // Must come last: this Run frees the Outcome that o refers to.
  EXPECT_EQ(Run("GET", "/xqel/packed/p.htm").connection.bytes, "packed page");
}

// The address names no catalog, yet the file comes from www, and the upper-case form finds the
// lower-case file.
TEST_F(HandlerTest, FaviconInAnyCaseIsLookedUpBelowTheCatalog) {
  EXPECT_EQ(Run("GET", "/FAVICON.ICO").connection.bytes, "ICON");
  EXPECT_EQ(Run("GET", "/favicon.ico").connection.contentType, "image/x-icon");
}

TEST_F(HandlerTest, HeadOfAPageGivesItsSizeAndTypeAndRunsNothing) {
  Outcome& o = Run("HEAD", "/xqel/xQEL.asp");
  EXPECT_TRUE(aspRuns.empty());
  // The length of the page's source, "<% page %>", not of the 3 bytes "ASP" that running it would
  // give.
  EXPECT_EQ(o.response.ContentLength, 10);
  EXPECT_EQ(o.response.ContentType, "text/html");
  EXPECT_EQ(o.connection.headers, 0);
  EXPECT_EQ(Run("HEAD", "/xqel/prog.exe").response.ContentLength, 2);
  EXPECT_TRUE(cgiRuns.empty());
}

TEST_F(HandlerTest, MissingFilesAndTheirPages) {
  // Not there: 404 on the wire, whatever the file, with the page or nothing.
  Outcome& gif = Run("GET", "/xqel/missing.gif");
  EXPECT_EQ(gif.response.ResponseNo(), 404);
  EXPECT_EQ(gif.response.ContentText, "");
  EXPECT_EQ(gif.response.ContentType, "image/gif");
  Outcome& htm = Run("GET", "/xqel/missing.htm");
  EXPECT_EQ(htm.response.ResponseNo(), 404);
  EXPECT_EQ(htm.response.ContentText, kNotFoundPage);
  EXPECT_EQ(htm.response.ContentType, "text/html");
}

TEST_F(HandlerTest, FileOutsideTheFoldersAnswersAsAMissingOne) {
  // It exists, but nothing tells so: the answer of a file that is not there.
  for (const char* method : {"GET", "HEAD"}) {
    Outcome& o = Run(method, "/xqel/../secret.htm");
    EXPECT_EQ(o.response.ResponseNo(), 404) << method;
    // The page repeats the document as requested, ".." included, and does not show the local path.
    EXPECT_EQ(o.response.ContentText, xqel::test::ErrorPage("Not Found", "File: /xqel/../secret.htm")) << method;
    EXPECT_EQ(o.response.ContentType, "text/html") << method;
    EXPECT_EQ(o.connection.bytes, "") << method;
  }
}

// The document ends in ".htm", so the answer carries a page with its name in it. Both checks are
// needed: the escaped text is present and the raw tag is absent.
TEST_F(HandlerTest, RequestTextInAnErrorPageIsEscaped) {
  Outcome& o = Run("GET", "/xqel/<script>alert(1)</script>.htm");
  EXPECT_NE(o.response.ContentText.find("File: /xqel/&lt;script&gt;alert(1)&lt;/script&gt;.htm"), std::string::npos);
  EXPECT_EQ(o.response.ContentText.find("<script>"), std::string::npos);
}

TEST_F(HandlerTest, PagesGoToTheEmulationWithTheirQuery) {
  Outcome& o = Run("GET", "/xqel/", {"a=1"});
  // An ASSERT, because the next line indexes the list and must not run when it is empty.
  ASSERT_EQ(aspRuns.size(), 1u);
  EXPECT_EQ(aspRuns[0], inst.Path("www/xQEL.asp") + " (default) ?a=1");
  EXPECT_EQ(o.response.ContentText, "ASP");
  // The query comes from the target alone: a "?" in the decoded document (an
  // encoded one in the address) is a character of a file name, which is not there.
  EXPECT_EQ(Run("GET", "/xqel/xQEL.asp?x=2").response.ResponseNo(), 404);
  // Still the one run from the first request.
  EXPECT_EQ(aspRuns.size(), 1u);
}

TEST_F(HandlerTest, TheDocumentsExtensionDecidesTheErrorBody) {
  // The runner now throws "page <failed>"; its message comes back escaped as the detail of the
  // error page.
  aspFails = true;
  // Reached through its folder: an address without extension is one a user
  // navigates to, so it gets the page as well.
  EXPECT_EQ(Run("GET", "/xqel/").response.ContentText,
            xqel::test::ErrorPage("Internal Server Error", "page &lt;failed&gt;"));
  EXPECT_EQ(Run("GET", "/xqel/xQEL.asp").response.ContentText,
            xqel::test::ErrorPage("Internal Server Error", "page &lt;failed&gt;"));
}

// The server's own address and other addresses that map to nothing: never an
// empty body, but the page that names the document; files keep theirs empty.
TEST_F(HandlerTest, AnAddressThatMapsToNothingGetsTheNotFoundPage) {
  const struct {
    const char* document;
    std::string body;
  } cases[] = {
      {"/", xqel::test::ErrorPage("Not Found", "File: /")},
      {"/catalog", xqel::test::ErrorPage("Not Found", "File: /catalog")},
      {"/xqel/no/such/folder/", xqel::test::ErrorPage("Not Found", "File: /xqel/no/such/folder/")},
      {"/missing.gif", ""},
  };
  // The first three documents have no extension and get the page; "/missing.gif" has one and keeps
  // its body empty, though it names no catalog either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    Outcome& o = Run("GET", c.document);
    EXPECT_EQ(o.response.ResponseNo(), 404);
    EXPECT_EQ(o.response.ContentText, c.body);
    if (!c.body.empty()) {
      EXPECT_EQ(o.response.ContentType, "text/html");
    }
  }
  // Where the virtual directory gives a default document, that is served.
  EXPECT_EQ(Run("GET", "/xqel").response.ContentText, "ASP");
}

TEST_F(HandlerTest, RunnersNotYetAvailableAnswerTheErrorPage) {
  EXPECT_NE(Run("GET", "/xqel/xQEL.asp", {}, true, false).response.ContentText.find("ASP pages are not available."),
            std::string::npos);
  // A library on the listener path goes to the (missing) ISAPI runner: an
  // empty 500 body for a ".dll" document, never the library's bytes.
  Outcome& dll = Run("GET", "/xqel/tool.dll");
  EXPECT_EQ(dll.connection.bytes, "");
  EXPECT_EQ(dll.response.ContentText, "");
  // The response number stays 200 for this kind of error.
  EXPECT_EQ(dll.response.ResponseNo(), 200);
}

// Run without a connection: an answer is handed over through the reply block, and the counter
// shows whether that happened.
TEST_F(HandlerTest, MessagePath) {
  // A plain file needs a connection: the 500 page, in the reply block.
  Outcome& file = Run("GET", "/xqel/a.htm", {}, false);
  EXPECT_NE(file.response.ContentText.find("xQELServer: Internal Server Error"), std::string::npos);
  EXPECT_EQ(file.replies, 1);
  EXPECT_EQ(Run("GET", "/xqel/missing.htm", {}, false).replies, 1);
  // A program answers through the CGI runner itself: no reply block.
  Outcome& exe = Run("GET", "/xqel/prog.exe", {}, false);
  EXPECT_EQ(exe.replies, 0);
  EXPECT_EQ(cgiRuns.size(), 1u);
  // The message path ignores the stop command; its empty reply is written.
  EXPECT_EQ(Run("GET", "/xqel/a.htm", {"ServerCmd=StopServer"}, false).replies, 1);
}

TEST_F(HandlerTest, TraceLinesOfLoggedDocuments) {
  Run("GET", "/xqel/a.htm");
  std::string local = inst.Path("www/a.htm");
  // Compares the whole list, so an extra, missing or reordered line fails. Both byte counts are
  // the 5 bytes of "hello".
  EXPECT_EQ(trace, (std::vector<std::string>{"+++ Command GET /xqel/a.htm received from 127.0.0.1:27019",
                                             "Serving file " + local + " (5 bytes / 5 bytes sent) to 127.0.0.1:27019",
                                             "--- Command GET /xqel/a.htm received from 127.0.0.1:27019"}));
  // The trace grows across runs, so it is emptied before each new comparison.
  trace.clear();
  Run("GET", "/xqel/missing.htm", {}, false);
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "+++ Command CONTENT-GET /xqel/missing.htm received from 127.0.0.1:27019",
                       "3:Error 404 for /xqel/missing.htm: Not Found File: /xqel/missing.htm",
                       "--- Command CONTENT-GET /xqel/missing.htm received from 127.0.0.1:27019"}));
  trace.clear();
  // Maps the same www folder under another name. The document then holds neither of the words
  // SetLevel passes to the host, and nothing is traced.
  names = {"other"};
  Run("GET", "/other/none.htm");  // not a logged document
  EXPECT_TRUE(trace.empty());
}

TEST_F(HandlerTest, RequestAndResponseDumpsAboveLevelOne) {
  SetLevel(2);
  Run("GET", "/xqel/a.htm", {"k=v"});
  std::string local = inst.Path("www/a.htm");
  // Looks for one whole line anywhere in the trace, so other dump lines and their order don't
  // matter.
  auto has = [this](const std::string& line) { return std::find(trace.begin(), trace.end(), line) != trace.end(); };
  // The same parameter as hexadecimal bytes: k is 6B, = is 3D and v is 76.
  EXPECT_TRUE(has("Params[0]  6B3D76"));
  EXPECT_TRUE(has("Params[0]  k=v"));
  EXPECT_TRUE(has("RequestInfo.Document:/xqel/a.htm LocalDoc: " + local + " Exists:True"));
  EXPECT_TRUE(has("RequestInfo.UnparsedParams:k=v"));
  EXPECT_TRUE(has("ResponseInfo.ContentType:text/html"));
  EXPECT_TRUE(has("ResponseInfo.ResponseText:OK"));
}

TEST(MapExceptionTest, EveryClassItsPage) {
  TxQELRequestHost host = xQELStandardRequestHost(0, {});
  THTTPRequestInfo request;
  request.Document = "/xqel/page.asp";
  auto map = [&](std::exception_ptr e) {
    THTTPResponseInfo r;
    // Filled beforehand so that an empty text afterwards proves it was cleared, not merely never
    // set.
    r.ContentText = "old";
    MapException(host, &request, &r, e);
    return r;
  };
  THTTPResponseInfo redirect = map(std::make_exception_ptr(E302Exception("/xqel/next.asp\r\nX: y")));
  EXPECT_EQ(redirect.ResponseNo(), 302);
  // The line break is dropped and the rest kept, so the value stays one header line and "X: y"
  // can't become a header of its own.
  EXPECT_EQ(redirect.Header("Location"), "/xqel/next.aspX: y");
  EXPECT_EQ(redirect.ContentText, "");
  auto page = [](const std::string& h, const std::string& d) { return xqel::test::ErrorPage(h, d); };
  EXPECT_EQ(map(std::make_exception_ptr(ECOMException("COMNoCOM-Object: 'x'"))).ContentText,
            page("Error creating COM-Object", "COMNoCOM-Object: &#39;x&#39;"));
  EXPECT_EQ(map(std::make_exception_ptr(ECOMConnectException("m"))).ContentText,
            page("Error while connecting to COM-Object", "m"));
  EXPECT_EQ(map(std::make_exception_ptr(ECOMObjectCallException("m"))).ContentText,
            page("Error while calling COM-Object-Function", "m"));
  // Here the exception's message "m" is left out of the page.
  EXPECT_EQ(map(std::make_exception_ptr(ESharedMemException("m"))).ContentText,
            page("Error while opening Shared-Memory", ""));
  THTTPResponseInfo other = map(std::make_exception_ptr(std::runtime_error("bad")));
  EXPECT_EQ(other.ResponseNo(), 200);
  EXPECT_EQ(other.ContentText, page("Internal Server Error", "bad"));
  // A thrown value that is no std::exception is not turned into a page; it leaves MapException as
  // it came.
  EXPECT_THROW(map(std::make_exception_ptr(42)), int);
}

// The lookup ignores case and falls back to application/octet-stream, while the extracted
// extension keeps its dot and its case.
TEST(MimeTableTest, ByExtension) {
  const TxQELMimeTable& t = xQELMimeTable();
  EXPECT_EQ(t.GetFileMIMEType("/a/b/LOGO.GIF"), "image/gif");
  EXPECT_EQ(t.GetFileMIMEType("x.css"), "text/css");
  EXPECT_EQ(t.GetFileMIMEType("/dir.d/noext"), "application/octet-stream");
  EXPECT_EQ(xQELExtractFileExt("a\\b.c\\d.Htm"), ".Htm");
}

// Whatever another site's link gets through as a file is sent as a file:
// no spelling of an address lets it reach a page, a library or a program.
TEST_F(HandlerTest, WhatPassesAsALinkToAFileReachesNoRunner) {
  host.StartDocumentPath = "/xQEL/xQEL.asp";
  // The headers a browser sends when a user follows a link from another site; they apply to every
  // Run below.
  headers = {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"};
  int files = 0;
  for (const std::string name : {"xQEL.asp", "tool.dll", "prog.exe", "a.htm", "", "favicon.ico"}) {
    // Each of the 6 names is put into each of the 14 spellings, 84 requests in all. For example,
    // "a.htm/../%s" with "tool.dll" gives "/xQEL/a.htm/../tool.dll".
    for (const std::string spelling : {"%s", "%s?a=1", "%s\\", "%s\\.\\", "%s/", "%s/x.css", "%sx.css", "./%s",
                                       "a.htm/../%s", "%s;", "%s%00", "%s#", "/%s", "%s\\..\\a.htm"}) {
      std::string document = "/xQEL/" + JStringReplaceW(spelling, "%s", name);
      // Documents reach the handler decoded, so "%00" becomes a real NUL character. The explicit
      // length is needed, since a literal "\0" would convert to an empty string.
      if (document.find("%00") != std::string::npos) document = JStringReplaceW(document, "%00", std::string(1, '\0'));
      // The run lists aren't cleared inside the loop, so the totals before and after are compared
      // for this request alone.
      const std::size_t runs = aspRuns.size() + cgiRuns.size() + isapiRuns.size();
      trace.clear();
      Run("GET", document);
      bool asFile = false;
      // Depends on the wording of the handler's trace line. Requests without that line are
      // skipped, since the rule concerns only those let through as files.
      for (const auto& line : trace) asFile = asFile || line.find("let through as a link to a file") != std::string::npos;
      if (!asFile) continue;
      ++files;
      EXPECT_EQ(aspRuns.size() + cgiRuns.size() + isapiRuns.size(), runs) << document;
    }
  }
  // Keeps the loop from passing without checking anything, for instance if the trace wording
  // changed and every request were skipped.
  EXPECT_GT(files, 10) << "files and missing names pass as files";
  // The plain names of a page and a program are judged as what they run.
  aspRuns.clear();
  // Skipped requests in the loop may have left entries, so the lists are emptied before the checks
  // for no run at all.
  cgiRuns.clear();
  isapiRuns.clear();
  EXPECT_EQ(Run("GET", "/xQEL/prog.exe").response.ResponseNo(), 403);
  EXPECT_EQ(Run("GET", "/xQEL/xQEL.asp", {"xR=QEL3WebAddToBasket"}).response.ResponseNo(), 403);
  EXPECT_TRUE(aspRuns.empty());
  EXPECT_TRUE(cgiRuns.empty());
  EXPECT_TRUE(isapiRuns.empty());
}

}  // namespace
