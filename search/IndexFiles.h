// The readers of the full-text engine's files: string blocks, index headers
// with their dictionaries, filter and sort-column tables, document names and
// config.xml. Every offset, length and count read from a file is checked
// against the file's size before use; a damaged file raises EIndexFormat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqel::search {

// A file that is not laid out as the engine expects.
class EIndexFormat : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An engine's list file (K_indexes.ini) that is empty or cannot be read: the
// file that commits an engine's set is not (yet) whole, so the engine is not
// there; it stops the loading of no other engine.
class EIndexListUnusable : public EIndexFormat {
 public:
  using EIndexFormat::EIndexFormat;
};

// Little-endian numbers at an offset of a buffer; out of range raises.
// Inline: they sit in every loop over postings, filters and sort columns.
[[noreturn]] void ThrowNumberOutside();
inline std::uint16_t ReadU16(std::string_view b, std::size_t o) {
  if (o > b.size() || 2 > b.size() - o) ThrowNumberOutside();
  auto p = reinterpret_cast<const unsigned char*>(b.data() + o);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadU32(std::string_view b, std::size_t o) {
  if (o > b.size() || 4 > b.size() - o) ThrowNumberOutside();
  auto p = reinterpret_cast<const unsigned char*>(b.data() + o);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t ReadI32(std::string_view b, std::size_t o) { return static_cast<std::int32_t>(ReadU32(b, o)); }

// Reads a whole file (on disk or inside a packed archive); raises when it
// cannot be opened or read.
std::string ReadWholeFile(const std::string& path);

// A sorted list of NUL-terminated names: u32 count, u32 byte length, then the
// names. The bytes are owned elsewhere (the file buffer it was attached to).
class TFastStrings {
 public:
  // Attaches to a block that lies inside block (its bytes must outlive this).
  void AttachBlock(std::string_view block);
  // Reads a block that makes up a whole file and keeps the bytes.
  void LoadFromFile(const std::string& path);
  std::size_t Count() const { return items_.size(); }
  std::string_view Get(std::size_t i) const { return items_.at(i); }
  // Bisection in byte order: whether s was found, and where it is or would go.
  bool Find(std::string_view s, std::size_t& index) const;
  static int Compare(std::string_view a, std::string_view b);

 private:
  std::string owned_;
  std::vector<std::string_view> items_;
};

// The u16 code units of a NUL-terminated UTF-16LE text at the start of region.
std::u16string ReadUtf16z(std::string_view region);

// An index header (K_I.fih) in memory.
struct TIndexHeader {
  std::string bytes;            // the whole file
  std::string language;         // region 1
  std::u16string delimiters;    // region 2
  std::u16string ranges;        // region 3, after its leading u32
  TFastStrings dataSources;     // region 4 (at most 16)
  TFastStrings words;           // region 5
  std::string_view wordOffsets; // region 6: one u32 per word

  void Load(const std::string& path);
  void Parse(std::string bytes);
  std::uint32_t WordOffset(std::size_t word) const { return ReadU32(wordOffsets, 4 * word); }
};

// The header of filters (.ffh) or sort columns (.ddh): names and offsets.
struct TNamedOffsets {
  std::string bytes;
  TFastStrings names;
  std::string_view offsets;

  void Load(const std::string& path);
  void Parse(std::string bytes);
  std::uint32_t Offset(std::size_t i) const { return ReadU32(offsets, 4 * i); }
};

// A fraction n/d of the configuration.
struct TFraction {
  std::int32_t n = 0;
  std::int32_t d = 0;
};
using TFractionArray = std::vector<TFraction>;

struct TQueryIndexSettings {
  std::int32_t weight = 1;
  bool wildcard = false;
  bool substring = false;
  // exact, bos_delim, bos, eos_delim, eos, inner
  TFraction substringWeights[6];
  TFractionArray tf, idf;
};

// A data source of a group with its weight.
struct TDataSourceInfo {
  std::string name;
  std::int32_t weight = 0;
};

// config.xml in memory; the maps order by byte order (ordinal, case-sensitive).
struct TMetaQueryConfig {
  std::map<std::string, std::int32_t> weights;
  std::map<std::string, TQueryIndexSettings> indexes;
  std::map<std::string, std::vector<TDataSourceInfo>> groups;

  void Load(const std::string& path);
  void Parse(std::string_view xml);
};

// "n/d" or "n"; a malformed item or a zero denominator raises.
TFraction ParseFraction(std::string_view text);
TFractionArray ParseFractionList(std::string_view text);

// The list "Indexes" of section "Settings" of K_indexes.ini, read past a
// byte-order mark: items trimmed, empty ones skipped.
std::vector<std::string> ReadIndexList(const std::string& iniText);
// The text without the UTF-8 byte-order mark a text editor may put in front.
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace xqel::search
