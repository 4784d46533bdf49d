/*
 * Fills one table of function pointers with the C library's socket, descriptor and wait calls,
 * each looked up by its name. System() builds the table through Load on its first call and hands
 * out the same constant object from then on.
 */
#include "sockets/Passthrough.h"

#include <dlfcn.h>

#include <atomic>

namespace xqel::sockets {

namespace {

// The cast accepts whatever symbol the name yields, so the entry and its string have to be kept in
// step by hand.
template <typename F>
void Resolve(F& entry, const char* name) {
  entry = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
  // Linked into a program rather than preloaded, the next definition may be
  // the program's own; the default search then finds the C library's.
  if (!entry) entry = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

SystemCalls Load() {
  // An entry ends up null when neither search knows its name, as can happen with close_range or
  // closefrom on an older C library; test such an entry before calling it.
  SystemCalls s{};
  Resolve(s.socket, "socket");
  Resolve(s.bind, "bind");
  Resolve(s.listen, "listen");
  Resolve(s.connect, "connect");
  Resolve(s.accept, "accept");
  Resolve(s.accept4, "accept4");
  Resolve(s.send, "send");
  Resolve(s.sendto, "sendto");
  Resolve(s.sendmsg, "sendmsg");
  Resolve(s.recv, "recv");
  Resolve(s.recvfrom, "recvfrom");
  Resolve(s.recvmsg, "recvmsg");
  Resolve(s.read, "read");
  Resolve(s.write, "write");
  Resolve(s.readv, "readv");
  Resolve(s.writev, "writev");
  Resolve(s.close, "close");
  Resolve(s.shutdown, "shutdown");
  Resolve(s.select, "select");
  Resolve(s.pselect, "pselect");
  Resolve(s.poll, "poll");
  Resolve(s.ppoll, "ppoll");
  Resolve(s.epoll_ctl, "epoll_ctl");
  Resolve(s.epoll_wait, "epoll_wait");
  Resolve(s.epoll_pwait, "epoll_pwait");
  Resolve(s.fcntl, "fcntl");
  Resolve(s.ioctl, "ioctl");
  Resolve(s.getsockname, "getsockname");
  Resolve(s.getpeername, "getpeername");
  Resolve(s.getsockopt, "getsockopt");
  Resolve(s.setsockopt, "setsockopt");
  Resolve(s.dup, "dup");
  Resolve(s.dup2, "dup2");
  Resolve(s.dup3, "dup3");
  Resolve(s.close_range, "close_range");
  Resolve(s.closefrom, "closefrom");
  Resolve(s.fclose, "fclose");
  Resolve(s.sendfile, "sendfile");
  Resolve(s.splice, "splice");
  Resolve(s.sendmmsg, "sendmmsg");
  Resolve(s.recvmmsg, "recvmmsg");
  return s;
}

}  // namespace

const SystemCalls& System() {
  // The language runs Load once for a local static, and threads that arrive meanwhile wait for it
  // to finish.
  static const SystemCalls calls = Load();
  return calls;
}

}  // namespace xqel::sockets
