// The full-text query engine: one engine per key (normally a language) over
// the prebuilt files of fti/data. Engines are read-only after loading and are
// shared by concurrent queries without a lock; everything a query writes is
// its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/RegExpr.h"
#include "search/IndexFiles.h"
#include "search/Tokenizer.h"

namespace xqel::search {

class EQueryTimeout : public std::runtime_error {
 public:
  EQueryTimeout() : std::runtime_error("Query timeout") {}
};
class EParseError : public std::runtime_error {
 public:
  EParseError() : std::runtime_error("Error creating match pattern") {}
};

// One posting: a document, its score and the query words it matched.
struct TPosting {
  std::uint32_t doc = 0;
  std::int32_t score = 0;
  std::uint32_t bits = 0;
};
using TSQResult = std::vector<TPosting>;

// The union of sorted posting lists: scores added (capped), word bits joined.
void Union(const std::vector<const TSQResult*>& lists, TSQResult& out);
// The documents present in every list, scores added (capped), bits joined.
void Intersect(const std::vector<const TSQResult*>& lists, TSQResult& out);

// What one index is asked with in one query.
struct TSimpleQueryConfig {
  std::int32_t weight = 1;
  bool wildcard = false;
  bool substring = false;
  TFraction substringWeights[6];
  TFractionArray tf, idf;
  std::vector<TDataSourceInfo> dataSources;
};

// A scored document of the merged result.
struct TMQEntry {
  std::uint32_t doc = 0;
  std::int32_t score = 0;
  std::uint32_t bits = 0;
  std::uint8_t wordCount = 0;
};

// The contribution of one data source with tf byte f: 32-bit signed
// arithmetic, divisions truncating toward zero, low 16 bits of the result.
std::uint16_t Contribution(std::int32_t documents, std::int32_t df, std::int32_t sourceWeight, std::uint8_t f,
                           std::int32_t weight, std::int32_t divisor, const TFractionArray& tf,
                           const TFractionArray& idf);
// Raises the scores of entries that matched more words than the one before.
void Smooth(std::vector<TMQEntry>& entries);
// The PCRE pattern of a wildcard token.
std::string WildcardToPattern(std::string_view token);

class RandomAccessFile;

// One index of an engine: its header and dictionary in memory, its posting
// file held open.
class TSimpleQueryEngine {
 public:
  TSimpleQueryEngine(std::string name, const std::string& headerPath, std::string postingPath);
  const std::string& Name() const { return name_; }
  const TIndexHeader& Header() const { return header_; }
  const TTextTokenizer& Tokenizer() const { return tokenizer_; }
  std::size_t MemoryBytes() const { return header_.bytes.size() + 4 * suffixes_.size(); }

  // Looks up every word and leaves the union of their postings in result.
  // A timeout leaves the result empty.
  void Run(const std::vector<std::string>& words, const TSimpleQueryConfig& config, TSQResult& result,
           std::int32_t documents) const;
  // The same lookups, leaving every posting list found (each carrying one
  // word's bit) instead of their union. A timeout leaves no list.
  void Collect(const std::vector<std::string>& words, const TSimpleQueryConfig& config, std::int32_t documents,
               std::vector<TSQResult>& collected) const;

 private:
  struct Context;
  void LookupWords(Context& q, std::vector<TSQResult>& collected) const;
  void LookupWord(Context& q, const std::string& word, std::uint32_t bit, std::vector<TSQResult>& collected) const;
  void LookupToken(Context& q, const std::string& token, std::uint32_t bit, bool substringAllowed,
                   std::vector<TSQResult>& collected) const;
  void LookupExact(Context& q, const std::string& token, std::uint32_t bit, std::vector<TSQResult>& collected) const;
  void LookupWildcard(Context& q, const std::string& token, std::uint32_t bit,
                      std::vector<TSQResult>& collected) const;
  void LookupSubstring(Context& q, const std::string& token, std::uint32_t bit,
                       std::vector<TSQResult>& collected) const;
  // The compiled pattern of a wildcard token; raises EParseError.
  static xqel::TxQELRegExpr CompilePattern(const std::string& token);
  void ReadPostings(Context& q, std::size_t word, std::int32_t weight, std::int32_t divisor, std::uint32_t bit,
                    TSQResult& out) const;

  std::string name_;
  TIndexHeader header_;
  TTextTokenizer tokenizer_;
  std::string postingPath_;
  std::shared_ptr<const RandomAccessFile> postings_;
  std::string delimiterBytes_;  // the delimiter characters as single bytes
  // Every suffix of the index words, sorted: a substring lookup is a bisection.
  std::vector<std::uint32_t> suffixes_;
  void BuildSuffixes();
};

// The answer of one query.
struct TQueryAnswer {
  std::vector<std::string> hits;  // "name;wordcount;score", best first
  int returned = 0;
  int total = 0;
};

// An engine: document names, indexes, filters, sort columns, configuration.
class TMetaQueryEngine {
 public:
  // Loads the engine of key from root (the folder holding config/ and data/).
  TMetaQueryEngine(std::string root, std::string key);
  const std::string& Key() const { return key_; }
  std::size_t DocumentCount() const { return docNames_.Count(); }
  std::size_t MemoryBytes() const;

  bool Query(std::string_view text, const std::vector<std::string>& groups, const std::vector<std::string>& filters,
             int rangeStart, int rangeCount, bool allWords, const std::vector<std::string>& sortKeys,
             TQueryAnswer& answer) const;

  TSimpleQueryConfig MakeIndexConfig(const std::string& indexName, const std::vector<std::string>& groups) const;

 private:
  std::string DataFile(std::string_view suffix) const;
  void LoadDocNames();
  void LoadIndexes();
  void LoadFilters();
  void LoadDocData();
  void LoadConfig();
  void ApplyFilters(const std::vector<std::string>& filters, std::vector<TMQEntry>& entries) const;
  // The lists of the known filters among names; false when none is known.
  bool ReadFilterLists(const std::vector<std::string>& filters,
                       std::vector<std::vector<std::uint16_t>>& lists) const;
  void Sort(const std::vector<std::string>& keys, std::vector<TMQEntry>& entries) const;
  // Sort keys as -1 (score), -2 (word count) or a number into columns; false
  // with the key when one names no column.
  bool ResolveKeys(const std::vector<std::string>& keys, std::vector<long>& resolved,
                   std::vector<std::string_view>& columns, std::string& unknown) const;
  // An all-words query ordered by word count first, answered from the
  // intersection of the words' lists and a partial sort of its best entries;
  // false (answer untouched) where only the full sort decides the order.
  bool QueryAllWordsWindow(const std::vector<std::string>& words, const std::vector<std::string>& groups,
                           const std::vector<std::string>& filters, int rangeStart, int rangeCount,
                           const std::vector<std::string>& sortKeys, TQueryAnswer& answer) const;
  void AppendHit(const TMQEntry& e, TQueryAnswer& answer) const;

  std::string root_, key_;
  TFastStrings docNames_;
  std::map<std::string, std::unique_ptr<TSimpleQueryEngine>> indexes_;
  TNamedOffsets filters_;
  std::shared_ptr<const RandomAccessFile> filterLists_;
  TNamedOffsets columns_;
  std::string docData_;
  std::vector<std::string_view> columnValues_;  // per column: its i32 values
  TMetaQueryConfig config_;
};

}  // namespace xqel::search
