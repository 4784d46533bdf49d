/*
 * Fills the product grid's data set from the catalog, the user's prices, customer numbers and
 * group codes, with a cache file between the databases and the request. A request's units become
 * TGridOptions; FillGridDataSet then reads the profile, chooses a cache file, and either loads it
 * or runs the SQL and lets BuildRows merge the results. The user's own parts and the symbol filter
 * are applied afterwards to the data in memory, so the cache file holds neither. Choice, build and
 * saved dates run under GridCacheLock, because they share the chosen paths and the watched files.
 */
#include "windows/grid/GridDataService.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include "framework/Data.h"
#include "framework/Folders.h"
#include "framework/Globals.h"
#include "framework/PathInside.h"
#include "framework/Service.h"
#include "framework/Session.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogClients.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"
#include "support/CatalogText.h"
#include "support/UserPrices.h"
#include "windows/grid/WindowHelpers.h"

namespace xqel::windows {

namespace fs = std::filesystem;

namespace {

// Each field has a short and a long name, and a data set uses one kind throughout. PriceOnly
// fields are missing altogether from a data set without prices, so code that fills rows must cope
// with an absent field.
struct TFieldSpec {
  const char* Short;
  const char* Long;
  const char* Type;
  int Size;  // -1: measured
  bool PriceOnly;
};

// Packet order of the grid data set.
constexpr TFieldSpec kFields[] = {
    {"F1", "PARTNO_", "string", 8, false},
    {"F2", "TYPE_", "string", -1, false},
    {"F3", "Designation_", "string.uni", -1, false},
    {"F4", "VN_", "string.uni", -1, false},
    {"F5", "STX_", "string.uni", -1, false},
    {"F29", "BTX_", "string.uni", -1, false},
    {"F6", "PIC_", "string", 40, false},
    {"F7", "SIG_", "string", 40, false},
    {"F8", "Sym_", "string", 40, false},
    {"F9", "Priority_", "i4", 0, false},
    {"F10", "SortPartNo_", "i4", 0, false},
    {"F11", "SortType_", "i4", 0, false},
    {"F12", "Face_", "string.uni", 2, false},
    {"F15", "VKr_", "r8", 0, true},
    {"F16", "VK_", "string.uni", 30, true},
    {"F17", "LPRCLASS_", "string", 5, true},
    {"F18", "CustNo_", "string.uni", 255, false},
    {"F13", "GroupNormal_", "string.uni", 2, false},
    {"F14", "GroupSpecial_", "string.uni", 2, false},
    {"F33", "GroupNormalTextId_", "string.uni", 2, false},
    {"F34", "GroupSpecialTextId_", "string.uni", 2, false},
    {"F31", "ID1_", "string", 1000, false},
    {"F32", "ID2_", "string", 1000, false},
    {"F36", "TrashCan_", "string", 1, false},
    {"F28", "Remarks_", "string.uni", 500, false},
    {"F35", "Filter_", "string", 1, false},
};

// Code below addresses fields by short name and converts here, so the same steps serve both kinds
// of data set.
std::string Name(const char* shortName, bool shortNames) {
  if (shortNames) return shortName;
  return GridLongName(shortName);
}

// One report per thread: requests running side by side do not overwrite each other's, and
// LastGridFill must be called on the thread that did the fill.
thread_local TGridFillReport g_report;

constexpr const char* kCustSeparator = "@?#";

// Prices of U_PROPR: part number -> price value (-1 none, -2 on request).
std::map<std::string, long long> LoadPrices(TxQELService& service, const std::string& alias, double factor) {
  std::map<std::string, long long> prices;
  TxQELDataConnection conn(alias);
  TxQELCustomDataSet rows;
  // Enciphered columns (the service's WithEncryptedPrice) are decoded; one
  // that cannot be fails the request rather than show a wrong price.
  TUserPriceColumns columns(service.ServiceName());
  // A read that fails fails the build: prices read as missing would be kept
  // in the cache file.
  Query(conn, "SELECT PARTNO_,VK_, XVK_, '' AS LPRCLASS_ FROM U_PROPR ORDER BY PARTNO_", {}, rows);
  for (const auto& r : rows.Rows()) {
    std::string part = r[0].AsString();
    // The first row of a part wins; later rows of the same number are skipped.
    if (prices.count(part)) continue;
    // A positive XVK_ hides the price: the part gets -1, the same value as one without a price,
    // whatever VK_ holds.
    if (columns.Value(r[2]) > 0) {
      prices[part] = -1;
      continue;
    }
    double v = columns.Value(r[1]);
    // Only real prices are scaled. With a factor of 100, 12.34 becomes 1234, while the marker -2
    // must stay -2 and not turn into -200.
    prices[part] = v > 0 ? std::llrint(v * factor) : std::llrint(v);
  }
  return prices;
}

// Customer numbers of U_PROKT joined per part in row order. A read that
// fails throws: "no numbers" would be built into the cache file and kept.
std::map<std::string, std::string> LoadCustomerNumbers(const std::string& alias) {
  std::map<std::string, std::string> out;
  TxQELDataConnection conn(alias);
  TxQELCustomDataSet rows;
  Query(conn, "SELECT CUSTNO_,PARTNO_ FROM U_PROKT ORDER BY PARTNO_,CUSTNO_", {}, rows);
  for (const auto& r : rows.Rows()) {
    std::string part = r[1].AsString(), cust = r[0].AsString();
    // Rows with a blank part or customer number are left out, so no joined list contains an empty
    // piece.
    if (Trim(part).empty() || Trim(cust).empty()) continue;
    auto& joined = out[part];
    // Two numbers A1 and B2 of one part give "A1@?#B2". The statement's ORDER BY keeps this text
    // stable, which the comparison with the cached lists depends on.
    joined += (joined.empty() ? "" : kCustSeparator) + cust;
  }
  return out;
}

struct TGroups {
  std::map<std::string, std::pair<std::string, std::string>> PartCodes;  // part -> (normal, special)
  std::map<std::string, std::string> NormalTextIds, SpecialTextIds;       // upper-cased format id -> text id
};

// Turns the parallel lists of the group service into maps. When the lists cannot be filled the
// result is empty, and the grid is built without group codes.
TGroups LoadGroupCodes(TxQELService& service) {
  TGroups g;
  TxQELStringList parts;
  TGroupLists lists;
  if (!QEL3DatGroupCodesV1_FillGroupLists(&service, parts, lists)) return g;
  // A code list shorter than the parts list is filled up with "-", which BuildRows treats as no
  // code.
  for (std::size_t i = 0; i < parts.size(); ++i)
    g.PartCodes[parts[i]] = {i < lists.Normal.size() ? lists.Normal[i] : "-",
                             i < lists.Special.size() ? lists.Special[i] : "-"};
  for (std::size_t i = 0; i < lists.FormatIds.size(); ++i) {
    std::string column = i < lists.Columns.size() ? lists.Columns[i] : "";
    std::string text = i < lists.TextIds.size() ? lists.TextIds[i] : "";
    auto& index = IEquals(column, "GROUPNORMAL_") ? g.NormalTextIds : g.SpecialTextIds;
    // Ids are stored in upper case, as TextId looks them up, and emplace keeps the first text id
    // when a format occurs twice.
    index.emplace(AsciiUpper(lists.FormatIds[i]), text);
  }
  return g;
}

// An unknown code gives an empty text id, which BuildRows leaves as a null field.
std::string TextId(const std::map<std::string, std::string>& index, const std::string& code) {
  auto it = index.find(AsciiUpper(code));
  return it == index.end() ? std::string() : it->second;
}

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), and so code points: "Größe" has 7
// bytes and gives 5.
std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// One part gathered from the statement's rows.
struct TPart {
  // The joins return several rows for a part with several STX or BTX texts; those rows are
  // gathered here into one.
  std::string PartNo, Type, Designation, VN, STX, BTX, PIC, SIG, Sym, Face, LPK;
  Variant Priority, SortPartNo, SortType;
};

// Joined texts repeat: two STX and two BTX texts make four rows, each text appearing twice. A text
// already contained in the merged one is skipped; a new one goes on a line of its own.
void AppendText(std::string& merged, const std::string& text) {
  if (text.empty() || merged.find(text) != std::string::npos) return;
  merged += (merged.empty() ? "" : "\r\n") + text;
}

struct TBuildInput {
  bool shortNames = true;
  bool pricesWanted = false;
  bool custNo = false;
  std::string priceMask;
  std::string onRequestText;
};

// Builds the rows and the declared fields from the statement's result.
void BuildRows(TxQELService& service, const TxQELCustomDataSet& select, const TBuildInput& in,
               const std::map<std::string, long long>& prices, const std::map<std::string, std::string>& custNos,
               const TGroups& groups, TxQELCustomDataSet& data, TGridCacheContent& content) {
  std::vector<TPart> parts;
  auto col = [&](const char* shortName) { return select.FieldIndex(Name(shortName, in.shortNames)); };
  int iPart = col("F1"), iType = col("F2"), iDes = col("F3"), iVN = col("F4"), iSTX = col("F5"), iBTX = col("F29"),
      iPIC = col("F6"), iSIG = col("F7"), iSym = col("F8"), iLPK = select.FieldIndex("LprClass_"),
      iPrio = col("F9"), iSortP = col("F10"), iSortT = col("F11"), iFace = col("F12");
  // The statement calls the price class F17 or LprClass_ depending on the kind of names, so its
  // column is looked up under the matching alias.
  if (in.shortNames) iLPK = col("F17");
  // A column the result lacks has a negative index and reads as empty text.
  auto text = [](const std::vector<Variant>& r, int i) { return i < 0 ? std::string() : r[i].AsString(); };
  for (const auto& r : select.Rows()) {
    std::string partNo = text(r, iPart);
    // Comparing with the last part alone is enough because the statement orders by part number. In
    // unsorted rows a part could appear twice in the grid.
    if (parts.empty() || parts.back().PartNo != partNo) {
      TPart p;
      p.PartNo = partNo;
      p.Type = text(r, iType);
      p.Designation = text(r, iDes);
      p.VN = text(r, iVN);
      p.STX = text(r, iSTX);
      p.BTX = text(r, iBTX);
      p.PIC = text(r, iPIC);
      p.SIG = text(r, iSIG);
      p.Sym = text(r, iSym);
      p.Face = text(r, iFace);
      p.LPK = text(r, iLPK);
      if (iPrio >= 0) p.Priority = r[iPrio];
      if (iSortP >= 0) p.SortPartNo = r[iSortP];
      if (iSortT >= 0) p.SortType = r[iSortT];
      parts.push_back(std::move(p));
    } else {
      // Further rows of a part add only STX and BTX texts; all other values come from its first
      // row.
      AppendText(parts.back().STX, text(r, iSTX));
      AppendText(parts.back().BTX, text(r, iBTX));
    }
  }
  // Widths measured over the parts: the type in characters, texts doubled.
  std::size_t wType = 0, wDes = 0, wVN = 0, wSTX = 0, wBTX = 0;
  for (const auto& p : parts) {
    wType = std::max(wType, Utf8Length(p.Type));
    wDes = std::max(wDes, Utf8Length(p.Designation));
    wVN = std::max(wVN, Utf8Length(p.VN));
    wSTX = std::max(wSTX, Utf8Length(p.STX));
    wBTX = std::max(wBTX, Utf8Length(p.BTX));
  }
  content.Fields = GridFieldDefs(in.shortNames, in.pricesWanted);
  for (auto& f : content.Fields) {
    std::string s = f.Name;
    // Replaces the 0 that GridFieldDefs left for measured fields. The type keeps its length in
    // characters; the four texts get twice theirs, so a longest designation of 30 characters
    // declares 60.
    if (IEquals(s, Name("F2", in.shortNames))) f.Size = static_cast<int>(wType);
    if (IEquals(s, Name("F3", in.shortNames))) f.Size = static_cast<int>(2 * wDes);
    if (IEquals(s, Name("F4", in.shortNames))) f.Size = static_cast<int>(2 * wVN);
    if (IEquals(s, Name("F5", in.shortNames))) f.Size = static_cast<int>(2 * wSTX);
    if (IEquals(s, Name("F29", in.shortNames))) f.Size = static_cast<int>(2 * wBTX);
  }
  std::vector<std::string> names;
  for (const auto& f : content.Fields) names.push_back(f.Name);
  TxQELCustomDataSet built;
  built.DefineFields(names);
  auto idx = [&](const char* shortName) { return built.FieldIndex(Name(shortName, in.shortNames)); };
  double factor = PriceFormatFactor(in.priceMask);
  (void)factor;
  for (const auto& p : parts) {
    std::vector<Variant> row(names.size());
    // A field the data set does not have is skipped silently, so the steps below need no test for
    // each optional column.
    auto set = [&](const char* f, Variant v) {
      int i = idx(f);
      if (i >= 0) row[i] = std::move(v);
    };
    // Empty texts stay null instead of becoming empty strings. The symbol filter depends on it:
    // PassesFilter tells parts without a symbol by null.
    auto setText = [&](const char* f, const std::string& v) {
      if (!v.empty()) set(f, v);
    };
    set("F1", p.PartNo);
    set("F2", p.Type);
    setText("F3", p.Designation);
    setText("F4", p.VN);
    setText("F5", p.STX);
    setText("F29", p.BTX);
    setText("F6", p.PIC);
    setText("F7", p.SIG);
    setText("F8", p.Sym);
    set("F9", Variant(p.Priority.AsInteger(0)));
    set("F10", Variant(p.SortPartNo.AsInteger(0)));
    set("F11", Variant(p.SortType.AsInteger(0)));
    if (IEquals(p.Face, "Face")) set("F12", "F");
    if (in.pricesWanted) {
      auto it = prices.find(p.PartNo);
      // A part without a price row gets -1, the value for no price, rather than 0.
      long long value = it == prices.end() ? -1 : it->second;
      std::string priceText;
      FormatPriceValue(&service, in.priceMask, "", value, in.onRequestText, priceText);
      set("F15", Variant(value));
      setText("F16", priceText);
      setText("F17", p.LPK);
    }
    if (in.custNo) {
      auto it = custNos.find(p.PartNo);
      if (it != custNos.end() && !Trim(it->second).empty()) {
        set("F18", TruncateWideString(it->second, 255));
        // F18 above is cut to 255 characters; the whole list is kept here, since a comparison of
        // cut lists would miss changes near the end.
        content.CustomerNumbers[p.PartNo] = it->second;
      }
    }
    // A part unknown to the group service gets "-" for both codes, which the tests below turn into
    // null fields.
    auto g = groups.PartCodes.find(p.PartNo);
    std::string normal = g == groups.PartCodes.end() ? "-" : g->second.first;
    std::string special = g == groups.PartCodes.end() ? "-" : g->second.second;
    if (!normal.empty() && normal != "-") set("F13", normal);
    if (!special.empty() && special != "-") set("F14", special);
    setText("F33", TextId(groups.NormalTextIds, normal));
    setText("F34", TextId(groups.SpecialTextIds, special));
    built.AppendRow(std::move(row));
  }
  data.Assign(built);
  data.SetActive(true);
  data.First();
}

// The user's additional parts (table U_ADDPARTS) appended to the data set.
void AddUserParts(TxQELService& service, TxQELCustomDataSet& data, const TGridOptions& o, bool shortNames,
                  const std::string& priceMask) {
  TxQELCustomDataSet table;
  // A user without this table, or with one lacking PARTNO_, simply has no additional parts; the
  // data set stays as it is.
  if (!OpenUserTable("ADO\\QEL3UserAddParts_2K.mdb", "U_ADDPARTS", o.UserMode, table)) return;
  if (!table.FieldExists("PARTNO_")) return;
  int iF1 = data.FieldIndex(Name("F1", shortNames)), iF2 = data.FieldIndex(Name("F2", shortNames)),
      iF11 = data.FieldIndex(Name("F11", shortNames));
  // A copy taken before the first append, so the search for a sort type below sees the catalog's
  // parts and not the user's own.
  std::vector<std::vector<Variant>> existing = data.Rows();
  TGroups groups;
  bool groupsLoaded = false;
  double factor = PriceFormatFactor(priceMask);
  // A price of -2 reads "on request", as on the catalogue's own parts.
  const std::string onRequest =
      xQELTranslateString(&service, "QEL3TranslatorV1", "TUBE", "~OnRequest", ";", service.Get_xQELLanguage());
  for (const auto& r : table.Rows()) {
    auto val = [&](const char* col) {
      int i = table.FieldIndex(col);
      return i < 0 ? std::string() : r[i].AsString();
    };
    std::string partNo = val("PARTNO_");
    if (partNo.empty()) continue;
    std::map<std::string, Variant> rec;
    // Values for fields the data set lacks are dropped here; that is how the price fields vanish
    // from a grid without prices.
    auto put = [&](const char* f, Variant v) {
      std::string n = Name(f, shortNames);
      if (data.FieldExists(n)) rec[n] = std::move(v);
    };
    put("F1", partNo);
    auto asInt = StrToInt(partNo);
    // A part number that is no integer gets the sort number 1.
    put("F10", Variant(asInt ? *asInt : 1LL));
    std::string type = val("TYPE_");
    put("F2", type);
    long long f11 = 1;
    // Finds the sort type of the most similar catalog type by shortening the prefix: for "ABC1" it
    // tries ABC1, ABC, AB and A, and takes the first row whose type begins that way. Without a hit
    // the sort type is 1.
    for (std::string prefix = type; !prefix.empty() && iF2 >= 0; prefix.pop_back()) {
      auto hit = std::find_if(existing.begin(), existing.end(),
                              [&](const auto& row) { return row[iF2].AsString().rfind(prefix, 0) == 0; });
      if (hit != existing.end()) {
        f11 = iF11 >= 0 ? (*hit)[iF11].AsInteger(1) : 1;
        break;
      }
    }
    put("F11", Variant(f11));
    put("F3", val("DESIGNATION_"));
    put("F4", val("VN_"));
    put("F5", val("STX_"));
    put("F29", val("BTX_"));
    put("F6", val("PIC_"));
    put("F7", val("SIG_"));
    put("F8", val("SYM_"));
    long long prio = StrToIntDef(val("PRIORITY_"), 0);
    // A missing, unreadable or zero priority becomes 1000.
    put("F9", Variant(prio == 0 ? 1000LL : prio));
    // Stays -1, no price, when the table has no VK_ column. Otherwise the rule of LoadPrices
    // applies: positive values are scaled, markers are not.
    long long price = -1;
    if (table.FieldExists("VK_")) {
      double v = xQELStrToExtendedS(val("VK_"), 0);
      price = v > 0 ? std::llrint(v * factor) : std::llrint(v);
    }
    put("F15", Variant(price));
    std::string priceText;
    FormatPriceValue(&service, priceMask, "", price, onRequest, priceText);
    put("F16", priceText);
    if (table.FieldExists("LPK_")) put("F17", val("LPK_"));
    if (table.FieldExists("GROUPNORMAL_")) {
      // The group lists are loaded at most once, and only when the table has group columns and at
      // least one usable row.
      if (!groupsLoaded) {
        groups = LoadGroupCodes(service);
        groupsLoaded = true;
      }
      put("F13", val("GROUPNORMAL_"));
      put("F14", val("GROUPSPECIAL_"));
      put("F33", TextId(groups.NormalTextIds, val("GROUPNORMAL_")));
      put("F34", TextId(groups.SpecialTextIds, val("GROUPSPECIAL_")));
    }
    // Every additional part gets the mark F, which catalog parts get only through their Face
    // entry.
    put("F12", "F");
    if (table.FieldExists("CUSTNO_"))
      put("F18", TruncateWideString(JStringReplaceW(val("CUSTNO_"), ";", kCustSeparator), 255));
    (void)iF1;
    data.AppendRecord(rec);
  }
}

// Applies to a row what SymbolFilterText expresses as text; the two must be changed together. A
// given symbol has to match exactly, so NOSYMBOLE combined with a symbol demands null and not null
// at once and lets no row through.
bool PassesFilter(const std::string& filterName, const std::string& symbol, const Variant& value) {
  bool ok = true;
  if (IEquals(filterName, "NOSYMBOLE")) ok = ok && value.IsNull();
  if (Trim(symbol).empty()) {
    if (IEquals(filterName, "SYMBOLE")) ok = ok && !value.IsNull();
  } else {
    ok = ok && !value.IsNull() && value.AsString() == symbol;
  }
  return ok;
}

bool IsWritableDir(const std::string& dir) { return !dir.empty() && ::access(dir.c_str(), W_OK) == 0; }

}  // namespace

