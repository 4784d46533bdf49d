#include "sockets/GlobalObject.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sockets/Passthrough.h"
#include "sockets/SharedTables.h"
#include "sockets/Trace.h"

namespace xqel::sockets {

namespace {

constexpr int kMaxDescriptors = 65536;
std::atomic<std::uint8_t> g_emulated[kMaxDescriptors];
// How many descriptors are emulated: waits on epoll skip the refresh without any.
std::atomic<int> g_emulatedCount{0};

// Numbers of emulated sockets that this process has from another (a parent
// that forked it, or the program that started it): the records belong to
// that process, so they cannot be used here.
std::atomic<std::uint8_t> g_inherited[kMaxDescriptors];

void MarkEmulated(int fd, bool on) {
  if (on) g_inherited[fd].store(0, std::memory_order_relaxed);
  if (g_emulated[fd].exchange(on ? 1 : 0) != (on ? 1 : 0)) g_emulatedCount += on ? 1 : -1;
}

// A copy of a socket's number names the socket's own number here (plus one;
// 0 for a socket's own number), so every call on the copy reaches the record.
std::atomic<int> g_canonical[kMaxDescriptors];

int Canonical(int fd) {
  const int c = g_canonical[fd].load(std::memory_order_relaxed);
  return c == 0 ? fd : c - 1;
}

// Built on first use, as the replacement routines may run before the static
// objects of this file are made, and never destroyed, as the readiness thread
// may still use them while the process ends.
Ws2Config& Settings() {
  static Ws2Config* config = new Ws2Config();
  return *config;
}
std::string& Program() {
  static std::string* program = new std::string();
  return *program;
}

// The buffers that may wait unread for one reader (of one sender, on a
// stream): a tenth of the table, so that readers that fall behind cannot
// take the table from the other sockets of the user.
constexpr int kBufferShare = kSlots / 10;
// The unread buffers of all connections together; beyond it only a
// connection with fewer than kAlwaysRoom buffers in flight sends. What is
// left of the table serves those, whatever the readers that do not read hold.
constexpr int kUnreadBound = kSlots * 6 / 10;
constexpr int kAlwaysRoom = 4;

// A blocking connect gives up after this long instead of waiting for ever.
constexpr int kConnectTimeoutMs = 20000;
// Waits are cut into slices; between two slices the waiter looks at the
// tables again, so a lost signal or a peer that died costs at most a slice.
constexpr int kWaitSliceMs = 200;
constexpr int kPumpSliceMs = 250;
constexpr int kSweepEveryMs = 500;

constexpr const char* kAtomPrefix = "__WS2_32_Atom__";
constexpr const char* kWaitingPrefix = "__WS2_32_AtomWaiting__";
constexpr const char* kManagedConnectionAtom = "WS2_32_ManagedConnection";

long Tid() { return static_cast<long>(::syscall(SYS_gettid)); }

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

EmulationResult NotHandled() { return {}; }
EmulationResult Ok(long value) { return {true, value, 0}; }
EmulationResult Fail(int code) { return {true, -1, code}; }

void SetEvent(sem_t* sem) {
  if (!sem) return;
  int value = 0;
  if (::sem_getvalue(sem, &value) == 0 && value > 0) return;
  ::sem_post(sem);
}

bool WaitSemaphore(sem_t* sem, int ms) {
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (::sem_timedwait(sem, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The group tag of the process, once found. Process-wide rather than in the
// per-process object, so that a child made by fork keeps its parent's group.
std::string& GroupTagStore() {
  static std::string* tag = new std::string();
  return *tag;
}

// 127.0.0.1 and 0.0.0.0 are emulated, except port 443 and the name servers'
// port 53: name resolution in the process stays with the system.
bool IsLoopbackTarget(const sockaddr_in* a) {
  std::uint32_t addr = ntohl(a->sin_addr.s_addr);
  const int port = ntohs(a->sin_port);
  return (addr == INADDR_LOOPBACK || addr == INADDR_ANY) && port != 443 && port != 53;
}

// Whether a socket of the system listens on the loopback port (on 127.0.0.1
// or on every address): a program that does not run the emulation, such as
// the server itself, serves it.
bool SystemListensOn(int port) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port & 0xFFFF);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    FILE* f = std::fopen(table, "re");
    if (!f) continue;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
      char local[64] = {}, remote[64] = {};
      unsigned state = 0;
      if (std::sscanf(line, " %*d: %63s %63s %x", local, remote, &state) != 3 || state != 0x0A) continue;
      const std::string address(local);
      const std::size_t colon = address.rfind(':');
      if (colon == std::string::npos || address.compare(colon, std::string::npos, wanted) != 0) continue;
      const std::string host = address.substr(0, colon);
      found = host == "0100007F" || host == "00000000" || host == std::string(32, '0') ||
              host == "0000000000000000FFFF00000100007F";
    }
    std::fclose(f);
    if (found) return true;
  }
  return false;
}

std::string MakeUniqueName() {
  unsigned char bytes[17] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    auto t = static_cast<std::uint64_t>(NowMs()) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
    std::memcpy(bytes, &t, sizeof t);
  }
  std::string name(1, static_cast<char>('A' + bytes[16] % 26));
  static const char* hex = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    name += hex[bytes[i] >> 4];
    name += hex[bytes[i] & 15];
  }
  return name;
}

// Calls remove with the name (as shm_open takes it) of every object in
// /dev/shm whose name is ObjectName(prefix) followed by more.
void ForEachObject(const std::string& prefix, const std::function<void(const std::string&)>& remove) {
  const std::string stem = ObjectName(prefix).substr(1);
  DIR* dir = ::opendir("/dev/shm");
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0)
      names.push_back("/" + name);
  }
  ::closedir(dir);
  for (const auto& name : names) remove(name);
}

// Whether the text is the name of a send's buffer (MakeUniqueName).
bool IsBufferName(std::string_view name) {
  if (name.size() != 33 || name[0] < 'A' || name[0] > 'Z') return false;
  return name.find_first_not_of("0123456789ABCDEF", 1) == std::string_view::npos;
}

std::string Right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
std::string Right(long long v, std::size_t width) { return Right(std::to_string(v), width); }

struct SocketOption {
  int Level;
  int Name;
  std::string Value;
};

struct Descriptor {
  bool Blocking = true;
  bool Udp = false;
  bool Signalled = false;
  bool Writable = true;  // what the epoll registrations were last given
  bool CloseOnExec = false;
  // SO_RCVTIMEO and SO_SNDTIMEO in ms; -1: none.
  int RecvTimeoutMs = -1, SendTimeoutMs = -1;
  int Family = AF_INET, Type = SOCK_STREAM, Protocol = 0;
  std::vector<SocketOption> Options;
  // epoll set, number registered there (the socket's own or a copy), event
  struct EpollEntry {
    int Set;
    int Number;
    epoll_event Event;
  };
  std::vector<EpollEntry> Epolls;
};

struct GuardedWait {
  int Socket;
  std::string Name;
  long Thread;
};

class Emulation final : public GlobalObject {
 public:
  Emulation() : pid_(static_cast<int>(::getpid())) {
    if (TraceOn(6)) TraceWrite("GlobalObject.Create for " + Program());
    if (!Settings().Enabled) return;
    managed_ = ProgramInList(Settings().ManagedExes, Program());
    if (TraceOn(6))
      TraceWrite(managed_ ? "GlobalObject.Create ok: '" + Program() + "' is a managed Exe"
                          : "GlobalObject.Create failed: '" + Program() + "' is not a managed Exe");
    if (!managed_) return;
    lock_ = std::make_unique<TxQELInterProcessCriticalSection>("__WS2_32_CriticalSection__");
    if (lock_->Valid()) tables_ = SharedTables::Open();
    if (!tables_) {
      // The tables cannot be had (objects of their names that another user
      // placed are refused): the sockets meant for the emulation fail
      // rather than turning silently into the system's.
      managed_ = false;
      refused_ = true;
      TraceWrite("GlobalObject.Create failed: the shared tables of the socket emulation cannot be opened (" +
                 ObjectName("__WS2_32_Sockets__") + "); emulated sockets are refused");
    }
  }

  bool Managed() const override { return managed_ || refused_; }

  bool IsEmulationActive() override {
    if (!Settings().Enabled || !managed_) return false;
    if (Settings().EnabledAlways) return true;
    LockGuard guard(*lock_);
    return tables_->AtomFind(kManagedConnectionAtom) != 0;
  }

  // ---- creation, bind, listen

  EmulationResult CreateSocket(int family, int type, int protocol) override {
    const int base = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
    const bool tcp = base == SOCK_STREAM && (protocol == 0 || protocol == IPPROTO_TCP);
    const bool udp = base == SOCK_DGRAM && (protocol == 0 || protocol == IPPROTO_UDP);
    if (family != AF_INET || !(tcp || udp)) return NotHandled();
    if (refused_) return Fail(EACCES);
    if (!IsEmulationActive()) return NotHandled();
    const int fd = ::eventfd(0, EFD_NONBLOCK | ((type & SOCK_CLOEXEC) ? EFD_CLOEXEC : 0));
    if (fd < 0) return {true, -1, 0};
    if (fd >= kMaxDescriptors) {
      System().close(fd);
      return NotHandled();
    }
    if (TraceOn(8)) TraceWrite("GlobalObject.CreateSocket Socket: " + std::to_string(fd) + DumpIf(8));
    LockGuard guard(*lock_);
    ForgetStale(fd);
    if (tables_->Sockets_AddRecord(pid_, fd, !(type & SOCK_NONBLOCK), udp) < 0) {
      System().close(fd);
      return Fail(WSAENOBUFS);
    }
    Descriptor d;
    d.Blocking = !(type & SOCK_NONBLOCK);
    d.Udp = udp;
    d.CloseOnExec = (type & SOCK_CLOEXEC) != 0;
    d.Family = family;
    d.Type = base;
    d.Protocol = protocol;
    fds_[fd] = std::move(d);
    MarkEmulated(fd, true);
    StartPump();
    if (TraceOn(8)) TraceWrite("GlobalObject.CreateSocket finished");
    return Ok(fd);
  }

  EmulationResult Bind(int fd, const sockaddr* addr, socklen_t len) override {
    if (!IsManaged(fd)) return NotHandled();
    if (TraceOn(8)) TraceWrite("GlobalObject.Bind Socket: " + std::to_string(fd) + DumpIf(8));
    LockGuard guard(*lock_);
    int port = 0;
    if (addr && len >= static_cast<socklen_t>(sizeof(sockaddr_in)) && addr->sa_family == AF_INET)
      port = ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
    if (port != 0 && PortTaken(fd, port)) {
      if (TraceOn(8)) TraceWrite("GlobalObject.Bind finished: port " + std::to_string(port) + " is in use");
      return Fail(EADDRINUSE);
    }
    BindLocked(fd, port);
    if (TraceOn(8)) TraceWrite("GlobalObject.Bind finished");
    return Ok(0);
  }

  EmulationResult Listen(int fd) override {
    if (!IsManaged(fd)) return NotHandled();
    if (TraceOn(8)) TraceWrite("GlobalObject.Listen Socket: " + std::to_string(fd) + DumpIf(8));
    LockGuard guard(*lock_);
    int index = Own(fd);
    if (index >= 0) {
      // A socket that listens without a bind gets a port, as the system's does.
      if (tables_->Sockets_GetField(index, kSockLocalPort) == 0) BindLocked(fd, 0), index = Own(fd);
      tables_->Sockets_SetField(index, kFieldListening, 1);
    }
    registry_.emplace(Tid(), 0);
    if (TraceOn(8)) TraceWrite("GlobalObject.Listen finished");
    return Ok(0);
  }

  // ---- connect and accept

