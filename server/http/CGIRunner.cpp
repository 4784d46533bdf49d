#include "server/http/CGIRunner.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "framework/Folders.h"
#include "framework/ServerStop.h"
#include "platform/Application.h"
#include "platform/Programs.h"
#include "framework/Text.h"
#include "server/http/HttpRecords.h"
#include "server/http/RequestHandler.h"

namespace {

// The children get this PATH, not the server's.
constexpr const char* kChildPath = "/usr/local/bin:/usr/bin:/bin";

std::string ParamValue(const THTTPRequestInfo& request, std::string_view name) {
  for (const auto& p : request.Params) {
    std::size_t eq = p.find('=');
    if (eq != std::string::npos && xqel::IEquals(std::string_view(p).substr(0, eq), name)) return p.substr(eq + 1);
  }
  return {};
}

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Closes the descriptors first..last; only system calls, for a child of a
// process with threads.
void CloseRange(int first, unsigned last) {
  if (first < 0 || static_cast<unsigned>(first) > last) return;
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), last, 0) == 0) return;
  for (unsigned fd = static_cast<unsigned>(first); fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor from `from` on but those in keep (up to eight;
// -1 stands for none); only system calls.
void CloseAllBut(int from, std::initializer_list<int> keep) {
  int kept[8];
  int n = 0;
  for (int fd : keep) {
    bool known = fd < from || n == 8;
    for (int i = 0; i < n && !known; ++i) known = kept[i] == fd;
    if (known) continue;
    int i = n++;
    for (; i > 0 && kept[i - 1] > fd; --i) kept[i] = kept[i - 1];
    kept[i] = fd;
  }
  int next = from;
  for (int i = 0; i < n; ++i) {
    if (kept[i] > next) CloseRange(next, static_cast<unsigned>(kept[i] - 1));
    next = kept[i] + 1;
  }
  CloseRange(next, ~0U);
}

// The server's life for the runs' holders: a pipe whose write end only the
// server holds, for as long as its process lives (a holder closes its copy at
// once, a program never gets one), so its read end gives end of file once the
// server has ended, killed or not. Never closed.
std::mutex& g_lifeMutex = *new std::mutex;
int g_lifeRead = -1;

int ServerLife() {
  std::lock_guard lock(g_lifeMutex);
  if (g_lifeRead < 0) {
    int life[2];
    if (::pipe2(life, O_CLOEXEC) == 0) g_lifeRead = life[0];
  }
  return g_lifeRead;
}

// What follows runs in a run's holder, a child of a process with threads
// that never starts another program: system calls only, no allocation.

// Calls f(pid, parent) for every process in /proc.
template <class F>
void ForEachProcess(F&& f) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  alignas(8) char entries[8192];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (got <= 0) break;
    // Each entry: inode (8 bytes), offset (8), its length (2), type (1), name.
    for (long at = 0; at + 19 < got;) {
      unsigned short length = 0;
      std::memcpy(&length, entries + at + 16, sizeof length);
      const char* name = entries + at + 19;
      at += length;
      if (length == 0) break;
      pid_t pid = 0;
      std::size_t digits = 0;
      for (; name[digits] >= '0' && name[digits] <= '9' && digits < 9; ++digits) pid = pid * 10 + (name[digits] - '0');
      if (digits == 0 || name[digits] != '\0') continue;
      char path[32];
      std::memcpy(path, name, digits);
      std::memcpy(path + digits, "/stat", 6);
      const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char stat[512];
      const ssize_t n = ::read(fd, stat, sizeof stat - 1);
      ::close(fd);
      if (n <= 0) continue;
      stat[n] = '\0';
      // "pid (name) state parent ...": the name may hold anything, so the
      // last ")" ends it.
      const char* p = std::strrchr(stat, ')');
      if (!p || p[1] != ' ' || p[2] == '\0' || p[3] != ' ') continue;
      pid_t parent = 0;
      for (p += 4; *p >= '0' && *p <= '9'; ++p) parent = parent * 10 + (*p - '0');
      f(pid, parent);
    }
  }
  ::close(proc);
}

