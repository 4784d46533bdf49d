// The product grid's cache files: which file a request uses, whether it must
// be rebuilt, the watched source files, and the file format itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class TxQELCustomDataSet;

namespace xqel::windows {

// One declared field of the grid data set.
struct TGridFieldDef {
  std::string Name;
  std::string Type;  // "string", "string.uni", "i4", "r8"
  int Size = 0;      // 0: no width
};

// What a cache file holds besides the rows: the declared fields and, per
// part, its whole joined customer part numbers (the rows carry at most 255
// characters of them; the comparison needs the whole list).
struct TGridCacheContent {
  std::vector<TGridFieldDef> Fields;
  std::map<std::string, std::string> CustomerNumbers;
};

// Writes through a temporary file renamed into place, so a reader never
// sees half a file. False when the folder cannot be written.
bool WriteGridCacheFile(const std::string& path, const TxQELCustomDataSet& data, const TGridCacheContent& content);
// False when the file is missing or not a cache file (the data set is left empty).
bool ReadGridCacheFile(const std::string& path, TxQELCustomDataSet& data, TGridCacheContent* content = nullptr);

// "xQELLIB_" + user + "_" + subset + priority + group + prices flag +
// customer-number flag + language + ".BINC".
std::string CacheFileName(const std::string& userId, const std::string& subsetId, const std::string& priorityId,
                          const std::string& groupId, bool prices, bool custNo, const std::string& language);

// A missing path gets at most two of its last "0" characters turned into
// "1", one after the other, until one names an existing file.
std::string CacheFileFallback(const std::string& path);

// The source files of a cache decision.
struct TCacheSources {
  std::string Catalog, Prices, Parts, Groups;
};
// The twin in the catalog's folder when it is another path, exists and holds
// the same bytes; else the source itself.
std::string TwinOrSource(const std::string& catalogFile, const std::string& source);
bool FilesEqual(const std::string& a, const std::string& b);

// The checks of one candidate cache file.
struct TCacheChecks {
  bool PricesWanted = false;  // profile allows and Prices is "1"
  bool CustNo = false;        // CustNo is "1"
  TCacheSources Sources;
  // True when the customer numbers of the parts file differ from the cache's.
  std::function<bool(const std::string& partsFile, const std::string& cacheFile)> CustomerNumbersChanged;
};
struct TCacheChoice {
  std::string Path;
  bool Rebuild = false;
};
// The first valid candidate in folder (see the variants table), or the
// wanted file with a rebuild. With deleteFirst the wanted file is deleted
// and rebuilt without testing.
TCacheChoice SelectCacheVariant(const std::string& folder, const std::string& baseName, bool prices, bool custNo,
                                const std::string& suffix, bool deleteFirst, const TCacheChecks& checks);

// Packed DOS date-time of a file's modification time (local time); 0 when
// the path is empty or the file is missing.
std::uint32_t DosFileTime(const std::string& path);

// The watched files (1 catalog, 2 prices, 3 parts, 4 groups, 5 user links,
// 6 user added parts, 7 the cache file) kept process-wide, and their dates in
// the registry under the application key.
inline constexpr int kCompareFileCount = 7;
void SetCompareFiles(const std::vector<std::string>& paths);
std::vector<std::string> CompareFiles();
bool CompareFilesChanged();
void SaveCompareFileDates();
std::string CompareFilesRegistryKey();

// The lock that the cache decision, the build and the process-wide values
// behind it run under: request threads share one cache file.
std::recursive_mutex& GridCacheLock();

// The application's key in the registry (the server's, below the current user).
inline constexpr const char* kApplicationRegistryKey = "Software\\Orvex\\xQEL\\app";

}  // namespace xqel::windows
