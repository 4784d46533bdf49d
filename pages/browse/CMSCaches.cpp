/*
 * Keeps entries in a map in memory, backed by one binary file per key when a folder is set. A
 * lookup tries the map first, then the file, and reports an entry's age without dropping it, so
 * the caller decides whether to use an expired one. Storing or touching an entry renews its stamp
 * and rewrites its file. One mutex per cache guards map and settings and stays locked during file
 * access, so a slow disk holds up other callers.
 */
#include "pages/browse/CMSCaches.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "framework/Folders.h"
#include "framework/Trace.h"
#include "framework/WideText.h"

namespace xqel::pages {

namespace fs = std::filesystem;

double CMSNowUTC() {
  using namespace std::chrono;
  // 25569 is the number of days from 30 December 1899 to 1 January 1970, so 43200 seconds after
  // the Unix epoch gives 25569.5.
  double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return seconds / 86400.0 + 25569.0;
}

namespace {

double Spread(int maxSeconds) {
  thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, maxSeconds)(rng);
}

// ---- the file form: texts as a 16-bit count and UTF-16LE units ------------

struct TWriter {
  std::string out;
  void Text(const std::string& s) {
    std::u16string u = xqel::Utf8ToUtf16(s);
    // The count has only 16 bits. A longer text makes WriteFile fail, so that entry lives in
    // memory only.
    if (u.size() > 0xFFFF) throw std::runtime_error("text too long for a cache file");
    auto n = static_cast<std::uint16_t>(u.size());
    // Low byte first: 300 units are 0x012C, written as 2C 01.
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out += xqel::Utf16ToLEBytes(u);
  }
  void Date(double d) {
    // The eight bytes are copied in the machine's own order, and TReader::Date copies them back
    // the same way.
    char b[8];
    std::memcpy(b, &d, 8);
    out.append(b, 8);
  }
  void Byte(bool b) { out.push_back(b ? 1 : 0); }
};

struct TReader {
  const std::string& in;
  std::size_t pos = 0;
  // Called before each access to the buffer, so that a truncated file ends in an exception, which
  // ReadFile catches, and not in a read past the end.
  void Need(std::size_t n) const {
    if (pos + n > in.size()) throw std::runtime_error("the file ends early");
  }
  std::string Text() {
    Need(2);
    std::size_t n = static_cast<unsigned char>(in[pos]) | (static_cast<unsigned char>(in[pos + 1]) << 8);
    pos += 2;
    // The count is in UTF-16 units of two bytes each: a count of 300 needs 600 more bytes.
    Need(2 * n);
    std::string s = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(in.substr(pos, 2 * n)));
    pos += 2 * n;
    return s;
  }
  double Date() {
    Need(8);
    double d;
    std::memcpy(&d, in.data() + pos, 8);
    pos += 8;
    if (!std::isfinite(d)) throw std::runtime_error("a date is no number");
    return d;
  }
  bool Byte() {
    Need(1);
    char b = in[pos++];
    if (b != 0 && b != 1) throw std::runtime_error("a flag is neither 0 nor 1");
    return b == 1;
  }
  void End() const {
    if (pos != in.size()) throw std::runtime_error("the file is longer than its fields");
  }
};

