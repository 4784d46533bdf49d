// The accessories screen: the accessory tree page, the accessories list and
// the frame that joins them, through request documents on the sample
// catalog, and the rendered screen through real HTTP on the sample
// installation.
#include <cstdlib>
#include <filesystem>

#include "catalog/QEL3DatAccRecV1.h"
#include "framework/ProcessFlags.h"
#include "framework/Session.h"
#include "framework/Transformer.h"
#include "kernel/Register.h"
#include "pages/Register.h"
#include "pages/accessories/QEL3WebListViewAccV1.h"
#include "pages/accessories/Register.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/BuildPaths.h"

using xqel::test::SampleCatalog;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

std::string g_excluded;  // what the stand-in rule service excludes
int g_ruleCalls = 0;
std::string g_printed;  // the last print document
std::string g_addRequest;  // the last request of the add-to-basket stand-in
std::string g_addAnswer;   // the units it answers (XML)

// The request is kept as raw text and parsed later by the test with LoadRequest. The answer is
// whatever g_addAnswer holds at the time of the call, so set g_addAnswer before running the page
// that adds the part.
void AddToBasketProbe(const std::string& request, std::string& answer) {
  g_addRequest = request;
  TxQELApplicationConnection out;
  out.XML_Write_Raw(g_addAnswer);
  answer = out.XML_Write_AsWideString();
}

// The print service: keeps the document and answers a fixed PDF.
void PrintProbe(const std::string& request, std::string& answer) {
  g_printed = request;
  TxQELApplicationConnection out;
  out.XML_Write_ApplicationUnitWStr("PDF", "%PDF-probe");
  answer = out.XML_Write_AsWideString();
}

class AccessoryPages : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterPagesServices();
    RegisterAccessoryPages();
    g_excluded.clear();
    g_ruleCalls = 0;
    // The rules need the material information of a configuration; a
    // stand-in answers the excluded accessories directly.
    xqel::RegisterServiceEntry("QEL3DatAccRecV1", [](const std::string& request, std::string& answer) {
      // A request without IDCODE1 gets an empty Result even when g_excluded is set: exclusions
      // belong to a configuration. The call is counted either way.
      TxQELApplicationConnection in, out;
      in.LoadRequest(request);
      ++g_ruleCalls;
      out.XML_Write_ApplicationUnitWStr("Result", in.XML_Read_ApplicationUnitWStr("IDCODE1").empty() ? "" : g_excluded);
      answer = out.XML_Write_AsWideString();
    });
  }
  // The service entries outlive the fixture object, so the real rule service is put back here. The
  // print entry is removed as well, because an ASSERT in a print test returns before that test's
  // own removal. The base class is torn down last, in reverse of SetUp.
  void TearDown() override {
    xqel::RegisterServiceEntry("QEL3DatAccRecV1", &QEL3DatAccRecV1_XML_Execute);
    xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", nullptr);
    SampleCatalog::TearDown();
  }

  // Runs the service by its registered name and parses the answer into a new connection, so no
  // unit of an earlier call remains. The returned reference points into answer_ and ends with the
  // next Page call. An error in the answer fails the test here, which is why a request that is
  // expected to fail goes through Call with a connection of its own.
  TxQELApplicationConnection& Page(const std::string& service, const Units& units, const std::string& language = "ENGB") {
    text_.clear();
    RunServiceByName(service, Request(units, language), text_);
    answer_ = std::make_unique<TxQELApplicationConnection>();
    answer_->TakeAnswer(text_);
    EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
    return *answer_;
  }
  // Joins one attribute of the nodes found, in document order. No node gives "", and a node with
  // an empty value still takes its place: ",pc" means two nodes, the first one empty. Interface
  // values can contain commas themselves, so "I-1530201,I1,2,I3" is three values, not four.
  std::string Attrs(const std::string& path, const std::string& attr) const {
    std::vector<std::string> values;
    for (const auto& n : answer_->XML_Read_ApplicationDOMNodes(path)) values.push_back(n.Attr(attr));
    return xqel::Join(values, ",");
  }
  // Reads the dataset of single parts. The categories of a part are in another dataset,
  // ListViewAccData, so this is "" for a page that lists categories.
  std::string Parts() const { return Attrs("xQELDataset[@Name='ListViewAccPartNoDesc']/DATAPACKET/ROWDATA/ROW", "PartNo"); }
  std::string Text(const std::string& path) const { return answer_->XML_Read_Text(path); }
  // Keeps the order of the units in the answer, with repeated names repeated. The tests of unit
  // order build on this together with IndexOf.
  std::vector<std::string> UnitNames() const {
    std::vector<std::string> names;
    for (const auto& [n, v] : answer_->XML_Read_ApplicationUnits()) names.push_back(n);
    return names;
  }
  // A name that is not found gives names.size(), which is greater than any real position. On the
  // left of an EXPECT_LT a missing unit therefore fails; on the right it counts as coming after
  // the rest, so its presence has to be checked separately where that matters.
  static std::size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  }

  // A cylinder part with many accessories on one interface: 1530201/I77
  // lists the fittings 3710101 ... 37101nn.
  void ManyAccessories(int count) {
    // OR IGNORE lets a test call this more than once: the interface and its link to the part stay,
    // and only the accessories are replaced. The group becomes node 1530201/I77.
    xqel::Execute(Catalog(), "INSERT OR IGNORE INTO X_ACCESSORIESINTERFACES VALUES (77, '~Zub_Verschraubungen', '')");
    xqel::Execute(Catalog(), "INSERT OR IGNORE INTO X_ACCESSORIES1 VALUES ('1530201', 77)");
    // Clears the fittings of an earlier call, so that count is the exact size of the group and not
    // an addition to it.
    xqel::Execute(Catalog(), "DELETE FROM X_ACCESSORIES2 WHERE INTERFACE_=77");
    for (int i = 1; i <= count; ++i) {
      char partNo[16];
      // Two digits keep the numbers equally long up to 99, so text order and number order agree: 1
      // gives 3710101 and 25 gives 3710125.
      std::snprintf(partNo, sizeof partNo, "37101%02d", i);
      xqel::Execute(Catalog(), "INSERT INTO X_ACCESSORIES2 VALUES (?, 77)", {std::string(partNo)});
    }
  }

  std::string text_;
  std::unique_ptr<TxQELApplicationConnection> answer_;
};

