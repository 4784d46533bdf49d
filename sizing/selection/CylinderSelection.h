// The cylinder selection of the double-acting and the guided drive sizing:
// the limits of the case, the typed or selected cylinder checked against them,
// one page of the cylinders that reach them, the remaining piston diameters,
// the quick-search lists and which property filters can still be switched on.
#pragma once

#include <string>

#include "framework/Service.h"
#include "sizing/services/SizingCase.h"

namespace xqel::sizing {

// The translation list of the selection page.
extern const char kCylSelectionTexts[];

class TCylinderSelectionService : public TxQELService {
 public:
  explicit TCylinderSelectionService(bool guided) : guided_(guided) {}
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override;
  void Execute(TxQELApplicationConnection& c) override;

 private:
  bool guided_;
};

}  // namespace xqel::sizing
