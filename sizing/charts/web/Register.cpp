#include "sizing/charts/web/Register.h"

#include "framework/Service.h"
#include "sizing/charts/DVGifMaker.h"

void RegisterSizingChartServices() {
  xqel::RegisterServiceEntry("DVGifMaker", &DVGifMaker_XML_Execute);
  xqel::RegisterServiceEntry("DVWebDiagram", &DVWebDiagram_XML_Execute);
  xqel::RegisterServiceEntry("DVWebPartsList", &DVWebPartsList_XML_Execute);
}
