/*
 * Asks the group code service for the codes of parts, the display table and the database file
 * name, mostly by sending request units and reading the answer's units. Lists can also travel as
 * handles, and the service then fills the caller's own objects. The runtime mode and the profile
 * values decide which database and which group id are used, so several tests change them between
 * two requests.
 */
#include "support/CatalogClients.h"
#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

class GroupCodes : public SampleCatalog {
 protected:
  // The reference returned points into answer_ and is valid only until the next Ask, which
  // replaces the connection.
  TxQELApplicationConnection& Ask(const Units& units, const std::string& mode = "Offline",
                                  const std::string& language = "DE") {
    answer_ = std::make_unique<TxQELApplicationConnection>();
    Call("QEL3DatGroupCodesV1", Request(units, language, mode), *answer_);
    EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
    return *answer_;
  }
  std::string Unit(const Units& units, const std::string& name, const std::string& mode = "Offline") {
    auto& a = Ask(units, mode);
    return a.XML_Read_ApplicationUnitExists(name) ? a.XML_Read_ApplicationUnitWStr(name) : "<none>";
  }
  std::unique_ptr<TxQELApplicationConnection> answer_;
};

}  // namespace

TEST_F(GroupCodes, CodesOfOnePartAndOfATextList) {
  EXPECT_EQ(Unit({{"PartNo", "1530104"}}, "PartNoResult"), "1530104;R10;SP");
  EXPECT_EQ(Unit({{"PartNo", "5930201"}}, "PartNoResult"), "5930201;-;-");
  // A list answers three fields per part, each ended by a semicolon. 5930201 has no codes and
  // shows dashes; 1530101 has R10 but no special code, so its third field is empty.
  EXPECT_EQ(Unit({{"PartNoList", "5930201,1530101"}}, "PartNoResult"), "5930201;-;-;1530101;R10;;");
  // Online the codes come from the catalog, for the user's group id.
  xqel::Execute(Catalog(), "UPDATE X_PARTNOGROUP SET GROUPNORMAL_ = 'ONL' WHERE PARTNO_ = '1530104'");
  // Only the catalog was changed to ONL, so this value proves that the codes no longer come from
  // the offline groups database.
  EXPECT_EQ(Unit({{"PartNo", "1530104"}}, "PartNoResult", "OnlineWithoutPortal"), "1530104;ONL;SP");
  xqel::test::KernelProfile()["sysPartNoGroupID"] = "7";
  // Group id 7 has no codes for this part in the sample, so dashes replace ONL and SP.
  EXPECT_EQ(Unit({{"PartNo", "1530104"}}, "PartNoResult", "OnlineWithPortal"), "1530104;-;-");
  // Nothing asked: no answer.
  auto& a = Ask({});
  EXPECT_TRUE(a.XML_Read_ApplicationUnits().empty());
}

TEST_F(GroupCodes, DisplayTableAndFileName) {
  std::string info = Unit({{"GroupInfoWanted", "1"}}, "GroupInfo");
  auto rows = xqel::Split(info, "\r");
  ASSERT_EQ(rows.size(), 7u);  // six rows, each ended by CR
  EXPECT_EQ(rows[0], "GROUPSPECIAL_\tNEU\tNEU\tNeuheit\t#FFFFFF\t#1F4E79");
  EXPECT_EQ(rows[2], "GROUPNORMAL_\tR10\tR10\tRabattgruppe 10 – Antriebe\t#000000\t#DDEBF7");
  EXPECT_EQ(rows[6], "");
  std::string file = Unit({{"GroupDBFileNameWanted", "1"}}, "GroupDBFileName");
  EXPECT_NE(file.find("QEL3UserGroups.sqlite"), std::string::npos) << file;
  EXPECT_NE(Unit({{"GroupDBFileNameWanted", "1"}}, "GroupDBFileName", "OnlineWithoutPortal").find("QEL3Run.sqlite"),
            std::string::npos);
}

