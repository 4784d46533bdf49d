/*
 * Builds the rows of a part list and arranges them for display. BoostedPartList runs a chain of
 * statements, each read by the keys the steps before it found, and joins their results in memory
 * through maps with upper-case keys. SortRows orders the rows, PageOf computes the slice to show,
 * and ColourPartList adds group texts and colours by row position. The target needs its fields
 * from DefinePartListFields before rows are appended, since these steps reach the fields by name.
 */
#include "catalog/PartList.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "catalog/DBService.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogText.h"
#include "support/CatalogClients.h"

namespace xqel::catalog {

namespace {

// ColourPartList builds some of these names from a prefix and a suffix, such as "GroupNormal" +
// "FontColorHL", so a renamed field must be changed there too.
const std::vector<std::string> kFields = {
    "PartNo", "Type", "PackingUnit", "Designation", "Priority", "SortPartNo", "SortType",
    "GroupNormal", "GroupSpecial", "GroupNormalTxt", "GroupSpecialTxt",
    "GroupNormalFontColor", "GroupNormalBackgroundColor", "GroupSpecialFontColor", "GroupSpecialBackgroundColor",
    "GroupNormalFontColorHL", "GroupNormalBackgroundColorHL", "GroupSpecialFontColorHL",
    "GroupSpecialBackgroundColorHL", "PartStringPartCount", "Txt"};

// Two numbers compare by value, and null sorts before anything else. A number against a text is
// compared as text, where "10" comes before "9".
int Compare(const xqel::Variant& a, const xqel::Variant& b) {
  bool an = a.IsInteger() || a.IsFloat(), bn = b.IsInteger() || b.IsFloat();
  if (an && bn) {
    double x = a.AsFloat(), y = b.AsFloat();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.IsNull() != b.IsNull()) return a.IsNull() ? -1 : 1;
  std::string x = AsciiUpper(a.AsString()), y = AsciiUpper(b.AsString());
  return x < y ? -1 : x > y ? 1 : 0;
}

// Drops the first character without looking at it and reads the rest as hex: "#1A2B3C" gives
// 0x1A2B3C. Anything unreadable gives 0, black. Up to eight digits are accepted, and only the
// lower six are kept.
unsigned ReadColor(const std::string& color) {
  std::string digits = color.size() > 1 ? color.substr(1) : std::string();
  if (digits.empty() || digits.size() > 8) return 0;
  unsigned v = 0;
  for (char c : digits) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return 0;
    v = (v << 4) | static_cast<unsigned>(d);
  }
  return v & 0xFFFFFFu;
}

std::string WriteColor(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", v & 0xFFFFFFu);
  return buf;
}

// Runs a statement per batch of values: select + the batch's rows (as L) +
// rest, the batch bound before the trailing parameters. The rest joins its
// tables to L with CROSS JOIN, so that they are read by the batch's keys
// whatever statistics the catalogue carries.
void ForBatches(const TxQELDataConnection& c, const std::string& select, const std::string& rest,
                const xqel::Params& trailing, const std::vector<std::string>& values,
                const std::function<void(TxQELCustomDataSet&)>& take) {
  for (const auto& batch : Batches(values, kPartNoBatch)) {
    xqel::Params params;
    AppendParams(params, batch);
    // The batch's markers stand in KeyRows, ahead of those in rest, so the trailing values must be
    // bound last.
    params.insert(params.end(), trailing.begin(), trailing.end());
    TxQELCustomDataSet rows;
    xqel::Query(c, select + KeyRows(batch.size()) + " L " + rest, params, rows);
    take(rows);
  }
}

}  // namespace

// A number that fails leaves a trace message, so a part missing from a list can be explained.
bool ListedPartNo(const std::string& partNo) {
  if (IsCatalogPartNo(partNo)) return true;
  xQELDS("Part lists: the catalogue's part number \"" + partNo +
             "\" is not a whole number of one to eight digits without a leading zero: the part is not listed",
         3);
  return false;
}

void DefinePartListFields(TxQELCustomDataSet& ds) { ds.DefineFields(kFields); }

