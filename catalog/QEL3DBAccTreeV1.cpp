/*
 * Parses accessory node paths and answers requests for the tree around a node from the catalogue
 * tables. Execute reads the request into one TLocalObject, swaps the two accessory tables for the
 * reverse direction and hands Fill to the database service as its callback. Fill picks the field
 * layout from the requested data and the kind of the last path element, then one of three fill
 * methods. These rest on Groups, which leads from a part to its groups, and Fitting, which leads
 * from interfaces to parts. Their statements share one data set, so a result has to be read out
 * before the next statement runs.
 */
#include "catalog/QEL3DBAccTreeV1.h"

#include <map>
#include <set>

#include "catalog/DBService.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogSession.h"

namespace xqel::catalog {

namespace {

constexpr std::size_t kMaxNodeId = 1000;
// Eighteen digits fit a signed 64-bit integer, whose largest value has nineteen, so a number that
// passes AllDigits can be held in TAccNodeElement::interfaces.
constexpr std::size_t kMaxNumber = 18;  // digits of a part or interface number

// Accepts one to eighteen digits and nothing else, so an empty text, a sign or a blank fails.
bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > kMaxNumber) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

}  // namespace

// The path is cleared first and then filled element by element, so after false it can still hold
// the elements before the bad one: "4711/I5,x" fails at x with 4711 already stored. A caller must
// not use it then; Execute parses "0" in its place.
bool xQELCheckAccNodeIdSyntax(const std::string& nodeId, std::vector<TAccNodeElement>& path) {
  path.clear();
  if (nodeId.size() > kMaxNodeId) return false;
  if (nodeId.empty()) return true;
  for (const auto& text : Split(nodeId, "/")) {
    TAccNodeElement e;
    e.text = text;
    // "4711" becomes a part, "I-4711" the recommended group of part 4711, and "I5,7" a group of
    // the interfaces 5 and 7. The "I-" test has to stay ahead of the plain "I" test, which would
    // take "I-4711" and reject it because "-4711" is not all digits.
    if (AllDigits(text)) {
      e.kind = TAccNodeElement::Part;
      e.partNo = text;
    } else if (text.size() > 2 && text.compare(0, 2, "I-") == 0 && AllDigits(text.substr(2))) {
      e.kind = TAccNodeElement::Recommended;
      e.partNo = text.substr(2);
    } else if (text.size() > 1 && text[0] == 'I') {
      e.kind = TAccNodeElement::Interface;
      // Order and repeats of the numbers are kept. FillFamily looks a parent group up by its first
      // number, and Fitting drops repeats itself.
      for (const auto& n : Split(text.substr(1), ",")) {
        if (!AllDigits(n)) return false;
        e.interfaces.push_back(StrToIntDef(n, 0));
      }
    } else {
      return false;
    }
    path.push_back(std::move(e));
  }
  return true;
}

}  // namespace xqel::catalog

namespace {

using namespace xqel::catalog;

// Serves twice in Groups: as the text id that finds the caption of the recommended group, and as
// the group key returned for it.
constexpr const char* kRecommendedKey = "~Zub_EmpfohlenesZubehör";

class TQEL3DBAccTreeV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBAccTreeV1DataModule() : TxQELCustomDataModule("QEL3DBAccTreeV1") {
    xQELAdministration.ServiceType = stDBService;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
  TxQELDataSetDirect xQELDataSetDirectForADO{&xQELDBServiceDataConnection};
};

// The request's values, read once at the start.
struct TLocalObject {
  std::string XMLDesiredFormat, requestedData, language, categorySQL, priorityId, subsetId;
  std::vector<TAccNodeElement> path;
  bool reverse = false;
  int dataSetType = 0, dialect = 1;
  // Direction: the tables of the two sides and the caption column.
  const char* acc1 = "X_ACCESSORIES1";
  // acc1 is the side on which the known part is looked up, acc2 the side on which fitting parts
  // are searched. Execute swaps both together with gk, so the statements need no second form for
  // the reverse direction.
  const char* acc2 = "X_ACCESSORIES2";
  const char* gk = "GROUPKEY1_";
};

// One node of the tree below a part: the caption key, the caption, and the interface numbers
// gathered under it. The recommended group carries a single negative number instead.
struct TGroupRow {
  std::string kt, txt;
  std::vector<long long> ki;
};

// Joins the first count elements with slashes, using the text as it was requested. For
// "4711/I5/4712" a count of 2 gives "4711/I5"; a count of 0 gives an empty text, and one beyond
// the end gives the whole path.
std::string PathText(const std::vector<TAccNodeElement>& path, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < path.size(); ++i) out += (i ? "/" : "") + path[i].text;
  return out;
}