// Ends every process below the holder: stopped first, so that none starts
// another unseen, then killed. What it cannot note is killed at once; its
// children come to the holder, the subreaper, and are found next time.
void EndDescendants() {
  constexpr int kMax = 1024;
  pid_t found[kMax];
  int n = 0;
  const pid_t self = ::getpid();
  auto known = [&](pid_t pid) {
    for (int i = 0; i < n; ++i)
      if (found[i] == pid) return true;
    return false;
  };
  bool more = true;
  for (int round = 0; round < 64 && more; ++round) {
    more = false;
    ForEachProcess([&](pid_t pid, pid_t parent) {
      if (pid == self || (parent != self && !known(parent)) || known(pid)) return;
      ::kill(pid, SIGSTOP);
      more = true;
      if (n < kMax) found[n++] = pid;
      else ::kill(pid, SIGKILL);
    });
  }
  for (int i = 0; i < n; ++i) ::kill(found[i], SIGKILL);
}

// Reaps the holder's ended children; false once it has none left.
bool ReapEnded() {
  for (;;) {
    const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
    if (ended > 0) continue;
    if (ended == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Waits up to ms for a child's end (ended: the holder's SIGCHLD descriptor,
// -1: none) and takes the signals it holds.
void AwaitChild(int ended, int ms) {
  pollfd p{ended, POLLIN, 0};
  ::poll(&p, 1, ms);
  signalfd_siginfo info;
  if (ended >= 0)
    while (::read(ended, &info, sizeof info) > 0) {
    }
}

// The holder's life: it reaps every process of the run that ends (its own
// and, as their subreaper, those whose parents ended) and ends with the last
// of them. When the server ends, however it ended, every process of the run
// ends with it, as at the server's orderly stop.
[[noreturn]] void HoldRun(int life) {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  // SIGCHLD stays blocked; without this descriptor the holder looks every 100 ms.
  const int ended = ::signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
  for (;;) {
    if (!ReapEnded()) ::_exit(0);
    pollfd fds[2] = {{life, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(fds, 2, ended >= 0 ? -1 : 100) > 0 && fds[0].revents != 0) break;
    AwaitChild(ended, 0);
  }
  // The server has ended: nothing of the run outlives it.
  for (int round = 0;; ++round) {
    EndDescendants();
    if (!ReapEnded()) ::_exit(0);
    AwaitChild(ended, round < 20 ? 50 : 1000);
  }
}

// A run of a program: its holder, the server's own child, which is the
// subreaper of every process the program starts, so none of them leaves the
// run's tree, whatever group or session it moves to (setsid); and the
// program, the holder's child, which leads a process group of its own. The
// holder shuts out every signal it can and lives while a process of the run
// does, or until the server ends; the program's end is seen on the program
// itself (a descriptor of its process), never on the holder, which a program
// may still stop or kill.
struct THeldRun {
  pid_t holder = -1;
  pid_t program = -1;
  int ended = -1;  // readable once the program has ended
};

bool ReadWhole(int fd, void* data, std::size_t size) {
  ssize_t got;
  while ((got = ::read(fd, data, size)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(size);
}

// Starts the holder and through it the program, directly (no shell), with
// standard input and output from the pipes and no other descriptor of ours.
// The children only make system calls: the server has threads.
THeldRun Spawn(const std::string& program, const std::vector<std::string>& env, int in, int out) {
  // Once the close has begun, a new child process ends the server at once.
  if (xqel::platform::UserInterfaceGuardArmed()) xqel::platform::EndProcessNow(0);
  const int life = ServerLife();
  if (life < 0) return {};
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // pidPipe: the holder tells the program's number; goPipe: the program waits
  // on it until the server holds its end descriptor, so the number cannot
  // pass to another process before; execPipe: a failed exec's error.
  int pidPipe[2] = {-1, -1}, goPipe[2] = {-1, -1}, execPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {pidPipe, goPipe, execPipe})
      for (int i = 0; i < 2; ++i)
        if (p[i] >= 0) ::close(p[i]), p[i] = -1;
  };
  if (::pipe2(pidPipe, O_CLOEXEC) != 0 || ::pipe2(goPipe, O_CLOEXEC) != 0 || ::pipe2(execPipe, O_CLOEXEC) != 0) {
    closeAll();
    return {};
  }
  sigset_t all, none, before;
  sigfillset(&all);
  sigemptyset(&none);
  // No handler of the server runs in a child before its signals are reset;
  // the holder keeps them all blocked.
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    // Blocked and ignored: nothing a program sends ends or wakes the holder.
    // SIGCHLD keeps its default, so ended children wait to be reaped.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGCHLD) ::sigaction(sig, &ignore, nullptr);
    // Nothing of the server stays with the run (its listener, its lock
    // files, the other runs' pipes, the go's write end), so that no process
    // of the run keeps them, whatever it waits for.
    CloseAllBut(3, {in, out, goPipe[0], execPipe[1], pidPipe[1], life});
    const pid_t child = ::fork();
    if (child == 0) {
      // Its own process group: "kill 0" and "kill -- -$$" reach the
      // program and what it started, never the holder.
      ::setpgid(0, 0);
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &standard, nullptr);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      // While it waits for the go it holds only what the program gets: a
      // server that ends before the go gives it end of file, and it ends
      // unstarted.
      CloseAllBut(3, {goPipe[0], execPipe[1]});
      char go = 0;
      if (!ReadWhole(goPipe[0], &go, 1) || go != 'g') ::_exit(127);
      ::close(goPipe[0]);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(program.c_str(), argv, envp.data());
      const int error = errno;
      (void)!::write(execPipe[1], &error, sizeof error);
      ::_exit(127);
    }
    if (child > 0) ::setpgid(child, child);
    (void)!::write(pidPipe[1], &child, sizeof child);
    // The holder keeps no end of the program's pipes: its output ends with
    // the processes of the program that hold it.
    for (int fd = 0; fd < 3; ++fd)
      if (fd != life) ::close(fd);
    CloseAllBut(3, {life});
    HoldRun(life);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(pidPipe[1]), pidPipe[1] = -1;
  ::close(goPipe[0]), goPipe[0] = -1;
  ::close(execPipe[1]), execPipe[1] = -1;
  if (holder < 0) {
    closeAll();
    return {};
  }
  pid_t child = -1;
  const int ended = ReadWhole(pidPipe[0], &child, sizeof child) && child > 0
                        ? static_cast<int>(::syscall(SYS_pidfd_open, child, 0))
                        : -1;
  // Go, or (without its end descriptor) end of file: the program ends unstarted.
  if (ended >= 0) (void)!::write(goPipe[1], "g", 1);
  ::close(goPipe[1]), goPipe[1] = -1;
  int error = 0;
  const bool failed = ended < 0 || ReadWhole(execPipe[0], &error, sizeof error);
  closeAll();
  if (failed) {
    // The program could not be started: as a failed start, nothing of it runs.
    if (ended >= 0) ::close(ended);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return {};
  }
  return {holder, child, ended};
}

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  char path[64], line[512] = {};
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return 0;
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  const char* close = read ? std::strrchr(line, ')') : nullptr;
  int parent = 0;
  return close && std::sscanf(close + 1, " %*c %d", &parent) == 1 ? static_cast<pid_t>(parent) : 0;
}

bool HoldsPipe(pid_t pid, const std::string& pipeName) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool holds = false;
  char target[64];
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const ssize_t n = ::readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && pipeName.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) {
      holds = true;
      break;
    }
  }
  ::closedir(dir);
  return holds;
}

