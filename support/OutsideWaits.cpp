#include "support/OutsideWaits.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "framework/Clock.h"
#include "framework/Settings.h"
#include "framework/Text.h"

namespace xqel::outside {
namespace {

thread_local bool t_hasBudget = false;
thread_local std::chrono::steady_clock::time_point t_deadline;
thread_local std::uint64_t t_timeOuts = 0;

long RestMs() {
  try {
    TxQELFile settings("WinHttpXHR");
    long long ms = settings.ReadSimpleInteger("PeerRestMs", 5000);
    return ms < 0 ? 0 : static_cast<long>(std::min(ms, 60000LL));
  } catch (...) {
    return 5000;
  }
}

struct Peers {
  std::mutex mutex;
  // Peer → the end of its rest, on the process's clock (tests set it),
  // whether a call tries it now, and when the next may (a trial that got no
  // answer keeps the next a trial's time away, so that pages asking one
  // after another pay for one trial, not each for its own).
  struct Rest {
    std::int64_t until = 0;
    bool trying = false;
    std::int64_t nextTrial = 0;
  };
  std::map<std::string, Rest> resting;
};
Peers& ThePeers() {
  static Peers* peers = new Peers;
  return *peers;
}

}  // namespace

TxQELOutsideBudget::TxQELOutsideBudget(long ms) : outermost_(!t_hasBudget) {
  if (!outermost_) return;
  t_hasBudget = true;
  t_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

TxQELOutsideBudget::~TxQELOutsideBudget() {
  if (outermost_) t_hasBudget = false;
}

std::optional<std::chrono::steady_clock::time_point> BudgetDeadline() {
  if (!t_hasBudget) return std::nullopt;
  return t_deadline;
}

std::optional<long> BudgetLeftMs() {
  if (!t_hasBudget) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t_deadline - std::chrono::steady_clock::now());
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

void LimitBudget(long ms) {
  if (!t_hasBudget) return;
  t_deadline = std::min(t_deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0L, ms)));
}

std::uint64_t TimeOuts() { return t_timeOuts; }
void CountTimeOut() { ++t_timeOuts; }

std::string PeerKey(const std::string& scheme, const std::string& host, int port) {
  return AsciiLower(scheme) + "://" + AsciiLower(host) + ":" + std::to_string(port);
}

namespace {
// The peer's rest, or nothing once it is over (the lock held).
Peers::Rest* RestOf(Peers& p, const std::string& peer) {
  auto it = p.resting.find(peer);
  if (it == p.resting.end()) return nullptr;
  if (GetClock().TickMs() < it->second.until) return &it->second;
  // The rest is over: calls ask the peer again as usual.
  p.resting.erase(it);
  return nullptr;
}
}  // namespace

bool PeerResting(const std::string& peer) {
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  return RestOf(p, peer) != nullptr;
}

TxQELPeerTurn::TxQELPeerTurn(std::string peer) : peer_(std::move(peer)), kind_(Ask) {
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  Peers::Rest* rest = RestOf(p, peer_);
  if (!rest) return;
  if (rest->trying || GetClock().TickMs() < rest->nextTrial) {
    kind_ = Refused;
    return;
  }
  rest->trying = true;
  kind_ = Trial;
}

TxQELPeerTurn::~TxQELPeerTurn() {
  if (kind_ != Trial) return;
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  auto it = p.resting.find(peer_);
  if (it == p.resting.end()) return;
  it->second.trying = false;
  it->second.nextTrial = GetClock().TickMs() + kPeerTrialMs;
}

void TxQELPeerTurn::Answered() {
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  p.resting.erase(peer_);
}

void TxQELPeerTurn::TimedOutOnItsOwnBound() {
  if (kind_ != Ask) return;
  const long ms = RestMs();
  if (ms <= 0) return;
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  // Few peers exist (the settings name them); stale ones leave on their next look.
  if (p.resting.size() > 256) p.resting.clear();
  Peers::Rest& rest = p.resting[peer_];
  rest.until = GetClock().TickMs() + ms;
}

void PeersForget() {
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  p.resting.clear();
}

}  // namespace xqel::outside
