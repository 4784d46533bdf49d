// The component selections (valve, tube, fitting, flow-control valve, shock
// absorber) called by name on the sample's sizing tables, with requests in
// the page's form: the case in SysPar and SelectedComponents, the page's
// filters in PageDisplayControl.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "framework/Document.h"
#include "tests/sizing/SizingFixture.h"

namespace xqel::test {
namespace {

// A request of a sizing page: top-level units and units inside elements.
struct TPageRequest {
  // Name and value pairs in the order they will be written. Text() puts top directly into the
  // request and the other three lists into SysPar, SelectedComponents and PageDisplayControl.
  Units top, sysPar, components, page;
};

// A 20 mm cylinder (G1/8 ports) with its G1/8 valve, 6 mm tubes and fittings.
TPageRequest Drive() {
  // The request the tests start from and then change with Set(). It names no SenderServiceName,
  // which the tests use for a selection opened from the main page, and no FlowValvePartNo, so a
  // test that needs a flow-control valve has to add one.
  TPageRequest r;
  r.sysPar = {{"Pressure_In", "600000"}, {"MassLoad_In", "2"}, {"Stroke_In", "0.1"}, {"Time_In", "1"},
              {"TubeLength1", "1"},      {"TubeLength2", "1"}, {"Direction", "1"}};
  r.components = {{"CylPartNo", "1530105"},   {"ValvePartNo", "2610102"},   {"SilencerPartNo", "2640102"},
                  {"Tube1PartNo", "3820102"}, {"Tube1FittingL", "3710111"}, {"Tube1FittingR", "3710111"},
                  {"Tube2PartNo", "3820102"}, {"Tube2FittingL", "3710111"}, {"Tube2FittingR", "3710111"}};
  r.top = {{"WebCylinderType", "Double"}};
  return r;
}

// Replaces the value of the first unit with this name, or appends the unit if there is none, so
// changing a value of Drive() does not leave two units of one name. An empty value is stored as an
// empty unit; it does not remove the unit.
void Set(Units& u, const std::string& name, const std::string& value) {
  // The binding must be a reference: with a copy the new value would be lost and the request would
  // still carry the old one.
  for (auto& [n, v] : u)
    if (n == name) {
      v = value;
      return;
    }
  u.emplace_back(name, value);
}

// Turns the lists into the request text the services are called with. Language, mode and session
// are the same for each request, so differences between two answers come from the units alone.
std::string Text(const TPageRequest& r) {
  TxQELApplicationConnection c;
  c.Set_xQELLanguage("DE");
  c.Set_xQELRuntimeModus("Offline");
  c.Set_xQELSessionID("S1");
  for (const auto& [n, v] : r.top) c.XML_Write_ApplicationUnitWStr(n, v);
  // The first entry spells out the pair type because the type of the braced list is deduced from
  // it; the two entries after it can then be plain braces. The pointers refer to the lists of r,
  // which outlives the loop.
  for (const auto& [element, units] : {std::pair<const char*, const Units*>{"SysPar", &r.sysPar},
                                       {"SelectedComponents", &r.components}, {"PageDisplayControl", &r.page}}) {
    // A list without units writes no element at all, so a request whose page is empty has no
    // PageDisplayControl. Units with an empty value are still written, since only the list's own
    // emptiness counts here.
    if (units->empty()) continue;
    c.XML_Write_ApplicationTagStart(element, true);
    for (const auto& [n, v] : *units) c.XML_Write_ApplicationUnitWStr(n, v);
    // Closes the element before the next one is opened; otherwise SelectedComponents would end up
    // inside SysPar.
    c.XML_Write_ApplicationTagStop();
  }
  return c.XML_Write_AsWideString();
}

// One attribute of every shown row of a data set.
std::vector<std::string> Shown(const TxQELApplicationConnection& a, const std::string& dataSet,
                                const std::string& attr) {
  // Rows are found by the data set's Name and kept in the order of the answer, so comparing the
  // result with a fixed list also checks the sorting. A data set without rows gives an empty
  // vector.
  std::vector<std::string> out;
  for (const auto& row : a.XML_Read_ApplicationDOMNodes("xQELDataset[@Name='" + dataSet + "']/DATAPACKET/ROWDATA/ROW"))
    out.push_back(row.Attr(attr));
  return out;
}

// Collects the Value attribute of the nodes a path matches, for lists on offer such as
// AvailThread/Thread. The order is kept, as the tests compare it too.
std::vector<std::string> Values(const TxQELApplicationConnection& a, const std::string& list) {
  std::vector<std::string> out;
  for (const auto& n : a.XML_Read_ApplicationDOMNodes(list)) out.push_back(n.Attr("Value"));
  return out;
}

class ComponentSelection : public SizingFixture {
 protected:
  // ASSERT_FALSE returns from this function only, so after a failed call the test itself carries
  // on with whatever the answer holds. The macro also needs a function that returns void, which is
  // why the answer comes back through a parameter.
  void Run(const std::string& service, const TPageRequest& r, TxQELApplicationConnection& a) {
    Call(service, Text(r), a);
    ASSERT_FALSE(a.Get_ErrHas()) << service << ": " << a.Get_Err().Text;
  }
};

// ---- directional valves ----------------------------------------------------

// The 5/2 G1/8 valves in list order: the standard one, then the twelve of the
// selection sample.
const std::vector<std::string> kValves = {"2610102", "2611101", "2611102", "2611103", "2611104", "2611105", "2611106",
                                          "2611107", "2611108", "2611109", "2611110", "2611111", "2611112"};

TEST_F(ComponentSelection, ValvePagingFindsTheCurrentValvesPage) {
  // The inputs come first; page and shown are what the answer must hold. An empty maxView or
  // viewPart means that the unit is left out of the request.
  struct Case {
    std::string name, sender, current, maxView, viewPart;
    std::string page;
    std::vector<std::string> shown;
  };
  // The 13 valves at the default page size of 10 make two pages, of ten and three. 2611110 is the
  // eleventh entry of kValves, so its page is 2. With a page size of 5 the pages hold 5, 5 and 3
  // valves, so page 3 shows the same last three.
  const std::vector<std::string> firstTen(kValves.begin(), kValves.begin() + 10);
  const std::vector<std::string> lastThree(kValves.begin() + 10, kValves.end());
  // In the rows with a ViewPart of -1 the page follows from the current valve, and a valve that is
  // not listed leads to the last page. A requested page is taken if it exists; 5 of 2 leads to
  // page 1. The huge page size is the largest signed 64-bit number, where rounding up by adding
  // size - 1 to the count would overflow.
  const std::vector<Case> cases = {
      {"eleventh valve from the main page", "DVWebMainControl", "2611110", "", "", "2", lastThree},
      {"first valve from the main page", "DVWebMainControl", "2610102", "", "", "1", firstTen},
      {"valve not in the list: last page", "DVWebValveSelection", "2610101", "10", "-1", "2", lastThree},
      {"page above the last shows page 1", "DVWebValveSelection", "2611110", "10", "5", "1", firstTen},
      {"second page asked for", "DVWebValveSelection", "2610102", "10", "2", "2", lastThree},
      {"page size 0 never divides: the default 10", "DVWebValveSelection", "2611110", "0", "-1", "2", lastThree},
      {"page size that is no number: the default 10", "DVWebValveSelection", "2610102", "ten", "1", "1", firstTen},
      {"page size beyond any list: one page", "DVWebValveSelection", "2610102", "9223372036854775807", "-1", "1",
       kValves},
      {"page size 5, page 3", "DVWebValveSelection", "2610102", "5", "3", "3",
       std::vector<std::string>(kValves.begin() + 10, kValves.end())},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TPageRequest r = Drive();
    Set(r.components, "ValvePartNo", k.current);
    Set(r.top, "SenderServiceName", k.sender);
    // Unit left out, not sent empty: these rows test what the service does when the main page
    // gives no paging values.
    if (!k.maxView.empty()) Set(r.top, "MaxView", k.maxView);
    if (!k.viewPart.empty()) Set(r.top, "ViewPart", k.viewPart);
    // The same two filters in each case keep the list at 13 valves, so only the paging can change
    // what is shown.
    r.page = {{"VLVWays", "5/2"}, {"SelectedThread", "1/8"}};
    TxQELApplicationConnection a;
    Run("DVLValve", r, a);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RecordCount"), "13");
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewPart"), k.page);
    EXPECT_EQ(Shown(a, "ReturnData", "PARTNO_"), k.shown);
    // The current valve comes back unchanged even where the list does not contain it, as with
    // 2610101: paging must not alter the selection.
    EXPECT_EQ(Value(a, "SelectedComponents/ValvePartNo"), k.current);
  }
}

TEST_F(ComponentSelection, ValveOpenedFromTheMainPageTakesTheCurrentValvesWaysAndThread) {
  TPageRequest r = Drive();
  Set(r.components, "ValvePartNo", "2611110");
  // Filters the main page sends are not the selection's.
  r.page = {{"VLVWays", "3/2"}, {"SelectedThread", "M5"}, {"ISO", "ON"}};
  TxQELApplicationConnection a;
  Run("DVLValve", r, a);
  EXPECT_EQ(Value(a, "PageDisplayControl/VLVWays"), "5/2");
  EXPECT_EQ(Value(a, "PageDisplayControl/SelectedThread"), "1/8");
  // The list is the 13 valves of 5/2 and 1/8 again, at ten to a page. Had the filters sent with
  // the request been used, the list would be one of 3/2 valves with M5.
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewParts"), "2");
  // The threads on offer ignore the chosen thread.
  EXPECT_EQ(Values(a, "AvailThread/Thread"), (std::vector<std::string>{"M5", "1/8", "1/4", "1/2"}));
  // Quick search: every valve of the list, each followed by a comma.
  const std::string partNos = a.XML_Read_ApplicationDOMNode("PartNo").Attr("Result");
  // Two part numbers of seven digits with a comma after each make 2 * 8 = 16 characters. The list
  // covers the whole selection and not just the page shown, which starts at 2611110.
  EXPECT_EQ(partNos.substr(0, 16), "2610102,2611101,");
  EXPECT_EQ(partNos.back(), ',');
  EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ValvePicturesBlob']").size(), 1u);
  EXPECT_EQ(Value(a, "PageDisplayControl/ShowQuaroDBID"), "OFF");
  // Three empty strings for the three valves on page 2, the eleventh to the thirteenth. With
  // ShowQuaroDBID at OFF the rows must carry no index.
  EXPECT_EQ(Shown(a, "ReturnData", "QUAROINDEX_"), std::vector<std::string>(3, ""));
}

TEST_F(ComponentSelection, PropertyFiltersMoveBetweenDoffAndEoffFromTheList) {
  // The second line of fields is what was sent, the third what must come back. DOFF marks a
  // property no valve of the list has, EOFF one that could be switched on. Neither narrows the
  // list, which is why the first two rows still count 13, while ON does: 3 bistable valves, or 0
  // on a valve terminal. Lower-case input is understood and answered in capitals.
  struct Case {
    std::string name, thread, iso, wirkung, terminal;
    std::string isoOut, wirkungOut, terminalOut;
    std::string count;
  };
  const std::vector<Case> cases = {
      // G1/8 has ISO and bistable valves, none on a valve terminal.
      {"DOFF with items that have it", "1/8", "DOFF", "DOFF", "DOFF", "EOFF", "EOFF", "DOFF", "13"},
      {"EOFF without items", "1/8", "EOFF", "EOFF", "EOFF", "EOFF", "EOFF", "DOFF", "13"},
      // Bistable only: one of them is an ISO valve.
      {"ON is never changed", "1/8", "doff", "ON", "EOFF", "EOFF", "ON", "DOFF", "3"},
      // M5: no ISO valve, no bistable valve.
      {"M5 has neither", "M5", "EOFF", "eoff", "ON", "DOFF", "DOFF", "ON", "0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TPageRequest r = Drive();
    // The sender decides whose filters count. Without it the request would look like one from the
    // main page, and the current valve's ways and thread would replace the filters under test.
    Set(r.top, "SenderServiceName", "DVWebValveSelection");
    r.page = {{"VLVWays", "5/2"}, {"SelectedThread", k.thread}, {"ISO", k.iso}, {"Wirkung", k.wirkung},
              {"ValveTerminal", k.terminal}};
    TxQELApplicationConnection a;
    Run("DVLValve", r, a);
    EXPECT_EQ(Value(a, "PageDisplayControl/ISO"), k.isoOut);
    EXPECT_EQ(Value(a, "PageDisplayControl/Wirkung"), k.wirkungOut);
    EXPECT_EQ(Value(a, "PageDisplayControl/ValveTerminal"), k.terminalOut);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RecordCount"), k.count);
  }
}

TEST_F(ComponentSelection, ValveListWithoutRowsShowsPageOne) {
  TPageRequest r = Drive();
  Set(r.top, "SenderServiceName", "DVWebValveSelection");
  Set(r.top, "ViewPart", "-1");
  // The quotes belong to the search text. Read as part of a condition, '1'='1' would hold for each
  // row, and the list could fill instead of staying empty.
  r.page = {{"VLVWays", "4/2"}, {"SearchPartNo", "x' OR '1'='1"}};
  TxQELApplicationConnection a;
  Run("DVLValve", r, a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RecordCount"), "0");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewParts"), "0");
  // No rows means 0 pages, yet the page number stays at 1, so the page shown is never numbered 0.
  // The quick-search text is then empty as well, without a lone comma.
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewPart"), "1");
  EXPECT_TRUE(Shown(a, "ReturnData", "PARTNO_").empty());
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("PartNo").Attr("Result"), "");
}

// ---- tubes -------------------------------------------------------------------

TEST_F(ComponentSelection, TubeFoodStateFollowsTheList) {
  // DON and DOFF are answered where the list leaves no choice, whatever was sent: OFF becomes DON
  // when only food-grade tubes match, ON becomes DOFF when none do. With both kinds in the list
  // the sent choice is kept as EON or EOFF. An empty list counts as having no food-grade tube.
  struct Case {
    std::string name, group, dia, food, expected;
  };
  const std::vector<Case> cases = {
      {"only food-grade tubes", "PA", "6", "OFF", "DON"},
      {"only plain tubes", "PA", "10", "ON", "DOFF"},
      {"both kinds, on", "-ALL-", "6", "on", "EON"},
      {"both kinds, off", "-ALL-", "6", "OFF", "EOFF"},
      {"both kinds, marked state stays", "-ALL-", "6", "EON", "EON"},
      {"no tube at all", "PA", "4", "ON", "DOFF"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TPageRequest r = Drive();
    Set(r.top, "SenderServiceName", "DVWebTube");
    r.page = {{"TubeGroup", k.group}, {"TubeDia", k.dia}, {"CanFood", k.food}};
    TxQELApplicationConnection a;
    Run("DVLTube", r, a);
    EXPECT_EQ(Value(a, "PageDisplayControl/CanFood"), k.expected);
  }
}

TEST_F(ComponentSelection, TubeOpenedFromTheMainPageShowsItsTubesFilters) {
  TPageRequest r = Drive();
  Set(r.components, "Tube2PartNo", "3820201");
  TxQELApplicationConnection a;
  Run("DVLTube", r, a);
  EXPECT_EQ(Value(a, "PageDisplayControl/TubeGroup"), "PA");
  EXPECT_EQ(Value(a, "PageDisplayControl/TubeColor"), "NT");
  EXPECT_EQ(Value(a, "PageDisplayControl/TubeDia"), "6");
  EXPECT_EQ(Value(a, "PageDisplayControl/CanFood"), "DON");
  // OldCanFood holds the plain choice, ON or OFF, without the mark for whether it can be changed;
  // CanFood carries that mark as DON.
  EXPECT_EQ(Value(a, "PageDisplayControl/OldCanFood"), "ON");
  EXPECT_EQ(Shown(a, "ReturnData", "PARTNO_"), std::vector<std::string>{"3820201"});
  EXPECT_EQ(Value(a, "SelectedComponents/CurrentTubePartNo"), "3820201");
  // Only the diameters available under the other filters are offered. The second request sends no
  // filters and gets all four, with 10 before 4 because the character 1 sorts before 4.
  EXPECT_EQ(Values(a, "AvailDia/Dia"), (std::vector<std::string>{"6", "8"}));
  // The diameter list is sorted as text.
  TPageRequest all = Drive();
  Set(all.top, "SenderServiceName", "DVWebTube");
  TxQELApplicationConnection b;
  Run("DVLTube", all, b);
  EXPECT_EQ(Values(b, "AvailDia/Dia"), (std::vector<std::string>{"10", "4", "6", "8"}));
  EXPECT_FALSE(b.XML_Read_ApplicationDOMNode("DVCylPartNo"));
}

TEST_F(ComponentSelection, TubeDiameterChangeChoosesTubeAndFittingsAgain) {
  TPageRequest r = Drive();
  Set(r.top, "SenderServiceName", "DVWebTube");
  Set(r.top, "TubePartNo", "3820102");
  Set(r.components, "FlowValvePartNo", "2630102");
  Set(r.components, "CurrentFittingL", "3710111");
  Set(r.components, "CurrentFittingR", "3710111");
  // A diameter that differs from OldTubeDia, here 8 against 6, tells the service that the user
  // changed it and that tube and fittings must be chosen again. The food choice agrees with its
  // old value, so the diameter is the only change.
  r.page = {{"TubeDia", "8"}, {"OldTubeDia", "6"}, {"CanFood", "EOFF"}, {"OldCanFood", "OFF"}};
  TxQELApplicationConnection a;
  Run("DVLTube", r, a);
  // The first 8 mm tube becomes current; the right end keeps the valve's
  // thread, the left end (the flow-control valve takes a push-in tube) any.
  EXPECT_EQ(Value(a, "SelectedComponents/CurrentTubePartNo"), "3820203");
  EXPECT_EQ(Value(a, "SelectedComponents/CurrentFittingR"), "3710120");
  EXPECT_EQ(Value(a, "SelectedComponents/CurrentFittingL"), "3710119");
  EXPECT_EQ(Value(a, "SelectedComponents/RequireAdapterL"), "1");
  // The text expected when the answer has no such unit: an end that needs no adapter gets no note
  // at all, not a note of 0.
  EXPECT_EQ(Value(a, "SelectedComponents/RequireAdapterR"), "<missing>");
  // The answer moves the old diameter up to the new one. If it stayed at 6, the next request would
  // look like another change and throw away the user's fittings.
  EXPECT_EQ(Value(a, "PageDisplayControl/OldTubeDia"), "8");
  EXPECT_EQ(Value(a, "PageDisplayControl/OldCanFood"), "OFF");
  EXPECT_EQ(Shown(a, "FirstFitData", "FLFITPARTNO_"), std::vector<std::string>{"3710120"});

  // Paging on afterwards (state as answered) keeps the chosen fittings.
  TPageRequest next = r;
  Set(next.top, "TubePartNo", "3820203");
  // A fitting other than the 3710120 chosen above, so that a fresh choice would show. It is kept
  // although its end then needs an adapter.
  Set(next.components, "CurrentFittingR", "3710121");
  // Both diameters are 8 now, so this request is plain paging.
  next.page = {{"TubeDia", "8"}, {"OldTubeDia", "8"}, {"CanFood", "EOFF"}, {"OldCanFood", "OFF"}};
  TxQELApplicationConnection b;
  Run("DVLTube", next, b);
  EXPECT_EQ(Value(b, "SelectedComponents/CurrentFittingR"), "3710121");
  EXPECT_EQ(Value(b, "SelectedComponents/RequireAdapterR"), "1");
}

// Every tube line ends at the valve on its right (the tube finder places its
// fittings so); the line to the cylinder starts at the flow-control valve's
// fitting side, or at the cylinder's port without one; the supply end has no
// component to fit. An end fitting needs an adapter only where its thread is
// not that component's.
TEST_F(ComponentSelection, TubeAdapterNotesFollowWhereEachFittingSits) {
  // The columns left and right are the part numbers of the two end fittings, empty for a tube
  // pushed in directly; adapterL and adapterR are the notes expected for them.
  struct Case {
    std::string name, whichTube, cylinder, flowValve, left, right, adapterL, adapterR;
  };
  const std::string none = "<missing>";
  const std::vector<Case> cases = {
      {"cylinder line as found: push-in flow-control valve, G1/8 at the valve", "CYLINDERV", "1530105", "2630102", "",
       "3710111", none, none},
      {"a G1/4 fitting at the G1/8 valve", "CYLINDERV", "1530105", "2630102", "", "3710112", none, "1"},
      {"a threaded fitting at the push-in flow-control valve", "CYLINDERV", "1530105", "2630102", "3710111", "3710111",
       "1", none},
      {"no flow-control valve: G1/8 at the G1/8 cylinder port", "CYLINDERV", "1530105", "", "3710111", "3710111", none,
       none},
      {"no flow-control valve: G1/8 at an M5 cylinder port", "CYLINDERV", "1530104", "", "3710111", "3710111", "1",
       none},
      {"supply line: the supply end has nothing to fit", "VALVEV", "1530105", "2630102", "3710113", "3710111", none,
       none},
      {"supply line: an M5 fitting at the G1/8 valve", "VALVEV", "1530105", "2630102", "", "3710110", none, "1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TPageRequest r = Drive();
    Set(r.top, "WhichTube", k.whichTube);
    Set(r.components, "CylPartNo", k.cylinder);
    // An empty part number stands for a drive without a flow-control valve, which makes the
    // cylinder's port the partner of the left end.
    Set(r.components, "FlowValvePartNo", k.flowValve);
    // CYLINDERV is the line from the valve to the cylinder, kept in the Tube2 units; VALVEV is the
    // supply line, kept in Tube1.
    const std::string line = k.whichTube == "CYLINDERV" ? "Tube2" : "Tube1";
    // Sent even when empty, because Drive() already has 3710111 at both ends. If the unit were
    // left alone, the push-in cases would test a G1/8 fitting instead.
    Set(r.components, line + "FittingL", k.left);
    Set(r.components, line + "FittingR", k.right);
    TxQELApplicationConnection a;
    Run("DVLTube", r, a);
    EXPECT_EQ(Value(a, "SelectedComponents/CurrentFittingL"), k.left);
    EXPECT_EQ(Value(a, "SelectedComponents/CurrentFittingR"), k.right);
    EXPECT_EQ(Value(a, "SelectedComponents/RequireAdapterL"), k.adapterL);
    EXPECT_EQ(Value(a, "SelectedComponents/RequireAdapterR"), k.adapterR);
  }
}

// ---- fittings ----------------------------------------------------------------

TEST_F(ComponentSelection, FittingListFollowsThePartnerThreadOrTheAdapter) {
  // Here current is the fitting already chosen, which need not be in listed: 3710112 has G1/4, so
  // at the G1/8 valve only 3710111 is offered. With the adapter note set the list follows the
  // fitting's own thread and offers 3710112, and CanMount becomes EON. An end without a thread to
  // match gets an empty list.
  struct Case {
    std::string name, whichTube, whichFitting, current, adapter, flowValve;
    std::vector<std::string> listed;
    std::string mount;
  };
  const std::vector<Case> cases = {
      {"line 2 right end: the valve's G1/8", "CYLINDERV", "FittingR", "3710112", "", "2630102", {"3710111"}, "OFF"},
      {"with an adapter: the fitting's own thread", "CYLINDERV", "FittingR", "3710112", "1", "2630102", {"3710112"},
       "EON"},
      {"line 2 left end at the flow-control valve's push-in side", "CYLINDERV", "FittingL", "3710111", "", "2630102",
       {}, "OFF"},
      {"line 2 left end without a flow-control valve: the cylinder's G1/8", "CYLINDERV", "FittingL", "3710112", "", "",
       {"3710111"}, "OFF"},
      {"line 1 right end: the valve", "VALVE", "FittingR", "3710111", "", "", {"3710111"}, "OFF"},
      {"line 1 left end has no partner", "VALVE", "FittingL", "3710111", "", "", {}, "OFF"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TPageRequest r = Drive();
    Set(r.top, "SenderServiceName", "DVWebTube");
    Set(r.top, "WhichTube", k.whichTube);
    Set(r.top, "WhichFitting", k.whichFitting);
    Set(r.components, "FlowValvePartNo", k.flowValve);
    // The same letter ends both unit names, CurrentFittingL or R and RequireAdapterL or R, so the
    // fitting and its note stay at one end.
    const std::string end = k.whichFitting == "FittingL" ? "L" : "R";
    Set(r.components, "CurrentFitting" + end, k.current);
    if (!k.adapter.empty()) Set(r.components, "RequireAdapter" + end, k.adapter);
    TxQELApplicationConnection a;
    Run("DVLFitting", r, a);
    EXPECT_EQ(Shown(a, "ReturnData", "FLFITPARTNO_"), k.listed);
    EXPECT_EQ(Value(a, "PageDisplayControl/CanMount"), k.mount);
    EXPECT_EQ(Value(a, "PageDisplayControl/FittingTyp"), "SG");
    EXPECT_EQ(Value(a, "SelectedComponents/CurrentFittingPartNo"), k.current);
  }
}

TEST_F(ComponentSelection, FittingFoodFilterOnlyForThePlainOnState) {
  // The 6 mm PUR tube's fittings are not food grade.
  for (const auto& [food, count] : std::vector<std::pair<std::string, std::string>>{{"EON", "1"}, {"DON", "1"}, {"on", "0"}}) {
    SCOPED_TRACE(food);
    TPageRequest r = Drive();
    Set(r.top, "SenderServiceName", "DVWebFitting");
    Set(r.top, "TubePartNo", "3820102");
    // In this request the filters travel among the SysPar units. The page list stays empty, so
    // there is no PageDisplayControl element.
    r.sysPar.insert(r.sysPar.end(), {{"CanMount", "ON"}, {"FittingDia", "1/8"}, {"CanFood", food}});
    TxQELApplicationConnection a;
    Run("DVLFitting", r, a);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RecordCount"), count);
  }
}

// ---- flow-control valves -----------------------------------------------------

TEST_F(ComponentSelection, FlowControlSearchFallsBackToAnyFittingThread) {
  TPageRequest r = Drive();
  Set(r.top, "SenderServiceName", "DVWebFCValve");
  // No valve matches a 4 mm tube together with the other filters. Instead of an empty list the
  // service drops the tube filter, and it reports that as -ALL- so that the page shows what was
  // really searched.
  r.page = {{"Adapter", "EOFF"}, {"DRTube", "4"}, {"DrCyl", "1/8"}, {"ControlWay", "0"}};
  TxQELApplicationConnection a;
  Run("DVLFCValve", r, a);
  EXPECT_EQ(Value(a, "PageDisplayControl/DRTube"), "-ALL-");
  EXPECT_EQ(Shown(a, "ReturnData", "PARTNO_"), std::vector<std::string>{"2630102"});
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("PartNo").Attr("Result"), "2630102,");
}

TEST_F(ComponentSelection, FlowControlWayOfTheCurrentValveSurvivesPaging) {
  // Opened from the main page with the supply-side valve (control way 1).
  TPageRequest open = Drive();
  Set(open.components, "FlowValvePartNo", "2630104");
  TxQELApplicationConnection a;
  Run("DVLFCValve", open, a);
  EXPECT_EQ(Value(a, "PageDisplayControl/Adapter"), "EOFF");
  EXPECT_EQ(Value(a, "PageDisplayControl/DrCyl"), "1/8");
  EXPECT_EQ(Value(a, "PageDisplayControl/ControlWay"), "1");
  EXPECT_EQ(Shown(a, "ReturnData", "PARTNO_"), std::vector<std::string>{"2630104"});

  struct Case {
    std::string name;
    Units page;
  };
  // Adapter ON and -ALL- widen the list from the single 2630104 to three valves. The two cases
  // differ in one unit only, the control way added to the copy below.
  const Units state = {{"Adapter", "ON"}, {"DRTube", "-ALL-"}, {"DrCyl", "1/8"}};
  Units withWay = state;
  withWay.emplace_back("ControlWay", "1");
  for (const auto& k : std::vector<Case>{{"the answer's control way sent back", withWay},
                                         {"a page that lost it: the current valve's", state}}) {
    SCOPED_TRACE(k.name);
    // The copy keeps FlowValvePartNo 2630104. In the second case that is the one source left for
    // control way 1.
    TPageRequest page = open;
    Set(page.top, "SenderServiceName", "DVWebFCValve");
    Set(page.top, "ViewPart", "1");
    page.page = k.page;
    TxQELApplicationConnection b;
    Run("DVLFCValve", page, b);
    // The order is neither numeric nor alphabetical, as 2630104 stands before 2630103, so the rows
    // must be compared in the order the service gives them.
    EXPECT_EQ(Shown(b, "ReturnData", "PARTNO_"), (std::vector<std::string>{"624518", "2630104", "2630103"}));
    EXPECT_EQ(Value(b, "PageDisplayControl/ControlWay"), "1");
  }
}

// ---- shock absorbers ---------------------------------------------------------

TEST_F(ComponentSelection, AbsorberEnergyTestsForAThreeJouleLoad) {
  // E = 2 J, F = 100 N, one absorber, no cycles, 0.1 m stroke: an absorber
  // of 10 mm stroke takes W = 3 J.
  TPageRequest r = Drive();
  Set(r.top, "SenderServiceName", "DVWebAbsorber");
  // About once an hour, the least cycle rate the page takes.
  r.page = {{"EnergyBeforeQQR", "2"}, {"ForceDampT0", "100"}, {"xQELSpinEdit_TimesPerHourValue", "0.00027"},
            {"xQELSpinEdit_CountValue", "1"}};
  TxQELApplicationConnection a;
  Run("DVLAbsorber", r, a);
  const auto listed = Shown(a, "ReturnData", "PARTNO_");
  struct Case {
    std::string partNo, why;
    bool listed;
  };
  // W is the energy plus force times stroke: 2 + 100 * 0.010 = 3 J, and for the 8 mm absorber 2 +
  // 100 * 0.008 = 2.8 J. An absorber must take more than W and be loaded by more than 25 percent,
  // both limits excluded: 3 J fails the first and 12 J the second, while 5 J is loaded by 60
  // percent.
  for (const auto& k : std::vector<Case>{{"5930112", "5 J per stroke", true},
                                         {"5930111", "3 J is not above 3 J", false},
                                         {"5930113", "12 J: 300 / 12 = 25 is not above 25", false},
                                         {"5930114", "not self-adjusting", false},
                                         {"5930103", "25 mm: loaded 10 % only", false},
                                         {"5930101", "8 mm, 3 J: W = 2.8 J", true}}) {
    // Compares found with expected, so an absorber listed by mistake fails just as one that is
    // missing.
    EXPECT_EQ(std::find(listed.begin(), listed.end(), k.partNo) != listed.end(), k.listed) << k.partNo << ": " << k.why;
  }
  // The page sends its fields with the prefix xQELSpinEdit_, while the answer holds the values as
  // plain CountValue and TimesPerHourValue.
  EXPECT_EQ(Value(a, "PageDisplayControl/EnergyBeforeQQR"), "2");
  EXPECT_EQ(Value(a, "PageDisplayControl/CountValue"), "1");
  EXPECT_EQ(Value(a, "PageDisplayControl/MyAbsorberType"), "KZT");
}

TEST_F(ComponentSelection, AbsorberPageValuesAreNumbers) {
  struct Case {
    std::string name, count, rate, showAll;
    std::string countOut, rateOut;
    std::size_t rows;
  };
  // Two absorbers take half of W each, 1.5 J for a stroke of 10 mm. At six strokes a second no
  // absorber passes the tests, but with ShowAll on the load no longer counts and six are listed,
  // which shows that the rate emptied the list and not the stroke limit.
  const std::vector<Case> cases = {
      {"two absorbers share the load", "2", "0.00027", "EOFF", "2", "0.00027", 3},
      {"one at six strokes a second", "1", "6", "EOFF", "1", "6", 0},
      {"show all: every self-adjusting absorber up to half the stroke", "1", "6", "on", "1", "6", 6},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TPageRequest r = Drive();
    Set(r.top, "SenderServiceName", "DVWebAbsorber");
    r.page = {{"EnergyBeforeQQR", "2"}, {"ForceDampT0", "100"}, {"xQELSpinEdit_TimesPerHourValue", k.rate},
              {"xQELSpinEdit_CountValue", k.count}, {"ShowAll", k.showAll}};
    TxQELApplicationConnection a;
    Run("DVLAbsorber", r, a);
    EXPECT_EQ(Value(a, "PageDisplayControl/CountValue"), k.countOut);
    EXPECT_EQ(Value(a, "PageDisplayControl/TimesPerHourValue"), k.rateOut);
    EXPECT_EQ(Shown(a, "ReturnData", "PARTNO_").size(), k.rows);
  }
  // A page far beyond the list keeps its number and shows the list's rows.
  TPageRequest far = Drive();
  Set(far.top, "SenderServiceName", "DVWebAbsorber");
  // The largest signed 64-bit number, where page times page size would overflow. Unlike the valve
  // selection, which goes to page 1 in such a case, this one returns the number as sent.
  Set(far.top, "ViewPart", "9223372036854775807");
  far.page = {{"EnergyBeforeQQR", "2"}, {"ForceDampT0", "100"}, {"xQELSpinEdit_CountValue", "1"},
              {"xQELSpinEdit_TimesPerHourValue", "0.00027"}};
  TxQELApplicationConnection f;
  Run("DVLAbsorber", far, f);
  EXPECT_EQ(f.XML_Read_ApplicationUnitWStr("ViewPart"), "9223372036854775807");
  EXPECT_EQ(Shown(f, "ReturnData", "PARTNO_").size(), 3u);
  // A rate or a count that is no number, or one outside its range (a count
  // also one that is no whole number), is refused by its field with that
  // range, never taken as another value; no list is made.
  struct Bad {
    // The first two are what the page sends, the rest what the message must say. Text that is no
    // number gives ~InputErrNumber; a number outside the limits gives ~InputErrRange, and so does
    // 1.5, which lies between 1 and 2 but is no whole count. Each row has one bad field, hence
    // exactly one message.
    const char *rate, *count, *field, *key, *min, *max, *unit;
  };
  for (const Bad& b : {Bad{"0 OR 1=1", "1", "xQELSpinEdit_TimesPerHourValue", "~InputErrNumber", "0.00027", "6", "1/s"},
                       Bad{"-5", "1", "xQELSpinEdit_TimesPerHourValue", "~InputErrRange", "0.00027", "6", "1/s"},
                       Bad{"0", "1", "xQELSpinEdit_TimesPerHourValue", "~InputErrRange", "0.00027", "6", "1/s"},
                       Bad{"6.01", "1", "xQELSpinEdit_TimesPerHourValue", "~InputErrRange", "0.00027", "6", "1/s"},
                       Bad{"1e9", "1", "xQELSpinEdit_TimesPerHourValue", "~InputErrRange", "0.00027", "6", "1/s"},
                       Bad{"1", "two", "xQELSpinEdit_CountValue", "~InputErrNumber", "1", "2", ""},
                       Bad{"1", "1.5", "xQELSpinEdit_CountValue", "~InputErrRange", "1", "2", ""},
                       Bad{"1", "-3", "xQELSpinEdit_CountValue", "~InputErrRange", "1", "2", ""},
                       Bad{"1", "0", "xQELSpinEdit_CountValue", "~InputErrRange", "1", "2", ""},
                       Bad{"1", "7", "xQELSpinEdit_CountValue", "~InputErrRange", "1", "2", ""}}) {
    SCOPED_TRACE(std::string(b.rate) + " / " + b.count);
    TPageRequest bad = Drive();
    Set(bad.top, "SenderServiceName", "DVWebAbsorber");
    bad.page = {{"EnergyBeforeQQR", "2"}, {"xQELSpinEdit_TimesPerHourValue", b.rate},
                {"xQELSpinEdit_CountValue", b.count}};
    TxQELApplicationConnection a;
    Call("DVLAbsorber", Text(bad), a);
    // Bad input is no service error: the answer is a normal one that carries an InputError
    // message, so this check has to pass before the message is read.
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("InputError/Message").size(), 1u);
    EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Field"), b.field);
    EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Value"), b.key);
    EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Min"), b.min);
    EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Max"), b.max);
    EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Unit"), b.unit);
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("RecordCount"));
    // The page gets the texts back as they were typed, to be mended there.
    EXPECT_EQ(Value(a, "PageDisplayControl/CountValue"), b.count);
  }
}

TEST_F(ComponentSelection, AbsorberWithoutEnergySimulatesTheDrive) {
  // The energy the simulation of this drive gives.
  // (The absorber's simulation request names no silencer.)
  TPageRequest simulation = Drive();
  simulation.top.emplace_back("NeedDynaResult", "FALSE");
  // Both simulations must run the same drive, or their energies could not be compared. Setting the
  // unit to empty overrides the silencer that Drive() puts in.
  Set(simulation.components, "SilencerPartNo", "");
  TxQELApplicationConnection s;
  Run("DVLSimulation", simulation, s);
  const std::string energy = Value(s, "SimulationResult/EnergyBeforeQQR");
  // Makes the comparison below meaningful: with an energy of zero, an answer that never simulated
  // anything could match as well.
  ASSERT_GT(std::stod(energy), 0.0001);

  struct Case {
    std::string name, absorber, givenEnergy;
  };
  for (const auto& k : std::vector<Case>{{"no absorber, no energy", "", ""},
                                         {"an absorber chosen: its energy is not trusted", "5930102", "7"}}) {
    SCOPED_TRACE(k.name);
    TPageRequest r = Drive();
    Set(r.components, "AbsorberPartNo", k.absorber);
    // The energy of 7 is sent only together with an absorber and must not come back; the simulated
    // value is expected in both cases.
    if (!k.givenEnergy.empty()) Set(r.components, "EnergyBeforeQQR", k.givenEnergy);
    TxQELApplicationConnection a;
    Run("DVLAbsorber", r, a);
    // Compared as numbers, so a different way of writing the same value does not fail the test.
    EXPECT_DOUBLE_EQ(std::stod(Value(a, "PageDisplayControl/EnergyBeforeQQR")), std::stod(energy));
    EXPECT_EQ(Value(a, "PageDisplayControl/MyAbsorberType"), "KZTC");
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewPart"), "1");
  }
  // An energy the main page already has is taken as it is.
  TPageRequest given = Drive();
  // Drive() has no absorber, and under that condition a given energy is used. The text returns
  // exactly as sent, which a simulated value would not match.
  Set(given.components, "EnergyBeforeQQR", "2.5");
  TxQELApplicationConnection g;
  Run("DVLAbsorber", given, g);
  EXPECT_EQ(Value(g, "PageDisplayControl/EnergyBeforeQQR"), "2.5");
}

// A rotary drive's absorber stops the swivel by the arc its stroke takes at
// the impact radius (here the drive's stop radius, its bore): the list offers
// only absorbers of at most half the swivel's arc, and a run whose absorber
// takes the whole swivel is refused with the reason instead of a result.
TEST_F(ComponentSelection, RotaryAbsorbersFitTheSwivel) {
  const double pi = 3.14159265358979;
  struct Drive {
    const char* partNo;
    double stopRadius;  // m
  };
  struct Absorber {
    const char* partNo;
    double stroke;  // m
  };
  // The stop radii and strokes are repeated here in metres and have to agree with the sizing
  // tables the services read, since both limits below are worked out from them.
  const Drive drives[] = {{"1560101", 0.012}, {"1560102", 0.016}, {"1560103", 0.025}, {"1560202", 0.025}};
  const Absorber absorbers[] = {{"5930101", 0.008}, {"5930102", 0.012}, {"5930111", 0.010}, {"5930103", 0.025}};
  for (const Drive& d : drives) {
    for (double degrees : {25.0, 60.0, 180.0}) {
      const double swivel = degrees * pi / 180;
      SCOPED_TRACE(std::string(d.partNo) + " " + std::to_string(degrees) + " deg");
      // Built from scratch because a rotary drive is described by StartAngle, EndAngle and a
      // moment of inertia instead of a stroke. EndAngle goes out in radians with the six decimals
      // of to_string: 25 degrees becomes 0.436332.
      TPageRequest r;
      r.top = {{"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebAbsorber"}, {"NeedDynaResult", "FALSE"}};
      r.sysPar = {{"Pressure_In", "800000"}, {"MassLoad_In", "0"},   {"JMassLoad_In", "0.001"},
                  {"StartAngle", "0"},       {"EndAngle", std::to_string(swivel)},
                  {"Time_In", "1"},          {"TubeLength1", "1"}, {"TubeLength2", "1"}};
      r.components = {{"CylPartNo", d.partNo},    {"ValvePartNo", "2610101"},   {"SilencerPartNo", "2640101"},
                      {"Tube1PartNo", "3820102"}, {"Tube1FittingL", "3710110"}, {"Tube1FittingR", "3710110"},
                      {"Tube2PartNo", "3820102"}, {"Tube2FittingL", "3710110"}, {"Tube2FittingR", "3710110"}};
      // Every self-adjusting absorber up to the limit, whatever the energy.
      r.page = {{"EnergyBeforeQQR", "0.01"}, {"ForceDampT0", "0"}, {"xQELSpinEdit_CountValue", "1"},
                {"xQELSpinEdit_TimesPerHourValue", "0.00027"}, {"ShowAll", "ON"}};
      // One page large enough for the whole list, so that an absorber missing from the page is
      // really missing from the list.
      Set(r.top, "MaxView", "100");
      TxQELApplicationConnection list;
      Run("DVLAbsorber", r, list);
      // Half the arc in millimetres: swivel * radius * 1000 / 2. For 180 degrees at 12 mm that is
      // 18.8 mm, so strokes of 8, 10 and 12 mm are offered and 25 mm is not; for 60 degrees it is
      // 6.3 mm and none of the four fits.
      const double limitMm = swivel * d.stopRadius * 500;
      const auto strokes = Shown(list, "ReturnData", "STROKE_");
      // Checks each row shown, also absorbers that are not among the four above. The small
      // allowance covers rounding in the product.
      for (const auto& stroke : strokes) EXPECT_LE(std::stod(stroke), limitMm + 1e-9);
      const auto listed = Shown(list, "ReturnData", "PARTNO_");
      for (const Absorber& a : absorbers)
        EXPECT_EQ(std::find(listed.begin(), listed.end(), a.partNo) != listed.end(), a.stroke * 1000 <= limitMm)
            << a.partNo;

      for (const Absorber& a : absorbers) {
        SCOPED_TRACE(a.partNo);
        // A copy, so the absorber of one run does not stay in the request for the next.
        TPageRequest run = r;
        Set(run.components, "AbsorberPartNo", a.partNo);
        TxQELApplicationConnection sim;
        Run("DVLRSimulation", run, sim);
        // Stroke over radius is the angle the absorber takes, and a run is refused only from the
        // whole swivel on, not from half as in the list. The 8 mm absorber at 12 mm takes 0.67
        // rad, about 38 degrees: refused for a swivel of 25 degrees, but simulated for 60 degrees
        // although the list does not offer it there.
        if (a.stroke / d.stopRadius >= swivel) {
          EXPECT_EQ(sim.XML_Read_Text("InputError/Message/@Value"), "~InputErrAbsorberSwivel");
          EXPECT_EQ(sim.XML_Read_Text("InputError/Message/@PartNo"), a.partNo);
          // A refused run must carry the message alone; a result beside it could be taken for a
          // valid one.
          EXPECT_FALSE(sim.XML_Read_ApplicationDOMNode("SimulationResult"));
        } else {
          // Stops the test if there is no result, because the stod calls below would throw on a
          // text that is no number. The whole answer is printed to show the reason.
          ASSERT_TRUE(sim.XML_Read_ApplicationDOMNode("SimulationResult")) << sim.XML_Write_AsWideString();
          EXPECT_GT(std::stod(Value(sim, "SimulationResult/AverageSpeed")), 0);
          EXPECT_GT(std::stod(Value(sim, "SimulationResult/TotalPosTime")), 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace xqel::test
