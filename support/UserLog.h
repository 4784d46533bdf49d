// The user-call log: one row of the kernel's call log ("Logging") written
// for a service, as the administration component's user log entry does.
#pragma once

#include <string>

class TxQELService;
class TxQELApplicationConnection;

// Session, service, text and time; with the request also its document and
// the remote address and host of the HTTP request behind it. A failure to
// log is traced, never raised.
void LoggingxQELCalls_User(TxQELService& service, const std::string& text,
                           const TxQELApplicationConnection* request = nullptr);
