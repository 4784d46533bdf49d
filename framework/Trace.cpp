/*
 * Turns each trace call into one stamped, indented line and appends it to a size-limited file, to
 * stderr, or to both. A line is built on the calling thread without the lock, then written while
 * g_mutex is held, so lines of different threads do not mix. That mutex also guards the file
 * settings; helpers ending in Locked expect the caller to hold it.
 */
#include "framework/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "framework/Clock.h"
#include "framework/Threads.h"

namespace xqel {
namespace {

std::mutex g_mutex;
std::string g_path;
std::FILE* g_file = nullptr;
long long g_size = 0;
long long g_maxSize = kTraceDefaultMaxSize;
int g_files = kTraceDefaultFiles;
bool g_stderr = false;
// Per thread, so it needs no lock and one request's blocks do not indent another's lines.
thread_local int t_depth = 0;

std::string Stamp() {
  auto now = GetClock().Now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

void OpenLocked() {
  g_file = nullptr;
  g_size = 0;
  if (g_path.empty()) return;
  // A trace may name users and what they asked for: readable by its user only.
  int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0 && !(g_file = ::fdopen(fd, "a"))) ::close(fd);
  // Text from an earlier run counts towards the size limit, since the file is opened for
  // appending.
  if (g_file && std::fseek(g_file, 0, SEEK_END) == 0) g_size = std::ftell(g_file);
}

// The full file becomes "<name>.1", older ones move up one number, and the
// one past the count kept is removed.
void RotateLocked() {
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  if (g_files <= 1) {
    std::remove(g_path.c_str());
  } else {
    // With 5 files, ".4" is removed, then ".3" becomes ".4", ".2" becomes ".3" and ".1" becomes
    // ".2". Going from the highest number down keeps a rename from overwriting a file not yet
    // moved.
    std::remove((g_path + "." + std::to_string(g_files - 1)).c_str());
    for (int i = g_files - 2; i >= 1; --i)
      std::rename((g_path + "." + std::to_string(i)).c_str(), (g_path + "." + std::to_string(i + 1)).c_str());
    std::rename(g_path.c_str(), (g_path + ".1").c_str());
  }
  OpenLocked();
}

void WriteLocked(const std::string& line, bool flush) {
  if (!g_file) return;
  // An empty file is not rotated, so a single line longer than the limit is still written whole.
  if (g_maxSize > 0 && g_size > 0 && g_size + static_cast<long long>(line.size()) > g_maxSize) RotateLocked();
  // Rotation reopens the file, which can fail and leave none.
  if (!g_file) return;
  std::fwrite(line.data(), 1, line.size(), g_file);
  g_size += static_cast<long long>(line.size());
  if (flush) std::fflush(g_file);
}

}  // namespace

void TraceSetFile(const std::string& path) {
  std::lock_guard lock(g_mutex);
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  g_path = path;
  OpenLocked();
}

void TraceSetRotation(long long maxBytes, int files) {
  std::lock_guard lock(g_mutex);
  g_maxSize = maxBytes;
  g_files = files < 1 ? 1 : files;
}

void TraceSetStderr(bool on) {
  std::lock_guard lock(g_mutex);
  g_stderr = on;
}

std::string TraceFile() {
  std::lock_guard lock(g_mutex);
  return g_path;
}

void TraceFlush() {
  std::lock_guard lock(g_mutex);
  if (g_file) std::fflush(g_file);
}

}  // namespace xqel

void xQELDS(std::string_view text, int flag) {
  using namespace xqel;
  // Closing steps back before the line is built and opening steps in after it, so "> " and "< " of
  // one block align.
  if (flag == 2 && t_depth > 0) --t_depth;
  std::string line = Stamp();
  line += " [";
  line += std::to_string(xQELCurrentThreadId());
  line += "] ";
  line += flag == 3 ? "!! " : "   ";
  line.append(static_cast<std::size_t>(t_depth) * 2, ' ');
  line += flag == 1 ? "> " : flag == 2 ? "< " : "";
  line.append(text);
  line += '\n';
  if (flag == 1) ++t_depth;
  std::lock_guard lock(g_mutex);
  WriteLocked(line, flag == 3);
  if (g_stderr) std::fwrite(line.data(), 1, line.size(), stderr);
}
