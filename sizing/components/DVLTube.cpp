// The tube selection of one tube line: one page of the tubes that pass the
// filters (material, colour, outer diameter, food grade), the values each
// filter can still take, the current tube with its end fittings (chosen
// again when the diameter or the food filter changes) and whether an end
// fitting needs a thread adapter.
#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/components/Components.h"
#include "sizing/components/Selection.h"
#include "sizing/data/DimvaloDBFunc.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::components;

constexpr char kName[] = "DVLTube";
constexpr char kTexts[] =
    "DIMVALO;~ConThr;~TubProp;~TubMat;~TubCol;~TubDiameter;~FoodOnly;~TubeMain;~P4Body5;~P4Body7;~GridThread;~TubFType;"
    "~NavP0;~NavP0_2;~NavP1;~NavP2;~CylSelect;~Projektdaten;~NavP4;~Action;~free;~TubFitt;~P4Err5;~P4Body6;~P3Air0;"
    "~atCylinder;PROGRAM;~GridTeileNr;~GridTyp;~GefundeneEintraege;~CADReconfigureThisPart;~N_Verschraubungen;"
    "~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~Back;~Continue;~Zurueck;~ZuNaechsterSeiteWechseln;"
    "~ZuVorigerSeiteWechseln;~WechselnZuSeite;~Zeige;~hide;~more;~ClickToClose;~Details;";

// A food state applies the food filter when it reads "ON" from its second
// character on ("EON", "DON").
std::string WithoutFirst(const std::string& s) { return s.empty() ? s : s.substr(1); }
// The plain state ("ON"/"OFF") of a state the page may carry with its
// E/D mark; the previous state is kept plain, as the change test reads it.
std::string Plain(const std::string& s) {
  const std::string rest = WithoutFirst(s);
  return rest == "ON" || rest == "OFF" ? rest : s;
}

struct TLine {
  std::string tube, fittingL, fittingR;
};

TLine LineOf(const TSelectedComponents& p, bool line2) {
  return line2 ? TLine{p.Tube2PartNo, p.Tube2FittingL, p.Tube2FittingR}
               : TLine{p.Tube1PartNo, p.Tube1FittingL, p.Tube1FittingR};
}

