/*
 * Checks the catalog support helpers in two ways. The plain tests call the text tables and the
 * reader of configurator descriptions directly. The tests on the fixture go through client
 * functions, which take a calling service and ask catalog services by name over the sample
 * database. Because services are looked up by name, a test can register its own answer for one and
 * must take it out again.
 */
#include "framework/Settings.h"
#include "support/CatalogBxh.h"
#include "support/CatalogClients.h"
#include "support/CatalogConst.h"
#include "support/CatalogText.h"
#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;

TEST(CatalogSupport, TextTables) {
  EXPECT_EQ(ProductStringTableName("stx", 2), "X_PRODUCTSTRINGS");
  EXPECT_EQ(ProductStringTableName("BNN", 3), "P_PRODUCTSTRINGS_S");
  EXPECT_EQ(ProductStringTableName("BNN", 1), "X_PRODUCTSTRINGS");
  EXPECT_TRUE(IsPartTextKind("me"));
  EXPECT_FALSE(IsProductTextKind("BNN"));
}

TEST(CatalogSupport, FieldNameTable) {
  const auto& t = QEL3Const_FieldNameTable();
  ASSERT_EQ(t.size(), 79u);
  EXPECT_EQ(t.front(), (std::pair<std::string, std::string>{"ADDITIONALINFO", "AdditionalInfo"}));
  EXPECT_EQ(t.back(), (std::pair<std::string, std::string>{"XYNODESC", "XyNoDesc"}));
  // Looking up through the map also covers missing keys: operator[] then gives an empty string,
  // and the comparison fails.
  std::map<std::string, std::string> m(t.begin(), t.end());
  EXPECT_EQ(m["DELIVERYDATEWANTED"], "DeliveryWanted");
  EXPECT_EQ(m["ISCHARACTER"], "IsChar");
  EXPECT_EQ(m["UNITNAME"], "Unit");
  EXPECT_EQ(m["NODEID"], "NodeId");
}

