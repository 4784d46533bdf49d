#include "sockets/Trace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "sockets/Passthrough.h"
#include "sockets/SharedTables.h"

namespace xqel::sockets {

namespace {

struct TraceState {
  Ws2Config config;
  std::string prefixPart;
  bool traced = false;
  std::unique_ptr<TxQELInterProcessCriticalSection> lock;
  std::mutex lockInit;
};

TraceState* g_state = nullptr;
// Guards the files refused once (AppendToFile).
std::mutex g_toldMutex;
std::atomic<int> g_demandCounter{0};
std::atomic<int> g_demandAnswer{0};

// The folder the trace file lies in, reached one step at a time from the
// root: each step a folder of the user's or root's, none that another user
// may write to unless it keeps others' hands off the names in it (the sticky
// bit, as /tmp). A link of the user's or root's on the way is not opened
// through: its target is read and walked the same way, step by step, so a
// link of the user's that leads to another user's link meets that link as a
// step of its own. Another user can so neither lay a link of a folder on the
// way nor swap one; the file is then opened in the folder found. Empty when
// fine (dir set), else why.
std::string OpenTraceFolder(const std::string& path, int& dir, std::string& name) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return std::strerror(errno);
    full = std::string(cwd) + "/" + full;
  }
  const std::size_t slash = full.rfind('/');
  name = full.substr(slash + 1);
  // The steps still to walk, the next one last.
  std::vector<std::string> steps;
  auto push = [&steps](const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find('/', at), text.size());
      if (end > at) parts.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    steps.insert(steps.end(), parts.rbegin(), parts.rend());
  };
  push(full.substr(0, slash));
  dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::strerror(errno);
  const uid_t me = ::geteuid();
  const gid_t myGroup = ::getegid();
  // The folders walked, as names from the root.
  std::vector<std::string> walked;
  auto shown = [&walked] {
    std::string text;
    for (const auto& w : walked) text += "/" + w;
    return text.empty() ? std::string("/") : text;
  };
  int links = 0;
  auto fail = [&dir](std::string why) {
    if (dir >= 0) System().close(dir);
    dir = -1;
    return why;
  };
  while (!steps.empty()) {
    const std::string step = steps.back();
    steps.pop_back();
    if (step == ".") continue;
    struct stat st {};
    if (::fstatat(dir, step.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(std::strerror(errno));
    if (S_ISLNK(st.st_mode)) {
      walked.push_back(step);
      if (st.st_uid != me && st.st_uid != 0) return fail("the folder " + shown() + " on its way is a link of another user");
      walked.pop_back();
      // The system's own bound on links in one path.
      if (++links > 40) return fail(std::strerror(ELOOP));
      char target[4096];
      const ssize_t n = ::readlinkat(dir, step.c_str(), target, sizeof target - 1);
      if (n <= 0) return fail(std::strerror(n < 0 ? errno : ENOENT));
      const std::string to(target, static_cast<std::size_t>(n));
      if (to[0] == '/') {
        const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return fail(std::strerror(errno));
        System().close(dir);
        dir = root;
        walked.clear();
      }
      push(to);
      continue;
    }
    const int next = ::openat(dir, step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (step == "..") {
      if (!walked.empty()) walked.pop_back();
    } else {
      walked.push_back(step);
    }
    std::string why;
    if (next < 0 || ::fstat(next, &st) != 0) why = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode)) why = std::strerror(ENOTDIR);
    else if (st.st_uid != me && st.st_uid != 0)
      why = "the folder " + shown() + " on its way belongs to another user";
    else if (((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != myGroup)) && !(st.st_mode & S_ISVTX))
      why = "others may write to the folder " + shown() + " on its way";
    System().close(dir);
    dir = next;
    if (!why.empty()) return fail(why);
  }
  return {};
}

