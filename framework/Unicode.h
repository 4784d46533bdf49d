// What a character is (its Unicode general category) and text in its
// composed form, for the rules that keep numbers and printed names readable.
#pragma once

#include <string>
#include <string_view>

namespace xqel::unicode {

// A combining mark (Mn, Mc, Me): drawn over or beside the character before it.
bool IsCombiningMark(char32_t c);
// A mathematical or currency sign (Sm, Sc): "+", U+2212, "$", "€" ...
bool IsSignOrCurrency(char32_t c);
// A decimal digit of any script (Nd).
bool IsDecimalDigit(char32_t c);
// A blank (Zs) or a line or paragraph separator (Zl, Zp), or any white space.
bool IsBlank(char32_t c);
// A character that shows nothing of its own: control and format characters,
// surrogates, private use and unassigned code points (C*).
bool IsInvisible(char32_t c);

// A character that shows nothing, or only a blank, where a name is drawn:
// every default-ignorable code point (U+034F, the variation selectors, the
// Mongolian free variation selectors, the Hangul fillers U+115F, U+1160,
// U+3164, U+FFA0 ...) and the braille blank U+2800.
bool IsIgnorable(char32_t c);

// A letter of any script (L*): "e", "ß", "π".
bool IsLetter(char32_t c);
// A number of any script (N*): a digit, a Roman numeral, a fraction.
bool IsNumber(char32_t c);
// The character's compatibility form (NFKC): U+FE50 (small comma) gives
// ",", U+FF05 (full-width percent) "%", U+00A0 (no-break space) a space; a
// character without one comes back as it is.
std::u32string CompatibilityForm(char32_t c);

// The form in which user names (and e-mail addresses) are compared: blanks
// and invisible characters (control, format) cut from both ends, the
// invisible ones inside dropped and every other blank read as a space, then
// composed (NFC) and case-folded. "Zoë" composed or decomposed, "ANNA",
// "anna " and "an<zero-width space>na" all give "anna"'s form of themselves.
std::string NameKey(std::string_view text);

// UTF-8 text in its composed form (NFC): a letter followed by combining
// marks becomes the one character that has them where there is one. Text
// that is already composed (all plain ASCII, say), or no valid UTF-8, comes
// back as it is.
std::string Composed(std::string_view text);
std::u32string Composed(std::u32string_view text);

}  // namespace xqel::unicode