// Turns an answer into HTML without a server. The template is the one named by the caller, taken
// from the source tree's sample installation, and not the one the answer itself names. Pass text_,
// the unparsed answer.
std::string Render(const std::string& answer, const std::string& name) {
  TxQELSimpleXMLTransformer t;
  t.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  t.SimpleTemplateFileName = name;
  return t.XMLTransformed(answer);
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// ---- the accessory tree ----------------------------------------------------------

TEST_F(AccessoryPages, TreeOfAPartListsItsGroupsTheRecommendedFirst) {
  // The part number wins over the node.
  Page("QEL3WebAccTreeV1", {{"PartNo", "1530201"}, {"CurrentNode", "1530202"}});
  // The template name in an answer uses a backslash between folder and file, while Render is given
  // the same kind of name with a slash.
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebAccTreeV1\\xQELNormal.sxt");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("CurrentNode"), "1530201");
  // The path lists what lies above the current node. A part is the top of its tree, so the path is
  // empty and the part stands alone among the siblings.
  EXPECT_EQ(Attrs("TreePath/Node", "NodeId"), "");
  EXPECT_EQ(Attrs("TreeSiblings/Node", "NodeId"), "1530201");
  EXPECT_EQ(Attrs("TreeSiblings/Node", "Name"), "RZL-32-100-A");
  EXPECT_TRUE(answer_->XML_Read_ApplicationDOMNode("TreeSiblings/Node").HasAttr("Designation"));
  // A group's id is the part number, "/I" and the interface key. The key may be a list, as in
  // "1530201/I1,2", which is one group; the recommended group uses the part number with a minus
  // sign. The text therefore holds five ids, matching the five RecAcc values below.
  EXPECT_EQ(Attrs("TreeChildren/Node", "NodeId"),
            "1530201/I-1530201,1530201/I1,2,1530201/I3,1530201/I4,1530201/I5");
  EXPECT_EQ(Attrs("TreeChildren/Node", "RecAcc"), "true,false,false,false,false");
  EXPECT_EQ(Attrs("TreeChildren/Node", "Name"),
            "Recommended accessories,Mountings,Proximity sensors,Piston rod attachments,Fittings");
  EXPECT_EQ(Text("XMLString[@Name='~Zubehoer']/@Value"), "Accessories");
  auto names = UnitNames();
  // Checks the order of the units: texts before the current node, then path, siblings and
  // children.
  EXPECT_LT(IndexOf(names, "XMLString"), IndexOf(names, "CurrentNode"));
  EXPECT_LT(IndexOf(names, "TreePath"), IndexOf(names, "TreeSiblings"));
  EXPECT_LT(IndexOf(names, "TreeSiblings"), IndexOf(names, "TreeChildren"));
}

TEST_F(AccessoryPages, TreeOfAGroupLeadsBackToItsPart) {
  Page("QEL3WebAccTreeV1", {{"CurrentNode", "1530201/I1,2"}}, "DE");
  // One level down the roles shift: the part moves into the path, and the five groups that were
  // its children become the siblings.
  EXPECT_EQ(Attrs("TreePath/Node", "NodeId"), "1530201");
  EXPECT_EQ(Attrs("TreeSiblings/Node", "RecAcc"), "true,false,false,false,false");
  EXPECT_EQ(Text("TreeSiblings/Node[2]/@Name"), "Befestigungen");
  // A group node has no designation text, unlike the part node in the test above.
  EXPECT_EQ(Text("TreeSiblings/Node[1]/@Designation"), "");
  // The mountings have no accessories of their own; the sub-base has.
  EXPECT_EQ(Attrs("TreeChildren/Node", "NodeId"), "");
  // An accessory that has accessories of its own appears as a further level, its part number
  // appended to the group's id: 2610102/I9/6140101.
  Page("QEL3WebAccTreeV1", {{"CurrentNode", "2610102/I9"}});
  EXPECT_EQ(Attrs("TreeChildren/Node", "NodeId"), "2610102/I9/6140101");
}

TEST_F(AccessoryPages, HostileNodesFindNothing) {
  for (const char* node : {"1530201' OR '1'='1", "1530201/I1;DROP", "../../etc", "1530201/I-1530201'--"}) {
    Page("QEL3WebAccTreeV1", {{"CurrentNode", node}});
    // The node comes back exactly as sent, although nothing in the catalog matches it.
    EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("CurrentNode"), node);
    // Joining the two lists checks both at once: an id found among the siblings or the children
    // would leave text here. The list page is then asked with the same node, since it reads the
    // node by itself.
    EXPECT_EQ(Attrs("TreeSiblings/Node", "NodeId") + Attrs("TreeChildren/Node", "NodeId"), "") << node;
    Page("QEL3WebListViewAccV1", {{"CurrentNode", node}});
    EXPECT_EQ(Parts(), "") << node;
  }
}

// ---- the accessories list ----------------------------------------------------------

TEST_F(AccessoryPages, CategoriesOfAPartWithTheirPictures) {
  // A part without a chosen group gives its categories: one row per group in ListViewAccData and
  // "Nodes" as the content kind. The two codes are only passed through here, because the part is
  // not configurable.
  Page("QEL3WebListViewAccV1", {{"PartNo", "1530201"}, {"IDCODE1", "RZL-32"}, {"IDCODE2", "S0-M5"}});
  const std::string rows = "xQELDataset[@Name='ListViewAccData']/DATAPACKET/ROWDATA/ROW";
  // The same groups as in the tree, but the key stands without the part number in front: "I1,2"
  // here is "1530201/I1,2" there.
  EXPECT_EQ(Attrs(rows, "Interface"), "I-1530201,I1,2,I3,I4,I5");
  EXPECT_EQ(Attrs(rows, "RecAcc"), "true,false,false,false,false");
  EXPECT_EQ(Attrs(rows, "ConfIndependentAcc"), "false,false,false,false,false");  // not configurable
  EXPECT_EQ(Attrs(rows, "SIG"), "ACC_RECOMMENDED,ACC_FOOT,ACC_SENSOR,ACC_CLEVIS,ACC_FITTING");
  EXPECT_EQ(Attrs(rows, "GroupKey"), "~Zub_EmpfohlenesZubehör,~Zub_Befestigung,~Zub_Sensoren,~Zub_Kolbenstange,~Zub_Verschraubungen");
  // Pictures travel in a dataset of their own. Its Item is the SIG value of a category row, which
  // is how a row finds its picture path.
  EXPECT_EQ(Text("xQELDataset[@Name='ListViewAccBlobs']/DATAPACKET/ROWDATA/ROW[@Item='ACC_FOOT']/@SIG"),
            "data/SIG/ACC_FOOT.png");
  EXPECT_EQ(Text("ListViewContent/@Value"), "Nodes");
  EXPECT_EQ(Text("CurrentNode/@Value"), "1530201");
  // In this view PartCounter counts the categories, five of them, and not the accessories inside.
  EXPECT_EQ(Text("CurrentNode/@PartCounter"), "5");
  EXPECT_EQ(Text("CurrentNode/@Designation"), "Round cylinder RZL, double-acting, bore 32 mm, stroke 100 mm, adjustable cushioning");
  EXPECT_EQ(Text("CurrentNode/@Configurable"), "false");
  EXPECT_EQ(Text("ListViewData/@MaxView"), "20");
  // Both units are left out, not sent empty, when there is nothing to report and no mapping is
  // configured.
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("ErrorMessage"));
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("AccCategoryMapping"));
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("IDCODE1") + "|" + answer_->XML_Read_ApplicationUnitWStr("IDCODE2"),
            "RZL-32|S0-M5");
  EXPECT_EQ(Text("XMLString[@Name='~AccessoriesFor']/@Value"), "Accessories for");

  // A mapped category takes its image from the mapping; a file name in SIG asks no picture.
  inst_.WriteFile("settings/QEL3WebListViewAccV1.xml",
                  "<xQELSettings><AccCategoryMapping><AccCategory><Name>~Zub_Sensoren</Name><Image>sensors.png</Image>"
                  "</AccCategory></AccCategoryMapping></xQELSettings>");
  // The Page call above has already used the page's settings. Without clearing the cache the file
  // just written might not be read.
  xqel::SettingsCacheClear();
  xqel::Execute(Catalog(), "UPDATE X_PARTNOXYNO SET XYNO_='clevis.gif' WHERE PARTNO_='6130101' AND THEME_='SIG'");
  Page("QEL3WebListViewAccV1", {{"PartNo", "1530201"}});
  EXPECT_EQ(Attrs(rows, "OverwriteImage"), "false,false,true,false,false");
  EXPECT_EQ(Text("AccCategoryMapping/AccCategory/@Image"), "data/Acc/sensors.png");
  // ACC_CLEVIS is gone from the pictures because its category now carries the file name
  // clevis.gif. ACC_SENSOR is still listed although the mapping overrides its image, so a mapping
  // does not remove the picture entry.
  EXPECT_EQ(Attrs("xQELDataset[@Name='ListViewAccBlobs']/DATAPACKET/ROWDATA/ROW", "Item"),
            "ACC_RECOMMENDED,ACC_FOOT,ACC_SENSOR,ACC_FITTING");
  std::string html = Render(text_, "QEL3WebListViewAccV1/xQEL.sxt");
  // Three sources of an image, three folders: a mapped category uses data/Acc, a file name in SIG
  // uses data/zup, and a SIG item uses the picture found under data/SIG.
  EXPECT_TRUE(Has(html, "src=\"data/Acc/sensors.png\"")) << html;
  EXPECT_TRUE(Has(html, "src=\"data/zup/clevis.gif\"")) << html;
  EXPECT_TRUE(Has(html, "src=\"data/SIG/ACC_FOOT.png\"")) << html;
}