// A name the table does not know comes back unchanged.
std::string GridLongName(const std::string& shortName) {
  for (const auto& f : kFields)
    if (IEquals(f.Short, shortName)) return f.Long;
  return shortName;
}

// Keeps the order of kFields, which becomes the column order of the data set and the cache file.
// Measured fields get size 0 here, as their width is known only once the rows are.
std::vector<TGridFieldDef> GridFieldDefs(bool shortNames, bool withPrices) {
  std::vector<TGridFieldDef> out;
  for (const auto& f : kFields) {
    if (f.PriceOnly && !withPrices) continue;
    out.push_back({shortNames ? f.Short : f.Long, f.Type, f.Size < 0 ? 0 : f.Size});
  }
  return out;
}

// The placeholders are filled by position: subset, priority, then the language once for each of
// the four text joins. Moving a join with a placeholder means moving its parameter as well.
catalog::TStatement BuildGridSQL(const std::string& subsetId, const std::string& priorityId,
                                 const std::string& language, int dialect, bool shortNames) {
  auto n = [&](const char* f) { return Name(f, shortNames); };
  // The desktop dialect takes every text from X_PRODUCTSTRINGS, a server
  // database the part texts from P_PRODUCTSTRINGS_S. The joins are nested in
  // parentheses as the desktop database wants them; Oracle takes them plain.
  const bool nested = dialect != catalog::kDialectOracle;
  // One opening parenthesis per join: 2 inner joins, 6 themes, the 3 single joins P2X7 to P2X9 and
  // 4 texts make 15. Each join closes one, so a join added or removed changes this number.
  const std::string open = nested ? std::string(15, '(') : std::string();
  const std::string close = nested ? ")" : "";
  std::string lprClass = shortNames ? "F17" : "LprClass_";
  std::string sql;
  sql += "SELECT P.PartNo_ AS " + n("F1") + ", P.Type_ AS " + n("F2") + ", \r\n";
  sql += "PS.TXT_ AS " + n("F3") + ", PS2.TXT_ AS " + n("F4") + ", \r\n";
  sql += "PS3.TXT_ AS " + n("F5") + ", PS7.TXT_ AS " + n("F29") + ", \r\n";
  sql += "P2X5.XYNO_ AS " + n("F6") + ", P2X6.XYNO_ AS " + n("F7") + ", P2X8.XYNO_ AS " + n("F8") + ", \r\n";
  sql += "P2X9.XYNO_ AS " + lprClass + ", \r\n";
  sql += "P2P.Priority_ AS " + n("F9") + ", P.SortPartNo_ AS " + n("F10") + ", P.SortType_ AS " + n("F11") + ", \r\n";
  sql += "P2X7.XYNO_ AS " + n("F12") + "\r\n";
  sql += "FROM " + open + "X_PARTS P\r\n";
  // The two inner joins select the parts: one outside the subset or without an entry for this
  // priority does not appear. The left joins after them only add values and keep parts that have
  // none.
  sql += "INNER JOIN X_PartNoSUBSET PSS ON (P.PartNo_=PSS.PartNo_ AND PSS.SUBSETID_=?)" + close + "\r\n";
  sql += "INNER JOIN X_PartNoPriority P2P ON (P.PartNo_=P2P.PartNo_ AND P2P.PriorityID_=?)" + close + "\r\n";
  // Alias and theme of each join. The select list above and the text joins below refer to these
  // aliases.
  const char* themes[][2] = {{"P2X", "BNN"},  {"P2X2", "VN"},  {"P2X3", "STX"}, {"P2X4", "BTX"},
                             {"P2X5", "PIC"}, {"P2X6", "SIG"}};
  for (const auto& t : themes)
    sql += std::string("LEFT JOIN X_PartNoXYNO ") + t[0] + " ON (P.PartNo_=" + t[0] + ".PartNo_ AND " + t[0] +
           ".THEME_='" + t[1] + "')" + close + "\r\n";
  sql += "LEFT JOIN X_PartNoXYNO P2X7 ON (P.PartNo_=P2X7.PartNo_ AND P2X7.THEME_='BTN' AND P2X7.XYNO_='Face')" +
         close + "\r\n";
  sql += "LEFT JOIN X_PartNoXYNO P2X8 ON (P.PartNo_=P2X8.PartNo_ AND P2X8.THEME_='SYM')" + close + "\r\n";
  sql += "LEFT JOIN X_PartNoXYNO P2X9 ON (P.PartNo_=P2X9.PartNo_ AND P2X9.THEME_='LPK')" + close + "\r\n";
  // Text alias, the alias that supplies its XYNO_, and the theme. The supplying join must already
  // stand in the statement, so this loop comes after the themes.
  const char* texts[][3] = {{"PS", "P2X", "BNN"}, {"PS2", "P2X2", "VN"}, {"PS3", "P2X3", "STX"},
                            {"PS7", "P2X4", "BTX"}};
  for (const auto& t : texts)
    sql += "LEFT JOIN " + ProductStringTableName(t[2], dialect) + " " + t[0] + " ON (" + t[1] + ".XYNO_=" + t[0] + ".XYNO_ AND " + t[0] +
           ".THEME_='" + t[2] + "' AND " + t[0] + ".LNGID_=?)" + close + "\r\n";
  sql += "ORDER BY P.PartNo_";
  Params params;
  // An id that reads as an integer is bound as a number, any other as text.
  params.push_back(StrToInt(subsetId) ? Variant(*StrToInt(subsetId)) : Variant(subsetId));
  params.push_back(StrToInt(priorityId) ? Variant(*StrToInt(priorityId)) : Variant(priorityId));
  for (int i = 0; i < 4; ++i) params.emplace_back(language);
  return {sql, params};
}

