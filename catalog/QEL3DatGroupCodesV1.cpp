/*
 * Answers a request for the group codes of parts, for the display rows of those codes and for the
 * name of the database file behind them, in any combination. Execute reads the profile first,
 * because the alias and group id it yields steer every later query, then works out which parts are
 * meant and collects their codes in a TCodes. ReadCodes and ReadDisplayRows each choose between
 * the alias database (offline) and the QEL3Run catalog (online), and both ask GroupsAvailable
 * before they open anything. Results go back either as text units of the answer or straight into
 * the string lists the caller handed over.
 */
#include "catalog/QEL3DatGroupCodesV1.h"

#include "catalog/DBService.h"
#include "framework/DatabaseBusy.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"

namespace {

using namespace xqel::catalog;

// Applies only to parts passed by handle; longer lists are cut to their first 1000 entries.
constexpr std::size_t kMaxPointerList = 1000;
constexpr const char* kDefaultGroupsAlias = "QEL3UserGroups";

// The groups connection starts on the default alias, and Execute replaces it with the profile's
// alias before the first read. The U_ tables are read through that connection, the X_ tables
// through QEL3Run.
class TQEL3DatGroupCodesV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatGroupCodesV1DataModule() : TxQELCustomDataModule("QEL3DatGroupCodesV1") {}
  TxQELDataConnection xQELDBServiceDataConnectionGroups{kDefaultGroupsAlias};
  TxQELDataSetDirect DS_U_PROGR{&xQELDBServiceDataConnectionGroups, "U_PROGR"};
  TxQELDataSetDirect DS_U_PROGS{&xQELDBServiceDataConnectionGroups, "U_PROGS"};
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect DS_X_PARTNOGROUP{&xQELDBServiceDataConnection, "X_PARTNOGROUP"};
  TxQELDataSetDirect DS_X_GROUPSTRINGS{&xQELDBServiceDataConnection, "X_GROUPSTRINGS2"};
};

