/*
 * Reads fixed profile values and turns them into answer units, flags, ids or a path. The functions
 * read through Value, which drops the error code, so a failed read shows only in the text that
 * comes back. WriteActualUser also asks for the user's name, and there the error code decides
 * whether a unit is written.
 */
#include "support/ProfileAccess.h"

#include "framework/ApplicationConnection.h"
#include "framework/Session.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "support/TextHelpers.h"

namespace QEL3Utils {

namespace {

std::string Value(TxQELService* service, const std::string& keys, const std::string& defaults,
                  const std::string& separator) {
  int ignored = 0;
  std::string values;
  GetProfileValues(service, ignored, keys, defaults, separator, values);
  return values;
}

}  // namespace

void WriteLoginFlags(TxQELService* service, TxQELApplicationConnection& connection) {
  // Items 1 and 2 below follow the order of the names here, so a name put in front would shift
  // both numbers.
  std::string values = Value(service, "sysUserIsIndividual;sysWithLogin", "", ";");
  if (xQELSecureLogin()) connection.XML_Write_ApplicationUnitWStr("SecureLogin", "Secure");
  if (JGetNthItemW(values, 1, ";") == "1") connection.XML_Write_ApplicationUnitWStr("UserIsIndividual", "1");
  if (JGetNthItemW(values, 2, ";") == "1") connection.XML_Write_ApplicationUnitWStr("WithLogin", "1");
}

bool HasAdminPrivilege(TxQELService* service) {
  return Value(service, "sysPrivilege_AdminPrivilege", "", "@;@;") == "1";
}

// Without a service the id comes out empty, not "0": the default is handed to a read that is then
// skipped.
void GetPartNoSubsetID(TxQELService* service, std::string& id) { id = Value(service, "sysPartNoSubsetID", "0", "@;@;"); }

void GetPartNoPriorityAndSubsetID(TxQELService* service, std::string& priorityId, std::string& subsetId) {
  std::string values = Value(service, "sysPartNoPriorityID;sysPartNoSubsetID", "0;0", ";");
  priorityId = JGetNthItemW(values, 1, ";");
  subsetId = JGetNthItemW(values, 2, ";");
}

bool ShowLPKEnabled(TxQELService* service, bool flag) {
  bool on = false;
  try {
    // A text that does not convert throws EConvertError and counts as off.
    on = xqel::StrToBoolStrict(Value(service, "shpShowLPK", "", "@;@;"));
  } catch (const xqel::EConvertError&) {
    on = false;
  }
  return flag && on;
}

void GetTechInfoPdf(TxQELService* service, std::string& path) {
  std::string value = Value(service, "docTechInfoPdf", "", "@;@;");
  // The blank test keeps a bare "techinfo/" from coming out as a path.
  path = JIsWhiteW(value) ? std::string() : "techinfo/" + value;
}

void WriteActualUser(TxQELService* service, TxQELApplicationConnection& connection) {
  if (Value(service, "sysWithLogin", "", "@;@;") != "1") return;
  int error = 0;
  std::string name;
  GetUsername(service, error, name);
  if (error == 0 && !name.empty()) connection.XML_Write_ApplicationUnitWStr("ActualUser", name);
}

}  // namespace QEL3Utils
