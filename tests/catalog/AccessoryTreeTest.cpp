/*
 * These tests send node ids to the accessory tree service QEL3DBAccTreeV1 and compare the rows it
 * returns, each flattened to one string. A node id is a path in which part numbers and interface
 * groups alternate, as in 2610102/I9/6140101. One request type returns a node with its parents and
 * siblings as well as its children, the other only the children, optionally in the reverse
 * direction. The last test also calls the parser of node ids directly.
 */
#include "catalog/QEL3DBAccTreeV1.h"
#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

class AccessoryTree : public SampleCatalog {
 protected:
  // The base class prepares the catalog first, then the profile entry is set, so every test of
  // this fixture runs with the subset "0".
  void SetUp() override {
    SampleCatalog::SetUp();
    xqel::test::KernelProfile()["sysPartNoSubsetID"] = "0";
  }
  // Each row as its fields joined by "|" in the given order.
  std::vector<std::string> Rows(const Units& units, const std::vector<std::string>& fields) {
    TxQELApplicationConnection answer;
    Call("QEL3DBAccTreeV1", Request(units), answer);
    EXPECT_FALSE(answer.Get_ErrHas()) << answer.Get_Err().Text;
    std::vector<std::string> out;
    // The qualified name is needed because the function being defined hides the base class's Rows.
    for (const auto& row : SampleCatalog::Rows(answer)) {
      std::vector<std::string> values;
      // A field the row lacks becomes an empty string, so the columns keep their places. An absent
      // field and an empty one look the same in the expected lines.
      for (const auto& f : fields) values.push_back(row.count(f) ? row.at(f) : "");
      out.push_back(xqel::Join(values, "|"));
    }
    return out;
  }
  // NodeType is P for a parent, S for a sibling and C for a child, and the tests expect the rows
  // in that order.
  std::vector<std::string> Family(const std::string& nodeId) {
    return Rows({{"RequestedData", "TreeParentsSiblingsChildren"}, {"NodeId", nodeId}},
                {"NodeType", "NodeId", "Txt", "GroupKey"});
  }
};

using Lines = std::vector<std::string>;

}  // namespace

// A root has no P row. The group I-1530201 holds the recommended accessories of that part and
// comes first, and I1,2 is a single node that combines two interfaces.
TEST_F(AccessoryTree, RootPartHasItselfAsSiblingAndItsGroupsAsChildren) {
  EXPECT_EQ(Family("1530201"), (Lines{"S|1530201|RZL-32-100-A|",
                                      "C|1530201/I-1530201|Empfohlenes Zubehör|~Zub_EmpfohlenesZubehör",
                                      "C|1530201/I1,2|Befestigungen|~Zub_Befestigung",
                                      "C|1530201/I3|Näherungsschalter|~Zub_Sensoren",
                                      "C|1530201/I4|Kolbenstangen-Anbauteile|~Zub_Kolbenstange",
                                      "C|1530201/I5|Verschraubungen|~Zub_Verschraubungen"}));
}

// The siblings include the requested node itself, so I9 appears among the S rows.
TEST_F(AccessoryTree, GroupNodeHasParentsSiblingsAndOpenableChildren) {
  EXPECT_EQ(Family("2610102/I9"), (Lines{"P|2610102|MV52-G18-24DC|",
                                         "S|2610102/I-2610102|Empfohlenes Zubehör|~Zub_EmpfohlenesZubehör",
                                         "S|2610102/I5|Verschraubungen|~Zub_Verschraubungen",
                                         "S|2610102/I8|Stecker und Leitungen|~Zub_Stecker",
                                         "S|2610102/I9|Anschlussplatten|~Zub_Anschlussplatten",
                                         "C|2610102/I9/6140101|AP-52-G18|"}));
  // Only accessories that have accessories themselves are children here.
  EXPECT_EQ(Family("2610102/I5"), (Lines{"P|2610102|MV52-G18-24DC|",
                                         "S|2610102/I-2610102|Empfohlenes Zubehör|~Zub_EmpfohlenesZubehör",
                                         "S|2610102/I5|Verschraubungen|~Zub_Verschraubungen",
                                         "S|2610102/I8|Stecker und Leitungen|~Zub_Stecker",
                                         "S|2610102/I9|Anschlussplatten|~Zub_Anschlussplatten"}));
  // Parents run from the root down to the nearest one. As a parent, I9 has no GroupKey, although
  // it has one when listed as a sibling.
  EXPECT_EQ(Family("2610102/I9/6140101"),
            (Lines{"P|2610102|MV52-G18-24DC|", "P|2610102/I9|Anschlussplatten|", "S|2610102/I9/6140101|AP-52-G18|",
                   "C|2610102/I9/6140101/I5|Verschraubungen|~Zub_Verschraubungen"}));
}

