/*
 * Hands the service framework five pairs of a service name and the address of its
 * request-to-answer function, one call for each; a further service of this group needs its own
 * pair here.
 */
#include "catalog/features/Register.h"

#include "catalog/features/QEL3DBFeatureUnitsV1.h"
#include "catalog/features/QEL3DBPartXLengthV1.h"
#include "catalog/features/QEL3DBPreSelV1.h"
#include "framework/Service.h"

void RegisterCatalogFeatureServices() {
  xqel::RegisterServiceEntry("QEL3DBFeatureUnitsV1", &QEL3DBFeatureUnitsV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBFeatureValues", &QEL3DBFeatureValues_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBPartXLengthV1", &QEL3DBPartXLengthV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatXItemV1", &QEL3DatXItemV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBPreSelV1", &QEL3DBPreSelV1_XML_Execute);
}
