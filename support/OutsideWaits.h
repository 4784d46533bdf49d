// What a page run may wait on outside servers, in all, and which outside
// servers are left alone for a while after they did not answer.
//
// A page run holds its front end's section, so every other session's page
// waits while it waits. The front end therefore gives each run one budget for
// all its outside waits (TxQELOutsideBudget); the HTTP client and the mail
// sender bound every call by what is left of it, and a call after the budget
// is spent ends at once as a time-out. A peer (scheme, host and port) whose
// call ran out of its own bound (not of a page's budget) is rested for the
// settings' "PeerRestMs" (settings file "WinHttpXHR", 5000 by default, 0
// never): meanwhile one call at a time still tries it, for at most
// kPeerTrialMs and not sooner than kPeerTrialMs after a trial that got no
// answer, and the others end at once as a time-out; any answer ends the rest.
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
// What is left of it in milliseconds (0 once spent); nothing outside a page run.
std::optional<long> BudgetLeftMs();
// Leaves this page run at most ms of its budget from now on: a page that
// shows what a post did gets what the post left of its budget, so that both
// together wait no longer than one page.
void LimitBudget(long ms);
// How many calls of this thread timed out (or were refused for a resting
// peer or a spent budget) so far: a caller that repeats a call per row
// compares it before and after a call and stops at the first time-out.
std::uint64_t TimeOuts();
void CountTimeOut();

// The key of a peer: "scheme://host:port", the host in lower case.
std::string PeerKey(const std::string& scheme, const std::string& host, int port);
// True while the peer rests after a time-out.
bool PeerResting(const std::string& peer);

// The longest wait of a call that tries a resting peer, and the least time
// between two such trials: short, so that a peer that still does not answer
// holds a page only a moment (pages asking one after another only once), and
// a peer that answers again is used at once.
inline constexpr long kPeerTrialMs = 1000;

// A call's turn on a peer, taken before it goes out and given back when it
// ends: Ask while the peer does not rest; Trial for the one call at a time
// that tries a resting peer; Refused for the others meanwhile and for a
// moment after a trial without an answer.
class TxQELPeerTurn {
 public:
  enum Kind { Ask, Trial, Refused };
  explicit TxQELPeerTurn(std::string peer);
  ~TxQELPeerTurn();
  TxQELPeerTurn(const TxQELPeerTurn&) = delete;
  TxQELPeerTurn& operator=(const TxQELPeerTurn&) = delete;
  Kind Turn() const { return kind_; }
  // The peer answered: a rest ends, it is used again at once.
  void Answered();
  // The call ran out of its own bound (not of the page's budget): the peer
  // rests. A trial's short bound says nothing of the peer and changes nothing.
  void TimedOutOnItsOwnBound();

 private:
  std::string peer_;
  Kind kind_;
};
// Forgets every resting peer (tests, and a change of the settings).
void PeersForget();

}  // namespace xqel::outside