TEST_F(AccessoryPages, APartWithoutAccessoriesSaysSo) {
  Page("QEL3WebListViewAccV1", {{"PartNo", "1530101"}}, "DE");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("ErrorMessage"), "Für dieses Produkt gibt es kein Zubehör.");
  // The message comes on top of the normal answer: no category rows, a counter of 0, and the
  // message as the first unit.
  EXPECT_EQ(Attrs("xQELDataset[@Name='ListViewAccData']/DATAPACKET/ROWDATA/ROW", "Interface"), "");
  EXPECT_EQ(Text("CurrentNode/@PartCounter"), "0");
  EXPECT_EQ(UnitNames().front(), "ErrorMessage");
}

TEST_F(AccessoryPages, AGroupListsItsAccessoriesWithPictures) {
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I1,2"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebListViewAccV1\\xQEL.sxt");
  EXPECT_EQ(Parts(), "6110101,6110201");
  // Ends in "/@", so that an attribute name can be appended to it. ROW[1] is the first row, as
  // XPath counts from 1.
  const std::string row = "xQELDataset[@Name='ListViewAccPartNoDesc']/DATAPACKET/ROWDATA/ROW[1]/@";
  EXPECT_EQ(Text(row + "Type"), "HB-32");
  EXPECT_EQ(Text(row + "Designation"), "Foot mounting HB for bore 32 mm");
  // Four values in one comparison: HasPIC "no", HasCAD "no", an empty Theme and Selected "false"
  // join to "nonofalse".
  EXPECT_EQ(Text(row + "HasPIC") + Text(row + "HasCAD") + Text(row + "Theme") + Text(row + "Selected"), "nonofalse");
  // Asks whether the attribute exists, which an empty value would not show. Priority appears only
  // when the profile asks for it (below), and GT, the group's name, is seen on the rows of the
  // recommended group.
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode(row + "Priority"));
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode(row + "GT"));
  EXPECT_EQ(Text("xQELDataset[@Name='ListViewBlobs']/DATAPACKET/ROWDATA/ROW[@Item='6110101']/@SI0"),
            "data/SI0/ACC_FOOT.png");
  EXPECT_EQ(Text("ListViewContent/@Value"), "PartNo");
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("ListViewContent/@Exception"));
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("ListViewService"), "ListViewAcc");
  // Two parts fit on one page, so the parts, the pages and the current page read 2, 1 and 1.
  EXPECT_EQ(Text("ListViewData/@PartCounter") + "|" + Text("ListViewData/@ViewParts") + "|" + Text("ListViewData/@ViewPart"),
            "2|1|1");
  // rfind with position 0 tests the beginning only. What follows is the session's id, which is not
  // fixed.
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("DelClassAdviceData").rfind(
                "xQEL_Receiver,QEL3WebGroupHintV1,xQEL_SessionID,", 0),
            0u);
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("isRecAccNode"));
  // Each row's add form starts at its packing unit, names its quantity unit and sends the page's token back.
  EXPECT_EQ(Text(row + "PackingUnit") + " " + Text(row + "QuantityUnit"), "1 pc");
  EXPECT_TRUE(answer_->XML_Read_ApplicationDOMNode("RepostToken"));
  auto names = UnitNames();
  EXPECT_LT(IndexOf(names, "xQELDataset"), IndexOf(names, "ListViewService"));
  EXPECT_LT(IndexOf(names, "ListViewData"), IndexOf(names, "ListViewContent"));
  EXPECT_LT(IndexOf(names, "ListViewContent"), IndexOf(names, "IDCODE1"));

  // The priorities when the profile asks for them; a selected part is marked.
  xqel::test::KernelProfile()["sysShowProductPriorityOnOff"] = "1";
  // The selection is a list separated by ";". Of its two entries only 6110201 is a part of this
  // group, so the second row alone is marked.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I1,2"}, {"SelectedPartNo", "6110201;1"}});
  EXPECT_EQ(Attrs("xQELDataset[@Name='ListViewAccPartNoDesc']/DATAPACKET/ROWDATA/ROW", "Priority"), "1,2");
  EXPECT_EQ(Attrs("xQELDataset[@Name='ListViewAccPartNoDesc']/DATAPACKET/ROWDATA/ROW", "Selected"), "false,true");
  xqel::test::KernelProfile().erase("sysShowProductPriorityOnOff");
}

