#include "pages/favourites/Register.h"

#include "framework/DatabaseCheck.h"
#include "framework/Service.h"
#include "pages/favourites/FavouritesCsv.h"
#include "pages/favourites/FavouritesDBServices.h"
#include "pages/favourites/QEL3WebFavoritesV1.h"

void RegisterFavouritesServices() {
  xqel::RegisterServiceEntry("QEL3DBFavImportV1", &QEL3DBFavImportV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DBFavSearchV1", &QEL3DBFavSearchV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebFavoritesV1", &QEL3WebFavoritesV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebFavExportV1", &QEL3WebFavExportV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebFavImportV1", &QEL3WebFavImportV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebUpdateFavV1", &QEL3WebUpdateFavV1_XML_Execute);
  // The favourites (customer part numbers) as kept offline and, per portal
  // user, online.
  xqel::RequireUserTables("QEL3UserParts", {{"U_PROKT", {"CUSTNO_", "PARTNO_", "ID1_", "ID2_", "REMARK_"}},
                                            {"UT_G_UserFavorites",
                                             {"USERID_", "CUSTNO_", "PARTNO_", "ID1_", "ID2_", "REMARK_"}}});
}
