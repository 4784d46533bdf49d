// QEL3UserV1: the database service of the user administration. It lists
// users by name or by a profile value, lists profiles and the profile chains
// in use, applies grid edits to users and profile values and replaces a
// profile value wherever it occurs. Only an administrator may use it.
#pragma once

#include <string>

class TxQELService;

void QEL3UserV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::users {
// The search pattern of a user or value search: lower-cased (A to Z only);
// with wildcards "*" becomes "%", a "%" is appended and "%%" collapses.
std::string SearchPattern(const std::string& text, bool wildcard, bool lower = true);

// The refusals of a grid edit or a change of values: the service's error
// (code kRefused) carries the text of the message in the caller's language
// (RefusalText of its text key, group "PROGRAM"), which the page tells them
// by; nothing of the edit is kept.
inline constexpr int kRefused = 400;
inline constexpr const char* kNameTaken = "~UserAdmin_NameTaken";
inline constexpr const char* kNameEmpty = "~UserAdmin_NameEmpty";
inline constexpr const char* kNewUserIncomplete = "~UserAdmin_NewUserIncomplete";
inline constexpr const char* kAnonymousUser = "~UserAdmin_AnonymousUser";
inline constexpr const char* kNumberMarksRefused = "~NumberMarksRefused";
// A name or an e-mail address that would look like another
// (support/UserNames.h); a chain that is not profile ids only.
inline constexpr const char* kNameRefused = "~UserAdmin_NameRefused";
inline constexpr const char* kEMailRefused = "~UserAdmin_EMailRefused";
inline constexpr const char* kChainRefused = "~UserAdmin_ChainRefused";
inline constexpr const char* kRefusalKeys[] = {kNameTaken,    kNameEmpty,   kNewUserIncomplete, kAnonymousUser,
                                              kNumberMarksRefused, kNameRefused, kEMailRefused,  kChainRefused};
// The message of a refusal's text key in a language.
std::string RefusalText(TxQELService* service, const std::string& key, const std::string& language);
}  // namespace xqel::users
