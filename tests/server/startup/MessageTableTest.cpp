/*
 * Checks how the server's message texts are loaded by language and looked up by key. One test
 * builds small tables in a temporary installation to pin down the fallbacks; the other collects
 * the keys from the server's own sources and looks each one up in the sample tables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "server/startup/MessageTable.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

namespace {

using xqel::TxQELMessageTable;
using xqel::test::Regex;

TEST(MessageTableTest, LanguageFileWithFallbackToEnglishAndKeyForMissingText) {
  xqel::test::TempInstallation inst;
  inst.WriteFile("t/texte_EN.xml", "<Texte><Text Key=\"A\">a in English</Text><Text Key=\"B\">b</Text></Texte>");
  inst.WriteFile("t/texte_DE.xml", "<Texte><Text Key=\"A\">a auf Deutsch</Text></Texte>");
  // The lower-case code finds texte_DE.xml, so callers need not match the case of the file name.
  auto de = TxQELMessageTable::Load(inst.Path("t"), "de");
  ASSERT_TRUE(de);
  EXPECT_EQ(de->Text("A"), "a auf Deutsch");
  EXPECT_EQ(de->Text("B"), "B");  // no text in this table: the key
  auto fr = TxQELMessageTable::Load(inst.Path("t"), "FR");
  ASSERT_TRUE(fr);
  EXPECT_EQ(fr->Text("A"), "a in English");
  // English is the last resort: with no table in the folder, or a broken English one, Load gives
  // nothing.
  EXPECT_FALSE(TxQELMessageTable::Load(inst.Path("nothing"), "DE"));
  inst.WriteFile("u/texte_EN.xml", "<Texte><Text Key=\"A\">broken");
  EXPECT_FALSE(TxQELMessageTable::Load(inst.Path("u"), "EN"));
}

// Every key the server asks for has a text in both sample tables.
TEST(MessageTableTest, SampleTablesHaveEveryKeyTheServerUses) {
  const std::string source = XQEL_SOURCE_DIR;
  std::set<std::string> keys;
  const Regex use(R"(MessageText\(\s*"([A-Z0-9_]+)\")");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source + "/server")) {
    if (entry.path().extension() != ".cpp") continue;
    std::string text = xqel::test::ReadFile(entry.path().string());
    for (const auto& m : xqel::test::RegexSearchAll(text, use)) keys.insert(m[1]);
    // Keys chosen by a condition in one call.
    for (const char* k : {"MSG_MISSINGFILES1", "MSG_MISSINGFILES2"})
      if (text.find(k) != std::string::npos) keys.insert(k);
  }
  // Guards against a pattern that no longer matches the sources, which would leave the loops below
  // with nothing to check.
  ASSERT_GE(keys.size(), 6u);
  for (const char* lang : {"DE", "EN"}) {
    auto table = TxQELMessageTable::Load(source + "/sample/install/data/tables", lang);
    ASSERT_TRUE(table) << lang;
    // Without this, a missing German table could pass unnoticed through the English fallback.
    EXPECT_TRUE(table->File().find(std::string("texte_") + lang) != std::string::npos);
    for (const auto& k : keys) EXPECT_TRUE(table->Has(k)) << lang << " lacks " << k;
  }
}

}  // namespace
