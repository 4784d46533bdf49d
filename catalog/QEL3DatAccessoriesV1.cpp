/*
 * Builds the tree of accessories for one part number in memory and writes it as JSON,
 * tab-separated text or XML. BuildTree reads the top groups first; a group with a negative
 * interface is filled by LoadRecommended, the interfaces of the others are collected and read
 * together by LoadInterfaceParts. Both loaders gather their part numbers in the shared part list
 * before they ask for texts and picture names, one call for each. Writing starts after the tree is
 * complete, because the writers work on pointers into it.
 */
#include "catalog/QEL3DatAccessoriesV1.h"

#include <map>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>

#include "catalog/DBService.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"

namespace {

using namespace xqel::catalog;

// Serves both as the key of the recommended group in the tree and as the TEXTID_ under which its
// caption is looked up. It holds a non-ASCII letter, so a change of this file's encoding would
// change the bytes compared with the database.
constexpr const char* kRecommendedKey = "~Zub_EmpfohlenesZubehör";
// The index into this array is also the index into kindWanted and TPart::pictures, and its order
// is the order in which picture names are requested, taken and written as flat text or XML. The
// loops use a fixed count of 4, so a new kind needs all of these widened together.
constexpr const char* kPictureKinds[] = {"SIG", "SI0", "PIC", "SYM"};

class TQEL3DatAccessoriesV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatAccessoriesV1DataModule() : TxQELCustomDataModule("QEL3DatAccessoriesV1") {}
  TxQELDataConnection xQELDataConnection1{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect1{&xQELDataConnection1};
  TxQELDataSetDirect xQELDataSetDirect2{&xQELDataConnection1};
};

// children is "1" if the part has rows of its own in X_ACCESSORIES1, otherwise "0". Recommended
// parts are entered with "0" without that check.
struct TPart {
  std::string partNo, designation, type, children = "0";
  std::string pictures[4];  // SIG, SI0, PIC, SYM
};

// A node of the tree; the same type serves as root, group and sub-group. Sub-groups are held by
// pointer because the type is still incomplete where the map is declared. A sub-group has no
// interface, which the writers treat differently: JSON writes an empty value, the other two
// formats leave it out.
struct TAccGroup {
  std::string name, interface;
  // Children by key: sub-groups by key or caption, parts by part number.
  std::map<std::string, std::unique_ptr<TAccGroup>> groups;
  std::map<std::string, TPart> parts;
  std::map<std::string, std::string> partInterfaces;  // root only: part -> ";"-list
};

// The request's state: one per request, owned by Execute.
struct TLocalObject {
  std::string partNo, idCode1, idCode2, subset, language, format;
  bool picturesWanted = false;
  bool kindWanted[4] = {};
  TAccGroup root;
  // Leads from an interface, as text, to the key of its group in root.groups. Several interfaces
  // may share one key and so end up in one group.
  std::map<std::string, std::string> groupKeyOfInterface;
  TxQELStringList partList;
};

// Accepts up to 20 digits and nothing else, not even blanks. An empty text passes, so callers have
// to test for it separately, as Execute does before BuildTree.
bool IsValidPartNo(const std::string& partNo) {
  if (partNo.size() > 20) return false;
  for (char ch : partNo)
    if (ch < '0' || ch > '9') return false;
  return true;
}

class TQEL3DatAccessoriesV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatAccessoriesV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatAccessoriesV1DataModule>();
    // The dialect is checked before the request is read, since the statements here are written for
    // the desktop dialect only.
    if (dm.xQELDataConnection1.GetDataSetSubType() != kDialectDesktop)
      DialectNotSupported(dm.xQELDataConnection1.GetDataSetSubType());
    TLocalObject r;
    r.partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    // An invalid number is logged and cleared, not reported to the caller: BuildTree is then
    // skipped and the answer is an empty tree.
    if (!IsValidPartNo(r.partNo)) {
      xQELDS("QEL3DatAccessoriesV1: Not a valid part number: " + r.partNo, 3);
      r.partNo.clear();
    }
    r.idCode1 = c.XML_Read_ApplicationUnitWStr("IDCODE1");
    r.idCode2 = c.XML_Read_ApplicationUnitWStr("IDCODE2");
    // Without a format the answer is XML. A format other than J, F or X writes no tree, but is
    // still returned in OutputFormat.
    r.format = xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("format", "X"));
    std::string pic = xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("PICFormats"));
    r.picturesWanted = !xqel::Trim(pic).empty();
    // The kinds are searched as substrings, so any separator will do: "sig,pic" sets the first and
    // third flag. A text without a known kind leaves picturesWanted true but every flag false; no
    // names are then requested.
    for (int k = 0; k < 4; ++k) r.kindWanted[k] = r.picturesWanted && pic.find(kPictureKinds[k]) != std::string::npos;
    r.subset = ProfileValue(*this, "sysPartNoSubsetID", "");
    r.language = c.Get_xQELLanguage();

    if (!xqel::Trim(r.partNo).empty()) BuildTree(r);

    if (r.format == "J") {
      nlohmann::json tree = nlohmann::json::array();
      for (const auto& child : Ordered(r.root)) WriteJson(r, child, tree);
      c.XML_Write_ApplicationData("JSON", tree.dump(-1, ' ', true));
    } else if (r.format == "F") {
      std::string flat;
      for (const auto& child : Ordered(r.root)) WriteFlat(r, child, flat);
      c.XML_Write_ApplicationData("Flat", flat);
    } else if (r.format == "X") {
      for (const auto& child : Ordered(r.root)) WriteXml(r, c, child);
    }
    c.XML_Write_ApplicationUnitWStr("OutputFormat", r.format);
  }

 private:
  // The statements read from the part on, table by table in the written
  // order (CROSS JOIN), whatever statistics the catalogue carries.
  void BuildTree(TLocalObject& r) {
    auto& dm = DataModuleAs<TQEL3DatAccessoriesV1DataModule>();
    xqel::Variant subset = NodeIdValue(r.subset);
    // The first half yields one row per interface of the part, the second at most one row for the
    // recommended group, and only if a recommended accessory belongs to the subset. That row
    // carries the negated part number as KI, so 1234567 becomes -1234567. The sub-select confines
    // LIMIT 1 to the second half. Groups without a caption in the language drop out through the
    // join. The eight values follow the order of the question marks across both halves.
    auto& rows = dm.xQELDataSetDirect1.Open(
        "SELECT * FROM (SELECT 'CG' AS ID, I.GROUPKEY1_ AS KT, I.INTERFACE_ AS KI, PS.TXT_ AS TXT "
        "FROM X_ACCESSORIES1 A CROSS JOIN X_ACCESSORIESINTERFACES I CROSS JOIN X_PROGRAMSTRINGS PS WHERE A.PARTNO_=? AND "
        "A.INTERFACE_=I.INTERFACE_ AND PS.LNGID_=? AND PS.GROUP_='ZUB' AND PS.TEXTID_=I.GROUPKEY1_)\r\n"
        "UNION ALL\r\n"
        "SELECT * FROM (SELECT 'CG' AS ID, ? AS KT, -CAST(? AS INTEGER) AS KI, PS.TXT_ AS TXT "
        "FROM X_ACCESSORIESREC A CROSS JOIN X_PARTNOSUBSET PSS CROSS JOIN X_PROGRAMSTRINGS PS WHERE A.PARTNOACC_=PSS.PARTNO_ AND "
        "PSS.SUBSETID_=? AND PS.LNGID_=? AND PS.GROUP_='ZUB' AND PS.TEXTID_=? AND "
        "(A.GROUPTYPE_ IN ('Empfohlen')) AND A.PARTNO_=? LIMIT 1)\r\n"
        "ORDER BY KI",
        {r.partNo, r.language, std::string(kRecommendedKey), r.partNo, subset, r.language,
         std::string(kRecommendedKey), r.partNo});
    struct TRow {
      std::string kt, ki, txt;
    };
    // The rows are copied first, so the loop that fills the groups does not depend on a dataset
    // staying open while further statements run.
    std::vector<TRow> groupRows;
    for (rows.First(); !rows.Eof(); rows.Next())
      groupRows.push_back({rows.FieldByName("KT").AsString(), rows.FieldByName("KI").AsString(),
                           rows.FieldByName("TXT").AsString()});
    std::vector<std::string> interfaces;
    for (const auto& row : groupRows) {
      r.groupKeyOfInterface[row.ki] = row.kt;
      // Rows with the same key share one group, and the later row sets the interface it shows:
      // with interfaces 12 and 15 under one key, in that order, the group shows 15.
      auto& group = r.root.groups[row.kt];
      if (!group) group = std::make_unique<TAccGroup>();
      group->name = row.txt;
      group->interface = row.ki;
      // The minus sign marks the row of the recommended group, whose KI is no real interface and
      // must not reach LoadInterfaceParts.
      if (!row.ki.empty() && row.ki[0] == '-')
        LoadRecommended(r, *group);
      else
        interfaces.push_back(row.ki);
    }
    // Without this test the list of keys in the statement would have no rows.
    if (!interfaces.empty()) LoadInterfaceParts(r, interfaces);
  }

  // Part texts of the part list: part number -> (designation, type).
  std::map<std::string, std::pair<std::string, std::string>> ReadPartStrings(const TxQELStringList& partList) {
    // Reads the texts of all parts with one service call. The keys are upper-cased, so lookups
    // must do the same. A part the service does not return is missing from the map; the loaders
    // then keep it in the tree with empty texts.
    std::map<std::string, std::pair<std::string, std::string>> texts;
    if (partList.empty()) return texts;
    TxQELDataSet ds;
    ds.xQELDBService = "QEL3DBPartStringsV1";
    ds.MasterConnection = &GetApplicationConnection();
    std::string list = xqel::Join(partList, ";");
    // Has to be set before Open, which fetches the data. The list is captured by value, so the
    // callback does not depend on the local variable.
    ds.xQELAdditionalXMLOnGetData = [list](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", list);
    };
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next())
      texts[xqel::AsciiUpper(ds.FieldByName("PartNo").AsString())] = {ds.FieldByName("Designation").AsString(),
                                                                       ds.FieldByName("Type").AsString()};
    ds.Close();
    return texts;
  }

  // One file name per wanted kind of every placement, in list order.
  std::vector<std::string> ReadPictures(const TLocalObject& r, const TxQELStringList& partList) {
    // Builds one triple per part and wanted kind, such as
    // "PartNo;1234567;SIG;PartNo;1234567;PIC;". The names carry no part number in the result, so
    // TakePictures relies on one entry per triple in this order.
    std::string info;
    for (const auto& p : partList)
      for (int k = 0; k < 4; ++k)
        if (r.kindWanted[k]) info += "PartNo;" + p + ";" + kPictureKinds[k] + ";";
    if (info.empty()) return {};
    std::string names = QEL3BlobServerV1_GetBlobFileNames(this, info, true, ";", "/");
    return names.empty() ? std::vector<std::string>() : xqel::Split(names, ";");
  }

  // Takes the next names for one part and moves pos on by the number of wanted kinds. It advances
  // past the end too, so a list that is too short gives empty names instead of an invalid access.
  static void TakePictures(const TLocalObject& r, const std::vector<std::string>& names, std::size_t& pos, TPart& part) {
    for (int k = 0; k < 4; ++k) {
      if (!r.kindWanted[k]) continue;
      part.pictures[k] = pos < names.size() ? names[pos] : std::string();
      ++pos;
    }
  }

  void LoadRecommended(TLocalObject& r, TAccGroup& group) {
    auto& dm = DataModuleAs<TQEL3DatAccessoriesV1DataModule>();
    // Each row needs a caption for its GROUPKEY_ in the language and a part within the subset;
    // other recommendations do not appear.
    auto& rows = dm.xQELDataSetDirect2.Open(
        "SELECT A.PARTNOACC_ AS PARTNO, 0 AS HASCHILDREN, A.GROUPKEY_, PS.TXT_ AS GROUP_ FROM X_ACCESSORIESREC A, "
        "X_PARTS P, X_PARTNOSUBSET PSS, X_PROGRAMSTRINGS PS WHERE A.PARTNO_ = ? AND P.PARTNO_=PSS.PARTNO_ AND "
        "PSS.SUBSETID_=? AND PS.GROUP_='ZUB' AND PS.LNGID_=? AND PS.TEXTID_=A.GROUPKEY_ AND "
        "(A.GROUPTYPE_ IN ('Empfohlen')) AND A.PARTNOACC_=P.PARTNO_ ORDER BY A.SORTGROUP_ DESC, A.SORTPART_",
        {r.partNo, NodeIdValue(r.subset), r.language});
    r.partList.clear();
    std::string error, excludedText;
    std::vector<std::string> excluded;
    // The part numbers named by the rules that hold for this configuration are taken out of the
    // recommendations. If the call returns false or names none, all of them stay.
    if (QEL3DatAccRecV1_FromIDCode(this, r.partNo, r.idCode1, r.idCode2, error, excludedText) &&
        !excludedText.empty())
      excluded = xqel::Split(excludedText, ";");
    auto isExcluded = [&excluded](const std::string& partNo) {
      // The rules may spell a part number otherwise than the recommendations
      // (both declared COLLATE NOCASE).
      for (const auto& e : excluded)
        if (xqel::IEquals(xqel::Trim(e), partNo)) return true;
      return false;
    };
    std::vector<std::pair<std::string, std::string>> kept;  // part number, caption
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string partNo = rows.FieldByName("PARTNO").AsString();
      if (isExcluded(partNo)) continue;
      // partList and kept grow together, also when a part occurs under two captions, so the
      // picture names requested from one can be handed out while walking through the other.
      r.partList.push_back(partNo);
      kept.emplace_back(partNo, rows.FieldByName("GROUP_").AsString());
    }
    auto texts = ReadPartStrings(r.partList);
    std::vector<std::string> pictures = r.picturesWanted ? ReadPictures(r, r.partList) : std::vector<std::string>();
    std::size_t pos = 0;
    for (const auto& [partNo, caption] : kept) {
      auto& sub = group.groups[caption];
      if (!sub) {
        sub = std::make_unique<TAccGroup>();
        sub->name = caption;
      }
      TPart& part = sub->parts[partNo];
      part.partNo = partNo;
      part.children = "0";
      auto it = texts.find(xqel::AsciiUpper(partNo));
      if (it != texts.end()) {
        part.designation = it->second.first;
        part.type = it->second.second;
      }
      if (r.picturesWanted) TakePictures(r, pictures, pos, part);
    }
    r.partList.clear();
  }

  void LoadInterfaceParts(TLocalObject& r, const std::vector<std::string>& interfaces) {
    auto& dm = DataModuleAs<TQEL3DatAccessoriesV1DataModule>();
    // The parts are read by interface, each interface once and in order (the
    // list comes first: CROSS JOIN), whatever statistics the catalogue carries.
    std::set<long long> ids;
    // The set removes duplicates and sorts: "15", "12", "15" become 12, 15. Text that is not a
    // number counts as 0.
    for (const auto& i : interfaces) ids.insert(xqel::StrToIntDef(i, 0));
    xqel::Params params;
    // The text in from appears in both halves of the union, so its values are bound twice. For the
    // interfaces 12 and 15 this gives 12, 15, subset, 12, 15, subset.
    for (int half = 0; half < 2; ++half) {
      params.insert(params.end(), ids.begin(), ids.end());
      params.push_back(NodeIdValue(r.subset));
    }
    const std::string from = KeyRows(ids.size()) +
                             " L CROSS JOIN X_ACCESSORIES2 A CROSS JOIN X_PARTS P CROSS JOIN X_PARTNOSUBSET PSS WHERE "
                             "A.INTERFACE_=L.column1 AND P.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_=? AND "
                             "A.PARTNO_=P.PARTNO_ AND ";
    // EXISTS and NOT EXISTS exclude each other, so an accessory row comes from one half only, and
    // HASCHILDREN tells which.
    auto& rows = dm.xQELDataSetDirect1.Open(
        "SELECT A.INTERFACE_ AS INTERFACE_, A.PARTNO_ AS PARTNO, 1 AS HASCHILDREN FROM " + from +
            "EXISTS (SELECT * FROM X_ACCESSORIES1 A1 WHERE A1.PARTNO_=A.PARTNO_)\r\n"
            "UNION ALL\r\n"
            "SELECT A.INTERFACE_ AS INTERFACE_, A.PARTNO_ AS PARTNO, 0 AS HASCHILDREN FROM " + from +
            "NOT EXISTS (SELECT * FROM X_ACCESSORIES1 A1 WHERE A1.PARTNO_=A.PARTNO_)",
        params);
    r.partList.clear();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string ifc = rows.FieldByName("INTERFACE_").AsString();
      std::string partNo = rows.FieldByName("PARTNO").AsString();
      auto g = r.root.groups.find(r.groupKeyOfInterface[ifc]);
      if (g == r.root.groups.end()) continue;
      auto& parts = g->second->parts;
      // A part reached through two interfaces of the same group is entered once, under the
      // interface read first. Setting children again below is harmless, as the value depends on
      // the part alone.
      if (parts.find(partNo) == parts.end()) {
        parts[partNo].partNo = partNo;
        r.partList.push_back(partNo);
        auto& list = r.root.partInterfaces[partNo];
        list += (list.empty() ? "" : ";") + ifc;
      }
      parts[partNo].children = rows.FieldByName("HASCHILDREN").AsInteger() != 0 ? "1" : "0";
    }
    auto texts = ReadPartStrings(r.partList);
    std::vector<std::string> pictures = r.picturesWanted ? ReadPictures(r, r.partList) : std::vector<std::string>();
    std::size_t pos = 0;
    for (const auto& partNo : r.partList) {
      auto it = texts.find(xqel::AsciiUpper(partNo));
      // Each placement of the part (one per interface group) has its own entries.
      for (const auto& ifc : xqel::Split(r.root.partInterfaces[partNo], ";")) {
        auto g = r.root.groups.find(r.groupKeyOfInterface[ifc]);
        if (g == r.root.groups.end()) continue;
        TPart& part = g->second->parts[partNo];
        if (it != texts.end()) {
          part.designation = it->second.first;
          part.type = it->second.second;
        }
        if (r.picturesWanted) TakePictures(r, pictures, pos, part);
      }
    }
  }

  // A group's children: its sub-groups, then its parts. The tree is at most
  // three levels deep (group, sub-group, part), so writing it recursively is bounded.
  using TChild = std::pair<const TAccGroup*, const TPart*>;
  // In each entry exactly one pointer is set, and the writers test the part first. The maps
  // deliver ascending keys, so sub-groups are sorted by caption and part numbers as text, "1000"
  // before "200"; the row order of the statements does not reach the output.
  static std::vector<TChild> Ordered(const TAccGroup& g) {
    std::vector<TChild> out;
    for (const auto& [key, sub] : g.groups) out.emplace_back(sub.get(), nullptr);
    for (const auto& [key, part] : g.parts) out.emplace_back(nullptr, &part);
    return out;
  }

  // The children are completed before their group is appended to the parent. The library keeps
  // object keys sorted, so a part is written as c, d, pn, pt, whatever order is used here.
  static void WriteJson(const TLocalObject& r, const TChild& child, nlohmann::json& into) {
    if (const TPart* part = child.second) {
      nlohmann::json p = {{"pn", part->partNo}, {"pt", part->type}, {"d", part->designation}};
      for (int k = 0; k < 4; ++k)
        if (r.kindWanted[k]) p[xqel::AsciiLower(kPictureKinds[k])] = part->pictures[k];
      p["c"] = part->children;
      into.push_back(std::move(p));
      return;
    }
    const TAccGroup& group = *child.first;
    nlohmann::json children = nlohmann::json::array();
    for (const auto& c : Ordered(group)) WriteJson(r, c, children);
    into.push_back({{"n", group.name}, {"i", group.interface}, {"p", std::move(children)}});
  }

  // A part line starts with a tab and a group line with its name, which is how the two are told
  // apart. The columns are part number, type, designation, children flag and one per wanted
  // picture kind, kept even if empty.
  static void WriteFlat(const TLocalObject& r, const TChild& child, std::string& out) {
    if (const TPart* part = child.second) {
      out += "\t" + part->partNo + "\t" + part->type + "\t" + part->designation + "\t" + part->children;
      for (int k = 0; k < 4; ++k)
        if (r.kindWanted[k]) out += "\t" + part->pictures[k];
      out += "\r\n";
      return;
    }
    const TAccGroup& group = *child.first;
    out += group.name;
    if (!xqel::Trim(group.interface).empty()) out += "\t" + group.interface;
    out += "\r\n";
    for (const auto& c : Ordered(group)) WriteFlat(r, c, out);
  }

  static void WriteElement(TxQELApplicationConnection& c, const char* name, const std::string& text) {
    c.XML_Write_ApplicationTagStart(name);
    c.XML_Write_Data(text);
    c.XML_Write_ApplicationTagStop();
  }

  // Every start tag needs its stop on both paths, hence the separate one before the early return.
  // Elements for wanted pictures are written even if empty, but a group's empty interface is not.
  static void WriteXml(const TLocalObject& r, TxQELApplicationConnection& c, const TChild& child) {
    if (const TPart* part = child.second) {
      c.XML_Write_ApplicationTagStart("p");
      WriteElement(c, "pn", part->partNo);
      WriteElement(c, "pt", part->type);
      WriteElement(c, "d", part->designation);
      for (int k = 0; k < 4; ++k)
        if (r.kindWanted[k]) WriteElement(c, xqel::AsciiLower(kPictureKinds[k]).c_str(), part->pictures[k]);
      WriteElement(c, "c", part->children);
      c.XML_Write_ApplicationTagStop();
      return;
    }
    const TAccGroup& group = *child.first;
    c.XML_Write_ApplicationTagStart("g");
    WriteElement(c, "n", group.name);
    if (!xqel::Trim(group.interface).empty()) WriteElement(c, "i", group.interface);
    for (const auto& ch : Ordered(group)) WriteXml(r, c, ch);
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void QEL3DatAccessoriesV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatAccessoriesV1Service>("QEL3DatAccessoriesV1", request, answer);
}
