// DVLGMainControl: the main control of a guided drive. It sizes the drive as
// the double-acting main control does (called by name with the whole
// request) and adds what the guide brings: the radial angle and the guide's
// loads in the echoed case, the impact position of the absorber, the
// cylinder's picture and the page texts of the guided drive.
#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DVStatement.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/selection/Selection.h"
#include "sizing/selection/SelectionServices.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;
using xqel::xml::Node;

constexpr char kName[] = "DVLGMainControl";
constexpr char kDoubleTimeout[] = "Double acting cylinder simulation timeout!";
constexpr char kGuideTimeout[] = "Guide acting cylinder simulation timeout!";
// The fixed part of the main page's list; the message keys follow it.
constexpr char kListEnd[] = "~GU_curves;";
constexpr char kGuidedTexts[] =
    "VACUUM;~TotalVolume;AIRCONSUMPTION;~Cylinder_Air_Consumption;KZT;~Print;~OrChangeUserInputs...;TUBE;"
    "~TubeLength;TALVIRO;~1401;POSITIONINGDRIVES;~Wanted;~Cancel;~OK;~Accept;~Confirm;BROWSER;"
    "~BROWSER_CLOSEWINDOW;SETUP;~QelSetupOrvex007;PROGRAM;~InDenWarenkorb;~Zurueck;~Continue;~Bestaetigen;~System;"
    "~Hinweis;~OK;~CADError;~Close;MUSCLE;~Simulation;~SimuReturnDetailsHint;~SimuReturnDetails;~SimuResultHeader;"
    "DIMVALO;~NavP0;~NavP0_2;~NavP1;~CylSelect;~NavP2;~NavP3;~Projektdaten;~NavP4;~SearchForTube1;~SearchForTube2;"
    "~P4Title;~P4Body1;~P4Body2;~P4Body3;~P4Body4;~P4Body5;~Error_InvalidValue;~P3Air1;~P3Cyl5;~P3Cyl6;~P3Air2;"
    "~P4Body6;~P4Body7;~P4Body11;~Error24;~Error60;~WorkCycle;~PreHint;~P4Res1;~P4Res2;~KZT_StartSpeed;~P4Res3;"
    "~OpeningMin;~OpeningMax;~P4Res4;~P4Res5;~P4Res6;~P4Res7;~P4Res8;~P4Res7Exp;~Luftverbraucherklaerung;~P4Res9;"
    "~P4Res10;~P4Res11;~P4Res12;~P4Btn1;~P3Cyl4;~SimulationResults;~P4Body8;~turns;~Luftverbrauch;"
    "~AirConsumptionPerCycle;~P4Hint1;~P4Hint7;~P4Hint2;~P4Hint3;~P4Hint4;~Click_here_to_Change;~Out_of_Range;"
    "~Not_a_number;~optimizingQQR;~Error_NoResponse;~Set_Load_DetailValue4Moment;~Force_Components;~Lever_arms;"
    "~SingleMass;~Mass;~Force;~SelectDriveOrientation;~SelectLoadCase;~Reference_Coordinate;~GuideatSide;"
    "~GuideatFront;~GuideonTop;~Guideunderneath;~EndCap;~BearingCap;~Origin_Coordinate;~X_Vcurves;~P_curves;"
    "~A_curves;~QQR_curves;~GU_curves;";

std::string Num(double v) { return xQELExtendedToStrS(v); }
std::string UnitValue(const Node& n) { return n.Attr(xqel::kUnitValue); }

struct TGuideLoads {
  double radialAngle = 0;
  std::pair<const char*, double> loads[9] = {{"Mass_LX", 0},   {"Mass_LY", 0},   {"Mass_LZ", 0},
                                             {"Force3_X", 0},  {"Force3_Y", 0},  {"Force3_Z", 0},
                                             {"Force3_LX", 0}, {"Force3_LY", 0}, {"Force3_LZ", 0}};
};

