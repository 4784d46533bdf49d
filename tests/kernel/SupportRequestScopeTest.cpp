// Request-scope helpers: the once-per-request steps, service states, repost
// tokens and pieces of an answer.
#include "framework/Globals.h"
#include "framework/ServerObject.h"
#include "framework/Session.h"
#include "support/ProfileUserHelpers.h"
#include "support/RequestScope.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {
namespace {

// Checks helpers whose effect reaches beyond one call: saved service states, repost tokens,
// positions in the answer text and the steps the kernel runs once per request. States and tokens
// live in session variables, so the tests write or read those variables directly to see what was
// kept. The once-per-request steps are remembered on the server object, which is why a test reuses
// one object for the same request and makes a new one for the next. A fake shop page shows whether
// a restored state really ran its service.
std::vector<std::pair<std::string, std::string>> g_shopUnits;
// Stands in for a page service. It notes the units it was called with and answers with a unit and
// a transformer of its own, by which a test recognises its output in the restoring page's answer.
void FakeShopPage(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  g_shopUnits = c.XML_Read_ApplicationUnits();
  c.XML_Write_DocumentStart();
  c.XML_Write_ApplicationUnitWStr("Page", "shop");
  c.Set_xQELHTMLTransformer("QEL3WebShopV1/shop.xsl");
  answer = c.XML_Write_AsWideString();
}

// The caller carries a page's name because restoring compares the saved service with the page that
// restores it.
class RequestScopeTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    session = Login("Anna", "anna");
    page.SetSession(session, "11;0");
  }
  // Asks without a default, so a variable that was not set and one that is empty both come back as
  // an empty text.
  std::string Var(const std::string& name) {
    std::vector<std::string> v;
    QEL3ProfileUtils::GetSessionVarValuesList(&page, {name}, {}, v);
    return v.empty() ? std::string() : v[0];
  }
  std::string session;
  CallerService page{"QEL3WebStartPageV1"};
};

TEST_F(RequestScopeTest, ServiceStateRunsTheSavedCallerAgain) {
  g_shopUnits.clear();
  RegisterServiceEntry("QEL3WebShopV1", &FakeShopPage);
  TxQELApplicationConnection request;
  // The item holds the list separator and markup characters. Session variables are passed in lists
  // and the state is kept as markup, so either could cut the value short or distort it on the way.
  request.LoadRequest(RequestDocument({{"ServiceCaller", "QEL3WebShopV1"}, {"Item", "x@;@;y <&>"}}));
  request.Set_xQELProfileIDs("11;4;0");
  // The quote would end the attribute early in the saved text and add a second one; it has to be
  // stored escaped and come back unchanged.
  request.Set_xQELLanguage("DEDE\" evil=\"1");
  request.Set_xQELCountry("DE");
  std::string state;
  QEL3Utils::SaveServiceState(&page, request, state);
  // The state is the name of a session variable: the 12 characters of "ServiceState" and a
  // generated part of 33. The prefix matters, since restoring refuses other names.
  ASSERT_EQ(state.size(), 12u + 33u);
  EXPECT_EQ(state.rfind("ServiceState", 0), 0u);
  EXPECT_NE(Var(state).find("<xQELLanguage Value=\"DEDE&quot; evil=&quot;1\" />\r\n"), std::string::npos);

  auto& answer = page.GetApplicationConnection();
  answer.XML_Write_DocumentStart();
  EXPECT_TRUE(QEL3Utils::RestoreServiceState(&page, answer, state, false));
  // Chain, language and transformer reach the answer of the restoring page, so the rest of its
  // work goes on as the saved request would have.
  EXPECT_EQ(answer.Get_xQELProfileIDs(), "11;4;0");
  EXPECT_EQ(answer.Get_xQELLanguage(), "DEDE\" evil=\"1");
  EXPECT_EQ(answer.Get_xQELHTMLTransformer(), "QEL3WebShopV1/shop.xsl");
  EXPECT_EQ(answer.OutputApplicationNode().Child("Page").Attr("Value"), "shop");
  std::vector<std::pair<std::string, std::string>> want = {{"ServiceCaller", "QEL3WebShopV1"}, {"Item", "x@;@;y <&>"}};
  // The saved service receives the original units in their order, with the separator and markup
  // characters intact.
  EXPECT_EQ(g_shopUnits, want);
  // A state can be restored again.
  EXPECT_TRUE(QEL3Utils::RestoreServiceState(&page, answer, state, true));
}

