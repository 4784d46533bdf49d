#include "kernel/QEL3DatLoginV1.h"

#include "framework/Administration.h"
#include "framework/AdministrationOps.h"
#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/DiskFull.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "kernel/LoginSupport.h"
#include "kernel/UserNameTaken.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/SaveFailure.h"
#include "support/ShopClients.h"
#include "support/Translation.h"
#include "support/UserNames.h"

namespace {

namespace P = QEL3ProfileUtils;
using xqel::login::CleanInput;
using xqel::login::TAdministrativeCaller;

constexpr const char* kTemplate = "QEL3DatLoginV1\\xQEL.sxt";
// Why a name or an address was refused for its characters.
constexpr const char* kUsernameRefused = "~Login_UsernameRefused";
constexpr const char* kEMailRefused = "~Login_EMailRefused";

constexpr const char* kCountryLangTexts =
    "~Abbruch;~Continue;~Login_Email;~Login_Err;~Login_ErrTimedOut;~Login_Password;~Login_PasswordConfirm;"
    "~Login_Register1;~Login_Register2;~Login_Register3;~Login_Register3Value0;~Login_Register3Value1;"
    "~Login_Register3Value2;~Login_Register3Value3;~Login_Register4;~Login_Register4Value0;~Login_Register4Value1;"
    "~Login_Register5;~Login_Register6;~Login_Register7;~Login_Register8;~Login_Register9;~Login_Register10;"
    "~Login_Register11;~Login_Register12;~Login_Register13;~Login_Register14;~Login_Register15;~Login_Register16;"
    "~Login_RegisterErr1;~Login_RegisterErr2;~Login_RegisterErr3;~Login_RegisterErr4;~Login_RegisterErr5;"
    "~Login_RegisterErr6;~Login_RegisterErr7;~Login_RegisterErr8;~Login_RegisterErr9;~Login_RegisterErr10;"
    "~Login_RegisterErr11;~Login_RegisterErr12;~Login_RegisterErr17;~Login_RegisterHint1;~Login_RegisterHint2;"
    "~Login_RegisterHint3;~Login_RegisterHint4;~Login_RegisterHint5;~Login_RegisterHint6;~Login_RegisterHint7;"
    "~Login_RegisterHint8;~Login_RegisterHint9;~Login_RegisterHint10;~Login_RegisterHint11;~Login_RegisterHint12;"
    "~Login_RegisterHint13;~Login_RegisterHint14;~Login_RegisterHint15;~Login_RegisterHint16;~Login_RegisterHint17;"
    "~Login_RegisterHint18;~Login_RegisterHint19;~Login_RegisterHint20;~Login_RegisterHintTitle;"
    "~Login_RegisterTitle;~Login_Username;~Login_UsernamePasswordForgottenHint3;~Return";

bool IsAddressNameChar(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '%';
}

std::size_t SkipNameChars(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsAddressNameChar(s[i])) ++i;
  return i;
}

std::string PairName(const std::string& pair) { return pair.substr(0, pair.find('=')); }

}  // namespace

namespace xqel::login {

std::string CleanInput(const std::string& text) {
  auto trim = [](const std::string& s, char ch) {
    std::size_t b = s.find_first_not_of(ch);
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(ch) - b + 1);
  };
  return trim(trim(text, ' '), '\t');
}

std::string GeneratePassword() {
  static constexpr const char* kLettersDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr const char* kLowerDigits = "abcdefghijklmnopqrstuvwxyz0123456789";
  return xqel::RandomText(2, kLettersDigits) + xqel::RandomText(2, kLowerDigits) +
         xqel::RandomText(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ") + xqel::RandomText(1, "0123456789") +
         xqel::RandomText(1, "abcdefghijklmnopqrstuvwxyz") + xqel::RandomText(2, kLowerDigits) +
         xqel::RandomText(2, kLettersDigits);
}

std::string FirstWordOfCountry(const std::string& text) {
  if (text.find('[') != std::string::npos) return {};
  // "United Kingdom (English)": the country is all of the text before its
  // language in brackets, however many words it has.
  std::string country = xqel::Trim(text);
  if (!country.empty() && country.back() == ')') {
    int depth = 0;
    for (std::size_t i = country.size(); i-- > 0;) {
      if (country[i] == ')') ++depth;
      else if (country[i] == '(' && --depth == 0) {
        country = xqel::Trim(std::string_view(country).substr(0, i));
        break;
      }
    }
  }
  return country;
}

std::string FirstWordOfCountryBefore(const std::string& text) {
  if (text.find('[') != std::string::npos) return {};
  return text.substr(0, text.find(' '));
}

std::string PostCodeWithSpace(const std::string& postCode) { return postCode.empty() ? std::string() : postCode + " "; }

}  // namespace xqel::login

