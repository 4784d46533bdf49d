/*
 * Ties the service names of the basket pages to the functions that answer them, so that the
 * dispatcher can reach a handler by its name. A further page needs its own pair here as well as
 * its declaration in ShopWeb.h.
 */
#include "framework/Service.h"
#include "shop/web/ShopWeb.h"

void RegisterShopWebServices() {
  xqel::RegisterServiceEntry("QEL3WebShopV1", &QEL3WebShopV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopListV1", &QEL3WebShopListV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopConfigurationV1", &QEL3WebShopConfigurationV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatAddToBasketV1", &QEL3DatAddToBasketV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatShopExportV1", &QEL3DatShopExportV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopImportV1", &QEL3WebShopImportV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopExportOnlineV1", &QEL3WebShopExportOnlineV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopExportSettingsV1", &QEL3WebShopExportSettingsV1_XML_Execute);
}
