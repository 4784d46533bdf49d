/*
 * Cuts pasted or uploaded basket text into fields. The trimmed text gives its quote character,
 * which is then needed to find the separator, and both drive the splitting of each line.
 */
#include "shop/web/ShopImportText.h"

#include "framework/Text.h"

namespace xqel::shop {

namespace {
constexpr std::string_view kWhite = " \r\n\t";
constexpr std::string_view kSeparators = "\t#*,:;_|";
}  // namespace

std::string TrimImportText(std::string_view s) {
  auto b = s.find_first_not_of(kWhite);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(kWhite);
  return std::string(s.substr(b, e - b + 1));
}

char ImportQuote(std::string_view text) {
  return !text.empty() && (text[0] == '"' || text[0] == '\'') ? text[0] : 0;
}

char ImportSeparator(std::string_view text, char quote) {
  // The first separator in the text wins, whatever its place in kSeparators. A tab is not skipped
  // with the blanks because it is itself a separator.
  for (char ch : text) {
    if (ch == quote || ch == '\n' || ch == '\r' || ch == ' ') continue;
    if (kSeparators.find(ch) != std::string_view::npos) return ch;
  }
  return 0;
}

std::vector<std::string> SplitImportFields(const std::string& line, char sep, char quote) {
  std::vector<std::string> fields;
  std::string cur;
  bool inQuote = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char ch = line[i];
    if (quote && ch == quote) {
      // With ; and ", the line a;"b;""c""" gives the fields a and b;"c".
      if (inQuote && i + 1 < line.size() && line[i + 1] == quote) {
        cur += quote;
        ++i;
      } else if (inQuote) {
        inQuote = false;
      } else if (Trim(cur).empty()) {
        inQuote = quoted = true;
        cur.clear();
      } else {
        cur += ch;
      }
    } else if (ch == sep && !inQuote) {
      // Quoted fields keep their outer blanks, others lose them.
      fields.push_back(quoted ? cur : Trim(cur));
      cur.clear();
      quoted = false;
    } else {
      cur += ch;
    }
  }
  fields.push_back(quoted ? cur : Trim(cur));
  return fields;
}

}  // namespace xqel::shop
