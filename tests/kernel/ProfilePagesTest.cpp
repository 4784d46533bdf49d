// The profile settings page, the profile texts page and the portal login
// page against the real kernel and the sample catalog's translator.
#include <sstream>
#include <set>

#include "framework/ReturnTokens.h"
#include "framework/Text.h"
#include "framework/Transformer.h"
#include "kernel/portal/QEL3WebPortLoginV1.h"
#include "support/PriceMasks.h"
#include "tests/kernel/PortalFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

using ProfilePagesTest = PortalTest;

TEST_F(ProfilePagesTest, SettingsPageShowsAndStoresOnlyThePostedKeys) {
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'cadEMail', 'cad@example.com')");
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'shpBillingCustomerNo', '100')");
  PageAnswer a = Call("QEL3WebProfileSettingsV1", {});
  EXPECT_EQ(a.Unit("cadEMail"), "cad@example.com");
  EXPECT_EQ(a.Text("count(ThousandSeparators/Item)"), "4");
  EXPECT_EQ(a.Text("ThousandSeparators/Item[@Name=' ']/@Value"), "\xC2\xA0");
  EXPECT_EQ(a.Text("UnitsUseUsInsteadOfSi/Item[@Value='1']/@Name"), "US units (ft, in, lb, psi, lbf)");
  EXPECT_EQ(a.Text("count(CountryLanguageSelectionList/Item)"), "2");
  EXPECT_FALSE(a.Has("SettingsAreDirty"));
  EXPECT_EQ(a.Unit("ShowBasketLink"), "TRUE");
  EXPECT_NE(a.Translation("~SearchInCatalogue"), "");

  std::string shop = "17";
  Kernel("SetSessionVarValues", {{"SessionID", session}, {"SessionVarKeys", "shpActualShopID"},
                                 {"SessionVarValues", shop}});
  a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"sysThousandSeparator", "\xC2\xA0"},
                                        {"shpBillingCustomerNo", "200"}, {"showRestartMsg", "true"}});
  EXPECT_EQ(a.Unit("SettingsAreDirty"), "-1");
  EXPECT_EQ(a.Unit("showRestartMsg"), "true");
  EXPECT_EQ(ProfileValueOf("Anna", "shpBillingCustomerNo"), "200");
  EXPECT_EQ(ProfileValueOf("Anna", "sysThousandSeparator"), "\xC2\xA0");
  EXPECT_EQ(ProfileValueOf("Anna", "cadEMail"), "cad@example.com");
  EXPECT_EQ(a.Unit("cadEMail"), "cad@example.com");
  Answer v = Kernel("GetSessionVarValues", {{"SessionID", session}, {"SessionVarKeys", "shpActualShopID"}});
  EXPECT_EQ(v.Unit("SessionVarValues"), "17");
  // The values stay in the profile for the next visit.
  a = Call("QEL3WebProfileSettingsV1", {});
  EXPECT_EQ(a.Unit("shpBillingCustomerNo"), "200");
}