  EmulationResult Connect(int fd, const sockaddr* addr, socklen_t len) override {
    if (!IsManaged(fd)) return NotHandled();
    if (!addr || len < static_cast<socklen_t>(sizeof(sa_family_t))) return Fail(WSAECONNREFUSED);
    LockGuard guard(*lock_);
    const int index0 = Own(fd);
    if (index0 < 0) return Ok(0);
    if (addr->sa_family == AF_UNSPEC && tables_->Sockets_GetField(index0, kFieldUdp)) {
      tables_->Sockets_SetField(index0, kSockPeerPort, 0);
      return Ok(0);
    }
    if (addr->sa_family != AF_INET || len < static_cast<socklen_t>(sizeof(sockaddr_in))) return ConnectExternal(fd, addr, len);
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    if (!IsLoopbackTarget(in)) return ConnectExternal(fd, addr, len);
    const int port = ntohs(in->sin_port);
    if (TraceOn(8)) TraceWrite("GlobalObject.Connect Socket: " + std::to_string(fd) + DumpIf(8));

    if (tables_->Sockets_GetField(index0, kFieldUdp)) {
      if (TraceOn(11)) TraceWrite("GlobalObject.Connect UDP");
      if (tables_->Sockets_GetField(index0, kSockLocalPort) == 0) BindLocked(fd, 0);
      tables_->Sockets_SetField(Own(fd), kSockPeerPort, port);
      return Ok(0);
    }
    // A listener of a process that has ended listens no more.
    if (const int owner = OwnerOfListener(port); owner != 0 && !ProcessAlive(owner)) SweepDeadProcesses(true);
    if (OwnerOfListener(port) == 0) {
      // No emulated listener, but the system's: its program takes no part in
      // the emulation, and a request would wait for an accept that never comes.
      if (SystemListensOn(port)) {
        if (TraceOn(11)) TraceWrite("GlobalObject.Connect: port " + std::to_string(port) + " is served by the system");
        return ConnectExternal(fd, addr, len);
      }
      // Nobody listens: refused at once, as the system's loopback does, so
      // that no caller takes the socket for connected.
      if (TraceOn(11)) TraceWrite("GlobalObject.Connect: nobody listens on port " + std::to_string(port));
      return Fail(WSAECONNREFUSED);
    }
    int adopted = 0;
    if (!tables_->Sockets_GetField(index0, kFieldBound)) {
      if (tables_->Sockets_FindAcceptedPort(port, &adopted)) {
        if (TraceOn(11))
          TraceWrite("GlobalObject.Connect to unbound socket. Binding implicit to existing port: " +
                     std::to_string(adopted));
        BindLocked(fd, adopted);
      } else {
        if (TraceOn(11)) TraceWrite("GlobalObject.Connect to unbound socket. Binding implicit to new port.");
        BindLocked(fd, 0);
      }
    }
    int index = Own(fd);
    int local = tables_->Sockets_GetField(index, kSockLocalPort);
    tables_->Sockets_SetField(index, kSockPeerPort, port);
    tables_->Sockets_CountPendingConnect(port);
    const int listenerOwner = OwnerOfListener(port);
    const std::string n0 = EventName(0, port, 0, 0);

    EmulationResult result = Ok(0);
    if (fds_[fd].Blocking) {
      auto reg = registry_.find(Tid());
      if (reg != registry_.end() && ListensHere(port)) {
        // A thread that connects to its own listening port cannot wait for
        // its own accept: the port pair is settled here.
        if (local == 0) local = tables_->NewPortNumber(50000);
        reg->second = local;
        tables_->Sockets_SetField(index, kSockLocalPort, local);
        if (TraceOn(11)) TraceWrite("GlobalObject.Connect BLOCKING aPortLocal: " + std::to_string(local));
      } else if (adopted == 0) {
        EventData_Put(n0, pid_, Tid(), local);
        if (TraceOn(11))
          TraceWrite("GlobalObject.Connect BLOCKING FIRE " + n0 + ". PortLocal: " + std::to_string(local) +
                     " PortRemote: " + std::to_string(port));
        Fire(n0);
        Wake(listenerOwner);
        const std::string n1 = EventName(0, port, Tid(), 1);
        if (TraceOn(11)) TraceWrite("GlobalObject.Connect BLOCKING WAIT for: " + n1);
        const long tid = Tid();
        // A listener that ends (closed, or its process died) before it took
        // the request refuses it, as the system's does, without waiting for
        // the time-out.
        bool listenerGone = false;
        WaitEnd end = WaitUntil(fd, n1, ConnectTimeoutMs(fd), [&] {
          if (EventData_Find(n1, pid_, tid) >= 0) return true;
          const int owner = OwnerOfListener(port);
          listenerGone = owner == 0 || !ProcessAlive(owner);
          return listenerGone;
        });
        ReleaseEvent(n1);
        if (end != WaitEnd::Ready || listenerGone) {
          // Nobody took the request: it must not be accepted later.
          WithdrawConnectRequest(n0, port, local);
          if (TraceOn(11)) TraceWrite("GlobalObject.Connect BLOCKING WAIT for finished with WSAECONNREFUSED");
          result = Fail(end == WaitEnd::TimedOut ? WSAETIMEDOUT : WSAECONNREFUSED);
        } else {
          if (TraceOn(11)) TraceWrite("GlobalObject.Connect BLOCKING WAIT for finished");
          const int chosen = EventData_GetAndClear(n1, pid_, tid, nullptr, nullptr);
          index = Own(fd);
          if (index >= 0 && chosen != 0 && chosen != local) {
            if (TraceOn(11)) TraceWrite("GlobalObject.Connect BLOCKING cPortNew = cPortLocalNew = " + std::to_string(chosen));
            tables_->Sockets_SetField(index, kSockLocalPort, chosen);
          }
        }
      }
    } else {
      if (TraceOn(11)) TraceWrite("GlobalObject.Connect NONBLOCKING");
      if (adopted == 0) {
        GenerateEvent(port, FD_ACCEPT);
        EventData_Put(n0, pid_, Tid(), local);
        if (TraceOn(11)) TraceWrite("GlobalObject.Connect NONBLOCKING FIRE " + n0);
        Fire(n0);
        Wake(listenerOwner);
      }
      result = Fail(WSAEWOULDBLOCK);
    }
    if (TraceOn(8)) TraceWrite("GlobalObject.Connect finished" + DumpIf(8));
    return result;
  }

  EmulationResult Accept(int fd, sockaddr* addr, socklen_t* len, int flags) override {
    if (!IsManaged(fd)) return NotHandled();
    if (TraceOn(8)) TraceWrite("GlobalObject.Accept Socket: " + std::to_string(fd) + DumpIf(8));
    LockGuard guard(*lock_);
    struct AtomOnExit {
      SharedTables& t;
      ~AtomOnExit() { t.AtomDeleteAll(kManagedConnectionAtom); }
    } atomOnExit{*tables_};
    int index = Own(fd);
    if (index < 0) return Fail(WSAEBADF);
    const int listenPort = tables_->Sockets_GetField(index, kSockLocalPort);
    const bool blocking = fds_[fd].Blocking;
    const std::string n0 = EventName(0, listenPort, 0, 0);
    auto reg = registry_.find(Tid());
    int remote = 0, connectorPid = 0;
    long connectorThread = 0;
    if (blocking && reg != registry_.end() && reg->second != 0) {
      remote = reg->second;
      reg->second = 0;
    } else {
      if (blocking) {
        if (TraceOn(11)) TraceWrite("GlobalObject.Accept BLOCKING WAIT for: " + n0);
        WaitEnd end = WaitUntil(fd, n0, -1, [&] { return EventData_Find(n0, 0, 0) >= 0; });
        if (end != WaitEnd::Ready) {
          if (TraceOn(11)) TraceWrite("GlobalObject.Accept BLOCKING WAIT finished with WSAECONNRESET");
          return Fail(WSAECONNRESET);
        }
        if (TraceOn(11)) TraceWrite("GlobalObject.Accept BLOCKING WAIT for finished");
      } else if (EventData_Find(n0, 0, 0) < 0) {
        // Nothing waits to be accepted: a non-blocking accept says so.
        RefreshLocked(fd);
        return Fail(WSAEWOULDBLOCK);
      }
      remote = EventData_GetAndClear(n0, 0, 0, &connectorPid, &connectorThread);
      if (TraceOn(11)) TraceWrite("GlobalObject.Accept NewRemotePort:" + std::to_string(remote));
    }
    index = Own(fd);
    if (index >= 0 && tables_->Sockets_GetField(index, kSockPendingConnects) > 0)
      tables_->Sockets_SetField(index, kSockPendingConnects, tables_->Sockets_GetField(index, kSockPendingConnects) - 1);
    if (remote == 0) remote = tables_->NewPortNumber(listenPort + 50000);

    const int accepted = ::eventfd(0, EFD_NONBLOCK | ((flags & SOCK_CLOEXEC) ? EFD_CLOEXEC : 0));
    if (accepted < 0 || accepted >= kMaxDescriptors) {
      if (accepted >= 0) System().close(accepted);
      return {true, -1, 0};
    }
    ForgetStale(accepted);
    const bool acceptedBlocking = !(flags & SOCK_NONBLOCK);
    const int slot = tables_->Sockets_AddRecord(pid_, accepted, acceptedBlocking, false);
    if (slot < 0) {
      System().close(accepted);
      return Fail(WSAENOBUFS);
    }
    tables_->Sockets_SetField(slot, kSockLocalPort, listenPort);
    tables_->Sockets_SetField(slot, kSockPeerPort, remote);
    tables_->Sockets_SetField(slot, kFieldBound, 1);
    Descriptor d;
    d.Blocking = acceptedBlocking;
    d.CloseOnExec = (flags & SOCK_CLOEXEC) != 0;
    d.Family = AF_INET;
    d.Type = SOCK_STREAM;
    d.Protocol = fds_[fd].Protocol;
    fds_[accepted] = std::move(d);
    MarkEmulated(accepted, true);

    const int connector = tables_->Sockets_IndexOfPorts(listenPort, remote);
    // A connector that shut its sending side down, or closed, before its
    // connection was accepted: its data ends here as well.
    if (connector < 0 || tables_->Sockets_GetField(connector, kFieldSendShut))
      tables_->Sockets_SetField(slot, kFieldPeerEnded, 1);
    if (connector < 0) tables_->Sockets_SetField(slot, kFieldPeerGone, 1);
    if (connectorThread != 0 && (connector < 0 || tables_->Sockets_GetField(connector, kFieldBlocking))) {
      const std::string n1 = EventName(0, listenPort, connectorThread, 1);
      EventData_Put(n1, connectorPid, connectorThread, remote);
      if (TraceOn(11)) TraceWrite("GlobalObject.Accept BLOCKING FIRE: " + n1);
      Fire(n1);
    }
    GenerateEvent(remote, FD_CONNECT);
    if (connector >= 0) Wake(tables_->Sockets_GetField(connector, kSockOwnerPid));
    RefreshLocked(fd);
    RefreshLocked(accepted);
    FillAddress(addr, len, remote);
    if (TraceOn(8)) TraceWrite("GlobalObject.Accept finished" + DumpIf(8));
    return Ok(accepted);
  }

  // ---- data

