/*
 * Joins the folders of the server at program start. One function has every folder enter its
 * services, which the dispatcher later looks up by name; the other hands the main window to the
 * request path, the message path and the lifecycle part, which share one listener. The adapter
 * class turns the support library's registry calls into platform ones and keeps no state between
 * them.
 */
#include "server/RegisterAll.h"

#include "catalog/Register.h"
#include "catalog/features/Register.h"
#include "catalog/browse/Register.h"
#include "pages/browse/Register.h"
#include "catalog/periphery/Register.h"
#include "engineering/Register.h"
#include "kernel/Register.h"
#include "pages/Register.h"
#include "pages/search/Register.h"
#include "pages/print/Register.h"
#include "pages/periphery/Register.h"
#include "pages/accessories/Register.h"
#include "pages/favourites/Register.h"
#include "pages/parts/Register.h"
#include "pages/preselect/QEL3WebPreSelV1.h"
#include "search/Register.h"
#include "search/front/Register.h"
#include "platform/Registry.h"
#include "server/lifecycle/Lifecycle.h"
#include "server/startup/MainWindow.h"
#include "server/messages/MessagePath.h"
#include "server/RequestPathWiring.h"
#include "shop/Register.h"
#include "sizing/Register.h"
#include "shop/print/Register.h"
#include "support/RegistryAccess.h"
#include "windows/Register.h"

namespace {

// The support library reads the registry through the platform's stand-in;
// one registry object per call, since request threads may read at once.
class PlatformRegistry : public QEL3Registry::RegistryAccess {
 public:
  bool KeyExists(QEL3Registry::Root root, const std::string& key) override { return Hive(root).KeyExists(key); }
  bool ReadString(QEL3Registry::Root root, const std::string& key, const std::string& name,
                  std::string& value) override {
    auto v = Hive(root).ReadString(key, name);
    // Written only when the value exists, so on false the caller's string keeps what it held
    // before.
    if (v) value = *v;
    return v.has_value();
  }
  bool ReadInteger(QEL3Registry::Root root, const std::string& key, const std::string& name,
                   long long& value) override {
    auto hive = Hive(root);
    // Asked first because ReadInteger gives back a plain number, from which a missing value could
    // not be told; on false the caller's number stays untouched.
    if (!hive.ValueExists(key, name)) return false;
    value = hive.ReadInteger(key, name, value);
    return true;
  }
  bool WriteInteger(QEL3Registry::Root root, const std::string& key, const std::string& name,
                    long long value) override {
    return Hive(root).WriteInteger(key, name, value);
  }

 private:
  static xqel::platform::Registry Hive(QEL3Registry::Root root) {
    // Any root other than LocalMachine ends up in the current user's hive, so a new Root value
    // would land there silently.
    return xqel::platform::Registry(root == QEL3Registry::Root::LocalMachine ? xqel::platform::RegistryHive::LocalMachine
                                                                             : xqel::platform::RegistryHive::CurrentUser);
  }
};

}  // namespace

void RegisterAllServices() {
  // Has to be done before requests are dispatched: a service whose entry is not in the table yet
  // is answered as not available.
  RegisterKernelServices();
  RegisterCatalogServices();
  RegisterCatalogFeatureServices();
  RegisterCatalogPeripheryServices();
  RegisterSearchServices();
  RegisterSearchFrontServices();
  RegisterPagesServices();
  RegisterSearchPagesServices();
  RegisterCatalogBrowseServices();
  RegisterPagesBrowseServices();
  RegisterPagesPeripheryServices();
  RegisterAccessoryPages();
  RegisterPartPages();
  RegisterFavouritesServices();
  RegisterPreSelectPages();
  RegisterShopServices();
  RegisterSizingServices();
  RegisterEngineeringServices();
  RegisterPrintPageServices();
  RegisterShopPrintServices();
  RegisterWindowServices();
}

void ConnectMainWindow(xqel::TxQELServerMain_Form& form) {
  // Set before the parts connect, so that registry reads through the support library already find
  // their access object.
  QEL3Registry::SetRegistryAccess(std::make_shared<PlatformRegistry>());
  // The reference stays good after this function, because the window's OwnedParts holds the shared
  // pointer to the request path.
  xqel::TxQELRequestPath& requestPath = xqel::ConnectRequestPath(form);
  // Host is still null at this point; the request path first fills it when the window activates it
  // or has the virtual directories read.
  xqel::ConnectMessagePath(form, requestPath.Listener, requestPath.Host);
  xqel::ConnectLifecycle(form, requestPath.Listener);
}
