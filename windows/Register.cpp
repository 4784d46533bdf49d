#include "windows/Register.h"

#include "framework/Data.h"
#include "framework/Service.h"
#include "platform/Application.h"
#include "windows/grid/DirectSearchPage.h"
#include "windows/grid/GridDataService.h"
#include "windows/grid/GridWindow.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/order/BasketService.h"
#include "windows/order/OrderDialogService.h"
#include "windows/orderui/OrderUi.h"

void RegisterWindowServices() {
  xqel::RegisterServiceEntry("xQELLIBDBGridV1", &xQELLIBDBGridV1_XML_Execute);
  xqel::RegisterServiceEntry("xQELLIBUIGridV1", &xQELLIBUIGridV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebDirectSearchV1", &QEL3WebDirectSearchV1_XML_Execute);
  xqel::RegisterServiceEntry("xQELLIBUIOrderDialogV1", &xQELLIBUIOrderDialogV1_XML_Execute);
  xqel::RegisterServiceEntry("xQELLIBUIShopV1", &xQELLIBUIShopV1_XML_Execute);
  xqel::windows::SetGridWindowFactory(xqel::windows::MakeQtGridWindow);
  xqel::windows::SetOrderWindows(xqel::windows::MakeQtOrderWindows());
  xqel::windows::SetGridWaitMessage(xqel::windows::MakeQtWaitMessage());
  // The windows work on the main thread outside requests: the database
  // handles they took go back whenever its events are done, so a catalogue
  // replaced meanwhile is read anew and no deleted file stays open.
  static const int givesBackHandles = xqel::platform::AddIdleHandler([] {
    xqel::DisconnectThreadIdle();
    return true;
  });
  (void)givesBackHandles;
}
