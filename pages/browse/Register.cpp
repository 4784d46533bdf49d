/*
 * Ties four service names to their entry functions, so that a request naming one of them can be
 * run; a further page needs its own line here.
 */
#include "pages/browse/Register.h"

#include "framework/Service.h"
#include "pages/browse/QEL3WebCMSV1.h"
#include "pages/browse/QEL3WebListViewV1.h"
#include "pages/browse/QEL3WebMainV1.h"
#include "pages/browse/QEL3WebStartPageV1.h"

void RegisterPagesBrowseServices() {
  xqel::RegisterServiceEntry("QEL3WebListViewV1", &QEL3WebListViewV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebMainV1", &QEL3WebMainV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebCMSV1", &QEL3WebCMSV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebStartPageV1", &QEL3WebStartPageV1_XML_Execute);
}
