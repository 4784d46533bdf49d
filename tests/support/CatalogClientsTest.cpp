#include "support/CatalogClients.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "framework/Data.h"
#include "server/dispatch/Dispatcher.h"
#include "support/TextHelpers.h"
#include "tests/support/FakeServices.h"

namespace {

using namespace xqel::test;

// Stand-in services answering by name.
std::map<std::string, std::function<void(TxQELApplicationConnection&)>>& Answers() {
  static std::map<std::string, std::function<void(TxQELApplicationConnection&)>> answers;
  return answers;
}
std::map<std::string, std::vector<std::pair<std::string, std::string>>>& Received() {
  static std::map<std::string, std::vector<std::pair<std::string, std::string>>> received;
  return received;
}

class Stand : public TxQELService {
 public:
  // The request is recorded before the answer runs, so a service without an answer still shows
  // what it was sent. A second call to the same service replaces the first record.
  void Execute(TxQELApplicationConnection& c) override {
    Received()[ServiceName()] = c.XML_Read_ApplicationUnits();
    if (auto it = Answers().find(ServiceName()); it != Answers().end()) it->second(c);
  }
};

// With the name as a template argument each service gets its own plain function to register,
// though they share Stand. The argument must be an array with static storage, like the constants
// below; a string literal would not compile.
template <const char* Name>
void Entry(const std::string& request, std::string& answer) {
  XML_Execute_System<Stand>(Name, request, answer);
}

constexpr char kAccRec[] = "QEL3DatAccRecV1";
constexpr char kPreSet[] = "QEL3DatAccPreSetV1";
constexpr char kPartInfo[] = "QEL3DBPartInfoV1";
constexpr char kDoc[] = "QEL3DBDocV1";
constexpr char kCamos[] = "QEL3DatCamosV1";
constexpr char kXItem[] = "QEL3DatXItemV1";
constexpr char kSheet[] = "QEL3DBGetRelDatasheetInfoV1";

// Fills the data set that DBServiceRequest names with the rows.
void FillRows(TxQELApplicationConnection& c, std::vector<std::string> fields,
              std::vector<std::vector<xqel::Variant>> rows) {
  // The request carries the data set as a pointer in text form, which works only because client
  // and service share one process. The rows go straight into the caller's object.
  TxQELDataSet* ds = JStrToPointer(c.XML_Read_ApplicationUnitWStr("DBServiceRequest"));
  // A failed ASSERT leaves only this function; the lambda that called it goes on.
  ASSERT_TRUE(ds);
  ds->DefineFields(std::move(fields));
  for (auto& r : rows) ds->AppendRow(std::move(r));
  ds->SetActive(true);
}

class CatalogClients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xqel::RegisterServiceEntry(kAccRec, &Entry<kAccRec>);
    xqel::RegisterServiceEntry(kPreSet, &Entry<kPreSet>);
    xqel::RegisterServiceEntry(kPartInfo, &Entry<kPartInfo>);
    xqel::RegisterServiceEntry(kDoc, &Entry<kDoc>);
    xqel::RegisterServiceEntry(kCamos, &Entry<kCamos>);
    xqel::RegisterServiceEntry(kXItem, &Entry<kXItem>);
    xqel::RegisterServiceEntry(kSheet, &Entry<kSheet>);
    xqel::InstallDispatcher();
  }
  static void TearDownTestSuite() { xqel::RemoveDispatcher(); }
  // Both maps are statics that outlive a test, so a leftover answer would reach the next one.
  void SetUp() override {
    Answers().clear();
    Received().clear();
  }
  Caller caller_;
};

