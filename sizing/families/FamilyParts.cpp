/*
 * Does the arithmetic, reading and writing that the sizing services of several drive kinds have in
 * common. The functions keep no state between calls: input comes in as arguments, and results go
 * back as return values or into the answer connection. The longest path is a paged list, where
 * WritePagedDrives lets PageOf pick the row range, writes those rows through the caller's writeRow
 * and hands the part numbers it showed to WritePictures.
 */
#include "sizing/families/FamilyParts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "framework/Document.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuSingle.h"
#include "support/CatalogClients.h"

namespace xqel::sizing::families {

void RequireOpenLine(std::string_view service, double conductance) {
  // The negated comparison also refuses NaN, for which "conductance > 0" is false; isfinite then
  // catches infinity.
  if (!(conductance > 0) || !std::isfinite(conductance))
    throw ExQELError(xqel::kErrBadRequest,
                     std::string(service) + ": the air path is closed (a component of the line is missing)");
}

bool ReadBoolean(const TCaseReader& r, std::string_view name, bool def) {
  return r.Has(name) ? JStrToBool(r.Text(name), def) : def;
}

double AirConsumption(const TCylDat& cyl, const TSysParData& s, double stroke, double tube2Diameter) {
  using DimvaloFunc::CircleArea;
  double swept;
  if (cyl.ActionKind == 1) {
    // A rotary drive sweeps its effective area (mm²) along the arc of its
    // lever radius; the stroke is the swivel angle.
    swept = cyl.AreaEff * 1e-6 * cyl.Radius * stroke;
  } else {
    // Every drive has at least one piston, also where the table gives no count.
    const double pistons = cyl.PistonNum > 0 ? cyl.PistonNum : 1;
    double area = pistons * CircleArea(cyl.Dz);
    // A single-acting cylinder fills its own chamber on either stroke, as the
    // engine runs it: a pushing one the full bore, a pulling one the ring
    // beside the rod. Which stroke is sized says nothing of it: the other
    // stroke is the spring's.
    if (TSimuSingle::RodSideChamber(cyl, s)) area -= pistons * CircleArea(cyl.Ds);
    swept = area * stroke;
  }
  const double volume = swept + CircleArea(tube2Diameter) * s.TubeLength2;
  // The factor 1000 turns m³ into litres. Pressure_In counts from ambient, so ambient is added
  // before dividing: with ambient at 1 bar, a supply of 6 bar makes 7 normal litres of each litre
  // filled.
  return volume * 1000 * (s.Pressure_In + DimvaloFunc::AmbientPressure) / DimvaloFunc::AmbientPressure;
}

TPage PageOf(int count, int size, int page) {
  TPage p;
  size = std::max(1, size);
  // Rounds up so that a part-filled page counts: 25 rows at size 10 give (25 + 9) / 10 = 3 pages.
  p.pages = (count + size - 1) / size;
  // A page outside the list falls back to the first. An empty list has 0 pages but still answers
  // page 1.
  p.page = page < 1 || page > p.pages ? 1 : page;
  p.first = (p.page - 1) * size;
  if (p.first > count) p.first = count - size;
  if (p.first < 0) p.first = 0;
  // The bound is inclusive: page 3 of those 25 rows runs from 20 to min(29, 24) = 24. An empty
  // list gets first 0 and last -1, so no row falls inside.
  p.last = std::min(p.first + size - 1, count - 1);
  return p;
}

}  // namespace xqel::sizing::families

namespace xqel::sizing::families {

std::string NodeFilterText(TxQELService& service, const std::string& nodeId, std::string_view cylinderType) {
  std::string filter;
  TxQELNameValues units{{"NodeID", nodeId}};
  if (!cylinderType.empty()) units.emplace_back("CylinderType", std::string(cylinderType));
  service.SendXMLTo_Result("DVIDToSQL", nullptr, "SQLFilter", filter, units);
  return filter;
}

}  // namespace xqel::sizing::families


namespace xqel::sizing::families {

std::string PageUnit(const TxQELApplicationConnection& c, std::string_view name, std::string_view def) {
  const TUnitScope page(c, "PageDisplayControl");
  return page.Inside() ? page.Text(name, def) : std::string(def);
}

// The reply is read as lines of the form name=value. The result follows the order of names, not
// that of the lines, and a name that comes back twice keeps its last value.
std::vector<double> AskLimits(TxQELService& service, std::string_view receiver, std::string_view element,
                              const std::vector<std::string>& lines, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  service.SendXMLTo_MultiResult(receiver, nullptr, element, lines, names, out);
  std::vector<double> values(names.size(), 0.0);
  for (const std::string& line : out) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The comparison spans the whole text before the first '=', so a name has to match in full:
    // "Max=5" fills Max but not MaxStroke.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (line.compare(0, eq, names[i]) == 0) values[i] = xQELStrToExtendedS(line.substr(eq + 1), 0);
  }
  return values;
}

