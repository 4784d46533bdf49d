#include "kernel/QEL3UserV1.h"

#include <map>
#include <optional>
#include <set>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Password.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "kernel/UserGrid.h"
#include "kernel/UserNameTaken.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"
#include "support/UserNames.h"

namespace xqel::users {

std::string SearchPattern(const std::string& text, bool wildcard, bool lower) {
  // In the lower case of the registered LCASE the statements compare with.
  std::string p = lower ? xqel::Utf8Lower(text) : text;
  if (!wildcard) return p;
  p += "%";
  for (char& ch : p)
    if (ch == '*') ch = '%';
  for (std::size_t at = p.find("%%"); at != std::string::npos; at = p.find("%%")) p.erase(at, 1);
  return p;
}

std::string RefusalText(TxQELService* service, const std::string& key, const std::string& language) {
  return xQELTranslateString(service, "QEL3TranslatorV1", "PROGRAM", key, ";", language);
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

// A chain is profile ids only: whole numbers joined by ";" (a last ";" is
// dropped), or none at all. The chain as stored, or nothing for one refused.
std::optional<std::string> CleanChain(const std::string& text) {
  if (xqel::Trim(text).empty()) return std::string();
  std::vector<std::string> ids = xqel::Split(xqel::Trim(text), ";");
  if (!ids.empty() && xqel::Trim(ids.back()).empty() && ids.size() > 1) ids.pop_back();
  for (std::string& id : ids) {
    id = xqel::Trim(id);
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  }
  return xqel::Join(ids, ";");
}

// The posted names and chains as they are stored: a name trimmed and
// composed, a chain without blanks. A new user needs a name no other user
// has (as the doors that store names judge it, kernel/UserNameTaken.h) and a
// password; a renamed user a name no other user has; a name that would look
// like another (support/UserNames.h) and a chain that is not profile ids only
// are refused. Two rows of one edit may not take one name either. Run in the
// transaction that stores the rows, so two programs on one user folder
// cannot both find a name free. The anonymous user (the row without a name)
// keeps its name and is not deleted; its chain, group and password may change.
void CheckUserRows(const TxQELDataConnection& db, TGridEdit& edit) {
  using namespace xqel::users;
  std::vector<std::string> stored;  // the names this edit stores
  auto taken = [&](const std::string& name, const std::string* except) {
    for (const auto& other : stored)
      if (xqel::UserNamesCollide(name, other)) return true;
    return UserNameTaken(db, name, {}, except);
  };
  auto anonymous = [](const TGridRow& row) {
    auto it = row.keys.find("USERNAME_");
    return it != row.keys.end() && it->second.empty();
  };
  for (const TGridRow& row : edit.toDelete)
    if (anonymous(row)) throw ExQELError(kRefused, kAnonymousUser);
  for (TGridRow& row : edit.toInsertOrUpdate) {
    auto cell = [&](const char* column) {
      auto it = row.cells.find(column);
      return it == row.cells.end() ? std::string() : it->second;
    };
    if (auto it = row.cells.find("PROFILEIDS_"); it != row.cells.end()) {
      std::optional<std::string> chain = CleanChain(it->second);
      if (!chain) throw ExQELError(kRefused, kChainRefused);
      it->second = *chain;
    }
    const bool insert = !row.keys.count("USERNAME_");
    const bool named = row.cells.count("USERNAME_") > 0;
    const std::string name = xqel::CleanUserName(cell("USERNAME_"));
    if (named) row.cells["USERNAME_"] = name;
    if (anonymous(row)) {
      if (named && !name.empty()) throw ExQELError(kRefused, kAnonymousUser);
      continue;
    }
    // A row that keeps its stored name stores no name: a user an earlier
    // rule let in keeps its row editable.
    const bool keeps = !insert && named && name == row.keys.at("USERNAME_");
    if (named && !name.empty() && !keeps && !xqel::UserNameAccepted(name)) throw ExQELError(kRefused, kNameRefused);
    if (insert) {
      if (name.empty() || cell("PASSWORD_").empty()) throw ExQELError(kRefused, kNewUserIncomplete);
      if (taken(name, nullptr)) throw ExQELError(kRefused, kNameTaken);
      stored.push_back(name);
    } else if (named) {
      if (name.empty()) throw ExQELError(kRefused, kNameEmpty);
      if (!keeps && taken(name, &row.keys.at("USERNAME_"))) throw ExQELError(kRefused, kNameTaken);
      stored.push_back(name);
    }
  }
}

// The profile values that name a user: the user a mail address belongs to
// ("Send my user name") and the template of new registrations.
constexpr const char* kValuesNamingAUser[] = {"regEMailToUsername", "regTemplateForNewShopUser_Username"};

// A renamed user is named by the new name wherever a value named the old one.
void RenameInProfiles(const TxQELDataConnection& db, const TGridEdit& edit) {
  for (const TGridRow& row : edit.toInsertOrUpdate) {
    auto key = row.keys.find("USERNAME_");
    auto cell = row.cells.find("USERNAME_");
    if (key == row.keys.end() || cell == row.cells.end() || key->second.empty() || cell->second == key->second)
      continue;
    for (const char* profileKey : kValuesNamingAUser)
      xqel::Execute(db, "UPDATE U_PROFILE SET APROFILEVALUE_ = :p1 WHERE APROFILEKEY_ = :p2 AND "
                        "NAMEKEY(APROFILEVALUE_) = :p3",
                    {cell->second, std::string(profileKey), xqel::UserNameKey(key->second)});
  }
}

bool NamesAUser(const std::string& key) {
  for (const char* k : kValuesNamingAUser)
    if (xqel::IEquals(key, k)) return true;
  return false;
}
bool IsEMailAddressKey(const std::string& key) { return xqel::IEquals(key, "regEMail") || xqel::IEquals(key, "cadEMail"); }

// A profile value that names a user or holds an e-mail address as it is
// stored, by the rules of support/UserNames.h; a refused one throws.
std::string CleanProfileValue(const std::string& key, const std::string& value) {
  if (NamesAUser(key)) {
    std::string name = xqel::CleanUserName(value);
    if (!xqel::UserNameAccepted(name)) throw ExQELError(xqel::users::kRefused, xqel::users::kNameRefused);
    return name;
  }
  if (IsEMailAddressKey(key)) {
    const std::string typed = xqel::CleanUserName(value);
    if (!xqel::EMailAddressAccepted(typed)) throw ExQELError(xqel::users::kRefused, xqel::users::kEMailRefused);
    return xqel::EMailAddressForm(typed);
  }
  return value;
}

// The value cells of a grid edit of profile values, cleaned as above.
void CleanProfileRows(TGridEdit& edit) {
  for (TGridRow& row : edit.toInsertOrUpdate) {
    auto value = row.cells.find("APROFILEVALUE_");
    if (value == row.cells.end()) continue;
    std::string key;
    if (auto cell = row.cells.find("APROFILEKEY_"); cell != row.cells.end()) key = cell->second;
    else if (auto original = row.keys.find("APROFILEKEY_"); original != row.keys.end()) key = original->second;
    value->second = CleanProfileValue(key, value->second);
  }
}

bool IsNumberMarkKey(const std::string& key) {
  return xqel::IEquals(key, "sysThousandSeparator") || xqel::IEquals(key, "sysDecimalSeparator");
}

// The number marks of every user whose chain names one of the profiles, as
// they read after a change: a pair the settings page would refuse is refused
// here too (the change is then rolled back by the caller).
void CheckNumberMarks(const TxQELDataConnection& db, const std::set<long long>& profiles) {
  if (profiles.empty()) return;
  std::map<long long, std::pair<std::optional<std::string>, std::optional<std::string>>> marks;
  TxQELCustomDataSet values;
  xqel::Query(db,
              "SELECT PROFILEID_, APROFILEKEY_, APROFILEVALUE_ FROM U_PROFILE WHERE APROFILEKEY_ = "
              "'sysThousandSeparator' OR APROFILEKEY_ = 'sysDecimalSeparator'",
              {}, values);
  for (const auto& row : values.Rows()) {
    auto& m = marks[row[0].AsInteger()];
    (xqel::IEquals(row[1].AsString(), "sysThousandSeparator") ? m.first : m.second) = row[2].AsString();
  }
  // A profile no user holds still must not hold an unreadable mark.
  for (long long id : profiles) {
    const auto it = marks.find(id);
    if (it == marks.end()) continue;
    if ((it->second.first && !it->second.first->empty() && !NumberMarkReadable(*it->second.first)) ||
        (it->second.second && !it->second.second->empty() && !DecimalMarkReadable(*it->second.second)))
      throw ExQELError(xqel::users::kRefused, xqel::users::kNumberMarksRefused);
  }
  TxQELCustomDataSet users;
  xqel::Query(db, "SELECT PROFILEIDS_ FROM U_USER", {}, users);
  for (const auto& row : users.Rows()) {
    std::vector<long long> chain;
    bool touched = false;
    for (const auto& id : xqel::Split(row[0].AsString(), ";"))
      if (auto n = xqel::StrToInt(xqel::Trim(id))) chain.push_back(*n), touched = touched || profiles.count(*n);
    if (!touched) continue;
    std::optional<std::string> thousand, decimal;
    for (long long id : chain) {
      const auto it = marks.find(id);
      if (it == marks.end()) continue;
      if (!thousand) thousand = it->second.first;
      if (!decimal) decimal = it->second.second;
    }
    if (!NumberMarksAccepted(thousand.value_or(""), decimal.value_or("")))
      throw ExQELError(xqel::users::kRefused, xqel::users::kNumberMarksRefused);
  }
}

// The profiles whose number marks a grid edit of profile values touches.
std::set<long long> NumberMarkProfiles(const TGridEdit& edit) {
  std::set<long long> ids;
  auto note = [&](const std::map<std::string, std::string>& values) {
    auto key = values.find("APROFILEKEY_");
    auto id = values.find("PROFILEID_");
    if (key == values.end() || id == values.end() || !IsNumberMarkKey(key->second)) return;
    if (auto n = xqel::StrToInt(xqel::Trim(id->second))) ids.insert(*n);
  };
  for (const TGridRow& row : edit.toDelete) note(row.keys);
  for (const TGridRow& row : edit.toInsertOrUpdate) {
    note(row.keys);
    // A new row or a row moved to another key or profile.
    std::map<std::string, std::string> moved = row.keys;
    for (const auto& [column, value] : row.cells) moved[column] = value;
    note(moved);
  }
  return ids;
}

class TQEL3UserV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3UserV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    if (!QEL3Utils::HasAdminPrivilege(this)) xQELException_NoAuthorization(6, "Administration privilege required");
    try {
      Answer(c);
    } catch (const ExQELError& e) {
      if (e.Code() != xqel::users::kRefused) throw;
      // A refusal says why in the caller's language, whichever door it came
      // through; the page tells its refusals by these texts.
      throw ExQELError(e.Code(), xqel::users::RefusalText(this, e.what(), c.Get_xQELLanguage()), e.InternalCode());
    }
  }

