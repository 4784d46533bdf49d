#include "framework/ReturnTokens.h"

#include <deque>
#include <mutex>
#include <unordered_map>

#include "framework/Clock.h"
#include "framework/Text.h"

namespace xqel {

namespace {

// The key of a session's returns to one receiver.
std::string ReturnKey(std::string_view receiver, std::string_view sessionId) {
  return AsciiUpper(receiver) + '\n' + std::string(sessionId);
}

struct TReturnTokenStore {
  std::mutex Mutex;
  std::unordered_map<std::string, TReturnToken> Tokens;
  // Tokens in the order they were issued, for dropping those past their
  // time; a taken token may still be named here.
  std::deque<std::string> Order;
  // The tokens of each session's returns to one receiver, oldest first; a
  // taken or dropped one may still be named here.
  std::unordered_map<std::string, std::deque<std::string>> ByReturn;

  void Forget(std::string token) {
    auto it = Tokens.find(token);
    if (it == Tokens.end()) return;
    auto mine = ByReturn.find(ReturnKey(it->second.Receiver, it->second.SessionID));
    Tokens.erase(it);
    if (mine == ByReturn.end()) return;
    std::erase(mine->second, token);
    if (mine->second.empty()) ByReturn.erase(mine);
  }

  void DropStale(std::int64_t now) {
    while (!Order.empty()) {
      auto it = Tokens.find(Order.front());
      if (it != Tokens.end() && it->second.GoodUntilMs > now) break;
      Forget(Order.front());
      Order.pop_front();
    }
  }
};

TReturnTokenStore& ReturnTokenStore() {
  static TReturnTokenStore store;
  return store;
}

// Keeps a token as the newest of its session's returns to its receiver; the
// oldest of those give way. Under the store's lock.
void KeepLocked(TReturnTokenStore& store, const std::string& token, TReturnToken back) {
  std::deque<std::string>& mine = store.ByReturn[ReturnKey(back.Receiver, back.SessionID)];
  while (mine.size() >= kMaxReturnTokensPerReturn) {
    store.Tokens.erase(mine.front());
    mine.pop_front();
  }
  store.Tokens[token] = std::move(back);
  mine.push_back(token);
  store.Order.push_back(token);
}

}  // namespace

std::string IssueReturnToken(std::string_view receiver, std::string_view sessionId, std::string_view boundTo,
                             std::chrono::seconds lifetime) {
  const std::string token = JUniqueString();
  const std::int64_t now = GetClock().TickMs();
  TReturnTokenStore& store = ReturnTokenStore();
  std::lock_guard lock(store.Mutex);
  store.DropStale(now);
  KeepLocked(store, token,
             {std::string(receiver), std::string(sessionId), std::string(boundTo),
              now + std::chrono::duration_cast<std::chrono::milliseconds>(lifetime).count()});
  return token;
}

void GiveBackReturnToken(std::string_view token, const TReturnToken& taken) {
  const std::int64_t now = GetClock().TickMs();
  if (token.empty() || taken.GoodUntilMs <= now) return;
  TReturnTokenStore& store = ReturnTokenStore();
  std::lock_guard lock(store.Mutex);
  store.DropStale(now);
  if (!store.Tokens.count(std::string(token))) KeepLocked(store, std::string(token), taken);
}

std::optional<TReturnToken> TakeReturnToken(std::string_view token, std::string_view receiver) {
  if (token.empty()) return std::nullopt;
  const std::int64_t now = GetClock().TickMs();
  TReturnTokenStore& store = ReturnTokenStore();
  std::lock_guard lock(store.Mutex);
  auto it = store.Tokens.find(std::string(token));
  if (it == store.Tokens.end() || !IEquals(it->second.Receiver, receiver)) return std::nullopt;
  TReturnToken kept = it->second;
  store.Forget(it->first);
  if (kept.GoodUntilMs <= now) return std::nullopt;
  return kept;
}

}  // namespace xqel
