// DVLSMainControl: the main control of a single-acting cylinder's sizing.
#include "sizing/families/Families.h"
#include "sizing/families/FamilyMainControl.h"

namespace {
class TDVLSMainControlService : public xqel::sizing::families::TFamilyMainControl {
 public:
  TDVLSMainControlService() : TFamilyMainControl(xqel::sizing::families::TFamily::Single) {}
};
}  // namespace

void DVLSMainControl_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLSMainControlService>("DVLSMainControl", request, answer);
}
