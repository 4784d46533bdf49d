/*
 * Ties the names of two page services to their entry functions and hands the framework the writers
 * for the page strip and template texts.
 */
#include "pages/Register.h"

#include "framework/PageStrip.h"
#include "framework/Service.h"
#include "pages/PageStrip.h"
#include "pages/QEL3WebStateRestorerV1.h"
#include "pages/QEL3WebTreeV1.h"

void RegisterPagesServices() {
  xqel::RegisterServiceEntry("QEL3WebTreeV1", &QEL3WebTreeV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebStateRestorerV1", &QEL3WebStateRestorerV1_XML_Execute);
  xQELSetPageStripWriter(&xqel::pages::WritePageStrip);
  xQELSetTemplateTextsWriter(&xqel::pages::WriteTemplateTexts);
}
