/*
 * Gives a program's windows their non-visual work: turning failures into words, cutting and
 * encoding text, computing sizes, keeping grid layouts in the registry, and talking to the order
 * dialog, the favourites import and small SQLite tables. The routines are free functions without
 * shared variables, so what lasts between calls lies in the registry, the services, the database
 * aliases or the caller's own objects. Some work in pairs that must agree: layouts and sort fields
 * are read back under the names they were saved with, and the result names requested from the
 * order dialog must cover the ones copied out afterwards. Errors leave as exceptions, as returned
 * words or as an empty or false answer, depending on the routine.
 */
#include "windows/grid/WindowHelpers.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "platform/Registry.h"
#include "support/Translation.h"

namespace xqel::windows {

// Call it after the reads the watch covers and before their values are used: it looks only at what
// the watch has noted by then.
void FailIfUnreadable(const TxQELUnreadableWatch& watch, const std::string& language) {
  if (auto file = watch.File()) throw ExQELError(kErrDatabaseUnreadable, DatabaseUnreadableMessage(language, *file));
}

std::string WindowFailureWords(const std::exception& e, const std::string& language) {
  // The cast finds the unreadable-database error by its real type behind the base reference; it is
  // the one error whose text is built here from the language and the file.
  if (const auto* unreadable = dynamic_cast<const DatabaseUnreadableError*>(&e))
    return DatabaseUnreadableMessage(language, unreadable->File());
  return e.what();
}

// Test the result for presence, not for empty text: an exception whose own text is empty still
// comes back as a present, empty string, while nullopt alone means success.
std::optional<std::string> RunWindowHandler(const std::string& language, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    const std::string words = WindowFailureWords(e, language);
    xQELDS("A window's handler failed: " + words, 3);
    return words;
  } catch (...) {
    // Reached by thrown objects not derived from std::exception; they carry no text to show, so a
    // fixed phrase stands in.
    xQELDS("A window's handler failed", 3);
    return std::string("unknown exception");
  }
  return std::nullopt;
}

std::string TruncateWideString(const std::string& text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the lead byte of the first character too many, so no character is split.
    // For "aéb" and count 2 the bytes are a, C3, A9, b; at index 3 two characters are counted and
    // the first three bytes return "aé".
    if (chars == count) return text.substr(0, i);
    ++chars;
  }
  return text;
}

void AddSeparatedItems(const std::string& text, const std::string& separator, std::vector<std::string>& list) {
  for (const auto& item : Split(text, separator)) {
    // Trimming serves the blank test only; items are stored with their spaces. "A; B;;C" split at
    // ";" adds "A" and " B", and C is not reached. What the list already held stays in front.
    if (Trim(item).empty()) break;
    list.push_back(item);
  }
}

// Replaces byte by byte, so the length stays the same: "ADO\Links.mdb" becomes "ADO_Links_mdb".
// The cast to unsigned char matters because isalnum is undefined for negative values.
std::string FileNamePart(const std::string& value) {
  std::string out;
  for (char c : value)
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return out;
}

