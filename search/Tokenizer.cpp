/*
 * Turns text into search words and index tokens. Split only cuts at blanks and control characters,
 * while Tokenize converts to UTF-16, cuts at the configured delimiter ranges, then lower-cases and
 * stems each piece through AddToken. SetDelimiterRanges and SetLanguage must have run before
 * Tokenize, whose own work leaves the tokenizer unchanged. Stemmers live in a per-thread cache, so
 * const calls from several threads do not meet in one stemmer.
 */
#include "search/Tokenizer.h"

#include <libstemmer.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "framework/Text.h"
#include "framework/WideText.h"

namespace xqel::search {

namespace {

// A Snowball stemmer keeps its working buffers inside, so each thread has its
// own per language; none is ever shared between threads.
class ThreadStemmers {
 public:
  ~ThreadStemmers() {
    for (auto& [lang, s] : stemmers_)
      if (s) sb_stemmer_delete(s);
  }
  sb_stemmer* Get(const std::string& language) {
    auto it = stemmers_.find(language);
    if (it != stemmers_.end()) return it->second;
    sb_stemmer* s = sb_stemmer_new(language.c_str(), "UTF_8");
    // A null result is cached too, so an unknown language is asked of the library once per thread.
    stemmers_.emplace(language, s);
    return s;
  }

 private:
  std::map<std::string, sb_stemmer*> stemmers_;
};

sb_stemmer* StemmerFor(const std::string& lowerLanguage) {
  thread_local ThreadStemmers stemmers;
  return stemmers.Get(lowerLanguage);
}

}  // namespace

bool StemmerKnows(std::string_view language) {
  if (language.empty()) return false;
  return StemmerFor(xqel::AsciiLower(language)) != nullptr;
}

void TQueryStringWordTokenizer::Split(std::string_view text, std::vector<std::string>& list) const {
  std::size_t words = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    if (static_cast<unsigned char>(text[i]) <= 32) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    // Words past the limit are still scanned and counted but dropped: of 32 words the first 30
    // stay.
    if (words < kWordLimit) list.emplace_back(text.substr(start, i - start));
    ++words;
  }
}

void TTextTokenizer::SetDelimiterRanges(std::u16string_view ranges) {
  // An odd last character is no range.
  ranges_.assign(ranges.substr(0, ranges.size() & ~std::size_t{1}));
}

void TTextTokenizer::SetLanguage(std::string_view language) {
  std::string lang = xqel::AsciiLower(language);
  if (!lang.empty()) lang[0] = static_cast<char>(lang[0] >= 'a' && lang[0] <= 'z' ? lang[0] - 32 : lang[0]);
  language_ = lang;
  stemmerName_ = xqel::AsciiLower(lang);
  stems_ = !lang.empty() && StemmerKnows(lang);
}

bool TTextTokenizer::IsDelimiter(char16_t c) const {
  // Both bounds count: the pair space and slash covers codes 32 to 47.
  for (std::size_t i = 0; i + 1 < ranges_.size(); i += 2)
    if (c >= ranges_[i] && c <= ranges_[i + 1]) return true;
  return false;
}

std::string TTextTokenizer::Stem(std::string_view lowerToken) const {
  if (!stems_) return std::string(lowerToken);
  sb_stemmer* s = StemmerFor(stemmerName_);
  if (!s) return std::string(lowerToken);
  const sb_symbol* out = sb_stemmer_stem(s, reinterpret_cast<const sb_symbol*>(lowerToken.data()),
                                         static_cast<int>(lowerToken.size()));
  if (!out) throw std::bad_alloc();
  // The stemmer owns this buffer and reuses it on the next call, so the result is copied out.
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(sb_stemmer_length(s)));
}

void TTextTokenizer::AddToken(const std::u16string& token, std::vector<std::string>& list) const {
  list.push_back(Stem(xqel::Utf8Lower(xqel::Utf16ToUtf8(token))));
}

void TTextTokenizer::Tokenize(std::string_view text, std::vector<std::string>& list) const {
  std::u16string wide = xqel::Utf8ToUtf16(text);
  std::u16string token;
  for (char16_t c : wide) {
    if (c == 0) break;
    if (IsDelimiter(c)) {
      if (!token.empty()) AddToken(token, list);
      token.clear();
      continue;
    }
    // Units past the 29th are skipped until the next delimiter; they do not start a new token.
    if (token.size() < kMaxLength - 1) token.push_back(c);
  }
  if (!token.empty()) AddToken(token, list);
}

}  // namespace xqel::search