// Ends processes of a run: with descendants, every process of root's tree (a
// run's holder: everything the program started, also what left its process
// group or session) and whatever still holds its output pipe (outRead, -1:
// none); without, only what holds the pipe. They are stopped first, so none
// can start another while they are looked for, then killed.
void EndProcesses(pid_t root, int outRead, bool descendants) {
  struct stat st {};
  const std::string pipeName = outRead >= 0 && ::fstat(outRead, &st) == 0
                                   ? "pipe:[" + std::to_string(static_cast<unsigned long long>(st.st_ino)) + "]"
                                   : "";
  const pid_t self = ::getpid();
  std::set<pid_t> stopped;
  for (int round = 0; round < 20; ++round) {
    std::map<pid_t, std::vector<pid_t>> children;
    std::vector<pid_t> found;
    if (descendants && root > 0) found.push_back(root);
    DIR* proc = ::opendir("/proc");
    if (!proc) break;
    while (const dirent* e = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0 || pid == self) continue;
      if (descendants) children[ParentOf(pid)].push_back(pid);
      if (!pipeName.empty() && HoldsPipe(pid, pipeName)) found.push_back(pid);
    }
    ::closedir(proc);
    for (std::size_t i = 0; i < found.size(); ++i)
      for (pid_t child : children[found[i]]) found.push_back(child);
    bool more = false;
    for (pid_t pid : found)
      if (stopped.insert(pid).second) ::kill(pid, SIGSTOP), more = true;
    if (!more) break;
  }
  for (pid_t pid : stopped) ::kill(pid, SIGKILL);
}

