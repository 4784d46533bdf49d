// The login service and the login page against the real kernel, the sample
// catalog's translator and a loopback mail server.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "catalog/Register.h"
#include "framework/Clock.h"
#include "framework/DatabaseBusy.h"
#include "framework/Document.h"
#include "framework/Password.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/QEL3DatLoginV1.h"
#include "pages/QEL3WebStateRestorerV1.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/kernel/KernelFixture.h"
#include "tests/support/LocalSmtpServer.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TakeOnSight.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

// An answer of a login service.
struct Page {
  std::unique_ptr<TxQELApplicationConnection> c;
  std::string Unit(const std::string& name) const { return c->XML_Read_ApplicationUnitWStr(name); }
  bool Has(const std::string& name) const { return c->XML_Read_ApplicationUnitExists(name); }
  bool Flag(const std::string& name) const { return Unit(name) == "-1"; }
  std::string Text(const std::string& key) const { return c->XML_Read_Text("XMLString[@Name='" + key + "']/@Value"); }
  // The answer units other than texts and login flags, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& [n, v] : c->XML_Read_ApplicationUnits())
      if (n != "XMLString" && n != "WithLogin" && n != "UserIsIndividual") out.push_back(n);
    return out;
  }
};

class LoginServiceTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    AliasSet("QEL3Run", inst.Path("data/tables/ado/QEL3Run.sqlite"));
    TxQELDataConnection catalog("QEL3Run");
    ExecuteScript(catalog, SampleSql("QEL3Run"));
    RegisterCatalogServices();
    WriteSettings("6");
    session = Login("", "");
    ASSERT_FALSE(session.empty());
  }
  void TearDown() override {
    smtp.Stop();
    RegisterServiceEntry("QEL3DatShopV1", nullptr);
    RegisterServiceEntry("QEL3WebStartPageV1", nullptr);
    KernelTest::TearDown();
  }

  // The mail server: the test's own unless a host (empty: none named) and port are given.
  void WriteSettings(const std::string& adminChain, const std::string& host = "127.0.0.1", int port = 0) {
    inst.WriteFile("settings/QEL3DatLoginV1.xml",
                   "<xQELSettings><SMTP_Host>" + host + "</SMTP_Host><SMTP_Port>" +
                       std::to_string(port != 0 ? port : smtp.Port()) +
                       "</SMTP_Port><SMTP_Security>None</SMTP_Security><AdministrativeProfileIDs>" + adminChain +
                       "</AdministrativeProfileIDs></xQELSettings>");
    inst.WriteFile("settings/QEL3WebLoginV1.xml",
                   "<xQELSettings><AdministrativeProfileIDs>" + adminChain + "</AdministrativeProfileIDs></xQELSettings>");
    inst.WriteFile("settings/xQELSystem.xml",
                   "<xQELSettings><xQEL_Username>Guest</xQEL_Username><xQEL_Password>guest</xQEL_Password></xQELSettings>");
    SettingsCacheClear();
  }

  // Runs a service in the session, with the chain, language and country the
  // request front end would give the request.
  Page Call(const std::string& service, const TxQELNameValues& units) {
    Answer s = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
    TxQELApplicationConnection c;
    c.Set_xQELSessionID(session);
    c.Set_xQELProfileIDs(s.Unit("ProfileIDs"));
    c.Set_xQELLanguage(s.Unit("Language"));
    c.Set_xQELCountry(s.Unit("Country"));
    c.Set_xQELRuntimeModus("Offline");
    for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
    std::string text;
    RunServiceByName(service, c.XML_Write_AsWideString(), text);
    Page p;
    p.c = std::make_unique<TxQELApplicationConnection>();
    p.c->TakeAnswer(text);
    EXPECT_FALSE(p.c->Get_ErrHas()) << p.c->Get_Err().Text;
    return p;
  }
  Page Data(const TxQELNameValues& units) { return Call("QEL3DatLoginV1", units); }
  Page LogIn(const std::string& user, const std::string& password) {
    return Data({{"PageType", "Login"}, {"loginusername", user}, {"loginpassword", password}});
  }

  std::string SessionUser() {
    return QueryValue(kernelDb, "SELECT U.USERNAME_ FROM S_SESSION S JOIN U_USER U ON U.USERID_=S.USERID_ "
                                "WHERE S.SESSIONID_=:p1", {session})
        .AsString();
  }
  std::string SessionVar(const std::string& key) {
    return QueryValue(kernelDb, "SELECT ASESSIONVARVALUE_ FROM S_SESSIONVAR WHERE SESSIONID_=:p1 AND "
                                "ASESSIONVARKEY_=:p2", {session, key})
        .AsString();
  }
  std::string Chain(const std::string& user) {
    return QueryValue(kernelDb, "SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=:p1", {user}).AsString();
  }
  std::string Own(const std::string& user) { return JGetNthItemW(Chain(user), 1, ";"); }
  std::string Value(const std::string& user, const std::string& key) {
    return QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=:p1 AND APROFILEKEY_=:p2",
                      {StrToIntDef(Own(user), -1), key})
        .AsString();
  }
  void SetValue(const std::string& profile, const std::string& key, const std::string& value) {
    Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (:p1, :p2, :p3)", {StrToIntDef(profile, -1), key, value});
  }
  bool CanLogIn(const std::string& user, const std::string& password) { return !Login(user, password).empty(); }
  std::string PasswordHash(const std::string& user) {
    return QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERNAME_=:p1", {user}).AsString();
  }

  // The registration form with the units given over the defaults.
  TxQELNameValues Registration(const TxQELNameValues& changes) {
    TxQELNameValues units = {{"PageType", "Register"},    {"PageTypeOriginal", "Register"},
                             {"loginusername", "Neu"},    {"loginemail", "Neu@Example.com"},
                             {"loginpassword", "secret"}, {"logincountrylang", "7"},
                             {"loginsalutation", "Mr"},   {"logintitle", ""},
                             {"loginlastname", "Muster"}, {"loginfirstname", "Max"},
                             {"logincompany", "Muster AG"}, {"loginstreet", "Weg 1"},
                             {"loginpostcode", "12345"},  {"logincity", "Esslingen"}};
    for (const auto& [n, v] : changes)
      for (auto& u : units)
        if (u.first == n) u.second = v;
    return units;
  }

  LocalSmtpServer smtp;
  std::string session;
};

// ---- login ----------------------------------------------------------------------

TEST_F(LoginServiceTest, LoginBindsTheSessionAndFailuresLeaveIt) {
  struct Case {
    const char* pageType;  // nullptr: no unit
    const char* user;
    const char* password;
    bool ok;
  } cases[] = {
      {"Login", "Anna", "wrong", false}, {"Login", "", "", false},        {"Login", "Nobody", "x", false},
      {nullptr, " \tAnna\t ", "anna", true}, {"Login", "ANNA", "anna", true},
  };
  for (const auto& c : cases) {
    session = Login("", "");
    TxQELNameValues units = {{"loginusername", c.user}, {"loginpassword", c.password}};
    if (c.pageType) units.push_back({"PageType", c.pageType});
    Page p = Data(units);
    EXPECT_EQ(p.Flag("loginfailed"), !c.ok) << c.user;
    EXPECT_EQ(SessionUser(), c.ok ? "Anna" : "") << c.user;
    EXPECT_EQ(p.Unit("PageType"), c.pageType ? c.pageType : "");
    EXPECT_EQ(p.Unit("WithLogin"), c.ok ? "1" : "") << c.user;
  }
  EXPECT_FALSE(Value("Anna", "regLastLogin").empty());
  // The request front ends take the session's language from the session.
  EXPECT_EQ(SessionVar("Session_Language"), "ENGB");
}

