/*
 * Binds the print service's name to its entry function for dispatch.
 */
#include "shop/print/Register.h"

#include "framework/Service.h"
#include "shop/print/QEL3WebShopPrintV1.h"

void RegisterShopPrintServices() { xqel::RegisterServiceEntry("QEL3WebShopPrintV1", &QEL3WebShopPrintV1_XML_Execute); }