TEST_F(AccessoryPages, RowsCarryPackingAndQuantityUnitsInTheSessionsLanguage) {
  const std::string rows = "xQELDataset[@Name='ListViewAccPartNoDesc']/DATAPACKET/ROWDATA/ROW";
  // The packing unit is a number and stays 10 in both languages; only the unit's name changes from
  // "pc" to "Stück".
  for (const auto& [language, units] : {std::pair<std::string, std::string>{"ENGB", "10 pc,10 pc,10 pc"},
                                        {"DE", "10 Stück,10 Stück,10 Stück"}}) {
    Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I5"}}, language);
    // 2630102 comes last although it is the smallest number: without SortBy the rows keep the
    // order of the group.
    EXPECT_EQ(Parts(), "3710111,3710120,2630102");
    std::vector<std::string> shown;
    for (const auto& row : answer_->XML_Read_ApplicationDOMNodes(rows))
      shown.push_back(row.Attr("PackingUnit") + " " + row.Attr("QuantityUnit"));
    EXPECT_EQ(xqel::Join(shown, ","), units) << language;
  }
  // A page without rows issues no token; a part without a unit text names none.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I77"}});
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("RepostToken"));
  // Removes the unit of the first part only. Its row stays and carries an empty QuantityUnit, so
  // the joined text starts with a comma: ",pc".
  xqel::Execute(Catalog(), "DELETE FROM X_PARTNOXYNO WHERE PARTNO_='6110101' AND THEME_='ME'");
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I1,2"}});
  EXPECT_EQ(Attrs(rows, "QuantityUnit"), ",pc");
}

TEST_F(AccessoryPages, ThemesCustomerNumbersAndPricesOfTheRows) {
  // Stand-ins of the part information, the basket's customer numbers and the prices.
  xqel::RegisterServiceEntry("QEL3DBPartInfoV1", [](const std::string&, std::string& answer) {
    TxQELApplicationConnection out;
    out.XML_Write_Raw(
        "<xQELDocument><xQELDataset><root><dataroot>"
        "<aDataSet><PartNo>6110101</PartNo><Theme>BTN</Theme><XyNo>FACE</XyNo></aDataSet>"
        "<aDataSet><PartNo>6110101</PartNo><Theme>CAD</Theme><XyNo>C1</XyNo></aDataSet>"
        "<aDataSet><PartNo>6110201</PartNo><Theme>PIC</Theme><XyNo>P1</XyNo></aDataSet>"
        "</dataroot></root></xQELDataset></xQELDocument>");
    answer = out.XML_Write_AsWideString();
  });
  // The four lists are parallel, one position per entry. 6110101 occurs twice: the entry with
  // empty codes becomes the row's CustNo, and the one with the code RZL-32 goes to RelatedCustNos.
  // 6110201 has one entry and so no related number.
  xqel::RegisterServiceEntry("QEL3DatShopV1", [](const std::string&, std::string& answer) {
    TxQELApplicationConnection out;
    out.XML_Write_ApplicationUnitWStrL("PartNo", {"6110101", "6110101", "6110201"});
    out.XML_Write_ApplicationUnitWStrL("CustNo", {"MY-FOOT", "MY-FOOT-CONF", "MY-FLANGE"});
    out.XML_Write_ApplicationUnitWStrL("ID1", {"", "RZL-32", ""});
    out.XML_Write_ApplicationUnitWStrL("ID2", {"", "", ""});
    answer = out.XML_Write_AsWideString();
  });
  // Prices only 6110201. The missing price of 6110101 is deliberate: it gives the empty values in
  // the answer and "on request" on the rendered page.
  xqel::RegisterServiceEntry("QEL3DatGetPriceV2", [](const std::string&, std::string& answer) {
    TxQELApplicationConnection out;
    out.XML_Write_Raw("<PriceInfos><PriceInfo PartNo=\"6110201\" YourPrice=\"12.50\" Currency=\"EUR\"/></PriceInfos>");
    answer = out.XML_Write_AsWideString();
  });
  xqel::test::KernelProfile()["shpAllowPriceRequest"] = "1";
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I1,2"}});
  const std::string rows = "xQELDataset[@Name='ListViewAccPartNoDesc']/DATAPACKET/ROWDATA/ROW";
  EXPECT_EQ(Parts(), "6110101,6110201");
  // The trailing comma is the second row's empty Theme. The first row's FACE makes it a configured
  // part, which is what the template checks further down depend on.
  EXPECT_EQ(Attrs(rows, "Theme"), "FACE,");
  EXPECT_EQ(Attrs(rows, "HasCAD") + "|" + Attrs(rows, "HasPIC"), "yes,no|no,yes");
  EXPECT_EQ(Attrs(rows, "CustNo"), "MY-FOOT,MY-FLANGE");
  EXPECT_EQ(Text(rows + "[1]/@RelatedCustNos"), "MY-FOOT-CONF");
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode(rows + "[2]/@RelatedCustNos"));
  EXPECT_EQ(Attrs(rows, "YourPrice") + "|" + Attrs(rows, "Currency"), ",12.50|,EUR");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("WithPrice"), "X");
  // Rendered: a configured part is added from its part page, the other by its
  // form; a price, or "on request". The list on its own knows no node: its
  // forms go to the basket.
  std::string html = Render(text_, "QEL3WebListViewAccV1/xQEL.sxt");
  // The part with the Theme FACE gets a link to its part page and no quantity field; the other
  // part has the field. The ampersand is written &amp; because the HTML text is compared.
  EXPECT_TRUE(Has(html, "href=\"xQEL.asp?xR=QEL3WebDetailViewV1&amp;PartNo=6110101\">Configure and add to basket</a>"))
      << html;
  EXPECT_FALSE(Has(html, "id=\"atb-qty-6110101\"")) << html;
  EXPECT_TRUE(Has(html, "id=\"atb-qty-6110201\"")) << html;
  EXPECT_TRUE(Has(html, "<input type=\"hidden\" name=\"xR\" value=\"QEL3WebShopV1\">")) << html;
  EXPECT_TRUE(Has(html, "<dd class=\"acc-part-price\">on request</dd>")) << html;
  EXPECT_TRUE(Has(html, "<dd class=\"acc-part-price\">12.50 EUR</dd>")) << html;
  // Online with the portal: neither customer numbers nor prices.
  TxQELApplicationConnection online;
  Call("QEL3WebListViewAccV1", Request({{"CurrentNode", "1530201/I1,2"}}, "ENGB", "OnlineWithPortal"), online);
  EXPECT_EQ(online.XML_Read_Text(rows + "[1]/@CustNo"), "");
  EXPECT_FALSE(online.XML_Read_ApplicationDOMNode("WithPrice"));
  for (const char* name : {"QEL3DBPartInfoV1", "QEL3DatShopV1", "QEL3DatGetPriceV2"}) xqel::RegisterServiceEntry(name, nullptr);
}

