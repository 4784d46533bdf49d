#include "framework/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "framework/DiskFull.h"
#include "framework/Text.h"
#include "framework/Trace.h"

namespace xqel {

namespace {

// A temporary file beside the target, made exclusively (no link followed).
int OpenTemporary(const std::string& target, unsigned mode, std::string& temporary) {
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = folder + ".xqel-" + JUniqueString().substr(0, 16) + ".part";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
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
  if (::close(fd) != 0 && error == 0) error = errno ? errno : EIO;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno ? errno : EIO;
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

int CopyFileWhole(const std::string& source, const std::string& target, unsigned mode) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno ? errno : EIO;
  const int error = WriteInPlace(target, mode, [in](int fd) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!WriteAll(fd, buffer, static_cast<std::size_t>(n))) return false;
    }
  });
  ::close(in);
  return error;
}

}  // namespace xqel
