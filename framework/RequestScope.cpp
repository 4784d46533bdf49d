/*
 * Tracks the current request per thread as a chain of scope objects on the stack, each pointing to
 * the one it encloses. The outermost scope gives the request its number, which also keys the memo
 * of file lookups. Loops ask whether to go on, and the answer combines the scope's deadline, its
 * client test and a process-wide stop deadline.
 */
#include "framework/RequestScope.h"

#include "framework/ServerStop.h"

#include <sys/stat.h>

#include <atomic>
#include <unordered_map>

namespace xqel {

namespace {
thread_local TxQELRequestScope* t_scope = nullptr;
thread_local TxQELRequestLanguageScope* t_language = nullptr;
// The number of the thread's current outermost request; 0 outside any.
thread_local std::uint64_t t_serial = 0;
// Not reset between requests, so a new request does not reuse a number and find an older memo.
thread_local std::uint64_t t_lastSerial = 0;
std::atomic<void (*)()> g_endHook{nullptr};
std::atomic<bool> g_stopping{false};
std::atomic<std::chrono::steady_clock::rep> g_stopDeadline{0};
}

void xQELServerStop_Begin(std::chrono::steady_clock::time_point pagesDeadline) {
  // Stored before the flag, so a thread that sees g_stopping also sees this deadline.
  g_stopDeadline = pagesDeadline.time_since_epoch().count();
  g_stopping = true;
}

void xQELServerStop_End() { g_stopping = false; }

bool xQELServerStopping() { return g_stopping; }

TxQELRequestLanguageScope::TxQELRequestLanguageScope(const std::string* language)
    : outer_(t_language), language_(language) {
  t_language = this;
}

TxQELRequestLanguageScope::~TxQELRequestLanguageScope() { t_language = outer_; }

std::string RequestLanguage() {
  // Goes from the innermost scope outwards to the first language that is not empty. The string is
  // read at each call, so it must outlive its scope.
  for (const TxQELRequestLanguageScope* s = t_language; s; s = s->outer_)
    if (s->language_ && !s->language_->empty()) return *s->language_;
  return {};
}

TxQELRequestScope::TxQELRequestScope(std::chrono::steady_clock::time_point deadline,
                                     std::function<bool()> clientGone)
    : outer_(t_scope), deadline_(deadline), clientGone_(std::move(clientGone)) {
  if (!outer_) t_serial = ++t_lastSerial;
  t_scope = this;
}

TxQELRequestScope::~TxQELRequestScope() {
  if (!outer_) {
    // The hook runs while t_scope and t_serial still describe the ending request.
    if (auto hook = g_endHook.load()) hook();
    t_serial = 0;
  }
  t_scope = outer_;
}

std::uint64_t RequestSerial() { return t_serial; }

void SetRequestEndHook(void (*hook)()) { g_endHook.store(hook); }

bool RequestStat(const std::string& path, struct stat& st, std::uint64_t generation) {
  if (t_serial == 0) return ::stat(path.c_str(), &st) == 0;
  struct Seen {
    std::uint64_t generation = 0;
    bool exists = false;
    struct stat st {};
  };
  thread_local std::uint64_t memoSerial = 0;
  thread_local std::unordered_map<std::string, Seen> memo;
  // The first lookup under a new number discards what the previous request saw.
  if (memoSerial != t_serial) {
    memo.clear();
    memoSerial = t_serial;
  }
  Seen& seen = memo[path];
  // Stored one higher, so the 0 of a new entry means not looked up: generation 0 is kept as 1.
  if (seen.generation != generation + 1) {
    // A failed lookup is remembered too, so a file created later in the request stays unseen until
    // the generation changes.
    seen.exists = ::stat(path.c_str(), &seen.st) == 0;
    seen.generation = generation + 1;
  }
  st = seen.st;
  return seen.exists;
}

bool RequestClientGone() { return t_scope && t_scope->clientGone_ && t_scope->clientGone_(); }

bool RequestAbandoned() {
  if (!t_scope) return false;
  const auto now = std::chrono::steady_clock::now();
  // During a stop this deadline ends the request even if its own is later.
  if (g_stopping && now.time_since_epoch().count() > g_stopDeadline.load()) return true;
  // Only the innermost scope counts; the client test is skipped once the deadline has passed.
  return now > t_scope->deadline_ || RequestClientGone();
}

void RequestCheckpoint() {
  if (RequestAbandoned()) throw ERequestAbandoned("The request was given up: its client has gone or its time is over.");
}

}  // namespace xqel
