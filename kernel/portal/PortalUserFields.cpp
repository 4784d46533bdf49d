/*
 * Holds the table of user field names, the coding of list values and the mapping from portal roles
 * to configured users. Load fills parallel vectors, and the index FindRoleIndex returns addresses
 * all of them, so Load has to run first. The groups flag must be set before that, as it selects
 * both the settings read and the way roles are compared.
 */
#include "kernel/portal/PortalUserFields.h"

#include "framework/Settings.h"
#include "framework/Trace.h"
#include "support/HtmlText.h"
#include "support/TextHelpers.h"

namespace xqel::portal {

// The spellings in a row can't be derived from each other: Language pairs with "locale",
// CustomerNo with "customernumber". An empty fourth column means the field has no such name.
const std::array<TUserField, 20> kUserFields = {{
    {"FirstName", "FIRSTNAME", "firstname", "regFirstName", false},
    {"LastName", "LASTNAME", "lastname", "regLastName", false},
    {"Company", "COMPANY", "company", "regCompany", false},
    {"Email", "EMAIL", "email", "regEMail", false},
    {"Country", "COUNTRY", "country", "", true},
    {"Street", "STREET", "street", "regStreet", false},
    {"City", "CITY", "city", "regCity", false},
    {"State", "STATE", "state", "", false},
    {"Telephone", "TELEPHONE", "telephone", "regPhone", false},
    {"Cellphone", "CELLPHONE", "cellphone", "regMobile", false},
    {"Fax", "FAX", "fax", "regFax", false},
    {"Title", "TITLE", "title", "regTitle", false},
    {"Salutation", "SALUTATION", "salutation", "regSalutation", false},
    {"Departement", "DEPARTEMENT", "departement", "", false},
    {"Jobtitle", "JOBTITLE", "jobtitle", "", false},
    {"Language", "LANGUAGE", "locale", "", true},
    {"CAD_usage", "CAD_USAGE", "cad_usage", "", true},
    {"ZIP", "ZIP", "zip", "regPostCode", false},
    {"CustomerNo", "CUSTOMERNUMBER", "customernumber", "", false},
    {"MapUser", "MAP_USER", "mapuser", "", true},
}};

std::string EncodeListValue(const std::string& value) {
  // Decoding comes before the semicolon step, which would otherwise break the entity's own
  // semicolon. "A&amp;B;C" becomes "A&B&#59C" before the hex encoding.
  std::string v = StringReplaceW("&amp;", "&", value, false);
  v = StringReplaceW(";", "&#59", v, false);
  return HTMLEncodeHex(v);
}

// Both marks are matched without a closing semicolon: "x&#20y&#59z" gives "x y;z".
std::string DecodeListItem(const std::string& item) {
  return StringReplaceW("&#59", ";", StringReplaceW("&#20", " ", item, false), false);
}

void TRoleConfiguration::Load(const TxQELFile& file, const std::string& portalSystemType, bool trace) {
  const std::string section = "PortalUserRoles[@PortalSystemType=\"" + portalSystemType + "\"]/" +
                              (groups ? "UserGroup" : "UserRole") + "[@Index=\"";
  // Indexes must run from 0 without a gap, since the first entry with neither value ends the loop.
  // Entries are appended to those already held.
  for (int n = 0;; ++n) {
    const std::string entry = section + std::to_string(n) + "\"]/@";
    std::string user = file.ReadSimple(entry + "User");
    std::string role = file.ReadSimple(entry + (groups ? "Group" : "Role"));
    if (user.empty() && role.empty()) break;
    // A half-filled entry is skipped without ending the list, so a vector position can differ from
    // the entry's Index. Skipping also keeps out an empty group, which FindRoleIndex would find in
    // every portal group.
    if (user.empty() || role.empty()) continue;
    std::string info = file.ReadSimple(entry + "AdditionalInfo");
    std::string dont = file.ReadSimple(entry + "DontUsePersonalInfo");
    std::string s = groups ? file.ReadSimple(entry + "SOS") : std::string();
    if (trace)
      xQELDS("Added user: " + user + (groups ? " with group: " : " with role: ") + role + " and AdditionalInfo: " + info +
             " dont use personal info: " + dont + (groups ? " SoS: " + s : std::string()));
    users.push_back(user);
    roles.push_back(role);
    infos.push_back(info);
    suppress.push_back(dont);
    // Pushed in role mode too, as an empty text, to keep the vectors equally long.
    sos.push_back(s);
  }
}

int TRoleConfiguration::FindRoleIndex(const std::vector<std::string>& portalRoles) const {
  // The loop runs to the end, so the last configured match wins; -1 means none. Groups match as
  // substrings, roles exactly: with groups "Sales" and "Admin" configured, the portal's
  // "Admin,Sales" gives 1.
  int found = -1;
  for (std::size_t i = 0; i < roles.size(); ++i)
    for (const auto& role : portalRoles)
      if (groups ? role.find(roles[i]) != std::string::npos : role == roles[i]) found = static_cast<int>(i);
  return found;
}

std::string TRoleConfiguration::Diagnostic(const std::string& userId, const std::vector<std::string>& portalRoles) const {
  std::string text = "User is >" + userId + "<\n Roles I got from portal are";
  for (const auto& r : portalRoles) text += "\n  * " + r;
  text += "\n Roles from xQELc file are";
  for (std::size_t i = 0; i < roles.size(); ++i) text += "\n  * " + roles[i] + " => " + users[i];
  return text;
}

}  // namespace xqel::portal