// The form sent back as the page showed it stores nothing: a value never set
// stays unset (a reader's default then still holds), a value of a shared
// profile is not copied into the user's own, and "none" keeps what is
// stored. A changed field is stored alone.
TEST_F(ProfilePagesTest, SettingsSentBackAsShownStoreOnlyWhatChanged) {
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  Execute(kernelDb,
          "INSERT INTO U_PROFILE VALUES (8, 'sysThousandSeparator', ''''), (8, 'shpBillingCompanyName', 'UK Ltd'),"
          " (11, 'cadEMail', 'cad@example.com'), (11, 'sysDecimalSeparator', '.')");
  const char* keys[] = {"cadEMail", "sysDecimalSeparator", "sysThousandSeparator", "sysUnitsUseUsInsteadOfSi",
                        "shpDeliveryAddressLine1", "shpDeliveryAddressLine2", "shpDeliveryAddressLine3",
                        "shpDeliveryAddressLine4", "shpDeliveryAddressLine5", "shpBillingAddressLine1",
                        "shpBillingAddressLine2", "shpBillingAddressLine3", "shpBillingAddressLine4",
                        "shpBillingAddressLine5", "usrAddressLine1", "shpDeliveryCountry", "shpDeliveryContactPerson",
                        "shpDeliveryCompanyName", "shpBillingCompanyName", "shpBillingContactPerson",
                        "shpBillingCountry", "txtCountryLang", "shpBillingCustomerNo"};
  // The stored rows, and how they differ from an earlier reading ("-" gone, "+" new).
  auto rows = [&] {
    std::set<std::string> out;
    std::istringstream all(QueryValue(kernelDb,
                                      "SELECT group_concat(PROFILEID_ || ':' || APROFILEKEY_ || '=' || "
                                      "quote(APROFILEVALUE_), char(10)) FROM U_PROFILE")
                               .AsString());
    for (std::string r; std::getline(all, r);) out.emplace(std::move(r));
    return out;
  };
  auto changes = [&](const std::set<std::string>& before) {
    std::vector<std::string> out;
    const auto now = rows();
    for (const auto& r : before)
      if (!now.count(r)) out.push_back("-" + r);
    for (const auto& r : now)
      if (!before.count(r)) out.push_back("+" + r);
    return out;
  };
  for (const char* user : {"", "Anna"}) {
    SCOPED_TRACE(user);
    Session(user, *user ? "anna" : "");
    PageAnswer shown = Call("QEL3WebProfileSettingsV1", {});
    EXPECT_EQ(shown.Unit("sysThousandSeparator"), "'");
    EXPECT_EQ(shown.Unit("shpBillingCompanyName"), "UK Ltd");
    TxQELNameValues asShown = {{"Stored", "true"}}, unsetAsNone = {{"Stored", "true"}};
    for (const char* k : keys) {
      asShown.emplace_back(k, shown.Unit(k));
      unsetAsNone.emplace_back(k, shown.Unit(k).empty() ? "none" : shown.Unit(k));
    }
    const auto before = rows();
    for (const auto* form : {&asShown, &unsetAsNone}) {
      PageAnswer a = Call("QEL3WebProfileSettingsV1", *form);
      EXPECT_EQ(a.Unit("SettingsAreDirty"), "-1");
      EXPECT_EQ(changes(before), std::vector<std::string>{});
      for (const char* k : keys) EXPECT_EQ(a.Unit(k), shown.Unit(k)) << k;
    }
    // A changed field: that row alone is new.
    TxQELNameValues changed = asShown;
    for (auto& [k, v] : changed)
      if (k == "shpBillingCountry") v = "IE";
    EXPECT_EQ(Call("QEL3WebProfileSettingsV1", changed).Unit("shpBillingCountry"), "IE");
    EXPECT_EQ(changes(before),
              std::vector<std::string>{std::string("+") + (*user ? "11" : "13") + ":shpBillingCountry='IE'"});
    Execute(kernelDb, "DELETE FROM U_PROFILE WHERE APROFILEKEY_ = 'shpBillingCountry'");
  }
}

