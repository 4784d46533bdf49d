// The sizing pages over real HTTP carry their case in their address: every
// form of the road is sent with the method get, a page asked for again (a
// reload, Back or Forward, a second tab) shows its own case as it was, and no
// sizing page writes anything into the session.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "catalog/browse/Register.h"
#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

// The result page's form of a 20 mm double-acting cylinder and its parts.
Units Result(const std::string& mass) {
  return With(DoubleCylinderCase(), {{"xR", "DVWebSimulation"},
                                     {"SenderServiceName", "DVWebSimulation"},
                                     {"Reselection", "TRUE"},
                                     {"NeedSimulation", "TRUE"},
                                     {"MassLoad_In", mass}});
}

// The moved mass and the positioning time a result page shows, empty without a result.
std::string ShownResult(const HttpReply& r) {
  static const Regex mass(R"re(name="MassLoad_In" value="([^"]*)")re");
  static const Regex time(R"re(id="result-TotalPosTime">([^<]*)<)re");
  RegexGroups m, t;
  if (!RegexSearch(r.body, m, mass) || !RegexSearch(r.body, t, time)) return {};
  return m[1] + " kg, " + t[1];
}

// The pages of the road, each asked for as the page before sends its form.
std::vector<Units> Road() {
  const Units selection = With(Result("2"), {{"SenderServiceName", "DVWebMainControl"}, {"NeedSimulation", ""}});
  return {
      {{"xR", "DVWebCategory"}, {"DVTreeNodeID", "N_010300"}},
      {{"xR", "DVWebSysParameter"}, {"WebCylinderType", "Double"}, {"DVTreeNodeID", "N_010000"}, {"Stroke_In", "0.1"}},
      {{"xR", "DVWebCylSelection"}, {"SenderServiceName", "DVWebSysParameter"}, {"WebCylinderType", "Double"},
       {"DVTreeNodeID", "N_010000"}, {"xQELSpinEdit_StrokeValue", "0.1"}, {"xQELSpinEdit_MassValue", "2"},
       {"xQELSpinEdit_TimeValue", "1"}, {"RadioGroupDirection", "1"}},
      {{"xR", "DVWebCylConfig"}, {"iCylPartNo", "1570901"}, {"CylinderType", "Double"}, {"Stroke_In", "0.3"}},
      With(DoubleCylinderCase(), {{"xR", "DVWebMainControl"}, {"SenderServiceName", "DVWebCylSelection"}}),
      Result("2"),
      With(Result("2"), {{"xR", "DVWebDiagram"}}),
      With(Result("2"), {{"xR", "DVWebPartsList"}, {"SenderServiceName", "DVWebPartsList"}}),
      With(selection, {{"xR", "DVWebValveSelection"}}),
      With(selection, {{"xR", "DVWebFCValve"}}),
      With(selection, {{"xR", "DVWebAbsorber"}}),
      With(selection, {{"xR", "DVWebTube"}, {"WhichTube", "VALVEV"}}),
      With(selection, {{"xR", "DVWebFitting"}, {"WhichTube", "VALVEV"}, {"TubePartNo", "3820102"}}),
  };
}

std::string PageOf(const Units& units) {
  for (const auto& [name, value] : units)
    if (name == "xR") return value;
  return {};
}

// Session variables the kernel was asked to write while the road ran: the
// units of the kernel's requests.
std::mutex g_writesLock;
std::vector<std::string> g_sessionWrites;
TxQELServiceEntry g_realKernel = nullptr;

void RecordingKernel(const std::string& request, std::string& answer) {
  // Handed on as a text of its own, so that every call reaches this entry as text.
  const std::string text = request;
  if (text.find("GlobalServiceRequest Value=\"SetSessionVar") != std::string::npos) {
    std::lock_guard lock(g_writesLock);
    g_sessionWrites.push_back(text.substr(text.find("<xQEL:ApplicationParameter")));
  }
  std::string reply;
  g_realKernel(text, reply);
  answer = std::move(reply);
}

class SizingAddress : public SizingHttp {
 protected:
  void SetUp() override {
    SizingHttp::SetUp();
    RegisterCatalogBrowseServices();  // the parts list's part data
  }
};

TEST_F(SizingAddress, APageAskedForAgainShowsItsOwnCaseAndNoPageWritesTheSession) {
  const std::string session = SessionCookie(Get({{"xR", "DVWebCategory"}}));
  ASSERT_FALSE(session.empty());
  g_realKernel = FindServiceEntry("QEL3KernelV1");
  ASSERT_TRUE(g_realKernel);
  g_sessionWrites.clear();
  RegisterServiceEntry("QEL3KernelV1", &RecordingKernel);

  // Two tabs of one session, each reloaded: each shows its own case and result.
  const std::string two = ShownResult(Get(Result("2"), session));
  const std::string three = ShownResult(Get(Result("3"), session));
  EXPECT_NE(two.find("2 kg, "), std::string::npos) << two;
  EXPECT_NE(three.find("3 kg, "), std::string::npos) << three;
  EXPECT_EQ(ShownResult(Get(Result("2"), session)), two);
  EXPECT_EQ(ShownResult(Get(Result("3"), session)), three);
  for (const Units& page : Road()) {
    SCOPED_TRACE(PageOf(page));
    EXPECT_EQ(Get(page, session).status, 200);
  }
  // A post of the form (an older page's) is answered with its page at once.
  const HttpReply posted = HttpRequest(listener_->Port(), "POST", "/xQEL/xQEL.asp",
                                       {"Cookie: " + session, "Content-Type: application/x-www-form-urlencoded"},
                                       Query(Result("3")));
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(ShownResult(posted), three);
  RegisterServiceEntry("QEL3KernelV1", g_realKernel);
  // What the session holds besides (the parts list's basket token, the
  // user's data) is no case.
  for (const std::string& write : g_sessionWrites)
    for (const char* unit : {"MassLoad_In", "CylPartNo", "DVWeb"}) EXPECT_EQ(write.find(unit), std::string::npos) << write;
}

TEST_F(SizingAddress, EveryFormOfTheRoadIsSentWithGetAndCarriesNoUserNameOrPassword) {
  static const Regex method(R"re(method="([^"]*)")re");
  static const Regex login(R"re(name="x[UP]")re", Regex::kIgnoreCase);
  for (const Units& page : Road()) {
    SCOPED_TRACE(PageOf(page));
    // Asked for with a user name and password in the address, as a start link
    // may be: the page follows at the address without them, in the session
    // its cookie carries.
    const HttpReply redirect = Get(With(page, {{"xU", "Anna"}, {"xP", "anna"}}));
    ASSERT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.Header("Location"), "./xQEL.asp?" + Query(page));
    const HttpReply r = Get(page, SessionCookie(redirect));
    ASSERT_EQ(r.status, 200);
    int forms = 0;
    for (std::size_t at = r.body.find("<form "); at != std::string::npos; at = r.body.find("<form ", at + 1)) {
      const std::string tag = r.body.substr(at, r.body.find('>', at) - at);
      const std::string inside = r.body.substr(at, r.body.find("</form>", at) - at);
      // Putting a part into the basket changes data: that form alone is posted.
      if (tag.find("add-to-basket") != std::string::npos || tag.find("logout-form") != std::string::npos) continue;
      RegexGroups m;
      ASSERT_TRUE(RegexSearch(tag, m, method)) << tag;
      EXPECT_EQ(m[1], "get") << tag;
      EXPECT_FALSE(RegexSearch(inside, login)) << tag;
      if (tag.find("search-box") == std::string::npos) ++forms;
    }
    // The diagram is the one page with nothing to send.
    EXPECT_EQ(forms == 0, PageOf(page) == "DVWebDiagram") << forms;
  }
}

}  // namespace
}  // namespace xqel::test