TEST_F(AccessoryPages, PagesOfALongGroupInBothDirections) {
  ManyAccessories(25);
  // One request and the page it must give. Descending pages count from the end of the group: with
  // 25 parts and 20 to a page, page 1 "down" runs from 3710125 to 3710106 and page 2 holds the
  // remaining 3710105 to 3710101.
  struct Case {
    const char* viewPart;
    const char* direction;
    const char* first;
    const char* last;
    std::size_t count;
    const char* reported;
  };
  for (const Case& c : {Case{"1", "up", "3710101", "3710120", 20, "1"}, Case{"2", "up", "3710121", "3710125", 5, "2"},
                        Case{"1", "down", "3710125", "3710106", 20, "1"}, Case{"2", "down", "3710105", "3710101", 5, "2"}}) {
    Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I77"}, {"SortBy", "PartNo"}, {"MaxView", "20"},
                                  {"ViewPart", c.viewPart}, {"SortDirection", c.direction}});
    auto parts = xqel::Split(Parts(), ",");
    // Stops the test on a wrong count, because front and back below need at least one element.
    ASSERT_EQ(parts.size(), c.count) << c.viewPart << c.direction;
    EXPECT_EQ(parts.front(), c.first) << c.viewPart << c.direction;
    EXPECT_EQ(parts.back(), c.last) << c.viewPart << c.direction;
    EXPECT_EQ(Text("ListViewData/@ViewPart"), c.reported);
    EXPECT_EQ(Text("ListViewData/@ViewParts"), "2");
    EXPECT_EQ(Text("ListViewData/@PartCounter"), "25");
  }
  // 40 parts, page 3 of 20: the page is kept, no part is shown.
  ManyAccessories(40);
  // MaxView is not sent, so the default of 20 applies. The 40 parts fill exactly two pages, and
  // page 3 is the first one after them.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I77"}, {"SortBy", "PartNo"}, {"ViewPart", "3"}});
  EXPECT_EQ(Text("ListViewData/@ViewPart"), "3");
  EXPECT_EQ(Parts(), "");
  // A page size beyond the 40 parts leaves a single page, so the requested page number falls back
  // to 1 and the whole group is shown. Multiplying the two numbers would overflow a 64-bit
  // integer.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I77"}, {"MaxView", "9000000000000000000"}, {"ViewPart", "9000000000000000000"}});
  EXPECT_EQ(Text("ListViewData/@ViewPart") + "|" + Text("ListViewData/@ViewParts"), "1|1");
  EXPECT_EQ(xqel::Split(Parts(), ",").size(), 40u);
  // A page size of 0 counts as one part a page; a page that is no number ends the list.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I77"}, {"SortBy", "PartNo"}, {"MaxView", "0"}, {"ViewPart", "2"}});
  EXPECT_EQ(Parts(), "3710102");
  // IDCODE1 is sent along because the page normally repeats it. The answer is expected to hold no
  // unit at all, not even that one.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I77"}, {"ViewPart", "x"}, {"IDCODE1", "A"}});
  EXPECT_TRUE(UnitNames().empty());
  // MaxView that is no number comes from the session; MaxParts caps it.
  xqel::test::KernelSession()["MaxView"] = "7";
  // The text begins with a digit but is not a number as a whole, so it is not cut down to 1; the
  // session's 7 is used.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I77"}, {"SortBy", "PartNo"}, {"MaxView", "1 OR 1"}});
  EXPECT_EQ(xqel::Split(Parts(), ",").size(), 7u);
  EXPECT_EQ(Text("ListViewData/@MaxView"), "7");
  xqel::test::KernelSession().erase("MaxView");
  inst_.WriteFile("settings/QEL3WebListViewAccV1.xml", "<xQELSettings><MaxParts>3</MaxParts></xQELSettings>");
  xqel::SettingsCacheClear();
  // The group still has 40 parts and the default page size is 20, so the three rows come from
  // MaxParts alone.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I77"}, {"SortBy", "PartNo"}});
  EXPECT_EQ(Parts(), "3710101,3710102,3710103");
}

TEST_F(AccessoryPages, TheRecommendedGroupOfAConfiguredPartLeavesOutWhatTheRulesExclude) {
  const Units units{{"CurrentNode", "1530201/I-1530201"}, {"IDCODE1", "RZL-32"}, {"IDCODE2", "S0-M5"}};
  // Not configurable: every recommended accessory in the tree's order, with its group.
  Page("QEL3WebListViewAccV1", units);
  EXPECT_EQ(Parts(), "6110101,6120101,6120102,3710111");
  EXPECT_EQ(Attrs("xQELDataset[@Name='ListViewAccPartNoDesc']/DATAPACKET/ROWDATA/ROW", "GT"),
            "Mountings,Proximity sensors,Proximity sensors,Fittings");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("isRecAccNode"), "X");
  // Both codes were sent, yet the rule service was not called: it is asked for a configurable part
  // only.
  EXPECT_EQ(g_ruleCalls, 0);

  // This row makes the part configurable; it is the same theme and value that mark a configured
  // row in the theme test. The unchanged request now gives a different list.
  xqel::Execute(Catalog(), "INSERT INTO X_PARTNOXYNO VALUES ('1530201', 'BTN', 'FACE')");
  g_excluded = "6120101;3710111";
  Page("QEL3WebListViewAccV1", units);
  // Four recommended accessories without 6120101 and 3710111 leave two, in their former order.
  // PartCounter below counts after the exclusion, so paging works with 2 and not 4.
  EXPECT_EQ(Parts(), "6110101,6120102");
  EXPECT_EQ(Text("ListViewData/@PartCounter"), "2");
  EXPECT_EQ(Text("ListViewData/@Configurable"), "true");
  // One call answers for the whole list; the service is not asked again for each accessory.
  EXPECT_EQ(g_ruleCalls, 1);
  // Descending keeps the tree's order from the end.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I-1530201"}, {"IDCODE1", "RZL-32"}, {"SortDirection", "down"}});
  EXPECT_EQ(Parts(), "6120102,6110101");
  // The categories of a configurable part mark the groups that do not depend on the configuration.
  Page("QEL3WebListViewAccV1", {{"PartNo", "1530201"}});
  // Only the recommended group depends on the configuration. Before the part became configurable
  // the same attribute was "false" on every row, as the category test shows.
  EXPECT_EQ(Attrs("xQELDataset[@Name='ListViewAccData']/DATAPACKET/ROWDATA/ROW", "ConfIndependentAcc"),
            "false,true,true,true,true");
}

TEST_F(AccessoryPages, TheSelectedItemsAreListed) {
  Page("QEL3WebListViewAccV1", {{"PartNo", "1530201"}, {"ListViewService", "ShowListOfSelectedItems"},
                                {"SelectedPartNo", "6120102;6110101"}, {"SortBy", "PartNo"}});
  // The parts come from two different groups of the part and appear in number order, not in the
  // order of the selection, because SortBy is given.
  EXPECT_EQ(Parts(), "6110101,6120102");
  EXPECT_EQ(Text("ListViewContent/@Exception"), "NodeForTree");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("ListViewService"), "ShowListOfSelectedItems");
  // A selection that is not digits and ";" counts as none.
  Page("QEL3WebListViewAccV1", {{"PartNo", "1530201"}, {"ListViewService", "ShowListOfSelectedItems"},
                                {"SelectedPartNo", "6110101' OR '1'='1"}});
  EXPECT_EQ(Parts(), "");
  // The unusable selection is also dropped from the answer, so the page does not pass it on.
  EXPECT_EQ(Text("ListViewData/@SelectedPartNo"), "");
}

