#include "pages/browse/Register.h"

#include "framework/Service.h"
#include "pages/browse/QEL3WebListViewV1.h"

void RegisterPagesBrowseServices() {
  xqel::RegisterServiceEntry("QEL3WebListViewV1", &QEL3WebListViewV1_XML_Execute);
}
