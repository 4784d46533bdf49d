/*
 * Writes and looks up favourites in one of two tables: U_PROKT offline, or UT_G_UserFavorites
 * online, where the statements that read or change rows also bind the user. The import service
 * first turns away callers that may not write, then reads the ImportData nodes into a
 * TImportRequest, which ApplyImport carries out as one transaction. The search service picks its
 * table by the same FavouritesOnServer test and returns the matching rows as a dataset.
 */
#include "pages/favourites/FavouritesDBServices.h"

#include <memory>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "support/FavouritesUser.h"
#include "support/PortalInfo.h"

namespace xqel::favourites {

// The steps run in a fixed order: optional clearing, inserts, deletes, updates. Each works on what
// the earlier ones left, so a customer part number that stands in both Insert and Delete ends up
// deleted. The online and offline halves run the same steps, so a change to one normally needs its
// twin in the other.
long long ApplyImport(const std::string& alias, const TImportRequest& r) {
  TxQELDataConnection conn(alias);
  TxQELTransaction tx(conn);
  long long changed = 0;
  // Parameters are bound in the order they first appear in the statement.
  if (r.Online) {
    // A blank user binds no value and so matches, and inserts, nothing of anyone's.
    const xqel::Variant user = Trim(r.UserId).empty() ? xqel::Variant() : xqel::Variant(r.UserId);
    const std::string T = "UT_G_UserFavorites";
    MakeServerFavouritesTable(conn);
    // Emptying the list before the import is no change of its own: the count
    // is of the favourites imported, updated and deleted one by one.
    if (r.DelFavsBeforeImport && !r.Insert.empty()) xqel::Execute(conn, "DELETE FROM " + T + " WHERE USERID_=:P1", {user});
    // An INSERT compares nothing, so a null user would not stop it the way it stops the WHERE
    // clauses; hence the check here.
    if (!user.IsNull())
      for (const auto& l : r.Insert)
        changed += xqel::Execute(conn,
                                 "INSERT INTO " + T +
                                     " (USERID_, CUSTNO_, PARTNO_, ID1_, ID2_, REMARK_) "
                                     "VALUES (:P1,:P2,:P3,:P4,:P5,:P6)",
                                 {user, l.CustPartNo, l.PartNo, l.Id1, l.Id2, l.Remarks});
    // The user is bound first although it is :P5, because :P5 stands before :P4 in the text.
    for (const auto& l : r.Delete)
      changed += xqel::Execute(conn, "DELETE FROM " + T + " WHERE USERID_=:P5 AND CUSTNO_=:P4 ", {user, l.Key});
    // Without OverwriteFavs the Update lines are skipped and add nothing to the count.
    if (r.OverwriteFavs)
      for (const auto& l : r.Update) {
        // With a key, the row is found by its old number and only the number changes: Key A1 with
        // CustPartNo B1 renames A1 to B1. Otherwise the row is found by CustPartNo and its other
        // fields are overwritten, which is also what a line with an empty key gets.
        if (r.UpdateCustPartNo && !l.Key.empty())
          changed += xqel::Execute(conn, "UPDATE " + T + " SET CUSTNO_=:P1 WHERE CUSTNO_=:P2 AND USERID_=:P3 ",
                                   {l.CustPartNo, l.Key, user});
        else
          changed += xqel::Execute(
              conn, "UPDATE " + T + " SET PARTNO_=:P4,ID1_=:P5,ID2_=:P6,REMARK_=:P1 WHERE CUSTNO_=:P2 AND USERID_=:P3 ",
              {l.PartNo, l.Id1, l.Id2, l.Remarks, l.CustPartNo, user});
      }
    // The commit comes last, so an exception from a statement above never reaches it and no
    // half-done import is committed.
    tx.Commit();
    return changed;
  }
  // U_PROKT has no user column here, so this empties the whole table.
  if (r.DelFavsBeforeImport && !r.Insert.empty()) xqel::Execute(conn, "DELETE FROM U_PROKT");
  for (const auto& l : r.Insert)
    changed += xqel::Execute(conn,
                             "INSERT INTO U_PROKT (CUSTNO_, PARTNO_, ID1_, ID2_, REMARK_) VALUES (:P1,:P2,:P3,:P4,:P5)",
                             {l.CustPartNo, l.PartNo, l.Id1, l.Id2, l.Remarks});
  for (const auto& l : r.Delete) changed += xqel::Execute(conn, "DELETE FROM U_PROKT WHERE CUSTNO_=:P4 ", {l.Key});
  if (r.OverwriteFavs)
    for (const auto& l : r.Update) {
      // The same choice as online. In the second form :P3 comes first in the text and takes
      // PartNo, while :P1 comes fourth and takes Remarks.
      if (r.UpdateCustPartNo && !l.Key.empty())
        changed += xqel::Execute(conn, "UPDATE U_PROKT SET CUSTNO_=:P1 WHERE CUSTNO_=:P2 ", {l.CustPartNo, l.Key});
      else
        changed += xqel::Execute(conn, "UPDATE U_PROKT SET PARTNO_=:P3,ID1_=:P4,ID2_=:P5,REMARK_=:P1 WHERE CUSTNO_=:P2 ",
                                 {l.PartNo, l.Id1, l.Id2, l.Remarks, l.CustPartNo});
    }
  tx.Commit();
  return changed;
}

}  // namespace xqel::favourites