TEST_F(LoginServiceTest, ARefusedLoginKeepsTheSessionsOwnChain) {
  // The guest's session has a chain of its own (a country and language picked for it).
  ASSERT_EQ(Kernel("SetUserProfileIDs_SessionOnly",
                   {{"ProfileIDs", "6"}, {"SessionID", session}, {"ProfileIDsNew", "13;7;2;0"}})
                .Code(),
            0);
  const std::string chosen = SessionVar("Session_ProfileIDs");
  ASSERT_EQ(chosen, "13;7;2;0");
  const std::string before = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}}).Unit("ProfileIDs");
  for (const char* password : {"wrong", "-"}) {
    EXPECT_TRUE(LogIn("Anna", password).Flag("loginfailed")) << password;
    EXPECT_EQ(SessionVar("Session_ProfileIDs"), chosen) << password;
    EXPECT_EQ(SessionUser(), "") << password;
    EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}}).Unit("ProfileIDs"), before) << password;
  }
  // A login that goes through drops it: it was the guest's choice.
  EXPECT_FALSE(LogIn("Anna", "anna").Flag("loginfailed"));
  EXPECT_EQ(SessionVar("Session_ProfileIDs"), "");
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}}).Unit("ProfileIDs"), Chain("Anna"));
}

TEST_F(LoginServiceTest, WantedAddressKeepsOnlyABasketTheUserMaySee) {
  static std::string accessible, parts;
  RegisterServiceEntry("QEL3DatShopV1", [](const std::string& request, std::string& answer) {
    TxQELApplicationConnection in;
    in.LoadRequest(request);
    std::string op = in.XML_Read_ApplicationUnitWStr("WantedOperation");
    TxQELApplicationConnection out;
    if (op == "AccessAllowed") out.XML_Write_ApplicationUnitWStr("AccessAllowed", accessible);
    if (op == "ShopGetNumberOfPartNos") out.XML_Write_ApplicationUnitWStr("ShopNumberOfPartNos", parts);
    if (op == "ActualShopGetShopIDMultipleSessions") out.XML_Write_ApplicationUnitWStr("ActualShopID", "99");
    answer = out.XML_Write_AsWideString();
  });
  struct Case {
    const char* access;
    const char* parts;
    const char* wanted;
    const char* expected;
  } cases[] = {
      {"0", "3", "page?ShopID=17&ShopName=x&Mode=1", "page?Mode=1&ShopID=99"},
      {"-1", "3", "page?ShopID=17&ShopName=x&Mode=1", "page?ShopID=17&ShopName=x&Mode=1"},
      {"-1", "0", "page?ShopID=17&ShopName=x&Mode=1", "page?ShopName=x&Mode=1&ShopID=99"},
      {"0", "3", "ShopID=17", "ShopID=99"},
      {"0", "3", "page?Mode=1", "page?Mode=1"},
      {"0", "3", "QEL3WebTreeV1", "QEL3WebTreeV1"},
      {"0", "3", "page?ShopID= &x=1", "page?ShopID= &x=1"},
  };
  for (const auto& c : cases) {
    accessible = c.access;
    parts = c.parts;
    Page p = Data({{"PageType", "Login"}, {"loginusername", "Anna"}, {"loginpassword", "anna"},
                   {"WantedOperationForWebLogin", c.wanted}});
    EXPECT_EQ(p.Unit("WantedOperationForWebLogin"), c.expected) << c.wanted << " " << c.access << c.parts;
  }
}

TEST_F(LoginServiceTest, ForcedPasswordChange) {
  SetValue("11", "regForcePasswordDialog", "1");
  Page p = LogIn("Anna", "anna");
  ASSERT_TRUE(p.Flag("ForcePasswordDialog"));
  EXPECT_EQ(p.Unit("loginusername"), "Anna");
  EXPECT_EQ(p.Text("~Login_PasswordForce1"), "Please choose a new password");
  // The old password is checked by a login, so "-" (the by-name look-up) is no password.
  for (const char* old : {"wrong", "-", ""}) {
    Page failed = Data({{"PageType", "ChangePassword"}, {"loginpasswordold", old}, {"loginpassword", "neu"}});
    EXPECT_TRUE(failed.Flag("ChangePasswordFailed_Get")) << old;
  }
  Page empty = Data({{"PageType", "ChangePassword"}, {"loginpasswordold", "anna"}, {"loginpassword", " "}});
  EXPECT_TRUE(empty.Flag("ChangePasswordFailed_Set"));
  Page changed = Data({{"PageType", "ChangePassword"}, {"loginpasswordold", "anna"}, {"loginpassword", "neu"}});
  EXPECT_EQ(changed.Names(), (std::vector<std::string>{"PageType"}));
  EXPECT_EQ(Value("Anna", "regForcePasswordDialog"), "");
  EXPECT_TRUE(CanLogIn("Anna", "neu"));
  EXPECT_FALSE(CanLogIn("Anna", "anna"));
  EXPECT_EQ(SessionUser(), "Anna");
}

TEST_F(LoginServiceTest, GuestCannotChangeAPassword) {
  Page p = Data({{"PageType", "ChangePassword"}, {"loginpasswordold", "guest"}, {"loginpassword", "x"}});
  EXPECT_TRUE(p.Flag("ChangePasswordFailed_Get"));  // the anonymous user has no password to give
  LogIn("Guest", "guest");
  p = Data({{"PageType", "ChangePassword"}, {"loginpasswordold", "guest"}, {"loginpassword", "x"}});
  EXPECT_TRUE(p.Flag("ChangePasswordFailed_Set"));
  EXPECT_TRUE(CanLogIn("Guest", "guest"));
}

// ---- the user name and e-mail check -------------------------------------------------

TEST_F(LoginServiceTest, CheckWritesTheFirstFailureOnly) {
  struct Case {
    const char* original;
    const char* user;
    const char* email;
    const char* failure;  // "" none
  } cases[] = {
      {"Register", "anna", "ANNA@example.com ", "RegisterFailed_UsernameEMail"},
      {"Register", "Anna", "new@example.com", "RegisterFailed_Username"},
      {"Register", "Neu", "anna@example.com", "RegisterFailed_Email"},
      {"Register", "Neu", "", "RegisterFailed_Email"},
      {"Register", "Neu", "new@example.com", ""},
      {"ChangeSettings", "Anna", "anna@example.com", ""},  // the own name and address
      {"ChangeSettings", "Admin", "anna@example.com", "RegisterFailed_Username"},
      {"UsernamePasswordForgotten", "Nobody", "anna@example.com", "RegisterFailed_UsernameEMail"},
      {"Other", "Anna", "anna@example.com", ""},
  };
  LogIn("Anna", "anna");
  for (const auto& c : cases) {
    Page p = Data({{"PageType", "CheckUsernameEmail"}, {"PageTypeOriginal", c.original},
                   {"loginusername", c.user}, {"loginemail", c.email}});
    std::vector<std::string> expected{"PageType"};
    if (*c.failure) expected.insert(expected.begin(), c.failure);
    EXPECT_EQ(p.Names(), expected) << c.original << " " << c.user << " " << c.email;
  }
  // An address held by the own profile and by another one.
  SetValue("10", "regEMail", "anna@example.com");
  Page p = Data({{"PageType", "CheckUsernameEmail"}, {"PageTypeOriginal", "ChangeSettings"},
                 {"loginusername", "Anna"}, {"loginemail", "anna@example.com"}});
  EXPECT_TRUE(p.Flag("RegisterFailed_Email"));
}

