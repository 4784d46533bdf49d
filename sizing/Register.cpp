#include "sizing/Register.h"

#include "sizing/data/Register.h"
#include "sizing/finders/Finders.h"
#include "sizing/pages/Pages.h"
#include "sizing/remote/Remote.h"
#include "sizing/services/Services.h"

void RegisterSizingServices() {
  RegisterSizingDataServices();
  RegisterSizingFinderServices();
  RegisterSizingLogicServices();
  RegisterSizingPageServices();
  RegisterSizingRemoteServices();
}
