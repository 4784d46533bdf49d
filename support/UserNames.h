// User names and e-mail addresses as every door that stores or compares them
// takes them (the log-in, the registration, the user's own settings, the
// user administration, the portal's user information): trimmed, composed
// (NFC), and compared case-folded (xqel::unicode::NameKey; the kernel's
// statements compare NAMEKEY(USERNAME_) the same way). A door that stores one
// refuses what would make two names or addresses look alike: invisible
// characters (control and format characters: a zero-width space, a soft
// hyphen, a byte-order mark) and blanks other than the space; an address no
// blank at all, nor a character whose compatibility form is another one (a
// full-width "@").
#pragma once

#include <string>
#include <string_view>

namespace xqel {

// A typed name as a door takes it: blanks (and tabs) cut from both ends,
// composed.
std::string CleanUserName(std::string_view text);
// The form two names or two addresses are compared in.
std::string UserNameKey(std::string_view text);
// Whether a door stores the (cleaned) name: well-formed UTF-8 with nothing
// invisible and no blank but the space.
bool UserNameAccepted(std::string_view name);

// An e-mail address as it is stored and looked up: cleaned and case-folded.
std::string EMailAddressForm(std::string_view text);
// Whether a door stores the (cleaned) address: well-formed UTF-8 without
// blanks, invisible characters or characters whose compatibility form is
// another one. An empty address passes (the doors say whether they need one).
bool EMailAddressAccepted(std::string_view address);

}  // namespace xqel
