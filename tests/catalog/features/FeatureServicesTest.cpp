// Feature values and units, strokes and x-items over the sample catalog.
#include "catalog/features/FeatureTemplate.h"
#include "catalog/features/QEL3DBFeatureUnitsV1.h"
#include "catalog/features/QEL3DBPartXLengthV1.h"
#include "catalog/features/Register.h"
#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;
using namespace xqel::catalog;

namespace {

// Checks how feature values, units and strokes are turned into text, at two levels. The plain
// tests call the formatting and parsing functions directly with tables of cases, while the fixture
// tests send whole requests through the registered services over the sample catalog. Answer is the
// common path for the latter: it sends the units, then returns the rows, and the caller's
// connection stays available for errors and single units. The variable stroke test also replaces
// two services with local fakes, which must be registered before the request is sent.
class FeatureServices : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterCatalogFeatureServices();
  }
  // The connection comes from the caller because a failed or rowless request can only be told
  // apart by looking at it afterwards. Tests mostly pass a fresh one per request, so a unit
  // checked as absent cannot be left over from an earlier answer.
  std::vector<std::map<std::string, std::string>> Answer(const std::string& service,
                                                         const std::vector<std::pair<std::string, std::string>>& units,
                                                         TxQELApplicationConnection& a, const std::string& language = "DE") {
    Call(service, Request(units, language), a);
    return Rows(a);
  }
};

}  // namespace

TEST_F(FeatureServices, FeatureValuesShowNumbersInTheUsersSeparatorsAndUnits) {
  TxQELApplicationConnection a;
  // The higher number is asked for first, so the expected text below also proves that the answer
  // is sorted and does not follow the request.
  auto rows = Answer("QEL3DBFeatureValues", {{"PartNo", "2630101,2610101"}}, a, "ENGB");
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  // Both parts, by part number and sequence.
  std::vector<std::string> keys;
  for (auto& r : rows) keys.push_back(r["PartNo"] + "/" + r["Sequence"] + "/" + r["FeatureValue"]);
  EXPECT_EQ(xqel::Join(keys, "|"),
            "2610101/1/M5|2610101/2/electrical|2610101/3/2 ... 8 bar|2610101/4/200 l/min|"
            "2630101/1/M5|2630101/2/none (throttle)|2630101/3/6 bar|2630101/4/80 l/min");
  // FeatureName is the text in the session's language, FeatureNameRaw the stored key, which stays
  // the same in every language.
  EXPECT_EQ(rows[0]["FeatureName"], "Port");
  EXPECT_EQ(rows[0]["FeatureNameRaw"], "PORT");
}

TEST_F(FeatureServices, ATextFeatureWithoutItsValueKeyShowsTheStoredValue) {
  // With its key this row reads "electrical" in English. Without the key there is nothing to look
  // up, so both the shown and the raw value fall back to ACT_SOL.
  xqel::Execute(Catalog(), "UPDATE X_FEATUREVALUES SET XYNO_ = NULL WHERE PARTNO_ = '2610101' AND FEATURENAME_ = 'ACTUATION'");
  TxQELApplicationConnection a;
  auto rows = Answer("QEL3DBFeatureValues", {{"PartNo", "2610101"}}, a, "ENGB");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1]["FeatureValue"], "ACT_SOL");
  EXPECT_EQ(rows[1]["FeatureValueRaw"], "ACT_SOL");
  EXPECT_EQ(rows[0]["FeatureValue"], "M5");
}

TEST_F(FeatureServices, PartNumbersAreBoundNotWrittenIntoTheStatement) {
  TxQELApplicationConnection a;
  // Pasted into a statement, this value would close the literal and match every part. Bound, it is
  // one part number that does not exist: no rows, and no error either.
  auto rows = Answer("QEL3DBFeatureValues", {{"PartNo", "2610101') OR ('1'='1"}}, a);
  EXPECT_FALSE(a.Get_ErrHas());
  EXPECT_TRUE(rows.empty());
}