// A state may set the request's headers and still return false, which means that no service was
// run. In the first case the state names the restoring page itself, in small letters: its chain is
// taken, but the page is not called from within itself.
TEST_F(RequestScopeTest, ServiceStateThatNamesTheRestoringPage) {
  struct Case {
    std::string value;
    bool result;
    // The chain after the call tells whether the headers were read; 11;0 is the value set before
    // it and so means they were not.
    std::string profileIds;
  } cases[] = {
      {"<xQELProfileIDs Value=\"11;5;0\" />\r\n<xQELLanguage Value=\"ZHCN\" />\r\n<xQELCountry Value=\"CN\" />\r\n"
       "<ServiceCaller Value=\"qel3webstartpagev1\"/>",
       false, "11;5;0"},
      // Without the first header line no header is taken.
      {"<xQELLanguage Value=\"ZHCN\" />\r\n<ServiceCaller Value=\"QEL3WebShopV1\"/>", true, "11;0"},
      // The kernel is never run from a saved state.
      {"<xQELProfileIDs Value=\"1\" />\r\n<ServiceCaller Value=\"QEL3KernelV1\"/><GlobalServiceRequest Value=\"DeleteUser\"/>",
       false, "1"},
      {"", false, "11;0"},
  };
  RegisterServiceEntry("QEL3WebShopV1", &FakeShopPage);
  for (const auto& c : cases) {
    // Sets the chain back, since a case before may have replaced it and the next one could then
    // not tell its own effect.
    page.SetSession(session, "11;0");
    QEL3ProfileUtils::SetSessionVarValuesList(&page, {"ServiceStateX"}, {c.value});
    auto& answer = page.GetApplicationConnection();
    answer.XML_Write_DocumentStart();
    EXPECT_EQ(QEL3Utils::RestoreServiceState(&page, answer, "ServiceStateX", false), c.result) << c.value;
    EXPECT_EQ(answer.Get_xQELProfileIDs(), c.profileIds) << c.value;
  }
  EXPECT_FALSE(QEL3Utils::RestoreServiceState(&page, page.GetApplicationConnection(), "  ", true));

  // Another session variable may hold what a user typed: it is never taken as a state.
  page.SetSession(session, "11;0");
  // The text is a well-formed state that would be accepted under a fitting name, so the refusal
  // can come only from the variable's name.
  const std::string typed = "<xQELProfileIDs Value=\"1\" />\r\n<ServiceCaller Value=\"QEL3WebShopV1\"/>";
  QEL3ProfileUtils::SetSessionVarValuesList(&page, {"LastSearchStringList"}, {typed});
  auto& answer = page.GetApplicationConnection();
  answer.XML_Write_DocumentStart();
  EXPECT_FALSE(QEL3Utils::RestoreServiceState(&page, answer, "LastSearchStringList", true));
  EXPECT_EQ(answer.Get_xQELProfileIDs(), "11;0");
}

TEST_F(RequestScopeTest, RepostTokens) {
  // Token 0 is accepted although it was not handed out, so a request without a token goes through.
  EXPECT_TRUE(QEL3Utils::ConsumeRepostToken(&page, 0));
  EXPECT_EQ(QEL3Utils::NewRepostToken(&page), 1);
  EXPECT_EQ(QEL3Utils::NewRepostToken(&page), 2);
  // The list begins and ends with a separator, so each number stands between two of them and 1
  // cannot be mistaken for part of 11.
  EXPECT_EQ(Var("RepostToken_UsedList"), ";1;2;");
  EXPECT_TRUE(QEL3Utils::ConsumeRepostToken(&page, 2));
  // Consuming a token takes it off the list, so the same form sent twice is accepted once. Token 7
  // is refused because it was not handed out.
  EXPECT_FALSE(QEL3Utils::ConsumeRepostToken(&page, 2));
  EXPECT_FALSE(QEL3Utils::ConsumeRepostToken(&page, 7));
  EXPECT_EQ(Var("RepostToken_UsedList"), ";1;");
}

