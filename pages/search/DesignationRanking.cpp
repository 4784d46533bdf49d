#include "pages/search/DesignationRanking.h"

#include <algorithm>
#include <unordered_set>

#include "catalog/DBService.h"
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

namespace {

// The designations of documents of one kind ("P": the part numbers' BNN
// texts, "N": the nodes' TRZ names) into map, by document name. The keys are
// the statement's first table, so its tables are read by them whatever
// statistics the catalogue carries.
void ReadDesignations(const TxQELDataConnection& catalogue, const std::string& language, const std::string& kind,
                      const std::vector<std::string>& keys, TDesignationMap& map) {
  const std::string T = ProductStringTableName("", catalogue.GetDataSetSubType());
  const std::string join =
      kind == "P" ? " L CROSS JOIN X_PARTNOXYNO P2XY ON P2XY.PARTNO_=L.column1 AND P2XY.THEME_='BNN' CROSS JOIN " + T +
                        " PS ON PS.XYNO_=P2XY.XYNO_ AND PS.THEME_='BNN' AND PS.LNGID_=?"
                  : " L CROSS JOIN X_TREENODES PTN ON PTN.NODEID_=L.column1 CROSS JOIN " + T +
                        " PS ON PS.XYNO_=PTN.NAMEID_ AND PS.THEME_='TRZ' AND PS.LNGID_=?";
  const std::string select = kind == "P" ? "SELECT P2XY.PARTNO_, PS.TXT_ FROM " : "SELECT PTN.NODEID_, PS.TXT_ FROM ";
  for (const auto& batch : catalog::Batches(keys, catalog::kPartNoBatch)) {
    xqel::Params params;
    catalog::AppendParams(params, batch);
    params.emplace_back(language);
    TxQELDataSetDirect direct(&catalogue);
    for (const auto& row : direct.Open(select + catalog::KeyRows(batch.size()) + join, params).Rows())
      map.emplace(kind + row[0].AsString(), RankingWords(row[1].AsString()));
  }
}

}  // namespace

TDesignations TDesignationCache::Get(const TxQELDataConnection& catalogue, const std::string& language,
                                   const std::vector<std::string>& names) {
  const std::string file = catalogue.DatabaseFile();
  const std::string key = file + '\n' + language;
  const std::uint64_t generation =
      xqel::TableGeneration(file, "X_PARTNOXYNO") +
      xqel::TableGeneration(file, ProductStringTableName("", catalogue.GetDataSetSubType())) +
      xqel::TableGeneration(file, "X_TREENODES");
  TDesignations designations;
  auto& answer = designations.words;
  answer.assign(names.size(), nullptr);
  std::vector<std::size_t> missing;
  std::shared_ptr<TKnown> current;
  {
    std::lock_guard lock(mutex_);
    auto slot = maps_.find(key);
    if (slot != maps_.end() && slot->second->generation == generation) {
      current = slot->second;
    } else {
      // Searches still holding the map before keep it while they need it.
      if (slot == maps_.end() && maps_.size() >= 16) maps_.clear();
      current = std::make_shared<TKnown>();
      current->generation = generation;
      maps_[key] = current;
    }
    designations.keep = current;
    const TDesignationMap& known = current->map;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (name.size() < 2 || (name[0] != 'P' && name[0] != 'N')) continue;
      if (auto it = known.find(name); it == known.end())
        missing.push_back(i);
      else if (!it->second.empty())
        answer[i] = &it->second;
    }
  }
  if (missing.empty()) return designations;
  // Read without the lock: other searches go on meanwhile; a document two of
  // them read at once is kept once.
  std::vector<std::string> parts, nodes;
  std::unordered_set<std::string> asked;
  for (std::size_t i : missing)
    if (asked.insert(names[i]).second) (names[i][0] == 'P' ? parts : nodes).push_back(names[i].substr(1));
  TDesignationMap read;
  try {
    if (!parts.empty()) ReadDesignations(catalogue, language, "P", parts, read);
    if (!nodes.empty()) ReadDesignations(catalogue, language, "N", nodes, read);
  } catch (const std::exception& e) {
    // Without designations the hits keep the engine's order; the search goes
    // on, and the next one asks the catalogue again.
    xQELDS(std::string("QEL3WebSearchV1: no designations to order the hits by: ") + e.what(), 3);
    return designations;
  }
  std::lock_guard lock(mutex_);
  TDesignationMap& known = current->map;
  for (std::size_t i : missing) {
    auto it = read.find(names[i]);
    const auto& words =
        known.emplace(names[i], it == read.end() ? std::vector<std::string>() : std::move(it->second)).first->second;
    if (!words.empty()) answer[i] = &words;
  }
  return designations;
}

std::vector<std::string> HitNames(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  names.reserve(lines.size());
  for (const auto& line : lines) names.push_back(line.substr(0, line.find(';')));
  return names;
}

void RankHitsByDesignation(std::vector<std::string>& lines, const std::string& query,
                           const TDesignations& found) {
  const auto& designations = found.words;
  const std::vector<std::string> words = RankingWords(query, true);
  if (words.empty()) return;
  std::vector<std::pair<int, std::string>> ranked;
  ranked.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto* designation = i < designations.size() ? designations[i] : nullptr;
    ranked.emplace_back(designation ? DesignationRank(words, *designation) : 2, std::move(lines[i]));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = std::move(ranked[i].second);
}

}  // namespace xqel::pages
