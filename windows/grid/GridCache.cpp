/*
 * Decides which cache file answers a grid request, stores and loads such files, and notices when
 * the files behind them have changed. SelectCacheVariant picks by modification times among the
 * files that hold at least what was asked for, and reports a rebuild when none will do. The writer
 * and the reader share one byte layout and have to be changed together. The watched paths live in
 * process-wide values and their dates in the registry; SetCompareFiles has to come before
 * CompareFilesChanged, and SaveCompareFileDates after the cache file is written.
 */
#include "windows/grid/GridCache.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/Text.h"
#include "framework/WholeFile.h"
#include "platform/Registry.h"

namespace xqel::windows {

namespace fs = std::filesystem;

namespace {

// The first eight bytes of every cache file and the reader's only check of the format. A change of
// the layout needs other bytes here, or files already on disk would be parsed by the new rules.
constexpr char kMagic[8] = {'X', 'Q', 'B', 'I', 'N', 'C', '0', '1'};

// Writes the low byte first whatever the machine's byte order: 258 becomes the bytes 2, 1, 0, 0.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Length first, then the bytes without a terminator, so a text may hold line breaks, separators or
// zero bytes.
void PutStr(std::string& out, std::string_view s) {
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

// Reads back what the Put functions wrote and checks the remaining length before each read. It
// keeps a reference, so the string must outlive it. After a false the position is not to be used
// further: Str may already have consumed the length.
class Reader {
 public:
  explicit Reader(const std::string& data) : d_(data) {}
  bool U32(std::uint32_t& v) {
    if (p_ + 4 > d_.size()) return false;
    v = 0;
    // The step through unsigned char matters where char is signed: the byte 0x80 would otherwise
    // widen to 0xFFFFFF80 and set all higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(d_[p_ + i])) << (8 * i);
    p_ += 4;
    return true;
  }
  bool U64(std::uint64_t& v) {
    if (p_ + 8 > d_.size()) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(d_[p_ + i])) << (8 * i);
    p_ += 8;
    return true;
  }
  bool Str(std::string& s) {
    std::uint32_t n;
    if (!U32(n) || p_ + n > d_.size()) return false;
    s.assign(d_, p_, n);
    p_ += n;
    return true;
  }
  bool Byte(unsigned char& b) {
    if (p_ >= d_.size()) return false;
    b = static_cast<unsigned char>(d_[p_++]);
    return true;
  }
  bool Skip(std::size_t n) {
    if (p_ + n > d_.size()) return false;
    p_ += n;
    return true;
  }

 private:
  const std::string& d_;
  std::size_t p_ = 0;
};

// A modification time that cannot be read counts as now plus the given days.
fs::file_time_type ModTime(const std::string& path, int daysIfUnreadable) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return fs::file_time_type::clock::now() + std::chrono::hours(24 * daysIfUnreadable);
  return t;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

// Layout: magic, field count, name, type and size per field, count and pairs of customer numbers,
// a 64-bit row count, then the values row by row, each behind a one-byte tag. The whole file is
// put together in memory before the disk is touched.
bool WriteGridCacheFile(const std::string& path, const TxQELCustomDataSet& data, const TGridCacheContent& content) {
  std::string out(kMagic, sizeof kMagic);
  const auto& names = data.FieldNames();
  PutU32(out, static_cast<std::uint32_t>(names.size()));
  for (const auto& n : names) {
    // A column without a declaration is still written, as "string" of size 0, so the field count
    // always matches the width of the rows.
    const TGridFieldDef* def = nullptr;
    for (const auto& f : content.Fields)
      if (IEquals(f.Name, n)) def = &f;
    PutStr(out, n);
    PutStr(out, def ? def->Type : "string");
    PutU32(out, static_cast<std::uint32_t>(def ? def->Size : 0));
  }
  PutU32(out, static_cast<std::uint32_t>(content.CustomerNumbers.size()));
  for (const auto& [part, numbers] : content.CustomerNumbers) {
    PutStr(out, part);
    PutStr(out, numbers);
  }
  PutU64(out, data.Rows().size());
  for (const auto& row : data.Rows()) {
    for (const auto& v : row) {
      // Tags: 0 null with nothing after it, 1 an integer, 2 a double, 3 anything else as text.
      // Null and the empty string thus stay different after reading back.
      if (v.IsNull()) {
        out.push_back('\0');
      } else if (v.IsInteger()) {
        out.push_back('\1');
        PutU64(out, static_cast<std::uint64_t>(v.AsInteger()));
      } else if (v.IsFloat()) {
        out.push_back('\2');
        double d = v.AsFloat();
        std::uint64_t bits;
        // The bits are copied rather than printed, so a price comes back exactly equal.
        std::memcpy(&bits, &d, sizeof bits);
        PutU64(out, bits);
      } else {
        out.push_back('\3');
        PutStr(out, v.AsString());
      }
    }
  }
  // The temporary file lies in the target's own folder, so the rename stays within one file
  // system.
  std::string temp = path + "." + JUniqueString() + ".tmp";
  {
    // The stream lives in a block of its own: it is closed, and its buffer written out, before the
    // rename below.
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f) {
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  // A failed rename leaves the previous cache file as it was; just the temporary one is cleared
  // away.
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// Parses into local variables and hands them over only after the last value was read. A file cut
// short therefore returns false with data empty and content untouched.
bool ReadGridCacheFile(const std::string& path, TxQELCustomDataSet& data, TGridCacheContent* content) {
  data.DefineFields({});
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  std::string bytes = ss.str();
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  Reader r(bytes);
  // The result can be ignored, as the size test above has already ensured these bytes exist.
  r.Skip(sizeof kMagic);
  std::uint32_t fieldCount;
  // The limit stops a nonsensical count before it sizes the row vectors. The customer count needs
  // none: its loop ends at the first read past the end.
  if (!r.U32(fieldCount) || fieldCount > 1000) return false;
  TGridCacheContent c;
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < fieldCount; ++i) {
    TGridFieldDef def;
    std::uint32_t size;
    if (!r.Str(def.Name) || !r.Str(def.Type) || !r.U32(size)) return false;
    def.Size = static_cast<int>(size);
    names.push_back(def.Name);
    c.Fields.push_back(std::move(def));
  }
  std::uint32_t custCount;
  if (!r.U32(custCount)) return false;
  for (std::uint32_t i = 0; i < custCount; ++i) {
    std::string part, numbers;
    if (!r.Str(part) || !r.Str(numbers)) return false;
    c.CustomerNumbers[part] = numbers;
  }
  std::uint64_t rowCount;
  if (!r.U64(rowCount)) return false;
  TxQELCustomDataSet rows;
  rows.DefineFields(names);
  for (std::uint64_t i = 0; i < rowCount; ++i) {
    std::vector<Variant> row(fieldCount);
    for (std::uint32_t k = 0; k < fieldCount; ++k) {
      unsigned char tag;
      if (!r.Byte(tag)) return false;
      if (tag == 1) {
        std::uint64_t v;
        if (!r.U64(v)) return false;
        // The cast undoes the writer's: -1 was stored as 64 one bits and becomes -1 again.
        row[k] = Variant(static_cast<long long>(v));
      } else if (tag == 2) {
        std::uint64_t bits;
        if (!r.U64(bits)) return false;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        row[k] = Variant(d);
      } else if (tag == 3) {
        std::string s;
        if (!r.Str(s)) return false;
        row[k] = Variant(std::move(s));
      } else if (tag != 0) {
        // The length of a value with an unknown tag is unknown too, so nothing after it could be
        // read.
        return false;
      }
    }
    rows.AppendRow(std::move(row));
  }
  data.Assign(rows);
  data.SetActive(true);
  data.First();
  if (content) *content = std::move(c);
  return true;
}

// User 7, subset 2, priority 1, group 3, with prices, without customer numbers, language DE gives
// xQELLIB_7_21310DE.BINC.
std::string CacheFileName(const std::string& userId, const std::string& subsetId, const std::string& priorityId,
                          const std::string& groupId, bool prices, bool custNo, const std::string& language) {
  return "xQELLIB_" + userId + "_" + subsetId + priorityId + groupId + (prices ? "1" : "0") + (custNo ? "1" : "0") +
         language + ".BINC";
}

// With the flags 00 it tries 01 and then 11, going from right to left, so a file that holds more
// than asked for can stand in. When none exists, the last variant tried is returned, not the path
// given.
std::string CacheFileFallback(const std::string& path) {
  if (Exists(path)) return path;
  std::string p = path;
  int changed = 0;
  for (std::size_t i = p.size(); i-- > 0 && changed < 2;) {
    if (p[i] != '0') continue;
    p[i] = '1';
    ++changed;
    if (Exists(p)) return p;
  }
  return p;
}

// The user's databases are open in this process while the grid compares
// them: they are read without dropping the locks of their handles.
bool FilesEqual(const std::string& a, const std::string& b) { return FileBytesEqual(a, b); }

// For the catalog /app/ADO/run.mdb and the source /user/ADO/prices.mdb the twin is
// /app/ADO/prices.mdb. When both hold the same bytes, it is the twin's modification time that
// later decides about the cache.
std::string TwinOrSource(const std::string& catalogFile, const std::string& source) {
  if (source.empty() || catalogFile.empty()) return source;
  std::string twin = (fs::path(catalogFile).parent_path() / fs::path(source).filename()).string();
  // A database with commits in its WAL holds more than its file's bytes.
  auto logged = [](const std::string& file) {
    std::error_code ec;
    auto size = fs::file_size(file + "-wal", ec);
    return !ec && size > 0;
  };
  // The cheap tests come first; the contents are compared only when two different files exist and
  // neither has a filled WAL.
  if (!IEquals(twin, source) && Exists(twin) && !logged(source) && !logged(twin) && FilesEqual(twin, source))
    return twin;
  return source;
}

TCacheChoice SelectCacheVariant(const std::string& folder, const std::string& baseName, bool prices, bool custNo,
                                const std::string& suffix, bool deleteFirst, const TCacheChecks& checks) {
  auto fileOf = [&](bool p, bool c) {
    return (fs::path(folder) / (baseName + (p ? "1" : "0") + (c ? "1" : "0") + suffix)).string();
  };
  std::string wanted = fileOf(prices, custNo);
  if (deleteFirst) {
    std::error_code ec;
    // Failure to delete, such as a missing file, is ignored: the answer is a rebuild either way.
    fs::remove(wanted, ec);
    return {wanted, true};
  }
  // A candidate is older than a source file only when both exist.
  auto olderThan = [](const std::string& f, const std::string& source) {
    if (!Exists(f) || !Exists(source)) return false;
    // An unreadable cache time counts as one day ahead and an unreadable source time as two, so
    // when both are unreadable the cache counts as older and is rebuilt.
    return ModTime(f, 1) < ModTime(source, 2);
  };
  auto valid = [&](const std::string& f) {
    if (!Exists(f)) return false;
    if (olderThan(f, checks.Sources.Catalog)) return false;
    if (prices && checks.PricesWanted && olderThan(f, checks.Sources.Prices)) return false;
    // A newer parts file alone does not spoil the cache: the numbers themselves are compared, and
    // only when the dates give cause, as that means reading both sides. Without a callback the
    // file stays valid.
    if (custNo && olderThan(f, checks.Sources.Parts) && checks.CustomerNumbersChanged &&
        checks.CustomerNumbersChanged(checks.Sources.Parts, f))
      return false;
    if (olderThan(f, checks.Sources.Groups)) return false;
    return true;
  };
  std::vector<std::pair<bool, bool>> candidates;
  // The exact variant comes first, then those holding more. A request for neither extra tries 00,
  // 10, 01, 11; one for both accepts just 11, since a file lacking a column cannot serve it.
  if (prices && custNo)
    candidates = {{true, true}};
  else if (custNo)
    candidates = {{false, true}, {true, true}};
  else if (prices)
    candidates = {{true, false}, {true, true}};
  else
    candidates = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (auto [p, c] : candidates) {
    std::string f = fileOf(p, c);
    if (valid(f)) return {f, false};
  }
  return {wanted, true};
}

std::uint32_t DosFileTime(const std::string& path) {
  if (!Exists(path)) return 0;
  std::error_code ec;
  auto ft = fs::last_write_time(path, ec);
  if (ec) return 0;
  // Converts between the two clocks through their current times, as their epochs may differ. The
  // two now() calls lie a moment apart, so the result can be off by that much.
  auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      ft - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  std::time_t t = std::chrono::system_clock::to_time_t(sys);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The packed format counts years from 1980 and cannot express an earlier one.
  if (tm.tm_year < 80) return 0;
  // Year, month, day, hour, minute and half seconds from the high bits down: 2024-03-05 14:30:10
  // packs 44, 3, 5, 14, 30 and 5 into 1483043781. Later times give larger numbers.
  return (static_cast<std::uint32_t>(tm.tm_year - 80) << 25) | (static_cast<std::uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<std::uint32_t>(tm.tm_mday) << 16) | (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
         (static_cast<std::uint32_t>(tm.tm_min) << 5) | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

namespace {
std::string CompareValueName(int n) { return "xQELLIB_CompareFiles_File" + std::to_string(n); }
}  // namespace

std::string CompareFilesRegistryKey() { return std::string(kApplicationRegistryKey) + "\\xQELLIB_CompareFiles"; }

void SetCompareFiles(const std::vector<std::string>& paths) {
  std::lock_guard lock(GridCacheLock());
  for (int n = 1; n <= kCompareFileCount; ++n) {
    // A list shorter than the number of slots counts as empty paths for the rest.
    std::string path = n - 1 < static_cast<int>(paths.size()) ? paths[n - 1] : std::string();
    // Requests that took the remembered cache file keep the last decision's sources.
    if (path.empty() && !xQELGlobalVariablesServices_Get(CompareValueName(n)).empty()) continue;
    xQELGlobalVariablesServices_Set(CompareValueName(n), path);
  }
}

std::vector<std::string> CompareFiles() {
  std::vector<std::string> out;
  for (int n = 1; n <= kCompareFileCount; ++n) out.push_back(xQELGlobalVariablesServices_Get(CompareValueName(n)));
  return out;
}

bool CompareFilesChanged() {
  platform::Registry reg;
  std::string key = CompareFilesRegistryKey();
  auto files = CompareFiles();
  for (int n = 1; n <= kCompareFileCount; ++n) {
    long long now = DosFileTime(files[n - 1]);
    long long stored = reg.ReadInteger(key, CompareValueName(n), 0);
    // One unit is two seconds within a minute: 14:30:10 against 14:30:20 differs by 5 and passes,
    // against 14:30:40 by 15 and counts as changed. A missing file has the date 0, so one that
    // appears or vanishes counts too, as does any existing file before the first save.
    if (now - stored > 10 || stored - now > 10) return true;
  }
  return false;
}

// Slot 7 is the cache file itself, so this has to run after that file was written; otherwise the
// next comparison would take the fresh cache for a change.
void SaveCompareFileDates() {
  platform::Registry reg;
  std::string key = CompareFilesRegistryKey();
  auto files = CompareFiles();
  for (int n = 1; n <= kCompareFileCount; ++n) reg.WriteInteger(key, CompareValueName(n), DosFileTime(files[n - 1]));
}

std::recursive_mutex& GridCacheLock() {
  // Recursive because FillGridDataSet holds it while SetCompareFiles locks it again on the same
  // thread.
  static std::recursive_mutex m;
  return m;
}

}  // namespace xqel::windows
