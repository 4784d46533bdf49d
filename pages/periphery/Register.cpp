/*
 * Binds seven service names to their entry functions in the dispatcher's table. It has to run
 * before the first request for one of these pages is dispatched. A new page service needs its
 * header included above and a line of its own in the function.
 */
#include "pages/periphery/Register.h"

#include "framework/Service.h"
#include "pages/periphery/QEL3WebGwtAppV2.h"
#include "pages/periphery/QEL3WebInfoV1.h"
#include "pages/periphery/QEL3WebOnlineGateV1.h"
#include "pages/periphery/QEL3WebTrlList.h"
#include "pages/periphery/SmallPageServices.h"

void RegisterPagesPeripheryServices() {
  xqel::RegisterServiceEntry("QEL3WebGroupHintV1", &QEL3WebGroupHintV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebTranslatorV1", &QEL3WebTranslatorV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebBrowserFormV1", &QEL3WebBrowserFormV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebInfoV1", &QEL3WebInfoV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebOnlineGateV1", &QEL3WebOnlineGateV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebGwtAppV2", &QEL3WebGwtAppV2_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebTrlList", &QEL3WebTrlList_XML_Execute);
}