// A trace file is the user's own: it is made with mode 0600, never reached
// through a link, and one that stands under the name already is written to
// only when it is a plain file of the user's, with no rights for anybody
// else and no other name. A trace in a folder others may write to must not
// be turned into another file, nor read by others. Empty when the file is
// fine, else why it is not.
std::string OpenTraceFile(const std::string& path, int& fd) {
  fd = -1;
  int dir = -1;
  std::string name;
  if (std::string why = OpenTraceFolder(path, dir, name); !why.empty()) return why;
  // Not blocking: a pipe placed under the name is not waited on.
  fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  const int openErr = errno;
  struct stat linkSt {};
  const bool isLink = fd < 0 && ::fstatat(dir, name.c_str(), &linkSt, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(linkSt.st_mode);
  System().close(dir);
  if (fd < 0) {
    // The system may refuse a link in a shared folder before it says it is one.
    if (openErr == ELOOP || isLink) return "it is a symbolic link";
    return std::strerror(openErr);
  }
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) why = "it is not a plain file";
  else if (st.st_uid != ::geteuid()) why = "it belongs to another user";
  else if ((st.st_mode & 077) != 0) why = "others have rights to it";
  else if (st.st_nlink != 1) why = "it has other names (hard links)";
  if (!why.empty()) {
    System().close(fd);
    fd = -1;
  }
  return why;
}

void AppendToFile(const std::string& path, const std::string& text) {
  int fd = -1;
  const std::string why = OpenTraceFile(path, fd);
  if (fd < 0) {
    // Said once per file, on the debugger channel: the trace has nowhere
    // else to say it.
    static std::set<std::string>* told = new std::set<std::string>();
    std::lock_guard guard(g_toldMutex);
    if (told->insert(path).second) {
      const std::string line = "WS2_32 trace: the trace file " + path + " is refused: " + why + "; nothing is written to it\n";
      System().write(2, line.data(), line.size());
    }
    return;
  }
  System().write(fd, text.data(), text.size());
  System().close(fd);
}

std::string TimeText() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::tm tm{};
  time_t secs = tv.tv_sec;
  ::localtime_r(&secs, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) < 33) --n;
  return std::string(s.substr(0, n));
}

}  // namespace

void TraceInit(const Ws2Config& config, const std::string& programName, const std::string& moduleName) {
  auto* s = new TraceState();
  s->config = config;
  s->prefixPart = programName + "," + moduleName + "] ";
  s->traced = ProgramInList(config.TracedExes, programName);
  g_state = s;
}

int TraceLevel() {
  const TraceState* s = g_state;
  if (!s || !s->traced) return 0;
  if (s->config.TraceOnDemandFile.empty()) return s->config.TraceLevel;
  // The file is looked at on the first query and then every 1001st.
  if (g_demandCounter.fetch_add(1) % 1001 == 0)
    g_demandAnswer = ::access(s->config.TraceOnDemandFile.c_str(), F_OK) == 0 ? 1 : 0;
  return g_demandAnswer ? s->config.TraceLevel : 0;
}

std::string TracePrefix() {
  char buf[40];
  std::snprintf(buf, sizeof buf, "[%4d:%4ld,", static_cast<int>(::getpid()), static_cast<long>(::syscall(SYS_gettid)));
  return std::string(buf) + (g_state ? g_state->prefixPart : std::string("] "));
}

void TraceWrite(std::string_view message) {
  TraceState* s = g_state;
  if (!s || !s->traced) return;
  const int savedErrno = errno;
  {
    std::lock_guard guard(s->lockInit);
    if (!s->lock) s->lock = std::make_unique<TxQELInterProcessCriticalSection>("__WS2_32_TraceCriticalSection__");
  }
  const std::string line = TrimRight(TracePrefix() + std::string(message));
  const std::string stamped = TimeText() + " " + line + "\r\n";
  LockGuard guard(*s->lock);
  if (s->config.TraceToDbgView) {
    std::string out = line + "\n";
    System().write(2, out.data(), out.size());
  }
  if (!s->config.TraceToDifferentFiles.empty())
    AppendToFile(s->config.TraceToDifferentFiles + std::to_string(::getpid()) + "_" +
                     std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ".txt",
                 stamped);
  if (!s->config.TraceToFile.empty()) AppendToFile(s->config.TraceToFile, stamped);
  errno = savedErrno;
}

