// Services of the portal user information and the user pages run in a
// session of the real kernel, with a request's server object (server
// variables, cookies) as the request front end would give them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/ServerObject.h"
#include "framework/RequestWrapper.h"
#include "server/frontends/ASPBlocks.h"
#include "server/http/HttpRecords.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {

// A service's answer.
struct PageAnswer {
  std::unique_ptr<TxQELApplicationConnection> c;
  std::string Unit(const std::string& name) const { return c->XML_Read_ApplicationUnitWStr(name); }
  bool Has(const std::string& name) const { return c->XML_Read_ApplicationUnitExists(name); }
  std::string Text(const std::string& xpath) const { return c->XML_Read_Text(xpath); }
  std::string Translation(const std::string& key) const { return Text("XMLString[@Name='" + key + "']/@Value"); }
  int Error() const { return c->Get_Err().Code; }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& [n, v] : c->XML_Read_ApplicationUnits()) out.push_back(n);
    return out;
  }
};

// The request's server object with server variables and request cookies.
class TestRequest {
 public:
  TestRequest();
  ~TestRequest();
  void SetCookie(const std::string& nameValue) { request_.Cookies.push_back(nameValue); }
  void SetServerVariable(const std::string& name, const std::string& value) { so_.SetServerVariable(name, value); }
  TxQELServerObject* ServerObject() { return &so_; }

 private:
  TxQELServerObject so_;
  THTTPRequestInfo request_;
  THTTPResponseInfo response_;
  std::unique_ptr<TxQELServerHelper> helper_;
  std::unique_ptr<TJASPMTSObject> wrapper_;
  ScopedHandle helperHandle_;
  std::string key_;
};

class PortalTest : public KernelTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Logs a session in; empty user: the anonymous user.
  void Session(const std::string& user, const std::string& password);
  PageAnswer Call(const std::string& service, const TxQELNameValues& units, const std::string& mode = "Offline",
                  TestRequest* request = nullptr);
  void WriteSettings(const std::string& name, const std::string& body);
  std::string ProfileValueOf(const std::string& user, const std::string& key);

  std::string session;
};

}  // namespace xqel::test
