// The directional-valve selection: one page of the valves that pass the
// page's filters (ways, thread, ISO, double control, valve terminal), the
// threads on offer, the quick-search lists and which property filters the
// current list allows.
#include "framework/Text.h"
#include "sizing/components/Components.h"
#include "sizing/components/Selection.h"
#include "sizing/data/DimvaloDBFunc.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::components;

// Answers one request for the valve page. Execute fills a TFilters either from the page's units
// or, when the main page is the sender, from the current valve, and then runs the queries for
// threads, rows, quick search and property conditions with that one set. The property states are
// adjusted only after the queries, so the page gets states that reflect what the conditions found,
// while the queries saw them as they came in. The filters return in PageDisplayControl for the
// next request.
constexpr char kName[] = "DVLValve";
constexpr char kTexts[] =
    "DIMVALO;~ConThr;~VlvFunc;~ValveTerminalONLY;~ValveISO;~ValveBiStabile;~ValvMain;~VlvFunc;~NavP0;~NavP0_2;~NavP1;"
    "~NavP2;~CylSelect;~Projektdaten;~NavP4;~Action;~free;~GridThread;~GridHub;PROGRAM;~Suchen;~ClickFuerIndex;"
    "~GridTeileNr;~GridTyp;~GefundeneEintraege;~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~Zurueck;~Continue;"
    "~Function;~ZuNaechsterSeiteWechseln;~ZuVorigerSeiteWechseln;~WechselnZuSeite;~Zeige;~hide;~more;~ClickToClose;"
    "~Details;";

// The initial values count when the main page opens the list: iso, wirkung and terminal then keep
// "EOFF", and without a current valve thread stays "-ALL-" and ways stays empty.
struct TFilters {
  std::string ways, iso = "EOFF", wirkung = "EOFF", terminal = "EOFF", thread = "-ALL-", order;
  std::string searchPartNo, searchTypeCode;
  long long pageSize = 10, page = 1;
};

// A property state after looking at the list: "DOFF" when no item has the
// property, "EOFF" when one has; "ON" and other texts stay.
std::string UpdatedState(const std::string& state, bool anyHas) {
  // Case is ignored for the test only. "eoff" comes back unchanged when an item has the property
  // and as "DOFF" when none has; "ON" is returned even if no item has it, so a filter the user set
  // is not dropped.
  const std::string upper = xqel::AsciiUpper(state);
  if (anyHas && upper == "DOFF") return "EOFF";
  if (!anyHas && upper == "EOFF") return "DOFF";
  return state;
}

