#include "kernel/QEL3UserV1.h"

#include <set>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Password.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "kernel/UserGrid.h"
#include "support/ProfileAccess.h"

namespace xqel::users {

std::string SearchPattern(const std::string& text, bool wildcard, bool lower) {
  std::string p = text;
  if (lower)
    for (char& ch : p)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (!wildcard) return p;
  p += "%";
  for (char& ch : p)
    if (ch == '*') ch = '%';
  for (std::size_t at = p.find("%%"); at != std::string::npos; at = p.find("%%")) p.erase(at, 1);
  return p;
}

}  // namespace xqel::users

namespace {

using xqel::users::SearchPattern;

// The columns the user views show; a password or its hash never leaves the
// kernel, so PASSWORD_ is not among them.
constexpr const char* kUserColumns = "USERNAME_, PROFILEIDS_, USERGROUPNAME_";

class TQEL3UserV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3UserV1DataModule() : TxQELCustomDataModule("QEL3UserV1") {
    xQELAdministration.ApplicationName = "QEL3UserV1";
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stService;
    xQELAdministration.RunExclusive = reExclusive;
    xQELAdministration.TracexQELCalls = txcExceptions;
    xQELAdministration.TracexQELSQL = txsNoTrace;
    xQELAdministration.LoggingxQELCalls = lxcLogging;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"xQELKernel"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection, "U_User"};
  TxQELDataSetDirect DS_U_USER{&xQELDBServiceDataConnection, "U_USER"};
  TxQELDataSetDirect DS_U_PROFILE{&xQELDBServiceDataConnection, "U_PROFILE"};
};

struct TRequest {
  std::string XMLDesiredFormat, SubType, Username, ProfileKey, ProfileValue, ProfileValueNew;
  bool CBWildcard = false;
  TxQELApplicationConnection* original = nullptr;
};

// A posted user cell as stored: a new password as its hash (an empty one
// keeps the stored password), the other columns as posted.
bool StoreUserCell(const std::string& column, std::string& value) {
  if (column != "PASSWORD_") return true;
  if (value.empty()) return false;
  value = xQELPassword_Crypt(value, true);
  return true;
}

const TGridTable kUserTable{"U_USER", {"USERNAME_"}, {"USERNAME_", "PASSWORD_", "PROFILEIDS_", "USERGROUPNAME_"},
                            &StoreUserCell};
const TGridTable kProfileTable{"U_PROFILE", {"PROFILEID_", "APROFILEKEY_"},
                               {"PROFILEID_", "APROFILEKEY_", "APROFILEVALUE_"}, nullptr};

bool StillHeld(const TxQELDataConnection& db, long long profileId) {
  TxQELCustomDataSet rows;
  xqel::Query(db, "SELECT PROFILEIDS_ FROM U_USER", {}, rows);
  for (const auto& row : rows.Rows())
    for (const auto& id : xqel::Split(row[0].AsString(), ";"))
      if (xqel::StrToInt(xqel::Trim(id)) == profileId) return true;
  return false;
}

// A new user needs a name no other user has and a password; a renamed user
// a name no other user has. Anything else would make logins ambiguous.
void CheckUserRows(const TxQELDataConnection& db, const TGridEdit& edit) {
  auto taken = [&](const std::string& name, const std::string& except) {
    return xqel::QueryValue(db, "SELECT COUNT(*) FROM U_USER WHERE lcase(USERNAME_) = :p1 AND lcase(USERNAME_) <> :p2",
                            {SearchPattern(name, false), SearchPattern(except, false)})
               .AsInteger() > 0;
  };
  for (const TGridRow& row : edit.toInsertOrUpdate) {
    auto cell = [&](const char* column) {
      auto it = row.cells.find(column);
      return it == row.cells.end() ? std::string() : it->second;
    };
    const bool insert = !row.keys.count("USERNAME_") || row.keys.at("USERNAME_").empty();
    const std::string name = xqel::Trim(cell("USERNAME_"));
    if (insert) {
      if (name.empty() || cell("PASSWORD_").empty())
        throw ExQELError(400, "A new user needs a user name and a password");
      if (taken(name, "")) throw ExQELError(400, "The user name " + name + " is taken");
    } else if (row.cells.count("USERNAME_")) {
      if (name.empty()) throw ExQELError(400, "A user name cannot be empty");
      if (taken(name, row.keys.at("USERNAME_"))) throw ExQELError(400, "The user name " + name + " is taken");
    }
  }
}

