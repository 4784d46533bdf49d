// QEL3DatPortInfoV1 offline (profile and data container), over SOAP and with
// single sign-on against the loopback fake portal, with the role mapping,
// the caches and the error breaker; the support library's readers.
#include "framework/DatabaseBusy.h"
#include "framework/RuntimeMode.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "kernel/portal/PortalText.h"
#include "kernel/portal/PortalUserFields.h"
#include "kernel/portal/UserInfoCache.h"
#include "support/PortalInfo.h"
#include "tests/kernel/PortalFixture.h"
#include "tests/support/FakePortal.h"
#include "tests/support/SqliteShell.h"
#include "framework/Trace.h"
#include "support/OutsideWaits.h"

namespace xqel::test {
namespace {

using portal::UserInfoErrorCounter;

// ---- offline --------------------------------------------------------------------------

TEST_F(PortalTest, OfflineAnswersTheUsersProfileAndAgainFromTheSession) {
  for (int round = 0; round < 2; ++round) {
    PageAnswer a = Call("QEL3DatPortInfoV1", {});
    ASSERT_EQ(a.Error(), 0);
    EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Anna");
    EXPECT_EQ(a.Text("UserInfo/@LastName"), "Berg");
    EXPECT_EQ(a.Text("UserInfo/@Email"), "anna@example.com");
    EXPECT_EQ(a.Text("UserInfo/@CAD_usage"), "true");
    EXPECT_EQ(a.Text("UserInfo/@Country"), "");
    EXPECT_FALSE(a.c->XML_Read_ApplicationDOMNode("UserInfo/Roles"));
    EXPECT_EQ(a.Unit("UserInfoStatus"), "ok");
    EXPECT_EQ(a.Unit("UserInfoOrigin"), "Kernel");
    // The container is always written offline.
    EXPECT_EQ(a.Text("Container/@name"), "unspecified");
    EXPECT_EQ(a.Names().front(), "cmsLocale");
  }
}

TEST_F(PortalTest, OfflineDataContainerKeepsSubContainersInTheProfile) {
  PageAnswer a = Call("QEL3DatPortInfoV1", {{"mode", "SetData"}, {"Container", "A"}, {"Data", "x"}});
  EXPECT_EQ(ProfileValueOf("Anna", "usrDataContainer"), "<DATABAG><A>x</A></DATABAG>");
  EXPECT_EQ(a.Text("Container/Data"), "x");
  EXPECT_EQ(a.Text("Container/IsXML"), "");
  EXPECT_FALSE(a.Has("UserInfo"));

  // Two top-level elements count as XML and come back raw.
  a = Call("QEL3DatPortInfoV1", {{"mode", "SetData"}, {"Container", "B"}, {"Data", "<p>1</p><p>2</p>"}});
  EXPECT_EQ(a.Text("Container/IsXML"), "X");
  EXPECT_EQ(a.Text("count(Container/Data/p)"), "2");

  a = Call("QEL3DatPortInfoV1", {{"Container", "A"}});
  EXPECT_EQ(a.Text("Container[@name='A']/Data"), "x");
  a = Call("QEL3DatPortInfoV1", {{"Container", "."}});
  EXPECT_EQ(a.Text("count(Container/Data/*)"), "2");  // A as text, B's XML raw
  a = Call("QEL3DatPortInfoV1", {{"Container", "none"}});
  EXPECT_TRUE(a.c->XML_Read_ApplicationDOMNode("Container[@name='none']/Data"));
  EXPECT_EQ(a.Text("Container/Data"), "");
  a = Call("QEL3DatPortInfoV1", {{"Container", ""}});
  EXPECT_FALSE(a.c->XML_Read_ApplicationDOMNode("Container/@name"));
  EXPECT_FALSE(a.c->XML_Read_ApplicationDOMNode("Container/Data"));

  // A new session (as after a restart) reads the stored container back.
  xQELADODisconnectThread();
  Session("Anna", "anna");
  a = Call("QEL3DatPortInfoV1", {{"Container", "A"}});
  EXPECT_EQ(a.Text("Container/Data"), "x");
}

// A container the profile could not take (another program holds the kernel's
// database) is answered as a failure, never as the container kept; the stored
// one stays.
TEST_F(PortalTest, OfflineDataContainerNotStoredIsAnsweredAsAFailure) {
  Call("QEL3DatPortInfoV1", {{"mode", "SetData"}, {"Container", "A"}, {"Data", "x"}});
  SetThreadLockWaitOutsideRuns(200);
  PageAnswer a;
  {
    SqliteShell other(kernelDb.DatabaseFile());
    other.Run("BEGIN IMMEDIATE");
    a = Call("QEL3DatPortInfoV1", {{"mode", "SetData"}, {"Container", "A"}, {"Data", "y"}});
    other.Run("ROLLBACK");
  }
  SetThreadLockWaitOutsideRuns(kDatabaseLockWaitMs);
  LockWaitsForget();
  EXPECT_EQ(a.Error(), kErrDatabaseBusy);
  EXPECT_NE(a.Text("Container/Data"), "y");
  EXPECT_EQ(ProfileValueOf("Anna", "usrDataContainer"), "<DATABAG><A>x</A></DATABAG>");
}

TEST_F(PortalTest, AContainerThatIsNoXMLIsReplacedByAnEmptyOne) {
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'usrDataContainer', 'not xml')");
  PageAnswer a = Call("QEL3DatPortInfoV1", {{"mode", "SetData"}, {"Container", "A"}, {"Data", "v"}});
  EXPECT_EQ(ProfileValueOf("Anna", "usrDataContainer"), "<DATABAG><A>v</A></DATABAG>");
  // A container name that is no element name is refused, not stored.
  Call("QEL3DatPortInfoV1", {{"mode", "SetData"}, {"Container", "<x"}, {"Data", "v"}});
  EXPECT_EQ(ProfileValueOf("Anna", "usrDataContainer"), "<DATABAG><A>v</A></DATABAG>");
}

TEST_F(PortalTest, OnlineWithoutPortalUsesTheOfflineWorkerEvenForSingleSignOn) {
  WriteSettings("QEL3DatPortInfoV1", "<PortalSystemType>SAML2</PortalSystemType>");
  PageAnswer a = Call("QEL3DatPortInfoV1", {}, "OnlineWithoutPortal");
  EXPECT_EQ(a.Unit("UserInfoOrigin"), "Kernel");
  EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Anna");
}

TEST_F(PortalTest, ProfileInfoAnswersProfileAndSettingsKeys) {
  WriteSettings("QEL3DatProfilInfoV1", "<ShowBasketLink>TRUE</ShowBasketLink>");
  PageAnswer a = Call("QEL3DatProfilInfoV1", {{"profilekeys", "regFirstName;nokey;regLastName"},
                                              {"xckeys", "ShowBasketLink;Missing"}});
  EXPECT_EQ(a.Text("count(profilekey)"), "3");
  EXPECT_EQ(a.Text("profilekey[1]/@Value"), "Anna");
  EXPECT_EQ(a.Text("profilekey[2]/@Value"), "NOVLAUE");
  EXPECT_EQ(a.Text("profilekey[3]/@Value"), "Berg");
  EXPECT_EQ(a.Text("xqelckey[@Name='ShowBasketLink']/@Value"), "TRUE");
  EXPECT_EQ(a.Text("xqelckey[@Name='Missing']/@Value"), "");
  EXPECT_TRUE(Call("QEL3DatProfilInfoV1", {}).Names().empty());
  // The user-information service answers the same keys when asked.
  a = Call("QEL3DatPortInfoV1", {{"profilinfo", "1"}, {"pfkeys", "regLastName"}});
  EXPECT_EQ(a.Text("profilekey[@Name='regLastName']/@Value"), "Berg");
}

// ---- the portal -------------------------------------------------------------------------

class PortalOnlineTest : public PortalTest {
 protected:
  void SetUp() override {
    PortalTest::SetUp();
    AddSampleUsers(fake);
  }

