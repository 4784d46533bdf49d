// Discovery of the CAD part library and the updater's registry values, over
// a registry stand-in of the test and real folders.
#include <cstdlib>
#include <ctime>
#include <map>

#include "framework/Folders.h"
#include "framework/Settings.h"
#include "support/CadEnvironment.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {
namespace {

using QEL3Registry::Root;

// Stands in for the registry with a map from root and key path to named values. Integers are kept
// as decimal text, so a value written by WriteInteger can also be read by ReadString.
class FakeRegistry : public QEL3Registry::RegistryAccess {
 public:
  std::map<std::pair<Root, std::string>, std::map<std::string, std::string>> keys;
  bool KeyExists(Root r, const std::string& k) override { return keys.count({r, k}) > 0; }
  // A missing key or value answers false and leaves v as the caller set it. The count check comes
  // before operator[], which would otherwise add an empty value.
  bool ReadString(Root r, const std::string& k, const std::string& n, std::string& v) override {
    auto it = keys.find({r, k});
    if (it == keys.end() || !it->second.count(n)) return false;
    v = it->second[n];
    return true;
  }
  // The stored text must start with a number: std::stoll throws on text such as "abc" instead of
  // answering false.
  bool ReadInteger(Root r, const std::string& k, const std::string& n, long long& v) override {
    std::string s;
    if (!ReadString(r, k, n, s)) return false;
    v = std::stoll(s);
    return true;
  }
  bool WriteInteger(Root r, const std::string& k, const std::string& n, long long v) override {
    keys[{r, k}][n] = std::to_string(v);
    return true;
  }
};

class CadEnvironmentTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    registry = std::make_shared<FakeRegistry>();
    QEL3Registry::SetRegistryAccess(registry);
    ::unsetenv("CADENAS");
  }
  // A part library below the folder: its start file and, for version, its assistant.
  std::string Library(const std::string& folder, const std::string& version, bool withData = true) {
    // The start file names its parent folder as the root, so for "cadlib" the data path is
    // cadlib/data. Without withData only the CADENAS_DATA line is dropped; the data folder below
    // is still written.
    inst.WriteFile(folder + "/software/start.env",
                   "[ENVIRONS]\nCADENAS=%DirOfThisFile%\\..\n" +
                       std::string(withData ? "CADENAS_DATA=$CADENAS\\data\n" : ""));
    inst.WriteFile(folder + "/data/23d-libs/orvex/script/qel/CADV2_2K.MDB", "db");
    if (version == "9_64") inst.WriteFile(folder + "/software/bin/x86/64/assistantredirector.exe", "exe");
    if (version == "8") inst.WriteFile(folder + "/software/cgi-bin/x86/assistantredirector.exe", "exe");
    // The closing slash lets tests append relative paths such as "data/..." directly.
    return inst.Path(folder) + "/";
  }
  // The result is held for the whole process, so it is reset first; otherwise an earlier discovery
  // would answer for this one.
  bool Discover(std::string& dir, std::string& db, std::string& assistant) {
    QEL3CADUtils::ResetCADVariables();
    return QEL3CADUtils::GetCADVariables(TxQELFile("QEL3WebCADOfflineV1"), nullptr, dir, db, assistant);
  }
  // The cache is cleared after the write, so that settings read earlier do not hide the new file.
  void Settings(const std::string& body) {
    inst.WriteFile("settings/QEL3WebCADOfflineV1.xml", "<xQELSettings>" + body + "</xQELSettings>");
    SettingsCacheClear();
  }
  std::shared_ptr<FakeRegistry> registry;
};

TEST_F(CadEnvironmentTest, NothingInstalled) {
  // Starting with "x" proves that a failed discovery empties the folder, while the database path
  // falls back to the default tables.
  std::string dir = "x", db, assistant;
  EXPECT_FALSE(Discover(dir, db, assistant));
  EXPECT_EQ(dir, "");
  EXPECT_EQ(db, xQELGetApplicationsBinDefaultTablesDir() + "/ado/CADV2_2K.MDB");
  auto cad = xQELObjects_GetOrCreate<TCADVariables>("CADVariables");
  // CadFound is true although Discover answered false, so the flag does not tell whether a library
  // exists.
  EXPECT_TRUE(cad->CadFound);
  EXPECT_EQ(cad->CadVersion, "");
}

