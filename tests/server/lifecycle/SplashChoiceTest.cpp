// The splash screen and the browser choice dialog: their logic by tables, and
// both windows opened and closed on the off-screen platform.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "server/lifecycle/BrowserChoice.h"
#include "server/lifecycle/BrowserStart.h"
#include "server/startup/ServerSettings.h"
#include "server/lifecycle/SplashScreen.h"
#include "tests/server/ServerFixture.h"

using namespace std::chrono_literals;
namespace platform = xqel::platform;
using xqel::TxQELChooseState;

namespace {

// The order follows the option numbers the tests use: option 1 gives the first name as it stands,
// and option 3 turns FIREFOX.EXE into the path of the installed "firefox".
const xqel::TxQELBrowserNames kNames{"xQELBrowser.exe", "IEXPLORE.EXE", "FIREFOX.EXE", "NETSCAPE.EXE", "NETSCP6.EXE"};

// During a test PATH holds only the sandbox's bin folder, so a browser counts as installed only
// when the test put it there, whatever the machine has.
class SplashChoiceTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    bin_ = installation_.Path("bin");
    ::mkdir(bin_.c_str(), 0700);
    // Copied into a string before setenv, which may invalidate the pointer getenv returned; an
    // unset PATH is kept as empty text.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin_.c_str(), 1);
    // A main window closed earlier in this process ended the main loop; a
    // short run of it lets the dialogs' loops run again.
    platform::PostToMainThread([] { platform::QuitMessageLoop(0); });
    // Returns because the quit was queued first; with nothing queued the loop would have no reason
    // to end.
    platform::RunMessageLoop();
  }
  void TearDown() override {
    xqel::CloseSplashScreen();
    // A DISPLAY that existed before the test is left alone; only the one made by PretendDisplay is
    // removed.
    if (displaySet_) ::unsetenv("DISPLAY");
    ::setenv("PATH", oldPath_.c_str(), 1);
    xqel::SetClock(nullptr);
    ServerFixture::TearDown();
  }
  // Windows are shown only where a display exists; the off-screen platform
  // stands in for one here.
  void PretendDisplay() {
    if (platform::HasDisplay()) return;
    ::setenv("DISPLAY", ":xqel-test", 1);
    displaySet_ = true;
  }
  // An installed program of that name (in PATH).
  void Install(const std::string& name) {
    const std::string path = bin_ + "/" + name;
    installation_.WriteFile("bin/" + name, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0700);
  }
  static std::string Key() { return xqel::ServerRegistryKey(); }
  static std::string Text(const std::string& key) { return "[" + key + "]"; }

  std::string bin_;
  std::string oldPath_;
  bool displaySet_ = false;
};

TEST_F(SplashChoiceTest, SplashLanguageComesFromTheServicePack) {
  struct Case {
    std::string text, language;
  };
  // The first two rows find the value in either kind of quote, also after another attribute. The
  // others fall back to ENGB: a blank value, no Value attribute, another element, no text at all.
  const Case cases[] = {
      {"<ServicePack><DefaultLanguage Value=\"EN\"/></ServicePack>", "EN"},
      {"<DefaultLanguage Name='x' Value='FRFR' />", "FRFR"},
      {"<DefaultLanguage Value=\"  \"/>", "ENGB"},
      {"<DefaultLanguage/>", "ENGB"},
      {"<Other Value=\"DE\"/>", "ENGB"},
      {"", "ENGB"},
  };
  for (const Case& c : cases) EXPECT_EQ(xqel::SplashLanguage(c.text), c.language) << c.text;
}

TEST_F(SplashChoiceTest, SplashTextsComeFromTheProgramsTables) {
  WriteInstallation("");
  installation_.WriteFile("xQELServicePack.xQEL", "<xQEL><DefaultLanguage Value=\"DE\"/></xQEL>");
  auto t = xqel::ReadSplashTexts(installation_.Root());
  EXPECT_EQ(t.Language, "DE");
  EXPECT_EQ(t.Title, Table("DE", "MSG_SPLASHTITLE"));
  EXPECT_EQ(t.About, JStringReplaceW(Table("DE", "MSG_ABOUTTEXT04"), "/B/", ""));
  EXPECT_EQ(t.About.find("/B/"), std::string::npos);
  // No service pack: "ENGB", whose missing table falls back to English.
  std::remove(installation_.Path("xQELServicePack.xQEL").c_str());
  // The same folder is read again, so a language kept from the first call would show up here as
  // DE.
  t = xqel::ReadSplashTexts(installation_.Root());
  EXPECT_EQ(t.Language, "ENGB");
  EXPECT_EQ(t.Title, Table("EN", "MSG_SPLASHTITLE"));
  // No tables at all: the keys show.
  t = xqel::ReadSplashTexts(installation_.Path("nowhere"));
  EXPECT_EQ(t.Title, "MSG_SPLASHTITLE");
}

