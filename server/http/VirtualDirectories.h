// Virtual directories: the names that begin the catalog's URLs, each standing
// for a folder of the installation, read from the server's settings file, and
// the mapping of a request path to a local file below one of those folders.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

class TxQELFile;

// The lists the main window keeps, one entry per virtual directory read, the
// same index in all.
struct TxQELVirtualDirectories {
  std::vector<std::string> Names;
  std::vector<std::string> AppPools;
  std::vector<std::string> DefaultDocs;         // the default-document value as written
  std::vector<std::string> LocalPaths;          // as written
  std::vector<std::string> ResolvedLocalPaths;  // empty when the folder was not found
  std::vector<bool> AllowExecute;
  std::string FirstLocalPath;                   // the resolved path of entry 1
};

using TxQELLocalPathResolver = std::function<std::string(const std::string& localPath)>;

// The folder a local path as written stands for: the program's folder when
// empty; else the path below the program's folder, or the path from the
// current folder, whichever is an existing folder first; else empty.
std::string ResolveLocalPath(const std::string& localPath);

// Reads VirtualDir<i>/... for i = 1, 2, ... until the first empty Application.
// Entries whose name contains one of the ";"-separated exclusions
// (case-insensitive) are skipped. An empty system name means the framework's.
void ReadVirtualDirectories(TxQELFile& settings, TxQELVirtualDirectories& out, std::string_view exclusions = {},
                            std::string_view systemName = {},
                            const TxQELLocalPathResolver& resolver = ResolveLocalPath);

// The terminator set that separates the names of a default-document value.
inline constexpr std::string_view JTERM1 = ",; \t\r\n";
std::vector<std::string> SplitDefaultDocuments(std::string_view value);

struct TxQELMappedPath {
  std::string LocalFile;      // empty when nothing maps
  bool IsDefaultDoc = false;  // a default document of the folder was substituted
  std::string ExtraPath;      // what follows a library (".dll") in the URL
};

// The looks at the disk the mapping takes, replaceable so a test can count
// them; null restores the real ones.
struct TxQELDiskLookups {
  bool (*FileExists)(const std::string& path);      // a file on disk or in a packed archive
  bool (*DiskFileExists)(const std::string& path);  // a file on disk
  bool (*FolderExists)(const std::string& path);
  std::string (*ResolveCase)(const std::string& path);  // letters matched as Windows does
};
void xQELSetDiskLookups(const TxQELDiskLookups* lookups);

// Maps a (decoded) request path to a local file through the lists. A path
// holding a NUL byte or text that is no well-formed UTF-8 maps to nothing,
// and so does one whose steps lead out of the folder: that is judged from
// the text alone, before any look at the disk.
TxQELMappedPath MapVirtualPath(const std::vector<std::string>& names, const std::vector<std::string>& localPaths,
                               const std::vector<std::string>& defaultDocs, std::string_view requestPath);

// True when the local file lies in one of the local folders. Both sides are
// compared as real paths (symbolic links resolved, also for a file that only
// exists inside a packed archive), so neither ".." nor a link leads out.
// plain, when given, receives the file's own lstat where the check took one
// and found no link on the way (st_mode stays 0 otherwise).
bool IsAllowedPath(const std::vector<std::string>& localPaths, const std::string& localFile,
                   struct stat* plain = nullptr);