TEST_F(AccessoryPages, PrintDocumentsOfTheGroupsAndOfTheParts) {
  // From here the print document ends up in g_printed, while the page's answer receives only the
  // fixed PDF text.
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &PrintProbe);
  // Parses the document kept by the last print call into a new connection. Call it again after
  // each printing Page, since the earlier object keeps the earlier document.
  auto document = [] {
    auto d = std::make_unique<TxQELApplicationConnection>();
    d->LoadRequest(g_printed);
    return d;
  };
  // Printing adds to the answer and does not replace it: the PDF unit comes first and the rows of
  // the list are still there.
  Page("QEL3WebListViewAccV1", {{"CurrentNode", "1530201/I1,2"}, {"writePDF", "true"}});
  EXPECT_EQ(UnitNames().front(), "PDF");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("PDF"), "%PDF-probe");
  EXPECT_EQ(Parts(), "6110101,6110201");
  auto d = document();
  // The designation and the type of the part, separated by a line break. The group's name stands
  // in the first table, the accessories in the second.
  EXPECT_EQ(d->XML_Read_Text("PDFDocument/headline"),
            "Round cylinder RZL, double-acting, bore 32 mm, stroke 100 mm, adjustable cushioning\nRZL-32-100-A");
  EXPECT_EQ(d->XML_Read_Text("PDFDocument/subheadline"), "Part number: 1530201");
  EXPECT_EQ(d->XML_Read_Text("PDFDocument/table[1]/tbody/tr/td"), "Accessories: Mountings");
  // The column definitions and the header cells must agree in number, so both are counted.
  EXPECT_EQ(d->XML_Read_ApplicationDOMNodes("PDFDocument/table[2]/colgroup/col").size(), 6u);
  EXPECT_EQ(d->XML_Read_ApplicationDOMNodes("PDFDocument/table[2]/thead/tr/th").size(), 6u);
  auto rows = d->XML_Read_ApplicationDOMNodes("PDFDocument/table[2]/tbody/tr");
  ASSERT_EQ(rows.size(), 2u);
  std::string picture = d->XML_Read_Text("PDFDocument/table[2]/tbody/tr[1]/td[1]/img/@src");
  // Only the end of the path is compared, because the part before /www depends on where the
  // temporary installation lies. The document names a file on disk, whereas the HTML page names a
  // path relative to the site.
  EXPECT_EQ(picture.substr(picture.size() - std::string("/www/data/SI0/ACC_FOOT.png").size()),
            "/www/data/SI0/ACC_FOOT.png");
  EXPECT_EQ(d->XML_Read_Text("PDFDocument/table[2]/tbody/tr[2]/td[4]"), "6110201");

  // The groups of the part, three to a row.
  Page("QEL3WebListViewAccV1", {{"PartNo", "1530201"}, {"writePDF", "true"}});
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("PDF"), "%PDF-probe");
  d = document();
  EXPECT_EQ(d->XML_Read_Text("PDFDocument/table[1]/tbody/tr/td"), "Accessories");
  // Five groups at three to a row give two rows, the second with two cells.
  EXPECT_EQ(d->XML_Read_ApplicationDOMNodes("PDFDocument/table[2]/tbody/tr").size(), 2u);
  EXPECT_EQ(d->XML_Read_ApplicationDOMNodes("PDFDocument/table[2]/tbody/tr[2]/td").size(), 2u);
  // Each group is a small table inside its cell: the name in the first row, the picture in the
  // second. The recommended group takes the first cell, so Mountings is in the second.
  EXPECT_EQ(d->XML_Read_Text("PDFDocument/table[2]/tbody/tr[1]/td[2]/table/tbody/tr[1]/td"), "Mountings");
  picture = d->XML_Read_Text("PDFDocument/table[2]/tbody/tr[1]/td[1]/table/tbody/tr[2]/td/img/@src");
  EXPECT_NE(picture.find("/www/data/SIG/ACC_RECOMMENDED.png"), std::string::npos) << picture;

  // Without a print service the request fails rather than answering without its document.
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", nullptr);
  // Uses Call because Page itself expects an answer without an error.
  TxQELApplicationConnection failed;
  Call("QEL3WebListViewAccV1", Request({{"CurrentNode", "1530201/I1,2"}, {"writePDF", "true"}}), failed);
  EXPECT_TRUE(failed.Get_ErrHas());
}

// Checks the paging arithmetic directly, without a catalog. Positions count from 0 and both ends
// are included, so the row count is the distance between them plus 1, and an empty page has its
// ends crossed.
TEST(AccessoryListPaging, Table) {
  struct Case {
    long long counter, size, page;
    bool up;
    long long first, last, rows, shownPage;
  };
  // Ascending, first is (page - 1) * size and last stops at counter - 1: page 2 of 25 by 20 gives
  // 20 to 24. The expected pages fit an upper limit of counter / size + 1 in whole numbers: 40 /
  // 20 + 1 keeps page 3 as an empty page, while 25 / 20 + 1 turns a huge page into 2.
  for (const Case& c : {Case{25, 20, 1, true, 0, 19, 20, 1}, Case{25, 20, 2, true, 20, 24, 5, 2},
                        Case{40, 20, 3, true, 40, 39, 0, 3}, Case{0, 20, 1, true, 0, -1, 0, 1},
                        Case{25, 20, 1, false, 24, 5, 20, 1}, Case{25, 20, 2, false, 4, 0, 5, 2},
                        Case{25, 20, 3, false, -16, 0, 0, 3}, Case{5, 0, 2, true, 1, 1, 1, 2},
                        // huge pages and sizes count without overflowing
                        Case{25, 20, 4000000000000000000LL, true, 20, 24, 5, 2},
                        Case{25, 20, 4000000000000000000LL, false, -16, 0, 0, 4000000000000000000LL},
                        Case{25, 4000000000000000000LL, 3, true, 0, 24, 25, 1}}) {
    auto p = xqel::pages::AccListPaging(c.counter, c.size, c.page, c.up);
    EXPECT_EQ(p.first, c.first) << c.counter << "/" << c.page << (c.up ? " up" : " down");
    EXPECT_EQ(p.last, c.last) << c.counter << "/" << c.page;
    EXPECT_EQ(p.rowCount, c.rows) << c.counter << "/" << c.page;
    EXPECT_EQ(p.page, c.shownPage) << c.counter << "/" << c.page;
  }
}

// ---- the frame ------------------------------------------------------------------

