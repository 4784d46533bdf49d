// The utility commands, the database copy event and the sample database.
#include <sys/stat.h>

#include <filesystem>

#include "framework/Archive.h"
#include "framework/Folders.h"
#include "framework/GlobalEvents.h"
#include "framework/MemoryStream.h"
#include "framework/Password.h"
#include "framework/Settings.h"
#include "kernel/QEL3KernelV1.h"
#include "tests/kernel/KernelFixture.h"

namespace fs = std::filesystem;

namespace xqel::test {
namespace {

// Checks kernel commands that read settings, map page names to files and look up table data, and
// also the database copy and the sample users' stored passwords. A test first writes the files it
// needs into the installation folder held by the fixture, then sends a command and compares the
// answer's units. The loaded lookup table, the archive cache and the file name hook outlast a
// single command, so the order of steps within a test matters. The copy and password tests call
// framework functions directly instead of sending a command.
class UtilityTest : public KernelTest {};

TEST_F(UtilityTest, ReadSettingsOfAnotherService) {
  inst.WriteFile("settings/QEL3WebShopV1.xml",
                 "<xQELSettings><A>from file</A><SmtpPassword>hunter2</SmtpPassword>"
                 "<MailAccountUser>me</MailAccountUser></xQELSettings>");
  // Descriptors and defaults are paired by position. A has the default "1" but the file's value
  // wins; B has neither, so its unit is present and empty.
  Answer a = Kernel("KernelReadSettings", {{"KernelSettingsServiceName", "QEL3WebShopV1"},
                                           {"KernelSettingsToReadDescriptors", "A;B"},
                                           {"KernelSettingsToReadDefaults", "1"}});
  EXPECT_EQ(a.Unit("A"), "from file");
  EXPECT_TRUE(a.Has("B"));
  EXPECT_EQ(a.Unit("B"), "");
  Answer one = Kernel("KernelReadSettings", {{"KernelSettingsServiceName", "QEL3WebShopV1"},
                                             {"KernelSettingsToReadDescriptors", "Missing"},
                                             {"KernelSettingsToReadDefaults", "dflt"}});
  EXPECT_EQ(one.Unit("Missing"), "dflt");
  // Secrets never leave their service.
  Answer secret = Kernel("KernelReadSettings", {{"KernelSettingsServiceName", "QEL3WebShopV1"},
                                                {"KernelSettingsToReadDescriptors", "SmtpPassword|MailAccountUser"},
                                                {"KernelSettingsSeparator", "|"}});
  // The file does hold a value for both descriptors, so the empty answers come from withholding
  // them and not from a missing entry.
  EXPECT_EQ(secret.Unit("SmtpPassword"), "");
  EXPECT_EQ(secret.Unit("MailAccountUser"), "");
  // A service name is no path.
  inst.WriteFile("secret.xml", "<xQELSettings><A>outside</A></xQELSettings>");
  // Seen from the settings folder, this name leads to the secret.xml just written, which has a
  // value for A. The empty answer therefore shows a refusal, not a file that could not be found.
  Answer path = Kernel("KernelReadSettings",
                       {{"KernelSettingsServiceName", "../secret"}, {"KernelSettingsToReadDescriptors", "A"}});
  EXPECT_EQ(path.Unit("A"), "");
}

TEST_F(UtilityTest, MakePhysicalFileStaysInTheWebFolder) {
  fs::create_directories(inst.Path("www/data"));
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"[server]data/page.htm", xQELGetApplicationsWWW_DataDir() + "/data/page.htm"},
      {"[SERVER][CLIENT]data\\page.htm", xQELGetApplicationsWWW_DataDir() + "/data/page.htm"},
      {"../../etc/passwd", ""},
      {"[server]data/../../settings/x.xml", ""},
  };
  // The bracketed prefixes are dropped in either letter case and a backslash becomes a slash. The
  // last two names climb out of the web folder and get an empty answer.
  for (const auto& c : cases)
    EXPECT_EQ(Kernel("KernelMakePhysicalFile", {{"FileName", c.in}}).Unit("FileName"), c.out) << c.in;
  // A page found only inside a packed archive is copied out once.
  fs::create_directories(inst.Path("xpacs"));
  // The entry's path starts with "www/", while requests name the page relative to the web folder.
  WriteZipArchive(inst.Path("xpacs/pages.xpac"), {{"www/data/packed.htm", "<p>packed</p>"}});
  // Makes the next request look at the archives afresh, so that the one just written is found.
  ArchiveCacheClear();
  std::string physical = Kernel("KernelMakePhysicalFile", {{"FileName", "[server]data/packed.htm"}}).Unit("FileName");
  EXPECT_NE(physical, xQELGetApplicationsWWW_DataDir() + "/data/packed.htm");
  EXPECT_EQ(ReadFile(physical), "<p>packed</p>");
  // The same path comes back without the prefix and on a second request, so the copy made before
  // is used again.
  EXPECT_EQ(Kernel("KernelMakePhysicalFile", {{"FileName", "data/packed.htm"}}).Unit("FileName"), physical);
  // The name "etc/passwd" contains no "..", so only following the link shows that it leaves the
  // web folder.
  fs::create_directory_symlink("/etc", inst.Path("www/etc"));
  EXPECT_EQ(Kernel("KernelMakePhysicalFile", {{"FileName", "etc/passwd"}}).Unit("FileName"), "");
  // The hook receives the full path, not the requested name, and its result becomes the answer:
  // "a.htm" ends as "/a.htm.unpacked" under the web folder. It is set last because it would change
  // the earlier answers.
  xqel::kernel::SetMakePhysicalHook([](const std::string& name) { return name + ".unpacked"; });
  EXPECT_EQ(Kernel("KernelMakePhysicalFile", {{"FileName", "a.htm"}}).Unit("FileName"),
            xQELGetApplicationsWWW_DataDir() + "/a.htm.unpacked");
}

