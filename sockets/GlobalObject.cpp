#include "sockets/GlobalObject.h"

#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "sockets/Connecting.h"
#include "sockets/DataPath.h"
#include "sockets/Ends.h"
#include "sockets/Passthrough.h"
#include "sockets/ProcessTables.h"
#include "sockets/ProcessView.h"
#include "sockets/Readiness.h"
#include "sockets/Streams.h"
#include "sockets/Trace.h"
#include "sockets/Waits.h"

namespace xqel::sockets {

namespace {

// Built on first use, as the replacement routines may run before the static
// objects of this file are made, and never destroyed, as the readiness
// thread may still use them while the process ends.
Ws2Config& Settings() {
  static Ws2Config* config = new Ws2Config();
  return *config;
}
std::string& Program() {
  static std::string* program = new std::string();
  return *program;
}

// The per-process object: the parts, wired to each other through the layer,
// and the operations of the socket object itself (creation, names, options,
// blocking mode).
class Emulation final : public GlobalObject {
 public:
  Emulation()
      : table_(layer_),
        waits_(layer_),
        readiness_(layer_),
        connecting_(layer_),
        data_(layer_),
        streams_(layer_),
        ends_(layer_) {
    layer_ = {&table_, &waits_, &readiness_, &connecting_, &data_, &streams_, &ends_};
    table_.Open();
  }

  bool Managed() const override { return table_.managed || table_.refused; }

  bool IsEmulationActive() override {
    if (!Settings().Enabled || !table_.managed) return false;
    if (Settings().EnabledAlways) return true;
    TableGuard guard(table_);
    return table_.T().AtomFind(kManagedConnectionAtom) != 0;
  }

  EmulationResult CreateSocket(int family, int type, int protocol) override {
    const int base = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
    const bool tcp = base == SOCK_STREAM && (protocol == 0 || protocol == IPPROTO_TCP);
    const bool udp = base == SOCK_DGRAM && (protocol == 0 || protocol == IPPROTO_UDP);
    if (family != AF_INET || !(tcp || udp)) return NotHandled();
    if (table_.refused) return Fail(table_.refusedError);
    if (!IsEmulationActive()) return NotHandled();
    const int fd = ::eventfd(0, EFD_NONBLOCK | ((type & SOCK_CLOEXEC) ? EFD_CLOEXEC : 0));
    if (fd < 0) return {true, -1, 0};
    MarkSocketDescriptor(fd);
    if (fd >= kMaxDescriptors) {
      System().close(fd);
      return NotHandled();
    }
    if (TraceOn(8)) TraceWrite("GlobalObject.CreateSocket Socket: " + std::to_string(fd) + table_.DumpIf(8));
    // A socket is made without the table lock (whose holder may be a
    // program stopped in a debugger, or a crowd of others): its record
    // follows the next time this process has the lock, before anything else
    // it does with the tables. A number that still names a socket closed
    // behind the layer's back is put right with the lock now.
    std::optional<TableGuard> guard(std::in_place, table_, MonotonicMs() - 1, true);
    if (!guard->Held() && IsEmulatedDescriptor(fd)) guard.reset(), guard.emplace(table_);
    if (guard->Held()) {
      ends_.ForgetStale(fd);
      if (table_.T().Sockets_AddRecord(table_.pid, fd, !(type & SOCK_NONBLOCK), udp, table_.image) < 0) {
        System().close(fd);
        return Fail(WSAENOBUFS);
      }
    } else {
      table_.Defer([this, fd, udp](SharedTables& t) {
        auto info = table_.fds.find(fd);
        if (info == table_.fds.end() || table_.Own(fd) >= 0) return;
        // A full table leaves the socket without a record, as one whose
        // record was taken for a dead process's.
        t.Sockets_AddRecord(table_.pid, fd, info->second.Blocking, udp, table_.image);
      });
    }
    Descriptor d;
    d.Blocking = !(type & SOCK_NONBLOCK);
    d.Udp = udp;
    d.CloseOnExec = (type & SOCK_CLOEXEC) != 0;
    d.Family = family;
    d.Type = base;
    d.Protocol = protocol;
    table_.fds[fd] = std::move(d);
    MarkEmulated(fd, true);
    // The readiness thread starts now, the process registers with the lock;
    // a stream socket's first connection finds its segment made already.
    readiness_.StartThread();
    if (guard->Held()) readiness_.StartPump();
    else table_.Defer([this](SharedTables&) { readiness_.StartPump(); });
    if (TraceOn(8)) TraceWrite("GlobalObject.CreateSocket finished");
    return Ok(fd);
  }

