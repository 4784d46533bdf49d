/*
 * Supplies the text primitives that the list and name helpers build on: searching, splitting,
 * strict number parsing, UTF-8 handling and URL escaping. Inputs are views and results are new
 * strings, so callers' texts stay unchanged. Bytes of unknown encoding enter through
 * DecodeTextBytes, which goes by the byte order mark and otherwise keeps well-formed UTF-8 and
 * reads the remaining bytes as Windows-1252. The ASCII functions leave bytes from 0x80 up alone;
 * case beyond ASCII needs the Utf8 functions.
 */
#include "framework/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "framework/Clock.h"
#include "framework/WideText.h"

namespace xqel {

namespace {
// Independent of the locale, and bytes from 0x80 up pass unchanged, so the UTF-8 sequences in a
// text stay intact.
char UpperA(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerA(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperA(c);
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerA(c);
  return out;
}

// Folds ASCII letters only: "Ä" and "ä" differ here but match in Utf8IEquals.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && UpperA(a[i]) != UpperA(b[i])) return false;
  return true;
}

bool IStartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && IEquals(s.substr(0, prefix.size()), prefix);
}

std::size_t IFind(std::string_view haystack, std::string_view needle, std::size_t from) {
  // An empty needle is found at from itself, up to and including the end of the text.
  if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
  if (haystack.size() < needle.size()) return std::string_view::npos;
  // The bound keeps each compared piece full length; a from past the last possible start gives
  // npos.
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i)
    if (IEquals(haystack.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

bool IContains(std::string_view haystack, std::string_view needle) {
  return IFind(haystack, needle) != std::string_view::npos;
}

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// Gives one item more than there are separators, so the result is never empty: "a;;b" gives a, an
// empty item and b, and an empty text gives one empty item.
std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would be found at the same place forever, so the text is returned whole.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

// The whole text must be a number once outer white space is gone: " +12 " gives 12, while "12a",
// an empty text and a value too large for long long give nullopt.
std::optional<long long> StrToInt(std::string_view s) {
  std::string t = Trim(s);
  std::string_view v = t;
  // from_chars accepts a minus sign but no plus.
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  long long out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // from_chars stops at the first character it cannot use without reporting an error, so the end
  // position has to be checked too.
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return out;
}

long long StrToIntDef(std::string_view s, long long def) { return StrToInt(s).value_or(def); }

// Covers both quote characters, so the result also fits into attribute values quoted either way.
// Escaping twice changes the text again: "&lt;" becomes "&amp;lt;".
std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Counts the bytes that start a character and cuts just before the one that would exceed n, so no
// sequence is split. For "aäb" and n = 2 the cut falls before "b", at byte 3. A shorter text comes
// back whole.
std::string Utf8Left(std::string_view s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == n) return std::string(s.substr(0, i));
    ++chars;
  }
  return std::string(s);
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (1 for ASCII); 0 when
// none starts there: a stray or missing continuation byte, an overlong form,
// a surrogate or a code point above U+10FFFF.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t len;
  std::uint32_t cp;
  // The lead byte fixes the length and supplies the top bits of the code point; each continuation
  // byte adds six more.
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
  else return 0;
  // Compares with the bytes that remain, so the loop below cannot read past the end.
  if (len > s.size() - i) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Each length has a smallest code point that needs it. C0 AF would decode to 0x2F, which fits in
  // one byte, so it is refused as overlong.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Utf8SequenceAt(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {

// Maps ASCII, Latin-1, Latin Extended-A and basic Greek and Cyrillic letters one to one; other
// code points come back unchanged, among them "ß", whose capital form would be two letters.
// Results for two-byte input stay within two UTF-8 bytes, as MapUtf8 needs.
std::uint32_t MapUpper(std::uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  // The capital of "ÿ" lies outside the Latin-1 block, so the fixed distance of 0x20 does not
  // apply.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // In these two stretches capitals have odd code points, elsewhere in the block even ones:
    // 0x13A goes to 0x139 here, 0x101 to 0x100 below.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    // These have no partner next to them in the block, so the parity rule would turn them into
    // unrelated letters.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // 0x3C2 is the final sigma; subtracting 0x20 would give 0x3A2, which is not a letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// The counterpart of MapUpper, with the same parity stretches and exceptions. Also leaves 0x130,
// the dotted capital I, as it is, since its neighbour 0x131 is a different letter.
std::uint32_t MapLower(std::uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

template <class F>
std::string MapUtf8(std::string_view s, F map) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A stray byte, or a lead byte whose sequence runs past the end, is copied alone, and scanning
    // resumes at the next byte.
    if (len == 1 || i + static_cast<std::size_t>(len) > s.size()) {
      out.push_back(c < 0x80 ? static_cast<char>(map(c)) : static_cast<char>(c));
      ++i;
      continue;
    }
    std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Malformed sequences are copied unchanged as well, so case mapping never drops bytes.
    if (!ok || len != 2) {  // every mapped letter is a two-byte character
      out.append(s.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
      continue;
    }
    std::uint32_t m = map(cp);
    if (m < 0x80) {
      out.push_back(static_cast<char>(m));
    } else {
      // Two bytes carry 11 bits, five here and six in the next. "ä" (C3 A4, U+00E4) in upper case
      // is U+00C4 and is written as C3 84.
      out.push_back(static_cast<char>(0xC0 | (m >> 6)));
      out.push_back(static_cast<char>(0x80 | (m & 0x3F)));
    }
    i += 2;
  }
  return out;
}

}  // namespace

std::string Utf8Upper(std::string_view s) { return MapUtf8(s, MapUpper); }
std::string Utf8Lower(std::string_view s) { return MapUtf8(s, MapLower); }
// Compares the lower-case forms, so a final sigma does not match a capital sigma, which lowers to
// the ordinary one.
bool Utf8IEquals(std::string_view a, std::string_view b) { return Utf8Lower(a) == Utf8Lower(b); }

std::string Cp1252ToUtf8(std::string_view s) {
  // Windows-1252 differs from Latin-1 only in 0x80 to 0x9F; other bytes are their own code points.
  // The five bytes it leaves undefined keep their value, so each input byte yields a character.
  // Byte 0x80 becomes U+20AC, written below as E2 82 AC.
  static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    std::uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = high[c - 0x80];
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Decides for the whole text: one malformed byte makes all of it Windows-1252, and a valid "ä" in
// it turns into two characters. Utf8PiecesOrCp1252 decides byte by byte instead.
std::string Utf8OrCp1252(std::string_view s) { return IsValidUtf8(s) ? std::string(s) : Cp1252ToUtf8(s); }

namespace {

// Each well-formed UTF-8 sequence as it is, each other byte as a Windows-1252
// character: a text put together from a UTF-8 and an ANSI file (or with one
// stray byte) keeps every character of its UTF-8 part.
std::string Utf8PiecesOrCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t start = 0;  // the UTF-8 run not yet copied
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = Utf8SequenceAt(bytes, i);
    if (len != 0) {
      i += len;
      continue;
    }
    // Copies the pending run, then converts the one byte that starts no sequence. For the bytes 61
    // E4 62 this appends "a", then "ä" as C3 A4, and the last append adds "b".
    out.append(bytes.substr(start, i - start));
    out += Cp1252ToUtf8(bytes.substr(i, 1));
    start = ++i;
  }
  out.append(bytes.substr(start));
  return out;
}

}  // namespace

// The byte order mark is dropped from the result. Without one, UTF-16 is not detected and the
// bytes are taken as UTF-8 or Windows-1252.
std::string DecodeTextBytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return Utf8PiecesOrCp1252(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(LEBytesToUtf16(bytes.substr(2)));
  if (bytes.starts_with("\xFE\xFF")) {
    std::string swapped(bytes.substr(2));
    // Brings big-endian units into the little-endian order that LEBytesToUtf16 is given in the
    // other branch; an odd last byte stays where it is.
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return Utf16ToUtf8(LEBytesToUtf16(swapped));
  }
  return Utf8PiecesOrCp1252(bytes);
}


}  // namespace xqel

