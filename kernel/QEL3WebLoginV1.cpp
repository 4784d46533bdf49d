/*
 * Builds the answer for the login, registration, settings and forgotten-credentials pages,
 * choosing among them by the unit "PageType". Execute reads the request, remembers or restores the
 * session's profiles, performs a logout if asked, and then writes the page's data, the login flags
 * and the texts. That order matters, because what is written last describes the session as the
 * logout or restore left it. The session variable written on one call and read on a later one
 * links separate requests. The forms' own posts are not handled here.
 */
#include "kernel/QEL3WebLoginV1.h"

#include "framework/ReservedNames.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "kernel/LoginSupport.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/RequestScope.h"
#include "support/Translation.h"

namespace {

namespace P = QEL3ProfileUtils;

// Session variable holding profile ids, language and country joined by "@", in that order.
// RememberOrRestoreProfiles both writes and splits it, so the two sides must change together.
constexpr const char* kOriginalSettings = "LoginSession_OriginalProfileSettings";

// Where a login goes without a wanted page: the catalog's start page (the
// page template sends the browser to the catalog's entry address for it).
constexpr const char* kStartPage = "QEL3WebStartPageV1";

// Text keys separated by ";", the separator Execute passes to WriteTranslations. A text the login
// page newly needs has to be added here, or it is not sent with the answer.
constexpr const char* kLoginTexts =
    "~Continue;~Login_ActionRegister;~Login_ActionChangeSettings;~Login_Actions;~Login_Button;~Login_Err;"
    "~Login_ErrTimedOut;~Login_Hint1;~Login_Hint2;~Login_Hint3;~Login_Hint4;~Login_HotlineCaption;"
    "~Login_HotlineTitle;~Login_Login;~Login_Password;~Login_RegisterErr4;~Login_RegisterErr5;~Login_RegisterErr14;"
    "~Login_RegisterErr15;~Login_Title;~Login_Username;~Login_Welcome;~Return";

// The settings page opened while not logged in leads to the login with
// "~Login_Hint1" and "~Login_Title".
constexpr const char* kRegisterTexts =
    "~Abbruch;~Continue;~Login_ActionChangeSettings;~Login_Email;~Login_Err;~Login_ErrTimedOut;~Login_Hint1;"
    "~Login_Password;~Login_Title;"
    "~Login_PasswordConfirm;~Login_Register1;~Login_Register2;~Login_Register2CS;~Login_Register3;"
    "~Login_Register3Value0;~Login_Register3Value1;~Login_Register3Value2;~Login_Register3Value3;~Login_Register4;"
    "~Login_Register4Value0;~Login_Register4Value1;~Login_Register5;~Login_Register6;~Login_Register7;"
    "~Login_Register8;~Login_Register9;~Login_Register10;~Login_Register11;~Login_Register12;~Login_Register13;"
    "~Login_Register14;~Login_Register15;~Login_Register16;~Login_RegisterErr1;~Login_RegisterErr2;"
    "~Login_RegisterErr3;~Login_RegisterErr4;~Login_RegisterErr5;~Login_RegisterErr6;~Login_RegisterErr7;"
    "~Login_RegisterErr8;~Login_RegisterErr9;~Login_RegisterErr10;~Login_RegisterErr11;~Login_RegisterErr12;"
    "~Login_RegisterErr17;~Login_RegisterHint1;~Login_RegisterHint2;~Login_RegisterHint3;~Login_RegisterHint4;"
    "~Login_RegisterHint5;~Login_RegisterHint6;~Login_RegisterHint7;~Login_RegisterHint8;~Login_RegisterHint9;"
    "~Login_RegisterHint10;~Login_RegisterHint11;~Login_RegisterHint12;~Login_RegisterHint13;~Login_RegisterHint14;"
    "~Login_RegisterHint15;~Login_RegisterHint16;~Login_RegisterHint17;~Login_RegisterHint18;~Login_RegisterHint19;"
    "~Login_RegisterHint20;~Login_RegisterHintTitle;~Login_RegisterHintTitleCS;~Login_RegisterTitle;"
    "~Login_RegisterTitleCS;~Login_Username;~Login_UsernamePasswordForgottenHint3;~Return";

// Used for the page type "UsernamePasswordForgotten" alone; a key shared with the other forms is
// repeated here, since Execute picks exactly one of the three lists.
constexpr const char* kForgottenTexts =
    "~Login_ActionUsernamePasswordForgotten;~Login_Email;~Login_Err;~Login_ErrTimedOut;~Login_Register2UF;"
    "~Login_Register2UPF;~Login_RegisterErr1;~Login_RegisterErr2;~Login_RegisterErr7;~Login_RegisterErr8;"
    "~Login_RegisterErr13;~Login_RegisterErr14;~Login_RegisterErr16;~Login_Username;~Login_UsernameForgotten;"
    "~Login_UsernameForgottenTitle;~Login_UsernameForgottenHint1;~Login_UsernameForgottenRequest;"
    "~Login_UsernamePasswordForgottenHint1;~Login_UsernamePasswordForgottenHint2;"
    "~Login_UsernamePasswordForgottenHint3;~Login_UsernamePasswordForgottenHint4;"
    "~Login_UsernamePasswordForgottenHint5;~Login_UsernamePasswordForgottenRequest;"
    "~Login_UsernamePasswordForgottenTitle;~Return";

// The form units of the settings page and the profile values they show.
constexpr std::pair<const char*, const char*> kSettingsUnits[] = {
    {"loginsalutation", "regSalutation"}, {"logintitle", "regTitle"},     {"loginlastname", "regLastName"},
    {"loginfirstname", "regFirstName"},   {"logincompany", "regCompany"}, {"loginstreet", "regStreet"},
    {"loginpostcode", "regPostCode"},     {"logincity", "regCity"},       {"loginphone", "regPhone"},
    {"loginmobile", "regMobile"},         {"loginfax", "regFax"},         {"loginemail", "regEMail"}};

// Holds configuration only: the constructor fills in the administration settings, and the service
// below hands the module out through CreateDataModule.
class TQEL3WebLoginV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebLoginV1DataModule() : TxQELCustomDataModule("QEL3WebLoginV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
    xQELAdministration.LoggingxQELCalls = lxcLogging;
  }
};