TEST_F(RequestScopeTest, LongUsedListIsCut) {
  std::string list = ";";
  // 150 numbers of three digits with their separators make 600 characters, and the leading
  // separator is one more.
  for (int i = 100; i < 250; ++i) list += std::to_string(i) + ";";  // 601 characters
  QEL3ProfileUtils::SetSessionVarValuesList(&page, {"RepostToken_UsedList"}, {list});
  // Taking out 100 removes four characters and leaves 597, still above the limit of 500, so the
  // list has to be shortened as well.
  ASSERT_TRUE(QEL3Utils::ConsumeRepostToken(&page, 100));
  std::string cut = Var("RepostToken_UsedList");
  EXPECT_LE(cut.size(), 500u);
  EXPECT_EQ(cut.front(), ';');
  EXPECT_EQ(cut.back(), ';');
  // The cut falls between numbers: the first one left is whole and can still be consumed. The
  // oldest tokens go first, which is why 101 is no longer accepted.
  int first = std::stoi(cut.substr(1, cut.find(';', 1) - 1));
  EXPECT_TRUE(QEL3Utils::ConsumeRepostToken(&page, first));
  EXPECT_FALSE(QEL3Utils::ConsumeRepostToken(&page, 101));  // cut off
}

TEST_F(RequestScopeTest, TextSinceAPositionIsWrittenAgain) {
  TxQELApplicationConnection c;
  EXPECT_EQ(QEL3Utils::GetOutputPosition(nullptr), 0);
  c.XML_Write_ApplicationUnitWStr("Before", "1");
  // Taken after the first unit, so that unit must be missing from the text fetched below.
  std::int64_t start = QEL3Utils::GetOutputPosition(&c);
  c.XML_Write_ApplicationUnitWStr("A", "a<b");
  c.XML_Write_ApplicationTagStart("T");
  c.XML_Write_ApplicationAttribute("x", "y");
  c.XML_Write_ApplicationTagStop();
  std::string text;
  QEL3Utils::GetOutputTextSince(&c, text, start);
  TxQELApplicationConnection again;
  // The text is a fragment that another document takes in as it stands; reading the units back
  // shows that the escaped "a<b" was not escaped twice.
  ASSERT_TRUE(again.XML_Write_Raw(text));
  auto units = again.OutputApplicationNode().Children();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].Attr("Value"), "a<b");
  EXPECT_EQ(units[1].Attr("x"), "y");
}

TEST_F(RequestScopeTest, PositionsCountBytesOfTheAnswerText) {
  TxQELApplicationConnection c;
  // Nothing written yet: the parameter element starts, and its line break counts.
  const std::int64_t first = QEL3Utils::GetOutputPosition(&c);
  // Each character counts two bytes, as in UTF-16. The start tag has 27 characters, which gives
  // 54, and the line break adds 2, so the first position is 56.
  EXPECT_EQ(first, 2 * static_cast<std::int64_t>(std::string("<xQEL:ApplicationParameter>").size()) + 2);
  // Asking again does not move the position, though the first question made the parameter element
  // start.
  EXPECT_EQ(QEL3Utils::GetOutputPosition(&c), first);
  c.XML_Write_ApplicationUnitWStr("A", "\xc3\xa4\xe2\x82\xac");  // two UTF-16 characters
  const std::int64_t afterA = QEL3Utils::GetOutputPosition(&c);
  // The element has 15 characters and so counts 30 bytes. Its UTF-8 form has 18 bytes, so counting
  // the bytes of the stored string would give a wrong position.
  EXPECT_EQ(afterA - first, 2 * static_cast<std::int64_t>(std::u16string(u"<A Value=\"\u00e4\u20ac\"/>").size()));
  std::string text;
  QEL3Utils::GetOutputTextSince(&c, text, first);
  EXPECT_EQ(text, "<A Value=\"\xc3\xa4\xe2\x82\xac\"/>");

  // A position taken while a tag is open: the text since is what followed,
  // also across the tag's end.
  c.XML_Write_ApplicationTagStart("T");
  c.XML_Write_ApplicationUnitWStr("In1", "1");
  const std::int64_t inside = QEL3Utils::GetOutputPosition(&c);
  c.XML_Write_ApplicationUnitWStr("In2", "2");
  QEL3Utils::GetOutputTextSince(&c, text, inside);
  EXPECT_EQ(text, "<In2 Value=\"2\"/>");
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationUnitWStr("After", "3");
  QEL3Utils::GetOutputTextSince(&c, text, inside);
  // The text is cut at the position without regard to nesting: it contains the end of T but not
  // its start, so this piece alone could not be written into another document.
  EXPECT_EQ(text, "<In2 Value=\"2\"/></T><After Value=\"3\"/>");
  // Taken before the tag, the whole tag comes back and writes again.
  QEL3Utils::GetOutputTextSince(&c, text, afterA);
  EXPECT_EQ(text, "<T><In1 Value=\"1\"/><In2 Value=\"2\"/></T><After Value=\"3\"/>");
}

