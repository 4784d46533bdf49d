// The shock-absorber selection: one page of the self-adjusting absorbers of
// at most half the cylinder stroke (half the swivel's arc at the impact
// radius for a rotary drive) that take the energy at the end of the
// stroke, per stroke and per hour, shared among one or two absorbers. Without
// a known energy the current drive is simulated for it.
#include <cmath>

#include "framework/Text.h"
#include "sizing/components/Components.h"
#include "sizing/components/Selection.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "support/NumberParsing.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::components;

constexpr char kName[] = "DVLAbsorber";
constexpr char kTexts[] =
    "DIMVALO;~ShkNo;~ShkPar;~ShkKZT;~ShkKZTC;~ShkSel;~ShkKinStr;~ShkKinHour;~ShockabsMain;~P4Hint7;~NavP1;~NavP2;"
    "~CylSelect;~NavP4;~Action;~free;~GridStroke;~GridCushStr;~Shk25Percent;~OverloadHint;PROGRAM;~Zurueck;~Continue;"
    "~GridTeileNr;~GridTyp;~hide;~more;~image;~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~GefundeneEintraege;"
    "~Durchmesser;~ZuNaechsterSeiteWechseln;~ZuVorigerSeiteWechseln;~WechselnZuSeite;~Zeige;~hide;~more;~ClickToClose;"
    "~Details;KZT;~ShouldBe50To80Percent;POSITIONINGDRIVES;~Any;";

std::string Num(double v) { return xQELExtendedToStrS(v); }

// A number the page sent; false for a text that is no finite number.
bool PageNumber(const std::string& text, double& v) { return xQELTryStrToExtendedS(xqel::Trim(text), v); }

// The cycle rate per second the page takes, from about once an hour to six
// times a second, and its count of absorbers.
constexpr char kRateField[] = "xQELSpinEdit_TimesPerHourValue";
constexpr double kRateMin = 0.00027, kRateMax = 6;
constexpr char kCountField[] = "xQELSpinEdit_CountValue";

// A cycle rate that is no number, or one outside its range: refused with that range.
TInputRefusal RateRefusal(bool number) {
  TInputRefusal r;
  r.key = number ? kInputErrRange : kInputErrNumber;
  r.field = kRateField;
  r.label = "~InputFieldTimesPerHour";
  r.hasRange = true;
  r.min = kRateMin;
  r.max = kRateMax;
  r.unit = "1/s";
  return r;
}

