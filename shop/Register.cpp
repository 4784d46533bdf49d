/*
 * Connects the shop's service names with the functions that execute them, and declares which
 * tables and columns of the user's databases the shop works with. The web and online parts add
 * their own entries through their own functions, called from here.
 */
#include "shop/Register.h"

#include "framework/DatabaseCheck.h"
#include "framework/Service.h"
#include "shop/data/ShopDataServices.h"
#include "shop/online/Register.h"
#include "shop/order/OrderServices.h"
#include "shop/prices/ShopPriceServices.h"
#include "shop/store/QEL3DatShopV1.h"
#include "shop/web/ShopWeb.h"

// A new shop service needs its entry here or in one of the two functions called below. The name is
// the one the service's own execute function passes on, as with "QEL3DBShopV1", so keep both the
// same.
void RegisterShopServices() {
  xqel::RegisterServiceEntry("QEL3DatShopV1", &QEL3DatShopV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBShopV1", &QEL3DBShopV1_XML_Execute);
  // Works on the two ID codes of the request alone, without a database: spaces are dropped and a
  // remaining "--" means incomplete, so "12- -3" is incomplete, and so is an empty first code.
  xqel::RegisterServiceEntry("QEL3DatShopConfigurationV1", &QEL3DatShopConfigurationV1_XML_Execute);
  // While reading a basket, QEL3DBShopV1 opens this service and QEL3DBShopGetLPKV1 by name, so
  // renaming either here must be matched there.
  xqel::RegisterServiceEntry("QEL3DBShopConfiguration", &QEL3DBShopConfiguration_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBShopGetLPKV1", &QEL3DBShopGetLPKV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBShopOrderAddressV1", &QEL3DBShopOrderAddressV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBGetCustInfoFromPriceDB", &QEL3DBGetCustInfoFromPriceDB_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBFavoritesV1", &QEL3DBFavoritesV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatShopPricingV1", &QEL3DatShopPricingV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatShopDeliveryV1", &QEL3DatShopDeliveryV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatGetPriceV2", &QEL3DatGetPriceV2_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatDeliveryDateV1", &QEL3DatDeliveryDateV1_XML_Execute);
  RegisterShopWebServices();
  RegisterShopOnlineServices();
  xqel::RegisterServiceEntry("QEL3WebShopOrderInformationV1", &QEL3WebShopOrderInformationV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopOrderV1", &QEL3WebShopOrderV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopOrderSendV1", &QEL3WebShopOrderSendV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShopOrderReportV1", &QEL3WebShopOrderReportV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebOrderByFaxV1", &QEL3WebOrderByFaxV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatOrderId", &QEL3DatOrderId_XML_Execute);
  // The baskets and the price copy as the store and the price services read
  // and write them; the store makes its pricing table in older basket files.
  // The prices are only read; the sales organisation is read where the price
  // file holds it.
  xqel::RequireUserTables(
      "QEL3UserBaskets",
      {{.table = "U_WEBSHOP_PROPERTIES",
        .columns = {"SHOPID_", "OWNERID_", "NAME_", "STATUS_", "DATEOFCREATION_", "TIMEOFCREATION_", "OWNERNAME_"}},
       {.table = "U_WEBSHOP",
        .columns = {"SHOPID_", "INTERNALPOS_", "PARTNO_", "TYPE_", "DESIGNATION_", "QUANTITY_", "PACKINGUNIT_",
                    "QUANTITYUNIT_", "CUSTNO_", "ID1_", "ID2_", "HASCONFOPTION_", "CONFIGURATION_COMPLETE_", "XITEM_",
                    "CADINFO_", "HASXITEM_", "HASCAD_", "POSITION_COMPLETE_", "POSITION_VALID_", "PRICE_PERUNIT_LIST_",
                    "PRICE_PERUNIT_USER_", "PRICE_TOTAL_LIST_", "PRICE_TOTAL_USER_", "PRICE_UNIT_",
                    "DELIVERY_DATE_WANTED_", "DELIVERY_SHIPPING_WANTED_", "DATEOFCREATION_", "TIMEOFCREATION_",
                    "CONFIGURATORTYPE_", "REMARK_", "EXTERNALPOS_"}},
       {.table = "U_WEBSHOP_PRICING", .columns = {"SHOPID_", "PRICEDFOR_", "PRICEDON_"}, .madeWhenMissing = true}});
  // Both declarations have to follow the statements: a column newly read from a basket or price
  // table belongs in its list too. QEL3DBGetCustInfoFromPriceDB selects all columns of
  // U_PRICEPROPERTIES, but just the two named here are declared.
  xqel::RequireUserTables(
      "QEL3UserPrices",
      {{.table = "U_PROPR", .columns = {"PARTNO_", "VK_", "XVK_"}, .written = false},
       {.table = "UT_SAP_PRC_MASTER", .columns = {"WAERS"}, .written = false, .readWherePresent = {"VKORG"}},
       {.table = "U_PRICEPROPERTIES", .columns = {"KEY_", "VALUE_"}, .written = false}});
}
