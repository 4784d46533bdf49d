// The process-wide user-information cache, its ticket list and the error
// breaker, on the injectable clock.
#include <gtest/gtest.h>

#include "framework/Clock.h"
#include "kernel/portal/UserInfoCache.h"

namespace xqel::portal {
namespace {

class PortalCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(clock);
    cache.Reset();
    errors.Reset();
  }
  void TearDown() override {
    cache.Reset();
    errors.Reset();
    SetClock(nullptr);
  }
  void Advance(long long seconds) { clock->Advance(std::chrono::seconds(seconds)); }
  bool Has(const std::string& key) {
    std::string info;
    bool expired = false;
    return cache.Get(key, info, expired);
  }

  std::shared_ptr<ManualClock> clock =
      std::make_shared<ManualClock>(std::chrono::system_clock::time_point(std::chrono::seconds(1768471200)));
  TUserInfoCache& cache = UserInfoCache();
  TUserInfoErrorCounter& errors = UserInfoErrorCounter();
};

TEST_F(PortalCacheTest, AnonymousKeysLiveLongerAndAnEntryAsOldAsItsExpirationIsServed) {
  cache.SetNamedExpiration(1800);
  cache.SetAnonExpiration(9000);
  for (const char* key : {"ano_1", "generic_x", "max"}) cache.Add(key, std::string("info of ") + key);
  Advance(1800);
  EXPECT_TRUE(Has("max"));  // exactly as old as its expiration
  Advance(1);
  std::string info;
  bool expired = false;
  EXPECT_FALSE(cache.Get("max", info, expired));
  EXPECT_TRUE(expired);
  EXPECT_FALSE(Has("max"));
  EXPECT_TRUE(Has("generic_x"));
  Advance(9000 - 1801 + 1);
  EXPECT_FALSE(Has("ano_1"));
}

// The portal owns its ids: "max" and "Max" are two users with an entry
// each, and the anonymous prefixes count only as written.
TEST_F(PortalCacheTest, KeysAreThePortalsIdsAsItSpellsThem) {
  cache.SetNamedExpiration(1800);
  cache.SetAnonExpiration(9000);
  for (const char* key : {"max", "Max", "ano_1", "Ano_1"}) cache.Add(key, std::string("info of ") + key);
  EXPECT_EQ(cache.InfoCount(), 4u);
  std::string info;
  bool expired = false;
  for (const char* key : {"max", "Max"}) {
    ASSERT_TRUE(cache.Get(key, info, expired)) << key;
    EXPECT_EQ(info, std::string("info of ") + key);
  }
  EXPECT_FALSE(Has("MAX"));
  EXPECT_FALSE(Has(" max"));
  EXPECT_TRUE(cache.Remove("Max"));
  EXPECT_FALSE(Has("Max"));
  EXPECT_TRUE(Has("max"));
  Advance(1801);
  EXPECT_TRUE(Has("ano_1"));
  EXPECT_FALSE(Has("Ano_1"));  // a named user's time
}

TEST_F(PortalCacheTest, RemoveAndPeriodicCleanup) {
  EXPECT_FALSE(cache.Remove("nobody"));
  cache.SetNamedExpiration(10);
  cache.SetCleanupInterval(60);
  cache.Add("a", "1");
  cache.Add("b", "2");
  EXPECT_TRUE(cache.Remove("a"));
  EXPECT_EQ(cache.InfoCount(), 1u);
  Advance(61);
  // The next store finds the cleanup due and drops what has expired.
  cache.Add("c", "3");
  EXPECT_EQ(cache.InfoCount(), 1u);
  EXPECT_TRUE(Has("c"));
}

TEST_F(PortalCacheTest, TicketsExpireAfterTheirOwnTime) {
  cache.SetTicketExpiration(20);
  cache.AddTicket("T1", "max", false);
  std::string user;
  bool expired = false;
  Advance(20);
  ASSERT_TRUE(cache.GetTicket("T1", false, user, expired));
  EXPECT_EQ(user, "max");
  Advance(1);
  EXPECT_FALSE(cache.GetTicket("T1", false, user, expired));
  EXPECT_TRUE(expired);
  EXPECT_EQ(cache.TicketCount(), 0u);
}

TEST_F(PortalCacheTest, MadeUpTicketsCannotGrowTheListBeyondItsBound) {
  cache.SetTicketExpiration(20);
  cache.AddTicket("expired", "old", false);
  Advance(21);
  cache.AddTicket("oldest", "max", false);
  Advance(1);
  for (std::size_t i = 0; i + 2 < TUserInfoCache::kMaxTickets; ++i) cache.AddTicket("T" + std::to_string(i), "x", false);
  EXPECT_EQ(cache.TicketCount(), TUserInfoCache::kMaxTickets);
  std::string user;
  bool expired = false;
  // At the bound the expired one goes first ...
  cache.AddTicket("new1", "anna", false);
  EXPECT_EQ(cache.TicketCount(), TUserInfoCache::kMaxTickets);
  EXPECT_TRUE(cache.GetTicket("oldest", false, user, expired));
  // ... then the oldest.
  cache.AddTicket("new2", "bert", false);
  EXPECT_EQ(cache.TicketCount(), TUserInfoCache::kMaxTickets);
  EXPECT_FALSE(cache.GetTicket("oldest", false, user, expired));
  ASSERT_TRUE(cache.GetTicket("new2", false, user, expired));
  EXPECT_EQ(user, "bert");
  // A known ticket is updated in place.
  cache.AddTicket("new1", "carl", false);
  EXPECT_EQ(cache.TicketCount(), TUserInfoCache::kMaxTickets);
}

TEST_F(PortalCacheTest, BreakerRefusesAfterThresholdAndAllowsAfterTheWaitTime) {
  errors.SetThreshold(5);
  errors.SetWaitTime(5);
  for (int i = 0; i < 4; ++i) errors.AddError();
  EXPECT_FALSE(errors.IsThresholdExceeded());
  errors.AddError();
  EXPECT_TRUE(errors.IsThresholdExceeded());
  Advance(5);
  EXPECT_TRUE(errors.IsThresholdExceeded());  // renewed: five seconds is not older than the wait
  Advance(6);
  EXPECT_FALSE(errors.IsThresholdExceeded());
  EXPECT_EQ(errors.ErrorCount(), 0u);
  EXPECT_FALSE(errors.Tripped());
}

TEST_F(PortalCacheTest, ChecksDuringABurstRefuseUntilTheFailuresAreAMinuteOld) {
  errors.SetThreshold(5);
  errors.SetWaitTime(100);
  for (int i = 0; i < 5; ++i) errors.AddError();
  int refused = 0;
  for (int t = 0; t < 40; ++t) {
    if (errors.IsThresholdExceeded()) ++refused;
    Advance(2);
  }
  // Refusing from 0 s to 60 s (31 checks), then the failures are gone.
  EXPECT_EQ(refused, 31);
  EXPECT_TRUE(errors.Tripped());
}

TEST_F(PortalCacheTest, ThresholdZeroRefusesEveryOtherCheckAfterTheWait) {
  errors.SetThreshold(0);
  errors.SetWaitTime(5);
  EXPECT_TRUE(errors.IsThresholdExceeded());
  Advance(3);
  EXPECT_TRUE(errors.IsThresholdExceeded());
  Advance(6);
  EXPECT_FALSE(errors.IsThresholdExceeded());
  EXPECT_TRUE(errors.IsThresholdExceeded());
}

}  // namespace
}  // namespace xqel::portal
