// The flow-control valve selection: one page of the flow-control valves with
// the current one's control way that fit the cylinder's port thread (unless
// an adapter is used) and, when chosen, a fitting-side thread; the threads on
// offer and the quick-search lists.
#include "framework/Text.h"
#include "sizing/components/Components.h"
#include "sizing/components/Selection.h"
#include "sizing/data/DimvaloDBFunc.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::components;

// Answers one request for the valve page: Execute reads the engine flags and the case, settles the
// current part number and the filter values, queries the database and writes one page of rows with
// their pictures. The filter values have two sources: the case's drive and current part when the
// main page sent the request, and the page's own units otherwise. They go back out in
// PageDisplayControl under the names they are read by, so the filter state travels with the page
// and not in this class.
constexpr char kName[] = "DVLFCValve";
// Semicolon-separated text keys, sent as DVTranslateStrings at the end of the answer.
// AnswerRefusedCase gets them too, because a refused case returns before that point.
constexpr char kTexts[] =
    "DIMVALO;~NavP0;~NavP0_2;~NavP1;~CylSelect;~NavP2;~Projektdaten;~NavP4;~Drossel;~DrType;~DrTube;~DrCyl;"
    "~UseAdapter;~Abbruch;~OK;~free;~GridThread;~Fitting;~found;PROGRAM;~Suchen;~GefundeneEintraege;~Zurueck;"
    "~Continue;~ClickFuerIndex;~GridTeileNr;~GridTyp;~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~hide;~more;"
    "~image;~ZuNaechsterSeiteWechseln;~ZuVorigerSeiteWechseln;~WechselnZuSeite;~Zeige;~ClickToClose;~Details;";

