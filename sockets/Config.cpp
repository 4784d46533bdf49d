/*
 * Finds, decodes and parses the layer's settings. The path found for a folder is read into UTF-8
 * text, in which each known key is looked up by plain substring search, not by an XML parser. A
 * lookup that finds nothing yields an empty string and leaves its field alone, so a missing or
 * unreadable file keeps the defaults. No state is kept between calls; the results live in the
 * caller's Ws2Config.
 */
#include "sockets/Config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/WideText.h"

namespace xqel::sockets {

namespace {

// Folds only A to Z, whatever the locale; the bytes of other UTF-8 characters must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string QuotedValue(std::string_view text, std::size_t from, char quote) {
  const std::string pattern = std::string("Value=") + quote;
  std::size_t start = text.find(pattern, from);
  if (start == std::string_view::npos) return {};
  start += pattern.size();
  std::size_t end = text.find(quote, start);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(start, end - start));
}

// Writes from slot 0 and leaves later slots as they were: "a.exe;b.exe" over the defaults replaces
// slots 0 and 1 and keeps 2 to 4.
void ApplyList(const std::string& value, ProgramList& list) {
  std::size_t entry = 0, start = 0;
  while (entry < kProgramListSize - 1) {
    std::size_t semi = value.find(';', start);
    if (semi == std::string::npos) break;
    list[entry++] = value.substr(start, semi - start);
    start = semi + 1;
  }
  // Text after the last semicolon is an entry too; "a;" leaves start at 2, the size, so no empty
  // entry is written.
  if (start < value.size() && entry < kProgramListSize) list[entry] = value.substr(start);
}

}  // namespace

ProgramList Ws2Config::DefaultProgramList() {
  ProgramList list;
  list[0] = "*.*";
  list[1] = "xQELBrowser.exe";
  list[2] = "camosRunnerPE.exe";
  list[3] = "xQELIdentCode_Wrapper.exe";
  list[4] = "Java.exe";
  return list;
}

std::string KeyValue(std::string_view text, std::string_view key) {
  if (key.empty()) return {};
  const std::string open = "<" + std::string(key);
  std::size_t at = text.find(open);
  if (at == std::string_view::npos) return {};
  std::string value = QuotedValue(text, at + 1, '"');
  if (value.empty()) value = QuotedValue(text, at + 1, '\'');
  return value;
}

void ApplyConfigText(std::string_view text, Ws2Config& config) {
  auto isTrue = [](const std::string& v) { return EqualNoCase(v, "true") || v == "1"; };
  auto isFalse = [](const std::string& v) { return EqualNoCase(v, "false") || v == "0"; };
  if (std::string v = KeyValue(text, "TraceLevel"); !v.empty()) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // The whole value must be a number in range: "3" gives 3, "3x" gives 0.
    config.TraceLevel = (end && *end == 0 && n >= -2147483647L && n <= 2147483647L) ? static_cast<int>(n) : 0;
  }
  if (std::string v = KeyValue(text, "TraceOnDemandFile"); !v.empty()) config.TraceOnDemandFile = v;
  if (std::string v = KeyValue(text, "TraceToDbgView"); !v.empty() && isFalse(v)) config.TraceToDbgView = false;
  if (std::string v = KeyValue(text, "TraceToFile"); !v.empty()) config.TraceToFile = v;
  if (std::string v = KeyValue(text, "TraceToDifferentFiles"); !v.empty()) config.TraceToDifferentFiles = v;
  // Any value other than true or 1, such as "yes", turns this off, while the switches around it
  // ignore words they do not know.
  if (std::string v = KeyValue(text, "Enabled"); !v.empty()) config.Enabled = isTrue(v);
  if (std::string v = KeyValue(text, "EnabledAlways"); !v.empty() && isTrue(v)) config.EnabledAlways = true;
  if (std::string v = KeyValue(text, "IsSocketless"); !v.empty() && isFalse(v)) config.IsSocketless = false;
  if (std::string v = KeyValue(text, "ManagedExes"); !v.empty()) ApplyList(v, config.ManagedExes);
  if (std::string v = KeyValue(text, "TracedExes"); !v.empty()) ApplyList(v, config.TracedExes);
}

std::string ReadSettingsText(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // With fewer than two bytes substr(2) would throw.
  if (bytes.size() < 2) return {};
  return Utf16ToUtf8(LEBytesToUtf16(std::string_view(bytes).substr(2)));
}

std::string FindSettingsFile(const std::string& moduleFolder) {
  std::string folder = moduleFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string here = folder + "/WS2_32.xQEL";
  // Existence is enough: an unreadable file here still hides the one above, and then reads as
  // empty.
  if (::access(here.c_str(), F_OK) == 0) return here;
  std::size_t slash = folder.rfind('/');
  // "/opt/app" gives "/opt", "app" gives ".", and "/app" gives "", which makes the path
  // "/WS2_32.xQEL".
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "" : folder.substr(0, slash));
  std::string above = parent + "/WS2_32.xQEL";
  if (::access(above.c_str(), F_OK) == 0) return above;
  return {};
}

bool ProgramInList(const ProgramList& list, std::string_view program) {
  for (const auto& entry : list) {
    // Unused slots are empty and would otherwise match an empty program name.
    if (entry.empty()) continue;
    if (entry == "*.*" || EqualNoCase(entry, program)) return true;
  }
  return false;
}

}  // namespace xqel::sockets
