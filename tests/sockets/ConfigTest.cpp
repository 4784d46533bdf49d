#include <gtest/gtest.h>

#include <string>

#include "sockets/Config.h"
#include "tests/support/TestSupport.h"

using namespace xqel::sockets;

namespace {

struct KeyCase {
  const char* Text;
  const char* Key;
  const char* Value;
};

TEST(SocketsConfigTest, KeyValueFollowsTheTextRules) {
  const KeyCase cases[] = {
      {R"(<TraceLevel Value="7"/>)", "TraceLevel", "7"},
      {R"(<TraceLevel Value='5'/>)", "TraceLevel", "5"},
      // A longer name that begins with the key matches when it comes first.
      {R"(<EnabledAlways Value="0"/><Enabled Value="1"/>)", "Enabled", "0"},
      // The value search is not bounded by the element.
      {R"(<TraceLevel/><Other Value="7"/>)", "TraceLevel", "7"},
      // An empty value leaves the key absent, even with a later value.
      {R"(<TraceLevel Value=""/><TraceLevel Value="7"/>)", "TraceLevel", ""},
      // An empty double-quoted value falls back to the apostrophe form.
      {R"(<TraceLevel Value="" Value='3'/>)", "TraceLevel", "3"},
      {R"(<tracelevel Value="7"/>)", "TraceLevel", ""},
      {"", "TraceLevel", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyValue(c.Text, c.Key), c.Value) << c.Text;
}

TEST(SocketsConfigTest, SettingsKeepTheirDefaultsOrTakeTheRuleOfTheirKey) {
  Ws2Config defaults;
  EXPECT_EQ(defaults.TraceLevel, 0);
  EXPECT_TRUE(defaults.Enabled);
  EXPECT_TRUE(defaults.EnabledAlways);
  EXPECT_FALSE(defaults.IsSocketless);
  EXPECT_TRUE(defaults.TraceToDbgView);
  EXPECT_TRUE(ProgramInList(defaults.ManagedExes, "xQELServer"));

  Ws2Config c;
  ApplyConfigText(R"(<TraceLevel Value="x7"/><TraceToDbgView Value="FALSE"/><Enabled Value="yes"/>)", c);
  EXPECT_EQ(c.TraceLevel, 0);
  EXPECT_FALSE(c.TraceToDbgView);
  EXPECT_FALSE(c.Enabled);  // any value but "true"/"1" switches it off

  Ws2Config on;
  ApplyConfigText(R"(<Enabled Value="TRUE"/><TraceToDbgView Value="no"/>)", on);
  EXPECT_TRUE(on.Enabled);
  EXPECT_TRUE(on.TraceToDbgView);
}

TEST(SocketsConfigTest, ProgramListsReplaceTheirFirstEntriesOnly) {
  Ws2Config c;
  ApplyConfigText(R"(<ManagedExes Value="helper.exe;Other.EXE"/><TracedExes Value="a;b;"/>)", c);
  EXPECT_EQ(c.ManagedExes[0], "helper.exe");
  EXPECT_EQ(c.ManagedExes[1], "Other.EXE");
  EXPECT_EQ(c.ManagedExes[2], "camosRunnerPE.exe");
  EXPECT_EQ(c.ManagedExes[4], "Java.exe");
  EXPECT_EQ(c.TracedExes[1], "b");
  EXPECT_EQ(c.TracedExes[2], "camosRunnerPE.exe");
  // "*.*" is gone: only the named programs take part, without regard to case.
  EXPECT_FALSE(ProgramInList(c.ManagedExes, "xQELServer"));
  EXPECT_TRUE(ProgramInList(c.ManagedExes, "other.exe"));
  EXPECT_TRUE(ProgramInList(c.ManagedExes, "JAVA.EXE"));
  EXPECT_FALSE(ProgramInList(c.ManagedExes, ""));
}

TEST(SocketsConfigTest, SettingsFileIsUtf16NextToTheModuleOrAboveIt) {
  xqel::test::TempInstallation root;
  root.WriteFile("bin/lib/keep", "");
  EXPECT_EQ(FindSettingsFile(root.Path("bin/lib")), "");
  // The first two bytes are skipped, whatever they are.
  std::string bytes = "AB";
  for (char ch : std::string(R"(<TraceLevel Value="9"/><TraceToFile Value="/tmp/tr ä.txt"/>)")) {
    bytes += ch;
    bytes += '\0';
  }
  // The "ä" as one UTF-16 unit rather than the two bytes of its UTF-8 form.
  const std::size_t at = bytes.find(std::string("\xC3\0\xA4\0", 4));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, std::string("\xE4\0", 2));
  root.WriteFile("bin/WS2_32.xQEL", bytes);
  const std::string found = FindSettingsFile(root.Path("bin/lib"));
  EXPECT_EQ(found, root.Path("bin/WS2_32.xQEL"));
  Ws2Config c;
  ApplyConfigText(ReadSettingsText(found), c);
  EXPECT_EQ(c.TraceLevel, 9);
  EXPECT_EQ(c.TraceToFile, "/tmp/tr \xC3\xA4.txt");

  root.WriteFile("bin/lib/WS2_32.xQEL", std::string("\xFF\xFE", 2));
  EXPECT_EQ(FindSettingsFile(root.Path("bin/lib")), root.Path("bin/lib/WS2_32.xQEL"));
}

}  // namespace
