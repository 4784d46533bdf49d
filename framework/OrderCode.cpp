/*
 * Checks the syntax of an order code in one pass, remembering the previous character to catch
 * empty fields.
 */
#include "framework/OrderCode.h"

#include <string_view>

namespace {
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool xQELCheckOrderCodeSyntax(std::string_view text) {
  if (text.empty() || text.size() > 100 || !IsAsciiLetter(text.front())) return false;
  int fields = 1;
  char prev = 0;
  for (char c : text) {
    if (c == '-') {
      if (prev == '-' || prev == 0) return false;
      ++fields;
    } else if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && std::string_view("./+_,").find(c) == std::string_view::npos) {
      return false;
    }
    prev = c;
  }
  // A trailing dash leaves an empty last field: "A-" counts two fields yet fails.
  return fields >= 2 && prev != '-';
}