  // Settings of one portal system: its server entry and role entries.
  void Portal(const std::string& serviceType, const std::string& extra = "", const std::string& shopRole = "") {
    WriteSettings("QEL3DatPortInfoV1",
                  "<PortalSystemType>Sys</PortalSystemType><QEL3PortalServerType>test</QEL3PortalServerType>"
                  "<HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>1500</HTTPReadTimeout>"
                  "<ErrorsPerMinuteThreshold>3</ErrorsPerMinuteThreshold><ErrorWaitTime>30</ErrorWaitTime>"
                  "<PortalServers PortalSystemType=\"Sys\"><PortalServer Name=\"other\" ServerURL=\"http://127.0.0.1:1/\"/>"
                  "<PortalServer Name=\"test\" ServiceType=\"" + serviceType + "\" ServerURL=\"" +
                      fake.Url("/soap/" + (serviceType.empty() ? std::string("X") : serviceType)) +
                      "\"/></PortalServers>"
                      "<PortalUserRoles PortalSystemType=\"Sys\">"
                      "<UserRole Index=\"0\" User=\"CatalogueUser\" Role=\"portal_catalogue\"/>"
                      "<UserRole Index=\"1\" User=\"ShopUser\" Role=\"portal_shop\" AdditionalInfo=\"OCI\" " +
                      shopRole + "/>"
                      "</PortalUserRoles>" + extra);
  }

