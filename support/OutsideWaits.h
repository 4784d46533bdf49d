// What a page run may wait on outside servers, in all, and which outside
// servers are left alone for a while after they did not answer.
//
// A page run holds its front end's section, so every other session's page
// waits while it waits. The front end therefore gives each run one budget for
// all its outside waits (TxQELOutsideBudget); the HTTP client and the mail
// sender bound every call by what is left of it, and a call after the budget
// is spent ends at once as a time-out. A peer (scheme, host and port) whose
// call timed out is rested for the settings' "PeerRestMs" (settings file
// "WinHttpXHR", 5000 by default, 0 never): calls to it from any session end
// at once as a time-out meanwhile; the first answer it gives ends the rest.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace xqel::outside {

// The whole of a page run's outside waits.
inline constexpr long kPageBudgetMs = 10000;

// Opens the budget of a page run on this thread; an inner one (a run inside a
// run) keeps the outer one's.
class TxQELOutsideBudget {
 public:
  explicit TxQELOutsideBudget(long ms = kPageBudgetMs);
  ~TxQELOutsideBudget();
  TxQELOutsideBudget(const TxQELOutsideBudget&) = delete;
  TxQELOutsideBudget& operator=(const TxQELOutsideBudget&) = delete;

 private:
  bool outermost_;
};

// The end of this thread's budget; nothing outside a page run.
std::optional<std::chrono::steady_clock::time_point> BudgetDeadline();
// How many calls of this thread timed out (or were refused for a resting
// peer or a spent budget) so far: a caller that repeats a call per row
// compares it before and after a call and stops at the first time-out.
std::uint64_t TimeOuts();
void CountTimeOut();

// The key of a peer: "scheme://host:port", the host in lower case.
std::string PeerKey(const std::string& scheme, const std::string& host, int port);
// True while the peer rests after a time-out.
bool PeerResting(const std::string& peer);
// A call to the peer ran out of its own bound (not of the page's budget).
void PeerTimedOut(const std::string& peer);
// The peer answered: it is used again at once.
void PeerAnswered(const std::string& peer);
// Forgets every resting peer (tests, and a change of the settings).
void PeersForget();

}  // namespace xqel::outside
