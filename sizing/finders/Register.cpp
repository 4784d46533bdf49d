/*
 * Ties each finder's service name to its entry function; other services use these names too, as
 * DVFindValve does for DVFindSilencer, so renaming one breaks its callers.
 */
#include "framework/Service.h"
#include "sizing/finders/Finders.h"

void RegisterSizingFinderServices() {
  xqel::RegisterServiceEntry("DVDatCylPartInfo", &DVDatCylPartInfo_XML_Execute);
  xqel::RegisterServiceEntry("DVFindValve", &DVFindValve_XML_Execute);
  xqel::RegisterServiceEntry("DVFindSilencer", &DVFindSilencer_XML_Execute);
  xqel::RegisterServiceEntry("DVFindTubefittings", &DVFindTubefittings_XML_Execute);
  xqel::RegisterServiceEntry("DVIDToSQL", &DVIDToSQL_XML_Execute);
  xqel::RegisterServiceEntry("DVLGetTurns", &DVLGetTurns_XML_Execute);
}
