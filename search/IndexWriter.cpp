/*
 * Builds the files of one engine. AddIndex, AddText, AddDocument, AddToFilter and SetColumn gather
 * everything by name in ordered maps and sets, and Write turns the names into numbers and lays out
 * the bytes. An index has to be added before a text can go into it, since AddText takes the
 * tokenizer and the data-source numbers from there. Document numbers exist only inside Write: they
 * are positions in the sorted set of names, and postings, filters and sort columns all refer to
 * them, so the files of one Write belong together.
 */
#include "search/IndexWriter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "framework/Text.h"

namespace xqel::search {

// The temporary name lies in the same folder, so the rename stays within one file system. The name
// is fixed, which means one writer per path at a time.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string beside = path + ".new";
  std::ofstream f(beside, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  // Tested after close, because buffered bytes may fail to reach the disk only then; a failed open
  // shows here too. On a failed stream the rename is skipped and the old file stays.
  if (!f || std::rename(beside.c_str(), path.c_str()) != 0) {
    std::remove(beside.c_str());
    throw std::runtime_error("Cannot write " + path);
  }
}

namespace {

// Keeps the low 16 bits only, so a caller has to cap larger values first: 65536 would be written
// as 0.
void PutU16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutUtf16z(std::string& out, std::u16string_view text) {
  for (char16_t c : text) PutU16(out, c);
  PutU16(out, 0);
}
// Overwrites four bytes that must already be there; the string does not grow.
void SetU32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Header of a names-and-offsets file (.ffh, .ddh): 9 free bytes, the name
// block's size, 8 free bytes, the block, one u32 offset per name.
std::string NamedOffsets(const std::vector<std::string>& names, const std::vector<std::uint32_t>& offsets) {
  // Names and offsets are paired by position, so both lists must have the same order and length.
  std::string block = StringBlock(names);
  // The length is given because the literal holds a NUL. The block's size then sits at offset 9
  // and the block starts at 9 + 4 + 8 = 21.
  std::string out("XQELTAB1\0", 9);
  PutU32(out, static_cast<std::uint32_t>(block.size()));
  out.append(8, '\0');
  out += block;
  for (auto o : offsets) PutU32(out, o);
  return out;
}

}  // namespace

// The byte length counts the terminators: the names a and bc give count 2, length 5, then a, NUL,
// b, c, NUL. An empty list gives eight zero bytes.
std::string StringBlock(const std::vector<std::string>& sortedNames) {
  std::string area;
  for (const auto& n : sortedNames) {
    area += n;
    area.push_back('\0');
  }
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(sortedNames.size()));
  PutU32(out, static_cast<std::uint32_t>(area.size()));
  return out + area;
}

// Seven bits a byte, lowest first, the top bit saying that more follows. 300 becomes 0x80 | 44 and
// then 300 >> 7 = 2, which reads back as 44 + 2 * 128.
std::string LengthPrefix(std::uint32_t length) {
  std::string out;
  if (length < 128) {
    out.push_back(static_cast<char>(length));
  } else if (length < 16384) {
    out.push_back(static_cast<char>(0x80 | (length & 127)));
    out.push_back(static_cast<char>(length >> 7));
  } else {
    // The four-byte form holds 7 + 7 + 16 = 30 bits; PutU16 would drop the rest.
    if (length >= (1u << 30)) throw std::runtime_error("Posting block too long");
    out.push_back(static_cast<char>(0x80 | (length & 127)));
    out.push_back(static_cast<char>(0x80 | ((length >> 7) & 127)));
    PutU16(out, length >> 14);
  }
  return out;
}

TEngineWriter::TEngineWriter(const std::string& key) : key_(xqel::AsciiUpper(key)) {}

