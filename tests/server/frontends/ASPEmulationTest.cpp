// The ASP page emulation: a table of small pages served over HTTP, the
// helpers on their own, and pages whose object fails.
#include <gtest/gtest.h>

#include <future>

#include "framework/RequestWrapper.h"
#include "framework/SharedBlocks.h"
#include "framework/Text.h"
#include "server/frontends/ASPEmulation.h"
#include "server/frontends/InProcessAdapters.h"
#include "tests/server/ErrorPage.h"
#include "tests/server/PageFixture.h"

namespace xqel::test {
namespace {

using namespace xqel::asp;

// The table below fills this by position, so a new member belongs at the end with a default. Rows
// for GET requests stop after body and take method and form from the defaults. Every text is a
// plain C string, so an expected body ends at its first zero byte.
struct PageCase {
  const char* name;
  const char* page;
  const char* target;  // below /xQEL/
  int status;
  const char* body;      // expected body (or Location for 302)
  const char* method = "GET";
  const char* form = "";
};

class ASPPages : public PageFixture, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ASPPages, AnswerAsTheEmulationSays) {
  const PageCase& c = GetParam();
  // The same page is stored under two addresses, so a row can ask for it by name or through the
  // folder dir/.
  Page("t.asp", c.page);
  Page("dir/index.asp", c.page);
  // The DefaultDoc entry is what lets the target dir/ be answered by dir/index.asp.
  inst.WriteFile("settings/xQELServer.xml", R"(<xQELSettings>
      <VirtualDir1><Application>xQEL</Application><LocalPath>www</LocalPath>
        <DefaultDoc>index.asp</DefaultDoc></VirtualDir1></xQELSettings>)");
  Start();
  // The method is wrapped in a std::string so that its text is compared and not the pointer.
  HttpReply r = std::string(c.method) == "POST"
                    ? Post(std::string("/xQEL/") + c.target, "application/x-www-form-urlencoded", c.form)
                    : Get(std::string("/xQEL/") + c.target);
  EXPECT_EQ(r.status, c.status) << r.body;
  // For a redirect only the Location header is compared; the body that comes with it is not
  // checked.
  if (c.status == 302) EXPECT_EQ(r.Header("Location"), c.body);
  else EXPECT_EQ(r.body, c.body);
}

// This must stay defined above kPages: the last row keeps the pointer from c_str(), and objects of
// one source file are initialised in the order of their definition. The string must not be changed
// afterwards either.
const std::string kUnknownProgIDPage = xqel::test::ErrorPage(
    "Error while calling COM-Object-Function", "COMNoCOM-Object: &#39;No.Such&#39; Function: &#39;XML_Execute&#39;");

// Some rows fix results that are easy to break. A name is searched as text: xR is found inside
// axR=1, so the answer is 1 and not 2. Division drops the remainder, 10 / 4 giving 2, and 10 / 0
// leaves 10. In QueryDecoding %41 becomes A and + a blank, while %00 and the malformed %zz vanish.
// An encoded CR LF arrives as the single byte 0x1B. An unknown ProgID passes its Set line and
// fails only when a method is called.
const PageCase kPages[] = {
    {"QueryByName", "<%=Request.QueryString(\"xR\")%>", "t.asp?xR=abc", 200, "abc"},
    {"QueryByNameIgnoresCase", "<%=Request.QueryString(\"xr\")%>", "t.asp?xR=abc", 200, "abc"},
    {"QueryNameFoundInsideAnEarlierName", "<%=Request.QueryString(\"xR\")%>", "t.asp?axR=1&xR=2", 200, "1"},
    {"QueryByNumber", "<%=Request.QueryString(2)%>", "t.asp?a=1&b=2", 200, "2"},
    {"QueryNumberOutOfRange", "[<%=Request.QueryString(3)%>]", "t.asp?a=1&b=2", 200, "[]"},
    {"RawQueryEscapedForThePage", "<%=Request.QueryString()%>", "t.asp?a=1&b=2", 200, "a=1&amp;b=2"},
    {"Arithmetic", "<%=Request.QueryString(1) + 5%>", "t.asp?a=10", 200, "15"},
    {"DivisionTruncates", "<%=Request.QueryString(1) / 4%>", "t.asp?a=10", 200, "2"},
    {"DivisionByZeroLeavesTheValue", "<%=Request.QueryString(1) / 0%>", "t.asp?a=10", 200, "10"},
    {"FormOnGetStaysText", "<%= Request.Form(\"a\") %>", "t.asp?a=1", 200, "Request.Form(\"a\")"},
    {"FormOnPost", "<%=Request.Form(\"a\")%>", "t.asp", 200, "7", "POST", "a=7"},
    {"OtherExpressionsAreTheirOwnText", "<%= 1 + 2 %>", "t.asp", 200, "1 + 2"},
    {"ValuesAreEscapedForThePage", "<p><%=Request.QueryString(\"q\")%></p>", "t.asp?q=%3Cb%3E%22x%22", 200,
     "<p>&lt;b&gt;&quot;x&quot;</p>"},
    {"InjectedExpressionsAreNotRead", "<%=Request.QueryString(1)%>", "t.asp?a=%3C%25%3DRequest.QueryString(2)%25%3E&b=s",
     200, "&lt;%=Request.QueryString(2)%&gt;"},
    {"EncodedLineBreakKeepsEscape", "<%=Request.QueryString(\"a\")%>", "t.asp?a=x%0D%0Ay", 200, "x\x1By"},
    {"QueryDecoding", "<%=Request.QueryString(\"a\")%>", "t.asp?a=%41+b%00c%zzd%C3%A9", 200, "A bcd\xC3\xA9"},
    {"BlankLinesBeforeTheFirstBlockAreDropped", "\r\n  \r\n<% %>X", "t.asp", 200, "X"},
    {"BlankTextBetweenBlocksAfterTextStays", "A<% %>  <% %>B", "t.asp", 200, "A  B"},
    {"AQuoteInAStringDoesNotCut", "<% Response.Redirect \"a'b.htm\" %>", "t.asp", 302, "a'b.htm"},
    {"AQuoteOutsideAStringCuts", "A<% ' Response.Redirect \"x.htm\"\r\n%>B", "t.asp", 200, "AB"},
    {"ContinuedLinesJoinFirst", "<% Response.Redirect _\r\n\"joined.htm\" %>", "t.asp", 302, "joined.htm"},
    {"RedirectAnywhereInThePage", "text<% x = 1 %>more<% Response.Redirect next.htm %>", "t.asp", 302, "next.htm"},
    {"RedirectFromADefaultDocumentStaysInItsFolder", "<% Response.Redirect \"start.htm\" %>", "dir/", 302,
     "/xqel/dir/start.htm"},
    {"RedirectFromAPageByName", "<% Response.Redirect \"start.htm\" %>", "dir/index.asp", 302, "start.htm"},
    {"UnknownProgIDFailsAtTheCall",
     "<% Set o = Server.CreateObject(\"No.Such\")\r\no.XML_Execute %>", "t.asp", 200,
     kUnknownProgIDPage.c_str()},
};

// The row's name becomes part of the test's name, so GoogleTest needs it unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, ASPPages, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& p) { return std::string(p.param.name); });

TEST(ASPHelpers, CommentsAndContinuations) {
  // The script block opened in the first line runs on to the %> in the third. The fourth line is
  // therefore page text, and its apostrophe starts no comment.
  std::vector<std::string> lines = {"<% a = \"it's\" ' note", "b _", "c %>", "text ' stays"};
  StripScriptComments(lines);
  // Lines are joined in place: "b _" and "c %>" become one, so four lines turn into three.
  ASSERT_EQ(lines.size(), 3u);
  // The apostrophe inside the string is kept; the cut is made at the second one, and the blank
  // before it stays.
  EXPECT_EQ(lines[0], "<% a = \"it's\" ");
  EXPECT_EQ(lines[1], "b c %>");
  EXPECT_EQ(lines[2], "text ' stays");
}

TEST(ASPHelpers, CreateObjectAndMethodCalls) {
  std::string var, prog, method;
  std::vector<std::string> args;
  EXPECT_TRUE(ParseCreateObject("  Set oA = Server.CreateObject(\"xQELASPServer.xQELAdapter\")", var, prog));
  EXPECT_EQ(var, "oA");
  EXPECT_EQ(prog, "xQELASPServer.xQELAdapter");
  // Set is optional, case does not matter and single quotes serve as well as double ones.
  EXPECT_TRUE(ParseCreateObject("o=server.createobject('P.Q')", var, prog));
  EXPECT_EQ(var, "o");
  EXPECT_EQ(prog, "P.Q");
  EXPECT_FALSE(ParseCreateObject("Server.CreateObject", var, prog));
  // The object's name is matched in any case, OA against oA. The comma inside the quotes separates
  // nothing, while the one after the blank does, which makes three arguments.
  EXPECT_TRUE(ParseMethodCall("  OA.XML_Execute \"a,b\", ,Request.QueryString(1)", "oA", method, args));
  EXPECT_EQ(method, "XML_Execute");
  ASSERT_EQ(args.size(), 3u);
  // Arguments come back as raw text, with their quotes and leading blanks; ResolveArguments turns
  // them into values.
  EXPECT_EQ(args[0], " \"a,b\"");
  EXPECT_EQ(args[1], " ");
  EXPECT_EQ(args[2], "Request.QueryString(1)");
  // params stays empty, so the 9 expected below can only come from the query lines.
  std::vector<std::string> params, query = DecodeQueryLines("a=9");
  std::string raw = "a=9", get = "GET";
  // Quotes are dropped, the blank argument becomes an empty one, and Request.QueryString(1) is
  // looked up in a=9, giving 9.
  EXPECT_EQ(ResolveArguments(args, {params, query, raw, get}), (std::vector<std::string>{"a,b", "", "9"}));
  // With an empty object name no line counts as a call.
  EXPECT_FALSE(ParseMethodCall("x.XML_Execute", "", method, args));
}

TEST(ASPHelpers, QueryLines) {
  EXPECT_TRUE(DecodeQueryLines("").empty());
  // The empty part between two & keeps its place, so b=2 is number 3 when asked for by number; a
  // trailing & adds nothing.
  EXPECT_EQ(DecodeQueryLines("a=1&&b=2&"), (std::vector<std::string>{"a=1", "", "b=2"}));
  // A lone %E9 is not valid UTF-8 and is taken as the one character é, written as C3 A9. A %
  // without digits after it stays as it is.
  EXPECT_EQ(DecodeQueryLines("a=%E9%"), (std::vector<std::string>{"a=\xC3\xA9%"}));
}

// A page whose call fails still ends its connection: the front end is free
// for the next page at once.
// Pages are kept once read; an edit is served from the next request on.
TEST_F(PageFixture, AnEditedPageIsServedAsItNowStands) {
  Page("t.asp", "first");
  Start();
  EXPECT_EQ(Get("/xQEL/t.asp").body, "first");
  EXPECT_EQ(Get("/xQEL/t.asp").body, "first");
  // The server keeps running across the edit, so the new text can only show if the kept page is
  // found to be outdated.
  Page("t.asp", "the second");
  EXPECT_EQ(Get("/xQEL/t.asp").body, "the second");
}

TEST_F(PageFixture, AFailedCallStillReleasesTheFrontEnd) {
  Page("bad.asp", "<% Set o = Server.CreateObject(\"xQELASPServer.xQELAdapter\")\r\no.NoSuchMethod %>");
  Start();
  HttpReply bad = Get("/xQEL/bad.asp");
  // A failed call is still answered with status 200; the failure shows only in the page's text.
  ASSERT_EQ(bad.status, 200) << bad.reason;
  EXPECT_NE(bad.body.find("Error while calling COM-Object-Function"), std::string::npos) << bad.body;
  EXPECT_EQ(xQELASPServerAdapter().ListCount(), -1);
  // The request runs on its own thread so that a front end still held fails the wait below. The
  // future from std::async waits in its destructor, so even then the test ends only when the
  // request returns.
  auto next = std::async(std::launch::async, [this] { return Get("/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&Tag=x"); });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(next.get().body.find("<p id=\"In_Tag\">x</p>"), std::string::npos);
  EXPECT_EQ(SharedBlockCount(), 0u);
}

// Objects of the test that answer through the blocks directly.
class BlockPages : public PageFixture {
 protected:
  // An object whose execute writes the response block of its key.
  void Object(const std::string& progId, std::function<void(const std::string& key)> execute) {
    // The three callbacks share this key: Connect stores it, Execute and Disconnect read it. The
    // shared pointer keeps it alive after Object() has returned. It holds one key, so the object
    // serves one connection at a time.
    auto key = std::make_shared<std::string>();
    TxQELAdapterEntries e;
    e.Connect = [key](const std::string& k) {
      *key = k;
      return 0;
    };
    // Both blocks are freed by name even if execute wrote only one of them or none, so each test's
    // callback can leave the clean-up to this one.
    e.Disconnect = [key](int) {
      JSharedMemoryFree(JSharedMemoryName_Response(*key));
      JSharedMemoryFree(JSharedMemoryName_ResponseBinary(*key));
    };
    e.Execute = [key, execute](int) { execute(*key); };
    testObjects[progId] = std::make_unique<TCOMNoCOMObject>(progId, e);
    // The page is always o.asp, so a second Object() in the same test would replace the first
    // one's page.
    Page("o.asp", "<%\r\nSet o = Server.CreateObject(\"" + progId + "\")\r\no.XML_Execute\r\n%>");
  }
};

TEST_F(BlockPages, HeadersUpToTheFirstGapAndStatusFromTheResponseBlock) {
  Object("Test.Headers", [](const std::string& key) {
    TJSharedMemory_Writing b(JSharedMemoryName_Response(key));
    b.AttributeAppendValue("PRIVATE_STATUS", "201");
    b.AttributeAppendValue("PRIVATE_CONTENTTYP", "text/plain");
    // The header is split at its first equals sign: the name is X-A and the value 1=2.
    b.AttributeAppendValue("PRIVATE_ADDHEADER1", "X-A=1=2");
    // Number 2 is left out on purpose: the numbered headers are read up to the first gap, so X-C
    // is never sent.
    b.AttributeAppendValue("PRIVATE_ADDHEADER3", "X-C=3");
    b.AttributeAppendValue("PRIVATE_CONTENTTEXT", "body");
    b.WriteToMemory();
  });
  Start();
  HttpReply r = Get("/xQEL/o.asp");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.Header("Content-Type"), "text/plain");
  EXPECT_EQ(r.Header("X-A"), "1=2");
  EXPECT_EQ(r.Header("X-C"), "");
  EXPECT_EQ(r.body, "body");
}

