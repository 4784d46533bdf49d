// The process-wide caches of the content-management menus: one entry per
// user, country and language (menus), one per country, language and cookie
// policy (marketing scripts), and the style sheet. The keyed caches also keep
// each entry in a file of a folder below the user folder, so that the menus
// survive a restart; a file that cannot be read completely is removed and
// the entry counts as not found.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace xqel::pages {

// Date-times as days since 30 December 1899 (UTC), as the cache files hold them.
double CMSNowUTC();

struct TCMSMenuHTML {
  std::string Top, Left, Bottom, Search, Shop;
};

struct TCMSMenuCacheEntry {
  std::string UserId, Initial, LastName, Country, Language;
  bool Anonymous = false;
  double RefreshTime = 0;
  std::string MenuFileName, MenuFileTimestamp;
  TCMSMenuHTML Html;
};

struct TCMSMarketingScriptsCacheEntry {
  std::string Unused;
  double FetchTime = 0;
  std::string Head, Body;
};

// The URL encoding of keys in cache file names and of menu file names.
std::string CMSURLEncode(const std::string& text);

template <class Entry>
class TCMSKeyedCache {
 public:
  explicit TCMSKeyedCache(std::string filePrefix);
  bool Get(const std::string& key, Entry& entry, bool& expired);
  void Put(const std::string& key, const Entry& entry);
  void Touch(const std::string& key);
  void SetExpiry(double seconds);
  void SetCleanupInterval(double seconds);
  // A folder below the user folder ("" = no files); ".." steps are refused.
  void SetDirectory(const std::string& folder);
  std::string FilePath(const std::string& key) const;
  std::size_t Count();

 private:
  struct Data {
    Entry entry;
    double stamp = 0;
  };
  bool ReadFile(const std::string& key, Data& data);
  void WriteFile(const std::string& key, const Data& data);
  std::string prefix_;
  std::mutex mutex_;
  std::map<std::string, Data> items_;
  double expiry_ = 3600, cleanup_ = 3600, lastCleanup_;
  std::string dir_;
};

using TCMSMenuCacheEntryCache = TCMSKeyedCache<TCMSMenuCacheEntry>;
using TCMSMarketingScriptsCache = TCMSKeyedCache<TCMSMarketingScriptsCacheEntry>;

// The two keyed caches of the process.
TCMSMenuCacheEntryCache& CMSMenuCache();
TCMSMarketingScriptsCache& CMSMarketingCache();

}  // namespace xqel::pages