// The holders of runs whose program ended while processes it started live
// on: each is reaped once the last of them ended, and ended with them at a
// stop of the server. Never destroyed: a holder's thread may end while the
// program exits.
std::mutex& g_leftMutex = *new std::mutex;
std::set<pid_t>& g_left = *new std::set<pid_t>;

void KeepHolder(pid_t holder) {
  {
    std::lock_guard lock(g_leftMutex);
    // The stop's sweep may have passed already (it takes this lock once the
    // stop is noted): what the program left ends now.
    if (xqel::xQELServerStopping()) {
      EndProcesses(holder, -1, true);
      ::waitpid(holder, nullptr, 0);
      return;
    }
    g_left.insert(holder);
  }
  std::thread([holder] {
    // Noticed without reaping, so the number stays the holder's until it
    // has left the list.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(holder), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(g_leftMutex);
      g_left.erase(holder);
    }
    ::waitpid(holder, nullptr, 0);
  }).detach();
}

struct RunResult {
  bool endedInTime = false;
  std::string output;
};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Feeds input, collects the output and waits for the program's own end, all
// at once, so neither side blocks the other however much they write.
RunResult Run(const THeldRun& run, int inWrite, int outRead, const std::string& input, int timeOutMs) {
  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOutMs);
  std::size_t written = 0;
  bool inOpen = inWrite >= 0, outOpen = true, exited = false;
  if (inOpen && input.empty()) {
    ::close(inWrite);
    inOpen = false;
  }
  char buffer[65536];
  bool stopping = false;
  while (!(exited && !outOpen)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A stop ends the program and whatever it started at once, as its time
    // running out would: the page answers, nothing of it outlives the server.
    stopping = xqel::xQELServerStopping();
    if (left.count() <= 0 || stopping) break;
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outRead, POLLIN, 0};
    if (inOpen) fds[n++] = {inWrite, POLLOUT, 0};
    if (!exited) fds[n++] = {run.ended, POLLIN, 0};
    // Short steps, so a stop is seen at once.
    int wait = static_cast<int>(std::min<long long>(left.count(), 50));
    if (::poll(fds, static_cast<nfds_t>(n), wait) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].fd == outRead && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t got = ::read(outRead, buffer, sizeof buffer);
        if (got > 0) r.output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN)) outOpen = false;
      } else if (fds[i].fd == inWrite && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t put = ::write(inWrite, input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        if (put < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
        if (written >= input.size()) {
          // The program reads its input only up to CONTENT_LENGTH; closing
          // lets one that reads to the end finish too.
          ::close(inWrite);
          inOpen = false;
        }
      } else if (fds[i].fd == run.ended && (fds[i].revents & POLLIN)) {
        exited = true;
      }
    }
  }
  if (inOpen) ::close(inWrite);
  r.endedInTime = exited;
  if (!exited || stopping) {
    // Its time ran out while it ran, or the server stops: everything the
    // program started ends with it, its holder too. Its group first, while
    // the program still runs (so the number is its own): that reaches what
    // stayed in it even when a program has killed its holder.
    if (!exited && !Readable(run.ended)) ::kill(-run.program, SIGKILL);
    EndProcesses(run.holder, outRead, true);
    ::waitpid(run.holder, nullptr, 0);
  } else {
    // It ended: only what still holds its output is ended; what it left
    // running otherwise runs on under its holder until the server stops.
    if (outOpen) EndProcesses(-1, outRead, false);
    KeepHolder(run.holder);
  }
  ::close(run.ended);
  return r;
}

}  // namespace