TEST_F(BlockPages, AnEmptyRawBlockAnswersOneZeroByte) {
  Object("Test.Binary", [](const std::string& key) {
    TJSharedMemory_Writing b(JSharedMemoryName_Response(key));
    b.AttributeAppendValue("PRIVATE_USEBINARY", "");
    b.WriteToMemory();
    // The raw block exists but holds no bytes, unlike in the next test, where it is never written.
    JSharedMemoryWriteBytes(JSharedMemoryName_ResponseBinary(key), "");
  });
  Start();
  HttpReply r = Get("/xQEL/o.asp");
  // Length and character are given explicitly because a literal "\0" would turn into an empty
  // string.
  EXPECT_EQ(r.body, std::string(1, '\0'));
}

TEST_F(BlockPages, AMissingRawBlockAnswersTheSharedMemoryPage) {
  Object("Test.NoBinary", [](const std::string& key) {
    TJSharedMemory_Writing b(JSharedMemoryName_Response(key));
    b.AttributeAppendValue("PRIVATE_USEBINARY", "");
    b.WriteToMemory();
  });
  Start();
  EXPECT_NE(Get("/xQEL/o.asp").body.find("Error while opening Shared-Memory"), std::string::npos);
}

TEST_F(BlockPages, ObjectFailuresAnswerTheirPages) {
  // Execute is left unset, since Connect throws before any call could be made.
  TxQELAdapterEntries throwing;
  throwing.Connect = [](const std::string&) -> int { throw std::runtime_error("refused"); };
  throwing.Disconnect = [](int) {};
  testObjects["Test.NoConnect"] = std::make_unique<TCOMNoCOMObject>("Test.NoConnect", throwing);
  // Creating the object is enough to fail here: the page holds no method call.
  Page("c.asp", "<% Set o = Server.CreateObject(\"Test.NoConnect\") %>");
  // The variable o is set in c.asp only, and a page does not see the objects of another.
  Page("m.asp", "<% o.XML_Execute %>");
  Start();
  EXPECT_NE(Get("/xQEL/c.asp").body.find("Error while connecting to COM-Object</h3><h4>COMNoCOM-Object: &#39;Test.NoConnect&#39;"),
            std::string::npos);
  // A call without an object is no call: the line is ignored.
  EXPECT_EQ(Get("/xQEL/m.asp").body, "");
}

