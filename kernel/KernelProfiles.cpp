// Profiles: values looked up along a profile chain, writing, deleting,
// copying and searching, the privilege check, and the default profiles.
#include <algorithm>
#include <optional>

#include "framework/DiskFull.h"
#include "framework/StringLists.h"
#include "framework/TableCache.h"
#include "framework/Text.h"
#include "kernel/QEL3KernelV1.h"

namespace {

// Writing or deleting one of these keys needs sysPrivilege_ChangePrivilege on top of the privilege
// for the operation itself. The order matters: CmdUserProfileInitialize grants the entries from
// index 2 on to the demo profile, so the admin and change privileges have to stay in the first two
// places.
const std::vector<std::string> kProtectedKeys = {
    "sysPrivilege_AdminPrivilege",      "sysPrivilege_ChangePrivilege",      "sysPrivilege_SetProfileValue",
    "sysPrivilege_CreateProfileValue",  "sysPrivilege_GetProfileValueEx",    "sysPrivilege_SetProfileValueEx",
    "sysPrivilege_CreateProfileValueEx", "sysPrivilege_DeleteProfileValueEx", "sysPrivilege_CreateProfileID",
    "sysPrivilege_DeleteProfileID",     "sysPrivilege_CopyProfileID",        "sysPrivilege_GetUserProfileIDsEx",
    "sysPrivilege_SetUserProfileIDs",   "sysPrivilege_SetUserProfileIDsEx",  "sysPrivilege_SetUsernamePassword",
    "sysPrivilege_GetUsernamePasswordEx", "sysPrivilege_SetUsernamePasswordEx", "sysPrivilege_GetUserIDEx",
    "sysPrivilege_CreateUser",          "sysPrivilege_DeleteUser",
};

// Granted without a look into the database. This also ends a recursion: HasPrivilege reads its
// values through ReadValues under sysPrivilege_GetProfileValue, and ReadValues calls HasPrivilege
// again. If that name were missing here, the two would call each other without end.
const std::vector<std::string> kAlwaysGranted = {"sysPrivilege_GetProfileValue", "sysPrivilege_GetUserProfileIDs",
                                                 "sysPrivilege_GetUsernamePassword", "sysPrivilege_GetUserID"};

// Upper and lower case are treated as equal, so a protected key is recognised however the caller
// writes it.
bool ContainsI(const std::vector<std::string>& list, const std::string& s) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return xqel::IEquals(x, s); });
}

// Profile ids are whole numbers; a text that is none names no profile.
std::optional<long long> ProfileNumber(const std::string& id) { return xqel::StrToInt(xqel::Trim(id)); }

// ":pFirst,:pFirst+1,..." for count parameters.
std::string Placeholders(std::size_t count, std::size_t first) {
  // Numbering starts at first, so that one statement can hold several lists. A count of 2 starting
  // at 3 gives ":p3,:p4", and a count of 0 gives an empty text.
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::string(":p") + std::to_string(first + i);
  return out;
}

// The first id of a chain is its top level, the profile that writes go to. "7;3;0" gives "7", a
// chain without a semicolon is returned whole, and an empty one stays empty.
std::string FirstItem(const std::string& chain) { return chain.substr(0, chain.find(';')); }

using ProfileRows = std::vector<std::vector<std::pair<std::string, std::string>>>;

// Every request reads the same few profile values (language, subset, the user
// shown in the header) many times; between two commits of U_PROFILE the rows of
// one lookup are taken from memory.
xqel::TableCache<ProfileRows>& RowCache() {
  // Created on first use and shared by all service objects of the process, so entries must not
  // depend on who asks. ReadValues therefore checks the privilege before it looks here.
  static xqel::TableCache<ProfileRows> cache(2048);
  return cache;
}

}  // namespace

