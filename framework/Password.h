// Stored passwords: salted PBKDF2-HMAC-SHA256 hashes. A stored password is
// never turned back into plain text.
#pragma once

#include <string>
#include <string_view>

// A user whose stored password is the empty text has none: only the empty
// password matches, and no key derivation runs. A user stored with
// xQELPassword_NoLogin has no password that matches at all (found by name only).
inline constexpr std::string_view xQELPassword_NoLogin = "!";

// encrypt true: the stored form of a plain password (a new salt each call);
// the empty password is stored as the empty text.
// encrypt false: plain text cannot be recovered; answers an empty text.
std::string xQELPassword_Crypt(std::string_view text, bool encrypt, bool unused = false);
// Does the plain password match the stored form?
bool xQELPassword_Verify(std::string_view plain, std::string_view stored);
// Is the text a stored form made by xQELPassword_Crypt?
bool xQELPassword_IsStoredForm(std::string_view text);
