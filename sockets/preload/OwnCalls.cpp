// The library's own calls on its own descriptors. The code linked into the
// library (the emulation's, and the platform layer's shared-memory segments)
// opens, reads and closes descriptors of its own: a segment's, the settings
// file, /proc entries. Were such a call to reach a replacement routine, the
// routine would judge the number as a socket's (one a child of fork marked
// as its parent's, say) and, while the per-process object is being made,
// wait for that very making. So the library links with every replaced name
// wrapped (see CMakeLists.txt): its own calls come here and go straight to
// the system.
#include <cstdarg>

#include "sockets/Passthrough.h"

using xqel::sockets::System;

#define XQEL_OWN_CALL extern "C" __attribute__((visibility("hidden")))

XQEL_OWN_CALL int __wrap_close(int fd) { return System().close(fd); }

XQEL_OWN_CALL ssize_t __wrap_read(int fd, void* buf, size_t n) { return System().read(fd, buf, n); }

XQEL_OWN_CALL int __wrap_fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return System().fcntl(fd, cmd, arg);
}
