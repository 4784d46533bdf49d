// The twenty user fields of the portal user information with their names in
// each source, the user-information list they are kept in, and the mapping
// of portal roles or groups to the catalogue's user kinds.
#pragma once

#include <array>
#include <string>
#include <vector>

class TxQELFile;

namespace xqel::portal {

struct TUserField {
  const char* answer;    // attribute of the answer and name in the list
  const char* soap;      // element of the SOAP portal's document
  const char* sso;       // element of the single-sign-on document
  const char* offline;   // profile key offline; empty: none
  bool keptWhenSuppressed;
};

extern const std::array<TUserField, 20> kUserFields;

// Follows every name and every value of the user-information list.
inline constexpr const char* kUserInfoSeparator = "^~\"^";
// Stands for "take the session's list" in WriteUserInfoAttributes.
inline constexpr const char* kUnspecifiedList = "--~~UnspecifieD~~--";

// The session variables that keep one user's information for the session:
// the list, whose it is (UserID: the portal's user; UserInfoOwner: offline,
// the profile chain the list was read from; UserIDTicket: the digest of the
// sign-on ticket that named UserID), the roles and the data container. They
// are dropped together whenever the session is bound to another user.
inline constexpr std::array<const char*, 9> kKeptUserInfoVars = {
    "UserInfo", "UserID", "UserInfoOwner", "UserIDTicket", "ListOfRoles", "InterpretationOfRoles",
    "IORAdditionalInfo", "SoS", "piDataContainer"};

// A value as the list keeps it: "&amp;" decoded, ";" as "&#59", then the
// hex references of HTMLEncodeHex.
std::string EncodeListValue(const std::string& value);
// A list item as an attribute value: "&#20" a blank, "&#59" a ";".
std::string DecodeListItem(const std::string& item);

// The role (SOAP) or group (single sign-on) entries of the settings file for
// one portal system type, in index order.
struct TRoleConfiguration {
  bool groups = false;  // single sign-on: UserGroup entries, substring match
  std::vector<std::string> users, roles, infos, suppress, sos;
  // Reads the entries; the lines go to trace when trace is set.
  void Load(const TxQELFile& file, const std::string& portalSystemType, bool trace);
  // The highest-numbered entry matching one of the portal's roles, or -1.
  int FindRoleIndex(const std::vector<std::string>& portalRoles) const;
  // The diagnostic text of a role look-up.
  std::string Diagnostic(const std::string& userId, const std::vector<std::string>& portalRoles) const;
};

}  // namespace xqel::portal
