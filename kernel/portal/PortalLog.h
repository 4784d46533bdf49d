// The user-call log of the portal services: one row of the kernel's call log.
#pragma once

#include <string>

class TxQELService;

namespace xqel::portal {
void UserCallLog(TxQELService& service, const std::string& text);
}