std::string HelpPagePath(const std::string& helpName) {
  // A name with a slash or backslash is refused, so the lookup stays directly inside the help
  // folder.
  if (Trim(helpName).empty() || helpName.find_first_of("/\\") != std::string::npos) return {};
  const std::string folder = JoinPath(xQELGetApplicationsBinDir(), "help");
  // The order decides when both pages exist: ".htm" wins.
  for (const char* ext : {".htm", ".html"}) {
    std::string path = ResolveCaseInsensitive(JoinPath(folder, helpName + ext));
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as no page instead of
    // throwing.
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return {};
}

std::string LocalFileUrl(const std::string& path) {
  if (path.empty()) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = path[0] == '/' ? "file://" : "file:";
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // "/" is not in the list and stays a separator. "%" and "#" must be in it: a bare "%" would be
    // decoded on reading, and a bare "#" would start a fragment.
    if (c > 0x20 && c < 0x7F && std::string_view("\"#%<>?\\^`{|}").find(ch) == std::string_view::npos) {
      url += ch;
    } else {
      url += '%';
      // High half of the byte first, then the low half: "#" is 0x23 and becomes "%23".
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool ShowHelpFile(const std::string& helpName, int, const std::function<void(const std::string& path)>& open) {
  std::string page = HelpPagePath(helpName);
  // An empty function object is checked here because calling one throws std::bad_function_call.
  if (page.empty() || !open) return false;
  open(page);
  return true;
}

std::optional<int> FitLastGridColumn(const std::vector<int>& columnWidths, int lineWidth, int clientWidth,
                                     int lastTitleWidth) {
  if (columnWidths.empty()) return std::nullopt;
  int sum = 0;
  for (int w : columnWidths) sum += w + lineWidth;
  // The free space goes to the last column. Widths 20, 100, 80 with line width 1 sum to 203; in a
  // client width of 300 the result is 80 + 97 + 1 = 178. The added 1 makes the columns with their
  // lines total 301, one pixel past the client edge. When the columns are too wide, the difference
  // is negative and the last one shrinks.
  int fitted = columnWidths.back() + (clientWidth - sum) + 1;
  if (lastTitleWidth >= fitted) return std::nullopt;
  return fitted;
}

TWindowRect FitWindowIntoArea(const TWindowRect& window, const TWindowRect& area) {
  TWindowRect r = window;
  // Size comes before place: std::clamp needs an upper bound not below its lower one, which holds
  // only once the window is no larger than the area. With an area from 0 to 1000, a window at 900
  // of width 300 gets the upper bound 700 and moves there.
  r.Width = std::min(r.Width, area.Width);
  r.Height = std::min(r.Height, area.Height);
  r.Left = std::clamp(r.Left, area.Left, area.Left + area.Width - r.Width);
  r.Top = std::clamp(r.Top, area.Top, area.Top + area.Height - r.Height);
  return r;
}

// Returns the same fields in a new order, none added or lost. Widths go out through the map, which
// may be null; a field without a stored width leaves its map entry untouched, so defaults put
// there beforehand survive.
std::vector<std::string> LoadGridLayout(const std::string& key, const std::vector<std::string>& fields,
                                        const std::string& indexPrefix, const std::string& widthPrefix,
                                        std::map<std::string, int>* widths) {
  platform::Registry reg;
  std::vector<std::pair<std::string, long long>> marks;
  bool anyPosition = false;
  for (const auto& f : fields) {
    long long pos = reg.ReadInteger(key, indexPrefix + f, kNothingStored);
    if (pos != kNothingStored) anyPosition = true;
    // A field without a stored position competes for place 0, and the first such field in the
    // given order wins it.
    marks.emplace_back(f, pos == kNothingStored ? 0 : pos);
    long long width = reg.ReadInteger(key, widthPrefix + f, kNothingStored);
    if (widths && width != kNothingStored) (*widths)[f] = static_cast<int>(width);
  }
  // Widths found in the loop have already reached the map by now, even when no position is stored.
  if (!anyPosition) return fields;
  // For each position the first field (in current order) marked with it
  // takes it; the fields without a place keep their order behind them.
  std::vector<std::string> ordered;
  std::vector<bool> placed(marks.size(), false);
  // Example: A, B, C with A stored at 1, B at 0 and C not stored give marks 1, 0, 0. Place 0 goes
  // to B, place 1 to A, place 2 finds nobody, and C follows from the last loop: B, A, C. Negative
  // marks or marks beyond the last index match no place and also end up there.
  for (std::size_t i = 0; i < marks.size(); ++i)
    for (std::size_t k = 0; k < marks.size(); ++k)
      if (!placed[k] && marks[k].second == static_cast<long long>(i)) {
        ordered.push_back(marks[k].first);
        placed[k] = true;
        break;
      }
  for (std::size_t k = 0; k < marks.size(); ++k)
    if (!placed[k]) ordered.push_back(marks[k].first);
  return ordered;
}

// Positions are written from 0 upwards because LoadGridLayout compares them with its own
// zero-based index. A field missing from the widths map keeps whatever width the registry already
// holds.
void SaveGridLayout(const std::string& key, const std::vector<std::string>& fieldsInOrder,
                    const std::map<std::string, int>& widths, const std::string& indexPrefix,
                    const std::string& widthPrefix) {
  platform::Registry reg;
  for (std::size_t i = 0; i < fieldsInOrder.size(); ++i) {
    reg.WriteInteger(key, indexPrefix + fieldsInOrder[i], static_cast<long long>(i));
    if (auto it = widths.find(fieldsInOrder[i]); it != widths.end())
      reg.WriteInteger(key, widthPrefix + fieldsInOrder[i], it->second);
  }
}

// The "_IDX" suffix must match the one in SaveGridSortField, or the saved field is not found and
// the default comes back.
std::string LoadGridSortField(const std::string& key, const std::string& prefix, const std::string& def) {
  return platform::Registry().ReadString(key, prefix + "_IDX", def);
}

void SaveGridSortField(const std::string& key, const std::string& prefix, const std::string& field) {
  platform::Registry().WriteString(key, prefix + "_IDX", field);
}

std::vector<std::string> TranslateKeys(TxQELService& s, const std::string& theme, const std::string& keys) {
  std::string result;
  // Keys go in separated by ";" but texts come back separated by the control character 2, so a
  // semicolon inside a translation does not split it.
  QEL3Utils::TranslateList(&s, "QEL3TranslatorV1", theme, keys, ';', '\x02', s.Get_xQELLanguage(), result);
  auto out = Split(result, "\x02");
  auto k = Split(keys, ";");
  // Lines the texts up with the keys before indexing: missing ones become empty and then take
  // their key, surplus ones are dropped.
  out.resize(k.size());
  for (std::size_t i = 0; i < k.size(); ++i)
    if (out[i].empty()) out[i] = k[i];
  return out;
}

// Binary search, so the list must be sorted by the same byte-wise string comparison. The pointer
// refers into the list and holds only while the list lives and is not changed; null means not
// found.
const TValidPartNo* FindValidPartNo(const TValidPartNoList& list, const std::string& partNo) {
  auto it = std::lower_bound(list.begin(), list.end(), partNo,
                             [](const TValidPartNo& a, const std::string& b) { return a.PartNo < b; });
  // lower_bound stops at the first entry not less than the one sought, which may be a larger
  // neighbour or the end; hence both tests.
  return it != list.end() && it->PartNo == partNo ? &*it : nullptr;
}

// Works as FindValidPartNo does, with the list sorted by type; the same limits apply to the
// pointer.
const TValidType* FindValidType(const TValidTypeList& list, const std::string& type) {
  auto it = std::lower_bound(list.begin(), list.end(), type,
                             [](const TValidType& a, const std::string& b) { return a.Type < b; });
  return it != list.end() && it->Type == type ? &*it : nullptr;
}

std::vector<std::string> OrderDialogLines(const TOrderDialogInput& in) {
  auto b = [](bool v) { return JBoolToString(v); };
  std::vector<std::string> l = {
      "ValidPartNoList=" + in.ValidPartNoList,
      "ValidTypeList=" + in.ValidTypeList,
      "ShowDialog=" + b(in.ShowDialog),
      "ShowHelp=" + b(in.ShowHelp),
      std::string(kUnit2D3D) + "=" + b(in.With2D3D),
      "AddToFavorites=" + b(in.AddToFavorites),
      "PartNo=" + in.PartNo,
      "WithQuantity=" + b(in.WithQuantity),
      "Quantity=" + std::to_string(in.Quantity),
      "Type=" + in.Type,
      "Designation=" + in.Designation,
      "IsConfigurable=" + b(in.IsConfigurable),
      "DirectSearchOn=" + b(in.DirectSearchOn),
      "XItem=" + in.XItem,
      "WithRemarks=" + b(in.WithRemarks),
  };
  if (in.WithRemarks) l.push_back("Remarks=" + in.Remarks);
  l.push_back("WithNewShop=" + b(in.WithNewShop));
  l.push_back("WithPrices=" + in.WithPrices);
  l.push_back("UseFirstCustNo=" + b(in.UseFirstCustNo));
  l.push_back("WithCustNoDisabled=" + b(in.WithCustNoDisabled));
  l.push_back("WithCustNo=" + in.WithCustNo);
  // A customer number already known is sent even when WithCustNo is not "1"; a blank one goes only
  // when it is.
  if (in.WithCustNo == "1" || !Trim(in.CustNo).empty()) l.push_back("CustNo=" + in.CustNo);
  // The thirteen lines are sent whatever the vector's size, numbered from 1: with two texts,
  // Translated3 to Translated13 go out empty, and a fourteenth text is not sent.
  for (std::size_t i = 0; i < 13; ++i)
    l.push_back("Translated" + std::to_string(i + 1) + "=" + (i < in.Translated.size() ? in.Translated[i] : ""));
  return l;
}

// The conditions mirror the branches of ShowOrderDialog. A field copied there but not requested
// here would arrive as an empty string without an error, so change both together.
std::vector<std::string> OrderDialogResultNames(const TOrderDialogInput& in) {
  std::vector<std::string> n = {"PartNo", "Type", "PackingUnit", "QuantityUnit", "Quantity", "XItem", "XItem_Text",
                                "ErrCode"};
  if (in.WithRemarks || in.AddToFavorites) n.push_back("Remarks");
  if (in.WithNewShop) {
    n.push_back("NewShop");
    n.push_back("NewShopName");
  }
  if (in.WithPrices == "1")
    for (const char* p : {"PricePerUnitList", "PricePerUnitList_Text", "PriceTotalUser", "PriceTotalUser_Text"})
      n.push_back(p);
  if (in.AddToFavorites || in.WithCustNo == "1")
    for (const char* p : {"CustNo", "ID1", "ID2"}) n.push_back(p);
  if (in.AddToFavorites) n.push_back("AddToFavoritesStatus");
  return n;
}

bool ShowOrderDialog(TxQELService* caller, const TOrderDialogInput& in, TOrderDialogResult& out) {
  // Cleared before the early returns and for answers without remarks, so old remarks do not
  // linger. The other fields keep their former values when the answer is false.
  out.Remarks.clear();
  if (!caller) return false;
  std::vector<std::string> lines;
  TxQELError error;
  // A dialog that failed (its part cannot be read) is no Cancel: its words
  // go to the window that asked.
  if (!caller->SendXMLTo_MultiResult("xQELLIBUIOrderDialogV1", &error, "", OrderDialogLines(in),
                                     OrderDialogResultNames(in), lines))
    throw ExQELError(error.Code, !error.Text.empty() ? error.Text : "Error " + std::to_string(error.Code));
  std::map<std::string, std::string> r;
  for (const auto& line : lines) {
    // Splits at the first "=" only, so a value may hold more of them: "Remarks=a=b" yields "a=b".
    // Lines without "=" are skipped, and a repeated name keeps its last value.
    auto eq = line.find('=');
    if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Indexing the map yields an empty string for an absent name, so a reply without ErrCode counts
  // as not confirmed.
  if (r["ErrCode"] != "1") return false;
  out.PartNo = r["PartNo"];
  // The favourites form returns early: quantity, packing, shop and price fields of the result stay
  // as the caller passed them.
  if (in.AddToFavorites) {
    out.CustNo = r["CustNo"];
    out.Type = r["Type"];
    out.ID1 = r["ID1"];
    out.ID2 = r["ID2"];
    out.Remarks = r["Remarks"];
    out.AddToFavoritesStatus = r["AddToFavoritesStatus"];
    return true;
  }
  out.Type = r["Type"];
  out.PackingUnit = StrToIntDef(r["PackingUnit"], 0);
  out.QuantityUnit = r["QuantityUnit"];
  out.Quantity = StrToIntDef(r["Quantity"], 0);
  out.XItem = r["XItem"];
  out.XItem_Text = r["XItem_Text"];
  if (in.WithRemarks) out.Remarks = r["Remarks"];
  if (in.WithNewShop) {
    out.NewShop = JStrToBool(r["NewShop"]);
    out.NewShopName = r["NewShopName"];
  }
  if (in.WithPrices == "1") {
    out.PricePerUnitList = r["PricePerUnitList"];
    out.PricePerUnitList_Text = r["PricePerUnitList_Text"];
    out.PriceTotalUser = r["PriceTotalUser"];
    out.PriceTotalUser_Text = r["PriceTotalUser_Text"];
  }
  if (in.WithCustNo == "1") {
    out.CustNo = r["CustNo"];
    out.ID1 = r["ID1"];
    out.ID2 = r["ID2"];
  }
  return true;
}

std::string FavouriteImportElement(const std::string& mode) {
  if (mode == "0" || mode == "1") return "Update";
  if (mode == "-1") return "Insert";
  if (mode == "2") return "Delete";
  return {};
}

std::string ImportFavourite(TxQELService* caller, const std::string& partNo, const std::string& custNo,
                            const std::string& id1, const std::string& id2, const std::string& remarks,
                            const std::string& mode) {
  std::string element = FavouriteImportElement(mode);
  // Nothing is sent without a caller or for an unknown mode, and the answer is empty, the same as
  // after a stored write; callers must check both beforehand if the difference matters.
  if (!caller || element.empty()) return {};
  TxQELApplicationConnection c(&caller->GetApplicationConnection());
  c.Set_xQELSender("xQELLIB");
  c.Set_xQELReceiver("QEL3DBFavImportV1");
  c.Set_xQELAction(0);
  c.XML_Write_ApplicationUnitBoolean("ADONoDirectFlag", true);
  c.XML_Write_ApplicationUnitWStr("OverwriteFavs", "-1");
  c.XML_Write_ApplicationUnitWStr("delFavsBeforeImport", "0");
  // The three elements nest as ImportData, the mode's element, then Fav. The attributes belong to
  // Fav and must be written before the first of the three matching stops.
  c.XML_Write_ApplicationTagStart("ImportData");
  c.XML_Write_ApplicationTagStart(element);
  c.XML_Write_ApplicationTagStart("Fav", true);
  // A delete names its favourite by custNo alone, under "key"; partNo, the ids and the remarks are
  // ignored in this mode.
  if (mode == "2") {
    c.XML_Write_ApplicationAttribute("key", custNo);
  } else {
    c.XML_Write_ApplicationAttribute("PartNo", partNo);
    c.XML_Write_ApplicationAttribute("CustPartNo", custNo);
    c.XML_Write_ApplicationAttribute("Id1", id1);
    c.XML_Write_ApplicationAttribute("Id2", id2);
    c.XML_Write_ApplicationAttribute("Remarks", remarks);
  }
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  if (c.XML_Execute()) return {};
  // The service's own words (in the caller's language), a database held by
  // another program among them.
  const TxQELError& e = c.Get_Err();
  return !e.Text.empty() ? e.Text : "Error " + std::to_string(e.Code);
}

std::string UserTablePath(const std::string& relativeFile) {
  std::string rel = JStringReplaceW(relativeFile, "\\", "/");
  std::string userDir = xQELGetUserDir(false);
  // An empty user folder must be skipped, since joining it with "/" would give a path starting at
  // the file system root. A copy in the user folder takes precedence over the default one.
  if (!userDir.empty()) {
    std::string p = ResolveCaseInsensitive(userDir + "/" + rel);
    if (JFileExists(p)) return p;
  }
  std::string p = ResolveCaseInsensitive(xQELGetApplicationsBinDefaultTablesDir() + "/" + rel);
  return JFileExists(p) ? p : std::string();
}

bool OpenUserTable(const std::string& relativeFile, const std::string& table, const std::string& mode,
                   TxQELCustomDataSet& into) {
  // The mode is only checked for validity; the three accepted values lead to the same read.
  if (mode != "0" && mode != "1" && mode != "2") return false;
  std::string path = UserTablePath(relativeFile);
  if (path.empty()) return false;
  // The user's desktop databases are SQLite files; each gets an alias of its own.
  std::string alias = "xQELLIB_" + FileNamePart(relativeFile);
  // The alias must be set before the connection is opened by its name. This call stands outside
  // the try block, so an exception from it reaches the caller, whereas one from the query turns
  // into false.
  AliasSet(alias, path, true);
  try {
    Query(TxQELDataConnection(alias), "SELECT * FROM " + table, {}, into);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace xqel::windows
