/*
 * Ties each sizing service name to its execute function for the dispatcher; four of the functions
 * pass the request on by drive kind, while DVLDSimulation, DVTheoryValues and DVLDMainControl are
 * entered beside them.
 */
#include "framework/Service.h"
#include "sizing/services/Services.h"

void RegisterSizingLogicServices() {
  xqel::RegisterServiceEntry("DVLCylinder", &DVLCylinder_XML_Execute);
  xqel::RegisterServiceEntry("DVLMainControl", &DVLMainControl_XML_Execute);
  xqel::RegisterServiceEntry("DVLSimulation", &DVLSimulation_XML_Execute);
  xqel::RegisterServiceEntry("DVLSysparameter", &DVLSysparameter_XML_Execute);
  xqel::RegisterServiceEntry("DVLDSimulation", &DVLDSimulation_XML_Execute);
  xqel::RegisterServiceEntry("DVTheoryValues", &DVTheoryValues_XML_Execute);
  xqel::RegisterServiceEntry("DVLDMainControl", &DVLDMainControl_XML_Execute);
}