// A privilege is held when its value along the chain is exactly "1", or when
// sysPrivilege_AdminPrivilege is. Other texts, an empty value included, count as refused. The
// admin value is read only if the privilege itself was not granted.
int TQEL3KernelV1Service::HasPrivilege(const std::string& privilege, const std::string& profileIds) {
  if (ContainsI(kAlwaysGranted, privilege)) return kProfileOk;
  TxQELServerObject* so = ServerObject();
  auto valueOf = [&](const std::string& key) {
    std::string value;
    // Values are remembered per server object, chain and key. An empty result is stored as well,
    // so a privilege that is not set does not cost a lookup on each check.
    if (xQELServerCache_GetPrivilege(so, profileIds, key, value)) return value;
    // The code is not looked at: a failed read returns no values, which becomes an empty text and
    // so a refusal.
    int code = 0;
    auto v = ReadValues("sysPrivilege_GetProfileValue", profileIds, JStrToStringList(profileIds, ";"), {key}, {},
                        code);
    value = v.empty() ? std::string() : v[0].Value;
    xQELServerCache_SetPrivilege(so, profileIds, key, value);
    return value;
  };
  if (valueOf(privilege) == "1") return kProfileOk;
  if (valueOf("sysPrivilege_AdminPrivilege") == "1") return kProfileOk;
  return kProfilePrivilegeRefused;
}

// The first protected key in the list settles the answer for the whole call, because each
// protected key asks for the same privilege.
int TQEL3KernelV1Service::ProtectedKeysCheck(const std::vector<std::string>& keys, const std::string& profileIds) {
  for (const auto& key : keys)
    if (ContainsI(kProtectedKeys, key)) return HasPrivilege("sysPrivilege_ChangePrivilege", profileIds);
  return kProfileOk;
}

// Two chains are in play: profileIds is the caller's own chain and decides the privilege, while
// ids is the chain the values are taken from. On success the result has one entry per key, in the
// order of keys. On refusal or missing input it is empty and code tells why.
std::vector<TQEL3KernelV1Service::TProfileValue> TQEL3KernelV1Service::ReadValues(
    const std::string& privilege, const std::string& profileIds, const std::vector<std::string>& ids,
    const std::vector<std::string>& keys, const std::vector<std::string>& defaults, int& code) {
  if (profileIds.empty() || ids.empty() || keys.empty()) {
    code = kProfileInputEmpty;
    return {};
  }
  code = HasPrivilege(privilege, profileIds);
  if (code != kProfileOk) return {};
  // In offline mode the first permitted read also fetches the PDF file name, through a nested call
  // of this method. Both flags are set before that call, so the inner call skips this block.
  // infoPdfLookedUp_ stays set, so that a name that came back empty is not searched for again.
  if (xQELRuntimeModus_Offline() && !AdditionalInfo2Present && InfoPDFFileName.empty() && !ReadingInfoPDFFileName &&
      !infoPdfLookedUp_) {
    ReadingInfoPDFFileName = true;
    infoPdfLookedUp_ = true;
    int ignored = 0;
    auto v = ReadValues("sysPrivilege_GetProfileValue", profileIds, ids, {"sysInfoXXPDFFileName"}, {}, ignored);
    InfoPDFFileName = v.empty() ? std::string() : v[0].Value;
    ReadingInfoPDFFileName = false;
  }

  // Ids that are not numbers are left out of the query but keep their place in ids and rows. For
  // ids "5", "abc", "0" and one key, idCount is 2: the ids use p1 and p2, and the key uses p3.
  xqel::Params params;
  for (const auto& id : ids)
    if (auto n = ProfileNumber(id)) params.emplace_back(*n);
  std::size_t idCount = params.size();
  for (const auto& key : keys) params.emplace_back(key);
  // rows[i]: the (key, value) pairs of ids[i]; ids compare as text with the
  // numbers the database returns.
  ProfileRows rows(ids.size());
  if (idCount > 0) {
    const std::string file = DM().DS_U_PROFILE.xQELDataConnection->DatabaseFile();
    // The generation is taken before the query. If another commit comes in between, the rows are
    // kept under the older generation rather than passed off as the newer state.
    const std::uint64_t generation = xqel::TableGeneration(file, "U_PROFILE");
    // The key holds everything the rows depend on, ids in their order included, because rows is
    // indexed by position in ids. The separators keep ids "1", "2" with key "3" apart from id "1"
    // with keys "2", "3". Defaults are not part of it, as they are applied afterwards.
    std::string cacheKey = file;
    for (const auto& id : ids) cacheKey += '\x1f' + id;
    cacheKey += '\x1e';
    for (const auto& key : keys) cacheKey += '\x1f' + key;
    if (!RowCache().Find(cacheKey, generation, rows)) {
      auto& data = DM().DS_U_PROFILE.Open(
          "SELECT PROFILEID_,APROFILEKEY_,APROFILEVALUE_ FROM U_PROFILE\r\nWHERE PROFILEID_ IN (" +
              Placeholders(idCount, 1) + ")\r\nAND APROFILEKEY_ IN (" + Placeholders(keys.size(), idCount + 1) +
              ") ORDER BY PROFILEID_ DESC",
          params);
      for (data.First(); !data.Eof(); data.Next()) {
        std::string id = data.FieldByName("PROFILEID_").AsString();
        // The loop does not stop at the first match, so an id given twice in the chain gets its
        // rows at both places.
        for (std::size_t i = 0; i < ids.size(); ++i)
          if (ids[i] == id)
            rows[i].emplace_back(data.FieldByName("APROFILEKEY_").AsString(),
                                 data.FieldByName("APROFILEVALUE_").AsString());
      }
      // Rows of an open write transaction may still be rolled back.
      if (!DM().DS_U_PROFILE.xQELDataConnection->InTransaction()) RowCache().Keep(cacheKey, generation, rows);
    }
  }
  std::vector<TProfileValue> values;
  values.reserve(keys.size());
  // The order of ids decides which value wins, not the ORDER BY of the query. With chain "7;3;0"
  // and a key stored in 3 and 0, the value of 3 is returned and TopLevel is false, since it does
  // not come from the first id.
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // A key found nowhere keeps its default and is not reported as top level. A stored empty value
    // counts as found and hides both the default and the profiles further down the chain.
    TProfileValue v{JListItem(defaults, k), false};
    bool found = false;
    for (std::size_t i = 0; i < ids.size() && !found; ++i) {
      for (const auto& [key, value] : rows[i]) {
        if (key == keys[k]) {
          v = {value, i == 0};
          found = true;
          break;
        }
      }
    }
    values.push_back(std::move(v));
  }
  return values;
}

