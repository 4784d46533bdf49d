/*
 * Enters five sizing component services in the framework's registry, each name paired with the
 * function that executes its XML requests.
 */
#include "framework/Service.h"
#include "sizing/components/Components.h"

void RegisterSizingComponentServices() {
  xqel::RegisterServiceEntry("DVLValve", &DVLValve_XML_Execute);
  xqel::RegisterServiceEntry("DVLTube", &DVLTube_XML_Execute);
  xqel::RegisterServiceEntry("DVLFitting", &DVLFitting_XML_Execute);
  xqel::RegisterServiceEntry("DVLFCValve", &DVLFCValve_XML_Execute);
  xqel::RegisterServiceEntry("DVLAbsorber", &DVLAbsorber_XML_Execute);
}
