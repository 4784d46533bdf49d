/*
 * Passes the portal's call texts on to the shared user-call logger.
 */
#include "kernel/portal/PortalLog.h"

#include "support/UserLog.h"

namespace xqel::portal {

void UserCallLog(TxQELService& service, const std::string& text) { LoggingxQELCalls_User(service, text); }

}  // namespace xqel::portal