  PageAnswer Ask(const std::string& user, const TxQELNameValues& units = {}) {
    TestRequest r;
    r.SetServerVariable("HTTP_REMOTE_USER", user);
    return Call("QEL3DatPortInfoV1", units, "OnlineWithPortal", &r);
  }

  // The answer of a failed read: the locale and nothing of the user.
  static void ExpectNoUser(const PageAnswer& a) {
    EXPECT_EQ(a.Error(), 0);
    EXPECT_EQ(a.Names(), std::vector<std::string>{"cmsLocale"});
  }

  FakePortal fake;
};

TEST_F(PortalOnlineTest, EachSoapInterfaceYieldsTheMappedFieldsRolesAndUserKind) {
  struct Case {
    const char* type;
    const char* parameter;  // the element that carries the user id
    const char* action;
  } cases[] = {{"", "getUserInfoData_1_param3", "\"prt:service:UserInfoService.UserInfoServiceX/getUserInfoData\""},
               {"A", "getUserInfo_2_param2", "\"prt:service:UserInfoService.UserInfoServiceX/getUserInfoData\""},
               {"B", "uid", "\"\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    portal::UserInfoCache().Reset();
    Session("Anna", "anna");
    Portal(c.type);
    const std::size_t before = fake.Requests().size();
    PageAnswer a = Ask("max");
    ASSERT_EQ(fake.Requests().size(), before + 1);
    const HttpRequest call = fake.Requests().back();
    EXPECT_NE(call.body.find(std::string("<") + c.parameter + " xsi:type=\"xsd:string\">max<"), std::string::npos);
    EXPECT_EQ(call.Header("SOAPAction"), c.action);
    EXPECT_NE(call.body.find("encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""), std::string::npos);

    EXPECT_EQ(a.Unit("PortalUserId"), "max");
    EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Max");
    EXPECT_EQ(a.Text("UserInfo/@Country"), "de");
    EXPECT_EQ(a.Text("UserInfo/@CustomerNo"), "4711");
    EXPECT_EQ(a.Text("UserInfo/@Telephone"), "+49 711 1");
    // "&" and ";" stay hex-escaped in the answer.
    EXPECT_EQ(a.Text("UserInfo/@Company"), "Miller &#x26; Sons&#x26;#59 Ltd");
    EXPECT_FALSE(a.c->XML_Read_ApplicationDOMNode("UserInfo/@Fax"));
    EXPECT_EQ(a.Text("UserInfo/Roles/Role/@Value"), "portal_catalogue;portal_shop");
    // Both roles are configured; the higher entry wins.
    EXPECT_EQ(a.Text("UserInfo/Roles/InterpretationOfRoles/@Value"), "ShopUser");
    EXPECT_EQ(a.Text("UserInfo/Roles/AdditionalInfo/@Value"), "OCI");
    EXPECT_EQ(a.Unit("UserInfoStatus"), "Ok");
    EXPECT_EQ(a.Unit("UserInfoOrigin"), "Portal");

    // The same user in the same session: from the session, no call.
    a = Ask("max");
    EXPECT_EQ(fake.Requests().size(), before + 1);
    EXPECT_EQ(a.Unit("UserInfoOrigin"), "Cache");
    EXPECT_EQ(a.Unit("UserInfoStatus"), "");
    EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Max");
    // Another session: from the process-wide cache, still no call.
    Session("Anna", "anna");
    a = Ask("max");
    EXPECT_EQ(fake.Requests().size(), before + 1);
    EXPECT_EQ(a.Unit("UserInfoOrigin"), "Portal");
  }
}

TEST_F(PortalOnlineTest, NoPortalUserOrNoMatchingRole) {
  Portal("A");
  ExpectNoUser(Ask(""));
  EXPECT_EQ(fake.Requests().size(), 0u);
  // eve's role is not configured: no user kind; the readers derive it.
  PageAnswer a = Ask("eve");
  EXPECT_EQ(a.Text("UserInfo/Roles/InterpretationOfRoles/@Value"), "");
  EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Eve");
}

// The front door's user id is taken trimmed and compared case-folded: one
// user however the front spells it; one with an invisible character,
// another blank or what the spoof checker refuses names no one.
TEST_F(PortalOnlineTest, TheFrontsUserIdIsOneUserHoweverSpeltAndNoOneWithInvisibleCharacters) {
  Portal("A");
  for (const char* spelling : {" max", "max\t", "MAX"}) {
    Session("Anna", "anna");
    PageAnswer a = Ask(spelling);
    EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Max") << spelling;
  }
  EXPECT_EQ(fake.Requests().size(), 1u) << "the portal was asked once, for one user";
  // The spoof checker's judgement too: a symbol that draws nothing, a
  // Cyrillic letter among Latin ones.
  for (const char* lookAlike : {"m\xE2\x80\x8B" "ax", "max\xC2\xAD", "ma\xC2\xA0x", "ma\xCD\x8Fx", "max\xE3\x85\xA4",
                                "m\xE2\xA0\x80" "ax", "ma\xF0\x9D\x85\x99x", "m\xD0\xB0x"}) {
    Session("Anna", "anna");
    ExpectNoUser(Ask(lookAlike));
  }
  EXPECT_EQ(fake.Requests().size(), 1u);
}

TEST_F(PortalOnlineTest, TheUserOverrideOfTheSettingsWinsOverTheFrontDoor) {
  Portal("A", "<QEL3DatPortInfoV1User>eve</QEL3DatPortInfoV1User>");
  PageAnswer a = Ask("max");
  EXPECT_EQ(a.Unit("PortalUserId"), "eve");
  // A request unit cannot name the user.
  Portal("A");
  Session("Anna", "anna");
  a = Ask("", {{"PortalUserId", "max"}, {"HTTP_REMOTE_USER", "max"}, {"UserID", "max"}});
  EXPECT_FALSE(a.Has("PortalUserId"));
}

TEST_F(PortalOnlineTest, SuppressedPersonalInfoKeepsOnlyFourFields) {
  Portal("A", "", "DontUsePersonalInfo=\"x\"");
  PageAnswer a = Ask("max");
  EXPECT_EQ(a.Text("UserInfo/@FirstName"), "");
  EXPECT_EQ(a.Text("UserInfo/@Country"), "de");
  EXPECT_EQ(a.Text("UserInfo/@Language"), "de_DE");
  EXPECT_EQ(a.Text("UserInfo/@CAD_usage"), "true");
  EXPECT_EQ(a.Text("UserInfo/@MapUser"), "max.map");
  EXPECT_EQ(a.Text("count(UserInfo/@*)"), "4");
}

TEST_F(PortalOnlineTest, FailuresGiveTheEmptyAnswerAndTripTheBreaker) {
  Portal("A");
  struct Case {
    FakePortal::Failure failure;
    const char* what;
  } cases[] = {{FakePortal::Failure::Status500, "500"},
               {FakePortal::Failure::Fault, "fault"},
               {FakePortal::Failure::Stall, "time-out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.SetFailure(c.failure);
    ExpectNoUser(Ask("max"));
  }
  EXPECT_EQ(fake.Requests().size(), 3u);
  EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), 3u);
  // Three failures within the minute: no call goes out until the wait is over.
  fake.SetFailure(FakePortal::Failure::None);
  ExpectNoUser(Ask("max"));
  Advance(std::chrono::seconds(30));
  ExpectNoUser(Ask("max"));
  EXPECT_EQ(fake.Requests().size(), 3u);
  Advance(std::chrono::seconds(31));
  PageAnswer a = Ask("max");
  EXPECT_EQ(fake.Requests().size(), 4u);
  EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Max");
}

TEST_F(PortalOnlineTest, AMalformedAnswerIsKeptAndCountsAFailureEachTimeItIsRead) {
  Portal("");
  fake.SetFailure(FakePortal::Failure::Malformed);
  ExpectNoUser(Ask("max"));
  fake.SetFailure(FakePortal::Failure::None);
  ExpectNoUser(Ask("max"));
  EXPECT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), 2u);
}

TEST_F(PortalOnlineTest, TheDataContainerOfTheFirstSystemTypeIsSavedInThePortal) {
  Portal("A");
  PageAnswer a = Ask("max", {{"mode", "SetData"}, {"Container", "Notes"}, {"Data", "<n>hello</n>"}});
  EXPECT_EQ(fake.ApplicationData("max", "QELC"), "<Notes>&lt;n&gt;hello&lt;/n&gt;</Notes>");
  EXPECT_EQ(a.Text("Container[@name='Notes']/Data/n"), "hello");
  // The saved user leaves the process-wide cache; another session reads the
  // portal again and gets the container from there.
  Session("Anna", "anna");
  const std::size_t before = fake.Requests().size();
  a = Ask("max", {{"Container", "Notes"}});
  EXPECT_EQ(fake.Requests().size(), before + 1);
  EXPECT_EQ(a.Text("Container/Data/n"), "hello");
}

// A container the portal did not store (it refused, or never answered) is
// answered as a failure, never as the stored container.
TEST_F(PortalOnlineTest, AContainerThePortalDidNotStoreIsAFailure) {
  Portal("A");
  // The user's information first, so that only the store fails.
  ASSERT_EQ(Ask("max").Error(), 0);
  struct Case {
    FakePortal::Failure failure;
    const char* says;
  } cases[] = {{FakePortal::Failure::Status500, "HTTP response code 500"},
               {FakePortal::Failure::Stall, "the portal did not answer in time"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    xqel::outside::PeersForget();
    fake.SetFailure(c.failure);
    PageAnswer a = Ask("max", {{"mode", "SetData"}, {"Container", "Notes"}, {"Data", "hello"}});
    EXPECT_EQ(a.Error(), 500);
    EXPECT_NE(a.c->Get_Err().Text.find("The portal did not store the data: " + std::string(c.says)), std::string::npos)
        << a.c->Get_Err().Text;
    EXPECT_EQ(fake.ApplicationData("max", "QELC"), "");
  }
  xqel::outside::PeersForget();
}

TEST_F(PortalOnlineTest, LocaleCheckAndPriceRightsFollowThePortalsAnswer) {
  Portal("A");
  TestRequest r;
  r.SetServerVariable("HTTP_REMOTE_USER", "max");
  CallerService s("QEL3WebTreeV1");
  Answer chain = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
  s.SetSession(session, chain.Unit("ProfileIDs"), r.ServerObject());
  s.GetApplicationConnection().Set_xQELRuntimeModus("OnlineWithPortal");
  xQELRuntimeModus_Set(kRuntimeOnlineWithPortal);
  struct Case {
    const char* locale;
    bool differs;
  } cases[] = {{"de_DE", false}, {"en_GB", true}, {"DE_de", false}};
  for (const auto& c : cases) {
    Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'cmsLocale', :p1)", {c.locale});
    EXPECT_EQ(CMSLocaleCountryDiffers(&s, &s.GetApplicationConnection()), c.differs) << c.locale;
  }
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'cmsLocale', 'de')");
  EXPECT_THROW(CMSLocaleCountryDiffers(&s, &s.GetApplicationConnection()), std::runtime_error);

