// Calls from services to the browser, against the fake browser program: each
// kind sent and posted through long atoms, the configurator call in window
// and silent mode, the kernel's notes, and a browser that never answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "framework/ContentGetter.h"
#include "framework/Process.h"
#include "framework/Service.h"
#include "platform/Programs.h"
#include "platform/Window.h"
#include "server/messages/BrowserChannel.h"
#include "support/BrowserCall.h"
#include "support/MISPost.h"
#include "support/RequestScope.h"
#include "tests/server/MessagePathFixture.h"
#include "tests/support/PlatformSandbox.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

// The kernel service as the request-scope steps see it.
class KernelStub : public TxQELService {
 public:
  KernelStub() { Attach("QEL3KernelV1", std::make_unique<TxQELCustomDataModule>("QEL3KernelV1")); }
  void Execute(TxQELApplicationConnection&) override {}
};

class BrowserCallTest : public PlatformSandbox {
 protected:
  void SetUp() override {
    PlatformSandbox::SetUp();
    // A silent browser started by the channel finds the sandbox through the
    // environment it inherits.
    for (const auto& [k, v] : ChildEnvironment()) {
      // An empty value in the sandbox's map stands for a variable that must be absent, so it is
      // removed and not set to empty text.
      if (v.empty()) ::unsetenv(k.c_str());
      else ::setenv(k.c_str(), v.c_str(), 1);
    }
    xQELUseSilentExtern_Set(false);
  }
  void TearDown() override {
    browser_.reset();
    ::unsetenv("XQEL_FAKE_BROWSER_ARGS");
    xQELUseSilentExtern_Set(false);
    // Connects again with default options, so the short time-outs some tests set do not carry over
    // to the next one.
    ConnectBrowserChannel();
    for (const auto& [k, v] : ChildEnvironment()) ::unsetenv(k.c_str());
    PlatformSandbox::TearDown();
  }

  // A fake browser that owns the browser window and logs what it receives.
  void StartBrowser(std::vector<std::string> options) {
    std::vector<std::string> args = {XQEL_FAKE_BROWSER, "--stay", "--log", installation_.Path("calls.log")};
    args.insert(args.end(), options.begin(), options.end());
    browser_ = Start(args, "browser.log");
    // Gives the browser up to 500 rounds to create its window, and handles this process's own
    // messages meanwhile instead of merely sleeping.
    for (int i = 0; i < 500 && !platform::WindowExists(platform::kBrowserWindowName); ++i) platform::ProcessMessages(10);
    ASSERT_TRUE(platform::WindowExists(platform::kBrowserWindowName)) << browser_->Output();
  }
  std::string Calls() const { return ReadFile(installation_.Path("calls.log")); }
  // Waits until the browser has logged text.
  bool Logged(const std::string& text) {
    // A posted call brings no reply to wait for, so the log is read afresh each round until the
    // text turns up.
    for (int i = 0; i < 500; ++i) {
      if (Calls().find(text) != std::string::npos) return true;
      platform::ProcessMessages(10);
    }
    return false;
  }
  // Puts the fake browser under the name the channel starts in silent mode. A second call in the
  // same test keeps the existing link, as symlink does not overwrite, and changes only the
  // arguments.
  void UseSilentBrowser(const std::string& args) {
    ::symlink(XQEL_FAKE_BROWSER, installation_.Path("xQELBrowser").c_str());
    if (args.empty()) ::unsetenv("XQEL_FAKE_BROWSER_ARGS");
    else ::setenv("XQEL_FAKE_BROWSER_ARGS", args.c_str(), 1);
    xQELUseSilentExtern_Set(true);
  }

  std::unique_ptr<ChildProcess> browser_;
};

// Joins the two parts of a call's text. Expected strings are built with it, so the tests do not
// depend on its value.
const std::string kSep = _ImpossibleString;

// An offline service that posts to the MIS endpoint.
class OfflineCaller : public TxQELService {
 public:
  OfflineCaller() {
    Attach("QEL3DatTestV1", std::make_unique<TxQELCustomDataModule>("QEL3DatTestV1"));
    // The offline mode is what sends PostToMIS through the browser, where the test can see the
    // call in the log.
    DataModule().xQELApplicationConnection.Set_xQELRuntimeModus("Offline");
  }
  void Execute(TxQELApplicationConnection&) override {}
};

