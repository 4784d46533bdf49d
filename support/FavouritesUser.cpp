#include "support/FavouritesUser.h"

#include "framework/Service.h"
#include "support/PortalInfo.h"
#include "support/ProfileAccess.h"

bool FavouritesOnServer(const TxQELService& service) { return !service.xQELRuntimeModus_Offline(); }

std::string FavouritesUserId(TxQELService& service, const TxQELApplicationConnection& connection) {
  std::string id;
  if (service.xQELRuntimeModus_OnlineWithPortal()) {
    QEL3DatPortInfoV1_GetPortalUserId(&connection, id);
  } else {
    int error = 0;
    QEL3Utils::GetUserID(&service, error, id);
  }
  return id;
}
