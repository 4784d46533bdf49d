/*
 * Binds the name of each browsing service to the free function that answers it. The functions
 * share one signature, request text in and answer text out, so a single table can hold them all.
 * Nothing is entered until RegisterCatalogBrowseServices is called, so that call has to come
 * before the first request for one of these names.
 */
#include "catalog/browse/Register.h"

#include "catalog/browse/NodeLookups.h"
#include "catalog/browse/QEL3DBDocV1.h"
#include "catalog/browse/QEL3DBPartInfoV1.h"
#include "catalog/browse/QEL3DatNodeIdTypesV1.h"
#include "catalog/browse/SmallLookups.h"
#include "framework/Service.h"

// The names are plain strings that the compiler can't check against the functions, so a mistyped
// name still builds.
void RegisterCatalogBrowseServices() {
  xqel::RegisterServiceEntry("QEL3DBPartInfoV1", &QEL3DBPartInfoV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBDocV1", &QEL3DBDocV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBPartNoToNodeV1", &QEL3DBPartNoToNodeV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBGetBannerInfoV1", &QEL3DBGetBannerInfoV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBGetRelDatasheetInfoV1", &QEL3DBGetRelDatasheetInfoV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBGroupHintV1", &QEL3DBGroupHintV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatNodeIdTypesV1", &QEL3DatNodeIdTypesV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatCatalogV1", &QEL3DatCatalogV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatExtId", &QEL3DatExtId_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatBrancheFilterV1", &QEL3DatBrancheFilterV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatTrlLookupV1", &QEL3DatTrlLookupV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatTopFeaturesV1", &QEL3DatTopFeaturesV1_XML_Execute);
}
