// The SQL-id catalogue: the statement text of every id (values bound, never
// written into the text) and the rows it selects from the sample's tables,
// run through DVDataBaseV2 as the selection services run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>

#include "sizing/data/DimvaloSQL.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/support/QueryPlans.h"

namespace xqel::test {
namespace {

using xqel::sizing::TSqlParameters;

// The fixture offers two ways to the same statements. Run() sends an id and its parameter lines
// through the data set and the database service and hands back the values of one result column, so
// the tests see rows and refusals on the full path. Built() calls the builder directly and hands
// back the statement text, for the tests that compare texts or query plans and need no rows. Both
// take the lines in the same "name=value" form, so one entry of Cases() serves either way.
class StatementCatalog : public SizingFixture {
 protected:
  // The cases are written for the drives of 20_sizing.sql; the drives of the
  // selection pages (22_sizing_drives.sql) are left out.
  void SetUp() override {
    // The base set-up has to come first, because the deletes below need the sample tables and the
    // catalogue connection to be in place.
    SizingFixture::SetUp();
    // Both tables are thinned because the drive statements read the union of DV_DRIVES and
    // DV_DRIVESCONFIG, so a row left in either one could add a bore or a part number to the
    // expected lists. The pattern takes part numbers that begin with 157 and keeps others such as
    // 1530105 or 1580128. A table name cannot be bound as a parameter, hence the concatenation
    // from this fixed list.
    for (const char* table : {"DV_DRIVES", "DV_DRIVESCONFIG"})
      xqel::Execute(Catalog(), std::string("DELETE FROM ") + table + " WHERE PARTNO_ LIKE '157%'", {});
  }
  // Runs an SQL id through DVDataBaseV2 into a data set, as the callers do.
  std::vector<std::string> Run(const std::string& id, const TSqlParameters& lines, const std::string& column) {
    TxQELDataSet ds;
    ds.xQELDBService = "DVDataBaseV2";
    // The data set is given a pointer to the fixture's connection, so that connection has to
    // outlive ds; it does, as ds ends with this function.
    ds.MasterConnection = &Connection();
    // The callback adds the id and the parameters to the outgoing call, so it has to be assigned
    // before Open(). It captures id and lines by reference, which holds because both are
    // parameters of Run() and live longer than the local data set that keeps the callback.
    ds.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("DVSQLID", id);
      // The count goes out beside the lines themselves and is taken from the same vector, so the
      // two cannot drift apart when a case gains a line.
      call.XML_Write_ApplicationUnitInt("DVSQLParaNum", static_cast<long long>(lines.size()));
      xqel::sizing::WriteSqlParameters(&lines, call);
    };
    ds.Open();
    std::vector<std::string> out;
    // The rows are kept in the order in which the service delivers them, which the ordered cases
    // depend on. A result without rows skips the loop and gives an empty vector, and that is what
    // the cases with an empty expected list compare against.
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(column).AsString());
    return out;
  }

  // Builds the statement text of an id without running it. The lines are taken by value because
  // two more are appended here, and the caller's vector, often a member of a Case, must stay as it
  // was. The bound values are copied to params when the caller passes a pointer; with the default
  // null pointer only the text comes back. A placeholder count that differs from the parameter
  // count is reported as a test failure, but the text is still returned.
  static std::string Built(const std::string& id, TSqlParameters lines, xqel::Params* params = nullptr) {
    // The two lines go behind the caller's own because some ids read their values by position.
    // With the five lines of a SQLValveSelect case at positions 0 to 4, these two land at 5 and 6
    // and move nothing. FCrypted=FALSE asks for the plain form of the statements, which is the
    // form that Golden() holds.
    lines.push_back("FCrypted=FALSE");
    lines.push_back("FPartNoSubsetID=0");
    xqel::sizing::TSqlText s;
    xqel::sizing::BuildSqlByIdFor(id, lines, s, 0);
    // The values are handed out before the count check below, so a caller can inspect them even
    // when that check fails. As an example of the check, the SQLPrepareDZ text in Golden() has six
    // question marks, one for the subset id and five in the conditions, so six parameters are
    // expected.
    if (params) *params = s.params;
    // Every value is bound: one parameter per placeholder.
    EXPECT_EQ(static_cast<std::size_t>(std::count(s.sql.begin(), s.sql.end(), '?')), s.params.size()) << id;
    return s.sql;
  }
};

// Builds the parameter lines of a drive search from twelve defaults. A change whose name matches a
// default replaces that value in place, and a change with an unknown name is appended at the end.
// So Cylinder({{"wsSelectedPiston", "40"}}) still gives twelve lines, one of them
// "wsSelectedPiston=40", while Cylinder({{"wsGuide", "true"}}) gives thirteen, with "wsGuide=true"
// last. Names are compared exactly, so a misspelt or differently cased name leaves the default
// standing and adds a second line.
TSqlParameters Cylinder(std::vector<std::pair<std::string, std::string>> changes = {}) {
  // The defaults are a local copy that the loop below overwrites, so changes made for one case
  // never reach the next. The minimum stroke of 50 is the default that several cases replace with
  // 40, 100 or an invalid text.
  std::vector<std::pair<std::string, std::string>> p = {
      {"wsQQRNeed", "OFF"},  {"wsRodlessLDU", "OFF"}, {"wsDoubleEP", "OFF"},     {"wsNonRotate", "OFF"},
      {"wsSelectedPiston", "-ALL-"}, {"wsRtrnFltrDVIDToSQL", ""}, {"DzMin_MM", "0"}, {"StrokeMin_MM", "50"},
      {"P_Max_bar", "6"},    {"C_MinFactor", "0"},   {"S2", ""},              {"wsOrder", ""}};
  TSqlParameters lines;
  for (auto& [n, v] : p) {
    // The whole list is searched for each default without stopping at the first hit, so if a name
    // is given twice the later value wins.
    for (auto& [cn, cv] : changes)
      if (cn == n) v = cv;
    lines.push_back(n + "=" + v);
  }
  // This second pass adds the changes that matched no default. The test is on names in p, not on
  // values, so a change that merely repeats a default value is not added again. The loop variable
  // stays a plain pair because the lambda captures it, and structured bindings like those in the
  // loop above cannot be captured by a lambda in C++17.
  for (const auto& change : changes)
    if (std::none_of(p.begin(), p.end(), [&](const auto& x) { return x.first == change.first; }))
      lines.push_back(change.first + "=" + change.second);
  return lines;
}

// Builds lines for ids that go by position: Lines({"OFF", "1/8"}) gives "p0=OFF" and "p1=1/8". The
// names only number the entries, so the order of the values in a case is what carries their
// meaning, and leaving one out shifts all those after it. An empty value still needs its place and
// becomes a line such as "p3=".
TSqlParameters Lines(std::vector<std::string> values) {
  TSqlParameters lines;
  for (std::size_t i = 0; i < values.size(); ++i) lines.push_back("p" + std::to_string(i) + "=" + values[i]);
  return lines;
}

// One row of the test table: what to ask for and what must come back. There is no constructor, so
// the entries of Cases() fill the fields in the order in which they are declared, and moving a
// field means rewriting the whole table.
struct Case {
  std::string id;
  TSqlParameters lines;
  // The single result column that is read and compared. Other columns of the statement go
  // unchecked by the row test; SQLDBOutput, for example, selects ten columns and its cases look at
  // PARTNO_.
  std::string column;
  std::vector<std::string> rows;  // in order; sorted first when unordered
  // True compares the rows in delivered order and so also tests the ORDER BY of the statement.
  // False is for statements that promise no order.
  bool ordered;
};

