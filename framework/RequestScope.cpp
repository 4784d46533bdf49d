#include "framework/RequestScope.h"

namespace xqel {

namespace {
thread_local TxQELRequestScope* t_scope = nullptr;
thread_local TxQELRequestLanguageScope* t_language = nullptr;
}

TxQELRequestLanguageScope::TxQELRequestLanguageScope(const std::string* language)
    : outer_(t_language), language_(language) {
  t_language = this;
}

TxQELRequestLanguageScope::~TxQELRequestLanguageScope() { t_language = outer_; }

std::string RequestLanguage() {
  for (const TxQELRequestLanguageScope* s = t_language; s; s = s->outer_)
    if (s->language_ && !s->language_->empty()) return *s->language_;
  return {};
}

TxQELRequestScope::TxQELRequestScope(std::chrono::steady_clock::time_point deadline,
                                     std::function<bool()> clientGone)
    : outer_(t_scope), deadline_(deadline), clientGone_(std::move(clientGone)) {
  t_scope = this;
}

TxQELRequestScope::~TxQELRequestScope() { t_scope = outer_; }

bool RequestClientGone() { return t_scope && t_scope->clientGone_ && t_scope->clientGone_(); }

bool RequestAbandoned() {
  if (!t_scope) return false;
  return std::chrono::steady_clock::now() > t_scope->deadline_ || RequestClientGone();
}

void RequestCheckpoint() {
  if (RequestAbandoned()) throw ERequestAbandoned("The request was given up: its client has gone or its time is over.");
}

}  // namespace xqel
