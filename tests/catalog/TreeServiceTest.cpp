#include "catalog/QEL3DBVDMATreeV1.h"

#include <set>

#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;

namespace {

class TreeService : public SampleCatalog {
 protected:
  std::vector<std::map<std::string, std::string>> Tree(const std::string& subtype, const std::string& info,
                                                       const std::string& language = "DE",
                                                       const std::string& mode = "Offline") {
    TxQELApplicationConnection a;
    Call("QEL3DBVDMATreeV1", Request({{"SUBTYPE", subtype}, {"ADDITIONALINFO", info}}, language, mode), a);
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    return Rows(a);
  }
  static std::string Ids(const std::vector<std::map<std::string, std::string>>& rows) {
    return xqel::Join(Column(rows, "NodeId"), ",");
  }
};

}  // namespace

TEST_F(TreeService, SelectionsAnswerTheirNodesAsRowsInTheAnswer) {
  struct Case {
    const char* subtype;
    const char* info;
    const char* ids;
  } cases[] = {
      {"OneNode", "12;7", "12"},
      {"OneNode;NoDesc", "2", "2"},
      {"OneParent", "3", "2"},
      {"OneParent", "0", ""},
      {"AllChilds", "0", "1,10,16,24,27"},
      {"OneNodeAllChilds;Desc;OrderByNodeId", "2", "2,3,4"},
      {"OneNodeAllChildsOrSiblings;NoDesc;OrderByNodeId", "2", "2,3,4,5,7"},
      {"OneNodeAllChildsOrSiblings;NoDesc;OrderByNodeId", "18", "18,19,20"},
      {"AllNodesInList;NoDesc;OrderByNodeId", "3;5;8;", "3,5,8"},
      {"AllNodesInList;Desc;OrderByNodeId", " 8 ; 3,", "3,8"},
      {"AllNodesInList;NoDesc", "", ""},
      {"allnodesinlist;nodesc", "0;16;17;", "0,16,17"},
      {"OneNode", "999", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Ids(Tree(c.subtype, c.info)), c.ids) << c.subtype << " " << c.info;
}

TEST_F(TreeService, RowsCarryTheNodeFieldsUnderTheirElementNames) {
  auto rows = Tree("OneNode", "18", "ENGB");
  ASSERT_EQ(rows.size(), 1u);
  auto& r = rows[0];
  EXPECT_EQ(r["NodeId"], "18");
  EXPECT_EQ(r["ParentId"], "17");
  EXPECT_EQ(r["Name"], "Straight male connectors");
  EXPECT_EQ(r["PartCount"], "45");
  EXPECT_EQ(r["TreeLevel"], "3");
  EXPECT_EQ(r["PathToRoot"], "0;16;17;");
  EXPECT_EQ(r["BranchRange"], "18");
  EXPECT_EQ(r["HasChild"], " ");
  EXPECT_EQ(r["EXTID"], "TUB_FIT_STR");
  EXPECT_EQ(r["EXTIDPATH"], "CAT;TUB;TUB_FIT;");
  EXPECT_TRUE(r.count("PicIdSmall") && r.count("BXH") && r.count("SEG") && r.count("HINTLINK"));

  // The same node in German, and the part count of the user's subset.
  xqel::test::KernelProfile()["sysPartNoSubsetID"] = "1";
  rows = Tree("OneNode", "18", "DE");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["Name"], "Gerade Einschraubverschraubungen");
  EXPECT_EQ(rows[0]["PartCount"], "4");
}

TEST_F(TreeService, DescriptionsAndMediaFollowTheRuntimeMode) {
  auto rows = Tree("OneNodeAllChilds;Desc;OrderByNodeId", "1", "ENGB");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["Descriptor"], "Pneumatic drives");
  EXPECT_EQ(rows[0]["Descriptor2"], "Round, compact and standard cylinders");
  EXPECT_EQ(rows[0]["Hint"], "Double-acting cylinders with magnetic piston.");
  EXPECT_EQ(rows[0]["MEDIA"], "");

  // Online the locale of the profile picks the node's media, where it has any.
  xqel::test::KernelProfile()["cmsLocale"] = "EN_GB";
  rows = Tree("OneNodeAllChilds;Desc;OrderByNodeId", "1", "ENGB", "OnlineWithoutPortal");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[0]["MEDIA"].find("cyl_overview_en.mp4"), std::string::npos);
  EXPECT_EQ(rows[1]["MEDIA"], "");
}