  EmulationResult Bind(int fd, const sockaddr* addr, socklen_t len) override {
    return table_.IsManaged(fd) ? connecting_.Bind(fd, addr, len) : NotHandled();
  }
  EmulationResult Listen(int fd, int backlog) override {
    return table_.IsManaged(fd) ? connecting_.Listen(fd, backlog) : NotHandled();
  }
  EmulationResult Connect(int fd, const sockaddr* addr, socklen_t len) override {
    return table_.IsManaged(fd) ? connecting_.Connect(fd, addr, len) : NotHandled();
  }
  EmulationResult Accept(int fd, sockaddr* addr, socklen_t* len, int flags) override {
    return table_.IsManaged(fd) ? connecting_.Accept(fd, addr, len, flags) : NotHandled();
  }
  EmulationResult Send(int fd, const void* data, std::size_t length, int flags, const sockaddr* dest,
                       socklen_t destLen) override {
    return table_.IsManaged(fd) ? data_.Send(fd, data, length, flags, dest, destLen) : NotHandled();
  }
  EmulationResult Receive(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                          socklen_t* fromLen) override {
    return table_.IsManaged(fd) ? data_.Receive(fd, buffer, length, flags, from, fromLen) : NotHandled();
  }

  EmulationResult CloseSocket(int fd, bool fullClose, int how) override {
    if (fullClose) {
      if (!table_.managed || !IsEmulatedDescriptor(fd)) return NotHandled();
      return ends_.CloseSocket(fd, CanonicalNumber(fd), true, how);
    }
    const int number = fd;
    return table_.IsManaged(fd) ? ends_.CloseSocket(number, fd, false, how) : NotHandled();
  }
  EmulationResult Duplicate(int fd, int minimum, bool closeOnExec) override {
    return table_.IsManaged(fd) ? ends_.Duplicate(fd, minimum, closeOnExec) : NotHandled();
  }
  EmulationResult DuplicateOnto(int fd, int target, int flags, bool isDup3) override {
    if (!table_.managed || fd == target || target < 0) return NotHandled();
    if (!IsEmulatedDescriptor(fd) && !IsEmulatedDescriptor(target)) return NotHandled();
    return ends_.DuplicateOnto(fd, target, flags, isDup3);
  }
  void ReleaseDescriptors(unsigned first, unsigned last) override {
    if (table_.managed && AnyEmulatedDescriptor()) ends_.ReleaseDescriptors(first, last);
  }

  EmulationResult GetSockName(int fd, sockaddr* addr, socklen_t* len, bool peer) override {
    if (!table_.IsManaged(fd)) return NotHandled();
    const char* what = peer ? "GlobalObject.GetPeerName" : "GlobalObject.GetSockName";
    if (TraceOn(13)) TraceWrite(std::string(what) + " Socket: " + std::to_string(fd));
    TableGuard guard(table_);
    const int index = table_.Own(fd);
    const int port = index < 0 ? 0 : table_.T().Sockets_GetField(index, peer ? kSockPeerPort : kSockLocalPort);
    if (peer && port == 0) return Fail(WSAENOTCONN);
    ProcessTables::FillAddress(addr, len, port);
    if (TraceOn(13)) TraceWrite(std::string(what) + " finished");
    return Ok(0);
  }

  EmulationResult GetSockOpt(int fd, int level, int name, void* value, socklen_t* len) override {
    if (!table_.IsManaged(fd)) return NotHandled();
    if (!value || !len) return Ok(0);
    // Options are the process's own: no wait for a holder of the table lock.
    std::lock_guard local(table_.local);
    auto putInt = [&](int v) {
      socklen_t n = std::min<socklen_t>(*len, sizeof(int));
      std::memcpy(value, &v, n);
      *len = n;
    };
    auto info = table_.fds.find(fd);
    if (info == table_.fds.end()) return Fail(WSAEBADF);
    if (level == SOL_SOCKET && name == SO_TYPE) {
      putInt(info->second.Udp ? SOCK_DGRAM : SOCK_STREAM);
    } else if (level == SOL_SOCKET && name == SO_LINGER) {
      // Off unless the program set it, as on the system's sockets.
      const linger l = info->second.Linger;
      socklen_t n = std::min<socklen_t>(*len, sizeof l);
      std::memcpy(value, &l, n);
      *len = n;
    } else if (level == SOL_SOCKET && name == SO_ACCEPTCONN) {
      putInt(table_.Listens(fd) ? 1 : 0);
    } else if (level == SOL_SOCKET && name == SO_DOMAIN) {
      putInt(AF_INET);
    } else if (level == SOL_SOCKET && name == SO_PROTOCOL) {
      putInt(info->second.Udp ? IPPROTO_UDP : IPPROTO_TCP);
    } else if (level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_SNDBUF) && !info->second.Udp) {
      // The window of a connection's way, whatever was asked: a program that
      // sizes its reads by it reads what one side may hold unread.
      putInt(static_cast<int>(kWindowBytes));
    } else if (level == IPPROTO_TCP && name == TCP_INFO && !info->second.Udp) {
      // The state, as far as the emulation has one: established with a
      // connection, listening, else closed.
      tcp_info ti{};
      ti.tcpi_state = table_.StreamOf(fd) ? TCP_ESTABLISHED : table_.Listens(fd) ? TCP_LISTEN : TCP_CLOSE;
      socklen_t n = std::min<socklen_t>(*len, sizeof ti);
      std::memcpy(value, &ti, n);
      *len = n;
    } else if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
      const int ms = name == SO_RCVTIMEO ? info->second.RecvTimeoutMs : info->second.SendTimeoutMs;
      timeval tv{};
      if (ms > 0) tv = {ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
      socklen_t n = std::min<socklen_t>(*len, sizeof tv);
      std::memcpy(value, &tv, n);
      *len = n;
    } else {
      putInt(0);
    }
    return Ok(0);
  }

