// Stored passwords: salted PBKDF2-HMAC-SHA256 hashes. A stored password is
// never turned back into plain text.
#pragma once

#include <string>
#include <string_view>

// encrypt true: the stored form of a plain password (a new salt each call).
// encrypt false: plain text cannot be recovered; answers an empty text.
std::string xQELPassword_Crypt(std::string_view text, bool encrypt, bool unused = false);
// Does the plain password match the stored form?
bool xQELPassword_Verify(std::string_view plain, std::string_view stored);
// Is the text a stored form made by xQELPassword_Crypt?
bool xQELPassword_IsStoredForm(std::string_view text);