// The table behind three tests: the row test runs every entry, the golden test takes the first
// entry of each id, and the plan test takes each distinct text. The order within an id therefore
// matters. SQLValveSelect comes first with the thread 1/8, which is why its golden text holds
// PNEUCONNECTION_=?; a new case for an id belongs after its existing first one. The vector is
// built anew on each call, so no test can disturb another's entries.
std::vector<Case> Cases() {
  // The expected rows also show which choices a list leaves out of account: SQLValvePrepareThread
  // is asked with 1/8 and still offers 1/2, 1/4, 1/8 and M5. Repeated rows count as well, as in
  // the SQLSelectOneFitting case that expects 3710112 twice from a statement without DISTINCT.
  // Where an id needs named lines after positional ones, a lambda called on the spot builds the
  // list, so the positional values keep places 0 onward and lines such as "StrokeLimit=30" follow.
  return {
      {"SQLPrepareDZ", Cylinder(), "DZ_", {"12", "16", "20", "25", "32", "40", "50", "63"}, true},
      {"SQLPrepareDZ", Cylinder({{"wsQQRNeed", "on"}}), "DZ_", {"20", "32", "40", "50", "63"}, true},
      // The one cylinder whose rod runs through both ends: KZ-50, 40 mm.
      {"SQLPrepareDZ", Cylinder({{"wsDoubleEP", "ON"}, {"S2", "(SCLASSCYL_='S2B')"}, {"StrokeMin_MM", "40"}}), "DZ_",
       {"50"}, true},
      {"SQLPrepareDZ", Cylinder({{"wsRtrnFltrDVIDToSQL", "TREENODE_ IN ('N_010102;')"}}), "DZ_", {"32", "40", "50"}, true},
      {"SQLPrepareDZ", Cylinder({{"wsSelectedPiston", "40"}}), "DZ_", {"40"}, true},
      {"SQLPrepareDZ", Cylinder({{"wsVariable", "ON"}}), "DZ_", {"40"}, true},
      {"SQLPrepareDZ", Cylinder({{"wsGuide", "true"}}), "DZ_", {"80"}, true},  // the guided variant only
      {"SQLQuickSearchOutput", Cylinder({{"StrokeMin_MM", "100"}}), "PARTNO_",
       {"1530105", "1530201", "1530202", "1530203", "1550101", "1550102", "1550103", "1550201", "1580128"}, true},
      {"SQLChangeConditionQQR", Cylinder(), "ENDQQR_", {"ELA", "QQR"}, false},
      {"SQLChangeConditionRodless", Cylinder(), "RODLESS_", {"0"}, false},
      {"SQLChangeConditionS2", Cylinder(), "SCLASSCYL_", {"OV", "S1", "S3"}, false},
      {"SQLChangeConditionNonRotate", Cylinder(), "NONROTATION_", {"0"}, false},
      {"SQLDBOutput", Cylinder({{"StrokeMin_MM", "100"}, {"wsOrder", "hub;desc"}, {"wsExactStroke", "ON"}}), "PARTNO_",
       {"1530105", "1530201", "1550101", "1580128", "1550201"}, true},
      {"SQLDBOutput", Cylinder({{"StrokeMin_MM", "100"}, {"wsSTypeCode", "RZL-"}}), "PARTNO_",
       {"1530201", "1530202", "1530203"}, true},
      {"SQLPartNoIsValid", {"wsPartNo=1550201", "wsPostFix=P"}, "POSTFIX_", {"P"}, false},
      {"SQLPartNoIsValid", {"wsPartNo=1550201", "wsPostFix="}, "POSTFIX_", {"A", "P"}, false},
      {"SQLPartNoFitSyspara",
       {"DzMin_MM=30", "StrokeMin_MM=200", "P_Max_bar=6", "C_MinFactor=0", "wsPartNo=1550201", "wsPostFix=P"},
       "POSTFIX_", {"P"}, false},
      // A variant named by its postfix is judged by its own row, not by the
      // part's longest-stroke, best-flow row; with wsGuide only guided rows count.
      {"SQLPartNoFitSyspara",
       {"DzMin_MM=30", "StrokeMin_MM=200", "P_Max_bar=6", "C_MinFactor=0", "wsPartNo=1550201", "wsPostFix=A"},
       "POSTFIX_", {"A"}, false},
      {"SQLPartNoFitSyspara",
       {"DzMin_MM=30", "StrokeMin_MM=300", "P_Max_bar=6", "C_MinFactor=0", "wsPartNo=1550202", "wsPostFix=P-G",
        "wsGuide=True"},
       "POSTFIX_", {"P-G"}, false},
      {"SQLPartNoFitSyspara",
       {"DzMin_MM=30", "StrokeMin_MM=900", "P_Max_bar=6", "C_MinFactor=0", "wsPartNo=1550202", "wsPostFix=P-G"},
       "POSTFIX_", {}, false},
      {"SQLPartNoFitSyspara",
       {"DzMin_MM=30", "StrokeMin_MM=300", "P_Max_bar=6", "C_MinFactor=0", "wsPartNo=1550202", "wsPostFix=P",
        "wsGuide=True"},
       "POSTFIX_", {}, false},
      {"SQLDBCategoryGetType", {"p0=TREENODE_ IN ('N_010201;')"}, "ACTION_", {"DOUBLE", "SPULLING", "SPUSHING"}, false},
      {"SQLDBCategoryGetType", {"p0=TREENODE_ IN ('N_010201;')", "DVCylPartNo=1540101"}, "ACTION_", {"SPUSHING"}, false},
      {"SQLValveSelect", Lines({"OFF", "OFF", "OFF", "1/8", "5/2"}), "PARTNO_",
       {"2610102", "2611101", "2611102", "2611103", "2611104", "2611105", "2611106", "2611107", "2611108", "2611109",
        "2611110", "2611111", "2611112"},
       true},
      {"SQLValveSelect", Lines({"OFF", "OFF", "OFF", "-ALL-", "5/2"}), "PARTNO_",
       {"2620102", "2610101", "2610102", "2610103", "7319", "2610104", "2611101", "2611102", "2611103", "2611104",
        "2611105", "2611106", "2611107", "2611108", "2611109", "2611110", "2611111", "2611112"},
       true},
      {"SQLValvePrepareThread", Lines({"OFF", "OFF", "OFF", "1/8", "5/2"}), "PNEUCONNECTION_", {"1/2", "1/4", "1/8", "M5"},
       false},
      {"SQLValveConditionISO", Lines({"ON", "OFF", "OFF", "-ALL-", "5/2"}), "ISO_", {"1"}, false},
      {"SQLValveConditionWirkung", Lines({"OFF", "OFF", "OFF", "-ALL-", "3/2"}), "DOUBLECONTROL_", {"0"}, false},
      {"SQLValveConditionVlvTerminal", Lines({"OFF", "OFF", "OFF", "M5", "3/2"}), "VT_", {"0"}, false},
      {"SQLValveQuickSearchOutput", Lines({"OFF", "OFF", "OFF", "-ALL-", "3/2"}), "PARTNO_",
       {"2620101", "2610201", "2610202", "2610203", "8046"}, true},
      {"SQLFCValveSelect", Lines({"eoff", "-ALL-", "1/8", "0"}), "PARTNO_", {"2630102"}, true},
      {"SQLFCValveSelect", [] { auto l = Lines({"ON", "-ALL-", "1/8", "0"}); l.push_back("wsSPartNo=2630"); return l; }(),
       "PARTNO_", {"2630105", "2630102", "2630101"}, true},
      {"SQLFCValvePrepareThread", Lines({"ON", "-ALL-", "", "1"}), "CONNECTOR2FITTING_", {"4", "6", "8"}, false},
      {"SQLFCValveQuickSearchOutput", Lines({"ON", "6", "", "0"}), "PARTNO_", {"2630102"}, true},
      {"SQLAbsorberSelect",
       [] { auto l = Lines({"10", "2", "1", "1", "x"}); l.insert(l.end(), {"StrokeLimit=30", "AbsorberCount=1", "ShowAll=on"}); return l; }(),
       "PARTNO_", {"5930101", "5930111", "5930112"}, false},
      {"SQLAbsorberSelect",
       [] { auto l = Lines({"10", "2", "1", "1", "x"}); l.insert(l.end(), {"StrokeLimit=15", "AbsorberCount=1", "ShowAll=ON"}); return l; }(),
       "PARTNO_", {"5930101", "5930102", "5930111", "5930112", "5930113"}, false},
      {"SQLTubeSelect", Lines({"-ALL-", "-ALL-", "6", "EOFF", ""}), "PARTNO_", {"3820201", "3820102"}, true},
      {"SQLTubeSelect", Lines({"-ALL-", "-ALL-", "6", "EON", "partno;desc"}), "PARTNO_", {"3820201"}, true},
      {"SQLTubeSelect", Lines({"-ALL-", "-ALL-", "-ALL-", "ON", "PARTNO;DESC"}), "PARTNO_",
       {"3820203", "3820202", "3820201", "3820103", "3820102", "3820101"}, true},
      {"SQLTubeConditionMaterial", Lines({"-ALL-", "-ALL-", "EOFF"}), "FAMILY_", {"PA", "PUR"}, false},
      {"SQLTubeConditionColor", Lines({"PUR", "-ALL-", "EOFF"}), "COLOR_", {"BL", "SW"}, false},
      {"SQLTubeConditionDia", Lines({"PA", "-ALL-", "EOFF"}), "DIAOUT_", {"10", "6", "8"}, false},
      {"SQLTubeConditionCanFood", Lines({"-ALL-", "-ALL-", "-ALL-"}), "FOOD_", {"0", "1"}, false},
      {"SQLFittingSelected", Lines({" 3710111 "}), "FLTYPE_", {"SG-6-G18"}, false},
      {"SQLSelectOneFitting", Lines({"6", "1/4", "EOFF", ""}), "FLFITPARTNO_", {"3710112", "3710112"}, false},
      {"SQLSelectOneFitting", Lines({"-ALL-", "", "EON", "6"}), "FLTYPE_",
       {"SG-6-G12", "SG-6-G14", "SG-6-G18", "SG-6-G38", "SG-6-M5"}, false},
      {"SQLFittingSelect", Lines({"3820102", "OFF", "1/8", "-ALL-", "-ALL-", "OFF"}), "FLFITPARTNO_", {"3710111"}, true},
      {"SQLFittingSelect", Lines({"3820102", "OFF", "1/8", "-ALL-", "M5", "ON"}), "FLFITPARTNO_", {"3710110"}, true},
      {"SQLFittingConditionTyp", Lines({"3820102", "-ALL-", "OFF"}), "FLFITFAMILY_", {"SG"}, false},
      {"SQLFittingConditionDia", Lines({"3820201", "-ALL-", "on"}), "FLCONNECTOR_", {"1/2", "1/4", "1/8", "3/8", "M5"}, false},
  };
}