// Counts from 1 and keeps empty items, so an empty result can mean an empty item as well as a
// missing one.
std::string JGetNthItemW(std::string_view list, int n, std::string_view sep) {
  if (n < 1) return {};
  auto items = xqel::Split(list, sep);
  if (static_cast<std::size_t>(n) > items.size()) return {};
  return items[static_cast<std::size_t>(n) - 1];
}

std::string JStringReplaceW(std::string_view s, std::string_view from, std::string_view to, bool all,
                            bool ignoreCase) {
  // An empty search text would match without moving start forward, so the loop would not end.
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = ignoreCase ? xqel::IFind(s, from, start) : s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    // Goes on behind the match in the source, so inserted text is not searched again: replacing
    // "a" by "aa" ends, and "aaa" with "aa" replaced by "b" gives "ba".
    start = pos + from.size();
    if (!all) break;
  }
  out.append(s.substr(start));
  return out;
}

// The alphabet is letters and digits only, which xQELURLEncode leaves as they are.
std::string JUniqueString() {
  return xqel::RandomText(33, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

// True is written as -1, which JStrToBool reads back as true because it is not zero.
std::string JBoolToString(bool b) { return b ? "-1" : "0"; }

// Any non-zero integer is true. A text that is neither true, false nor an integer gives def, just
// like an empty one.
bool JStrToBool(std::string_view s, bool def) {
  std::string t = xqel::Trim(s);
  if (t.empty()) return def;
  if (t == "0" || xqel::IEquals(t, "false")) return false;
  if (xqel::IEquals(t, "true")) return true;
  if (auto v = xqel::StrToInt(t)) return *v != 0;
  return def;
}

// Writes the shortest text that reads back as the same double, with a period whatever the locale:
// 0.1 gives "0.1". NaN and infinities become "0".
std::string xQELExtendedToStrS(double value) {
  if (std::isnan(value) || std::isinf(value)) return "0";
  if (value == 0) return "0";  // also for -0
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, p);
}

// Takes a comma or a period as the decimal sign and leaves value untouched on failure.
bool xQELTryStrToExtendedS(std::string_view text, double& value) {
  std::string t = xqel::Trim(text);
  if (t.empty()) return false;
  // A comma counts as the decimal sign only when there is no period: "1,5" gives 1.5, while
  // "1,234.5" keeps its comma and is refused below.
  if (t.find('.') == std::string::npos) std::replace(t.begin(), t.end(), ',', '.');
  std::string_view v = t;
  if (v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return false;
  double out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::general);
  // from_chars also accepts words such as "inf" and "nan", so these are refused separately.
  if (ec != std::errc() || p != v.data() + v.size() || std::isnan(out) || std::isinf(out)) return false;
  value = out;
  return true;
}

double xQELStrToExtendedS(std::string_view text, double def) {
  double v = 0;
  return xQELTryStrToExtendedS(text, v) ? v : def;
}

// Works byte by byte, so "ä" in UTF-8 becomes %C3%A4. A blank becomes %20 and a plus sign %2B, so
// both decoders below restore the text.
std::string xQELURLEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Without the unsigned value, bytes from 0x80 up could be negative and index outside hex.
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

namespace {
// %XX escapes decoded (an incomplete one kept as it stands); "+" becomes a
// blank only in form fields.
std::string PercentDecode(std::string_view s, bool plusIsBlank) {
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plusIsBlank) {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
      // Decodes once only: "%41" gives 4 * 16 + 1 = 65, "A", while "%2541" gives "%41", as the
      // decoded percent sign is not looked at again.
      out.push_back(static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}
}  // namespace

std::string xQELURLDecode(std::string_view s) { return PercentDecode(s, true); }

// In a path a plus sign is an ordinary character, so "a+b" stays as it is, while xQELURLDecode
// makes it "a b".
std::string xQELURLDecodePath(std::string_view s) { return PercentDecode(s, false); }