namespace {

using xqel::favourites::TImportLine;
using xqel::favourites::TImportRequest;

// A refusal says why, so that a caller can tell it from an import that ran.
void Refuse(TxQELApplicationConnection& c, const std::string& reason) {
  // An import that ran writes "0" here and adds ChangedRows, which a refusal lacks.
  c.XML_Write_ApplicationUnitWStr("result", "refused");
  c.XML_Write_ApplicationUnitWStr("RefusedReason", reason);
}

bool AnonymousRole(const std::string& role) {
  return xqel::IEquals(role, "Anonymous") || xqel::IEquals(role, "AnonymousLight");
}

class TQEL3DBFavImportV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBFavImportV1DataModule() : TxQELCustomDataModule("QEL3DBFavImportV1") {
    xQELAdministration.ApplicationName = "QEL3DBFavImportV1";
  }
  // The import takes only the alias from this connection; ApplyImport opens its own with it.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3UserParts"};
};

class TQEL3DBFavImportV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBFavImportV1DataModule>();
  }

  // The refusals come before ImportData is read and before ApplyImport is called, so a refused
  // call changes no favourite.
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBFavImportV1DataModule>();
    if (xQELRuntimeModus_OnlineWithPortal()) {
      std::string userId, role;
      QEL3DatPortInfoV1_GetPortalUserIdAndRoles(userId, role, &c);
      if (AnonymousRole(role)) return Refuse(c, "anonymous user");
    }
    TImportRequest r;
    r.Online = FavouritesOnServer(*this);
    if (r.Online) r.UserId = FavouritesUserId(*this, c);
    if (xqel::IEquals(dm.xQELFile.ReadSimple("CustNoReadOnly"), "1")) return Refuse(c, "read only");

    r.OverwriteFavs = c.XML_Read_ApplicationUnitBoolean("OverwriteFavs", false);
    r.DelFavsBeforeImport = c.XML_Read_ApplicationUnitBoolean("delFavsBeforeImport", false);
    r.UpdateCustPartNo = c.XML_Read_ApplicationUnitBoolean("updateCustPartNo", false);
    // Takes the children of one ImportData group whatever their element names are. Fields that are
    // not asked for stay empty, and ApplyImport relies on that when it tests Key.
    auto lines = [&c](const char* group, bool withKey, bool onlyKey) {
      std::vector<TImportLine> out;
      for (const auto& n : c.XML_Read_ApplicationDOMNodes(std::string("ImportData/") + group + "/*")) {
        TImportLine l;
        if (!onlyKey) {
          l.PartNo = n.Attr("PartNo");
          l.CustPartNo = n.Attr("CustPartNo");
          l.Id1 = n.Attr("Id1");
          l.Id2 = n.Attr("Id2");
          l.Remarks = n.Attr("Remarks");
        }
        if (withKey) l.Key = n.Attr("key");
        out.push_back(std::move(l));
      }
      return out;
    };
    r.Insert = lines("Insert", false, false);
    // Update lines carry a key only when customer part numbers are being renamed, so
    // updateCustPartNo has to be read before this. Delete lines carry nothing but the key.
    r.Update = lines("Update", r.UpdateCustPartNo, false);
    r.Delete = lines("Delete", true, true);
    const long long changed = xqel::favourites::ApplyImport(dm.xQELDBServiceDataConnection.xQELAlias, r);
    c.XML_Write_ApplicationUnitWStr("result", "0");
    c.XML_Write_ApplicationUnitInt("ChangedRows", changed);
  }
};

class TQEL3DBFavSearchV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBFavSearchV1DataModule() : TxQELCustomDataModule("QEL3DBFavSearchV1") {
    xQELAdministration.ApplicationName = "QEL3DBFavSearchV1";
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3UserParts"};
};

class TQEL3DBFavSearchV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBFavSearchV1DataModule>();
  }

  // Finds rows whose customer part number equals the search text, not ones that merely contain it.
  // If the server table does not exist yet, no query runs and the answer still holds the dataset
  // frame, just without a SearchResult.
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBFavSearchV1DataModule>();
    const std::string search = c.XML_Read_ApplicationUnitWStr("SearchString");
    TxQELCustomDataSet rows;
    if (FavouritesOnServer(*this)) {
      std::string user = FavouritesUserId(*this, c);
      if (ServerFavouritesTableThere(dm.xQELDBServiceDataConnection))
        xqel::Query(dm.xQELDBServiceDataConnection,
                    "SELECT CUSTNO_ AS CustPartNo,PARTNO_ AS OrvexPartNo, ID1_ AS ID1, ID2_ AS ID2 FROM "
                    "UT_G_UserFavorites WHERE CUSTNO_ = :p1 AND USERID_=:p2",
                    {search, xqel::Trim(user).empty() ? xqel::Variant() : xqel::Variant(user)}, rows);
    } else {
      xqel::Query(dm.xQELDBServiceDataConnection,
                  "SELECT CUSTNO_ AS CustPartNo,PARTNO_ AS OrvexPartNo, ID1_ AS ID1, ID2_ AS ID2 FROM U_PROKT WHERE "
                  "CUSTNO_ = :p1",
                  {search}, rows);
    }
    c.XML_Write_ApplicationTagStart("xQELDataset", true);
    c.XML_Write_ApplicationAttribute("Name", "SearchResult");
    c.XML_Write_ApplicationTagStart("root");
    c.XML_Write_ApplicationTagStart("dataroot");
    for (const auto& row : rows.Rows()) {
      c.XML_Write_ApplicationTagStart("SearchResult");
      // The elements are named after the fields of the result, so the aliases in both SELECTs are
      // part of the answer's format and have to stay alike.
      for (std::size_t i = 0; i < rows.FieldNames().size(); ++i) {
        c.XML_Write_ApplicationTagStart(rows.FieldNames()[i]);
        c.XML_Write_Data(row[i].AsString());
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void QEL3DBFavImportV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBFavImportV1Service>("QEL3DBFavImportV1", request, answer);
}
void QEL3DBFavSearchV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBFavSearchV1Service>("QEL3DBFavSearchV1", request, answer);
}