// Number marks that would make numbers unreadable are refused, in the page's
// language, and nothing of them is stored; every other single character is
// taken. Refused: no decimal mark, one mark for both, a digit, a sign, a
// control character, several characters.
TEST_F(ProfilePagesTest, SettingsPageRefusesNumberMarksThatMakeNumbersUnreadable) {
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  struct Case {
    const char* decimal;
    const char* thousand;
    bool taken;
  };
  const Case cases[] = {
      {".", ",", true},           {".", "\xC2\xA0", true},  {"\xC2\xB7", " ", true},
      {"&", "'", true},           {"\xE2\xB8\xB1", "\xF0\x9F\x9E\x84", true},
      {"", ".", false},           {",", ",", false},        {",", "5", false},        {",", "", false},
      {"-", ".", false},          {",", "+", false},        {",", "\t", false},
      {",", "\xC2\x85", false},   {",,", ".", false},       {",", "\xE2\xB8\xB1\xE2\xB8\xB1", false},
      // Marks that read as something else: a minus or currency sign, a blank
      // as decimal mark, a combining accent, an invisible space, a digit of
      // another script. A no-break space groups, U+066B separates decimals.
      {",", "\xE2\x88\x92", false}, {",", "\xE2\x82\xAC", false},  {"\xC2\xA0", ".", false},
      {" ", "'", false},          {"\xCC\x81", ".", false},    {",", "\xE2\x80\x8B", false},
      {"\xD9\xA3", ".", false},   {"\xD9\xAB", "\xC2\xA0", true},
      // A letter ("10e590,00" reads as an exponent), a percent or per-mille
      // sign ("7%06"), a small or full-width comma, a superscript digit.
      {"e", ".", false},          {",", "e", false},          {",", "%", false},
      {"\xE2\x80\xB0", ".", false}, {"\xEF\xB9\x90", ".", false}, {",", "\xEF\xBC\x8C", false},
      {",", "\xC2\xB2", false},   {"\xE2\x80\x99", ".", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("decimal '") + c.decimal + "', thousands '" + c.thousand + "'");
    Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'sysDecimalSeparator', ','), "
                      "(11, 'sysThousandSeparator', '.')");
    PageAnswer a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"sysDecimalSeparator", c.decimal},
                                                     {"sysThousandSeparator", c.thousand}});
    const std::string message = a.Text("MsgToUser/@Name");
    if (c.taken) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(ProfileValueOf("Anna", "sysDecimalSeparator"), c.decimal);
      EXPECT_EQ(ProfileValueOf("Anna", "sysThousandSeparator"), c.thousand);
    } else {
      EXPECT_EQ(message, "~NumberMarksRefused");
      EXPECT_NE(a.Translation("~NumberMarksRefused").find("not saved"), std::string::npos);
      EXPECT_EQ(ProfileValueOf("Anna", "sysDecimalSeparator") + ProfileValueOf("Anna", "sysThousandSeparator"), ",.");
    }
  }
  // One mark changed to the other one's: refused as well.
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'sysThousandSeparator', '.')");
  PageAnswer same = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"sysDecimalSeparator", "."}});
  EXPECT_EQ(same.Text("MsgToUser/@Name"), "~NumberMarksRefused");
}

// The settings page stores the CAD e-mail address trimmed and case-folded,
// and keeps the one it has when the new one would look like another address.
TEST_F(ProfilePagesTest, SettingsPageStoresTheCadAddressCleanOrNotAtAll) {
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  const struct {
    const char* posted;
    const char* stored;
    const char* message;
  } cases[] = {{" Anna@Example.COM ", "anna@example.com", ""},
               {"anna\xE2\x80\x8B@example.com", "anna@example.com", "~Login_EMailRefused"},
               {"anna\xCD\x8F@example.com", "anna@example.com", "~Login_EMailRefused"},
               {"anna\xE2\xA0\x80@example.com", "anna@example.com", "~Login_EMailRefused"},
               {"anna\xEF\xBC\xA0" "example.com", "anna@example.com", "~Login_EMailRefused"},
               {"cad@example.com", "cad@example.com", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted);
    PageAnswer a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"cadEMail", c.posted}});
    EXPECT_EQ(a.Text("MsgToUser/@Name"), c.message);
    if (*c.message) {
      EXPECT_NE(a.Translation(c.message), "");
    }
    EXPECT_EQ(ProfileValueOf("Anna", "cadEMail"), c.stored);
  }
}

// A pair stored past the page's rule (by another door, before the rule) is
// shown as the language's pair; the form sent back as shown stores that.
TEST_F(ProfilePagesTest, SettingsPageShowsARefusedStoredPairAsTheLanguagesPair) {
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'sysDecimalSeparator', '.'), "
                    "(11, 'sysThousandSeparator', '.')");
  PageAnswer shown = Call("QEL3WebProfileSettingsV1", {});
  const TNumberMarks language = LanguageNumberMarks("ENGB");  // "," and ".", also for no language
  EXPECT_EQ(shown.Unit("sysDecimalSeparator"), language.Decimal);
  EXPECT_EQ(shown.Unit("sysThousandSeparator"), language.Thousand);
  PageAnswer saved = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"},
                                                       {"sysDecimalSeparator", shown.Unit("sysDecimalSeparator")},
                                                       {"sysThousandSeparator", shown.Unit("sysThousandSeparator")}});
  EXPECT_EQ(saved.Text("MsgToUser/@Name"), "");
  EXPECT_EQ(ProfileValueOf("Anna", "sysDecimalSeparator"), language.Decimal);
  EXPECT_EQ(ProfileValueOf("Anna", "sysThousandSeparator"), language.Thousand);
}

