// Registration of a new user from the template user, and the settings change
// of the logged-in user, both of the login service.
#include <algorithm>
#include <array>
#include <utility>

#include "framework/AdministrationOps.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Service.h"
#include "framework/Session.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/LoginSupport.h"
#include "kernel/UserNameTaken.h"
#include "kernel/QEL3DatLoginV1.h"
#include "support/ProfileUserHelpers.h"

namespace {

namespace P = QEL3ProfileUtils;
using xqel::login::TAdministrativeCaller;

constexpr const char* kSep = "@;@;";

// The registration values of a user, in the order of kRegistrationKeys.
constexpr std::array<const char*, 12> kRegistrationKeys = {
    "regSalutation", "regTitle", "regLastName", "regFirstName", "regCompany", "regStreet",
    "regPostCode",   "regCity",  "regPhone",    "regMobile",    "regFax",     "regEMail"};

// The values derived from the registration data, in the order of kDerivedKeys.
constexpr std::array<const char*, 12> kDerivedKeys = {
    "usrAddressLine1",         "cadEMail",
    "shpBillingCompanyName",   "shpBillingContactPerson",
    "shpBillingAddressLine1",  "shpBillingAddressLine2",
    "shpBillingCountry",       "shpDeliveryCompanyName",
    "shpDeliveryContactPerson", "shpDeliveryAddressLine1",
    "shpDeliveryAddressLine2", "shpDeliveryCountry"};

struct TPerson {
  std::string Salutation, Title, LastName, FirstName, Company, Street, PostCode, City, EMail;
};

TPerson PersonOf(const TQEL3DatLoginV1Service::TRegistrationFields& f, const std::string& email) {
  return {f.Salutation, f.Title, f.LastName, f.FirstName, f.Company, f.Street, f.PostCode, f.City, email};
}

std::vector<std::string> DerivedValues(const TPerson& p, const std::string& country) {
  std::string fullName = (p.Title.empty() ? p.Salutation : p.Title) + " " + p.FirstName + " " + p.LastName;
  std::string cityLine = xqel::login::PostCodeWithSpace(p.PostCode) + p.City;
  return {p.FirstName + " " + p.LastName, p.EMail, p.Company, fullName, p.Street, cityLine, country,
          p.Company,                      fullName, p.Street,  cityLine, country};
}

std::string Joined(const std::array<const char*, 12>& keys) {
  std::string out;
  for (const char* k : keys) out += (out.empty() ? "" : kSep) + std::string(k);
  return out;
}

void ClearOriginalProfileSettings(TxQELService& service) {
  P::SetSessionVarValues(&service, "LoginSession_OriginalProfileSettings", "", kSep);
}

std::string CountryLangText(TxQELService& admin, const std::string& profileId) {
  int error = 0;
  std::string text;
  if (!profileId.empty()) P::GetProfileValues_ProfileID(&admin, error, profileId, "txtCountryLang", "", kSep, text);
  return error == 0 ? text : std::string();
}

// Puts the country and language profile in place of the one in the user's
// stored chain (the first profile of the chain holding "txtCountryLang").
// The kernel's error code of the change, 0 when nothing was to change.
int SwitchCountryProfileOfUser(TxQELService& admin, const std::string& userId, const std::string& profileId) {
  int error = 0;
  std::string holders, chain;
  P::GetProfileAllProfileIDs(&admin, error, "txtCountryLang", "", "", "", kSep, holders);
  if (error != 0 || holders.empty()) return 0;
  P::GetUserProfileIDs_UserID(&admin, error, userId, chain);
  if (error != 0) return 0;
  std::vector<std::string> held = JStrToStringList(holders, ";");
  std::vector<std::string> items = xqel::Split(chain, ";");
  for (auto& item : items) {
    if (std::find(held.begin(), held.end(), item) == held.end()) continue;
    item = profileId;
    xQELAdministration_SetUserProfileIDs_UserID(xQELAdminContextOf(admin), admin.Get_xQELProfileIDs(), userId,
                                                JStringListToStr(items, ";"), error);
    return error;
  }
  return 0;
}

// A registration is whole or not at all: a new account whose password mail
// did not go out is removed with its own profile and its baskets, so the
// name and address are free again and no password nobody received opens it.
class TNewAccountUndo {
 public:
  explicit TNewAccountUndo(TxQELService& admin) : admin_(admin) {}
  TNewAccountUndo(const TNewAccountUndo&) = delete;
  TNewAccountUndo& operator=(const TNewAccountUndo&) = delete;
  ~TNewAccountUndo() { Remove(); }
  void Made(const std::string& userId) { userId_ = userId; }
  void Keep() { userId_.clear(); }
  // Removes the account (true when there is none left to remove). The
  // removal waits for another program's lock on its own bound: the mail
  // before it may have used up the page's.
  bool Remove() {
    if (userId_.empty()) return true;
    const std::string userId = std::exchange(userId_, std::string());
    xqel::TxQELOwnLockWait ownWait(xqel::kPageLockWaitMs);
    try {
      TxQELDataConnection kernel{"xQELKernel"};
      TxQELTransaction whole(kernel);
      int error = 0;
      std::string chain;
      P::GetUserProfileIDs_UserID(&admin_, error, userId, chain);
      const std::string own = error == 0 ? JGetNthItemW(chain, 1, ";") : std::string();
      P::DeleteUser(&admin_, error, userId);
      if (error == 0 && !own.empty()) P::DeleteProfileID(&admin_, error, own);
      if (error == 0) {
        whole.Commit();
        return true;
      }
      xQELDS("The failed registration of user " + userId + " could not be removed (error " + std::to_string(error) +
                 ").",
             3);
    } catch (const std::exception& e) {
      xQELDS("The failed registration of user " + userId + " could not be removed: " + e.what(), 3);
    }
    return false;
  }