// A name or an address that would look like another is refused where it is
// stored (registration, settings change), and says why; one that differs
// only in letter case, composition, blanks around it or invisible
// characters names the same user where names are compared (log-in, the
// checks), so stored users keep logging in.
TEST_F(LoginServiceTest, NamesAndAddressesThatLookAlikeAreRefusedAndCompareAsOne) {
  struct Refused {
    const char* what;
    const char* name;
    const char* email;
    const char* failure;
    const char* reason;
  } refused[] = {
      {"a zero-width space", "Ne\xE2\x80\x8Bu", "neu@example.com", "RegisterFailed_Username", "~Login_UsernameRefused"},
      {"a no-break space", "Ne\xC2\xA0u", "neu@example.com", "RegisterFailed_Username", "~Login_UsernameRefused"},
      {"a soft hyphen", "Ne\xC2\xADu", "neu@example.com", "RegisterFailed_Username", "~Login_UsernameRefused"},
      {"a byte-order mark", "\xEF\xBB\xBFNeu", "neu@example.com", "RegisterFailed_Username", "~Login_UsernameRefused"},
      // Characters that draw nothing though they are no format character:
      // "Ad<U+034F>min" shows as "Admin" in every header.
      {"a combining grapheme joiner", "Ad\xCD\x8Fmin", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"a variation selector", "Ne\xEF\xB8\x80u", "neu@example.com", "RegisterFailed_Username", "~Login_UsernameRefused"},
      {"a supplementary variation selector", "Ne\xF3\xA0\x84\x80u", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"a Mongolian free variation selector", "Ne\xE1\xA0\x8Cu", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"a Hangul filler", "Ne\xE3\x85\xA4u", "neu@example.com", "RegisterFailed_Username", "~Login_UsernameRefused"},
      {"a half-width Hangul filler", "Ne\xEF\xBE\xA0u", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"a Hangul choseong filler", "\xE1\x85\x9FNeu", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"the braille blank", "Neu\xE2\xA0\x80", "neu@example.com", "RegisterFailed_Username", "~Login_UsernameRefused"},
      // Symbols that draw nothing or next to nothing, and letters of
      // another script among Latin ones: the spoof checker's judgement.
      {"a null notehead", "An\xF0\x9D\x85\x99na", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"the object replacement character", "An\xEF\xBF\xBCna", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"a Khitan filler", "An\xF0\x96\xBF\xA4na", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"a Cyrillic A among Latin letters", "\xD0\x90nnabel", "neu@example.com", "RegisterFailed_Username",
       "~Login_UsernameRefused"},
      {"an address with a combining grapheme joiner", "Neu", "anna\xCD\x8F@example.com", "RegisterFailed_Email",
       "~Login_EMailRefused"},
      {"an address with a zero-width space", "Neu", "neu\xE2\x80\x8B@example.com", "RegisterFailed_Email",
       "~Login_EMailRefused"},
      {"an address with a full-width @", "Neu", "neu\xEF\xBC\xA0" "example.com", "RegisterFailed_Email",
       "~Login_EMailRefused"},
      {"an address with a blank", "Neu", "neu @example.com", "RegisterFailed_Email", "~Login_EMailRefused"},
  };
  const long long users = Count("SELECT COUNT(*) FROM U_USER");
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    Page p = Data(Registration({{"loginusername", r.name}, {"loginemail", r.email}}));
    EXPECT_TRUE(p.Flag(r.failure));
    EXPECT_EQ(p.c->XML_Read_Text("MsgToUser/@Name"), r.reason);
    EXPECT_NE(p.Text(r.reason), "");
    EXPECT_NE(p.Text(r.reason), r.reason);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER"), users);
  }

  // A name drawn like another user's is taken, whatever its spelling.
  for (const char* taken : {"ANNA", "Adrnin", "Ternplate"}) {
    Page p = Data(Registration({{"loginusername", taken}, {"loginemail", "other@example.com"}}));
    EXPECT_TRUE(p.Flag("RegisterFailed_Username")) << taken;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER"), users) << taken;
  }

  // "Zoë" decomposed, with blanks around it, is stored composed and trimmed;
  // any spelling of it is the same user afterwards.
  Page zoe = Data(Registration({{"loginusername", " Zoe\xCC\x88\t"}, {"loginemail", " Zoe@Example.COM "},
                                {"loginpassword", "zoe"}}));
  ASSERT_FALSE(zoe.Has("RegisterFailed")) << zoe.c->XML_Write_AsWideString();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_='Zo\xC3\xAB'"), 1);
  EXPECT_EQ(Value("Zo\xC3\xAB", "regEMail"), "zoe@example.com");
  EXPECT_TRUE(Data(Registration({{"loginusername", "ZO\xC3\x8B"}, {"loginemail", "other@example.com"}}))
                  .Flag("RegisterFailed_Username"));
  EXPECT_TRUE(Data(Registration({{"loginusername", "Zoey"}, {"loginemail", "ZOE@example.com"}}))
                  .Flag("RegisterFailed_Email"));
  for (const char* spelling : {"Zo\xC3\xAB", "zoe\xCC\x88", "ZO\xC3\x8B ", "Zo\xE2\x80\x8B\xC3\xAB"}) {
    EXPECT_TRUE(CanLogIn(spelling, "zoe")) << spelling;
    EXPECT_FALSE(LogIn(spelling, "zoe").Has("loginfailed")) << spelling;
  }

  // Users stored before: a name with a blank at its end, a look-alike of
  // Anna with a zero-width space, and two names that differ in letter case
  // only. Each logs in with its own password, by any spelling of its name.
  const std::pair<const char*, const char*> stored[] = {{"carla ", "carla"},
                                                         {"Anna\xE2\x80\x8B", "other"},
                                                         {"bob", "bob1"},
                                                         {"Bob", "bob2"},
                                                         {"\xEF\xBC\xA6ull", "full"}};  // a full-width F
  for (const auto& [name, password] : stored)
    Execute(kernelDb, "INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_) VALUES (:p1, :p2, NULL, '2;0')",
            {std::string(name), xQELPassword_Crypt(password, true)});
  const std::pair<const char*, const char*> logins[] = {
      {"carla", "carla"}, {"carla ", "carla"}, {"CARLA", "carla"}, {"Anna", "other"}, {"Anna", "anna"},
      {"anna\xE2\x80\x8B", "anna"}, {"BOB", "bob1"}, {"bob", "bob2"}, {"\xEF\xBC\xA6ULL", "full"}};
  for (const auto& [name, password] : logins) EXPECT_TRUE(CanLogIn(name, password)) << name << " " << password;
  EXPECT_FALSE(CanLogIn("carla", "bob1"));

  // A settings change stores no look-alike either, nor a name drawn like
  // another user's.
  LogIn("Zo\xC3\xAB", "zoe");
  for (const char* name : {"Zo\xC3\xAB\xC2\xAD", "Zo\xC3\xAB\xF0\x9D\x85\x99", "Adrnin", "CARLA"}) {
    TxQELNameValues units = Registration({{"PageTypeOriginal", "ChangeSettings"}, {"loginusername", name},
                                          {"loginemail", "zoe@example.com"}, {"loginpassword", ""}});
    EXPECT_TRUE(Data(units).Flag("RegisterFailed_Username")) << name;
  }
  EXPECT_TRUE(CanLogIn("Zo\xC3\xAB", "zoe"));
  // A user an earlier rule let in keeps its name when it saves its settings.
  LogIn("\xEF\xBC\xA6ull", "full");
  Page kept = Data(Registration({{"PageTypeOriginal", "ChangeSettings"}, {"loginusername", "\xEF\xBC\xA6ull"},
                                 {"loginemail", "full@example.com"}, {"loginpassword", ""}}));
  EXPECT_FALSE(kept.Has("RegisterFailed_Username")) << kept.c->XML_Write_AsWideString();
  EXPECT_TRUE(CanLogIn("\xEF\xBC\xA6ull", "full"));
}