class TDVLValveService : public TSelectionService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TEngineFlags flags = ReadEngineFlags(DataModule().xQELFile);
    TxDimvaloCompDat loader(c);
    TCase k = ReadCase(c, "DVLValveMain");
    if (AnswerRefusedCase(c, k, true, kTexts)) return;
    std::string current = k.Parts.ValvePartNo;
    // Presence decides, not content: an empty OldValvePartNo still replaces the case's valve.
    if (c.XML_Read_ApplicationUnitExists("OldValvePartNo")) current = c.XML_Read_ApplicationUnitWStr("OldValvePartNo");
    // A request without a sender counts as coming from the main page and so takes its filters from
    // the current valve.
    const std::string sender = c.XML_Read_ApplicationUnitWStr("SenderServiceName", "DVWebMainControl");

    TFilters f;
    if (xqel::AsciiUpper(sender) != "DVWEBMAINCONTROL") {
      f.ways = PageUnit(c, "VLVWays");
      f.iso = PageUnit(c, "ISO", "EOFF");
      f.wirkung = PageUnit(c, "Wirkung", "EOFF");
      f.terminal = PageUnit(c, "ValveTerminal", "EOFF");
      f.thread = PageUnit(c, "SelectedThread", "-ALL-");
      f.order = PageUnit(c, "OrderMethod");
      f.searchPartNo = PageUnit(c, "SearchPartNo");
      f.searchTypeCode = PageUnit(c, "SearchTypeCode");
      f.pageSize = IntegerUnit(c, "MaxView", 10);
      f.page = IntegerUnit(c, "ViewPart", 1);
    } else {
      // Opened from the main page: the list starts from the current valve.
      if (!Blank(k.Parts.ValvePartNo)) {
        TValve valve;
        loader.LoadValve(current, valve);
        f.thread = valve.PneuConnection.Connector;
        f.ways = valve.Ways;
      }
      f.order = " ";
      // No page was asked for, which -1 marks; PageOf also receives the current part number to
      // place the page by.
      f.page = -1;
    }

    auto& dm = DM();
    // The strings are copied here, so f must be complete by now; a later change to f would not
    // reach the queries that use base.
    const TSqlParameters base = {"wsISO=" + f.iso, "wsWirkung=" + f.wirkung, "wsValveTerminal=" + f.terminal,
                                 "wsSelectedThread=" + f.thread, "wsWays=" + f.ways};

    // The threads on offer ignore the chosen thread, so the user can switch.
    std::vector<std::string> threads;
    // Takes the first column by position, whatever its name, and leaves out nulls. The threads
    // keep the order in which the query returns them.
    for (const auto& row : dm.Fill(c, "SQLValvePrepareThread", base).Rows())
      if (!row.empty() && !row[0].IsNull()) threads.push_back(row[0].AsString());
    WriteValueList(c, "AvailThread", "Thread", threads);

    TSqlParameters select = base;
    select.push_back("OrderMethod=" + f.order);
    // Search lines are added only when there is text, so the query can tell no search from a
    // search for nothing.
    if (!f.searchPartNo.empty()) select.push_back("wsSPartNo=" + f.searchPartNo);
    if (!f.searchTypeCode.empty()) select.push_back("wsSTypeCode=" + f.searchTypeCode);
    const auto& valves = dm.Fill(c, "SQLValveSelect", select);
    const TPage page = PageOf(valves, "PARTNO_", current, f.pageSize, f.page, TPaging::Valve);
    WriteCount(c, page);
    std::vector<std::string> fields = {"TYPE_", "PARTNO_", "WAYS_", "PNEUCONNECTION_"};
    // The extra column and the ShowQuaroDBID unit below hang on the same flag, so the page is told
    // to show the column exactly when the rows have it.
    if (flags.expert) fields.push_back("QUAROINDEX_");
    WriteRows(c, "ReturnData", valves, fields, page.First, page.Last);
    WritePictures(*this, c, BlobInfoOf(valves, "PARTNO_", page.First, page.Last), "ValvePicturesBlob");

    // Gets the base filters without the search texts, so a typed search does not narrow its own
    // suggestions.
    WriteQuickSearch(c, dm.Fill(c, "SQLValveQuickSearchOutput", base));

    // Which property filters the list of this request allows.
    const TSqlParameters conditions = {"ISO=" + f.iso, "Wirkung=" + f.wirkung, "ValveTerminal=" + f.terminal,
                                       "SelectedThread=" + f.thread, "VLVWays=" + f.ways};
    // Stops at the first row with a nonzero value in the column. An empty result or a missing
    // column gives false, which turns an "EOFF" state into "DOFF".
    auto anyHas = [&](const char* id, const char* column) {
      const auto& rows = dm.Fill(c, id, conditions);
      for (const auto& row : rows.Rows()) {
        const int i = rows.FieldIndex(column);
        if (i >= 0 && row[static_cast<std::size_t>(i)].AsFloat() != 0) return true;
      }
      return false;
    };
    // With f.iso at "EOFF", one row whose ISO_ is 1 keeps "EOFF"; if ISO_ is 0 in all rows, the
    // page gets "DOFF". The new states go into separate variables, so the conditions for the next
    // property are not affected.
    const std::string iso = UpdatedState(f.iso, anyHas("SQLValveConditionISO", "ISO_"));
    const std::string wirkung = UpdatedState(f.wirkung, anyHas("SQLValveConditionWirkung", "DOUBLECONTROL_"));
    const std::string terminal = UpdatedState(f.terminal, anyHas("SQLValveConditionVlvTerminal", "VT_"));

    // The echo is written from k, so the part number has to be put there first.
    k.Parts.ValvePartNo = current;
    WriteEcho(c, k, true);
    c.XML_Write_ApplicationUnitWStr("MaxView", std::to_string(page.PageSize));
    c.XML_Write_ApplicationUnitWStr("ViewPart", std::to_string(page.Page));
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    c.XML_Write_ApplicationUnitWStr("ISO", iso);
    c.XML_Write_ApplicationUnitWStr("Wirkung", wirkung);
    c.XML_Write_ApplicationUnitWStr("ValveTerminal", terminal);
    // Thread, ways and order go back exactly as they were used in the queries; only the three
    // property states above may differ from what came in.
    c.XML_Write_ApplicationUnitWStr("SelectedThread", f.thread);
    c.XML_Write_ApplicationUnitWStr("VLVWays", f.ways);
    c.XML_Write_ApplicationUnitWStr("OrderMethod", f.order);
    c.XML_Write_ApplicationUnitWStr("ShowQuaroDBID", OnOff(flags.expert));
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", kTexts);
  }
};

}  // namespace

void DVLValve_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLValveService>(kName, request, answer);
}