TEST(CatalogSupport, ConfiguratorDescriptions) {
  xqel::test::TempInstallation inst;
  TxQELFile settings("QEL3WebTreeV1");
  TBxhInfo b;
  EXPECT_TRUE(readBxh(settings, R"(<bxh knb="K1" sc="S1" ui="c"><preset name="a" value="1" type="int"/><preset name=" " value="x"/><preset name="b" value="2"/></bxh>)", b));
  EXPECT_EQ(b.KNB + "|" + b.SC + "|" + b.UIStyle + "|" + b.RootName, "K1|S1|c|bxh");
  // The preset with the blank name is dropped together with its value x, so names and values stay
  // aligned. The preset b has no type but keeps its place, hence the trailing separator in "int;".
  EXPECT_EQ(b.PresetNames + "|" + b.PresetValues + "|" + b.PresetTypes, "a;b|1;2|int;");
  EXPECT_FALSE(readBxh(settings, R"(<bxh knb="K1"/>)", b));
  // The result is false, yet the url is still handed over as a preset, and it replaces the presets
  // a and b of the earlier call.
  EXPECT_FALSE(readBxh(settings, R"(<link url="https://example.com/x"/>)", b));
  EXPECT_EQ(b.PresetNames + "|" + b.PresetValues, "url|https://example.com/x");
  EXPECT_TRUE(readBxh(settings, R"(<jmw id="T7"/>)", b));
  EXPECT_EQ(b.KNB + "|" + b.SC + "|" + b.UIStyle, "T7|jmw|jmw");
  EXPECT_FALSE(readBxh(settings, "<bxh", b));
  // The reader clears the record even when the XML does not parse; otherwise T7 from the previous
  // call would remain.
  EXPECT_EQ(b.KNB, "");
  // An empty description takes the list-view settings when they ask for it.
  EXPECT_FALSE(readBxh(settings, "", b));
  EXPECT_FALSE(b.UseListView);
  inst.WriteFile("settings/QEL3WebTreeV1.xml",
                 "<xQELSettings><UseCamosListview> 1 </UseCamosListview><KNB>LK</KNB><SC>LS</SC><UIStyle>l</UIStyle></xQELSettings>");
  // Settings are cached, so the cache must be emptied before the file just written is sure to be
  // seen.
  xqel::SettingsCacheClear();
  // The result stays false for an empty description even when the settings fill the record, so
  // callers have to look at UseListView.
  EXPECT_FALSE(readBxh(settings, "", b));
  EXPECT_TRUE(b.UseListView);
  EXPECT_EQ(b.KNB + "|" + b.SC + "|" + b.UIStyle, "LK|LS|l");
}

namespace {
class CatalogClients : public SampleCatalog {
 protected:
  // Execute does nothing because the tests only need a service object to pass as the caller.
  class Caller : public TxQELService {
   public:
    void Execute(TxQELApplicationConnection&) override {}
  };
  void SetUp() override {
    SampleCatalog::SetUp();
    caller_.Attach("QEL3WebTreeV1", std::make_unique<TxQELCustomDataModule>("QEL3WebTreeV1"));
    // The clients ask in the caller's language, which is why the part text below is expected in
    // German.
    caller_.GetApplicationConnection().Set_xQELLanguage("DE");
  }
  Caller caller_;
};
}  // namespace

TEST_F(CatalogClients, TreeNodeChecks) {
  EXPECT_TRUE(QEL3DBVDMATreeV1_NodeExists(&caller_, "18"));
  EXPECT_TRUE(QEL3DBVDMATreeV1_NodeExists(&caller_, "0"));
  EXPECT_FALSE(QEL3DBVDMATreeV1_NodeExists(&caller_, "99"));
  EXPECT_FALSE(QEL3DBVDMATreeV1_NodeExists(&caller_, "abc"));
  EXPECT_FALSE(QEL3DBVDMATreeV1_NodeExists(nullptr, "18"));
  EXPECT_EQ(QEL3DBVDMATreeV1_GetParentNodeId(&caller_, nullptr, "18"), "17");
  // Node 0 exists but has no parent, so the answer is empty.
  EXPECT_EQ(QEL3DBVDMATreeV1_GetParentNodeId(&caller_, nullptr, "0"), "");
  EXPECT_TRUE(QEL3DBPartStringsV1_PartNoExists(&caller_, "1530101"));
  EXPECT_FALSE(QEL3DBPartStringsV1_PartNoExists(&caller_, "1530199"));
  EXPECT_EQ(QEL3DBPartStringsV1_GetPartText(&caller_, "BNN", "5930201"), "Anschlaghülse für Stoßdämpfer M12");
}

TEST_F(CatalogClients, ServicesNotYetThereAnswerEmpty) {
  std::string nodes, bxh, style, has;
  QEL3DBPartNoToNodeV1_GetNodeIds(&caller_, nullptr, "1;2;3", false, false, nodes, bxh);
  // Three part numbers give two separators: each unanswered number keeps its empty place.
  EXPECT_EQ(nodes, ";;");
  EXPECT_EQ(QEL3DatTrlLookupV1_TrlToNodeId(&caller_, "N_010000"), "");
  EXPECT_FALSE(QEL3DatCamosV1_GetNodeStyle(&caller_, nullptr, "9", style, has));
  EXPECT_EQ(style, "");
  // Nothing is returned to compare; the test fails here only if the call throws.
  QEL3WebPreSelV1_SendNodeId(&caller_, "3");
}

TEST_F(CatalogClients, PartNumbersToNodesKeepTheInputOrder) {
  // A stand-in of the part-number lookup answering rows (1, 10), (1, 11), (3, 30).
  xqel::RegisterServiceEntry("QEL3DBPartNoToNodeV1", [](const std::string&, std::string& answer) {
    answer = R"(<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:ApplicationParameter><xQELDocument><xQELDataset><root><dataroot>
      <aDataSet><PartNo>1</PartNo><NodeId>10</NodeId><EXTID>E10</EXTID><BXH></BXH></aDataSet>
      <aDataSet><PartNo>1</PartNo><NodeId>11</NodeId><EXTID>E11</EXTID><BXH>&lt;bxh/&gt;</BXH></aDataSet>
      <aDataSet><PartNo>3</PartNo><NodeId>30</NodeId><EXTID>E30</EXTID></aDataSet>
      </dataroot></root></xQELDataset></xQELDocument></xQEL:ApplicationParameter></xQEL:Document>)";
  });
  std::string nodes, bxh;
  QEL3DBPartNoToNodeV1_GetNodeIds(&caller_, nullptr, "1;2;3", false, false, nodes, bxh);
  // Part 1 has nodes 10 and 11 and the first row wins; part 2 has no row and leaves an empty
  // place.
  EXPECT_EQ(nodes, "10;;30");
  EXPECT_EQ(bxh, "<bxh/>");
  QEL3DBPartNoToNodeV1_GetNodeIds(&caller_, nullptr, "1;2;3", false, true, nodes, bxh);
  // With the second flag set, a part with more than one node gets none, so part 1 is empty while
  // part 3 keeps 30.
  EXPECT_EQ(nodes, ";;30");
  QEL3DBPartNoToNodeV1_GetNodeIds(&caller_, nullptr, "3;1", true, false, nodes, bxh);
  // The first flag selects EXTID instead of NodeId. The order follows the request 3;1, not the
  // rows.
  EXPECT_EQ(nodes, "E30;E10");
  // The fixture's TearDown does not undo this registration, so without this line later tests could
  // receive these rows.
  xqel::RegisterServiceEntry("QEL3DBPartNoToNodeV1", nullptr);
}
