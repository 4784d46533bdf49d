/*
 * Binds a session to the user the kernel accepts and undoes the request's state when the writes
 * around that fail. LogSessionIn takes chain, language and country from the kernel and hands them
 * to ApplySessionProfile, while TAdministrativeCaller makes the calls that need the administrative
 * chain. A TKernelChange has to exist before LogSessionIn runs, since its constructor captures the
 * state it later restores. WantedPageAddress works on text alone and needs no session.
 */
#include "kernel/LoginSupport.h"

#include "framework/AdministrationOps.h"
#include "framework/Clock.h"
#include "framework/DatabaseBusy.h"
#include "framework/Session.h"
#include "framework/Text.h"
#include "support/ProfileUserHelpers.h"

namespace xqel::login {

namespace {
// The session variable of a chain chosen for the session only.
constexpr const char* kSessionOnlyChain = "Session_ProfileIDs";
}  // namespace

TAdministrativeCaller::TAdministrativeCaller(TxQELService& request) {
  Attach(request.ServiceName(), std::make_unique<TxQELCustomDataModule>(request.ServiceName()));
  GetAdministration().xQELKernelService = request.GetAdministration().xQELKernelService;
  TxQELApplicationConnection& c = GetApplicationConnection();
  // Must precede the chain below: the copied context brings the request's own chain, which would
  // otherwise replace the administrative one.
  c.CopyContextFrom(request.GetApplicationConnection());
  std::string chain = xqel::Trim(request.GetSettingsFile().ReadSimple(kAdministrativeProfileIDs));
  if (!chain.empty()) c.Set_xQELProfileIDs(chain);
}

void ApplySessionProfile(TxQELService& service, TxQELApplicationConnection& connection, const std::string& profileIds,
                         const std::string& language, const std::string& country) {
  int error = 0;
  QEL3ProfileUtils::SetSessionProfile(&connection, &service, error, profileIds, language, country, false);
  // With an empty chain the session variables keep their earlier language and country.
  if (profileIds.empty()) return;
  QEL3ProfileUtils::SetSessionVarValuesList(&service, {"Session_Language", "Session_Country"}, {language, country});
}

void ClearSessionOnlyChain(TxQELService& service) {
  TAdministrativeCaller admin(service);
  int ignored = 0;
  QEL3ProfileUtils::SetUserProfileIDs_SessionOnly(&admin, ignored, "");
}

void LogSessionIn(TxQELService& service, TxQELApplicationConnection& connection, const std::string& username,
                  const std::string& password) {
  // Blank credentials would only check the session: no login at all.
  if (xqel::Trim(username).empty() && xqel::Trim(password).empty())
    xQELException_NoAuthorization(4, "No user matches the credentials");
  // The kernel would answer a chain chosen for the session only in place of
  // the user's own, so it goes before the login; a refused login puts it back.
  std::string sessionChain;
  // Read before the clearing, because the catch block needs the value to put it back.
  QEL3ProfileUtils::GetSessionVarValues(&service, kSessionOnlyChain, "", "@;@;", sessionChain);
  if (!sessionChain.empty()) ClearSessionOnlyChain(service);
  std::string chain, language, country;
  try {
    xQELAdministration_SetProfileIDsAndLanguage_ExEx(xQELAdminContextOf(service), connection.Get_xQELSessionID(),
                                                     username, password, chain, language, country, nullptr);
  } catch (...) {
    if (!sessionChain.empty()) QEL3ProfileUtils::SetSessionVarValues(&service, kSessionOnlyChain, sessionChain, "@;@;");
    // Rethrown unchanged, so the login service can still tell refused credentials from a failed
    // save.
    throw;
  }
  ApplySessionProfile(service, connection, chain, language, country);
}

// Members initialise in declaration order: the old values are copied and kernel_ is built before
// the transaction begins on it.
TKernelChange::TKernelChange(TxQELService& service, TxQELApplicationConnection& connection)
    : service_(service),
      connection_(connection),
      chain_(connection.Get_xQELProfileIDs()),
      language_(connection.Get_xQELLanguage()),
      country_(connection.Get_xQELCountry()),
      whole_(std::make_unique<TxQELTransaction>(kernel_)) {}

TKernelChange::~TKernelChange() {
  if (committed_) return;
  // Rolled back first, so that nothing read after Undone can come from the abandoned writes.
  whole_.reset();
  Undone();
}

void TKernelChange::Commit() {
  try {
    whole_->Commit();
  } catch (...) {
    whole_.reset();
    Undone();
    // Here the flag means settled, not stored: it keeps the destructor from running Undone a
    // second time.
    committed_ = true;
    throw;
  }
  committed_ = true;
  xqel::NoteRunChangeStored();
}

void TKernelChange::Undone() {
  connection_.Set_xQELProfileIDs(chain_);
  connection_.Set_xQELLanguage(language_);
  connection_.Set_xQELCountry(country_);
  service_.Set_SessionID_ProfileIDs_Language_EtcEx(service_.Get_xQELSessionID(), chain_, language_, country_,
                                                   service_.Get_xQELRuntimeModus(), service_.Get_xQELDateTime());
  // Values cached during the change may describe the login that was rolled back.
  xQELServerCache_Forget(service_.Get_xQELServerObject());
}

namespace {

bool PlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

// A name the request front end reads itself: the receiver, a log-in, a
// session, the language, packed parameters, a control branch, the stop.
bool FrontEndName(std::string_view name) {
  return name.front() == 'x' || name.front() == 'X' || IStartsWith(name, "WM_") || IEquals(name, "ServerCmd");
}

}  // namespace

// For example, "Shop?ID=5&xR=Other&a b=1" becomes "xQEL.asp?xR=Shop&ID=5": "xR" belongs to the
// front end and "a b" is not plain.
std::string WantedPageAddress(const std::string& wanted) {
  const std::size_t mark = wanted.find('?');
  const std::string service = wanted.substr(0, mark);
  const std::string query = mark == std::string::npos ? std::string() : wanted.substr(mark + 1);
  if (!PlainName(service)) return "xQEL.asp";
  std::string pairs;
  for (const auto& pair : Split(query, "&")) {
    const std::size_t eq = pair.find('=');
    // Decoded before the checks, so "%78R" is recognised as "xR" and dropped.
    const std::string name = xQELURLDecode(std::string_view(pair).substr(0, eq));
    // PlainName goes first because it rejects the empty name, on which FrontEndName's front()
    // would be undefined.
    if (!PlainName(name) || FrontEndName(name)) continue;
    pairs += "&" + name + "=";
    // Decoding first avoids double encoding: "a%26b" stays "a%26b". A pair without "=" ends up
    // with an empty value.
    if (eq != std::string::npos) pairs += xQELURLEncode(xQELURLDecode(std::string_view(pair).substr(eq + 1)));
  }
  // The start page is the catalogue's entry: its plain address shows it.
  if (service == "QEL3WebStartPageV1" && pairs.empty()) return "xQEL.asp";
  return "xQEL.asp?xR=" + service + pairs;
}

std::string NowText() {
  // One clock reading serves both halves, so date and time cannot straddle midnight.
  auto now = xqel::GetClock().Now();
  return xQELDateToStr(now) + " " + xQELTimeToStr(now);
}

bool IsCountryLanguageProfile(TxQELService& service, const std::string& profileId) {
  if (!xqel::StrToInt(xqel::Trim(profileId))) return false;
  TAdministrativeCaller admin(service);
  int error = 0;
  std::string text;
  QEL3ProfileUtils::GetProfileValues_ProfileID(&admin, error, xqel::Trim(profileId), "txtCountryLang", "", "@;@;",
                                               text);
  // A failed lookup counts as no, which leaves the chain unswitched.
  return error == 0 && !xqel::Trim(text).empty();
}

}  // namespace xqel::login