TEST_F(CadEnvironmentTest, LibraryFromTheRegistry) {
  std::string folder = Library("cadlib", "9_64");
  Settings("<CadRegKey>\\Software\\Parts\\Lib</CadRegKey>");
  registry->keys[{Root::LocalMachine, "\\Software\\Parts\\Lib"}]["InstallDir"] = folder;
  std::string dir, db, assistant;
  ASSERT_TRUE(Discover(dir, db, assistant));
  EXPECT_EQ(dir, folder);
  EXPECT_EQ(db, folder + "data/23d-libs/orvex/script/qel/CADV2_2K.MDB");
  EXPECT_EQ(assistant, folder + "software/bin/x86/64/assistantredirector.exe");
  EXPECT_EQ(xQELObjects_GetOrCreate<TCADVariables>("CADVariables")->CadVersion, "9_64");
  // Found once per process: a later change is not seen.
  registry->keys.clear();
  std::string again;
  EXPECT_TRUE(QEL3CADUtils::GetCADVariables(TxQELFile("QEL3WebCADOfflineV1"), nullptr, again, db, assistant));
  EXPECT_EQ(again, folder);
}

TEST_F(CadEnvironmentTest, StartFileWithoutDataFolderTriesTheNextSource) {
  std::string withoutData = Library("nodata", "9_64", false);
  std::string good = Library("good", "9_64");
  Settings("<CadRegKey>K</CadRegKey>");
  // Both libraries have a data folder on disk; only the line missing from this start file makes
  // discovery pass over the current user's entry.
  registry->keys[{Root::CurrentUser, "K"}]["InstallDir"] = withoutData;
  registry->keys[{Root::LocalMachine, "K"}]["InstallDir"] = good;
  std::string dir, db, assistant;
  ASSERT_TRUE(Discover(dir, db, assistant));
  EXPECT_EQ(dir, good);
}

TEST_F(CadEnvironmentTest, ConfiguredVersionAndEnvironment) {
  std::string folder = Library("envlib", "8");
  ::setenv("CADENAS", folder.c_str(), 1);
  Settings("<CADUseEnvironmentVariables>1</CADUseEnvironmentVariables><CadenasVersion>8</CadenasVersion>");
  std::string dir, db, assistant;
  ASSERT_TRUE(Discover(dir, db, assistant));
  EXPECT_EQ(dir, folder);
  EXPECT_EQ(assistant, folder + "software/cgi-bin/x86/assistantredirector.exe");
  // Version 8 needs its cgi-bin assistant.
  std::string other = Library("envlib9", "9_64");
  ::setenv("CADENAS", other.c_str(), 1);
  // This library has only the bin/x86/64 assistant, so the configured version 8 finds none.
  EXPECT_FALSE(Discover(dir, db, assistant));
  ::unsetenv("CADENAS");
}

TEST_F(CadEnvironmentTest, UpdaterValues) {
  // The key ends in the first two parts of the version; without a dot that ending stays empty.
  EXPECT_EQ(QEL3CADUtils::UpdaterRegKeyFor("5.2.0.17"), "\\Software\\Orvex\\xQELUpdater\\5.2");
  EXPECT_EQ(QEL3CADUtils::UpdaterRegKeyFor("5"), "\\Software\\Orvex\\xQELUpdater\\");
  EXPECT_FALSE(QEL3CADUtils::GetAutoUpdate());
  QEL3CADUtils::SetAutoUpdate(true);
  EXPECT_TRUE(QEL3CADUtils::GetAutoUpdate());
  QEL3CADUtils::SetAutoUpdate(false);
  EXPECT_FALSE(QEL3CADUtils::GetAutoUpdate());

  std::string key;
  QEL3CADUtils::UpdaterRegKey(key);
  // Formats the local time that lies the given span before the test clock, to the minute. A
  // negative span gives a time in the future.
  auto lastUpdate = [&](std::chrono::minutes ago) {
    std::time_t t = std::chrono::system_clock::to_time_t(GetClock().Now() - ago);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &tm);
    return std::string(text);
  };
  using std::chrono::hours;
  // The check turns due between 13 days 11 hours (323 hours) and 13 days 13 hours (325 hours). A
  // time two days ahead is not due, and text in another date format counts as due.
  struct Case {
    std::string text;
    bool due;
  } cases[] = {
      {lastUpdate(std::chrono::duration_cast<std::chrono::minutes>(hours(13 * 24 + 11))), false},
      {lastUpdate(std::chrono::duration_cast<std::chrono::minutes>(hours(13 * 24 + 13))), true},
      {lastUpdate(std::chrono::duration_cast<std::chrono::minutes>(hours(-48))), false},
      {"15.01.2026 10:00", true},
  };
  EXPECT_TRUE(QEL3CADUtils::IsUpdateCheckDue());  // no value yet
  for (const auto& c : cases) {
    registry->keys[{Root::CurrentUser, key}]["LastUpdate"] = c.text;
    EXPECT_EQ(QEL3CADUtils::IsUpdateCheckDue(), c.due) << c.text;
  }
}

}  // namespace
}  // namespace xqel::test
