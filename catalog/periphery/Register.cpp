/*
 * Enters six services into the dispatcher's table, pairing each name with its execute function.
 * The name is a string of its own, so renaming a function leaves the name callers use unchanged,
 * and a new service needs its line here.
 */
#include "catalog/periphery/Register.h"

#include "catalog/periphery/ProgramLists.h"
#include "catalog/periphery/QEL3DBStringAnchorV1.h"
#include "catalog/periphery/QEL3DatGwtDataV1.h"
#include "catalog/periphery/QEL3DatPartInfoV1.h"
#include "framework/Service.h"

void RegisterCatalogPeripheryServices() {
  xqel::RegisterServiceEntry("QEL3DBProgStringsV1", &QEL3DBProgStringsV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBProfileSettingsV1", &QEL3DBProfileSettingsV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBTrlList", &QEL3DBTrlList_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatPartInfoV1", &QEL3DatPartInfoV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatGwtDataV1", &QEL3DatGwtDataV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBStringAnchorV1", &QEL3DBStringAnchorV1_XML_Execute);
}
