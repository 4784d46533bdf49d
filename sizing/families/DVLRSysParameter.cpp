// DVLRSysParameter: the system parameters of a rotary drive's page with the
// page's defaults, answered as they came with the page's text keys.
#include <numbers>

#include "framework/Text.h"
#include "sizing/families/Families.h"
#include "sizing/families/FamilyParts.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::families;

// Fills a rotary drive's parameter page: the values in the request are written back, and each one
// that is absent gets the page's default. The same units are then read a second time into a
// parameter record, which is used only for the check. Refusals are added after the values and do
// not stop the answer, so the page keeps what was entered next to the errors.
constexpr char kName[] = "DVLRSysParameter";
constexpr char kTexts[] =
    "DIMVALO;~P3_Title;~P3Pos0;~P3Cyl0;~P3Air0;~P3Load0;~P3Pos1;~P2_Body2;~P3Cyl1;~P3Cyl2;~P3Cyl4;~Projektdaten;"
    "~InputType;~InputStandard;~InputAdditional;~Startangle;~Endangle;~Dist2Axis;~MountAngle;~MountAngleAxial;"
    "~MountAngleRadial;~CenterNotAxis;~MountAngleMassAtStartPos;~Thrust_and_Friction;~P3JMassRot;~WorkCycle;"
    "~P3RotHint1;~P3RotHint2;~P3RotHint3;~P3RotHint4;~P3RotHint5;~P3RotHint6;~P3RotHint7;~P3RotHint8;~P3RotHint9;"
    "~P3RotHint10;~P3RotHint11;~P3RotHint12;~P3RotHint13;~P3RotHint14;~P3RotHint15;~P3RotHint16;~P3Cyl5;~P3Cyl6;"
    "~P3Air1;~P3Air2;~P3Air3;~P3Air4;~P3Load1;~P3Load2;~P3Load3;~NavP0;~NavP0_2;~NavP1;~CylSelect;~NavP2;~NavP4;"
    "~P3Hint1;~P3Hint2;~P3Hint3;~P3Hint4;~P3Hint5;~P3Hint7;~P3Hint8;~P3Hint9;~P3Hint10;~P3Hint11;PROGRAM;~System;"
    "~Continue;POSITIONINGDRIVES;~MassMomentRelation;MUSCLE;~Simulation;AIRCON;~Hints;";

// A unit's name and the value it takes when the request lacks it, in the units of TSysParData:
// 600000 is 6 bar in Pa, and pi is a half turn.
struct TField {
  const char* name;
  double def;
};
// In the order of the answer.
constexpr TField kFields[] = {
    {"Pressure_In", 600000}, {"MassLoad_In", 0},  {"Friction_In", 0},          {"Thrust_In", 0},
    {"Angle", 0},            {"Time_In", 1},      {"Stroke_In", 0},            {"TubeLength1", 1},
    {"TubeLength2", 1},      {"Distance", 0},     {"StartAngle", 0},           {"EndAngle", std::numbers::pi},
    {"JMassLoad_In", 0.01},  {"JMassLoad_Ex", 0}, {"MassAngle", 0},            {"RadialAngle", 0},
};

class TDVLRSysParameterService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TUnitScope p(c, "SysPar");
    c.XML_Write_ApplicationTagStart("SysPar", true);
    // Stroke_In is passed on as it came and not derived from the angles: an empty request answers
    // a stroke of 0 with angles 0 and pi. DVLRCylinder works it out later.
    for (const auto& f : kFields) c.XML_Write_ApplicationUnitWStr(f.name, xQELExtendedToStrS(p.Number(f.name, f.def)));
    // A missing direction counts as forward; any value other than 1 becomes 0.
    c.XML_Write_ApplicationUnitInt("Direction", p.Integer("Direction", 1) == 1 ? 1 : 0);
    c.XML_Write_ApplicationUnitInt("Bidirectional", p.Integer("Bidirectional", 0) == 1 ? 1 : 0);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitInt("WithFCValve", c.XML_Read_ApplicationUnitInt("WithFCValve", 1));
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", c.XML_Read_ApplicationUnitWStr("DVTreeNodeID", "N_010500"));
    c.XML_Write_ApplicationUnitWStr("DVCylPartNo", c.XML_Read_ApplicationUnitWStr("DVCylPartNo"));
    // What the user gave is checked, as it came.
    TSysParData s;
    // Reads the request again instead of the answered values, so the defaults filled in above are
    // not taken for the user's entries.
    ReadRotarySysPar(p, s, {});
    const TInputRefusals refused = CaseRefusals(c, s, "Rotary", TCaseScope{.onlyGiven = true});
    EchoRefusedTexts(c, refused, "Rotary");
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", WithInputErrorKeys(kTexts, refused));
    WriteInputErrors(c, refused);
  }
};

}  // namespace

void DVLRSysParameter_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLRSysParameterService>(kName, request, answer);
}
