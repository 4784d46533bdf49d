// DVLRMainControl: the main control of a rotary drive's sizing.
#include "sizing/families/Families.h"
#include "sizing/families/FamilyMainControl.h"

namespace {
class TDVLRMainControlService : public xqel::sizing::families::TFamilyMainControl {
 public:
  TDVLRMainControlService() : TFamilyMainControl(xqel::sizing::families::TFamily::Rotary) {}
};
}  // namespace

void DVLRMainControl_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLRMainControlService>("DVLRMainControl", request, answer);
}
