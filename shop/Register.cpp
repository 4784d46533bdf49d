#include "shop/Register.h"

#include "framework/Service.h"
#include "shop/data/ShopDataServices.h"
#include "shop/online/Register.h"
#include "shop/order/OrderServices.h"
#include "shop/prices/ShopPriceServices.h"
#include "shop/store/QEL3DatShopV1.h"

void RegisterShopServices() {
  xqel::RegisterServiceEntry("QEL3DatShopV1", &QEL3DatShopV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBShopV1", &QEL3DBShopV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatShopConfigurationV1", &QEL3DatShopConfigurationV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBShopConfiguration", &QEL3DBShopConfiguration_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBShopGetLPKV1", &QEL3DBShopGetLPKV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBShopOrderAddressV1", &QEL3DBShopOrderAddressV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBGetCustInfoFromPriceDB", &QEL3DBGetCustInfoFromPriceDB_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBFavoritesV1", &QEL3DBFavoritesV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatShopPricingV1", &QEL3DatShopPricingV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatShopDeliveryV1", &QEL3DatShopDeliveryV1_XML_Execute);
  RegisterShopOnlineServices();
  xqel::RegisterServiceEntry("QEL3WebShopOrderInformationV1", &QEL3WebShopOrderInformationV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopOrderV1", &QEL3WebShopOrderV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopOrderSendV1", &QEL3WebShopOrderSendV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopOrderReportV1", &QEL3WebShopOrderReportV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebOrderByFaxV1", &QEL3WebOrderByFaxV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatOrderId", &QEL3DatOrderId_XML_Execute);
}
