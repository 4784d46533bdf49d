/*
 * Builds a listener host from the installation's settings, adds the ASP runner and serves it over
 * HTTP on the loopback address.
 */
#include "tests/server/InProcessListener.h"

#include "framework/Settings.h"
#include "server/frontends/ASPRunner.h"
#include "server/http/RequestHost.h"
#include "server/http/VirtualDirectories.h"

namespace xqel::test {

InProcessListener::InProcessListener(std::vector<std::string> ownHostNames)
    : host_(std::make_shared<TxQELListenerHost>()) {
  host_->VersionText = "1.0";
  TxQELFile settings("xQELServer");
  ReadVirtualDirectories(settings, host_->VirtualDirectories);
  host_->Callbacks = xQELStandardRequestHost(0, {});
  host_->Callbacks.OwnHostNames = std::move(ownHostNames);
  host_->RewriteEngine = &engine_;
  xQELInstallASPRunner(*host_, objects_);
  server_.Bindings = {{"127.0.0.1", 0}};
  ConnectHTTPServer(server_, host_);
  server_.SetActive(true);
  // Port 0 in the binding lets the system choose, so the real number is read after activation.
  port_ = server_.Bindings[0].Port;
}

}  // namespace xqel::test
