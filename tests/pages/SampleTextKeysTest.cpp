// Every text key ("~Key") that a page template, page or script of the sample
// or a service of the program asks for has its text in English and in German,
// in the catalogue's text table, in the program's own texts built into the
// translator (catalog/ProgramTexts.xml: the keys a catalogue from elsewhere
// lacks) or in the sample's translator settings: a page never shows a raw key.
// The keys are collected from the sources themselves (string literals of the
// C++ sources, the templates, the pages and scripts of the installation), so a
// key added to a page without its texts fails here.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "framework/Text.h"
#include "framework/Xml.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"

namespace {

namespace fs = std::filesystem;
using xqel::test::Regex;
using xqel::test::RegexReplace;
using xqel::test::RegexSearchAll;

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
  static const Regex key(R"((^|[;,\s'"(=@|])~([A-Za-z][A-Za-z0-9_.()\-]*))");
  for (const auto& m : RegexSearchAll(text, key)) {
    std::string k = m[2];
    while (!k.empty() && k.back() == ')' && std::count(k.begin(), k.end(), ')') > std::count(k.begin(), k.end(), '('))
      k.pop_back();
    if (k.size() > 1 && k.back() == '.' && !(k.size() > 3 && k.compare(k.size() - 3, 3, "...") == 0)) {
      while (!k.empty() && k.back() == '.') k.pop_back();
    }
    if (k.empty() || k.back() == '_') continue;
    keys.emplace("~" + k, from);
  }
}

// The string literals of a C++ source, comments left out. A literal that
// goes on with "+" is the start of a key made at run time: it ends in "_" here,
// as a prefix does.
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
      std::size_t next = source.find_first_not_of(" \t\r\n", i + 1);
      out += lit;
      if (next != std::string::npos && source[next] == '+') out += '_';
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
  static const Regex comment("<!--[\\s\\S]*?-->");
  // A template that picks the texts whose keys start so names no key.
  static const Regex startsWith(R"(starts-with\([^,()]*,\s*'~[^']*'\))");
  for (const auto& e : fs::recursive_directory_iterator(sourceDir / "sample/install/sxt")) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".sxt" || ext == ".xsl"))
      CollectKeys(RegexReplace(RegexReplace(ReadFile(e.path()), comment, " "), startsWith, " "),
                  fs::relative(e.path(), sourceDir).string(), keys);
  }
  // The pages of the installation and their scripts, which ask the
  // translator for their keys themselves.
  for (const auto& e : fs::recursive_directory_iterator(sourceDir / "sample/install/www")) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".html" || ext == ".js"))
      CollectKeys(RegexReplace(ReadFile(e.path()), comment, " "), fs::relative(e.path(), sourceDir).string(), keys);
  }
  return keys;
}

// A text of the catalogue's table, of the program's or of the translator's settings: its theme,
// key and language in upper case (the translator compares them so), the
// language "*" of a settings entry standing for every language.
struct Text {
  std::string theme, key, language, value;
};

std::vector<Text> TableTexts(const std::string& database) {
  std::vector<Text> texts;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return texts;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT GROUP_, TEXTID_, LNGID_, TXT_ FROM X_PROGRAMSTRINGS WHERE TRIM(TXT_) <> ''", -1,
                         &st, nullptr) == SQLITE_OK) {
    auto column = [st](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
    while (sqlite3_step(st) == SQLITE_ROW)
      texts.push_back({xqel::AsciiUpper(column(0)), xqel::AsciiUpper(column(1)), xqel::AsciiUpper(column(2)), column(3)});
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return texts;
}

// The Items of the program's texts (below the root) or of the translator's
// settings file (below TemporaryTranslations): each one's values as
// attributes or child elements.
std::vector<Text> ItemTexts(const std::string& file) {
  std::vector<Text> texts;
  auto doc = xqel::xml::Parse(ReadFile(file));
  if (!doc) return texts;
  auto take = [&texts](xqel::xml::Node item) {
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : item.Attrs()) values[name] = value;
    for (auto c = item.FirstChildElement(); c; c = c.NextSiblingElement()) values[c.Name()] = c.Text();
    texts.push_back({xqel::AsciiUpper(values["Theme"]), xqel::AsciiUpper(values["Key"]),
                     xqel::AsciiUpper(values["Language"]), values["Value"]});
  };
  for (auto node = xqel::xml::Root(doc.get()).FirstChildElement(); node; node = node.NextSiblingElement()) {
    if (node.Name() == "Item") take(node);
    if (node.Name() == "TemporaryTranslations")
      for (auto item = node.FirstChildElement(); item; item = item.NextSiblingElement()) take(item);
  }
  return texts;
}