TEST(FeatureDisplay, NumberCodesPutTheRelationBetweenTheConvertedValues) {
  TFeatureDisplay d;  // "." thousands, "," decimals
  struct Case {
    const char* code;
    double mn, mx;
    const char* expected;
  } cases[] = {
      {"3", 2, 8, "2 ... 8 bar"},       {"4", 2, 8, "2 bar< x < 8 bar"}, {"2", 2, 8, "2 bar<= x < 8 bar"},
      {"1", 2.5, 0, "2,5 bar"},         {"6", 0, 8, "< 8 bar"},          {"7", 0, 8, "<= 8 bar"},
      {"8", 2, 0, "> 2 bar"},           {"9", 2, 0, ">= 2 bar"},         {"0", 2, 8, "2 bar< x <= 8 bar"},
      {"10", 1234.5, 2000, "1.234,5 bar< x <= 2.000 bar"},
  };
  // The code decides which limits are used: 1, 8 and 9 take only the minimum, 6 and 7 only the
  // maximum, and the rest both. The unused limit is 0 in these cases and must not show up in the
  // text.
  for (const auto& c : cases) {
    TFeatureNumbers n;
    n.numCode = c.code;
    n.valMin = c.mn;
    n.valMax = c.mx;
    n.textMin = n.textMax = "bar";
    // This is an upper limit, not a fixed width: 2 stays "2", while 1234.5 becomes "1.234,5".
    n.decimalPlaces = 1;
    EXPECT_EQ(FeatureDisplayText(n, d), c.expected) << c.code;
  }
  TFeatureNumbers mixed;
  mixed.numCode = "3";
  mixed.valMin = 0.5;
  mixed.valMax = 2;
  // With differing units each limit carries its own. When they are equal, code 3 writes the unit
  // once, at the end, as in "2 ... 8 bar".
  mixed.textMin = "MPa";
  mixed.textMax = "bar";
  mixed.decimalPlaces = 2;
  EXPECT_EQ(FeatureDisplayText(mixed, d), "0,5 MPa ... 2 bar");
}

TEST(FeatureTemplate, TemplatesFormatWithTheUsersSeparators) {
  struct Case {
    double value;
    // "_" in the number part marks the thousands separator, and it repeats for longer numbers.
    // "E+03" fixes the exponent, so 12345 becomes 12.35E+03, while "E+__" and "Ex" let the value
    // choose it: 1,2E+04. Places given as "#" vanish when not needed, so 5 with "#.##" leaves no
    // trailing separator.
    const char* templ;
    const char *ts, *ds;
    const char* expected;
  } cases[] = {
      {1234.56, "#_##0.0", ".", ",", "1.234,6 mm"},
      {1234.56, "#_##0.0", ",", ".", "1,234.6 mm"},
      {12345, "0.00E+03", ",", ".", "12.35E+03 mm"},
      {12345, "0.0E+__", ".", ",", "1,2E+04 mm"},
      {0.00123, "0.0E-__", ".", ",", "1,2E-03 mm"},
      {5, "#.##", ".", ",", "5 mm"},
      {0.5, "#.##", ".", ",", "0,5 mm"},
      {7, "##", ".", ",", "7 mm"},
      {12345, "0.0Ex", ".", ",", "1,2E+04 mm"},
      {-3.5, "-0.0", ".", ",", "-3,5 mm"},
      {-1234567.5, "#_##0.0", "\xC2\xA0", ",", "-1\xC2\xA0" "234\xC2\xA0" "567,5 mm"},  // a separator of two bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatByFeatureTemplate(c.value, c.templ, "mm", c.ts, c.ds), c.expected) << c.templ;
  // An empty unit must not leave a blank behind the number.
  EXPECT_EQ(FormatByFeatureTemplate(5, "0", "", ".", ","), "5");
  // An "x" is accepted after "E" only; elsewhere the template is refused with an exception instead
  // of being printed in part.
  EXPECT_THROW(FormatByFeatureTemplate(5, "0.0x", "", ".", ","), std::invalid_argument);
}

TEST_F(FeatureServices, FeatureUnitsAnswerTheTableOrOneUnit) {
  TxQELApplicationConnection a;
  auto all = Answer("QEL3DBFeatureUnitsV1", {}, a);
  // A lower bound, so that units added to the sample do not break the test.
  EXPECT_GE(all.size(), 8u);
  TxQELApplicationConnection b;
  auto one = Answer("QEL3DBFeatureUnitsV1", {{"UnitID", "IN"}}, b);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["UnitTxt"], "in");
  EXPECT_EQ(one[0]["UnitSI"], "M");
  EXPECT_EQ(one[0]["Numerator"], "254");
  TxQELApplicationConnection c;
  Answer("QEL3DBFeatureUnitsV1", {{"UnitID", "IN' OR '1'='1"}}, c);
  EXPECT_TRUE(Rows(c).empty());
}

