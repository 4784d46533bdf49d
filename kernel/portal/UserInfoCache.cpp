/*
 * Keeps two time-limited maps and a failure breaker for the whole process. Get and GetTicket drop
 * an entry they find too old; Add and AddTicket store with a fresh stamp and sweep their own map
 * when a cleanup is due. Each map has its own mutex, while the limits and the cleanup time are
 * atomics, as they are used under either lock. The breaker works apart from the maps: AddError
 * records failure times, and IsThresholdExceeded decides from those of the last minute.
 */
#include "kernel/portal/UserInfoCache.h"

#include <algorithm>

#include "framework/Clock.h"
#include "framework/SecretNames.h"
#include "framework/Trace.h"

namespace xqel::portal {

namespace {

using std::chrono::system_clock;

long long ToMs(system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// A stamp is older than n seconds when more than n seconds lie between it
// and now; exactly n seconds is not older.
bool OlderThan(system_clock::time_point stamp, system_clock::time_point now, long long seconds) {
  return now - stamp > std::chrono::seconds(seconds);
}

// Made at program start, before any request.
TUserInfoCache g_cache;
TUserInfoErrorCounter g_errors;

}  // namespace

// Starting from the present time keeps the first Add from sweeping at once, as the initial 0 would
// make a cleanup due.
TUserInfoCache::TUserInfoCache() { lastCleanupMs_ = ToMs(GetClock().Now()); }

// rfind at position 0 tests for a prefix, and case counts: "ano_17" lives for anon_ (9000 s unless
// set), "Ano_17" for named_ (3600 s).
long long TUserInfoCache::ExpirationFor(const std::string& key) const {
  if (key.rfind("ano_", 0) == 0 || key.rfind("generic_", 0) == 0) return anon_;
  return named_;
}

// The interval is in seconds, the last cleanup in milliseconds: 3600 becomes 3600000, and exactly
// that distance is not yet due.
bool TUserInfoCache::CleanupDue(system_clock::time_point now) const {
  return ToMs(now) - lastCleanupMs_.load() > cleanup_.load() * 1000;
}

// expired is only ever set to true, so the caller must clear it beforehand; on a miss info is left
// as it was. Reading does not renew the stamp: an entry's age counts from its last Add.
bool TUserInfoCache::Get(const std::string& key, std::string& info, bool& expired) {
  // The portal owns its user ids: "max" and "Max" may be two of its users, so
  // a key is the id exactly as the portal spells it.
  std::lock_guard lock(infoLock_);
  auto it = info_.find(key);
  if (it == info_.end()) return false;
  if (OlderThan(it->second.stamp, GetClock().Now(), ExpirationFor(key))) {
    info_.erase(it);
    expired = true;
    return false;
  }
  info = it->second.value;
  return true;
}

void TUserInfoCache::Add(const std::string& key, const std::string& info) {
  std::lock_guard lock(infoLock_);
  const auto now = GetClock().Now();
  if (CleanupDue(now)) {
    for (auto it = info_.begin(); it != info_.end();)
      it = OlderThan(it->second.stamp, now, ExpirationFor(it->first)) ? info_.erase(it) : std::next(it);
    lastCleanupMs_ = ToMs(now);
  }
  info_[key] = Entry{now, info};
}

bool TUserInfoCache::Remove(const std::string& key) {
  std::lock_guard lock(infoLock_);
  return info_.erase(key) > 0;
}

bool TUserInfoCache::GetTicket(const std::string& ticket, bool debug, std::string& userId, bool& expired) {
  std::lock_guard lock(ticketLock_);
  auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return false;
  if (OlderThan(it->second.stamp, GetClock().Now(), ticket_)) {
    if (debug)
      xQELDS("SAML2Expiration reached (" + std::to_string(ticket_.load()) + "s) - remove user ID from cache: \"" +
             it->second.value + "\"");
    tickets_.erase(it);
    expired = true;
    return false;
  }
  userId = it->second.value;
  return true;
}

void TUserInfoCache::AddTicket(const std::string& ticket, const std::string& userId, bool debug) {
  std::lock_guard lock(ticketLock_);
  const auto now = GetClock().Now();
  if (CleanupDue(now)) {
    for (auto it = tickets_.begin(); it != tickets_.end();)
      it = OlderThan(it->second.stamp, now, ticket_) ? tickets_.erase(it) : std::next(it);
    lastCleanupMs_ = ToMs(now);
  }
  // Looked up after the sweep, since erasing would invalidate the iterator and a swept ticket has
  // to count as new.
  auto it = tickets_.find(ticket);
  if (debug)
    xQELDS(std::string(it != tickets_.end() ? "Updating" : "Adding") + " SAML2 data: \"" + kHiddenValue + "\"=>\"" +
           userId + "\"");
  // Every cookie value makes an entry: at the bound the expired ones go,
  // then the oldest, so made-up tickets cannot fill the memory.
  if (it == tickets_.end() && tickets_.size() >= kMaxTickets) {
    for (auto e = tickets_.begin(); e != tickets_.end();)
      e = OlderThan(e->second.stamp, now, ticket_) ? tickets_.erase(e) : std::next(e);
    // One removal is enough: the map grows by at most one entry per call, so 10000 falls to 9999
    // before the insert. A known ticket skips all this, as replacing its entry does not grow the
    // map.
    if (tickets_.size() >= kMaxTickets)
      tickets_.erase(std::min_element(tickets_.begin(), tickets_.end(), [](const auto& a, const auto& b) {
        return a.second.stamp < b.second.stamp;
      }));
  }
  tickets_[ticket] = Entry{now, userId};
}

// The setters take the user-information lock, the ticket expiration too.
void TUserInfoCache::SetNamedExpiration(long long seconds) {
  std::lock_guard lock(infoLock_);
  named_ = seconds;
}
void TUserInfoCache::SetAnonExpiration(long long seconds) {
  std::lock_guard lock(infoLock_);
  anon_ = seconds;
}
void TUserInfoCache::SetTicketExpiration(long long seconds) {
  std::lock_guard lock(infoLock_);
  ticket_ = seconds;
}
void TUserInfoCache::SetCleanupInterval(long long seconds) {
  std::lock_guard lock(infoLock_);
  cleanup_ = seconds;
}

std::size_t TUserInfoCache::InfoCount() {
  std::lock_guard lock(infoLock_);
  return info_.size();
}
std::size_t TUserInfoCache::TicketCount() {
  std::lock_guard lock(ticketLock_);
  return tickets_.size();
}

// The inner block releases infoLock_ before ticketLock_ is taken. No method here holds both, so no
// lock order has to be kept.
void TUserInfoCache::Reset() {
  {
    std::lock_guard lock(infoLock_);
    info_.clear();
    named_ = 3600;
    anon_ = 9000;
    ticket_ = 30;
    cleanup_ = 3600;
  }
  std::lock_guard lock(ticketLock_);
  tickets_.clear();
  lastCleanupMs_ = ToMs(GetClock().Now());
}

void TUserInfoErrorCounter::AddError() {
  std::lock_guard lock(lock_);
  const auto now = GetClock().Now();
  errors_.push_front(now);
  PruneErrors(now);
}

// The caller must hold lock_. Newest entries are at the front, so the loop can stop at the first
// recent one from the back; a failure exactly 60 seconds old still counts.
void TUserInfoErrorCounter::PruneErrors(system_clock::time_point now) {
  while (!errors_.empty() && OlderThan(errors_.back(), now, 60)) errors_.pop_back();
}

bool TUserInfoErrorCounter::IsThresholdExceeded() {
  std::lock_guard lock(lock_);
  const auto now = GetClock().Now();
  // Once the wait is over the recorded failures are cleared, or those still within the minute
  // would trip the breaker again in this same call.
  if (tripped_ && OlderThan(tripTime_, now, waitTime_)) {
    errors_.clear();
    tripped_ = false;
    return false;
  }
  PruneErrors(now);
  // With the default threshold of 5, four failures within the minute still let the read through
  // and the fifth refuses it.
  if (static_cast<long long>(errors_.size()) >= threshold_) {
    tripped_ = true;
    tripTime_ = now;
    return true;
  }
  return false;
}

void TUserInfoErrorCounter::SetThreshold(long long errorsPerMinute) {
  std::lock_guard lock(lock_);
  threshold_ = errorsPerMinute;
}
void TUserInfoErrorCounter::SetWaitTime(long long seconds) {
  std::lock_guard lock(lock_);
  waitTime_ = seconds;
}
std::size_t TUserInfoErrorCounter::ErrorCount() {
  std::lock_guard lock(lock_);
  return errors_.size();
}
bool TUserInfoErrorCounter::Tripped() {
  std::lock_guard lock(lock_);
  return tripped_;
}
// tripTime_ can stay as it is: it is read only while tripped_ is true and is set together with it.
void TUserInfoErrorCounter::Reset() {
  std::lock_guard lock(lock_);
  errors_.clear();
  tripped_ = false;
  threshold_ = 5;
  waitTime_ = 5;
}

TUserInfoCache& UserInfoCache() { return g_cache; }
TUserInfoErrorCounter& UserInfoErrorCounter() { return g_errors; }

}  // namespace xqel::portal
