// Runs the poppler tools (and qpdf) on a PDF file and reads their output (no
// shell).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace xqel::test {

struct ToolRun {
  int ExitCode = -1;
  std::string Out, Err;
};

// Runs the program to its end; nullopt when it could not be started.
inline std::optional<ToolRun> RunToolCapture(const std::vector<std::string>& args) {
  char errName[] = "/tmp/xqel-tool-stderr-XXXXXX";
  int errFd = ::mkstemp(errName);
  if (errFd < 0) return std::nullopt;
  int fds[2];
  if (::pipe(fds) != 0) {
    ::close(errFd);
    ::unlink(errName);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ::close(errFd);
  ToolRun run;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.Out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (rc == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errName, std::ios::binary);
    run.Err.assign(std::istreambuf_iterator<char>(err), {});
  }
  ::unlink(errName);
  if (rc != 0) return std::nullopt;
  return run;
}

// Standard output of the program; nullopt when it could not be run or failed.
inline std::optional<std::string> RunTool(const std::vector<std::string>& args) {
  auto run = RunToolCapture(args);
  if (!run || run->ExitCode != 0) return std::nullopt;
  return run->Out;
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
inline bool QpdfAvailable() { return RunTool({"qpdf", "--version"}).has_value(); }

// What pdftotext warns about while it reads the file, and what qpdf's check
// finds (when qpdf is installed): empty for a clean file.
inline std::string PdfProblems(const std::string& file) {
  std::string problems;
  auto text = RunToolCapture({"pdftotext", "-enc", "UTF-8", file, "-"});
  if (!text || text->ExitCode != 0) problems += "pdftotext failed\n";
  if (text) problems += text->Err;
  if (QpdfAvailable()) {
    auto check = RunToolCapture({"qpdf", "--check", file});
    if (!check || check->ExitCode != 0) problems += "qpdf --check: " + (check ? check->Out + check->Err : "") + "\n";
  }
  return problems;
}

// One word as pdftotext places it: page from 1, points from the top left.
struct PdfWord {
  int Page = 0;
  double XMin = 0, XMax = 0, PageWidth = 0;
  std::string Text;
  double YMin = 0, YMax = 0;
};

// Every word of the file with its box (pdftotext -bbox).
inline std::vector<PdfWord> PdfWords(const std::string& file) {
  std::string html = RunTool({"pdftotext", "-enc", "UTF-8", "-bbox", file, "-"}).value_or("");
  auto attribute = [](const std::string& tag, const char* name) {
    std::string key = std::string(name) + "=\"";
    auto at = tag.find(key);
    return at == std::string::npos ? 0.0 : std::stod(tag.substr(at + key.size()));
  };
  auto unescape = [](std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
      for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
    return s;
  };
  std::vector<PdfWord> words;
  int page = 0;
  double pageWidth = 0;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    std::size_t end = html.find('>', at);
    if (end == std::string::npos) break;
    std::string tag = html.substr(at, end - at + 1);
    if (tag.rfind("<page ", 0) == 0) {
      ++page;
      pageWidth = attribute(tag, "width");
    } else if (tag.rfind("<word ", 0) == 0) {
      std::size_t close = html.find("</word>", end);
      if (close == std::string::npos) break;
      words.push_back({page, attribute(tag, "xMin"), attribute(tag, "xMax"), pageWidth,
                       unescape(html.substr(end + 1, close - end - 1)), attribute(tag, "yMin"),
                       attribute(tag, "yMax")});
    }
  }
  return words;
}

// The parts of a text that a line break keeps together: its words, split
// after their hyphens, so "double-acting," broken at the hyphen reads the
// same as when it is whole.
inline std::vector<std::string> WordPieces(const std::vector<std::string>& words) {
  std::vector<std::string> pieces;
  for (const std::string& word : words) {
    std::size_t start = 0;
    for (std::size_t at = word.find('-'); at != std::string::npos; at = word.find('-', at + 1)) {
      pieces.push_back(word.substr(start, at + 1 - start));
      start = at + 1;
    }
    if (start < word.size()) pieces.push_back(word.substr(start));
  }
  return pieces;
}

}  // namespace xqel::test
