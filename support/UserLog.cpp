/*
 * Writes one call-log row by sending the kernel a request of its own: a connection made from the
 * service's is addressed, filled with named units and executed. A failed call and a standard
 * exception both end in the trace, so the caller's work goes on without its log entry.
 */
#include "support/UserLog.h"

#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Session.h"
#include "framework/Trace.h"

void LoggingxQELCalls_User(TxQELService& service, const std::string& text, const TxQELApplicationConnection* request) {
  try {
    TxQELApplicationConnection c(&service.GetApplicationConnection());
    c.Set_xQELSender(service.ServiceName());
    c.Set_xQELReceiver("QEL3KernelV1");
    c.Set_xQELAction(0);
    // Read once, so that both halves of DateTime come from the same instant: two readings around
    // midnight could pair the old date with the new day's time.
    const auto now = xqel::GetClock().Now();
    for (const auto& [name, value] : TxQELNameValues{{"GlobalServiceRequest", "Logging"},
                                                     {"SessionID", service.Get_xQELSessionID()},
                                                     {"Receiver", service.ServiceName()},
                                                     {"Sender", service.ServiceName()},
                                                     {"Text", text},
                                                     {"DateTime", xQELDateToStr(now) + " " + xQELTimeToStr(now)}})
      c.XML_Write_ApplicationUnitWStr(name, value);
    if (request) {
      c.XML_Write_ApplicationUnitWStr("RemoteAddr", service.xQELServerVariable("REMOTE_ADDR"));
      c.XML_Write_ApplicationUnitWStr("RemoteHost", service.xQELServerVariable("REMOTE_HOST"));
      c.XML_Write_ApplicationData("XMLInput", request->InputText());
    }
    if (!c.XML_Execute()) xQELDS("Call log entry not written: " + c.Get_Err().Text, 3);
  } catch (const std::exception& e) {
    xQELDS(std::string("Call log entry not written: ") + e.what(), 3);
  }
}
