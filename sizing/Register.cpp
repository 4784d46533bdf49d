#include "sizing/Register.h"

#include "sizing/data/Register.h"
#include "sizing/finders/Finders.h"

void RegisterSizingServices() {
  RegisterSizingDataServices();
  RegisterSizingFinderServices();
}
