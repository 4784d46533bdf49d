// The installation's HTTP listener with the ASP runner, running in this
// process on a free port of 127.0.0.1: for tests that drive the sample's
// pages through real HTTP without starting the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/frontends/COMNoCOMObject.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"
#include "server/http/UrlRewrite.h"

namespace xqel::test {

class InProcessListener {
 public:
  // Reads the virtual directories of the current installation's settings;
  // ownHostNames are names the listener answers to beside the loopback ones.
  explicit InProcessListener(std::vector<std::string> ownHostNames = {});
  ~InProcessListener() { server_.SetActive(false); }
  InProcessListener(const InProcessListener&) = delete;
  InProcessListener& operator=(const InProcessListener&) = delete;

  int Port() const { return port_; }

 private:
  TxQELUrlRewriteEngine engine_;
  TxQELCOMNoCOMObjects objects_;
  std::shared_ptr<TxQELListenerHost> host_;
  TxQELHTTPServer server_;
  int port_ = 0;
};

}  // namespace xqel::test
