/*
 * Pairs four service names with their execute functions; a request reaches one only if the
 * dispatcher's own name table holds that name too, since RunServiceByName checks it first.
 */
#include "search/front/Register.h"

#include "framework/Service.h"
#include "search/front/QEL3DBPropertySearchV1.h"
#include "search/front/QEL3DatMISV1.h"
#include "search/front/QEL3DatSearchV1.h"
#include "search/front/QEL3DatSupportPortalV1.h"

void RegisterSearchFrontServices() {
  xqel::RegisterServiceEntry("QEL3DatSearchV1", &QEL3DatSearchV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBPropertySearchV1", &QEL3DBPropertySearchV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatMISV1", &QEL3DatMISV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatSupportPortalV1", &QEL3DatSupportPortalV1_XML_Execute);
}
