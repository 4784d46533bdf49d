// QEL3DatLoginV1: the data service behind the login forms. It logs a user
// in, checks whether a user name or e-mail address is taken, registers new
// users from the template user, changes a user's settings, switches the
// country and language profile, mails forgotten user names and new one-time
// passwords, and changes passwords. The request unit PageType chooses the
// operation; the answer goes through "QEL3DatLoginV1\xQEL.sxt".
//
// Kernel steps that concern another account than the session's own (look-ups
// by name or e-mail, the new user of a registration, the user of a forgotten
// password) and switches to a checked country and language profile run with
// the administrative chain of the settings key "AdministrativeProfileIDs";
// changes of the session user's own credentials run with the session's chain.
#pragma once

#include <memory>
#include <string>

#include "framework/Service.h"

void QEL3DatLoginV1_XML_Execute(const std::string& request, std::string& answer);

class TQEL3DatLoginV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatLoginV1DataModule();
};

class TQEL3DatLoginV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override;
  void Execute(TxQELApplicationConnection& c) override;

  // The registration form, cleaned.
  struct TRegistrationFields {
    std::string Password, CountryLang, Salutation, Title, LastName, FirstName, Company, Street, PostCode, City, Phone,
        Mobile, Fax;
  };
  struct TCheck {
    std::string PageTypeOriginal, Username, EMail, UserID;
    bool UsernameFailed = false, EMailFailed = false, BothFailed = false;
    // The name or the address holds characters that would make it look like
    // another (a door that stores them refuses them).
    bool UsernameRefused = false, EMailRefused = false;
  };

  void CheckUsernameEmail(TxQELApplicationConnection& c, bool usernameForgottenOnly, TCheck& check);
  void Login(TxQELApplicationConnection& c);
  void ReadRegistrationFields(TxQELApplicationConnection& c, TRegistrationFields& f);
  // Makes the basket named in the wanted address one the new user may see.
  void RewriteWantedOperation(std::string& address);
  void ChangeCountryLang(TxQELApplicationConnection& c);
  void ChangePassword(TxQELApplicationConnection& c);

  // Registration and settings change.
  void Register(TxQELApplicationConnection& c, const std::string& username, const TRegistrationFields& f,
                const std::string& email);
  void ChangeSettings(TxQELApplicationConnection& c, const std::string& userId, const std::string& username,
                      const TRegistrationFields& f, const std::string& email);

  // The credentials mail; true when it was handed to the mail server.
  bool SendCredentialsMail(TxQELApplicationConnection& c, bool usernameForgottenOnly, bool isRegistration,
                           const std::string& userId, const std::string& password, const std::string& email);

  // A kernel write that failed (error not 0): writes failedUnit = true and,
  // for a full disk, the reason as a message; true when it failed.
  bool SaveFailed(TxQELApplicationConnection& c, const char* failedUnit, int error);
  // The reason only, as a MsgToUser element with its translation.
  void WriteSaveFailureReason(TxQELApplicationConnection& c, const char* key);

 private:
  // Writes the failure unit of a check; true when there was one.
  bool WriteCheckFailure(TxQELApplicationConnection& c, const TCheck& check);
  void WriteTranslations(TxQELApplicationConnection& c, const std::string& keys);
};

namespace xqel::login {

// Spaces, then tabs, removed from both ends.
std::string CleanInput(const std::string& text);
// Eleven characters from the cryptographic random source: two letters or
// digits, two lower-case letters or digits, an upper-case letter, a digit, a
// lower-case letter, two lower-case letters or digits, two letters or digits.
std::string GeneratePassword();
// The country of a country and language text ("United Kingdom (English)"
// gives "United Kingdom"): the text without its language in brackets at the
// end; empty when text holds "[".
std::string FirstWordOfCountry(const std::string& text);
// The country that earlier registrations derived from the same text: its
// first word. A stored value of this form still counts as derived.
std::string FirstWordOfCountryBefore(const std::string& text);
// The post code and one blank, or empty.
std::string PostCodeWithSpace(const std::string& postCode);

}  // namespace xqel::login