class TDVLTubeService : public TSelectionService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    TxDimvaloCompDat loader(c);
    TCase k = ReadCase(c, "DVLTubeMain");
    if (AnswerRefusedCase(c, k, false, kTexts)) return;
    const TCaseReader r(c);
    const std::string sender = xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("SenderServiceName", "DVWebMainControl"));
    const std::string whichTube = c.XML_Read_ApplicationUnitWStr("WhichTube", "CYLINDERV");
    const bool line2Exact = whichTube == "CYLINDERV";
    const bool line2 = xqel::AsciiUpper(whichTube) == "CYLINDERV";

    std::string group = PageUnit(c, "TubeGroup", "-ALL-");
    std::string color = PageUnit(c, "TubeColor", "-ALL-");
    std::string dia = PageUnit(c, "TubeDia", "-ALL-");
    std::string oldDia = PageUnit(c, "OldTubeDia");
    std::string food = xqel::AsciiUpper(PageUnit(c, "CanFood", "OFF"));
    std::string oldFood = xqel::AsciiUpper(PageUnit(c, "OldCanFood", "OFF"));
    // The order rides inside SysPar (a plain form sends it at the top).
    const xqel::xml::Node sysPar = c.XML_Read_ApplicationDOMNode("SysPar/OrderMethod");
    std::string order = sysPar ? sysPar.Attr(xqel::kUnitValue) : c.XML_Read_ApplicationUnitWStr("OrderMethod", " ");
    long long pageSize = IntegerUnit(c, "MaxView", 10), pageNo = IntegerUnit(c, "ViewPart", 1);
    std::string tube;
    TLine now{{}, r.Text("CurrentFittingL"), r.Text("CurrentFittingR")};
    TLine old{r.Text("OldTubePartNo"), r.Text("OldFittingL"), r.Text("OldFittingR")};

    if (sender == "DVWEBTUBE") {
      tube = r.Text("TubePartNo");
      if (Blank(tube)) tube = r.Text("CurrentTubePartNo");
    } else if (sender == "DVWEBFITTING") {
      tube = r.Text("TubePartNo");
      const std::string whichFitting = xqel::AsciiUpper(r.Text("WhichFitting"));
      const std::string chosen = r.Text("FittingPartNo");
      pageSize = IntegerUnit(c, "TubeMaxView", 10);
      pageNo = IntegerUnit(c, "TubeViewPart", 1);
      if (!Blank(chosen)) {
        old = LineOf(k.Parts, line2);
        (whichFitting == "FITTINGL" ? now.fittingL : now.fittingR) = chosen;
      }
      oldFood = Plain(food);
    } else if (sender == "DVWEBMAINCONTROL") {
      now = old = LineOf(k.Parts, line2Exact);
      tube = now.tube;
      TTube t;
      if (!Blank(tube) && loader.LoadTube(tube, t)) {
        group = t.Family.str();
        color = t.Color.str();
        dia = t.DiaOutText.str();
        food = t.Food != 0 ? "ON" : "OFF";
        oldDia = dia;
        oldFood = food;
      }
      pageSize = 10;
      pageNo = -1;
      order = " ";
    }

    auto& dm = DM();
    // The values each filter can still take, with the state as it came in.
    auto values = [&](const char* id, TSqlParameters lines, const char* column) {
      return SortedValues(dm.Fill(c, id, std::move(lines)), column);
    };
    WriteValueList(c, "AvailMaterial", "Material",
                   values("SQLTubeConditionMaterial",
                          {"wsTubeColor=" + color, "wsTubeDia=" + dia, "wsCanFood=" + food}, "FAMILY_"));
    WriteValueList(c, "AvailDia", "Dia",
                   values("SQLTubeConditionDia", {"wsTubeGroup=" + group, "wsTubeColor=" + color, "wsCanFood=" + food},
                          "DIAOUT_"));
    WriteValueList(c, "AvailColor", "Color",
                   values("SQLTubeConditionColor", {"wsTubeGroup=" + group, "wsTubeDia=" + dia, "wsCanFood=" + food},
                          "COLOR_"));

    // Food state: fixed ("D") when the list has one food value only.
    {
      const auto& rows = dm.Fill(c, "SQLTubeConditionCanFood",
                                 {"wsTubeGroup=" + group, "wsTubeColor=" + color, "wsTubeDia=" + dia});
      if (rows.RecordCount() < 2) food = !rows.IsEmpty() && rows.FieldByName("FOOD_").AsFloat() != 0 ? "DON" : "DOFF";
      else if (food == "ON") food = "EON";
      else if (food == "OFF") food = "EOFF";
    }

    const auto& tubes = dm.Fill(c, "SQLTubeSelect", {"wsTubeGroup=" + group, "wsTubeColor=" + color,
                                                      "wsTubeDia=" + dia, "wsCanFood=" + food, "wsOrder=" + order});
    const TPage page = PageOf(tubes, "PARTNO_", tube, pageSize, pageNo, TPaging::Tube);
    WriteCount(c, page);
    WriteRows(c, "ReturnData", tubes, {"TYPE_", "PARTNO_", "COLOR_", "DIAOUT_"}, page.First, page.Last);
    std::vector<std::string> shown;
    if (const int key = tubes.FieldIndex("PARTNO_"); key >= 0)
      for (long long i = page.First; i <= page.Last; ++i)
        shown.push_back(tubes.Rows()[static_cast<std::size_t>(i)][static_cast<std::size_t>(key)].AsString());
    if (!shown.empty()) WritePictures(*this, c, BlobInfoOf(tubes, "PARTNO_", page.First, page.Last), "TubePicturesBlob");

    // The threads of the components the line's ends sit at (none at the supply).
    const std::string partnerL = TubeEndThreadName(loader, k, line2, false);
    const std::string partnerR = TubeEndThreadName(loader, k, line2, true);

    // A changed diameter or food filter on the page: the tube and its end
    // fittings follow the new list.
    if (sender == "DVWEBTUBE" && !(dia == oldDia && WithoutFirst(food) == oldFood) && !shown.empty()) {
      if (std::find(shown.begin(), shown.end(), tube) == shown.end() && !Blank(shown.front())) tube = shown.front();
      TTube t;
      loader.LoadTube(tube, t);
      oldDia = dia != "-ALL-" ? dia : t.DiaOutText.str();
      auto choose = [&](std::string& fitting, const std::string& partnerThread) {
        if (!Blank(fitting)) fitting = ChooseTubeEndFitting(c, dia, partnerThread, food, t.DiaOutText.str());
      };
      choose(now.fittingL, partnerL);
      choose(now.fittingR, partnerR);
      oldFood = Plain(food);
    }

    auto fittingData = [&](const std::string& fitting, const char* data, const char* pictures) {
      if (Blank(fitting)) return;
      const auto& rows = dm.Fill(c, "SQLFittingSelected", {"wsCurFitting=" + fitting});
      const long long last = static_cast<long long>(rows.RecordCount()) - 1;
      WriteRows(c, data, rows, {"FLTYPE_", "FLFITPARTNO_", "FLCONNECTOR_", "FLFITFAMILY_"}, 0, last);
      WritePictures(*this, c, BlobInfoOf(rows, "FLFITPARTNO_", 0, last), pictures);
    };
    fittingData(now.fittingR, "FirstFitData", "FirstFitPicBlob");
    fittingData(now.fittingL, "SecondFitData", "SecondFitPicBlob");

    // Adapters: an end fitting whose thread differs from its partner's.
    TFitting left, right;
    loader.LoadFitting(now.fittingL, left);
    loader.LoadFitting(now.fittingR, right);
    TxQELNameValues extra = {{"WhichTube", whichTube},       {"CurrentTubePartNo", tube},
                             {"CurrentFittingL", now.fittingL}, {"CurrentFittingR", now.fittingR},
                             {"OldTubePartNo", old.tube},     {"OldFittingL", old.fittingL},
                             {"OldFittingR", old.fittingR}};
    if (!Blank(now.fittingR) && right.FlConnector.Connector != partnerR) extra.emplace_back("RequireAdapterR", "1");
    // The supply end has no component to fit.
    if (line2Exact && !Blank(now.fittingL) && left.FlConnector.Connector != partnerL)
      extra.emplace_back("RequireAdapterL", "1");

    c.XML_Write_ApplicationUnitWStr("Sender", c.XML_Read_ApplicationUnitWStr("SenderServiceName", "DVWebMainControl"));
    WriteEcho(c, k, false, extra);
    c.XML_Write_ApplicationUnitWStr("MaxView", std::to_string(page.PageSize));
    c.XML_Write_ApplicationUnitWStr("ViewPart", std::to_string(page.Page));
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    c.XML_Write_ApplicationUnitWStr("OrderMethod", order);
    c.XML_Write_ApplicationUnitWStr("TubeGroup", group);
    c.XML_Write_ApplicationUnitWStr("TubeColor", color);
    c.XML_Write_ApplicationUnitWStr("TubeDia", dia);
    c.XML_Write_ApplicationUnitWStr("OldTubeDia", oldDia);
    c.XML_Write_ApplicationUnitWStr("CanFood", food);
    c.XML_Write_ApplicationUnitWStr("OldCanFood", oldFood);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", kTexts);
  }
};

}  // namespace

void DVLTube_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLTubeService>(kName, request, answer);
}