TEST_F(AccessoryPages, TheFrameHoldsTreeAndListThenItsOwnUnits) {
  // The reference belongs to answer_ and must not be used after the next Page call further down.
  auto& a = Page("QEL3WebMainAccV1", {{"PartNo", "1530201"}, {"mode", "m1"}});
  EXPECT_EQ(a.Get_xQELHTMLTransformer(), "QEL3WebMainAccV1\\xQEL.sxt");
  auto names = UnitNames();
  // IndexOf returns the size for a missing name, so this first proves that the tree is there. The
  // order after it is tree, list, then the frame's own units.
  ASSERT_LT(IndexOf(names, "TreeChildren"), names.size());
  EXPECT_LT(IndexOf(names, "TreeChildren"), IndexOf(names, "xQELDataset"));
  EXPECT_LT(IndexOf(names, "xQELDataset"), IndexOf(names, "mode"));
  EXPECT_EQ(names.back(), "htmlLangAttribute");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("mode"), "m1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ConfComplete"), "true");
  // The three switches are on by default; joined they read TRUE three times.
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ShowBasketLink") + a.XML_Read_ApplicationUnitWStr("ShowDeliveryInfo") +
                a.XML_Read_ApplicationUnitWStr("ShowCustPartNo"),
            "TRUETRUETRUE");
  // The parts rendered from the frame's request: the tree and the categories of the part.
  EXPECT_EQ(Attrs("TreeChildren/Node", "NodeId"), "1530201/I-1530201,1530201/I1,2,1530201/I3,1530201/I4,1530201/I5");
  EXPECT_EQ(Attrs("xQELDataset[@Name='ListViewAccData']/DATAPACKET/ROWDATA/ROW", "Interface"), "I-1530201,I1,2,I3,I4,I5");
  // The frame runs the tree and the list as services of their own. A count of zero shows that no
  // instance stays open after the request.
  EXPECT_EQ(xqel::OpenServiceInstanceCount(), 0u);

  // A group: the same tree elements as standalone, the list of its parts;
  // printed, the list's document goes out with the print service's template.
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &PrintProbe);
  // "TRUE" in capitals prints as well as "true". The frame then takes over the print service's
  // template, but its answer still holds tree, list and its own units.
  Page("QEL3WebMainAccV1", {{"CurrentNode", "1530201/I3"}, {"ShowCustPartNo", "false"}, {"writePDF", "TRUE"}});
  // With the service gone, the later call with writePDF set to "false" would fail if the frame
  // tried to print.
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", nullptr);
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebPDFPrintV1\\xQEL.sxt");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("PDF"), "%PDF-probe");
  // A value in the request is returned as it was sent. One from the settings comes back in
  // capitals, so the "no" written below is read as "NO".
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("ShowCustPartNo"), "false");
  EXPECT_EQ(Attrs("TreePath/Node", "NodeId"), "1530201");
  EXPECT_EQ(Parts(), "6120101,6120102");
  inst_.WriteFile("settings/QEL3WebMainAccV1.xml", "<xQELSettings><ShowCustPartNo>no</ShowCustPartNo></xQELSettings>");
  xqel::SettingsCacheClear();
  Page("QEL3WebMainAccV1", {{"CurrentNode", "1530201/I3"}, {"writePDF", "false"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebMainAccV1\\xQEL.sxt");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("ShowCustPartNo"), "NO");

  std::string html = Render(text_, "QEL3WebMainAccV1/xQEL.sxt");
  EXPECT_TRUE(Has(html, "<div class=\"acc-screen\">")) << html;
  // The path leads back to the part; the group is the current node.
  EXPECT_TRUE(Has(html, "href=\"xQEL.asp?xR=QEL3WebMainAccV1&amp;CurrentNode=1530201\"")) << html;
  EXPECT_TRUE(Has(html, "aria-current=\"page\">Proximity sensors</a>")) << html;
  EXPECT_TRUE(Has(html, "src=\"data/SI0/ACC_SENSOR.png\"")) << html;
  EXPECT_TRUE(Has(html, "Proximity sensor SMT, PNP, for T-slot")) << html;
}

// The screen of a part the catalogue does not hold says so under its own
// title, in the page's language, never under a bare key.
TEST_F(AccessoryPages, TheScreenOfAnUnknownPartHasItsTitle) {
  const struct {
    const char* language;
    const char* title;
  } cases[] = {{"ENGB", "Accessories"}, {"DE", "Zubehör"}};
  for (const auto& c : cases) {
    Page("QEL3WebMainAccV1", {{"PartNo", "99999998"}}, c.language);
    // The message must name the requested part number, not just say that something is missing.
    EXPECT_TRUE(Has(answer_->XML_Read_ApplicationUnitWStr("PartNotInCatalogue"), "99999998")) << c.language;
    const std::string html = Render(text_, "QEL3WebMainAccV1/xQEL.sxt");
    // Leaves the title's end tag out of the comparison, so the title may go on after this word.
    EXPECT_TRUE(Has(html, std::string("<title>") + c.title)) << html;
    EXPECT_FALSE(Has(html, "~Zubehoer")) << html;
  }
}

// Follows an added part through the frame: the numbered form fields become one request to the
// add-to-basket service, its answer becomes MsgToUser units, and the screen is built as usual
// around them.
TEST_F(AccessoryPages, TheFrameAddsAnAccessoryAndSaysWhatTheBasketDid) {
  xqel::RegisterServiceEntry("QEL3WebAddToBasket", &AddToBasketProbe);
  // The add form of a row: the basket page's fields of one position, the
  // page's token and what the screen shows (a configured product's codes too).
  const Units form{{"CurrentNode", "1530201/I5"}, {"IDCODE1", "RZL-32"}, {"RepostToken", "7"},
                   {"NewParts", "1"},               {"DataPartNo_1", "3710111"}, {"DataQuantity_1", "20"},
                   {"DataID1_1", ""}};
  struct Case {
    const char* answer;  // what the add-to-basket page answers
    const char* messages;  // Image:Name of the screen's messages
    const char* texts;     // their translations
  };
  // The Result is turned into a message with a success or a problem image, ahead of messages the
  // service sent itself. An answer without a Result adds no message of the frame's own, as in the
  // third case.
  for (const Case& c : {
           Case{"<Result Value=\"~ProductWereAddedToTheBasket\"/>", "success_mark:~ProductWereAddedToTheBasket",
                "The products were added to the basket."},
           Case{"<Result Value=\"~ErrorBasket\"/><MsgToUser Image=\"icon_attention\" Name=\"~ErrorDiskFull\"/>",
                "problem_symbol:~ErrorBasket,icon_attention:~ErrorDiskFull",
                "The product could not be added to the basket.|The disk of the user folder is full: nothing was "
                "saved. Please free some space and try again."},
           // A form sent twice: only the refusal, nothing claimed.
           Case{"<MsgToUser Image=\"problem_symbol\" Color=\"1\" Name=\"~FormSentBefore\"/>",
                "problem_symbol:~FormSentBefore",
                "This form had already been sent or is out of date; nothing was changed."},
       }) {
    g_addAnswer = c.answer;
    // Emptied before each call; otherwise a page that never reached the service would pass with
    // the request of the previous case.
    g_addRequest.clear();
    Page("QEL3WebMainAccV1", form);
    TxQELApplicationConnection sent;
    sent.LoadRequest(g_addRequest);
    // The last field must be empty: the code RZL-32 belongs to the cylinder the screen was opened
    // for, not to the fitting that is added. Quantity and token arrive unchanged.
    EXPECT_EQ(sent.XML_Read_ApplicationUnitWStr("PartNo") + "|" + sent.XML_Read_ApplicationUnitWStr("Amount") + "|" +
                  sent.XML_Read_ApplicationUnitWStr("RepostToken") + "|" + sent.XML_Read_ApplicationUnitWStr("IDCODE1"),
              "3710111|20|7|");
    std::vector<std::string> shown, texts;
    for (const auto& m : answer_->XML_Read_ApplicationDOMNodes("MsgToUser")) {
      shown.push_back(m.Attr("Image") + ":" + m.Attr("Name"));
      // The message carries only a text key, so its translation has to be among the texts of the
      // same answer.
      texts.push_back(Text("XMLString[@Name='" + m.Attr("Name") + "']/@Value"));
    }
    EXPECT_EQ(xqel::Join(shown, ","), c.messages);
    EXPECT_EQ(xqel::Join(texts, "|"), c.texts);
    // The screen itself is shown as before, its language attribute last.
    EXPECT_EQ(Parts(), "3710111,3710120,2630102");
    EXPECT_EQ(UnitNames().back(), "htmlLangAttribute");
  }
  // Without the add-to-basket page nothing is added, and the screen says so.
  xqel::RegisterServiceEntry("QEL3WebAddToBasket", nullptr);
  Page("QEL3WebMainAccV1", form);
  EXPECT_EQ(Text("MsgToUser/@Name") + "|" + Text("MsgToUser/@Image"), "~ErrorBasket|problem_symbol");
  // A form without a part asks nothing of the basket.
  xqel::RegisterServiceEntry("QEL3WebAddToBasket", &AddToBasketProbe);
  g_addRequest.clear();
  // The first form counts one position but its part number is a blank; the second has a part
  // number but counts no position. Neither may lead to a call or a message.
  for (const Units& units : {Units{{"CurrentNode", "1530201/I5"}, {"NewParts", "1"}, {"DataPartNo_1", " "}},
                             Units{{"CurrentNode", "1530201/I5"}, {"NewParts", "0"}, {"DataPartNo_1", "3710111"}}}) {
    Page("QEL3WebMainAccV1", units);
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("MsgToUser"));
  }
  EXPECT_EQ(g_addRequest, "");
  xqel::RegisterServiceEntry("QEL3WebAddToBasket", nullptr);
}

// ---- the rendered screen over HTTP ----------------------------------------------

TEST(AccessoryScreenHttp, FromThePartToAGroupAndBack) {
  namespace fs = std::filesystem;
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  xqel::test::TempInstallation inst;
  // Works on a copy, so the sample itself is not written to during the test.
  for (const char* part : {"settings", "sxt", "www", "data"})
    fs::copy(fs::path(sample) / part, fs::path(inst.Root()) / part,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Aliases, settings, templates and flags are kept per process, and earlier tests may have filled
  // them from another installation. They are reset before the first request reads the copied
  // files.
  xqel::AliasClear();
  xqel::SettingsCacheClear();
  xqel::TemplateCacheClear();
  xQELProcessFlags_Reset();
  xQELSessionSwitches_Reset();
  RegisterKernelServices();
  RegisterCatalogServices();
  RegisterPagesServices();
  RegisterAccessoryPages();
  // The services and the dispatcher are in place before the listener starts, so no request can
  // arrive without something to answer it.
  xqel::InstallDispatcher();
  xqel::test::InProcessListener listener;
  const int port = listener.Port();

  // The body is checked only after the status, and a wrong status ends the test, since the later
  // text checks would say nothing about an error page.
  auto screen = xqel::test::HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&PartNo=1530201");
  ASSERT_EQ(screen.status, 200) << screen.body;
  EXPECT_EQ(screen.body.rfind("<!DOCTYPE html>", 0), 0u) << screen.body;
  EXPECT_TRUE(Has(screen.body, ">Mountings</span>")) << screen.body;
  EXPECT_TRUE(Has(screen.body, "src=\"data/SIG/ACC_FOOT.png\"")) << screen.body;
  auto group = xqel::test::HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&CurrentNode=1530201/I1,2");
  ASSERT_EQ(group.status, 200) << group.body;
  EXPECT_TRUE(Has(group.body, "Foot mounting HB for bore 32 mm")) << group.body;
  EXPECT_TRUE(Has(group.body, "href=\"xQEL.asp?xR=QEL3WebMainAccV1&amp;CurrentNode=1530201\"")) << group.body;
  // Tree and list also stand alone, each with its own template.
  auto tree = xqel::test::HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebAccTreeV1&CurrentNode=1530201/I3");
  ASSERT_EQ(tree.status, 200) << tree.body;
  EXPECT_TRUE(Has(tree.body, "aria-current=\"page\">Proximity sensors</a>")) << tree.body;
  // The tree alone must not contain the list's markup; the list below is checked for the tree's in
  // the same way.
  EXPECT_FALSE(Has(tree.body, "acc-list")) << tree.body;
  auto list = xqel::test::HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebListViewAccV1&CurrentNode=1530201/I3");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_TRUE(Has(list.body, "data-part-no=\"6120102\"")) << list.body;
  EXPECT_FALSE(Has(list.body, "acc-tree")) << list.body;
  // No page shows a text key, also a later page of a group and the tree alone.
  auto later = xqel::test::HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&CurrentNode=1530201/I3&ViewPart=1");
  // ">~" catches a text key standing directly after a tag. The next line looks for one key prefix
  // anywhere in the page, so it also finds it inside an attribute.
  for (const auto* page : {&screen, &group, &tree, &list, &later}) EXPECT_FALSE(Has(page->body, ">~")) << page->body;
  for (const auto* page : {&screen, &group, &tree, &list, &later}) EXPECT_FALSE(Has(page->body, "~H_Zub")) << page->body;
  // The frame shows the selected items as the list alone does.
  auto selected = xqel::test::HttpRequest(
      port, "GET",
      "/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&PartNo=1530201&ListViewService=ShowListOfSelectedItems&SelectedPartNo=6120102;6110101");
  ASSERT_EQ(selected.status, 200) << selected.body;
  EXPECT_TRUE(Has(selected.body, "data-part-no=\"6120102\"")) << selected.body;
  EXPECT_TRUE(Has(selected.body, "data-part-no=\"6110101\"")) << selected.body;
  // 6120101 is in the same group as the selected 6120102. Its absence shows that the selection is
  // listed and not the whole group.
  EXPECT_FALSE(Has(selected.body, "data-part-no=\"6120101\"")) << selected.body;
  // An accessory with accessories of its own names itself in its screen's title.
  auto own = xqel::test::HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&PartNo=6140101");
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_TRUE(Has(own.body, "<h1>Accessories: AP-52-G18</h1>")) << own.body;
  // The group's pictures are served from the installation.
  auto picture = xqel::test::HttpRequest(port, "GET", "/xQEL/data/SI0/ACC_FOOT.png");
  EXPECT_EQ(picture.status, 200);
  // The body must begin with the PNG signature: the byte 0x89 followed by the letters PNG. This
  // tells a real image from an HTML page answered with status 200.
  EXPECT_EQ(picture.body.rfind("\x89PNG", 0), 0u);

  // Undoes the setup by hand while the temporary installation still exists: no more dispatching,
  // then this thread's database connection is closed, then the aliases are cleared for the next
  // test.
  xqel::RemoveDispatcher();
  xQELADODisconnectThread();
  xqel::AliasClear();
}
