/*
 * Gives the component selection pages their common steps from request to answer. ReadCase gathers
 * the sizing case, and AnswerRefusedCase answers at once when numbers in it are refused. Fill runs
 * a statement through the data set, and PageOf turns the rows and the wanted page into a range
 * First..Last. WriteRows and BlobInfoOf accept that same inclusive range, which keeps pictures and
 * rows in step. What lasts between calls sits in the data module: its data set, SqlId and Lines.
 */
#include "sizing/components/Selection.h"

#include <algorithm>
#include <cctype>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "support/CatalogClients.h"

namespace xqel::sizing::components {

using xqel::xml::Node;

// The callback reads SqlId and Lines when the data set is opened, not when it is set up here, so
// one module can serve different statements. It captures this, so the module must stay at its
// address for as long as the data set can be opened.
TSelectionDataModule::TSelectionDataModule(std::string name) : TxQELCustomDataModule(std::move(name)) {
  xQELDataSet1.xQELDBService = "DVDataBaseV2";
  xQELDataSet1.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("DVSQLID", SqlId);
    call.XML_Write_ApplicationUnitInt("DVSQLParaNum", static_cast<long long>(Lines.size()));
    WriteSqlParameters(&Lines, call);
  };
}

TxQELDataSet& TSelectionDataModule::Fill(const TxQELApplicationConnection& c, std::string_view sqlId,
                                         TSqlParameters lines) {
  // The id and the lines must be in place before Open, because the callback picks them up while
  // the data set is being filled. The result refers to the module's one data set, so a second Fill
  // changes the rows behind a reference kept from the first.
  SqlId = std::string(sqlId);
  Lines = std::move(lines);
  xQELDataSet1.MasterConnection = &c;
  xQELDataSet1.Open();
  xQELDataSet1.First();
  return xQELDataSet1;
}

namespace {

Node PageNode(const TxQELApplicationConnection& c, std::string_view name) {
  // An element inside PageDisplayControl wins over one of the same name at the top; the top is
  // tried when the control element or the child is absent. Without an application node the result
  // is an empty Node, which tests false.
  Node app = c.InputApplicationNode();
  if (!app) return {};
  if (Node page = app.Child("PageDisplayControl"))
    if (Node n = page.Child(name)) return n;
  return app.Child(name);
}

}  // namespace

std::string PageUnit(const TxQELApplicationConnection& c, std::string_view name, std::string_view def) {
  Node n = PageNode(c, name);
  // The default stands only for a missing element: a unit that is present gives its own value,
  // even an empty one.
  return n ? xqel::UnitValueOf(n) : std::string(def);
}

bool HasPageUnit(const TxQELApplicationConnection& c, std::string_view name) {
  return static_cast<bool>(PageNode(c, name));
}

long long IntegerUnit(const TxQELApplicationConnection& c, std::string_view name, long long def) {
  if (!c.XML_Read_ApplicationUnitExists(name)) return def;
  return xqel::StrToIntDef(xqel::Trim(c.XML_Read_ApplicationUnitWStr(name)), def);
}

bool Blank(std::string_view s) {
  // True for empty text too, since all_of holds for no characters. The unsigned char parameter
  // matters: std::isspace is undefined for negative values, which a plain char can hold.
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isspace(ch) != 0; });
}

// Finds the page number, corrects it for the rule, then turns it into a row range. With 25 rows,
// size 10 and page 3, Pages is (25 + 9) / 10 = 3, First is 20 and Last is min(29, 24) = 24. An
// empty list gives First 0 and Last -1, so a loop over the range does nothing.
TPage PageOf(const TxQELCustomDataSet& rows, std::string_view keyField, std::string_view current,
             long long pageSize, long long page, TPaging rule) {
  TPage p;
  // A page size below 1 stands for the default; one above any list's length
  // is cut, so no page count divides by zero or overflows.
  constexpr long long kLargestPage = 1000000;
  p.PageSize = pageSize < 1 ? 10 : std::min(pageSize, kLargestPage);
  p.Count = static_cast<long long>(rows.RecordCount());
  p.Pages = (p.Count + p.PageSize - 1) / p.PageSize;
  // A page below 1 asks for the page that holds the current item. Only the Tube rule also searches
  // when the number is past the end.
  const bool search = page < 1 || (rule == TPaging::Tube && page > p.Pages);
  if (search) {
    // Count each row before comparing: an item not in the list gives the
    // last page, an empty list page 0.
    const int key = rows.FieldIndex(keyField);
    long long counted = 0;
    for (const auto& row : rows.Rows()) {
      ++counted;
      if (key >= 0 && static_cast<std::size_t>(key) < row.size() && row[static_cast<std::size_t>(key)].AsString() == current)
        break;
    }
    // counted is the 1-based position of the match: item 12 at size 10 gives (12 + 9) / 10 = page
    // 2.
    page = (counted + p.PageSize - 1) / p.PageSize;
  }
  // Valve falls back to page 1 for a number past the end, and Valve and Tube both turn the 0 of an
  // empty list into 1. Absorber keeps its number, even 0.
  if (rule != TPaging::Absorber && (page < 1 || page > p.Pages)) page = 1;
  p.Page = page;
  // A page beyond the rows starts past the count (and never overflows).
  p.First = page - 1 > p.Count ? p.Count + 1 : (page - 1) * p.PageSize;
  // Under Absorber a start past the rows falls back to the last PageSize rows: page 7 of 25 rows
  // at size 10 would start at 60, so First becomes 15 and Last 24, while Page stays 7. With fewer
  // rows than the page size the difference is negative and the next line lifts it to 0.
  if (p.First > p.Count) p.First = rule == TPaging::Tube ? 0 : p.Count - p.PageSize;
  if (p.First < 0) p.First = 0;
  p.Last = std::min(p.First + p.PageSize - 1, p.Count - 1);
  return p;
}

