// The fitting selection for one end of one tube line: one page of the
// fittings the tube allows, filtered by family, by the partner's thread (or,
// with an adapter, by a chosen connection thread) and by food grade; the tube
// page's state rides along so that page can be shown again.
#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/components/Components.h"
#include "sizing/components/Selection.h"
#include "sizing/data/DimvaloDBFunc.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::components;

// Answers one request for the fitting page, which is opened from the tube page and then calls
// itself while the user filters and turns pages. Execute first reads the units as if the page had
// called itself; if the tube page is the sender, it replaces thread, adapter state, current
// fitting and paging with values derived from the tube line's end. The resulting filters drive two
// value lists and the main query, from which one page is written. Two sets of paging numbers run
// side by side, the fitting list's own and the tube list's, and they must not be mixed up.
constexpr char kName[] = "DVLFitting";
constexpr char kTexts[] =
    "DIMVALO;~free;~TubProp;~DrType;~UseAdapter2;~UseAdapter2;~GridThread;~PSaCylinder;~TubFType;VACUUM;~Materials;"
    "TUBE;~Fittings;"
    "PROGRAM;~Branchen;~GridTeileNr;~GridTyp;~GefundeneEintraege;~CADReconfigureThisPart;~ZuErsterSeiteWechseln;"
    "~ZuLetzterSeiteWechseln;~Back;~Continue;~Zurueck;~ZuNaechsterSeiteWechseln;~ZuVorigerSeiteWechseln;"
    "~WechselnZuSeite;~Zeige;~hide;~more;~ClickToClose;~Details;~ClickFuerIndex;";

// The page's own units ride inside SysPar (a plain form sends them at the top).
std::string SysParUnit(const TxQELApplicationConnection& c, std::string_view name, std::string_view def = {}) {
  const xqel::xml::Node sysPar = c.XML_Read_ApplicationDOMNode("SysPar");
  // A child found under SysPar wins even if its value is empty; def only comes in through the
  // top-level read. Testing sysPar first avoids asking a missing node for a child.
  if (const xqel::xml::Node n = sysPar ? sysPar.Child(name) : xqel::xml::Node()) return n.Attr(xqel::kUnitValue);
  return c.XML_Read_ApplicationUnitWStr(name, def);
}

