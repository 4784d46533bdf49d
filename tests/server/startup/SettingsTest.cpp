/*
 * Pins down how the server's settings come about: built-in defaults, then the values in
 * xQELServer.xml, then the command line switches. The fixture writes a settings file into a
 * temporary installation and reads it back together with a list of switches, so a test sees the
 * merged result. Further tests cover the start query, which is built from other settings, and the
 * two values handed on to the framework. The splash switch is read by a function of its own,
 * straight from the arguments, and follows different rules of precedence.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/Folders.h"
#include "framework/Process.h"
#include "framework/Settings.h"
#include "server/startup/CommandLine.h"
#include "server/startup/ServerSettings.h"
#include "tests/support/TestSupport.h"

using xqel::TxQELServerSettings;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Takes only the inner elements and adds the root itself. The cache is cleared after the write
  // so that the next Read sees the new file; tests that write several times in a row depend on
  // this.
  void WriteSettings(const std::string& body) {
    installation_.WriteFile("settings/xQELServer.xml", "<xQELSettings>" + body + "</xQELSettings>");
    xqel::SettingsCacheClear();
  }
  // The order of args matters, as later switches override earlier ones. Without args the result
  // shows just the file and the defaults.
  TxQELServerSettings Read(const std::vector<std::string>& args = {}) {
    return xqel::ReadServerSettings(TxQELFile("xQELServer"), args);
  }
  // GoogleTest makes a new fixture object for each test, so files written by one test are gone in
  // the next.
  xqel::test::TempInstallation installation_;
};

// Writes no settings and passes no switches, so a changed default shows up here first.
TEST_F(SettingsTest, EveryKeyHasItsDefault) {
  TxQELServerSettings s = Read();
  EXPECT_EQ(s.Language, "DE");
  EXPECT_EQ(s.Port, "27019");
  EXPECT_EQ(s.ShowLoginButton, "");
  EXPECT_EQ(s.ShowNewWindowButton, "1");
  EXPECT_EQ(s.ShowPrintButton, "-1");
  EXPECT_EQ(s.ShowCloseButtonDirect, "-1");
  EXPECT_EQ(s.StartBrowser, "1");
  EXPECT_EQ(s.StartDoc, "http://127.0.0.1/xQEL/xQEL.asp");
  EXPECT_EQ(s.TerminateServerWhenClosingBrowser, "1");
  EXPECT_EQ(s.TCPIP, "-1");
  // "-1" counts as off, while the "2" in the next test counts as on.
  EXPECT_FALSE(s.TCPIPOn());
  EXPECT_EQ(s.BindIP, "127.0.0.1");
  EXPECT_EQ(s.TabbedBrowsing, "1");
  EXPECT_EQ(s.SingleUser, "1");
  EXPECT_EQ(s.JavaDirectory, "");
  EXPECT_EQ(s.JavaActivateAction, "");
  EXPECT_EQ(s.JavaIsReadyString, "");
  EXPECT_EQ(s.JavaBindError, "");
  EXPECT_EQ(s.UserWaitForBrowser, "1");
  EXPECT_FALSE(s.QD);
  EXPECT_TRUE(s.QS);  // StartServices "QS"
  EXPECT_FALSE(s.QDS);
  EXPECT_FALSE(s.QSD);
  EXPECT_FALSE(s.QP);
  EXPECT_TRUE(s.TablesDirectories.empty());
  EXPECT_TRUE(s.LoggingDocuments.empty());
  EXPECT_TRUE(s.PluginDirs.empty());
  EXPECT_EQ(s.TraceLevel, 0);
  EXPECT_TRUE(s.InstallForISAPIandSOAP);
  EXPECT_FALSE(s.IISDoInstall);
  EXPECT_FALSE(s.IISExecuteInAppPool);
  EXPECT_TRUE(s.IISDisallowOverlappingRotation);
  EXPECT_EQ(s.CustomVariable(1), "27020");
  for (int i = 2; i <= 9; ++i) EXPECT_EQ(s.CustomVariable(i), "");
  EXPECT_FALSE(s.InstallDisabled);
  // Has three states: not given, on and off. Not given must stay distinct from a plain off.
  EXPECT_FALSE(s.SilentExternal.has_value());
  // The query is put together from the default user, password and language, hence the "xL=DE" at
  // its end.
  EXPECT_EQ(s.StartQueryString, "xR=QEL3WebStartPageV1&xU=dorm7&xP=dorm7&xQ=-1&xF=-1&xL=DE");
}

// The values written here differ from the defaults, so a key that is not read makes its check
// fail.
TEST_F(SettingsTest, FileValuesAreRead) {
  WriteSettings(
      "<Language>EN</Language><Port>27030</Port><ShowLoginButton>1</ShowLoginButton>"
      "<ShowNewWindowButton>0</ShowNewWindowButton><ShowPrintButton>1</ShowPrintButton>"
      "<ShowCloseButtonDirect>1</ShowCloseButtonDirect><StartBrowser>3</StartBrowser><StartDoc>d</StartDoc>"
      "<StartQueryString>q=1</StartQueryString><TerminateServerWhenClosingBrowser>0</TerminateServerWhenClosingBrowser>"
      "<TCPIP>2</TCPIP><BindIP>0.0.0.0</BindIP><TabbedBrowsing>0</TabbedBrowsing><SingleUser>0</SingleUser>"
      "<JavaDirectory>jre 1</JavaDirectory><Setting Name=\"JavaActivateAction_jre 1\">run %JavaDir%</Setting>"
      "<Setting Name=\"JavaIsReadyString_jre 1\">ready</Setting><Setting Name=\"JavaBindError_jre 1\">bind</Setting>"
      "<UserWaitForBrowser>0</UserWaitForBrowser><StartServices>qds</StartServices>"
      "<Tables-Directories><Tables-Directory>a</Tables-Directory><Tables-Directory>b</Tables-Directory>"
      "</Tables-Directories><LoggingDocuments><LoggingDocument>.asp</LoggingDocument></LoggingDocuments>"
      "<PluginDirs><PluginDir>p</PluginDir></PluginDirs><EnableLogging>2</EnableLogging>"
      "<InstallForISAPIandSOAP>0</InstallForISAPIandSOAP><IISDoInstall>1</IISDoInstall>"
      "<IISExecuteInAppPool_If_Possible>1</IISExecuteInAppPool_If_Possible>"
      "<IISDisallowOverlappingRotation_If_Possible>0</IISDisallowOverlappingRotation_If_Possible>"
      "<StartQueryUser>guest</StartQueryUser><StartQueryPassword>secret</StartQueryPassword>");
  TxQELServerSettings s = Read();
  EXPECT_EQ(s.Language, "EN");
  EXPECT_EQ(s.Port, "27030");
  EXPECT_EQ(s.ShowLoginButton, "1");
  EXPECT_EQ(s.ShowNewWindowButton, "0");
  EXPECT_EQ(s.ShowPrintButton, "1");
  EXPECT_EQ(s.ShowCloseButtonDirect, "1");
  EXPECT_EQ(s.StartBrowser, "3");
  EXPECT_EQ(s.StartDoc, "d");
  EXPECT_EQ(s.StartQueryString, "q=1");
  EXPECT_EQ(s.TerminateServerWhenClosingBrowser, "0");
  EXPECT_EQ(s.TCPIP, "2");
  EXPECT_TRUE(s.TCPIPOn());
  EXPECT_EQ(s.BindIP, "0.0.0.0");
  EXPECT_EQ(s.TabbedBrowsing, "0");
  EXPECT_EQ(s.SingleUser, "0");
  // The directory name also selects the three Java texts below: "jre 1" leads to the Setting named
  // "JavaActivateAction_jre 1", and so on. The %JavaDir% in the action is still unreplaced at this
  // stage.
  EXPECT_EQ(s.JavaDirectory, "jre 1");
  EXPECT_EQ(s.JavaActivateAction, "run %JavaDir%");
  EXPECT_EQ(s.JavaIsReadyString, "ready");
  EXPECT_EQ(s.JavaBindError, "bind");
  EXPECT_EQ(s.UserWaitForBrowser, "0");
  // The lower-case "qds" is recognised, and it replaces the default QS instead of adding to it.
  EXPECT_TRUE(s.QDS);
  EXPECT_FALSE(s.QS);
  EXPECT_EQ(s.TablesDirectories, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.LoggingDocuments, (std::vector<std::string>{".asp"}));
  EXPECT_EQ(s.PluginDirs, (std::vector<std::string>{"p"}));
  EXPECT_EQ(s.TraceLevel, 2);
  EXPECT_FALSE(s.InstallForISAPIandSOAP);
  EXPECT_TRUE(s.IISDoInstall);
  EXPECT_TRUE(s.IISExecuteInAppPool);
  EXPECT_FALSE(s.IISDisallowOverlappingRotation);
  // The file's own query "q=1" hides the user and password in StartQueryString, so the default
  // query is built directly to show that both were read.
  EXPECT_EQ(xqel::DefaultStartQuery(s), "xR=QEL3WebStartPageV1&xU=guest&xP=secret&xQ=-1&xF=-1&xL=EN");
}

// The fallback differs by key and need not be the default: InstallForISAPIandSOAP is on by
// default, yet "yes" turns it off.
TEST_F(SettingsTest, NoNumberWhereANumberBelongsTakesTheStatedValue) {
  WriteSettings(
      "<EnableLogging>much</EnableLogging><InstallForISAPIandSOAP>yes</InstallForISAPIandSOAP>"
      "<IISDoInstall>x</IISDoInstall><IISDisallowOverlappingRotation_If_Possible>no</"
      "IISDisallowOverlappingRotation_If_Possible><StartServices>QX</StartServices><Port>0</Port>");
  TxQELServerSettings s = Read();
  EXPECT_EQ(s.TraceLevel, 0);
  EXPECT_FALSE(s.InstallForISAPIandSOAP);  // no number counts as 0
  EXPECT_FALSE(s.IISDoInstall);
  EXPECT_TRUE(s.IISDisallowOverlappingRotation);  // no number counts as 1
  EXPECT_FALSE(s.QD || s.QS || s.QDS || s.QSD);   // no match sets none
  EXPECT_EQ(s.Port, "27019");                      // "0" stands for the default
}

// One row of the switch table. The field function turns the setting of interest into text, so that
// strings, flags and the optional value can be compared in the same way.
struct SwitchCase {
  std::string parameter;
  std::function<std::string(const TxQELServerSettings&)> field;
  std::string expected;
};

// Joins the service flags that are set in a fixed order, whatever the order of the switches. With
// QS and QP set the result is "SP"; with none set it is empty.
std::string Flags(const TxQELServerSettings& s) {
  return std::string(s.QD ? "D" : "") + (s.QS ? "S" : "") + (s.QDS ? "DS" : "") + (s.QSD ? "SD" : "") +
         (s.QP ? "P" : "");
}

// Runs each switch alone against the defaults, so an expected value that equals the default means
// the switch had no effect or asked for the default.
TEST_F(SettingsTest, EverySwitchInLongAndShortForm) {
  using S = const TxQELServerSettings&;
  // Some rows show more than a plain copy. "/P:0" gives the default port, as 0 does in the file.
  // "/QP" adds to the default QS and gives "SP", while "/QDS" replaces it and the unknown "/QQ"
  // clears it. A start query also sets the language from its "xL=" part, taking letters and digits
  // up to the first other character: "xL=EN2-x" gives EN2. "/InstallDisabled:2" stays off although
  // "/ID:1" turns it on, and "/SilentExternal:0" still counts as given. "/S:-1" belongs to the
  // splash and leaves these settings alone.
  const std::vector<SwitchCase> cases = {
      {"/P:27031", [](S s) { return s.Port; }, "27031"},
      {"/Port:27032", [](S s) { return s.Port; }, "27032"},
      {"/port:27033", [](S s) { return s.Port; }, "27033"},
      {"/P:0", [](S s) { return s.Port; }, "27019"},
      {"/C1:8081", [](S s) { return s.CustomVariable(1); }, "8081"},
      {"/CustomVar1:8082", [](S s) { return s.CustomVariable(1); }, "8082"},
      {"/C5:five", [](S s) { return s.CustomVariable(5); }, "five"},
      {"/customvar9:nine", [](S s) { return s.CustomVariable(9); }, "nine"},
      {"/L:1", [](S s) { return s.ShowLoginButton; }, "1"},
      {"/ShowLoginButton:2", [](S s) { return s.ShowLoginButton; }, "2"},
      {"/N:0", [](S s) { return s.ShowNewWindowButton; }, "0"},
      {"/ShowNewWindowButton:3", [](S s) { return s.ShowNewWindowButton; }, "3"},
      {"/E:1", [](S s) { return s.ShowPrintButton; }, "1"},
      {"/ShowPrintButton:4", [](S s) { return s.ShowPrintButton; }, "4"},
      {"/K:1", [](S s) { return s.ShowCloseButtonDirect; }, "1"},
      {"/ShowCloseButtonDirect:5", [](S s) { return s.ShowCloseButtonDirect; }, "5"},
      {"/U:0", [](S s) { return s.SingleUser; }, "0"},
      {"/SingleUser:6", [](S s) { return s.SingleUser; }, "6"},
      {"/B:2", [](S s) { return s.StartBrowser; }, "2"},
      {"/StartBrowser:-1", [](S s) { return s.StartBrowser; }, "-1"},
      {"/D:doc1", [](S s) { return s.StartDoc; }, "doc1"},
      {"/StartDoc:doc2", [](S s) { return s.StartDoc; }, "doc2"},
      {"/Q:xL=EN&a=1", [](S s) { return s.StartQueryString + "|" + s.Language; },
       "xR=QEL3WebStartPageV1&xU=dorm7&xP=dorm7&xQ=-1&xF=-1&xL=DE|DE"},
      {"/Q:a=1", [](S s) { return s.StartQueryString; }, "a=1"},
      {"/StartQueryString:b=2&xL=EN2-x", [](S s) { return s.StartQueryString + "|" + s.Language; },
       "b=2&xL=EN2-x|EN2"},
      {"/QP", Flags, "SP"},
      {"/QPX", Flags, "SP"},
      {"/QQ", Flags, ""},
      {"/QDS", Flags, "DS"},
      {"/QSD", Flags, "SD"},
      {"/QD", Flags, "D"},
      {"/qs", Flags, "S"},
      {"/F:0", [](S s) { return s.UserWaitForBrowser; }, "0"},
      {"/UserWaitForBrowser:7", [](S s) { return s.UserWaitForBrowser; }, "7"},
      {"/A:0", [](S s) { return s.TabbedBrowsing; }, "0"},
      {"/TabbedBrowsing:8", [](S s) { return s.TabbedBrowsing; }, "8"},
      {"/T:1", [](S s) { return s.TCPIP; }, "1"},
      {"/TCPIP:2", [](S s) { return s.TCPIP; }, "2"},
      {"/BI:10.0.0.1", [](S s) { return s.BindIP; }, "10.0.0.1"},
      {"/BindIP:0.0.0.0", [](S s) { return s.BindIP; }, "0.0.0.0"},
      {"/W:0", [](S s) { return s.TerminateServerWhenClosingBrowser; }, "0"},
      {"/TerminateServerWhenClosingBrowser:9", [](S s) { return s.TerminateServerWhenClosingBrowser; }, "9"},
      {"/SE:1", [](S s) { return std::to_string(s.SilentExternal.value_or(false)); }, "1"},
      {"/SilentExternal:0", [](S s) { return std::string(s.SilentExternal ? "set" : "unset"); }, "set"},
      {"/ID:1", [](S s) { return std::to_string(s.InstallDisabled); }, "1"},
      {"/InstallDisabled:2", [](S s) { return std::to_string(s.InstallDisabled); }, "0"},
      // No colon after the letters of "/Port": neither form matches.
      {"/Port27034", [](S s) { return s.Port; }, "27019"},
      {"unknown", [](S s) { return s.Port; }, "27019"},
      {"/S:-1", [](S s) { return s.Port + s.StartDoc; }, "27019http://127.0.0.1/xQEL/xQEL.asp"},
  };
  for (const auto& c : cases) {
    TxQELServerSettings s = Read({c.parameter});
    EXPECT_EQ(c.field(s), c.expected) << c.parameter;
  }
}

// The short and long forms write to the same setting, so "/Port:27042" wins over the earlier
// "/P:27041".
TEST_F(SettingsTest, SwitchOverridesFileAndLaterSwitchesOverrideEarlier) {
  WriteSettings("<Port>27040</Port><TCPIP>1</TCPIP><StartServices>QD</StartServices>");
  TxQELServerSettings s = Read({"/T:-1", "/P:27041", "/Port:27042", "/QS", "/QD"});
  EXPECT_EQ(s.TCPIP, "-1");
  EXPECT_EQ(s.Port, "27042");
  // Each service switch here replaces the choice before it: QD comes last, so the earlier QS is
  // gone.
  EXPECT_EQ(Flags(s), "D");
  // The unknown "/QQ" clears both the earlier switch and the QD from the file.
  EXPECT_EQ(Flags(Read({"/QS", "/QQ"})), "");
}

TEST_F(SettingsTest, DefaultStartQueryReplacesOnlyAnEmptyOrLanguageOnlyQuery) {
  WriteSettings("<Language>EN</Language><StartQueryString>xL=EN</StartQueryString>");
  // "xL=EN" names just the language already set, so it counts as no query and the full default
  // takes its place.
  EXPECT_EQ(Read().StartQueryString, "xR=QEL3WebStartPageV1&xU=dorm7&xP=dorm7&xQ=-1&xF=-1&xL=EN");
  WriteSettings("<Language>EN</Language><StartQueryString>xL=DE</StartQueryString>");
  // Here the query's language differs from the setting EN, so the query is kept as written.
  EXPECT_EQ(Read().StartQueryString, "xL=DE");
  WriteSettings("<StartQueryString>xl=DE</StartQueryString>");
  EXPECT_EQ(Read().StartQueryString, "xl=DE");  // compared with case
  // This query holds an "xL=" too, but does not begin with it, so it is taken whole.
  EXPECT_EQ(Read({"/Q:xR=Other&xL=FR"}).StartQueryString, "xR=Other&xL=FR");
  // A "/Q:" whose query begins with "xL=" is ignored whole.
  WriteSettings("");
  // The language in the ignored query is dropped as well: the default query still ends in "xL=DE".
  EXPECT_EQ(Read({"/Q:xL=EN"}).StartQueryString, "xR=QEL3WebStartPageV1&xU=dorm7&xP=dorm7&xQ=-1&xF=-1&xL=DE");
}

// The framework keeps these values outside the settings object, so they are checked through its
// getters. The second call gives no "/U", and the default of 1 turns single user on again, which
// shows that nothing of the first call lingers.
TEST_F(SettingsTest, FrameworkHearsSingleUserAndSilentExternal) {
  xqel::ApplySettingsToFramework(Read({"/U:0", "/SE:1"}));
  EXPECT_FALSE(xQELSingleUser_Get());
  EXPECT_TRUE(xQELUseSilentExtern_Get());
  xqel::ApplySettingsToFramework(Read({"/SE:0"}));
  EXPECT_TRUE(xQELSingleUser_Get());
  EXPECT_FALSE(xQELUseSilentExtern_Get());
}

// The first matching switch decides here, while in the settings the last one wins. Forced follows
// the same rule across both forms of the TCP/IP switch: "/TCPIP:1" before "/T:2" gives true, the
// reverse order false.
TEST_F(SettingsTest, SplashSwitch) {
  const std::string root = installation_.Root();
  installation_.WriteFile("pic.jpg", "x");
  struct Case {
    std::vector<std::string> args;
    bool show, marquee;
    std::string picture;
    bool forced;
  };
  // The value may be a number or a picture. -1 hides the splash, 2 shows it without the marquee,
  // and 5 shows it with the marquee. A picture name is looked up under root, and a file that is
  // not there leaves Picture empty while the splash still shows. The ending "-nomarquee" turns the
  // marquee off, and that row expects no picture.
  const std::vector<Case> cases = {
      {{}, true, true, "", false},
      {{"/S:-1"}, false, true, "", false},
      {{"/S:2"}, true, false, "", false},
      {{"/StartSplashScreen:5"}, true, true, "", false},
      {{"/s:pic.jpg"}, true, true, root + "/pic.jpg", false},
      {{"/S:pic.jpg-nomarquee"}, true, false, "", false},
      {{"/S:missing.jpg"}, true, true, "", false},
      {{"/S:2", "/S:-1"}, true, false, "", false},  // the first one decides
      {{"/T:1"}, true, true, "", true},
      {{"/TCPIP:1", "/T:2"}, true, true, "", true},
      {{"/T:2", "/TCPIP:1"}, true, true, "", false},
  };
  for (const auto& c : cases) {
    auto r = xqel::ReadSplashSwitch(c.args, root);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.Show, c.show) << label;
    // With the splash hidden, its marquee and picture are not compared, so those columns in the
    // "/S:-1" row are mere fillers.
    if (c.show) {
      EXPECT_EQ(r.Marquee, c.marquee) << label;
      EXPECT_EQ(r.Picture, c.picture) << label;
    }
    EXPECT_EQ(r.Forced, c.forced) << label;
  }
  // Written only after the table has run, because xQEL.jpg in the root serves as the picture when
  // the switch names none; any earlier, the rows that expect an empty picture would fail.
  installation_.WriteFile("xQEL.jpg", "x");
  EXPECT_EQ(xqel::ReadSplashSwitch({"/S:2"}, root).Picture, root + "/xQEL.jpg");
  // A picture named in the switch goes before xQEL.jpg.
  EXPECT_EQ(xqel::ReadSplashSwitch({"/S:pic.jpg"}, root).Picture, root + "/pic.jpg");
}

}  // namespace
