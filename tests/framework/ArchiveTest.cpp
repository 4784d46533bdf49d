/*
 * Checks file lookup that treats the entries of ".xpac" archives as if they lay in the
 * installation folder beside the real files. The fixture writes archives and disk files whose
 * names partly collide, so the text read back tells which source answered. The tests then ask
 * whether a path exists, open it as a stream, or list a folder by pattern, with a flag choosing
 * disk alone or disk and archives. Path expansion is tested on plain strings, without the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/Archive.h"
#include "framework/Folders.h"
#include "tests/support/TestSupport.h"

namespace {

using xqel::test::TempInstallation;

// Reads from the stream's current position until Read returns 0. The five bytes "GIF-A" arrive as
// 3, then 2, and the next call ends the loop.
std::string ReadAll(TxQELReadStream& s) {
  std::string out;
  char buf[3];  // small reads cross the buffer border
  for (std::size_t n; (n = s.Read(buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache is reached through a free function and so outlives a single test; clearing it
    // keeps entries from an earlier test's installation out of this one.
    xqel::ArchiveCacheClear();
    xqel::test::WriteZipArchive(inst.Path("xpacs/a.xpac"), {{"www/images/logo.gif", "GIF-A"},
                                                           {"www/both.htm", "from-a"},
                                                           {"../escape.htm", "bad"},
                                                           {"www/dir/", ""}});
    xqel::test::WriteZipArchive(inst.Path("xpacs/b.XPAC"), {{"www/both.htm", "from-b"}, {"www/b.htm", "B"}});
    xqel::test::WriteZipArchive(inst.Path("xpacs/ignored.zip"), {{"www/zip.htm", "Z"}});
    inst.WriteFile("www/disk.htm", "disk");
    // Shares its name with an entry of b.XPAC but not its content, so a read shows which of the
    // two is preferred.
    inst.WriteFile("www/b.htm", "disk-b");
  }
  TempInstallation inst;
};

TEST_F(ArchiveTest, FilesOnDiskAndInsideArchives) {
  EXPECT_TRUE(JFileExists(inst.Path("www/images/logo.gif"), JFS_LookInsideArchives));
  EXPECT_FALSE(JFileExists(inst.Path("www/images/logo.gif"), JFS_FileSystem));
  EXPECT_TRUE(JFileExists(inst.Path("www/IMAGES/Logo.GIF"), JFS_LookInsideArchives));  // names ignore case
  // There is no www/sub on disk or in an archive, so ".." has to be resolved in the text of the
  // path.
  EXPECT_TRUE(JFileExists(inst.Path("www/sub/../images/logo.gif"), JFS_LookInsideArchives));
  EXPECT_FALSE(JFileExists(inst.Path("www/zip.htm"), JFS_LookInsideArchives));  // only ".xpac" files count
  EXPECT_FALSE(JFileExists(inst.Path("../escape.htm"), JFS_LookInsideArchives));
  // The archive holds this name only as the folder entry "www/dir/", which does not count as a
  // file.
  EXPECT_FALSE(JFileExists(inst.Path("www/dir"), JFS_LookInsideArchives));
  // The length 14 covers 12 characters of name, the NUL and the x; without it the string would end
  // at the NUL.
  EXPECT_FALSE(JFileExists(std::string("www/disk.htm\0x", 14), JFS_LookInsideArchives));
  EXPECT_TRUE(xqel::ArchiveHolds(inst.Path("www/images/logo.gif")));
  EXPECT_FALSE(xqel::ArchiveHolds(inst.Path("www/disk.htm")));

  auto logo = xPACFileStream_Create(inst.Path("www/images/logo.gif"));
  // Stops the test here on a null stream, before the lines below dereference it.
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->Size(), 5u);
  EXPECT_EQ(ReadAll(*logo), "GIF-A");
  // The first archive in name order wins, and a file on disk wins over both.
  EXPECT_EQ(ReadAll(*xPACFileStream_Create(inst.Path("www/both.htm"))), "from-a");
  EXPECT_EQ(ReadAll(*xPACFileStream_Create(inst.Path("www/b.htm"))), "disk-b");
  EXPECT_EQ(ReadAll(*xPACFileStream_Create(inst.Path("www/disk.htm"))), "disk");
  EXPECT_FALSE(xPACFileStream_Create(inst.Path("www/none.htm")));
}

// The first lookup makes sure a.xpac has been read before it is removed. The cache is deliberately
// not cleared afterwards: the lookups themselves must notice the changed folder.
TEST_F(ArchiveTest, ReplacedArchiveIsReadAgain) {
  EXPECT_TRUE(JFileExists(inst.Path("www/images/logo.gif"), JFS_LookInsideArchives));
  std::filesystem::remove(inst.Path("xpacs/a.xpac"));
  xqel::test::WriteZipArchive(inst.Path("xpacs/c.xpac"), {{"www/new.htm", "N"}});
  EXPECT_FALSE(JFileExists(inst.Path("www/images/logo.gif"), JFS_LookInsideArchives));
  EXPECT_TRUE(JFileExists(inst.Path("www/new.htm"), JFS_LookInsideArchives));
}

TEST(ExpandFileName, Steps) {
  EXPECT_EQ(xqel::ExpandFileName("/a/b/../c/./d"), "/a/c/d");
  EXPECT_EQ(xqel::ExpandFileName("/a\\b\\..\\c"), "/a/c");
  // A ".." at the root stays at the root.
  EXPECT_EQ(xqel::ExpandFileName("/../../x"), "/x");
  EXPECT_EQ(xqel::ExpandFileName("//a//b/"), "/a/b");
  EXPECT_EQ(xqel::ExpandFileName("/"), "/");
}

}  // namespace

TEST_F(ArchiveTest, FilesBelowAFolderAreListedFromDiskThenFromTheArchives) {
  // DE is also written to disk below, IT tests subfolders and letter case, and notes.txt must fail
  // the pattern.
  xqel::test::WriteZipArchive(inst.Path("xpacs/c.xpac"), {{"data/fti/data/FR_indexes.ini", "x"},
                                                          {"data/fti/data/sub/IT_Indexes.INI", "x"},
                                                          {"data/fti/data/DE_indexes.ini", "packed"},
                                                          {"data/ftix/ES_indexes.ini", "x"},
                                                          {"data/fti/data/notes.txt", "x"}});
  xqel::ArchiveCacheClear();
  // EN is written before DE, yet DE is listed first, so the order does not follow creation. NL
  // comes last because the folder "data" sorts before "other".
  inst.WriteFile("data/fti/data/EN_indexes.ini", "disk");
  inst.WriteFile("data/fti/data/DE_indexes.ini", "disk");
  inst.WriteFile("data/fti/other/NL_indexes.ini", "disk");
  const std::string root = inst.Path("data/fti");
  using List = std::vector<std::string>;
  // Disk in path order, then the archives' entries no file on disk stands
  // for; a folder next to root that begins like it is not below it.
  EXPECT_EQ(JGetAllFilesInAllDirectoriesPure(root, "*_indexes.ini", JFS_LookInsideArchives),
            (List{"DE_indexes.ini", "EN_indexes.ini", "NL_indexes.ini", "FR_indexes.ini", "IT_Indexes.INI"}));
  EXPECT_EQ(JGetAllFilesInAllDirectoriesPure(root, "*_indexes.ini", JFS_FileSystem),
            (List{"DE_indexes.ini", "EN_indexes.ini", "NL_indexes.ini"}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_EQ(JGetAllFilesInAllDirectoriesPure(inst.Path("data/missing"), "*", JFS_LookInsideArchives), List{});
}
