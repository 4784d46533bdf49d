// A folder that may not be written for as long as it lives, as a folder of
// another owner or on a read-only disk is: for root only the immutable flag
// keeps a folder shut, for others its mode does. Shut() is false where the
// file system keeps no folder shut (the test then has nothing to try).
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace xqel::test {

class ShutFolder {
 public:
  explicit ShutFolder(std::string folder) : folder_(std::move(folder)) {
    shut_ = ::geteuid() != 0 ? ::chmod(folder_.c_str(), 0555) == 0 : SetImmutable(true);
  }
  ~ShutFolder() { Open(); }
  ShutFolder(const ShutFolder&) = delete;
  ShutFolder& operator=(const ShutFolder&) = delete;
  bool Shut() const { return shut_; }
  void Open() {
    if (!shut_) return;
    if (::geteuid() != 0) ::chmod(folder_.c_str(), 0755);
    else SetImmutable(false);
    shut_ = false;
  }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  std::string folder_;
  bool shut_ = false;
};

}  // namespace xqel::test