  EmulationResult SetSockOpt(int fd, int level, int name, const void* value, socklen_t len) override {
    if (!table_.IsManaged(fd)) return NotHandled();
    std::lock_guard local(table_.local);
    auto info = table_.fds.find(fd);
    if (info == table_.fds.end()) return Fail(WSAEBADF);
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
      if (!value || len < static_cast<socklen_t>(sizeof(timeval))) return Fail(EINVAL);
      timeval tv{};
      std::memcpy(&tv, value, sizeof tv);
      if (tv.tv_usec < 0 || tv.tv_usec >= 1000000) return Fail(EDOM);
      // A time before zero is no time-out at all, as the system takes it.
      const long long ms = tv.tv_sec < 0 ? 0 : static_cast<long long>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
      (name == SO_RCVTIMEO ? info->second.RecvTimeoutMs : info->second.SendTimeoutMs) =
          ms == 0 ? -1 : static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
      if (auto conn = table_.StreamOf(fd)) NoteModes(*conn, info->second);
    }
    if (level == SOL_SOCKET && name == SO_LINGER) {
      if (!value || len < static_cast<socklen_t>(sizeof(linger))) return Fail(EINVAL);
      std::memcpy(&info->second.Linger, value, sizeof(linger));
    }
    // A bound socket's port takes the option as the system's socket would,
    // until it listens.
    if (level == SOL_SOCKET && name == SO_REUSEADDR && info->second.PortHolder >= 0 && !info->second.Listening)
      System().setsockopt(info->second.PortHolder, level, name, value, len);
    // Kept for the real twin, which is configured as the caller asked: the
    // last value of each option, however often it is set.
    auto& options = info->second.Options;
    std::string bytes = value ? std::string(static_cast<const char*>(value), len) : std::string();
    auto same = std::find_if(options.begin(), options.end(),
                             [&](const SocketOption& o) { return o.Level == level && o.Name == name; });
    if (same != options.end()) same->Value = std::move(bytes);
    else options.push_back({level, name, std::move(bytes)});
    return Ok(0);
  }

  EmulationResult SetBlocking(int fd, bool blocking) override {
    if (!table_.IsManaged(fd)) return NotHandled();
    if (TraceOn(13)) TraceWrite("GlobalObject.Sockets_SetBlockingSocket Socket: " + std::to_string(fd) + table_.DumpIf(13));
    // The mode is the process's own; the record's copy of it follows once
    // the table lock is had, should a stopped program hold it now.
    TableGuard guard(table_, MonotonicMs() + kBriefLockMs, true);
    auto info = table_.fds.find(fd);
    if (info == table_.fds.end()) return Fail(WSAEBADF);
    info->second.Blocking = blocking;
    if (auto conn = table_.StreamOf(fd)) NoteModes(*conn, info->second);
    auto mark = [this, fd](SharedTables& t) {
      auto it = table_.fds.find(fd);
      const int index = table_.Own(fd);
      if (it != table_.fds.end() && index >= 0) t.Sockets_SetField(index, kFieldBlocking, it->second.Blocking ? 1 : 0);
    };
    if (guard.Held()) mark(table_.T());
    else table_.Defer(mark);
    if (!blocking) waits_.GuardedEvent_CloseSocket(fd);
    if (TraceOn(13)) TraceWrite("GlobalObject.Sockets_SetBlockingSocket finished");
    return Ok(0);
  }

  EmulationResult IsBlocking(int fd) override {
    if (!table_.IsManaged(fd)) return NotHandled();
    std::lock_guard local(table_.local);
    auto info = table_.fds.find(fd);
    return Ok(info == table_.fds.end() || info->second.Blocking ? 1 : 0);
  }

  EmulationResult ReadableBytes(int fd) override { return table_.IsManaged(fd) ? data_.ReadableBytes(fd) : NotHandled(); }
  EmulationResult UnsentBytes(int fd) override { return table_.IsManaged(fd) ? data_.UnsentBytes(fd) : NotHandled(); }