class TDVLGMainControlService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const double askedImpact = c.XML_Read_ApplicationUnitExtendedS("ImpactPosition", 0);
    const TUnitScope sp(c, "SysPar");
    TGuideLoads guide;
    guide.radialAngle = sp.Number("RadialAngle", 0);
    for (auto& [name, v] : guide.loads) v = sp.Number(name, 0);
    const std::string print = c.XML_Read_ApplicationUnitWStr("Print");

    TxQELApplicationConnection answer(&c);
    const bool ok = ForwardRequest(*this, c, "DVLDMainControl", answer);
    if (!ok) {
      // The double-acting control's failure is this request's failure.
      c.MergeUnitsFrom(answer);
      c.Set_Err(answer.Get_Err());
      return;
    }

    // The cylinder and its absorber as the answer names them.
    const std::string cylinder = answer.XML_Read_Text("SelectedComponents/CylPartNo/@Value");
    const double stroke = xQELStrToExtendedS(answer.XML_Read_Text("SysPar/Stroke_In/@Value"), 0);
    const long long direction = xqel::StrToIntDef(answer.XML_Read_Text("SysPar/Direction/@Value"), 0);
    TxDimvaloCompDat loader(c);
    TCylDat cyl;
    loader.LoadCylinder(cylinder, cyl, stroke);
    TShockAbsorber absorber;
    if (!cyl.Kzt1Db.empty()) loader.LoadShockAbsorberByIndex(cyl.Kzt1Db, absorber);
    else loader.LoadShockAbsorber(answer.XML_Read_Text("SelectedComponents/AbsorberPartNo/@Value"), absorber);

    Node app = answer.InputApplicationNode();
    const bool hasAbsorbIntern = app && app.Child("AbsorbIntern");
    for (const Node& child : app ? app.Children() : std::vector<Node>()) {
      const std::string name = child.Name();
      if (name == "SysPar") {
        WriteGuidedSysPar(c, child, guide);
      } else if (name == "DVTranslateStrings") {
        c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", GuidedTexts(UnitValue(child), print));
      } else if (name == "SimuException" && UnitValue(child.Child("TimeOutException").Child("Message")) == kDoubleTimeout) {
        WriteErrorElement(c, "SimuException", "TimeOutException", kGuideTimeout);
      } else {
        c.XML_Write_ApplicationXMLNode(child);
      }
      if (name == (hasAbsorbIntern ? "AbsorbIntern" : "Print"))
        WriteImpactPosition(c, cyl, absorber, stroke, direction, askedImpact);
    }
    if (print != "Do") WritePicture(c, cylinder);
  }

 private:
  static void WriteGuidedSysPar(TxQELApplicationConnection& c, const Node& sysPar, const TGuideLoads& guide) {
    c.XML_Write_ApplicationTagStart("SysPar", true);
    for (const Node& unit : sysPar.Children()) {
      c.XML_Write_ApplicationXMLNode(unit);
      if (unit.Name() == "Angle") c.XML_Write_ApplicationUnitWStr("RadialAngle", Num(guide.radialAngle));
      if (unit.Name() == "Bidirectional")
        for (const auto& [name, v] : guide.loads) c.XML_Write_ApplicationUnitWStr(name, Num(v));
    }
    c.XML_Write_ApplicationTagStop();
  }

  // The report's list is the same for both kinds; the page's list keeps the
  // message keys the double-acting control chose.
  static std::string GuidedTexts(const std::string& doubleTexts, const std::string& print) {
    if (print == "Do") return doubleTexts;
    const auto end = doubleTexts.rfind(kListEnd);
    const std::string messages = end == std::string::npos ? std::string() : doubleTexts.substr(end + sizeof(kListEnd) - 1);
    return kGuidedTexts + messages;
  }

  // S - R on the advancing stroke, R on the return stroke, for the rod R of
  // the absorber; a separate absorber of the calculation database may be
  // placed anywhere on the stroke.
  static void WriteImpactPosition(TxQELApplicationConnection& c, const TCylDat& cyl, const TShockAbsorber& absorber,
                                  double stroke, long long direction, double asked) {
    const double r = absorber.RodLength;
    double position, minimum, maximum;
    if (!cyl.Kzt1Db.empty()) {
      position = minimum = maximum = direction == 1 ? stroke - r : r;
    } else if (!absorber.QuaroIndex.empty()) {
      if (direction == 1) {
        position = asked != 0 ? asked : stroke - r;
        minimum = stroke - r;
        maximum = stroke;
      } else {
        position = asked != 0 ? asked : r;
        minimum = 0;
        maximum = r;
      }
    } else {
      return;
    }
    c.XML_Write_ApplicationUnitWStr("ImpactPosition", Num(position));
    c.XML_Write_ApplicationUnitWStr("ImpactPositionMin", Num(minimum));
    c.XML_Write_ApplicationUnitWStr("ImpactPositionMax", Num(maximum));
  }

  void WritePicture(TxQELApplicationConnection& c, const std::string& cylinder) {
    std::string part = cylinder, postfix, strokeText;
    if (cylinder.find(';') != std::string::npos) DimvaloFunc::SplitCylinderPartNo(cylinder, part, postfix, strokeText);
    if (xqel::Trim(part).empty()) return;
    TSqlText q(
        "SELECT * FROM(SELECT distinct PARTNO_ , NULL AS POSTFIX_, FOTOLAGER_ FROM DV_DRIVES UNION SELECT distinct "
        "PARTNO_ , POSTFIX_, FOTOLAGER_ FROM DV_DRIVESCONFIG) WHERE PARTNO_ = ");
    q.Value(xqel::Variant(part));
    if (!xqel::Trim(postfix).empty()) {
      q << " AND POSTFIX_ = ";
      q.Value(xqel::Variant(postfix));
    }
    TxQELDataSet rows;
    OpenSizingQuery(c, rows, q);
    std::string picture = rows.IsEmpty() ? std::string() : rows.FieldByName("FOTOLAGER_").AsString();
    if (picture.empty()) picture = "noPicture";
    c.XML_Write_ApplicationTagStart("ImgSrcRef", true);
    c.XML_Write_ApplicationAttribute("Value", picture);
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void DVLGMainControl_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLGMainControlService>(kName, request, answer);
}
