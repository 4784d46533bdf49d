/*
 * Puts the five CAD entry points into the dispatcher's table, each under its function's name
 * without the _XML_Execute ending, so renaming a service means changing both the string and the
 * function here.
 */
#include "engineering/cad/Register.h"

#include "engineering/cad/QEL3DBCadenasV1.h"
#include "engineering/cad/QEL3DatCADV2.h"
#include "engineering/cad/QEL3WebCADOfflineV1.h"
#include "engineering/cad/QEL3WebCadenasV2.h"
#include "framework/Service.h"

void RegisterCadServices() {
  xqel::RegisterServiceEntry("QEL3DatCADV2", &QEL3DatCADV2_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBCadenasV1", &QEL3DBCadenasV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebCadenasV2", &QEL3WebCadenasV2_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebCadenasV1", &QEL3WebCadenasV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebCADOfflineV1", &QEL3WebCADOfflineV1_XML_Execute);
}