void xQELEndCGILeftovers() {
  std::lock_guard lock(g_leftMutex);
  for (pid_t holder : g_left) EndProcesses(holder, -1, true);
}

namespace {

// A header value loses line breaks, so a program cannot write fields of its own.
std::string CleanValue(std::string v) {
  std::erase_if(v, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return v;
}

}  // namespace

std::string UpToExtension(const std::string& document, const std::string& ext) {
  std::size_t p = xqel::IFind(document, ext);
  return p == std::string::npos ? document : document.substr(0, p + ext.size());
}

std::string ReverseLookup(const std::string& address) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    len = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    len = sizeof *v6;
  } else {
    return address;
  }
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return address;
  return host;
}

std::vector<std::string> TidCGIRunner::Environment(const std::string& program, int port, const std::string& extraPath,
                                                   bool hasConnection, const std::string& documentRoot,
                                                   const THTTPRequestInfo& request,
                                                   const std::string& localAddress) const {
  std::vector<std::string> env;
  auto add = [&](const char* name, const std::string& value) { env.push_back(std::string(name) + "=" + value); };
  const std::string& document = request.Document;
  const std::string url = UpToExtension(document, ".EXE");
  if (!ServerSoftware.empty()) add("SERVER_SOFTWARE", ServerSoftware);
  add("HTTP_CONTENT_TYPE", request.Header("Content-Type"));
  add("CONTENT_TYPE", request.Header("Content-Type"));
  add("URL", url);
  add("CADENAS_LANGUAGE", ParamValue(request, "language"));
  if (PHPSupport) {
    add("PHPRC", PHPIniPath);
    add("REDIRECT_STATUS", "200");
    add("HTTP_REDIRECT_STATUS", "200");
    add("REDIRECT_URL", document);
  }
  add("CONTENT_LENGTH", request.Header("Content-Length"));
  add("HTTP_CONTENT_LENGTH", request.Header("Content-Length"));
  add("SERVER_NAME", request.Host);
  add("SERVER_PROTOCOL", request.Version);
  add("SERVER_PORT", std::to_string(port));
  add("GATEWAY_INTERFACE", "CGI/1.1");
  add("REQUEST_METHOD", request.Command);
  add("SCRIPT_NAME", url);
  // Always set (empty without a query); a POST's is the query of its
  // address, its body comes on standard input.
  add("QUERY_STRING", request.Command == "POST" ? request.QueryParams : request.UnparsedParams);
  add("REMOTE_ADDR", request.RemoteIP);
  add("REMOTE_HOST", hasConnection ? ReverseLookup(request.RemoteIP) : request.RemoteIP);
  // The server's own Windows variables have no counterpart here; the child
  // gets a fixed PATH and the temporary folder, nothing else of ours.
  add("PATH", kChildPath);
  add("TEMP", TempFolder());
  add("TMP", TempFolder());
  add("PATH_INFO", extraPath.empty() ? document : extraPath);
  add("REQUEST_URI", document);
  // PATH_INFO as a file: the program itself for its own document, else the
  // extra path below the document root.
  add("PATH_TRANSLATED", extraPath.empty() ? program : xqel::ExpandFileName(xqel::JoinPath(documentRoot, extraPath)));
  add("SCRIPT_FILENAME", program);
  for (const char* name : {"HTTP_DATE", "HTTP_CACHE_CONTROL", "HTTP_ACCEPT", "HTTP_FROM", "HTTP_HOST",
                           "HTTP_IF_MODIFIED_SINCE", "HTTP_REFERER", "HTTP_CONTENT_ENCODING", "HTTP_CONTENT_VERSION",
                           "HTTP_DERIVED_FROM", "HTTP_EXPIRES", "HTTP_TITLE", "HTTP_CONNECTION", "HTTP_AUTHORIZATION",
                           "HTTP_ACCEPT_LANGUAGE", "HTTP_ACCEPT_ENCODING"}) {
    std::string header = name + 5;
    std::string value = request.Header(header);
    if (value.empty()) value = request.Header(JStringReplaceW(header, "_", "-"));
    add(name, value);
  }
  add("HTTP_USER_AGENT", request.Header("User-Agent"));
  add("HTTP_COOKIE", request.Header("cookie"));
  add("SERVER_ADDR", localAddress);
  add("DOCUMENT_ROOT", documentRoot);
  add("SERVER_ADMIN", ServerAdmin);
  return env;
}

