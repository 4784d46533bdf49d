#include "kernel/portal/PortalLog.h"

#include "framework/Service.h"
#include "framework/Trace.h"
#include "framework/Clock.h"
#include "framework/Session.h"

namespace xqel::portal {

void UserCallLog(TxQELService& service, const std::string& text) {
  try {
    service.SendXMLTo("QEL3KernelV1", nullptr,
                      {{"GlobalServiceRequest", "Logging"},
                       {"SessionID", service.Get_xQELSessionID()},
                       {"Receiver", service.ServiceName()},
                       {"Sender", service.ServiceName()},
                       {"Text", text},
                       {"DateTime", xQELDateToStr(GetClock().Now()) + " " + xQELTimeToStr(GetClock().Now())}});
  } catch (const std::exception& e) {
    xQELDS(std::string("Call log entry not written: ") + e.what(), 3);
  }
}

}  // namespace xqel::portal