// With the field F8: SYMBOLE alone gives F8<>NULL, the symbol X1 alone gives F8='X1', and
// NOSYMBOLE with X1 gives (F8=NULL) AND (F8='X1'). An empty result means that no filter applies,
// and FillGridDataSet then leaves the rows alone.
std::string SymbolFilterText(const std::string& filterName, const std::string& symbol, const std::string& field) {
  std::string filter;
  if (IEquals(filterName, "NOSYMBOLE")) filter = "(" + field + "=NULL)";
  if (Trim(symbol).empty()) {
    if (IEquals(filterName, "SYMBOLE")) filter = field + "<>NULL";
  } else {
    filter = filter.empty() ? field + "='" + symbol + "'" : filter + " AND (" + field + "='" + symbol + "')";
  }
  return filter;
}

const TGridFillReport& LastGridFill() { return g_report; }

namespace {
std::mutex g_waitMutex;
TGridWaitMessage g_wait;
// Returns a copy, so the mutex is released before the callbacks run and the message can be
// replaced meanwhile.
TGridWaitMessage GridWaitMessage() {
  std::lock_guard lock(g_waitMutex);
  return g_wait;
}
}  // namespace

void SetGridWaitMessage(TGridWaitMessage message) {
  std::lock_guard lock(g_waitMutex);
  g_wait = std::move(message);
}