TEST_F(FeatureServices, AnExternalDatabaseIsReadOnlyWhenItIsTheConfiguredOne) {
  TxQELApplicationConnection refused;
  // A path other than the configured database ends in an error, not in an empty answer or a silent
  // fall back to the catalog.
  Answer("QEL3DBFeatureUnitsV1", {{"MDBExternal", "/etc"}}, refused);
  EXPECT_TRUE(refused.Get_ErrHas());
  EXPECT_NE(refused.Get_Err().Text.find("not configured"), std::string::npos) << refused.Get_Err().Text;
  TxQELApplicationConnection own;
  // Naming the catalog's own file is accepted and gives the same table as a request without the
  // unit.
  auto rows = Answer("QEL3DBFeatureUnitsV1", {{"MDBExternal", Catalog().DatabaseFile()}}, own);
  EXPECT_FALSE(own.Get_ErrHas()) << own.Get_Err().Text;
  EXPECT_GE(rows.size(), 8u);
}

// Every form of the slot: an open field "--", a final "-", and the
// catalogue's own stroke in the third field, where the order code puts the
// chosen one (KZ-32-25-A gives KZ-32-50-A).
TEST(Strokes, TheStrokeIsReadFromTheSlotOfTheBaseType) {
  struct Case {
    const char* configured;
    const char* base;
    const char* stroke;
  } cases[] = {
      {"ABC-32-100-XY-A", "ABC-32--XY-A", "100"},
      {"ABC-32-100-XY-A", "ABC - 32--XY-A", "100"},
      {"ABC-32&#45;100-XY-A", "ABC-32--XY-A", "100"},
      {"ABC-32-250", "ABC-32-", "250"},
      {"ABCD-32-100", "ABC-32--", "100"},
      {"KZ-32-50-A", "KZ-32--A", "50"},
      {"KZ-32-50", "KZ-32-", "50"},
      {"KZ-32-50-A", "KZ-32-25-A", "50"},
      {"NZT-40-100-PPV", "NZT-40-160-PPV", "100"},
      {"NZT-40-160-PPV", "NZT-40-160-PPV", "160"},
      {"nzt - 40-100-ppv", "NZT-40-160-PPV", "100"},
      {"NZT-40&#45;100-PPV", "NZT-40-160-PPV", "100"},
      {"NZT-40-12.5-PPV", "NZT-40-160-PPV", "12.5"},
      // Only the part's own code names a stroke in its third field.
      {"FOO-1-50-B", "KZ-25-20-A", ""},
      {"NZT-40-100-PPV-X", "NZT-40-160-PPV", ""},
      {"NZT-40-RT-PPV", "NZT-40-160-PPV", ""},
      // A type without a slot keeps the stroke out of the code.
      {"SG-4-G14", "SG-4-G14", ""},
      {"KZ-32", "KZ-32", ""},
      {"ABC-32-100", "", ""},
      {"ABC", "ABC-32--XY", ""},
  };
  // Blanks, letter case and the &#45; form of the hyphen do not matter in the comparison. An open
  // slot is lenient about the text before it: ABCD-32-100 still yields 100 from "ABC-32--". A
  // filled third field is strict: the other fields must agree and the value must be a number, so
  // FOO-1-50-B and NZT-40-RT-PPV yield nothing.
  for (const auto& c : cases) EXPECT_EQ(StrokeFromType(c.configured, c.base), c.stroke) << c.configured;
  // Numbers are written with a point and without padding or rounding noise, whatever the user's
  // separators are.
  EXPECT_EQ(StrokeNumberText(0.1), "0.1");
  EXPECT_EQ(StrokeNumberText(100), "100");
  EXPECT_EQ(StrokeNumberText(0.0254), "0.0254");
}