// An alias from the profile names a database of the installation: plain
// name characters only, so that it can never become a path.
bool IsPlainAlias(const std::string& alias) {
  // An empty alias is refused too, which sends Execute to the default without a trace message.
  if (alias.empty()) return false;
  // One character outside the set refuses the whole alias: "QEL3UserGroups" passes, "a/b" or
  // "a.mdb" does not.
  for (char ch : alias)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

// Three parallel lists: index i in each belongs to the same row, so they must grow together. Take
// appends, which lets several batches gather in one object.
struct TCodes {
  TxQELStringList partNos, normal, special;
  void Take(TxQELCustomDataSet& rows) {
    for (rows.First(); !rows.Eof(); rows.Next()) {
      partNos.push_back(rows.FieldByName("PARTNO_").AsString());
      normal.push_back(rows.FieldByName("GROUPNORMAL_").AsString());
      special.push_back(rows.FieldByName("GROUPSPECIAL_").AsString());
    }
  }
  // The first entry of the part number, compared without regard to case.
  bool Find(const std::string& partNo, std::string& n, std::string& s) const {
    // When nothing matches, n and s keep what the caller put in them; Execute relies on this for
    // its "-" defaults.
    for (std::size_t i = 0; i < partNos.size(); ++i)
      if (xqel::IEquals(partNos[i], partNo)) {
        n = normal[i];
        s = special[i];
        return true;
      }
    return false;
  }
};

class TQEL3DatGroupCodesV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatGroupCodesV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatGroupCodesV1DataModule>();
    // The values come back joined by "|" in the order of the names, and the items are counted from
    // 1. The third one is requested but not used here.
    std::string profile = ProfileValues(*this, "sysPartNoGroupID|shpGroupsAlias|shpGroupsAliasModifier",
                                        "0|QEL3UserGroups|QEL3UserBaskets_2K.mdb-->QEL3UserBaskets_2K.mdb", "|");
    groupId_ = xqel::Trim(JGetNthItemW(profile, 1, "|"));
    std::string alias = xqel::Trim(JGetNthItemW(profile, 2, "|"));
    if (!IsPlainAlias(alias)) {
      if (!alias.empty()) xQELDS("QEL3DatGroupCodesV1: ignored the group-code alias " + alias, 3);
      alias = kDefaultGroupsAlias;
    }
    dm.xQELDBServiceDataConnectionGroups.xQELAlias = alias;
    offline_ = xQELRuntimeModus_Offline();

    bool infoWanted = c.XML_Read_ApplicationUnitInt("GroupInfoWanted", 0) != 0;
    bool fileWanted = c.XML_Read_ApplicationUnitInt("GroupDBFileNameWanted", 0) != 0;
    TxQELStringList* infoLists[6] = {};
    bool infoInLists = false;
    // The caller's lists are used only if all six resolve. With a single one absent, infoInLists
    // turns false and the rows are written as the GroupInfo text instead.
    if (infoWanted && c.XML_Read_ApplicationUnitExists("GroupColumns")) {
      const char* names[6] = {"GroupColumns", "GroupFormatIds", "GroupTextIds",
                              "GroupTxts", "GroupFontColors", "GroupBackgroundColors"};
      infoInLists = true;
      for (int i = 0; i < 6; ++i) {
        infoLists[i] = c.XML_Read_ApplicationUnitObject<TxQELStringList>(names[i]);
        infoInLists = infoInLists && infoLists[i] != nullptr;
      }
    }
    std::string partNo = xqel::Trim(c.XML_Read_ApplicationUnitWStr("PartNo"));
    std::string partNoList = xqel::Trim(c.XML_Read_ApplicationUnitWStr("PartNoList"));
    auto* pointerList = c.XML_Read_ApplicationUnitObject<TxQELStringList>("PartNoListPointer");
    auto* normalList = c.XML_Read_ApplicationUnitObject<TxQELStringList>("GroupNormalList");
    auto* specialList = c.XML_Read_ApplicationUnitObject<TxQELStringList>("GroupSpecialList");

    // The first source that is filled decides: PartNo, then PartNoList, then the list passed by
    // handle. The others are ignored, not merged.
    enum { None, Single, TextList, PointerList, All } form = None;
    std::vector<std::string> requested;
    if (!partNo.empty()) {
      form = Single;
      requested = {partNo};
    } else if (!partNoList.empty()) {
      form = TextList;
      requested = xqel::Split(partNoList, ",");
    } else if (pointerList) {
      // An empty list is a request for every part, not for none; it is then filled with the part
      // numbers found.
      if (pointerList->empty()) {
        form = All;
      } else {
        form = PointerList;
        // This shortens the caller's own list, so the codes appended later still match it index by
        // index.
        if (pointerList->size() > kMaxPointerList) pointerList->resize(kMaxPointerList);
        requested = *pointerList;
      }
    } else if (!infoWanted && !fileWanted) {
      return;
    }

    if (form != None) {
      TCodes codes;
      if (form == All) {
        // The three lists are replaced from the same rows, so equal indexes belong together.
        // Without a readable group-code database they come back empty.
        ReadCodes({}, true, codes);
        if (pointerList) *pointerList = codes.partNos;
        if (normalList) *normalList = codes.normal;
        if (specialList) *specialList = codes.special;
      } else {
        for (const auto& batch : Batches(requested, kPartNoBatch)) ReadCodes(batch, false, codes);
      }
      // A part without a row keeps "-" for both codes. If A1 has codes 5 and 7 and B2 has none,
      // PartNo "A1" gives "A1;5;7", while PartNoList "A1,B2" gives "A1;5;7;B2;-;-;" with a closing
      // separator after each part.
      if (form == Single || form == TextList) {
        std::string result;
        for (const auto& p : requested) {
          std::string n = "-", s = "-";
          codes.Find(p, n, s);
          result += p + ";" + n + ";" + s + (form == TextList ? ";" : "");
        }
        c.XML_Write_ApplicationUnitWStr("PartNoResult", result);
      } else if (form == PointerList) {
        // One entry is added per requested part, found or not, in request order. The codes are
        // appended, unlike in the All form, so indexes match the part list only if the caller's
        // lists arrive empty.
        for (const auto& p : requested) {
          std::string n = "-", s = "-";
          codes.Find(p, n, s);
          if (normalList) normalList->push_back(n);
          if (specialList) specialList->push_back(s);
        }
      }
    }

    if (infoWanted) {
      TxQELStringList cols[6];
      ReadDisplayRows(c.Get_xQELLanguage(), cols);
      if (infoInLists) {
        for (int i = 0; i < 6; ++i) *infoLists[i] = cols[i];
      } else {
        std::string info;
        // One row is six fields parted by tabs and ended by a carriage return; with no rows the
        // unit is written as an empty text.
        for (std::size_t r = 0; r < cols[0].size(); ++r)
          info += cols[0][r] + "\t" + cols[1][r] + "\t" + cols[2][r] + "\t" + cols[3][r] + "\t" + cols[4][r] + "\t" +
                  cols[5][r] + "\r";
        c.XML_Write_ApplicationUnitWStr("GroupInfo", info);
      }
    }
    if (fileWanted) {
      const TxQELDataConnection& conn =
          offline_ ? dm.xQELDBServiceDataConnectionGroups : dm.xQELDBServiceDataConnection;
      c.XML_Write_ApplicationUnitWStr("GroupDBFileName", conn.DatabaseFile());
    }
  }

 private:
  // A group-code database that does not exist answers no rows (it is never
  // created by reading it).
  bool GroupsAvailable() {
    auto& dm = DataModuleAs<TQEL3DatGroupCodesV1DataModule>();
    // Online the codes come from the catalog, so the alias database need not exist.
    if (!offline_) return true;
    if (JFileExists(dm.xQELDBServiceDataConnectionGroups.DatabaseFile())) return true;
    xQELDS("QEL3DatGroupCodesV1: no group-code database for alias " + dm.xQELDBServiceDataConnectionGroups.xQELAlias,
           3);
    return false;
  }

  // Appends to codes and leaves it as it was when there is no database. With all set, the batch
  // must be empty, since its values are bound even though the statement then has no placeholders
  // for them.
  void ReadCodes(const std::vector<std::string>& batch, bool all, TCodes& codes) {
    auto& dm = DataModuleAs<TQEL3DatGroupCodesV1DataModule>();
    if (!GroupsAvailable()) return;
    xqel::Params params;
    std::string sql;
    if (offline_) {
      sql = "SELECT PARTNO_,GROUPNORMAL_,GROUPSPECIAL_ FROM U_PROGR ";
      if (!all) sql += "WHERE PARTNO_ IN (" + Placeholders(batch.size()) + ") ";
      sql += "ORDER BY PARTNO_";
      AppendParams(params, batch);
      // A group-code database that cannot be read fails this service only:
      // its callers go on without group codes.
      xqel::TxQELReadFallback withoutCodes;
      codes.Take(dm.DS_U_PROGR.Open(sql, params));
    } else {
      sql = "SELECT PARTNO_,GROUPNORMAL_,GROUPSPECIAL_ FROM X_PARTNOGROUP WHERE (GROUPID_ = ?) ";
      // Must be bound before the part numbers, because the group id's placeholder stands first in
      // the statement.
      params.push_back(NodeIdValue(groupId_));
      if (!all) sql += "AND (PARTNO_ IN (" + Placeholders(batch.size()) + ")) ";
      sql += "ORDER BY PARTNO_";
      AppendParams(params, batch);
      codes.Take(dm.DS_X_PARTNOGROUP.Open(sql, params));
    }
  }

  // The columns are taken by position, so both SELECT lists must keep the order of the names array
  // in Execute: column, format id, text id, text, font colour, background colour.
  void ReadDisplayRows(const std::string& language, TxQELStringList (&cols)[6]) {
    auto& dm = DataModuleAs<TQEL3DatGroupCodesV1DataModule>();
    if (!GroupsAvailable()) return;
    TxQELCustomDataSet* rows;
    if (offline_) {
      xqel::TxQELReadFallback withoutCodes;
      rows = &dm.DS_U_PROGS.Open(
          "SELECT GROUPCOLUMN_,FORMATID_,TXTSHORT_,TXT_,FONTCOLOR_,BACKGROUNDCOLOR_ FROM U_PROGS\r\n"
          "WHERE (LNGID_ = ?)\r\nORDER BY GROUPCOLUMN_ DESC, TXTSHORT_",
          {language});
    } else {
      rows = &dm.DS_X_GROUPSTRINGS.Open(
          "SELECT GROUPCOLUMN_,FORMATID_,TXTSHORT_,TXT_,FONTCOLOR_,BACKGROUNDCOLOR_ FROM X_GROUPSTRINGS2 WHERE "
          "(LNGID_ = ?) AND (GROUPID_ = ?)",
          {language, NodeIdValue(groupId_)});
    }
    for (rows->First(); !rows->Eof(); rows->Next())
      for (std::size_t i = 0; i < 6; ++i) cols[i].push_back(rows->Field(i).AsString());
  }

  // Both members are set at the start of Execute; the read helpers depend on them.
  std::string groupId_;
  bool offline_ = true;
};

}  // namespace

void QEL3DatGroupCodesV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatGroupCodesV1Service>("QEL3DatGroupCodesV1", request, answer);
}