TEST_F(BrowserCallTest, MISPostOfflineRoundTripsThroughTheBrowser) {
  StartBrowser({"--answer", "1=MIS answer for the form"});
  ConnectBrowserChannel();
  // Counted after the browser and the channel are up, so that only what the call itself leaves
  // behind can make a difference.
  ObjectCount before = CountObjects();
  OfflineCaller caller;
  std::string answer;
  PostToMIS(&caller, "part=4711&qty=2&name=\xC3\x98", answer);
  EXPECT_EQ(answer, "MIS answer for the form");
  EXPECT_NE(Calls().find("CALL 1 sent part=4711&qty=2&name=\xC3\x98\n"), std::string::npos) << Calls();
  // Both atoms are gone.
  EXPECT_EQ(CountObjects().Atoms, before.Atoms);
}

TEST_F(BrowserCallTest, EveryKindRoundTripsThroughLongAtoms) {
  const std::string panel = std::string("left") + QEL3Camos::kGridPanelSeparator + "mid" +
                            QEL3Camos::kGridPanelSeparator + "right";
  // The number before "=" is the kind of call. Kinds 1 and 6 get these fixed answers; the other
  // sent calls come back as kind, colon and text, such as "7:42" for a grid number.
  StartBrowser({"--answer", "1=MIS says ok", "--answer", "6=" + panel});
  ConnectBrowserChannel();
  ObjectCount before = CountObjects();

  EXPECT_TRUE(QEL3Camos::BrowserWindowExists());
  EXPECT_EQ(QEL3Camos::SendBrowserCall(QEL3Camos::bckMISPost, "a=1&b=\xC3\x98").value_or("-"), "MIS says ok");
  // CallBrowser joins its two texts with the separator and sends them as one call of kind 2, which
  // the echo makes visible.
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "<request/>", "S;DE;DE;"), "2:<request/>" + kSep + "S;DE;DE;");
  EXPECT_EQ(QEL3Camos::SendBrowserCall(QEL3Camos::bckGridPanel, "4711").value_or("-"), panel);
  EXPECT_EQ(QEL3Camos::SendBrowserCall(QEL3Camos::bckGridNumber, "42").value_or("-"), "7:42");
  const std::string longText(200000, 'x');
  // bckMISPost is 1, so adding 8 gives kind 9, which has no fixed answer; the echo returns all
  // 200000 characters behind "9:".
  EXPECT_EQ(QEL3Camos::SendBrowserCall(QEL3Camos::bckMISPost + 8, longText).value_or("-"), "9:" + longText);
  // True says only that the call was posted; its arrival is checked through the log below.
  EXPECT_TRUE(QEL3Camos::PostBrowserCall(QEL3Camos::bckCADPaths, "/cad/" + kSep + "/cad/assist"));
  EXPECT_TRUE(QEL3Camos::PostBrowserCall(QEL3Camos::bckGridBasket, "grid" + kSep + "basket"));
  EXPECT_TRUE(Logged("CALL 3 posted /cad/" + kSep + "/cad/assist\n"));
  EXPECT_TRUE(Logged("CALL 4 posted grid" + kSep + "basket\n"));
  EXPECT_NE(Calls().find("CALL 1 sent a=1&b=\xC3\x98\n"), std::string::npos) << Calls();
  // Every atom went: the sender's, the answers, and the posted ones the browser took.
  EXPECT_EQ(CountObjects(), before);
}

TEST_F(BrowserCallTest, KernelNotesReachTheBrowser) {
  StartBrowser({});
  ConnectBrowserChannel();
  KernelStub kernel;
  QEL3Utils::CalledOnceWithinARequest2(&kernel, "info/en.pdf");
  EXPECT_TRUE(Logged("MESSAGE WM_xQELBrowserSetInfoXXPDFFileName 0 info/en.pdf\n")) << Calls();
  QEL3Utils::CalledOnceWithinARequest1(&kernel, "SESSION", 1);
  EXPECT_TRUE(Logged("CALL 3 posted ")) << Calls();
}

