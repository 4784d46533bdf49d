/*
 * Enters the sizing table services by name in the dispatcher's table, each with the function that
 * executes its requests.
 */
#include "sizing/data/Register.h"

#include "framework/Service.h"
#include "sizing/data/DVDataBase.h"
#include "sizing/data/DimvaloSQL.h"

void RegisterSizingDataServices() {
  xqel::RegisterServiceEntry("DVDataBase", &DVDataBase_XML_Execute);
  xqel::RegisterServiceEntry("DVCryptDBV1", &DVCryptDBV1_XML_Execute);
  xqel::RegisterServiceEntry("DVDataBaseV2", &DVDataBaseV2_XML_Execute);
}
