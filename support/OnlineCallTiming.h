// One trace line per call to an online service, so slow or failing calls can
// be seen in the server's trace. Callers time the call themselves
// (xqel::GetClock().TickMs() before and after). Nothing is written offline.
#pragma once

#include <exception>
#include <string_view>

// "<caller>: WebSvc [<call>] OK <ms> ms"
void LogWebServiceOK(std::string_view callerName, std::string_view callName, long long milliseconds);
// "<caller>: WebSvc [<call>] ERR[<class> <message>] <ms> ms", on one line;
// "ERR" alone when the error cannot be described (no exception given).
void LogWebServiceError(std::string_view callerName, std::string_view callName, long long milliseconds,
                        const std::exception* error);
