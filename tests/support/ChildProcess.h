// A real child process for the tests: started without a shell, with extra
// environment values, its standard output and error kept in a file.
#pragma once

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xqel::test {

// Owns the child from its start until it is reaped. exit_ stays empty until then; once set, it
// keeps Poll and the destructor from waiting on a pid that the system may have given to another
// process. Copying is off because two owners would kill and reap the same pid.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& outputFile)
      : output_(outputFile) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Values given here win over inherited ones, and an empty value removes the variable from the
    // child.
    for (const auto& [k, v] : env) {
      if (v.empty()) all.erase(k);
      else all[k] = v;
    }
    std::vector<std::string> envText;
    for (const auto& [k, v] : all) envText.push_back(k + "=" + v);
    // Both arrays point into args and envText, so envText must be complete before its pointers are
    // taken and must live until the spawn returns.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order: descriptor 2 copies 1 only after 1 is the file. O_APPEND
    // keeps what the file already holds.
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // args[0] is used as a path, with no search through PATH, so args must not be empty.
    int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A constructor that throws runs no destructor, so the kill there never sees a pid_ of -1.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~ChildProcess() {
    if (!exit_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  bool Running() {
    Poll();
    return !exit_;
  }
  // The exit code (128 + signal when killed); nullopt when it did not end in
  // time (it is killed then). pump runs between the checks.
  std::optional<int> Wait(int timeoutMs, const std::function<void()>& pump = {}) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Poll()) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
        // The child is reaped here, so a later Wait returns -1 at once instead of nullopt.
        exit_ = -1;
        return std::nullopt;
      }
      // A pump replaces the 10 ms pause and sets the pace itself.
      if (pump) pump();
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  std::string Output() const {
    std::ifstream in(output_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  bool Poll() {
    if (exit_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_.has_value();
  }
  pid_t pid_ = -1;
  std::string output_;
  std::optional<int> exit_;
};

}  // namespace xqel::test