// With its output redirected, the part answers from the frame: both the position and the text come
// from what was written to the frame, though the part itself wrote nothing.
TEST_F(RequestScopeTest, PositionsFollowARedirectedAnswer) {
  TxQELApplicationConnection frame, part;
  part.Set_xQELOutputApplicationConnection(&frame);
  frame.XML_Write_ApplicationUnitWStr("Head", "h");
  const std::int64_t start = QEL3Utils::GetOutputPosition(&part);
  frame.XML_Write_ApplicationUnitWStr("Body", "b");
  std::string text;
  QEL3Utils::GetOutputTextSince(&part, text, start);
  EXPECT_EQ(text, "<Body Value=\"b\"/>");
}

// Called from a page, both steps throw instead of quietly doing nothing, so a wrong caller is
// noticed at once.
TEST_F(RequestScopeTest, OnlyTheKernelRunsTheOncePerRequestSteps) {
  EXPECT_THROW(QEL3Utils::CalledOnceWithinARequest1(&page, "x", 0), std::runtime_error);
  EXPECT_THROW(QEL3Utils::CalledOnceWithinARequest2(&page, "x"), std::runtime_error);
}

TEST_F(RequestScopeTest, CookieCanBeSwitchedOff) {
  inst.WriteFile("settings/QEL3Applications.xml",
                 "<xQELSettings><Disable_xQELSessionID_Cookie>-1</Disable_xQELSessionID_Cookie></xQELSettings>");
  // The settings are remembered once read; without clearing them the file just written might not
  // be seen.
  SettingsCacheClear();
  TxQELServerObject so;
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}}, {}, &so).Error(), 0);
  EXPECT_TRUE(so.CookieFields().empty());
}

TEST_F(RequestScopeTest, OfflineRequestTellsTheBrowser) {
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (0, 'sysInfoXXPDFFileName', 'info/en.pdf')");
  // The server object is passed in because both the cookies and the memory of what already ran in
  // this request belong to it.
  auto offline = [&](TxQELServerObject& so) {
    TxQELApplicationConnection c;
    c.Set_xQELReceiver("QEL3KernelV1");
    c.Set_xQELRuntimeModus("Offline");
    c.Set_xQELServerObject(&so);
    c.XML_Write_ApplicationUnitWStr("GlobalServiceRequest", "GetProfileIDsAndLanguage");
    c.XML_Write_ApplicationUnitWStr("SessionID", session);
    return c.XML_Execute();
  };
  std::vector<std::pair<int, std::string>> calls;
  std::vector<std::string> pdfs;
  {
    // This first request has an object to itself, so its once-per-request steps do not count as
    // done for the request further down.
    TxQELServerObject so;
    ASSERT_TRUE(offline(so));  // no browser channel: nothing to tell
    ASSERT_EQ(so.CookieFields().size(), 1u);
    // The cookie of an offline request has a fixed date far ahead, so it outlasts the browser
    // session.
    EXPECT_NE(so.CookieFields()[0].find("expires=Mon, 02 Jun 2053"), std::string::npos) << so.CookieFields()[0];
  }
  EXPECT_EQ(xQELGlobalVariablesServices_Get("CADPathToEXE", "unset"), "unset");
  // The first callback tells whether a browser can be reached, the second receives a number with a
  // text and the third the information file found in the profile.
  QEL3Utils::SetBrowserNotifications({[] { return true; },
                                      [&](int w, const std::string& t) { calls.emplace_back(w, t); },
                                      [&](const std::string& f) { pdfs.push_back(f); }});
  TxQELServerObject so;
  ASSERT_TRUE(offline(so));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 3);
  EXPECT_EQ(pdfs, std::vector<std::string>{"info/en.pdf"});
  // Once per request.
  ASSERT_TRUE(offline(so));
  // The same server object means the same request, so the second call tells the browser nothing
  // more.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(pdfs.size(), 1u);
}

}  // namespace
}  // namespace xqel::test
