// The process-wide memory of the portal user information: the portal's
// user-information text per portal user id and, for single sign-on, the user
// id per ticket; and the breaker that refuses portal reads for a while after
// too many failures in the last minute. Both follow the injectable clock.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace xqel::portal {

class TUserInfoCache {
 public:
  // Tickets kept at most; more drop the expired and then the oldest.
  static constexpr std::size_t kMaxTickets = 10000;

  TUserInfoCache();

  // Keys are the portal's user ids exactly as it spells them ("max" and
  // "Max" are two). found; info the stored text; expired when an expired
  // entry was dropped.
  bool Get(const std::string& key, std::string& info, bool& expired);
  void Add(const std::string& key, const std::string& info);
  bool Remove(const std::string& key);
  bool GetTicket(const std::string& ticket, bool debug, std::string& userId, bool& expired);
  void AddTicket(const std::string& ticket, const std::string& userId, bool debug);

  void SetNamedExpiration(long long seconds);
  void SetAnonExpiration(long long seconds);
  void SetTicketExpiration(long long seconds);
  void SetCleanupInterval(long long seconds);

  std::size_t InfoCount();
  std::size_t TicketCount();
  // Back to the state of program start (tests).
  void Reset();

 private:
  using TimePoint = std::chrono::system_clock::time_point;
  struct Entry {
    TimePoint stamp;
    std::string value;
  };
  long long ExpirationFor(const std::string& key) const;
  bool CleanupDue(TimePoint now) const;

  std::mutex infoLock_, ticketLock_;
  std::map<std::string, Entry> info_, tickets_;
  // Shared by both lists, written under either lock.
  std::atomic<long long> lastCleanupMs_{0};
  std::atomic<long long> named_{3600}, anon_{9000}, ticket_{30}, cleanup_{3600};
};

class TUserInfoErrorCounter {
 public:
  void AddError();
  // True: refuse the portal read.
  bool IsThresholdExceeded();
  void SetThreshold(long long errorsPerMinute);
  void SetWaitTime(long long seconds);
  std::size_t ErrorCount();
  bool Tripped();
  void Reset();

 private:
  using TimePoint = std::chrono::system_clock::time_point;
  void PruneErrors(TimePoint now);

  std::mutex lock_;
  std::deque<TimePoint> errors_;  // newest first
  long long threshold_ = 5, waitTime_ = 5;
  bool tripped_ = false;
  TimePoint tripTime_{};
};

// The two objects of the process, made before the first request.
TUserInfoCache& UserInfoCache();
TUserInfoErrorCounter& UserInfoErrorCounter();

}  // namespace xqel::portal