// ---- credentials mail -------------------------------------------------------------------

TEST_F(LoginServiceTest, ForgottenPasswordMailsAOneTimePassword) {
  Page wrong = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
                     {"loginusername", "Anna"}, {"loginemail", "other@example.com"}});
  EXPECT_TRUE(wrong.Flag("RegisterFailed_Email"));
  Page empty = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
                     {"loginusername", "Admin"}, {"loginemail", ""}});  // Admin has no address either
  EXPECT_TRUE(empty.Flag("RegisterFailed_Email"));
  EXPECT_TRUE(smtp.Messages().empty());
  EXPECT_TRUE(CanLogIn("Anna", "anna"));

  Page p = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
                 {"loginusername", " Anna"}, {"loginemail", "Anna@Example.com"}});
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"PageType"}));
  auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u);
  const SmtpMessage& m = mails[0];
  EXPECT_EQ(m.From, "catalogue@example.com");
  EXPECT_EQ(m.Recipients, std::vector<std::string>{"anna@example.com"});
  EXPECT_EQ(m.Subject(), "Your password for the product catalogue");
  RegexGroups found;
  std::string body = m.Body();
  ASSERT_TRUE(RegexSearch(body, found, Regex("Your one-time password is: (\\S+)\r\n")));
  const std::string password = found[1];
  EXPECT_EQ(body,
            "Dear Ms Anna Berg,\r\n\r\n"
            "You have asked for a new password for the product catalogue.\r\n"
            "Your one-time password is: " + password + "\r\n\r\n"
            "After logging in with it you will be asked to choose a new password.\r\n\r\n"
            "If you did not ask for a new password, please tell us.\r\n\r\n"
            "Our hotline is glad to help you:\r\n"
            "https://www.example.com/support or phone +44 20 7946 0000\r\n\r\n"
            "Kind regards, your product catalogue team\r\n\r\n\r\n"
            "Example Pneumatics Ltd, 1 Sample Street, Sample Town");
  EXPECT_TRUE(RegexMatch(password, Regex("[A-Za-z0-9]{2}[a-z0-9]{2}[A-Z][0-9][a-z][a-z0-9]{2}[A-Za-z0-9]{2}")));
  EXPECT_EQ(PasswordHash("Anna").find(password), std::string::npos);
  EXPECT_FALSE(CanLogIn("Anna", "anna"));
  EXPECT_EQ(Value("Anna", "regForcePasswordDialog"), "1");
  EXPECT_TRUE(LogIn("Anna", password).Flag("ForcePasswordDialog"));
}

// Another program holds the kernel's database while a password mail goes out
// and after, longer than its store waits: the mail went out, its password was
// not stored, and the answer says so; the own password still works.
TEST_F(LoginServiceTest, APasswordMailWhosePasswordCannotBeStoredSaysSo) {
  const std::string annasHash = PasswordHash("Anna");
  SetThreadLockWaitOutsideRuns(300);
  Page p;
  {
    SqliteShell other(kernelDb.DatabaseFile());
    other.Run("BEGIN IMMEDIATE");
    p = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
              {"loginusername", "Anna"}, {"loginemail", "anna@example.com"}});
    other.Run("ROLLBACK");
  }
  SetThreadLockWaitOutsideRuns(kDatabaseLockWaitMs);
  LockWaitsForget();
  EXPECT_TRUE(p.Flag("RegisterFailed"));
  EXPECT_EQ(p.c->XML_Read_Text("MsgToUser/@Name"), "~Login_MailedPasswordNotStored");
  EXPECT_EQ(smtp.Messages().size(), 1u);
  EXPECT_EQ(PasswordHash("Anna"), annasHash);
  EXPECT_EQ(Value("Anna", "regForcePasswordDialog"), "");
  EXPECT_TRUE(CanLogIn("Anna", "anna"));
}

TEST_F(LoginServiceTest, UsernameMailKeepsThePassword) {
  // No hotline values: no hotline block in the mail.
  Execute(kernelDb, "DELETE FROM U_PROFILE WHERE APROFILEKEY_ IN ('regHotlineUrl', 'regHotlinePhone')");
  Page unknown = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
                       {"UsernameForgottenOnly", "1"}, {"loginemail", "nobody@example.com"}});
  EXPECT_TRUE(unknown.Flag("RegisterFailed_Email"));
  Page p = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
                 {"UsernameForgottenOnly", "1"}, {"loginusername", "ignored"}, {"loginemail", "anna@example.com"}});
  EXPECT_FALSE(p.Has("RegisterFailed"));
  auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Subject(), "Your user name for the product catalogue");
  EXPECT_EQ(mails[0].Body(),
            "Dear Ms Anna Berg,\r\n\r\nYour user name is: Anna\r\n\r\nKind regards, your product catalogue team"
            "\r\n\r\n\r\nExample Pneumatics Ltd, 1 Sample Street, Sample Town");
  EXPECT_TRUE(CanLogIn("Anna", "anna"));
  EXPECT_EQ(Value("Anna", "regForcePasswordDialog"), "");
}

// A user the administrator renamed gets the new name from "Send my user name":
// the address's owner follows the rename.
TEST_F(LoginServiceTest, TheUserNameMailOfARenamedUserSaysTheNewName) {
  const std::string visitor = session;
  session = Login("Admin", "xqel-admin");
  Page renamed = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "1"},
                                        {"Key_ToIOU_1_USERNAME_", "Anna"}, {"Cell_ToIOU_1_USERNAME_", "Annabel"}});
  EXPECT_EQ(renamed.c->XML_Read_Text("MsgToUser/@Name"), "");
  session = visitor;
  Page p = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
                 {"UsernameForgottenOnly", "1"}, {"loginemail", "anna@example.com"}});
  EXPECT_FALSE(p.Has("RegisterFailed"));
  auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].Body().find("Your user name is: Annabel\r\n"), std::string::npos) << mails[0].Body();
  EXPECT_TRUE(CanLogIn("Annabel", "anna"));
}

TEST_F(LoginServiceTest, FailedMailIsReportedAndTracedWithoutThePassword) {
  std::string trace = inst.Path("trace.log");
  TraceSetFile(trace);
  smtp.RefuseRecipients(true);
  Page p = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
                 {"loginusername", "Anna"}, {"loginemail", "anna@example.com"}});
  TraceFlush();
  TraceSetFile("");
  EXPECT_TRUE(p.Flag("RegisterFailed"));
  // Nobody got the new password: the old one still works, nothing is forced.
  EXPECT_TRUE(CanLogIn("Anna", "anna"));
  EXPECT_EQ(Value("Anna", "regForcePasswordDialog"), "");
  std::string lines = ReadFile(trace);
  EXPECT_NE(lines.find("Mail could not be sent. The user is informed about this exception. Please re-send later:"),
            std::string::npos);
  EXPECT_NE(lines.find("Your one-time password is: ********"), std::string::npos) << lines;
}

