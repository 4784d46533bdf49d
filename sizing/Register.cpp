#include "sizing/Register.h"

#include "sizing/data/Register.h"
#include "sizing/families/Families.h"
#include "sizing/finders/Finders.h"
#include "sizing/pages/Pages.h"
#include "sizing/selection/SelectionServices.h"
#include "sizing/services/Services.h"

void RegisterSizingServices() {
  RegisterSizingDataServices();
  RegisterSizingFinderServices();
  RegisterSizingLogicServices();
  RegisterSizingFamilyServices();
  RegisterSizingPageServices();
  RegisterSizingSelectionServices();
}