TEST_F(TreeService, OrdersAndTheRawAndFullSelections) {
  EXPECT_EQ(Ids(Tree("AllNodesInList;NoDesc;OrderByParentId", "19;3;18;0")), "0,3,18,19");
  EXPECT_EQ(Ids(Tree("AllNodesInList;NoDesc;Sideways", "19;3")), "3,19");
  EXPECT_EQ(Tree("", "").size(), 30u);  // every node with its title
  auto raw = Tree("*", "");
  ASSERT_EQ(raw.size(), 30u);
  EXPECT_EQ(raw[9]["NAMEID_"], "N9");

  TxQELApplicationConnection a;
  Call("QEL3DBVDMATreeV1", Request({{"SUBTYPE", "OneNode;Sideways"}, {"ADDITIONALINFO", "2"}}), a);
  EXPECT_TRUE(a.Get_ErrHas());
}

TEST_F(TreeService, FillsACallersDataSetInPlace) {
  TxQELApplicationConnection master;
  master.Set_xQELLanguage("ENGB");
  TxQELDataSet ds;
  ds.xQELDBService = "QEL3DBVDMATreeV1";
  ds.MasterConnection = &master;
  ds.xQELAdditionalXMLOnGetData = [](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("SUBTYPE", "AllNodesInList;NoDesc;OrderByNodeId");
    call.XML_Write_ApplicationUnitWStr("ADDITIONALINFO", "24;25;26");
  };
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 3u);
  // In place the rows keep their statement's columns and types.
  EXPECT_TRUE(ds.FieldByName("NODEID").IsInteger());
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "Grippers");
  ds.Next();
  EXPECT_EQ(ds.FieldByName("NodeId").AsInteger(), 25);

  // A reference that names no data set of this process fills nothing.
  TxQELApplicationConnection a;
  Call("QEL3DBVDMATreeV1", Request({{"DBServiceRequest", "H0123456789abcdef"}, {"SUBTYPE", "OneNode"}, {"ADDITIONALINFO", "1"}}), a);
  EXPECT_FALSE(a.Get_ErrHas());
  EXPECT_TRUE(Rows(a).empty());
}

TEST_F(TreeService, AskedAgainAfterTheCatalogChangedAnswersTheChangedRows) {
  auto names = [&] { return xqel::Join(Column(Tree("OneNodeAllChilds;Desc;OrderByNodeId", "24", "ENGB"), "Name"), ","); };
  auto counts = [&] { return xqel::Join(Column(Tree("OneNodeAllChilds;Desc;OrderByNodeId", "24", "ENGB"), "PartCount"), ","); };
  const std::string before = names();
  EXPECT_EQ(names(), before);
  const std::string countsBefore = counts();

  // A text, a part count and a new child: each read anew.
  xqel::Execute(Catalog(), "UPDATE X_PRODUCTSTRINGS SET TXT_='Renamed' WHERE XYNO_='N25' AND THEME_='TRZ' AND LNGID_='ENGB'");
  const std::string renamed = names();
  EXPECT_NE(renamed, before);
  EXPECT_NE(renamed.find("Renamed"), std::string::npos) << renamed;
  // A part of node 25 leaves the priority list: its lists and counts lose it.
  xqel::Execute(Catalog(), "DELETE FROM X_PARTNOPRIORITY WHERE PRIORITYID_=0 AND PARTNO_ = "
                           "(SELECT MIN(PARTNO_) FROM X_PARTNOTREENODE WHERE NODEID_=25)");
  EXPECT_NE(counts(), countsBefore);
  xqel::Execute(Catalog(), "INSERT INTO X_TREENODES (NODEID_, PARENTID_, NAMEID_, DESCID_, DESC2ID_, HINTID_, HASCHILD_, "
                           "TREELEVEL_) SELECT 99, 24, NAMEID_, DESCID_, DESC2ID_, HINTID_, ' ', 2 FROM X_TREENODES WHERE NODEID_=25");
  xqel::Execute(Catalog(), "INSERT INTO X_TREENODEPARTCOUNT (NODEID_, SUBSETID_, PARTCOUNT_) VALUES (99, 0, 1)");
  EXPECT_EQ(Ids(Tree("OneNodeAllChilds;Desc;OrderByNodeId", "24", "ENGB")), "24,25,26,99");
  // Its stored count of 1 stands for no part that a list shows.
  EXPECT_EQ(Column(Tree("OneNode", "99", "ENGB"), "PartCount"), std::vector<std::string>{"0"});
}

