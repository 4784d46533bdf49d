// What the thread's current request may still cost: the connection that
// serves it sets a deadline and a test whether its client is still there,
// and long loops over outside input ask before they go on. The request's
// language rides along, for what the framework itself must say to the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct stat;

namespace xqel {

// The request was given up: its client has gone or its deadline passed.
class ERequestAbandoned : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sets the thread's request limits for the scope's life; scopes nest.
class TxQELRequestScope {
 public:
  TxQELRequestScope(std::chrono::steady_clock::time_point deadline, std::function<bool()> clientGone);
  ~TxQELRequestScope();
  TxQELRequestScope(const TxQELRequestScope&) = delete;
  TxQELRequestScope& operator=(const TxQELRequestScope&) = delete;

 private:
  TxQELRequestScope* outer_;
  std::chrono::steady_clock::time_point deadline_;
  std::function<bool()> clientGone_;
  friend bool RequestClientGone();
  friend bool RequestAbandoned();
};

// The language the thread's request is answered in: the service host sets it
// to the language of the request it runs (read through the pointer, so a
// language the service switches to counts from then on); an empty one leaves
// the enclosing scope's. Scopes nest.
class TxQELRequestLanguageScope {
 public:
  explicit TxQELRequestLanguageScope(const std::string* language);
  ~TxQELRequestLanguageScope();
  TxQELRequestLanguageScope(const TxQELRequestLanguageScope&) = delete;
  TxQELRequestLanguageScope& operator=(const TxQELRequestLanguageScope&) = delete;

 private:
  TxQELRequestLanguageScope* outer_;
  const std::string* language_;
  friend std::string RequestLanguage();
};

// The language of the thread's request; empty outside any request (the
// server's own language applies then).
std::string RequestLanguage();

// The client of the thread's request has gone (false without a scope).
bool RequestClientGone();
// The client has gone or the deadline passed (false without a scope).
bool RequestAbandoned();
// stat() of a file, done once per request and path: later calls of the same
// request get the first answer, unless they bring another generation (a
// caller's own count of changes it made). Outside a request every call looks.
bool RequestStat(const std::string& path, struct stat& st, std::uint64_t generation = 0);
// The number of the thread's current (outermost) request; 0 outside any.
std::uint64_t RequestSerial();
// Called on the request's thread when its outermost scope ends (the data
// layer ends the read transactions the request held). Set once at start.
void SetRequestEndHook(void (*hook)());
// Throws ERequestAbandoned when RequestAbandoned holds; loops call it every
// so many items, so the test costs nothing measurable.
void RequestCheckpoint();

}  // namespace xqel
