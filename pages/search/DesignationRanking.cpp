#include "pages/search/DesignationRanking.h"

#include <algorithm>

#include "framework/Data.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogText.h"

namespace xqel::pages {

namespace {

// The code point at s[i] and its length in bytes; a broken sequence counts as
// one byte of U+FFFD.
char32_t CodePoint(std::string_view s, std::size_t i, std::size_t& length) {
  const auto b = static_cast<unsigned char>(s[i]);
  length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (length == 1) return b < 0x80 ? b : 0xFFFD;
  if (i + length > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t cp = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Letters and digits of any script; Latin-1 signs and the general
// punctuation (dashes, typographic blanks) part words like ASCII punctuation.
bool WordChar(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (cp <= 0xBF) return cp == 0xB5 || cp == 0xB2 || cp == 0xB3;  // µ ² ³
  if (cp == 0xD7 || cp == 0xF7) return false;                      // × ÷
  return !(cp >= 0x2000 && cp <= 0x206F) && cp != 0xFFFD;
}

bool Joiner(char32_t cp) { return cp == '.' || cp == ',' || cp == '/'; }

}  // namespace

std::vector<std::string> RankingWords(std::string_view text, bool wildcards) {
  const std::string lower = Utf8Lower(text);
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0, length = 1; i < lower.size(); i += length) {
    const char32_t cp = CodePoint(lower, i, length);
    std::size_t nextLength = 1;
    auto inWord = [wildcards](char32_t c) { return WordChar(c) || (wildcards && (c == '*' || c == '?')); };
    if (inWord(cp) || (Joiner(cp) && !word.empty() && i + length < lower.size() &&
                       inWord(CodePoint(lower, i + length, nextLength)))) {
      word.append(lower, i, length);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool RankingWordMatches(std::string_view query, std::string_view word) {
  if (query.find_first_of("*?") == std::string_view::npos) return query == word;
  // Greedy match with one step back to the last star: linear for the few
  // stars a query word has, never the backtracking of a pattern engine.
  std::size_t q = 0, w = 0, star = std::string_view::npos, mark = 0;
  while (w < word.size()) {
    std::size_t length = 1;
    if (q < query.size() && query[q] == '*') {
      star = q++;
      mark = w;
    } else if (q < query.size() && (query[q] == word[w] || query[q] == '?')) {
      // "?" stands for one character, not one byte.
      if (query[q] == '?') CodePoint(word, w, length);
      ++q;
      w += length;
    } else if (star != std::string_view::npos) {
      q = star + 1;
      CodePoint(word, mark, length);
      mark += length;
      w = mark;
    } else {
      return false;
    }
  }
  while (q < query.size() && query[q] == '*') ++q;
  return q == query.size();
}

int DesignationRank(const std::vector<std::string>& query, const std::vector<std::string>& designation) {
  if (query.empty()) return 2;
  bool inOrder = true;
  std::size_t from = 0;
  auto matches = [](const std::string& q) { return [&q](const std::string& w) { return RankingWordMatches(q, w); }; };
  for (const auto& q : query) {
    auto at = std::find_if(designation.begin() + static_cast<std::ptrdiff_t>(std::min(from, designation.size())),
                           designation.end(), matches(q));
    if (at == designation.end()) {
      if (std::find_if(designation.begin(), designation.end(), matches(q)) == designation.end()) return 2;
      inOrder = false;
      continue;
    }
    from = static_cast<std::size_t>(at - designation.begin()) + 1;
  }
  return inOrder ? 0 : 1;
}

std::shared_ptr<const TDesignationMap> TDesignationCache::Get(const TxQELDataConnection& catalogue,
                                                              const std::string& language) {
  std::lock_guard lock(mutex_);
  try {
    const std::string file = catalogue.DatabaseFile();
    const std::string key = file + '\n' + language;
    const std::string T = ProductStringTableName("", catalogue.GetDataSetSubType());
    const std::uint64_t generation = xqel::TableGeneration(file, "X_PARTNOXYNO") + xqel::TableGeneration(file, T) +
                                     xqel::TableGeneration(file, "X_TREENODES");
    std::shared_ptr<const TDesignationMap> kept;
    if (maps_.Find(key, generation, kept)) return kept;
    auto map = std::make_shared<TDesignationMap>();
    TxQELDataSetDirect direct(&catalogue);
    auto read = [&](const char* prefix, const std::string& sql) {
      for (const auto& row : direct.Open(sql, {language}).Rows())
        map->emplace(prefix + row[0].AsString(), RankingWords(row[1].AsString()));
    };
    read("P", "SELECT P2XY.PARTNO_, PS.TXT_ FROM X_PARTNOXYNO P2XY, " + T +
                  " PS WHERE P2XY.THEME_='BNN' AND PS.XYNO_=P2XY.XYNO_ AND PS.THEME_='BNN' AND PS.LNGID_=?");
    read("N", "SELECT PTN.NODEID_, PS.TXT_ FROM X_TREENODES PTN, " + T +
                  " PS WHERE PS.XYNO_=PTN.NAMEID_ AND PS.THEME_='TRZ' AND PS.LNGID_=?");
    maps_.Keep(key, generation, map);
    return map;
  } catch (const std::exception& e) {
    // Without designations the hits keep the engine's order; the search goes on.
    xQELDS(std::string("QEL3WebSearchV1: no designations to order the hits by: ") + e.what(), 3);
    return std::make_shared<TDesignationMap>();
  }
}

void RankHitsByDesignation(std::vector<std::string>& lines, const std::string& query,
                           const TDesignationMap& designations) {
  const std::vector<std::string> words = RankingWords(query, true);
  if (words.empty()) return;
  std::vector<std::pair<int, std::string>> ranked;
  ranked.reserve(lines.size());
  for (auto& line : lines) {
    auto it = designations.find(line.substr(0, line.find(';')));
    int rank = it == designations.end() ? 2 : DesignationRank(words, it->second);
    ranked.emplace_back(rank, std::move(line));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = std::move(ranked[i].second);
}

}  // namespace xqel::pages
