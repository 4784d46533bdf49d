/*
 * Converts, filters and splits short texts, and clamps numbers in place. The functions keep no
 * state between calls; apart from their arguments they read only the process environment. Most
 * stand alone, but SanitizeUtf8 writes its replacements through AppendUtf8, and ExpandVariables
 * looks in the given lines before it asks GetEnvVarW. The two strict conversions report unusable
 * text by throwing EConvertError, whereas the KeepIf filters answer it with an empty text, which
 * an empty input gives too.
 */
#include "support/TextHelpers.h"

#include <cmath>
#include <cstdlib>

#include "framework/OrderCode.h"
#include "framework/Text.h"

namespace xqel {

bool StrToBoolStrict(std::string_view text) {
  std::string t = Trim(text);
  if (IEquals(t, "true")) return true;
  if (IEquals(t, "false")) return false;
  double v = 0;
  if (xQELTryStrToExtendedS(t, v)) return v != 0;
  throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

long long StrToIntStrict(std::string_view text) {
  if (auto v = StrToInt(Trim(text))) return *v;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // Replaced before the length is chosen, so a surrogate such as D800 leaves through the
  // three-byte branch as EF BF BD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // The lead byte takes the top 4 bits, each following byte 6 more: U+20AC gives E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string SanitizeUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte only proposes a length, 0 for a byte that cannot start a sequence; IsValidUtf8
    // then judges the whole sequence.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len > 0 && i + len <= s.size() && IsValidUtf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      AppendUtf8(out, 0xFFFD);
      // Only one byte is given up, so a good character right after a broken sequence survives: E2
      // 41 becomes U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

}  // namespace xqel

namespace {

bool IsNameChar(char c) {
  return c == ',' || (c >= '0' && c <= '9') || c == ';' || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 'a' && c <= 'z') || c == '~';
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// White space as the framework's tests count it: blanks and control characters.
bool IsWhite(std::string_view s) {
  for (char c : s) {
    // Without the cast, UTF-8 bytes from 80 up would be negative where char is signed and would
    // count as white.
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

std::string ValueOfName(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& line : lines) {
    // The first "=" ends the name, so a value may contain more of them; the first line with a
    // matching name wins.
    auto eq = line.find('=');
    if (eq != std::string::npos && xqel::IEquals(std::string_view(line).substr(0, eq), name)) {
      return line.substr(eq + 1);
    }
  }
  return {};
}

}  // namespace

std::string StringReplaceW(std::string_view oldPattern, std::string_view newPattern, std::string_view s,
                           bool ignoreCase) {
  // JStringReplaceW takes the text first. All three are string views, so a mixed-up order would
  // still compile.
  return JStringReplaceW(s, oldPattern, newPattern, true, ignoreCase);
}

std::string KeepNameChars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (IsNameChar(c)) out.push_back(c);
  }
  return out;
}

// The list keeps its length: a line with no permitted character becomes empty and stays in place.
void KeepNameCharsInList(std::vector<std::string>& list) {
  for (auto& line : list) line = KeepNameChars(line);
}

std::string LineBreaksToBlanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\n') out.push_back(' ');
    else if (c != '\r') out.push_back(c);
  }
  return out;
}

std::string FirstNonBlankLine(std::string_view text, std::string_view def, char c) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') pos += 2;
    else if (pos < text.size()) ++pos;

    if (IsWhite(line)) continue;
    while (!line.empty() && line.front() == c) line.remove_prefix(1);
    while (!line.empty() && line.back() == c) line.remove_suffix(1);
    // Tested again because trimming can leave nothing visible: with c as "-", the line "-- --"
    // shrinks to one blank.
    if (IsWhite(line)) continue;
    return std::string(line);
  }
  return std::string(def);
}

std::string SplitFirstToken(std::string& s, std::string_view delimiter) {
  // An empty delimiter would be found at position 0 and remove nothing, so a caller looping until
  // s is empty would never finish; it counts as not found.
  std::size_t p = delimiter.empty() ? std::string::npos : s.find(delimiter);
  if (p == std::string::npos) {
    std::string all = std::move(s);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    s.clear();
    return all;
  }
  std::string head = s.substr(0, p);
  s.erase(0, p + delimiter.size());
  return head;
}

bool TextDiffers(std::string_view a, std::string_view b) { return !xqel::IEquals(a, b); }

std::string GetEnvVarW(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos) return {};
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

std::string ExpandVariables(std::string_view text, const std::vector<std::string>* vars) {
  std::string out;
  std::string name;
  bool inside = false;
  for (char c : text) {
    if (!inside) {
      if (c == '%') inside = true;
      else out.push_back(c);
      continue;
    }
    if (c != '%') {
      name.push_back(c);
      continue;
    }
    inside = false;
    if (name.empty()) {
      out.push_back('%');
      continue;
    }
    std::string key = xqel::AsciiUpper(name);
    std::string value = vars ? ValueOfName(*vars, key) : std::string();
    // An empty value in vars counts as unset and falls through to the environment, which is asked
    // for the upper-case name.
    if (value.empty()) value = GetEnvVarW(key);
    // The value is appended without being scanned again, so a "%" inside it starts no further
    // expansion.
    if (!value.empty()) out += value;
    else out += "%" + name + "%";
    name.clear();
  }
  if (inside && !name.empty()) out += "%" + name;
  return out;
}

std::string KeepIfDigitsOrChar(std::string_view s, char c) {
  for (char x : s) {
    if (!IsAsciiDigit(x) && x != c) return {};
  }
  return std::string(s);
}

std::string KeepIfDigits(std::string_view s) {
  for (char x : s) {
    if (!IsAsciiDigit(x)) return {};
  }
  return std::string(s);
}

// A refused text comes back empty, so the sizes differ: "12a" compares 0 with 3, while "" compares
// 0 with 0 and passes.
bool IsShortDigitString(std::string_view s) { return s.size() <= 20 && KeepIfDigits(s).size() == s.size(); }

void CheckPositiveValue(std::string_view, double& value, double def) {
  // With def -1, -3 becomes 3 and 0 becomes -1; with def 0 or more, zero stays zero.
  if (value < 0) value = std::fabs(value);
  else if (value == 0 && def < 0) value = def;
}

void CheckMaximumValue(std::string_view, double& value, double maximum) {
  if (value > maximum) value = maximum;
}

bool CheckOrderCodes(std::string_view text) {
  std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return xQELCheckOrderCodeSyntax(text);
  std::string_view first = text.substr(0, bar);
  std::string_view rest = text.substr(bar + 1);
  std::string_view second = rest.substr(0, rest.find('|'));
  return xQELCheckOrderCodeSyntax(first) && xQELCheckOrderCodeSyntax(second);
}

std::string ShortPeerText(std::string_view text, std::size_t maxChars) {
  std::string cut = xqel::Utf8Left(text, maxChars);
  // Sizes are compared in bytes, and the mark comes on top of maxChars, so a shortened text has
  // one character more.
  if (cut.size() < text.size()) cut += "\u2026";
  return cut;
}
