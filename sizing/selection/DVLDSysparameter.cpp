// DVLDSysparameter: the parameters of the double-acting system-parameter
// page with its defaults, and a proposed stroke (half the longest stroke of
// the node's drives, in whole centimetres, at most 0.2 m) when none is given.
#include <cmath>

#include "framework/Text.h"
#include "sizing/data/DVStatement.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/selection/Selection.h"
#include "sizing/selection/SelectionServices.h"
#include "sizing/services/CaseCheck.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVLDSysparameter";
constexpr char kTexts[] =
    "DIMVALO;~P3_Title;~P3Pos0;~P3Cyl0;~P3Air0;~P3Load0;~P3Pos1;~P2_Body2;~P3Cyl1;~P3Cyl2;~P3Cyl4;~Projektdaten;"
    "~P3Cyl5;~P3Cyl6;~P3Air1;~P3Air2;~P3Air3;~P3Air4;~P3Load1;~P3Load2;~P3Load3;~NavP0;~NavP0_2;~NavP1;~CylSelect;"
    "~WorkCycle;~NavP2;~NavP4;~P3Hint1;~P3Hint2;~P3Hint3;~P3Hint4;~P3Hint5;~P3Hint7;~P3Hint8;~P3Hint9;~P3Hint10;"
    "~P3Hint11;~MountAngleAxial;~MountAngleRadial;~P3RotHint13;~P3RotHint14;PROGRAM;~System;~Continue;AIRCON;"
    "~Hints;MUSCLE;~Simulation";

std::string Num(double v) { return xQELExtendedToStrS(v); }

class TDVLDSysparameterService : public TSizingService<kName> {
 public:
  // The proposal must come before the check and the answer, because both work on the stroke it
  // leaves in s.
  void Execute(TxQELApplicationConnection& c) override {
    const TUnitScope sp(c, "SysPar");
    TSysParData s;
    // No stroke default is passed, unlike on the selection page, so that a missing stroke can be
    // noticed and replaced by a proposal.
    ReadLinearSysPar(sp, s, {});
    s.RadialAngle = sp.Number("RadialAngle", 0);
    const long long withFCValve = c.XML_Read_ApplicationUnitInt("WithFCValve", 1);
    const std::string node = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID", "N_010000");
    const std::string cylinder = c.XML_Read_ApplicationUnitWStr("DVCylPartNo");
    DimvaloFunc::MakeSysParPositive("DVLDSysparameterMain", s);

    long long strokeMax = 0;
    // Decided before Stroke_In is overwritten, as the check further down still needs to know. A
    // stroke of 1 mm or less counts as not given.
    const bool strokeGiven = s.Stroke_In > 0.001;
    if (!strokeGiven) {
      if (!node.empty()) strokeMax = LongestStroke(c, node);
      // Dividing millimetres by 20 gives half the stroke in centimetres, and dividing by 100 gives
      // metres. A longest stroke of 250 gives 12.5, cut to 12, so 0.12 m; 500 gives 0.25 and is
      // capped at 0.2; without drives the proposal is 0.
      s.Stroke_In = std::floor(static_cast<double>(strokeMax) / 20) / 100;
      if (s.Stroke_In > 0.2) s.Stroke_In = 0.2;
    }
    // What the user gave is checked; what the page proposes is not. No drive
    // of the node travels further than its longest stroke.
    TInputRefusals refused = CaseRefusals(c, s, "Double", TCaseScope{.onlyGiven = true});
    // Skipped when a cylinder is typed or no node is known. As this needs a given stroke and the
    // proposal a missing one, the longest stroke is looked up at most once per request.
    if (strokeGiven && xqel::Trim(cylinder).empty() && !node.empty())
      CheckStrokeWithin(s.Stroke_In, static_cast<double>(LongestStroke(c, node)), refused);

    c.XML_Write_ApplicationTagStart("SysPar", true);
    // All values go out in the units they were read in. Stroke_Max is converted to metres and is 0
    // when a stroke was given, since strokeMax is then not filled.
    for (const auto& [name, v] :
         {std::pair{"Pressure_In", s.Pressure_In}, std::pair{"MassLoad_In", s.MassLoad_In},
          std::pair{"Friction_In", s.Friction_In}, std::pair{"Thrust_In", s.Thrust_In}, std::pair{"Angle", s.Angle},
          std::pair{"RadialAngle", s.RadialAngle}, std::pair{"Time_In", s.Time_In},
          std::pair{"Stroke_In", s.Stroke_In}, std::pair{"Stroke_Max", static_cast<double>(strokeMax) / 1000},
          std::pair{"TubeLength1", s.TubeLength1}, std::pair{"TubeLength2", s.TubeLength2}})
      c.XML_Write_ApplicationUnitWStr(name, Num(v));
    // Any direction other than 1 is written as 0, so the page gets one of two values.
    c.XML_Write_ApplicationUnitInt("Direction", s.Direction == 1 ? 1 : 0);
    c.XML_Write_ApplicationUnitInt("Bidirectional", s.Bidirectional == 1 ? 1 : 0);
    c.XML_Write_ApplicationTagStop();
    EchoRefusedTexts(c, refused, "Double");
    c.XML_Write_ApplicationUnitInt("WithFCValve", withFCValve);
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", node);
    c.XML_Write_ApplicationUnitWStr("DVCylPartNo", cylinder);
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", WithInputErrorKeys(kTexts, refused));
    WriteInputErrors(c, refused);
  }

 private:
  // The longest STROKEMAX_ (mm) of the double-acting drives under the node.
  long long LongestStroke(TxQELApplicationConnection& c, const std::string& node) {
    std::string filterText;
    // The node is first turned into a condition text by DVIDToSQL, the same service the cylinder
    // list uses, so both look at the same part of the tree.
    SendXMLTo_Result("DVIDToSQL", nullptr, "SQLFilter", filterText, {{"NodeID", node}, {"CylinderType", "DOUBLE"}});
    // No condition selects no drives (instead of a statement that cannot run).
    if (xqel::Trim(filterText).empty()) return 0;
    // The text is rebuilt as a condition over the listed drive columns before it enters the
    // statement. It is used for both tables, so those columns must exist in each.
    const TSqlText filter = ConditionFromText(filterText, DriveConditionColumns());
    TSqlText q("SELECT DISTINCT STROKEMAX_ FROM (  SELECT STROKEMAX_ FROM DV_DRIVES WHERE ");
    q << filter << " UNION  SELECT STROKEMAX_ FROM DV_DRIVESCONFIG WHERE " << filter
      << " ) aTMPCMBCYL8L7K6J  ORDER BY STROKEMAX_ DESC ";
    TxQELDataSet rows;
    OpenSizingQuery(c, rows, q);
    // The rows are sorted from the longest down, so the first one is the answer; no rows give 0.
    return rows.IsEmpty() ? 0 : rows.FieldByName("STROKEMAX_").AsInteger(0);
  }
};

}  // namespace

void DVLDSysparameter_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLDSysparameterService>(kName, request, answer);
}
