/*
 * Loads the files of a search index into memory and checks their structure while parsing. Binary
 * files are read whole, then cut into regions whose sizes come from the file itself, and each
 * string block becomes a list of views that binary search can use. Those views point into the
 * bytes their owner keeps, so the buffer is stored before anything is attached to it. The XML
 * configuration and the ini list of indexes are turned into plain values instead. Malformed binary
 * or XML content raises EIndexFormat.
 */
#include "search/IndexFiles.h"

#include <algorithm>
#include <cstring>

#include "framework/Archive.h"
#include "framework/Text.h"
#include "framework/Xml.h"

namespace xqel::search {

namespace {

// The test subtracts rather than adds, so a huge value cannot wrap round and pass. In a buffer of
// 100 bytes, offset 96 with width 8 throws because 8 > 4; the first condition keeps the
// subtraction from going below zero.
void Need(std::string_view buffer, std::size_t offset, std::size_t width, const char* what) {
  if (offset > buffer.size() || width > buffer.size() - offset)
    throw EIndexFormat(std::string("Index file damaged: ") + what + " lies outside the file");
}

// A sub-range of a buffer, checked.
std::string_view Slice(std::string_view buffer, std::uint64_t offset, std::uint64_t size, const char* what) {
  if (offset > buffer.size() || size > buffer.size() - offset)
    throw EIndexFormat(std::string("Index file damaged: ") + what + " lies outside the file");
  // Neither cast loses bits, as both values are now known to be at most buffer.size().
  return buffer.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

std::int32_t ParseInt32(std::string_view text, const char* what) {
  auto v = xqel::StrToInt(text);
  // The range is tested before the cast, so 2147483648 is refused instead of turning negative.
  if (!v || *v < INT32_MIN || *v > INT32_MAX)
    throw EIndexFormat(std::string("Malformed number in config.xml (") + what + "): '" + std::string(text) + "'");
  return static_cast<std::int32_t>(*v);
}

std::string RequiredAttr(const xqel::xml::Node& n, std::string_view name) {
  if (!n.HasAttr(name))
    throw EIndexFormat("config.xml: element " + n.Name() + " lacks the attribute " + std::string(name));
  return n.Attr(name);
}

}  // namespace

void ThrowNumberOutside() { throw EIndexFormat("Index file damaged: a number lies outside the file"); }

std::string ReadWholeFile(const std::string& path) {
  auto stream = xPACFileStream_Create(path);
  if (!stream) throw std::runtime_error("Cannot open file " + path);
  std::string out;
  out.resize(static_cast<std::size_t>(stream->Size()));
  std::size_t got = 0;
  // Read may deliver less than asked, so the loop continues until the size is reached or nothing
  // more comes. A file that ends early gives a shorter string, not one padded with zeros.
  while (got < out.size()) {
    std::size_t n = stream->Read(out.data() + got, out.size() - got);
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return out;
}

// --- string blocks ---

void TFastStrings::AttachBlock(std::string_view block) {
  // The count stands at byte 0 and the names start at byte 8, each ended by a NUL. With count 2
  // and the names "ab" and "c", the items cover bytes 8-9 and 11. They are views, so the block
  // must outlive this object.
  items_.clear();
  std::uint32_t count = ReadU32(block, 0);
  // Must precede the subtraction below, which would wrap for a block shorter than 8 bytes.
  Need(block, 0, 8, "a string block");
  // Every name takes at least its NUL byte, so the count is bounded by the block.
  if (count > block.size() - 8) throw EIndexFormat("Index file damaged: string count exceeds its block");
  items_.reserve(count);
  std::size_t pos = 8;
  for (std::uint32_t i = 0; i < count; ++i) {
    // After the last name pos can equal block.size(); a count that promises more names then ends
    // in the error below.
    const void* nul = pos < block.size() ? std::memchr(block.data() + pos, 0, block.size() - pos) : nullptr;
    if (!nul) throw EIndexFormat("Index file damaged: unterminated string in a string block");
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nul) - block.data());
    items_.push_back(block.substr(pos, end - pos));
    pos = end + 1;
  }
}

void TFastStrings::LoadFromFile(const std::string& path) {
  owned_ = ReadWholeFile(path);
  // The length at byte 4 leaves out the 8 bytes in front: 20 means a block of 28 bytes. The 64-bit
  // sum cannot wrap, and bytes after the block are ignored.
  std::uint32_t length = ReadU32(owned_, 4);
  AttachBlock(Slice(owned_, 0, 8ull + length, "the string area"));
}

int TFastStrings::Compare(std::string_view a, std::string_view b) {
  // char_traits<char> compares as unsigned bytes, shorter prefix first.
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Binary search over [lo, hi), which needs the items in the order of Compare. On a miss, index is
// where s would be inserted: for "d" among "a", "c", "e" it is 2, and past the last name it equals
// the count.
bool TFastStrings::Find(std::string_view s, std::size_t& index) const {
  std::size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    int c = Compare(items_[mid], s);
    if (c == 0) {
      index = mid;
      return true;
    }
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  index = lo;
  return false;
}

std::u16string ReadUtf16z(std::string_view region) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < region.size(); i += 2) {
    // The low byte comes first: 41 04 gives 0x0441. Without the unsigned casts, bytes from 0x80 up
    // would extend their sign into the other half.
    auto c = static_cast<char16_t>(static_cast<unsigned char>(region[i]) |
                                   (static_cast<unsigned char>(region[i + 1]) << 8));
    if (c == 0) return out;
    out.push_back(c);
  }
  throw EIndexFormat("Index file damaged: unterminated UTF-16 text");
}

