// An installation set to the remote engine whose calculation service cannot
// be reached, over real HTTP: a simulation says that no engine answered and
// shows no result; once the entry page has offered sizing on this computer
// (offline, or online with the service away), every kind it offers sizes
// with the local engine in that session, and its pages are titled so.
#include <string>
#include <vector>

#include "framework/RuntimeMode.h"
#include "tests/sizing/SizingHttpFixture.h"

namespace xqel::test {
namespace local_sizing {

// Each kind's first simulation, as its cylinder page sends it.
struct KindCase {
  const char* kind;
  Units form;
};
std::vector<KindCase> Kinds() {
  const Units page = {{"xR", "DVWebSimulation"}, {"xL", "ENGB"}, {"SenderServiceName", "DVWebCylSelection"},
                      {"NeedSimulation", "TRUE"}, {"Pressure_In", "600000"}};
  return {
      {"Double", With(page, {{"WebCylinderType", "Double"}, {"CylPartNo", "1530105"}, {"Stroke_In", "0.1"},
                             {"MassLoad_In", "2"}, {"Time_In", "1"}})},
      {"Guide", With(page, {{"WebCylinderType", "Guide"}, {"CylPartNo", "1570802"}, {"Stroke_In", "0.2"},
                            {"MassLoad_In", "1"}, {"Time_In", "3"}})},
      {"Single", With(page, {{"WebCylinderType", "Single"}, {"CylPartNo", "1540101"}, {"Stroke_In", "0.01"},
                             {"MassLoad_In", "1"}, {"Time_In", "0.2"}, {"Drueckend", "True"}})},
      {"Rotary", With(page, {{"WebCylinderType", "Rotary"}, {"CylPartNo", "1560101"}, {"StartAngle", "0"},
                             {"EndAngle", "3.14159"}, {"JMassLoad_In", "0.01"}, {"MassLoad_In", "1"},
                             {"Time_In", "1"}})},
  };
}

bool HasResult(const std::string& page) { return page.find("id=\"result-TotalPosTime\"") != std::string::npos; }
bool SaysNoEngineAnswered(const std::string& page) {
  return page.find("id=\"no-engine-answer\"") != std::string::npos &&
         page.find("No answer from the server.") != std::string::npos;
}

class LocalSizingHttp : public SizingHttp {
 protected:
  void SetUp() override {
    SizingHttp::SetUp();
    if (IsSkipped()) return;
    // The remote engine everywhere; its service and its worker point nowhere.
    for (const char* service : {"DVLDMainControl", "DVLGMainControl", "DVLSMainControl", "DVLRMainControl",
                                "DVWebSimulation"})
      inst_.WriteFile(std::string("settings/") + service + ".xml",
                      "<xQELSettings><xDimvaloEngine>RemoteQuaro</xDimvaloEngine></xQELSettings>");
    inst_.WriteFile("settings/DVWebCategory.xml",
                    "<xQELSettings><xDimvaloEngine>RemoteQuaro</xDimvaloEngine><ShowRotary>Show</ShowRotary>"
                    "<ShowGuide>Show</ShowGuide><QuaroServerURL></QuaroServerURL></xQELSettings>");
  }
  void TearDown() override {
    xQELRuntimeModus_Set(kRuntimeOffline);
    SizingHttp::TearDown();
  }
};

TEST_F(LocalSizingHttp, WithoutTheRemoteEngineThePageSaysSoAndTheOfferedRoadSizesLocally) {
  for (const char* mode : {kRuntimeOffline, kRuntimeOnlineWithoutPortal}) {
    SCOPED_TRACE(mode);
    xQELRuntimeModus_Set(mode);
    const HttpReply first = Get(Kinds().front().form);
    const std::string session = SessionCookie(first);
    for (const KindCase& k : Kinds()) {
      SCOPED_TRACE(std::string(k.kind) + " before the entry page");
      const HttpReply r = Get(k.form, session);
      ASSERT_EQ(r.status, 200);
      EXPECT_TRUE(SaysNoEngineAnswered(r.body)) << r.body.substr(0, 4000);
      EXPECT_FALSE(HasResult(r.body));
      EXPECT_NE(r.body.find(" – KVOR - "), std::string::npos) << r.body.substr(0, 600);
      EXPECT_EQ(r.body.find("sizing-results"), std::string::npos);
    }

    const HttpReply entry = Get({{"xR", "DVWebCategory"}, {"xL", "ENGB"}}, session);
    ASSERT_EQ(entry.status, 200);
    EXPECT_NE(entry.body.find(std::string("id=\"sizing-") +
                              (mode == std::string(kRuntimeOffline) ? "toonline" : "saysorry") + "\""),
              std::string::npos);
    for (const KindCase& k : Kinds()) {
      SCOPED_TRACE(std::string(k.kind) + " on this computer");
      EXPECT_NE(entry.body.find(std::string("name=\"WebCylinderType\" value=\"") + k.kind + "\""), std::string::npos)
          << "not offered";
      const HttpReply r = Get(k.form, session);
      ASSERT_EQ(r.status, 200);
      EXPECT_TRUE(HasResult(r.body)) << r.body.substr(0, 4000);
      EXPECT_FALSE(SaysNoEngineAnswered(r.body));
      // The page names the engine that sized.
      EXPECT_NE(r.body.find(" – xDimvalo - "), std::string::npos) << r.body.substr(0, 600);
    }
    // Another session has not chosen so.
    const HttpReply other = Get(Kinds().front().form);
    EXPECT_TRUE(SaysNoEngineAnswered(other.body));
  }
}

}  // namespace local_sizing
}  // namespace xqel::test
