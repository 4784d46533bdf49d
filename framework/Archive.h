// Packed archives of the installation: ZIP files with the extension ".xpac" in
// the installation's folder "xpacs". Each entry names a file by its path
// relative to the installation root ("www/images/logo.gif"); a file on disk
// always wins over an archive entry, and among the archives the first in name
// order that holds the entry wins. Names compare case-insensitively, as on the
// original platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file opened for shared reading, on disk or inside an archive.
class TxQELReadStream {
 public:
  virtual ~TxQELReadStream() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to n bytes; 0 at the end. Throws on a read failure.
  virtual std::size_t Read(char* buffer, std::size_t n) = 0;
};

// Where JFileExists looks: the file system only, or the file system and
// then the installation's packed archives. Any other value counts as 0.
inline constexpr int JFS_FileSystem = 0;
inline constexpr int JFS_LookInsideArchives = 1;

// A regular file at path (the file system, or with JFS_LookInsideArchives also
// an entry of a packed archive). A path holding a NUL byte never exists.
bool JFileExists(const std::string& path, int lookIn);

// The bare names of the files below root (subfolders included) whose names
// match mask ("*" and "?", any case): first the files on disk in path order,
// then, with JFS_LookInsideArchives, the packed archives' entries below root
// in path order that no file on disk stands for.
std::vector<std::string> JGetAllFilesInAllDirectoriesPure(const std::string& root, const std::string& mask,
                                                          int lookIn);

// Opens the file at path for shared reading, looking inside the packed
// archives when it is not on disk; null when it exists in neither.
std::unique_ptr<TxQELReadStream> xPACFileStream_Create(const std::string& path);

namespace xqel {
// True when path is no file on disk but an entry of a packed archive.
bool ArchiveHolds(const std::string& path);
// Drops the archive index (after archives were replaced behind our back).
void ArchiveCacheClear();
}  // namespace xqel