TEST(Strokes, PartListsArePreparedAndCut) {
  // Empty items are dropped and the single value is added after the list.
  EXPECT_EQ(xqel::Join(PrepareList(";123;;456;", ";", "789", 100), ","), "123,456,789");
  // The limit keeps the first items and cuts the rest without an error.
  EXPECT_EQ(xqel::Join(PrepareList("1;2;3;4", ";", "", 2), ","), "1,2");
  EXPECT_EQ(xqel::Join(PrepareList("", ";", " ", 2), ","), "");
}

namespace {

// The part information and part strings the stroke service asks for.
void FakePartInfo(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  if (TxQELDataSet* ds = JStrToPointer(c.XML_Read_ApplicationUnitWStr("DBServiceRequest"))) {
    ds->DefineFields({"PartNo", "Theme", "XyNo"});
    // The theme is the only difference between the two parts: BTN with XHUB marks a variable
    // stroke, BNN does not.
    ds->AppendRow({"9000001", "BTN", "XHUB"});
    ds->AppendRow({"9000002", "BNN", "XHUB"});
    ds->SetActive(true);
  }
  TxQELApplicationConnection out;
  answer = out.XML_Write_AsWideString();
}
// Both parts get the same base type with an open slot, so the type alone cannot explain why only
// one of them has a stroke.
void FakePartStrings(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  if (TxQELDataSet* ds = JStrToPointer(c.XML_Read_ApplicationUnitWStr("DBServiceRequest"))) {
    ds->DefineFields({"PartNo", "Type"});
    ds->AppendRow({"9000001", "ABC-32--XY-A"});
    ds->AppendRow({"9000002", "ABC-32--XY-A"});
    ds->SetActive(true);
  }
  TxQELApplicationConnection out;
  answer = out.XML_Write_AsWideString();
}

}  // namespace

TEST_F(FeatureServices, AVariableStrokeIsAnsweredInItsUnitInSIAndInMillimetres) {
  xqel::RegisterServiceEntry("QEL3DBPartInfoV1", &FakePartInfo);
  xqel::RegisterServiceEntry("QEL3DBPartStringsV1", &FakePartStrings);
  // Both parts also get the same stroke range, which leaves the theme as the deciding factor.
  xqel::Execute(Catalog(), "INSERT INTO X_PARTNOVALUES (PARTNO_, NAME_, VALMIN_, VALMAX_, STEP_, UNITID_) VALUES "
                           "('9000001', 'XStroke', 10, 500, 1, 'MM'), ('9000002', 'XStroke', 10, 500, 1, 'MM')");
  TxQELApplicationConnection a;
  auto rows = Answer("QEL3DBPartXLengthV1",
                     {{"PartNoList", "9000001;9000002"}, {"PartTypeList", "ABC-32-100-XY-A;ABC-40-200-XY-A"}}, a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["PartXStroke"], "100");
  EXPECT_EQ(rows[0]["PartXStrokeUnit"], "mm");
  // ABC-32-100-XY-A against ABC-32--XY-A gives 100; in mm that is 0.1 in the SI unit, metres.
  EXPECT_EQ(rows[0]["PartXStrokeSI"], "0.1");
  EXPECT_EQ(rows[0]["PartXStrokeMM"], "100");
  // The first part's values are also answered as single units beside the rows.
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("PartXStrokeMM"), "100");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("PartBaseType"), "ABC-32--XY-A");
  // Without the stroke mark the part has no variable stroke.
  EXPECT_EQ(rows[1]["PartXStroke"], "");
  EXPECT_EQ(rows[1]["PartXStrokeSI"], "");
  // Only the millimetre field reports the missing stroke as text, so a reader must check for it
  // before converting to a number.
  EXPECT_EQ(rows[1]["PartXStrokeMM"], "#ERR#");

  TxQELApplicationConnection encoded;
  // %2D is an encoded hyphen. The service refuses such a type instead of decoding it, and quotes
  // it unchanged in the error.
  Answer("QEL3DBPartXLengthV1", {{"PartNo", "9000001"}, {"PartType", "ABC-32-100%2DXY"}}, encoded);
  ASSERT_TRUE(encoded.Get_ErrHas());
  EXPECT_EQ(encoded.Get_Err().Text,
            "Error in QEL3DBPartXLengthV1: PartType \"ABC-32-100%2DXY\" must not be URL encoded");
}