TEST_F(UtilityTest, LookupTable) {
  inst.WriteFile("data/tables/CDS/AC/Default/Lookup.CDS",
                 "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"NAME_\" fieldtype=\"string\"/>"
                 "<FIELD attrname=\"VALUE_\" fieldtype=\"string\"/></FIELDS></METADATA><ROWDATA>"
                 "<ROW NAME_=\"KEY1\" VALUE_=\"var a = 1;\"/></ROWDATA></DATAPACKET>");
  // The command writes into a stream object passed along with the request, so the helper returns
  // the Mime unit and the stream's bytes as a pair.
  auto lookup = [&](const std::string& blobInfo) {
    TFastMemoryStream stream;
    Answer a = Kernel("KernelGetCDSData", {{"BlobInfo", blobInfo}},
                      [&](TxQELApplicationConnection& c) { c.XML_Write_ApplicationUnitObject("Stream", &stream); });
    return std::make_pair(a.Unit("Mime"), std::string(stream.View()));
  };
  EXPECT_EQ(lookup("2 key1 Lookup Default"), std::make_pair(std::string("text/javascript"), std::string("\xEF\xBB\xBF")));
  // With 1 in front the value follows the byte-order mark; with 2 the stream held the mark alone
  // and Mime was filled. The key "key1" finds the row KEY1, so letter case does not matter.
  EXPECT_EQ(lookup("1 key1 Lookup Default").second, "\xEF\xBB\xBF" "var a = 1;");
  EXPECT_EQ(lookup("1 nokey Other Dir").second, "\xEF\xBB\xBF");  // later lookups use the loaded table
  EXPECT_EQ(lookup("").first, "");
  // Needed for the refusal below: with a table still loaded, the table name in the request would
  // not be looked at.
  xqel::kernel::ResetLookupTable();
  Answer refused = Kernel("KernelGetCDSData", {{"BlobInfo", "1 key1 ../Lookup Default"}});
  EXPECT_EQ(refused.Error(), 400);
}

TEST_F(UtilityTest, OracleOnlyCommands) {
  Answer kill = Kernel("KernelTerminateDBSession", {{"KernelDBConnectionInfo", "1,2' --"}});
  EXPECT_FALSE(kill.ok);
  EXPECT_EQ(kill.c->Get_Err().Text, "not supported");
  EXPECT_TRUE(Kernel("UserProfileLockTables", {{"LockTables", "-1"}}).ok);
  EXPECT_TRUE(Kernel("KernelExecutePingSQL").ok);
}

TEST_F(UtilityTest, CopyDatabaseFile) {
  std::string source = inst.Path("shipped.sqlite"), target = inst.Path("data/copy.sqlite");
  inst.WriteFile("shipped.sqlite", "database");
  ::chmod(source.c_str(), 0444);
  // The source is read-only and 300 days old, so a copy that took over its permissions or its time
  // would fail the checks below.
  fs::last_write_time(source, fs::file_time_type::clock::now() - std::chrono::hours(24 * 300));
  ASSERT_TRUE(xQELGlobalEvents_RaiseCopyDB(source, target));
  EXPECT_EQ(ReadFile(target), "database");
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
  // File times use a clock of their own and have to be converted before they can be compared with
  // the system time.
  auto written = std::chrono::file_clock::to_sys(fs::last_write_time(target));
  EXPECT_LT(std::chrono::abs(written - GetClock().Now()), std::chrono::seconds(1));
  // A target that exists is left as it is.
  inst.WriteFile("data/copy.sqlite", "changed");
  // An existing target counts as success, although nothing is copied.
  EXPECT_TRUE(CopyDatabaseFile(source, target));
  EXPECT_EQ(ReadFile(target), "changed");
  EXPECT_FALSE(CopyDatabaseFile(inst.Path("missing"), inst.Path("data/other.sqlite")));
}

// The sample users' passwords are the ones sample/README.md names.
TEST_F(UtilityTest, SampleUsersHaveTheirDocumentedPasswords) {
  // The last pair is the anonymous user, whose empty password has to match an empty stored value.
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{"Admin", "xqel-admin"}, {"Anna", "anna"}, {"", ""}};
  for (const auto& c : cases) {
    std::string stored = QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERNAME_=:p1", {c.user}).AsString();
    EXPECT_TRUE(xQELPassword_Verify(c.password, stored)) << c.user;
  }
  // Every password is a salted hash, but the anonymous user's empty one and
  // the template user's, which has none at all.
  TxQELCustomDataSet rows;
  Query(kernelDb, "SELECT USERNAME_, PASSWORD_ FROM U_USER", {}, rows);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const std::string user = rows.FieldByName("USERNAME_").AsString();
    const std::string stored = rows.FieldByName("PASSWORD_").AsString();
    if (user.empty()) EXPECT_EQ(stored, "");
    else if (user == "Template") EXPECT_EQ(stored, xQELPassword_NoLogin);
    else EXPECT_TRUE(xQELPassword_IsStoredForm(stored)) << user;
  }
  // Ties the document to the data: changing Admin's password in one place only makes this test
  // fail.
  EXPECT_NE(SourceFile("sample/README.md").find("xqel-admin"), std::string::npos);
}

}  // namespace
}  // namespace xqel::test
