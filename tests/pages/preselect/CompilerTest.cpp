// The pieces of the pre-selector compiler and a compilation from rows of
// our own, without a database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "framework/Data.h"
#include "framework/Text.h"
#include "pages/preselect/PreSelCompiler.h"

using namespace xqel::preselect;

// Shortening cuts after three decimals and does not round: 2.5006 becomes 2.5, not 2.501, and
// 1.23456 becomes 1.234. Trailing zeros after the point go, those of 100 stay, and a tiny negative
// value becomes 0 without a sign.
TEST(PreSelCompilerPieces, NumberTextsAreShortened) {
  struct Case {
    double v;
    bool shorten;
    const char* text;
  } cases[] = {{10.0004, true, "10"}, {2.5, true, "2.5"},  {0.00005, true, "0"}, {-0.00009, true, "0"},
               {2.5006, true, "2.5"}, {100, true, "100"},  {0.0001, true, "0"},  {1.23456, true, "1.234"},
               {2.5, false, "2.5"},   {0, true, "0"}};
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.v, c.shorten), c.text) << c.v;
}

TEST(PreSelCompilerPieces, NamesListsAndOrder) {
  // 100 is 1 x 62 + 38. The digits run 0-9, a-z, A-Z, so 36 is A and 38 is C. The same 1C names
  // the text function in the script of pre-selector 100 below.
  EXPECT_EQ(Base62("100"), "1C");
  EXPECT_EQ(Base62("1"), "1");
  EXPECT_EQ(Base62("62"), "10");
  // A text that is no number gives 0, not a failure.
  EXPECT_EQ(Base62("abc"), "0");
  // Lists are sorted and freed of duplicates, and a run becomes start and length: 5,6,7 is [5,3].
  // The second list is then equal to the first and is written as a reference to it, [0].
  EXPECT_EQ(ListText({{5, 6, 7, 9}, {9, 7, 6, 5, 5}, {12}}), "[[[5,3],9],[0],[12]]");
  // A reference is the negated index of the earlier list: the second {2} equals list 1 and gives
  // [-1], the second {1} equals list 0 and gives [0]. An empty list stays [].
  EXPECT_EQ(ListText({{1}, {2}, {2}, {1}, {}}), "[[1],[2],[-1],[0],[]]");
  std::vector<std::string> values = {"1 1/4", "3/4", "1/2", "abc", "10", "2"};
  // Values sort by size with fractions worked out, 1 1/4 as 1.25, and texts that are no number
  // come last. Compared as text, 10 would stand before 2.
  std::stable_sort(values.begin(), values.end(), SliderValueLess);
  EXPECT_EQ(xqel::Join(values, "|"), "1/2|3/4|1 1/4|2|10|abc");
}

TEST(PreSelCompilerPieces, TextsCannotLeaveTheirScriptString) {
  // The < of the end tag becomes \x3C, since a browser ends a script block at </script> even
  // inside a string.
  EXPECT_EQ(JsEscape("a\"b'c\\d\r\ne</script>"), "a\\\"b\\'c\\\\d\\r\\ne\\x3C/script>");
  // U+2028 counts as a line end in JavaScript, so it is written as an escape.
  EXPECT_EQ(JsEscape("x\xE2\x80\xA8y"), "x\\u2028y");
  EXPECT_EQ(XmlEscape("<a & 'b'>"), "&lt;a &amp; &#39;b&#39;&gt;");
}

namespace {

// Rows per data operation, as QEL3DBPreSelV1 would deliver them.
class FakeSource : public TPreSelSource {
 public:
  // Operation name to field names and rows. The tests change single cells by position, so the
  // order of rows and columns here matters to them.
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::vector<xqel::Variant>>>> tables;
  void Fill(const std::string& operation, const std::string&, TxQELCustomDataSet& rows) override {
    // Clears the fields first, so an operation without a table gives an empty set.
    rows.DefineFields({});
    auto it = tables.find(operation);
    if (it == tables.end()) return;
    rows.DefineFields(it->second.first);
    for (const auto& r : it->second.second) rows.AppendRow(r);
  }
  // Reports success and leaves the object as it came.
  bool ReadBxh(const std::string&, TBxh&) override { return true; }

