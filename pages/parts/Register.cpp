/*
 * Binds the names of the part page services to their entry functions, one table entry per page.
 * The names are plain strings that the compiler cannot check, so a misspelt one still builds.
 */
#include "pages/parts/Register.h"

#include "framework/Service.h"
#include "pages/parts/QEL3WebDataSheetV1.h"
#include "pages/parts/QEL3WebDetailViewV1.h"
#include "pages/parts/QEL3WebDocV1.h"
#include "pages/parts/QEL3WebPriceListV1.h"
#include "pages/parts/QEL3WebProdCompareV1.h"
#include "pages/parts/QEL3WebProductNfoV1.h"

void RegisterPartPages() {
  xqel::RegisterServiceEntry("QEL3WebDetailViewV1", &QEL3WebDetailViewV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebDataSheetV1", &QEL3WebDataSheetV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebProdCompareV1", &QEL3WebProdCompareV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebDocV1", &QEL3WebDocV1_XML_Execute);
  // This and the next two entry functions are all declared in QEL3WebProductNfoV1.h, hence the
  // single include.
  xqel::RegisterServiceEntry("QEL3WebProductNfoV1", &QEL3WebProductNfoV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebProductNfoBV1", &QEL3WebProductNfoBV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebPhotoViewV1", &QEL3WebPhotoViewV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebPriceListV1", &QEL3WebPriceListV1_XML_Execute);
}
