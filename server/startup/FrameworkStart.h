// The framework starter: what kind of program the framework runs in, and the
// framework's process-wide set-up, made once per process.
#pragma once

#include <string_view>

namespace xqel {

// 0 the stand-alone server, 1 ISAPI, 2 ASP, 3 SOAP, 4 XML-HTTP host, from a
// module's file name without folder and extension (case ignored).
int DetectProgramKind(std::string_view moduleName);

}  // namespace xqel

// Sets the framework up for this process; later calls do nothing. Inside a
// library loaded by the server it leaves the server's set-up alone.
void StartFrameworkGlobals();
void StopFrameworkGlobals();
