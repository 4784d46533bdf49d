// Cutting query text into words, and words into the lower-case, stemmed
// tokens of one index. The index builder uses the same tokenizer, so a token
// stemmed at query time equals the form stored in the dictionary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xqel::search {

// Splits a query at characters of code 32 or below; at most 30 words, kept
// exactly as typed.
class TQueryStringWordTokenizer {
 public:
  static constexpr std::size_t kWordLimit = 30;
  void Split(std::string_view text, std::vector<std::string>& list) const;
};

// One index's tokenizer: delimiter ranges (pairs of UTF-16 code units, both
// bounds included) and the stemming language.
class TTextTokenizer {
 public:
  static constexpr std::size_t kMaxLength = 30;  // a token keeps at most 29 units

  void SetDelimiterRanges(std::u16string_view ranges);
  // Normalises the language ("GERMAN" -> "German"); empty means no stemming.
  // A language the stemming library does not know leaves the index unstemmed.
  void SetLanguage(std::string_view language);
  const std::string& Language() const { return language_; }
  bool Stems() const { return stems_; }

  bool IsDelimiter(char16_t c) const;
  // Appends the tokens of a UTF-8 text, in text order, duplicates kept.
  void Tokenize(std::string_view text, std::vector<std::string>& list) const;
  // Lower-cases and stems one token (UTF-8).
  std::string Stem(std::string_view lowerToken) const;

 private:
  void AddToken(const std::u16string& token, std::vector<std::string>& list) const;
  std::u16string ranges_;
  std::string language_;
  std::string stemmerName_;  // the library's name of the language ("german")
  bool stems_ = false;
};

// The stemmer's language names it knows, lower case ("german", "english" ...).
bool StemmerKnows(std::string_view language);

}  // namespace xqel::search