TEST_F(AccessoryTree, ChildrenOfPartsAndGroups) {
  Units base = {{"RequestedData", "treechildren"}};
  auto with = [&](const std::string& nodeId, bool reverse = false) {
    Units u = base;
    u.push_back({"NodeId", nodeId});
    if (reverse) u.push_back({"Reverse", "1"});
    return u;
  };
  // Here the NodeId is only the last step, such as I1,2, whereas the request with parents and
  // siblings returns the full path 1530201/I1,2.
  EXPECT_EQ(Rows(with("1530201"), {"NodeId", "Txt", "SIG", "GroupKey"}),
            (Lines{"I-1530201|Empfohlenes Zubehör|ACC_RECOMMENDED|~Zub_EmpfohlenesZubehör",
                   "I1,2|Befestigungen|ACC_FOOT|~Zub_Befestigung", "I3|Näherungsschalter|ACC_SENSOR|~Zub_Sensoren",
                   "I4|Kolbenstangen-Anbauteile|ACC_CLEVIS|~Zub_Kolbenstange",
                   "I5|Verschraubungen|ACC_FITTING|~Zub_Verschraubungen"}));
  EXPECT_EQ(Rows(with("2610102/I9"), {"PartNo", "HasChildren", "Group"}), (Lines{"6140101|1|"}));
  // Unlike the family request, this one also lists accessories that cannot be opened, with
  // HasChildren 0. The rows are sorted because their order is not part of the check.
  auto fittings = Rows(with("2610102/I5"), {"PartNo", "HasChildren"});
  std::sort(fittings.begin(), fittings.end());
  EXPECT_EQ(fittings, (Lines{"2630102|0", "3710111|0", "3710120|0"}));
  // Recommended accessories can come from different groups, so each row names its own in Group. In
  // an ordinary group that field is empty.
  EXPECT_EQ(Rows(with("1530201/I-1530201"), {"PartNo", "HasChildren", "Group"}),
            (Lines{"6110101|0|Befestigungen", "6120101|0|Näherungsschalter", "6120102|0|Näherungsschalter",
                   "3710111|0|Verschraubungen"}));
  // The reverse tree: from an accessory to the interfaces it fits, no recommended group.
  EXPECT_EQ(Rows(with("6110101", true), {"NodeId", "Txt", "GroupKey"}), (Lines{"I1|Passend für|~Zub_PasstAn"}));
  // 1530201 has children in the forward tree but reports 0 here, so the reverse tree ends at the
  // parts that offer the interface.
  auto offering = Rows(with("6110101/I1", true), {"PartNo", "HasChildren"});
  std::sort(offering.begin(), offering.end());
  EXPECT_EQ(offering, (Lines{"1530201|0", "1550101|0"}));
  // The syntax of this id is valid, but the recommended group does not exist in the reverse
  // direction, so there are no rows.
  EXPECT_TRUE(Rows(with("6110101/I-1530201", true), {"PartNo"}).empty());
}

// A malformed id gives no rows and no error, since Rows also checks that the answer is free of
// errors. The ids cover stray characters, an empty step, an "I" without a number and letters after
// it. An unknown request type behaves the same even with a valid id.
TEST_F(AccessoryTree, HostileNodeIdsAndUnknownRequests) {
  for (const char* nodeId : {"1530201'--", "1530201/I1;DROP", "1530201//I1", "I", "1530201/Iabc", "../1"})
    EXPECT_TRUE(Family(nodeId).empty()) << nodeId;
  EXPECT_TRUE(Rows({{"RequestedData", "Other"}, {"NodeId", "1530201"}}, {"NodeId"}).empty());
  std::vector<xqel::catalog::TAccNodeElement> path;
  EXPECT_TRUE(xqel::catalog::xQELCheckAccNodeIdSyntax("1530201/I1,2/6110101/I-6110101", path));
  // Each step becomes one element: part, interfaces 1 and 2, part, recommended group.
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path[1].interfaces, (std::vector<long long>{1, 2}));
  EXPECT_EQ(path[3].kind, xqel::catalog::TAccNodeElement::Recommended);
  // Digits alone would form a valid part number step, so it is the length of 1001 characters that
  // is refused.
  EXPECT_FALSE(xqel::catalog::xQELCheckAccNodeIdSyntax(std::string(1001, '1'), path));
}