// The file has no field names or version, so ReadEntry must take the fields in exactly this order
// and with the same types.
void WriteEntry(TWriter& w, const TCMSMenuCacheEntry& e) {
  w.Text(e.UserId);
  w.Text(e.Initial);
  w.Text(e.LastName);
  w.Text(e.Country);
  w.Text(e.Language);
  w.Byte(e.Anonymous);
  w.Date(e.RefreshTime);
  w.Text(e.MenuFileName);
  w.Text(e.MenuFileTimestamp);
  for (const auto* s : {&e.Html.Top, &e.Html.Left, &e.Html.Bottom, &e.Html.Search, &e.Html.Shop}) w.Text(*s);
}
void ReadEntry(TReader& r, TCMSMenuCacheEntry& e) {
  e.UserId = r.Text();
  e.Initial = r.Text();
  e.LastName = r.Text();
  e.Country = r.Text();
  e.Language = r.Text();
  e.Anonymous = r.Byte();
  e.RefreshTime = r.Date();
  e.MenuFileName = r.Text();
  e.MenuFileTimestamp = r.Text();
  for (auto* s : {&e.Html.Top, &e.Html.Left, &e.Html.Bottom, &e.Html.Search, &e.Html.Shop}) *s = r.Text();
}
void WriteEntry(TWriter& w, const TCMSMarketingScriptsCacheEntry& e) {
  w.Text(e.Unused);
  w.Date(e.FetchTime);
  w.Text(e.Head);
  w.Text(e.Body);
}
void ReadEntry(TReader& r, TCMSMarketingScriptsCacheEntry& e) {
  e.Unused = r.Text();
  e.FetchTime = r.Date();
  e.Head = r.Text();
  e.Body = r.Text();
}
// These overloads let the template renew the entry's own time, whose field name differs between
// the two entry types.
void TouchEntry(TCMSMenuCacheEntry& e, double now) { e.RefreshTime = now; }
void TouchEntry(TCMSMarketingScriptsCacheEntry& e, double now) { e.FetchTime = now; }

void RemoveFile(const std::string& path) {
  std::error_code ec;
  if (fs::remove(path, ec)) xQELDS("Success removing file \"" + path + "\"", 0);
  else xQELDS("Error removing file \"" + path + "\"", 0);
}

}  // namespace

std::string CMSURLEncode(const std::string& text) {
  static const char* kKept = "#$&'()+,-.;@_~";
  std::string out;
  // Works on UTF-8 bytes, so a character outside ASCII may become several escapes. The key "a b/c"
  // gives "a+b%2Fc". The unsigned type keeps bytes above 127 valid for isalnum.
  for (unsigned char ch : text) {
    if (ch == ' ') out += '+';
    else if (std::isalnum(ch) || std::strchr(kKept, ch)) out += static_cast<char>(ch);
    else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

template <class Entry>
TCMSKeyedCache<Entry>::TCMSKeyedCache(std::string filePrefix) : prefix_(std::move(filePrefix)), lastCleanup_(CMSNowUTC()) {}

template <class Entry>
std::string TCMSKeyedCache<Entry>::FilePath(const std::string& key) const {
  if (dir_.empty()) return {};
  return xqel::JoinPath(dir_, prefix_ + CMSURLEncode(key) + ".txt");
}

template <class Entry>
bool TCMSKeyedCache<Entry>::Get(const std::string& key, Entry& entry, bool& expired) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) {
    // The stamp comes from the file, so an entry keeps its age over a restart and may be expired
    // as soon as it is loaded.
    Data data;
    if (!ReadFile(key, data)) return false;
    it = items_.emplace(key, std::move(data)).first;
  }
  entry = it->second.entry;
  // Stamps are in days and the expiry in seconds: 3600 / 86400 is about 0.0417 days.
  expired = CMSNowUTC() - it->second.stamp > expiry_ / 86400.0;
  return true;
}

template <class Entry>
void TCMSKeyedCache<Entry>::Put(const std::string& key, const Entry& entry) {
  std::lock_guard lock(mutex_);
  double now = CMSNowUTC();
  // Cleanup happens only here, when an entry is stored. With the default of 3600 seconds it falls
  // due after 3600 to 3659, as the extra is drawn anew at each call. It drops expired entries from
  // memory; their files stay, and Get can load them again.
  if (now - lastCleanup_ > (cleanup_ + Spread(59)) / 86400.0) {
    for (auto it = items_.begin(); it != items_.end();)
      it = now - it->second.stamp > expiry_ / 86400.0 ? items_.erase(it) : std::next(it);
    lastCleanup_ = now;
  }
  Data& d = items_[key];
  d.entry = entry;
  d.stamp = now;
  WriteFile(key, d);
}

template <class Entry>
void TCMSKeyedCache<Entry>::Touch(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  // Looks in memory only: a key that has just a file is left as it is.
  if (it == items_.end()) return;
  double now = CMSNowUTC();
  it->second.stamp = now;
  TouchEntry(it->second.entry, now);
  WriteFile(key, it->second);
}