void WritePictures(TxQELService& service, TxQELApplicationConnection& c, const std::vector<std::string>& partNos) {
  std::string info;
  // Each part gives two entries, SI0 and PIC: part 123 becomes "PartNo;123;SI0;PartNo;123;PIC;".
  for (const std::string& p : partNos) info += "PartNo;" + p + ";SI0;PartNo;" + p + ";PIC;";
  // The pictures are fetched into a connection of their own with c's context, so that only the
  // data set nodes reach the answer, and none when the fetch reports failure.
  TxQELApplicationConnection blobs;
  blobs.CopyContextFrom(c);
  if (QEL3BlobServerV1_GetBlobFileNamesDataSet(&service, info, true, ";", "/", blobs, "CylPicturesBlob"))
    for (const auto& node : blobs.XML_Read_ApplicationDOMNodes("xQELDataset")) c.XML_Write_ApplicationXMLNode(node);
}

int WritePagedDrives(TxQELService& service, TxQELApplicationConnection& c, TxQELCustomDataSet& ds, long long maxView,
                     long long viewPart, const std::function<void(TxQELCustomDataSet&)>& writeRow) {
  const int count = static_cast<int>(ds.RecordCount());
  const TPage page = PageOf(count, static_cast<int>(maxView), static_cast<int>(viewPart));
  c.XML_Write_ApplicationUnitWStr("RecordCount", std::to_string(count));
  c.XML_Write_ApplicationUnitInt("ViewParts", page.pages);
  std::vector<std::string> shown;
  c.XML_Write_ApplicationTagStart("xQELDataset", true);
  c.XML_Write_ApplicationAttribute("Name", "ReturnData");
  c.XML_Write_ApplicationTagStart("DATAPACKET", true);
  c.XML_Write_ApplicationTagStart("ROWDATA", true);
  int row = 0;
  for (ds.First(); !ds.Eof(); ds.Next(), ++row) {
    // Rows are numbered by walking the set from its start, so the rows of other pages are passed
    // over here rather than never visited.
    if (row < page.first || row > page.last) continue;
    shown.push_back(ds.FieldByName("PARTNO_").AsString());
    c.XML_Write_ApplicationTagStart("ROW", true);
    // writeRow runs while ROW is open, so it can still add attributes. It must not move the cursor
    // of ds, which this loop advances.
    writeRow(ds);
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  // Written after the closing tags, so the pictures stand beside ReturnData and not inside it.
  WritePictures(service, c, shown);
  return page.page;
}

// The method is trimmed and compared in upper case, then replaced by a fixed text, so no request
// text gets into the sort key. " hub;desc" with prefix "D." gives "D.STROKE_ DESC".
std::string DriveOrderKey(std::string_view order, std::string_view prefix) {
  static constexpr std::pair<const char*, const char*> kKeys[] = {
      {"PARTNO;ASC", "PARTNO_ ASC"},  {"PARTNO;DESC", "PARTNO_ DESC"},         {"TYPE;ASC", "FAMILY_ ASC"},
      {"TYPE;DESC", "FAMILY_ DESC"},  {"HUB;ASC", "STROKE_ ASC"},              {"HUB;DESC", "STROKE_ DESC"},
      {"THREAD;ASC", "PNEUCONNECTION_ ASC"}, {"THREAD;DESC", "PNEUCONNECTION_ DESC"}};
  const std::string o = xqel::AsciiUpper(xqel::Trim(order));
  for (const auto& [method, key] : kKeys)
    if (o == method) return std::string(prefix) + key;
  return {};
}

// Both lists grow in the same pass, so the n-th part number belongs to the n-th type code. An
// empty set still writes both elements, with an empty Result.
void WriteQuickSearch(TxQELApplicationConnection& c, TxQELCustomDataSet& ds) {
  std::string partNos, typeCodes;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    partNos += ds.FieldByName("PARTNO_").AsString() + ",";
    typeCodes += ds.FieldByName("TYPE_").AsString() + ",";
  }
  for (auto [name, value] : {std::pair{"PartNo", &partNos}, std::pair{"TypeCode", &typeCodes}}) {
    c.XML_Write_ApplicationTagStart(name, true);
    c.XML_Write_ApplicationAttribute("Result", *value);
    c.XML_Write_ApplicationTagStop();
  }
}

}  // namespace xqel::sizing::families