TEST_F(CatalogClients, AccessoryRules) {
  // One lambda serves the calls below: part "bad" gets an error text, other parts the list.
  Answers()[kAccRec] = [](TxQELApplicationConnection& c) {
    c.XML_Write_ApplicationUnitWStr("Result", c.XML_Read_ApplicationUnitWStr("PartNo") == "bad" ? "Error: no rule"
                                                                                                 : "100;200");
  };
  std::string error, result;
  EXPECT_TRUE(QEL3DatAccRecV1_FromIDCode(&caller_, "4711", "A", "B", error, result));
  EXPECT_EQ(result, "100;200");
  // Index 0 is the first unit sent, so this fixes the position of the operation as well as its
  // value.
  EXPECT_EQ(Received()[kAccRec][0], (std::pair<std::string, std::string>("WantedOperation", "FromIDCode")));
  // Still "100;200" from the first call; emptied so that the check below shows the failed call
  // left no result behind.
  result.clear();
  EXPECT_FALSE(QEL3DatAccRecV1_FromXML(&caller_, "bad", "<x/>", error, result));
  EXPECT_EQ(error, "Error: no rule");
  EXPECT_EQ(result, "");
  EXPECT_FALSE(QEL3DatAccRecV1_FromIDCode(nullptr, "4711", "A", "B", error, result));

  Answers()[kPreSet] = [](TxQELApplicationConnection& c) {
    // Entries are split at "|||" and the number before the colon picks the list: 0 collects Stroke
    // and Port, 1 gets Colour. 9 lies outside the two lists sized below and is skipped without
    // failing the call.
    c.XML_Write_ApplicationUnitWStr("Result", "0:Stroke=100|||1:Colour=red|||0:Port=G1/8|||9:Far=away");
  };
  std::vector<TxQELStringList> names(2), values(2);
  EXPECT_TRUE(QEL3DatAccPreSetV1_FromIDCode(&caller_, "4711", "1;2", "A", "B", names, values, error));
  EXPECT_EQ(names[0], (TxQELStringList{"Stroke", "Port"}));
  EXPECT_EQ(values[0], (TxQELStringList{"100", "G1/8"}));
  EXPECT_EQ(names[1], (TxQELStringList{"Colour"}));
  // An index that is not a number is no skipped entry: it throws.
  Answers()[kPreSet] = [](TxQELApplicationConnection& c) { c.XML_Write_ApplicationUnitWStr("Result", "x:a=b"); };
  EXPECT_THROW(QEL3DatAccPreSetV1_FromIDCode(&caller_, "4711", "", "", "", names, values, error), xqel::EConvertError);
}

TEST_F(CatalogClients, DataSetsFromDatabaseServices) {
  Answers()[kPartInfo] = [](TxQELApplicationConnection& c) {
    EXPECT_EQ(c.XML_Read_ApplicationUnitWStr("PartNoList"), "1;2");
    // Each theme is followed by "-", and a filled XyNo adds itself and another "-": "CAD-",
    // "BTN-17-" and "FACE-" join to the expected text. The column mixes empty text with an integer
    // on purpose of the check, so both kinds of value must be read.
    FillRows(c, {"Theme", "XyNo"}, {{"CAD", ""}, {"BTN", 17}, {"FACE", ""}});
  };
  EXPECT_EQ(QEL3DBPartInfoV1_GetPartThemes(&caller_, "1;2"), "CAD-BTN-17-FACE-");

  Answers()[kDoc] = [](TxQELApplicationConnection& c) {
    EXPECT_EQ(c.XML_Read_ApplicationUnitWStr("RequestedData"), "TotalDocCount");
    // The count arrives as the text "12" and comes back as a number; without a row, as in the next
    // answer, it is 0.
    FillRows(c, {"DOCCOUNT"}, {{"12"}});
  };
  EXPECT_EQ(QEL3DBDocV1_GetDocCount(&caller_, "1"), 12);
  Answers()[kDoc] = [](TxQELApplicationConnection& c) { FillRows(c, {"DOCCOUNT"}, {}); };
  EXPECT_EQ(QEL3DBDocV1_GetDocCount(&caller_, "1"), 0);
  // A database service that is not there counts nothing.
  EXPECT_EQ(QEL3DBPartInfoV1_GetPartThemes(nullptr, "1"), "");
}