  EmulationResult Send(int fd, const void* data, std::size_t length, int flags, const sockaddr* dest,
                       socklen_t destLen) override {
    if (!IsManaged(fd)) return NotHandled();
    if (TraceOn(1) && !TraceOn(2) && length > 0) TraceWrite("Send started. Length: " + std::to_string(length));
    if (TraceOn(8)) TraceWrite("GlobalObject.Send Socket: " + std::to_string(fd) + DumpIf(8));
    LockGuard guard(*lock_);
    int index = Own(fd);
    if (index < 0) return Ok(0);
    const bool udp = tables_->Sockets_GetField(index, kFieldUdp);
    int peer = tables_->Sockets_GetField(index, kSockPeerPort);
    if (udp && dest && destLen >= static_cast<socklen_t>(sizeof(sockaddr_in)) && dest->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(dest);
      if (!IsLoopbackTarget(in)) return SendExternal(fd, data, length, dest, destLen);
      peer = ntohs(in->sin_port);
    }
    if (peer == 0) return Fail(WSAENOTCONN);
    if (!udp && tables_->Sockets_GetField(index, kFieldSendShut)) return Fail(WSAESHUTDOWN);
    if (udp && tables_->Sockets_GetField(index, kSockLocalPort) == 0) BindLocked(fd, 0), index = Own(fd);
    const int local = tables_->Sockets_GetField(index, kSockLocalPort);
    if (!udp) {
      // A receiver whose process has ended is found out here rather than
      // by the next sweep, so that sends to it fail soon: looked at once
      // what was sent before lies unread (a live reader mostly keeps up).
      const int receiver = tables_->Sockets_IndexOfPorts(local, peer);
      if (receiver >= 0 && BuffersInFlight(local, peer, false) > 0 &&
          !ProcessAlive(tables_->Sockets_GetField(receiver, kSockOwnerPid))) {
        SweepDeadProcesses(true);
        index = Own(fd);
        if (index < 0) return Ok(0);
      }
      if (const int e = SendRefusal(index)) return Fail(e);
    }
    // An empty datagram is still a datagram; an empty stream send is nothing.
    if (length == 0 && !udp) return Ok(0);
    // A reader that falls behind holds up its own sender only: the buffers
    // in flight to it keep to their share of the table, and the unread data
    // of all connections together stays below the table, so that the other
    // sockets of the user always find room.
    if (!RoomFor(local, peer, udp)) {
      // A datagram there is no room for is dropped, as the system's UDP does.
      if (udp) return Ok(static_cast<long>(length));
      if (!fds_[fd].Blocking || (flags & MSG_DONTWAIT)) return Fail(WSAEWOULDBLOCK);
      const std::string n = EventName(local, peer, 0, 3);
      if (TraceOn(11)) TraceWrite("GlobalObject.Send BLOCKING WAIT for: " + n);
      WaitEnd end = WaitUntil(fd, n, fds_[fd].SendTimeoutMs, [&] {
        const int i = Own(fd);
        return i < 0 || SendRefusal(i) != 0 || RoomFor(local, peer, false);
      });
      if (end == WaitEnd::TimedOut) return Fail(WSAEWOULDBLOCK);
      if (end != WaitEnd::Ready) return Fail(WSAENETDOWN);
      index = Own(fd);
      if (index < 0) return Ok(0);
      if (const int e = SendRefusal(index)) return Fail(e);
    }
    if (!Buffer_Sender_Create(local, peer, length, data)) {
      // A full table first gives back what ended processes left.
      SweepDeadProcesses(true);
      if (!Buffer_Sender_Create(local, peer, length, data)) return Fail(WSAENOBUFS);
    }
    if (udp) {
      for (int i = 0; i < tables_->Sockets().Header.Count; ++i)
        if (tables_->Sockets_GetField(i, kSockLocalPort) == peer && tables_->Sockets_GetField(i, kFieldUdp))
          Wake(tables_->Sockets_GetField(i, kSockOwnerPid));
    } else {
      const int receiver = tables_->Sockets_IndexOfPorts(local, peer);
      if (receiver < 0 || tables_->Sockets_GetField(receiver, kFieldBlocking)) {
        const std::string n = EventName(local, peer, 0, 2);
        if (TraceOn(11)) TraceWrite("GlobalObject.Send BLOCKING FIRE: " + n);
        Fire(n);
      } else {
        GenerateEvent(peer, FD_READ);
      }
      if (receiver >= 0) Wake(tables_->Sockets_GetField(receiver, kSockOwnerPid));
    }
    Buffer_Free(local, true, false);
    if (TraceOn(8)) TraceWrite("GlobalObject.Send finished" + DumpIf(8));
    return Ok(static_cast<long>(length));
  }

  EmulationResult Receive(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                          socklen_t* fromLen) override {
    if (!IsManaged(fd)) return NotHandled();
    // MSG_WAITALL on a blocking stream: receives until the length is had,
    // the data ends, or a wait ends early; what was had is the result.
    if ((flags & MSG_WAITALL) && !(flags & MSG_PEEK) && !(flags & MSG_DONTWAIT) && length > 0) {
      bool stream = false, blocking = false;
      {
        LockGuard guard(*lock_);
        auto info = fds_.find(fd);
        stream = info != fds_.end() && !info->second.Udp;
        blocking = info != fds_.end() && info->second.Blocking;
      }
      if (stream && blocking) {
        std::size_t had = 0;
        while (had < length) {
          EmulationResult r = ReceiveOnce(fd, static_cast<char*>(buffer) + had, length - had, flags & ~MSG_WAITALL,
                                          had == 0 ? from : nullptr, had == 0 ? fromLen : nullptr);
          if (r.Value < 0) return had > 0 ? Ok(static_cast<long>(had)) : r;
          if (r.Value == 0) break;
          had += static_cast<std::size_t>(r.Value);
        }
        return Ok(static_cast<long>(had));
      }
    }
    return ReceiveOnce(fd, buffer, length, flags & ~MSG_WAITALL, from, fromLen);
  }

  EmulationResult ReceiveOnce(int fd, void* buffer, std::size_t length, int flags, sockaddr* from,
                              socklen_t* fromLen) {
    if (TraceOn(8)) TraceWrite("GlobalObject.Receive Socket: " + std::to_string(fd) + DumpIf(8));
    LockGuard guard(*lock_);
    int index = Own(fd);
    if (index < 0) return Ok(0);
    const bool udp = tables_->Sockets_GetField(index, kFieldUdp);
    const bool peek = (flags & MSG_PEEK) != 0;
    const bool blocking = fds_[fd].Blocking && !(flags & MSG_DONTWAIT);
    auto ports = [&](int& local, int& peer) {
      int i = Own(fd);
      local = i >= 0 ? tables_->Sockets_GetField(i, kSockLocalPort) : 0;
      peer = i >= 0 ? tables_->Sockets_GetField(i, kSockPeerPort) : 0;
    };
    auto hasData = [&] {
      int local, peer;
      ports(local, peer);
      return (udp && peer == 0) ? tables_->Buffers_HasDataFor(local) : tables_->Buffers_HasData(peer, local);
    };
    auto flag = [&](int field) {
      int i = Own(fd);
      return i >= 0 && tables_->Sockets_GetField(i, field) != 0;
    };
    // What a receive without data answers now: the end of the data (0)
    // once the peer ended its sending side or closed in order, or this
    // socket's receiving side is shut down; the reset once (then the end),
    // as the system's TCP reports a reset a single time; else nothing yet.
    auto ended = [&](EmulationResult& r) {
      if (Own(fd) < 0) {
        r = Ok(0);
        return true;
      }
      if (udp) return false;
      if (flag(kFieldPeerClosed)) {
        const int i = Own(fd);
        if (!peek) {
          tables_->Sockets_SetField(i, kFieldPeerClosed, 0);
          tables_->Sockets_SetField(i, kFieldPeerEnded, 1);
        }
        r = Fail(WSAECONNRESET);
        return true;
      }
      if (flag(kFieldPeerEnded) || flag(kFieldRecvShut)) {
        r = Ok(0);
        return true;
      }
      return false;
    };
    EmulationResult result;
    for (;;) {
      if (hasData()) {
        const int got = ReadBuffer(fd, udp, flags, buffer, length, from, fromLen);
        if (got >= 0) {
          // A non-blocking peek keeps to the rule of the emulated receive.
          result = (peek && !blocking) ? Fail(WSAEWOULDBLOCK) : Ok(got);
          break;
        }
        continue;
      }
      if (ended(result)) break;
      if (!blocking) {
        result = Fail(WSAEWOULDBLOCK);
        break;
      }
      int local, peer;
      ports(local, peer);
      const std::string n = EventName(peer, local, 0, 2);
      if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for: " + n);
      WaitEnd end = WaitUntil(fd, n, fds_[fd].RecvTimeoutMs, [&] {
        return hasData() || (!udp && Own(fd) >= 0 &&
                             (flag(kFieldPeerClosed) || flag(kFieldPeerEnded) || flag(kFieldRecvShut))) ||
               Own(fd) < 0;
      });
      if (end == WaitEnd::TimedOut) {
        result = Fail(WSAEWOULDBLOCK);
        break;
      }
      if (end != WaitEnd::Ready) {
        if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for finished with WSAENETDOWN");
        result = Fail(WSAENETDOWN);
        break;
      }
      if (TraceOn(11)) TraceWrite("GlobalObject.Receive BLOCKING WAIT for finished");
    }
    if (hasData() && Own(fd) >= 0) GenerateEvent(tables_->Sockets_GetField(Own(fd), kSockLocalPort), FD_READ);
    int local, peer;
    ports(local, peer);
    Buffer_Free(local, true, false);
    if (!udp && !peek && result.Value > 0) {
      // A sender that waits for room in its share goes on, and its process
      // looks at whether its socket can be written to again.
      const std::string n = EventName(peer, local, 0, 3);
      if (tables_->AtomFind(kWaitingPrefix + n)) Fire(n);
      // Only a connection that held that many can have held its sender up.
      const int sender = tables_->Sockets_IndexOfPorts(local, peer);
      if (sender >= 0 && BuffersInFlight(peer, local, false) + 1 >= kAlwaysRoom)
        Wake(tables_->Sockets_GetField(sender, kSockOwnerPid));
    }
    RefreshLocked(fd);
    if (TraceOn(1) && !TraceOn(2) && result.Value > 0)
      TraceWrite("Receive finished. Length: " + std::to_string(result.Value));
    if (TraceOn(8)) TraceWrite("GlobalObject.Receive finished" + DumpIf(8));
    return result;
  }

  // ---- close, names, options, modes

