// The cross-site guard's roads for requests of other sites: which pass, how,
// and what a passing return brings along; every other one is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "framework/ReturnTokens.h"
#include "framework/Text.h"
#include "server/http/CrossSiteGuard.h"
#include "server/http/HttpRecords.h"
#include "server/http/MimeTable.h"

namespace {

using namespace std::chrono_literals;

const TxQELOwnOrigin kGuardOwn{"127.0.0.1", 27019, "127.0.0.1:27019"};
const TxQELCrossSiteReturns kGuardReturns{[] { return std::vector<std::string>{"https://cad.example.com"}; },
                                          [] { return std::vector<std::string>{"DE", "ENGB"}; }};

// Headers of a browser's requests from another site's page.
const std::vector<std::string> kLink = {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate",
                                        "Sec-Fetch-Dest: document"};
const std::vector<std::string> kSameSiteLink = {"Sec-Fetch-Site: same-site", "Sec-Fetch-Mode: navigate",
                                                "Sec-Fetch-Dest: document"};
const std::vector<std::string> kFormPost = {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate",
                                            "Sec-Fetch-Dest: document", "Origin: http://localhost:4000"};
const std::vector<std::string> kCadPost = {"Sec-Fetch-Site: cross-site", "Origin: https://cad.example.com"};

THTTPRequestInfo GuardRequest(const std::string& method, const std::string& document, const std::string& query,
                         const std::vector<std::string>& headers, const std::string& body = {},
                         const std::string& contentType = "application/x-www-form-urlencoded") {
  THTTPRequestInfo r;
  r.Command = method;
  r.Document = document;
  r.QueryParams = query;
  r.Host = "127.0.0.1:27019";
  r.RawHeaders = headers;
  r.RawHeaders.push_back("Host: 127.0.0.1:27019");
  if (!body.empty()) {
    r.PostStream = body;
    r.ContentType = contentType;
  }
  const std::string form = body.empty() || contentType != "application/x-www-form-urlencoded" ? std::string() : body;
  r.UnparsedParams = form.empty() ? query : query.empty() ? form : form + "&" + query;
  r.DecodeParams();
  return r;
}

struct GuardVerdict {
  bool passed = false;
  std::string how;
};

// What the handler would run for a document of the sample (its plain name):
// the start document or its folder runs the front end, a program its runner,
// anything else is a file.
TxQELWhatRuns RunsOf(const std::string& document) {
  TxQELWhatRuns runs;
  runs.Canonical = true;
  runs.Mapped.LocalFile = "/installation/www" + document.substr(document.find('/', 1));
  if (xqel::IEquals(document, "/xQEL/xQEL.asp") || xqel::IEquals(document, "/xQEL/")) {
    runs.Runner = TxQELRunner::ASP;
    runs.RunsFrontEnd = true;
  } else if (xqel::AsciiLower(xQELExtractFileExt(document)) == ".exe") {
    runs.Runner = TxQELRunner::CGI;
  } else {
    runs.Runner = TxQELRunner::File;
  }
  return runs;
}

GuardVerdict JudgeGuard(THTTPRequestInfo& r) {
  GuardVerdict v;
  v.passed = xQELCrossSiteRefusal(r, kGuardOwn, RunsOf(r.Document), kGuardReturns, &v.how).empty();
  return v;
}

TEST(CrossSiteGuard, LinksOfOtherSitesOpenFilesAndPagesThatChangeNothing) {
  struct Case {
    const char* what;
    std::string method, document, query;
    std::vector<std::string> headers;
    bool passes;
  } cases[] = {
      {"the start document", "GET", "/xQEL/xQEL.asp", "", kLink, true},
      {"a part page", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebDetailViewV1&PartNo=3710103", kLink, true},
      {"a part page from a sibling site", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebDetailViewV1&PartNo=3710103",
       kSameSiteLink, true},
      {"a part page in German, long name", "GET", "/xQEL/", "xQEL_Receiver=QEL3WebDetailViewV1&xL=DE&PartNo=1",
       kLink, true},
      {"a tree node, no fetch headers", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&NodeId=18",
       {"Referer: https://maker.example/catalogue.htm"}, true},
      {"the portal's return page", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebPortLoginV1&ReturningFromLogin=X", kLink, true},
      {"a search in a language the catalog has", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebSearchV1&xL=DE&QueryString=GRM",
       kLink, true},
      {"a language the catalog lacks", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=XX", kLink, false},
      // A language is judged as the session would keep it: value for value.
      {"a language of the server's messages only", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=EN", kLink, false},
      {"a language in small letters", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=en", kLink, false},
      {"a known language in small letters", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=engb", kLink, false},
      {"a blank before a language", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=%20DE", kLink, false},
      {"a tab after a language", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=DE%09", kLink, false},
      {"a blank after a language", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=ENGB%20", kLink, false},
      {"a second language the catalog lacks", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=DE&xL=EN", kLink,
       false},
      {"a blank language: the session's", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=%20", kLink, true},
      {"a country", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xL=ENGB&xC=GB", kLink, true},
      {"a country in small letters", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xC=gb", kLink, false},
      {"a country with a blank", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xC=GB%20", kLink, false},
      {"a country with markup", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xC=%22%3E%3Cx%3E", kLink, false},
      {"a data sheet written as PDF", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebDataSheetV1&PartNo=1&writePDF=true", kLink,
       false},
      {"the CAD page's order log", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebCadenasV2&PartNo=1&CADVim=CADOrderData", kLink,
       false},
      {"a control branch of the front end", "GET", "/xQEL/xQEL.asp",
       "xR=QEL3WebMainV1&WM_xQELApplicationParameterChanged=1", kLink, false},
      {"the main page's portal mode", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebMainV1&rmq=true", kLink, false},
      {"the receiver's name in capitals", "GET", "/xQEL/xQEL.asp", "XR=QEL3WebMainV1&CountrySelection=x", kLink,
       false},
      {"the long name in capitals", "GET", "/xQEL/xQEL.asp", "XQEL_RECEIVER=QEL3WebMainV1", kLink, false},
      {"a picture", "GET", "/xQEL/pictures/3710103.png", "", kLink, true},
      {"a log-in by address", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebDetailViewV1&xU=Anna&xP=anna", kLink, false},
      {"a session by address", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebMainV1&xS=S1", kLink, false},
      {"packed parameters", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebMainV1&xt=xU%3DAnna", kLink, false},
      {"an answer written to a file", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebTreeV1&xQEL_ResponseAsFile=x.htm", kLink,
       false},
      {"the stop command on a file", "GET", "/xQEL/pixel.gif", "ServerCmd=StopServer", kLink, false},
      {"the log-in service", "GET", "/xQEL/xQEL.asp",
       "xR=QEL3DatLoginV1&PageType=Login&loginusername=Anna&loginpassword=anna", kLink, false},
      {"an add to the basket", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebAddToBasket&PartNo=3710103", kLink, false},
      {"the settings page", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebProfileSettingsV1&Stored=true", kLink, false},
      {"the start page with a choice", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebStartPageV1&CountrySelection=x", kLink,
       false},
      {"no receiver but parameters", "GET", "/xQEL/xQEL.asp", "PartNo=1", kLink, false},
      {"two receivers", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebDetailViewV1&xQEL_Receiver=QEL3WebShopV1", kLink, false},
      {"a frame", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebDetailViewV1",
       {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"}, false},
      {"a script's fetch", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebDetailViewV1",
       {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: cors", "Origin: http://evil.example"}, false},
      {"a GET with another site's Origin", "GET", "/xQEL/xQEL.asp", "xR=QEL3WebDetailViewV1",
       {"Origin: http://evil.example"}, false},
      {"a program", "GET", "/cadcgi/assistantredirector.exe", "", kLink, false},
      {"a form post to a page", "POST", "/xQEL/xQEL.asp", "xR=QEL3WebDetailViewV1", kFormPost, false},
  };
  for (const Case& c : cases) {
    THTTPRequestInfo r = GuardRequest(c.method, c.document, c.query, c.headers,
                                 c.method == "POST" ? std::string("PartNo=1") : std::string());
    const GuardVerdict v = JudgeGuard(r);
    EXPECT_EQ(v.passed, c.passes) << c.what;
    if (c.passes) {
      EXPECT_NE(v.how, "") << c.what;
    }
    EXPECT_EQ(r.Return.SessionID, "") << c.what;
    EXPECT_FALSE(r.CrossSiteWithoutSession) << c.what;
  }
  // The own pages and clients without the headers pass as they always did.
  for (const auto& headers : {std::vector<std::string>{}, std::vector<std::string>{"Origin: http://127.0.0.1:27019"}}) {
    THTTPRequestInfo own = GuardRequest("POST", "/xQEL/xQEL.asp", "", headers, "xR=QEL3WebAddToBasket&PartNo=1");
    const GuardVerdict v = JudgeGuard(own);
    EXPECT_TRUE(v.passed);
    EXPECT_EQ(v.how, "");
  }
}

// A link's display parameters are read in their domains: a value outside is
// dropped before anything runs, the rest of the link stands.
TEST(CrossSiteGuard, ALinksDisplayParametersOutsideTheirDomainsAreDropped) {
  struct Case {
    const char* what;
    std::string query;
    std::vector<std::string> kept;
  } cases[] = {
      {"a planted request in the sort", "xR=QEL3WebListViewV1&CurrentNode=18&SortBy=PartNo%26xQEL_Receiver%3DQEL3WebAddToBasket",
       {"xR=QEL3WebListViewV1", "CurrentNode=18"}},
      {"the sort and its way in their domains", "xR=QEL3WebListViewV1&CurrentNode=N_010100&SortBy=PartNo;Type&SortDirection=down",
       {"xR=QEL3WebListViewV1", "CurrentNode=N_010100", "SortBy=PartNo;Type", "SortDirection=down"}},
      {"a way of another spelling", "xR=QEL3WebListViewV1&SortDirection=DOWN", {"xR=QEL3WebListViewV1", "SortDirection=DOWN"}},
      {"a way with markup and a view of letters", "xR=QEL3WebListViewV1&SortDirection=up%22%3E&ViewSelection=1x",
       {"xR=QEL3WebListViewV1"}},
      {"markup in an ID code", "xR=QEL3WebDetailViewV1&PartNo=3710103&IDCODE1=%27%22%3E%3Cx%3E&IDCODE2=K7",
       {"xR=QEL3WebDetailViewV1", "PartNo=3710103", "IDCODE2=K7"}},
      {"ID codes of configured parts", "xR=QEL3WebCadenasV2&PartNo=1530101&IDCODE1=ABC/1-25-P&IDCODE2=RZ-8-%20%20%20%20",
       {"xR=QEL3WebCadenasV2", "PartNo=1530101", "IDCODE1=ABC/1-25-P", "IDCODE2=RZ-8-    "}},
      {"a part number of another form", "xR=QEL3WebPhotoViewV1&PartNo=0153", {"xR=QEL3WebPhotoViewV1"}},
      {"a planted request in a node", "xR=QEL3WebMainV1&CurrentNode=18%26xR%3DQEL3WebAddToBasket&EXTID=E-1.2",
       {"xR=QEL3WebMainV1", "EXTID=E-1.2"}},
      {"the portal's box id", "xR=QEL3WebPortLoginV1&Id=%22%3E&ShowRegisterButton=1",
       {"xR=QEL3WebPortLoginV1", "ShowRegisterButton=1"}},
      {"a search text is any text", "xR=QEL3WebSearchV1&QueryString=a%26xR%3Db%22%3E",
       {"xR=QEL3WebSearchV1", "QueryString=a&xR=b\">"}},
  };
  for (const Case& c : cases) {
    THTTPRequestInfo r = GuardRequest("GET", "/xQEL/xQEL.asp", c.query, kLink);
    EXPECT_TRUE(JudgeGuard(r).passed) << c.what;
    EXPECT_EQ(r.Params, c.kept) << c.what;
    // The text the page's runner reads says the same.
    THTTPRequestInfo again;
    again.UnparsedParams = r.UnparsedParams;
    again.DecodeParams();
    EXPECT_EQ(again.Params, c.kept) << c.what;
  }
}

TEST(CrossSiteGuard, AReturnsTokenLetsItsOnePostInAndNamesTheSession) {
  const std::string hook = "xR=QEL3WebFaceV1&ComingFromFace=1&FaceHook=&ReturnToken=";
  const std::string token = xqel::IssueReturnToken("QEL3WebFaceV1", "S-anna", "3710103", 3600s);
  // Refused without spending the token: a request for another receiver, one
  // that also names another, one that takes a session, one whose body the
  // guard cannot read, a program's document, a post to the basket.
  struct Refused {
    const char* what;
    std::string document, query, body, contentType;
  } refused[] = {
      {"no token", "/xqel/xQEL.asp", "xR=QEL3WebFaceV1&ComingFromFace=1", "xmlParam=x",
       "application/x-www-form-urlencoded"},
      {"another receiver", "/xqel/xQEL.asp", "xR=QEL3WebAddToBasket&ReturnToken=" + token, "PartNo=1",
       "application/x-www-form-urlencoded"},
      {"a second receiver in the form", "/xqel/xQEL.asp", hook + token, "xQEL_Receiver=QEL3WebAddToBasket",
       "application/x-www-form-urlencoded"},
      {"a session id beside it", "/xqel/xQEL.asp", hook + token + "&xS=other", "xmlParam=x",
       "application/x-www-form-urlencoded"},
      {"a multipart body", "/xqel/xQEL.asp", hook + token, "--b\r\n\r\nx\r\n--b--", "multipart/form-data; boundary=b"},
      {"a program", "/xqel/run.exe", hook + token, "xmlParam=x", "application/x-www-form-urlencoded"},
      {"a wrong token", "/xqel/xQEL.asp", hook + "x" + token, "xmlParam=x", "application/x-www-form-urlencoded"},
  };
  for (const Refused& c : refused) {
    THTTPRequestInfo r = GuardRequest("POST", c.document, c.query, kFormPost, c.body, c.contentType);
    EXPECT_FALSE(JudgeGuard(r).passed) << c.what;
    EXPECT_EQ(r.Return.SessionID, "") << c.what;
  }

  THTTPRequestInfo back = GuardRequest("POST", "/xqel/xQEL.asp", hook + token, kFormPost, "xmlParam=%3CFace%2F%3E");
  const GuardVerdict v = JudgeGuard(back);
  EXPECT_TRUE(v.passed);
  EXPECT_EQ(v.how, "the return's one-time token");
  EXPECT_EQ(back.Return.SessionID, "S-anna");
  EXPECT_EQ(back.Return.BoundTo, "3710103");
  // The session comes from the token: the answer sets no session cookie.
  EXPECT_TRUE(back.CrossSiteWithoutSession);

  THTTPRequestInfo again = GuardRequest("POST", "/xqel/xQEL.asp", hook + token, kFormPost, "xmlParam=%3CFace%2F%3E");
  EXPECT_FALSE(JudgeGuard(again).passed) << "a token is good for one post";
  EXPECT_EQ(again.Return.SessionID, "");

  // The portal's return, a link from its sibling or another site.
  for (const auto& headers : {kLink, kSameSiteLink}) {
    const std::string portal = xqel::IssueReturnToken("QEL3WebPortLoginV1", "S-max", "", 3600s);
    THTTPRequestInfo r = GuardRequest("GET", "/xQEL/xQEL.asp",
                                 "xR=QEL3WebPortLoginV1&ReturnToken=" + portal + "&ReturningFromLogin=X&Id=", headers);
    EXPECT_TRUE(JudgeGuard(r).passed);
    EXPECT_EQ(r.Return.SessionID, "S-max");
  }
}

// The order data runs without a session; the saved values run in the
// user's session, and only where the browser names it.
TEST(CrossSiteGuard, TheCadLibrarysReturnsPassFromTheirConfiguredOrigin) {
  enum Session { Own, Users, Refused };
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> headers;
    Session passes;
    std::string cookie = {};
  } cases[] = {
      {"order data", "xR=QEL3DatCADV2&PartNo=1530101&CADVim=CADOrderData", kCadPost, Own},
      {"order data with the user's cookie", "xR=QEL3DatCADV2&PartNo=1530101&CADVim=CADOrderData", kCadPost, Own,
       "xQELSessionID=S-anna"},
      {"saved values with the user's cookie", "xR=QEL3DatCADV2&PartNo=1530101&SaveValues=1&PreferredFormatId=2",
       kCadPost, Users, "xQELSessionID=S-anna"},
      {"saved values, a blank mode", "xR=QEL3DatCADV2&SaveValues=1&PreferredFormatId=2&CADVim=", kCadPost, Users,
       "xQELSessionID=S-anna"},
      {"saved values without a session", "xR=QEL3DatCADV2&PartNo=1530101&SaveValues=1&PreferredFormatId=2", kCadPost,
       Refused},
      {"saved values with an empty session cookie", "xR=QEL3DatCADV2&SaveValues=1&PreferredFormatId=2", kCadPost,
       Refused, "xQELSessionID="},
      {"saved values and another mode", "xR=QEL3DatCADV2&SaveValues=1&CADVim=CADPrecalcOnly", kCadPost, Refused,
       "xQELSessionID=S-anna"},
      {"order data, the origin in the Referer", "xR=QEL3DatCADV2&CADVim=CADOrderData",
       {"Sec-Fetch-Site: cross-site", "Referer: https://cad.example.com/cadserver/page?x=1"}, Own},
      {"an export", "xR=QEL3DatCADV2&CADVim=CADOrderData&ExportCAD=1", kCadPost, Refused},
      {"another mode", "xR=QEL3DatCADV2&CADVim=CADPrecalcOnly", kCadPost, Refused},
      {"no mode", "xR=QEL3DatCADV2&PartNo=1530101", kCadPost, Refused, "xQELSessionID=S-anna"},
      {"another receiver", "xR=QEL3WebAddToBasket&CADVim=CADOrderData", kCadPost, Refused},
      {"a log-in beside it", "xR=QEL3DatCADV2&CADVim=CADOrderData&xU=Anna&xP=anna", kCadPost, Refused},
      {"a language the catalogue lacks", "xR=QEL3DatCADV2&SaveValues=1&xL=EN", kCadPost, Refused,
       "xQELSessionID=S-anna"},
      {"another origin", "xR=QEL3DatCADV2&CADVim=CADOrderData",
       {"Sec-Fetch-Site: cross-site", "Origin: https://cad.example.com.evil.example"}, Refused},
      {"another origin, saved values", "xR=QEL3DatCADV2&SaveValues=1",
       {"Sec-Fetch-Site: cross-site", "Origin: https://cad.example.com.evil.example"}, Refused,
       "xQELSessionID=S-anna"},
      {"no origin", "xR=QEL3DatCADV2&CADVim=CADOrderData", {"Sec-Fetch-Site: cross-site"}, Refused},
  };
  for (const Case& c : cases) {
    THTTPRequestInfo r = GuardRequest("POST", "/xQEL/xQEL.asp", "", c.headers, c.body);
    if (!c.cookie.empty()) {
      r.Cookies.push_back(c.cookie);
      r.RawHeaders.push_back("Cookie: " + c.cookie);
    }
    EXPECT_EQ(JudgeGuard(r).passed, c.passes != Refused) << c.what;
    EXPECT_EQ(r.CrossSiteWithoutSession, c.passes == Own) << c.what;
    // The user's session reaches the saved values; the order data brings none.
    EXPECT_EQ(!r.Cookies.empty(), c.passes == Users || (c.passes == Refused && !c.cookie.empty())) << c.what;
  }
}

}  // namespace
