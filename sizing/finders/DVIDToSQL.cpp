// DVIDToSQL: the condition over the drive tables that keeps the drives listed
// under the leaves of a catalogue node, optionally of one kind of action.
#include <algorithm>

#include "catalog/DBService.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "sizing/finders/FinderService.h"
#include "sizing/finders/Finders.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVIDToSQL";

// The drive tables a request may name.
bool KnownDriveTable(const std::string& name) {
  return name == "DV_DRIVES" || name == "DV_DRIVESCONFIG" || name == "DV_DRIVESROTARY";
}

std::string Quoted(const std::string& v) { return "'" + JStringReplaceW(v, "'", "''") + "'"; }

class TDVIDToSQLService : public TFinderService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string table = c.XML_Read_ApplicationUnitWStr("PartTableName", "DV_DRIVES");
    std::string nodeId = c.XML_Read_ApplicationUnitWStr("NodeID", "N_010000");
    std::string cylinderType = c.XML_Read_ApplicationUnitWStr("CylinderType");
    if (!KnownDriveTable(table)) throw ExQELError(400, "DVIDToSQL: unknown drive table " + table);
    std::string kind = xqel::AsciiUpper(xqel::Trim(cylinderType));
    const bool withUnion = kind.empty() || kind == "DOUBLE";

    // The node and the leaves below it.
    std::vector<std::string> nodes;
    TxQELDataSet node;
    TSqlText q(
        "SELECT cDB_TREENODES6244CDD8.NODEID_,cDB_TREENODES6244CDD8.PATHTOROOT_,cDB_TREENODES6244CDD8.HASCHILD_, "
        "cDB_TREENODES6244CDD8.TREELEVEL_ FROM X_TREENODES cDB_TREENODES6244CDD8 ,X_TREENODEXYNO WHERE "
        "X_TREENODEXYNO.XYNO_=");
    q.Value(xqel::Variant(nodeId));
    q << " AND cDB_TREENODES6244CDD8.NODEID_=X_TREENODEXYNO.NODEID_";
    FinderQuery(c, node, q);
    if (!node.IsEmpty()) {
      std::string id = Text(node, "NODEID_");
      if (Text(node, "HASCHILD_") == " ") {
        nodes.push_back(id + ";");
      } else {
        std::string path = Text(node, "PATHTOROOT_") + id + ";";
        TxQELDataSet leaves;
        TSqlText l("SELECT NODEID_,PATHTOROOT_ FROM X_TREENODES WHERE HASCHILD_=' ' AND TREELEVEL_ > ");
        l.Value(node.FieldByName("TREELEVEL_"));
        FinderQuery(c, leaves, l);
        for (leaves.First(); !leaves.Eof(); leaves.Next())
          if (Text(leaves, "PATHTOROOT_").rfind(path, 0) == 0) nodes.push_back(Text(leaves, "NODEID_") + ";");
      }
    }
    // Node ids become node numbers: the numbers of all listed nodes, so a
    // node without a number is left out rather than matched by its id.
    // The numbers are read by the listed ids (CROSS JOIN keeps the list
    // first), whatever statistics the catalogue carries.
    if (!nodes.empty()) {
      TSqlText n("SELECT DISTINCT T.XYNO_ FROM ");
      n << xqel::catalog::KeyRows(nodes.size());
      for (const auto& id : nodes) n.params.push_back(NumberValue(id.substr(0, id.size() - 1)));
      n << " L CROSS JOIN X_TREENODEXYNO T WHERE (T.THEME_='TRL') AND T.NODEID_=L.column1";
      TxQELDataSet numbers;
      FinderQuery(c, numbers, n);
      nodes.clear();
      for (numbers.First(); !numbers.Eof(); numbers.Next()) nodes.push_back(xqel::TrimRight(Text(numbers, "XYNO_")) + ";");
    }
    // The tree-node lists of the drives.
    TxQELDataSet lists;
    TSqlText t;
    if (withUnion)
      t << "SELECT DISTINCT TREENODE_ FROM ( SELECT TREENODE_ FROM " << table
        << " Union SELECT TREENODE_ FROM DV_DRIVESCONFIG Union SELECT TREENODE_ FROM DV_DRIVESROTARY ) aTMPCMBCYL0L9K8J ";
    else
      t << "SELECT DISTINCT TREENODE_ FROM " << table;
    FinderQuery(c, lists, t);
    std::vector<std::string> matches;
    for (const auto& x : nodes)
      for (lists.First(); !lists.Eof(); lists.Next()) {
        std::string v = Text(lists, "TREENODE_");
        for (auto p = v.find(x); p != std::string::npos; p = v.find(x, p + 1))
          if (p == 0 || v[p - 1] == ';') {
            matches.push_back(v);
            break;
          }
      }
    std::string filter;
    if (!matches.empty()) {
      filter = "TREENODE_ IN (";
      for (std::size_t i = 0; i < matches.size(); ++i) filter += (i ? ", " : "") + Quoted(matches[i]);
      filter += ")";
    }
    std::string action;
    if (kind == "DOUBLE") action = "ACTION_='DOUBLE'";
    else if (kind == "SINGLE") action = "(ACTION_='SPULLING')OR(ACTION_='SPUSHING')";
    else if (kind == "SPULLING") action = "ACTION_='SPULLING'";
    else if (kind == "SPUSHING") action = "ACTION_='SPUSHING'";
    if (!action.empty()) filter = filter.empty() ? "(" + action + ")" : "(" + filter + "AND(" + action + "))";
    c.XML_Write_ApplicationUnitWStr("SQLFilter", filter);
  }
};

}  // namespace

void DVIDToSQL_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVIDToSQLService>(kName, request, answer);
}