template <class Entry>
void TCMSKeyedCache<Entry>::SetExpiry(double seconds) {
  std::lock_guard lock(mutex_);
  expiry_ = seconds;
}

template <class Entry>
void TCMSKeyedCache<Entry>::SetCleanupInterval(double seconds) {
  std::lock_guard lock(mutex_);
  cleanup_ = seconds;
}

template <class Entry>
void TCMSKeyedCache<Entry>::SetDirectory(const std::string& folder) {
  std::string dir;
  if (!folder.empty()) {
    // Dropping the root makes "/cache/menus" the same as "cache/menus". A path with a ".." step or
    // nothing left gives an empty dir_, which turns the files off.
    fs::path rel = fs::path(xqel::NormalizeSeparators(folder)).relative_path();
    bool up = false;
    for (const auto& part : rel) up = up || part == "..";
    if (!up && !rel.empty()) dir = xqel::JoinPath(xQELGetUserDir(), rel.generic_string());
  }
  std::lock_guard lock(mutex_);
  dir_ = dir;
}

template <class Entry>
std::size_t TCMSKeyedCache<Entry>::Count() {
  std::lock_guard lock(mutex_);
  return items_.size();
}

// Expects the caller to hold mutex_, as WriteFile does. The mutex is not recursive, so neither may
// call a method that locks it.
template <class Entry>
bool TCMSKeyedCache<Entry>::ReadFile(const std::string& key, Data& data) {
  if (dir_.empty() || !fs::is_directory(dir_)) return false;
  std::string path = FilePath(key);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before parsing, because the handler below may delete the file, and Windows refuses
    // that while it is open.
    in.close();
    TReader r{bytes};
    // A file of another key (a renamed or foreign file) is not trusted.
    if (r.Text() != key) throw std::runtime_error("the file holds another key");
    data.stamp = r.Date();
    ReadEntry(r, data.entry);
    r.End();
    return true;
  } catch (const std::exception& e) {
    xQELDS("Error loading data from cache file \"" + path + "\" for key " + key + ": " + e.what(), 3);
    RemoveFile(path);
    return false;
  }
}

template <class Entry>
void TCMSKeyedCache<Entry>::WriteFile(const std::string& key, const Data& data) {
  if (dir_.empty()) return;
  std::string path = FilePath(key);
  try {
    fs::create_directories(dir_);
    TWriter w;
    w.Text(key);
    w.Date(data.stamp);
    WriteEntry(w, data.entry);
    // Written beside and renamed, so that a reader never sees half a file.
    std::string temp = path + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(w.out.data(), static_cast<std::streamsize>(w.out.size()));
      // Flushing here brings a late write error, such as a full disk, to light before the rename
      // replaces the previous file.
      if (!out.flush()) throw std::runtime_error("cannot write " + temp);
    }
    fs::rename(temp, path);
  } catch (const std::exception& e) {
    xQELDS("Error saving data to cache file \"" + path + "\" for key " + key + ": " + e.what(), 3);
    // The previous file goes too, so that a restart cannot load an entry older than the one in
    // memory. The failure is only logged; the caller's Put or Touch still holds in memory.
    RemoveFile(path);
  }
}

// The member templates are defined in this source file, so other files can link only against these
// two instances. A further entry type needs its line here and its own WriteEntry, ReadEntry and
// TouchEntry.
template class TCMSKeyedCache<TCMSMenuCacheEntry>;
template class TCMSKeyedCache<TCMSMarketingScriptsCacheEntry>;

TCMSMenuCacheEntryCache& CMSMenuCache() {
  // Created at the first call, which C++ makes safe between threads. The differing prefixes keep
  // the two caches' files apart, even in the same folder.
  static TCMSMenuCacheEntryCache cache("MenuInfo_");
  return cache;
}

TCMSMarketingScriptsCache& CMSMarketingCache() {
  static TCMSMarketingScriptsCache cache("MrkScripts_");
  return cache;
}

}  // namespace xqel::pages
