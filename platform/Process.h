// Child processes of the server (browser, helper programs): started without a
// shell, watched, asked to stop or ended. Once the user-interface guard is
// armed (the close has begun), starting a child ends this process at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xqel::platform {

struct ProcessOptions {
  // A descriptor that becomes the child's standard error; -1 keeps ours.
  int StdErr = -1;
  // Values added to (or, when empty, removed from) the child's environment.
  std::map<std::string, std::string> Environment;
};

class Process {
 public:
  // Starts program (looked up in PATH when it holds no "/") with args as
  // its arguments after the program name. Standard input is /dev/null and no
  // other descriptor of ours reaches the child. Throws std::runtime_error
  // with the system's reason when the program cannot be started.
  static std::unique_ptr<Process> Start(const std::string& program, const std::vector<std::string>& args,
                                        const ProcessOptions& options = {});
  // A child that still runs is left running (it is reaped when it ends).
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int Pid() const { return pid_; }
  bool Running();
  // The exit code once ended (128 + signal when killed by one).
  std::optional<int> ExitCode();
  // True when the child ended within timeoutMs (negative: no limit).
  bool WaitForExit(int timeoutMs);
  // A descriptor that becomes readable when the child ends (-1 when the
  // system offers none; callers then poll Running).
  int ExitDescriptor() const { return pidfd_; }
  // Asks the child to stop (SIGTERM).
  void RequestStop();
  // Ends the child at once (SIGKILL) and reaps it.
  void Terminate();

 private:
  Process(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  bool Poll();

  int pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> exit_;
};

// Splits a command line into the program and its arguments as the original
// platform does: blanks separate, double quotes group (and are dropped),
// backslashes before a double quote escape it.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Process ids of this user's processes whose program file is path.
std::vector<int> ProcessesWithProgram(const std::string& path);
// Ends a process by id at once (SIGKILL); false when it could not be signalled.
bool TerminateProcessById(int pid);

}  // namespace xqel::platform
