/*
 * Ties the two chart page names to their request handlers.
 */
#include "sizing/charts/web/Register.h"

#include "framework/Service.h"

void RegisterSizingChartServices() {
  // Both names match the kName in their service's own file.
  xqel::RegisterServiceEntry("DVWebDiagram", &DVWebDiagram_XML_Execute);
  xqel::RegisterServiceEntry("DVWebPartsList", &DVWebPartsList_XML_Execute);
}