// --- index header ---

void TIndexHeader::Load(const std::string& path) { Parse(ReadWholeFile(path)); }

// Five region sizes sit in the 63 fixed bytes, and the regions follow back to back. Sizes 3 and 4
// put the first at 63, the second at 66 and the third at 70; what remains after the fifth is the
// word offsets.
void TIndexHeader::Parse(std::string b) {
  bytes = std::move(b);
  std::string_view v = bytes;
  Need(v, 0, 63, "the index header");
  std::uint64_t sizes[5] = {ReadU32(v, 11), ReadU32(v, 19), ReadU32(v, 27), ReadU32(v, 35), ReadU32(v, 43)};
  std::uint64_t at = 63;
  std::string_view regions[5];
  for (int i = 0; i < 5; ++i) {
    regions[i] = Slice(v, at, sizes[i], "a header region");
    at += sizes[i];
  }
  wordOffsets = v.substr(static_cast<std::size_t>(at));

  const void* nul = std::memchr(regions[0].data(), 0, regions[0].size());
  if (!nul) throw EIndexFormat("Index file damaged: unterminated language");
  language.assign(regions[0].data(), static_cast<std::size_t>(static_cast<const char*>(nul) - regions[0].data()));
  delimiters = ReadUtf16z(regions[1]);
  // Checked first so that a short region raises EIndexFormat, not the out_of_range of substr.
  Need(regions[2], 0, 4, "the delimiter ranges");
  ranges = ReadUtf16z(regions[2].substr(4));
  dataSources.AttachBlock(regions[3]);
  if (dataSources.Count() > 16) throw EIndexFormat("Index file damaged: more than 16 data sources");
  words.AttachBlock(regions[4]);
  // Each word needs four bytes; surplus bytes are accepted.
  if (wordOffsets.size() / 4 < words.Count()) throw EIndexFormat("Index file damaged: word offsets missing");
}

// --- filters and sort columns ---

void TNamedOffsets::Load(const std::string& path) { Parse(ReadWholeFile(path)); }

void TNamedOffsets::Parse(std::string b) {
  bytes = std::move(b);
  std::string_view v = bytes;
  std::uint64_t size = ReadU32(v, 9);
  // The names are attached first because their count gives the length of the offsets, which follow
  // directly: a size of 100 puts them at byte 121.
  names.AttachBlock(Slice(v, 21, size, "the name block"));
  offsets = Slice(v, 21 + size, 4ull * names.Count(), "the offsets");
}

// --- configuration ---

TFraction ParseFraction(std::string_view text) {
  TFraction f;
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    f.n = ParseInt32(text, "fraction");
    f.d = 1;
  } else {
    f.n = ParseInt32(text.substr(0, slash), "fraction");
    f.d = ParseInt32(text.substr(slash + 1), "fraction");
  }
  // Refusing 0 here lets the group weights below divide without a check of their own.
  if (f.d == 0) throw EIndexFormat("Malformed fraction in config.xml: '" + std::string(text) + "' divides by 0");
  return f;
}

TFractionArray ParseFractionList(std::string_view text) {
  TFractionArray out;
  for (const auto& item : xqel::Split(text, ",")) out.push_back(ParseFraction(xqel::Trim(item)));
  return out;
}

void TMetaQueryConfig::Load(const std::string& path) { Parse(ReadWholeFile(path)); }