// Answers one request in Execute; the private methods each write or restore one part and rely on
// the connection passed to them. The class has no fields of its own, so what must outlast a
// request goes into session variables or into units the page sends back.
class TQEL3WebLoginV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebLoginV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // A template named by the request wins; the default fills in only when there is none.
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer(kLoginPageTemplate);
    std::string pageType = c.XML_Read_ApplicationUnitWStr("PageType");
    const std::string caller = c.XML_Read_ApplicationUnitWStr("ServiceCaller");
    // A state that is already filled means the calling page was saved on an earlier call. It is
    // then carried through to the answer unchanged instead of being saved again, which would
    // happen on each step between the forms.
    std::string state = c.XML_Read_ApplicationUnitWStr("ServiceStateLogin");
    const bool logout = pageType == "Logout";
    // A logout saves the calling page for the user the session then has:
    // going back to it must not show it with the profiles of the user who left.
    if (!caller.empty() && state.empty() && !logout) QEL3Utils::SaveServiceState(this, c, state);
    RememberOrRestoreProfiles(c);

    if (logout) {
      // From here on a logout is answered as the plain login page: the empty type selects the
      // login branch and the login texts below.
      pageType.clear();
      TxQELFile system("xQELSystem");
      {
        // The session bound to the guest with its chain, language and country: one write.
        xqel::login::TKernelChange change(*this, c);
        // The guest's name and password come from the settings file, under "xQEL_" followed by the
        // XML name of each unit.
        xqel::login::LogSessionIn(*this, c, system.ReadSimple(std::string("xQEL_") + _XMLNamexQELUsername),
                                  system.ReadSimple(std::string("xQEL_") + _XMLNamexQELPassword));
        // Ends the write opened above; it has to come after LogSessionIn, so that the binding and
        // its settings are stored together.
        change.Commit();
      }
      // The save skipped above for a logout is made up here, once the session belongs to the
      // guest.
      if (!caller.empty() && state.empty()) QEL3Utils::SaveServiceState(this, c, state);
    }
    int error = 0;
    bool forced = false;
    if (pageType.empty() || pageType == "Login") {
      std::string hotline, force;
      P::GetProfileValues(this, error, "regHotlineText", "", "@;@;", hotline);
      c.XML_Write_ApplicationUnitWStr("HotlineText", hotline);
      P::GetProfileValues(this, error, "regForcePasswordDialog", "", "@;@;", force);
      // Only the exact value "1" forces the dialog; an empty or other value leaves it off. The
      // flag is kept because the dialog's texts are added at the end of Execute.
      forced = force == "1";
      if (forced) c.XML_Write_ApplicationUnitBoolean("ForcePasswordDialog", true);
    }
    // Both forms need the selection lists and field rules, but only "ChangeSettings" is also
    // filled with the user's present values.
    if (pageType == "Register" || pageType == "ChangeSettings") WriteFormSettings(c);
    if (pageType == "ChangeSettings") WriteCurrentSettings(c);

    std::string wanted = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    c.XML_Write_ApplicationUnitWStr("PageType", pageType);
    c.XML_Write_ApplicationUnitWStr("ServiceCaller", caller);
    c.XML_Write_ApplicationUnitWStr("ServiceStateLogin", state);
    // Both units fall back to the same start page, so the operation and its address always name
    // the same target.
    c.XML_Write_ApplicationUnitWStr("WantedOperation", wanted.empty() ? std::string(kStartPage) : wanted);
    c.XML_Write_ApplicationUnitWStr("WantedPage", xqel::login::WantedPageAddress(wanted.empty() ? kStartPage : wanted));
    QEL3Utils::WriteLoginFlags(this, c);
    // Whom the page greets and offers the logout to.
    QEL3Utils::WriteActualUser(this, c);

    // Stays null for a page type not listed here, and then no page texts are written.
    const char* texts = nullptr;
    if (pageType.empty() || pageType == "Login")
      texts = kLoginTexts;
    else if (pageType == "Register" || pageType == "ChangeSettings")
      texts = kRegisterTexts;
    else if (pageType == "UsernamePasswordForgotten")
      texts = kForgottenTexts;
    const std::string theme = GetTranslationInfo().Theme;
    if (texts) QEL3Utils::WriteTranslations(this, c, texts, ';', theme, c.Get_xQELLanguage());
    // The page asks for the new password with the dialog's own texts.
    if (forced) QEL3Utils::WriteTranslations(this, c, xqel::login::kForcePasswordTexts, ';', theme, c.Get_xQELLanguage());
  }

 private:
  // The unit "RestoreProfileIDs" acts as a switch only: its content is not used, and the values
  // restored come from the session variable. Each call without it overwrites that variable with
  // the session's present profiles, language and country.
  void RememberOrRestoreProfiles(TxQELApplicationConnection& c) {
    if (c.XML_Read_ApplicationUnitWStr("RestoreProfileIDs").empty()) {
      P::SetSessionVarValues(this, kOriginalSettings,
                             c.Get_xQELProfileIDs() + "@" + c.Get_xQELLanguage() + "@" + c.Get_xQELCountry(), "@;@;");
      return;
    }
    std::string saved;
    P::GetSessionVarValues(this, kOriginalSettings, "", "@;@;", saved);
    std::vector<std::string> parts = xqel::Split(saved, "@");
    // Guarantees three parts even when nothing was saved. For example "12;7@en@GB" gives "12;7",
    // "en" and "GB", while an empty variable gives three empty strings.
    parts.resize(3);
    xqel::login::ApplySessionProfile(*this, c, parts[0], parts[1], parts[2]);
  }

  void WriteFormSettings(TxQELApplicationConnection& c) {
    // Which profiles exist and who holds them is not the guest's to read.
    xqel::login::TAdministrativeCaller admin(*this);
    int error = 0;
    std::vector<std::string> values, ids;
    P::GetSelectableProfiles(&admin, error, "txtCountryLang", values, ids, true,
                             GetSettingsFile().ReadSimple("ProfileIDSortOrder"));
    c.XML_Write_ApplicationTagStart("CountryLanguageSelectionList");
    // After an error the loop writes no items, but the list element is still opened and closed, so
    // the page finds an empty list.
    for (std::size_t i = 0; error == 0 && i < ids.size(); ++i) {
      c.XML_Write_ApplicationTagStart("Item", true);
      c.XML_Write_ApplicationAttribute("Value", i < values.size() ? values[i] : std::string());
      c.XML_Write_ApplicationAttribute("ProfileID", ids[i]);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    std::string settings;
    // Four values are read in one call and come back joined by "|". The item numbers below start
    // at 1 and follow the order of the keys, so a key inserted in the middle shifts those after
    // it.
    P::GetProfileValues(this, error,
                        "txtCountryLang|regPostCodeFormat|regPostCodeVisible|regPasswordExpiresImmediately", "", "|",
                        settings);
    auto item = [&](int n) { return JGetNthItemW(settings, n, "|"); };
    c.XML_Write_ApplicationUnitWStr("txtCountryLang", item(1));
    c.XML_Write_ApplicationUnitWStr("PostCodeFormat", item(2));
    c.XML_Write_ApplicationUnitWStr("PostCodeVisible", item(3));
    // The meaning is inverted: "1" for regPasswordExpiresImmediately hides the password fields,
    // and any other value, an empty one included, shows them.
    c.XML_Write_ApplicationUnitWStr("PasswordVisible", JBoolToString(item(4) != "1"));
  }

  void WriteCurrentSettings(TxQELApplicationConnection& c) {
    int error = 0;
    std::string username, password, values;
    // The call delivers name and password together; only the name is used.
    P::GetUsernamePassword(this, error, username, password);
    c.XML_Write_ApplicationUnitWStr("loginusername", username);
    // The form never starts with a password: a stored one cannot be read,
    // and an empty field keeps it.
    c.XML_Write_ApplicationUnitWStr("loginpassword", "");
    std::string keys;
    // Joins the keys as "regSalutation@;@;regTitle@;@;..." with no separator in front of the
    // first.
    for (const auto& [unit, key] : kSettingsUnits) keys += (keys.empty() ? "" : "@;@;") + std::string(key);
    P::GetProfileValues(this, error, keys, "", "@;@;", values);
    std::vector<std::string> items = xqel::Split(values, "@;@;");
    std::size_t i = 0;
    // Values are matched to units by position alone, so this loop must run over the same table in
    // the same order as the one that built the keys. Values missing at the end are written as
    // empty units.
    for (const auto& [unit, key] : kSettingsUnits) {
      c.XML_Write_ApplicationUnitWStr(unit, i < items.size() ? items[i] : std::string());
      ++i;
    }
  }
};

}  // namespace

// Entry point: the framework's template runs the service class for this request and fills the
// answer.
void QEL3WebLoginV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebLoginV1Service>("QEL3WebLoginV1", request, answer);
}
