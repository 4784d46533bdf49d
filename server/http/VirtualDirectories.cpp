#include "server/http/VirtualDirectories.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "framework/Archive.h"
#include "framework/Folders.h"
#include "framework/Settings.h"
#include "framework/SystemName.h"
#include "framework/Text.h"

using xqel::ExpandFileName;

std::string ResolveLocalPath(const std::string& localPath) {
  std::string bin = xQELGetApplicationsBinDir();
  if (localPath.empty()) return bin;
  std::string joined = xqel::ResolveCaseInsensitive(ExpandFileName(xqel::JoinPath(bin, localPath)));
  if (JDirectoryExists(joined)) return joined;
  std::string expanded = xqel::ResolveCaseInsensitive(ExpandFileName(localPath));
  if (JDirectoryExists(expanded)) return expanded;
  return {};
}

void ReadVirtualDirectories(TxQELFile& settings, TxQELVirtualDirectories& out, std::string_view exclusions,
                            std::string_view systemName, const TxQELLocalPathResolver& resolver) {
  std::string system = systemName.empty() ? xQELGetSystemName() : std::string(systemName);
  bool wasActive = settings.Active;
  settings.Active = true;
  std::vector<std::string> excluded;
  if (!exclusions.empty())
    for (auto& item : xqel::Split(exclusions, ";"))
      if (!item.empty()) excluded.push_back(item);

  out = TxQELVirtualDirectories();
  for (int i = 1;; ++i) {
    std::string key = "VirtualDir" + std::to_string(i) + "/";
    std::string app = settings.ReadSimple(key + "Application");
    if (app.empty()) break;
    bool skip = false;
    for (const auto& ex : excluded)
      if (xqel::IContains(app, ex)) skip = true;
    if (skip) continue;
    bool asWritten = settings.ReadSimple(key + "NoTransformxQELName", "0") == "1";
    std::string pool = settings.ReadSimple(key + "AppPool");
    out.Names.push_back(asWritten ? app : xQELTransformxQELName(app, system));
    out.AppPools.push_back(asWritten ? pool : xQELTransformxQELName(pool, system));
    out.DefaultDocs.push_back(settings.ReadSimple(key + "DefaultDoc"));
    std::string local = settings.ReadSimple(key + "LocalPath");
    out.LocalPaths.push_back(local);
    out.ResolvedLocalPaths.push_back(resolver ? resolver(local) : ResolveLocalPath(local));
    if (i == 1) out.FirstLocalPath = out.ResolvedLocalPaths.back();
    out.AllowExecute.push_back(JStrToBool(settings.ReadSimple(key + "AllowExecute"), false));
  }
  settings.Active = wasActive;
}

std::vector<std::string> SplitDefaultDocuments(std::string_view value) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t end = value.find_first_of(JTERM1, i);
    if (end == std::string_view::npos) end = value.size();
    if (end > i) names.emplace_back(value.substr(i, end - i));
    i = end + 1;
  }
  return names;
}

namespace {

bool RealFileExists(const std::string& path) { return JFileExists(path, JFS_LookInsideArchives); }
bool RealDiskFileExists(const std::string& path) { return JFileExists(path); }
bool RealFolderExists(const std::string& path) { return JDirectoryExists(path); }
std::string RealResolveCase(const std::string& path) { return xqel::ResolveCaseInsensitive(path); }

const TxQELDiskLookups kRealLookups{RealFileExists, RealDiskFileExists, RealFolderExists, RealResolveCase};
std::atomic<const TxQELDiskLookups*> g_lookups{&kRealLookups};

const TxQELDiskLookups& Disk() { return *g_lookups.load(std::memory_order_relaxed); }

// The path of an existing file (on disk, letters matched case-insensitively
// when the exact name is missing, or inside a packed archive), or empty.
std::string ExistingFile(const std::string& path) {
  if (Disk().FileExists(path)) return path;
  std::string resolved = Disk().ResolveCase(path);
  if (resolved != path && Disk().DiskFileExists(resolved)) return resolved;
  return {};
}

std::string ExistingFolder(const std::string& path) {
  if (Disk().FolderExists(path)) return path;
  std::string resolved = Disk().ResolveCase(path);
  if (resolved != path && Disk().FolderExists(resolved)) return resolved;
  return {};
}

// Whether a written-out path is the folder or lies below it, by its text.
bool TextBelow(const std::string& folder, const std::string& path) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          (folder.back() == '/' || path[folder.size()] == '/'));
}