TEST_F(GroupCodes, InProcessListsAreFilledInPlace) {
  TxQELStringList parts, normal, special;
  for (int i = 0; i < 1200; ++i) parts.push_back(i == 1 ? "1530104" : "0" + std::to_string(i));
  // The handles pass the lists as text inside the request. The lists are declared first and so
  // outlive their handles.
  xqel::ScopedHandle hp(&parts), hn(&normal), hs(&special);
  Ask({{"PartNoListPointer", hp.Text()}, {"GroupNormalList", hn.Text()}, {"GroupSpecialList", hs.Text()}});
  // The service handles at most 1000 parts here and cuts the caller's list from 1200 to match, so
  // one index fits all three lists.
  EXPECT_EQ(parts.size(), 1000u);
  ASSERT_EQ(normal.size(), 1000u);
  ASSERT_EQ(special.size(), 1000u);
  EXPECT_EQ(normal[1], "R10");
  EXPECT_EQ(special[1], "SP");
  // The made-up number "00" is unknown and still gets a dash, which keeps the positions aligned.
  EXPECT_EQ(normal[0], "-");

  // An empty list asks for every part.
  TxQELStringList all, n2, s2;
  xqel::ScopedHandle ha(&all), hn2(&n2), hs2(&s2);
  Ask({{"PartNoListPointer", ha.Text()}, {"GroupNormalList", hn2.Text()}, {"GroupSpecialList", hs2.Text()}});
  // The empty list is itself filled with the part numbers found, so the codes can be matched to
  // them by index.
  EXPECT_EQ(all.size(), 91u);
  EXPECT_EQ(n2.size(), 91u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

  // The support client fills the display lists too.
  class Caller : public TxQELService {
   public:
    void Execute(TxQELApplicationConnection&) override {}
  } caller;
  caller.Attach("QEL3DBPartStringsV1", std::make_unique<TxQELCustomDataModule>("QEL3DBPartStringsV1"));
  // The display texts follow this language: NEU reads "New product" here and "Neuheit" in the
  // German table above.
  caller.GetApplicationConnection().Set_xQELLanguage("ENGB");
  TxQELStringList some = {"2610101", "5930201"};
  TGroupLists lists;
  ASSERT_TRUE(QEL3DatGroupCodesV1_FillGroupLists(&caller, some, lists));
  EXPECT_EQ(xqel::Join(lists.Normal, ","), "R20,-");
  EXPECT_EQ(lists.Columns.size(), 6u);
  EXPECT_EQ(lists.Txts[0], "New product");
  std::string n, s, info;
  ASSERT_TRUE(QEL3DatGroupCodesV1_GetPartGroupInfo(&caller, "1540103", n, s, info));
  EXPECT_EQ(n + "/" + s, "R10/NEU");
  EXPECT_NE(QEL3DatGroupCodesV1_GetGroupDBFileName(&caller).find("QEL3UserGroups"), std::string::npos);
}

TEST_F(GroupCodes, HostileValuesFindNothing) {
  // The whole text is compared as one part number, so it comes back unchanged with dashes.
  EXPECT_EQ(Unit({{"PartNo", "1530104' OR '1'='1"}}, "PartNoResult"), "1530104' OR '1'='1;-;-");
  // The list is split at the comma only; the odd first item finds nothing and does not disturb the
  // codes of 1530104.
  EXPECT_EQ(Unit({{"PartNoList", "x') OR ('1'='1,1530104"}}, "PartNoResult"), "x') OR ('1'='1;-;-;1530104;R10;SP;");
  auto& a = Ask({{"GroupInfoWanted", "1"}}, "Offline", "DE') OR ('1'='1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("GroupInfo"), "");
  // An alias from the profile that is no plain name is not followed.
  xqel::test::KernelProfile()["shpGroupsAlias"] = "../../etc/passwd";
  // R10 and SP show that the default groups database was used instead.
  EXPECT_EQ(Unit({{"PartNo", "1530104"}}, "PartNoResult"), "1530104;R10;SP");
  // A plain alias without a database answers no codes and creates nothing.
  xqel::test::KernelProfile()["shpGroupsAlias"] = "QEL3NoSuchGroups";
  EXPECT_EQ(Unit({{"PartNo", "1530104"}}, "PartNoResult"), "1530104;-;-");
  // SQLite normally creates a missing file when it is opened for writing, so the absence of the
  // file is checked separately from the answer.
  EXPECT_FALSE(std::filesystem::exists(inst_.Path("data/tables/ado/QEL3NoSuchGroups.sqlite")));
}