// Runs each case through the service and compares one column with the expected list. The checks
// are EXPECT and not ASSERT, so one wrong case does not hide the results of those after it.
TEST_F(StatementCatalog, EveryIdSelectsTheExpectedRows) {
  std::set<std::string> covered;
  for (const auto& c : Cases()) {
    // Many cases share an id, so the trace adds the parameter lines to every failure message
    // within this pass of the loop; without them a mismatch could not be traced to its table
    // entry.
    SCOPED_TRACE(c.id + " " + xqel::Join(c.lines, "|"));
    covered.insert(c.id);
    auto rows = Run(c.id, c.lines, c.column);
    // A numeric column can arrive as "12.0" where the table says "12", so a closing ".0" is cut
    // off. A value like "20.5" is left alone, and so is "10", which has no point. The length test
    // comes first because for a one-character value size() - 2 would wrap round and compare()
    // would throw.
    for (auto& r : rows)
      if (r.size() > 2 && r.compare(r.size() - 2, 2, ".0") == 0) r.resize(r.size() - 2);
    auto want = c.rows;
    // Both sides are sorted as text, not as numbers, so the tube diameters line up as "10", "6",
    // "8". Sorting keeps duplicates, so a row that comes twice must also be expected twice.
    if (!c.ordered) {
      std::sort(rows.begin(), rows.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(rows, want);
  }
  // The completeness check: an id that the catalogue lists but no case names fails here. Whoever
  // adds an id to the catalogue has to add a case, and the golden test then asks for its text too.
  for (const auto& id : xqel::sizing::SqlIds()) EXPECT_TRUE(covered.count(id)) << id;
}

// The statement of the first case of each id, as the catalogue builds it.
const std::map<std::string, std::string>& Golden() {
  // The map is built on the first call and kept until the program ends, so the returned reference
  // stays valid. Adjacent raw literals join into one string with nothing between them, and the
  // pieces are cut at a fixed width, even inside a word: "ST" at the end of one and "ROKEMIN_" in
  // the next make STROKEMIN_. Leading and double blanks belong to the text and are compared, so
  // the pieces must not be trimmed or rewrapped with added spaces. The sql delimiter lets a text
  // contain closing brackets freely.
  static const std::map<std::string, std::string> texts = {
      {"SQLPrepareDZ",
       R"sql( SELECT DISTINCT DZ_ FROM (  SELECT PARTNO_, TYPE_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_, ACTION_,)sql"
       R"sql( STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, CVALUE_, )sql"
       R"sql(PISTONNUM_, TREENODE_, RODLESS_, QUAROINDEX_, 'STDCYL' as TABLEFROM6399EBD8_ FROM DV_DRIVES Union  S)sql"
       R"sql(ELECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC351B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC9FC351B5.)sql"
       R"sql(DZ_, 'OV' as SCLASSCYL_, 0 as STROKE_, MYDVCC9FC351B5.DS_, MYDVCC9FC351B5.ACTION_, MYDVCC9FC351B5.ST)sql"
       R"sql(ROKEMIN_, MYDVCC9FC351B5.STROKEMAX_, MYDVCC9FC351B5.PMAX_, MYDVCC9FC351B5.PNEUCONNECTION_, MYDVCC9FC)sql"
       R"sql(351B5.MINCFACTO_, 'QQR' as ENDQQR_, MYDVCC9FC351B5.EASY_, MYDVCC9FC351B5.NONROTATION_, MYDVCC9FC351B)sql"
       R"sql(5.CVALUE_, MYDVCC9FC351B5.PISTONNUM_, MYDVCC9FC351B5.TREENODE_, MYDVCC9FC351B5.RODLESS_, QUAROINDEX_)sql"
       R"sql(, 'CONFIGCYL' as TABLEFROM6399EBD8_ FROM (SELECT * FROM DV_DRIVESCONFIG) MYDVCC9FC351B5 CROSS JOIN ()sql"
       R"sql( SELECT PARTNO_,Min(CVALUE_) as Min_CValueE1B4934E From (SELECT * FROM DV_DRIVESCONFIG)  group by PA)sql"
       R"sql(RTNO_) DVTMPCValue4E9552B2 CROSS JOIN ( SELECT PARTNO_,Max(STROKEMAX_) as Max_Stroke26AD674B From (S)sql"
       R"sql(ELECT * FROM DV_DRIVESCONFIG) group by PARTNO_) DVTempStroke3D10863D CROSS JOIN ( SELECT PARTNO_,Min)sql"
       R"sql((MINCFACTO_) as Min_CFacto2B6A2438 From (SELECT * FROM DV_DRIVESCONFIG)  group by PARTNO_) DVTempCfa)sql"
       R"sql(cto315fp741  WHERE MYDVCC9FC351B5.PARTNO_= DVTMPCValue4E9552B2.PARTNO_ AND MYDVCC9FC351B5.PARTNO_= D)sql"
       R"sql(VTempStroke3D10863D.PARTNO_ AND MYDVCC9FC351B5.CVALUE_=DVTMPCValue4E9552B2.Min_CValueE1B4934E  AND M)sql"
       R"sql(YDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max_Stroke26AD674B  AND MYDVCC9FC351B5.MINCFACTO_=DVTe)sql"
       R"sql(mpCfacto315fp741.Min_CFacto2B6A2438 ) DV_CylinderF1556CDD CROSS JOIN (SELECT ? AS SUBSETID_) KEYS CR)sql"
       R"sql(OSS JOIN X_PARTNOSUBSET CROSS JOIN X_PARTS  Where ((DZ_ >= ?)AND((STROKE_ >= ?)OR(STROKE_ = 0 ))AND()sql"
       R"sql(STROKEMAX_ >= ?)AND(PMAX_ >= ?)AND(EASY_ <> 0 )AND(MINCFACTO_ >= ?) AND (DV_CylinderF1556CDD.PARTNO_)sql"
       R"sql(=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =KEYS.SUBSETID_ AND DV_CylinderF1556CDD.PARTNO_)sql"
       R"sql( = X_PARTS.PARTNO_ ) ) ORDER BY DZ_)sql"},
      {"SQLQuickSearchOutput",
       R"sql( SELECT DISTINCT DV_CylinderF1556CDD.PARTNO_, DV_CylinderF1556CDD.TYPE_ FROM (  SELECT PARTNO_, TYPE)sql"
       R"sql(_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_, ACTION_, STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, )sql"
       R"sql(MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, CVALUE_, PISTONNUM_, TREENODE_, RODLESS_, QUAROINDEX_, 'ST)sql"
       R"sql(DCYL' as TABLEFROM6399EBD8_ FROM DV_DRIVES Union  SELECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC3)sql"
       R"sql(51B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC9FC351B5.DZ_, 'OV' as SCLASSCYL_, 0 as STROKE_, MYDVCC9FC3)sql"
       R"sql(51B5.DS_, MYDVCC9FC351B5.ACTION_, MYDVCC9FC351B5.STROKEMIN_, MYDVCC9FC351B5.STROKEMAX_, MYDVCC9FC351)sql"
       R"sql(B5.PMAX_, MYDVCC9FC351B5.PNEUCONNECTION_, MYDVCC9FC351B5.MINCFACTO_, 'QQR' as ENDQQR_, MYDVCC9FC351B)sql"
       R"sql(5.EASY_, MYDVCC9FC351B5.NONROTATION_, MYDVCC9FC351B5.CVALUE_, MYDVCC9FC351B5.PISTONNUM_, MYDVCC9FC35)sql"
       R"sql(1B5.TREENODE_, MYDVCC9FC351B5.RODLESS_, QUAROINDEX_, 'CONFIGCYL' as TABLEFROM6399EBD8_ FROM (SELECT )sql"
       R"sql(* FROM DV_DRIVESCONFIG) MYDVCC9FC351B5 CROSS JOIN ( SELECT PARTNO_,Min(CVALUE_) as Min_CValueE1B4934)sql"
       R"sql(E From (SELECT * FROM DV_DRIVESCONFIG)  group by PARTNO_) DVTMPCValue4E9552B2 CROSS JOIN ( SELECT PA)sql"
       R"sql(RTNO_,Max(STROKEMAX_) as Max_Stroke26AD674B From (SELECT * FROM DV_DRIVESCONFIG) group by PARTNO_) D)sql"
       R"sql(VTempStroke3D10863D CROSS JOIN ( SELECT PARTNO_,Min(MINCFACTO_) as Min_CFacto2B6A2438 From (SELECT *)sql"
       R"sql( FROM DV_DRIVESCONFIG)  group by PARTNO_) DVTempCfacto315fp741  WHERE MYDVCC9FC351B5.PARTNO_= DVTMPC)sql"
       R"sql(Value4E9552B2.PARTNO_ AND MYDVCC9FC351B5.PARTNO_= DVTempStroke3D10863D.PARTNO_ AND MYDVCC9FC351B5.CV)sql"
       R"sql(ALUE_=DVTMPCValue4E9552B2.Min_CValueE1B4934E  AND MYDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max)sql"
       R"sql(_Stroke26AD674B  AND MYDVCC9FC351B5.MINCFACTO_=DVTempCfacto315fp741.Min_CFacto2B6A2438 ) DV_Cylinder)sql"
       R"sql(F1556CDD CROSS JOIN (SELECT ? AS SUBSETID_) KEYS CROSS JOIN X_PARTNOSUBSET CROSS JOIN X_PARTS  Where)sql"
       R"sql( ((DZ_ >= ?)AND((STROKE_ >= ?)OR(STROKE_ = 0 ))AND(STROKEMAX_ >= ?)AND(PMAX_ >= ?)AND(EASY_ <> 0 )AN)sql"
       R"sql(D(MINCFACTO_ >= ?) AND (DV_CylinderF1556CDD.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSET)sql"
       R"sql(ID_ =KEYS.SUBSETID_ AND DV_CylinderF1556CDD.PARTNO_ = X_PARTS.PARTNO_ ) ) ORDER BY DV_CylinderF1556C)sql"
       R"sql(DD.PARTNO_)sql"},
      {"SQLChangeConditionQQR",
       R"sql( SELECT DISTINCT ENDQQR_ FROM (  SELECT PARTNO_, TYPE_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_, ACTI)sql"
       R"sql(ON_, STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, CVALU)sql"
       R"sql(E_, PISTONNUM_, TREENODE_, RODLESS_, QUAROINDEX_, 'STDCYL' as TABLEFROM6399EBD8_ FROM DV_DRIVES Unio)sql"
       R"sql(n  SELECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC351B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC9FC35)sql"
       R"sql(1B5.DZ_, 'OV' as SCLASSCYL_, 0 as STROKE_, MYDVCC9FC351B5.DS_, MYDVCC9FC351B5.ACTION_, MYDVCC9FC351B)sql"
       R"sql(5.STROKEMIN_, MYDVCC9FC351B5.STROKEMAX_, MYDVCC9FC351B5.PMAX_, MYDVCC9FC351B5.PNEUCONNECTION_, MYDVC)sql"
       R"sql(C9FC351B5.MINCFACTO_, 'QQR' as ENDQQR_, MYDVCC9FC351B5.EASY_, MYDVCC9FC351B5.NONROTATION_, MYDVCC9FC)sql"
       R"sql(351B5.CVALUE_, MYDVCC9FC351B5.PISTONNUM_, MYDVCC9FC351B5.TREENODE_, MYDVCC9FC351B5.RODLESS_, QUAROIN)sql"
       R"sql(DEX_, 'CONFIGCYL' as TABLEFROM6399EBD8_ FROM (SELECT * FROM DV_DRIVESCONFIG) MYDVCC9FC351B5 CROSS JO)sql"
       R"sql(IN ( SELECT PARTNO_,Min(CVALUE_) as Min_CValueE1B4934E From (SELECT * FROM DV_DRIVESCONFIG)  group b)sql"
       R"sql(y PARTNO_) DVTMPCValue4E9552B2 CROSS JOIN ( SELECT PARTNO_,Max(STROKEMAX_) as Max_Stroke26AD674B Fro)sql"
       R"sql(m (SELECT * FROM DV_DRIVESCONFIG) group by PARTNO_) DVTempStroke3D10863D CROSS JOIN ( SELECT PARTNO_)sql"
       R"sql(,Min(MINCFACTO_) as Min_CFacto2B6A2438 From (SELECT * FROM DV_DRIVESCONFIG)  group by PARTNO_) DVTem)sql"
       R"sql(pCfacto315fp741  WHERE MYDVCC9FC351B5.PARTNO_= DVTMPCValue4E9552B2.PARTNO_ AND MYDVCC9FC351B5.PARTNO)sql"
       R"sql(_= DVTempStroke3D10863D.PARTNO_ AND MYDVCC9FC351B5.CVALUE_=DVTMPCValue4E9552B2.Min_CValueE1B4934E  A)sql"
       R"sql(ND MYDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max_Stroke26AD674B  AND MYDVCC9FC351B5.MINCFACTO_=)sql"
       R"sql(DVTempCfacto315fp741.Min_CFacto2B6A2438 ) DV_CylinderF1556CDD CROSS JOIN (SELECT ? AS SUBSETID_) KEY)sql"
       R"sql(S CROSS JOIN X_PARTNOSUBSET  CROSS JOIN X_PARTS  Where ((DZ_ >= ?)AND((STROKE_ >= ?)OR(STROKE_ = 0 ))sql"
       R"sql()AND(STROKEMAX_ >= ?)AND(PMAX_ >= ?)AND(EASY_ <> 0 )AND(MINCFACTO_ >= ?) AND (DV_CylinderF1556CDD.PA)sql"
       R"sql(RTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =KEYS.SUBSETID_ AND DV_CylinderF1556CDD.PA)sql"
       R"sql(RTNO_ = X_PARTS.PARTNO_ ) ))sql"},
      {"SQLChangeConditionRodless",
       R"sql( SELECT DISTINCT RODLESS_ FROM (  SELECT PARTNO_, TYPE_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_, ACT)sql"
       R"sql(ION_, STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, CVAL)sql"
       R"sql(UE_, PISTONNUM_, TREENODE_, RODLESS_, QUAROINDEX_, 'STDCYL' as TABLEFROM6399EBD8_ FROM DV_DRIVES Uni)sql"
       R"sql(on  SELECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC351B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC9FC3)sql"
       R"sql(51B5.DZ_, 'OV' as SCLASSCYL_, 0 as STROKE_, MYDVCC9FC351B5.DS_, MYDVCC9FC351B5.ACTION_, MYDVCC9FC351)sql"
       R"sql(B5.STROKEMIN_, MYDVCC9FC351B5.STROKEMAX_, MYDVCC9FC351B5.PMAX_, MYDVCC9FC351B5.PNEUCONNECTION_, MYDV)sql"
       R"sql(CC9FC351B5.MINCFACTO_, 'QQR' as ENDQQR_, MYDVCC9FC351B5.EASY_, MYDVCC9FC351B5.NONROTATION_, MYDVCC9F)sql"
       R"sql(C351B5.CVALUE_, MYDVCC9FC351B5.PISTONNUM_, MYDVCC9FC351B5.TREENODE_, MYDVCC9FC351B5.RODLESS_, QUAROI)sql"
       R"sql(NDEX_, 'CONFIGCYL' as TABLEFROM6399EBD8_ FROM (SELECT * FROM DV_DRIVESCONFIG) MYDVCC9FC351B5 CROSS J)sql"
       R"sql(OIN ( SELECT PARTNO_,Min(CVALUE_) as Min_CValueE1B4934E From (SELECT * FROM DV_DRIVESCONFIG)  group )sql"
       R"sql(by PARTNO_) DVTMPCValue4E9552B2 CROSS JOIN ( SELECT PARTNO_,Max(STROKEMAX_) as Max_Stroke26AD674B Fr)sql"
       R"sql(om (SELECT * FROM DV_DRIVESCONFIG) group by PARTNO_) DVTempStroke3D10863D CROSS JOIN ( SELECT PARTNO)sql"
       R"sql(_,Min(MINCFACTO_) as Min_CFacto2B6A2438 From (SELECT * FROM DV_DRIVESCONFIG)  group by PARTNO_) DVTe)sql"
       R"sql(mpCfacto315fp741  WHERE MYDVCC9FC351B5.PARTNO_= DVTMPCValue4E9552B2.PARTNO_ AND MYDVCC9FC351B5.PARTN)sql"
       R"sql(O_= DVTempStroke3D10863D.PARTNO_ AND MYDVCC9FC351B5.CVALUE_=DVTMPCValue4E9552B2.Min_CValueE1B4934E  )sql"
       R"sql(AND MYDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max_Stroke26AD674B  AND MYDVCC9FC351B5.MINCFACTO_)sql"
       R"sql(=DVTempCfacto315fp741.Min_CFacto2B6A2438 ) DV_CylinderF1556CDD CROSS JOIN (SELECT ? AS SUBSETID_) KE)sql"
       R"sql(YS CROSS JOIN X_PARTNOSUBSET  CROSS JOIN X_PARTS  Where ((DZ_ >= ?)AND((STROKE_ >= ?)OR(STROKE_ = 0 )sql"
       R"sql())AND(STROKEMAX_ >= ?)AND(PMAX_ >= ?)AND(EASY_ <> 0 )AND(MINCFACTO_ >= ?) AND (DV_CylinderF1556CDD.P)sql"
       R"sql(ARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =KEYS.SUBSETID_ AND DV_CylinderF1556CDD.P)sql"
       R"sql(ARTNO_ = X_PARTS.PARTNO_ ) ))sql"},
      {"SQLChangeConditionS2",
       R"sql( SELECT DISTINCT SCLASSCYL_ FROM (  SELECT PARTNO_, TYPE_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_, A)sql"
       R"sql(CTION_, STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, CV)sql"
       R"sql(ALUE_, PISTONNUM_, TREENODE_, RODLESS_, QUAROINDEX_, 'STDCYL' as TABLEFROM6399EBD8_ FROM DV_DRIVES U)sql"
       R"sql(nion  SELECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC351B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC9F)sql"
       R"sql(C351B5.DZ_, 'OV' as SCLASSCYL_, 0 as STROKE_, MYDVCC9FC351B5.DS_, MYDVCC9FC351B5.ACTION_, MYDVCC9FC3)sql"
       R"sql(51B5.STROKEMIN_, MYDVCC9FC351B5.STROKEMAX_, MYDVCC9FC351B5.PMAX_, MYDVCC9FC351B5.PNEUCONNECTION_, MY)sql"
       R"sql(DVCC9FC351B5.MINCFACTO_, 'QQR' as ENDQQR_, MYDVCC9FC351B5.EASY_, MYDVCC9FC351B5.NONROTATION_, MYDVCC)sql"
       R"sql(9FC351B5.CVALUE_, MYDVCC9FC351B5.PISTONNUM_, MYDVCC9FC351B5.TREENODE_, MYDVCC9FC351B5.RODLESS_, QUAR)sql"
       R"sql(OINDEX_, 'CONFIGCYL' as TABLEFROM6399EBD8_ FROM (SELECT * FROM DV_DRIVESCONFIG) MYDVCC9FC351B5 CROSS)sql"
       R"sql( JOIN ( SELECT PARTNO_,Min(CVALUE_) as Min_CValueE1B4934E From (SELECT * FROM DV_DRIVESCONFIG)  grou)sql"
       R"sql(p by PARTNO_) DVTMPCValue4E9552B2 CROSS JOIN ( SELECT PARTNO_,Max(STROKEMAX_) as Max_Stroke26AD674B )sql"
       R"sql(From (SELECT * FROM DV_DRIVESCONFIG) group by PARTNO_) DVTempStroke3D10863D CROSS JOIN ( SELECT PART)sql"
       R"sql(NO_,Min(MINCFACTO_) as Min_CFacto2B6A2438 From (SELECT * FROM DV_DRIVESCONFIG)  group by PARTNO_) DV)sql"
       R"sql(TempCfacto315fp741  WHERE MYDVCC9FC351B5.PARTNO_= DVTMPCValue4E9552B2.PARTNO_ AND MYDVCC9FC351B5.PAR)sql"
       R"sql(TNO_= DVTempStroke3D10863D.PARTNO_ AND MYDVCC9FC351B5.CVALUE_=DVTMPCValue4E9552B2.Min_CValueE1B4934E)sql"
       R"sql(  AND MYDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max_Stroke26AD674B  AND MYDVCC9FC351B5.MINCFACT)sql"
       R"sql(O_=DVTempCfacto315fp741.Min_CFacto2B6A2438 ) DV_CylinderF1556CDD CROSS JOIN (SELECT ? AS SUBSETID_) )sql"
       R"sql(KEYS CROSS JOIN X_PARTNOSUBSET CROSS JOIN X_PARTS  Where ((DZ_ >= ?)AND((STROKE_ >= ?)OR(STROKE_ = 0)sql"
       R"sql( ))AND(STROKEMAX_ >= ?)AND(PMAX_ >= ?)AND(EASY_ <> 0 )AND(MINCFACTO_ >= ?) AND (DV_CylinderF1556CDD.)sql"
       R"sql(PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =KEYS.SUBSETID_ AND DV_CylinderF1556CDD.)sql"
       R"sql(PARTNO_ = X_PARTS.PARTNO_ ) ))sql"},
      {"SQLChangeConditionNonRotate",
       R"sql( SELECT DISTINCT NONROTATION_ FROM (  SELECT PARTNO_, TYPE_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_,)sql"
       R"sql( ACTION_, STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, )sql"
       R"sql(CVALUE_, PISTONNUM_, TREENODE_, RODLESS_, QUAROINDEX_, 'STDCYL' as TABLEFROM6399EBD8_ FROM DV_DRIVES)sql"
       R"sql( Union  SELECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC351B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC)sql"
       R"sql(9FC351B5.DZ_, 'OV' as SCLASSCYL_, 0 as STROKE_, MYDVCC9FC351B5.DS_, MYDVCC9FC351B5.ACTION_, MYDVCC9F)sql"
       R"sql(C351B5.STROKEMIN_, MYDVCC9FC351B5.STROKEMAX_, MYDVCC9FC351B5.PMAX_, MYDVCC9FC351B5.PNEUCONNECTION_, )sql"
       R"sql(MYDVCC9FC351B5.MINCFACTO_, 'QQR' as ENDQQR_, MYDVCC9FC351B5.EASY_, MYDVCC9FC351B5.NONROTATION_, MYDV)sql"
       R"sql(CC9FC351B5.CVALUE_, MYDVCC9FC351B5.PISTONNUM_, MYDVCC9FC351B5.TREENODE_, MYDVCC9FC351B5.RODLESS_, QU)sql"
       R"sql(AROINDEX_, 'CONFIGCYL' as TABLEFROM6399EBD8_ FROM (SELECT * FROM DV_DRIVESCONFIG) MYDVCC9FC351B5 CRO)sql"
       R"sql(SS JOIN ( SELECT PARTNO_,Min(CVALUE_) as Min_CValueE1B4934E From (SELECT * FROM DV_DRIVESCONFIG)  gr)sql"
       R"sql(oup by PARTNO_) DVTMPCValue4E9552B2 CROSS JOIN ( SELECT PARTNO_,Max(STROKEMAX_) as Max_Stroke26AD674)sql"
       R"sql(B From (SELECT * FROM DV_DRIVESCONFIG) group by PARTNO_) DVTempStroke3D10863D CROSS JOIN ( SELECT PA)sql"
       R"sql(RTNO_,Min(MINCFACTO_) as Min_CFacto2B6A2438 From (SELECT * FROM DV_DRIVESCONFIG)  group by PARTNO_) )sql"
       R"sql(DVTempCfacto315fp741  WHERE MYDVCC9FC351B5.PARTNO_= DVTMPCValue4E9552B2.PARTNO_ AND MYDVCC9FC351B5.P)sql"
       R"sql(ARTNO_= DVTempStroke3D10863D.PARTNO_ AND MYDVCC9FC351B5.CVALUE_=DVTMPCValue4E9552B2.Min_CValueE1B493)sql"
       R"sql(4E  AND MYDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max_Stroke26AD674B  AND MYDVCC9FC351B5.MINCFA)sql"
       R"sql(CTO_=DVTempCfacto315fp741.Min_CFacto2B6A2438 ) DV_CylinderF1556CDD CROSS JOIN (SELECT ? AS SUBSETID_)sql"
       R"sql() KEYS CROSS JOIN X_PARTNOSUBSET CROSS JOIN X_PARTS  Where ((DZ_ >= ?)AND((STROKE_ >= ?)OR(STROKE_ =)sql"
       R"sql( 0 ))AND(STROKEMAX_ >= ?)AND(PMAX_ >= ?)AND(EASY_ <> 0 )AND(MINCFACTO_ >= ?) AND (DV_CylinderF1556CD)sql"
       R"sql(D.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =KEYS.SUBSETID_ AND DV_CylinderF1556CD)sql"
       R"sql(D.PARTNO_ = X_PARTS.PARTNO_ ) ))sql"},
      {"SQLDBOutput",
       R"sql(Select DV_CylinderF1556CDD.FAMILY_, DV_CylinderF1556CDD.TYPE_, DV_CylinderF1556CDD.DZ_, DV_CylinderF)sql"
       R"sql(1556CDD.PARTNO_, DV_CylinderF1556CDD.STROKE_, DV_CylinderF1556CDD.PNEUCONNECTION_, DV_CylinderF1556C)sql"
       R"sql(DD.STROKEMIN_ , DV_CylinderF1556CDD.STROKEMAX_ , DV_CylinderF1556CDD.TABLEFROM6399EBD8_ , DV_Cylinde)sql"
       R"sql(rF1556CDD.QUAROINDEX_ From (  SELECT PARTNO_, TYPE_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_, ACTION_)sql"
       R"sql(, STROKEMIN_, STROKEMAX_, PMAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, CVALUE_,)sql"
       R"sql( PISTONNUM_, TREENODE_, RODLESS_, QUAROINDEX_, 'STDCYL' as TABLEFROM6399EBD8_ FROM DV_DRIVES Union  )sql"
       R"sql(SELECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC351B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC9FC351B5)sql"
       R"sql(.DZ_, 'OV' as SCLASSCYL_, 0 as STROKE_, MYDVCC9FC351B5.DS_, MYDVCC9FC351B5.ACTION_, MYDVCC9FC351B5.S)sql"
       R"sql(TROKEMIN_, MYDVCC9FC351B5.STROKEMAX_, MYDVCC9FC351B5.PMAX_, MYDVCC9FC351B5.PNEUCONNECTION_, MYDVCC9F)sql"
       R"sql(C351B5.MINCFACTO_, 'QQR' as ENDQQR_, MYDVCC9FC351B5.EASY_, MYDVCC9FC351B5.NONROTATION_, MYDVCC9FC351)sql"
       R"sql(B5.CVALUE_, MYDVCC9FC351B5.PISTONNUM_, MYDVCC9FC351B5.TREENODE_, MYDVCC9FC351B5.RODLESS_, QUAROINDEX)sql"
       R"sql(_, 'CONFIGCYL' as TABLEFROM6399EBD8_ FROM (SELECT * FROM DV_DRIVESCONFIG) MYDVCC9FC351B5 CROSS JOIN )sql"
       R"sql(( SELECT PARTNO_,Min(CVALUE_) as Min_CValueE1B4934E From (SELECT * FROM DV_DRIVESCONFIG)  group by P)sql"
       R"sql(ARTNO_) DVTMPCValue4E9552B2 CROSS JOIN ( SELECT PARTNO_,Max(STROKEMAX_) as Max_Stroke26AD674B From ()sql"
       R"sql(SELECT * FROM DV_DRIVESCONFIG) group by PARTNO_) DVTempStroke3D10863D CROSS JOIN ( SELECT PARTNO_,Mi)sql"
       R"sql(n(MINCFACTO_) as Min_CFacto2B6A2438 From (SELECT * FROM DV_DRIVESCONFIG)  group by PARTNO_) DVTempCf)sql"
       R"sql(acto315fp741  WHERE MYDVCC9FC351B5.PARTNO_= DVTMPCValue4E9552B2.PARTNO_ AND MYDVCC9FC351B5.PARTNO_= )sql"
       R"sql(DVTempStroke3D10863D.PARTNO_ AND MYDVCC9FC351B5.CVALUE_=DVTMPCValue4E9552B2.Min_CValueE1B4934E  AND )sql"
       R"sql(MYDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max_Stroke26AD674B  AND MYDVCC9FC351B5.MINCFACTO_=DVT)sql"
       R"sql(empCfacto315fp741.Min_CFacto2B6A2438 ) DV_CylinderF1556CDD CROSS JOIN (SELECT ? AS SUBSETID_, ? AS P)sql"
       R"sql(RIORITYID_) KEYS CROSS JOIN X_PARTNOPRIORITY CROSS JOIN X_PARTNOSUBSET CROSS JOIN X_PARTS  Where ((D)sql"
       R"sql(Z_ >= ?)AND((STROKE_ = ?)OR(STROKE_ = 0 ))AND(STROKEMAX_ >= ?)AND(PMAX_ >= ?)AND(EASY_ <> 0 )AND(MIN)sql"
       R"sql(CFACTO_ >= ?) AND (DV_CylinderF1556CDD.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =)sql"
       R"sql(KEYS.SUBSETID_ AND DV_CylinderF1556CDD.PARTNO_ = X_PARTS.PARTNO_ ) ) AND ( DV_CylinderF1556CDD.PARTN)sql"
       R"sql(O_= X_PARTNOPRIORITY.PARTNO_)  AND ( X_PARTNOPRIORITY.PRIORITYID_ = KEYS.PRIORITYID_ )  ORDER BY  ST)sql"
       R"sql(ROKE_ DESC, STROKE_ DESC, SORTTYPE_, X_PARTNOPRIORITY.PRIORITY_ ASC)sql"},
      {"SQLPartNoIsValid",
       R"sql( SELECT PARTNO_, STROKE_, STROKEMIN_, STROKEMAX_, POSTFIX_ FROM (SELECT PARTNO_, TYPE_, FAMILY_, STR)sql"
       R"sql(OKE_, STROKEMIN_, STROKEMAX_, '' AS POSTFIX_ FROM DV_DRIVES UNION SELECT DISTINCT PARTNO_, TYPE_, FA)sql"
       R"sql(MILY_, STROKE_, STROKEMIN_, STROKEMAX_, POSTFIX_ FROM DV_DRIVESCONFIG) DV_CylinderF1556CDD WHERE (PA)sql"
       R"sql(RTNO_ = ?)and ((DV_CylinderF1556CDD.POSTFIX_ = ?) or (DV_CylinderF1556CDD.POSTFIX_ = '')))sql"},
      {"SQLPartNoFitSyspara",
       R"sql( SELECT DV_CylinderF1556CDD.PARTNO_, DV_CylinderF1556CDD.STROKE_, DV_CylinderF1556CDD.POSTFIX_ FROM )sql"
       R"sql((  SELECT PARTNO_, TYPE_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_, ACTION_, STROKEMIN_, STROKEMAX_, P)sql"
       R"sql(MAX_, PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, CVALUE_, PISTONNUM_, TREENODE_, ROD)sql"
       R"sql(LESS_, QUAROINDEX_, 'STDCYL' as TABLEFROM6399EBD8_, GUIDE_, '' As POSTFIX_ FROM DV_DRIVES Union  SEL)sql"
       R"sql(ECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC351B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC9FC351B5.DZ)sql"
       R"sql(_, 'OV' As SCLASSCYL_, 0 As STROKE_, MYDVCC9FC351B5.DS_, MYDVCC9FC351B5.ACTION_, MYDVCC9FC351B5.STRO)sql"
       R"sql(KEMIN_, MYDVCC9FC351B5.STROKEMAX_, MYDVCC9FC351B5.PMAX_, MYDVCC9FC351B5.PNEUCONNECTION_, MYDVCC9FC35)sql"
       R"sql(1B5.MINCFACTO_, 'QQR' As ENDQQR_, MYDVCC9FC351B5.EASY_, MYDVCC9FC351B5.NONROTATION_, MYDVCC9FC351B5.)sql"
       R"sql(CVALUE_, MYDVCC9FC351B5.PISTONNUM_, MYDVCC9FC351B5.TREENODE_, MYDVCC9FC351B5.RODLESS_, QUAROINDEX_, )sql"
       R"sql('CONFIGCYL' as TABLEFROM6399EBD8_, GUIDE_, MYDVCC9FC351B5.POSTFIX_ FROM DV_DRIVESCONFIG MYDVCC9FC351)sql"
       R"sql(B5 CROSS JOIN ( SELECT PARTNO_, POSTFIX_,Min(CVALUE_) as Min_CValueE1B4934E From DV_DRIVESCONFIG  gr)sql"
       R"sql(oup by PARTNO_, POSTFIX_) DVTMPCValue4E9552B2 CROSS JOIN ( SELECT PARTNO_, POSTFIX_,Max(STROKEMAX_) )sql"
       R"sql(as Max_Stroke26AD674B From DV_DRIVESCONFIG group by PARTNO_, POSTFIX_) DVTempStroke3D10863D CROSS JO)sql"
       R"sql(IN ( SELECT PARTNO_, POSTFIX_,Min(MINCFACTO_) as Min_CFacto2B6A2438 From DV_DRIVESCONFIG  group by P)sql"
       R"sql(ARTNO_, POSTFIX_) DVTempCfacto315fp741  WHERE MYDVCC9FC351B5.PARTNO_= DVTMPCValue4E9552B2.PARTNO_ AN)sql"
       R"sql(D MYDVCC9FC351B5.POSTFIX_= DVTMPCValue4E9552B2.POSTFIX_ AND MYDVCC9FC351B5.PARTNO_= DVTempStroke3D10)sql"
       R"sql(863D.PARTNO_ AND MYDVCC9FC351B5.POSTFIX_= DVTempStroke3D10863D.POSTFIX_ AND MYDVCC9FC351B5.CVALUE_=D)sql"
       R"sql(VTMPCValue4E9552B2.Min_CValueE1B4934E  AND MYDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max_Stroke)sql"
       R"sql(26AD674B ) DV_CylinderF1556CDD CROSS JOIN (SELECT ? AS SUBSETID_) KEYS CROSS JOIN X_PARTNOSUBSET CRO)sql"
       R"sql(SS JOIN X_PARTS  Where ((DZ_ >= ?)AND((STROKE_ >= ?)OR(STROKE_ = 0 ))AND(STROKEMAX_ >= ?)AND(PMAX_ >)sql"
       R"sql(= ?)AND(EASY_ <> 0 )AND(MINCFACTO_ >= ?) AND (DV_CylinderF1556CDD.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND)sql"
       R"sql( X_PARTNOSUBSET.SUBSETID_ =KEYS.SUBSETID_ AND DV_CylinderF1556CDD.PARTNO_ = X_PARTS.PARTNO_ ) ) and )sql"
       R"sql((DV_CylinderF1556CDD.PARTNO_ = ?)and ((DV_CylinderF1556CDD.POSTFIX_ = ?) or (DV_CylinderF1556CDD.POS)sql"
       R"sql(TFIX_ = '')))sql"},
      {"SQLDBCategoryGetType",
       R"sql( SELECT DISTINCT ACTION_, GUIDE_ FROM ( SELECT DISTINCT ACTION_, GUIDE_ FROM DV_DRIVES CROSS JOIN X_)sql"
       R"sql(PARTNOSUBSET  WHERE TREENODE_ IN (?) AND DV_DRIVES.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET)sql"
       R"sql(.SUBSETID_ =? UNION SELECT DISTINCT ACTION_, GUIDE_ FROM DV_DRIVESCONFIG CROSS JOIN X_PARTNOSUBSET  )sql"
       R"sql(WHERE TREENODE_ IN (?) AND DV_DRIVESCONFIG.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETI)sql"
       R"sql(D_ =? UNION SELECT DISTINCT ACTION_, 0 AS GUIDE_ FROM DV_DRIVESROTARY CROSS JOIN X_PARTNOSUBSET  WHE)sql"
       R"sql(RE TREENODE_ IN (?) AND DV_DRIVESROTARY.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ )sql"
       R"sql(=? ) aTMPCMBCYLTBL3E2RA)sql"},
      {"SQLValveSelect",
       R"sql(Select DV_VALVE.PARTNO_ , TYPE_ , WAYS_ , PNEUCONNECTION_ , QUAROINDEX_ From DV_VALVE CROSS JOIN X_P)sql"
       R"sql(ARTNOSUBSET  Where (  PNEUCONNECTION_=?)AND( WAYS_=? AND (DV_VALVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AN)sql"
       R"sql(D X_PARTNOSUBSET.SUBSETID_ =?) ) Order by PRIORITY_ , CORDER_)sql"},
      {"SQLValvePrepareThread",
       R"sql(Select distinct PNEUCONNECTION_ From DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (  WAYS_=? AND (DV_VA)sql"
       R"sql(LVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) ))sql"},
      {"SQLValveConditionISO",
       R"sql( SELECT DISTINCT ISO_ FROM DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where ( ISO_<>0)AND( WAYS_=? AND (DV_)sql"
       R"sql(VALVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) ))sql"},
      {"SQLValveConditionWirkung",
       R"sql( SELECT DISTINCT DOUBLECONTROL_ FROM DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (  WAYS_=? AND (DV_VA)sql"
       R"sql(LVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) ))sql"},
      {"SQLValveConditionVlvTerminal",
       R"sql( SELECT DISTINCT VT_ FROM DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (  PNEUCONNECTION_=?)AND( WAYS_=)sql"
       R"sql(? AND (DV_VALVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) ))sql"},
      {"SQLValveQuickSearchOutput",
       R"sql(Select DV_VALVE.PARTNO_ , TYPE_ From DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (  WAYS_=? AND (DV_VA)sql"
       R"sql(LVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) ) Order by PRIORITY_ , CORDER_)sql"},
      {"SQLFCValveSelect",
       R"sql(Select DV_FLOWCONTROLVALVE.PARTNO_ , TYPE_ , CONNECTOR2CYL_ , CONNECTOR2FITTING_ , QUAROINDEX_ From )sql"
       R"sql(DV_FLOWCONTROLVALVE CROSS JOIN X_PARTNOSUBSET  Where ( EASY_<>0 ) AND( FLOWCONTRWAY_=? )AND( CONNECT)sql"
       R"sql(OR2CYL_=?) AND ((DV_FLOWCONTROLVALVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?))sql"
       R"sql( )ORDER BY TYPE_)sql"},
      {"SQLFCValvePrepareThread",
       R"sql(Select  distinct CONNECTOR2FITTING_ From DV_FLOWCONTROLVALVE CROSS JOIN X_PARTNOSUBSET  Where ( EASY)sql"
       R"sql(_<>0 ) AND( FLOWCONTRWAY_=?) AND ((DV_FLOWCONTROLVALVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSU)sql"
       R"sql(BSET.SUBSETID_ =?) ))sql"},
      {"SQLFCValveQuickSearchOutput",
       R"sql(Select DV_FLOWCONTROLVALVE.PARTNO_ , TYPE_ From DV_FLOWCONTROLVALVE CROSS JOIN X_PARTNOSUBSET  Where)sql"
       R"sql( ( EASY_<>0 ) AND( FLOWCONTRWAY_=?)AND( CONNECTOR2FITTING_=?) AND ((DV_FLOWCONTROLVALVE.PARTNO_=X_PA)sql"
       R"sql(RTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) )ORDER BY TYPE_)sql"},
      {"SQLAbsorberSelect",
       R"sql( Select  DV_SHOCKABSORBER.* From DV_SHOCKABSORBER CROSS JOIN X_PARTNOSUBSET  Where ((SELFADJUST_>0.0)sql"
       R"sql(01)  AND (ENERGYSTROKE_ > ((? + ?*STROKE_*0.001)/?)) AND (ENERGYHOUR_ > ((? + ?*STROKE_*0.001)*3600*)sql"
       R"sql(?/?)) AND (DV_SHOCKABSORBER.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?)  AND (DV)sql"
       R"sql(_SHOCKABSORBER.STROKE_<=?) AND round(100 * (? + ? * STROKE_ * 0.001) / ?) / ENERGYSTROKE_ > 25))sql"},
      {"SQLTubeSelect",
       R"sql(Select distinct DV_TUBE.PARTNO_ , TYPE_ , COLOR_ , DIAOUT_ From DV_TUBE CROSS JOIN X_PARTNOSUBSET  W)sql"
       R"sql(here (DIAOUT_=?)AND(CALIBRATION_ = 'DA' AND (DV_TUBE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBS)sql"
       R"sql(ET.SUBSETID_ =?) ) Order by  DV_TUBE.TYPE_ ,  DV_TUBE.COLOR_)sql"},
      {"SQLTubeConditionMaterial",
       R"sql(Select distinct FAMILY_ From DV_TUBE CROSS JOIN X_PARTNOSUBSET  Where (CALIBRATION_ = 'DA') AND (DV_)sql"
       R"sql(TUBE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) )sql"},
      {"SQLTubeConditionColor",
       R"sql(Select distinct COLOR_ From DV_TUBE CROSS JOIN X_PARTNOSUBSET  Where (FAMILY_=?)AND(CALIBRATION_ = ')sql"
       R"sql(DA') AND (DV_TUBE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) )sql"},
      {"SQLTubeConditionDia",
       R"sql(Select distinct DIAOUT_ From DV_TUBE CROSS JOIN X_PARTNOSUBSET  Where (FAMILY_=?)AND(CALIBRATION_ = )sql"
       R"sql('DA') AND (DV_TUBE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) )sql"},
      {"SQLTubeConditionCanFood",
       R"sql(Select distinct FOOD_ From DV_TUBE CROSS JOIN X_PARTNOSUBSET  Where (CALIBRATION_ = 'DA') AND (DV_TU)sql"
       R"sql(BE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) )sql"},
      {"SQLFittingSelected",
       R"sql(SELECT DISTINCT FLFITPARTNO_, FLTYPE_, FLCONNECTOR_, FLFITFAMILY_ FROM DV_TUBEF WHERE (FLFITPARTNO_ )sql"
       R"sql(= ?))sql"},
      {"SQLSelectOneFitting",
       R"sql(SELECT FLFITPARTNO_, FLTYPE_, FLCONNECTOR_, FLFITFAMILY_ FROM DV_TUBEF WHERE (DIAOUT_ = ?)AND( FLCON)sql"
       R"sql(NECTOR_=?)AND(CALIBRATION_= 'DA'))sql"},
      {"SQLFittingSelect",
       R"sql(SELECT DISTINCT FLFITPARTNO_, FLTYPE_, FLCONNECTOR_, FLFITFAMILY_ FROM DV_TUBEF CROSS JOIN X_PARTNOS)sql"
       R"sql(UBSET  WHERE (DV_TUBEF.PARTNO_ = ?) AND (DV_TUBEF.FLFITPARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSU)sql"
       R"sql(BSET.SUBSETID_ =?) AND (FLCONNECTOR_=?)AND(CALIBRATION_= 'DA') ORDER BY FLFITPARTNO_)sql"},
      {"SQLFittingConditionTyp",
       R"sql(SELECT DISTINCT FLFITFAMILY_ FROM DV_TUBEF WHERE (PARTNO_ = ?) AND (CALIBRATION_= 'DA'))sql"},
      {"SQLFittingConditionDia",
       R"sql(SELECT DISTINCT FLCONNECTOR_ FROM DV_TUBEF WHERE (PARTNO_ = ?) AND (FOOD_= 1 )AND(CALIBRATION_= 'DA')sql"
       R"sql())sql"},
  };
  return texts;
}

// Compares the built text character by character, so a change in spacing, in the case of a keyword
// or in the order of conditions fails even when the rows stay the same. It guards what the row
// test cannot see.
TEST_F(StatementCatalog, GoldenTextsOfEveryId) {
  std::set<std::string> seen;
  for (const auto& c : Cases()) {
    // insert() reports false in second when the id is already present, so later cases of the same
    // id are passed over; their texts may differ from the golden one because other conditions are
    // switched on.
    if (!seen.insert(c.id).second) continue;
    xqel::Params params;
    // at() throws for an id without a golden text, where operator[] could not be used on a const
    // map anyway. Built() also checks placeholders against parameters on the way, so each first
    // case is covered by both checks.
    EXPECT_EQ(Built(c.id, c.lines, &params), Golden().at(c.id)) << c.id;
  }
  // Every id in seen was found in Golden() by the loop above, so equal sizes mean that the two
  // sets of ids are the same. A golden text left behind after its cases were removed shows up here
  // as one entry too many.
  EXPECT_EQ(seen.size(), Golden().size());
}

// On a catalogue grown to many parts (the page benchmark's generator), every
// id's statement is planned the same without planner statistics, with the
// grown catalogue's own and with the small sample's carried over.
TEST_F(StatementCatalog, EveryIdPlansTheSameWhateverTheStatistics) {
  // These statistics must be taken before the catalogue grows; they describe the small sample and
  // are later applied to the large tables.
  const TStatistics sample = Analyzed(Catalog());
  // The generator script is run with GEN_PARTS already in place, holding 30000 as its single row.
  // That table is temporary and so belongs to the session, which means that it has to be created
  // over the same connection that runs the script. BEGIN and COMMIT around the script make the
  // load one transaction instead of one commit per statement. The first two literals join at
  // compile time, and the file's text is then appended to them.
  xqel::ExecuteScript(Catalog(), "CREATE TEMP TABLE GEN_PARTS (COUNT_ INTEGER); INSERT INTO GEN_PARTS VALUES (30000);"
                                 "BEGIN;" +
                                     ReadFile(std::string(XQEL_SOURCE_DIR) + "/bench/pages/large_catalog.sql") +
                                     "COMMIT;");
  // Taken after the load, so this set describes the tables as they now stand.
  const TStatistics grown = Analyzed(Catalog());
  // Puts the given statistics in place and only then asks for the plan, because the planner works
  // from what is set at that moment. Passing std::nullopt asks for a plan without statistics. Each
  // call sets its own state, so the result does not depend on which call came before. The plan
  // lines are joined into one string so that a mismatch prints both plans in full.
  auto plan = [this](const std::string& sql, const std::optional<TStatistics>& statistics) {
    SetStatistics(Catalog(), statistics);
    return Join(QueryPlan(Catalog(), sql), "\n");
  };
  std::set<std::string> seen;
  for (const auto& c : Cases()) {
    const std::string sql = Built(c.id, c.lines);
    // The filter here is on the text and not on the id, unlike in the golden test. Two cases of
    // one id that switch on different conditions are both planned, while cases that differ only in
    // bound values give the same text and are planned once.
    if (!seen.insert(sql).second) continue;
    // The plan without statistics is the yardstick for the two comparisons that follow. If both
    // agree with it, they also agree with each other, so a third comparison is not needed.
    const std::string none = plan(sql, std::nullopt);
    EXPECT_EQ(plan(sql, grown), none) << c.id << " with the grown catalogue's statistics: " << sql;
    // This is the case of statistics that no longer fit: the tables are large, but the planner is
    // told the sizes and distributions of the small sample.
    EXPECT_EQ(plan(sql, sample), none) << c.id << " with the sample's statistics: " << sql;
  }
}

// Checks how a line becomes a value on its way to the builder: by position, split into name and
// value, and under both crypt settings. The crypt setting is switched on last, so the checks
// before it run with the plain statements.
TEST_F(StatementCatalog, ParametersArriveAsTheCallerWroteThem) {
  // No parameters of the caller: the two appended lines take positions 0 and
  // 1, and a builder reading a position finds them or fails.
  xqel::sizing::TSqlText s;
  TSqlParameters none;
  none.push_back("FCrypted=FALSE");
  none.push_back("FPartNoSubsetID=0");
  // In Cases() this id gets five positional values. Here positions 0 and 1 hold only the appended
  // FALSE and 0, and nothing stands behind them, so the build has to end in an exception instead
  // of a statement with some conditions silently dropped.
  EXPECT_THROW(xqel::sizing::BuildSqlByIdFor("SQLValveSelect", none, s, 0), std::exception);
  // A value holding "=" keeps it; the name ends at the first "=".
  std::vector<std::string> rows = Run("SQLFittingSelected", {"wsCurFitting=3710111"}, "FLFITPARTNO_");
  // The same part number reaches this id as "p0" in Cases() and as "wsCurFitting" here, and both
  // find the fitting: the position of the line counts, not its name.
  EXPECT_EQ(rows, std::vector<std::string>{"3710111"});
  xqel::Params params;
  // Cylinder() turns this change into the line "wsSPartNo=a=b". Split at the first "=", it gives
  // the name wsSPartNo and the value a=b; split at the last one, the value would shrink to b.
  Built("SQLDBOutput", Cylinder({{"wsSPartNo", "a=b"}}), &params);
  // The value is looked for among the bound parameters and not in the text, with a percent sign on
  // either side for a LIKE that finds it anywhere in the column. The search goes by value because
  // its position among the parameters depends on the other conditions.
  EXPECT_TRUE(std::find(params.begin(), params.end(), xqel::Variant("%a=b%")) != params.end());
  // Ids compare exactly: a lower-case id builds nothing and the service says so.
  xqel::sizing::TSqlText empty;
  // Called directly, the builder answers an unknown id with an empty text and no exception, so a
  // direct caller has to test Empty(). The run through the service below turns the same situation
  // into an exception.
  xqel::sizing::BuildSqlByIdFor("sqlvalveselect", Lines({"OFF", "OFF", "OFF", "-ALL-", "5/2"}), empty, 0);
  EXPECT_TRUE(empty.Empty());
  EXPECT_THROW(Run("sqlvalveselect", Lines({"OFF", "OFF", "OFF", "-ALL-", "5/2"}), "PARTNO_"), std::exception);
  // With the crypt setting every drive statement takes its enciphered form.
  SetCrypt(true);
  TxQELApplicationConnection c;
  // Only the absence of an exception is checked here; the rows of the enciphered form are not
  // compared.
  EXPECT_NO_THROW(Run("SQLPrepareDZ", Cylinder(), "DZ_"));
  // Built() cannot serve here because it always appends FCrypted=FALSE, so the two closing lines
  // are written out by hand with the crypt flag set to true.
  TSqlParameters lines = Cylinder();
  lines.push_back("FCrypted=true");
  lines.push_back("FPartNoSubsetID=0");
  xqel::sizing::TSqlText crypted;
  xqel::sizing::BuildSqlByIdFor("SQLPrepareDZ", lines, crypted, 0);
  // In the enciphered form the smallest CORDER_ picks the row of a part, where the plain golden
  // text uses Min(CVALUE_) as Min_CValueE1B4934E.
  EXPECT_NE(crypted.sql.find("Min(CORDER_) as Min_COrderE1B4934E"), std::string::npos);
  // The index column is replaced by a constant 0 in the branch that reads DV_DRIVESCONFIG, so both
  // sides of the union keep the same number of columns.
  EXPECT_NE(crypted.sql.find("0 as QUAROINDEX_, 'CONFIGCYL'"), std::string::npos);
  // The plain text names this column in its select list and in its WHERE clause, so finding it
  // nowhere shows that both places have changed over.
  EXPECT_EQ(crypted.sql.find("MYDVCC9FC351B5.CVALUE_"), std::string::npos);
}

// Covers the parameters that carry a piece of a condition or a number. Some bad input is refused
// with an exception and some gives an empty result, and the test fixes which of the two applies to
// which input.
TEST_F(StatementCatalog, ConditionTextsAreReadNotRun) {
  // Condition texts are rebuilt from known columns and bound values; anything
  // else is refused before a statement is built.
  for (const char* bad : {"1=1", "TREENODE_ IN ('x') OR 1=1", "TREENODE_='a'; DROP TABLE X_PARTS",
                          "X_PARTS.PARTNO_='1'", "TREENODE_ = (SELECT PARTNO_ FROM X_PARTS)", "TREENODE_='open"}) {
    // Each text departs from the accepted form in its own way: a comparison without a column, a
    // valid condition with an OR behind it, a second statement, a column qualified by another
    // table, a subselect as the value, and a quote that is never closed. Accepted forms, such as
    // TREENODE_ IN ('N_010102;'), are in Cases().
    EXPECT_THROW(Run("SQLPrepareDZ", Cylinder({{"wsRtrnFltrDVIDToSQL", bad}}), "DZ_"), std::exception) << bad;
    // The same texts go to an id that takes its condition as the first line, so the refusal is
    // checked for both ways in. With "p0=1=1" the name ends at the first "=", and the condition
    // that arrives is 1=1.
    EXPECT_THROW(Run("SQLDBCategoryGetType", {std::string("p0=") + bad}, "ACTION_"), std::exception) << bad;
  }
  // A quote inside a value stays inside it.
  auto rows = Run("SQLPrepareDZ", Cylinder({{"wsRtrnFltrDVIDToSQL", "TREENODE_ IN ('N_010102;', 'x'') OR (''1''=''1')"}}), "DZ_");
  // Inside a quoted value two quotes stand for one, so the list holds two values: N_010102; and
  // the long text x') OR ('1'='1. The second matches no tree node, and the bores are the same
  // three that Cases() expects for N_010102; alone. Had the OR become part of the statement, the
  // tree condition would no longer have limited the bores.
  EXPECT_EQ(rows, (std::vector<std::string>{"32", "40", "50"}));
  // Numbers that are no numbers bind null and match nothing.
  EXPECT_TRUE(Run("SQLPrepareDZ", Cylinder({{"DzMin_MM", "0 OR 1=1"}}), "DZ_").empty());
  // An exact stroke must be a number.
  EXPECT_THROW(Run("SQLPrepareDZ", Cylinder({{"wsExactStroke", "on"}, {"StrokeMin_MM", "x"}}), "DZ_"), std::exception);
  // A fraction is still a number and is accepted. The golden SQLDBOutput text shows the form an
  // exact stroke takes: STROKE_ = ? or STROKE_ = 0, together with STROKEMAX_ >= ?. The union gives
  // rows from DV_DRIVESCONFIG a STROKE_ of 0, so those drives pass on their largest stroke
  // whatever exact value is asked for.
  EXPECT_EQ(Run("SQLPrepareDZ", Cylinder({{"wsExactStroke", "on"}, {"StrokeMin_MM", "99.2"}}), "DZ_"),
            (std::vector<std::string>{"20", "32", "40", "50"}));
}

}  // namespace
}  // namespace xqel::test