namespace {
// The cache file chosen for each cache name (user, subsets, priority, group,
// prices, customer numbers, language, folder), so that a later request of the
// same name skips the choice; guarded by GridCacheLock.
std::map<std::string, std::string>& ChosenCacheFiles() {
  static std::map<std::string, std::string> files;
  return files;
}

// A folder a request asks the cache files to be written to: taken only below
// the user folder or the installation, else the default folders are used.
std::string AllowedOutputFolder(const std::string& asked) {
  std::string folder = Trim(asked);
  if (folder.empty()) return {};
  if (JPathIsInside(xQELGetUserDir(false), folder) || JPathIsInside(xQELGetApplicationsBinDir(), folder))
    return folder;
  xQELDS("xQELLIBDBGridV1: ForceOutputToDirectory outside the user and installation folders ignored: " + folder, 3);
  return {};
}
}  // namespace

// Makes the next request choose its cache file anew. The watched paths have to be emptied as well,
// because SetCompareFiles keeps an old path wherever it is given an empty one.
void ResetGridCacheState() {
  std::lock_guard lock(GridCacheLock());
  ChosenCacheFiles().clear();
  xQELGlobalVariablesServices_Set("DirectSearchCacheFile", "");
  xQELGlobalVariablesServices_Set("DirectSearchCacheFileWritten", "");
  for (int n = 1; n <= kCompareFileCount; ++n)
    xQELGlobalVariablesServices_Set("xQELLIB_CompareFiles_File" + std::to_string(n), "");
}

