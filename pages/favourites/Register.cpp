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
  // user, online: a favourites file of the offline program holds no table of
  // the online one, which is made where it is written.
  xqel::RequireUserTables(
      "QEL3UserParts",
      {{.table = "U_PROKT", .columns = {"CUSTNO_", "PARTNO_", "ID1_", "ID2_", "REMARK_"}},
       {.table = "UT_G_UserFavorites",
        .columns = {"USERID_", "CUSTNO_", "PARTNO_", "ID1_", "ID2_", "REMARK_"},
        .madeWhenMissing = true}});
}