class TQEL3UserV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3UserV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3UserV1DataModule>();
    if (!QEL3Utils::HasAdminPrivilege(this)) xQELException_NoAuthorization(6, "Administration privilege required");
    const std::string request = c.XML_Read_ApplicationUnitWStr("DBServiceRequest");
    TRequest r;
    r.XMLDesiredFormat = c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat");
    r.SubType = c.XML_Read_ApplicationUnitWStr("SubType");
    r.Username = c.XML_Read_ApplicationUnitWStr("Username");
    r.ProfileKey = c.XML_Read_ApplicationUnitWStr("ProfileKey");
    r.ProfileValue = c.XML_Read_ApplicationUnitWStr("ProfileValue");
    r.ProfileValueNew = c.XML_Read_ApplicationUnitWStr("ProfileValueNew");
    r.CBWildcard = c.XML_Read_ApplicationUnitWStr("CBWildcard") == "1";
    r.original = c.XML_Read_ApplicationUnitObject<TxQELApplicationConnection>("OriginalApplicationConnection");
    TxQELFillCallback fill = [this](int, TxQELCustomDataSet* ds, void* req, bool& flag) {
      flag = true;
      Fill(*ds, *static_cast<TRequest*>(req));
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    if (request.empty() || request == _GetDataAsXML) {
      dm.xQELDataSetDirect.SaveToXML(c, {}, fill, &r, r.XMLDesiredFormat, 1);
      return;
    }
    if (TxQELDataSet* target = JStrToPointer(request))
      target->CalledByDBService(c, &dm.xQELDBServiceDataConnection, 1, fill, &r);
  }

 private:
  void Fill(TxQELCustomDataSet& ds, const TRequest& r) {
    auto& dm = DataModuleAs<TQEL3UserV1DataModule>();
    const TxQELDataConnection& db = dm.xQELDBServiceDataConnection;
    const std::string& s = r.SubType;
    if (s == "SelectSomeUser" || s == "SelectAllPossibleCombinedProfiles") {
      const bool some = s == "SelectSomeUser";
      std::string sql = std::string("SELECT ") + (some ? kUserColumns : "PROFILEIDS_, USERNAME_") + " FROM U_User ";
      xqel::Params params;
      if (!r.Username.empty()) {
        const bool like = some && r.CBWildcard;
        sql += std::string("WHERE lcase(USERNAME_) ") + (like ? "LIKE " : "= ") + ":p1 ";
        params.emplace_back(SearchPattern(r.Username, like));
      }
      xqel::Query(db, sql + "ORDER BY USERNAME_", params, ds);
    } else if (s == "GetAllUsersWith") {
      // A user is found when the first 5, 6 or 7 characters of the chain name
      // a profile holding the key with a matching value. The key is bound,
      // never pasted into the statement.
      std::string sql = std::string("SELECT ") + kUserColumns + " FROM U_USER WHERE ";
      xqel::Params params;
      for (int n = 1; n <= 3; ++n) {
        sql += std::string(n > 1 ? "or " : "") + "(substr(PROFILEIDS_,1," + std::to_string(n + 4) +
               ") IN (SELECT CAST(PROFILEID_ AS TEXT) FROM U_PROFILE WHERE (lcase(APROFILEKEY_) = ?) AND "
               "(lcase(APROFILEVALUE_) " + (r.CBWildcard ? "LIKE " : "= ") + "?))) ";
        params.emplace_back(SearchPattern(r.ProfileKey, false));
        params.emplace_back(SearchPattern(r.ProfileValue, r.CBWildcard));
      }
      xqel::Query(db, sql + "ORDER BY USERNAME_", params, ds);
    } else if (s == "UpdateSomeUser") {
      if (r.original) {
        TGridEdit edit = xQELDBGrid_ReadXMLForUpdate(*r.original, kUserTable.keyColumns, kUserTable.valueColumns);
        CheckUserRows(db, edit);
        std::string removed = xQELDBGrid_UpdateEx(db, edit, kUserTable, "PROFILEIDS_", "|");
        // Deleting a user deletes the user's own profile (the first of the chain).
        for (const auto& chain : xqel::Split(removed, "|")) {
          auto own = xqel::StrToInt(xqel::Trim(JGetNthItemW(chain, 1, ";")));
          // A profile another user's chain still names is kept.
          if (own && *own >= 0 && !StillHeld(db, *own))
            dm.DS_U_PROFILE.ExecSQL("DELETE FROM U_PROFILE WHERE PROFILEID_ = :p1", {*own});
        }
      }
      ds.SetActive(true);
    } else if (s == "SelectAllProfiles") {
      std::string sql = "SELECT PROFILEID_, APROFILEKEY_, APROFILEVALUE_ FROM U_Profile ";
      xqel::Params params;
      if (!r.Username.empty()) {
        TxQELCustomDataSet& users = dm.DS_U_USER.Open("SELECT PROFILEIDS_ FROM U_USER WHERE lcase(USERNAME_) = :p1",
                                                      {SearchPattern(r.Username, false)});
        std::set<long long> ids;
        for (const auto& row : users.Rows())
          for (const auto& id : xqel::Split(row[0].AsString(), ";"))
            if (auto n = xqel::StrToInt(xqel::Trim(id))) ids.insert(*n);
        if (!ids.empty()) {
          std::string marks;
          for (long long id : ids) {
            marks += marks.empty() ? "?" : ", ?";
            params.emplace_back(id);
          }
          sql += "WHERE PROFILEID_ IN (" + marks + ") ";
        }
      }
      xqel::Query(db, sql + "ORDER BY APROFILEKEY_, PROFILEID_", params, ds);
    } else if (s == "UpdateAllProfiles") {
      if (r.original)
        xQELDBGrid_Update(db, xQELDBGrid_ReadXMLForUpdate(*r.original, kProfileTable.keyColumns,
                                                          kProfileTable.valueColumns),
                          kProfileTable);
      ds.SetActive(true);
    } else if (s == "ChangeProfileValue") {
      // Only a key some profile holds is changed; it is bound like the values.
      if (xqel::QueryValue(db, "SELECT COUNT(*) FROM U_PROFILE WHERE APROFILEKEY_ = :p1", {r.ProfileKey}).AsInteger() >
          0)
        dm.DS_U_PROFILE.ExecSQL(std::string("UPDATE U_PROFILE SET APROFILEVALUE_ = :p1 WHERE APROFILEKEY_ = :p2 AND "
                                            "APROFILEVALUE_ ") +
                                    (r.CBWildcard ? "LIKE" : "=") + " :p3",
                                {r.ProfileValueNew, r.ProfileKey, SearchPattern(r.ProfileValue, r.CBWildcard, false)});
      ds.SetActive(true);
    } else {
      // An unknown operation opens nothing.
      ds.SetActive(true);
    }
  }
};

}  // namespace

void QEL3UserV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3UserV1Service>("QEL3UserV1", request, answer);
}
