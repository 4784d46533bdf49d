/*
 * Ties nine service names to their entry functions, so that the dispatcher can find a page by the
 * name in a request. The function has to run before the first such lookup; a page without a line
 * here is not registered by it.
 */
#include "framework/Service.h"
#include "sizing/pages/Pages.h"

void RegisterSizingPageServices() {
  xqel::RegisterServiceEntry("DVWebAbsorber", &DVWebAbsorber_XML_Execute);
  xqel::RegisterServiceEntry("DVWebCylConfig", &DVWebCylConfig_XML_Execute);
  xqel::RegisterServiceEntry("DVWebCylSelection", &DVWebCylSelection_XML_Execute);
  xqel::RegisterServiceEntry("DVWebFCValve", &DVWebFCValve_XML_Execute);
  xqel::RegisterServiceEntry("DVWebFitting", &DVWebFitting_XML_Execute);
  xqel::RegisterServiceEntry("DVWebMainControl", &DVWebMainControl_XML_Execute);
  xqel::RegisterServiceEntry("DVWebSimulation", &DVWebSimulation_XML_Execute);
  xqel::RegisterServiceEntry("DVWebTube", &DVWebTube_XML_Execute);
  xqel::RegisterServiceEntry("DVWebValveSelection", &DVWebValveSelection_XML_Execute);
}
