// QEL3UserV1: the database service of the user administration. It lists
// users by name or by a profile value, lists profiles and the profile chains
// in use, applies grid edits to users and profile values and replaces a
// profile value wherever it occurs. Only an administrator may use it.
#pragma once

#include <string>

void QEL3UserV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::users {
// The search pattern of a user or value search: lower-cased (A to Z only);
// with wildcards "*" becomes "%", a "%" is appended and "%%" collapses.
std::string SearchPattern(const std::string& text, bool wildcard, bool lower = true);

// The refusals of a grid edit or a change of values: the service's error
// (code kRefused) carries the text key (group "PROGRAM") of the message the
// page shows; nothing of the edit is kept.
inline constexpr int kRefused = 400;
inline constexpr const char* kNameTaken = "~UserAdmin_NameTaken";
inline constexpr const char* kNameEmpty = "~UserAdmin_NameEmpty";
inline constexpr const char* kNewUserIncomplete = "~UserAdmin_NewUserIncomplete";
inline constexpr const char* kAnonymousUser = "~UserAdmin_AnonymousUser";
inline constexpr const char* kNumberMarksRefused = "~NumberMarksRefused";
}  // namespace xqel::users