void TraceAfterFork() {
  // The child of a fork runs only the thread that forked: a lock another
  // thread held at that moment would never be let go here.
  new (&g_toldMutex) std::mutex();
  if (TraceState* s = g_state) {
    new (&s->lockInit) std::mutex();
    // Its count of holds may be another thread's; made anew on the next line.
    (void)s->lock.release();
  }
}

void TraceShutdown() {
  if (g_state) g_state->lock.reset();
}

std::string AddressText(const void* sockaddrPtr, unsigned length) {
  if (!sockaddrPtr || length < sizeof(sockaddr)) return "nil";
  const auto* a = static_cast<const sockaddr_in*>(sockaddrPtr);
  std::string text = "family=" + std::to_string(a->sin_family) + " port=" + std::to_string(ntohs(a->sin_port));
  if (a->sin_family == AF_INET) {
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a->sin_addr, dotted, sizeof dotted);
    text += std::string(" address=") + dotted + " ";
    for (unsigned char c : a->sin_zero) {
      if (c < 32 || c > 128) text += "#" + std::to_string(c);
      else text += static_cast<char>(c);
    }
  }
  return text;
}

std::string HexHandle(unsigned long long value) {
  if (value == 0) return "nil";
  char buf[24];
  std::snprintf(buf, sizeof buf, "$%08llX", value);
  return buf;
}

namespace {

std::string Hex4(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%04X", static_cast<unsigned>(value) & 0xFFFF);
  return buf;
}

std::string NameOr(int value, std::initializer_list<std::pair<int, const char*>> names) {
  if (value == -1) return "-1";
  for (const auto& [v, n] : names)
    if (v == value) return n;
  return Hex4(value);
}

}  // namespace

std::string SocketNamesText(int family, int type, int protocol) {
  if ((family == 0 && type == 0 && protocol == 0) || (family == -1 && type == -1 && protocol == -1)) return {};
  const int baseType = type == -1 ? -1 : (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC));
  return NameOr(family, {{AF_UNSPEC, "af_unspec"}, {AF_UNIX, "af_unix"}, {AF_INET, "af_inet"}, {AF_INET6, "af_inet6"},
                         {AF_NETLINK, "af_netlink"}, {AF_PACKET, "af_packet"}}) +
         " " +
         NameOr(baseType, {{0, "0"},
                           {SOCK_STREAM, "sock_stream"},
                           {SOCK_DGRAM, "sock_dgram"},
                           {SOCK_RAW, "sock_raw"},
                           {SOCK_RDM, "sock_rdm"},
                           {SOCK_SEQPACKET, "sock_seqpacket"}}) +
         " " +
         NameOr(protocol, {{IPPROTO_IP, "ipproto_ip"},
                           {IPPROTO_ICMP, "ipproto_icmp"},
                           {IPPROTO_IGMP, "ipproto_igmp"},
                           {IPPROTO_TCP, "ipproto_tcp"},
                           {IPPROTO_PUP, "ipproto_pup"},
                           {IPPROTO_UDP, "ipproto_udp"},
                           {IPPROTO_IDP, "ipproto_idp"},
                           {IPPROTO_IPV6, "ipproto_ipv6"},
                           {IPPROTO_RAW, "ipproto_raw"}});
}

std::string SendFlagsText(int flags) {
  std::string text = std::to_string(flags) + " ";
  if (flags & MSG_DONTROUTE) text += "MSG_DONTROUTE ";
  if (flags & MSG_OOB) text += "MSG_OOB ";
  return text;
}

std::string ReceiveFlagsText(int flags) {
  std::string text = std::to_string(flags) + " ";
  if (flags & MSG_PEEK) text += "MSG_PEEK ";
  if (flags & MSG_OOB) text += "MSG_OOB ";
  if (flags & MSG_WAITALL) text += "MSG_WAITALL ";
  return text;
}

}  // namespace xqel::sockets