// "As the language has it" takes the user's own marks and units away, so the
// language's profile gives them again; it is offered as a change only for what
// the user set. A pair refused with it keeps the user's own mark.
TEST_F(ProfilePagesTest, ChoosingTheLanguageAgainTakesTheUsersOwnValueAway) {
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  auto own = [&](const char* key) {
    return QueryValue(kernelDb, "SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_=:p1", {key})
        .AsString();
  };
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (8, 'sysThousandSeparator', ''''), "
                    "(11, 'sysDecimalSeparator', '.'), (11, 'sysThousandSeparator', '\xC2\xB7'), "
                    "(11, 'sysUnitsUseUsInsteadOfSi', '1')");
  PageAnswer shown = Call("QEL3WebProfileSettingsV1", {});
  EXPECT_EQ(shown.Unit("OwnValues"), "sysDecimalSeparator;sysThousandSeparator;sysUnitsUseUsInsteadOfSi;");

  // Sent with the whole form, as the page sends it: the country and language too.
  PageAnswer a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"sysThousandSeparator", "language"},
                                                   {"sysUnitsUseUsInsteadOfSi", "language"},
                                                   {"txtCountryLang", "United Kingdom (English)"}});
  EXPECT_EQ(a.Text("MsgToUser/@Name"), "");
  EXPECT_EQ(own("sysThousandSeparator") + own("sysUnitsUseUsInsteadOfSi") + own("sysDecimalSeparator"), "001");
  EXPECT_EQ(a.Unit("sysThousandSeparator"), "'");
  EXPECT_EQ(a.Unit("sysUnitsUseUsInsteadOfSi"), "");
  EXPECT_EQ(a.Unit("OwnValues"), "sysDecimalSeparator;");
  // Nothing of the user's is left to take away: nothing is stored.
  a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"sysThousandSeparator", "language"}});
  EXPECT_EQ(a.Text("MsgToUser/@Name"), "");
  EXPECT_EQ(own("sysThousandSeparator"), "0");

  // The language's decimal mark "," beside the user's own thousands mark ",":
  // refused, and the user's own decimal mark stays.
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (11, 'sysThousandSeparator', ',')");
  a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"sysDecimalSeparator", "language"}});
  EXPECT_EQ(a.Text("MsgToUser/@Name"), "~NumberMarksRefused");
  EXPECT_EQ(ProfileValueOf("Anna", "sysDecimalSeparator") + ProfileValueOf("Anna", "sysThousandSeparator"), ".,");
  EXPECT_EQ(a.Unit("OwnValues"), "sysDecimalSeparator;sysThousandSeparator;");
}

// A store says what it saved, by the labels of the fields that changed, in
// the page's language; the new language's hint only where the pages now come
// in another; a form sent back unchanged says that nothing changed.
TEST_F(ProfilePagesTest, AStoreSaysWhatItSaved) {
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='11;8;0' WHERE USERNAME_='Anna'");
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  Session("Anna", "anna");
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebProfileSettingsV1/xQEL.sxt";
  // The message paragraphs of the rendered page, by id, without their markup.
  auto said = [&](const PageAnswer& a, const std::string& id) {
    const std::string html = page.XMLTransformed(a.c->InputText());
    const auto at = html.find("id=\"" + id + "\">");
    if (at == std::string::npos) return std::string("(none)");
    const auto from = at + id.size() + 6;
    return html.substr(from, html.find("</p>", from) - from);
  };
  struct Case {
    TxQELNameValues posted;
    const char* saved;     // the keys answered
    const char* message;   // what the page says
    const char* language;  // the new language's hint, "(none)" without
  };
  const Case cases[] = {
      {{{"sysThousandSeparator", "'"}}, "sysThousandSeparator;", "Saved: Thousands separator", "(none)"},
      {{{"shpBillingAddressLine1", "Weg 1"}, {"shpDeliveryCompanyName", "Hof AG"}, {"cadEMail", "c@example.com"}},
       "cadEMail;shpBillingAddressLine1;shpDeliveryCompanyName;",
       "Saved: E-mail address for CAD models, Billing address, Delivery address", "(none)"},
      {{{"shpBillingAddressLine1", "Weg 1"}}, "", "No setting was changed.", "(none)"},
      // (Rendered without the front end, which adds the texts the template lists: that label's key stands.)
      {{{"txtCountryLang", "Deutschland (Deutsch)"}}, "txtCountryLang;", "Gespeichert: ~Login_Register14",
       "Die neue Sprache gilt ab der nächsten Seite."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TxQELNameValues units = {{"Stored", "true"}};
    units.insert(units.end(), c.posted.begin(), c.posted.end());
    PageAnswer a = Call("QEL3WebProfileSettingsV1", units);
    std::string keys;
    for (const auto& item : a.c->XML_Read_ApplicationDOMNodes("Saved/Item")) keys += item.Attr("Value") + ";";
    EXPECT_EQ(keys, c.saved);
    EXPECT_EQ(said(a, "settings-saved"), c.message);
    EXPECT_EQ(said(a, "settings-language"), c.language);
  }
}

TEST_F(ProfilePagesTest, SettingsPageSwitchesCountryAndLanguage) {
  // A registered user's chain holds a country and language profile; an
  // individual user keeps the choice.
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='11;8;0' WHERE USERNAME_='Anna'");
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'sysUserIsIndividual', '1')");
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  Session("Anna", "anna");
  PageAnswer a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"txtCountryLang", "Deutschland (Deutsch)"}});
  EXPECT_EQ(a.Unit("txtCountryLang"), "Deutschland (Deutsch)");
  EXPECT_EQ(a.Translation("~Save"), "Speichern");
  Answer s = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
  EXPECT_EQ(s.Unit("ProfileIDs"), "11;7;0");
  EXPECT_EQ(s.Unit("Language"), "DE");
  a = Call("QEL3WebShowProfileTxtV1", {{"option", "termsandconds"}});
  EXPECT_EQ(a.Translation("~Text"), "Allgemeine Geschäftsbedingungen");
  EXPECT_NE(a.Unit("Text").find("Geschäftsbedingungen"), std::string::npos);
}

// Users whose choice holds for the session only (the anonymous user, Anna)
// and an individual user, whose choice is stored, in sessions of either
// language: the page after the store and the next pages speak the chosen
// country's language, also when the choice stayed the same (the form sent
// back as shown resets a language chosen in the header), and a new login
// brings back what was stored.
TEST_F(ProfilePagesTest, CountryAndLanguageChoiceByUserAndSessionLanguage) {
  WriteSettings("QEL3WebProfileSettingsV1", "<AdministrativeProfileIDs>6</AdministrativeProfileIDs>");
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (21, 'sysUserIsIndividual', '1'), (21, 'sysWithLogin', '1')");
  Execute(kernelDb,
          "INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) "
          "SELECT 'Ida', PASSWORD_, '', '21;9;8;0', 'Users' FROM U_USER WHERE USERNAME_='Anna'");
  const struct {
    const char* user;
    const char* password;
    const char* sessionLanguage;  // chosen in the header before; empty: none
    const char* choice;
    const char* language;        // of the page after the store and of the next pages
    const char* sessionChain;    // the chain of the next pages
    const char* storedChain;     // the user's chain for the next login
    const char* loginLanguage;   // after a new login
  } cases[] = {
      {"", "", "", "Deutschland (Deutsch)", "DE", "13;2;7;0", "13;2;8;0", "ENGB"},
      {"Anna", "anna", "", "Deutschland (Deutsch)", "DE", "11;7;0", "11;8;0", "ENGB"},
      {"Ida", "anna", "", "Deutschland (Deutsch)", "DE", "21;9;7;0", "21;9;7;0", "DE"},
      // The form sent back with the choice it showed sets that choice's language.
      {"", "", "DE", "United Kingdom (English)", "ENGB", "13;2;8;0", "13;2;8;0", "ENGB"},
      {"Anna", "anna", "DE", "United Kingdom (English)", "ENGB", "11;8;0", "11;8;0", "ENGB"},
      {"Ida", "anna", "DE", "United Kingdom (English)", "ENGB", "21;9;8;0", "21;9;8;0", "ENGB"},
      // Another choice than the shown one switches, whatever the session spoke.
      {"Anna", "anna", "DE", "Deutschland (Deutsch)", "DE", "11;7;0", "11;8;0", "ENGB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.sessionLanguage + " " + c.choice);
    Execute(kernelDb, "DELETE FROM S_SESSIONVAR");
    Execute(kernelDb, "DELETE FROM S_SESSION");
    Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='21;9;8;0' WHERE USERNAME_='Ida'");
    Session(c.user, c.password);
    if (*c.sessionLanguage)
      Kernel("SetSessionVarValues",
             {{"SessionID", session}, {"SessionVarKeys", "Session_Language"}, {"SessionVarValues", c.sessionLanguage}});

    PageAnswer a = Call("QEL3WebProfileSettingsV1", {{"Stored", "true"}, {"txtCountryLang", c.choice}});
    EXPECT_EQ(a.Unit("txtCountryLang"), c.choice);
    EXPECT_EQ(a.Translation("~Save"), std::string(c.language) == "DE" ? "Speichern" : "Save");
    Answer vars = Kernel("GetSessionVarValues", {{"SessionID", session}, {"SessionVarKeys", "Session_Language"}});
    EXPECT_EQ(vars.Unit("SessionVarValues"), c.language);
    EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}}).Unit("ProfileIDs"), c.sessionChain);
    EXPECT_EQ(Call("QEL3WebShowProfileTxtV1", {{"option", "termsandconds"}}).Translation("~Text"),
              std::string(c.language) == "DE" ? "Allgemeine Geschäftsbedingungen" : "Terms and conditions");
    EXPECT_EQ(QueryValue(kernelDb, "SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=:p1", {c.user}).AsString(),
              c.storedChain);

    // A new login, as after a log-out: only a stored choice holds.
    Execute(kernelDb, "DELETE FROM S_SESSIONVAR");
    Execute(kernelDb, "DELETE FROM S_SESSION");
    Answer login = Kernel("SetSessionID", {{"Username", c.user}, {"Password", c.password}});
    EXPECT_EQ(login.Unit("ProfileIDs"), c.storedChain);
    EXPECT_EQ(login.Unit("Language"), c.loginLanguage);
  }
}

TEST_F(ProfilePagesTest, TextsPageTitles) {
  PageAnswer a = Call("QEL3WebShowProfileTxtV1", {{"option", "termsandconds"}});
  EXPECT_EQ(a.Translation("~Text"), "Terms and conditions");
  EXPECT_NE(a.Unit("Text").find("terms"), std::string::npos);
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'txtGroupMemo', :p1)",
          {std::string("\n  \nTeam Blue:\nSecond line")});
  a = Call("QEL3WebShowProfileTxtV1", {{"option", "grouptxt"}});
  EXPECT_EQ(a.Translation("~Text"), "Team Blue");
  a = Call("QEL3WebShowProfileTxtV1", {{"option", "other"}});
  EXPECT_EQ(a.Unit("Text"), "");
  EXPECT_EQ(a.Translation("~Text"), "");
}

TEST(PortalLoginPage, Placeholders) {
  using xqel::portal::ResolvePlaceholder;
  EXPECT_EQ(ResolvePlaceholder("pre~*~passWord~#~post", "r", "u", "secret", "e"), "secret");
  EXPECT_EQ(ResolvePlaceholder("~*~redirectURL~#~", "r", "u", "p", "e"), "r");
  EXPECT_EQ(ResolvePlaceholder("~*~nothing~#~", "r", "u", "p", "e"), "");
  EXPECT_EQ(ResolvePlaceholder("plain", "r", "u", "p", "e"), "plain");
  EXPECT_EQ(xqel::portal::RmqPortalLanguage("DEDE"), "de-de");
  EXPECT_EQ(xqel::portal::RmqPortalLanguage("de"), "de");
}

TEST_F(ProfilePagesTest, PortalLoginPageAnswersTheFormParametersAndAddresses) {
  WriteSettings("QEL3WebPortLoginV1",
                "<PortalLogin_ExternalLoginURL>https://portal.test/login</PortalLogin_ExternalLoginURL>"
                "<PortalLogin_Parameters0><n>redirectURL</n><v>~*~redirectURL~#~</v></PortalLogin_Parameters0>"
                "<PortalLogin_Parameters1><n>l_user</n><v>~*~userName~#~</v></PortalLogin_Parameters1>"
                "<PortalLogin_Parameters2><n>j_password</n><v>x~*~passWord~#~y</v></PortalLogin_Parameters2>"
                "<QEL3PortalServerType>live</QEL3PortalServerType><PortalSystemType>S</PortalSystemType>"
                "<QEL3PortalRegisterURLs><QEL3PortalRegisterURL Name=\"test\">t</QEL3PortalRegisterURL>"
                "<QEL3PortalRegisterURL Name=\"live\">https://portal.test/register?a=1&amp;b=2</QEL3PortalRegisterURL>"
                "</QEL3PortalRegisterURLs><QEL3RmqPortalRegisterURLs PortalSystemType=\"S\">"
                "<QEL3ReturnURL Name=\"live\">https://portal.test/back</QEL3ReturnURL></QEL3RmqPortalRegisterURLs>");
  PageAnswer a = Call("QEL3WebPortLoginV1", {{"loginusername", "max"}, {"loginpassword", "pw"}, {"Id", "7"},
                                             {"ShowRegisterButton", "1"}});
  EXPECT_EQ(a.Text("count(PortalLogin_Parameters/nv)"), "3");
  // The return address names no session: its one-time token resumes this one.
  const std::string back = a.Text("PortalLogin_Parameters/nv[1]/v");
  const Regex address("~\\*~locationPathname~#~\\?xR=QEL3WebPortLoginV1&ReturnToken=([A-Za-z0-9]{33})"
                      "&ReturningFromLogin=X&Id=7&ShowRegisterButton=1");
  RegexGroups token;
  ASSERT_TRUE(RegexMatch(back, token, address)) << back;
  EXPECT_EQ(back.find(session), std::string::npos);
  auto resumed = xqel::TakeReturnToken(token[1], "QEL3WebPortLoginV1");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->SessionID, session);
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[2]/v"), "max");
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[2]/p"), "IsUsername");
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[3]/v"), "pw");
  EXPECT_EQ(a.Text("PortalLogin_Parameters/nv[3]/p"), "IsPassword");
  EXPECT_EQ(a.Text("LoginStep"), "0");
  EXPECT_EQ(a.Text("LoginURL"), "https://portal.test/login");
  EXPECT_EQ(a.Text("PortalURLs/Register"), "https://portal.test/register?a=1&#x26;b=2");
  EXPECT_EQ(a.Text("RmqPortalURLs/ReturnURL"), "https://portal.test/back");
  EXPECT_EQ(a.Text("RmqPortal/RmqPortalLanguage"), "en-gb");
  EXPECT_EQ(a.Text("xQELInfo/Language"), "ENGB");
  EXPECT_EQ(a.Translation("~Login_Title"), "Log in");

  a = Call("QEL3WebPortLoginV1", {{"ReturningFromLogin", "X"}});
  EXPECT_EQ(a.Text("LoginStep"), "1");
  EXPECT_EQ(a.Text("LoginURL"), "");
  WriteSettings("QEL3WebPortLoginV1", "");
  a = Call("QEL3WebPortLoginV1", {{"DoReload", "1"}});
  EXPECT_EQ(a.Text("count(PortalLogin_Parameters/*)"), "0");
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebPortLoginV1\\Reload.sxt");
}

}  // namespace
}  // namespace xqel::test
