/*
 * Runs the real HTTP server on a loopback port over a temporary installation and talks to it
 * through sockets, checking status, headers, body, trace lines and whether the connection stays
 * open. Start reads the settings, joins the request path to the server, opens a free port and
 * launches the thread that carries out a stop; whatever the server has to know, such as limits or
 * host names, is set before it. Connection threads, that stop thread and the test share the trace
 * and the stop flags under one mutex. The last test needs no socket and calls the request handler
 * directly with a made-up peer address.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "framework/Settings.h"
#include "framework/Text.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"
#include "server/http/UrlRewrite.h"
#include "tests/server/ErrorPage.h"
#include "tests/server/HttpTestClient.h"
#include "tests/support/TestSupport.h"

namespace {

using xqel::test::HttpClient;
using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::TempInstallation;
namespace fs = std::filesystem;

// The pattern needs a "?", though the test asks for /XQEL/product/P1 without a query: the address
// is matched with a "?" at its end and without the application folder. So "product/P1?" gives $1 =
// P1 and an empty $2, and the target is "data/P1.htm?".
const char* kRules = R"(<xQELUrlRewrite>
  <RewriteRuleSet PathStartsWith="product/">
    <RewriteRule Pattern="^product/(\w+)\?(.*)$" Template="data/$1.htm?$2" Last="1"/>
  </RewriteRuleSet>
</xQELUrlRewrite>)";

// A small stand-in for the main window: the listener with the request path,
// and a thread of its own that carries out the orderly stop when asked.
class ListenerTest : public ::testing::Test {
 protected:
  // The default documents are tried in the order given: the top folder has xQEL.asp and runs it as
  // a page, while sub has only index.htm and falls through to the second name.
  void SetUp() override {
    inst.WriteFile("settings/xQELServer.xml", R"(<xQELSettings>
      <VirtualDir1><Application>xQEL</Application><LocalPath>www</LocalPath>
        <DefaultDoc>xQEL.asp index.htm</DefaultDoc></VirtualDir1></xQELSettings>)");
    inst.WriteFile("data/tables/xQELUrlRewriteRules.xml", kRules);
    inst.WriteFile("www/a.htm", "hello");
    inst.WriteFile("www/img/logo.gif", "GIF89a-logo");
    inst.WriteFile("www/sub/index.htm", "sub index");
    inst.WriteFile("www/data/P1.htm", "product P1");
    inst.WriteFile("www/xQEL.asp", "<% page %>");
    // Lies beside www and not in it, so no address may reach it, neither by ".." nor through the
    // link created next.
    inst.WriteFile("secret.htm", "secret");
    fs::create_symlink(inst.Path("secret.htm"), inst.Path("www/link.htm"));
  }

  // May run twice, because one test calls it by hand and the framework calls it again; hence the
  // check for joinable, which also covers a test that never called Start.
  void TearDown() override {
    server.SetActive(false);
    {
      std::lock_guard lock(mutex);
      // Set under the mutex, so that the stop thread cannot check its condition, miss this change
      // and then sleep through the notification.
      quit = true;
    }
    cv.notify_all();
    if (stopper.joinable()) stopper.join();
  }

  void Start(const TxQELHTTPLimits& limits = {}) {
    auto h = std::make_shared<TxQELListenerHost>();
    h->VersionText = "9.9";
    TxQELFile settings("xQELServer");
    ReadVirtualDirectories(settings, h->VirtualDirectories);
    h->Callbacks = xQELStandardRequestHost(1, {"xqel"});
    h->Callbacks.OwnHostNames = ownHostNames;
    h->Callbacks.Trace = [this](const std::string& t) {
      std::lock_guard lock(mutex);
      trace.push_back(t);
    };
    h->Runners.ServeASP = [](TxQELServeContext& c) {
      // Echoes the parameters as the parser delivered them, joined by commas. "page run" in a body
      // is therefore the proof that a request got as far as the page.
      c.Response.ContentText = "page run; params=" + xqel::Join(c.Request.Params, ",");
    };
    h->RewriteEngine = &engine;
    // Called while a request is being handled, so it only raises the flag; the server is stopped
    // by the other thread, and the answer to the command can still go out.
    h->StopServer = [this] {
      std::lock_guard lock(mutex);
      stopRequested = true;
      cv.notify_all();
    };
    host = h;
    server.Bindings = {{"127.0.0.1", 0}};
    server.Limits = limits;
    // Has to come before SetActive, since a client could connect as soon as the port is open.
    ConnectHTTPServer(server, host);
    server.SetActive(true);
    // Binding to port 0 lets the system choose; SetActive puts the chosen number back into
    // Bindings, so it can be read only after that call.
    port = server.Bindings[0].Port;
    stopper = std::thread([this] {
      std::unique_lock lock(mutex);
      cv.wait(lock, [this] { return stopRequested || quit; });
      if (quit) return;
      // The Trace callback takes this same mutex. Holding it while the server stops would block a
      // request that is still writing its trace lines.
      lock.unlock();
      server.SetActive(false);  // stop listening, as the posted stop does
      lock.lock();
      stopped = true;
      cv.notify_all();
    });
  }

  // Uses a new connection, so it shows that trouble on another one did no harm to the server. It
  // relies on www/a.htm still holding "hello", so a test that rewrites this file cannot use it
  // afterwards.
  bool ServesOthers() {
    HttpReply r = HttpRequest(port, "GET", "/xQEL/a.htm");
    return r.status == 200 && r.body == "hello";
  }

  // The answer to request bytes sent on client; status 0 when none came.
  static HttpReply Ask(HttpClient& client, const std::string& request, int timeoutMs = 5000) {
    HttpReply r;
    if (!client.Send(request) || !client.Read(r, false, timeoutMs)) r.status = 0;
    return r;
  }

  // Returns a copy made under the lock, so the caller can search it while connection threads go on
  // appending.
  std::vector<std::string> Trace() {
    std::lock_guard lock(mutex);
    return trace;
  }

  // The closing trace line is written after the answer went out: wait for it.
  std::vector<std::string> TraceWhenContains(const std::string& line) {
    // Waits up to 500 times 10 ms, about five seconds. If the line never comes, the last state is
    // returned and the caller's own check fails.
    for (int i = 0; i < 500; ++i) {
      auto t = Trace();
      if (std::find(t.begin(), t.end(), line) != t.end()) return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Trace();
  }

  // Members are destroyed in reverse order, so the server goes before the engine, to which the
  // host holds a plain pointer, and the files go last of all.
  TempInstallation inst;
  TxQELUrlRewriteEngine engine;
  TxQELHTTPServer server;
  std::shared_ptr<TxQELListenerHost> host;
  int port = 0;
  std::mutex mutex;
  std::condition_variable cv;
  // All three are guarded by mutex: stopRequested is set by a request, stopped by the stop thread
  // once the port is closed, and quit by TearDown to end that thread without a stop.
  bool stopRequested = false, stopped = false, quit = false;
  std::thread stopper;
  std::vector<std::string> trace;
  std::vector<std::string> ownHostNames;
};

TEST_F(ListenerTest, FileFromAVirtualDirectoryWithItsType) {
  Start();
  HttpReply r = HttpRequest(port, "GET", "/xQEL/img/logo.gif");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "image/gif");
  EXPECT_EQ(r.Header("Server"), "xQELServer/9.9");
  EXPECT_EQ(r.body, "GIF89a-logo");
}

TEST_F(ListenerTest, HeadGivesTheLengthAndNoBodyAndKeepsTheConnection) {
  Start();
  HttpClient c(port);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  // Both requests go out in one write, so the answer to the second follows directly on that to the
  // first. Five stray bytes of "hello" after the HEAD would be read as the start of the GET's
  // answer.
  ASSERT_TRUE(c.Send("HEAD /xQEL/a.htm HTTP/1.1\r\n" + host + "GET /xQEL/img/logo.gif HTTP/1.1\r\n" + host));
  HttpReply head, get;
  ASSERT_TRUE(c.Read(head, true));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), "5");
  EXPECT_EQ(head.Header("Content-Type"), "text/html");
  ASSERT_TRUE(c.Read(get));  // no body bytes of the HEAD stood in the way
  EXPECT_EQ(get.body, "GIF89a-logo");
}

// Static files are sent from open handles kept between requests: what goes
// out is always the file as it is now, whole, on a connection that goes on.
TEST_F(ListenerTest, StaticFilesAreSentAsTheyAreNow) {
  Start();
  // 3 MiB and 17 bytes, so the end does not fall on a round block size. The letters repeat only
  // after 26 bytes (a, h, o, v, c and so on), so a block that is lost, doubled or sent from a
  // wrong offset changes the content.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 7 % 26);
  inst.WriteFile("www/big.css", big);
  inst.WriteFile("www/empty.css", "");
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* file;
    std::string body;
  };
  // The steps build on each other and must stay in this order. "HELLO" has the same five bytes as
  // "hello", so the size alone cannot reveal that change; the later rename puts another file under
  // the name, while a handle opened earlier would still read the old one.
  const std::vector<Step> steps{
      {"first request", [] {}, "a.htm", "hello"},
      {"served again from the kept handle", [] {}, "a.htm", "hello"},
      {"rewritten in place, same size", [&] { inst.WriteFile("www/a.htm", "HELLO"); }, "a.htm", "HELLO"},
      {"rewritten longer", [&] { inst.WriteFile("www/a.htm", "hello, world"); }, "a.htm", "hello, world"},
      {"replaced by another file",
       [&] {
         inst.WriteFile("www/a.new", "replaced");
         fs::rename(inst.Path("www/a.new"), inst.Path("www/a.htm"));
       },
       "a.htm", "replaced"},
      {"a large file", [] {}, "big.css", big},
      {"an empty file", [] {}, "empty.css", ""},
      {"after the empty one", [] {}, "img/logo.gif", "GIF89a-logo"},
  };
  // One connection serves all steps, so an answer with too many or too few bytes would also spoil
  // the one after it. This is why a normal file follows the empty one.
  HttpClient c(port);
  for (const auto& step : steps) {
    step.change();
    ASSERT_TRUE(c.Send(std::string("GET /xQEL/") + step.file + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n")) << step.what;
    HttpReply r;
    ASSERT_TRUE(c.Read(r)) << step.what;
    EXPECT_EQ(r.status, 200) << step.what;
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(step.body.size())) << step.what;
    // Compared inside EXPECT_TRUE so that a failure prints the size and not three megabytes of
    // text.
    EXPECT_TRUE(r.body == step.body) << step.what << ": " << r.body.size() << " bytes";
  }
  // A file removed after it was served is not found, though its handle was kept.
  fs::remove(inst.Path("www/a.htm"));
  EXPECT_EQ(HttpRequest(port, "GET", "/xQEL/a.htm").body, xqel::test::ErrorPage("Not Found", "File: /xqel/a.htm"));
}

TEST_F(ListenerTest, DefaultDocumentOfAFolder) {
  Start();
  EXPECT_EQ(HttpRequest(port, "GET", "/xQEL/sub/").body, "sub index");
  EXPECT_EQ(HttpRequest(port, "GET", "/xQEL/").body, "page run; params=");
}

TEST_F(ListenerTest, RewrittenUrlIsServedAsItsTarget) {
  Start();
  // The folder is written in capitals here and still finds the application xQEL.
  HttpReply r = HttpRequest(port, "GET", "/XQEL/product/P1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "product P1");
  // Catalog pages keep method, query and version through the rewrite.
  EXPECT_EQ(HttpRequest(port, "GET", "/XQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=D").body,
            "page run; params=xR=QEL3WebStartPageV1,xL=D");
}

TEST_F(ListenerTest, PostCarriesFormAndQueryParameters) {
  Start();
  HttpReply r = HttpRequest(port, "POST", "/xQEL/xQEL.asp?q=1", {"Content-Type: application/x-www-form-urlencoded"},
                            "a=x+y&b=%41");
  // The form fields come first and the query after them; "+" is decoded to a space and "%41" to
  // "A".
  EXPECT_EQ(r.body, "page run; params=a=x y,b=A,q=1");
}

TEST_F(ListenerTest, HeartBeat) {
  Start();
  HttpReply r = HttpRequest(port, "GET", "/xQEL/xQEL.asp?xQELHeartBeat=1");
  EXPECT_EQ(r.status, 200);
  // An empty body shows that the page runner was not called, because it would have written "page
  // run".
  EXPECT_EQ(r.body, "");
}

TEST_F(ListenerTest, UnknownFilesAndFilesOutsideTheFoldersAnswerAlike) {
  inst.WriteFile("settings/secret.xml", "<secret/>");
  inst.WriteFile("xQELServer", "program");
  fs::create_symlink(inst.Path("settings/secret.xml"), inst.Path("www/data/link.xml"));
  Start();
  // A file that is not there answers 404, with the page or (a picture) nothing.
  HttpReply missing = HttpRequest(port, "GET", "/xQEL/missing.htm");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, xqel::test::ErrorPage("Not Found", "File: /xqel/missing.htm"));
  // These are the kinds of file a page loads for itself, where nobody would see an error page; a
  // missing folder makes no difference.
  for (const char* file : {"/xQEL/missing.gif", "/xQEL/js/missing.js", "/xQEL/data/PreSel/PreSel_DE_0_103.js",
                           "/xQEL/no/such/folder/style.css"}) {
    HttpReply r = HttpRequest(port, "GET", file);
    EXPECT_EQ(r.status, 404) << file;
    EXPECT_EQ(r.body, "") << file;
  }
  // A file outside the folder, in every spelling of the way out and through a
  // link, answers exactly as a file that is not there: status, body and
  // headers tell nothing about what the machine holds. Each row beside the
  // same way to a file that does not exist.
  struct Row {
    std::string existing, missing, document;  // document: as the page names it, "*" for the file's name
  };
  const Row rows[] = {
      {"/xQEL/../secret.htm", "/xQEL/../nothere.htm", "/xqel/../*.htm"},
      {"/xQEL/%2e%2e/secret.htm", "/xQEL/%2e%2e/nothere.htm", "/xqel/../*.htm"},
      {"/xQEL/.%2e/secret.htm", "/xQEL/.%2e/nothere.htm", "/xqel/../*.htm"},
      {"/xQEL/%2E%2E%2Fsecret.htm", "/xQEL/%2E%2E%2Fnothere.htm", "/xqel/../*.htm"},
      {"/xQEL/..%5Csecret.htm", "/xQEL/..%5Cnothere.htm", "/xqel/..\\*.htm"},
      {"/xQEL/..\\secret.htm", "/xQEL/..\\nothere.htm", "/xqel/..\\*.htm"},
      {"/xQEL/data/../../settings/secret.xml", "/xQEL/data/../../settings/nothere.xml", ""},
      {"/xQEL/data/..%2f..%2fsettings/secret.xml", "/xQEL/data/..%2f..%2fsettings/nothere.xml", ""},
      {"/xQEL/data/..%5c..%5csettings%5csecret.xml", "/xQEL/data/..%5c..%5csettings%5cnothere.xml", ""},
      {"/xQEL/../xQELServer", "/xQEL/../xQELServe", "/xqel/../*"},  // the program: a page, not an empty body
      {"/xQEL/link.htm", "/xQEL/nolink.htm", "/xqel/*.htm"},
      {"/xQEL/data/link.xml", "/xQEL/data/nolink.xml", ""},
  };
  for (const Row& row : rows) {
    // A HEAD answer has no body to compare, so for it only the status and the type are checked;
    // both methods must agree on these.
    for (const char* method : {"GET", "HEAD"}) {
      HttpReply there = HttpRequest(port, method, row.existing);
      HttpReply notThere = HttpRequest(port, method, row.missing);
      EXPECT_EQ(there.status, 404) << method << " " << row.existing;
      EXPECT_EQ(notThere.status, 404) << method << " " << row.missing;
      EXPECT_EQ(there.Header("Content-Type"), notThere.Header("Content-Type")) << row.existing;
      if (std::string(method) == "HEAD") continue;
      if (row.document.empty()) {
        EXPECT_EQ(there.body, "") << row.existing;
        EXPECT_EQ(notThere.body, "") << row.missing;
        continue;
      }
      const std::string name = row.existing.find("link") != std::string::npos ? "link"
                               : row.existing.find("xQELServer") != std::string::npos ? "xQELServer"
                                                                                          : "secret";
      const std::string other = row.missing.find("nolink") != std::string::npos ? "nolink"
                                : row.missing.find("xQELServe") != std::string::npos ? "xQELServe"
                                                                                      : "nothere";
      std::string doc = row.document, otherDoc = row.document;
      // The page names the decoded document, so for "/xQEL/..%5Csecret.htm" the "*" gives
      // "/xqel/..\secret.htm" and for its partner "/xqel/..\nothere.htm". Apart from the name the
      // client itself sent, the two pages must be identical.
      doc.replace(doc.find('*'), 1, name);
      otherDoc.replace(otherDoc.find('*'), 1, other);
      EXPECT_EQ(there.body, xqel::test::ErrorPage("Not Found", "File: " + doc)) << row.existing;
      EXPECT_EQ(notThere.body, xqel::test::ErrorPage("Not Found", "File: " + otherDoc)) << row.missing;
    }
  }
  // A zero byte inside the name, an overlong UTF-8 spelling of the dots, a path outside every
  // virtual directory and a doubled slash. Only the heading of the page is checked for these.
  const char* nothing[] = {"/xQEL/a.htm%00.gif.htm", "/xQEL/%C0%AE%C0%AE/secret.htm", "/secret.htm",
                           "/xQEL//etc/passwd.htm"};
  for (const char* target : nothing) {
    HttpReply r = HttpRequest(port, "GET", target);
    EXPECT_NE(r.body.find("<h3>xQELServer: Not Found</h3>"), std::string::npos) << target;
  }
  HttpReply escaped = HttpRequest(port, "GET", "/xQEL/%3Cb%3Ex.htm");
  // "%3Cb%3E" decodes to a tag, which must be escaped where the page repeats it, or the browser
  // would take part of the address as markup.
  EXPECT_NE(escaped.body.find("File: /xqel/&lt;b&gt;x.htm"), std::string::npos);
}

TEST_F(ListenerTest, StopCommandAnswersAndStopsTheServerInOrder) {
  Start();
  HttpReply r = HttpRequest(port, "GET", "/xQEL/xQEL.asp?x=1&ServerCmd=StopServer");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, xqel::test::ErrorPage("Server stopped", ""));
  std::unique_lock lock(mutex);
  // The condition is checked before the wait, so a stop that finished before this line is not
  // missed. The port is probed only after stopped is set, since until then it may still be open.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [this] { return stopped; }));
  lock.unlock();
  EXPECT_FALSE(server.Active());
  EXPECT_TRUE(xqel::test::PortRefuses(port));
}

TEST_F(ListenerTest, OtherMethodsAreTracedAndRefused) {
  Start();
  HttpReply r = HttpRequest(port, "OPTIONS", "/xQEL/a.htm");
  EXPECT_EQ(r.status, 405);
  // The trace is read without waiting, so the five lines must have been written before the answer
  // reached the client.
  auto t = Trace();
  auto it = std::find(t.begin(), t.end(), "+++ HTTPServerCommandOther started");
  ASSERT_NE(it, t.end());
  ASSERT_GE(t.end() - it, 5);
  EXPECT_EQ(*(it + 1), "OPTIONS");
  // The address is in lower case and ends with "?" even though the request had no query.
  EXPECT_EQ(*(it + 2), "/xqel/a.htm?");  // the rewritten URI
  EXPECT_EQ(*(it + 3), "HTTP/1.1");
  EXPECT_EQ(*(it + 4), "--- HTTPServerCommandOther ended");
}

TEST_F(ListenerTest, RequestTraceForLoggedDocuments) {
  Start();
  HttpRequest(port, "GET", "/xQEL/a.htm");
  std::string at = "127.0.0.1:" + std::to_string(port);
  auto t = TraceWhenContains("--- Command GET /xqel/a.htm received from " + at);
  EXPECT_NE(std::find(t.begin(), t.end(), "+++ Command GET /xqel/a.htm received from " + at), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(),
                      "Serving file " + inst.Path("www/a.htm") + " (5 bytes / 5 bytes sent) to " + at),
            t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "--- Command GET /xqel/a.htm received from " + at), t.end());
}

TEST_F(ListenerTest, OversizeRequestsCostOneConnection) {
  TxQELHTTPLimits limits;
  limits.MaxRequestLine = 1024;
  limits.MaxHeaderBytes = 2048;
  limits.MaxBodyBytes = 4096;
  Start(limits);
  struct Case {
    std::string request;
    int status;
  };
  // The second request has no line end and must be refused by the bytes received, without waiting
  // for one. The 413 follows from the announced length of 100000, as only 5000 bytes are sent.
  // "Host: x" is not an own name and would get 403, so the limits have to be checked before the
  // host.
  const Case cases[] = {
      {"GET /xQEL/" + std::string(2000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"GET /" + std::string(5000, 'a'), 414},  // no line end at all
      {"GET /xQEL/a.htm HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4000, 'b') + "\r\n\r\n", 431},
      {"POST /xQEL/a.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'c'), 413},
      {"GARBAGE\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    HttpClient client(port);
    // The result is not checked, because the server may answer and close before everything is
    // sent.
    client.Send(c.request);
    HttpReply r;
    ASSERT_TRUE(client.Read(r, true)) << c.status;
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(client.WaitClosed(5000)) << c.status;
    EXPECT_TRUE(ServesOthers()) << c.status;
  }
}

TEST_F(ListenerTest, OversizeRequestsStillSentAreAnsweredBeforeTheClose) {
  Start();
  // The answer is due while the client is still sending; like most clients
  // it reads only once all is sent, and must then get the answer, not a
  // reset connection.
  struct Case {
    std::string head;
    std::size_t bytes;  // sent after the head
    int status;
  };
  // The announced 52428800 bytes are exactly the 50 MiB sent, so the client keeps its promise and
  // only the limit is broken. The limits are the defaults here.
  const Case cases[] = {
      {"POST /xQEL/a.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 52428800\r\n\r\n", 50u << 20, 413},
      {"GET /xQEL/a.htm?", 10u << 20, 414},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpClient client(port);
    // Send must succeed in full, so the server has to go on taking in bytes it no longer needs.
    // Closing a TCP connection with unread data resets it, and the client could lose the answer.
    EXPECT_TRUE(client.Send(c.head + std::string(c.bytes, 'x')));
    HttpReply r;
    EXPECT_TRUE(client.Read(r, true, 30000));
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(ServesOthers());
  }
}

// What a browser never sends but a proxy in front could read otherwise than
// this server does, smuggling a request past it: refused, the connection ends.
TEST_F(ListenerTest, AmbiguousAddressingAndFramingAreRefused) {
  Start();
  const std::string own = "127.0.0.1:" + std::to_string(port);
  const std::string host = "Host: " + own + "\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  // Each entry in fields must bring its own line end. The body is one chunk of 5 bytes, "a=1&b",
  // and the closing chunk of size 0; a page that runs sees the parameters "a=1,b".
  auto chunkedPost = [&](const std::string& fields) {
    return "POST /xQEL/xQEL.asp HTTP/1.1\r\n" + fields + form + "\r\n5\r\na=1&b\r\n0\r\n\r\n";
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // Where chunked comes last, the end of the body can be found, so an unknown coding before it is
  // merely not supported: 501. If chunked is missing, repeated or followed by another coding, the
  // body has no clear end and the answer is 400. The rows with 200 show that a matching absolute
  // target and a different letter case of "chunked" remain allowed.
  const Case cases[] = {
      {"two Host fields", "GET /xQEL/a.htm HTTP/1.1\r\n" + host + host + "\r\n", 400},
      {"another Host beside the own", "GET /xQEL/a.htm HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", 400},
      {"an empty Host", "GET /xQEL/a.htm HTTP/1.1\r\nHost:\r\n\r\n", 400},
      {"a blank Host", "GET /xQEL/a.htm HTTP/1.1\r\nHost:   \r\n\r\n", 400},
      {"an absolute target of another host", "GET http://evil.example/xQEL/a.htm HTTP/1.1\r\n" + host + "\r\n", 400},
      {"an absolute target without Host", "GET http://" + own + "/xQEL/a.htm HTTP/1.0\r\n\r\n", 400},
      {"an absolute target of the Host", "GET http://" + own + "/xQEL/a.htm HTTP/1.1\r\n" + host + "\r\n", 200},
      {"gzip, chunked", chunkedPost(host + "Transfer-Encoding: gzip, chunked\r\n"), 501},
      {"chunked, chunked", chunkedPost(host + "Transfer-Encoding: chunked, chunked\r\n"), 400},
      {"chunked in two fields", chunkedPost(host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"),
       400},
      {"chunked, then another coding", chunkedPost(host + "Transfer-Encoding: chunked, gzip\r\n"), 400},
      {"a coding without chunked", chunkedPost(host + "Transfer-Encoding: gzip\r\n"), 400},
      {"chunked beside a length", chunkedPost(host + "Transfer-Encoding: chunked\r\nContent-Length: 12\r\n"), 400},
      {"chunked in HTTP/1.0",
       "POST /xQEL/xQEL.asp HTTP/1.0\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\na=1&b\r\n0\r\n\r\n", 400},
      {"two lengths", "POST /xQEL/xQEL.asp HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n\r\na=12", 400},
      {"a chunked body", chunkedPost(host + "Transfer-Encoding: Chunked\r\n"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClient client(port);
    HttpReply r = Ask(client, c.request);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_TRUE(r.body == "hello" || r.body == "page run; params=a=1,b") << r.body;
    } else {
      // Refusing is not enough if the page has already run. The close matters too: bytes left on
      // the connection would otherwise be read as the next request.
      EXPECT_EQ(r.body.find("page run"), std::string::npos);
      EXPECT_TRUE(client.WaitClosed(5000));
    }
  }
  EXPECT_TRUE(ServesOthers());
}

// A body that stops coming is answered, not silently dropped.
TEST_F(ListenerTest, ABodyThatDoesNotEndInTimeIsAnswered408) {
  TxQELHTTPLimits limits;
  limits.RequestTimeout = std::chrono::milliseconds(400);
  Start(limits);
  const std::string head = "POST /xQEL/xQEL.asp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // The body stops at three different places: inside a chunk, with 3 of 5 bytes; after a whole
  // chunk, with the closing one missing; and after 3 of 10 bytes of a plain length.
  for (const std::string& request : {head + "Transfer-Encoding: chunked\r\n\r\n5\r\na=1",
                                     head + "Transfer-Encoding: chunked\r\n\r\n5\r\na=1&b\r\n",
                                     head + "Content-Length: 10\r\n\r\na=1"}) {
    SCOPED_TRACE(request);
    HttpClient client(port);
    // The client waits up to ten seconds, far longer than the limit of 400 ms, so a missing answer
    // is not just an impatient client.
    EXPECT_EQ(Ask(client, request, 10000).status, 408);
    EXPECT_TRUE(client.WaitClosed(5000));
  }
  EXPECT_TRUE(ServesOthers());
}

// No answer may be read as another type than it names, no page of another
// site may frame one, and no address of the server leaves as a Referer:
// every kind of answer says so.
TEST_F(ListenerTest, EveryAnswerForbidsSniffingAndFramingByOtherSites) {
  TxQELHTTPLimits limits;
  // Lowered so that the address with 2000 letters below reaches the limit and gets its 414.
  limits.MaxRequestLine = 1024;
  Start(limits);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // The rows cover answers made at different stages: by the file and page runners, by the host
  // check, and by the parser before there is a usable request. The headers must therefore not
  // depend on a request having been understood.
  const Case cases[] = {
      {"a file", "GET /xQEL/a.htm HTTP/1.1\r\n" + host + "\r\n", 200},
      {"a picture", "GET /xQEL/img/logo.gif HTTP/1.1\r\n" + host + "\r\n", 200},
      {"a page", "GET /xQEL/xQEL.asp HTTP/1.1\r\n" + host + "\r\n", 200},
      {"an error page", "GET /xQEL/missing.htm HTTP/1.1\r\n" + host + "\r\n", 404},
      {"a refused host", "GET /xQEL/a.htm HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"another method", "OPTIONS /xQEL/a.htm HTTP/1.1\r\n" + host + "\r\n", 405},
      {"a limit", "GET /xQEL/" + std::string(2000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"broken framing", "GET /xQEL/a.htm HTTP/1.1\r\n" + host + host + "\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClient client(port);
    HttpReply r = Ask(client, c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.Header("X-Frame-Options"), "SAMEORIGIN");
    EXPECT_EQ(r.Header("Content-Security-Policy"), "frame-ancestors 'self'");
    EXPECT_EQ(r.Header("Referrer-Policy"), "same-origin");
  }
}

TEST_F(ListenerTest, OnlyRequestsAddressedToThisServerAreServed) {
  // Must be set before Start, which hands the names to the request host.
  ownHostNames = {"catalog.example"};
  Start();
  const std::string own = std::to_string(port);
  struct Case {
    std::string host;
    std::vector<std::string> headers;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + own, {}, 200},
      {"localhost:" + own, {}, 200},
      {"LOCALHOST:" + own, {}, 200},
      {"[::1]:" + own, {}, 200},
      {"127.0.0.2:" + own, {}, 200},        // all of 127.0.0.0/8 is this machine
      {"catalog.example:" + own, {}, 200},  // the listener's configured name
      {"evil.example:" + own, {"Sec-Fetch-Site: same-origin"}, 403},  // a rebound name
      {"127.0.0.1.evil.example:" + own, {}, 403},
      {"localhost.evil.example:" + own, {}, 403},
      {"127.0.0.1", {}, 403},  // port 80
      {"127.0.0.1:1", {}, 403},
      {"127.0.0.1:" + own + ":1", {}, 403},
      {"[::2]:" + own, {}, 403},
      // The own origin is exactly the one the request addressed.
      {"127.0.0.1:" + own, {"Origin: http://127.0.0.1:" + own}, 200},
      {"localhost:" + own, {"Origin: http://localhost:" + own}, 200},
      {"127.0.0.1:" + own, {"Origin: http://127.0.0.2:" + own}, 403},
      {"127.0.0.1:" + own, {"Origin: http://localhost:" + own}, 403},
      {"127.0.0.1:" + own, {"Origin: https://127.0.0.1:" + own}, 403},
      {"127.0.0.1:" + own, {"Referer: http://127.0.0.2:" + own + "/xQEL/a.htm"}, 403},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers = c.headers;
    headers.push_back("Host: " + c.host);
    HttpReply r = HttpRequest(port, "GET", "/xQEL/xQEL.asp?a=1", headers);
    // The message shows the first header, which is the Origin, Referer or Sec-Fetch-Site of the
    // row if it has one, and otherwise the Host.
    EXPECT_EQ(r.status, c.status) << headers.front();
    // Compares two truth values: the page must have run exactly when the status is 200, so a
    // refusal that came after the page had run fails here.
    EXPECT_EQ(r.body.find("page run") != std::string::npos, c.status == 200) << headers.front();
  }
  // The stop command of a rebound page stops nothing.
  EXPECT_EQ(HttpRequest(port, "GET", "/?ServerCmd=StopServer", {"Host: evil.example:" + own}).status, 403);
  EXPECT_EQ(HttpRequest(port, "GET", "/xQEL/a.htm?ServerCmd=StopServer", {"Host: evil.example:" + own}).status, 403);
  EXPECT_TRUE(ServesOthers());
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(stopRequested);
  }
  auto t = Trace();
  EXPECT_NE(std::find_if(t.begin(), t.end(),
                         [](const std::string& l) { return l.starts_with("Request for another host refused"); }),
            t.end());
}

TEST_F(ListenerTest, AnotherUserOfThisMachineIsRefusedUnlessAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  struct Case {
    std::vector<uid_t> allowed;
    int status;
  };
  for (const Case& c : {Case{{}, 403}, Case{{nobody->pw_uid}, 200}}) {
    // Set before Start, so that the rule is in force when the port opens; the server is started
    // anew for each row.
    server.AllowedPeerUids = c.allowed;
    Start();
    EXPECT_EQ(xqel::test::StatusAsUser(port, "nobody", "/xQEL/a.htm"), c.status);
    if (c.status == 403) {
      EXPECT_EQ(xqel::test::StatusAsUser(port, "nobody", "/xQEL/a.htm?ServerCmd=StopServer"), 403);
      // Held only to the end of this block. ServesOthers below makes the server write trace lines,
      // which need the same mutex, and would wait in vain if it were still locked here.
      std::lock_guard lock(mutex);
      EXPECT_FALSE(stopRequested) << "another user stopped the server";
    }
    // The own user's browser and tools need no token.
    EXPECT_TRUE(ServesOthers());
    // Joins the stop thread, because assigning a new thread to one still joinable would end the
    // program. The flags are reset afterwards; with quit left true, the next stop thread would
    // return at once.
    TearDown();
    quit = stopRequested = stopped = false;
  }
}

TEST_F(ListenerTest, SlowAndHalfClosedClientsCostOneConnection) {
  TxQELHTTPLimits limits;
  limits.RequestTimeout = std::chrono::milliseconds(300);
  limits.IdleTimeout = std::chrono::milliseconds(300);
  Start(limits);
  // The two fall under different limits: slow has begun a request and never ends its headers,
  // while silent sends nothing at all.
  HttpClient slow(port), silent(port);
  ASSERT_TRUE(slow.Send("GET /xQEL/a.htm HTTP/1.1\r\nHost: x\r\n"));  // and never more
  EXPECT_TRUE(ServesOthers());
  EXPECT_TRUE(slow.WaitClosed(5000));
  EXPECT_TRUE(silent.WaitClosed(5000));

  HttpClient half(port);
  ASSERT_TRUE(half.Send("GET /xQEL/a.htm HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n"));
  // Closing the sending side only means that no further request will come. The complete one before
  // it must still be answered, and then the server closes its side.
  half.ShutdownWrite();
  HttpReply r;
  ASSERT_TRUE(half.Read(r));
  EXPECT_EQ(r.body, "hello");
  EXPECT_TRUE(half.WaitClosed(5000));

  HttpClient cut(port);
  // Here the end of the stream comes in the middle of a header line, so there is no request to
  // answer and the connection is only to be closed.
  ASSERT_TRUE(cut.Send("GET /xQEL/a.htm HTTP/1.1\r\nHo"));
  cut.ShutdownWrite();
  EXPECT_TRUE(cut.WaitClosed(5000));
  EXPECT_TRUE(ServesOthers());
}

TEST_F(ListenerTest, ManyIdleConnectionsDoNotBlockOthers) {
  Start();
  std::vector<std::unique_ptr<HttpClient>> idle;
  // Each of these connects and sends nothing, so a server that handled its connections one after
  // the other would not get to the request below.
  for (int i = 0; i < 32; ++i) idle.push_back(std::make_unique<HttpClient>(port));
  EXPECT_TRUE(ServesOthers());
  idle.clear();
}

// A connection's thread ends with its thread-local memory given back before
// the server says that no connection is left: a leak check after that meets
// none of it.
TEST_F(ListenerTest, AConnectionsThreadHasEndedOnceTheServerSaysNoneIsLeft) {
  // Static because the destructor of a local class cannot use ordinary locals of the function. It
  // is set to 0 again below, so that a repeated run in the same process starts afresh.
  static std::atomic<int> threadsEnded{0};
  // Its end takes a while, as a thread's that gives back much memory.
  struct ThreadMark {
    ~ThreadMark() {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ++threadsEnded;
    }
  };
  threadsEnded = 0;
  Start();
  // Replaced in the host the server already uses; this is possible because no request has been
  // sent yet that could be reading it.
  host->Runners.ServeASP = [](TxQELServeContext& c) {
    // Created when a thread first runs this page and destroyed when that thread ends. The waiting
    // connection never gets here, so exactly one mark is expected to end.
    thread_local ThreadMark mark;
    (void)&mark;
    c.Response.ContentText = "page";
  };
  {
    HttpClient waiting(port);
    ASSERT_TRUE(waiting.Connected());
    HttpReply r = HttpRequest(port, "GET", "/xQEL/xQEL.asp");
    EXPECT_EQ(r.body, "page");
    // A connection that waits for its request is still served.
    EXPECT_FALSE(server.WaitConnectionsEnded(std::chrono::milliseconds(50)));
  }
  EXPECT_TRUE(server.WaitConnectionsEnded(std::chrono::seconds(10)));
  // The destructor sleeps 100 ms before it counts. If the server reported the connection as ended
  // before its thread was, the counter would still be 0 here.
  EXPECT_EQ(threadsEnded, 1);
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST_F(ListenerTest, RulesFileThatCannotLoadFailsOneRequestOnly) {
  // Removed before Start, which still succeeds: the rules are first needed by a request, and that
  // one gets the 500. The next request must be served again although the file is still missing.
  std::remove(inst.Path("data/tables/xQELUrlRewriteRules.xml").c_str());
  Start();
  HttpReply first = HttpRequest(port, "GET", "/xQEL/a.htm");
  EXPECT_EQ(first.status, 500);
  EXPECT_TRUE(ServesOthers());
}

TEST_F(ListenerTest, PortInUseCannotBeOpenedTwice) {
  Start();
  TxQELHTTPServer second;
  second.Bindings = {{"127.0.0.1", port}};
  // The failed opening must throw and leave the second server inactive, with the first one still
  // serving on the port.
  EXPECT_THROW(second.SetActive(true), std::runtime_error);
  EXPECT_FALSE(second.Active());
  EXPECT_TRUE(ServesOthers());
}

// A connection from another machine, for the stop command's peer check.
class RemoteConnection : public TxQELConnection {
 public:
  // Output is dropped, so the test reads the answer from the response object instead.
  void WriteHeader(THTTPResponseInfo&) override {}
  void WriteBytes(const char*, std::size_t) override {}
  std::string LocalIP() const override { return "192.0.2.1"; }
  int LocalPort() const override { return 27019; }
  std::string PeerIP() const override { return peer; }
  int PeerPort() const override { return 5555; }
  std::string peer;
};

// Clients on the local machine cannot appear with a foreign address, so the handler is called
// directly and the peer is simply a string.
TEST(ListenerStopCommand, ObeyedOnlyFromLoopbackPeers) {
  TempInstallation inst;
  inst.WriteFile("www/xQEL.asp", "x");
  TxQELListenerHost host;
  // The lists run in parallel: the same index in each describes one directory, so an entry has to
  // be added to all of them.
  host.VirtualDirectories.Names = {"xQEL"};
  host.VirtualDirectories.ResolvedLocalPaths = {inst.Path("www")};
  host.VirtualDirectories.DefaultDocs = {""};
  host.Callbacks = xQELStandardRequestHost(0, {});
  int stops = 0;
  host.StopServer = [&] { ++stops; };
  for (const char* peer : {"192.0.2.7", "10.0.0.1", "::ffff:192.0.2.7", "127.0.0.1", "127.1.2.3", "::1",
                           "::ffff:127.0.0.1"}) {
    RemoteConnection c;
    c.peer = peer;
    THTTPRequestInfo rq;
    rq.Command = "GET";
    rq.Document = "/xQEL/xQEL.asp";
    rq.Params = {"ServerCmd=StopServer"};
    THTTPResponseInfo rs;
    int before = stops;
    HTTPServerCommandGet(host, c, rq, rs);
    // The expectation comes from the address function itself, so this checks that the handler
    // follows it for plain, IPv6 and IPv4-mapped forms. Exactly one stop and the "Server stopped"
    // page must come together; a foreign peer gets neither.
    bool loopback = xQELIsLoopbackAddress(peer);
    EXPECT_EQ(stops - before, loopback ? 1 : 0) << peer;
    EXPECT_EQ(rs.ContentText.find("Server stopped") != std::string::npos, loopback) << peer;
  }
}

}  // namespace