void WriteCount(TxQELApplicationConnection& c, const TPage& p) {
  c.XML_Write_ApplicationUnitWStr("RecordCount", std::to_string(p.Count));
  c.XML_Write_ApplicationUnitWStr("ViewParts", std::to_string(p.Pages));
}

void WriteRows(TxQELApplicationConnection& c, std::string_view name, const TxQELCustomDataSet& rows,
               const std::vector<std::string>& fields, long long first, long long last) {
  c.XML_Write_ApplicationTagStart("xQELDataset", true);
  c.XML_Write_ApplicationAttribute("Name", name);
  c.XML_Write_ApplicationTagStart("DATAPACKET", true);
  c.XML_Write_ApplicationAttribute("Version", "2.0");
  c.XML_Write_ApplicationTagStart("ROWDATA");
  std::vector<int> index;
  // Column positions are looked up once, before the rows. A field the data set lacks keeps its
  // place with a negative index and comes out as an empty attribute, so each ROW carries the full
  // list of names.
  for (const auto& f : fields) index.push_back(rows.FieldIndex(f));
  for (long long r = std::max(0LL, first); r <= last && r < static_cast<long long>(rows.RecordCount()); ++r) {
    const auto& row = rows.Rows()[static_cast<std::size_t>(r)];
    c.XML_Write_ApplicationTagStart("ROW", true);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const int k = index[i];
      c.XML_Write_ApplicationAttribute(
          fields[i], k >= 0 && static_cast<std::size_t>(k) < row.size() ? row[static_cast<std::size_t>(k)].AsString() : "");
    }
    c.XML_Write_ApplicationTagStop();
  }
  // Closes ROWDATA, DATAPACKET and xQELDataset in that order; the number of stops must match the
  // starts above.
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
}

std::string BlobInfoOf(const TxQELCustomDataSet& rows, std::string_view keyField, long long first, long long last) {
  std::string info;
  const int key = rows.FieldIndex(keyField);
  if (key < 0) return info;
  for (long long r = std::max(0LL, first); r <= last && r < static_cast<long long>(rows.RecordCount()); ++r) {
    const std::string partNo = rows.Rows()[static_cast<std::size_t>(r)][static_cast<std::size_t>(key)].AsString();
    // The closing semicolon lets the entries of several rows follow each other with no separator
    // added between them.
    info += "PartNo;" + partNo + ";SI0;PartNo;" + partNo + ";PIC;";
  }
  return info;
}

void WritePictures(TxQELService& service, TxQELApplicationConnection& c, const std::string& blobInfo,
                   const std::string& dataSetName) {
  // The blob server answers on a connection of its own; its data set joins this answer.
  TxQELApplicationConnection pictures(&c);
  // If the call returns false, nothing is added and the page goes out without this data set.
  if (QEL3BlobServerV1_GetBlobFileNamesDataSet(&service, blobInfo, true, ";", "/", pictures, dataSetName))
    for (const auto& node : pictures.XML_Read_ApplicationDOMNodes("xQELDataset")) c.XML_Write_ApplicationXMLNode(node);
}

void WriteQuickSearch(TxQELApplicationConnection& c, const TxQELCustomDataSet& rows) {
  // Covers the whole data set, not just the shown page. A missing column still yields its element,
  // with an empty Result.
  std::string partNos, types;
  const int p = rows.FieldIndex("PARTNO_"), t = rows.FieldIndex("TYPE_");
  for (const auto& row : rows.Rows()) {
    if (p >= 0) partNos += row[static_cast<std::size_t>(p)].AsString() + ",";
    if (t >= 0) types += row[static_cast<std::size_t>(t)].AsString() + ",";
  }
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"PartNo", partNos}, {"TypeCode", types}}) {
    c.XML_Write_ApplicationTagStart(name, true);
    c.XML_Write_ApplicationAttribute("Result", value);
    c.XML_Write_ApplicationTagStop();
  }
}

