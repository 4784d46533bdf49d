#include "pages/favourites/Register.h"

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
}