// Returns true when no symbol filter was applied, also when the cache file could not be read and
// data is empty; false means rows may have been removed. The service hands this value on as its
// flag.
bool FillGridDataSet(TxQELService& service, TxQELCustomDataSet& data, const TGridOptions& o) {
  // Cleared first, so that a fill that throws does not leave the previous request's report behind.
  g_report = {};
  int err = 0;
  std::string values;
  QEL3Utils::GetProfileValues(&service, err,
                              "sysPartNoPriorityID|sysPartNoSubsetID|sysPartNoGroupID|shpAllowPriceRequest|"
                              "shpPriceFormat|shpPriceAlias|shpPriceAliasModifier|shpPartsAlias|shpPartsAliasModifier",
                              "0|0|0|0|---.---,--|QEL3UserPrices|QEL3UserPrices_2K.mdb-->QEL3UserPrices_2K.mdb|"
                              "QEL3UserParts|QEL3UserParts_2K.mdb-->QEL3UserParts_2K.mdb",
                              "|", values);
  auto v = Split(values, "|");
  // Guarantees that all nine values can be indexed below, even if fewer came back.
  v.resize(9);
  const std::string priorityId = v[0], subsetId = v[1], groupId = v[2], priceMask = v[4];
  const std::string priceAlias = v[5].empty() ? "QEL3UserPrices" : v[5];
  const std::string partsAlias = v[7].empty() ? "QEL3UserParts" : v[7];
  const bool pricesAllowed = v[3] == "1";
  // Prices need both the profile's permission and the request's wish; without either, the price
  // columns are neither loaded nor declared.
  const bool pricesWanted = pricesAllowed && o.Prices == "1";
  const bool custNo = o.CustNo == "1";
  const std::string language = service.Get_xQELLanguage();

  TxQELDataConnection catalog("QEL3Run"), kernel("xQELKernel"), pricesConn(priceAlias), partsConn(partsAlias);
  // A connection that cannot name its file yields an empty path, which the date checks treat as no
  // source to compare with.
  auto fileOf = [](const TxQELDataConnection& c) {
    try {
      return c.DatabaseFile();
    } catch (const std::exception&) {
      return std::string();
    }
  };

  // Held until the function returns, so a second request for the same file waits for the build and
  // then finds it finished.
  std::lock_guard lock(GridCacheLock());
  TCacheSources sources;
  TCacheChoice choice;
  bool mayWrite = true;
  std::map<std::string, bool> memo;
  const std::string outputFolder = AllowedOutputFolder(o.ForceOutputToDirectory);
  std::string userId;
  int uerr = 0;
  QEL3Utils::GetUserID(&service, uerr, userId);
  const std::string base = "xQELLIB_" + FileNamePart(userId) + "_" + FileNamePart(subsetId) +
                           FileNamePart(priorityId) + FileNamePart(groupId);
  const std::string suffix = FileNamePart(language) + ".BINC";
  // Every part of the name counts, also where the name's text would join two
  // parts into one.
  const std::string cacheKey = userId + '\x1f' + subsetId + '\x1f' + priorityId + '\x1f' + groupId + '\x1f' +
                               (o.Prices == "1" ? "1" : "0") + '\x1f' + (custNo ? "1" : "0") + '\x1f' + language +
                               '\x1f' + outputFolder;
  // A server kernel database keeps no cache file: the data are built for the
  // request under a name of its own in the trace folder, and built again
  // while nobody wrote that file.
  const bool serverKernel = xQELKernelDBIsDesktopIsSet() ? !xQELKernelDBIsDesktop() : !kernel.IsDesktopDatabase();
  if (serverKernel) mayWrite = false;
  auto remembered = ChosenCacheFiles().find(cacheKey);
  if (remembered != ChosenCacheFiles().end()) {
    // The sources stay empty on this path. SetCompareFiles then keeps the ones it already has, and
    // CompareFilesChanged alone decides whether the remembered file is still current.
    choice.Path = remembered->second;
    if (serverKernel && !JFileExists(CacheFileFallback(choice.Path))) choice.Rebuild = true;
  } else if (serverKernel) {
    choice.Path = JoinPath(xQELGetTraceDir(), JUniqueString() + ".XML");
    choice.Rebuild = true;
  } else {
    sources.Catalog = fileOf(catalog);
    sources.Prices = o.Prices == "1" ? TwinOrSource(sources.Catalog, fileOf(pricesConn)) : "";
    sources.Parts = custNo ? TwinOrSource(sources.Catalog, fileOf(partsConn)) : "";
    sources.Groups = TwinOrSource(sources.Catalog, QEL3DatGroupCodesV1_GetGroupDBFileName(&service));
    TCacheChecks checks;
    checks.PricesWanted = pricesWanted;
    checks.CustNo = custNo;
    checks.Sources = sources;
    // Called only when the parts file is newer than a candidate. Returns true, and so forces a
    // rebuild, also when the candidate cannot be read or has no customer number column.
    checks.CustomerNumbersChanged = [&](const std::string& partsFile, const std::string& cacheFile) {
      std::string key = partsFile + "|" + cacheFile;
      // The choice may run twice over the same folder; the remembered answer saves reading the
      // table and the cache file again.
      if (auto it = memo.find(key); it != memo.end()) return it->second;
      TxQELCustomDataSet cached;
      TGridCacheContent content;
      if (!ReadGridCacheFile(CacheFileFallback(cacheFile), cached, &content)) return true;
      if (!cached.FieldExists("F18") && !cached.FieldExists("CustNo_")) return true;
      // Only the parts the cache holds count: numbers of parts outside the
      // user's subset would otherwise make every comparison a change.
      auto current = LoadCustomerNumbers(partsAlias);
      int iPart = cached.FieldIndex(cached.FieldExists("F1") ? "F1" : "PARTNO_");
      std::map<std::string, std::string> known;
      for (const auto& row : cached.Rows()) {
        auto it = current.find(row[iPart].AsString());
        if (it != current.end()) known.insert(*it);
      }
      bool changed = known != content.CustomerNumbers;
      memo[key] = changed;
      return changed;
    };
    if (outputFolder.empty()) {
      // A valid file in the installation folder is preferred. Failing that, the folder of the
      // kernel database is searched, and a new file goes there if it is writable, else into the
      // installation folder.
      choice = SelectCacheVariant(xQELGetApplicationsBinDir(), base, o.Prices == "1", custNo, suffix, false, checks);
      if (choice.Rebuild) {
        std::string folder = fs::path(fileOf(kernel)).parent_path().string();
        if (!IsWritableDir(folder)) folder = xQELGetApplicationsBinDir();
        choice = SelectCacheVariant(folder, base, o.Prices == "1", custNo, suffix, false, checks);
      }
    } else {
      // In a folder named by the request the wanted file is deleted and rebuilt without looking
      // for other variants.
      choice = SelectCacheVariant(outputFolder, base, o.Prices == "1", custNo, suffix, true, checks);
    }
  }
  std::string userDir = xQELGetUserDir(false);
  // The position in this list is the slot number, so the order must stay: the cache file comes
  // last, as slot 7.
  SetCompareFiles({sources.Catalog, sources.Prices, sources.Parts, sources.Groups,
                   userDir.empty() ? "" : userDir + "/ADO/QEL3UserLinks_2K.mdb",
                   userDir.empty() ? "" : userDir + "/ADO/QEL3UserAddParts_2K.mdb", choice.Path});
  bool byCompareFiles = false;
  // The dates are compared only when a usable file was found. A change of the user's links or
  // additional parts also leads to a rebuild here, though SelectCacheVariant does not look at
  // them.
  if (!choice.Rebuild && CompareFilesChanged()) choice.Rebuild = byCompareFiles = true;

  bool loaded = false;
  if (choice.Rebuild) {
    TGridWaitMessage wait = serverKernel ? TGridWaitMessage() : GridWaitMessage();
    if (wait.Show)
      wait.Show(xQELTranslateString(&service, "QEL3TranslatorV1", "PROGRAM",
                                    byCompareFiles ? "~PleaseWait2" : "~PleaseWait1", ";", language));
    // Takes the message away when the block is left, also when a query or a load below throws.
    struct THide {
      std::function<void()> hide;
      ~THide() {
        if (hide) hide();
      }
    } hideAfterBuild{wait.Show ? wait.Hide : nullptr};
    TBuildInput in;
    in.shortNames = o.UseShortFieldNames;
    in.pricesWanted = pricesWanted;
    in.custNo = custNo;
    in.priceMask = priceMask;
    if (pricesWanted) in.onRequestText = xQELTranslateString(&service, "QEL3TranslatorV1", "TUBE", "~OnRequest", ";", language);
    auto st = BuildGridSQL(subsetId, priorityId, language, catalog.GetDataSetSubType(), o.UseShortFieldNames);
    TxQELCustomDataSet select;
    Query(catalog, st.sql, st.params, select);
    std::map<std::string, long long> prices;
    // All sources are read before the old cache file is removed, so a failing read throws while
    // that file is still in place.
    if (pricesWanted) prices = LoadPrices(service, priceAlias, PriceFormatFactor(priceMask));
    std::map<std::string, std::string> custNos;
    if (custNo) custNos = LoadCustomerNumbers(partsAlias);
    TGroups groups = LoadGroupCodes(service);
    std::error_code ec;
    fs::remove(choice.Path, ec);
    TGridCacheContent content;
    BuildRows(service, select, in, prices, custNos, groups, data, content);
    // The result is not needed: the rows are already in data, so the request is answered even when
    // the folder cannot be written.
    if (mayWrite) WriteGridCacheFile(choice.Path, data, content);
    loaded = true;
  }
  if (!loaded) loaded = ReadGridCacheFile(CacheFileFallback(choice.Path), data);
  // Comes after the write, so the date saved for slot 7 is that of the new file.
  SaveCompareFileDates();
  xQELGlobalVariablesServices_Set("DirectSearchCacheFile", choice.Path);
  ChosenCacheFiles()[cacheKey] = choice.Path;
  g_report.CacheFile = choice.Path;
  g_report.Rebuilt = choice.Rebuild;
  // Without rows there is nothing to extend or to filter; the user's parts are not shown on their
  // own.
  if (!loaded) return true;

  // Runs after the cache was written or read, so the additional parts are read afresh for each
  // request and never stored with the catalog's.
  AddUserParts(service, data, o, o.UseShortFieldNames, priceMask);

  std::string symbolField = o.UseShortFieldNames ? "F8" : "Sym_";
  g_report.Filter = SymbolFilterText(o.FilterName, o.Symbol, symbolField);
  if (!g_report.Filter.empty()) {
    int i = data.FieldIndex(symbolField);
    auto& rows = data.MutableRows();
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const auto& r) {
                                // Without a symbol column every row counts as having no symbol.
                                return !PassesFilter(o.FilterName, o.Symbol, i < 0 ? Variant() : r[i]);
                              }),
               rows.end());
  }
  data.First();
  return g_report.Filter.empty();
}

}  // namespace xqel::windows