TEST_F(FeatureServices, XItemInfoTellsHowTheStrokeIsEntered) {
  TxQELApplicationConnection free;
  Answer("QEL3DatXItemV1", {{"WantedOperation", "GetInfo"}, {"PartNo", "1550202"}}, free);
  EXPECT_EQ(free.XML_Read_ApplicationUnitWStr("HasXItem"), JBoolToString(true));
  EXPECT_EQ(free.XML_Read_ApplicationUnitWStr("DialogType"), "SpinEdit");
  EXPECT_EQ(free.XML_Read_ApplicationUnitWStr("MaxValue"), "800");
  EXPECT_EQ(free.XML_Read_ApplicationUnitWStr("StepValue"), "5");
  EXPECT_EQ(free.XML_Read_ApplicationUnitWStr("Unit"), "MM");
  // A freely entered stroke has limits and a step but no list; the unit is absent, not empty.
  EXPECT_FALSE(free.XML_Read_ApplicationUnitExists("ValidStrokes"));

  TxQELApplicationConnection choice;
  Answer("QEL3DatXItemV1", {{"WantedOperation", "GetInfo"}, {"PartNo", "1550101"}, {"UserFormat", "1"}}, choice);
  EXPECT_EQ(choice.XML_Read_ApplicationUnitWStr("DialogType"), "SelectBox");
  // A part with fixed strokes offers them as a list, and the dialog type changes to match.
  EXPECT_EQ(choice.XML_Read_ApplicationUnitWStr("ValidStrokes"), "25;50;80;100;125;160;200");
  EXPECT_EQ(choice.XML_Read_ApplicationUnitWStr("UnitString"), "mm");
  EXPECT_EQ(choice.XML_Read_ApplicationUnitWStr("MinValue"), "0");

  TxQELApplicationConnection none;
  Answer("QEL3DatXItemV1", {{"WantedOperation", "GetInfo"}, {"PartNo", "1530101"}}, none);
  // A part without a stroke still gets an explicit "false", but no dialog details.
  EXPECT_EQ(none.XML_Read_ApplicationUnitWStr("HasXItem"), JBoolToString(false));
  EXPECT_FALSE(none.XML_Read_ApplicationUnitExists("DialogType"));

  TxQELApplicationConnection other;
  Answer("QEL3DatXItemV1", {{"WantedOperation", "Other"}, {"PartNo", "1550202"}}, other);
  // An unknown operation is no error: its name is in the answer, and HasXItem is missing, which
  // differs from "false".
  EXPECT_EQ(other.XML_Read_ApplicationUnitWStr("WantedOperation"), "Other");
  EXPECT_FALSE(other.XML_Read_ApplicationUnitExists("HasXItem"));
}
