/*
 * Runs the main window through its start and stop with hooks in place of the listener, the browser
 * and IIS. Most tests write an installation, set the hooks, call FormCreate and then run the
 * message loop until the window has closed, since the close happens in that loop and not in the
 * call that asks for it. What a start did is read from the hooks' flags, the messages shown, the
 * registry and the trace. Hooks and required files have to be set before FormCreate, which uses
 * them.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/Process.h"
#include "framework/Service.h"
#include "platform/Atoms.h"
#include "platform/Registry.h"
#include "platform/Programs.h"
#include "platform/Window.h"
#include "server/dispatch/Dispatcher.h"
#include "server/startup/MainWindow.h"
#include "server/startup/ServerSettings.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"

using xqel::TxQELServerMain_Form;
using xqel::TxQELServerListObject;
namespace platform = xqel::platform;

namespace {

class MainWindowTest : public xqel::test::ServerFixture {
 protected:
  // Runs the main loop until the window has closed; false when it did not.
  static bool RunUntilClosed(TxQELServerMain_Form& form, int timeoutMs = 20000) {
    // Counts its own 20 ms steps, so the default limit is 1000 rounds. The window is asked once
    // more after the loop, so a close in the last round still counts.
    for (int waited = 0; !form.Closing() && waited < timeoutMs; waited += 20) platform::ProcessMessages(20);
    return form.Closing();
  }
  // Notes whether the request path was ever opened.
  static void WatchActivation(TxQELServerMain_Form& form, bool& activated) {
    // Only opening is noted, because a stop calls the same hook with false. It returns true so
    // that the start goes on.
    form.Hooks.Activate = [&activated](bool on) {
      if (on) activated = true;
      return true;
    };
  }
  std::string BinDirectoryInRegistry() {
    // A missing value reads as empty, which is how the tests see that a start wrote nothing.
    return platform::Registry().ReadString(xqel::kApplicationsRegistryKey, "BinDirectory", "");
  }
};

// Counts its living instances, so a test can see when a list frees what it was given. The count is
// atomic because several threads create and free these objects.
class CountedObject : public TxQELServerListObject {
 public:
  explicit CountedObject(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
  ~CountedObject() override { --alive_; }

 private:
  std::atomic<int>& alive_;
};

TEST_F(MainWindowTest, StartWithChecksInstallsDispatcherWritesRegistryAndActivates) {
  WriteInstallation("<EnableLogging>1</EnableLogging><TCPIP>-1</TCPIP>" + TablesSetting());
  installation_.WriteFile("settings/xQELBrowser.xml",
                          "<xQELSettings><URLSpecialPattern>"
                          "<Item Value=\"*/cad/*\" Action=\"StartTCPIP;Other\"/>"
                          "<Item Value=\"*/print/*\" Action=\"Other\"/>"
                          "<Item Value=\"*.pdf\" Action=\"starttcpip\"/>"
                          "</URLSpecialPattern></xQELSettings>");
  // Keeps each call in order, so the test can tell one opening followed by closings from a second
  // opening.
  std::vector<bool> activations;
  bool browserStarted = false;
  TxQELServerMain_Form form({"/P:27050"});
  form.Hooks.Activate = [&](bool on) {
    activations.push_back(on);
    return true;
  };
  form.Hooks.StartBrowser = [&] { browserStarted = true; };
  form.FormCreate();
  EXPECT_FALSE(form.StartFailed());
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(xQELRunStandAlone_ProcedureWrapper.load(), &RunServiceByName);
  EXPECT_EQ(BinDirectoryInRegistry(), installation_.Root());
  EXPECT_EQ(activations, std::vector<bool>{true});
  EXPECT_TRUE(browserStarted);
  // An item counts when StartTCPIP is one of its actions, in any case and next to others; the
  // print pattern has only another action and is left out.
  EXPECT_EQ(xQELTCPIP_SpecialURLPattern_Get(), (std::vector<std::string>{"*/cad/*", "*.pdf"}));
  EXPECT_EQ(form.Settings().Port, "27050");
  EXPECT_EQ(form.Caption(), "xQELServer running");
  EXPECT_EQ(form.ServerSoftware(), "xQELServer/" + JGetVersion());
  EXPECT_NE(TraceText().find("+++++ Server is started."), std::string::npos);

  // The terminate message from another program closes the window in order.
  std::thread other([] {
    // Sent from a second thread because the sender waits for the answer, while this thread has to
    // run the loop that gives it.
    platform::SendMessageTimeout(platform::kServerWindowName,
                                 platform::RegisterWindowMessage("WM_xQELServerTerminateMessage"), 0, 0, {}, 10000);
  });
  ASSERT_TRUE(RunUntilClosed(form));
  other.join();
  // Closed by the stop's order (the listener first, then the window), and
  // never opened again.
  ASSERT_GE(activations.size(), 2u);
  EXPECT_TRUE(activations.front());
  EXPECT_EQ(std::count(activations.begin(), activations.end(), true), 1);
  EXPECT_EQ(xQELRunStandAlone_ProcedureWrapper.load(), nullptr);
  EXPECT_NE(TraceText().find("----- Server is stopped."), std::string::npos);
}

TEST_F(MainWindowTest, SemicolonInProgramFolderIsFatalBeforeAnyRegistryValue) {
  std::string folder = installation_.Path("cat;alog");
  std::filesystem::create_directories(folder + "/settings");
  // Copies the sample's data so that the message table is found and the semicolon is the only
  // thing wrong with this folder.
  std::filesystem::copy(std::string(XQEL_SOURCE_DIR) + "/sample/install/data", folder + "/data",
                        std::filesystem::copy_options::recursive);
  xqel::SetInstallation(folder, installation_.Path("user"));
  installation_.WriteFile("cat;alog/settings/xQELServer.xml",
                          "<xQELSettings><Language>EN</Language>" + TablesSetting() + "</xQELSettings>");
  xqel::SettingsCacheClear();
  bool activated = false;
  TxQELServerMain_Form form({});
  WatchActivation(form, activated);
  form.FormCreate();
  EXPECT_TRUE(form.StartFailed());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, " ");
  EXPECT_EQ(shown_[0].text, Table("EN", "MSG_SPECIALCHARERR1") + " ;\n" + Table("EN", "MSG_TERMINATE"));
  EXPECT_NE(shown_[0].text.find("xQELServer stops now."), std::string::npos);
  // The refusal comes before the first registry write, so a bad folder is never entered there.
  EXPECT_EQ(BinDirectoryInRegistry(), "");
  EXPECT_EQ(xQELRunStandAlone_ProcedureWrapper.load(), nullptr);
  ASSERT_TRUE(RunUntilClosed(form));
  EXPECT_FALSE(activated);
}

TEST_F(MainWindowTest, PathThatIsNoValidTextIsFatalWithTheFixedMessage) {
  // The byte E4 followed by a plain letter is no valid UTF-8. The message shows the replacement
  // character EF BF BD in its place, both within the path and as the character complained about.
  std::string folder = installation_.Path("bad\xE4name");
  std::filesystem::create_directories(folder + "/settings");
  xqel::SetInstallation(folder, installation_.Path("user"));
  installation_.WriteFile("bad\xE4name/settings/xQELServer.xml", "<xQELSettings/>");
  xqel::SettingsCacheClear();
  TxQELServerMain_Form form({});
  form.FormCreate();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "The installation path \"" + installation_.Path("bad\xEF\xBF\xBDname") +
                                "\" contains unsupported characters: \xEF\xBF\xBD");
  EXPECT_TRUE(RunUntilClosed(form));
}

TEST_F(MainWindowTest, MissingRequiredFilesShowTheirListFromTheTable) {
  WriteInstallation(TablesSetting());
  TxQELServerMain_Form form({});
  // The settings file exists, so only the second name may be listed. One missing file uses
  // MSG_MISSINGFILES1, several use MSG_MISSINGFILES2, as the next test shows.
  form.RequiredFiles = {"settings/xQELServer.xml", "data/tables/ado/Catalog.sqlite"};
  form.FormCreate();
  ASSERT_EQ(shown_.size(), 1u);
  // The settings name no language here, and the text then comes from the German table.
  EXPECT_EQ(shown_[0].text, Table("DE", "MSG_MISSINGFILES1") + " data/tables/ado/Catalog.sqlite\n\n" +
                                Table("DE", "MSG_TERMINATE"));
  EXPECT_TRUE(RunUntilClosed(form));
  EXPECT_TRUE(form.StartFailed());
}

TEST_F(MainWindowTest, WithoutMessageTableEveryMessageShowsItsKey) {
  WriteInstallation("", false);
  TxQELServerMain_Form form({});
  form.RequiredFiles = {"a.bin", "b.bin"};
  form.FormCreate();
  ASSERT_EQ(shown_.size(), 1u);
  // Each key stands where its text would be, and the file names still follow, one per line.
  EXPECT_EQ(shown_[0].text, "MSG_MISSINGFILES2 a.bin\nb.bin\n\nMSG_TERMINATE");
  EXPECT_EQ(form.MessageText("MSG_TERMINATE"), "MSG_TERMINATE");
  EXPECT_TRUE(RunUntilClosed(form));
}

TEST_F(MainWindowTest, UnreadableUserSettingsAreFatal) {
  WriteInstallation(TablesSetting());
  // The closing tag is left out on purpose. The installation's own file is good, so the message
  // has to name the user's file.
  installation_.WriteFile("user/settings/xQELServer.xml", "<xQELSettings><Port>1</Port>");
  // Without this, settings read earlier could still be served from the cache and the broken file
  // would go unnoticed.
  xqel::SettingsCacheClear();
  TxQELServerMain_Form form({});
  form.FormCreate();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, Table("DE", "MSG_SETTINGSREADERR") + " " + installation_.Path("user/settings/xQELServer.xml") +
                                "\n" + Table("DE", "MSG_TERMINATE"));
  EXPECT_TRUE(RunUntilClosed(form));
}

TEST_F(MainWindowTest, InstallDisabledSkipsChecksAndAsksTheRunningServerForItsPort) {
  WriteInstallation("", false);
  bool activated = false;
  TxQELServerMain_Form form({"/ID:1"});
  // Would stop the start if the checks ran, so a start without a message shows that they were
  // skipped.
  form.RequiredFiles = {"missing.bin"};
  WatchActivation(form, activated);
  // The answer of the running server (here the window itself).
  form.Hooks.HandleMessage = [&](const platform::WindowMessage& m) -> std::optional<std::int64_t> {
    // Leaves every other message to the window's normal handling.
    if (m.Id != form.Messages().GetUsedPort) return std::nullopt;
    return platform::AddAtom("27060");
  };
  form.FormCreate();
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(activated);
  EXPECT_EQ(xQELRunStandAlone_ProcedureWrapper.load(), nullptr);
  EXPECT_EQ(BinDirectoryInRegistry(), "");
  EXPECT_EQ(form.UsedPort(), "27060");
  // The port came as an atom, and the window has to free it after reading; a lookup that gives 0
  // shows that it did.
  EXPECT_EQ(platform::FindAtom("27060"), 0);
  // This start neither failed nor ended by itself, so the window must be told to stop.
  form.StopServer();
  EXPECT_TRUE(RunUntilClosed(form));
  EXPECT_FALSE(form.StartFailed());
}

TEST_F(MainWindowTest, FailedActivationStopsTheServer) {
  WriteInstallation("");
  TxQELServerMain_Form form({});
  // Refuses to open but accepts the close, so the stop that follows the failure can finish.
  form.Hooks.Activate = [](bool on) { return !on; };
  bool browserStarted = false;
  form.Hooks.StartBrowser = [&] { browserStarted = true; };
  form.FormCreate();
  EXPECT_TRUE(form.StartFailed());
  EXPECT_FALSE(browserStarted);
  EXPECT_TRUE(RunUntilClosed(form));
}

TEST_F(MainWindowTest, IISWebSiteOnPort80EndsTheServerAfterStartingTheBrowser) {
  WriteInstallation("<TCPIP>1</TCPIP><Port>80</Port><EnableLogging>1</EnableLogging>");
  TxQELServerMain_Form form({});
  bool browserStarted = false, activated = false;
  // Returning true stands for an IIS that serves the site. The server then starts the browser and
  // closes without opening its own listener, and that is not a failed start.
  form.Hooks.SetupIISVirtualDirs = [](bool) { return true; };
  form.Hooks.StartBrowser = [&] { browserStarted = true; };
  WatchActivation(form, activated);
  form.FormCreate();
  EXPECT_TRUE(form.IISMode());
  EXPECT_TRUE(browserStarted);
  EXPECT_FALSE(activated);
  EXPECT_FALSE(form.StartFailed());
  EXPECT_NE(TraceText().find("IIS is running. We are not needed."), std::string::npos);
  EXPECT_TRUE(RunUntilClosed(form));
}

TEST_F(MainWindowTest, SharedListsKeepOneEntryPerNameAndFreeOnReset) {
  WriteInstallation("<EnableLogging>1</EnableLogging><LoggingDocuments><LoggingDocument>.ASP</LoggingDocument>"
                    "</LoggingDocuments>");
  std::vector<std::string> unloaded;
  std::atomic<int> alive{0};
  TxQELServerMain_Form form({});
  form.Hooks.UnloadISAPILibrary = [&](const std::string& l) { unloaded.push_back(l); };
  form.FormCreate();
  // The setting says .ASP and the document .asp with a query behind it, so neither case nor query
  // hinders the match.
  EXPECT_TRUE(form.IsLoggedDocument("/xQEL/xQEL.asp?x=1"));
  EXPECT_FALSE(form.IsLoggedDocument("/xQEL/logo.gif"));

  // Request threads fill the lists at once.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        form.AddLoadedISAPILibrary("lib" + std::to_string(i % 5));
        form.AddReplyWriter("r" + std::to_string(t) + "-" + std::to_string(i), std::make_unique<CountedObject>(alive));
        // Each thread removes its writers with an odd number and keeps the 25 even ones.
        if (i % 2) form.RemoveReplyWriter("r" + std::to_string(t) + "-" + std::to_string(i));
        // Asked for 200 times under one name, but only one object may stay.
        form.AdapterObject("xQELASPServer.xQELAdapter", [&] { return std::make_unique<CountedObject>(alive); });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(form.LoadedISAPILibraries().size(), 5u);
  // Four threads with 25 writers each and the one shared adapter make 101.
  EXPECT_EQ(alive, 4 * 25 + 1);
  // r0-0 has an even number and is still in the list, so the name is taken.
  EXPECT_FALSE(form.AddReplyWriter("r0-0", std::make_unique<CountedObject>(alive)));
  EXPECT_EQ(alive, 4 * 25 + 1);  // the refused writer was freed
  form.RemoveReplyWriter("never added");
  EXPECT_TRUE(form.HasReplyWriter("r1-2"));

  form.ResetServerObjects();
  EXPECT_EQ(alive, 0);
  // Five names were added 200 times, and each library is unloaded once.
  EXPECT_EQ(unloaded.size(), 5u);
  EXPECT_TRUE(form.LoadedISAPILibraries().empty());
  form.StopServer();
  EXPECT_TRUE(RunUntilClosed(form));
}

TEST_F(MainWindowTest, TraceOnlyAboveLevelZero) {
  WriteInstallation("<EnableLogging>0</EnableLogging>");
  TxQELServerMain_Form form({});
  form.FormCreate();
  form.Trace("hidden line");
  EXPECT_FALSE(form.IsLoggedDocument("anything"));
  form.StopServer();
  EXPECT_TRUE(RunUntilClosed(form));
  // Looked at only after the close, so lines written by the stop would be found too.
  EXPECT_EQ(TraceText().find("hidden line"), std::string::npos);
  EXPECT_EQ(TraceText().find("+++++ Server is started."), std::string::npos);
}

TEST_F(MainWindowTest, SecondStopDuringTheCloseDoesNothingMore) {
  WriteInstallation("<EnableLogging>1</EnableLogging>");
  int closes = 0;
  TxQELServerMain_Form form({});
  form.Hooks.BeforeClose = [&] { ++closes; };
  form.FormCreate();
  form.StopServer();
  form.StopServer();
  EXPECT_TRUE(RunUntilClosed(form));
  // Runs the loop on for a while, so a second close still waiting in it would be counted.
  for (int i = 0; i < 10; ++i) platform::ProcessMessages(10);
  EXPECT_EQ(closes, 1);
}

TEST_F(MainWindowTest, AbortingStartupLibraryPreventsTheStart) {
  WriteInstallation("<EnableLogging>1</EnableLogging>");
  // The library's start function returns 1, which refuses the start. It has to lie in the program
  // folder before FormCreate runs.
  std::filesystem::copy_file(XQEL_ABORTING_STARTUP, installation_.Path("TestAbortingStartup.so"));
  bool activated = false;
  TxQELServerMain_Form form({});
  WatchActivation(form, activated);
  form.FormCreate();
  EXPECT_TRUE(form.StartFailed());
  EXPECT_TRUE(RunUntilClosed(form));
  EXPECT_FALSE(activated);
  EXPECT_EQ(TraceText().find("+++++ Server is started."), std::string::npos);
}

// Needs no window. An empty path gives the program folder, a relative one is joined to it, a full
// one stays as it is, and a path that does not exist gives an empty text.
TEST_F(MainWindowTest, LocalPathsResolveAgainstTheProgramFolder) {
  installation_.WriteFile("www/index.html", "x");
  EXPECT_EQ(TxQELServerMain_Form::ResolveLocalPath(""), installation_.Root());
  EXPECT_EQ(TxQELServerMain_Form::ResolveLocalPath("www"), installation_.Path("www"));
  EXPECT_EQ(TxQELServerMain_Form::ResolveLocalPath(installation_.Path("data")), installation_.Path("data"));
  EXPECT_EQ(TxQELServerMain_Form::ResolveLocalPath("nowhere"), "");
}

}  // namespace
