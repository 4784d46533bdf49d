// DVLSSysParameter: the system parameters of a single-acting drive's page: a
// stroke proposed from the node's longest stroke, and whether the page may
// offer pushing and pulling or only the one working direction the node's
// drives have.
#include <cmath>

#include "framework/Data.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/data/DimvaloSQL.h"
#include "sizing/families/Families.h"
#include "sizing/families/FamilyParts.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::families;

// Turns the values a request carries into a full set of system parameters and writes them back
// with the choices the page may offer. The case is read first, a missing stroke is then filled in,
// the result is checked, and the working direction comes last, so that it can still override the
// pushing flag before the answer is written. One filter text for the node serves both the stroke
// queries and the action query and is fetched when first needed. Refused input does not end the
// run: the parameters are written all the same, with the errors at the end.
constexpr char kName[] = "DVLSSysParameter";
constexpr char kTexts[] =
    "DIMVALO;~P3_Title;~P3Pos0;~P3Cyl0;~P3Air0;~P3Load0;~P3Pos1;~P2_Body2;~P3Cyl1;~P3Cyl2;~P3Cyl4;~Projektdaten;"
    "~P3Cyl5;~P3Cyl6;~P3Air1;~P3Air2;~P3Air3;~P3Air4;~P3Load1;~P3Load2;~P3Load3;~NavP0;~NavP0_2;~NavP1;~CylSelect;"
    "~CylinderDrueckend;~NavP2;~NavP4;~P3Hint1;~P3Hint2;~P3Hint3;~P3Hint4;~P3Hint5;~P3Hint7;~P3Hint8;~P3Hint9;"
    "~P3Hint10;~P3Hint11;~WorkCycle;PROGRAM;~System;~Continue;AIRCON;~Hints;MUSCLE;~Simulation";

std::string Num(double v) { return xQELExtendedToStrS(v); }

