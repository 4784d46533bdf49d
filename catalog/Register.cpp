/*
 * Pairs service names with the functions that answer their XML requests, then hands over the list
 * of tables the catalogue pages need. The name strings are the keys a request is found by, so they
 * must agree with what callers send.
 */
#include "catalog/Register.h"

#include "catalog/QEL3BlobServerV1.h"
#include "catalog/QEL3DBAccTreeV1.h"
#include "catalog/QEL3DBPartStringsV1.h"
#include "catalog/QEL3DBVDMATreeV1.h"
#include "catalog/QEL3DatAccRecV1.h"
#include "catalog/QEL3DatAccessoriesV1.h"
#include "catalog/QEL3DatGroupCodesV1.h"
#include "catalog/QEL3TranslatorV1.h"
#include "catalog/ReadTables.h"
#include "framework/Service.h"
#include "support/Translation.h"

void RegisterCatalogServices() {
  xqel::RegisterServiceEntry("QEL3DBVDMATreeV1", &QEL3DBVDMATreeV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3TranslatorV1", &QEL3TranslatorV1_XML_Execute);
  // The translator is handed over a second time with its stamp function, so that kept translations
  // can be seen to be out of date once the stamp changes.
  QEL3Utils::KeepTranslationsOf("QEL3TranslatorV1", &QEL3TranslatorV1_XML_Execute, &QEL3TranslatorV1_Stamp);
  xqel::RegisterServiceEntry("QEL3DatGroupCodesV1", &QEL3DatGroupCodesV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBPartStringsV1", &QEL3DBPartStringsV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatAccRecV1", &QEL3DatAccRecV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatAccPreSetV1", &QEL3DatAccPreSetV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatAccessoriesV1", &QEL3DatAccessoriesV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBAccTreeV1", &QEL3DBAccTreeV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3BlobServerV1", &QEL3BlobServerV1_XML_Execute);
  RegisterCatalogueReadTables();
}