class TDVLAbsorberService : public TSelectionService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TEngineFlags flags = ReadEngineFlags(DataModule().xQELFile);
    TCase k = ReadCase(c, "DVLAbsorberMain");
    std::string current = k.Parts.AbsorberPartNo;
    if (c.XML_Read_ApplicationUnitExists("OldAbsorberPartNo"))
      current = c.XML_Read_ApplicationUnitWStr("OldAbsorberPartNo");
    const bool fromMain =
        xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("SenderServiceName", "DVWebMainControl")) == "DVWEBMAINCONTROL";

    double energy = 0, force = 0, rate = 0;
    long long count = 1, pageSize = 10, pageNo = -1;
    std::string type, showAll;
    TInputRefusals refused;
    if (fromMain) {
      type = "KZTC";
      showAll = "EOFF";
      rate = 0.1666666666667;
      // Opened again, the page offers the number of absorbers the drive has.
      double n = 0;
      if (k.AbsorberCount && PageNumber(*k.AbsorberCount, n) && n == 2) count = 2;
      // A drive that has an absorber already is simulated again.
      if (Blank(k.Parts.AbsorberPartNo) && !PageNumber(TCaseReader(c).Text("EnergyBeforeQQR", "0"), energy))
        energy = 0;
    } else {
      // The energy and force come from a simulation; one that is no number is simulated again.
      if (!PageNumber(PageUnit(c, "EnergyBeforeQQR", "0"), energy) ||
          !PageNumber(PageUnit(c, "ForceDampT0", "0"), force))
        energy = force = 0;
      // The page sends the cycle rate it read of what the user typed (with the
      // marks it shows numbers with) in the point form, and a text that reading
      // takes for no number as typed: only the point form is a rate here, so
      // that no text is taken for a thousandth of what it says ("1,500").
      const bool rateIsNumber = xqel::ReadPointForm(xqel::Trim(PageUnit(c, kRateField, "0")), rate);
      if (!rateIsNumber || !(rate >= kRateMin && rate <= kRateMax)) refused.push_back(RateRefusal(rateIsNumber));
      // No count outside one or two is taken as one the page did not ask for.
      const std::size_t before = refused.size();
      if (HasPageUnit(c, kCountField)) CheckAbsorberCount(PageUnit(c, kCountField), kCountField, refused);
      double n = 0;
      if (refused.size() == before && PageNumber(PageUnit(c, kCountField, "1"), n) && n == 2) count = 2;
      type = c.XML_Read_ApplicationUnitWStr("RadioGroupType", "KZT");
      showAll = xqel::AsciiUpper(PageUnit(c, "ShowAll", "EOFF"));
      pageSize = IntegerUnit(c, "MaxView", 10);
      pageNo = IntegerUnit(c, "ViewPart", 1);
    }
    const bool ownFieldRefused = !refused.empty();
    if (AnswerRefusedCase(c, k, true, kTexts, std::move(refused))) {
      // The page's own fields come back as they were typed, to be mended there.
      if (ownFieldRefused)
        WritePageDisplay(c, PageUnit(c, kRateField, "0"), PageUnit(c, kCountField, "0"), type, showAll, energy,
                         force, flags);
      return;
    }

    if (energy < 0.0001) SimulateEnergy(c, k, energy, force);

    // At most half the stroke; a rotary drive's stroke is its swivel (rad),
    // whose arc at the impact radius the absorber takes, as the simulation has it.
    double impactRadius = 0;
    if (k.Kind == "Rotary") {
      TxDimvaloCompDat loader(c);
      TCylDat drive;
      LoadCaseDrive(loader, k, drive);
      impactRadius = RotaryImpactRadius(TCaseReader(c).Number("ImpactRadius", 0), drive.StopRadius);
    }
    const double strokeLimit = AbsorberStrokeLimitMm(k.SysPar.Stroke_In, k.Kind == "Rotary", impactRadius);

    auto& dm = DM();
    const std::string countText = std::to_string(count);
    const auto& absorbers =
        dm.Fill(c, "SQLAbsorberSelect",
                {"ForceDampT0=" + Num(force), "EnergybeforeQQR=" + Num(energy), "TimesPerHour=" + Num(rate),
                 "AbsorberCount=" + countText, "AbsorberType=" + type, "StrokeLimit=" + Num(strokeLimit),
                 "AbsorberCount=" + countText, "ShowAll=" + showAll});
    // Opened from the main page the list starts at its first page.
    const TPage page = PageOf(absorbers, "PARTNO_", current, pageSize, fromMain ? 1 : pageNo, TPaging::Absorber);
    WriteCount(c, page);
    std::vector<std::string> fields = {"TYPE_", "PARTNO_", "DIAMETER_", "STROKE_", "ENERGYSTROKE_", "ENERGYHOUR_"};
    if (flags.expert) fields.push_back("QUAROINDEX_");
    WriteRows(c, "ReturnData", absorbers, fields, page.First, page.Last);
    WritePictures(*this, c, BlobInfoOf(absorbers, "PARTNO_", page.First, page.Last), "AbsorberPicturesBlob");

    WriteEcho(c, k, true);
    c.XML_Write_ApplicationUnitWStr("MaxView", std::to_string(page.PageSize));
    c.XML_Write_ApplicationUnitWStr("ViewPart", std::to_string(page.Page));
    WritePageDisplay(c, Num(rate), countText, type, showAll, energy, force, flags);
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", kTexts);
  }

 private:
  static void WritePageDisplay(TxQELApplicationConnection& c, const std::string& rate, const std::string& count,
                               const std::string& type, const std::string& showAll, double energy, double force,
                               const TEngineFlags& flags) {
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    c.XML_Write_ApplicationUnitWStr("TimesPerHourValue", rate);
    c.XML_Write_ApplicationUnitWStr("CountValue", count);
    c.XML_Write_ApplicationUnitWStr("MyAbsorberType", type);
    c.XML_Write_ApplicationUnitWStr("ShowAll", showAll);
    c.XML_Write_ApplicationUnitWStr("EnergyBeforeQQR", Num(energy));
    c.XML_Write_ApplicationUnitWStr("ForceDampT0", Num(force));
    c.XML_Write_ApplicationUnitWStr("ShowQuaroDBID", OnOff(flags.expert));
    c.XML_Write_ApplicationTagStop();
  }

  // The energy before the cushioning and the force at the absorber's contact,
  // from a simulation of the current drive through the simulation router.
  void SimulateEnergy(const TxQELApplicationConnection& c, const TCase& k, double& energy, double& force) {
    const TSysParData& s = k.SysPar;
    std::vector<std::string> in = {
        "Stroke_In=" + Num(s.Stroke_In),       "Thrust_In=" + Num(s.Thrust_In),
        "Angle=" + Num(s.Angle),               "Friction_In=" + Num(s.Friction_In),
        "MassLoad_In=" + Num(s.MassLoad_In),   "Pressure_In=" + Num(s.Pressure_In),
        "Time_In=" + Num(s.Time_In),           "Direction=" + std::to_string(s.Direction),
        "TubeLength1=" + Num(s.TubeLength1),   "TubeLength2=" + Num(s.TubeLength2),
        "WithFCValve=" + std::to_string(k.Common.WithFCValve),
        "FCValveSetting=" + Num(k.Common.FCValveSetting),
        std::string("Drueckend=") + (c.XML_Read_ApplicationUnitBoolean("Drueckend", false) ? "True" : "False")};
    if (k.Kind == "Rotary") {
      for (const auto& [name, v] :
           {std::pair<const char*, double>{"JMassLoad_In", s.JMassLoad_In}, {"JMassLoad_Ex", s.JMassLoad_Ex},
            {"Distance", s.Distance}, {"MassAngle", s.MassAngle}, {"StartAngle", s.StartAngle},
            {"EndAngle", s.EndAngle}, {"RadialAngle", s.RadialAngle}})
        in.push_back(std::string(name) + "=" + Num(v));
      in.push_back("CenterOnAxis=" + std::to_string(s.CenterOnAxis));
    }
    const TSelectedComponents& p = k.Parts;
    for (const auto& [name, v] :
         {std::pair<const char*, const std::string&>{"CylinderType", k.Kind}, {"CylPartNo", p.CylPartNo},
          {"ValvePartNo", p.ValvePartNo}, {"FlowValvePartNo", p.FlowValvePartNo}, {"Tube1PartNo", p.Tube1PartNo},
          {"Tube1FittingL", p.Tube1FittingL}, {"Tube1FittingR", p.Tube1FittingR}, {"Tube2PartNo", p.Tube2PartNo},
          {"Tube2FittingL", p.Tube2FittingL}, {"Tube2FittingR", p.Tube2FittingR}})
      in.push_back(std::string(name) + "=" + v);
    std::vector<std::string> out;
    SendXMLTo_MultiResult("DVLSimulation", nullptr, "SimulationResult", in, {"EnergyBeforeQQR", "ForceAbsorberT0"},
                          out);
    for (const auto& line : out) {
      const auto eq = line.find('=');
      const double v = xQELStrToExtendedS(line.substr(eq + 1), 0);
      if (line.compare(0, eq, "EnergyBeforeQQR") == 0) energy = v;
      else force = v;
    }
  }
};

}  // namespace

void DVLAbsorber_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLAbsorberService>(kName, request, answer);
}