TEST_F(SplashChoiceTest, LoadingPanelFollowsTheAboutText) {
  struct Case {
    int right, left, width;
  };
  // The panel starts 20 right of the text and reaches to 448: a right edge of 100 gives left 120
  // and width 448 - 120 = 328. At 500 the width stays 0 instead of becoming -72.
  for (const Case& c : {Case{100, 120, 328}, Case{303, 323, 125}, Case{428, 448, 0}, Case{500, 520, 0}}) {
    auto p = xqel::PlaceLoadingPanel(c.right);
    EXPECT_EQ(p.Left, c.left) << c.right;
    EXPECT_EQ(p.Width, c.width) << c.right;
  }
}

TEST_F(SplashChoiceTest, MarqueeAcceleratesAndEndsAfterItsRounds) {
  xqel::TxQELMarquee m(14, 1, 4, 1);
  m.Accelerate(8, 10);
  int ticks = 0;
  int rounds = 0;
  // Tick returns true once the marquee has ended, so the body sees only the ticks before that, and
  // rounds keeps the last value from the run: 3, against 4 afterwards.
  while (!m.Tick(100)) {
    ++ticks;
    rounds = m.Round();
    // Keeps a marquee that does not end from hanging the test.
    ASSERT_LT(ticks, 10000);
  }
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(m.Round(), 4);
  EXPECT_EQ(m.Step(), 10);
  EXPECT_TRUE(m.Tick(100));
  xqel::TxQELMarquee stopped(14, 1, 4, 1);
  stopped.Finish();
  EXPECT_TRUE(stopped.Finished());
}

TEST_F(SplashChoiceTest, SplashIsSuppressedByQuickStartAndTheLibraryHelper) {
  EXPECT_FALSE(xqel::SplashSuppressed());
  for (const char* window : {"xQELQuickStart", "xQELDll_Helper"}) {
    // The window lives for one pass of the loop, so each name is tested alone and the check after
    // the loop finds neither.
    platform::Window w(window, [](const platform::WindowMessage&) -> std::optional<std::int64_t> { return {}; });
    EXPECT_TRUE(xqel::SplashSuppressed()) << window;
  }
  EXPECT_FALSE(xqel::SplashSuppressed());
  installation_.WriteFile("xQELQuickStart", "");
  EXPECT_TRUE(xqel::SplashSuppressed());

  // Suppressed unless forced ("/T:1").
  PretendDisplay();
  xqel::ShowSplashScreen("", false, false);
  EXPECT_FALSE(xqel::SplashScreenExists());
  xqel::ShowSplashScreen("", false, true);
  EXPECT_TRUE(xqel::SplashScreenVisible());
}

TEST_F(SplashChoiceTest, NoSplashWithoutADisplay) {
  if (platform::HasDisplay()) GTEST_SKIP() << "a display exists";
  xqel::ShowSplashScreen("", true, true);
  EXPECT_FALSE(xqel::SplashScreenExists());
}

TEST_F(SplashChoiceTest, SplashWithMarqueeStaysUntilTheMarqueeEnds) {
  WriteInstallation("");
  PretendDisplay();
  xqel::ShowSplashScreen(installation_.Path("missing.jpg"), true, false);
  ASSERT_TRUE(xqel::SplashScreenVisible());
  // Blocks until the marquee has ended, then only hides the window; it goes on existing until
  // CloseSplashScreen.
  xqel::WaitAndHideSplashScreen();
  EXPECT_TRUE(xqel::SplashScreenExists());
  EXPECT_FALSE(xqel::SplashScreenVisible());
  xqel::CloseSplashScreen();
  EXPECT_FALSE(xqel::SplashScreenExists());
}

TEST_F(SplashChoiceTest, SplashWithoutMarqueeStaysItsMinimumTime) {
  // This clock moves only through Advance, so the minimum time passes without real waiting.
  auto clock = std::make_shared<xqel::ManualClock>();
  xqel::SetClock(clock);
  PretendDisplay();
  xqel::ShowSplashScreen("", false, false);
  ASSERT_TRUE(xqel::SplashScreenVisible());
  // The wait ends once the clock has passed the minimum time.
  platform::PostToMainThread([clock] { clock->Advance(std::chrono::milliseconds(xqel::kSplashMinimumMs)); });
  // The advance had to be queued beforehand, because this call holds the thread and runs posted
  // work from inside its wait.
  xqel::WaitAndHideSplashScreen();
  EXPECT_FALSE(xqel::SplashScreenVisible());
  // A message hides it at once; a new splash replaces the old one.
  xqel::ShowSplashScreen("", false, false);
  // The clock has not moved since the second splash was shown, so the minimum time does not hold
  // back this hide.
  xqel::HideSplashScreen();
  EXPECT_FALSE(xqel::SplashScreenVisible());
}

