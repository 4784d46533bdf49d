#include <gtest/gtest.h>

#include <filesystem>

#include "search/IndexFiles.h"
#include "search/IndexWriter.h"
#include "search/QueryEngine.h"
#include "tests/search/SearchFixture.h"

namespace xqel::test {
namespace {

using search::EIndexFormat;

TEST(IndexFiles, LengthPrefixes) {
  EXPECT_EQ(search::LengthPrefix(5), std::string("\x05"));
  EXPECT_EQ(search::LengthPrefix(133), std::string("\x85\x01", 2));
  EXPECT_EQ(search::LengthPrefix(5 + 128 + 2 * 16384), std::string("\x85\x81\x02\x00", 4));
}

TEST(IndexFiles, StringBlocksAndFractions) {
  std::string block = search::StringBlock({"A", "B", "a", "\xC3\xA4"});
  search::TFastStrings s;
  s.AttachBlock(block);
  ASSERT_EQ(s.Count(), 4u);
  std::size_t at = 0;
  EXPECT_TRUE(s.Find("a", at));
  EXPECT_EQ(at, 2u);
  EXPECT_FALSE(s.Find("C", at));
  EXPECT_EQ(at, 2u);
  EXPECT_TRUE(s.Find("\xC3\xA4", at));  // bytes compare unsigned: above every ASCII name
  EXPECT_EQ(at, 3u);
  // A count larger than the block can hold, or a name without its NUL.
  std::string bad = block;
  bad[0] = 100;
  EXPECT_THROW(s.AttachBlock(bad), EIndexFormat);
  EXPECT_THROW(s.AttachBlock(block.substr(0, block.size() - 1)), EIndexFormat);

  EXPECT_EQ(search::ParseFraction("12").n, 12);
  EXPECT_EQ(search::ParseFraction("12").d, 1);
  EXPECT_EQ(search::ParseFractionList(" 1/2 , 3").size(), 2u);
  for (const char* malformed : {"", "x", "1/", "1/0", "1,,2"})
    EXPECT_THROW(search::ParseFractionList(malformed), EIndexFormat) << malformed;
  EXPECT_EQ(search::ReadIndexList("[Settings]\r\nIndexes=a, ,b\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(search::ReadIndexList("[Other]\nIndexes=a\n").empty());
  // As a text editor saves it, with the byte-order mark in front; without
  // the key an engine without indexes.
  EXPECT_EQ(search::ReadIndexList("\xEF\xBB\xBF[Settings]\r\nIndexes=a,b\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(search::ReadIndexList("\xEF\xBB\xBF[Settings]\r\n").empty());
}

TEST(IndexFiles, ConfigGroups) {
  search::TMetaQueryConfig c;
  c.Parse(R"(<qel3search><weights><weight name="a" value="100"/><weight name="b" value="7"/></weights>
    <indexes><index name="ix" weight="3" wildcard_search="1" substring_search="0">
      <tf_factors value="12"/><idf_factors value="1,2"/></index></indexes>
    <groups><group name="G" weight="1/2"><datasource name="b" enabled="1"/><datasource name="a" enabled="1"/>
      <datasource name="zz" enabled="1"/><datasource name="a2"/></group></groups></qel3search>)");
  const auto& g = c.groups.at("G");
  ASSERT_EQ(g.size(), 2u);  // "zz" has no weight, "a2" is not enabled
  EXPECT_EQ(g[0].name, "a");
  EXPECT_EQ(g[0].weight, 50);
  EXPECT_EQ(g[1].weight, 3);  // 7 × 1 ÷ 2, truncated
  EXPECT_EQ(c.indexes.at("ix").tf.size(), 1u);
  EXPECT_EQ(c.indexes.at("ix").tf[0].n, 12);
  search::TMetaQueryConfig missing;
  EXPECT_THROW(missing.Parse(R"(<qel3search><weights><weight name="a"/></weights></qel3search>)"), EIndexFormat);
  // Saved by a text editor, with the byte-order mark in front.
  search::TMetaQueryConfig marked;
  marked.Parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><qel3search><weights><weight name=\"a\" "
               "value=\"100\"/></weights></qel3search>");
  EXPECT_EQ(marked.weights.at("a"), 100);
}

// Damaged files make the engine fail to load with a message, never read
// outside the file. Each case cuts or overwrites one file of a good engine.
TEST(IndexFiles, DamagedEnginesFailToLoad) {
  struct Case {
    const char* file;
    std::size_t cutTo;  // 0: not cut
    std::size_t at;     // with value: a u32 written at this offset
    std::uint32_t value;
  };
  const Case cases[] = {
      {"XX_ix.fih", 40, 0, 0},            // header cut short
      {"XX_ix.fih", 0, 11, 0xFFFFFF00u},  // region 1 larger than the file
      {"XX_ix.fih", 0, 43, 0x7FFFFFFFu},  // region 5 larger than the file
      {"XX_DocNames.dat", 0, 0, 0x7FFFFFF0u},
      {"XX_DocNames.dat", 0, 4, 0x7FFFFFF0u},
      {"XX_Filters.ffh", 0, 9, 0xFFFFFFF0u},
      {"XX_DocData.ddh", 12, 0, 0},
      {"XX_DocData.ddh", 0, 21 + 8 + 9, 0xFFFFFF00u},  // a column offset past the values
  };
  for (const auto& c : cases) {
    TempInstallation inst;
    search::TEngineWriter w("XX");
    w.AddIndex(PlainLayout());
    w.AddText("d1", "ix", "a", "word");
    w.SetColumn("SortType", "d1", 1);
    w.AddToFilter("F", "d1");
    std::string root = WriteEngine(inst, w);
    std::string path = root + "/data/" + c.file;
    std::string bytes = ReadFile(path);
    if (c.cutTo) bytes.resize(c.cutTo);
    if (c.at + 4 <= bytes.size() && !c.cutTo)
      for (int i = 0; i < 4; ++i) bytes[c.at + static_cast<std::size_t>(i)] = static_cast<char>(c.value >> (8 * i));
    inst.WriteFile(std::string("data/fti/data/") + c.file, bytes);
    EXPECT_THROW(search::TMetaQueryEngine(root, "XX"), EIndexFormat) << c.file << " " << c.at;
  }
}

// Postings are read per query: a damaged posting file ends the query with an
// error, never with a read outside the block.
TEST(IndexFiles, DamagedPostingsRaise) {
  TempInstallation inst;
  search::TEngineWriter w("XX");
  w.AddIndex(PlainLayout());
  w.AddText("d1", "ix", "a", "word other");
  std::string root = WriteEngine(inst, w);
  search::TMetaQueryEngine e(root, "XX");
  std::string fib = ReadFile(root + "/data/XX_ix.fib");
  search::TQueryAnswer a;
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, fib.size() - 1}) {
    inst.WriteFile("data/fti/data/XX_ix.fib", fib.substr(0, cut));
    EXPECT_THROW(e.Query("word", {"G"}, {}, 0, 0, true, {}, a), std::exception) << cut;
  }
  std::string hugeCount = fib;
  hugeCount[1] = '\xFF';  // posting count of the first block: far more than its length
  hugeCount[2] = '\xFF';
  inst.WriteFile("data/fti/data/XX_ix.fib", hugeCount);
  EXPECT_THROW(e.Query("other", {"G"}, {}, 0, 0, true, {}, a), EIndexFormat);
  // A loaded engine holds its posting file open: removed, it still answers
  // from it (a new set renamed into place is read by a new engine).
  std::filesystem::remove(root + "/data/XX_ix.fib");
  EXPECT_NO_THROW(e.Query("word", {"G"}, {}, 0, 0, true, {}, a));
  EXPECT_EQ(a.total, 1);
  // An engine made when the file is missing fails to load.
  EXPECT_THROW(search::TMetaQueryEngine(root, "XX"), std::runtime_error);
}

TEST(IndexFiles, KeyFileNamesAndLongDocumentNames) {
  TempInstallation inst;
  search::TEngineWriter w("fr");
  w.AddIndex(PlainLayout());
  std::string longName(300, 'n');
  w.AddText(longName, "ix", "a", "word");
  std::string root = WriteEngine(inst, w);
  EXPECT_TRUE(std::filesystem::exists(root + "/data/FR_ix.fih"));
  search::TMetaQueryEngine e(root, "FR");
  search::TQueryAnswer a;
  e.Query("word", {"G"}, {}, 0, 0, true, {}, a);
  ASSERT_EQ(a.returned, 1);
  EXPECT_EQ(a.hits[0], std::string(255, 'n') + ";1;100");
}

}  // namespace
}  // namespace xqel::test