class TDVLSSysParameterService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TUnitScope p(c, "SysPar");
    TSysParData s;
    // The fallback stroke decides the path below: 0 inside SysPar leads to the proposal, while
    // 0.01 outside it counts as a given stroke and skips the proposal.
    ReadLinearSysPar(p, s, {.stroke = p.Inside() ? 0 : 0.01, .time = 0.2});
    s.Drueckend = p.Boolean("Drueckend", false);
    const long long withFCValve = c.XML_Read_ApplicationUnitInt("WithFCValve", 1);
    const std::string node = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID", "N_010000");
    const std::string cylPartNo = c.XML_Read_ApplicationUnitWStr("DVCylPartNo");
    DimvaloFunc::MakeSysParPositive("DVLSSysParameterMain", s);

    // Stroke proposal: half the node's longest stroke in whole 10 mm, at most 10 mm.
    long long strokeMax = 0;
    // Tells whether the node's filter text was already fetched. The text itself cannot show this,
    // because a blank filter is a valid result.
    bool filterAsked = false;
    std::string filter;
    const bool strokeGiven = s.Stroke_In > 0.001;
    if (!strokeGiven) {
      if (!node.empty()) {
        filter = NodeFilterText(*this, node, "SINGLE");
        filterAsked = true;
        strokeMax = LongestStroke(c, filter);
        // strokeMax is in mm, Stroke_In in m. A longest stroke of 50 gives floor(2.5) / 100 =
        // 0.02, capped to 0.01; one of 15 gives floor(0.75) = 0, so below 20 mm the proposal is 0.
        s.Stroke_In = std::min(std::floor(static_cast<double>(strokeMax) / 20) / 100, 0.01);
      } else {
        s.Stroke_In = 0;
      }
      // Without a given stroke the time that was read is replaced as well, even when the node is
      // empty.
      s.Time_In = 0.2;
    }

    // What the user gave is checked; what the page proposes is not. No drive
    // of the node travels further than its longest stroke.
    TInputRefusals refused = CaseRefusals(c, s, "Single", TCaseScope{.onlyGiven = true});
    // A request that names a cylinder is not held to the node's longest stroke.
    if (strokeGiven && xqel::Trim(cylPartNo).empty() && !node.empty()) {
      if (!filterAsked) filter = NodeFilterText(*this, node, "SINGLE");
      filterAsked = true;
      CheckStrokeWithin(s.Stroke_In, static_cast<double>(LongestStroke(c, filter)), refused);
    }

    // Working directions the node's drives allow.
    std::string pushPull = "E";
    const std::string trimmedNode = xqel::Trim(node);
    if (!trimmedNode.empty() && trimmedNode != "N_010000") {
      if (!filterAsked) filter = NodeFilterText(*this, node, "SINGLE");
      int pulling = 0, pushing = 0;
      CollectActions(c, filter, pulling, pushing);
      // The counters hold rows, not distinct actions: one pulling row gives "DOFF", one pushing
      // row "DON". One row of each, no row, or two rows of the same action leave "E" and the
      // pushing flag as it was read.
      if (pulling + pushing == 1) {
        pushPull = pulling ? "DOFF" : "DON";
        s.Drueckend = pushing == 1;
      }
    }

    c.XML_Write_ApplicationUnitWStr("WSPushPull", pushPull);
    c.XML_Write_ApplicationTagStart("SysPar", true);
    c.XML_Write_ApplicationUnitWStr("Pressure_In", Num(s.Pressure_In));
    c.XML_Write_ApplicationUnitWStr("MassLoad_In", Num(s.MassLoad_In));
    c.XML_Write_ApplicationUnitWStr("Friction_In", Num(s.Friction_In));
    c.XML_Write_ApplicationUnitWStr("Thrust_In", Num(s.Thrust_In));
    c.XML_Write_ApplicationUnitWStr("Angle", Num(s.Angle));
    c.XML_Write_ApplicationUnitWStr("Time_In", Num(s.Time_In));
    c.XML_Write_ApplicationUnitWStr("Stroke_In", Num(s.Stroke_In));
    // Only the proposal fills strokeMax, so with a given stroke this unit is 0.
    c.XML_Write_ApplicationUnitWStr("Stroke_Max", Num(static_cast<double>(strokeMax) / 1000));
    c.XML_Write_ApplicationUnitWStr("TubeLength1", Num(s.TubeLength1));
    c.XML_Write_ApplicationUnitWStr("TubeLength2", Num(s.TubeLength2));
    c.XML_Write_ApplicationUnitInt("Direction", s.Direction == 1 ? 1 : 0);
    c.XML_Write_ApplicationUnitInt("Bidirectional", s.Bidirectional == 1 ? 1 : 0);
    c.XML_Write_ApplicationUnitBoolean("Drueckend", s.Drueckend);
    c.XML_Write_ApplicationTagStop();
    EchoRefusedTexts(c, refused, "Single");
    c.XML_Write_ApplicationUnitInt("WithFCValve", withFCValve);
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", WithInputErrorKeys(kTexts, refused));
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", node);
    c.XML_Write_ApplicationUnitWStr("DVCylPartNo", cylPartNo);
    WriteInputErrors(c, refused);
  }

 private:
  // The longest STROKEMAX_ of the standard and configurable drives the
  // condition keeps (0 without rows).
  static long long LongestStroke(const TxQELApplicationConnection& c, const std::string& filter) {
    TSqlText where;
    // A blank filter leaves the condition empty, and both tables are then searched in full.
    if (!xqel::Trim(filter).empty()) where << " WHERE " << ConditionFromText(filter, DriveConditionColumns());
    TSqlText q("SELECT DISTINCT STROKEMAX_ FROM (  SELECT STROKEMAX_ FROM DV_DRIVES");
    q << where << " UNION  SELECT STROKEMAX_ FROM DV_DRIVESCONFIG" << where
      << " ) aTMPCMBCYL8L7K6J  ORDER BY STROKEMAX_ DESC ";
    TxQELDataSet ds;
    OpenSizingQuery(c, ds, q);
    // The descending order puts the longest stroke in the first row, the one read here.
    return ds.IsEmpty() ? 0 : ds.FieldByName("STROKEMAX_").AsInteger();
  }

  // The actions of the node's drives, through the statement catalogue.
  static void CollectActions(const TxQELApplicationConnection& c, const std::string& filter, int& pulling,
                             int& pushing) {
    const TSqlParameters lines{"SQLFilter=" + filter};
    TxQELDataSet ds;
    ds.xQELDBService = "DVDataBaseV2";
    ds.MasterConnection = &c;
    // The callback holds lines by reference, so lines must live as long as the data set may call
    // it.
    ds.xQELAdditionalXMLOnGetData = [&lines](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("DVSQLID", "SQLDBCategoryGetType");
      call.XML_Write_ApplicationUnitInt("DVSQLParaNum", static_cast<long long>(lines.size()));
      WriteSqlParameters(&lines, call);
    };
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next()) {
      const std::string action = xqel::AsciiUpper(ds.FieldByName("ACTION_").AsString());
      // Adds to the caller's counters without clearing them, so they must start at 0. An action of
      // another name counts for neither direction.
      if (action == "SPULLING") ++pulling;
      else if (action == "SPUSHING") ++pushing;
    }
  }
};

}  // namespace

void DVLSSysParameter_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLSSysParameterService>(kName, request, answer);
}