void TidCGIRunner::Execute(const std::string& program, int port, const std::string& extraPath, bool hasConnection,
                           const std::string& documentRoot, THTTPResponseInfo& response, THTTPRequestInfo& request,
                           const std::string& localAddress) const {
  std::vector<std::string> env =
      Environment(program, port, extraPath, hasConnection, documentRoot, request, localAddress);
  int outPipe[2], inPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "CGI output pipe");
  Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(inPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "CGI input pipe");
  Fd inRead(inPipe[0]), inWrite(inPipe[1]);
  ::fcntl(inWrite.fd, F_SETFL, ::fcntl(inWrite.fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(outRead.fd, F_SETFL, ::fcntl(outRead.fd, F_GETFL) | O_NONBLOCK);

  const THeldRun run = Spawn(program, env, inRead.fd, outWrite.fd);
  if (run.holder < 0) {
    response.SetResponseNo(500);
    response.ContentText = TimeOutPage;
    response.ContentLength = static_cast<long long>(TimeOutPage.size());
    return;
  }
  inRead.Close();
  outWrite.Close();
  int inFd = inWrite.fd;
  inWrite.fd = -1;  // Run closes it
  // A posted body goes to the program as it came (CONTENT_LENGTH counts its
  // bytes); otherwise the parameters.
  const std::string& input = request.PostStream ? *request.PostStream : request.UnparsedParams;
  RunResult r = Run(run, inFd, outRead.fd, input, TimeOutMs);

  if (!r.endedInTime) {
    response.SetResponseNo(500);
    response.ContentText = TimeOutPage;
    response.ContentLength = static_cast<long long>(TimeOutPage.size());
    return;
  }
  ReadCGIOutput(r.output, hasConnection, response);
}

void ReadCGIOutput(const std::string& output, bool hasConnection, THTTPResponseInfo& response) {
  std::size_t blank = output.find("\r\n\r\n");
  std::size_t skip = 4;
  if (std::size_t lf = output.find("\n\n"); lf != std::string::npos && (blank == std::string::npos || lf < blank)) {
    blank = lf;
    skip = 2;
  }
  if (blank == std::string::npos) {
    response.ContentType = "text/html";
    response.ContentText.clear();
    return;
  }
  int status = 200;
  bool location = false;
  for (std::string line : xqel::Split(std::string_view(output).substr(0, blank), "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = xqel::Trim(std::string_view(line).substr(0, colon));
    std::string value = CleanValue(xqel::Trim(std::string_view(line).substr(colon + 1)));
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) continue;
    if (xqel::IEquals(name, "content-type")) {
      response.ContentType = value;
    } else if (xqel::IEquals(name, "status")) {
      status = static_cast<int>(xqel::StrToIntDef(value.substr(0, 3), 200));
      if (status < 100 || status > 999) status = 200;
    } else {
      if (xqel::IEquals(name, "location") && !value.empty()) location = true;
      response.CustomHeaders.push_back(name + ": " + value);
    }
  }
  if (location) status = 302;
  if (!hasConnection) throw std::runtime_error("The CGI answer's header can only be written over a connection.");
  response.SetResponseNo(status);
  response.ContentText = output.substr(blank + skip);
  response.ContentLength = -1;
}

void ServeCGI(TxQELServeContext& context) {
  TidCGIRunner r;
  r.ServerSoftware = context.Handler.ServerSoftware();
  r.Execute(context.LocalDocument, context.Port, context.ExtraPath, context.HasConnection,
            xQELGetApplicationsWWW_DataDir(), context.Response, context.Request, context.LocalAddress);
}

void xQELInstallCGIRunner(TxQELRequestRunners& runners) { runners.ServeCGI = &ServeCGI; }