// Expects target to have its fields and no earlier rows: step 5 visits every row and takes
// Designation for a key, so a finished row would lose its text.
void BoostedPartList(const TBoostRequest& r, TxQELCustomDataSet& target) {
  const TxQELDataConnection& c = *r.connection;
  // 1. the requested numbers that lie in the subset
  std::map<std::string, long long> priorityOf;  // upper-case part number -> priority
  std::vector<std::string> subset;
  ForBatches(c, "SELECT PSS.PARTNO_ FROM ",
             "CROSS JOIN X_PARTNOSUBSET PSS ON PSS.PARTNO_=L.column1 WHERE PSS.SUBSETID_=?",
             {NodeIdValue(r.subsetId)}, r.partNos, [&](TxQELCustomDataSet& rows) {
               for (rows.First(); !rows.Eof(); rows.Next()) {
                 std::string p = rows.FieldByName("PARTNO_").AsString();
                 // The emplace drops repeats, which differ at most in case, and sets priority 0,
                 // which stays if step 3 finds none.
                 if (ListedPartNo(p) && priorityOf.emplace(AsciiUpper(p), 0).second) subset.push_back(p);
               }
             });
  std::sort(subset.begin(), subset.end(), [](const std::string& a, const std::string& b) {
    return AsciiUpper(a) < AsciiUpper(b);
  });
  // 2. the parts with their designation keys
  std::vector<std::string> keys;
  ForBatches(c, "SELECT P.PARTNO_, P.TYPE_, P.PACKINGUNIT_, P2X.XYNO_ AS DESIGNATION_, P.SORTPARTNO_, P.SORTTYPE_ FROM ",
             "CROSS JOIN X_PARTS P CROSS JOIN X_PARTNOXYNO P2X "
             "WHERE P.PARTNO_=L.column1 AND P.PARTNO_=P2X.PARTNO_ AND P2X.THEME_='BNN'",
             {}, subset, [&](TxQELCustomDataSet& rows) {
               for (rows.First(); !rows.Eof(); rows.Next()) {
                 std::string key = rows.FieldByName("DESIGNATION_").AsString();
                 // Designation holds the text's key for now; step 5 exchanges it for the text. The
                 // join lists only parts that have a designation key.
                 target.AppendRecord({{"PartNo", rows.FieldByName("PARTNO_")},
                                      {"Type", rows.FieldByName("TYPE_")},
                                      {"PackingUnit", xqel::Variant(rows.FieldByName("PACKINGUNIT_").AsInteger())},
                                      {"Designation", xqel::Variant(key)},
                                      {"SortPartNo", rows.FieldByName("SORTPARTNO_")},
                                      {"SortType", rows.FieldByName("SORTTYPE_")}});
                 keys.push_back(key);
               }
             });
  // Parts may share a designation, and each key needs reading only once; std::unique drops only
  // neighbouring repeats, so the sort comes first.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // 3. priorities
  ForBatches(c, "SELECT P2P.PARTNO_, P2P.PRIORITY_ FROM ",
             "CROSS JOIN X_PARTNOPRIORITY P2P ON P2P.PARTNO_=L.column1 WHERE P2P.PRIORITYID_=?",
             {NodeIdValue(r.priorityId)}, subset, [&](TxQELCustomDataSet& rows) {
               for (rows.First(); !rows.Eof(); rows.Next())
                 priorityOf[AsciiUpper(rows.FieldByName("PARTNO_").AsString())] =
                     rows.FieldByName("PRIORITY_").AsInteger();
             });
  // 4. designation texts
  std::map<std::string, std::string> textOf;  // upper-case key -> text
  ForBatches(c, "SELECT PS.XYNO_, PS.TXT_ FROM ",
             "CROSS JOIN X_PRODUCTSTRINGS PS ON PS.XYNO_=L.column1 WHERE PS.THEME_='BNN' AND PS.LNGID_=?",
             {r.language}, keys, [&](TxQELCustomDataSet& rows) {
               for (rows.First(); !rows.Eof(); rows.Next())
                 textOf[AsciiUpper(rows.FieldByName("XYNO_").AsString())] = rows.FieldByName("TXT_").AsString();
             });
  // 5. texts and priorities into the rows
  for (target.First(); !target.Eof(); target.Next()) {
    auto t = textOf.find(AsciiUpper(target.FieldByName("Designation").AsString()));
    // A designation without a text in the language becomes empty, so the key is not shown in its
    // place.
    target.SetFieldByName("Designation", t == textOf.end() ? std::string() : t->second);
    auto p = priorityOf.find(AsciiUpper(target.FieldByName("PartNo").AsString()));
    target.SetFieldByName("Priority", p == priorityOf.end() ? 0LL : p->second);
  }
  // 6. the order of the request
  if (!Trim(r.sortFields).empty()) {
    std::vector<std::string> fields = Split(r.sortFields, ";");
    // One direction serves all sort fields, and anything but DESC means ascending.
    std::string dir = AsciiUpper(r.sortDirection) == "DESC" ? "DESC" : "ASC";
    SortRows(target, fields, std::vector<std::string>(fields.size(), dir));
  }
  target.First();
}