  FakeSource() {
    tables["GetFeatureTextForPreSelID"] = {{"FEATURENAME", "FEATURETEXT"},
                                          {{"PRESS", "Pressure"}, {"COL", "Colour"}, {"STROKE", "Stroke"}}};
    tables["GetFeatureInfo"] = {{"FEATURENAME", "DECIMALPLACES", "VALUEWITHSIGN", "UNITID"},
                                {{"PRESS", 1, " ", "BAR"}, {"STROKE", 0, "X", "MM"}}};
    // A unit converts to its SI unit by numerator / denominator x 10^exponent plus the constant:
    // an inch is 254 / 10 x 10^-3 = 0.0254 m, a bar 10^5 Pa.
    tables["GetFeatureUnitInfo"] = {
        {"UNITID", "UNITTXT", "UNITSI", "NUMERATOR", "DENOMINATOR", "EXPONENT", "ADDITIONCONSTANT"},
        {{"BAR", "bar", "PA", 1, 1, 5, 0}, {"PA", "Pa", "PA", 1, 1, 0, 0}, {"MM", "mm", "M", 1, 1, -3, 0},
         {"IN", "in", "M", 254, 10, -3, 0}}};
    // Part 13 stands last because a failure case drops the last row and expects this part in the
    // message.
    tables["GetPartNoTreeNode"] = {{"PARTNO", "NODEID"}, {{"14", 7}, {"11", 5}, {"12", 5}, {"13", 7}}};
    // The failure cases count on these columns: index 4 is LAYOUT, index 6 is UNITIDSET.
    std::vector<std::string> fv = {"FEATURENAME", "FEATUREVALUE", "TXT",      "PARTNO",   "LAYOUT",
                                   "STARTUNITID", "UNITIDSET",    "TOP_",     "ISCHARACTER", "VALNUMMIN",
                                   "VALNUMMAX",   "NUMCODE",      "UNITIDMIN", "UNITIDMAX", "SEQUENCE_"};
    // LAYOUT picks the editor: 11 becomes PSF_HV, 6 PSF_MV and 2 PSF_EV. In the numeric rows
    // NUMCODE is 1 for a single value, 2 for an interval and 9 for ">=".
    tables["GetFeatureNameValuesForPreSelID"] = {
        fv,
        {{"PRESS", "2 - 6", "2 - 6", "11", 11, "BAR", "BAR", "X", " ", 2.0, 6.0, 2, "BAR", "BAR", 1},
         {"PRESS", "4", "4", "12", 11, "BAR", "BAR", "X", " ", 4.0, 0.0, 1, "BAR", "BAR", 1},
         {"PRESS", "8", "8", "13", 11, "BAR", "BAR", "X", " ", 8.0, 0.0, 1, "BAR", "BAR", 1},
         {"PRESS", ">= 5", ">= 5", "14", 11, "BAR", "BAR", "X", " ", 5.0, 0.0, 9, "BAR", "BAR", 1},
         {"COL", "blue", "Blue", "11", 6, "", "", " ", "X", 0.0, 0.0, 0, "", "", 2},
         {"COL", "blue", "Blue", "12", 6, "", "", " ", "X", 0.0, 0.0, 0, "", "", 2},
         {"COL", "red", "Red", "13", 6, "", "", " ", "X", 0.0, 0.0, 0, "", "", 2},
         {"STROKE", "10", "10", "11", 2, "MM", ";MM;IN;", " ", " ", 10.0, 0.0, 1, "MM", "MM", 3},
         {"STROKE", "20", "20", "14", 2, "MM", ";MM;IN;", " ", " ", 20.0, 0.0, 1, "MM", "MM", 3}}};
    tables["GetNodeInfo"] = {{"NODEID", "PICID", "BXH", "EXTID", "NAME", "HINT"},
                             {{5, "p5", "", "E5", "Node 5", "Hint"}, {7, "p7", "", "E7", "Node 7", ""}}};
    tables["GetNodeSegInfo"] = {{"NODEID", "SEG"}, {{7, "T"}}};
    // The clauses vary on purpose in form: Stroke in mixed case, several conditions parted by a
    // line break, a negation with !, and lists with and without a closing semicolon.
    tables["GetKnowledge1"] = {{"IFCLAUSE", "THENCLAUSE"},
                               {{"[Stroke]>=10;20\r\n[COL]=red", "12;13;"}, {"[STROKE]>=!10;20", "7"},
                                {"[COL]=blue;green", "5;"}}};
    tables["GetKnowledge2"] = {{"NODEID", "IFCLAUSE", "THENCLAUSE"},
                               {{7, "[COL]=blue", "[Preset(1)]=[COL]\r\n[Other]+=x"}}};
  }
};

// Checks the byte order mark and takes it off, so that the first line can be compared like the
// others.
std::vector<std::string> Lines(const std::string& script) {
  EXPECT_EQ(script.substr(0, 3), "\xEF\xBB\xBF");
  return xqel::Split(script.substr(3), "\r\n");
}

// Looks for a whole line, wherever it stands; a part of a line does not count.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// In the PRESS line [[2],[3]] tells for each single value which intervals hold it, by index into
// the value list: 4 lies in "2 - 6" at index 2, 8 in ">= 5" at index 3. The part and node lists
// follow the same value order.
TEST(PreSelCompiler, EditorsPartsNodesAndRulesAreWrittenAsThePageExpects) {
  FakeSource source;
  TCompileOptions o;
  o.psid = "100";
  auto lines = Lines(CompilePreSelScript(source, o));
  // The hub: single values first, the matrix of intervals holding them.
  EXPECT_TRUE(HasLine(lines, "a.Fs.push(new PSF_HV().init(\"PRESS\",\"Pressure\",[\"4\",\"8\",\"2 - 6\",\"&gt;= 5\"],"
                             "[\"4 bar\",\"8 bar\",\"\",\"\"],[4,8,2,5],[0,0,6,0],[1,1,2,9],[[2],[3]],"
                             "[[12],[13],[11],[14]],[[5],[7],[5],[7]],11,\"BAR\",[\"BAR\"],\"BAR\",\"PA\",1,1,0));"))
      << xqel::Join(lines, "\n");
  // Blue belongs to parts 11 and 12, written as the run [11,2]; both lie in node 5, which is named
  // once.
  EXPECT_TRUE(HasLine(lines, "a.Fs.push(new PSF_MV().init(\"COL\",\"Colour\",[\"blue\",\"red\"],[\"Blue\",\"Red\"],[],"
                             "[[[11,2]],[13]],[[5],[7]],6,0));"))
      << xqel::Join(lines, "\n");
  // The unit set ";MM;IN;" becomes a list of two; the empty pieces around the semicolons are
  // dropped.
  EXPECT_TRUE(HasLine(lines, "a.Fs.push(new PSF_EV().init(\"STROKE\",\"Stroke\",[\"10\",\"20\"],[10,20],[0,0],[1,1],"
                             "[[11],[14]],[[5],[7]],2,\"MM\",[\"MM\",\"IN\"],\"MM\",\"M\",0,0,1));"))
      << xqel::Join(lines, "\n");
  EXPECT_TRUE(HasLine(lines, "a.UnitSI = [\"M\",\"PA\"];"));
  // One group per entry of UnitSI, in its order: the units of M first, then those of PA.
  EXPECT_TRUE(HasLine(lines, "a.UnitInfo = [[[\"MM\",\"mm\",1,1,-3,0],[\"IN\",\"in\",254,10,-3,0]],"
                             "[[\"BAR\",\"bar\",1,1,5,0],[\"PA\",\"Pa\",1,1,0,0]]];"))
      << xqel::Join(lines, "\n");
  // Parts 11 to 14 are one run of four. The nodes stand in the order of the parts, with a repeat
  // count: 5 twice, then 7 twice.
  EXPECT_TRUE(HasLine(lines, "a.PTN_PartNoNodeId_Init([[11,4]],[[5,2],[7,2]]);"));
  EXPECT_TRUE(HasLine(lines, "a.InitialNodes = [5,7];"));
  EXPECT_TRUE(HasLine(lines, "a.InitialNodesSegInfo = [0,2];"));
  // Kind 1: a list of nodes, a negated alternative, a text constant used twice.
  EXPECT_TRUE(HasLine(lines, "if(oA([12,13],N)&&(ge(3,N,10)||ge(3,N,20))&&eq(2,N,'red'))rA([12,13],N);"))
      << xqel::Join(lines, "\n");
  // The ! negates the whole list of alternatives, not just the first value.
  EXPECT_TRUE(HasLine(lines, "if(oS(7,N)&&!(ge(3,N,10)||ge(3,N,20)))rS(7,N);")) << xqel::Join(lines, "\n");
  // Editors are numbered from 1 in the order of the features, so COL is 2. Blue occurs in two
  // rules and becomes the constant t1C(1); green occurs once and stays a literal.
  EXPECT_TRUE(HasLine(lines, "if(oS(5,N)&&(eq(2,N,t1C(1))||eq(2,N,'green')))rS(5,N);")) << xqel::Join(lines, "\n");
  EXPECT_TRUE(HasLine(lines, "function t1C(n) {"));
  EXPECT_TRUE(HasLine(lines, "case 1:return 'blue';"));
  // Kind 2: a multiple-value editor's value restricted to the constants its conditions name.
  EXPECT_TRUE(HasLine(lines, "if(eq(2,N,t1C(1))){pu1(aPN,'Preset[1]',aPV,''+v(2,N,[t1C(1)]));pu2(aPN,'Other',aPV,'x');}"))
      << xqel::Join(lines, "\n");
  EXPECT_TRUE(HasLine(lines, "PN=ad1(PN,aPN);PV=ad1(PV,aPV);PT=ad2(PT,aPN);"));
  EXPECT_TRUE(HasLine(lines, "return {KNB:'',SC:'',GUI:'',Generic:'',PN:PN,PV:PV,PT:PT,_NodeId:7}"));
  // Helpers in ascending id before everything else.
  EXPECT_EQ(lines[0], "function oS(s,a){return a.containsScalar(s)}");
  // Here the id stands in decimal, not in base 62.
  EXPECT_TRUE(HasLine(lines, "PS_CreateStartAndShow_Editor100();"));
}

TEST(PreSelCompiler, FailuresNameTheirCause) {
  // Each case damages one cell or row of a sound source, and the message must name the thing at
  // fault: setting row 4, column 4 to 99, for instance, gives a blue COL row an unknown layout.
  struct Case {
    std::function<void(FakeSource&)> change;
    const char* message;
  } cases[] = {
      {[](FakeSource& s) { s.tables["GetFeatureNameValuesForPreSelID"].second[4][4] = 99; },
       "Failure in code: editor-type \"99\": not supported"},
      {[](FakeSource& s) { s.tables["GetPartNoTreeNode"].second.pop_back(); },
       "PartNo '13' mentioned in X_PSSUBSETPARTNOVAL occurs not in X_PARTNOTREENODE"},
      {[](FakeSource& s) { s.tables["GetNodeInfo"].second.pop_back(); },
       "No Node-Info in X_TREENODES or no TRZ/TRH in X_PRODUCTSTRINGS for Node(s) 7"},
      {[](FakeSource& s) { s.tables["GetKnowledge1"].second[0][0] = "[STROKE]>=ten"; },
       "In \"[STROKE]>=ten\": numerical feature exspected"},
      {[](FakeSource& s) { s.tables["GetKnowledge1"].second[0][0] = "[STROKE>=1"; },
       "Failure in code: \"[STROKE>=1\": no terminating ]"},
      {[](FakeSource& s) { s.tables["GetFeatureNameValuesForPreSelID"].second[0][6] = "BAR;PA"; },
       "Failure in code: Hub-Editor \"PRESS\" with more than one unit in UNITIDSET: [BAR;PA]"},
  };
  for (const auto& c : cases) {
    // A fresh source for each case keeps the changes from adding up.
    FakeSource source;
    c.change(source);
    TCompileOptions o;
    o.psid = "1";
    try {
      CompilePreSelScript(source, o);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const std::runtime_error& e) {
      // The whole message is compared, so its wording is part of what is kept.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A pre-selector without feature values: the byte order mark alone.
  FakeSource empty;
  empty.tables["GetFeatureNameValuesForPreSelID"].second.clear();
  TCompileOptions o;
  o.psid = "1";
  EXPECT_EQ(CompilePreSelScript(empty, o), "\xEF\xBB\xBF");
}
