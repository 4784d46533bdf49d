// Pieces the login service and the login page share: the caller that does
// the kernel steps needing more privileges than a guest has, and binding the
// session to a user's profiles.
#pragma once

#include <memory>
#include <string>

#include "framework/Data.h"
#include "framework/Service.h"

namespace xqel::login {

// The settings key of both login services that names the profile chain
// their administrative kernel steps run with.
inline constexpr const char* kAdministrativeProfileIDs = "AdministrativeProfileIDs";

// The texts of the dialog that asks for a new password after a login with a
// one-time password.
inline constexpr const char* kForcePasswordTexts =
    "~Abbruch;~Login_Err;~Login_ErrTimedOut;~Login_Login;~Login_PasswordConfirm;~Login_PasswordForce1;"
    "~Login_PasswordForce2;~Login_PasswordForce3;~Login_PasswordForce4;~Login_PasswordForce5;~Login_PasswordForce6;"
    "~Login_RegisterErr4;~Login_RegisterErr5;~Login_Username;~Login_Welcome;~Return";

// A kernel caller in the request's session whose chain is the service's
// administrative chain (from its settings file), never one a request
// supplies. Without that setting it has the request's own chain, so nothing
// is granted that the session's user does not hold.
class TAdministrativeCaller : public TxQELService {
 public:
  explicit TAdministrativeCaller(TxQELService& request);
  void Execute(TxQELApplicationConnection&) override {}
};

// Binds the request and the session to a chain, language and country (not
// stored for the user), and keeps the language and country in the session
// variables the request front ends read them from.
void ApplySessionProfile(TxQELService& service, TxQELApplicationConnection& connection, const std::string& profileIds,
                         const std::string& language, const std::string& country);

// Drops a chain chosen for the session only: it belonged to the session's
// previous user.
void ClearSessionOnlyChain(TxQELService& service);

// Logs the session in with the credentials (the kernel binds the session to
// the user) and applies the user's profiles. Raises when they match no user.
void LogSessionIn(TxQELService& service, TxQELApplicationConnection& connection, const std::string& username,
                  const std::string& password);

// Several writes of the kernel's database that make one change the user
// asked for (a password and its forced dialog, a login's session and its
// last-login time, a first start's country and its flag, a settings save):
// one transaction, begun here (another program's lock is waited for as by
// any page write), stored whole by Commit or undone whole when left without
// it. Undone, the request's session state goes back to what it was: the
// service's chain, language and country and what the request had read of
// its session and user.
class TKernelChange {
 public:
  TKernelChange(TxQELService& service, TxQELApplicationConnection& connection);
  ~TKernelChange();
  TKernelChange(const TKernelChange&) = delete;
  TKernelChange& operator=(const TKernelChange&) = delete;
  // Stores every write and notes the page run's change; throws (a full disk)
  // and undoes them all when it cannot.
  void Commit();

 private:
  void Undone();
  TxQELService& service_;
  TxQELApplicationConnection& connection_;
  std::string chain_, language_, country_;
  TxQELDataConnection kernel_{"xQELKernel"};
  std::unique_ptr<TxQELTransaction> whole_;
  bool committed_ = false;
};

// The catalogue page a wanted operation ("Service" or "Service?query") names,
// as the address the login page and the login service's answer lead to: only a
// service name (letters, digits, "_") leads anywhere ("xQEL.asp", the start
// page, else), and of the query only pairs whose name is plain and no name of
// the request front end ("x...", "WM_xQEL...", "ServerCmd"), each name and
// value encoded anew. An operation a request gives can neither name another
// receiver nor add a parameter.
std::string WantedPageAddress(const std::string& wanted);

// The current date and time as the login service stores it ("regLastLogin").
std::string NowText();

// Whether profileId is one of the selectable country and language profiles
// (a profile holding a "txtCountryLang" text), so a request cannot switch a
// chain to any other profile.
bool IsCountryLanguageProfile(TxQELService& service, const std::string& profileId);

}  // namespace xqel::login