std::string FirstWord(std::string_view path) {
  std::size_t start = path.find_first_not_of("/\\");
  if (start == std::string_view::npos) return {};
  std::size_t end = path.find_first_of("/\\", start);
  return std::string(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

bool MapInDirectory(const std::string& localPath, const std::string& defaultDocs, std::string_view rest,
                    TxQELMappedPath& out) {
  std::size_t i = 0;
  while (i < rest.size() && rest[i] == '\\') ++i;
  while (i < rest.size() && rest[i] == '/') ++i;
  std::string local = ExpandFileName(localPath + "/" + std::string(rest.substr(i)));
  // Steps that lead out of the folder name nothing, whether it is there or
  // not: no look at the disk may tell the two apart.
  if (!TextBelow(ExpandFileName(localPath), local)) return false;

  if (std::string file = ExistingFile(local); !file.empty()) {
    out.LocalFile = file;
    return true;
  }
  if (std::size_t dll = xqel::IFind(local, ".DLL"); dll != std::string::npos) {
    std::string library = local.substr(0, dll + 4);
    if (Disk().DiskFileExists(library)) {
      out.LocalFile = library;
      out.ExtraPath = dll + 5 <= local.size() ? local.substr(dll + 5) : std::string();
      return true;
    }
  }
  if (std::string folder = ExistingFolder(local); !folder.empty()) {
    for (const auto& name : SplitDefaultDocuments(defaultDocs)) {
      if (std::string file = ExistingFile(ExpandFileName(folder + "/" + name)); !file.empty()) {
        out.LocalFile = file;
        out.IsDefaultDoc = true;
        return true;
      }
    }
  }
  return false;
}

// The real path of a file that may not exist on disk (an archive entry): the
// real path of its deepest existing folder with the missing steps added.
std::string RealPathOf(const std::string& path) {
  std::string full = ExpandFileName(path);
  std::string tail;
  for (;;) {
    char buf[PATH_MAX];
    if (::realpath(full.c_str(), buf)) {
      std::string real = buf;
      if (tail.empty()) return real;
      return real == "/" ? tail : real + tail;
    }
    std::size_t slash = full.find_last_of('/');
    if (slash == std::string::npos || full == "/") return {};
    tail = full.substr(slash) + tail;
    full = slash == 0 ? std::string("/") : full.substr(0, slash);
  }
}

}  // namespace

void xQELSetDiskLookups(const TxQELDiskLookups* lookups) { g_lookups.store(lookups ? lookups : &kRealLookups); }

TxQELMappedPath MapVirtualPath(const std::vector<std::string>& names, const std::vector<std::string>& localPaths,
                               const std::vector<std::string>& defaultDocs, std::string_view requestPath) {
  TxQELMappedPath out;
  if (requestPath.find('\0') != std::string_view::npos || !xqel::IsValidUtf8(requestPath)) return out;
  std::string path = xqel::NormalizeSeparators(requestPath);
  std::string original(requestPath);
  for (int pass = 1; pass <= 2; ++pass) {
    std::string segment = pass == 1 ? FirstWord(original) : std::string();
    for (std::size_t i = 0; i < names.size() && i < localPaths.size(); ++i) {
      if (!xqel::IEquals(names[i], segment)) continue;
      // A folder that was not found stands for nothing (never for the root).
      if (localPaths[i].empty()) continue;
      std::string_view rest = path;
      if (pass == 1) rest = std::string_view(path).substr(original.find(segment) + segment.size());
      TxQELMappedPath found;
      if (MapInDirectory(localPaths[i], i < defaultDocs.size() ? defaultDocs[i] : std::string(), rest, found))
        return found;
    }
  }
  return out;
}

namespace {

// A virtual directory's folder as written out in full, and its real path.
struct Folder {
  std::string base;
  std::string real;
};

// The folders are fixed settings, so each is resolved once; one that does not
// exist (yet) is resolved at every call, as it may appear, and so is one
// written relative to the current folder.
Folder FolderOf(const std::string& folder) {
  static std::mutex mutex;
  static std::unordered_map<std::string, Folder> known;
  {
    std::lock_guard lock(mutex);
    auto it = known.find(folder);
    if (it != known.end()) return it->second;
  }
  Folder f{ExpandFileName(folder), {}};
  char buf[PATH_MAX];
  const bool absolute = folder[0] == '/' || folder[0] == '\\';
  if (!absolute || !::realpath(f.base.c_str(), buf)) {
    f.real = RealPathOf(folder);
    return f;
  }
  f.real = buf;
  std::lock_guard lock(mutex);
  if (known.size() >= 64) known.clear();
  return known.emplace(folder, std::move(f)).first->second;
}

// Whether full (written out) lies below the folder with no symbolic link on
// its way down from there: then its real path is the folder's real path with
// the same steps, inside the folder. One lstat per step below the folder
// instead of a link lookup per step from the root.
bool PlainBelow(const Folder& folder, const std::string& full, struct stat* last) {
  const std::string& base = folder.base;
  if (full.size() <= base.size() || full.compare(0, base.size(), base) != 0 || full[base.size()] != '/') return false;
  for (std::size_t slash = full.find('/', base.size() + 1);; slash = full.find('/', slash + 1)) {
    const std::string step = full.substr(0, slash);
    struct stat st {};
    // A missing step (an entry of a packed archive) adds to the real path as
    // it is written, and so do the steps after it.
    if (::lstat(step.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (S_ISLNK(st.st_mode)) return false;
    if (slash == std::string::npos) {
      if (last) *last = st;
      return true;
    }
  }
}

}  // namespace

bool IsAllowedPath(const std::vector<std::string>& localPaths, const std::string& localFile, struct stat* plain) {
  if (plain) plain->st_mode = 0;
  if (localFile.empty() || localFile.find('\0') != std::string::npos) return false;
  const std::string full = ExpandFileName(localFile);
  std::vector<Folder> folders;
  folders.reserve(localPaths.size());
  for (const auto& path : localPaths) {
    if (path.empty()) continue;
    Folder folder = FolderOf(path);
    if (folder.real.empty()) continue;
    if (folder.real == "/" || full == folder.base || PlainBelow(folder, full, plain)) return true;
    folders.push_back(std::move(folder));
  }
  // A link on the way: the file's real path decides.
  const std::string real = RealPathOf(localFile);
  if (real.empty()) return false;
  for (const auto& folder : folders) {
    const std::string& root = folder.real;
    if (real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/'))
      return true;
  }
  return false;
}
