// Process-wide values of the framework that the server sets at start: the
// program kind and application type, the single-user, silent-external and
// TCP/IP flags, the URL patterns that ask for TCP/IP, the version text, and
// the notice that application parameters changed.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xqel {

// The silent abort: ends a start step without a message of its own (the
// step has shown its message already).
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "silent abort"; }
};

// Called with (name, type) whenever application parameters changed; returns
// an id for RemoveParameterChangeListener.
int AddParameterChangeListener(std::function<void(const std::string&, int)> listener);
void RemoveParameterChangeListener(int id);

}  // namespace xqel

// Program kind: 0 stand-alone server, 1 ISAPI, 2 ASP, 3 SOAP, 4 XML-HTTP host.
void xQELGlobalVariables_Init(int programKind, bool owner);
void xQELGlobalVariables_Release(int programKind, bool owner);
int xQELProgramKind();
void xQELIsRunningAsWebApplication_Init(int processId, int programKind);
void xQELIsRunningAsWebApplication_Release(int programKind);
bool xQELIsRunningAsWebApplication();

void xQELApplicationType_Set(int type);
int xQELApplicationType_Get();

void xQELSingleUser_Set(bool on);
bool xQELSingleUser_Get();
void xQELUseSilentExtern_Set(bool on);
bool xQELUseSilentExtern_Get();
void xQELUseTCPIP_Set(bool on);
bool xQELUseTCPIP_Get();
void xQELTCPIP_SpecialURLPattern_Set(const std::vector<std::string>& patterns);
std::vector<std::string> xQELTCPIP_SpecialURLPattern_Get();

// Settings files are read afresh and every listener hears of the change.
void xQELServices_ApplicationParameterChanged(const std::string& name, int type);

// The program's version text.
std::string JGetVersion();
// File name of the program, and of the module holding address, without
// folder and extension.
std::string xQELGetVeryPureExeFileName();
std::string JGetVeryPureModuleFileName(const void* address);