// Every node's count is the number of parts its lists show: a group's, the
// parts of the lists below it, each once; in every language and subset. With
// 1540104's row taken from the priority list, the compact cylinders count 3
// where the catalogue's stored count says 4.
TEST_F(TreeService, ANodesCountIsTheCountOfItsLists) {
  xqel::Execute(Catalog(), "DELETE FROM X_PARTNOPRIORITY WHERE PARTNO_ = '1540104'");
  EXPECT_EQ(Column(Tree("OneNode", "6", "ENGB"), "PartCount"), std::vector<std::string>{"3"});
  for (const char* subset : {"0", "1"}) {
    xqel::test::KernelProfile()["sysPartNoSubsetID"] = subset;
    for (const char* language : {"ENGB", "DE"}) {
      auto all = Tree("Full;NoDesc", "", language);
      ASSERT_GT(all.size(), 20u);
      std::map<std::string, std::set<std::string>> below;  // node -> parts of the lists below it
      std::map<std::string, std::string> parent;
      for (const auto& n : all) parent[n.at("NodeId")] = n.count("ParentId") ? n.at("ParentId") : "";
      for (const auto& n : all) {
        if (n.at("HasChild") == "X") continue;
        TxQELApplicationConnection a;
        Call("QEL3DBPartStringsV1", Request({{"PartNodeId", n.at("NodeId")}}, language), a);
        for (const auto& part : Column(Rows(a), "PartNo"))
          for (std::string id = n.at("NodeId"); !id.empty(); id = parent[id]) below[id].insert(part);
      }
      for (const auto& n : all)
        EXPECT_EQ(n.at("PartCount"), std::to_string(below[n.at("NodeId")].size()))
            << "node " << n.at("NodeId") << ", subset " << subset << ", " << language;
    }
  }
}

// The kept rows stay within their stated bytes whatever the requests ask: a
// node list is part of its statement's key and counts as such; a list too long
// for one entry is read each time, shorter ones fill the store up to its bound.
TEST_F(TreeService, KeptRowsStayWithinTheirBytesWhateverTheNodeLists) {
  using xqel::catalog::kTreeKeptBytes;
  using xqel::catalog::TreeKeptSize;
  auto list = [](int first, int count) {
    std::string ids;
    for (int i = 0; i < count; ++i) ids += std::to_string(first + i) + ";";
    return ids;
  };
  ASSERT_EQ(Ids(Tree("OneNodeAllChilds;Desc;OrderByNodeId", "24", "ENGB")), "24,25,26");
  const auto page = TreeKeptSize();
  ASSERT_GE(page.entries, 1u);

  // A list of 20,001 ids: answered, not kept.
  for (int r = 0; r < 5; ++r) {
    const std::string ids = std::to_string(r + 1) + ";" + list(100000 * (r + 1), 20000);
    EXPECT_EQ(Tree("AllNodesInList;NoDesc;OrderByNodeId", ids).size(), 1u);
    EXPECT_EQ(TreeKeptSize().entries, page.entries);
    EXPECT_EQ(TreeKeptSize().bytes, page.bytes);
  }
  // A list of 2,000 ids is kept, its statement and values counted ...
  const auto before = TreeKeptSize();
  Tree("AllNodesInList;NoDesc;OrderByNodeId", "2;" + list(500000, 1999));
  const auto after = TreeKeptSize();
  ASSERT_EQ(after.entries, before.entries + 1);
  EXPECT_GE(after.bytes - before.bytes, 2000u * 10);
  // ... and many of them never take the store beyond its bound.
  std::size_t most = 0;
  for (int r = 0; r < 300; ++r) {
    Tree("AllNodesInList;NoDesc;OrderByNodeId", "3;" + list(1000000 + 2000 * r, 1999));
    most = std::max(most, TreeKeptSize().bytes);
  }
  EXPECT_LE(most, kTreeKeptBytes);
  EXPECT_GT(most, kTreeKeptBytes / 2);
}