  // max is a ShopUser: prices show when the profile allows price requests.
  bool show = false, requests = false;
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'shpAllowPriceRequest', '1')");
  GetPriceRights(&s, &s.GetApplicationConnection(), show, requests);
  EXPECT_TRUE(show);
  EXPECT_TRUE(requests);
  xQELRuntimeModus_Set(kRuntimeOffline);
  // Offline without a price database naming a customer: no prices.
  GetPriceRights(&s, &s.GetApplicationConnection(), show, requests);
  EXPECT_FALSE(show);
  EXPECT_FALSE(CMSLocaleCountryDiffers(&s, &s.GetApplicationConnection()));
}

// ---- single sign-on --------------------------------------------------------------------

class SingleSignOnTest : public PortalOnlineTest {
 protected:
  void SetUp() override {
    PortalOnlineTest::SetUp();
    WriteSettings("QEL3DatPortInfoV1",
                  "<PortalSystemType>SAML2</PortalSystemType><QEL3PortalServerType>test</QEL3PortalServerType>"
                  "<SAML2ReadTimeoutFast>1000</SAML2ReadTimeoutFast><SAML2ReadTimeoutDetailed>1000"
                  "</SAML2ReadTimeoutDetailed><ErrorsPerMinuteThreshold>2</ErrorsPerMinuteThreshold>"
                  "<PortalServers PortalSystemType=\"SAML2\"><PortalServer Name=\"test\" ServerURLFast=\"" +
                      fake.Url("/sso/fast") + "\" ServerURLDetailed=\"" + fake.Url("/sso/detailed") +
                      "\" Domain=\"example.com\"/></PortalServers>"
                      "<PortalUserRoles PortalSystemType=\"SAML2\">"
                      "<UserGroup Index=\"0\" User=\"CatalogueUser\" Group=\"portal_cat\" SOS=\"s0\"/>"
                      "<UserGroup Index=\"1\" User=\"ShopUser\" Group=\"Portal_shop\" SOS=\"s1\"/>"
                      "</PortalUserRoles>");
  }
  PageAnswer Sso(const std::string& ticket, const TxQELNameValues& units = {}) {
    TestRequest r;
    if (!ticket.empty()) r.SetCookie("CPSSESSIONID=" + ticket);
    return Call("QEL3DatPortInfoV1", units, "OnlineWithPortal", &r);
  }
};