class TDVLFCValveService : public TSelectionService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TEngineFlags flags = ReadEngineFlags(DataModule().xQELFile);
    TxDimvaloCompDat loader(c);
    TCase k = ReadCase(c, "DVLFCValveMain");
    if (AnswerRefusedCase(c, k, false, kTexts)) return;
    std::string current = k.Parts.FlowValvePartNo;
    // The unit wins as soon as it is present, even when it is empty; an empty one leaves current
    // blank, and then no throttle is loaded.
    if (c.XML_Read_ApplicationUnitExists("OldFlowValvePartNo"))
      current = c.XML_Read_ApplicationUnitWStr("OldFlowValvePartNo");
    const std::string sender = c.XML_Read_ApplicationUnitWStr("SenderServiceName", "DVWebMainControl");

    std::string adapter, fittingThread, cylThread, order = " ", searchPartNo, searchTypeCode;
    long long controlWay = 0, pageSize = 10, pageNo = -1;
    TDrossel throttle;
    const bool loaded = !Blank(current) && loader.LoadFlowControlValve(current, throttle);
    if (xqel::AsciiUpper(sender) == "DVWEBMAINCONTROL") {
      if (!Blank(current)) {
        TCylDat cyl;
        LoadCaseDrive(loader, k, cyl);
        fittingThread = throttle.Connector2Fitting.Connector;
        cylThread = cyl.PneuConnection.Connector;
        // Threads are compared without regard to case: "g1/8" against "G1/8" gives "EOFF", while
        // "G1/4" against "G1/8" gives "ON", since such a valve does not fit the port directly.
        adapter = xqel::AsciiUpper(throttle.Connector2Cyl.Connector) != xqel::AsciiUpper(cylThread) ? "ON" : "EOFF";
        controlWay = throttle.FlowContrWay;
      }
    } else {
      adapter = PageUnit(c, "Adapter", "EOFF");
      fittingThread = PageUnit(c, "DRTube", "-ALL-");
      cylThread = PageUnit(c, "DrCyl");
      order = PageUnit(c, "OrderMethod");
      searchPartNo = PageUnit(c, "SearchPartNo");
      searchTypeCode = PageUnit(c, "SearchTypeCode");
      pageSize = IntegerUnit(c, "MaxView", 10);
      pageNo = IntegerUnit(c, "ViewPart", 1);
      // The control way rides with the page (ControlWay); a page that lost it
      // takes it from the current flow-control valve, so paging keeps it.
      const std::string way = PageUnit(c, "ControlWay");
      // A unit of "2" gives 2; an empty or non-numeric one gives the loaded valve's way, or 0 when
      // no valve was loaded.
      controlWay = xqel::StrToIntDef(xqel::Trim(way), loaded ? throttle.FlowContrWay : 0);
    }

    auto& dm = DM();
    // Captures by reference, so a call builds the lines from the filter values of that moment. The
    // retry with "-ALL-" depends on this.
    auto lines = [&] {
      return TSqlParameters{"Adapter=" + adapter, "DRTube=" + fittingThread, "DrCyl=" + cylThread,
                            "ControlWay=" + std::to_string(controlWay)};
    };
    WriteValueList(c, "AvailThread", "Thread",
                   SortedValues(dm.Fill(c, "SQLFCValvePrepareThread", lines()), "CONNECTOR2FITTING_"));

    TSqlParameters select = lines();
    select.push_back("OrderMethod=" + order);
    if (!searchPartNo.empty()) select.push_back("wsSPartNo=" + searchPartNo);
    if (!searchTypeCode.empty()) select.push_back("wsSTypeCode=" + searchTypeCode);
    // Held as a pointer because the retry has to aim it at a new result, which a reference could
    // not do.
    const auto* valves = &dm.Fill(c, "SQLFCValveSelect", select);
    if (valves->IsEmpty()) {
      // No valve with that fitting-side thread: any fitting-side thread.
      fittingThread = "-ALL-";
      valves = &dm.Fill(c, "SQLFCValveSelect", lines());
    }
    const TPage page = PageOf(*valves, "PARTNO_", current, pageSize, pageNo, TPaging::Valve);
    WriteCount(c, page);
    std::vector<std::string> fields = {"TYPE_", "PARTNO_", "CONNECTOR2CYL_", "CONNECTOR2FITTING_"};
    if (flags.expert) fields.push_back("QUAROINDEX_");
    // Rows and pictures must be cut from the same result with the same First and Last, or pictures
    // would go out for parts that are not on the page.
    WriteRows(c, "ReturnData", *valves, fields, page.First, page.Last);
    WritePictures(*this, c, BlobInfoOf(*valves, "PARTNO_", page.First, page.Last), "FCValvePicturesBlob");

    // Filled after the possible retry, so it gets the same thread filter as the rows, but neither
    // the order nor the search texts.
    WriteQuickSearch(c, dm.Fill(c, "SQLFCValveQuickSearchOutput", lines()));

    // Has to come before the echo, which is written from k.
    k.Parts.FlowValvePartNo = current;
    WriteEcho(c, k, false);
    c.XML_Write_ApplicationUnitWStr("MaxView", std::to_string(page.PageSize));
    c.XML_Write_ApplicationUnitWStr("ViewPart", std::to_string(page.Page));
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    c.XML_Write_ApplicationUnitWStr("Adapter", adapter);
    // Reads "-ALL-" after a retry, so the page shows the filter that was really applied.
    c.XML_Write_ApplicationUnitWStr("DRTube", fittingThread);
    c.XML_Write_ApplicationUnitWStr("DrCyl", cylThread);
    c.XML_Write_ApplicationUnitWStr("ControlWay", std::to_string(controlWay));
    c.XML_Write_ApplicationUnitWStr("OrderMethod", order);
    c.XML_Write_ApplicationUnitWStr("ShowQuaroDBID", OnOff(flags.expert));
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", kTexts);
  }
};

}  // namespace

// The service class sits in an unnamed namespace, so other sources reach it through this function.
void DVLFCValve_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLFCValveService>(kName, request, answer);
}