TEST_F(CatalogClients, ConfiguratorNodeInfoWithPresets) {
  Answers()[kCamos] = [](TxQELApplicationConnection& c) {
    // The <q/> between the two <p> elements is no preset and must not leave an empty entry. The n,
    // v and t values are each joined with ";" in document order, so position 2 of the three lists
    // belongs to the same preset.
    c.XML_Write_Raw("<p><KNB>K1</KNB><SC>S1</SC><UIStyle>U</UIStyle><HasBxh>1</HasBxh><Generic>0</Generic>"
                    "<configuratorType>bxh</configuratorType><BxhPN><p><n>a</n><v>1</v><t>x</t></p><q/>"
                    "<p><n>b</n><v>2</v><t>y</t></p></BxhPN></p>");
  };
  TCamosNodeInfo info;
  ASSERT_TRUE(QEL3DatCamosV1_GetNodeInfoEx(&caller_, nullptr, "10", info));
  EXPECT_EQ(info.KNB, "K1");
  EXPECT_EQ(info.SC, "S1");
  EXPECT_EQ(info.ConfiguratorType, "bxh");
  EXPECT_EQ(info.PresetNames, "a;b");
  EXPECT_EQ(info.PresetValues, "1;2");
  EXPECT_EQ(info.PresetTypes, "x;y");
  std::string uiStyle, hasBxh;
  ASSERT_TRUE(QEL3DatCamosV1_GetNodeStyle(&caller_, nullptr, "10", uiStyle, hasBxh));
  EXPECT_EQ(uiStyle, "U");
}

TEST_F(CatalogClients, VariableStrokeAndDataSheet) {
  TXItemInfo x;
  // Nothing answers for this service yet, so the call returns false and the minimum reads "0.0".
  EXPECT_FALSE(QEL3DatXItemV1_GetInfo(&caller_, "4711", true, x));
  EXPECT_EQ(x.MinValue, "0.0");
  // The request was recorded although no answer was set. Its third unit is UserFormat, sent as
  // "-1" in this call whose flag is true.
  EXPECT_EQ(Received()[kXItem][2], (std::pair<std::string, std::string>("UserFormat", "-1")));
  Answers()[kXItem] = [](TxQELApplicationConnection& c) {
    c.XML_Write_ApplicationUnitWStr("MinValue", "10");
    c.XML_Write_ApplicationUnitWStr("MaxValue", "500");
    c.XML_Write_ApplicationUnitWStr("HasXItem", "-1");
  };
  EXPECT_TRUE(QEL3DatXItemV1_GetInfo(&caller_, "4711", false, x));
  EXPECT_EQ(x.MaxValue, "500");
  // The answer above writes no StepValue, so the field reads "0.0" even in a call that succeeds.
  EXPECT_EQ(x.StepValue, "0.0");

  Answers()[kSheet] = [](TxQELApplicationConnection& c) {
    // ROWCOUNTER decides the result: part "1" gets 2 and counts as having a data sheet, part "2"
    // gets 0 and does not.
    c.XML_Write_Raw("<xQELDocument><xQELDataset><root><dataroot><aDataSet><ROWCOUNTER>" +
                    std::string(c.XML_Read_ApplicationUnitWStr("PartNo") == "1" ? "2" : "0") +
                    "</ROWCOUNTER></aDataSet></dataroot></root></xQELDataset></xQELDocument>");
  };
  EXPECT_TRUE(QEL3DBGetRelDatasheetInfoV1_HasRelatedDatasheet(&caller_, nullptr, "1"));
  EXPECT_FALSE(QEL3DBGetRelDatasheetInfoV1_HasRelatedDatasheet(&caller_, nullptr, "2"));
  // Services not built yet answer nothing: the cleared results.
  EXPECT_EQ(QEL3DatExtId_ExtIdToNodeId(&caller_, nullptr, "E1"), "");
  EXPECT_EQ(QEL3BlobServerV1_GetBlobFileNames(&caller_, "b", true, ";", "/"), "");
}

}  // namespace
