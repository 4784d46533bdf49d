/*
 * Takes separated texts apart and joins them again, and cuts words or leading characters out of a
 * text. Splitting and joining rest on xqel::Split and xqel::Join; positions out of range give an
 * empty text.
 */
#include "framework/StringLists.h"

#include "framework/Text.h"

std::vector<std::string> JStrToStringList(std::string_view text, std::string_view sep) {
  // Split would return one empty item here, which the check below does not remove.
  if (text.empty()) return {};
  std::vector<std::string> items = xqel::Split(text, sep);
  // Only one empty item goes: "a;b;" gives a and b, while "a;;" gives a and an empty item.
  if (items.size() > 1 && items.back().empty()) items.pop_back();
  return items;
}

std::string JStringListToStr(const std::vector<std::string>& items, std::string_view sep, bool separatorAfterLast) {
  std::string out = xqel::Join(items, sep);
  if (separatorAfterLast && !items.empty()) out += sep;
  return out;
}

std::string JListItem(const std::vector<std::string>& items, std::size_t index) {
  return index < items.size() ? items[index] : std::string();
}

bool JIsWhiteW(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
  return true;
}

// Runs of blanks count as one separator, but a tab belongs to the word. An n below 1 matches
// nothing.
std::string JGetNthWordW(std::string_view text, int n) {
  int index = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (++index == n) return std::string(text.substr(start, i - start));
  }
  return {};
}

std::string JNormalizeLF_to_CRLFW(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::string JLeftChars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  while (i < text.size() && count > 0) {
    // Takes a character's first byte; the loop below adds its continuation bytes.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    --count;
  }
  return std::string(text.substr(0, i));
}