class TDVLFittingService : public TSelectionService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    TxDimvaloCompDat loader(c);
    TCase k = ReadCase(c, "DVLFittingMain");
    // The drive type comes from the request's own unit and is kept equal in both places. This must
    // happen before the refusal check and the echo, as both work on k.
    k.Kind = c.XML_Read_ApplicationUnitWStr("WebCylinderType");
    k.Common.CylinderType = k.Kind;
    if (AnswerRefusedCase(c, k, true, kTexts)) return;
    const TCaseReader r(c);
    const std::string sender = c.XML_Read_ApplicationUnitWStr("SenderServiceName", "DVWebTube");
    const std::string whichTube = c.XML_Read_ApplicationUnitWStr("WhichTube", "CYLINDERV");
    const bool line2 = whichTube == "CYLINDERV";
    const std::string whichFitting = r.Text("WhichFitting", "FittingL");
    // Upper case is for comparing only; whichFitting stays as it came because it is echoed.
    const std::string end = xqel::AsciiUpper(whichFitting);

    std::string tube = c.XML_Read_ApplicationUnitWStr("TubePartNo");
    std::string current = c.XML_Read_ApplicationUnitWStr("FittingPartNo");
    // A newly picked FittingPartNo comes first; without one, the part echoed by the previous
    // answer as CurrentFittingPartNo stays current.
    if (Blank(current)) current = c.XML_Read_ApplicationUnitWStr("CurrentFittingPartNo");
    std::string thread = SysParUnit(c, "SelectedThread");
    std::string mount = xqel::AsciiUpper(SysParUnit(c, "CanMount", "OFF"));
    std::string family = SysParUnit(c, "FittingTyp", "-ALL-");
    std::string connection = SysParUnit(c, "FittingDia", "-ALL-");
    const std::string food = SysParUnit(c, "CanFood", "OFF");
    long long pageSize = IntegerUnit(c, "MaxView", 10), pageNo = IntegerUnit(c, "ViewPart", 1);
    long long tubePageSize = IntegerUnit(c, "TubeMaxView", 10), tubePage = IntegerUnit(c, "TubeViewPart", 1);

    if (xqel::AsciiUpper(sender) == "DVWEBTUBE") {
      // Opened from the tube page: the thread is that of the component the end
      // sits at (any end but "FittingL" is the right one).
      const bool right = end != "FITTINGL";
      thread = TubeEndThreadName(loader, k, line2, right);
      if (Blank(tube)) tube = line2 ? k.Parts.Tube2PartNo : k.Parts.Tube1PartNo;
      mount = "OFF";
      // Replaces whatever was read above, even with a blank, so that the current fitting is the
      // one at the end being edited.
      current = r.Text(right ? "CurrentFittingR" : "CurrentFittingL");
      // The tube page's answer carries this unit, with "1", only where the end fitting's thread
      // differs from its partner's. Any non-blank text therefore starts this page with the adapter
      // on.
      if (!Blank(r.Text(right ? "RequireAdapterR" : "RequireAdapterL"))) mount = "ON";
      TFitting fitting;
      // Only a fitting that loads narrows the list to its own family and connection; otherwise the
      // filters keep the values read above.
      if (!Blank(current) && loader.LoadFitting(current, fitting)) {
        family = fitting.FlFitFamily.str();
        connection = fitting.FlConnector.Connector;
      }
      // On this path MaxView and ViewPart describe the tube list. With 20 and 3 coming in, 20 and
      // 3 are kept as the tube's paging and the fitting list is asked for page 1 with 10 rows.
      // Saving must come before the reset, or the tube page's place would be lost.
      tubePageSize = pageSize;
      tubePage = pageNo;
      pageSize = 10;
      pageNo = 1;
    }

    auto& dm = DM();
    // Each value list is filtered by the other filter but not by its own, so the user can still
    // switch to another family or connection without clearing the present one first.
    WriteValueList(c, "FittingTyp", "Typ",
                   SortedValues(dm.Fill(c, "SQLFittingConditionTyp",
                                        {"wsTubePartNo=" + tube, "wsFittingDia=" + connection, "wsCanFood=" + food}),
                                "FLFITFAMILY_"));
    WriteValueList(c, "FittingDia", "Dia",
                   SortedValues(dm.Fill(c, "SQLFittingConditionDia",
                                        {"wsTubePartNo=" + tube, "wsFittingTyp=" + family, "wsCanFood=" + food}),
                                "FLCONNECTOR_"));

    const auto& fittings =
        dm.Fill(c, "SQLFittingSelect",
                {"wsTubePartNo=" + tube, "wsCanFood=" + food, "wsSelectedThread=" + thread, "wsFittingTyp=" + family,
                 "wsFittingDia=" + connection, "wsCanMount=" + mount});
    // Done after the query, which has already received the plain "ON". The page gets "EON"; "OFF"
    // stays as it is.
    if (mount == "ON") mount = "EON";
    const TPage page = PageOf(fittings, "FLFITPARTNO_", current, pageSize, pageNo, TPaging::Tube);
    WriteCount(c, page);
    WriteRows(c, "ReturnData", fittings, {"FLTYPE_", "FLFITPARTNO_", "FLCONNECTOR_", "FLFITFAMILY_"}, page.First,
              page.Last);
    WritePictures(*this, c, BlobInfoOf(fittings, "FLFITPARTNO_", page.First, page.Last), "FittingPicturesBlob");

    WriteEcho(c, k, true,
              {{"WhichTube", whichTube},
               {"TubePartNo", tube},
               {"CurrentFittingL", r.Text("CurrentFittingL")},
               {"CurrentFittingR", r.Text("CurrentFittingR")},
               {"WhichFitting", whichFitting},
               {"CurrentFittingPartNo", current}});
    // The tube service reads these two back as its page size and page number when this page is the
    // sender.
    c.XML_Write_ApplicationUnitWStr("TubeMaxView", std::to_string(tubePageSize));
    c.XML_Write_ApplicationUnitWStr("TubeViewPart", std::to_string(tubePage));
    c.XML_Write_ApplicationUnitWStr("MaxView", std::to_string(page.PageSize));
    c.XML_Write_ApplicationUnitWStr("ViewPart", std::to_string(page.Page));
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    // Not used for the fittings, just copied through. The tube page compares TubeDia with
    // OldTubeDia to notice a changed diameter, so both have to survive the detour.
    c.XML_Write_ApplicationUnitWStr("TubeDia", SysParUnit(c, "TubeDia"));
    c.XML_Write_ApplicationUnitWStr("OldTubeDia", SysParUnit(c, "OldTubeDia"));
    c.XML_Write_ApplicationUnitWStr("SelectedThread", thread);
    c.XML_Write_ApplicationUnitWStr("CanFood", food);
    c.XML_Write_ApplicationUnitWStr("FittingTyp", family);
    c.XML_Write_ApplicationUnitWStr("FittingDia", connection);
    c.XML_Write_ApplicationUnitWStr("CanMount", mount);
    c.XML_Write_ApplicationUnitWStr("TubeGroup", SysParUnit(c, "TubeGroup"));
    c.XML_Write_ApplicationUnitWStr("TubeColor", SysParUnit(c, "TubeColor"));
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", kTexts);
  }
};

}  // namespace

void DVLFitting_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLFittingService>(kName, request, answer);
}