// Works in two passes inside one transaction: first each key is compared with what is stored and
// given an action, then the actions are carried out. Refusals are returned before the first write,
// so a call never stores only the permitted part of its values. A database error leaves through an
// exception, without the commit.
int TQEL3KernelV1Service::WriteValues(bool skipPrivileges, bool lock, const std::string& createPrivilege,
                                      const std::string& setPrivilege, const std::vector<std::string>& values,
                                      const std::vector<std::string>& keys, const std::string& targetId,
                                      const std::string& profileIds) {
  // This holds for skipPrivileges too: internal callers also have to pass a chain, although no
  // privilege is read from it.
  if (profileIds.empty() || targetId.empty() || keys.empty()) return kProfileInputEmpty;
  if (!skipPrivileges) {
    if (int code = HasPrivilege(setPrivilege, profileIds); code != kProfileOk) return code;
    if (int code = ProtectedKeysCheck(keys, profileIds); code != kProfileOk) return code;
  }
  if (lock) LockTables();
  auto target = ProfileNumber(targetId);
  if (!target) return kProfileNotFound;

  TxQELTransaction t(DM().xQELDataConnection);
  // The profile number is p1, so the keys start at p2, which is why Placeholders is called with 2
  // below.
  xqel::Params params{*target};
  for (const auto& key : keys) params.emplace_back(key);
  auto& data = DM().DS_U_PROFILE.Open("SELECT PROFILEID_,APROFILEKEY_,APROFILEVALUE_ FROM U_PROFILE\r\nWHERE "
                                      "PROFILEID_=:p1\r\nAND APROFILEKEY_ IN (" +
                                          Placeholders(keys.size(), 2) + ") ORDER BY PROFILEID_ DESC",
                                      params);
  std::vector<std::pair<std::string, std::string>> stored;
  for (data.First(); !data.Eof(); data.Next())
    stored.emplace_back(data.FieldByName("APROFILEKEY_").AsString(), data.FieldByName("APROFILEVALUE_").AsString());

  enum class Action { Keep, Update, Insert };
  std::vector<Action> actions;
  // The create privilege needs no check of its own when it is the same as the set privilege, which
  // was checked above. CmdCopyProfileID relies on this by passing one name for both.
  bool createChecked = skipPrivileges || createPrivilege == setPrivilege;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    auto it = std::find_if(stored.begin(), stored.end(),
                           [&](const auto& row) { return xqel::IEquals(row.first, keys[k]); });
    if (it == stored.end()) {
      // Asked only when the first missing key turns up, and once per call. A caller who may change
      // values but not create them can therefore still update keys that exist.
      if (!createChecked) {
        if (int code = HasPrivilege(createPrivilege, profileIds); code != kProfileOk) return code;
        createChecked = true;
      }
      actions.push_back(Action::Insert);
    } else {
      // An unchanged value is not written again, so saving a form without changes touches no row.
      actions.push_back(it->second == JListItem(values, k) ? Action::Keep : Action::Update);
    }
  }
  const std::string update = "UPDATE U_PROFILE SET APROFILEVALUE_=:p1 WHERE PROFILEID_=:p2 AND APROFILEKEY_=:p3";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::string value = JListItem(values, k);
    if (actions[k] == Action::Keep) continue;
    if (actions[k] == Action::Insert) {
      try {
        xQELExecuteSQL(DM().DS_U_PROFILE,
                       "INSERT INTO U_PROFILE (PROFILEID_, APROFILEKEY_, APROFILEVALUE_) VALUES (:p1, :p2, :p3)",
                       {*target, keys[k], value});
        continue;
      } catch (const xqel::DuplicateKeyError&) {
        // Present after all (written meanwhile, or the key twice in the call).
      }
    }
    // A value that changed no row was not stored: the caller must not say it was.
    if (xQELExecuteSQL(DM().DS_U_PROFILE, update, {value, *target, keys[k]}) < 1)
      throw xqel::SqlError("the profile value " + keys[k] + " of profile " + std::to_string(*target) +
                           " was not stored");
  }
  t.Commit();
  return kProfileOk;
}