 private:
  TxQELService& admin_;
  std::string userId_;
};

// An account whose mail did not go out and that could not be removed again:
// the user hears that it was made and how to get a password for it.
constexpr const char* kRegistrationKeptKey = "~Login_RegistrationKeptWithoutMail";

}  // namespace

void TQEL3DatLoginV1Service::Register(TxQELApplicationConnection& c, const std::string& username,
                                      const TRegistrationFields& f, const std::string& email) {
  try {
    int error = 0;
    std::string templateValues;
    P::GetProfileValues(this, error,
                        "regTemplateForNewShopUser_Username|regTemplateForNewShopUser_Password|"
                        "regTemplateForNewShopUser_Comment|regTemplateForNewShopUser_Identification",
                        "", "|", templateValues);
    auto item = [&](int n) { return JGetNthItemW(templateValues, n, "|"); };
    const bool generated = f.Password.empty();
    if (item(1).empty() || item(2).empty()) {
      std::string actual;
      P::GetUsername(this, error, actual);
      c.XML_Write_ApplicationUnitBoolean("RegisterFailed_WrongUser", true);
      c.XML_Write_ApplicationUnitWStr("ActualUser", actual);
      return;
    }
    const std::string password = generated ? xqel::login::GeneratePassword() : f.Password;

    // The new account is made and filled with the administrative chain: the
    // caller (a guest, as a rule) holds none of these privileges.
    TAdministrativeCaller admin(*this);
    // The account, its values, its country and (with a password of its own)
    // the login are one transaction of the kernel's database: another program
    // cannot take the database between them, and a step that fails leaves
    // nothing of the others. The mail goes out only once they are stored.
    TxQELDataConnection kernel{"xQELKernel"};
    TxQELTransaction whole(kernel);
    // The name is judged again where it is stored: another program on the
    // same user folder may have stored it since the form was checked.
    if (xqel::users::UserNameTaken(kernel, username)) {
      c.XML_Write_ApplicationUnitBoolean("RegisterFailed_Username", true);
      return;
    }
    std::string newUserId;
    error = 0;
    P::CreateUserFromTemplate(&admin, error, username, password, item(1), item(2), item(3), item(4), newUserId);
    // An account the kernel did not make gets neither values nor a mail.
    if (SaveFailed(c, "RegisterFailed", error != 0 ? error : newUserId.empty() ? -1 : 0)) return;

    const bool knownCountry = xqel::login::IsCountryLanguageProfile(*this, f.CountryLang);
    const std::string country = xqel::login::FirstWordOfCountry(knownCountry ? CountryLangText(admin, f.CountryLang)
                                                                             : std::string());
    std::vector<std::string> names = {"shpAllowStoreOfBasketWithName", "sysUserIsIndividual"};
    std::vector<std::string> values = {"1", "1"};
    const std::array<std::string, 11> form = {f.Salutation, f.Title,  f.LastName, f.FirstName, f.Company, f.Street,
                                              f.PostCode,   f.City,   f.Phone,    f.Mobile,    f.Fax};
    for (std::size_t i = 0; i < form.size(); ++i) {
      names.push_back(kRegistrationKeys[i]);
      values.push_back(form[i]);
    }
    names.insert(names.end(), {"regEMail", "regEMailToUsername", "regLastLogin"});
    values.insert(values.end(), {email, username, xqel::login::NowText()});
    // The mailed password is one-time: the first login asks for another.
    if (generated) {
      names.push_back("regForcePasswordDialog");
      values.push_back("1");
    }
    std::vector<std::string> derived = DerivedValues(PersonOf(f, email), country);
    for (std::size_t i = 0; i < kDerivedKeys.size(); ++i) {
      names.push_back(kDerivedKeys[i]);
      values.push_back(derived[i]);
    }
    error = 0;
    P::SetProfileValuesList_UserID(&admin, error, newUserId, names, values);
    if (SaveFailed(c, "RegisterFailed", error)) return;
    // The chosen country and language go into the new user's stored chain by
    // id: the session stays the caller's until the new user logs in.
    if (knownCountry &&
        SaveFailed(c, "RegisterFailed", SwitchCountryProfileOfUser(admin, newUserId, xqel::Trim(f.CountryLang))))
      return;

    if (generated) {
      whole.Commit();
      // The new user logs in later with the mailed one-time password; an
      // account whose mail did not go out is removed again.
      TNewAccountUndo undo(admin);
      undo.Made(newUserId);
      ClearOriginalProfileSettings(*this);
      if (SendCredentialsMail(c, false, true, newUserId, password, email)) {
        xqel::NoteRunChangeStored();
        return undo.Keep();
      }
      c.XML_Write_ApplicationUnitBoolean("RegisterFailed", true);
      // An account that could not be removed again stands: the page says so.
      if (!undo.Remove()) {
        xqel::NoteRunChangeStored();
        WriteSaveFailureReason(c, kRegistrationKeptKey);
      }
      return;
    }
    // A commit that fails (a full disk) leaves the session as it was: the
    // answer goes out in its profiles and language.
    const std::string sessionChain = c.Get_xQELProfileIDs(), sessionLanguage = c.Get_xQELLanguage(),
                      sessionCountry = c.Get_xQELCountry();
    xqel::login::LogSessionIn(*this, c, username, password);
    try {
      whole.Commit();
    } catch (...) {
      c.Set_xQELProfileIDs(sessionChain);
      c.Set_xQELLanguage(sessionLanguage);
      c.Set_xQELCountry(sessionCountry);
      // What the request read of its session belonged to the login undone.
      xQELServerCache_Forget(Get_xQELServerObject());
      throw;
    }
    xqel::NoteRunChangeStored();
    std::string wanted = c.XML_Read_ApplicationUnitWStr("WantedOperationForWebLogin");
    if (!wanted.empty()) {
      RewriteWantedOperation(wanted);
      c.XML_Write_ApplicationUnitWStr("WantedOperationForWebLogin", wanted);
      c.XML_Write_ApplicationUnitWStr("WantedPage", xqel::login::WantedPageAddress(wanted));
    }
    ClearOriginalProfileSettings(*this);
  } catch (const std::exception& e) {
    // A full disk shows at the commit too: the user can mend it.
    SaveFailed(c, "RegisterFailed", xQELIsDiskFull(e) ? kxQELErrCodeDiskFull : -5);
  }
}

