// QEL3DatPortInfoV1 offline (profile and data container), over SOAP and with
// single sign-on against the loopback fake portal, with the role mapping,
// the caches and the error breaker; the support library's readers.
#include "framework/DatabaseBusy.h"
#include "framework/RequestScope.h"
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

  // The answer without a user: the locale and nothing of the user; after a
  // failed read (notReached) the word that the portal could not be read.
  static void ExpectNoUser(const PageAnswer& a, bool notReached = false) {
    EXPECT_EQ(a.Error(), 0);
    const std::vector<std::string> names = notReached ? std::vector<std::string>{"cmsLocale", "PortalNotReached"}
                                                      : std::vector<std::string>{"cmsLocale"};
    EXPECT_EQ(a.Names(), names);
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

// The front door's user id is taken trimmed, as the portal spells it: "MAX"
// is another portal user than "max". One with an invisible character,
// another blank or what the spoof checker refuses names no one.
TEST_F(PortalOnlineTest, TheFrontsUserIdIsTheUserAsThePortalSpellsItAndNoOneWithInvisibleCharacters) {
  Portal("A");
  for (const char* spelling : {" max", "max\t", "max"}) {
    Session("Anna", "anna");
    PageAnswer a = Ask(spelling);
    EXPECT_EQ(a.Unit("PortalUserId"), "max") << spelling;
    EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Max") << spelling;
  }
  EXPECT_EQ(fake.Requests().size(), 1u) << "the portal was asked once, for one user";
  Session("Anna", "anna");
  // "MAX" is asked for as spelt, and is not max: this portal knows no MAX.
  PageAnswer a = Ask("MAX");
  ASSERT_EQ(fake.Requests().size(), 2u);
  EXPECT_NE(fake.Requests().back().body.find(">MAX<"), std::string::npos);
  EXPECT_EQ(a.Text("UserInfo/@FirstName"), "");
  // The spoof checker's judgement too: a symbol that draws nothing, a
  // Cyrillic letter among Latin ones.
  for (const char* lookAlike : {"m\xE2\x80\x8B" "ax", "max\xC2\xAD", "ma\xC2\xA0x", "ma\xCD\x8Fx", "max\xE3\x85\xA4",
                                "m\xE2\xA0\x80" "ax", "ma\xF0\x9D\x85\x99x", "m\xD0\xB0x"}) {
    Session("Anna", "anna");
    ExpectNoUser(Ask(lookAlike));
  }
  EXPECT_EQ(fake.Requests().size(), 2u);
}

// Two portal users whose ids differ in letter case only, named by the front
// in turn in one browser's session and each in a session of its own: each
// gets their own name, e-mail address, map user and customer number; the
// local log-in still folds case, so "ANNA" logs in as Anna.
TEST_F(PortalOnlineTest, PortalIdsThatDifferInLetterCaseOnlyAreTwoUsers) {
  AddCaseTwinUsers(fake);
  Portal("A");
  const struct {
    const char* id;
    const char* firstName;
    const char* email;
    const char* mapUser;
  } users[] = {{"max", "Max", "max@example.com", "max.map"},
               {"Max", "Maxine", "maxine@example.com", "maxine.map"},
               {"anna", "Anna", "anna.lind@example.com", "anna.map"},
               {"ANNA", "Annabel", "annabel@example.com", "ANNA.map"}};
  for (bool oneBrowser : {true, false}) {
    SCOPED_TRACE(oneBrowser ? "one browser in turn" : "a browser each");
    portal::UserInfoCache().Reset();
    for (int round = 0; round < 2; ++round) {  // the second from the caches
      for (const auto& u : users) {
        SCOPED_TRACE(u.id);
        if (!oneBrowser || (round == 0 && &u == &users[0])) Session("Anna", "anna");
        PageAnswer a = Ask(u.id);
        EXPECT_EQ(a.Unit("PortalUserId"), u.id);
        EXPECT_EQ(a.Text("UserInfo/@FirstName"), u.firstName);
        EXPECT_EQ(a.Text("UserInfo/@Email"), u.email);
        EXPECT_EQ(a.Text("UserInfo/@MapUser"), u.mapUser);
      }
    }
  }
  // The portal was asked once per user and browser mode; later requests
  // read the caches.
  EXPECT_EQ(fake.RequestCount("/soap/"), 8u);
  // The catalogue's own door folds letter case as before: "ANNA" logs in as
  // Anna, with Anna's profile chain.
  Answer login = Kernel("SetSessionID", {{"Username", "ANNA"}, {"Password", "anna"}});
  EXPECT_EQ(login.Error(), 0);
  EXPECT_EQ(login.Unit("ProfileIDs"), "11;8;0");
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
    ExpectNoUser(Ask("max"), true);
  }
  EXPECT_EQ(fake.Requests().size(), 3u);
  EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), 3u);
  // Three failures within the minute: no call goes out until the wait is over.
  fake.SetFailure(FakePortal::Failure::None);
  ExpectNoUser(Ask("max"), true);
  Advance(std::chrono::seconds(30));
  ExpectNoUser(Ask("max"), true);
  EXPECT_EQ(fake.Requests().size(), 3u);
  Advance(std::chrono::seconds(31));
  PageAnswer a = Ask("max");
  EXPECT_EQ(fake.Requests().size(), 4u);
  EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Max");
}