  void BeginPolling(const int* fds, int count, long long timeoutMs) override {
    readiness_.BeginPolling(fds, count, timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs);
  }
  void EndPolling() override { readiness_.EndPolling(); }
  int RoomDescriptor() override { return table_.managed ? readiness_.RoomDescriptor() : -1; }

  int EpollControl(int epfd, int op, int fd, epoll_event* event) override {
    const int number = fd;
    if (!table_.IsManaged(fd)) return System().epoll_ctl(epfd, op, number, event);
    return readiness_.EpollControl(epfd, op, fd, number, event);
  }

  bool Writable(int fd) override { return !table_.IsManaged(fd) || readiness_.Writable(fd); }
  int HangUps(int fd) override {
    if (!table_.IsManaged(fd)) return 0;
    const std::shared_ptr<Stream> conn = table_.StreamOf(fd);
    return conn ? streams_.HangUps(*conn) : 0;
  }
  void EpollReported(int epfd, epoll_event* events, int count) override {
    if (table_.managed) readiness_.EpollReported(epfd, events, count);
  }

  void InheritedNumberReleased() override {
    if (!table_.managed || !table_.earlierImages.load()) return;
    table_.inheritedReleased = true;
    // Done with the lock, now or the next time the process has it.
    TableGuard guard(table_, MonotonicMs() + kBriefLockMs);
  }

  std::string DumpTables() override { return table_.Dump(); }

  void Cleanup() { ends_.Cleanup(); }

 private:
  Layer layer_;
  ProcessTables table_;
  Waits waits_;
  Readiness readiness_;
  Connecting connecting_;
  DataPath data_;
  Streams streams_;
  Ends ends_;
};

std::atomic<Emulation*> g_object{nullptr};
std::atomic<bool> g_released{false};
std::mutex g_createMutex;

void AtForkChild() {
  // The child has none of the parent's threads or sockets records: it starts
  // without an object and makes its own on first use; the numbers of the
  // parent's sockets are marked as inherited.
  SetOwnerProcess();
  TraceAfterFork();
  ProcessViewAfterFork();
  ForgetNumbersAfterFork();
  g_object.store(nullptr);
  new (&g_createMutex) std::mutex();
}

}  // namespace

int WinsockToErrno(int code) {
  switch (code) {
    case WSAEWOULDBLOCK: return EAGAIN;
    case WSAENETDOWN: return ENETDOWN;
    case WSAECONNRESET: return ECONNRESET;
    case WSAENOTCONN: return ENOTCONN;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAENOBUFS: return ENOBUFS;
    case WSAEBADF: return EBADF;
    case WSAESHUTDOWN: return EPIPE;
    default: return code;
  }
}

const Ws2Config& Config() { return Settings(); }
std::string ProgramName() { return Program(); }

void ReadWS2_32Config(const std::string& moduleFolder, const std::string& moduleName) {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string program = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
  Program() = program.substr(program.rfind('/') + 1);
  const std::string path = FindSettingsFile(moduleFolder);
  if (!path.empty()) ApplyConfigText(ReadSettingsText(path), Settings());
  TraceInit(Settings(), Program(), moduleName.empty() ? Program() : moduleName);
  SetOwnerProcess();
  ::pthread_atfork(nullptr, nullptr, AtForkChild);
  MarkInheritedNumbers();
}

GlobalObject* GetGlobalObject() {
  if (Emulation* o = g_object.load()) return o;
  if (g_released) return nullptr;
  // A call that reaches a replacement routine while this thread makes the
  // object (none should: the library's own calls go to the system) finds no
  // object and goes to the system, rather than wait for its own making.
  static thread_local bool making = false;
  if (making) return nullptr;
  std::lock_guard guard(g_createMutex);
  if (Emulation* o = g_object.load()) return o;
  struct Making {
    bool& on;
    explicit Making(bool& b) : on(b) { on = true; }
    ~Making() { on = false; }
  } mark(making);
  // Never freed while the process runs: threads may be inside it up to the end.
  auto* o = new Emulation();
  g_object.store(o);
  return o;
}

void StartImage() {
  if (Settings().Enabled && ProcessRegistered(static_cast<int>(::getpid()))) GetGlobalObject();
}

void ReleaseGlobalObject() {
  // A child sharing the parent's memory that calls exit (a vfork child whose
  // exec failed) runs the exit handlers in the parent's memory: the sockets
  // are the parent's, and stay.
  if (InSharedChild()) return;
  if (TraceOn(6)) TraceWrite("GlobalObject.ReleaseGlobalObject");
  g_released = true;
  if (Emulation* o = g_object.load()) o->Cleanup();
  if (TraceOn(6)) TraceWrite("GlobalObject.ReleaseGlobalObject finished");
}

}  // namespace xqel::sockets
