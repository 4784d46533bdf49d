// DVLGMainControl: the main control of a guided drive, the guided member of
// the double-acting main control: it sizes the drive the same way with the
// guide's loads in its case, and adds the impact position of the absorber,
// the cylinder's picture and the page texts of the guided drive.
#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DVStatement.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/selection/Selection.h"
#include "sizing/selection/SelectionServices.h"
#include "sizing/services/DVLDMainControl.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;

// The adjoining literals join into one string at compile time, so each piece has to end with its
// semicolon; without it the last key of one line would run into the first key of the next.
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
    "~A_curves;~QQR_curves;~T_curves;~GU_curves;";

// The report also names the air consumption, which the guided report shows.
constexpr char kGuidedReportTexts[] =
    "BROWSER;~BROWSER_CLOSEWINDOW;DIMVALO;~SystemParameter;~NavP4;~turns;~Error_InvalidValue;~Luftverbrauch;"
    "~AirConsumptionPerCycle;~P3Cyl1;~P3Cyl2;~P3Cyl3;~P3Cyl4;~P3Cyl5;~P3Cyl6;~P3Air1;~P3Air2;~P3Load1;~OpeningMin;"
    "~OpeningMax;~P4Body2;~P4Body3;~P4Body4;~P4Body5;~P4Body6;~P4Body7;~P4Body8;~P4Body10;~P4Body11;~P4Res0;"
    "~P4Res1;~P4Res2;~P4Res3;~P4Res4;~P4Res5;~P4Res6;~P4Res7;~P4Res8;~Legal1;~Legal2;~Legal3;PROGRAM;~System;"
    "~Settings:;~CADError;SETUP;~QelSetupOrvex007;MUSCLE;~Simulation;~SimuReturnDetails;~SimuResultHeader;VACUUM;"
    "~TotalVolume;";

std::string Num(double v) { return xQELExtendedToStrS(v); }

// The base class does the sizing, and this class supplies what differs for a guided drive through
// overrides: the two text lists and WriteGuideUnits. Execute itself only wraps the base run,
// reading one unit before it and writing the picture after it.
class TDVLGMainControlService : public TDVLDMainControlService {
 public:
  TDVLGMainControlService() : TDVLDMainControlService(true) {}

  void Execute(TxQELApplicationConnection& c) override {
    // Read ahead of the base run, because WriteGuideUnits takes the value from the member; read
    // afterwards, it would still be 0 there. A request without the unit gives 0, which counts as
    // no wish.
    askedImpact_ = c.XML_Read_ApplicationUnitExtendedS("ImpactPosition", 0);
    TDVLDMainControlService::Execute(c);
    // The picture follows the base run because it needs cylPartNo_. A run that ended in an error,
    // or one whose Print unit is "Do", writes none.
    if (c.Get_ErrHas() || c.XML_Read_ApplicationUnitWStr("Print") == "Do") return;
    WritePicture(c, cylPartNo_);
  }

 protected:
  std::string GuidedPageTexts() const override { return kGuidedTexts; }
  std::string GuidedReportTexts() const override { return kGuidedReportTexts; }

  // S - R on the advancing stroke, R on the return stroke, for the rod R of
  // the absorber; a separate absorber of the calculation database may be
  // placed anywhere on the stroke.
  void WriteGuideUnits(TxQELApplicationConnection& c) override {
    // Works on a copy, so that loading another absorber below leaves the base class's absorber_ as
    // it was.
    TShockAbsorber absorber = absorber_;
    if (!cyl_.Kzt1Db.empty()) {
      TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
      // Starts from an empty record, so that nothing of the copied absorber mixes with the one
      // loaded by index.
      absorber = TShockAbsorber{};
      loader.LoadShockAbsorberByIndex(cyl_.Kzt1Db, absorber);
    }
    const double stroke = sysPar_.Stroke_In, r = absorber.RodLength;
    const bool advancing = sysPar_.Direction == 1;
    double position, minimum, maximum;
    if (!cyl_.Kzt1Db.empty()) {
      // With Kzt1Db set there is a single position: minimum and maximum equal it, and askedImpact_
      // is not consulted. A stroke of 0.2 with a rod of 0.02 gives 0.18 advancing and 0.02
      // returning.
      position = minimum = maximum = advancing ? stroke - r : r;
    } else if (!absorber.QuaroIndex.empty()) {
      if (advancing) {
        // Without a wish the impact lies one rod length before the end of the stroke, which is
        // also the lower limit. Stroke 0.2 and rod 0.02 give 0.18, within 0.18 to 0.2.
        position = askedImpact_ != 0 ? askedImpact_ : stroke - r;
        minimum = stroke - r;
        maximum = stroke;
      } else {
        // The return stroke is measured from the other end: the same rod of 0.02 gives the range 0
        // to 0.02, with 0.02 as the default.
        position = askedImpact_ != 0 ? askedImpact_ : r;
        minimum = 0;
        maximum = r;
      }
    } else {
      // With neither index set there is no absorber, so none of the three units is written.
      return;
    }
    c.XML_Write_ApplicationUnitWStr("ImpactPosition", Num(position));
    c.XML_Write_ApplicationUnitWStr("ImpactPositionMin", Num(minimum));
    c.XML_Write_ApplicationUnitWStr("ImpactPositionMax", Num(maximum));
  }

 private:
  void WritePicture(TxQELApplicationConnection& c, const std::string& cylinder) {
    std::string part = cylinder, postfix, strokeText;
    // A plain part number stays whole with an empty postfix; one with semicolons is split, and the
    // stroke text is not used here.
    if (cylinder.find(';') != std::string::npos) DimvaloFunc::SplitCylinderPartNo(cylinder, part, postfix, strokeText);
    if (xqel::Trim(part).empty()) return;
    TSqlText q(
        "SELECT * FROM(SELECT distinct PARTNO_ , NULL AS POSTFIX_, FOTOLAGER_ FROM DV_DRIVES UNION SELECT distinct "
        "PARTNO_ , POSTFIX_, FOTOLAGER_ FROM DV_DRIVESCONFIG) WHERE PARTNO_ = ");
    q.Value(xqel::Variant(part));
    // Rows from DV_DRIVES carry a NULL postfix, which equals no value in SQL, so this condition
    // leaves only rows of DV_DRIVESCONFIG.
    if (!xqel::Trim(postfix).empty()) {
      q << " AND POSTFIX_ = ";
      q.Value(xqel::Variant(postfix));
    }
    TxQELDataSet rows;
    OpenSizingQuery(c, rows, q);
    std::string picture = rows.IsEmpty() ? std::string() : rows.FieldByName("FOTOLAGER_").AsString();
    // No row and an empty column end alike, so ImgSrcRef is written whenever a part number is
    // present.
    if (picture.empty()) picture = "noPicture";
    c.XML_Write_ApplicationTagStart("ImgSrcRef", true);
    c.XML_Write_ApplicationAttribute("Value", picture);
    c.XML_Write_ApplicationTagStop();
  }

  double askedImpact_ = 0;
};

}  // namespace

void DVLGMainControl_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLGMainControlService>(kDVLGMainControl, request, answer);
}
