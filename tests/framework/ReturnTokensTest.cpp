// One-time tokens of the returns from other sites: each is good once, for
// the receiver it was issued for, until its time is up on the injectable
// clock, and the table they live in stays bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framework/Clock.h"
#include "framework/ReturnTokens.h"

namespace {

using namespace std::chrono_literals;

class ReturnTokensTest : public ::testing::Test {
 protected:
  void SetUp() override { xqel::SetClock(clock_); }
  void TearDown() override { xqel::SetClock(nullptr); }
  std::shared_ptr<xqel::ManualClock> clock_ = std::make_shared<xqel::ManualClock>();
};

TEST_F(ReturnTokensTest, ATokenResumesItsSessionOnceForItsReceiverAlone) {
  const std::string token = xqel::IssueReturnToken("QEL3WebFaceV1", "S-anna", "3710103", 60s);
  EXPECT_EQ(token.size(), 33u);
  EXPECT_NE(xqel::IssueReturnToken("QEL3WebFaceV1", "S-anna", "3710103", 60s), token);
  // Another receiver does not spend it.
  EXPECT_FALSE(xqel::TakeReturnToken(token, "QEL3WebAddToBasket"));
  EXPECT_FALSE(xqel::TakeReturnToken("", "QEL3WebFaceV1"));
  EXPECT_FALSE(xqel::TakeReturnToken(token + "x", "QEL3WebFaceV1"));
  auto back = xqel::TakeReturnToken(token, "qel3webfacev1");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Receiver, "QEL3WebFaceV1");
  EXPECT_EQ(back->SessionID, "S-anna");
  EXPECT_EQ(back->BoundTo, "3710103");
  EXPECT_FALSE(xqel::TakeReturnToken(token, "QEL3WebFaceV1")) << "a token is good once";
}

TEST_F(ReturnTokensTest, ATokenIsGoodUntilItsTimeIsUp) {
  struct Case {
    std::chrono::seconds lifetime;
    std::chrono::milliseconds later;
    bool good;
  } cases[] = {{60s, 0ms, true},   {60s, 59999ms, true}, {60s, 60000ms, false},
               {60s, 3600000ms, false}, {0s, 0ms, false}};
  for (const Case& c : cases) {
    const std::string token = xqel::IssueReturnToken("QEL3WebPortLoginV1", "S", "", c.lifetime);
    clock_->Advance(c.later);
    EXPECT_EQ(static_cast<bool>(xqel::TakeReturnToken(token, "QEL3WebPortLoginV1")), c.good)
        << c.lifetime.count() << " s, taken after " << c.later.count() << " ms";
  }
}

// A token given back is good once more until its own time, not longer.
TEST_F(ReturnTokensTest, ATokenGivenBackIsGoodUntilItsOwnTime) {
  const std::string token = xqel::IssueReturnToken("QEL3WebFaceV1", "S-anna", "3710103", 60s);
  clock_->Advance(30s);
  auto taken = xqel::TakeReturnToken(token, "QEL3WebFaceV1");
  ASSERT_TRUE(taken);
  xqel::GiveBackReturnToken(token, *taken);
  xqel::GiveBackReturnToken(token, *taken);  // twice changes nothing
  auto again = xqel::TakeReturnToken(token, "QEL3WebFaceV1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->SessionID, "S-anna");
  EXPECT_EQ(again->BoundTo, "3710103");
  EXPECT_FALSE(xqel::TakeReturnToken(token, "QEL3WebFaceV1"));
  xqel::GiveBackReturnToken(token, *again);
  clock_->Advance(30s);
  EXPECT_FALSE(xqel::TakeReturnToken(token, "QEL3WebFaceV1")) << "past the time it was issued for";
  xqel::GiveBackReturnToken(token, *again);
  EXPECT_FALSE(xqel::TakeReturnToken(token, "QEL3WebFaceV1")) << "one past its time is not given back";
}

TEST_F(ReturnTokensTest, OnlyASessionsOwnReturnsToOneReceiverPushItsOldestOut) {
  const std::string face = xqel::IssueReturnToken("QEL3WebFaceV1", "S-anna", "3710103");
  const std::string portal = xqel::IssueReturnToken("QEL3WebPortLoginV1", "S-anna", "");
  // Other sessions' returns, however many, and the session's own log-in page
  // opened again and again leave the configurator's return good.
  for (int i = 0; i < 30000; ++i) xqel::IssueReturnToken("QEL3WebPortLoginV1", "S-" + std::to_string(i), "");
  std::string last;
  for (std::size_t i = 0; i < xqel::kMaxReturnTokensPerReturn; ++i)
    last = xqel::IssueReturnToken("QEL3WebPortLoginV1", "S-anna", "");
  EXPECT_FALSE(xqel::TakeReturnToken(portal, "QEL3WebPortLoginV1")) << "its own oldest gives way";
  EXPECT_TRUE(xqel::TakeReturnToken(last, "QEL3WebPortLoginV1"));
  auto kept = xqel::TakeReturnToken(face, "QEL3WebFaceV1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->SessionID, "S-anna");
  EXPECT_EQ(kept->BoundTo, "3710103");
  // Taken tokens leave room: a session's sixteen newest stay good.
  std::vector<std::string> newest;
  for (std::size_t i = 0; i < xqel::kMaxReturnTokensPerReturn; ++i)
    newest.push_back(xqel::IssueReturnToken("QEL3WebFaceV1", "S-max", ""));
  for (const auto& token : newest) EXPECT_TRUE(xqel::TakeReturnToken(token, "QEL3WebFaceV1"));
}

TEST_F(ReturnTokensTest, TokensPastTheirTimeAreForgotten) {
  const std::string early = xqel::IssueReturnToken("QEL3WebFaceV1", "S-anna", "");
  clock_->Advance(xqel::kReturnTokenLifetime);
  const std::string late = xqel::IssueReturnToken("QEL3WebFaceV1", "S-anna", "");
  EXPECT_FALSE(xqel::TakeReturnToken(early, "QEL3WebFaceV1"));
  EXPECT_TRUE(xqel::TakeReturnToken(late, "QEL3WebFaceV1"));
}

}  // namespace