// Who can log in with which password after a forgotten password or user name
// was asked for, by whether its mail was handed to the mail server.
TEST_F(LoginServiceTest, APasswordTakesEffectOnlyOnceItsMailWasHandedOn) {
  const std::string annasHash = PasswordHash("Anna");
  enum class Mail { HandedOn, Refused, NoServerNamed, NobodyListening };
  struct Case {
    const char* name;
    bool nameOnly;       // the user-name mail, else the password mail
    Mail mail;
    const char* forced;  // regForcePasswordDialog before
  };
  const Case cases[] = {
      {"password mail handed on", false, Mail::HandedOn, ""},
      {"password mail handed on, dialog already forced", false, Mail::HandedOn, "1"},
      {"password mail refused", false, Mail::Refused, ""},
      {"password mail refused, dialog already forced", false, Mail::Refused, "1"},
      {"password mail without a mail server", false, Mail::NoServerNamed, ""},
      {"password mail to a closed port", false, Mail::NobodyListening, "1"},
      {"user-name mail handed on", true, Mail::HandedOn, ""},
      {"user-name mail handed on, dialog forced", true, Mail::HandedOn, "1"},
      {"user-name mail refused", true, Mail::Refused, ""},
      {"user-name mail without a mail server", true, Mail::NoServerNamed, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Execute(kernelDb, "UPDATE U_USER SET PASSWORD_=:p1 WHERE USERNAME_='Anna'", {annasHash});
    SetValue(Own("Anna"), "regForcePasswordDialog", c.forced);
    smtp.RefuseRecipients(c.mail == Mail::Refused);
    if (c.mail == Mail::NoServerNamed) WriteSettings("6", "");
    else if (c.mail == Mail::NobodyListening) WriteSettings("6", "127.0.0.1", 1);
    else WriteSettings("6");
    const std::size_t before = smtp.Messages().size();

    TxQELNameValues units = {{"PageType", "UsernamePasswordForgotten"},
                             {"PageTypeOriginal", "UsernamePasswordForgotten"},
                             {"loginusername", "Anna"},
                             {"loginemail", "anna@example.com"}};
    if (c.nameOnly) units.push_back({"UsernameForgottenOnly", "1"});
    Page p = Data(units);

    const bool handedOn = c.mail == Mail::HandedOn;
    EXPECT_EQ(p.Flag("RegisterFailed"), !handedOn);
    auto mails = smtp.Messages();
    ASSERT_EQ(mails.size(), before + (handedOn ? 1 : 0));
    if (handedOn && !c.nameOnly) {
      // The mailed password and nothing else opens the account, and asks for another.
      RegexGroups found;
      const std::string body = mails.back().Body();
      ASSERT_TRUE(RegexSearch(body, found, Regex("Your one-time password is: (\\S+)\r\n"))) << body;
      EXPECT_FALSE(CanLogIn("Anna", "anna"));
      EXPECT_EQ(Value("Anna", "regForcePasswordDialog"), "1");
      EXPECT_TRUE(LogIn("Anna", found[1]).Flag("ForcePasswordDialog"));
    } else {
      // Nothing changed: the own password works, the dialog is as it was.
      if (handedOn) {
        EXPECT_NE(mails.back().Body().find("Your user name is: Anna"), std::string::npos);
      }
      EXPECT_EQ(PasswordHash("Anna"), annasHash);
      EXPECT_EQ(Value("Anna", "regForcePasswordDialog"), c.forced);
      EXPECT_TRUE(CanLogIn("Anna", "anna"));
    }
  }
}

// Requests for the same user's password at once, some mails refused: the
// password that opens the account is the one of the last mail handed on, and
// no password whose mail failed is ever stored.
TEST_F(LoginServiceTest, PasswordRequestsAtOnceLeaveTheLastMailedPassword) {
  constexpr int kRequests = 6;
  smtp.RefuseEverySecondMail(true);
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int i = 0; i < kRequests; ++i)
    threads.emplace_back([&] {
      Page p = Data({{"PageType", "UsernamePasswordForgotten"}, {"PageTypeOriginal", "UsernamePasswordForgotten"},
                     {"loginusername", "Anna"}, {"loginemail", "anna@example.com"}});
      if (p.Flag("RegisterFailed")) ++failed;
    });
  for (auto& t : threads) t.join();
  auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), static_cast<std::size_t>(kRequests / 2));
  EXPECT_EQ(failed.load(), kRequests / 2);
  std::vector<std::string> mailed;
  for (const auto& m : mails) {
    RegexGroups found;
    const std::string body = m.Body();
    ASSERT_TRUE(RegexSearch(body, found, Regex("Your one-time password is: (\\S+)\r\n"))) << body;
    mailed.push_back(found[1]);
  }
  EXPECT_FALSE(CanLogIn("Anna", "anna"));
  for (std::size_t i = 0; i < mailed.size(); ++i)
    EXPECT_EQ(CanLogIn("Anna", mailed[i]), i + 1 == mailed.size()) << i;
}

// ---- registration ---------------------------------------------------------------------

TEST_F(LoginServiceTest, RegistrationWithAPasswordLogsTheNewUserIn) {
  Page p = Data(Registration({{"logintitle", "Dr."}, {"loginpostcode", ""}}));
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"PageType"}));
  EXPECT_EQ(SessionUser(), "Neu");
  std::string own = Own("Neu");
  EXPECT_EQ(Chain("Neu"), own + ";9;7;0");  // the chosen country and language profile in place of the template's
  EXPECT_EQ(p.c->Get_xQELLanguage(), "DE");
  EXPECT_EQ(SessionVar("Session_Language"), "DE");
  EXPECT_EQ(Value("Neu", "regEMail"), "neu@example.com");
  EXPECT_EQ(Value("Neu", "regEMailToUsername"), "Neu");
  EXPECT_EQ(Value("Neu", "sysUserIsIndividual"), "1");
  EXPECT_EQ(Value("Neu", "shpBillingContactPerson"), "Dr. Max Muster");  // the title, not the salutation
  EXPECT_EQ(Value("Neu", "usrAddressLine1"), "Max Muster");
  EXPECT_EQ(Value("Neu", "shpDeliveryAddressLine2"), "Esslingen");       // no post code
  EXPECT_EQ(Value("Neu", "shpBillingCountry"), "Deutschland");
  EXPECT_EQ(Value("Neu", "sysProfileIdentification").rfind("Registered|", 0), 0u);
  EXPECT_TRUE(smtp.Messages().empty());
  EXPECT_TRUE(CanLogIn("Neu", "secret"));
  // The name is taken now.
  EXPECT_TRUE(Data(Registration({{"loginemail", "x@example.com"}})).Flag("RegisterFailed_Username"));
}

