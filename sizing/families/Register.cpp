/*
 * Binds the service names of the single-acting (DVLS) and rotary (DVLR) sizing to their entry
 * functions, so that a request can be dispatched by name. The names come in pairs except
 * DVLSCValues, which has no rotary counterpart here; a new service needs its line in this list.
 */
#include "framework/Service.h"
#include "sizing/families/Families.h"

void RegisterSizingFamilyServices() {
  xqel::RegisterServiceEntry("DVLSSimulation", &DVLSSimulation_XML_Execute);
  xqel::RegisterServiceEntry("DVLRSimulation", &DVLRSimulation_XML_Execute);
  xqel::RegisterServiceEntry("DVLSCValues", &DVLSCValues_XML_Execute);
  xqel::RegisterServiceEntry("DVLSCylLimits", &DVLSCylLimits_XML_Execute);
  xqel::RegisterServiceEntry("DVLRCylLimits", &DVLRCylLimits_XML_Execute);
  xqel::RegisterServiceEntry("DVLSSysParameter", &DVLSSysParameter_XML_Execute);
  xqel::RegisterServiceEntry("DVLRSysParameter", &DVLRSysParameter_XML_Execute);
  xqel::RegisterServiceEntry("DVLSCylinder", &DVLSCylinder_XML_Execute);
  xqel::RegisterServiceEntry("DVLRCylinder", &DVLRCylinder_XML_Execute);
  xqel::RegisterServiceEntry("DVLSMainControl", &DVLSMainControl_XML_Execute);
  xqel::RegisterServiceEntry("DVLRMainControl", &DVLRMainControl_XML_Execute);
}
