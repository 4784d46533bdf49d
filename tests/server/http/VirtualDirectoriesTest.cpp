#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "framework/Archive.h"
#include "framework/Folders.h"

#include "framework/Settings.h"
#include "server/http/VirtualDirectories.h"
#include "tests/support/TestSupport.h"

namespace {

using xqel::test::TempInstallation;
namespace fs = std::filesystem;

TEST(VirtualDirectories, ReadStopsAtFirstEmptyApplication) {
  TempInstallation inst;
  fs::create_directories(inst.Path("www"));
  inst.WriteFile("settings/xQELServer.xml", R"(<xQELSettings>
    <VirtualDir1><Application>xQEL</Application><LocalPath>www</LocalPath><DefaultDoc>xQEL.asp,index.htm</DefaultDoc>
      <AppPool>xQELPool</AppPool><AllowExecute>1</AllowExecute></VirtualDir1>
    <VirtualDir3><Application>Third</Application><LocalPath>www</LocalPath></VirtualDir3>
  </xQELSettings>)");
  TxQELFile file("xQELServer");
  TxQELVirtualDirectories vd;
  ReadVirtualDirectories(file, vd, "", "OTHER");
  ASSERT_EQ(vd.Names.size(), 1u);
  EXPECT_EQ(vd.Names[0], "OTHER");  // passed through the name transformation
  EXPECT_EQ(vd.AppPools[0], "OTHERPool");
  EXPECT_EQ(vd.DefaultDocs[0], "xQEL.asp,index.htm");
  EXPECT_EQ(vd.LocalPaths[0], "www");
  EXPECT_EQ(vd.ResolvedLocalPaths[0], inst.Path("www"));
  EXPECT_EQ(vd.FirstLocalPath, inst.Path("www"));
  EXPECT_TRUE(vd.AllowExecute[0]);
}

TEST(VirtualDirectories, ExclusionsNamesAsWrittenAndResolving) {
  TempInstallation inst;
  fs::create_directories(inst.Path("www"));
  inst.WriteFile("settings/xQELServer.xml", R"(<xQELSettings>
    <VirtualDir1><Application>xQELSoap</Application><LocalPath>www</LocalPath></VirtualDir1>
    <VirtualDir2><Application>xQEL</Application><NoTransformxQELName>1</NoTransformxQELName></VirtualDir2>
    <VirtualDir3><Application>Lost</Application><LocalPath>no/such/folder</LocalPath></VirtualDir3>
    <VirtualDir4><Application>Abs</Application><LocalPath>)" + inst.Path("www") + R"(</LocalPath></VirtualDir4>
  </xQELSettings>)");
  TxQELFile file("xQELServer");
  TxQELVirtualDirectories vd;
  ReadVirtualDirectories(file, vd, "soap;nothing", "Sys");
  ASSERT_EQ(vd.Names, (std::vector<std::string>{"xQEL", "Lost", "Abs"}));
  EXPECT_EQ(vd.FirstLocalPath, "");  // entry 1 was excluded
  EXPECT_EQ(vd.ResolvedLocalPaths[0], inst.Root());  // empty: the program's folder
  EXPECT_EQ(vd.ResolvedLocalPaths[1], "");           // exists nowhere
  EXPECT_EQ(vd.ResolvedLocalPaths[2], inst.Path("www"));
  EXPECT_FALSE(vd.AllowExecute[0]);
}

TEST(VirtualDirectories, DefaultDocumentNamesSplitAtTerminators) {
  EXPECT_EQ(SplitDefaultDocuments("xQEL.asp, index.htm;default.htm"),
            (std::vector<std::string>{"xQEL.asp", "index.htm", "default.htm"}));
  EXPECT_TRUE(SplitDefaultDocuments("").empty());
}

class MapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.WriteFile("www/a.htm", "a");
    inst.WriteFile("www/Pics/Logo.gif", "g");
    inst.WriteFile("www/sub/index.htm", "i");
    inst.WriteFile("www/lib/tool.dll", "d");
    inst.WriteFile("www/xQEL.asp", "p");
    inst.WriteFile("www2/x.htm", "x");
    inst.WriteFile("secret.htm", "s");
    fs::create_directories(inst.Path("www/empty"));
    fs::create_symlink(inst.Path("secret.htm"), inst.Path("www/link.htm"));
    fs::create_directory_symlink(inst.Root(), inst.Path("www/up"));
    fs::create_symlink(inst.Path("www/a.htm"), inst.Path("www/inner.htm"));
    names = {"xQEL", "other"};
    paths = {inst.Path("www"), ""};
    docs = {"xQEL.asp", "index.htm"};
  }
  TxQELMappedPath Map(const std::string& p) { return MapVirtualPath(names, paths, docs, p); }
  bool Allowed(const std::string& f) { return IsAllowedPath(paths, f); }

  TempInstallation inst;
  std::vector<std::string> names, paths, docs;
};