TEST_F(LoginServiceTest, RegistrationWithoutPasswordMailsOne) {
  LogIn("Anna", "anna");
  Page p = Data(Registration({{"loginpassword", ""}, {"logincountrylang", "8"}}));
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"PageType"}));
  EXPECT_EQ(SessionUser(), "Anna");  // the session stays the registering user's
  EXPECT_EQ(Chain("Neu"), Own("Neu") + ";9;8;0");
  EXPECT_EQ(Value("Neu", "regForcePasswordDialog"), "1");
  auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u);
  std::string body = mails[0].Body();
  EXPECT_EQ(body.rfind("Dear Mr Max Muster,\r\n\r\nYour one-time password is: ", 0), 0u) << body;
  EXPECT_NE(body.find("\r\n\r\nThank you for registering with the product catalogue.\r\n\r\n"), std::string::npos);
  EXPECT_EQ(body.find("You have asked"), std::string::npos);
  RegexGroups found;
  ASSERT_TRUE(RegexSearch(body, found, Regex("is: (\\S+)\r\n")));
  EXPECT_TRUE(LogIn("Neu", found[1]).Flag("ForcePasswordDialog"));
}

// A registration whose password mail fails leaves no account behind: the
// name and address are free again, and the next try goes through.
TEST_F(LoginServiceTest, ARegistrationWhoseMailFailsLeavesNoAccount) {
  enum class Mail { Refused, NobodyListening, AddressRefused };
  const struct {
    const char* name;
    Mail mail;
    const char* email;
    const char* failure = "RegisterFailed";  // an address with blanks is refused before any mail
  } cases[] = {
      {"recipient refused", Mail::Refused, "neu@example.com"},
      {"nobody listening", Mail::NobodyListening, "neu@example.com"},
      {"address with a line break", Mail::AddressRefused, "neu@example.com\r\nBcc: x@example.com",
       "RegisterFailed_Email"},
      {"address with quotes", Mail::AddressRefused, "\"neu\"@example.com"},
      {"a list of addresses", Mail::AddressRefused, "neu@example.com, x@example.com", "RegisterFailed_Email"},
  };
  const auto users = Count("SELECT COUNT(*) FROM U_USER");
  const auto profileRows = Count("SELECT COUNT(*) FROM U_PROFILE");
  const std::string sessionUser = SessionUser();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    smtp.RefuseRecipients(c.mail == Mail::Refused);
    WriteSettings("6", "127.0.0.1", c.mail == Mail::NobodyListening ? 1 : 0);
    const std::size_t mailed = smtp.Messages().size();
    Page p = Data(Registration({{"loginpassword", ""}, {"loginemail", c.email}}));
    EXPECT_TRUE(p.Flag(c.failure));
    EXPECT_EQ(smtp.Messages().size(), mailed);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER"), users);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE"), profileRows) << "the new user's own profile stays";
    EXPECT_EQ(SessionUser(), sessionUser);
  }
  // With the mail handed on, the same name and address register.
  smtp.RefuseRecipients(false);
  WriteSettings("6");
  Page p = Data(Registration({{"loginpassword", ""}, {"loginemail", "neu@example.com"}, {"logincountrylang", "8"}}));
  EXPECT_FALSE(p.Has("RegisterFailed"));
  EXPECT_FALSE(p.Has("RegisterFailed_UsernameEMail"));
  ASSERT_EQ(smtp.Messages().size(), 1u);
  RegexGroups found;
  const std::string body = smtp.Messages().back().Body();
  ASSERT_TRUE(RegexSearch(body, found, Regex("is: (\\S+)\r\n"))) << body;
  EXPECT_TRUE(CanLogIn("Neu", found[1]));
}

// Another program takes the kernel's database the moment the new account can
// be seen, while its mail is on its way and then refused. The removal waits
// on a bound of its own: a hold shorter than that removes the account; a
// longer one leaves it, and the answer says it was made without its mail.
TEST_F(LoginServiceTest, ARegistrationWhoseMailFailsUnderAHoldIsRemovedOrSaysSo) {
  SetThreadLockWaitOutsideRuns(300);
  const auto users = Count("SELECT COUNT(*) FROM U_USER");
  smtp.RefuseRecipients(true);
  smtp.SetStall(LocalSmtpServer::Stall::EveryAnswer, 150);
  const struct {
    const char* name;
    int holdMs;
    bool removed;
  } cases[] = {{"a short hold", 2500, true}, {"a long hold", 6000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.removed ? "Kurz" : "Lang";
    TakeOnSight other(kernelDb.DatabaseFile(), "SELECT COUNT(*) FROM U_USER WHERE USERNAME_='" + name + "'",
                      std::chrono::milliseconds(c.holdMs));
    Page p = Data(Registration({{"loginusername", name}, {"loginpassword", ""}, {"loginemail", name + "@example.com"}}));
    other.Stop();
    ASSERT_EQ(other.Fault(), "");
    EXPECT_TRUE(other.Taken());
    EXPECT_TRUE(p.Flag("RegisterFailed"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER"), users + (c.removed ? 0 : 1));
    EXPECT_EQ(p.c->XML_Read_Text("MsgToUser/@Name"), c.removed ? "" : "~Login_RegistrationKeptWithoutMail");
  }
  smtp.SetStall(LocalSmtpServer::Stall::None);
  SetThreadLockWaitOutsideRuns(kDatabaseLockWaitMs);
  LockWaitsForget();
}

TEST_F(LoginServiceTest, RegistrationRefusals) {
  // A country and language text with "[" gives no country; a chain cannot
  // be switched to a profile that is no country and language profile.
  SetValue("7", "txtCountryLang", "[Other] region");
  Page bracket = Data(Registration({}));
  EXPECT_FALSE(bracket.Has("RegisterFailed"));
  EXPECT_EQ(Value("Neu", "shpBillingCountry"), "");
  Page admin = Data(Registration({{"loginusername", "Zwei"}, {"loginemail", "zwei@example.com"},
                                  {"logincountrylang", "1"}}));
  EXPECT_FALSE(admin.Has("RegisterFailed"));
  EXPECT_EQ(Chain("Zwei"), Own("Zwei") + ";9;8;0");

  // Without the administrative chain the guest holds none of the privileges.
  WriteSettings("");
  LogIn("Guest", "guest");
  Page refused = Data(Registration({{"loginusername", "Drei"}, {"loginemail", "drei@example.com"}}));
  EXPECT_TRUE(refused.Flag("RegisterFailed"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_='Drei'"), 0);

  // No template user configured.
  WriteSettings("6");
  Execute(kernelDb, "DELETE FROM U_PROFILE WHERE APROFILEKEY_='regTemplateForNewShopUser_Username'");
  Page noTemplate = Data(Registration({{"loginusername", "Vier"}, {"loginemail", "vier@example.com"}}));
  EXPECT_TRUE(noTemplate.Flag("RegisterFailed_WrongUser"));
  EXPECT_EQ(noTemplate.Unit("ActualUser"), "Guest");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_='Vier'"), 0);
}

// The country of a country and language text is the text without its
// language in brackets, whatever the number of its words.
TEST(CountryOfACountryLanguageText, IsTheTextWithoutItsLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"United Kingdom (English)", "United Kingdom"},
      {"Deutschland (Deutsch)", "Deutschland"},
      {"Bosnia and Herzegovina (Bosanski)", "Bosnia and Herzegovina"},
      {"Schweiz (Deutsch, Französisch)", "Schweiz"},
      {"Korea (Republic of) (Korean)", "Korea (Republic of)"},
      {"Côte d'Ivoire (Français)", "Côte d'Ivoire"},
      {"  Österreich  (Deutsch) ", "Österreich"},
      {"United States", "United States"},
      {"Italia(Italiano)", "Italia"},
      {"Foo (Bar", "Foo (Bar"},
      {"Foo Bar)", "Foo Bar)"},
      {"(English)", ""},
      {"", ""},
      // A text with "[" names no country.
      {"[Other] region", ""},
      {"United Kingdom [English]", ""},
  };
  for (const auto& [text, country] : cases) EXPECT_EQ(xqel::login::FirstWordOfCountry(text), country) << text;
}

TEST_F(LoginServiceTest, ACountryOfTwoWordsIsStoredWhole) {
  Data(Registration({{"logincountrylang", "8"}}));
  EXPECT_EQ(Value("Neu", "shpBillingCountry"), "United Kingdom");
  EXPECT_EQ(Value("Neu", "shpDeliveryCountry"), "United Kingdom");

  // A user registered while only the first word was kept: saving the
  // settings puts the whole country in its place, but not in place of a
  // country the user typed by hand.
  SetValue(Own("Neu"), "shpBillingCountry", "United");
  SetValue(Own("Neu"), "shpDeliveryCountry", "Scotland");
  TxQELNameValues units =
      Registration({{"PageTypeOriginal", "ChangeSettings"}, {"loginpassword", ""}, {"logincountrylang", "8"}});
  units.push_back({"logincountrylang_startvalue", "United Kingdom (English)"});
  Page p = Data(units);
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"PageType"}));
  EXPECT_EQ(Value("Neu", "shpBillingCountry"), "United Kingdom");
  EXPECT_EQ(Value("Neu", "shpDeliveryCountry"), "Scotland");

  // A change of country follows from the whole country too.
  units = Registration({{"PageTypeOriginal", "ChangeSettings"}, {"loginpassword", ""}, {"logincountrylang", "7"}});
  units.push_back({"logincountrylang_startvalue", "United Kingdom (English)"});
  Data(units);
  EXPECT_EQ(Value("Neu", "shpBillingCountry"), "Deutschland");
  EXPECT_EQ(Value("Neu", "shpDeliveryCountry"), "Scotland");
}

