// What the single-acting and rotary services share: tube lines with their
// fittings, the throttle conductance of a flow-control valve setting, the
// SimulationResult document of a local run, booleans of the case and the
// paging of a selection list.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/SimuMethod.h"
#include "sizing/services/CaseCheck.h"
#include "sizing/services/SimulationAnswer.h"
#include "sizing/services/SizingCase.h"

namespace xqel::sizing::families {

// A line whose conductance is 0 (a component not found) moves nothing: the
// run is refused rather than left to run into the engine's time limit.
void RequireOpenLine(std::string_view service, double conductance);

// A Boolean unit anywhere in the request.
bool ReadBoolean(const TCaseReader& r, std::string_view name, bool def);

// Air of one stroke in normal litres: the chamber and the working tube filled
// at supply pressure. A rotary drive's stroke is its swivel angle in rad.
double AirConsumption(const TCylDat& cyl, const TSysParData& s, double stroke, double tube2Diameter);

// The rows of one page of a list of count rows.
struct TPage {
  int pages = 0;  // number of pages
  int page = 1;   // the page shown
  int first = 0;  // first shown row, from 0
  int last = -1;  // last shown row
};
// A page size below 1 counts as 1 (the number of pages divides by it).
TPage PageOf(int count, int size, int page);

}  // namespace xqel::sizing::families

namespace xqel::sizing::families {

// The condition DVIDToSQL answers for a catalogue node and drive kind, as
// text (empty when the node selects nothing).
std::string NodeFilterText(TxQELService& service, const std::string& nodeId, std::string_view cylinderType);

}  // namespace xqel::sizing::families

namespace xqel::sizing::families {


// A unit of the element PageDisplayControl.
std::string PageUnit(const TxQELApplicationConnection& c, std::string_view name, std::string_view def);

// The limits service's answer: the named numbers below the element; a name
// that does not come back reads 0.
std::vector<double> AskLimits(TxQELService& service, std::string_view receiver, std::string_view element,
                              const std::vector<std::string>& lines, const std::vector<std::string>& names);

// The pictures of the shown part numbers as the data set CylPicturesBlob.
void WritePictures(TxQELService& service, TxQELApplicationConnection& c, const std::vector<std::string>& partNos);

// One page of a drive list as the data set ReturnData, after its RecordCount
// and ViewParts: a ROW per shown drive whose attributes writeRow writes, then
// the pictures of the shown drives. Answers the page shown.
int WritePagedDrives(TxQELService& service, TxQELApplicationConnection& c, TxQELCustomDataSet& ds, long long maxView,
                     long long viewPart, const std::function<void(TxQELCustomDataSet&)>& writeRow);

// The sort key of a drive list's OrderMethod over columns with the given
// prefix; empty for no or an unknown method.
std::string DriveOrderKey(std::string_view order, std::string_view prefix);

// PartNo and TypeCode with attribute Result: the two columns' values, each
// followed by a comma.
void WriteQuickSearch(TxQELApplicationConnection& c, TxQELCustomDataSet& ds);

// "%text%" for a LIKE over a bound value.
inline std::string Contains(const std::string& text) { return "%" + text + "%"; }

}  // namespace xqel::sizing::families
