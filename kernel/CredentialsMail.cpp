// The credentials mail of the login service: a forgotten user name, a new
// one-time password for a forgotten one, or the password of a registration
// made without one. A stored password is never mailed (it cannot be read);
// the mail carries a newly generated password, which the user must replace
// at the next login. That password takes effect only once its mail was
// handed to the mail server: a mail that fails leaves the old password and
// the forced password dialog as they were, so asking locks nobody out. A mail
// handed over whose confirmation did not come in time may still arrive: its
// password takes effect, and the user hears that the result is unknown.
#include <array>
#include <functional>
#include <mutex>

#include "framework/Administration.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/LoginSupport.h"
#include "kernel/QEL3DatLoginV1.h"
#include "support/Mail.h"
#include "support/ProfileUserHelpers.h"
#include "support/SaveFailure.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace {

namespace P = QEL3ProfileUtils;

constexpr const char* kMailKey = "~Login_UsernamePasswordForgottenMail";
// What the user hears of a mail taken but not confirmed: a password mail's
// password works if it arrives; a user-name mail changes nothing.
constexpr const char* kMailResultUnknownKey = "~Login_MailResultUnknown";
constexpr const char* kUsernameMailResultUnknownKey = "~Login_UsernameMailResultUnknown";
// A password mail that went out whose password could not be stored (the
// second for want of room on the disk).
constexpr const char* kPasswordNotStoredKey = "~Login_MailedPasswordNotStored";
constexpr const char* kPasswordNotStoredDiskFullKey = "~Login_MailedPasswordNotStoredDiskFull";
constexpr const char* kCRLF = "\r\n";

std::string CollapseSpaces(std::string text) {
  while (text.find("  ") != std::string::npos) text = JStringReplaceW(text, "  ", " ");
  return text;
}

// One password mail of a user at a time, from sending to storing, so the
// password stored is the one of the last mail handed on (two requests at
// once could otherwise store them in the other order).
std::mutex& PasswordMailLock(const std::string& userId) {
  static std::array<std::mutex, 64> locks;
  return locks[std::hash<std::string>{}(userId) % locks.size()];
}

}  // namespace