  EmulationResult CloseSocket(int fd, bool fullClose, int how) override {
    if (fullClose) {
      if (!managed_ || !IsEmulatedDescriptor(fd)) return NotHandled();
      if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(fd) + " FullClose: true" + DumpIf(8));
      LockGuard guard(*lock_);
      if (IsEmulatedDescriptor(fd)) ReleaseLocked(fd);
      System().close(fd);
      if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket finished");
      return Ok(0);
    }
    if (!IsManaged(fd)) return NotHandled();
    if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(fd) + " FullClose: false" + DumpIf(8));
    if (how != SHUT_RD && how != SHUT_WR && how != SHUT_RDWR) return Fail(EINVAL);
    LockGuard guard(*lock_);
    registry_.erase(Tid());
    const int index = Own(fd);
    const bool listening = index >= 0 && tables_->Sockets_GetField(index, kFieldListening);
    if (how == SHUT_WR || how == SHUT_RDWR) {
      if (index >= 0 && !tables_->Sockets_GetField(index, kFieldUdp)) {
        tables_->Sockets_SetField(index, kFieldSendShut, 1);
        SignalOtherEnd(index, kFieldPeerEnded);
      }
    }
    if (how != SHUT_WR) {
      if (index >= 0 && !listening) {
        // Receives end with the end of the data once what waits is read;
        // one that waits now wakes to find that.
        tables_->Sockets_SetField(index, kFieldRecvShut, 1);
        GuardedEvent_Poke(fd);
      } else {
        GuardedEvent_CloseSocket(fd);
      }
    }
    RefreshLocked(fd);
    ReleaseUnusedEvents();
    if (TraceOn(8)) TraceWrite("GlobalObject.CloseSocket finished");
    return Ok(0);
  }

  EmulationResult Duplicate(int fd, int minimum, bool closeOnExec) override {
    if (!IsManaged(fd)) return NotHandled();
    LockGuard guard(*lock_);
    if (!fds_.count(fd)) return NotHandled();
    const int copy = System().fcntl(fd, closeOnExec ? F_DUPFD_CLOEXEC : F_DUPFD, minimum);
    if (copy < 0) return Fail(errno);
    if (copy >= kMaxDescriptors) {
      System().close(copy);
      return Fail(EMFILE);
    }
    AddCopyLocked(fd, copy);
    return Ok(copy);
  }

  EmulationResult DuplicateOnto(int fd, int target, int flags, bool isDup3) override {
    if (!managed_ || fd == target || target < 0) return NotHandled();
    if (!IsEmulatedDescriptor(fd) && !IsEmulatedDescriptor(target)) return NotHandled();
    // A copy the emulation could not mark would be a bare eventfd.
    if (target >= kMaxDescriptors) return Fail(EBADF);
    LockGuard guard(*lock_);
    // A failing call changes nothing: the target keeps its socket.
    if (isDup3 && (flags & ~O_CLOEXEC) != 0) return Fail(EINVAL);
    if (System().fcntl(fd, F_GETFD) < 0) return Fail(errno);
    if (IsEmulatedDescriptor(target)) ReleaseLocked(target);
    const int r = isDup3 ? System().dup3(fd, target, flags) : System().dup2(fd, target);
    if (r < 0) return Fail(errno);
    if (IsEmulatedDescriptor(fd) && fds_.count(Canonical(fd))) AddCopyLocked(Canonical(fd), target);
    return Ok(r);
  }

  void ReleaseDescriptors(unsigned first, unsigned last) override {
    if (!managed_ || g_emulatedCount.load() == 0) return;
    LockGuard guard(*lock_);
    std::set<int> numbers;
    auto take = [&](int n) {
      if (n >= 0 && static_cast<unsigned>(n) >= first && static_cast<unsigned>(n) <= last) numbers.insert(n);
    };
    for (const auto& [fd, d] : fds_) take(fd);
    for (const auto& [fd, copies] : copies_)
      for (int c : copies) take(c);
    for (int n : numbers)
      if (IsEmulatedDescriptor(n)) ReleaseLocked(n);
  }

  EmulationResult GetSockName(int fd, sockaddr* addr, socklen_t* len, bool peer) override {
    if (!IsManaged(fd)) return NotHandled();
    const char* what = peer ? "GlobalObject.GetPeerName" : "GlobalObject.GetSockName";
    if (TraceOn(13)) TraceWrite(std::string(what) + " Socket: " + std::to_string(fd));
    LockGuard guard(*lock_);
    const int index = Own(fd);
    const int port = index < 0 ? 0 : tables_->Sockets_GetField(index, peer ? kSockPeerPort : kSockLocalPort);
    if (peer && port == 0) return Fail(WSAENOTCONN);
    FillAddress(addr, len, port);
    if (TraceOn(13)) TraceWrite(std::string(what) + " finished");
    return Ok(0);
  }

  EmulationResult GetSockOpt(int fd, int level, int name, void* value, socklen_t* len) override {
    if (!IsManaged(fd)) return NotHandled();
    if (!value || !len) return Ok(0);
    LockGuard guard(*lock_);
    auto putInt = [&](int v) {
      socklen_t n = std::min<socklen_t>(*len, sizeof(int));
      std::memcpy(value, &v, n);
      *len = n;
    };
    const int index = Own(fd);
    auto info = fds_.find(fd);
    if (info == fds_.end()) return Fail(WSAEBADF);
    if (level == SOL_SOCKET && name == SO_TYPE) {
      putInt(info->second.Udp ? SOCK_DGRAM : SOCK_STREAM);
    } else if (level == SOL_SOCKET && name == SO_LINGER) {
      linger l{1, 0};
      socklen_t n = std::min<socklen_t>(*len, sizeof l);
      std::memcpy(value, &l, n);
      *len = n;
    } else if (level == SOL_SOCKET && name == SO_ACCEPTCONN) {
      putInt(index >= 0 ? tables_->Sockets_GetField(index, kFieldListening) : 0);
    } else if (level == SOL_SOCKET && name == SO_DOMAIN) {
      putInt(AF_INET);
    } else if (level == SOL_SOCKET && name == SO_PROTOCOL) {
      putInt(info->second.Udp ? IPPROTO_UDP : IPPROTO_TCP);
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
    if (!IsManaged(fd)) return NotHandled();
    LockGuard guard(*lock_);
    auto info = fds_.find(fd);
    if (info == fds_.end()) return Fail(WSAEBADF);
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
      if (!value || len < static_cast<socklen_t>(sizeof(timeval))) return Fail(EINVAL);
      timeval tv{};
      std::memcpy(&tv, value, sizeof tv);
      if (tv.tv_usec < 0 || tv.tv_usec >= 1000000 || tv.tv_sec < 0) return Fail(EDOM);
      const long long ms = static_cast<long long>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
      (name == SO_RCVTIMEO ? info->second.RecvTimeoutMs : info->second.SendTimeoutMs) =
          ms == 0 ? -1 : static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
    }
    // Kept for the real twin, which is configured as the caller asked.
    info->second.Options.push_back(
        {level, name, value ? std::string(static_cast<const char*>(value), len) : std::string()});
    return Ok(0);
  }

  EmulationResult SetBlocking(int fd, bool blocking) override {
    if (!IsManaged(fd)) return NotHandled();
    if (TraceOn(13)) TraceWrite("GlobalObject.Sockets_SetBlockingSocket Socket: " + std::to_string(fd) + DumpIf(13));
    LockGuard guard(*lock_);
    auto info = fds_.find(fd);
    if (info == fds_.end()) return Fail(WSAEBADF);
    info->second.Blocking = blocking;
    const int index = Own(fd);
    if (index >= 0) tables_->Sockets_SetField(index, kFieldBlocking, blocking ? 1 : 0);
    if (!blocking) GuardedEvent_CloseSocket(fd);
    if (TraceOn(13)) TraceWrite("GlobalObject.Sockets_SetBlockingSocket finished");
    return Ok(0);
  }

  EmulationResult IsBlocking(int fd) override {
    if (!IsManaged(fd)) return NotHandled();
    LockGuard guard(*lock_);
    auto info = fds_.find(fd);
    return Ok(info == fds_.end() || info->second.Blocking ? 1 : 0);
  }

  EmulationResult ReadableBytes(int fd) override {
    if (!IsManaged(fd)) return NotHandled();
    LockGuard guard(*lock_);
    const int index = Own(fd);
    if (index < 0) return Ok(0);
    const int local = tables_->Sockets_GetField(index, kSockLocalPort);
    const int peer = tables_->Sockets_GetField(index, kSockPeerPort);
    const bool any = fds_[fd].Udp && peer == 0;
    long bytes = 0;
    const auto& t = tables_->Buffers();
    for (int i = 0; i < t.Header.Count; ++i) {
      const auto& f = t.Slot[i].Field;
      if (f[kBufId] != 0 && f[kBufDestinationPort] == local && (any || f[kBufSenderPort] == peer))
        bytes += std::max<std::int32_t>(f[kBufBytesLeft], 0);
    }
    if (TraceOn(13))
      TraceWrite("GlobalObject.Sockets_GetReadableBytes finished: Result: " + std::to_string(bytes));
    return Ok(bytes);
  }

  // ---- readiness

  void RefreshReadiness(const int* fds, int count) override {
    if (!managed_) return;
    bool any = false;
    for (int i = 0; i < count && !any; ++i) any = IsEmulatedDescriptor(fds[i]);
    if (!any) return;
    LockGuard guard(*lock_);
    for (int i = 0; i < count; ++i)
      if (IsEmulatedDescriptor(fds[i])) RefreshLocked(fds[i]);
  }

  void RefreshAll() override {
    if (!managed_ || g_emulatedCount.load() == 0) return;
    LockGuard guard(*lock_);
    RefreshAllLocked();
  }

  int EpollControl(int epfd, int op, int fd, epoll_event* event) override {
    const int number = fd;
    if (!IsManaged(fd)) return System().epoll_ctl(epfd, op, number, event);
    LockGuard guard(*lock_);
    auto info = fds_.find(fd);
    if (info == fds_.end()) return System().epoll_ctl(epfd, op, number, event);
    RefreshLocked(fd);
    int r;
    if ((op == EPOLL_CTL_ADD || op == EPOLL_CTL_MOD) && event) {
      epoll_event given = Registered(*event, info->second.Writable);
      r = System().epoll_ctl(epfd, op, number, &given);
    } else {
      r = System().epoll_ctl(epfd, op, number, event);
    }
    if (r != 0) return r;
    auto& list = info->second.Epolls;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& e) { return e.Set == epfd && e.Number == number; }),
               list.end());
    if ((op == EPOLL_CTL_ADD || op == EPOLL_CTL_MOD) && event) list.push_back({epfd, number, *event});
    return r;
  }

  bool Writable(int fd) override {
    if (!IsManaged(fd)) return true;
    LockGuard guard(*lock_);
    const int index = Own(fd);
    RefreshLocked(fd);
    return index < 0 || WritableIndex(index);
  }

  std::string DumpTables() override {
    if (!managed_) return {};
    LockGuard guard(*lock_);
    return Dump();
  }

  // Closes what the process still holds when it ends, so that its peers see
  // the close rather than waiting for the sweep.
  void Cleanup() {
    if (!managed_) return;
    stopping_ = true;
    LockGuard guard(*lock_);
    if (TraceOn(8)) TraceWrite("GlobalObject.Cleanup" + Dump());
    for (int index = tables_->Sockets_IndexOfSocket(pid_, 0); index >= 0;
         index = tables_->Sockets_IndexOfSocket(pid_, 0)) {
      const int fd = tables_->Sockets_GetField(index, kSockSocket);
      if (fd >= 0 && fd < kMaxDescriptors) MarkEmulated(fd, false);
      NotifyOtherEnd(index);
      tables_->Sockets_RemoveRecord(index);
    }
    for (const auto& [fd, copies] : copies_)
      for (int c : copies) MarkEmulated(c, false);
    // Data the peer has not read yet stays for it (the sweep drops this
    // process's reference to it later), as the system's TCP delivers what
    // was sent before an exit.
    Buffer_Free(0, false, false);
    // The semaphores stay mapped: other threads (the readiness thread, a
    // blocked receive) may still wait on them while the process ends.
    if (pumpStarted_) SharedSemaphore::Remove(WakeName(pid_));
    // The names this process alone used go with it; the last process of
    // the group takes the group's with it.
    SweepDeadProcesses(true);
    ReleaseUnusedEvents();
    if (tables_->Sockets().Header.Count == 0) RemoveGroupObjects();
    if (TraceOn(8)) TraceWrite("GlobalObject.Cleanup finished");
  }

 private:
  enum class WaitEnd { Ready, Unguarded, TimedOut };

  std::string DumpIf(int level) { return TraceOn(level) ? "\n" + DumpTables() : std::string(); }

  // Named events carry the group tag, so that the counts and signals left
  // under the names of a group whose processes died never reach a new one.
  // Called under the table lock.
  std::string EventName(int port1, int port2, long thread, int kind) {
    if (TraceOn(13))
      TraceWrite("GlobalObject.BlockingSocket__GetEventName Port1: " + std::to_string(port1) +
                 " Port2: " + std::to_string(port2) + " aThreadID: " + std::to_string(thread));
    std::string& tag = GroupTagStore();
    if (tag.empty()) tag = tables_->Sockets_GroupTag(pid_);
    return sockets::EventName(tag, port1, port2, thread, kind);
  }

  // Whether fd names an emulated socket; a copy's number becomes the
  // socket's own, under which its record and descriptor data are kept.
  bool IsManaged(int& fd) {
    const bool managed = managed_ && IsEmulatedDescriptor(fd);
    if (TraceOn(13))
      TraceWrite("GlobalObject.IsManagedSocket Socket: " + std::to_string(fd) + " " + (managed ? "true" : "false"));
    if (managed) fd = Canonical(fd);
    return managed;
  }

  // A new descriptor whose number still carries a mark (closed behind the
  // layer's back, by a direct system call) starts clean.
  void ForgetStale(int fd) {
    if (IsEmulatedDescriptor(fd)) ReleaseLocked(fd);
  }

  void AddCopyLocked(int fd, int copy) {
    copies_[fd].insert(copy);
    g_canonical[copy].store(fd + 1);
    MarkEmulated(copy, true);
  }

  void DropEpollsOf(Descriptor& d, int number) {
    d.Epolls.erase(std::remove_if(d.Epolls.begin(), d.Epolls.end(), [&](const auto& e) { return e.Number == number; }),
                   d.Epolls.end());
  }

  // The number stops naming its socket (the caller closes or reuses it). A
  // copy just goes; the socket's own number hands the record over to one of
  // its copies; the last number closes the emulated socket.
  void ReleaseLocked(int number) {
    const int fd = Canonical(number);
    auto copies = copies_.find(fd);
    auto info = fds_.find(fd);
    if (number != fd) {
      if (copies != copies_.end()) {
        copies->second.erase(number);
        if (copies->second.empty()) copies_.erase(copies);
      }
      if (info != fds_.end()) DropEpollsOf(info->second, number);
      g_canonical[number].store(0);
      MarkEmulated(number, false);
      return;
    }
    if (copies != copies_.end()) {
      std::set<int> rest = std::move(copies->second);
      copies_.erase(copies);
      const int heir = *rest.begin();
      rest.erase(rest.begin());
      g_canonical[heir].store(0);
      for (int c : rest) g_canonical[c].store(heir + 1);
      if (!rest.empty()) copies_[heir] = std::move(rest);
      for (int index = Own(fd); index >= 0; index = Own(fd)) tables_->Sockets_SetField(index, kSockSocket, heir);
      if (info != fds_.end()) {
        auto node = fds_.extract(info);
        node.key() = heir;
        DropEpollsOf(node.mapped(), fd);
        fds_.insert(std::move(node));
      }
      // Waits on the closed number end, as a close of it does.
      GuardedEvent_CloseSocket(fd);
      MarkEmulated(fd, false);
      if (TraceOn(13))
        TraceWrite("GlobalObject.CloseSocket Socket: " + std::to_string(fd) + " handed over to " + std::to_string(heir));
      return;
    }
    MarkEmulated(fd, false);
    for (int index = Own(fd); index >= 0; index = Own(fd)) {
      const int local = tables_->Sockets_GetField(index, kSockLocalPort);
      NotifyOtherEnd(index);
      tables_->Sockets_RemoveRecord(index);
      Buffer_Free(local, true, false);
    }
    registry_.erase(Tid());
    GuardedEvent_CloseSocket(fd);
    ReleaseUnusedEvents();
    fds_.erase(fd);
  }

  int Own(int fd) const { return tables_->Sockets_IndexOfSocket(pid_, fd); }

  // The send time-out bounds a blocking connect, as with the system's sockets.
  int ConnectTimeoutMs(int fd) {
    for (const auto& o : fds_[fd].Options) {
      if (o.Level != SOL_SOCKET || o.Name != SO_SNDTIMEO || o.Value.size() < sizeof(timeval)) continue;
      timeval tv{};
      std::memcpy(&tv, o.Value.data(), sizeof tv);
      const long long ms = static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
      if (ms > 0) return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
    }
    return kConnectTimeoutMs;
  }

  void BindLocked(int fd, int port) {
    if (port == 0) port = tables_->NewPortNumber(0);
    const int index = Own(fd);
    if (index < 0) return;
    tables_->Sockets_SetField(index, kSockLocalPort, port);
    tables_->Sockets_SetField(index, kFieldBound, 1);
  }

  // A port that another emulated socket of its kind has bound (without a
  // peer, or listening), or on which a socket of the system listens, is
  // taken, as the system's bind says.
  bool PortTaken(int fd, int port) {
    const bool udp = Own(fd) >= 0 && tables_->Sockets_GetField(Own(fd), kFieldUdp);
    auto holder = [&]() -> int {
      const int own = Own(fd);
      const auto& t = tables_->Sockets();
      for (int i = 0; i < t.Header.Count; ++i) {
        const auto& f = t.Slot[i].Field;
        if (i == own || f[kSockId] == 0 || f[kSockLocalPort] != port || ((f[kSockFlags] & kFlagUdp) != 0) != udp)
          continue;
        if ((f[kSockFlags] & kFlagListening) || ((f[kSockFlags] & kFlagBound) && f[kSockPeerPort] == 0)) return i;
      }
      return -1;
    };
    int i = holder();
    if (i >= 0 && !ProcessAlive(tables_->Sockets_GetField(i, kSockOwnerPid))) {
      SweepDeadProcesses(true);
      i = holder();
    }
    return i >= 0 || (!udp && SystemListensOn(port));
  }

  bool ListensHere(int port) const {
    const auto& t = tables_->Sockets();
    for (int i = 0; i < t.Header.Count; ++i) {
      const auto& f = t.Slot[i].Field;
      if (f[kSockOwnerPid] == pid_ && f[kSockLocalPort] == port && (f[kSockFlags] & kFlagListening)) return true;
    }
    return false;
  }

  int OwnerOfListener(int port) const {
    const auto& t = tables_->Sockets();
    for (int i = 0; i < t.Header.Count; ++i) {
      const auto& f = t.Slot[i].Field;
      if (f[kSockLocalPort] == port && (f[kSockFlags] & kFlagListening)) return f[kSockOwnerPid];
    }
    return 0;
  }

  void FillAddress(sockaddr* addr, socklen_t* len, int port) const {
    if (!addr || !len) return;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(static_cast<std::uint16_t>(port));
    std::memcpy(addr, &in, std::min<std::size_t>(*len, sizeof in));
    *len = sizeof in;
  }

  // ---- twins

  EmulationResult ConnectExternal(int fd, const sockaddr* addr, socklen_t len) {
    int real = MakeRealTwin(fd);
    if (real < 0) {
      if (TraceOn(8)) TraceWrite("GlobalObject.Connect: ERRROR: external address or invalid port");
      return {true, -1, 0};
    }
    if (TraceOn(11)) TraceWrite("GlobalObject.Connect. Real connect for socket: " + std::to_string(fd));
    int r = System().connect(fd, addr, len);
    const int err = errno;
    if (TraceOn(11))
      TraceWrite("GlobalObject.Connect. Real connect for socket: " + std::to_string(fd) +
                 " finished. Result: " + std::to_string(r));
    errno = err;
    return {true, r, 0};
  }

  EmulationResult SendExternal(int fd, const void* data, std::size_t length, const sockaddr* dest, socklen_t len) {
    if (MakeRealTwin(fd) < 0) return {true, -1, 0};
    ssize_t r = System().sendto(fd, data, length, 0, dest, len);
    return {true, static_cast<long>(r), 0};
  }

  // Turns the descriptor into a real socket made as the emulated one was
  // (family, type, protocol, blocking mode, options), keeping its number and
  // its epoll registrations; the emulated record goes. -1 with errno set
  // when the system cannot make the socket.
  int MakeRealTwin(int fd) {
    if (TraceOn(12)) TraceWrite("GlobalObject.ConnectExternal_CreateRealSocket for socket: " + std::to_string(fd));
    Descriptor d = fds_[fd];
    const int real = System().socket(d.Family, d.Type | (d.Blocking ? 0 : SOCK_NONBLOCK) | SOCK_CLOEXEC, d.Protocol);
    if (real < 0) return -1;
    for (const auto& o : d.Options)
      System().setsockopt(real, o.Level, o.Name, o.Value.data(), static_cast<socklen_t>(o.Value.size()));
    if (System().dup3(real, fd, d.CloseOnExec ? O_CLOEXEC : 0) < 0) {
      const int err = errno;
      System().close(real);
      errno = err;
      return -1;
    }
    // The copies of the number become copies of the real socket too.
    if (auto copies = copies_.find(fd); copies != copies_.end()) {
      for (int c : copies->second) {
        const int flags = System().fcntl(c, F_GETFD);
        System().dup3(real, c, flags >= 0 && (flags & FD_CLOEXEC) ? O_CLOEXEC : 0);
        g_canonical[c].store(0);
        MarkEmulated(c, false);
      }
      copies_.erase(copies);
    }
    System().close(real);
    for (auto& e : d.Epolls) {
      epoll_event event = e.Event;
      System().epoll_ctl(e.Set, EPOLL_CTL_ADD, e.Number, &event);
    }
    MarkEmulated(fd, false);
    for (int index = Own(fd); index >= 0; index = Own(fd)) tables_->Sockets_RemoveRecord(index);
    GuardedEvent_CloseSocket(fd);
    fds_.erase(fd);
    if (TraceOn(12))
      TraceWrite("GlobalObject.ConnectExternal_CreateRealSocket for socket: " + std::to_string(fd) +
                 " finished. Result: " + std::to_string(fd));
    return fd;
  }

  // ---- events, atoms, waits

  sem_t* GetNamedEvent(const std::string& name) {
    auto it = events_.find(name);
    if (it != events_.end()) return it->second;
    sem_t* sem = OpenSemaphore(name, true);
    if (!sem) return nullptr;
    events_.emplace(name, sem);
    return sem;
  }

  void ReleaseEvent(const std::string& name) {
    tables_->AtomDeleteAll(kAtomPrefix + name);
    auto it = events_.find(name);
    if (it == events_.end()) return;
    released_.push_back(it->second);
    events_.erase(it);
    CloseReleasedEvents();
  }

  // A released event is closed once no thread of this process is inside a
  // wait, which may still hold it.
  void CloseReleasedEvents() {
    if (waiting_ != 0) return;
    for (sem_t* sem : released_) semaphores_.erase(sem);
    released_.clear();
  }

  // Events of port pairs that no socket uses any more are closed; their
  // names are removed too, as no one can wait on them again.
  void ReleaseUnusedEvents() {
    std::vector<std::string> unused;
    for (const auto& [name, sem] : events_) {
      EventNameParts parts;
      if (!ParseEventName(name, parts)) continue;
      const int p1 = parts.Port1, p2 = parts.Port2;
      if (p1 == 0 && p2 == 0) continue;
      const bool gone = (p1 != 0 && p2 != 0) ? (!tables_->PortInUse(p1) || !tables_->PortInUse(p2))
                                             : !tables_->PortInUse(p1 != 0 ? p1 : p2);
      if (gone) unused.push_back(name);
    }
    for (const auto& name : unused) {
      ReleaseEvent(name);
      SharedSemaphore::Remove(name);
    }
  }

  void Fire(const std::string& name) {
    if (TraceOn(13)) TraceWrite("GlobalObject.BlockingSocket_Fire " + name);
    tables_->AtomAdd(kAtomPrefix + name);
    SetEvent(GetNamedEvent(name));
  }

  // Waits with the table lock given up until ready() holds (checked under
  // the lock), the socket's wait is cancelled by a close or a switch to
  // non-blocking, or the time (ms, negative: none) has passed.
  WaitEnd WaitUntil(int fd, const std::string& name, int timeoutMs, const std::function<bool()>& ready) {
    sem_t* sem = GetNamedEvent(name);
    const long tid = Tid();
    GuardedEvent_Add(fd, name, tid);
    struct Waiting {
      int& count;
      explicit Waiting(int& c) : count(c) { ++count; }
      ~Waiting() { --count; }
    } waiting(waiting_);
    const std::int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
      if (!GuardedEvent_Has(fd, tid)) return WaitEnd::Unguarded;
      if (ready()) {
        GuardedEvent_Remove(fd, tid);
        return WaitEnd::Ready;
      }
      const std::int64_t now = NowMs();
      if (deadline >= 0 && now >= deadline) {
        GuardedEvent_Remove(fd, tid);
        return WaitEnd::TimedOut;
      }
      const int slice = deadline < 0 ? kWaitSliceMs : static_cast<int>(std::min<std::int64_t>(kWaitSliceMs, deadline - now));
      tables_->AtomAdd(kWaitingPrefix + name);
      const int depth = lock_->Depth();
      for (int i = 0; i < depth; ++i) lock_->Leave();
      const bool signalled = sem ? WaitSemaphore(sem, slice) : (::usleep(slice * 1000), false);
      for (int i = 0; i < depth; ++i) lock_->Enter();
      tables_->AtomDeleteOne(kWaitingPrefix + name);
      if (signalled) {
        tables_->AtomDeleteOne(kAtomPrefix + name);
        if (tables_->AtomFind(kAtomPrefix + name)) SetEvent(sem);
      } else {
        SweepDeadProcesses(false);
      }
    }
  }

  void GuardedEvent_Add(int fd, const std::string& name, long tid) {
    std::lock_guard g(guardMutex_);
    guarded_.push_back({fd, name, tid});
    if (TraceOn(14))
      TraceWrite("GlobalObject.GuardedEvent_Add Socket=" + std::to_string(fd) + " EventName=" + name +
                 ". GuardedEventsCount=" + std::to_string(guarded_.size()));
  }

  bool GuardedEvent_Has(int fd, long tid) {
    std::lock_guard g(guardMutex_);
    return std::any_of(guarded_.begin(), guarded_.end(),
                       [&](const GuardedWait& w) { return w.Socket == fd && w.Thread == tid; });
  }

  void GuardedEvent_Remove(int fd, long tid) {
    std::lock_guard g(guardMutex_);
    auto it = std::find_if(guarded_.begin(), guarded_.end(),
                           [&](const GuardedWait& w) { return w.Socket == fd && w.Thread == tid; });
    if (it != guarded_.end()) guarded_.erase(it);
  }

  // Every thread of this process that waits on behalf of the socket wakes
  // and looks again, still guarded.
  void GuardedEvent_Poke(int fd) {
    std::vector<std::string> names;
    {
      std::lock_guard g(guardMutex_);
      for (const auto& w : guarded_)
        if (w.Socket == fd) names.push_back(w.Name);
    }
    for (const auto& n : names) {
      tables_->AtomAdd(kAtomPrefix + n);
      if (sem_t* sem = GetNamedEvent(n)) ::sem_post(sem);
    }
  }

  // Every thread of this process that waits on behalf of the socket wakes
  // and finds itself no longer guarded.
  void GuardedEvent_CloseSocket(int fd) {
    std::vector<std::string> names;
    {
      std::lock_guard g(guardMutex_);
      for (auto it = guarded_.begin(); it != guarded_.end();) {
        if (it->Socket == fd) {
          names.push_back(it->Name);
          it = guarded_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // One signal per waiter, so that every one of them wakes.
    for (const auto& n : names) {
      tables_->AtomAdd(kAtomPrefix + n);
      if (sem_t* sem = GetNamedEvent(n)) ::sem_post(sem);
    }
  }

  void EventData_Put(const std::string& name, int pid, long thread, int port) {
    const int atom = tables_->AtomAdd(name);
    const int index = tables_->EventData_AddRecord();
    if (index < 0) return;
    auto& f = tables_->EventData().Slot[index].Field;
    f[kEdAtom] = atom;
    f[kEdPid] = pid;
    f[kEdPort] = port;
    f[kEdThread] = static_cast<std::int32_t>(thread);
    if (TraceOn(14))
      TraceWrite("GlobalObject.EventData_Put EventName: " + name + " Data: " + std::to_string(port) + " " +
                 std::to_string(thread));
  }

  int EventData_Find(const std::string& name, int pid, long thread) const {
    const int atom = tables_->AtomFind(name);
    if (atom == 0) return -1;
    const auto& t = tables_->EventData();
    for (int i = 0, seen = 0; i < kSlots && seen < t.Header.Count; ++i) {
      const auto& f = t.Slot[i].Field;
      if (f[kEdId] == 0) continue;
      ++seen;
      if (f[kEdAtom] == atom && (pid == 0 || f[kEdPid] == pid) && (thread == 0 || f[kEdThread] == thread)) return i;
    }
    return -1;
  }

  // The port of the first matching record, which is cleared; 0 when none.
  int EventData_GetAndClear(const std::string& name, int pid, long thread, int* outPid, long* outThread) {
    const int index = EventData_Find(name, pid, thread);
    if (index < 0) return 0;
    const auto& f = tables_->EventData().Slot[index].Field;
    const int port = f[kEdPort];
    if (outPid) *outPid = f[kEdPid];
    if (outThread) *outThread = f[kEdThread];
    tables_->AtomDeleteOneByValue(f[kEdAtom]);
    tables_->EventData_ClearRecord(index);
    if (TraceOn(14)) TraceWrite("GlobalObject.EventData_GetAndClear EventName: " + name + " finished. Data: " + std::to_string(port));
    return port;
  }

  // A connect that gave up takes back its request and its pending count.
  void WithdrawConnectRequest(const std::string& n0, int port, int local) {
    const auto& t = tables_->EventData();
    const int atom = tables_->AtomFind(n0);
    for (int i = 0; atom != 0 && i < kSlots; ++i) {
      const auto& f = t.Slot[i].Field;
      if (f[kEdId] != 0 && f[kEdAtom] == atom && f[kEdPid] == pid_ && f[kEdPort] == local) {
        tables_->AtomDeleteOneByValue(atom);
        tables_->EventData_ClearRecord(i);
        break;
      }
    }
    const auto& s = tables_->Sockets();
    for (int i = 0; i < s.Header.Count; ++i) {
      const auto& f = s.Slot[i].Field;
      if (f[kSockLocalPort] == port && (f[kSockFlags] & kFlagListening) && f[kSockPendingConnects] > 0) {
        tables_->Sockets_SetField(i, kSockPendingConnects, f[kSockPendingConnects] - 1);
        break;
      }
    }
  }

  // On Linux the network events of a socket are its readiness: the records
  // of the port keep the event and their owners look again.
  bool GenerateEvent(int port, int event) {
    if (port == 0) return false;
    if (TraceOn(11)) TraceWrite("GlobalObject.NonBlockingSocket_GenerateEvent for Port: " + std::to_string(port));
    auto& t = tables_->Sockets();
    for (int i = 0; i < t.Header.Count; ++i) {
      auto& f = t.Slot[i].Field;
      if (f[kSockId] == 0 || f[kSockLocalPort] != port) continue;
      f[kSockFiredEvents] = event;
      Wake(f[kSockOwnerPid]);
    }
    return false;
  }

  // ---- buffers

  bool Buffer_Sender_Create(int local, int peer, std::size_t length, const void* data) {
    if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Sender_Create PortRemote: " + std::to_string(peer));
    if (length > 0x7FFFFFFF) return false;
    const std::string name = MakeUniqueName();
    auto mapping = SharedMapping::Open(name, std::max<std::size_t>(length, 1));
    if (!mapping) return false;
    const int index = tables_->Buffers_AddRecord();
    if (index < 0) return false;
    std::memcpy(mapping->Data(), data, length);
    auto& slot = tables_->Buffers().Slot[index];
    auto& f = slot.Field;
    f[kBufSenderPid] = pid_;
    f[kBufSenderView] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(mapping->Data()));
    f[kBufSenderPort] = local;
    f[kBufDestinationPort] = peer;
    f[kBufLength] = static_cast<std::int32_t>(length);
    f[kBufBytesLeft] = length == 0 ? -1 : static_cast<std::int32_t>(length);
    std::memset(slot.Name, 0, kBufferNameSize);
    std::memcpy(slot.Name, name.data(), std::min<std::size_t>(name.size(), kBufferNameSize - 1));
    senderViews_[f[kBufId]] = std::move(mapping);
    if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Sender_Create finished.");
    return true;
  }

  // The bytes read; -1 when no buffer waits. A datagram of no bytes waits
  // with -1 bytes left, so that it is told apart from a buffer read up.
  int ReadBuffer(int fd, bool udp, int flags, void* buffer, std::size_t length, sockaddr* from, socklen_t* fromLen) {
    const int own = Own(fd);
    if (own < 0) return -1;
    const int local = tables_->Sockets_GetField(own, kSockLocalPort);
    const int peer = tables_->Sockets_GetField(own, kSockPeerPort);
    const bool anySender = udp && peer == 0;
    if (TraceOn(14))
      TraceWrite("GlobalObject.Buffer_Receiver_Get Port-Local: " + std::to_string(local) +
                 " Port-Remote: " + std::to_string(peer));
    auto& t = tables_->Buffers();
    for (;;) {
      int oldest = -1;
      for (int i = 0; i < t.Header.Count; ++i) {
        const auto& f = t.Slot[i].Field;
        if (f[kBufId] == 0 || f[kBufDestinationPort] != local || f[kBufBytesLeft] == 0) continue;
        if (!anySender && f[kBufSenderPort] != peer) continue;
        if (oldest < 0 || f[kBufId] < t.Slot[oldest].Field[kBufId]) oldest = i;
      }
      if (oldest < 0) return -1;
      auto& slot = t.Slot[oldest];
      auto& f = slot.Field;
      auto it = receiverViews_.find(f[kBufId]);
      if (it == receiverViews_.end()) {
        auto mapping = SharedMapping::OpenExisting(std::string(slot.Name, strnlen(slot.Name, kBufferNameSize)));
        if (!mapping || mapping->Size() < static_cast<std::size_t>(f[kBufLength])) {
          f[kBufBytesLeft] = 0;  // its data is gone with its sender
          continue;
        }
        f[kBufReceiverPid] = pid_;
        f[kBufReceiverView] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(mapping->Data()));
        it = receiverViews_.emplace(f[kBufId], std::move(mapping)).first;
      }
      const std::size_t left = static_cast<std::size_t>(std::max<std::int32_t>(f[kBufBytesLeft], 0));
      const std::size_t n = std::min(left, length);
      std::memcpy(buffer, it->second->Data() + (f[kBufLength] - left), n);
      if (!(flags & MSG_PEEK)) {
        // A datagram is read whole or its rest is dropped.
        f[kBufBytesLeft] = udp ? 0 : static_cast<std::int32_t>(left - n);
      }
      if (from && fromLen) FillAddress(from, fromLen, f[kBufSenderPort]);
      if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Receiver_Get finished. Result: " + std::to_string(n));
      return static_cast<int>(n);
    }
  }

  void Buffer_Free(int port, bool byPort, bool forced) {
    if (byPort && port == 0) return;
    if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Free Port: " + std::to_string(port));
    auto& t = tables_->Buffers();
    for (bool again = true; again;) {
      again = false;
      for (int i = 0; i < t.Header.Count; ++i) {
        auto& f = t.Slot[i].Field;
        const int id = f[kBufId];
        if (f[kBufSenderPid] == pid_ && senderViews_.count(id)) {
          const bool destInUse = tables_->PortInUse(f[kBufDestinationPort]);
          const bool leave = byPort && destInUse && f[kBufSenderPort] != port;
          if (!leave && (forced || !destInUse || f[kBufBytesLeft] == 0)) {
            if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Sender_Free Index: " + std::to_string(i));
            senderViews_.erase(id);
            f[kBufSenderPid] = f[kBufSenderView] = f[kBufSenderMapping] = f[kBufSenderPort] = 0;
          }
        }
        if (f[kBufReceiverPid] == pid_ && receiverViews_.count(id)) {
          const bool destInUse = tables_->PortInUse(f[kBufDestinationPort]);
          const bool skip = byPort && f[kBufDestinationPort] != port && destInUse;
          if (!skip && (forced || !destInUse || f[kBufBytesLeft] == 0)) {
            if (TraceOn(14)) TraceWrite("GlobalObject.Buffer_Receiver_Free Index: " + std::to_string(i));
            receiverViews_.erase(id);
            f[kBufReceiverPid] = f[kBufReceiverView] = f[kBufReceiverMapping] = 0;
            f[kBufDestinationPort] = f[kBufBytesLeft] = 0;
          }
        }
        if (f[kBufSenderPid] == 0 && f[kBufReceiverPid] == 0) {
          tables_->Buffers_RemoveRecord(i);
          again = true;
          break;
        }
      }
    }
  }

  // Why a stream socket cannot send: its own sending side is shut down,
  // or the other end is gone (reset: ECONNRESET, else EPIPE); 0 when it can.
  int SendRefusal(int index) const {
    if (tables_->Sockets_GetField(index, kFieldSendShut)) return WSAESHUTDOWN;
    if (!tables_->Sockets_GetField(index, kFieldPeerGone)) return 0;
    return tables_->Sockets_GetField(index, kFieldPeerClosed) ? WSAECONNRESET : WSAESHUTDOWN;
  }

  // Whether a send on the connection is taken now: below its share, and
  // either below the bound of all unread data or with hardly anything of
  // its own in flight (so that a conversation always goes on).
  bool RoomFor(int local, int peer, bool udp) const {
    const int own = BuffersInFlight(local, peer, udp);
    if (own >= kBufferShare) return false;
    return own < kAlwaysRoom || UnreadBuffers() < kUnreadBound;
  }

  int UnreadBuffers() const {
    const auto& t = tables_->Buffers();
    int n = 0;
    for (int i = 0; i < t.Header.Count; ++i) n += t.Slot[i].Field[kBufId] != 0 && t.Slot[i].Field[kBufBytesLeft] != 0;
    return n;
  }

  // Unread buffers sent to the port (on a stream: by the sender's port).
  int BuffersInFlight(int senderPort, int destinationPort, bool anySender) const {
    const auto& t = tables_->Buffers();
    int n = 0;
    for (int i = 0; i < t.Header.Count; ++i) {
      const auto& f = t.Slot[i].Field;
      n += f[kBufId] != 0 && f[kBufDestinationPort] == destinationPort && f[kBufBytesLeft] != 0 &&
           (anySender || f[kBufSenderPort] == senderPort);
    }
    return n;
  }

  // ---- closes, dead processes, readiness

  // No socket of any process is left: the buffers nobody can read any more,
  // the group's named events and the buffers no table row names go.
  void RemoveGroupObjects() {
    auto& b = tables_->Buffers();
    for (int i = 0; i < b.Header.Count; ++i)
      ::shm_unlink(ObjectName(std::string(b.Slot[i].Name, strnlen(b.Slot[i].Name, kBufferNameSize))).c_str());
    while (b.Header.Count > 0) tables_->Buffers_RemoveRecord(b.Header.Count - 1);
    // No socket is left anywhere, so no wait can be on an event: those of
    // every group go, whichever group tag a process of it had read.
    ForEachObject("__WS2_32_Event__", [](const std::string& name) { ::shm_unlink(name.c_str()); });
    const std::string wake = ObjectName(WakeName(0));
    ForEachObject("__WS2_32_Wake_", [&](const std::string& name) {
      const int pid = std::atoi(name.c_str() + wake.size() - 1);
      if (!ProcessAlive(pid)) ::shm_unlink(name.c_str());
    });
    SweepUnnamedBuffers();
  }

  // Buffers whose row is gone (their sender died before it could let them
  // go) are removed; a sender makes its buffer and its row under the table
  // lock, so under it every buffer without a row is such a one.
  void SweepUnnamedBuffers() {
    std::set<std::string> named;
    const auto& b = tables_->Buffers();
    for (int i = 0; i < b.Header.Count; ++i)
      named.insert(ObjectName(std::string(b.Slot[i].Name, strnlen(b.Slot[i].Name, kBufferNameSize))));
    const std::size_t stem = ObjectName("").size();
    ForEachObject("", [&](const std::string& name) {
      if (IsBufferName(std::string_view(name).substr(stem)) && !named.count(name)) ::shm_unlink(name.c_str());
    });
  }

  // The other end of a connection learns that this end is gone (closed, or
  // its process ended). As with the system's TCP, the close resets the
  // connection only when data sent to this end lies unread; otherwise the
  // other end reads the end of the data (0). Either way it can send no more,
  // and what was sent to this end and not read is dropped at once.
  void NotifyOtherEnd(int index) {
    const int local = tables_->Sockets_GetField(index, kSockLocalPort);
    const int peer = tables_->Sockets_GetField(index, kSockPeerPort);
    if (local == 0 || peer == 0 || tables_->Sockets_GetField(index, kFieldUdp)) return;
    const bool unread = tables_->Buffers_HasData(peer, local);
    DropBuffers(peer, local);
    const int other = tables_->Sockets_IndexOfPorts(local, peer);
    if (other >= 0) tables_->Sockets_SetField(other, kFieldPeerGone, 1);
    SignalOtherEnd(index, unread ? kFieldPeerClosed : kFieldPeerEnded);
    // A sender of the other end that waits for room wakes and fails.
    const std::string n = EventName(peer, local, 0, 3);
    if (tables_->AtomFind(kWaitingPrefix + n)) Fire(n);
  }

  // Removes the unread buffers from the sender's port to the destination
  // port with their names; the processes that still map one let it go at
  // their next look at the table.
  void DropBuffers(int senderPort, int destinationPort) {
    auto& b = tables_->Buffers();
    for (int i = 0; i < b.Header.Count;) {
      auto& slot = b.Slot[i];
      const auto& f = slot.Field;
      if (f[kBufId] == 0 || f[kBufSenderPort] != senderPort || f[kBufDestinationPort] != destinationPort) {
        ++i;
        continue;
      }
      senderViews_.erase(f[kBufId]);
      receiverViews_.erase(f[kBufId]);
      ::shm_unlink(ObjectName(std::string(slot.Name, strnlen(slot.Name, kBufferNameSize))).c_str());
      tables_->Buffers_RemoveRecord(i);
    }
  }

  // Views of buffers whose row another process removed.
  void DropOrphanViews() {
    if (senderViews_.empty() && receiverViews_.empty()) return;
    std::set<int> ids;
    const auto& b = tables_->Buffers();
    for (int i = 0; i < b.Header.Count; ++i) ids.insert(b.Slot[i].Field[kBufId]);
    for (auto* views : {&senderViews_, &receiverViews_})
      for (auto it = views->begin(); it != views->end();) it = ids.count(it->first) ? std::next(it) : views->erase(it);
  }

  // Sets the flag (peer closed, or peer's data ended) on the other end of the
  // connection and wakes a receive of it that waits.
  void SignalOtherEnd(int index, int flag) {
    const int local = tables_->Sockets_GetField(index, kSockLocalPort);
    const int peer = tables_->Sockets_GetField(index, kSockPeerPort);
    if (local == 0 || peer == 0 || tables_->Sockets_GetField(index, kFieldUdp)) return;
    const int other = tables_->Sockets_IndexOfPorts(local, peer);
    if (other < 0) return;
    if (flag == kFieldPeerClosed) tables_->Sockets_SetField(other, kFieldListening, 0);
    tables_->Sockets_SetField(other, flag, 1);
    const std::string n = EventName(local, peer, 0, 2);
    if (tables_->AtomFind(kWaitingPrefix + n) && !tables_->Buffers_HasData(local, peer)) {
      if (TraceOn(11)) TraceWrite("GlobalObject.CloseSocket FIRE Socket: " + std::to_string(index) + ". Firing Receive-Event: " + n);
      Fire(n);
    }
    Wake(tables_->Sockets_GetField(other, kSockOwnerPid));
  }

  // Records, buffers and hand-shake requests of processes that ended
  // without closing (killed) are put away as a close would have.
  void SweepDeadProcesses(bool force) {
    const std::int64_t now = NowMs();
    if (!force && now - lastSweep_ < kSweepEveryMs) return;
    lastSweep_ = now;
    std::map<int, bool> alive;
    auto isAlive = [&](int pid) {
      if (pid == 0 || pid == pid_) return true;
      auto it = alive.find(pid);
      if (it != alive.end()) return it->second;
      return alive[pid] = ProcessAlive(pid);
    };
    for (int i = 0; i < tables_->Sockets().Header.Count;) {
      const int owner = tables_->Sockets_GetField(i, kSockOwnerPid);
      if (isAlive(owner)) {
        ++i;
        continue;
      }
      NotifyOtherEnd(i);
      tables_->Sockets_RemoveRecord(i);
    }
    auto& b = tables_->Buffers();
    for (int i = 0; i < b.Header.Count;) {
      auto& slot = b.Slot[i];
      auto& f = slot.Field;
      const std::string name(slot.Name, strnlen(slot.Name, kBufferNameSize));
      // Data of a dead sender stays until its receiver has read it.
      const bool unopened = f[kBufReceiverPid] == 0 && f[kBufBytesLeft] != 0 && tables_->PortInUse(f[kBufDestinationPort]);
      if (f[kBufSenderPid] != 0 && !isAlive(f[kBufSenderPid]) && !unopened) {
        SharedMapping::DropReference(name);
        f[kBufSenderPid] = f[kBufSenderView] = f[kBufSenderMapping] = 0;
      }
      if (f[kBufReceiverPid] != 0 && !isAlive(f[kBufReceiverPid])) {
        SharedMapping::DropReference(name);
        f[kBufReceiverPid] = f[kBufReceiverView] = f[kBufReceiverMapping] = 0;
        f[kBufDestinationPort] = f[kBufBytesLeft] = 0;
      }
      if (f[kBufSenderPid] == 0 && f[kBufReceiverPid] == 0 &&
          (f[kBufBytesLeft] == 0 || !tables_->PortInUse(f[kBufDestinationPort]))) {
        tables_->Buffers_RemoveRecord(i);
        continue;
      }
      ++i;
    }
    auto& e = tables_->EventData();
    for (int i = 0; i < kSlots; ++i) {
      auto& f = e.Slot[i].Field;
      if (f[kEdId] != 0 && !isAlive(f[kEdPid])) {
        tables_->AtomDeleteOneByValue(f[kEdAtom]);
        tables_->EventData_ClearRecord(i);
      }
    }
    bool anyDead = false;
    for (const auto& [pid, isLive] : alive)
      if (!isLive) {
        if (auto w = wakeSems_.find(pid); w != wakeSems_.end()) semaphores_.erase(w->second), wakeSems_.erase(w);
        SharedSemaphore::Remove(WakeName(pid));
        anyDead = true;
      }
    if (anyDead) SweepUnnamedBuffers();
  }

  bool Readable(int index) {
    const auto& f = tables_->Sockets().Slot[index].Field;
    const int local = f[kSockLocalPort], peer = f[kSockPeerPort];
    if (f[kSockFlags] & kFlagListening)
      return f[kSockPendingConnects] > 0 || EventData_Find(EventName(0, local, 0, 0), 0, 0) >= 0;
    if (f[kSockFlags] & kFlagUdp)
      return peer == 0 ? tables_->Buffers_HasDataFor(local) : tables_->Buffers_HasData(peer, local);
    return (f[kSockFlags] & (kFlagPeerClosed | kFlagPeerEnded | kFlagRecvShut)) ||
           (peer != 0 && tables_->Buffers_HasData(peer, local));
  }

  // Whether a send would be taken now (or fail at once, which a waiter
  // must learn as well): only a connection at the end of its room is not.
  bool WritableIndex(int index) const {
    const auto& f = tables_->Sockets().Slot[index].Field;
    if (f[kSockFlags] & (kFlagUdp | kFlagListening | kFlagSendShut | kFlagPeerGone)) return true;
    if (f[kSockPeerPort] == 0 || f[kSockLocalPort] == 0) return true;
    return RoomFor(f[kSockLocalPort], f[kSockPeerPort], false);
  }

  // The kernel is given the registration as the caller asked, without the
  // wish to write while a send would not be taken (the descriptor itself
  // is always writable).
  static epoll_event Registered(const epoll_event& asked, bool writable) {
    epoll_event e = asked;
    if (!writable) e.events &= ~static_cast<std::uint32_t>(EPOLLOUT);
    return e;
  }

  // The descriptor is readable exactly while the emulated socket is; its
  // epoll registrations ask for writing only while a send would be taken.
  void RefreshLocked(int fd) {
    auto it = fds_.find(fd);
    if (it == fds_.end()) return;
    const int index = Own(fd);
    const bool writable = index < 0 || WritableIndex(index);
    if (writable != it->second.Writable) {
      it->second.Writable = writable;
      for (const auto& e : it->second.Epolls) {
        if (!(e.Event.events & EPOLLOUT)) continue;
        epoll_event event = Registered(e.Event, writable);
        System().epoll_ctl(e.Set, EPOLL_CTL_MOD, e.Number, &event);
      }
    }
    const bool ready = index >= 0 && Readable(index);
    if (ready && !it->second.Signalled) {
      const std::uint64_t one = 1;
      System().write(fd, &one, sizeof one);
      it->second.Signalled = true;
    } else if (!ready && it->second.Signalled) {
      std::uint64_t value = 0;
      System().read(fd, &value, sizeof value);
      it->second.Signalled = false;
    }
  }

  void RefreshAllLocked() {
    std::vector<int> fds;
    for (const auto& [fd, d] : fds_) fds.push_back(fd);
    for (int fd : fds) RefreshLocked(fd);
  }

  static std::string WakeName(int pid) { return "__WS2_32_Wake_" + std::to_string(pid); }

  // A process makes its own wake object; another's is only opened, so that
  // a wake sent after that process ended leaves nothing behind.
  sem_t* WakeSemaphore(int pid) {
    auto it = wakeSems_.find(pid);
    if (it != wakeSems_.end()) return it->second;
    sem_t* sem = OpenSemaphore(WakeName(pid), pid == pid_);
    if (!sem) return nullptr;
    wakeSems_.emplace(pid, sem);
    return sem;
  }

  // The named events and wake objects; one that another user placed under
  // the name is refused, with a line in the trace at every level, and the
  // waits on it go by their slices alone. Kept mapped while the process
  // runs: a thread may still wait on it.
  sem_t* OpenSemaphore(const std::string& name, bool create) {
    auto sem = SharedSemaphore::Open(name, create);
    if (!sem) {
      if (SharedSemaphore::Foreign(name) && refusedNames_.insert(name).second)
        TraceWrite("GlobalObject: the named event " + name + " is refused: an object of another user stands under its name (" +
                   ObjectName(name) + ")");
      return nullptr;
    }
    sem_t* raw = sem->Get();
    semaphores_[raw] = std::move(sem);
    return raw;
  }

  // The owner of a socket whose state changed looks at its readiness again.
  void Wake(int pid) {
    if (pid == 0) return;
    if (pid == pid_) {
      RefreshAllLocked();
      return;
    }
    SetEvent(WakeSemaphore(pid));
  }

  // One thread per process keeps the readiness of its emulated descriptors
  // current when other processes change the tables.
  void StartPump() {
    if (pumpStarted_) return;
    pumpStarted_ = true;
    sem_t* own = WakeSemaphore(pid_);
    std::thread([this, own] {
      while (!stopping_) {
        if (own) WaitSemaphore(own, kPumpSliceMs);
        else ::usleep(kPumpSliceMs * 1000);
        if (stopping_) break;
        LockGuard guard(*lock_);
        SweepDeadProcesses(false);
        // What this process sent and was read, or went with a closed
        // connection, is let go without waiting for its next send.
        Buffer_Free(0, false, false);
        DropOrphanViews();
        RefreshAllLocked();
      }
    }).detach();
  }

  std::string Dump() {
    std::string out = "  Sockets: Count: " + std::to_string(tables_->Sockets().Header.Count) +
                      " Peek: " + std::to_string(tables_->Sockets().Header.LastId) +
                      "\n     ID         Process          Socket              Flags / State        PortLocal "
                      "PortRemote  ConSocks    Event   NEEvent    Window      Msg   NEWindow   NEFired";
    const auto& s = tables_->Sockets();
    for (int i = 0; i < s.Header.Count; ++i) {
      const auto& f = s.Slot[i].Field;
      std::string state = (f[kSockFlags] & kFlagUdp) ? " UDP" : "    ";
      state += (f[kSockFlags] & kFlagBlocking) ? "   BLOCKING" : "NONBLOCKING";
      if (f[kSockFlags] & kFlagListening) state += "|  LISTENING";
      else if (f[kSockFlags] & (kFlagPeerClosed | kFlagPeerGone)) state += "|    CLOSING";
      else if (f[kSockPeerPort] == 0) state += std::string(12, ' ');
      else if (f[kSockLocalPort] != 0) state += "|ESTABLISHED";
      else state += "|   SYN_SENT";
      out += "\n" + Right(f[kSockId], 7) + Right(f[kSockOwnerPid], 21) + Right(f[kSockSocket], 10) +
             Right(f[kSockFlags], 6) + state;
      for (int k = kSockLocalPort; k < kSockFieldCount; ++k) out += Right(f[k], 10);
    }
    const auto& b = tables_->Buffers();
    out += "\n  Buffers: Count: " + std::to_string(b.Header.Count) + " Peek: " + std::to_string(b.Header.LastId) +
           "\n     ID  ProcessS  PointerS   HandleS     PortS  ProcessR  PointerR   HandleR     PortR     Count  "
           "CountUnp    Name";
    for (int i = 0; i < b.Header.Count; ++i) {
      const auto& f = b.Slot[i].Field;
      out += "\n" + Right(f[kBufId], 7);
      for (int k = 1; k < kBufFieldCount; ++k) out += Right(f[k], 10);
      out += " " + std::string(b.Slot[i].Name, strnlen(b.Slot[i].Name, kBufferNameSize));
    }
    const auto& e = tables_->EventData();
    out += "\n  EventData: Count: " + std::to_string(e.Header.Count) + " Peek: " + std::to_string(e.Header.LastId) +
           "\n     ID      Hash   Process      Data";
    for (int i = 0, seen = 0; i < kSlots && seen < e.Header.Count; ++i) {
      const auto& f = e.Slot[i].Field;
      if (f[kEdId] == 0) continue;
      ++seen;
      out += "\n" + Right(f[kEdId], 7);
      for (int k = 1; k < kEdFieldCount; ++k) out += Right(f[k], 10);
      if (f[kEdAtom] != 0) out += "   (" + tables_->AtomName(f[kEdAtom]) + ")";
    }
    {
      std::lock_guard g(guardMutex_);
      out += "\n  Events waiting (local in process '" + Program() + "'): Count: " + std::to_string(guarded_.size()) +
             "\n     Socket   EventName";
      for (const auto& w : guarded_) out += "\n  " + Right(w.Socket, 7) + Right(w.Name, 10);
    }
    out += "\n  Events created (local in process '" + Program() + "'): Count: " + std::to_string(events_.size()) +
           "\n     Event   EventName";
    for (const auto& [name, sem] : events_)
      out += "\n  " + Right(HexHandle(reinterpret_cast<std::uintptr_t>(sem)), 7) + " " + name;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  const int pid_;
  bool managed_ = false;
  bool refused_ = false;  // managed, but the tables could not be opened
  std::unique_ptr<TxQELInterProcessCriticalSection> lock_;
  std::unique_ptr<SharedTables> tables_;
  std::unordered_map<int, Descriptor> fds_;
  std::map<int, std::set<int>> copies_;  // socket's own number -> its copies
  std::unordered_map<int, std::unique_ptr<SharedMapping>> senderViews_, receiverViews_;
  std::map<std::string, sem_t*> events_;
  std::vector<sem_t*> released_;
  int waiting_ = 0;  // threads inside WaitUntil; changed under the table lock
  std::map<int, sem_t*> wakeSems_;
  std::map<sem_t*, std::unique_ptr<SharedSemaphore>> semaphores_;
  std::set<std::string> refusedNames_;
  std::map<long, int> registry_;  // IntraThreadCommunication: thread -> port
  std::mutex guardMutex_;
  std::vector<GuardedWait> guarded_;
  std::int64_t lastSweep_ = 0;
  bool pumpStarted_ = false;
  std::atomic<bool> stopping_{false};
};

std::atomic<Emulation*> g_object{nullptr};
std::atomic<bool> g_released{false};
std::mutex g_createMutex;

void AtForkChild() {
  // The child has none of the parent's threads or sockets records: it
  // starts without an object and makes its own on first use; the numbers
  // of the parent's sockets are marked as inherited.
  for (int fd = 0; fd < kMaxDescriptors; ++fd)
    if (g_emulated[fd].load(std::memory_order_relaxed)) g_inherited[fd].store(1, std::memory_order_relaxed);
  for (auto& e : g_emulated) e.store(0, std::memory_order_relaxed);
  for (auto& c : g_canonical) c.store(0, std::memory_order_relaxed);
  g_emulatedCount.store(0);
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
  ::pthread_atfork(nullptr, nullptr, AtForkChild);
  // A program started on an emulated socket (a server that handed its
  // connection over as standard input or output) finds it here, as an
  // event descriptor: the standard numbers hold nothing else of that kind.
  for (int fd = 0; fd <= 2; ++fd) {
    char entry[64], link[64] = {};
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
    const ssize_t got = ::readlink(entry, link, sizeof link - 1);
    if (got > 0 && std::string_view(link, static_cast<std::size_t>(got)) == "anon_inode:[eventfd]")
      g_inherited[fd].store(1, std::memory_order_relaxed);
  }
}

bool IsInheritedDescriptor(int fd) {
  return fd >= 0 && fd < kMaxDescriptors && g_inherited[fd].load(std::memory_order_relaxed) != 0;
}

void SetInheritedDescriptor(int fd, bool inherited) {
  if (fd >= 0 && fd < kMaxDescriptors) g_inherited[fd].store(inherited ? 1 : 0, std::memory_order_relaxed);
}

bool RefuseInherited(int fd, const char* call) {
  if (!IsInheritedDescriptor(fd)) return false;
  // Said once per number: the trace must not fill with a loop's retries.
  static std::atomic<std::uint8_t> told[kMaxDescriptors];
  if (told[fd].exchange(1) == 0)
    TraceWrite(std::string(call) + " Socket: " + std::to_string(fd) +
               ": the socket was made by another process (inherited through fork or exec) and cannot be used in this "
               "one; the call fails with ENOTSOCK");
  errno = ENOTSOCK;
  return true;
}

bool IsEmulatedDescriptor(int fd) {
  return fd >= 0 && fd < kMaxDescriptors && g_emulated[fd].load(std::memory_order_relaxed) != 0;
}

bool AnyEmulatedDescriptor() { return g_emulatedCount.load(std::memory_order_relaxed) > 0; }

GlobalObject* GetGlobalObject() {
  if (Emulation* o = g_object.load()) return o;
  if (g_released) return nullptr;
  std::lock_guard guard(g_createMutex);
  if (Emulation* o = g_object.load()) return o;
  // Never freed while the process runs: threads may be inside it up to the end.
  auto* o = new Emulation();
  g_object.store(o);
  return o;
}

void ReleaseGlobalObject() {
  if (TraceOn(6)) TraceWrite("GlobalObject.ReleaseGlobalObject");
  g_released = true;
  if (Emulation* o = g_object.load()) o->Cleanup();
  if (TraceOn(6)) TraceWrite("GlobalObject.ReleaseGlobalObject finished");
}

}  // namespace xqel::sockets