TEST_F(BrowserCallTest, WithoutABrowserWindow) {
  StartBrowser({"--exit-code", "0"});
  ConnectBrowserChannel();
  // The browser is told to go.
  platform::PostMessage(platform::kBrowserWindowName, platform::RegisterWindowMessage("WM_xQELFakeBrowserExit"), 5);
  // The 5 posted with the exit message comes back as the exit code in place of the 0 from the
  // option, so the browser ended because of the message.
  EXPECT_EQ(WaitServing(*browser_), 5);
  ObjectCount before = CountObjects();
  EXPECT_FALSE(QEL3Camos::BrowserWindowExists());
  // The same missing window is reported in three ways: an error text here, no value from
  // SendBrowserCall, and false from PostBrowserCall.
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "a", "b"), "Error: xQELBrowser-Window not found");
  EXPECT_FALSE(QEL3Camos::SendBrowserCall(QEL3Camos::bckMISPost, "x").has_value());
  EXPECT_FALSE(QEL3Camos::PostBrowserCall(QEL3Camos::bckGridBasket, "x"));
  EXPECT_EQ(CountObjects(), before);
}

TEST_F(BrowserCallTest, ABrowserThatNeverAnswersCostsOnlyTheTimeOut) {
  StartBrowser({"--hang-calls", "60000"});
  TxQELBrowserChannelOptions options;
  options.SendTimeoutMs = 300;
  ConnectBrowserChannel(options);
  ObjectCount before = CountObjects();
  auto start = std::chrono::steady_clock::now();
  // A time-out gives empty text, unlike the error text for a missing window, so a caller can tell
  // the two apart.
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "a", "b"), "");
  // Far below the browser's minute: the caller gave up after its time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(CountObjects(), before);
}

TEST_F(BrowserCallTest, SilentModeRoundTripsShortAndLongTexts) {
  UseSilentBrowser("--log " + installation_.Path("silent.log"));
  ConnectBrowserChannel();
  ObjectCount before = CountObjects();
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "A", "BC"), "silent:A|BC");
  // The browser was started with the input block's size.
  EXPECT_EQ(ReadFile(installation_.Path("silent.log")), "SILENT /Silent:18 0\n");
  std::string text1, text2;
  // Multi-byte characters make bytes and characters differ: text1 has 4286 two-byte characters and
  // 34286 bytes in all, and text2 below has 4000 three-byte ones and 28000 bytes.
  for (int i = 0; i < 30000; ++i) text1 += i % 7 == 0 ? "\xC3\x98" : "t";
  for (int i = 0; i < 20000; ++i) text2 += i % 5 == 0 ? "\xE2\x82\xAC" : "p";
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, text1, text2), "silent:" + text1 + "|" + text2);
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "", ""), "silent:|");
  EXPECT_EQ(CountObjects(), before);

  // Each silent call starts a browser of its own, which inherits the environment, so new arguments
  // take effect without connecting the channel again.
  UseSilentBrowser("--silent-answer fixed");
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "A", "BC"), "fixed");
  UseSilentBrowser("--silent-no-answer");
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "A", "BC"), "");
  EXPECT_EQ(CountObjects(), before);
}

TEST_F(BrowserCallTest, SilentCallsRunOneAtATime) {
  UseSilentBrowser("");
  ConnectBrowserChannel();
  // Sized before the threads start: each writes only its own element, so no lock is needed, and
  // the vector does not move while they run.
  std::vector<std::string> answers(6);
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i)
    callers.emplace_back([&answers, i] { answers[i] = QEL3Camos::CallBrowser(nullptr, "caller" + std::to_string(i), "x"); });
  for (auto& t : callers) t.join();
  // The caller's number is part of the answer, so a reply handed to the wrong thread would show.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(answers[i], "silent:caller" + std::to_string(i) + "|x");
}

TEST_F(BrowserCallTest, SilentBrowserThatOverrunsIsEndedAfterTheTimeOut) {
  UseSilentBrowser("--silent-hang 60000");
  TxQELBrowserChannelOptions options;
  // Silent calls have a time-out of their own, apart from the SendTimeoutMs used for calls to a
  // browser window.
  options.SilentTimeoutMs = 300;
  ConnectBrowserChannel(options);
  ObjectCount before = CountObjects();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "A", "BC"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(CountObjects(), before);
  // The blocks are free for the next call.
  UseSilentBrowser("");
  // Restores the default time-out, so the ordinary call below is not held to 300 ms.
  ConnectBrowserChannel();
  EXPECT_EQ(QEL3Camos::CallBrowser(nullptr, "A", "BC"), "silent:A|BC");
}

}  // namespace
}  // namespace xqel::test
