// The search page's first ordering of full-text hits: a hit whose designation
// (a part's designation, a group's name) holds every word of the query comes
// before one that does not, and one that holds them in the query's order
// before one that holds them in another; within each rank the engine's order
// stays.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/Globals.h"

class TxQELDataConnection;

namespace xqel::pages {

// The words of a text as the ranking compares them: lower case, cut at blanks,
// punctuation and hyphens; ".", "," and "/" between two letters or digits stay
// inside a word, so "2.5", "2,5" and "G1/8" are words of their own and "8"
// is not found in "G1/8".
// With wildcards, "*" and "?" are kept as parts of a word (a query's words).
std::vector<std::string> RankingWords(std::string_view text, bool wildcards = false);

// Whether a query word holds a word of a designation: the same word, or for a
// word with "*" (any run of characters) or "?" (one character), one it
// matches as the search engine matches it.
bool RankingWordMatches(std::string_view query, std::string_view word);

// 0: the designation holds every query word in the query's order; 1: every
// word, in another order; 2: not every word (or the query has none).
int DesignationRank(const std::vector<std::string>& query, const std::vector<std::string>& designation);

// Document name ("P" + part number, "N" + node id) to the RankingWords of its
// designation.
using TDesignationMap = std::unordered_map<std::string, std::vector<std::string>>;

// The designations of the named documents of one search, one per name: null
// for a document without one (or a name of another kind). They stay as they
// are while the answer is held.
struct TDesignations {
  std::vector<const std::vector<std::string>*> words;
  std::shared_ptr<const void> keep;  // what the words point into
};

// The designations of the catalogue in one language, cut into words, read
// per document the first time a search's hits name it and kept until a table
// they come from or the catalogue file changes (xqel::TableGeneration, by this
// process or any other). A search thus reads no more than its hits, however
// large the catalogue.
class TDesignationCache : public TxQELGlobalClass {
 public:
  TDesignations Get(const TxQELDataConnection& catalogue, const std::string& language,
                    const std::vector<std::string>& names);

 private:
  // The designations read under one generation of their tables; a document
  // the catalogue gives no designation is kept with no words, so it is not
  // asked for again. Entries are never removed, so the words answered need no
  // lock to be read; a new generation starts a new map.
  struct TKnown {
    std::uint64_t generation = 0;
    TDesignationMap map;
  };
  std::mutex mutex_;
  // By database file and language, sixteen at most.
  std::unordered_map<std::string, std::shared_ptr<TKnown>> maps_;
};

// The document names of hit lines ("name;words;score").
std::vector<std::string> HitNames(const std::vector<std::string>& lines);

// Orders hit lines ("name;words;score") by DesignationRank of their
// designations (one per line, null for none), stably.
void RankHitsByDesignation(std::vector<std::string>& lines, const std::string& query,
                           const TDesignations& designations);

}  // namespace xqel::pages
