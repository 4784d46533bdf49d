// A throw-away installation served by the HTTP listener in this process with
// the ASP runner: the sample installation's entry pages, front-end settings
// and templates, the kernel with the sample kernel database, and small probe
// services under names of the dispatcher's table.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/frontends/COMNoCOMObject.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"
#include "server/http/UrlRewrite.h"
#include "tests/server/HttpTestClient.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

class PageFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the listener; the installation is complete by then.
  void Start();
  HttpReply Get(const std::string& target, const std::vector<std::string>& headers = {});
  HttpReply Post(const std::string& target, const std::string& contentType, const std::string& body,
                 const std::vector<std::string>& headers = {});
  // A page of the installation's www folder.
  void Page(const std::string& name, const std::string& text) { inst.WriteFile("www/" + name, text); }
  // The value a probe page shows for a name ("" when absent).
  static std::string Shown(const std::string& html, const std::string& name);
  // The "xQELSessionID" cookie the answer sets (name=value), or "".
  static std::string SessionCookie(const HttpReply& r);
  static std::string Cookie(const HttpReply& r, const std::string& name);

  TempInstallation inst;
  TxQELUrlRewriteEngine engine;
  TxQELHTTPServer server;
  std::shared_ptr<TxQELListenerHost> host;
  // COM-less objects of this test; tests add objects of their own ProgIDs.
  TxQELCOMNoCOMObjects objects;
  std::map<std::string, std::unique_ptr<TCOMNoCOMObject>> testObjects;
  int port = 0;
};

}  // namespace xqel::test
