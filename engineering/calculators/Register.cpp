/*
 * Makes the engineering calculators reachable by name: each call below hands over a service name
 * and the address of the function that runs it, and nothing is calculated here.
 */
#include "engineering/calculators/Register.h"

#include "engineering/calculators/EngineeringPages.h"
#include "engineering/calculators/QEL3DatDiagramV1.h"
#include "engineering/calculators/QEL3DatEngineeringKzt.h"
#include "engineering/calculators/QEL3DatEngineeringRqmV2.h"
#include "engineering/calculators/QEL3DatEngineeringWvlV2.h"
#include "framework/Service.h"

// Names are found without regard to case, so the dispatcher's spellings
// "QEL3DatEngineeringWVLV2" and "QEL3DatEngineeringRQMV2" reach these entries.
void RegisterEngineeringCalculatorServices() {
  // The name in this entry and the next is spelled again in the XML_Execute_System call of the
  // calculator's own .cpp, so a rename has to change both places.
  xqel::RegisterServiceEntry("QEL3DatEngineeringWvlV2", &QEL3DatEngineeringWvlV2_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatEngineeringRqmV2", &QEL3DatEngineeringRqmV2_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatEngineeringKzt", &QEL3DatEngineeringKzt_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatDiagramV1", &QEL3DatDiagramV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebEngineeringFriction", &QEL3WebEngineeringFriction_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebEngineeringMas", &QEL3WebEngineeringMas_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebEngineeringOverviewV1", &QEL3WebEngineeringOverviewV1_XML_Execute);
}