TEST_F(PortalOnlineTest, AMalformedAnswerIsKeptAndCountsAFailureEachTimeItIsRead) {
  Portal("");
  fake.SetFailure(FakePortal::Failure::Malformed);
  ExpectNoUser(Ask("max"), true);
  fake.SetFailure(FakePortal::Failure::None);
  ExpectNoUser(Ask("max"), true);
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

// Portal users whose ids differ in letter case only sign on with their own
// tickets, in turn in one browser's session and each in a session of their
// own: each is shown their own name and e-mail address, and the readers get
// their own map user, so each is priced as themselves.
TEST_F(SingleSignOnTest, PortalIdsThatDifferInLetterCaseOnlyAreTwoUsers) {
  AddCaseTwinUsers(fake);
  const struct {
    const char* id;
    const char* lastName;
    const char* email;
    const char* mapUser;
  } users[] = {{"max", "Miller", "max@example.com", "max.map"},
               {"Max", "Moor", "maxine@example.com", "maxine.map"},
               {"anna", "Lind", "anna.lind@example.com", "anna.map"},
               {"ANNA", "Nash", "annabel@example.com", "ANNA.map"}};
  for (bool oneBrowser : {true, false}) {
    SCOPED_TRACE(oneBrowser ? "one browser in turn" : "a browser each");
    portal::UserInfoCache().Reset();
    Session("Anna", "anna");
    for (int round = 0; round < 2; ++round) {  // the second from the caches
      for (const auto& u : users) {
        SCOPED_TRACE(u.id);
        if (!oneBrowser) Session("Anna", "anna");
        PageAnswer a = Sso(std::string("T-") + u.id);
        EXPECT_EQ(a.Unit("PortalUserId"), u.id);
        EXPECT_EQ(a.Text("UserInfo/@LastName"), u.lastName);
        EXPECT_EQ(a.Text("UserInfo/@Email"), u.email);
        EXPECT_EQ(a.Text("UserInfo/@MapUser"), u.mapUser);
        EXPECT_FALSE(a.Has("PortalNotReached"));
      }
    }
  }
  EXPECT_EQ(fake.RequestCount("/sso/detailed"), 8u) << "once per user and browser mode";
}

// The fast answer's ticket cookie as fronts write it: the header's name in
// any letter case, with or without the blank after the colon, in the second
// Set-Cookie line. Each signs the user on.
TEST_F(SingleSignOnTest, TheTicketCookieIsReadHoweverTheHeaderIsWritten) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
  } cases[] = {
      {"Set-Cookie", {"Set-Cookie: CPSSESSIONID=T-max; Path=/"}},
      {"set-cookie", {"set-cookie: CPSSESSIONID=T-max; Path=/"}},
      {"SET-COOKIE", {"SET-COOKIE: CPSSESSIONID=T-max; Path=/"}},
      {"no blank after the colon", {"Set-Cookie:CPSSESSIONID=T-max; Path=/"}},
      {"the ticket in the second line", {"Set-Cookie: JSESSIONID=j1; Path=/", "set-cookie: CPSSESSIONID=T-max"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.SetTwist("/sso/fast", [&c](const HttpRequest&, HttpResponse a) {
      a.headers.clear();
      a.rawHeaderLines = c.lines;
      return a;
    });
    portal::UserInfoCache().Reset();
    Session("Anna", "anna");
    PageAnswer a = Sso("T-max");
    EXPECT_EQ(a.Unit("PortalUserId"), "max");
    EXPECT_EQ(a.Text("UserInfo/@LastName"), "Miller");
    EXPECT_FALSE(a.Has("PortalNotReached"));
  }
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
  // The fast call failed: no user id in the session either, so "anonymous",
  // with the word that the portal could not be read.
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"cmsLocale", "PortalNotReached", "Locale"}));
  EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), 0u);
  portal::UserInfoCache().Reset();
  // The user is known, but the detailed answer is no XML: no locale either.
  fake.SetFailure(FakePortal::Failure::Malformed);
  a = Sso("T-max");
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"cmsLocale", "PortalNotReached"}));
  EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), 1u);
  fake.SetFailure(FakePortal::Failure::Stall);
  a = Sso("T-max", {{"mode", "GetNoCache"}});
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"cmsLocale", "PortalNotReached", "Locale"}));
}

