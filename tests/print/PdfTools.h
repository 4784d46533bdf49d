// Runs the poppler tools on a PDF file and reads their output (no shell).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace xqel::test {

// Standard output of the program; nullopt when it could not be run or failed.
inline std::optional<std::string> RunTool(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// The page count pdfinfo reports; -1 when it cannot tell.
inline int PdfPages(const std::string& file) {
  auto info = RunTool({"pdfinfo", file});
  if (!info) return -1;
  auto at = info->find("Pages:");
  if (at == std::string::npos) return -1;
  return std::stoi(info->substr(at + 6));
}

inline std::string NoBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

// The text pdftotext reads, with the blanks between words dropped (it guesses
// them from the glyph positions, and small print may lose them).
inline std::string PdfText(const std::string& file) {
  std::string text = RunTool({"pdftotext", "-enc", "UTF-8", file, "-"}).value_or("");
  std::erase(text, ' ');
  return text;
}

inline bool PopplerAvailable() { return RunTool({"pdfinfo", "-v"}).has_value(); }

}  // namespace xqel::test
