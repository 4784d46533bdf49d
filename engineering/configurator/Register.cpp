/*
 * Enters the configurator's services and its page in the dispatcher's table, pairing each name
 * with the function that executes its requests; the names are the keys by which the entries are
 * registered.
 */
#include "engineering/configurator/Register.h"

#include "engineering/configurator/QEL3DatCAMOSV1.h"
#include "engineering/configurator/QEL3DatConfiguratorV1.h"
#include "engineering/configurator/QEL3DatFaceV1.h"
#include "engineering/configurator/QEL3WebFaceV1.h"
#include "framework/Service.h"

void RegisterConfiguratorServices() {
  xqel::RegisterServiceEntry("QEL3DatCAMOSV1", &QEL3DatCAMOSV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatConfiguratorV1", &QEL3DatConfiguratorV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatFaceV1", &QEL3DatFaceV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebFaceV1", &QEL3WebFaceV1_XML_Execute);
}