TEST_F(TreeService, HostileValuesFindNothingAndChangeNoStatement) {
  // A node id is the text up to its first ";", a list item each text between them.
  struct Case {
    const char* value;
    std::size_t one, list;
  } cases[] = {{"1 OR 1=1", 0, 0}, {"0) OR (1=1", 0, 0}, {"'", 0, 0}, {"3;5) OR 1=1 --", 1, 1},
               {"1; DROP TABLE X_TREENODES", 1, 1}, {"-1 UNION SELECT * FROM X_PARTS", 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Tree("OneNode", c.value).size(), c.one) << c.value;
    EXPECT_EQ(Tree("AllNodesInList;NoDesc", c.value).size(), c.list) << c.value;
  }
  EXPECT_TRUE(Tree("OneNode", "1", "DE' OR '1'='1").empty());
  EXPECT_TRUE(Tree("OneNodeAllChilds;Desc", "1", "DE' OR 'a'='a").empty());
  EXPECT_EQ(xqel::QueryValue(Catalog(), "SELECT COUNT(*) FROM X_TREENODES").AsInteger(), 30);

  // The statement text is the same whatever the values are; they are bound.
  using xqel::catalog::BuildTreeStatement;
  auto plain = BuildTreeStatement({"OneNodeAllChilds;Desc", "2", "DE", "de_de", "0"});
  auto evil = BuildTreeStatement({"OneNodeAllChilds;Desc", "2' OR 1=1 --", "DE' --", "x' OR '1", "0 OR 1"});
  EXPECT_EQ(plain.sql, evil.sql);
  EXPECT_EQ(plain.params.size(), evil.params.size());
  auto list = BuildTreeStatement({"AllNodesInList", "3;5;8", "DE", "", "0"});
  EXPECT_NE(list.sql.find("(VALUES (?), (?), (?)) LIMIT 3"), std::string::npos) << list.sql;
}

TEST_F(TreeService, ServerDialectsAreNotSupported) {
  using xqel::catalog::BuildTreeStatement;
  EXPECT_THROW(BuildTreeStatement({"OneNode", "1", "DE", "", "0", xqel::catalog::kDialectOracle}), ExQELError);
  EXPECT_THROW(BuildTreeStatement({"OneNode", "1", "DE", "", "0", xqel::catalog::kDialectSqlServer}), ExQELError);
}

TEST_F(TreeService, SampleTreeIsInPreOrderWithConsistentPathsAndRanges) {
  TxQELCustomDataSet nodes;
  xqel::Query(Catalog(), "SELECT NODEID_, PARENTID_, TREELEVEL_, BRANCHRANGE_, PATHTOROOT_, HASCHILD_ FROM X_TREENODES ORDER BY NODEID_", {}, nodes);
  std::map<long long, std::string> pathOf;
  std::map<long long, long long> levelOf;
  int maxLevel = 0;
  for (nodes.First(); !nodes.Eof(); nodes.Next()) {
    long long id = nodes.FieldByName("NODEID_").AsInteger();
    const auto& parent = nodes.FieldByName("PARENTID_");
    std::string path = nodes.FieldByName("PATHTOROOT_").AsString();
    if (parent.IsNull()) {
      EXPECT_EQ(id, 0);
      EXPECT_EQ(path, "");
    } else {
      long long p = parent.AsInteger();
      EXPECT_LT(p, id);  // a parent comes first in pre-order
      EXPECT_EQ(path, pathOf[p] + std::to_string(p) + ";");
      EXPECT_EQ(nodes.FieldByName("TREELEVEL_").AsInteger(), levelOf[p] + 1);
    }
    pathOf[id] = path;
    levelOf[id] = nodes.FieldByName("TREELEVEL_").AsInteger();
    maxLevel = std::max<int>(maxLevel, static_cast<int>(levelOf[id]));
    // The subtree is exactly the id range up to the branch range.
    long long range = nodes.FieldByName("BRANCHRANGE_").AsInteger();
    long long inSubtree = xqel::QueryValue(Catalog(), "SELECT COUNT(*) FROM X_TREENODES WHERE NODEID_ = ? OR ';' || PATHTOROOT_ LIKE ?",
                                           {id, "%;" + std::to_string(id) + ";%"}).AsInteger();
    EXPECT_EQ(inSubtree, range - id + 1) << id;
    EXPECT_EQ(nodes.FieldByName("HASCHILD_").AsString() == "X", range > id) << id;
  }
  EXPECT_EQ(maxLevel, 3);
  EXPECT_EQ(xqel::QueryValue(Catalog(), "SELECT COUNT(*) FROM X_PARTS").AsInteger(), 206);
}