namespace {

using namespace xqel::windows;

class TxQELLIBDBGridV1DataModule : public TxQELCustomDataModule {
 public:
  TxQELLIBDBGridV1DataModule() : TxQELCustomDataModule("xQELLIBDBGridV1") {
    xQELAdministration.ServiceType = stDBService;
  }
  // Declared before the data set, which holds a pointer to it: members are constructed in this
  // order and destroyed in reverse, so the connection outlives its user.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirectXML{&xQELDBServiceDataConnection, "X_PARTS"};
};

class TxQELLIBDBGridV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TxQELLIBDBGridV1DataModule>();
  }

  // Gathers the units into TGridOptions and leaves the protocol to RunDBServiceRequest, which gets
  // the fill as a callback.
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TxQELLIBDBGridV1DataModule>();
    TGridOptions o;
    o.XMLDesiredFormat = c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat");
    o.Prices = c.XML_Read_ApplicationUnitWStr("Prices");
    o.CustNo = c.XML_Read_ApplicationUnitWStr("CustNo");
    o.Symbol = c.XML_Read_ApplicationUnitWStr("Symbol");
    o.FilterName = c.XML_Read_ApplicationUnitWStr("FilterName");
    o.ForceOutputToDirectory = c.XML_Read_ApplicationUnitWStr("ForceOutputToDirectory");
    o.UserMode = c.XML_Read_ApplicationUnitWStr("UserMode");
    o.UseShortFieldNames = c.XML_Read_ApplicationUnitBoolean("UseShortFieldNames");
    xqel::catalog::TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirectXML;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    // Travels as an untyped pointer and is cast back to TGridOptions in the callback; the two
    // types must stay the same. It points to a local, so it is valid only until Execute returns.
    call.requestObject = &o;
    call.dataSetType = 1;
    call.callback = [this, &dm](int, TxQELCustomDataSet* ds, void* r, bool& flag) {
      // A call without a data set is declined rather than treated as an error.
      if (!ds) return xqel::catalog::kTypeNotHandled;
      flag = FillGridDataSet(*this, *ds, *static_cast<TGridOptions*>(r));
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    xqel::catalog::RunDBServiceRequest(call);
  }
};

}  // namespace

void xQELLIBDBGridV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TxQELLIBDBGridV1Service>("xQELLIBDBGridV1", request, answer);
}