TQEL3DatLoginV1DataModule::TQEL3DatLoginV1DataModule() : TxQELCustomDataModule("QEL3DatLoginV1") {
  xQELAdministration.xQELKernelService = "QEL3KERNELV1";
  xQELAdministration.ServiceType = stService;
  xQELAdministration.RunExclusive = reNotExclusive;
  xQELAdministration.HTMLTemplate = kTemplate;
  xQELAdministration.TracexQELCalls = txcExceptions;
  xQELAdministration.TracexQELSQL = txsNoTrace;
  xQELAdministration.LoggingxQELCalls = lxcLogging;
}

std::unique_ptr<TxQELCustomDataModule> TQEL3DatLoginV1Service::CreateDataModule() {
  return std::make_unique<TQEL3DatLoginV1DataModule>();
}

void TQEL3DatLoginV1Service::Execute(TxQELApplicationConnection& c) {
  c.Set_xQELHTMLTransformer(kTemplate);
  const std::string pageType = c.XML_Read_ApplicationUnitWStr("PageType");
  TCheck check;
  if (pageType.empty() || pageType == "Login") {
    Login(c);
  } else if (pageType == "CheckUsernameEmail") {
    CheckUsernameEmail(c, false, check);
    WriteCheckFailure(c, check);
  } else if (pageType == "Register") {
    CheckUsernameEmail(c, false, check);
    if (!WriteCheckFailure(c, check)) {
      TRegistrationFields f;
      ReadRegistrationFields(c, f);
      if (check.PageTypeOriginal == "ChangeSettings")
        ChangeSettings(c, check.UserID, check.Username, f, check.EMail);
      else
        Register(c, check.Username, f, check.EMail);
    }
  } else if (pageType == "ChangeCountryLang") {
    ChangeCountryLang(c);
  } else if (pageType == "UsernamePasswordForgotten") {
    const bool nameOnly = !c.XML_Read_ApplicationUnitWStr("UsernameForgottenOnly").empty();
    CheckUsernameEmail(c, nameOnly, check);
    if (!WriteCheckFailure(c, check)) {
      std::string password = xqel::login::GeneratePassword();
      if (!SendCredentialsMail(c, nameOnly, false, check.UserID, password, check.EMail))
        c.XML_Write_ApplicationUnitBoolean("RegisterFailed", true);
    }
  } else if (pageType == "ChangePassword") {
    ChangePassword(c);
  }
  c.XML_Write_ApplicationUnitWStr("PageType", pageType);
  QEL3Utils::WriteLoginFlags(this, c);
}

bool TQEL3DatLoginV1Service::SaveFailed(TxQELApplicationConnection& c, const char* failedUnit, int error) {
  if (error == 0) return false;
  c.XML_Write_ApplicationUnitBoolean(failedUnit, true);
  // Other refusals keep the form's own words; a full disk the user can mend.
  if (error == kxQELErrCodeDiskFull) WriteSaveFailureReason(c, QEL3Utils::kSaveFailedDiskFull);
  return true;
}

void TQEL3DatLoginV1Service::WriteSaveFailureReason(TxQELApplicationConnection& c, const char* key) {
  QEL3Utils::WriteMsgToUser(c, "icon_attention", "", key);
  WriteTranslations(c, key);
}

void TQEL3DatLoginV1Service::WriteTranslations(TxQELApplicationConnection& c, const std::string& keys) {
  QEL3Utils::WriteTranslations(this, c, keys, ';', GetTranslationInfo().Theme, c.Get_xQELLanguage());
}

bool TQEL3DatLoginV1Service::WriteCheckFailure(TxQELApplicationConnection& c, const TCheck& check) {
  if (check.BothFailed)
    c.XML_Write_ApplicationUnitBoolean("RegisterFailed_UsernameEMail", true);
  else if (check.UsernameFailed)
    c.XML_Write_ApplicationUnitBoolean("RegisterFailed_Username", true);
  else if (check.EMailFailed)
    c.XML_Write_ApplicationUnitBoolean("RegisterFailed_Email", true);
  else
    return false;
  // A name or address refused for its characters is no name another user
  // has: the answer says why, in place of the form's own words.
  if (check.UsernameRefused) WriteSaveFailureReason(c, kUsernameRefused);
  else if (check.EMailRefused) WriteSaveFailureReason(c, kEMailRefused);
  return true;
}