void TMetaQueryConfig::Parse(std::string_view xml) {
  std::string error;
  auto doc = xqel::xml::Parse(xml, &error);
  if (!doc) throw EIndexFormat("config.xml cannot be read: " + error);
  // Weights are read before the groups, which look them up. A repeated name overwrites the earlier
  // weight, unlike a repeated index.
  for (const auto& w : xqel::xml::SelectNodes(doc.get(), "/qel3search/weights/weight"))
    weights[RequiredAttr(w, "name")] = ParseInt32(RequiredAttr(w, "value"), "weight");

  for (const auto& ix : xqel::xml::SelectNodes(doc.get(), "/qel3search/indexes/index")) {
    std::string name = RequiredAttr(ix, "name");
    // The first element of a name counts.
    if (indexes.count(name)) continue;
    TQueryIndexSettings s;
    s.weight = ParseInt32(RequiredAttr(ix, "weight"), "index weight");
    s.wildcard = RequiredAttr(ix, "wildcard_search") == "1";
    s.substring = RequiredAttr(ix, "substring_search") == "1";
    if (s.substring) {
      auto sw = ix.Child("substring_search_weights");
      if (!sw) throw EIndexFormat("config.xml: index " + name + " lacks substring_search_weights");
      // The position in the array identifies the kind of match, so this order must stay.
      s.substringWeights[0] = ParseFraction(RequiredAttr(sw, "exact"));
      s.substringWeights[1] = ParseFraction(RequiredAttr(sw, "bos_delim"));
      s.substringWeights[2] = ParseFraction(RequiredAttr(sw, "bos"));
      s.substringWeights[3] = ParseFraction(RequiredAttr(sw, "eos_delim"));
      s.substringWeights[4] = ParseFraction(RequiredAttr(sw, "eos"));
    }
    auto tf = ix.Child("tf_factors");
    auto idf = ix.Child("idf_factors");
    if (!tf || !idf) throw EIndexFormat("config.xml: index " + name + " lacks tf_factors or idf_factors");
    s.tf = ParseFractionList(RequiredAttr(tf, "value"));
    s.idf = ParseFractionList(RequiredAttr(idf, "value"));
    indexes.emplace(name, std::move(s));
  }

  for (const auto& g : xqel::xml::SelectNodes(doc.get(), "/qel3search/groups/group")) {
    std::string name = RequiredAttr(g, "name");
    TFraction f = ParseFraction(RequiredAttr(g, "weight"));
    // The map merges repeated data sources and leaves the list sorted by name.
    std::map<std::string, std::int32_t> members;
    for (const auto& ds : g.Children("datasource")) {
      std::string dsName = RequiredAttr(ds, "name");
      if (ds.Attr("enabled") != "1") continue;
      auto w = weights.find(dsName);
      // A data source without a weight is left out of the group without an error.
      if (w == weights.end()) continue;
      // 32-bit arithmetic, truncating toward zero.
      auto product = static_cast<std::int32_t>(static_cast<std::int64_t>(w->second) * f.n);
      // Weight 100 with 1/3 gives 33, and -100 gives -33. INT32_MIN divided by -1 does not fit in
      // 32 bits, so that case keeps the product.
      std::int32_t value = (f.d == -1 && product == INT32_MIN) ? product : product / f.d;
      members[dsName] = value;
    }
    std::vector<TDataSourceInfo> list;
    for (const auto& [n, w] : members) list.push_back({n, w});
    groups.emplace(name, std::move(list));
  }
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  // A text editor saves a UTF-8 file with its byte-order mark in front.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

std::vector<std::string> ReadIndexList(const std::string& iniText) {
  std::vector<std::string> out;
  bool inSettings = false;
  for (auto line : xqel::Split(WithoutByteOrderMark(iniText), "\n")) {
    std::string t = xqel::Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[') {
      // Any other section header switches reading off again.
      inSettings = xqel::IEquals(t, "[Settings]");
      continue;
    }
    if (!inSettings) continue;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos || !xqel::IEquals(xqel::Trim(t.substr(0, eq)), "Indexes")) continue;
    // A later Indexes line replaces the earlier list, and empty entries are dropped: "a, ,b" gives
    // a and b.
    out.clear();
    for (const auto& item : xqel::Split(t.substr(eq + 1), ",")) {
      std::string name = xqel::Trim(item);
      if (!name.empty()) out.push_back(name);
    }
  }
  return out;
}

}  // namespace xqel::search
