// The favourites' write and search services on the customer-parts database
// (alias QEL3UserParts; offline table U_PROKT, online the user's rows of
// UT_G_UserFavorites): QEL3DBFavImportV1 inserts, updates and deletes
// favourites given as ImportData lines; QEL3DBFavSearchV1 finds a favourite by
// its customer part number.
#pragma once

#include <string>
#include <vector>

void QEL3DBFavImportV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBFavSearchV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::favourites {

// One line of ImportData.
struct TImportLine {
  std::string CustPartNo, PartNo, Id1, Id2, Key, Remarks;
};
struct TImportRequest {
  bool OverwriteFavs = false, DelFavsBeforeImport = false, UpdateCustPartNo = false;
  // Online: the shared table, every statement limited to this user.
  bool Online = false;
  std::string UserId;
  std::vector<TImportLine> Insert, Update, Delete;
};
// Applies the request to the favourites table in one transaction; the number of rows the
// statements changed. Deleting before the import happens only when there is
// something to insert.
long long ApplyImport(const std::string& alias, const TImportRequest& request);

}  // namespace xqel::favourites
