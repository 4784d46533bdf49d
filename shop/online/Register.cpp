/*
 * Hands the framework four pairs of a service name and the address of the function that takes a
 * request string and fills an answer string, one pair for each service.
 */
#include "shop/online/Register.h"

#include "framework/Service.h"
#include "shop/online/QEL3DatShopLightV1.h"
#include "shop/online/QEL3WebAddToBasket.h"
#include "shop/online/QEL3WebGetNrPartsInBasket.h"
#include "shop/online/QEL3WebGetPrice.h"

void RegisterShopOnlineServices() {
  xqel::RegisterServiceEntry("QEL3WebAddToBasket", &QEL3WebAddToBasket_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebGetNrPartsInBasket", &QEL3WebGetNrPartsInBasket_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebGetPrice", &QEL3WebGetPrice_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatShopLightV1", &QEL3DatShopLightV1_XML_Execute);
}