void SortRows(TxQELCustomDataSet& ds, const std::vector<std::string>& fields,
              const std::vector<std::string>& directions) {
  std::vector<std::pair<int, bool>> keys;  // field index, descending
  for (std::size_t i = 0; i < fields.size(); ++i) {
    int idx = ds.FieldIndex(Trim(fields[i]));
    // An unknown field is skipped and the others still sort; a field without a direction sorts
    // ascending.
    if (idx < 0) continue;
    bool desc = i < directions.size() && IEquals(Trim(directions[i]), "DESC");
    keys.emplace_back(idx, desc);
  }
  if (keys.empty()) return;
  auto& rows = ds.MutableRows();
  std::stable_sort(rows.begin(), rows.end(), [&keys](const auto& a, const auto& b) {
    for (const auto& [idx, desc] : keys) {
      int c = Compare(a[static_cast<std::size_t>(idx)], b[static_cast<std::size_t>(idx)]);
      // Both directions use a strict comparison, as std::stable_sort requires; merely negating the
      // ascending result would call equal rows less than each other.
      if (c != 0) return desc ? c > 0 : c < 0;
    }
    return false;
  });
  ds.First();
}

// A start outside the rows or a span of zero or less gives the default page. Ten rows with start 8
// and span 5 give first 8 and count 2.
TPage PageOf(std::size_t rows, long long start, long long span) {
  TPage page;
  if (start < 0 || static_cast<std::size_t>(start) >= rows || span <= 0) return page;
  page.first = static_cast<std::size_t>(start);
  page.count = std::min(rows - page.first, static_cast<std::size_t>(span));
  return page;
}

// Reading and writing back gives one spelling: "#ff0000" becomes "#FF0000", and an unreadable
// colour becomes "#000000".
std::string HighlightFontColor(const std::string& color) { return WriteColor(ReadColor(color)); }

// Averages each channel with the fixed colour, rounding down. For "#FFFFFF" red is (50*255 +
// 50*210)/100 = 232, and the result is "#E8EFFA".
std::string HighlightBackgroundColor(const std::string& color) {
  unsigned own = ReadColor(color), other = 0xD2E0F6u, mixed = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    unsigned a = (own >> shift) & 0xFF, b = (other >> shift) & 0xFF;
    mixed |= ((50 * a + 50 * b) / 100) << shift;
  }
  return WriteColor(mixed);
}

void ColourPartList(TxQELService& service, TxQELCustomDataSet& rows) {
  TxQELStringList partNos;
  // The group codes are matched to the rows by position, so the rows must keep their order between
  // this pass and the one that applies the colours.
  for (rows.First(); !rows.Eof(); rows.Next()) partNos.push_back(rows.FieldByName("PartNo").AsString());
  if (partNos.empty()) return;
  TGroupLists lists;
  if (!QEL3DatGroupCodesV1_FillGroupLists(&service, partNos, lists)) {
    rows.First();
    return;
  }
  struct TGroup {
    std::string textId, text, font, back, fontHL, backHL;
  };
  std::map<std::string, TGroup> normal, special;  // format id -> group
  for (std::size_t j = 0; j < lists.Columns.size(); ++j) {
    // Guards against lists shorter than Columns: a missing entry reads as empty.
    auto at = [&j](const TxQELStringList& l) { return j < l.size() ? l[j] : std::string(); };
    TGroup g{at(lists.TextIds), at(lists.Txts), at(lists.FontColors), at(lists.BackgroundColors), {}, {}};
    g.fontHL = HighlightFontColor(g.font);
    g.backHL = HighlightBackgroundColor(g.back);
    std::string column = AsciiUpper(lists.Columns[j]);
    if (column == "GROUPNORMAL_") normal.emplace(at(lists.FormatIds), g);
    else if (column == "GROUPSPECIAL_") special.emplace(at(lists.FormatIds), g);
  }
  std::size_t i = 0;
  for (rows.First(); !rows.Eof(); rows.Next(), ++i) {
    auto apply = [&rows](const std::map<std::string, TGroup>& groups, const TxQELStringList& codes, std::size_t row,
                         const std::string& prefix) {
      if (row >= codes.size()) return;
      auto it = groups.find(codes[row]);
      // A row without a known code keeps its group fields as they are.
      if (it == groups.end()) return;
      const TGroup& g = it->second;
      rows.SetFieldByName(prefix, g.textId);
      rows.SetFieldByName(prefix + "Txt", g.text);
      rows.SetFieldByName(prefix + "FontColor", g.font);
      rows.SetFieldByName(prefix + "BackgroundColor", g.back);
      rows.SetFieldByName(prefix + "FontColorHL", g.fontHL);
      rows.SetFieldByName(prefix + "BackgroundColorHL", g.backHL);
    };
    apply(normal, lists.Normal, i, "GroupNormal");
    apply(special, lists.Special, i, "GroupSpecial");
  }
  rows.First();
}

}  // namespace xqel::catalog
