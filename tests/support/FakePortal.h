// A loopback stand-in for the maker's portal: the three SOAP user-info
// interfaces (paths /soap/X, /soap/A, /soap/B) and the two single-sign-on
// endpoints (/sso/fast, /sso/detailed), on a free port of 127.0.0.1. Users,
// tickets and failures are set by the test; every request is recorded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LocalHttpServer.h"

namespace xqel::test {

struct FakePortalUser {
  std::map<std::string, std::string> fields;  // upper-case element name -> value
  std::vector<std::string> roles;             // SOAP roles; single sign-on groups
  std::string locale = "de_DE";               // single sign-on "locale"
};

class FakePortal {
 public:
  enum class Failure { None, Status500, Malformed, Stall, Fault };

  FakePortal();
  ~FakePortal();

  std::string Url(const std::string& path) const { return server_->Url(path); }
  int Port() const { return server_->Port(); }

  void AddUser(const std::string& id, FakePortalUser user);
  // A ticket of the single-sign-on portal that names the user.
  void AddTicket(const std::string& ticket, const std::string& userId);
  void SetFailure(Failure f);
  // Changes what the endpoints under a path answer: the twist gets the request
  // and the answer the portal would give and returns the one to send (slow,
  // broken off, without its cookie, in another encoding). An empty twist ends
  // the change.
  using Twist = std::function<HttpResponse(const HttpRequest&, HttpResponse)>;
  void SetTwist(const std::string& pathPrefix, Twist twist);
  // The data stored by putApplicationData (user, application) -> data.
  std::string ApplicationData(const std::string& user, const std::string& application);

  std::size_t RequestCount(const std::string& pathPrefix) const;
  std::vector<HttpRequest> Requests() const { return server_->Requests(); }
  void Stop() { server_->Stop(); }

  // The user-information document of one interface ("X", "A", "B", "SSO").
  std::string UserDocument(const std::string& kind, const std::string& id);

 private:
  HttpResponse Handle(const HttpRequest& r);
  HttpResponse Answer(const HttpRequest& r);
  HttpResponse Soap(const std::string& kind, const HttpRequest& r);
  HttpResponse Sso(bool fast, const HttpRequest& r);

  mutable std::mutex mutex_;
  std::map<std::string, FakePortalUser> users_;
  std::map<std::string, std::string> tickets_;
  std::map<std::pair<std::string, std::string>, std::string> appData_;
  Failure failure_ = Failure::None;
  std::map<std::string, Twist> twists_;
  std::unique_ptr<LocalHttpServer> server_;
};

// Anna's and Max's portal users, as the sample settings map their roles.
void AddSampleUsers(FakePortal& portal);
// Portal users whose ids differ from another's in letter case only, as a
// portal that keeps such ids has them: "Max" (beside the sample's "max"),
// "anna" and "ANNA", each with a ticket "T-" + id, shop users.
void AddCaseTwinUsers(FakePortal& portal);

}  // namespace xqel::test