void TQEL3DatLoginV1Service::ChangeSettings(TxQELApplicationConnection& c, const std::string& userId,
                                            const std::string& username, const TRegistrationFields& f,
                                            const std::string& email) {
  int error = 0;
  std::string oldUsername, ignoredPassword, oldText;
  P::GetUsernamePassword(this, error, oldUsername, ignoredPassword);
  P::GetProfileValues(this, error, Joined(kRegistrationKeys), "", kSep, oldText);
  std::vector<std::string> old = xqel::Split(oldText, kSep);
  old.resize(kRegistrationKeys.size());

  // The credentials, the country, the registration values and those derived
  // from them are one write of the kernel's database: a step that fails
  // leaves nothing of the others, so the answer never says that the
  // settings could not be saved while some of them were.
  xqel::login::TKernelChange change(*this, c);
  // Own credentials change with the session's own chain, so a user without
  // the privilege to change them (a guest) cannot. The settings form never
  // shows the password: an empty one keeps the stored password.
  const bool nameChanged = username != oldUsername;
  const bool passwordChanged = !f.Password.empty();
  error = 0;
  {
    // A new name is judged where it is stored, in one transaction with the
    // change: another program may have stored it since the form was checked.
    TxQELDataConnection kernel{"xQELKernel"};
    TxQELTransaction credentials(kernel);
    if (nameChanged && xqel::users::UserNameTaken(kernel, username, userId)) {
      c.XML_Write_ApplicationUnitBoolean("RegisterFailed_Username", true);
      return;
    }
    if (nameChanged && passwordChanged)
      P::SetUsernamePassword(this, error, username, f.Password);
    else if (nameChanged)
      P::SetUsername(this, error, username);
    else if (passwordChanged)
      P::SetPassword(this, error, f.Password);
    if (SaveFailed(c, "RegisterFailed", error)) return;
    credentials.Commit();
  }

  TAdministrativeCaller admin(*this);
  const bool knownCountry = xqel::login::IsCountryLanguageProfile(*this, f.CountryLang);
  const std::string newCountryText = knownCountry ? CountryLangText(admin, f.CountryLang) : std::string();
  std::string currentCountryText;
  P::GetProfileValues(this, error, "txtCountryLang", "", kSep, currentCountryText);
  // Each step that fails ends the change and says so: the page never answers
  // a change as made that the kernel did not store.
  if (knownCountry && newCountryText != currentCountryText) {
    TAdministrativeCaller switcher(*this);
    error = 0;
    P::SwitchProfileID(&switcher, &c, error, "txtCountryLang", xqel::Trim(f.CountryLang), true, true);
    if (SaveFailed(c, "RegisterFailed", error)) return;
    xqel::login::ApplySessionProfile(*this, c, c.Get_xQELProfileIDs(), c.Get_xQELLanguage(), c.Get_xQELCountry());
  }

  const std::array<std::string, 12> form = {f.Salutation, f.Title, f.LastName, f.FirstName, f.Company, f.Street,
                                            f.PostCode,   f.City,  f.Phone,    f.Mobile,    f.Fax,     email};
  std::vector<std::string> names, values;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == old[i]) continue;
    names.push_back(kRegistrationKeys[i]);
    values.push_back(form[i]);
  }
  if (nameChanged) {
    names.push_back("regEMailToUsername");
    values.push_back(username);
  }
  error = 0;
  if (!names.empty()) P::SetProfileValuesList_UserID(&admin, error, userId, names, values);
  if (SaveFailed(c, "RegisterFailed", error)) return;

  // A derived value follows the registration data unless the user changed it by hand.
  TPerson before{old[0], old[1], old[2], old[3], old[4], old[5], old[6], old[7], old[11]};
  const std::string startText = c.XML_Read_ApplicationUnitWStr("logincountrylang_startvalue");
  std::vector<std::string> oldDerived = DerivedValues(before, xqel::login::FirstWordOfCountry(startText));
  // Users registered before a country of several words was kept whole hold
  // its first word ("United"); that value was derived too, not typed.
  const std::string oldFirstWord = xqel::login::FirstWordOfCountryBefore(startText);
  std::vector<std::string> newDerived =
      DerivedValues(PersonOf(f, email), xqel::login::FirstWordOfCountry(newCountryText));
  std::string currentText;
  P::GetProfileValues_UserID(&admin, error, userId, Joined(kDerivedKeys), "", kSep, currentText);
  std::vector<std::string> current = xqel::Split(currentText, kSep);
  current.resize(kDerivedKeys.size());
  names.clear();
  values.clear();
  for (std::size_t i = 0; i < kDerivedKeys.size(); ++i) {
    const bool country = std::string_view(kDerivedKeys[i]).ends_with("Country");
    const bool derived = current[i] == oldDerived[i] || (country && current[i] == oldFirstWord);
    if (!derived || current[i] == newDerived[i]) continue;
    names.push_back(kDerivedKeys[i]);
    values.push_back(newDerived[i]);
  }
  error = 0;
  if (!names.empty()) P::SetProfileValuesList_UserID(&admin, error, userId, names, values);
  if (SaveFailed(c, "RegisterFailed", error)) return;
  ClearOriginalProfileSettings(*this);
  try {
    change.Commit();
  } catch (const std::exception& e) {
    SaveFailed(c, "RegisterFailed", xQELIsDiskFull(e) ? kxQELErrCodeDiskFull : -5);
  }
}
