/*
 * Settles whose favourites a request works on: the runtime mode chooses between desktop and shared
 * storage and between portal and session user id, and the shared table is made with its index when
 * a writer finds it missing.
 */
#include "support/FavouritesUser.h"

#include "framework/Data.h"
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

bool ServerFavouritesTableThere(const TxQELDataConnection& connection) {
  return xqel::QueryValue(connection,
                          "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view') AND "
                          "name = 'UT_G_UserFavorites' COLLATE NOCASE")
             .AsInteger() > 0;
}

void MakeServerFavouritesTable(const TxQELDataConnection& connection) {
  // A view of that name counts as present and is left as it is; without this exit CREATE INDEX
  // would fail on it, since SQLite cannot index a view.
  if (ServerFavouritesTableThere(connection)) return;
  xqel::Execute(connection,
                "CREATE TABLE IF NOT EXISTS UT_G_UserFavorites (USERID_ TEXT, CUSTNO_ TEXT, PARTNO_ TEXT, ID1_ TEXT, "
                "ID2_ TEXT, REMARK_ TEXT)");
  xqel::Execute(connection,
                "CREATE INDEX IF NOT EXISTS UT_G_UserFavorites_USER ON UT_G_UserFavorites (USERID_, CUSTNO_)");
}