// ---- settings change ----------------------------------------------------------------

TEST_F(LoginServiceTest, SettingsChangeUpdatesDerivedValuesUnlessChangedByHand) {
  Data(Registration({}));
  std::string hash = PasswordHash("Neu");
  // The user's own delivery contact person.
  SetValue(Own("Neu"), "shpDeliveryContactPerson", "Goods receipt");
  TxQELNameValues units = Registration({{"PageTypeOriginal", "ChangeSettings"}, {"loginpassword", ""},
                                        {"loginlastname", "Neumann"}, {"logincountrylang", "7"}});
  units.push_back({"logincountrylang_startvalue", "Deutschland (Deutsch)"});
  Page p = Data(units);
  EXPECT_EQ(p.Names(), (std::vector<std::string>{"PageType"}));
  EXPECT_EQ(PasswordHash("Neu"), hash);  // unchanged name, no password: no credentials change
  EXPECT_EQ(Value("Neu", "regLastName"), "Neumann");
  EXPECT_EQ(Value("Neu", "shpBillingContactPerson"), "Mr Max Neumann");
  EXPECT_EQ(Value("Neu", "shpDeliveryContactPerson"), "Goods receipt");
  EXPECT_EQ(Value("Neu", "usrAddressLine1"), "Max Neumann");

  // A new name and country: the credentials and the chain follow.
  units = Registration({{"PageTypeOriginal", "ChangeSettings"}, {"loginusername", "Neuer"}, {"loginpassword", "pw2"},
                        {"loginlastname", "Neumann"}, {"logincountrylang", "8"}});
  units.push_back({"logincountrylang_startvalue", "Deutschland (Deutsch)"});
  Data(units);
  EXPECT_TRUE(CanLogIn("Neuer", "pw2"));
  EXPECT_EQ(Value("Neuer", "regEMailToUsername"), "Neuer");
  EXPECT_EQ(Chain("Neuer"), Own("Neuer") + ";9;8;0");
  EXPECT_EQ(Value("Neuer", "shpBillingCountry"), "United Kingdom");
  EXPECT_EQ(Value("Neuer", "shpDeliveryCountry"), "United Kingdom");

  // A guest may not take another name.
  LogIn("Guest", "guest");
  units = Registration({{"PageTypeOriginal", "ChangeSettings"}, {"loginusername", "Gast"}, {"loginpassword", ""},
                        {"loginemail", "gast@example.com"}});
  EXPECT_TRUE(Data(units).Flag("RegisterFailed"));
  EXPECT_TRUE(CanLogIn("Guest", "guest"));
}

TEST_F(LoginServiceTest, CountryAndLanguageSwitch) {
  Data(Registration({{"logincountrylang", "8"}}));
  Page p = Data({{"PageType", "ChangeCountryLang"}, {"PageTypeOriginal", "Register"}, {"logincountrylang", "7"},
                 {"Permanent", "1"}});
  EXPECT_EQ(Chain("Neu"), Own("Neu") + ";9;7;0");
  EXPECT_EQ(p.c->Get_xQELLanguage(), "DE");
  EXPECT_EQ(SessionVar("Session_Language"), "DE");
  EXPECT_EQ(p.Unit("PageTypeOriginal"), "Register");
  EXPECT_EQ(p.Unit("PostCodeFormat"), "99999");
  EXPECT_EQ(p.Unit("PasswordVisible"), "-1");
  EXPECT_EQ(p.Text("~Login_Register14"), "Land und Sprache");
  // Profile 1 holds no country and language text: no switch to it.
  Data({{"PageType", "ChangeCountryLang"}, {"logincountrylang", "1"}, {"Permanent", "1"}});
  EXPECT_EQ(Chain("Neu"), Own("Neu") + ";9;7;0");
}

TEST_F(LoginServiceTest, GeneratedPasswordsCoverTheirAlphabets) {
  SetRandom(std::make_shared<SeededRandom>(7));
  std::vector<std::set<char>> seen(11);
  for (int i = 0; i < 3000; ++i) {
    std::string p = login::GeneratePassword();
    ASSERT_EQ(p.size(), 11u);
    for (std::size_t k = 0; k < p.size(); ++k) seen[k].insert(p[k]);
  }
  SetRandom(nullptr);
  EXPECT_EQ(seen[0].size(), 62u);
  EXPECT_EQ(seen[2].size(), 36u);
  EXPECT_EQ(seen[4].size(), 26u);
  EXPECT_EQ(seen[5].size(), 10u);  // every digit, 9 included
  EXPECT_EQ(seen[6].size(), 26u);
}

// ---- the login page -------------------------------------------------------------------

TEST_F(LoginServiceTest, LoginPageRemembersAndRestoresTheProfiles) {
  Page first = Call("QEL3WebLoginV1", {});
  EXPECT_EQ(first.c->Get_xQELHTMLTransformer(), "QEL3WebLoginV1\\xQEL.sxt");
  EXPECT_EQ(first.Unit("WantedOperation"), "QEL3WebStartPageV1");  // also while no start page is registered
  EXPECT_EQ(first.Unit("HotlineText"), "+44 20 7946 0000");
  EXPECT_EQ(first.Text("~Login_Err"), "The user name or the password is wrong.");
  EXPECT_EQ(SessionVar("LoginSession_OriginalProfileSettings"), "13;2;8;0@ENGB@GB");
  LogIn("Anna", "anna");
  Call("QEL3WebLoginV1", {});  // a second call keeps only its own values
  EXPECT_EQ(SessionVar("LoginSession_OriginalProfileSettings"), "11;8;0@ENGB@GB");
  Kernel("SetSessionVarValues", {{"SessionID", session},
                                 {"SessionVarKeys", "LoginSession_OriginalProfileSettings"},
                                 {"SessionVarValues", "11;7;0@DE@DE"}});
  Page restored = Call("QEL3WebLoginV1", {{"RestoreProfileIDs", "1"}});
  EXPECT_EQ(restored.c->Get_xQELProfileIDs(), "11;7;0");
  EXPECT_EQ(restored.c->Get_xQELLanguage(), "DE");
  EXPECT_EQ(SessionVar("Session_Language"), "DE");

  RegisterServiceEntry("QEL3WebStartPageV1", [](const std::string&, std::string& a) { a = _XMLEMPTYDOCUMENT(); });
  EXPECT_EQ(Call("QEL3WebLoginV1", {}).Unit("WantedOperation"), "QEL3WebStartPageV1");
  EXPECT_EQ(Call("QEL3WebLoginV1", {{"WantedOperation", "QEL3WebTreeV1?CurrentNode=2"}}).Unit("WantedOperation"),
            "QEL3WebTreeV1?CurrentNode=2");
}

