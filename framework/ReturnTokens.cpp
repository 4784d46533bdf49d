#include "framework/ReturnTokens.h"

#include <deque>
#include <mutex>
#include <unordered_map>

#include "framework/Clock.h"
#include "framework/Text.h"

namespace xqel {

namespace {

struct TKeptReturnToken {
  TReturnToken Return;
  std::int64_t GoodUntilMs = 0;  // on the clock's tick count
};

struct TReturnTokenStore {
  std::mutex Mutex;
  std::unordered_map<std::string, TKeptReturnToken> Tokens;
  // Tokens in the order they were issued, for giving way at the cap and for
  // dropping those past their time; a taken token may still be named here.
  std::deque<std::string> Order;

  void DropStale(std::int64_t now) {
    while (!Order.empty()) {
      auto it = Tokens.find(Order.front());
      if (it != Tokens.end()) {
        if (it->second.GoodUntilMs > now && Order.size() < kMaxReturnTokens) break;
        Tokens.erase(it);
      }
      Order.pop_front();
    }
  }
};

TReturnTokenStore& ReturnTokenStore() {
  static TReturnTokenStore store;
  return store;
}

}  // namespace

std::string IssueReturnToken(std::string_view receiver, std::string_view sessionId, std::string_view boundTo,
                             std::chrono::seconds lifetime) {
  const std::string token = JUniqueString();
  const std::int64_t now = GetClock().TickMs();
  TReturnTokenStore& store = ReturnTokenStore();
  std::lock_guard lock(store.Mutex);
  store.DropStale(now);
  store.Tokens[token] = {{std::string(receiver), std::string(sessionId), std::string(boundTo)},
                     now + std::chrono::duration_cast<std::chrono::milliseconds>(lifetime).count()};
  store.Order.push_back(token);
  return token;
}

std::optional<TReturnToken> TakeReturnToken(std::string_view token, std::string_view receiver) {
  if (token.empty()) return std::nullopt;
  const std::int64_t now = GetClock().TickMs();
  TReturnTokenStore& store = ReturnTokenStore();
  std::lock_guard lock(store.Mutex);
  auto it = store.Tokens.find(std::string(token));
  if (it == store.Tokens.end() || !IEquals(it->second.Return.Receiver, receiver)) return std::nullopt;
  TKeptReturnToken kept = std::move(it->second);
  store.Tokens.erase(it);
  if (kept.GoodUntilMs <= now) return std::nullopt;
  return std::move(kept.Return);
}

}  // namespace xqel
