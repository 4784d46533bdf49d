/*
 * Converts and checks the small values the shop services share: stored Booleans, basket ids,
 * quantities, dates and database aliases. Most functions work only on their arguments, while the
 * date texts start from the framework's clock. The one piece of shared state is the notice sink,
 * which is replaced and copied under a mutex. The alias choice ends in a check against the
 * installation's aliases and otherwise yields the fallback.
 */
#include <algorithm>
#include <ctime>
#include <mutex>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "shop/store/QEL3DatShopV1.h"

namespace xqel::shop {

bool DBBoolToBool(std::string_view text) {
  std::string t = Trim(text);
  return t == "X" || t == "x" || t == "-1" || t == "1" || IEquals(t, "true");
}

bool IsTemporaryShopID(std::string_view id) { return id.empty() || id.front() == 'T'; }

std::string NewShopID(bool temporary) {
  std::string id = JUniqueString();
  if (id.size() < 33) id.append(33 - id.size(), '0');
  id.resize(33);
  if (temporary) {
    id[0] = 'T';
  } else if (id[0] == 'T') {
    id[0] = static_cast<char>('A' + RandomBelow(27));
  }
  return id;
}

// False does not mean valid: empty, negative, decimal or other non-digit text also gives false, so
// callers must check the format themselves.
bool QuantityTooLarge(std::string_view text) {
  std::string t = Trim(text);
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return false;
  // Leading zeros must not count towards the length: "+0005" becomes "5", and "000" becomes empty
  // and so is not too large.
  t.erase(0, std::min(t.find_first_not_of('0'), t.size()));
  // The length test comes first, so std::stoll sees at most ten digits and cannot overflow.
  return t.size() > 10 || (!t.empty() && std::stoll(t) > kMaxQuantity);
}

namespace {

std::tm LocalNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(GetClock().Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string Format(const char* pattern, const std::tm& tm) {
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::mutex g_sinkMutex;
TBasketNoticeSink g_sink;

bool IsPlainName(const std::string& s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

// An alias of the installation: a plain name whose database exists or is
// made from a shipped copy; never a path.
bool IsConfiguredAlias(const std::string& alias) {
  if (!IsPlainName(alias)) return false;
  AliasInfo info = AliasResolve(alias);
  return !info.source.empty() || JFileExists(info.path);
}

}  // namespace

std::string TodayText(int addDays) {
  std::tm tm = LocalNow();
  // The day may leave the month's range; mktime normalises it, so January 31 plus 1 becomes day 32
  // and then February 1.
  tm.tm_mday += addDays;
  // -1 lets mktime work out daylight saving for the new date instead of keeping today's.
  tm.tm_isdst = -1;
  std::mktime(&tm);
  return Format("%Y%m%d", tm);
}

std::string NowTimeText() { return Format("%H%M%S", LocalNow()); }

void SetBasketNoticeSink(TBasketNoticeSink sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(sink);
}

// Returns a copy, so the callbacks can run without the mutex being held.
TBasketNoticeSink BasketNoticeSink() {
  std::lock_guard lock(g_sinkMutex);
  return g_sink;
}

std::string ConfiguredPriceAlias(const std::string& alias, const std::string& modifier, const std::string& fallback) {
  std::string chosen = Trim(alias);
  auto arrow = modifier.find("-->");
  if (arrow != std::string::npos) {
    std::string from = Trim(modifier.substr(0, arrow));
    std::string to = Trim(modifier.substr(arrow + 3));
    if (!to.empty() && !IEquals(from, to)) {
      // The new file names its database: the name before the extension,
      // without the desktop suffix "_2K".
      std::string stem = to.substr(0, to.find('.'));
      // "old.db-->Prices_2K.db" gives "Prices".
      if (stem.size() > 3 && IEquals(stem.substr(stem.size() - 3), "_2K")) stem.resize(stem.size() - 3);
      chosen = stem;
    }
  }
  // Names taken from the modifier pass this check too, so a path in it is rejected.
  if (IsConfiguredAlias(chosen)) return chosen;
  if (!chosen.empty() && !IEquals(chosen, fallback))
    xQELDS("QEL3 shop: ignored the price database " + chosen + ", which is not configured", 3);
  return fallback;
}

}  // namespace xqel::shop