 private:
  void Answer(TxQELApplicationConnection& c) {
    auto& dm = DataModuleAs<TQEL3UserV1DataModule>();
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
        sql += std::string("WHERE NAMEKEY(USERNAME_) ") + (like ? "LIKE " : "= ") + ":p1 ";
        params.emplace_back(SearchPattern(xqel::UserNameKey(r.Username), like, false));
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
        // The names and chains are checked and stored cleaned; the rows, the
        // values that name a renamed user and the profiles of deleted users
        // change together or not at all, in the transaction that checked them.
        TxQELTransaction tx(db);
        CheckUserRows(db, edit);
        std::string removed = xQELDBGrid_UpdateEx(db, edit, kUserTable, "PROFILEIDS_", "|");
        RenameInProfiles(db, edit);
        // Deleting a user deletes the user's own profile (the first of the chain).
        for (const auto& chain : xqel::Split(removed, "|")) {
          auto own = xqel::StrToInt(xqel::Trim(JGetNthItemW(chain, 1, ";")));
          // A profile another user's chain still names is kept.
          if (own && *own >= 0 && !StillHeld(db, *own))
            dm.DS_U_PROFILE.ExecSQL("DELETE FROM U_PROFILE WHERE PROFILEID_ = :p1", {*own});
        }
        // A user given another chain may now read a pair of marks the rule refuses.
        std::set<long long> chains;
        for (const TGridRow& row : edit.toInsertOrUpdate)
          if (auto it = row.cells.find("PROFILEIDS_"); it != row.cells.end())
            for (const auto& id : xqel::Split(it->second, ";"))
              if (auto n = xqel::StrToInt(xqel::Trim(id))) chains.insert(*n);
        CheckNumberMarks(db, chains);
        tx.Commit();
      }
      ds.SetActive(true);
    } else if (s == "SelectAllProfiles") {
      std::string sql = "SELECT PROFILEID_, APROFILEKEY_, APROFILEVALUE_ FROM U_Profile ";
      xqel::Params params;
      if (!r.Username.empty()) {
        TxQELCustomDataSet& users = dm.DS_U_USER.Open("SELECT PROFILEIDS_ FROM U_USER WHERE NAMEKEY(USERNAME_) = :p1",
                                                      {xqel::UserNameKey(r.Username)});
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
      if (r.original) {
        TGridEdit edit = xQELDBGrid_ReadXMLForUpdate(*r.original, kProfileTable.keyColumns, kProfileTable.valueColumns);
        CleanProfileRows(edit);
        TxQELTransaction tx(db);
        xQELDBGrid_Update(db, edit, kProfileTable);
        CheckNumberMarks(db, NumberMarkProfiles(edit));
        tx.Commit();
      }
      ds.SetActive(true);
    } else if (s == "ChangeProfileValue") {
      // Only a key some profile holds is changed; it is bound like the values.
      TxQELTransaction tx(db);
      std::set<long long> touched;
      if (IsNumberMarkKey(r.ProfileKey)) {
        TxQELCustomDataSet rows;
        xqel::Query(db,
                    std::string("SELECT PROFILEID_ FROM U_PROFILE WHERE APROFILEKEY_ = :p1 AND APROFILEVALUE_ ") +
                        (r.CBWildcard ? "LIKE" : "=") + " :p2",
                    {r.ProfileKey, SearchPattern(r.ProfileValue, r.CBWildcard, false)}, rows);
        for (const auto& row : rows.Rows()) touched.insert(row[0].AsInteger());
      }
      if (xqel::QueryValue(db, "SELECT COUNT(*) FROM U_PROFILE WHERE APROFILEKEY_ = :p1", {r.ProfileKey}).AsInteger() >
          0)
        dm.DS_U_PROFILE.ExecSQL(std::string("UPDATE U_PROFILE SET APROFILEVALUE_ = :p1 WHERE APROFILEKEY_ = :p2 AND "
                                            "APROFILEVALUE_ ") +
                                    (r.CBWildcard ? "LIKE" : "=") + " :p3",
                                {CleanProfileValue(r.ProfileKey, r.ProfileValueNew), r.ProfileKey,
                                 SearchPattern(r.ProfileValue, r.CBWildcard, false)});
      CheckNumberMarks(db, touched);
      tx.Commit();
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
