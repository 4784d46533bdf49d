/*
 * Sets up what a test runs on: a temporary installation folder, and the documents, encoded texts
 * and archives put into it. A TempInstallation names its folder as the installation and clears the
 * settings and template caches, both when it is made and when it goes, so nothing cached passes
 * from one test's folder to the next. Files written through it clear the settings cache again.
 * Most helpers throw when a step fails, which ends the test at the cause.
 */
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <iconv.h>
#include <zip.h>

#include "framework/ApplicationConnection.h"
#include "framework/Folders.h"
#include "framework/Settings.h"
#include "framework/Transformer.h"
#include "tests/support/BuildPaths.h"

namespace fs = std::filesystem;

namespace xqel::test {

TempInstallation::TempInstallation() {
  // mkdtemp writes the unique name over the six X's in place, so the template must be a writable
  // string.
  std::string tmpl = (fs::temp_directory_path() / "xqel-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  root_ = made;
  fs::create_directories(root_ + "/settings");
  fs::create_directories(root_ + "/data/tables/ado");
  fs::create_directories(root_ + "/user");
  SetInstallation(root_, root_ + "/user");
  SettingsCacheClear();
  TemplateCacheClear();
}

TempInstallation::~TempInstallation() {
  std::error_code ec;
  // With the error code remove_all does not throw on a file it cannot remove; an exception leaving
  // a destructor would end the test program.
  fs::remove_all(root_, ec);
  SettingsCacheClear();
  TemplateCacheClear();
}

std::string TempInstallation::Path(const std::string& relative) const { return root_ + "/" + relative; }

void TempInstallation::WriteFile(const std::string& relative, const std::string& content) const {
  fs::path p = Path(relative);
  fs::create_directories(p.parent_path());
  {
    // The inner block closes the stream, so the content is in the file before the cache is
    // cleared.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
  }
  // Settings are read once per generation; a file written here is a change.
  SettingsCacheClear();
}

std::string RequestDocument(const std::vector<std::pair<std::string, std::string>>& units, const std::string& sessionId,
                            const std::string& language) {
  TxQELApplicationConnection c;
  c.Set_xQELSessionID(sessionId);
  c.Set_xQELLanguage(language);
  for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
  return c.XML_Write_AsWideString();
}

bool CopySampleInstallation(const TempInstallation& inst) {
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  if (!sample) return false;
  // Each of the four folders must exist in the sample, or fs::copy throws. Files already in inst
  // are overwritten.
  for (const char* part : {"settings", "sxt", "www", "data"})
    fs::copy(fs::path(sample) / part, fs::path(inst.Root()) / part,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return true;
}

std::string Encoded(const std::string& utf8, const std::string& encoding) {
  iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv does not know " + encoding);
  // Four bytes for each input byte, and four for a byte-order mark, are enough: "A" in UTF-32 with
  // a mark takes 8 = 1 * 4 + 4.
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  // Closed before the result is checked, so the throw below leaks no descriptor.
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("the text has no form in " + encoding);
  // outLeft counts the unused bytes: "ü" has 2 bytes, so the buffer has 12; ISO-8859-1 writes 1,
  // leaves 11, and 1 remains.
  out.resize(out.size() - outLeft);
  return out;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives "", just like an empty one.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> SetAsideCopies(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  // Copies come in directory order, which is unspecified.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string f = entry.path().filename().string();
    if (f.rfind(name + ".unreadable-", 0) == 0 && !f.ends_with("-wal") && !f.ends_with("-shm"))
      found.push_back(entry.path().string());
  }
  return found;
}

void WriteZipArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(fs::path(path).parent_path());
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    // The source takes its own copy, as it is read only when the archive is
    // closed. An empty entry has none: libzip keeps no buffer of length 0.
    void* copy = nullptr;
    if (!content.empty()) {
      copy = std::malloc(content.size());
      std::memcpy(copy, content.data(), content.size());
    }
    // The last argument 1 hands the copy to the source, which frees it.
    zip_source_t* src = zip_source_buffer(z, copy, content.size(), copy ? 1 : 0);
    // A name given twice keeps its later content. Only a successful add takes over the source, so
    // on failure it is freed here.
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      if (src) zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

}  // namespace xqel::test