void TQEL3DatLoginV1Service::CheckUsernameEmail(TxQELApplicationConnection& c, bool usernameForgottenOnly,
                                                TCheck& check) {
  check = TCheck();
  check.PageTypeOriginal = c.XML_Read_ApplicationUnitWStr("PageTypeOriginal");
  // Names and addresses are trimmed and composed, addresses compared
  // case-folded (support/UserNames.h).
  if (!usernameForgottenOnly) check.Username = xqel::CleanUserName(c.XML_Read_ApplicationUnitWStr("loginusername"));
  const std::string typedEMail = xqel::CleanUserName(c.XML_Read_ApplicationUnitWStr("loginemail"));
  check.EMail = xqel::EMailAddressForm(typedEMail);

  // Look-ups by name and e-mail concern other accounts: administrative chain.
  TAdministrativeCaller admin(*this);
  int error = 0;
  auto nameOwner = [&] {
    std::string id;
    P::GetUserID_FromUsernamePassword(&admin, error, check.Username, "-", id);
    return error == 0 ? id : std::string();
  };
  auto emailProfiles = [&] {
    std::string ids;
    P::GetProfileAllProfileIDs(&admin, error, "regEMail", check.EMail, "", "", "@;@;", ids);
    return error == 0 ? ids : std::string();
  };
  // An empty address would match every user without one: it never passes.
  const bool noEMail = check.EMail.empty();
  const std::string& original = check.PageTypeOriginal;
  // What is stored must not look like another name or address; a name as
  // the doors that store names judge it (support/UserNames.h,
  // kernel/UserNameTaken.h), and again in the transaction that stores it.
  // A settings change that keeps the stored name stores no name: a user
  // whose name an earlier rule let in keeps saving the settings.
  TxQELDataConnection kernel{"xQELKernel"};
  if (original == "ChangeSettings" || original == "Register") {
    check.EMailRefused = !xqel::EMailAddressAccepted(typedEMail);
  }
  if (original == "ChangeSettings") {
    std::string holders = emailProfiles(), chain, stored, ignored;
    P::GetUserID(this, error, check.UserID);
    if (error != 0) check.UserID.clear();
    P::GetUsernamePassword(this, error, stored, ignored);
    if (error != 0 || stored != check.Username) {
      check.UsernameRefused = !xqel::UserNameAccepted(check.Username);
      check.UsernameFailed = check.UsernameRefused || xqel::users::UserNameTaken(kernel, check.Username, check.UserID);
    }
    P::GetUserProfileIDs(this, error, chain);
    std::string own = error == 0 ? JGetNthItemW(chain, 1, ";") : std::string();
    check.EMailFailed = noEMail || check.EMailRefused || (!holders.empty() && holders != own);
  } else if (original == "Register") {
    check.UsernameRefused = !xqel::UserNameAccepted(check.Username);
    check.UsernameFailed = check.UsernameRefused || xqel::users::UserNameTaken(kernel, check.Username);
    check.EMailFailed = noEMail || check.EMailRefused || !emailProfiles().empty();
  } else if (original == "UsernamePasswordForgotten") {
    if (usernameForgottenOnly) {
      check.EMailFailed = noEMail || emailProfiles().empty();
    } else {
      check.UserID = nameOwner();
      std::string stored;
      if (!check.UserID.empty())
        P::GetProfileValues_UserID(&admin, error, check.UserID, "regEMail", "", "@;@;", stored);
      if (error != 0) stored.clear();
      check.UsernameFailed = check.UserID.empty();
      check.EMailFailed = noEMail || xqel::EMailAddressForm(stored) != check.EMail;
    }
  }
  check.BothFailed = check.UsernameFailed && check.EMailFailed;
}

