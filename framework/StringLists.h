// The framework's list helpers: texts joined by a separator, taken apart and
// put together again without quoting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Items of a text joined by sep. An empty text gives no items; one trailing
// separator ends the last item rather than starting an empty one.
std::vector<std::string> JStrToStringList(std::string_view text, std::string_view sep);
// Items joined by sep; with separatorAfterLast every item is followed by sep.
std::string JStringListToStr(const std::vector<std::string>& items, std::string_view sep,
                             bool separatorAfterLast = false);
// The item at index, or empty when the list is shorter.
std::string JListItem(const std::vector<std::string>& items, std::size_t index);
// Empty or white space only.
bool JIsWhiteW(std::string_view text);
// The n-th (from 1) word of a text, words separated by blanks.
std::string JGetNthWordW(std::string_view text, int n);
// Every line feed not preceded by a carriage return becomes CR LF.
std::string JNormalizeLF_to_CRLFW(std::string_view text);
// The first count characters (not bytes) of a UTF-8 text.
std::string JLeftChars(std::string_view text, std::size_t count);
