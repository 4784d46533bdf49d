// The framework's trace: one line per call, indented per thread by blocks.
#pragma once

#include <string>
#include <string_view>

// flag: 0 a plain line, 1 opens an indented block, 2 closes it, 3 a failure.
void xQELDS(std::string_view text, int flag = 0);

namespace xqel {

// Where trace lines go. An empty file name writes no file.
void TraceSetFile(const std::string& path);
void TraceSetStderr(bool on);
// The trace file is rotated when a line would take it past maxBytes (0: never):
// it becomes "<file>.1", and at most `files` files are kept, the current one included.
inline constexpr long long kTraceDefaultMaxSize = 10 * 1024 * 1024;
inline constexpr int kTraceDefaultFiles = 5;
void TraceSetRotation(long long maxBytes, int files);
std::string TraceFile();
// Lines written so far are flushed; used before the process ends.
void TraceFlush();

}  // namespace xqel
