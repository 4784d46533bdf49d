// User names and e-mail addresses as every door of the catalogue that stores
// or compares them takes them (the log-in, the registration, the user's own
// settings, the user administration): trimmed, composed (NFC), and compared
// case-folded (xqel::unicode::NameKey; the kernel's
// statements compare NAMEKEY(USERNAME_) the same way). A door that stores one
// refuses what would make two names or addresses look alike: invisible
// characters (control and format characters: a zero-width space, a soft
// hyphen, a byte-order mark) and blanks other than the space; an address no
// blank at all, nor a character whose compatibility form is another one (a
// full-width "@"). A name is judged by ICU's spoof checker too (Unicode's
// security mechanisms, UTS #39), and a name drawn like another user's is that
// user's (UserNamesCollide); the log-in compares by the form alone, so every
// stored user keeps logging in. The portal's user ids are the portal's: they
// are taken trimmed and composed, but compared as the portal spells them.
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
// invisible and no blank but the space, and what the spoof checker passes:
// characters recommended for identifiers (or printable ASCII: the space,
// "@", "." ...), one script or a common mix (Latin with Han and Kana, Han
// with Hangul), one system of digits, no marks stacked that hide each other.
bool UserNameAccepted(std::string_view name);
// Whether two (cleaned) names are one user's as the doors that store names
// judge them: one comparison form (UserNameKey), or one confusable skeleton
// (UTS #39) of the names or of their forms, so "ANNA", a Cyrillic "Аnna" and
// "rnary" beside "mary" are taken. Names of nothing but blanks and invisible
// characters (the anonymous user's) collide with no other.
bool UserNamesCollide(std::string_view a, std::string_view b);

// An e-mail address as it is stored and looked up: cleaned and case-folded.
std::string EMailAddressForm(std::string_view text);
// Whether a door stores the (cleaned) address: well-formed UTF-8 without
// blanks, invisible characters or characters whose compatibility form is
// another one. An empty address passes (the doors say whether they need one).
bool EMailAddressAccepted(std::string_view address);

}  // namespace xqel