// Max signed on in this browser's session; then another ticket (Eve's) is
// looked up while the fast endpoint is slow, fails, breaks off or answers for
// another ticket. The session's user never stands in for it: Eve is anonymous
// for that request, with the word that the portal could not be read, and the
// next request asks again and gets her.
TEST_F(SingleSignOnTest, AFailedLookUpOfAnotherTicketNeverGivesTheSessionsUser) {
  auto slow = [](int ms) {
    return [ms](const HttpRequest&, HttpResponse a) {
      a.delayMs = ms;
      return a;
    };
  };
  const struct {
    const char* what;
    FakePortal::Twist twist;
  } cases[] = {
      {"1.5 s", slow(1500)},
      {"5 s", slow(5000)},
      {"500", [](const HttpRequest&, HttpResponse a) {
         a.status = 500;
         a.reason = "Internal Server Error";
         return a;
       }},
      {"reset", [](const HttpRequest&, HttpResponse a) {
         a.dropWithoutAnswer = true;
         return a;
       }},
      {"no Set-Cookie", [](const HttpRequest&, HttpResponse a) {
         a.headers.clear();
         return a;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session("Anna", "anna");
    portal::UserInfoCache().Reset();
    xqel::outside::PeersForget();
    ASSERT_EQ(Sso("T-max").Unit("PortalUserId"), "max");
    fake.SetTwist("/sso/fast", c.twist);
    PageAnswer a = Sso("T-eve");
    EXPECT_FALSE(a.Has("PortalUserId"));
    EXPECT_FALSE(a.Has("UserInfo"));
    EXPECT_EQ(a.Unit("PortalNotReached"), "1");
    fake.SetTwist("/sso/fast", nullptr);
    xqel::outside::PeersForget();
    a = Sso("T-eve");
    EXPECT_EQ(a.Unit("PortalUserId"), "eve");
    EXPECT_EQ(a.Text("UserInfo/@LastName"), "Stone");
    EXPECT_FALSE(a.Has("PortalNotReached"));
  }
  xqel::outside::PeersForget();
}

// The session's user stands in for the very ticket that named it while the
// portal fails; once the portal named nobody for that ticket (Max signed off
// there), a failing portal brings him back no more.
TEST_F(SingleSignOnTest, TheSameTicketKeepsItsUserWhileThePortalFailsUntilThePortalNamesAnother) {
  ASSERT_EQ(Sso("T-max").Unit("PortalUserId"), "max");
  Advance(std::chrono::seconds(21));  // the ticket's 20 s in the cache are over
  fake.SetFailure(FakePortal::Failure::Status500);
  PageAnswer a = Sso("T-max");
  EXPECT_EQ(a.Unit("PortalUserId"), "max");
  EXPECT_EQ(a.Text("UserInfo/@LastName"), "Miller");
  EXPECT_FALSE(a.Has("PortalNotReached"));

  fake.SetFailure(FakePortal::Failure::None);
  fake.AddTicket("T-max", "");  // signed off: the portal's anonymous user
  Advance(std::chrono::seconds(21));
  a = Sso("T-max");
  EXPECT_FALSE(a.Has("PortalUserId"));
  EXPECT_FALSE(a.Has("PortalNotReached"));
  Advance(std::chrono::seconds(21));
  fake.SetFailure(FakePortal::Failure::Status500);
  a = Sso("T-max");
  EXPECT_FALSE(a.Has("PortalUserId"));
  EXPECT_EQ(a.Unit("PortalNotReached"), "1");
}

// One page asks the user information several times. A user whose detailed
// answer cannot be read counts one failure for the page, not one per reader,
// so a threshold of two is not reached by one page; another user signing on
// meanwhile is signed on.
TEST_F(SingleSignOnTest, AnUnreadableAnswerCountsOncePerRequestAndSignsNobodyElseOut) {
  FakePortalUser bad;
  bad.fields = {{"LASTNAME", "Bad"}};
  fake.AddUser("bad", bad);
  fake.AddTicket("T-bad", "bad");
  fake.SetTwist("/sso/detailed", [](const HttpRequest& r, HttpResponse a) {
    if (r.Header("Cookie") == "CPSSESSIONID=T-bad") a.body = "<UserInfo><userid>bad";
    return a;
  });
  auto badReads = [&] {
    std::size_t n = 0;
    for (const auto& r : fake.Requests()) n += r.target == "/sso/detailed" && r.Header("Cookie") == "CPSSESSIONID=T-bad";
    return n;
  };
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    {
      xqel::TxQELRequestScope request(std::chrono::steady_clock::now() + std::chrono::hours(1), nullptr);
      for (int reader = 0; reader < 5; ++reader) {
        PageAnswer a = Sso("T-bad");
        EXPECT_FALSE(a.Has("PortalUserId"));
        EXPECT_EQ(a.Unit("PortalNotReached"), "1");
      }
    }
    EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), static_cast<std::size_t>(page));
    EXPECT_EQ(badReads(), static_cast<std::size_t>(page)) << "asked once per page";
    if (page == 1) {
      Session("Anna", "anna");
      PageAnswer a = Sso("T-max");
      EXPECT_EQ(a.Unit("PortalUserId"), "max");
      EXPECT_EQ(a.Text("UserInfo/@LastName"), "Miller");
      Session("Anna", "anna");
    }
  }
}

