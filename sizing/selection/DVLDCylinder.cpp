// DVLDCylinder: the cylinder selection of the double-acting drive sizing.
#include "sizing/selection/CylinderSelection.h"
#include "sizing/selection/SelectionServices.h"

namespace {

class TDVLDCylinderService : public xqel::sizing::TCylinderSelectionService {
 public:
  TDVLDCylinderService() : TCylinderSelectionService(false) {}
};

}  // namespace

void DVLDCylinder_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLDCylinderService>("DVLDCylinder", request, answer);
}