TEST_F(SingleSignOnTest, ATicketYieldsUserFieldsAndLocale) {
  PageAnswer a = Sso("T-max");
  EXPECT_EQ(a.Unit("PortalUserId"), "max");
  EXPECT_EQ(a.Text("UserInfo/@LastName"), "Miller");
  EXPECT_EQ(a.Text("UserInfo/@Language"), "de_DE");
  // "portal_cat" is the beginning of the portal's group "portal_catalogue";
  // "Portal_shop" differs in case and matches nothing.
  EXPECT_EQ(a.Text("UserInfo/Roles/InterpretationOfRoles/@Value"), "CatalogueUser");
  EXPECT_EQ(a.Text("UserInfo/Roles/SoS/@Value"), "s0");
  EXPECT_EQ(a.Unit("Locale"), "de_DE");
  EXPECT_EQ(a.Names().back(), "Locale");
  const HttpRequest fast = fake.Requests().front();
  EXPECT_EQ(fast.target, "/sso/fast");
  EXPECT_EQ(fast.Header("Cookie"), "CPSSESSIONID=T-max");

  // Within SAML2Expiration the ticket is known: no fast call.
  const std::size_t before = fake.RequestCount("/sso/fast");
  Sso("T-max");
  EXPECT_EQ(fake.RequestCount("/sso/fast"), before);
  Sso("T-max", {{"mode", "GetNoCache"}});
  EXPECT_EQ(fake.RequestCount("/sso/fast"), before + 1);
}

