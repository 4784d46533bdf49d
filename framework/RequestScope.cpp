#include "framework/RequestScope.h"

namespace xqel {

namespace {
thread_local TxQELRequestScope* t_scope = nullptr;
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