void TEngineWriter::AddIndex(const TIndexLayout& layout) {
  // A posting record marks its data sources in a u16 mask, one bit each.
  if (layout.dataSources.size() > 16) throw std::runtime_error("An index has at most 16 data sources");
  Index ix;
  ix.layout = layout;
  ix.tokenizer.SetDelimiterRanges(layout.delimiterRanges);
  ix.tokenizer.SetLanguage(layout.language);
  // A source's number is its place in the sorted, lower-case block that readers bisect: Title and
  // Body become body = 0 and title = 1. AddText lowers its name the same way.
  std::vector<std::string> sources;
  for (const auto& s : layout.dataSources) sources.push_back(xqel::Utf8Lower(s));
  std::sort(sources.begin(), sources.end());
  for (std::size_t i = 0; i < sources.size(); ++i) ix.sourceNumbers[sources[i]] = i;
  ix.layout.dataSources = sources;
  if (!indexes_.emplace(layout.name, std::move(ix)).second) throw std::runtime_error("Duplicate index " + layout.name);
  indexOrder_.push_back(layout.name);
}

void TEngineWriter::AddDocument(const std::string& document) { documents_.insert(document); }

void TEngineWriter::AddText(const std::string& document, const std::string& index, const std::string& dataSource,
                            const std::string& text) {
  auto it = indexes_.find(index);
  if (it == indexes_.end()) throw std::runtime_error("Unknown index " + index);
  Index& ix = it->second;
  auto s = ix.sourceNumbers.find(xqel::Utf8Lower(dataSource));
  if (s == ix.sourceNumbers.end()) throw std::runtime_error("Unknown data source " + dataSource);
  // Entered only once index and source are known, but also when the text yields no word.
  documents_.insert(document);
  std::vector<std::string> words;
  // Words are cut at blanks first, as queries are, then into tokens.
  std::size_t i = 0;
  // The casts keep UTF-8 bytes from 0x80 up, which are negative in a signed char, from counting as
  // blanks.
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    std::size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    if (i > start) ix.tokenizer.Tokenize(text.substr(start, i - start), words);
  }
  for (const auto& w : words) ++ix.postings[w][document][s->second];
}

void TEngineWriter::AddToFilter(const std::string& filter, const std::string& document) {
  // Entering the document here as well guarantees that number.at finds it in Write.
  documents_.insert(document);
  filters_[filter].insert(document);
}

void TEngineWriter::SetColumn(const std::string& column, const std::string& document, std::int32_t value) {
  documents_.insert(document);
  columns_[column][document] = value;
}

