// Writes a complete engine in the layout the readers of IndexFiles.h expect:
// document names, one header and posting file per index, filters, sort
// columns and K_indexes.ini. Words are cut with the same tokenizer that
// queries use, so a query token always meets the stored form.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "search/Tokenizer.h"

namespace xqel::search {

// How one index cuts and stems its words.
struct TIndexLayout {
  std::string name;
  std::string language;               // stemming language ("german"); empty: no stemming
  std::u16string delimiterCharacters;  // boundaries inside a word (weighs substring hits)
  std::u16string delimiterRanges;      // pairs lowest, highest: characters that end a token
  std::vector<std::string> dataSources;
};

// Writes the file beside its place and renames it there, so that a reader
// finds the old file or the new one whole; raises when it cannot.
void ReplaceFile(const std::string& path, const std::string& bytes);

class TEngineWriter {
 public:
  explicit TEngineWriter(const std::string& key);  // the key is written in upper case
  void AddIndex(const TIndexLayout& layout);
  // Indexes a text of a document in one data source of an index.
  void AddText(const std::string& document, const std::string& index, const std::string& dataSource,
               const std::string& text);
  // Adds a document without text (it can still be filtered and sorted).
  void AddDocument(const std::string& document);
  void AddToFilter(const std::string& filter, const std::string& document);
  void SetColumn(const std::string& column, const std::string& document, std::int32_t value);
  std::size_t DocumentCount() const { return documents_.size(); }

  // Writes <dataDir>/<KEY>_... ; raises when a file cannot be written or the
  // engine holds more documents than u16 numbers allow.
  void Write(const std::string& dataDir) const;

 private:
  struct Index {
    TIndexLayout layout;
    TTextTokenizer tokenizer;
    std::map<std::string, std::size_t> sourceNumbers;
    // word -> document -> occurrences per data source
    std::map<std::string, std::map<std::string, std::map<std::size_t, std::uint32_t>>> postings;
  };
  std::string key_;
  std::set<std::string> documents_;
  std::map<std::string, Index> indexes_;
  std::vector<std::string> indexOrder_;
  std::map<std::string, std::set<std::string>> filters_;
  std::map<std::string, std::map<std::string, std::int32_t>> columns_;
};

// The bytes of a string block (names sorted in byte order by the caller).
std::string StringBlock(const std::vector<std::string>& sortedNames);
// The length prefix of a posting block.
std::string LengthPrefix(std::uint32_t length);

}  // namespace xqel::search