void TQEL3DatLoginV1Service::Login(TxQELApplicationConnection& c) {
  // The kernel compares the name in its folded form: a name typed in
  // another letter case, composed otherwise or with an invisible character
  // finds the same user, and stored names keep logging in.
  const std::string username = xqel::CleanUserName(c.XML_Read_ApplicationUnitWStr("loginusername"));
  const std::string password = CleanInput(c.XML_Read_ApplicationUnitWStr("loginpassword"));
  try {
    std::string wanted = c.XML_Read_ApplicationUnitWStr("WantedOperationForWebLogin");
    std::string force;
    {
      // The session bound to the user and the user's last login are one
      // write: the user is logged in with it, or not at all.
      xqel::login::TKernelChange login(*this, c);
      xqel::login::LogSessionIn(*this, c, username, password);
      if (!wanted.empty()) RewriteWantedOperation(wanted);
      int error = 0;
      P::GetProfileValues(this, error, "regForcePasswordDialog", "", "@;@;", force);
      error = 0;
      P::SetProfileValues(this, error, "regLastLogin", xqel::login::NowText(), "@;@;");
      // A user whose profile may not keep the time logs in all the same.
      if (error == kxQELErrCodeDiskFull) throw xqel::DiskFullError();
      login.Commit();
    }
    if (!wanted.empty()) {
      c.XML_Write_ApplicationUnitWStr("WantedOperationForWebLogin", wanted);
      c.XML_Write_ApplicationUnitWStr("WantedPage", xqel::login::WantedPageAddress(wanted));
    }
    if (force == "1") {
      c.XML_Write_ApplicationUnitBoolean("ForcePasswordDialog", true);
      c.XML_Write_ApplicationUnitWStr("loginusername", username);
      WriteTranslations(c, xqel::login::kForcePasswordTexts);
    }
  } catch (const ExQELNoAuthorization&) {
    // No user has these credentials.
    c.XML_Write_ApplicationUnitBoolean("loginfailed", true);
  } catch (const std::exception& e) {
    // A session that could not be read or stored is no wrong password: the
    // user is told why.
    c.XML_Write_ApplicationUnitBoolean("loginfailed", true);
    WriteSaveFailureReason(c, QEL3Utils::SaveFailureKey(e));
  }
}

void TQEL3DatLoginV1Service::ReadRegistrationFields(TxQELApplicationConnection& c, TRegistrationFields& f) {
  auto unit = [&](const char* name) { return CleanInput(c.XML_Read_ApplicationUnitWStr(name)); };
  f.Password = unit("loginpassword");
  f.CountryLang = unit("logincountrylang");
  f.Salutation = unit("loginsalutation");
  f.Title = unit("logintitle");
  f.LastName = unit("loginlastname");
  f.FirstName = unit("loginfirstname");
  f.Company = unit("logincompany");
  f.Street = unit("loginstreet");
  f.PostCode = unit("loginpostcode");
  f.City = unit("logincity");
  f.Phone = unit("loginphone");
  f.Mobile = unit("loginmobile");
  f.Fax = unit("loginfax");
}

void TQEL3DatLoginV1Service::RewriteWantedOperation(std::string& address) {
  std::string prefix, query;
  std::size_t end = SkipNameChars(address);
  if (end < address.size() && address[end] == '?') {
    prefix = address.substr(0, end + 1);
    query = address.substr(end + 1);
  } else {
    query = address;
  }
  std::size_t stop = SkipNameChars(query);
  if (stop >= query.size() || (query[stop] != '=' && query[stop] != '&')) return;
  std::vector<std::string> pairs = xqel::Split(query, "&");
  std::string shopId;
  for (const auto& pair : pairs)
    if (xqel::IEquals(PairName(pair), "ShopID")) {
      shopId = pair.find('=') == std::string::npos ? std::string() : pair.substr(pair.find('=') + 1);
      break;
    }
  if (JIsWhiteW(shopId)) return;
  std::vector<std::string> dropped{"ShopID"};
  if (QEL3DatShopV1_AccessAllowed(this, shopId, Get_xQELSessionID())) {
    std::string parts = QEL3DatShopV1_ShopGetNumberOfPartNos(this, shopId);
    if (!parts.empty() && parts != "0") return;
  } else {
    dropped.push_back("ShopName");
  }
  shopId = QEL3DatShopV1_ActualShopGetShopIDMultipleSessions(this);
  std::vector<std::string> kept;
  for (const auto& pair : pairs) {
    bool drop = false;
    for (const auto& name : dropped) drop = drop || xqel::IEquals(PairName(pair), name);
    if (!drop) kept.push_back(pair);
  }
  address = prefix + xqel::Join(kept, "&") + (kept.empty() ? "" : "&") + "ShopID=" + shopId;
}

