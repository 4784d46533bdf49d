// The real server program with a display (Xvfb), a native window open for a
// page: a stop signal closes the window as its Cancel would, the page that
// opened it answers with its Cancel answer, and the program ends with 0
// within the stop's bound, leaving nothing in the runtime folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "framework/Text.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/server/VirtualDisplay.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;

namespace {

using Clock = std::chrono::steady_clock;

class StopWithWindowsTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!xqel::test::CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    port_ = xqel::test::FreePort();
  }
  void TearDown() override {
    if (server_ && server_->Running()) {
      server_->Signal(SIGTERM);
      WaitServing(*server_);
    }
    ServerFixture::TearDown();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }
  std::vector<std::string> RuntimeLeftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(runtime_)) names.push_back(e.path().filename().string());
    return names;
  }
  bool GridWindowOpen() const {
    for (const auto& name : RuntimeLeftovers())
      if (name.rfind("w-xqellibuigridv1", 0) == 0) return true;
    return false;
  }

  int port_ = 0;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

TEST_F(StopWithWindowsTest, AWindowOpenForAPageClosesAsCancelAndThePageAnswers) {
  xqel::test::VirtualDisplay display(installation_.Path("x.log"));
  if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
  const struct {
    const char* name;
    const char* query;
    const char* cancelled;  // the ErrCode of a Cancel
  } windows[] = {
      {"grid window", "xR=xQELLIBUIGridV1&UserMode=0&ShowDialog=-1&WithOrderDialog=1", "1"},
      {"order dialog", "xR=xQELLIBUIOrderDialogV1&ShowDialog=-1&PartNo=1530101&WithQuantity=-1&Quantity=1", "0"},
      {"basket window", "xR=xQELLIBUIShopV1", "1"},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.name);
    auto env = ChildEnvironment();
    env["DISPLAY"] = display.Name();
    env["QT_QPA_PLATFORM"] = "";
    server_ = std::make_unique<xqel::test::ChildProcess>(
        std::vector<std::string>{XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, env,
        installation_.Path(std::string(w.name) + ".log"));
    for (int i = 0; i < 3000 && !Answers() && server_->Running(); ++i) usleep(20000);
    ASSERT_TRUE(Answers()) << server_->Output();
    auto page = std::async(std::launch::async, [&] {
      return HttpRequest(port_, "GET", std::string("/xQEL/xQEL.asp?xL=ENGB&xQEL_NoHTMLTransformation=1&") + w.query, {},
                         {}, 60000);
    });
    // The grid window is seen by its files in the runtime folder; the others
    // are given the time to open (one that has not yet is not opened at all).
    if (std::string(w.name) == "grid window") {
      for (int i = 0; i < 1500 && !GridWindowOpen(); ++i) usleep(20000);
      ASSERT_TRUE(GridWindowOpen()) << server_->Output();
    } else {
      ASSERT_EQ(page.wait_for(std::chrono::seconds(3)), std::future_status::timeout) << page.get().body;
    }
    const auto stopped = Clock::now();
    server_->Signal(SIGTERM);
    ASSERT_EQ(page.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const HttpReply r = page.get();
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(10)) << "the page waited for its window";
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 2000);
    EXPECT_NE(r.body.find(std::string("<ErrCode Value=\"") + w.cancelled + "\"/>"), std::string::npos)
        << r.body.substr(0, 2000);
    EXPECT_EQ(WaitServing(*server_), 0) << server_->Output();
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(11)) << "the stop took longer than its bound";
    EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
  }
}

}  // namespace
