// The hidden service window, through which the framework hears that
// application parameters changed ("WM_xQELApplicationParameterChanged").
#pragma once

#include <string>

namespace xqel {

// The name of the service window among the program's windows.
inline constexpr const char* kServiceWindowName = "xQELServerServiceWindow";

}  // namespace xqel

// Hands the application type to the framework and makes the window once.
void CreateServiceWindow(const std::string& name, int applicationType);
void CloseServiceWindow();
bool ServiceWindowExists();
