// A loopback stand-in for the online shop platform: answers scripted per
// path (each answer once, in turn; the last one stays), every request
// recorded, on a free port of 127.0.0.1.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LocalHttpServer.h"

namespace xqel::test {

class FakeShopPlatform {
 public:
  FakeShopPlatform()
      : server_(std::make_unique<LocalHttpServer>([this](const struct HttpRequest& r) { return Answer(r); })) {}

  std::string Url(const std::string& path) const { return server_->Url(path); }
  int Port() const { return server_->Port(); }
  void Script(const std::string& path, std::vector<HttpResponse> answers) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(answers);
  }
  // (The request type is named in full: a test helper function shares its name.)
  std::vector<struct HttpRequest> Requests() const { return server_->Requests(); }

  // An answer with an XML body.
  static HttpResponse Xml(const std::string& body, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Error";
    r.headers = {{"Content-Type", "text/xml"}};
    r.body = body;
    return r;
  }

 private:
  HttpResponse Answer(const struct HttpRequest& r) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(r.target.substr(0, r.target.find('?')));
    if (it == scripts_.end() || it->second.empty()) return Xml("<none/>", 404);
    HttpResponse a = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return a;
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<HttpResponse>> scripts_;
  std::unique_ptr<LocalHttpServer> server_;
};

}  // namespace xqel::test
