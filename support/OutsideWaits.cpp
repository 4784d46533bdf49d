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
  // Peer → the end of its rest, on the process's clock (tests set it).
  std::map<std::string, std::int64_t> resting;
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

std::uint64_t TimeOuts() { return t_timeOuts; }
void CountTimeOut() { ++t_timeOuts; }

std::string PeerKey(const std::string& scheme, const std::string& host, int port) {
  return AsciiLower(scheme) + "://" + AsciiLower(host) + ":" + std::to_string(port);
}

bool PeerResting(const std::string& peer) {
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  auto it = p.resting.find(peer);
  if (it == p.resting.end()) return false;
  if (GetClock().TickMs() < it->second) return true;
  // The rest is over: the next call tries the peer again.
  p.resting.erase(it);
  return false;
}

void PeerTimedOut(const std::string& peer) {
  const long ms = RestMs();
  if (ms <= 0) return;
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  // Few peers exist (the settings name them); stale ones leave on their next look.
  if (p.resting.size() > 256) p.resting.clear();
  p.resting[peer] = GetClock().TickMs() + ms;
}

void PeerAnswered(const std::string& peer) {
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  p.resting.erase(peer);
}

void PeersForget() {
  Peers& p = ThePeers();
  std::lock_guard lock(p.mutex);
  p.resting.clear();
}

}  // namespace xqel::outside