// An empty base occurs for the siblings of a root node; the element then stands alone, without a
// leading slash.
std::string Under(const std::string& base, const std::string& element) {
  return base.empty() ? element : base + "/" + element;
}

// Writes the form that xQELCheckAccNodeIdSyntax reads back. The numbers 5 and 7 give "I5,7", and
// the single number -4711 of a recommended group gives "I-4711", its minus sign supplying the dash
// that marks the group.
std::string GroupElement(const TGroupRow& g) {
  std::string out = "I";
  for (std::size_t i = 0; i < g.ki.size(); ++i) out += (i ? "," : "") + std::to_string(g.ki[i]);
  return out;
}

class TQEL3DBAccTreeV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBAccTreeV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBAccTreeV1DataModule>();
    TLocalObject r;
    r.XMLDesiredFormat = c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat");
    r.requestedData = c.XML_Read_ApplicationUnitWStr("RequestedData", "TreeParentsSiblingsChildren");
    r.reverse = c.XML_Read_ApplicationUnitBoolean("Reverse", false);
    r.language = c.Get_xQELLanguage();
    r.dataSetType = dm.xQELDBServiceDataConnection.GetDataSetType();
    r.dialect = dm.xQELDBServiceDataConnection.GetDataSetSubType();
    std::string nodeId = c.XML_Read_ApplicationUnitWStr("NodeId");
    // A path that fails is traced and replaced by the single part "0". The second parse also
    // clears the elements that the failed one left behind, so the request goes on with a
    // well-formed path.
    if (!xQELCheckAccNodeIdSyntax(nodeId, r.path)) {
      xQELDS("Invalid Accessory NodeId: " + nodeId, 3);
      xQELCheckAccNodeIdSyntax("0", r.path);
    }
    if (r.reverse) {
      r.acc1 = "X_ACCESSORIES2";
      r.acc2 = "X_ACCESSORIES1";
      r.gk = "GROUPKEY2_";
    }
    r.categorySQL = dm.xQELFile.ReadSimple("CategorySQL", "Simple");

    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    // The callback casts this untyped pointer back to TLocalObject without a check, so the two
    // have to be changed together. The object lives on this stack frame and must outlast the
    // request.
    call.requestObject = &r;
    call.dataSetType = 1;
    call.callback = [this](int, TxQELCustomDataSet* ds, void* req, bool& flag) {
      flag = true;
      return Fill(*ds, *static_cast<TLocalObject*>(req));
    };
    RunDBServiceRequest(call);
  }

 private:
  // A requested data name other than the two known ones is turned down before a field is defined.
  // Otherwise the layout is fixed first and rows follow, so a node without matches still yields an
  // empty data set with the right fields.
  int Fill(TxQELCustomDataSet& ds, TLocalObject& r) {
    // Has to run before the fill methods, which bind both ids in their statements; Execute leaves
    // them empty.
    PartNoPriorityAndSubsetID(*this, r.priorityId, r.subsetId);
    bool family = xqel::IEquals(r.requestedData, "TreeParentsSiblingsChildren");
    bool children = xqel::IEquals(r.requestedData, "TreeChildren");
    if (!family && !children) return kTypeNotHandled;
    // True for an interface or recommended group at the end of the path. An empty path counts as
    // no group: it gets the layout for the children of a part and no rows.
    bool groupNode = !r.path.empty() && r.path.back().kind != TAccNodeElement::Part;
    if (family)
      ds.DefineFields({"NodeType", "NodeId", "Txt", "GroupKey"});
    else if (groupNode)
      ds.DefineFields({"PartNo", "HasChildren", "Group"});
    else
      ds.DefineFields({"NodeId", "Txt", "SIG", "GroupKey"});
    ds.SetActive(true);
    if (r.dataSetType == 2 || r.dataSetType == 3) {
      if (r.dialect != kDialectDesktop) DialectNotSupported(r.dialect);
      if (family)
        FillFamily(ds, r);
      else if (groupNode)
        FillGroupChildren(ds, r);
      else if (!r.path.empty())
        FillPartChildren(ds, r);
    }
    ds.First();
    return _DBServiceRequest_Ok(GetApplicationConnection());
  }

  TxQELCustomDataSet& Run(const std::string& sql, const xqel::Params& params) {
    return DataModuleAs<TQEL3DBAccTreeV1DataModule>().xQELDataSetDirectForADO.Open(sql, params);
  }

  // The groups of a part: interface rows by caption key and the recommended
  // group (interface = the negated part number), ordered by interface.
  std::vector<TGroupRow> Groups(const TLocalObject& r, const std::string& partNo) {
    // The statements of this service read from the given part or interfaces
    // on, table by table in the written order (CROSS JOIN), whatever
    // statistics the catalogue carries.
    std::string sql = std::string("SELECT I.") + r.gk + " AS KT, I.INTERFACE_ AS KI, PS.TXT_ AS TXT FROM " + r.acc1 +
                      " A CROSS JOIN X_ACCESSORIESINTERFACES I CROSS JOIN X_PROGRAMSTRINGS PS WHERE A.PARTNO_=? AND "
                      "A.INTERFACE_=I.INTERFACE_ AND PS.LNGID_=? AND PS.GROUP_='ZUB' AND PS.TEXTID_=I." + r.gk;
    // The values stand in the order of the question marks in the text above. The second half of
    // the union, when added, appends its own six behind them.
    xqel::Params params = {partNo, r.language};
    if (!r.reverse) {
      // Both halves are wrapped in a SELECT of their own, so LIMIT 1 caps only the recommended row
      // and ORDER BY KI sorts the whole union. One accessory of the subset is enough to make the
      // group appear, and it appears once however many there are.
      sql = "SELECT * FROM (" + sql +
            ")\r\nUNION ALL\r\nSELECT * FROM (SELECT ? AS KT, -CAST(? AS INTEGER) AS KI, PS.TXT_ AS TXT "
            "FROM X_ACCESSORIESREC A CROSS JOIN X_PARTNOSUBSET PSS CROSS JOIN X_PROGRAMSTRINGS PS WHERE "
            "A.PARTNOACC_=PSS.PARTNO_ AND "
            "PSS.SUBSETID_=? AND PS.LNGID_=? AND PS.GROUP_='ZUB' AND PS.TEXTID_=? AND "
            "(A.GROUPTYPE_ IN ('Empfohlen')) AND A.PARTNO_=? LIMIT 1)";
      params.insert(params.end(), {std::string(kRecommendedKey), partNo, NodeIdValue(r.subsetId), r.language,
                                   std::string(kRecommendedKey), partNo});
    }
    // The recommended group has a negative KI, which puts it ahead of the positive interface
    // numbers.
    sql += " ORDER BY KI";
    std::vector<TGroupRow> groups;
    auto& rows = Run(sql, params);
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string kt = rows.FieldByName("KT").AsString();
      // Only neighbouring rows with the same caption key are joined. The rows 3/A, 5/A, 7/B and
      // 9/A give three groups: A with 3 and 5, B with 7, and A again with 9. The ORDER BY
      // therefore decides how the groups are cut.
      if (groups.empty() || groups.back().kt != kt) groups.push_back({kt, "", {}});
      groups.back().ki.push_back(rows.FieldByName("KI").AsInteger());
      groups.back().txt = rows.FieldByName("TXT").AsString();
    }
    return groups;
  }

  // Accessory parts fitting the interfaces: those with interfaces of their
  // own (1), then the others (0) when withLeaves.
  std::vector<std::pair<std::string, std::pair<int, std::string>>> Fitting(const TLocalObject& r,
                                                                            const std::vector<long long>& ifcs,
                                                                            bool withLeaves, bool ordered) {
    std::vector<std::pair<std::string, std::pair<int, std::string>>> out;
    if (ifcs.empty()) return out;
    // The first pass asks for parts that also occur in acc1 and so have groups of their own, the
    // second for the rest. Without withLeaves the loop ends after the first. The value of has is
    // returned with the part and becomes HasChildren in FillGroupChildren.
    for (int has = 1; has >= (withLeaves ? 0 : 1); --has) {
      // Each interface once and in order, as an IN list reads them.
      const std::set<long long> ids(ifcs.begin(), ifcs.end());
      // The interface numbers fill the key rows at the head of the statement and the subset id
      // follows, matching the order of the question marks. The numbers 7, 5, 7 are bound as 5, 7;
      // a repeated key row would return its parts twice.
      xqel::Params params(ids.begin(), ids.end());
      params.push_back(NodeIdValue(r.subsetId));
      std::string sql = std::string("SELECT A.PARTNO_ AS PARTNO, P.TYPE_ AS TXT FROM ") + KeyRows(ids.size()) +
                        " L CROSS JOIN " + r.acc2 +
                        " A CROSS JOIN X_PARTS P CROSS JOIN X_PARTNOSUBSET PSS WHERE A.INTERFACE_=L.column1 AND "
                        "P.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_=? AND A.PARTNO_=P.PARTNO_ AND " +
                        (has ? "" : "NOT ") + "EXISTS (SELECT * FROM " + r.acc1 +
                        " A1 WHERE A1.PARTNO_=A.PARTNO_)" + (ordered ? " ORDER BY P.SORTTYPE_" : "");
      auto& rows = Run(sql, params);
      for (rows.First(); !rows.Eof(); rows.Next())
        out.push_back({rows.FieldByName("PARTNO").AsString(), {has, rows.FieldByName("TXT").AsString()}});
    }
    return out;
  }

  static void WriteGroups(TxQELCustomDataSet& ds, const char* type, const std::string& base,
                          const std::vector<TGroupRow>& groups) {
    for (const auto& g : groups)
      ds.AppendRecord({{"NodeType", xqel::Variant(std::string(type))},
                       {"NodeId", xqel::Variant(Under(base, GroupElement(g)))},
                       {"Txt", xqel::Variant(g.txt)},
                       {"GroupKey", xqel::Variant(g.kt)}});
  }

  static void WriteParts(TxQELCustomDataSet& ds, const char* type, const std::string& base,
                         const std::vector<std::pair<std::string, std::pair<int, std::string>>>& parts) {
    for (const auto& [partNo, info] : parts)
      ds.AppendRecord({{"NodeType", xqel::Variant(std::string(type))},
                       {"NodeId", xqel::Variant(Under(base, partNo))},
                       {"Txt", xqel::Variant(info.second)},
                       {"GroupKey", xqel::Variant(std::string())}});
  }

  // Writes parents, then siblings, then children, marked P, S and C. For "4711/I5/4712" the
  // parents are "4711" and "4711/I5", the siblings are the parts fitting interface 5, and the
  // children are the groups of part 4712 under the full path.
  void FillFamily(TxQELCustomDataSet& ds, const TLocalObject& r) {
    const auto& path = r.path;
    if (path.empty()) return;
    // Parents, root first: ancestors found in the catalog.
    std::vector<std::string> parts;
    std::vector<long long> ifcs;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      if (path[i].kind == TAccNodeElement::Part) parts.push_back(path[i].partNo);
      // One number is enough to find the caption, because Groups puts interfaces into a group only
      // when they share a caption key.
      if (path[i].kind == TAccNodeElement::Interface) ifcs.push_back(path[i].interfaces.front());
    }
    // Holds parts and interfaces together. Part keys begin with a digit and interface keys with
    // "I", so part 5 and interface 5 do not collide.
    std::map<std::string, std::string> found;
    if (!parts.empty()) {
      xqel::Params params;
      AppendParams(params, parts);
      params.push_back(NodeIdValue(r.subsetId));
      auto& rows = Run("SELECT P.PARTNO_ AS KT, P.TYPE_ AS TXT FROM " + KeyRows(parts.size()) +
                           " L CROSS JOIN X_PARTS P CROSS JOIN X_PARTNOSUBSET PSS WHERE P.PARTNO_=L.column1 AND "
                           "P.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_=?",
                       params);
      for (rows.First(); !rows.Eof(); rows.Next())
        found[xqel::AsciiUpper(rows.FieldByName("KT").AsString())] = rows.FieldByName("TXT").AsString();
    }
    if (!ifcs.empty()) {
      xqel::Params params;
      for (long long i : ifcs) params.emplace_back(i);
      params.emplace_back(r.language);
      auto& rows = Run("SELECT I.INTERFACE_ AS KI, PS.TXT_ AS MEMO FROM " + KeyRows(ifcs.size()) +
                           " L CROSS JOIN X_ACCESSORIESINTERFACES I CROSS JOIN X_PROGRAMSTRINGS PS "
                           "WHERE I.INTERFACE_=L.column1 AND PS.LNGID_=? AND PS.GROUP_='ZUB' AND PS.TEXTID_=I." + r.gk,
                       params);
      for (rows.First(); !rows.Eof(); rows.Next())
        found["I" + rows.FieldByName("KI").AsString()] = rows.FieldByName("MEMO").AsString();
    }
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      std::string key = path[i].kind == TAccNodeElement::Part ? xqel::AsciiUpper(path[i].partNo)
                        : path[i].kind == TAccNodeElement::Interface
                            ? "I" + std::to_string(path[i].interfaces.front())
                            : std::string();
      // A recommended group has an empty key, and a part outside the subset has no entry. Such a
      // parent is passed over while the others are still written, so there can be fewer parent
      // rows than path elements.
      auto it = key.empty() ? found.end() : found.find(key);
      if (it == found.end()) continue;
      ds.AppendRecord({{"NodeType", xqel::Variant(std::string("P"))},
                       {"NodeId", xqel::Variant(PathText(path, i + 1))},
                       {"Txt", xqel::Variant(it->second)},
                       {"GroupKey", xqel::Variant(std::string())}});
    }
    // Siblings under the parent's path.
    std::string parentPath = PathText(path, path.size() - 1);
    const TAccNodeElement& node = path.back();
    // A root part is its own single sibling, read without regard to the subset. A group that
    // stands alone as the path gets no sibling row.
    if (path.size() == 1) {
      if (node.kind == TAccNodeElement::Part) {
        auto& rows = Run("SELECT P.PARTNO_ AS KT, P.TYPE_ AS TXT FROM X_PARTS P WHERE P.PARTNO_=?", {node.partNo});
        std::vector<std::pair<std::string, std::pair<int, std::string>>> self;
        for (rows.First(); !rows.Eof(); rows.Next())
          self.push_back({rows.FieldByName("KT").AsString(), {0, rows.FieldByName("TXT").AsString()}});
        WriteParts(ds, "S", parentPath, self);
      }
    } else {
      // At least two elements are certain here, so the index cannot run below zero. Under a
      // recommended group neither branch applies and no siblings are written.
      const TAccNodeElement& parent = path[path.size() - 2];
      if (parent.kind == TAccNodeElement::Part)
        WriteGroups(ds, "S", parentPath, Groups(r, parent.partNo));
      else if (parent.kind == TAccNodeElement::Interface)
        WriteParts(ds, "S", parentPath, Fitting(r, parent.interfaces, false, true));
    }
    // Children under the node's path.
    std::string nodePath = PathText(path, path.size());
    if (node.kind == TAccNodeElement::Part)
      WriteGroups(ds, "C", nodePath, Groups(r, node.partNo));
    else if (node.kind == TAccNodeElement::Interface)
      WriteParts(ds, "C", nodePath, Fitting(r, node.interfaces, false, false));
  }

  // Gives one row for each group of the part, with a picture key in SIG that stays empty when none
  // is found. NodeId is the group's element alone, such as "I5,7", not the full path that
  // FillFamily writes.
  void FillPartChildren(TxQELCustomDataSet& ds, const TLocalObject& r) {
    const std::string& partNo = r.path.back().partNo;
    for (const auto& g : Groups(r, partNo)) {
      std::string sig;
      // Groups negates the part number for the recommended group, so the sign of the first number
      // tells the two kinds apart.
      bool recommended = !g.ki.empty() && g.ki.front() < 0;
      if (recommended) {
        if (xqel::IEquals(r.categorySQL, "Simple")) {
          auto& rows = Run("SELECT P2X.XYNO_ AS XYNO FROM X_PARTNOXYNO P2X WHERE P2X.PARTNO_ = ? AND P2X.THEME_ = 'ZUP'",
                           {partNo});
          rows.First();
          if (!rows.Eof()) sig = rows.FieldByName("XYNO").AsString();
        }
      } else {
        // The picture of the group's first accessory by priority and type order.
        xqel::Params params;
        for (long long i : g.ki) params.emplace_back(i);
        params.push_back(NodeIdValue(r.subsetId));
        params.push_back(NodeIdValue(r.priorityId));
        // The joins drop accessories without a SIG entry, a priority or a place in the subset. The
        // picture thus comes from the best placed accessory that has one, not from the first
        // accessory as such.
        auto& rows = Run(std::string("SELECT P2X.XYNO_ AS XYNO FROM ") + KeyRows(g.ki.size()) + " L CROSS JOIN " +
                             r.acc2 +
                             " A CROSS JOIN X_PARTNOXYNO P2X CROSS JOIN X_PARTS P CROSS JOIN X_PARTNOPRIORITY PP "
                             "CROSS JOIN X_PARTNOSUBSET PSS WHERE A.INTERFACE_=L.column1 AND "
                             "P2X.PARTNO_=A.PARTNO_ AND P2X.THEME_='SIG' AND P.PARTNO_=A.PARTNO_ AND "
                             "P.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_=? AND PP.PARTNO_=A.PARTNO_ AND "
                             "PP.PRIORITYID_=? ORDER BY PP.PRIORITY_, P.SORTTYPE_ LIMIT 1",
                         params);
        rows.First();
        if (!rows.Eof()) sig = rows.FieldByName("XYNO").AsString();
      }
      ds.AppendRecord({{"NodeId", xqel::Variant(GroupElement(g))},
                       {"Txt", xqel::Variant(g.txt)},
                       {"SIG", xqel::Variant(sig)},
                       {"GroupKey", xqel::Variant(g.kt)}});
    }
  }

  void FillGroupChildren(TxQELCustomDataSet& ds, const TLocalObject& r) {
    const TAccNodeElement& node = r.path.back();
    // Keeps at most ten characters: "123456789012" becomes "1234567890", and a shorter number
    // stays as it is.
    auto cut = [](const std::string& partNo) { return partNo.substr(0, 10); };
    if (node.kind == TAccNodeElement::Interface) {
      for (const auto& [partNo, info] : Fitting(r, node.interfaces, true, false))
        ds.AppendRecord({{"PartNo", xqel::Variant(cut(partNo))},
                         {"HasChildren", xqel::Variant(static_cast<long long>(info.first))},
                         {"Group", xqel::Variant(std::string())}});
      return;
    }
    if (r.reverse) return;  // a recommended group has no reverse side
    // Highest SORTGROUP_ first, then by SORTPART_ within the group. HasChildren is fixed at 0, so
    // parts of a recommended group are listed as leaves even if they have interfaces.
    auto& rows = Run(
        "SELECT A.PARTNOACC_ AS PARTNO, 0 AS HASCHILDREN, A.GROUPKEY_, PS.TXT_ AS GROUP_ FROM X_ACCESSORIESREC A, "
        "X_PARTS P, X_PARTNOSUBSET PSS, X_PROGRAMSTRINGS PS WHERE A.PARTNO_ = ? AND P.PARTNO_=PSS.PARTNO_ AND "
        "PSS.SUBSETID_=? AND PS.GROUP_='ZUB' AND PS.LNGID_=? AND PS.TEXTID_=A.GROUPKEY_ AND "
        "(A.GROUPTYPE_ IN ('Empfohlen')) AND A.PARTNOACC_=P.PARTNO_ ORDER BY A.SORTGROUP_ DESC, A.SORTPART_",
        {node.partNo, NodeIdValue(r.subsetId), r.language});
    for (rows.First(); !rows.Eof(); rows.Next())
      ds.AppendRecord({{"PartNo", xqel::Variant(cut(rows.FieldByName("PARTNO").AsString()))},
                       {"HasChildren", xqel::Variant(0LL)},
                       {"Group", xqel::Variant(rows.FieldByName("GROUP_").AsString())}});
  }
};

}  // namespace

void QEL3DBAccTreeV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBAccTreeV1Service>("QEL3DBAccTreeV1", request, answer);
}