TEST_F(MapTest, MappingTable) {
  struct Row {
    std::string path;
    std::string local;  // relative to the installation, "" for nothing
    bool isDefault;
    std::string extra;
    bool allowed;
  };
  const Row rows[] = {
      {"/xQEL/a.htm", "www/a.htm", false, "", true},
      {"/XQEL/a.htm", "www/a.htm", false, "", true},
      {"\\xqel\\a.htm", "www/a.htm", false, "", true},
      {"//xQEL//a.htm", "www/a.htm", false, "", true},
      {"/xQEL/pics/logo.GIF", "www/Pics/Logo.gif", false, "", true},  // letters as on disk
      {"/xqel/", "www/xQEL.asp", true, "", true},
      {"/xqel", "www/xQEL.asp", true, "", true},
      {"/xqel/sub/../a.htm", "www/a.htm", false, "", true},  // ".." that stays inside
      {"/xqel/lib/tool.dll/wsdl/IxQEL", "www/lib/tool.dll", false, "wsdl/IxQEL", true},
      {"/xqel/lib/TOOL.DLL", "www/lib/tool.dll", false, "", true},
      {"/xqel/empty", "", false, "", false},         // folder without a default document
      {"/xqel/missing.htm", "", false, "", false},
      {"/", "", false, "", false},
      {"/a.htm", "", false, "", false},               // no virtual directory of that name
      {"/other/a.htm", "", false, "", false},         // its folder was not found: maps nothing
      {std::string("/xqel/a.htm\0.gif", 16), "", false, "", false},
      {"/xqel/\xC0\xAE\xC0\xAE/secret.htm", "", false, "", false},  // overlong dots
      // Steps out of the folder map to nothing, by their text.
      {"/xqel/../secret.htm", "", false, "", false},
      {"/xqel/sub\\..\\..\\secret.htm", "", false, "", false},
      {"/xqel/../www2/x.htm", "", false, "", false},      // a sibling sharing the prefix
      // Mapped, but a link leads out: refused by the allowed-path check.
      {"/xqel/link.htm", "www/link.htm", false, "", false},         // a link leading out
      {"/xqel/up/secret.htm", "www/up/secret.htm", false, "", false},
      {"/xqel/inner.htm", "www/inner.htm", false, "", true},        // a link that stays inside
  };
  for (const auto& r : rows) {
    TxQELMappedPath m = Map(r.path);
    std::string want = r.local.empty() ? std::string() : inst.Path(r.local);
    EXPECT_EQ(m.LocalFile, want) << r.path;
    EXPECT_EQ(m.IsDefaultDoc, r.isDefault) << r.path;
    EXPECT_EQ(m.ExtraPath, r.extra) << r.path;
    EXPECT_EQ(Allowed(m.LocalFile), r.allowed) << r.path;
  }
}

// Counts every look the mapping takes at the disk.
std::atomic<int> g_looks{0};
const TxQELDiskLookups kCountingLookups{
    [](const std::string& p) { return ++g_looks, JFileExists(p, JFS_LookInsideArchives); },
    [](const std::string& p) { return ++g_looks, JFileExists(p); },
    [](const std::string& p) { return ++g_looks, JDirectoryExists(p); },
    [](const std::string& p) { return ++g_looks, xqel::ResolveCaseInsensitive(p); }};

