// What a page view costs beside its own work: with a session cookie, a page of
// the ASP front end reuses the open databases and the settings read before,
// and syncs nothing to disk.
#include <gtest/gtest.h>

#include "framework/Data.h"
#include "framework/Settings.h"
#include "tests/server/PageFixture.h"

namespace xqel::test {
namespace {

class RequestCostTest : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    Start();
  }
};

TEST_F(RequestCostTest, APageViewWithASessionCookieOpensNothingAndSyncsNothing) {
  HttpReply first = Get("/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&Tag=one");
  ASSERT_EQ(first.status, 200) << first.body;
  std::string cookie = SessionCookie(first);
  ASSERT_FALSE(cookie.empty());
  // One view with the cookie warms what the first view (a new session) did not need.
  ASSERT_EQ(Get("/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&Tag=two", {"Cookie: " + cookie}).status, 200);

  const DataCounters before = DataCountersGet();
  const std::uint64_t settingsBefore = SettingsFileLookups();
  for (const char* tag : {"three", "four", "five"}) {
    HttpReply r = Get(std::string("/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&Tag=") + tag, {"Cookie: " + cookie});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Shown(r.body, "Session"), cookie.substr(cookie.find('=') + 1));
    EXPECT_EQ(Shown(r.body, "In_Tag"), tag);
  }
  const DataCounters after = DataCountersGet();
  EXPECT_EQ(after.databaseOpens, before.databaseOpens);
  EXPECT_EQ(after.syncs, before.syncs);
  EXPECT_EQ(SettingsFileLookups(), settingsBefore);
}

TEST_F(RequestCostTest, ANewSettingsGenerationReadsTheFilesAndOpensTheDatabasesAgain) {
  ASSERT_EQ(Get("/xQEL/xQEL.asp?Tag=one").status, 200);
  // Another receiver in the file (the test installation announces every file it writes).
  inst.WriteFile("settings/xQELASPServer.xml",
                 "<xQELSettings><xQEL_Receiver>QEL3WebInfoV1</xQEL_Receiver></xQELSettings>");
  const DataCounters before = DataCountersGet();
  HttpReply r = Get("/xQEL/xQEL.asp?Code=500");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("xQELServer: Probe failure"), std::string::npos) << r.body;
  // A settings change starts over with fresh database handles.
  EXPECT_GT(DataCountersGet().databaseOpens, before.databaseOpens);
}

}  // namespace
}  // namespace xqel::test