// The keys of one call are deleted in a single transaction, after both privilege checks. A key
// that matches no row is not an error, so the result is also kProfileOk when nothing was there to
// delete.
int TQEL3KernelV1Service::DeleteValues(const std::string& privilege, const std::vector<std::string>& values,
                                       const std::vector<std::string>& keys, const std::string& targetId,
                                       const std::string& profileIds) {
  if (profileIds.empty() || targetId.empty() || keys.empty()) return kProfileInputEmpty;
  if (int code = HasPrivilege(privilege, profileIds); code != kProfileOk) return code;
  if (int code = ProtectedKeysCheck(keys, profileIds); code != kProfileOk) return code;
  LockTables();
  auto target = ProfileNumber(targetId);
  if (!target) return kProfileNotFound;
  TxQELTransaction t(DM().xQELDataConnection);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // A key with a value at the same position is deleted only if the stored value equals it. Keys
    // beyond the end of values go whatever they hold. With keys A and B and the single value x, A
    // is removed only when it is x, and B in any case.
    if (k < values.size())
      xQELExecuteSQL(DM().DS_U_PROFILE,
                     "DELETE FROM U_PROFILE WHERE PROFILEID_=:p1 AND APROFILEKEY_=:p2 AND APROFILEVALUE_=:p3",
                     {*target, keys[k], values[k]});
    else
      xQELExecuteSQL(DM().DS_U_PROFILE, "DELETE FROM U_PROFILE WHERE PROFILEID_=:p1 AND APROFILEKEY_=:p2",
                     {*target, keys[k]});
  }
  t.Commit();
  return kProfileOk;
}

// Fills two parallel lists: values[i] belongs to keys[i]. Both are cleared first, so a refused
// call does not leave the caller with older content. The privilege is a parameter because deleting
// and copying a profile read it under their own names.
int TQEL3KernelV1Service::ReadAllPairs(const std::string& privilege, const std::string& targetId,
                                       const std::string& profileIds, std::vector<std::string>& keys,
                                       std::vector<std::string>& values) {
  keys.clear();
  values.clear();
  if (profileIds.empty() || targetId.empty()) return kProfileInputEmpty;
  if (int code = HasPrivilege(privilege, profileIds); code != kProfileOk) return code;
  auto target = ProfileNumber(targetId);
  // A target that is not a number has no rows, which is treated like an empty profile and not as
  // an error. WriteValues and DeleteValues answer kProfileNotFound for the same text.
  if (!target) return kProfileOk;
  auto& data = DM().DS_U_PROFILE.Open(
      "SELECT APROFILEKEY_,APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=:p1 ORDER BY rowid", {*target});
  for (data.First(); !data.Eof(); data.Next()) {
    keys.push_back(data.FieldByName("APROFILEKEY_").AsString());
    values.push_back(data.FieldByName("APROFILEVALUE_").AsString());
  }
  return kProfileOk;
}

