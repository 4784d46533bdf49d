/*
 * Binds each remote calculation service's name to its entry function, so the dispatcher can reach
 * it.
 */
#include "framework/Service.h"
#include "sizing/remote/Remote.h"

void RegisterSizingRemoteServices() {
  xqel::RegisterServiceEntry("DVLRWQuaro", &DVLRWQuaro_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatQuaroQueryProxy", &QEL3DatQuaroQueryProxy_XML_Execute);
  xqel::RegisterServiceEntry("DVWebCategory", &DVWebCategory_XML_Execute);
}