TEST_F(SingleSignOnTest, UnknownTicketOrNoCookieGivesTheLocaleAlone) {
  PageAnswer a = Sso("T-unknown");
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"cmsLocale", "Locale"}));
  EXPECT_EQ(fake.RequestCount("/sso/detailed"), 0u);
  a = Sso("");
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"cmsLocale", "Locale"}));
  EXPECT_EQ(a.Unit("Locale"), "en_GB");  // the profile's cmsLocale
  EXPECT_EQ(fake.RequestCount("/sso/fast"), 1u);
}

TEST_F(SingleSignOnTest, FailedReadsAnswerNoUserAndOnlyMalformedAnswersCount) {
  fake.SetFailure(FakePortal::Failure::Status500);
  PageAnswer a = Sso("T-max");
  // The fast call failed: no user id in the session either, so "anonymous".
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"cmsLocale", "Locale"}));
  EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), 0u);
  portal::UserInfoCache().Reset();
  // The user is known, but the detailed answer is no XML: no locale either.
  fake.SetFailure(FakePortal::Failure::Malformed);
  a = Sso("T-max");
  EXPECT_EQ(a.Names(), std::vector<std::string>{"cmsLocale"});
  EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), 1u);
  fake.SetFailure(FakePortal::Failure::Stall);
  a = Sso("T-max", {{"mode", "GetNoCache"}});
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"cmsLocale", "Locale"}));
}

