// The system's name and the transformation of names that contain it (virtual
// directories and application pools are named after the system).
#pragma once

#include <string>
#include <string_view>

// The system's name: "xQEL".
std::string xQELGetSystemName();
// Every "xQEL" in name (exact case) replaced by the system name.
std::string xQELTransformxQELName(std::string_view name, std::string_view systemName);