TEST_F(BlockPages, TheRequestBlockCarriesTheRequest) {
  // The object's callback fills this by reference, so no request may run the object once the test
  // body has ended.
  TxQELAttributes seen;
  Object("Test.Seen", [&seen](const std::string& key) {
    TJSharedMemory_Reading b(JSharedMemoryName_Request(key));
    b.ReadFromMemory();
    // The attributes are copied out while the call runs, because the request block is gone once
    // the page has been answered.
    seen = b.Attributes();
  });
  Start();
  Get("/xQEL/o.asp?a=1&b=x+y%21", {"User-Agent: probe", "Accept-Language: de"});
  std::vector<std::string> names;
  for (const auto& [n, v] : seen) names.push_back(n);
  // Vectors are compared, so the order of the attributes counts as well as their names. The two
  // PRIVATE_PARAM entries stand for the two parts of the query.
  std::vector<std::string> expected = {"LOCAL_ADDR", "PATH_INFO", "PATH_TRANSLATED", "QUERY_STRING", "REMOTE_ADDR",
                                       "REMOTE_HOST", "REQUEST_METHOD", "SCRIPT_NAME", "SERVER_NAME", "SERVER_PORT",
                                       "SERVER_PROTOCOL", "SERVER_SOFTWARE", "URL", "HTTP_URL", "HTTP_ACCEPT",
                                       "HTTP_ACCEPT_LANGUAGE", "HTTP_CONNECTION", "HTTP_HOST", "HTTP_USER_AGENT",
                                       "HTTP_ACCEPT_ENCODING", "HTTP_CONTENT_TYPE", "HTTP_SEC_FETCH_MODE",
                                       "PRIVATE_PARAMCOUNT",
                                       "PRIVATE_PARAM1", "PRIVATE_PARAM2", "PRIVATE_SERVERHELPER"};
  EXPECT_EQ(names, expected);
  // A missing attribute gives an empty text, which fails each of the comparisons below.
  auto value = [&seen](const std::string& n) {
    for (const auto& [k, v] : seen)
      if (k == n) return v;
    return std::string();
  };
  EXPECT_EQ(value("QUERY_STRING"), "a=1&b=x+y%21");
  // The numbered parameters are decoded, + to a blank and %21 to an exclamation mark, while
  // QUERY_STRING keeps the text as sent.
  EXPECT_EQ(value("PRIVATE_PARAM2"), "b=x y!");
  EXPECT_EQ(value("SERVER_SOFTWARE"), "xQELServer/9.9");
  EXPECT_EQ(value("HTTP_USER_AGENT"), "probe");
  EXPECT_EQ(value("PATH_INFO"), "/xqel/o.asp");  // as the rewrite engine spells it
  EXPECT_EQ(value("HTTP_URL"), "/xQEL/o.asp?a=1&b=x+y%21");  // as the browser sent it
  // The cookie bridge is named by a handle of this process, never an address.
  EXPECT_EQ(value("PRIVATE_SERVERHELPER").find_first_not_of("0123456789"), 0u);
  EXPECT_EQ(SharedBlockCount(), 0u);
}

}  // namespace
}  // namespace xqel::test