TEST_F(SingleSignOnTest, TheTicketIsNeverTraced) {
  const std::string trace = inst.Path("trace.log");
  TraceSetFile(trace);
  fake.SetFailure(FakePortal::Failure::Status500);
  Sso("T-secret-ticket");
  fake.SetFailure(FakePortal::Failure::None);
  Sso("T-secret-ticket", {{"mode", "GetNoCache"}});
  TraceFlush();
  TraceSetFile("");
  const std::string lines = ReadFile(trace);
  EXPECT_NE(lines.find("SAML2 GetUserIdFast(*******) excepted"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("secret-ticket"), std::string::npos) << lines;
}

// ---- field and role mapping ---------------------------------------------------------

TEST_F(PortalTest, RoleEntriesLoadUntilTheFirstEmptyIndex) {
  WriteSettings("QEL3DatPortInfoV1",
                "<PortalUserRoles PortalSystemType=\"S\">"
                "<UserRole Index=\"0\" User=\"A\" Role=\"r0\"/><UserRole Index=\"1\" User=\"B\" Role=\"\"/>"
                "<UserRole Index=\"2\" User=\"C\" Role=\"r2\"/><UserRole Index=\"4\" User=\"D\" Role=\"r4\"/>"
                "</PortalUserRoles>");
  portal::TRoleConfiguration roles;
  roles.Load(TxQELFile("QEL3DatPortInfoV1"), "S", false);
  EXPECT_EQ(roles.users, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(roles.FindRoleIndex({"r2", "r0"}), 1);
  EXPECT_EQ(roles.FindRoleIndex({"R0"}), -1);
  roles.groups = true;
  EXPECT_EQ(roles.FindRoleIndex({"xr2y"}), 1);
}

TEST(PortalText, CleanUpAndTickets) {
  EXPECT_EQ(portal::CleanPortalText("a\\\"b&quot;"), "a\"b&amp;quot;");
  EXPECT_EQ(portal::RemoveLineFeeds("  <a>\n   <b/>\n\t</a>"), "<a><b/></a>");
  EXPECT_EQ(portal::GetReturnedTicket("HTTP/1.1 200 OK\r\nSet-Cookie: CPSSESSIONID= T1; Path=/\r\nX: y\r\n"), "T1");
  EXPECT_EQ(portal::GetReturnedTicket("HTTP/1.1 200 OK\r\n"), "");
  EXPECT_EQ(portal::EncodeListValue("a&amp;b;c"), "a&#x26;b&#x26;#59c");
}

// ---- the support library's readers ----------------------------------------------------

TEST_F(PortalTest, ReadersDeriveTheUserKindFromTheProfileWithoutAPortalAnswer) {
  struct Case {
    const char* cad;
    const char* price;
    const char* kind;
    const char* usage;
  } cases[] = {{"1", "0", "CatalogueUser", "true"}, {"1", "", "Anonymous", "true"}, {"1", "1", "ShopUser", "true"},
               {"0", "1", "Anonymous", "false"}};
  for (const auto& c : cases) {
    Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'shpAllowCadButton', :p1)", {c.cad});
    Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'shpAllowPriceRequest', :p1)", {c.price});
    CallerService s("QEL3WebTreeV1");
    Answer chain = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
    s.SetSession(session, chain.Unit("ProfileIDs"));
    // Offline the portal service gives no user kind: it comes from the profile.
    s.GetApplicationConnection().Set_xQELRuntimeModus("Offline");
    std::string usage, id, kind, locale, customer, map, price, delivery;
    QEL3DatPortInfoV1_GetUserInfo(&s, &s.GetApplicationConnection(), usage, id, kind, locale, customer, map, price,
                                  delivery);
    EXPECT_EQ(kind, c.kind) << c.cad << c.price;
    EXPECT_EQ(usage, "true");  // offline the portal service always answers true
    EXPECT_EQ(price, c.price);
    TPortalUserData d;
    QEL3DatPortInfoV1_GetUserData(&s.GetApplicationConnection(), d, "");
    EXPECT_EQ(d.LastName, "Berg");
    EXPECT_EQ(d.Email, "anna@example.com");
  }
}

}  // namespace
}  // namespace xqel::test
