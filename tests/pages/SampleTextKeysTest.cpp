// Every text key ("~Key") that a page template, page or script of the sample
// or a service of the program asks for has its text in the sample's text
// table, in English and in German: a page never shows a raw key. The keys are
// collected from the sources themselves (string literals of the C++ sources,
// the templates, the pages and scripts of the installation), so a key added
// to a page without its texts fails here.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "framework/Text.h"
#include "tests/support/BuildPaths.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "~Key" in a text: a key starts after a separator or a quote; it may hold
// "-", "." and "(…)" ("~Material-Wood(Pine)", "~Limit_vmax..."). A key that
// ends in "_" is a prefix that the page completes at run time.
void CollectKeys(const std::string& text, const std::string& from, std::map<std::string, std::string>& keys) {
  static const std::regex key(R"((^|[;,\s'"(=@|])~([A-Za-z][A-Za-z0-9_.()\-]*))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it) {
    std::string k = (*it)[2].str();
    while (!k.empty() && k.back() == ')' && std::count(k.begin(), k.end(), ')') > std::count(k.begin(), k.end(), '('))
      k.pop_back();
    if (k.size() > 1 && k.back() == '.' && !(k.size() > 3 && k.compare(k.size() - 3, 3, "...") == 0)) {
      while (!k.empty() && k.back() == '.') k.pop_back();
    }
    if (k.empty() || k.back() == '_') continue;
    keys.emplace("~" + k, from);
  }
}

// The string literals of a C++ source, comments left out.
std::string Literals(const std::string& source) {
  std::string out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      i = source.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (c == '\'') {
      // A character literal ('"' must not open a string).
      std::size_t end = source.find('\'', i + 1 + (i + 1 < source.size() && source[i + 1] == '\\' ? 2 : 1));
      if (end != std::string::npos && end - i <= 4) i = end;
    } else if (c == '"') {
      std::string lit;
      for (++i; i < source.size() && source[i] != '"' && source[i] != '\n'; ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) ++i;
        lit += source[i];
      }
      out += lit;
      out += '\n';
    }
  }
  return out;
}

std::map<std::string, std::string> AskedKeys(const fs::path& sourceDir) {
  std::map<std::string, std::string> keys;
  for (const char* folder : {"catalog", "engineering", "framework", "kernel", "pages", "print", "search", "server",
                             "shop", "sizing", "sockets", "support", "windows"}) {
    if (!fs::exists(sourceDir / folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(sourceDir / folder)) {
      const auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h"))
        CollectKeys(Literals(ReadFile(e.path())), fs::relative(e.path(), sourceDir).string(), keys);
    }
  }
  static const std::regex comment("<!--[\\s\\S]*?-->");
  for (const auto& e : fs::recursive_directory_iterator(sourceDir / "sample/install/sxt")) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".sxt" || ext == ".xsl"))
      CollectKeys(std::regex_replace(ReadFile(e.path()), comment, " "), fs::relative(e.path(), sourceDir).string(),
                  keys);
  }
  // The pages of the installation and their scripts, which ask the
  // translator for their keys themselves.
  for (const auto& e : fs::recursive_directory_iterator(sourceDir / "sample/install/www")) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".html" || ext == ".js"))
      CollectKeys(std::regex_replace(ReadFile(e.path()), comment, " "), fs::relative(e.path(), sourceDir).string(),
                  keys);
  }
  return keys;
}

// The keys with a text in a language (any group), in upper case: the table
// compares keys without regard to case.
std::set<std::string> KeysWithText(const std::string& database, const std::string& language) {
  std::set<std::string> keys;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return keys;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT TEXTID_ FROM X_PROGRAMSTRINGS WHERE LNGID_ = ? AND TRIM(TXT_) <> ''", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, language.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
      keys.insert(xqel::AsciiUpper(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return keys;
}

class SampleTextKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleTextKeys, EveryAskedKeyHasItsText) {
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  const auto asked = AskedKeys(XQEL_SOURCE_DIR);
  // The scan sees the keys of templates and of services.
  ASSERT_TRUE(asked.count("~Katalog")) << "template keys not collected";
  ASSERT_TRUE(asked.count("~SubjectToChange")) << "service keys not collected";
  ASSERT_TRUE(asked.count("~Limit_vmax...")) << "keys with dots not collected";
  ASSERT_TRUE(asked.count("~CalcGripperIntro")) << "keys of the installation's pages not collected";

  const auto have = KeysWithText(fs::path(sample) / "data/tables/ado/QEL3Run.sqlite", GetParam());
  ASSERT_FALSE(have.empty()) << "no texts in " << GetParam();
  std::string missing;
  for (const auto& [key, from] : asked)
    if (!have.count(xqel::AsciiUpper(key))) missing += "  " + key + " (" + from + ")\n";
  EXPECT_TRUE(missing.empty()) << "keys without a text in " << GetParam() << ":\n" << missing;
}

INSTANTIATE_TEST_SUITE_P(Languages, SampleTextKeys, ::testing::Values("ENGB", "DE"));

}  // namespace
