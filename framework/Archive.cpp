/*
 * Finds files on disk first and then in the ZIP archives of one folder, and hands both out through
 * the same kind of read stream. Archive lookups share one index that is never altered once built;
 * CurrentIndex compares the folder and a signature of the archive files each time and builds a new
 * index when either differs. Entries share ownership of their open archive, so a stream keeps
 * working after the index is replaced or cleared. g_mutex guards the index pointer, and each
 * archive's own mutex guards reads from it.
 */
#include "framework/Archive.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "framework/Folders.h"
#include "framework/Text.h"

namespace fs = std::filesystem;

namespace xqel {
namespace {

// One open archive; libzip handles are not thread-safe, so every call on one
// goes through its lock.
struct Archive {
  std::string path;
  std::mutex mutex;
  zip_t* zip = nullptr;
  // Runs when the last index entry or stream sharing the archive is gone; zip_discard closes it
  // without writing anything back.
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

struct Entry {
  std::shared_ptr<Archive> archive;
  zip_uint64_t index = 0;
  // 0 when the archive does not state a size.
  std::uint64_t size = 0;
  std::string name;  // relative to the installation root, as the archive spells it
};

// The index of every archive of one installation, with the state of the
// archive files it was made from.
struct Index {
  std::string folder;
  std::string signature;
  // The sorted order matters: all entries below a folder stand next to each other, which the
  // prefix walk in JGetAllFilesInAllDirectoriesPure relies on.
  std::map<std::string, Entry> entries;  // key: upper-cased relative name
};

std::mutex g_mutex;
// Replaced as a whole under g_mutex; callers keep their own shared_ptr and read the index without
// the lock.
std::shared_ptr<const Index> g_index;

bool IsXpac(const std::string& name) {
  return name.size() > 5 && IEquals(std::string_view(name).substr(name.size() - 5), ".xpac");
}

// The archive files of the folder in name order, and a text that changes
// whenever one of them is added, removed or rewritten.
std::vector<std::string> ListArchives(const std::string& folder, std::string& signature) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (IsXpac(name) && e.is_regular_file(ec)) files.push_back(e.path().string());
  }
  // Directory order is unspecified; sorting settles which archive wins a duplicate name and keeps
  // the signature stable between calls.
  std::sort(files.begin(), files.end());
  signature.clear();
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0) continue;
    // An archive of 2048 bytes changed at second 100, nanosecond 5 adds "path|2048|100.5" and a
    // line break.
    signature += f + '|' + std::to_string(st.st_size) + '|' + std::to_string(st.st_mtim.tv_sec) + '.' +
                 std::to_string(st.st_mtim.tv_nsec) + '\n';
  }
  return files;
}

// An entry name as a safe relative path: "/" separators, no empty, "." or
// ".." steps; empty when the name is unusable.
std::string CleanEntryName(std::string_view name) {
  std::string n = NormalizeSeparators(name);
  // ZIP marks folders with a trailing "/", so this check also drops folder entries.
  if (n.empty() || n[0] == '/' || n.back() == '/' || n.find('\0') != std::string::npos) return {};
  for (const auto& part : Split(n, "/"))
    if (part.empty() || part == "." || part == "..") return {};
  return n;
}

std::shared_ptr<const Index> BuildIndex(const std::string& folder, const std::vector<std::string>& files,
                                        std::string signature) {
  auto index = std::make_shared<Index>();
  index->folder = folder;
  index->signature = std::move(signature);
  for (const auto& file : files) {
    int err = 0;
    // No archive lock is needed while indexing, as no other thread can reach the new handle yet.
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!z) continue;  // an unreadable archive holds nothing
    auto archive = std::make_shared<Archive>();
    archive->path = file;
    archive->zip = z;
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
      std::string name = CleanEntryName(st.name);
      if (name.empty()) continue;
      std::string key = AsciiUpper(name);
      // Keys ignore case, so "www/a.gif" and "WWW/A.gif" collide; within one archive the lower
      // entry number wins.
      if (index->entries.count(key)) continue;  // the first archive in name order wins
      index->entries.emplace(
          key, Entry{archive, static_cast<zip_uint64_t>(i), (st.valid & ZIP_STAT_SIZE) ? st.size : 0, name});
    }
  }
  return index;
}

// The folder is listed on every call, before the lock is taken. Building happens under the lock,
// so threads that find the index outdated together do not each open all the archives.
std::shared_ptr<const Index> CurrentIndex() {
  std::string folder = xQELGetApplicationsxPACsDir();
  std::string signature;
  std::vector<std::string> files = ListArchives(folder, signature);
  std::lock_guard lock(g_mutex);
  if (!g_index || g_index->folder != folder || g_index->signature != signature)
    g_index = BuildIndex(folder, files, std::move(signature));
  return g_index;
}

// The archive entry standing for path, when path lies below the installation.
std::optional<Entry> FindEntry(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::string full = ExpandFileName(path);
  std::string root = ExpandFileName(xQELGetApplicationsBinDir());
  // The closing "/" keeps "/srv/app2/x" from counting as below "/srv/app". With that root,
  // "/srv/app/www/Logo.gif" is looked up as "WWW/LOGO.GIF"; the root part itself must match in
  // case.
  if (root != "/") root += '/';
  if (full.size() <= root.size() || full.compare(0, root.size(), root) != 0) return std::nullopt;
  auto index = CurrentIndex();
  auto it = index->entries.find(AsciiUpper(full.substr(root.size())));
  if (it == index->entries.end()) return std::nullopt;
  return it->second;
}