class SampleTextKeys : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* sample = std::getenv("XQEL_SAMPLE_DIR");
    if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    table_ = TableTexts((fs::path(sample) / "data/tables/ado/QEL3Run.sqlite").string());
    program_ = ItemTexts((fs::path(XQEL_SOURCE_DIR) / "catalog/ProgramTexts.xml").string());
    sample_ = ItemTexts((fs::path(sample) / "settings/QEL3TranslatorV1.xml").string());
    settings_ = sample_;
    settings_.insert(settings_.end(), program_.begin(), program_.end());
  }
  // The program's texts, the sample settings' entries, and both together.
  std::vector<Text> table_, program_, sample_, settings_;
};

TEST_P(SampleTextKeys, EveryAskedKeyHasItsText) {
  const auto asked = AskedKeys(XQEL_SOURCE_DIR);
  // The scan sees the keys of templates and of services, and no prefix of one.
  ASSERT_TRUE(asked.count("~Katalog")) << "template keys not collected";
  ASSERT_TRUE(asked.count("~SubjectToChange")) << "service keys not collected";
  ASSERT_TRUE(asked.count("~Limit_vmax...")) << "keys with dots not collected";
  ASSERT_TRUE(asked.count("~CalcGripperIntro")) << "keys of the installation's pages not collected";
  ASSERT_FALSE(asked.count("~P4Body")) << "a key made at run time taken for a key";
  ASSERT_FALSE(asked.count("~P4Mess")) << "a template's choice of keys taken for a key";

  const std::string language = GetParam();
  std::set<std::string> have;  // keys with a text in the language, any theme
  for (const auto& t : table_)
    if (t.language == language) have.insert(t.key);
  ASSERT_FALSE(have.empty()) << "no texts in " << language;
  ASSERT_GT(program_.size(), 100u) << "no program texts built into the translator";
  for (const auto& t : settings_) {
    if (t.language != language && t.language != "*") continue;
    // A redirect of a "*" entry answers the text of the key it names.
    const std::size_t redirect = t.language == "*" ? t.value.find(";~") : std::string::npos;
    if (redirect == std::string::npos || have.count(xqel::AsciiUpper(t.value.substr(redirect + 1))))
      have.insert(t.key);
  }
  std::string missing;
  for (const auto& [key, from] : asked)
    if (!have.count(xqel::AsciiUpper(key))) missing += "  " + key + " (" + from + ")\n";
  EXPECT_TRUE(missing.empty()) << "keys without a text in " << language << ":\n" << missing;
}

// The program's own texts stand in one place: a row of the catalogue's table
// would win over them, and the sample would no longer show what a catalogue
// without those rows shows; an entry of the sample's settings would hide them.
TEST_P(SampleTextKeys, TheProgramsTextsAreNotInTheCataloguesTableNorInTheSettings) {
  const std::string language = GetParam();
  std::set<std::string> program;
  for (const auto& t : program_)
    if (t.language == language || t.language == "*") program.insert(t.theme + " " + t.key);
  std::string inTable, inSettings;
  for (const auto& t : table_)
    if (t.language == language && program.count(t.theme + " " + t.key)) inTable += "  " + t.theme + " " + t.key + "\n";
  for (const auto& t : sample_)
    if (program.count(t.theme + " " + t.key)) inSettings += "  " + t.theme + " " + t.key + "\n";
  EXPECT_TRUE(inTable.empty()) << "program texts that the catalogue's table has in " << language << ":\n" << inTable;
  EXPECT_TRUE(inSettings.empty()) << "program texts that the sample's settings have too:\n" << inSettings;
}

INSTANTIATE_TEST_SUITE_P(Languages, SampleTextKeys, ::testing::Values("ENGB", "DE"),
                         [](const ::testing::TestParamInfo<const char*>& language) { return std::string(language.param); });

}  // namespace