// Each key forms one condition, and a profile has to meet them all. With key A and value 1, and
// key B marked as not existing, the result is the profiles that hold A as 1 and have no row for B.
int TQEL3KernelV1Service::FindProfiles(const std::string& profileIds, const std::vector<std::string>& keys,
                                       const std::vector<std::string>& values,
                                       const std::vector<std::string>& notExist,
                                       const std::vector<std::string>& withLike, std::vector<std::string>& ids) {
  ids.clear();
  if (profileIds.empty()) return kProfileInputEmpty;
  if (int code = HasPrivilege("sysPrivilege_GetProfileValueEx", profileIds); code != kProfileOk) return code;
  auto idsOf = [this](const std::string& sql, const xqel::Params& params) {
    std::vector<std::string> out;
    auto& data = DM().DS_U_PROFILE.Open(sql, params);
    for (data.First(); !data.Eof(); data.Next()) out.push_back(data.FieldByName("PROFILEID_").AsString());
    return out;
  };
  // Without conditions the ids of all profiles are returned. A profile is known only by its rows,
  // so one without rows does not appear.
  if (keys.empty()) {
    ids = idsOf("SELECT DISTINCT PROFILEID_ FROM U_PROFILE ORDER BY PROFILEID_", {});
    return kProfileOk;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    bool like = JStrToBool(JListItem(withLike, i), false);
    bool missing = JStrToBool(JListItem(notExist, i), false);
    std::string op = like ? " LIKE " : " = ";
    std::string condition = "APROFILEKEY_" + op + ":p1";
    xqel::Params params{keys[i]};
    // An empty value leaves the value out of the condition, so the key alone decides. It is
    // therefore not possible to search for keys stored with an empty value this way.
    if (!JListItem(values, i).empty()) {
      condition += " AND APROFILEVALUE_" + op + ":p2";
      params.emplace_back(values[i]);
    }
    std::string sql = "SELECT DISTINCT PROFILEID_ FROM U_PROFILE WHERE " + condition;
    // The condition is turned round for the whole profile, not for the single row. NOT inside the
    // condition would also find profiles that hold the key next to other rows.
    if (missing) sql = "SELECT DISTINCT PROFILEID_ FROM U_PROFILE WHERE NOT PROFILEID_ IN (" + sql + ")";
    std::vector<std::string> found = idsOf(sql + " ORDER BY PROFILEID_", params);
    // The first key supplies the starting set and later ones only remove from it, so the order by
    // profile id is kept.
    if (i == 0) {
      ids = std::move(found);
    } else {
      std::erase_if(ids, [&](const std::string& id) { return std::find(found.begin(), found.end(), id) == found.end(); });
    }
  }
  return kProfileOk;
}

// Reads along the whole chain, so the mark may come from a lower profile. Refusal, an empty chain
// and a value other than "1" all give kProfileNotFound, so callers cannot tell these cases apart.
int TQEL3KernelV1Service::UserProfileIsInitialized(const std::string& profileIds) {
  if (profileIds.empty()) return kProfileNotFound;
  int code = 0;
  auto v = ReadValues("sysPrivilege_GetProfileValue", profileIds, JStrToStringList(profileIds, ";"),
                      {"sysProfileIsInitialized"}, {}, code);
  return code == kProfileOk && !v.empty() && v[0].Value == "1" ? kProfileOk : kProfileNotFound;
}

// ---- commands ---------------------------------------------------------------------------

namespace {

// A caller that names no separator gets the default. The same function serves reading and writing,
// so answers are joined with the separator the request was split by.
std::string Separator(const TxQELApplicationConnection& c) {
  std::string sep = c.XML_Read_ApplicationUnitWStr("ProfileSeparator");
  return sep.empty() ? std::string("@;@;") : sep;
}

// A list unit, or a text unit split at the profile separator.
std::vector<std::string> ListUnit(const TxQELApplicationConnection& c, std::string_view name, bool list) {
  return list ? c.XML_Read_ApplicationUnitWStrL(name) : JStrToStringList(c.XML_Read_ApplicationUnitWStr(name), Separator(c));
}

}  // namespace