bool TQEL3DatLoginV1Service::SendCredentialsMail(TxQELApplicationConnection& c, bool usernameForgottenOnly,
                                                 bool isRegistration, const std::string& userId,
                                                 const std::string& password, const std::string& email) {
  // The addressee is another account than the session's: administrative chain.
  xqel::login::TAdministrativeCaller admin(*this);
  int error = 0;
  std::string addressee = userId, name;
  if (usernameForgottenOnly) {
    std::string profiles;
    P::GetProfileAllProfileIDs(&admin, error, "regEMail", email, "", "", "@;@;", profiles);
    if (error != 0) return false;
    P::GetProfileValues_ProfileID(&admin, error, profiles, "regEMailToUsername", "", "@;@;", name);
    if (error != 0) return false;
    P::GetUserID_FromUsernamePassword(&admin, error, name, "-", addressee);
  } else if (addressee.empty()) {
    return false;
  }
  if (error != 0) return false;

  const TxQELMailServer server = MailServerFromSettings(GetSettingsFile());
  std::string settingsText;
  P::GetProfileValues_UserID(&admin, error, addressee,
                             "regEMailSender|regEMailSalutationFormel|regEMailFooter|regHotlineUrl|regHotlinePhone|"
                             "sysPreferredLanguage",
                             "", "|", settingsText);
  auto setting = [&](int n) { return JGetNthItemW(settingsText, n, "|"); };
  std::string sender = setting(1);
  if (sender.empty()) sender = xqel::Trim(GetSettingsFile().ReadSimple("SMTP_Sender"));
  const std::string formula = setting(2), footer = setting(3), url = setting(4), phone = setting(5);
  const std::string language = setting(6);

  const std::string k = kMailKey;
  std::string hotlineKeys;
  if (!url.empty() && !phone.empty())
    hotlineKeys = "|" + k + "4a|" + k + "4b";
  else if (!url.empty())
    hotlineKeys = "|" + k + "4a|" + k + "4c";
  else if (!phone.empty())
    hotlineKeys = "|" + k + "4a|" + k + "4d";
  const std::string keys = usernameForgottenOnly
                               ? k + "2a|" + k + "5|" + k + "7" + hotlineKeys
                               : k + "1|" + k + "2|" + k + "3|" + k + "3a|" + k + "3b|" + k + "5|" + k + "6" + hotlineKeys;
  std::vector<std::string> texts =
      xqel::Split(xQELTranslateString(this, "QEL3TranslatorV1", "PROGRAM", keys, "|", language), "|");
  const std::size_t fixed = usernameForgottenOnly ? 3 : 7;
  texts.resize(fixed + 2);
  std::string hotline = hotlineKeys.empty() ? std::string() : texts[fixed] + kCRLF + texts[fixed + 1];

  std::string nameValues;
  P::GetProfileValues_UserID(&admin, error, addressee, "regSalutation@;@;regTitle@;@;regLastName@;@;regFirstName", "",
                             "@;@;", nameValues);
  std::vector<std::string> person = xqel::Split(nameValues, "@;@;");
  person.resize(4);

  std::string greeting = formula;
  greeting = StringReplaceW("%Salutation%", person[0], greeting, true);
  greeting = StringReplaceW("%Title%", person[1], greeting, true);
  greeting = StringReplaceW("%Firstname%", person[3], greeting, true);
  greeting = StringReplaceW("%Lastname%", person[2], greeting, true);
  greeting = CollapseSpaces(greeting);

  std::string body = greeting + kCRLF + kCRLF, subject;
  if (usernameForgottenOnly) {
    body += texts[0] + " " + name + kCRLF + kCRLF;
    subject = texts[2];
  } else {
    const std::string opening = isRegistration ? std::string() : texts[0];
    if (!opening.empty()) body += opening + kCRLF;
    body += texts[1] + " " + password + kCRLF + kCRLF + texts[2] + kCRLF + kCRLF +
            (isRegistration ? texts[3] : texts[4]) + kCRLF + kCRLF;
    subject = texts[6];
  }
  hotline = StringReplaceW("%url%", url, hotline, true);
  hotline = StringReplaceW("%phone%", phone, hotline, true);
  if (!hotline.empty()) body += hotline + kCRLF + kCRLF;
  body += texts[usernameForgottenOnly ? 1 : 5];
  if (!footer.empty()) body += std::string(kCRLF) + kCRLF + kCRLF + footer;

  std::unique_lock<std::mutex> oneAtATime;
  if (!usernameForgottenOnly) oneAtATime = std::unique_lock<std::mutex>(PasswordMailLock(addressee));
  bool unknown = false;
  try {
    xQELSendMailEx_Unicode(server, subject, sender, email, "", "", body);
  } catch (const ExQELMailResultUnknown& e) {
    // The mail server took the mail without confirming it in time: it may
    // arrive, so its password must be the one that works. The user is told
    // that the result is unknown, never that nothing was sent.
    xQELDS("Mail to " + email + " handed over without confirmation; its password takes effect: " + e.what(), 0);
    unknown = true;
  } catch (const std::exception& e) {
    // The trace keeps what is needed to send the mail again by hand, but
    // never the password itself.
    const std::string traced =
        usernameForgottenOnly || password.empty() ? body : JStringReplaceW(body, password, "********");
    for (const std::string& line :
         {std::string("++++++++++++++++++++++"),
          std::string("Mail could not be sent. The user is informed about this exception. Please re-send later:"),
          std::string("Receiver:"), email, std::string("Subject:"), subject, std::string("Body:"), traced,
          std::string("Reason:"), std::string(e.what()), std::string("----------------------")})
      xQELDS(line, 0);
    return false;
  }
  if (unknown) WriteSaveFailureReason(c, usernameForgottenOnly ? kUsernameMailResultUnknownKey : kMailResultUnknownKey);
  // A registration's password and its forced dialog were stored with the
  // account, before its mail.
  if (isRegistration) return true;
  // The user name went out as asked.
  if (usernameForgottenOnly) {
    xqel::NoteRunChangeStored();
    return true;
  }

  // The mail is on its way: its password takes effect now, and the next
  // login asks for another, both or neither. They wait for another program's
  // lock on their own bound: the mail may have used up the page's.
  xqel::TxQELOwnLockWait ownWait(xqel::kPageLockWaitMs);
  error = 0;
  try {
    TxQELDataConnection kernel{"xQELKernel"};
    TxQELTransaction both(kernel);
    P::SetPassword_UserID(&admin, error, addressee, password);
    if (error == 0) P::SetProfileValues_UserID(&admin, error, addressee, "regForcePasswordDialog", "1", "@;@;");
    if (error == 0) both.Commit();
  } catch (const std::exception& e) {
    if (error == 0) error = xQELIsDiskFull(e) ? kxQELErrCodeDiskFull : -5;
  }
  if (error != 0) {
    xQELDS("The password mailed to " + email + " could not be stored (error " + std::to_string(error) +
               "); the user's password is unchanged.",
           3);
    // The mail went out: whatever kept its password from being stored, the
    // user hears that it does not work and that the previous one still does.
    WriteSaveFailureReason(c, error == kxQELErrCodeDiskFull ? kPasswordNotStoredDiskFullKey : kPasswordNotStoredKey);
    return false;
  }
  // The mailed password works: what was asked for was done.
  xqel::NoteRunChangeStored();
  return true;
}
