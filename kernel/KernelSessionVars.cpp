// Session variables: named texts kept per session. An empty value is never
// stored; writing one deletes the variable.
#include <algorithm>
#include <optional>

#include "framework/DatabaseBusy.h"
#include "framework/DiskFull.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "kernel/QEL3KernelV1.h"

namespace {

// How long a session variable's write waits for another program's lock.
constexpr int kSessionVarLockWaitMs = 1000;

// The key condition of the session-variable statements, from parameter first on.
std::string KeyCondition(std::size_t count, std::size_t first) {
  if (count == 1) return "ASESSIONVARKEY_=:p" + std::to_string(first);
  std::string out = "ASESSIONVARKEY_ IN (";
  for (std::size_t i = 0; i < count; ++i) out += (i ? ",:p" : ":p") + std::to_string(first + i);
  return out + ")";
}

xqel::Params SessionAndKeys(const std::string& sessionId, const std::vector<std::string>& keys) {
  xqel::Params p{sessionId};
  for (const auto& k : keys) p.emplace_back(k);
  return p;
}

std::string Separator(const TxQELApplicationConnection& c) {
  std::string sep = c.XML_Read_ApplicationUnitWStr("SessionVarSeparator");
  return sep.empty() ? std::string("@;@;") : sep;
}

}  // namespace

std::vector<std::string> TQEL3KernelV1Service::ReadSessionVars(const std::string& sessionId,
                                                               const std::vector<std::string>& keys,
                                                               const std::vector<std::string>& defaults) {
  if (JIsWhiteW(sessionId) || keys.empty()) return {};
  // A read that fails is no session without variables: it fails the command.
  std::vector<std::pair<std::string, std::string>> rows;
  auto& data = DM().DS_S_SESSIONVAR.Open("SELECT ASESSIONVARKEY_,ASESSIONVARVALUE_ FROM S_SESSIONVAR WHERE "
                                         "SESSIONID_=:p1 AND " +
                                             KeyCondition(keys.size(), 2),
                                         SessionAndKeys(sessionId, keys));
  for (data.First(); !data.Eof(); data.Next())
    rows.emplace_back(data.FieldByName("ASESSIONVARKEY_").AsString(), data.FieldByName("ASESSIONVARVALUE_").AsString());
  std::vector<std::string> values;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return xqel::IEquals(r.first, keys[k]); });
    values.push_back(it != rows.end() ? it->second : JListItem(defaults, k));
  }
  return values;
}

void TQEL3KernelV1Service::WriteSessionVars(const std::string& sessionId, const std::vector<std::string>& keys,
                                            const std::vector<std::string>& values, bool asPageWrite) {
  if (JIsWhiteW(sessionId) || keys.empty()) return;
  auto& ds = DM().DS_S_SESSIONVAR;
  // Values that stand already are not written again: a page that names its
  // language on every request only reads, and needs no write lock (another
  // program may hold it).
  {
    std::vector<std::pair<std::string, std::string>> stored;
    auto& now = ds.Open("SELECT ASESSIONVARKEY_,ASESSIONVARVALUE_ FROM S_SESSIONVAR WHERE SESSIONID_=:p1 AND " +
                            KeyCondition(keys.size(), 2),
                        SessionAndKeys(sessionId, keys));
    for (now.First(); !now.Eof(); now.Next())
      stored.emplace_back(now.FieldByName("ASESSIONVARKEY_").AsString(), now.FieldByName("ASESSIONVARVALUE_").AsString());
    bool standing = true;
    for (std::size_t k = 0; k < keys.size() && standing; ++k) {
      const std::string value = JListItem(values, k);
      auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& r) { return xqel::IEquals(r.first, keys[k]); });
      standing = value.empty() ? it == stored.end() : (it != stored.end() && it->second == value);
    }
    if (standing) return;
  }
  // Session variables are the session's own state (where the user is, what
  // a page keeps for the next): another program holding the kernel database
  // (a maker's update) must not hold the page up, so the write waits briefly
  // for the lock and is left out when it cannot have it (DatabaseBusyError).
  // A form's repost token is no such book: its post waits as for its change.
  std::optional<xqel::TxQELShortLockWait> briefly;
  if (!asPageWrite) briefly.emplace(kSessionVarLockWaitMs);
  // Reading the present names and writing are one transaction, so concurrent
  // writers of one session never lose a variable.
  TxQELTransaction t(DM().xQELDataConnection);
  std::vector<std::string> present;
  auto& data = ds.Open("SELECT ASESSIONVARKEY_ FROM S_SESSIONVAR WHERE SESSIONID_=:p1 AND " +
                           KeyCondition(keys.size(), 2),
                       SessionAndKeys(sessionId, keys));
  for (data.First(); !data.Eof(); data.Next()) present.push_back(data.FieldByName("ASESSIONVARKEY_").AsString());
  auto exists = [&](const std::string& key) {
    return std::any_of(present.begin(), present.end(), [&](const std::string& p) { return xqel::IEquals(p, key); });
  };
  const std::string update = "UPDATE S_SESSIONVAR SET ASESSIONVARVALUE_=:p1 WHERE SESSIONID_=:p2 AND ASESSIONVARKEY_=:p3";
  try {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string& key = keys[k];
      std::string value = JListItem(values, k);
      if (value.empty()) {
        if (exists(key))
          xQELExecuteSQL(ds, "DELETE FROM S_SESSIONVAR WHERE SESSIONID_=:p1 AND ASESSIONVARKEY_=:p2", {sessionId, key});
        continue;
      }
      // A value that changed no row was not stored: the caller must not say it was.
      auto updated = [&] {
        if (xQELExecuteSQL(ds, update, {value, sessionId, key}) < 1)
          throw xqel::SqlError("the session variable " + key + " was not stored");
      };
      if (exists(key)) {
        updated();
        continue;
      }
      try {
        xQELExecuteSQL(ds, "INSERT INTO S_SESSIONVAR(SESSIONID_,ASESSIONVARKEY_,ASESSIONVARVALUE_) VALUES (:p1,:p2,:p3)",
                       {sessionId, key, value});
        present.push_back(key);
      } catch (const xqel::DuplicateKeyError&) {
        updated();  // present after all
      }
    }
  } catch (...) {
    // What was written before the failing statement stays.
    t.Commit();
    throw;
  }
  t.Commit();
}