void TEngineWriter::Write(const std::string& dataDir) const {
  // Numbers run from 0 to 65535, so 65536 documents still fit.
  if (documents_.size() > 65536) throw std::runtime_error("An engine holds at most 65536 documents");
  std::vector<std::string> names(documents_.begin(), documents_.end());
  std::map<std::string, std::uint32_t> number;
  for (std::size_t d = 0; d < names.size(); ++d) number[names[d]] = static_cast<std::uint32_t>(d);
  const std::string prefix = dataDir + "/" + key_ + "_";
  ReplaceFile(prefix + "DocNames.dat", StringBlock(names));

  for (const auto& [name, ix] : indexes_) {
    const std::size_t m = ix.layout.dataSources.size();
    std::vector<std::string> words;
    std::string fib;
    std::string offsets;
    // The map's order serves the dictionary and the offsets alike, so offset i belongs to word i.
    for (const auto& [word, docs] : ix.postings) {
      words.push_back(word);
      PutU32(offsets, static_cast<std::uint32_t>(fib.size()));
      // Documents by number, data-source frequencies, then the records.
      std::vector<std::pair<std::uint32_t, const std::map<std::size_t, std::uint32_t>*>> byNumber;
      std::vector<std::uint32_t> df(m, 0);
      for (const auto& [doc, counts] : docs) {
        byNumber.emplace_back(number.at(doc), &counts);
        for (const auto& [s, c] : counts) df[s] += c > 0;
      }
      std::sort(byNumber.begin(), byNumber.end());
      std::string body;
      PutU32(body, static_cast<std::uint32_t>(byNumber.size()));
      for (const auto& [d, counts] : byNumber) PutU16(body, d);
      // Capped, as cutting to 16 bits would turn a very frequent word into a rare one.
      for (auto f : df) PutU16(body, std::min<std::uint32_t>(f, 65535));
      for (const auto& [d, counts] : byNumber) {
        std::uint32_t mask = 0;
        // The map runs through the sources in ascending order, so the count bytes follow the set
        // bits of the mask from the lowest up.
        for (const auto& [s, c] : *counts) mask |= 1u << s;
        PutU16(body, mask);
        for (const auto& [s, c] : *counts) body.push_back(static_cast<char>(std::min<std::uint32_t>(c, 255)));
      }
      fib += LengthPrefix(static_cast<std::uint32_t>(body.size()));
      fib += body;
    }
    // Taken from the tokenizer, and left empty when it does not stem, so that queries are set up
    // like the tokenizer that cut these words.
    std::string language = ix.tokenizer.Stems() ? ix.tokenizer.Language() : std::string();
    std::string regions[5];
    regions[0] = language + std::string(1, '\0');
    PutUtf16z(regions[1], ix.layout.delimiterCharacters);
    PutU32(regions[2], 0);
    PutUtf16z(regions[2], ix.layout.delimiterRanges);
    regions[3] = StringBlock(ix.layout.dataSources);
    regions[4] = StringBlock(words);
    std::string fih("XQELFTIH001", 11);
    fih.resize(63, '\0');
    // The five sizes go to offsets 11, 19, 27, 35 and 43, and the regions start at 63. The word
    // offsets at the end get no size, as the word count gives it.
    for (int r = 0; r < 5; ++r) SetU32(fih, 11 + 8 * static_cast<std::size_t>(r), static_cast<std::uint32_t>(regions[r].size()));
    for (const auto& r : regions) fih += r;
    fih += offsets;
    ReplaceFile(prefix + name + ".fih", fih);
    ReplaceFile(prefix + name + ".fib", fib);
  }

  {
    std::vector<std::string> filterNames;
    std::vector<std::uint32_t> filterOffsets;
    std::string ffb;
    for (const auto& [name, docs] : filters_) {
      filterNames.push_back(name);
      filterOffsets.push_back(static_cast<std::uint32_t>(ffb.size()));
      std::vector<std::uint32_t> numbers;
      for (const auto& d : docs) numbers.push_back(number.at(d));
      std::sort(numbers.begin(), numbers.end());
      if (numbers.size() > 65535) throw std::runtime_error("A filter holds at most 65535 documents");
      // The length covers the u16 count and the numbers: three documents make 2 + 2 * 3 = 8.
      PutU32(ffb, static_cast<std::uint32_t>(2 + 2 * numbers.size()));
      PutU16(ffb, static_cast<std::uint32_t>(numbers.size()));
      for (auto n : numbers) PutU16(ffb, n);
    }
    ReplaceFile(prefix + "Filters.ffh", NamedOffsets(filterNames, filterOffsets));
    ReplaceFile(prefix + "Filters.ffb", ffb);
  }
  {
    std::vector<std::string> columnNames;
    std::vector<std::uint32_t> columnOffsets;
    std::string ddb;
    for (const auto& [name, values] : columns_) {
      columnNames.push_back(name);
      columnOffsets.push_back(static_cast<std::uint32_t>(ddb.size()));
      // After the count comes one value per document in number order, so document d lies at 4 + 4
      // * d from the column's offset. A document without a value gets 0.
      PutU32(ddb, static_cast<std::uint32_t>(names.size()));
      for (const auto& doc : names) {
        auto v = values.find(doc);
        PutU32(ddb, static_cast<std::uint32_t>(v == values.end() ? 0 : v->second));
      }
    }
    ReplaceFile(prefix + "DocData.ddh", NamedOffsets(columnNames, columnOffsets));
    ReplaceFile(prefix + "DocData.ddb", ddb);
  }
  // The list file last: a running server reads the engine anew once it
  // changed, and finds every other file of the set in place by then.
  std::string ini = "[Settings]\nIndexes=";
  for (std::size_t i = 0; i < indexOrder_.size(); ++i) ini += (i ? "," : "") + indexOrder_[i];
  ReplaceFile(prefix + "indexes.ini", ini + "\n");
}

}  // namespace xqel::search
