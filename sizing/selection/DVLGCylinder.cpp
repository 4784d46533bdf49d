// DVLGCylinder: the cylinder selection of the guided drive sizing, restricted
// to cylinders with a guide and carrying the guide's loads through.
#include "sizing/selection/CylinderSelection.h"
#include "sizing/selection/SelectionServices.h"

namespace {

class TDVLGCylinderService : public xqel::sizing::TCylinderSelectionService {
 public:
  TDVLGCylinderService() : TCylinderSelectionService(true) {}
};

}  // namespace

void DVLGCylinder_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLGCylinderService>("DVLGCylinder", request, answer);
}
