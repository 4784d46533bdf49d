// Put in front of a program with LD_PRELOAD: the program stops itself
// (SIGSTOP) when it first asks for a process descriptor through syscall(),
// before the call, so a test can catch it at that point and end it there.
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>

namespace {

using SyscallFn = long (*)(long, ...);

// Looked up when the library loads, or at the first call when that comes
// before (from the program's earliest steps): a child made by fork may call
// syscall() too, where the lookup's locks could be held by a thread that is gone.
SyscallFn g_real = nullptr;
std::atomic<bool> g_stopped{false};

SyscallFn Real() {
  if (!g_real) g_real = reinterpret_cast<SyscallFn>(::dlsym(RTLD_NEXT, "syscall"));
  return g_real;
}

__attribute__((constructor)) void FindReal() { Real(); }

}  // namespace

// Like the C library's own syscall(), it passes on six arguments whatever the
// call gave, so it reads past the caller's arguments on the stack: the address
// sanitizer must not check those reads.
extern "C" __attribute__((visibility("default"), no_sanitize("address"))) long syscall(long number, ...) noexcept {
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& v : a) v = va_arg(args, long);
  va_end(args);
  if (number == SYS_pidfd_open && !g_stopped.exchange(true)) ::raise(SIGSTOP);
  return Real()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