TEST_F(LoginServiceTest, LoginPageSavesTheCallersStateOnce) {
  Page saved = Call("QEL3WebLoginV1", {{"ServiceCaller", "QEL3WebTreeV1"}, {"CurrentNode", "2"}});
  std::string state = saved.Unit("ServiceStateLogin");
  EXPECT_EQ(state.rfind("ServiceState", 0), 0u);
  EXPECT_NE(SessionVar(state).find("CurrentNode"), std::string::npos);
  Page again = Call("QEL3WebLoginV1", {{"ServiceCaller", "QEL3WebTreeV1"}, {"ServiceStateLogin", "Given"}});
  EXPECT_EQ(again.Unit("ServiceStateLogin"), "Given");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR WHERE ASESSIONVARKEY_ LIKE 'ServiceState%'"), 1);
}

TEST_F(LoginServiceTest, BackFromTheLoginPageBringsTheCallerBack) {
  RegisterServiceEntry("QEL3WebStateRestorerV1", &QEL3WebStateRestorerV1_XML_Execute);
  // A page that answers the node it was asked for, with its own template.
  RegisterServiceEntry("QEL3WebListViewV1", [](const std::string& request, std::string& answer) {
    TxQELApplicationConnection in;
    in.LoadRequest(request);
    TxQELApplicationConnection out;
    out.Set_xQELHTMLTransformer("QEL3WebListViewV1\\xQEL.sxt");
    out.XML_Write_ApplicationUnitWStr("ShownNode", in.XML_Read_ApplicationUnitWStr("CurrentNode"));
    answer = out.XML_Write_AsWideString();
  });
  Page login = Call("QEL3WebLoginV1", {{"ServiceCaller", "QEL3WebListViewV1"}, {"CurrentNode", "17"}});
  const std::string state = login.Unit("ServiceStateLogin");
  ASSERT_FALSE(state.empty());
  // The registration page of the same visit keeps the state.
  Call("QEL3WebLoginV1", {{"PageType", "Register"}, {"ServiceCaller", "QEL3WebListViewV1"}, {"ServiceStateLogin", state}});
  Page back = Call("QEL3WebStateRestorerV1", {{"ServiceState", state}});
  EXPECT_EQ(back.Unit("ShownNode"), "17");
  EXPECT_EQ(back.c->Get_xQELHTMLTransformer(), "QEL3WebListViewV1\\xQEL.sxt");
  // Another unit may name the state; without one, the default page answers
  // only when its template is given.
  EXPECT_EQ(Call("QEL3WebStateRestorerV1", {{"ServiceStateTag", "Saved"}, {"Saved", state}}).Unit("ShownNode"), "17");
  Page fallback = Call("QEL3WebStateRestorerV1", {{"ServiceDefaultReceiver", "QEL3WebListViewV1"},
                                                 {"ServiceDefaultXML", "<CurrentNode Value=\"5\"/>"},
                                                 {"ServiceDefaultHTMLTransformer", "Other.sxt"}});
  EXPECT_EQ(fallback.Unit("ShownNode"), "5");
  EXPECT_EQ(fallback.c->Get_xQELHTMLTransformer(), "Other.sxt");
  EXPECT_FALSE(Call("QEL3WebStateRestorerV1", {{"ServiceDefaultReceiver", "QEL3WebListViewV1"}}).Has("ShownNode"));
  EXPECT_FALSE(Call("QEL3WebStateRestorerV1", {{"ServiceState", "ServiceStateMissing"}}).Has("ShownNode"));
  RegisterServiceEntry("QEL3WebListViewV1", nullptr);
  RegisterServiceEntry("QEL3WebStateRestorerV1", nullptr);
}

TEST_F(LoginServiceTest, LogoutBindsTheSessionToTheDefaultUser) {
  LogIn("Anna", "anna");
  Page p = Call("QEL3WebLoginV1", {{"PageType", "Logout"}, {"ServiceCaller", "QEL3WebTreeV1"}});
  EXPECT_EQ(p.Unit("PageType"), "");
  EXPECT_EQ(SessionUser(), "Guest");
  // The calling page is kept for the guest, not with Anna's profiles.
  EXPECT_EQ(SessionVar(p.Unit("ServiceStateLogin")).rfind("<xQELProfileIDs Value=\"13;2;8;0\" />", 0), 0u)
      << SessionVar(p.Unit("ServiceStateLogin"));
  // The guest is nobody who logged in: no name for the page to greet.
  EXPECT_FALSE(p.Has("ActualUser"));
  EXPECT_FALSE(p.Has("WithLogin"));
  EXPECT_EQ(p.Text("~Login_Button"), "Log in");
  // Default credentials the kernel refuses end the request.
  inst.WriteFile("settings/xQELSystem.xml", "<xQELSettings><xQEL_Username>Guest</xQEL_Username></xQELSettings>");
  SettingsCacheClear();
  Answer s = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
  TxQELApplicationConnection c;
  c.Set_xQELSessionID(session);
  c.Set_xQELProfileIDs(s.Unit("ProfileIDs"));
  c.XML_Write_ApplicationUnitWStr("PageType", "Logout");
  std::string text;
  RunServiceByName("QEL3WebLoginV1", c.XML_Write_AsWideString(), text);
  TxQELApplicationConnection refused;
  refused.TakeAnswer(text);
  EXPECT_EQ(refused.Get_Err().Code, 4);
}

TEST_F(LoginServiceTest, SettingsPageNeverShowsAPassword) {
  LogIn("Anna", "anna");
  Page p = Call("QEL3WebLoginV1", {{"PageType", "ChangeSettings"}});
  EXPECT_EQ(p.Unit("loginusername"), "Anna");
  EXPECT_EQ(p.Unit("loginpassword"), "");
  EXPECT_EQ(p.Unit("loginlastname"), "Berg");
  EXPECT_EQ(p.Unit("loginemail"), "anna@example.com");
  EXPECT_EQ(p.Unit("PasswordVisible"), "-1");
  auto items = p.c->XML_Read_ApplicationDOMNodes("CountryLanguageSelectionList/Item");
  ASSERT_EQ(items.size(), 2u);
  // Her own choice first.
  EXPECT_EQ(items[0].Attr("Value"), "United Kingdom (English)");
  EXPECT_EQ(items[1].Attr("ProfileID"), "7");
  EXPECT_EQ(p.Text("~Login_RegisterTitleCS"), "Your settings");
}

}  // namespace
}  // namespace xqel::test