void TQEL3KernelV1Service::CmdGetSessionVarValues(TxQELApplicationConnection& c) {
  std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  requestSessionId_ = sessionId;
  std::string sep = Separator(c);
  auto values = ReadSessionVars(sessionId, JStrToStringList(c.XML_Read_ApplicationUnitWStr("SessionVarKeys"), sep),
                                JStrToStringList(c.XML_Read_ApplicationUnitWStr("SessionVarDefaults"), sep));
  c.XML_Write_ApplicationUnitWStr("SessionVarValues", JStringListToStr(values, sep));
}

void TQEL3KernelV1Service::CmdGetSessionVarValuesList(TxQELApplicationConnection& c) {
  std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  requestSessionId_ = sessionId;
  auto values = ReadSessionVars(sessionId, c.XML_Read_ApplicationUnitWStrL("SessionVarKeys"),
                                c.XML_Read_ApplicationUnitWStrL("SessionVarDefaults"));
  c.XML_Write_ApplicationUnitWStrL("SessionVarValues", values);
}

void TQEL3KernelV1Service::CmdSetSessionVarValues(TxQELApplicationConnection& c) {
  std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  requestSessionId_ = sessionId;
  std::string sep = Separator(c);
  WriteSessionVars(sessionId, JStrToStringList(c.XML_Read_ApplicationUnitWStr("SessionVarKeys"), sep),
                   JStrToStringList(c.XML_Read_ApplicationUnitWStr("SessionVarValues"), sep));
}

void TQEL3KernelV1Service::CmdSetSessionVarValuesList(TxQELApplicationConnection& c) {
  std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  requestSessionId_ = sessionId;
  WriteSessionVars(sessionId, c.XML_Read_ApplicationUnitWStrL("SessionVarKeys"),
                   c.XML_Read_ApplicationUnitWStrL("SessionVarValues"),
                   c.XML_Read_ApplicationUnitBoolean("SessionVarsAsPageWrite", false));
}

void TQEL3KernelV1Service::CmdRegister_SessionVar_ActionOnDelete(TxQELApplicationConnection& c) {
  xQELS_SESSION_S_SESSIONVAR_RegisterActionOnDelete(c.XML_Read_ApplicationUnitWStr("Register_SessionVar_Key"),
                                                    c.XML_Read_ApplicationUnitWStr("Register_SessionVar_Application"),
                                                    c.XML_Read_ApplicationUnitWStr("Register_SessionVar_Arguments"));
}
