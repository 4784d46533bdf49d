/*
 * Binds each drive-selection service's name to the function that executes it, so that the
 * dispatcher can find it. A new service needs its line here as well as its declaration in the
 * header.
 */
#include "framework/Service.h"
#include "sizing/selection/SelectionServices.h"

void RegisterSizingSelectionServices() {
  xqel::RegisterServiceEntry("DVLDCylLimits", &DVLDCylLimits_XML_Execute);
  xqel::RegisterServiceEntry("DVLDCylinder", &DVLDCylinder_XML_Execute);
  xqel::RegisterServiceEntry("DVLGCylinder", &DVLGCylinder_XML_Execute);
  xqel::RegisterServiceEntry("DVLCylConfig", &DVLCylConfig_XML_Execute);
  xqel::RegisterServiceEntry("DVLDSysparameter", &DVLDSysparameter_XML_Execute);
  xqel::RegisterServiceEntry("DVLGMainControl", &DVLGMainControl_XML_Execute);
  xqel::RegisterServiceEntry("DVWebSysParameter", &DVWebSysParameter_XML_Execute);
}
