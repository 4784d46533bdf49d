/*
 * Answers kernel requests by turning a command name into a call of the matching member function. A
 * request enters as text through QEL3KernelV1_XML_Execute and reaches Execute, which prepares the
 * database state, looks the name up in a static table and runs the command. Follow-up steps come
 * after it, on success and on failure alike, guarded by marks in the user cache. SessionOutcome
 * links the two halves: Refuse sets it before raising, and the first follow-up step passes it on.
 */
#include "kernel/QEL3KernelV1.h"

#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/RequestScope.h"

// These settings differ from those of the user service's module, which asks for reExclusive and
// lxcLogging.
TQEL3KernelV1DataModule::TQEL3KernelV1DataModule() : TxQELCustomDataModule("QEL3KernelV1") {
  xQELAdministration.RunExclusive = reNotExclusive;
  xQELAdministration.ServiceType = stService;
  xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
  xQELAdministration.TracexQELSQL = txsNoTrace;
  xQELAdministration.LoggingxQELCalls = lxcNoLogging;
}

std::unique_ptr<TxQELCustomDataModule> TQEL3KernelV1Service::CreateDataModule() {
  return std::make_unique<TQEL3KernelV1DataModule>();
}

// A new command needs a row here as well as its member function. The string_view keys point at
// string literals, so they stay valid for the whole run.
const std::vector<std::pair<std::string_view, TQEL3KernelV1Service::Command>>& TQEL3KernelV1Service::Commands() {
  using S = TQEL3KernelV1Service;
  // Built once, on the first call, and only read afterwards; C++ makes that first initialisation
  // thread-safe.
  static const std::vector<std::pair<std::string_view, Command>> table = {
      {"SetSessionID", &S::CmdSetSessionID},
      {"GetSessionID", &S::CmdGetSessionID},
      {"GetProfileIDsAndLanguage", &S::CmdGetProfileIDsAndLanguage},
      {"KernelCleanupThreadStart", &S::CmdKernelCleanupThreadStart},
      {"CheckAuthorisation", &S::CmdCheckAuthorisation},
      {"GetUsername", &S::CmdGetUsername},
      {"GetUsername_UserID", &S::CmdGetUsername_UserID},
      {"GetPassword", &S::CmdGetPassword},
      {"GetPassword_UserID", &S::CmdGetPassword_UserID},
      {"GetUsernamePassword", &S::CmdGetUsernamePassword},
      {"GetUsernamePassword_UserID", &S::CmdGetUsernamePassword_UserID},
      {"SetUsername", &S::CmdSetUsername},
      {"SetUsername_UserID", &S::CmdSetUsername_UserID},
      {"SetPassword", &S::CmdSetPassword},
      {"SetPassword_UserID", &S::CmdSetPassword_UserID},
      {"SetUsernamePassword", &S::CmdSetUsernamePassword},
      {"SetUsernamePassword_UserID", &S::CmdSetUsernamePassword_UserID},
      {"GetUserID", &S::CmdGetUserID},
      {"GetUserID_FromUsernamePassword", &S::CmdGetUserID_FromUsernamePassword},
      {"GetUserIDs", &S::CmdGetUserIDs},
      {"CreateUser", &S::CmdCreateUser},
      {"DeleteUser", &S::CmdDeleteUser},
      {"GetUserProfileIDs", &S::CmdGetUserProfileIDs},
      {"GetUserProfileIDs_UserID", &S::CmdGetUserProfileIDs_UserID},
      {"SetUserProfileIDs", &S::CmdSetUserProfileIDs},
      {"SetUserProfileIDs_SessionOnly", &S::CmdSetUserProfileIDs_SessionOnly},
      {"SetUserProfileIDs_UserID", &S::CmdSetUserProfileIDs_UserID},
      {"SetUserProfileIDs_UserID_SessionOnly", &S::CmdSetUserProfileIDs_UserID_SessionOnly},
      {"UserProfileLockTables", &S::CmdUserProfileLockTables},
      {"UserProfileIsInitialized", &S::CmdUserProfileIsInitialized},
      {"UserProfileInitialize", &S::CmdUserProfileInitialize},
      {"GetProfileValues", &S::CmdGetProfileValues},
      {"GetProfileValuesEx", &S::CmdGetProfileValuesEx},
      {"GetProfileValuesList", &S::CmdGetProfileValuesList},
      {"GetProfileValuesListEx", &S::CmdGetProfileValuesListEx},
      {"SetProfileValues", &S::CmdSetProfileValues},
      {"SetProfileValuesList", &S::CmdSetProfileValuesList},
      {"GetProfileValues_UserID", &S::CmdGetProfileValues_UserID},
      {"GetProfileValues_UserIDEx", &S::CmdGetProfileValues_UserIDEx},
      {"GetProfileValuesList_UserID", &S::CmdGetProfileValuesList_UserID},
      {"GetProfileValuesList_UserIDEx", &S::CmdGetProfileValuesList_UserIDEx},
      {"SetProfileValues_UserID", &S::CmdSetProfileValues_UserID},
      {"SetProfileValuesList_UserID", &S::CmdSetProfileValuesList_UserID},
      {"GetProfileValues_ProfileID", &S::CmdGetProfileValues_ProfileID},
      {"GetProfileValues_ProfileIDEx", &S::CmdGetProfileValues_ProfileIDEx},
      {"GetProfileValuesList_ProfileID", &S::CmdGetProfileValuesList_ProfileID},
      {"GetProfileValuesList_ProfileIDEx", &S::CmdGetProfileValuesList_ProfileIDEx},
      {"SetProfileValues_ProfileID", &S::CmdSetProfileValues_ProfileID},
      {"SetProfileValuesList_ProfileID", &S::CmdSetProfileValuesList_ProfileID},
      {"DeleteProfileValues_ProfileID", &S::CmdDeleteProfileValues_ProfileID},
      {"DeleteProfileValuesList_ProfileID", &S::CmdDeleteProfileValuesList_ProfileID},
      {"GetProfileAllKeyValuePairs_ProfileID", &S::CmdGetProfileAllKeyValuePairs_ProfileID},
      {"GetProfileAllKeyValuePairsList_ProfileID", &S::CmdGetProfileAllKeyValuePairsList_ProfileID},
      {"GetProfileAllProfileIDs", &S::CmdGetProfileAllProfileIDs},
      {"GetProfileAllProfileIDsList", &S::CmdGetProfileAllProfileIDsList},
      {"CreateProfileID", &S::CmdCreateProfileID},
      {"DeleteProfileID", &S::CmdDeleteProfileID},
      {"CopyProfileID", &S::CmdCopyProfileID},
      {"GetSessionVarValues", &S::CmdGetSessionVarValues},
      {"GetSessionVarValuesList", &S::CmdGetSessionVarValuesList},
      {"SetSessionVarValues", &S::CmdSetSessionVarValues},
      {"SetSessionVarValuesList", &S::CmdSetSessionVarValuesList},
      {"Register_SessionVar_ActionOnDelete", &S::CmdRegister_SessionVar_ActionOnDelete},
      {"Logging", &S::CmdLogging},
      {"KernelTrace", &S::CmdKernelTrace},
      {"KernelExamplegeneration", &S::CmdKernelExamplegeneration},
      {"KernelReadSettings", &S::CmdKernelReadSettings},
      {"KernelExecutePingSQL", &S::CmdKernelExecutePingSQL},
      {"KernelTerminateDBSession", &S::CmdKernelTerminateDBSession},
      {"KernelMakePhysicalFile", &S::CmdKernelMakePhysicalFile},
      {"KernelGetCDSData", &S::CmdKernelGetCDSData},
  };
  return table;
}