// The detailed answer in each encoding a portal may send: the names read as
// they were sent. A UTF-8 answer with one stray byte (a cut sequence, a
// Latin-1 letter) keeps every other character, and so does the cache; a
// charset no converter knows leaves the encoding to the declaration.
TEST_F(SingleSignOnTest, TheDetailedAnswerIsReadInTheEncodingItDeclares) {
  const struct {
    const char* what;
    const char* iconvName;  // the bytes' encoding
    const char* mark;       // a byte-order mark before them
    const char* contentType;
    const char* declared;   // the declaration's encoding, none when empty
    const char* lastName;
    const char* stray = "";  // bytes sent as they are after the last name
    const char* strayShown = "";
  } cases[] = {
      {"UTF-8", "UTF-8", "", "text/xml; charset=utf-8", "UTF-8", "Straße–Šebek"},
      {"UTF-8 with mark", "UTF-8", "\xEF\xBB\xBF", "text/xml", "UTF-8", "Straße–Šebek"},
      {"UTF-16 LE with mark", "UTF-16LE", "\xFF\xFE", "text/xml", "UTF-16", "Straße–Šebek"},
      {"UTF-16 BE with mark", "UTF-16BE", "\xFE\xFF", "text/xml", "UTF-16", "Straße–Šebek"},
      {"ISO-8859-1 in the header", "ISO-8859-1", "", "text/xml; charset=ISO-8859-1", "", "Straße"},
      {"ISO-8859-1 in both", "ISO-8859-1", "", "text/xml; charset=ISO-8859-1", "ISO-8859-1", "Straße"},
      {"cp1252 in the header", "WINDOWS-1252", "", "text/xml; charset=windows-1252", "", "Straße–Šebek"},
      {"cp1252 in both", "WINDOWS-1252", "", "text/xml; charset=windows-1252", "windows-1252", "Straße–Šebek"},
      {"UTF-8 with one cut sequence", "UTF-8", "", "text/xml; charset=utf-8", "UTF-8", "Straße–Šebek", "\xC3", "Ã"},
      {"UTF-8 with one Latin-1 byte", "UTF-8", "", "text/xml; charset=utf-8", "UTF-8", "Straße–Šebek", " 5 \xB5m",
       " 5 µm"},
      {"UTF-8 with mark and a cut sequence", "UTF-8", "\xEF\xBB\xBF", "text/xml", "UTF-8", "Straße–Šebek", "\xE2\x82",
       "â‚"},
      {"unlabelled UTF-8 with one Latin-1 byte", "UTF-8", "", "text/xml", "", "Straße–Šebek", "\xE9", "é"},
      {"charset=None, windows-1250 declared", "WINDOWS-1250", "", "text/xml; charset=None", "windows-1250", "Łódź–Šebek"},
      {"charset=None, ISO-8859-2 declared", "ISO-8859-2", "", "text/xml; charset=None", "ISO-8859-2", "Łódź"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePortalUser joerg;
    joerg.fields = {{"FIRSTNAME", "Jörg"}, {"LASTNAME", c.lastName + std::string("@STRAY@")}, {"COMPANY", "Müller GmbH"}};
    fake.AddUser("joerg", joerg);
    fake.AddTicket("T-joerg", "joerg");
    fake.SetTwist("/sso/detailed", [&c](const HttpRequest&, HttpResponse a) {
      const std::string declaration = std::string("<?xml version=\"1.0\"") +
                                      (*c.declared ? std::string(" encoding=\"") + c.declared + "\"" : "") + "?>";
      std::string body = Encoded(declaration + a.body, c.iconvName);
      const std::string place = Encoded("@STRAY@", c.iconvName);
      body.replace(body.find(place), place.size(), c.stray);
      a.body = c.mark + body;
      a.headers = {{"Content-Type", c.contentType}};
      return a;
    });
    portal::UserInfoCache().Reset();
    const std::size_t before = fake.RequestCount("/sso/detailed");
    for (int session = 0; session < 2; ++session) {  // the second from the cache
      Session("Anna", "anna");
      PageAnswer a = Sso("T-joerg");
      EXPECT_EQ(a.Unit("PortalUserId"), "joerg");
      EXPECT_EQ(a.Text("UserInfo/@FirstName"), "Jörg");
      EXPECT_EQ(a.Text("UserInfo/@LastName"), c.lastName + std::string(c.strayShown));
      EXPECT_EQ(a.Text("UserInfo/@Company"), "Müller GmbH");
    }
    EXPECT_EQ(fake.RequestCount("/sso/detailed"), before + 1);
  }
  EXPECT_EQ(UserInfoErrorCounter().ErrorCount(), 0u);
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
  EXPECT_EQ(portal::EncodeListValue("a&amp;b;c"), "a&#x26;b&#x26;#59c");
}

// The ticket's cookie in the headers as fronts and portals write them: the
// header's name in any letter case, with or without blanks after the colon,
// among other Set-Cookie lines; the cookie's own name is the portal's.
TEST(PortalText, TheReturnedTicketIsFoundHoweverTheHeaderIsWritten) {
  const struct {
    const char* what;
    const char* headers;
    const char* ticket;
  } cases[] = {
      {"as written", "Set-Cookie: CPSSESSIONID=T1; Path=/", "T1"},
      {"lower case", "set-cookie: CPSSESSIONID=T1; Path=/", "T1"},
      {"upper case", "SET-COOKIE: CPSSESSIONID=T1; Path=/", "T1"},
      {"no blank after the colon", "Set-Cookie:CPSSESSIONID=T1; Path=/", "T1"},
      {"a tab and blanks", "set-Cookie:\t  CPSSESSIONID= T1;HttpOnly", "T1"},
      {"the ticket in the second line", "Set-Cookie: JSESSIONID=J9; Path=/\r\nset-cookie: CPSSESSIONID=T1; Secure",
       "T1"},
      {"the last line without a line break", "X-A: 1\r\nSet-Cookie: CPSSESSIONID=T1", "T1"},
      {"another cookie only", "Set-Cookie: JSESSIONID=J9", ""},
      {"the cookie's name in another case", "Set-Cookie: cpssessionid=T1", ""},
      {"another header naming the cookie", "X-Set-Cookie: CPSSESSIONID=T1\r\nCookie: CPSSESSIONID=T1", ""},
      {"none", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(portal::GetReturnedTicket(std::string("HTTP/1.1 200 OK\r\n") + c.headers + "\r\nX: y\r\n"), c.ticket)
        << c.what;
  EXPECT_EQ(portal::GetReturnedTicket("HTTP/1.1 200 OK\r\nSet-Cookie: CPSSESSIONID=T1"), "T1");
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
