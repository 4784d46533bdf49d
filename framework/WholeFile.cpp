/*
 * Replaces, copies, reads and compares whole files. Both writers go through WriteInPlace, which
 * creates a temporary file, lets a callback fill it, syncs, closes and renames it, in that order.
 * Reading and comparing go through LayerFile, a handle on SQLite's file layer, in pieces of at
 * most 64 KiB. CopyFileWhole joins the two sides: each piece read is written straight to the
 * temporary file. Failures travel as errno values, and only WriteFileWhole turns them into
 * exceptions.
 */
#include "framework/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "framework/DiskFull.h"
#include "framework/Text.h"
#include "framework/Trace.h"

namespace xqel {

namespace {

// A temporary file beside the target, made exclusively (no link followed).
int OpenTemporary(const std::string& target, unsigned mode, std::string& temporary) {
  // A rename cannot cross file systems, so the temporary file must share the target's folder:
  // "a/b.db" gives "a/", and a bare name gives an empty prefix, the current folder.
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = folder + ".xqel-" + JUniqueString().substr(0, 16) + ".part";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a name that is already taken is worth another try; other errors would come back the
    // same.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that takes nothing sets no errno and would loop forever, so it is treated as a full
    // disk.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    // A write may take fewer bytes than asked; the loop goes on behind them.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Fills the temporary file through fill, then puts it in place; the error
// number of the first failure, 0 when done.
template <class Fill>
int WriteInPlace(const std::string& target, unsigned mode, Fill fill) {
  std::string temporary;
  int fd = OpenTemporary(target, mode, temporary);
  if (fd < 0) return errno ? errno : EIO;
  int error = 0;
  // A file system that allocates late reports a full disk only at the sync.
  if (!fill(fd) || ::fsync(fd) != 0) error = errno ? errno : EIO;
  // close runs even after a failure, to release the descriptor, but must not replace the first
  // error.
  if (::close(fd) != 0 && error == 0) error = errno ? errno : EIO;
  // The rename comes last, when the bytes are synced, because from here on readers of the target
  // see the new content.
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno ? errno : EIO;
  // The error number was saved before, since unlink may change errno.
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace

void WriteFileWhole(const std::string& path, std::string_view bytes, unsigned mode) {
  const int error = WriteInPlace(path, mode, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
  if (error == 0) return;
  xQELDS("The file " + path + " was not written: " + std::strerror(error), 3);
  if (IsNoRoomError(error)) throw DiskFullError();
  throw std::runtime_error("The file " + path + " cannot be written: " + std::strerror(error));
}

namespace {

// A file opened through SQLite's default file layer for reading.
class LayerFile {
 public:
  explicit LayerFile(const std::string& path) {
    vfs_ = sqlite3_vfs_find(nullptr);
    if (!vfs_) return;
    // The layer expects its own form of a file name (with room for URI values).
    name_ = sqlite3_create_filename(path.c_str(), "", "", 0, nullptr);
    if (!name_) return;
    file_ = static_cast<sqlite3_file*>(sqlite3_malloc(vfs_->szOsFile));
    if (!file_) return;
    // SQLite has xClose called after a failed open only if pMethods was set, so it must start as
    // null.
    file_->pMethods = nullptr;
    int outFlags = 0;
    if (vfs_->xOpen(vfs_, name_, file_, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags) != SQLITE_OK ||
        !file_->pMethods) {
      if (file_->pMethods) file_->pMethods->xClose(file_);
      sqlite3_free(file_);
      file_ = nullptr;
    }
  }
  ~LayerFile() {
    // The file is closed before its name is freed, because the layer may use the name until
    // xClose.
    if (file_) {
      file_->pMethods->xClose(file_);
      sqlite3_free(file_);
    }
    if (name_) sqlite3_free_filename(name_);
  }
  LayerFile(const LayerFile&) = delete;
  LayerFile& operator=(const LayerFile&) = delete;

  bool Open() const { return file_ != nullptr; }
  bool Size(sqlite3_int64& size) const { return file_->pMethods->xFileSize(file_, &size) == SQLITE_OK; }
  // A read past the end is reported as a short read, not as SQLITE_OK, so a file that shrinks
  // meanwhile counts as a failure.
  bool Read(void* buffer, int n, sqlite3_int64 offset) const {
    return file_->pMethods->xRead(file_, buffer, n, offset) == SQLITE_OK;
  }

 private:
  sqlite3_vfs* vfs_ = nullptr;
  sqlite3_filename name_ = nullptr;
  sqlite3_file* file_ = nullptr;
};

constexpr int kPiece = 65536;

}  // namespace

bool ReadFileKeepingLocks(const std::string& path, const std::function<bool(std::string_view)>& each) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // The result is held in a local until the block has closed the file, since closing may change
  // errno.
  int error = 0;
  {
    LayerFile file(path);
    sqlite3_int64 size = 0;
    if (!file.Open() || !file.Size(size)) {
      error = EIO;
    } else {
      std::string buffer(kPiece, '\0');
      // A file of 150000 bytes comes as pieces of 65536, 65536 and 18928 bytes; an empty one
      // succeeds without a call of each.
      for (sqlite3_int64 at = 0; at < size && error == 0; at += kPiece) {
        const int n = static_cast<int>(std::min<sqlite3_int64>(kPiece, size - at));
        if (!file.Read(buffer.data(), n, at)) error = EIO;
        else if (!each(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) error = errno ? errno : -1;
      }
    }
  }
  if (error == 0) return true;
  // A stop by each with errno at 0 was kept as -1 and leaves errno at 0, which tells it from a
  // system error.
  errno = error > 0 ? error : 0;
  return false;
}

bool FileBytesEqual(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) ||
      sa.st_size != sb.st_size)
    return false;
  LayerFile fa(a), fb(b);
  sqlite3_int64 size = 0, other = 0;
  // The sizes are asked again through the open handles, as a file may have changed since stat.
  if (!fa.Open() || !fb.Open() || !fa.Size(size) || !fb.Size(other) || size != other) return false;
  std::string ba(kPiece, '\0'), bb(kPiece, '\0');
  for (sqlite3_int64 at = 0; at < size; at += kPiece) {
    const int n = static_cast<int>(std::min<sqlite3_int64>(kPiece, size - at));
    if (!fa.Read(ba.data(), n, at) || !fb.Read(bb.data(), n, at)) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(n)) != 0) return false;
  }
  return true;
}

int CopyFileWhole(const std::string& source, const std::string& target, unsigned mode) {
  // The source may be a database this process holds open: its locks stay.
  {
    // The source is checked before WriteInPlace, so a missing one or a folder creates no temporary
    // file.
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return errno ? errno : EIO;
    if (!S_ISREG(st.st_mode)) return EINVAL;
  }
  return WriteInPlace(target, mode, [&source](int fd) {
    return ReadFileKeepingLocks(source, [fd](std::string_view piece) { return WriteAll(fd, piece.data(), piece.size()); });
  });
}

}  // namespace xqel