TEST_F(SplashChoiceTest, ChooserStartsFromWhatWasStoredAndWhatIsInstalled) {
  Install("firefox");
  auto state = xqel::ChooseInitialState(Key(), kNames);
  // Nothing is stored yet, so this is the default. Option 2 is checked although it is disabled
  // here, and its result below is empty.
  EXPECT_EQ(state.Checked, 2);
  EXPECT_EQ(state.Edit1, "");
  EXPECT_FALSE(state.DoNotAskMeAgain);
  // The index is the option number, and slot 0 belongs to no option. Option 3 is on because of the
  // installed firefox; 1, 6 and 7 are on without any installed program.
  const std::array<bool, 8> enabled{false, true, false, true, false, false, true, true};
  EXPECT_EQ(state.Enabled, enabled);

  struct Case {
    int checked;
    std::string result;
  };
  state.Edit1 = "/opt/viewer/run";
  const Case cases[] = {{1, "xQELBrowser.exe"}, {2, ""},        {3, bin_ + "/firefox"}, {4, ""},
                        {5, ""},                {6, state.Edit1}, {7, "NONE"},           {0, ""}};
  for (const Case& c : cases) {
    state.Checked = c.checked;
    EXPECT_EQ(xqel::ChooseResult(state, kNames), c.result) << c.checked;
  }
}

TEST_F(SplashChoiceTest, ChooserAnswersFromTheRegistryWhenNotToBeAsked) {
  platform::Registry().WriteInteger(Key(), "CBDoNotAskMeAgain", 1);
  platform::Registry().WriteInteger(Key(), "CHOOSEAPPOPTION", 6);
  platform::Registry().WriteString(Key(), "CHOOSEAPP", "/opt/viewer/run");
  int asked = 0;
  auto presenter = [&](TxQELChooseState&, const std::string&, const xqel::TxQELTextLookup&) {
    ++asked;
    return true;
  };
  // The presenter takes the place of the dialog, so its counter shows whether the user would have
  // been asked.
  EXPECT_EQ(xqel::ChooseBrowserProgram(Key(), kNames, &Text, presenter), "/opt/viewer/run");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(platform::Registry().ReadInteger(Key(), "CBDoNotAskMeAgain", 0), 1);
}

TEST_F(SplashChoiceTest, ChooserDialogOpensAndClosesWithOkAndCancel) {
  PretendDisplay();
  platform::Registry().WriteString(Key(), "CHOOSEAPP", "/opt/viewer/run");
  // Queued before the call below, which does not return until the dialog is answered; the dialog's
  // own loop runs this.
  platform::PostToMainThread([] { EXPECT_TRUE(xqel::AnswerChooseDialog(6, true)); });
  EXPECT_EQ(xqel::ChooseBrowserProgram(Key(), kNames, &Text), "/opt/viewer/run");
  EXPECT_FALSE(xqel::ChooseDialogOpen());
  EXPECT_EQ(platform::Registry().ReadInteger(Key(), "CHOOSEAPPOPTION", -1), 6);
  // The fallback of -1 tells a written 0 from a value that was not written.
  EXPECT_EQ(platform::Registry().ReadInteger(Key(), "CBDoNotAskMeAgain", -1), 0);

  // Cancel: the choice is written, the check box is not, nothing is started.
  platform::Registry().DeleteValue(Key(), "CBDoNotAskMeAgain");
  platform::PostToMainThread([] { EXPECT_TRUE(xqel::AnswerChooseDialog(7, false)); });
  // Option 7 confirmed with OK would give "NONE"; the empty text shows that Cancel overrides the
  // option, even though its number is stored.
  EXPECT_EQ(xqel::ChooseBrowserProgram(Key(), kNames, &Text), "");
  EXPECT_EQ(platform::Registry().ReadInteger(Key(), "CHOOSEAPPOPTION", -1), 7);
  EXPECT_EQ(platform::Registry().ReadString(Key(), "CHOOSEAPP", ""), "/opt/viewer/run");
  EXPECT_FALSE(platform::Registry().ValueExists(Key(), "CBDoNotAskMeAgain"));
  // With no dialog open there is nothing to answer, and the call reports that.
  EXPECT_FALSE(xqel::AnswerChooseDialog(1, true));

  // A stop of the server closes it as a Cancel: nothing is chosen or started.
  platform::CloseWindowsForStop();
  // No answer is queued this time: the stop, asked for before the dialog opens, has to be enough
  // to end the call.
  EXPECT_EQ(xqel::ChooseBrowserProgram(Key(), kNames, &Text), "");
  EXPECT_FALSE(xqel::ChooseDialogOpen());
}

TEST_F(SplashChoiceTest, ChooserWithoutADisplayTakesTheStoredChoice) {
  if (platform::HasDisplay()) GTEST_SKIP() << "a display exists";
  platform::Registry().WriteInteger(Key(), "CHOOSEAPPOPTION", 7);
  EXPECT_EQ(xqel::ChooseBrowserProgram(Key(), kNames, &Text), "NONE");
  EXPECT_EQ(platform::Registry().ReadInteger(Key(), "CBDoNotAskMeAgain", -1), 0);
}

}  // namespace