void TQEL3DatLoginV1Service::ChangeCountryLang(TxQELApplicationConnection& c) {
  const std::string original = c.XML_Read_ApplicationUnitWStr("PageTypeOriginal");
  const std::string profileId = c.XML_Read_ApplicationUnitWStr("logincountrylang");
  const bool permanent = c.XML_Read_ApplicationUnitInt("Permanent", 0) == 1;
  int error = 0;
  // Only a country and language profile may take the place of another in the chain.
  if (xqel::login::IsCountryLanguageProfile(*this, profileId)) {
    TAdministrativeCaller admin(*this);
    P::SwitchProfileID(&admin, &c, error, "txtCountryLang", xqel::Trim(profileId), true, permanent);
    // A switch the kernel could not store is told; the page stays in the chain it had.
    if (error == kxQELErrCodeDiskFull) WriteSaveFailureReason(c, QEL3Utils::kSaveFailedDiskFull);
    if (error == 0) xqel::NoteRunChangeStored();
    error = 0;
  }
  std::string values;
  P::GetProfileValues(this, error,
                      "sysPreferredLanguage|usrCountry|regPostCodeFormat|regPostCodeVisible|regPasswordExpiresImmediately",
                      "", "|", values);
  auto item = [&](int n) { return JGetNthItemW(values, n, "|"); };
  xqel::login::ApplySessionProfile(*this, c, c.Get_xQELProfileIDs(), item(1), item(2));
  c.XML_Write_ApplicationUnitWStr("PageTypeOriginal", original);
  c.XML_Write_ApplicationUnitWStr("PostCodeFormat", item(3));
  c.XML_Write_ApplicationUnitWStr("PostCodeVisible", item(4));
  c.XML_Write_ApplicationUnitWStr("PasswordVisible", JBoolToString(item(5) != "1"));
  WriteTranslations(c, kCountryLangTexts);
}

void TQEL3DatLoginV1Service::ChangePassword(TxQELApplicationConnection& c) {
  const std::string oldPassword = CleanInput(c.XML_Read_ApplicationUnitWStr("loginpasswordold"));
  const std::string newPassword = CleanInput(c.XML_Read_ApplicationUnitWStr("loginpassword"));
  // The check, the new password and the end of its forced dialog are one
  // write: the password changes with its flag, or nothing changes.
  xqel::login::TKernelChange change(*this, c);
  // A stored password never comes back from the kernel: the old one is
  // checked by logging the session's user in with it again.
  int error = 0;
  std::string username, userId, after;
  P::GetUsername(this, error, username);
  P::GetUserID(this, error, userId);
  bool matches = !oldPassword.empty() && !userId.empty();
  if (matches) {
    try {
      std::string chain, language, country;
      xQELAdministration_SetProfileIDsAndLanguage_ExEx(xQELAdminContextOf(*this), c.Get_xQELSessionID(), username,
                                                       oldPassword, chain, language, country, nullptr);
      P::GetUserID(this, error, after);
      matches = after == userId;
    } catch (const std::exception& e) {
      // The check logs the session in again: a session the disk has no room
      // for says nothing of the password.
      if (xQELIsDiskFull(e) && SaveFailed(c, "ChangePasswordFailed_Set", kxQELErrCodeDiskFull)) return;
      matches = false;
    }
  }
  if (!matches) {
    c.XML_Write_ApplicationUnitBoolean("ChangePasswordFailed_Get", true);
    return;
  }
  error = -2;
  if (!newPassword.empty()) P::SetPassword(this, error, newPassword);
  if (SaveFailed(c, "ChangePasswordFailed_Set", error)) return;
  P::SetProfileValues(this, error, "regForcePasswordDialog", "", "@;@;");
  // A flag the disk has no room to clear keeps the old password too.
  if (error == kxQELErrCodeDiskFull && SaveFailed(c, "ChangePasswordFailed_Set", error)) return;
  try {
    change.Commit();
  } catch (const std::exception& e) {
    SaveFailed(c, "ChangePasswordFailed_Set", xQELIsDiskFull(e) ? kxQELErrCodeDiskFull : -5);
  }
}

void QEL3DatLoginV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatLoginV1Service>("QEL3DatLoginV1", request, answer);
}