void TQEL3KernelV1Service::Execute(TxQELApplicationConnection& c) {
  // Both flags are taken at entry. The closing step judges by them and does not ask the cache
  // again.
  AdditionalInfo1Present = UserCache_Has(kxQELOncePerRequestStepDone);
  AdditionalInfo2Present = UserCache_Has("AdditionalSessionInfoSet2");

  // The once-per-request step runs also when the command raised.
  auto finish = [this] {
    if (!AdditionalInfo1Present) {
      // The mark is stored before the step runs, so a nested call that finds it does not start the
      // step again. If the step throws, the mark stays.
      UserCache_InsertOrUpdate(kxQELOncePerRequestStepDone, "1");
      QEL3Utils::CalledOnceWithinARequest1(this, requestSessionId_, SessionOutcome);
    }
    // The file name is tested after the command, so one set by the command counts. While it is
    // empty no mark is written, which leaves the step open for a later call.
    if (!AdditionalInfo2Present && !InfoPDFFileName.empty()) {
      UserCache_InsertOrUpdate("AdditionalSessionInfoSet2", "1");
      QEL3Utils::CalledOnceWithinARequest2(this, InfoPDFFileName);
    }
  };

  try {
    // The connection is asked only while the flag is unset; later calls reuse the stored answer.
    if (!xQELKernelDBIsDesktopIsSet()) xQELKernelDBIsDesktop_Set(DM().xQELDataConnection.IsDesktopDatabase());
    // Runs ahead of the command, so the command works on the session variables as this statement
    // leaves them.
    std::string pending = xQELExecuteSpecial_SessionVar_SQL_Take();
    if (!pending.empty()) {
      try {
        xQELExecuteSQL(DM().DS_S_SESSIONVAR, pending);
      } catch (const std::exception& e) {
        // A failure here is only traced, and the command still runs.
        xQELDS(std::string("QEL3KernelV1: pending session-variable statement failed: ") + e.what(), 3);
      }
    }
    const std::string command = c.XML_Read_ApplicationUnitWStr("GlobalServiceRequest");
    // Names are compared whole and case-sensitively: "GetUserIDs" passes over the "GetUserID" row
    // and matches its own. For an unknown or empty name no command runs, yet the follow-up steps
    // still do.
    for (const auto& [name, run] : Commands()) {
      if (name == command) {
        (this->*run)(c);
        break;
      }
    }
  } catch (...) {
    // The inner try keeps a std::exception from the follow-up steps from replacing the command's
    // own error.
    try {
      finish();
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3KernelV1: once-per-request step failed: ") + e.what(), 3);
    }
    // The inner handler has ended by now, so this rethrows the command's original exception.
    throw;
  }
  // Stands outside the try: an error raised here goes straight to the caller, and the steps are
  // not started a second time.
  finish();
}

void TQEL3KernelV1Service::Refuse(TKernelSessionOutcome outcome, const std::string& text) {
  // Must precede the next call, which raises; the follow-up step then reads the outcome from this
  // member.
  SessionOutcome = outcome;
  xQELException_NoAuthorization(outcome, text);
}

// Builds SQL text: "USERNAME_" becomes "NAMEKEY(USERNAME_)". The column is inserted as it stands,
// so pass a fixed column name, and compare the result with a value that went through the same key
// rule.
std::string TQEL3KernelV1Service::NameKeyOf(const std::string& column) {
  // Every data connection is SQLite, which has the function (framework/DesktopSql.cpp).
  return "NAMEKEY(" + column + ")";
}

void QEL3KernelV1_XML_Execute(const std::string& input, std::string& output) {
  XML_Execute_System<TQEL3KernelV1Service>("QEL3KernelV1", input, output);
}
