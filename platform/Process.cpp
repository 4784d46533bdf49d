/*
 * Starts children with posix_spawnp and follows them to their end through waitpid. Poll is the one
 * place where a Process object collects the exit status; Running, ExitCode, WaitForExit,
 * RequestStop, Terminate and the destructor go through it, and the result stays in exit_. A
 * process descriptor, where the kernel gives one, lets WaitForExit sleep instead of polling. Apart
 * from that, helpers split a command line and find or kill processes by way of /proc and their
 * ids.
 */
#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/Application.h"
#include "platform/Programs.h"

extern char** environ;

namespace xqel::platform {

namespace {

// Polls of Running and the exit code may come from several threads.
std::mutex g_reapMutex;

// Called through syscall, so no C library wrapper is needed. A kernel without the call yields -1,
// and WaitForExit then polls.
int OpenExitDescriptor(int pid) {
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

// Starts from our own environment and lays the changes over it. Entries without "=" are dropped,
// and of a name that occurs twice the first value stays, since emplace does not overwrite.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> all;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) all.emplace(kv.substr(0, eq), kv.substr(eq + 1));
  }
  for (const auto& [k, v] : changes) {
    if (v.empty()) all.erase(k);
    else all[k] = v;
  }
  std::vector<std::string> out;
  out.reserve(all.size());
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// A path that cannot be resolved comes back as it was given.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

std::unique_ptr<Process> Process::Start(const std::string& program, const std::vector<std::string>& args,
                                        const ProcessOptions& options) {
  // From the start of a close on, nothing may start a child that could hang it.
  if (UserInterfaceGuardArmed()) EndProcessNow(0);
  if (program.empty()) throw std::runtime_error("no program to start");
  std::vector<std::string> argText;
  argText.reserve(args.size() + 1);
  argText.push_back(program);
  argText.insert(argText.end(), args.begin(), args.end());
  // The pointers are taken once argText is complete; adding to it later could move the strings and
  // leave them dangling. The same goes for envText below.
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = MergedEnvironment(options.Environment);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they were added, so the copy to descriptor 2 must come before
  // the closing of 3 and up, which would take the source away.
  if (options.StdErr >= 0) posix_spawn_file_actions_adddup2(&actions, options.StdErr, 2);
  // Listener sockets, locks and pipes of the server stay with the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A child inherits blocked and ignored signals. It gets an empty mask and default handling
  // instead, so that a SIGTERM from RequestStop reaches it whatever this process has blocked.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so rc is used here and not errno.
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  return std::unique_ptr<Process>(new Process(pid, OpenExitDescriptor(pid)));
}

Process::~Process() {
  if (!Poll()) {
    // Left running: a thread of its own reaps it when it ends, so no
    // finished child stays behind as a zombie.
    int pid = pid_;
    // The thread gets a copy of the pid, because this object is gone while it still waits.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

// Reaps without blocking and remembers the result. Once exit_ is set, waitpid is not called again,
// since the system may have given the pid to another process. A child that exits with 3 gives 3;
// one killed by SIGKILL, signal 9, gives 137.
bool Process::Poll() {
  std::lock_guard lock(g_reapMutex);
  if (exit_) return true;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  else if (r < 0 && errno == ECHILD) exit_ = -1;  // reaped elsewhere
  return exit_.has_value();
}

bool Process::Running() { return !Poll(); }

std::optional<int> Process::ExitCode() {
  Poll();
  std::lock_guard lock(g_reapMutex);
  return exit_;
}

bool Process::WaitForExit(int timeoutMs) {
  if (Poll()) return true;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs) < 0 && errno == EINTR) {
    }
    // A readable descriptor says that the child ended but does not reap it; Poll does that, and
    // answers false when the time ran out.
    return Poll();
  }
  // Without a descriptor the child is checked every 5 ms. A negative timeout puts this end in the
  // past, which is why the loop tests the sign first.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Poll()) {
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Process::RequestStop() {
  // Poll comes first because the pid of a child already reaped may belong to a stranger.
  if (!Poll()) ::kill(pid_, SIGTERM);
}

void Process::Terminate() {
  if (Poll()) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so the wait has no limit; it also collects the status.
  WaitForExit(-1);
}

// Reads one argument per outer pass, up to a blank outside quotes. A quote left open runs to the
// end of the text.
std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = s[i];
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < n && s[i] == '\\') {
          ++slashes;
          ++i;
        }
        // Backslashes count as escapes just before a quote, each pair giving one. Three and a
        // quote give one backslash and a literal quote; two and a quote give one backslash, and
        // the quote opens or closes a group on the next pass. Elsewhere they stay as they are, so
        // C:\dir is unchanged.
        if (i < n && s[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes a doubled quote stands for one and the group goes on: "a""b" gives a"b.
        if (quoted && i + 1 < n && s[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      arg += c;
      ++i;
    }
    // Added even when empty, so a bare "" in the text gives an empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

// Compares the resolved path with the target of each process's exe link, so a symbolic link passed
// as path still matches.
std::vector<int> ProcessesWithProgram(const std::string& path) {
  std::vector<int> out;
  const std::string wanted = RealPath(path);
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Entries of /proc that are not plain numbers are no processes.
    if (!end || *end != '\0' || pid <= 0) continue;
    char buf[PATH_MAX];
    std::string link = "/proc/" + std::string(e->d_name) + "/exe";
    ssize_t len = ::readlink(link.c_str(), buf, sizeof buf - 1);
    // The link cannot be read for processes we have no rights to, or that ended meanwhile; these
    // are passed over.
    if (len <= 0) continue;
    if (std::string(buf, static_cast<std::size_t>(len)) == wanted) out.push_back(static_cast<int>(pid));
  }
  ::closedir(d);
  return out;
}

// The test for a positive pid matters, since kill takes 0 and negative numbers as process groups.
bool TerminateProcessById(int pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

}  // namespace xqel::platform