// The target decides whose chain is read, while the rights are always taken from the caller's
// ProfileIDs. The answer units are written on failure too, then with empty values, so the client
// has to look at ProfileErrCode.
void TQEL3KernelV1Service::GetProfileValuesCommand(TxQELApplicationConnection& c, Form form, Target target,
                                                   bool ex) {
  const bool list = form == Form::List;
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::vector<std::string> keys = ListUnit(c, "ProfileKeys", list);
  std::vector<std::string> defaults = ListUnit(c, "ProfileDefaults", list);
  int code = profileIds.empty() ? kProfileInputEmpty : kProfileOk;
  std::string privilege = "sysPrivilege_GetProfileValueEx";
  std::string chain;
  if (code == kProfileOk) {
    switch (target) {
      // Reading one's own chain uses a privilege from kAlwaysGranted, so it works for profiles
      // that hold no privileges at all.
      case Target::Caller:
        privilege = "sysPrivilege_GetProfileValue";
        chain = profileIds;
        break;
      case Target::User: {
        std::string userId = c.XML_Read_ApplicationUnitWStr("UserID"), session;
        // Reading another user's values takes two privileges: this one to learn the user's chain,
        // and sysPrivilege_GetProfileValueEx, which ReadValues checks afterwards. Both are checked
        // against the caller's chain.
        code = HasPrivilege("sysPrivilege_GetUserProfileIDsEx", profileIds);
        if (code == kProfileOk) {
          LiveSessionOfUser(userId, session);
          code = UserProfileIDs(session, userId, chain);
        }
        break;
      }
      case Target::Profile: chain = c.XML_Read_ApplicationUnitWStr("ProfileID"); break;
    }
  }
  std::vector<TProfileValue> read;
  // ReadValues sets code anew, so an empty target chain or key list is reported as
  // kProfileInputEmpty.
  if (code == kProfileOk) read = ReadValues(privilege, profileIds, JStrToStringList(chain, ";"), keys, defaults, code);
  std::vector<std::string> values, topLevel;
  for (const auto& v : read) {
    values.push_back(v.Value);
    topLevel.push_back(v.TopLevel ? "1" : "0");
  }
  if (list) {
    c.XML_Write_ApplicationUnitWStrL("ProfileValues", values);
    if (ex) c.XML_Write_ApplicationUnitWStrL("ProfileValuesIsToplevel", topLevel);
  } else {
    c.XML_Write_ApplicationUnitWStr("ProfileValues", JStringListToStr(values, Separator(c)));
    if (ex) c.XML_Write_ApplicationUnitWStr("ProfileValuesIsToplevel", JStringListToStr(topLevel, Separator(c)));
  }
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

// Writes go to a single profile, even when the target is a chain. WriteValues does the checks and
// the work, and its code is the whole answer.
void TQEL3KernelV1Service::SetProfileValuesCommand(TxQELApplicationConnection& c, Form form, Target target) {
  const bool list = form == Form::List;
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::vector<std::string> keys = ListUnit(c, "ProfileKeys", list);
  std::vector<std::string> values = ListUnit(c, "ProfileValues", list);
  int code = profileIds.empty() ? kProfileInputEmpty : kProfileOk;
  std::string targetId, setPrivilege = "sysPrivilege_SetProfileValueEx",
                        createPrivilege = "sysPrivilege_CreateProfileValueEx";
  bool lock = true;
  if (code == kProfileOk) {
    switch (target) {
      case Target::Caller:
        // With the chain "7;3;0" the value is stored in 7. It then wins over the same key in 3 and
        // 0, which stay as they are for other users of those profiles.
        targetId = FirstItem(profileIds);
        setPrivilege = "sysPrivilege_SetProfileValue";
        createPrivilege = "sysPrivilege_CreateProfileValue";
        // This is the one path that writes without LockTables. The transaction in WriteValues
        // still covers reading and writing the values.
        lock = false;
        break;
      case Target::User: {
        std::string userId = c.XML_Read_ApplicationUnitWStr("UserID"), session, chain;
        code = HasPrivilege("sysPrivilege_GetUserProfileIDsEx", profileIds);
        if (code == kProfileOk) {
          LiveSessionOfUser(userId, session);
          code = UserProfileIDs(session, userId, chain);
        }
        // If the user's chain could not be found, code is already set and WriteValues is not
        // called. If it is found but empty, targetId is empty and WriteValues answers
        // kProfileInputEmpty.
        targetId = FirstItem(chain);
        break;
      }
      case Target::Profile: targetId = c.XML_Read_ApplicationUnitWStr("ProfileID"); break;
    }
  }
  if (code == kProfileOk)
    code = WriteValues(false, lock, createPrivilege, setPrivilege, values, keys, targetId, profileIds);
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

// No check of the input is needed here, as DeleteValues refuses empty ids and keys itself. Values
// may be fewer than keys, and the remaining keys are then deleted whatever their value.
void TQEL3KernelV1Service::DeleteProfileValuesCommand(TxQELApplicationConnection& c, Form form) {
  const bool list = form == Form::List;
  int code = DeleteValues("sysPrivilege_DeleteProfileValueEx", ListUnit(c, "ProfileValues", list),
                          ListUnit(c, "ProfileKeys", list), c.XML_Read_ApplicationUnitWStr("ProfileID"),
                          c.XML_Read_ApplicationUnitWStr("ProfileIDs"));
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

void TQEL3KernelV1Service::GetProfileAllKeyValuePairsCommand(TxQELApplicationConnection& c, Form form) {
  std::vector<std::string> keys, values;
  int code = ReadAllPairs("sysPrivilege_GetProfileValueEx", c.XML_Read_ApplicationUnitWStr("ProfileID"),
                          c.XML_Read_ApplicationUnitWStr("ProfileIDs"), keys, values);
  if (form == Form::List) {
    c.XML_Write_ApplicationUnitWStrL("ProfileKeys", keys);
    c.XML_Write_ApplicationUnitWStrL("ProfileValues", values);
    c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
    return;
  }
  std::string sep = Separator(c);
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
  c.XML_Write_ApplicationUnitWStr("ProfileKeys", JStringListToStr(keys, sep, keys.size() > 1));
  c.XML_Write_ApplicationUnitWStr("ProfileValues", JStringListToStr(values, sep, values.size() > 1));
}

void TQEL3KernelV1Service::GetProfileAllProfileIDsCommand(TxQELApplicationConnection& c, Form form) {
  const bool list = form == Form::List;
  std::vector<std::string> ids;
  int code = FindProfiles(c.XML_Read_ApplicationUnitWStr("ProfileIDs"), ListUnit(c, "ProfileKeys", list),
                          ListUnit(c, "ProfileValues", list), ListUnit(c, "ProfileSearchForNotExist", list),
                          ListUnit(c, "ProfileSearchWithLike", list), ids);
  // The answer uses the unit name ProfileIDs, which carried the caller's chain in the request. The
  // ids are joined with semicolons in both forms, not with the profile separator.
  c.XML_Write_ApplicationUnitWStr("ProfileIDs", JStringListToStr(ids, ";", ids.size() > 1));
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

// The new id is the highest one in use plus one: 5 leads to "6", and an empty table starts with
// "0". On refusal the ProfileID unit is written empty.
void TQEL3KernelV1Service::CmdCreateProfileID(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string newId;
  int code = profileIds.empty() ? kProfileInputEmpty : HasPrivilege("sysPrivilege_CreateProfileID", profileIds);
  if (code == kProfileOk) {
    LockTables();
    // Reading the highest id and writing the new profile is one transaction,
    // so two requests never make the same id.
    TxQELTransaction t(DM().xQELDataConnection);
    auto& data = DM().DS_U_PROFILE.Open("SELECT PROFILEID_ FROM U_PROFILE ORDER BY PROFILEID_ DESC LIMIT 1");
    newId = data.IsEmpty() ? "0" : std::to_string(data.FieldByName("PROFILEID_").AsInteger() + 1);
    // The comment row is what makes the profile exist. Without a row the next call would find the
    // same highest id and hand out the same number again. Privileges are skipped because
    // sysPrivilege_CreateProfileID was checked above.
    code = WriteValues(true, true, {}, {}, {"-"}, {"sysProfileComment"}, newId, profileIds);
    t.Commit();
  }
  c.XML_Write_ApplicationUnitWStr("ProfileID", newId);
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

// Reads all pairs of the profile and deletes exactly these, within one transaction. DeleteValues
// also checks protected keys, so a profile that holds privileges can be deleted only with
// sysPrivilege_ChangePrivilege. A profile without rows gives kProfileInputEmpty, because its key
// list is empty.
void TQEL3KernelV1Service::CmdDeleteProfileID(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string profileId = c.XML_Read_ApplicationUnitWStr("ProfileID");
  std::vector<std::string> keys, values;
  LockTables();
  TxQELTransaction t(DM().xQELDataConnection);
  int code = ReadAllPairs("sysPrivilege_DeleteProfileID", profileId, profileIds, keys, values);
  if (code == kProfileOk) code = DeleteValues("sysPrivilege_DeleteProfileID", values, keys, profileId, profileIds);
  // Reached on refusal as well. Nothing has been deleted then, since DeleteValues returns its
  // codes before the first delete.
  t.Commit();
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

// Copies by merging: keys of the source are added to the destination or overwrite it, and keys
// found only in the destination stay. The destination need not exist, as missing keys are
// inserted. Copying protected keys also needs sysPrivilege_ChangePrivilege, and a source without
// rows gives kProfileInputEmpty.
void TQEL3KernelV1Service::CmdCopyProfileID(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::vector<std::string> keys, values;
  LockTables();
  TxQELTransaction t(DM().xQELDataConnection);
  int code =
      ReadAllPairs("sysPrivilege_CopyProfileID", c.XML_Read_ApplicationUnitWStr("ProfileIDSource"), profileIds, keys,
                   values);
  if (code == kProfileOk)
    code = WriteValues(false, true, "sysPrivilege_CopyProfileID", "sysPrivilege_CopyProfileID", values, keys,
                       c.XML_Read_ApplicationUnitWStr("ProfileIDDestination"), profileIds);
  t.Commit();
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

void TQEL3KernelV1Service::CmdUserProfileIsInitialized(TxQELApplicationConnection& c) {
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", UserProfileIsInitialized(c.XML_Read_ApplicationUnitWStr("ProfileIDs")));
}

// Writes the default profiles 0 to 5 unless the caller's chain already shows the initialized mark.
// Existing keys among them are set back to the defaults, other keys of these profiles are left
// alone. No answer unit is written.
void TQEL3KernelV1Service::CmdUserProfileInitialize(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  if (UserProfileIsInitialized(profileIds) == kProfileOk) return;
  LockTables();
  // Privileges are skipped, but the caller's chain has to be given: every
  // write refuses an empty one, so nothing is written.
  if (profileIds.empty()) return;
  const std::string& chain = profileIds;
  std::vector<std::string> demoKeys = {"sysProfileComment", "sysProfileIdentification"};
  std::vector<std::string> demoValues = {"Demo American Profile", "DemoAmerica"};
  // Starts at 2 to leave out the admin and change privileges. The demo profile gets the remaining
  // 18 privileges, but can neither act as administrator nor hand out privileges.
  for (std::size_t i = 2; i < kProtectedKeys.size(); ++i) {
    demoKeys.push_back(kProtectedKeys[i]);
    demoValues.push_back("1");
  }
  struct Row {
    const char* id;
    std::vector<std::string> keys, values;
  };
  // A profile may appear in several rows, as each row is one WriteValues call. Keys and values of
  // a row are matched by position and need the same length. The mark is stored in profile 0, so a
  // chain has to include that profile to see it.
  const std::vector<Row> rows = {
      {"1", {"sysPrivilege_AdminPrivilege"}, {"1"}},
      {"0", {"sysProfileIsInitialized"}, {"1"}},
      {"0", {"sysProfileComment", "sysProfileIdentification"}, {"Basic Common Profile", "Basic"}},
      {"1", {"sysProfileComment", "sysProfileIdentification"}, {"Administration Profile", "Admin"}},
      {"2", {"sysProfileComment", "sysProfileIdentification"}, {"Guest Profile", "Guest"}},
      {"3", demoKeys, demoValues},
      {"4", {"sysProfileComment", "sysProfileIdentification"}, {"Demo German Profile", "DemoGerman"}},
      {"5", {"sysProfileComment", "sysProfileIdentification"}, {"Demo Chinese Profile", "DemoChinese"}},
  };
  // One transaction around all rows, so the initialized mark is not stored without the profiles it
  // stands for, although it is written near the start.
  TxQELTransaction t(DM().xQELDataConnection);
  // The returned code can be ignored: privileges are skipped, the ids are numbers, and neither the
  // keys nor the chain are empty. Database errors come as exceptions and prevent the commit.
  for (const auto& row : rows) WriteValues(true, true, {}, {}, row.values, row.keys, row.id, chain);
  t.Commit();
}
