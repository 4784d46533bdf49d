// The short profile-value and session-variable readers of the general helper
// unit: forwards to the profile and user helpers, so a service needs only
// this one unit, and a few readers of fixed profile values.
#pragma once

#include <string>

#include "support/ProfileUserHelpers.h"

namespace QEL3Utils {

using QEL3ProfileUtils::GetProfileValues;
using QEL3ProfileUtils::GetProfileValuesList;
using QEL3ProfileUtils::GetProfileValuesListEx;
using QEL3ProfileUtils::GetSelectableProfiles;
using QEL3ProfileUtils::GetSessionVarValues;
using QEL3ProfileUtils::GetUserID;
using QEL3ProfileUtils::GetUsername;
using QEL3ProfileUtils::SetProfileValues;
using QEL3ProfileUtils::SetProfileValuesList;
using QEL3ProfileUtils::SetSessionVarValues;
using QEL3ProfileUtils::SetSessionVarValuesList;
using QEL3ProfileUtils::SwitchToProfileByValue;

// Answer units SecureLogin ("Secure"), UserIsIndividual and WithLogin ("1"),
// each written only when it holds.
void WriteLoginFlags(TxQELService* service, TxQELApplicationConnection& connection);
// Answer unit ActualUser: the name of the session's user when that user
// logged in (profile value "sysWithLogin" is "1"), for the pages' headers.
void WriteActualUser(TxQELService* service, TxQELApplicationConnection& connection);
bool HasAdminPrivilege(TxQELService* service);
void GetPartNoSubsetID(TxQELService* service, std::string& id);
void GetPartNoPriorityAndSubsetID(TxQELService* service, std::string& priorityId, std::string& subsetId);
// flag and the profile value "shpShowLPK" read as a Boolean.
bool ShowLPKEnabled(TxQELService* service, bool flag);
// "techinfo/" + the profile value "docTechInfoPdf"; empty when it is blank.
void GetTechInfoPdf(TxQELService* service, std::string& path);

}  // namespace QEL3Utils