bool OnDisk(const std::string& path) {
  // C file calls stop at a NUL and would test a shorter path.
  if (path.find('\0') != std::string::npos) return false;
  // This is the one-argument overload; the two-argument one below calls OnDisk itself.
  return ::JFileExists(path);
}

// Owns the FILE and closes it; the size is the one found at opening.
class DiskStream : public TxQELReadStream {
 public:
  DiskStream(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}
  ~DiskStream() override { std::fclose(f_); }
  std::uint64_t Size() const override { return size_; }
  std::size_t Read(char* buffer, std::size_t n) override {
    std::size_t got = std::fread(buffer, 1, n, f_);
    // fread returns 0 both at the end and on failure, and only ferror tells them apart.
    if (got == 0 && std::ferror(f_)) throw std::runtime_error("Read error");
    return got;
  }

 private:
  std::FILE* f_;
  std::uint64_t size_;
};

class ArchiveStream : public TxQELReadStream {
 public:
  ArchiveStream(Entry entry, zip_file_t* file) : entry_(std::move(entry)), file_(file) {}
  // The lock is released before entry_ is destroyed, so the mutex still exists even when this
  // stream was the archive's last owner.
  ~ArchiveStream() override {
    std::lock_guard lock(entry_.archive->mutex);
    zip_fclose(file_);
  }
  std::uint64_t Size() const override { return entry_.size; }
  std::size_t Read(char* buffer, std::size_t n) override {
    // Streams of one archive share its handle, so their reads take turns.
    std::lock_guard lock(entry_.archive->mutex);
    zip_int64_t got = zip_fread(file_, buffer, n);
    if (got < 0) throw std::runtime_error("Read error in packed archive " + entry_.archive->path);
    return static_cast<std::size_t>(got);
  }

 private:
  Entry entry_;
  zip_file_t* file_;
};

}  // namespace

bool ArchiveHolds(const std::string& path) { return !OnDisk(path) && FindEntry(path).has_value(); }

void ArchiveCacheClear() {
  std::lock_guard lock(g_mutex);
  g_index.reset();
}

}  // namespace xqel

std::vector<std::string> JGetAllFilesInAllDirectoriesPure(const std::string& root, const std::string& mask,
                                                          int lookIn) {
  auto matches = [&](const std::string& name) { return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0; };
  std::vector<std::string> disk, packed;
  std::set<std::string> seen;  // upper-cased full paths
  const std::string folder = xqel::ExpandFileName(xqel::NormalizeSeparators(root));
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    // Folders without read permission are skipped; any other error ends the walk and keeps what
    // was found.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code type;
      if (!it->is_regular_file(type)) continue;
      disk.push_back(it->path().string());
    }
  }
  std::sort(disk.begin(), disk.end());
  std::vector<std::string> out;
  for (const auto& path : disk) {
    std::string name = fs::path(path).filename().string();
    if (!matches(name)) continue;
    // Only matching files need noting, since the mask ignores case and judges an archive entry of
    // the same path alike.
    seen.insert(xqel::AsciiUpper(path));
    // Order follows the full path, not the bare name: "a/z.gif" and "b/a.gif" give "z.gif",
    // "a.gif". Equal names from different folders all appear.
    out.push_back(name);
  }
  if (lookIn != JFS_LookInsideArchives) return out;
  // Entries below the folder, when the folder lies below the installation.
  std::string installation = xqel::ExpandFileName(xQELGetApplicationsBinDir());
  if (installation != "/") installation += '/';
  std::string below = folder;
  if (below.back() != '/') below += '/';
  if (below.size() < installation.size() || below.compare(0, installation.size(), installation) != 0) return out;
  // Empty when the folder is the installation root itself, and then the walk covers the whole
  // index.
  const std::string prefix = xqel::AsciiUpper(below.substr(installation.size()));
  auto index = xqel::CurrentIndex();
  for (auto it = index->entries.lower_bound(prefix); it != index->entries.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    const std::string full = installation + it->second.name;
    if (seen.count(xqel::AsciiUpper(full))) continue;  // the file on disk wins
    std::string name = fs::path(it->second.name).filename().string();
    if (matches(name)) out.push_back(name);
  }
  return out;
}

bool JFileExists(const std::string& path, int lookIn) {
  if (xqel::OnDisk(path)) return true;
  return lookIn == JFS_LookInsideArchives && xqel::FindEntry(path).has_value();
}

std::unique_ptr<TxQELReadStream> xPACFileStream_Create(const std::string& path) {
  if (xqel::OnDisk(path)) {
    std::FILE* f = std::fopen(xqel::NormalizeSeparators(path).c_str(), "rb");
    if (!f) return nullptr;
    struct stat st {};
    // Checks the opened file itself, as the path may have changed since OnDisk looked.
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fclose(f);
      return nullptr;
    }
    return std::make_unique<xqel::DiskStream>(f, static_cast<std::uint64_t>(st.st_size));
  }
  auto entry = xqel::FindEntry(path);
  if (!entry) return nullptr;
  zip_file_t* file = nullptr;
  {
    std::lock_guard lock(entry->archive->mutex);
    file = zip_fopen_index(entry->archive->zip, entry->index, 0);
  }
  // Null also when the entry is listed but libzip cannot open it.
  if (!file) return nullptr;
  // Moving the entry into the stream hands over its share of the archive, which keeps the zip
  // handle open.
  return std::make_unique<xqel::ArchiveStream>(std::move(*entry), file);
}
