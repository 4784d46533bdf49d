/*
 * Supplies the fixed system name and puts another in its place; an empty one changes nothing.
 */
#include "framework/SystemName.h"

#include "framework/Text.h"

std::string xQELGetSystemName() { return "xQEL"; }

std::string xQELTransformxQELName(std::string_view name, std::string_view systemName) {
  if (systemName.empty()) return std::string(name);
  return JStringReplaceW(name, "xQEL", systemName);
}
