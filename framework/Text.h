// Text helpers shared by every service: list items, replacing, case, number
// text in the fixed locale-independent format, URL coding and unique names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xqel {

// ASCII-only case folding: the dispatcher and most name comparisons ignore
// the case of A to Z only.
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
bool IEquals(std::string_view a, std::string_view b);
bool IStartsWith(std::string_view s, std::string_view prefix);
bool IContains(std::string_view haystack, std::string_view needle);
std::size_t IFind(std::string_view haystack, std::string_view needle, std::size_t from = 0);

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Splits at every occurrence of sep; an empty text gives one empty item.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& items, std::string_view sep);

// Integer from text with a default when the text is no integer.
long long StrToIntDef(std::string_view s, long long def);
std::optional<long long> StrToInt(std::string_view s);

// Escapes the five XML special characters.
std::string HtmlEscape(std::string_view s);

// Unicode-aware case mapping for the Latin, Greek and Cyrillic letters (what
// the catalog's languages need); other characters stay as they are.
std::string Utf8Upper(std::string_view s);
std::string Utf8Lower(std::string_view s);
bool Utf8IEquals(std::string_view a, std::string_view b);

// Checks that s is well-formed UTF-8 without overlong forms or surrogates.
bool IsValidUtf8(std::string_view s);
// The first n characters of a UTF-8 text (all of it when shorter).
std::string Utf8Left(std::string_view s, std::size_t n);
// Windows-1252 bytes to UTF-8 (the "ANSI" files of the installation).
std::string Cp1252ToUtf8(std::string_view s);
// Bytes that are valid UTF-8 as they stand, any others read as Windows-1252:
// the result is always valid UTF-8.
std::string Utf8OrCp1252(std::string_view s);

}  // namespace xqel

// The framework's own names, kept as the services call them.

// N-th item (from 1) of a list separated by sep; empty when there is none.
std::string JGetNthItemW(std::string_view list, int n, std::string_view sep = ";");
// Replaces every occurrence (or the first only) of from by to.
std::string JStringReplaceW(std::string_view s, std::string_view from, std::string_view to,
                            bool all = true, bool ignoreCase = false);
// A 33-character unique text of letters and digits, from the random source.
std::string JUniqueString();
std::string JBoolToString(bool b);  // "-1" / "0"
bool JStrToBool(std::string_view s, bool def = false);

// Numbers cross service borders in this fixed text form: "." as decimal
// separator, no grouping, shortest text that reads back to the same value.
std::string xQELExtendedToStrS(double value);
// Reads number text; accepts "," as decimal separator too. Default on failure.
double xQELStrToExtendedS(std::string_view text, double def = 0.0);
bool xQELTryStrToExtendedS(std::string_view text, double& value);

std::string xQELURLEncode(std::string_view s);
// Decodes %XX and "+"; invalid escapes are kept as they stand.
std::string xQELURLDecode(std::string_view s);
// Decodes %XX only: "+" stays, as in a URL's path.
std::string xQELURLDecodePath(std::string_view s);