std::vector<std::string> SortedValues(const TxQELCustomDataSet& rows, std::string_view field) {
  std::vector<std::string> values;
  const int k = rows.FieldIndex(field);
  if (k < 0) return values;
  for (const auto& row : rows.Rows()) {
    const auto& v = row[static_cast<std::size_t>(k)];
    if (!v.IsNull()) values.push_back(v.AsString());
  }
  auto less = [](const std::string& a, const std::string& b) { return xqel::AsciiUpper(a) < xqel::AsciiUpper(b); };
  // unique removes only neighbours, so the sort must treat case the same way. Being stable, it
  // keeps the spelling met first: b, A, B, a sorts to A, a, b, B and leaves A, b.
  std::stable_sort(values.begin(), values.end(), less);
  values.erase(std::unique(values.begin(), values.end(),
                           [](const std::string& a, const std::string& b) { return xqel::IEquals(a, b); }),
               values.end());
  return values;
}

void WriteValueList(TxQELApplicationConnection& c, std::string_view list, std::string_view item,
                    const std::vector<std::string>& values) {
  c.XML_Write_ApplicationTagStart(list, true);
  for (const auto& v : values) {
    c.XML_Write_ApplicationTagStart(item, true);
    c.XML_Write_ApplicationAttribute("Value", v);
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
}

TCase ReadCase(const TxQELApplicationConnection& c, std::string_view callerName) {
  TCase k;
  // The kind must be settled first, since ReadSysPar takes it as an argument.
  k.Kind = c.XML_Read_ApplicationUnitWStr("WebCylinderType");
  if (Blank(k.Kind)) k.Kind = c.XML_Read_ApplicationUnitWStr("CylinderType");
  k.SysPar = ReadSysPar(c, k.Kind);
  DimvaloFunc::MakeSysParPositive(callerName, k.SysPar);
  const TCaseReader reader(c);
  k.Parts = ReadSelectedComponents(reader);
  // Set only when the unit is there, so that WriteEcho can tell an absent count from an empty one.
  if (reader.Has("AbsorberCount")) k.AbsorberCount = reader.Text("AbsorberCount");
  k.Common = ReadCommonUnits(c);
  // Overwrites the type read by ReadCommonUnits, so the echo carries the resolved kind even when
  // it came as WebCylinderType.
  k.Common.CylinderType = k.Kind;
  return k;
}

bool LoadCaseDrive(TxDimvaloCompDat& loader, const TCase& k, TCylDat& drive) {
  if (k.Kind == "Rotary") return loader.LoadRotaryDrive(k.Parts.CylPartNo, drive);
  return loader.LoadCylinder(k.Parts.CylPartNo, drive, k.SysPar.Stroke_In);
}

std::string TubeEndThreadName(TxDimvaloCompDat& loader, const TCase& k, bool line2, bool right) {
  // The qualified call reaches the function of the enclosing namespace; this overload just unpacks
  // the case for it.
  return sizing::TubeEndThreadName(loader, k.Kind, k.Parts, k.SysPar.Stroke_In, line2, right);
}

void WriteEcho(TxQELApplicationConnection& c, const TCase& k, bool withCylPartNo, const TxQELNameValues& extra) {
  WriteSysPar(c, k.SysPar, k.Kind);
  const TCommonUnits& u = k.Common;
  c.XML_Write_ApplicationUnitInt("WithFCValve", u.WithFCValve);
  c.XML_Write_ApplicationUnitWStr("FCValveSetting", xQELExtendedToStrS(u.FCValveSetting));
  c.XML_Write_ApplicationUnitWStr("QQRSetting", u.QQRSetting);
  c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", u.DVTreeNodeID);
  if (withCylPartNo) c.XML_Write_ApplicationUnitWStr("DVCylPartNo", u.DVCylPartNo);
  c.XML_Write_ApplicationUnitWStr("CylinderType", u.CylinderType);
  WriteSelectedComponents(c, k.Parts);
  if (extra.empty() && !k.AbsorberCount) return;
  // The extra units join the element just written.
  Node components = c.OutputApplicationNode().Children("SelectedComponents").back();
  // The count goes before the extra units, which keep the caller's order.
  if (k.AbsorberCount) components.AppendChild("AbsorberCount").SetAttr(xqel::kUnitValue, *k.AbsorberCount);
  for (const auto& [name, value] : extra) components.AppendChild(name).SetAttr(xqel::kUnitValue, value);
}

bool AnswerRefusedCase(TxQELApplicationConnection& c, const TCase& k, bool withCylPartNo, std::string_view texts,
                       TInputRefusals extra) {
  TInputRefusals refused = CaseRefusals(c, k.SysPar, k.Kind, TCaseScope{.onlyGiven = true});
  refused.insert(refused.end(), extra.begin(), extra.end());
  // This function has written no output yet, so on false the caller can go on to build its normal
  // answer.
  if (refused.empty()) return false;
  WriteEcho(c, k, withCylPartNo);
  // Must follow WriteEcho, which writes the parsed numbers after they were made positive; this
  // puts the refused ones back as they came.
  EchoRefusedTexts(c, refused, k.Kind);
  c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", WithInputErrorKeys(texts, refused));
  WriteInputErrors(c, refused);
  return true;
}

}  // namespace xqel::sizing::components
