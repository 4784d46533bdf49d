// A browser's post of a sizing form over real HTTP: answered by a redirect
// to a GET of the page whose address names the posted case, kept in the
// session under a key of its own, so that reloading, Back and Forward repeat
// a GET that shows the case as it was entered.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "framework/Text.h"
#include "tests/server/HttpTestClient.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/sizing/SizingHttpFixture.h"

namespace xqel::test {
namespace {

// The result page's form of a 20 mm double-acting cylinder and its parts.
Units Result(const std::string& mass) {
  return {{"xR", "DVWebSimulation"},     {"WebCylinderType", "Double"}, {"SenderServiceName", "DVWebSimulation"},
          {"Reselection", "TRUE"},       {"NeedSimulation", "TRUE"},    {"Stroke_In", "0.1"},
          {"MassLoad_In", mass},         {"Pressure_In", "600000"},     {"Time_In", "1"},
          {"TubeLength1", "1"},          {"TubeLength2", "1"},          {"Direction", "1"},
          {"CylPartNo", "1530105"},      {"ValvePartNo", "2610102"},    {"SilencerPartNo", "2640102"},
          {"Tube1PartNo", "3820102"},    {"Tube2PartNo", "3820102"},    {"Tube2FittingL", "3710111"},
          {"Tube2FittingR", "3710111"},  {"WithFCValve", "0"}};
}

// The moved mass of the case a result page shows, empty without a result.
std::string ShownMass(const HttpReply& r) {
  static const std::regex mass(R"re(name="MassLoad_In" value="([^"]*)")re");
  std::smatch m;
  if (r.body.find("id=\"result-TotalPosTime\"") == std::string::npos || !std::regex_search(r.body, m, mass)) return {};
  return m[1];
}

class KeptCases : public SizingHttp {
 protected:
  // One request of this browser, in its session.
  HttpReply Send(const std::string& method, const std::string& target, const std::string& body = {}) {
    std::vector<std::string> headers;
    if (!cookie_.empty()) headers.push_back("Cookie: " + cookie_);
    if (method == "POST") headers.push_back("Content-Type: application/x-www-form-urlencoded");
    HttpReply r = HttpRequest(listener_->Port(), method, target, headers, body);
    for (const auto& [n, v] : r.headers)
      if (IEquals(n, "Set-Cookie") && v.rfind("xQELSessionID=", 0) == 0) cookie_ = v.substr(0, v.find(';'));
    return r;
  }
  // The post itself, its redirect not followed.
  HttpReply Post(const Units& units) { return Send("POST", "/xQEL/xQEL.asp", Query(units)); }
  // The address the post was redirected to, checked for its form.
  std::string Kept(const Units& units) {
    const HttpReply r = Post(units);
    EXPECT_EQ(r.status, 302);
    const std::string to = r.Header("Location");
    EXPECT_TRUE(std::regex_match(to, std::regex(R"(xQEL\.asp\?xR=DVWebSimulation&SizingCase=[A-Za-z0-9]{16})"))) << to;
    return to;
  }
  HttpReply Open(const std::string& address) { return Send("GET", "/xQEL/" + address); }

  std::string cookie_;
};

TEST_F(KeptCases, EachPostIsKeptUnderItsOwnKeyInItsOwnSession) {
  const std::string two = Kept(Result("2"));
  const std::string three = Kept(Result("3"));
  ASSERT_NE(two, three);
  // Two tabs of one session: each address shows its own case, as often as asked.
  EXPECT_EQ(ShownMass(Open(two)), "2");
  EXPECT_EQ(ShownMass(Open(three)), "3");
  EXPECT_EQ(ShownMass(Open(two)), "2");
  // A unit of the address goes before the kept one.
  EXPECT_EQ(ShownMass(Open(two + "&MassLoad_In=4")), "4");

  // No case for another page, another session, or a key of another form.
  const std::string key = two.substr(two.find("SizingCase="));
  EXPECT_NE(Open("xQEL.asp?xR=DVWebDiagram&" + key).body.find("No drive has been chosen yet"), std::string::npos);
  for (const std::string& address : {std::string("xQEL.asp?xR=DVWebSimulation&SizingCase=..%2F..%2FRepostToken"),
                                     std::string("xQEL.asp?xR=DVWebSimulation&SizingCase=AAAAAAAAAAAAAAAA")}) {
    const HttpReply r = Open(address);
    EXPECT_EQ(r.status, 200) << address;
    EXPECT_EQ(ShownMass(r), "") << address;
  }
  // The language switch of the page leads back to the same case.
  const HttpReply german = Open(two + "&xL=DE");
  EXPECT_EQ(ShownMass(german), "2");
  EXPECT_NE(german.body.find("href=\"xQEL.asp?xR=DVWebSimulation&amp;" + key + "&amp;xL=ENGB\""), std::string::npos);

  cookie_.clear();
  EXPECT_EQ(ShownMass(Open(two)), "");
}

TEST_F(KeptCases, ASessionKeepsItsLatestCasesOnly) {
  const std::string first = Kept(Result("1"));
  std::string last;
  for (int i = 2; i <= 41; ++i) last = Kept(Result(std::to_string(i)));
  EXPECT_EQ(ShownMass(Open(first)), "");
  EXPECT_EQ(ShownMass(Open(last)), "41");
}

TEST_F(KeptCases, APostTooLargeToKeepIsAnsweredAsItCame) {
  const HttpReply r = Post(With(Result("2"), {{"Remark", std::string(70 * 1024, 'x')}}));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(ShownMass(r), "2");
}

}  // namespace
}  // namespace xqel::test