TEST_F(MapTest, APathOutOfTheFolderIsJudgedWithoutALookAtTheDisk) {
  // The answer to a file outside must not take another time when it exists:
  // no look at the disk happens for it at all, in any spelling.
  xQELSetDiskLookups(&kCountingLookups);
  for (const std::string outside : {"secret.htm", "missing.htm", "www2/x.htm", "www2/none.htm"}) {
    for (const std::string& path : {"/xqel/../" + outside, "/xqel/sub/../../" + outside, "\\xqel\\..\\" + outside,
                                    "/xqel/./../" + outside, "/xqel/lib/tool.dll/../../../" + outside}) {
      g_looks = 0;
      EXPECT_EQ(Map(path).LocalFile, "") << path;
      EXPECT_EQ(g_looks, 0) << path;
    }
  }
  g_looks = 0;
  EXPECT_EQ(Map("/xqel/a.htm").LocalFile, inst.Path("www/a.htm"));
  EXPECT_GT(g_looks, 0) << "the counting seam counts";
  xQELSetDiskLookups(nullptr);
}

TEST_F(MapTest, AbsolutePathsStayBelowTheFolder) {
  // "/xqel//etc/passwd" means etc/passwd below the folder, never the system's.
  EXPECT_EQ(Map("/xqel//etc/passwd").LocalFile, "");
  EXPECT_FALSE(Allowed("/etc/passwd"));
  EXPECT_FALSE(Allowed(""));
}

TEST_F(MapTest, UnresolvedFolderAllowsNothing) {
  // An empty resolved path is no prefix of everything.
  std::vector<std::string> onlyEmpty = {""};
  EXPECT_FALSE(IsAllowedPath(onlyEmpty, inst.Path("secret.htm")));
}

TEST_F(MapTest, LinksBelowAFolderAndAFolderThatIsALink) {
  inst.WriteFile("outside/o.htm", "o");
  inst.WriteFile("www/pack.zip", "z");
  fs::create_directory_symlink(inst.Path("outside"), inst.Path("www/sub/out"));
  fs::create_directory_symlink(inst.Path("www"), inst.Path("site"));
  fs::create_directory_symlink(inst.Path("www/Pics"), inst.Path("www/sub/pics"));
  struct Row {
    std::vector<std::string> folders;
    std::string file;
    bool allowed;
  };
  const std::vector<std::string> www = {inst.Path("www")}, site = {inst.Path("site")},
                                 both = {inst.Path("www"), inst.Path("outside")};
  const Row rows[] = {
      {www, "www/sub/out/o.htm", false},               // a linked folder leading out
      {www, "www/sub/out", false},
      {www, "www/sub/out/missing/x.htm", false},       // missing below a link that leads out
      {www, "www/sub/pics/Logo.gif", true},            // a linked folder that stays inside
      {www, "www/pack.zip/inner/page.htm", true},      // an entry of a packed archive
      {www, "www/sub/out/../index.htm", true},         // ".." goes back by the name
      {both, "www/sub/out/o.htm", true},               // it leads into another allowed folder
      {site, "site/a.htm", true},                      // the folder itself is a link
      {site, "www/a.htm", true},                       // its real files, by their real path
      {site, "site/link.htm", false},
      {site, "site/up/secret.htm", false},
      {site, "site/sub/out/o.htm", false},
      {site, "secret.htm", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(IsAllowedPath(r.folders, inst.Path(r.file)), r.allowed) << r.file << " in " << r.folders[0];
    // Asked again, the same: nothing about the file is kept.
    EXPECT_EQ(IsAllowedPath(r.folders, inst.Path(r.file)), r.allowed) << r.file << " in " << r.folders[0];
  }
}

TEST_F(MapTest, AFolderTurnedIntoALinkIsSeenAtOnce) {
  inst.WriteFile("www/swap/s.htm", "inside");
  inst.WriteFile("outside/s.htm", "outside");
  EXPECT_TRUE(Allowed(inst.Path("www/swap/s.htm")));
  fs::remove_all(inst.Path("www/swap"));
  fs::create_directory_symlink(inst.Path("outside"), inst.Path("www/swap"));
  EXPECT_FALSE(Allowed(inst.Path("www/swap/s.htm")));
  fs::remove(inst.Path("www/swap"));
  inst.WriteFile("www/swap/s.htm", "inside again");
  EXPECT_TRUE(Allowed(inst.Path("www/swap/s.htm")));
}

}  // namespace
