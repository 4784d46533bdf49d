/*
 * Holds a parts table in memory and works out what a window over it shows and does: sorting, typed
 * search, selection, order runs, call texts for a browser shop and an XML answer. LoadResult
 * copies the result set and builds columns and a view order; most other methods take a position in
 * that order, while the selection stores row numbers of the table, so it survives a new sort. An
 * order run walks the selected parts, asks a dialog about them and adds its answers to a second
 * table, the final selection. Programs, pictures and browser calls are reached through callbacks
 * that are tested before use, so the logic also runs without a window.
 */
#include "windows/grid/GridModel.h"

#include <algorithm>
#include <cmath>

#include "framework/ApplicationConnection.h"
#include "framework/Globals.h"
#include "framework/Text.h"
#include "support/PriceMasks.h"
#include "support/StrokeReading.h"
#include "windows/grid/GridDataService.h"

namespace xqel::windows {

namespace {

// A part's themes hold one (an empty test without a reader).
bool HasTheme(const std::function<std::string(const std::string&)>& themes, const std::string& part,
              const char* theme) {
  return themes && themes(part).find(theme) != std::string::npos;
}

// Parts several entries within one F18 value. DisplayValue shows it as " / ", and
// IncrementalSearch also accepts a match directly behind it.
constexpr const char* kCustSeparator = "@?#";

// These types compare as numbers, so 9 sorts before 10; other types compare as upper-cased text.
bool IsNumericType(const std::string& type) { return type == "i4" || type == "r8"; }

// A shown column is sorted by a hidden partner field, other columns by themselves. IsSortColumn
// holds the same three pairs, so a change here is needed there too.
std::string SortPartner(const std::string& column) {
  if (IEquals(column, "F1")) return "F10";
  if (IEquals(column, "F2")) return "F11";
  if (IEquals(column, "F16")) return "F15";
  return column;
}

// A character that is no hex digit counts as 0, so a malformed colour still gives a number.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::string Quoted(const std::string& s, char q) { return std::string(1, q) + s + q; }

// Three blanks become one, then two blanks one, then double quotes get a backslash.
std::string CleanConfigureText(std::string s) {
  s = JStringReplaceW(s, "   ", " ");
  s = JStringReplaceW(s, "  ", " ");
  // The text ends up between double quotes in a Configure call, so an inner quote must not close
  // the argument.
  return JStringReplaceW(s, "\"", "\\\"");
}

}  // namespace

// The first character is skipped without a test and the next six are read as hex digits, the first
// in the highest place: "#FF8000" gives 0xFF8000, or 16744448. A text under seven characters gives
// 0, and anything after the seventh is ignored.
unsigned ColorFromHexText(const std::string& text) {
  if (text.size() < 7) return 0;
  unsigned v = 0;
  for (std::size_t i = 1; i < 7; ++i) v = v * 16 + static_cast<unsigned>(HexDigit(text[i]));
  return v;
}

TGridModel::TGridModel(TGridSettings settings) : settings_(std::move(settings)) {}

void TGridModel::SetTranslations(std::vector<std::string> program, std::map<std::string, std::string> other) {
  program_ = std::move(program);
  texts_ = std::move(other);
}

// Positions count from 1, and one outside the list gives an empty text, so labels can be asked for
// before translations are set.
std::string TGridModel::Program(int position) const {
  if (position < 1 || static_cast<std::size_t>(position) > program_.size()) return {};
  return program_[static_cast<std::size_t>(position - 1)];
}

// A key without a translation is returned itself, so the gap shows up on screen instead of as a
// blank.
std::string TGridModel::Text(const std::string& key) const {
  auto it = texts_.find(key);
  return it == texts_.end() ? key : it->second;
}

// An unknown field counts as plain text, which decides how Resort compares it and how
// IncrementalSearch matches it.
std::string TGridModel::FieldType(const std::string& field) const {
  for (const auto& def : GridFieldDefs(true, true))
    if (IEquals(def.Name, field)) return def.Type;
  return "string";
}

// Starts over with a new table: columns, view order, selection, current row and search column are
// all set anew. The remembered sort directions and the colour groups stay as they were.
void TGridModel::LoadResult(const TxQELCustomDataSet& data) {
  data_.Assign(data);
  data_.SetActive(true);
  columns_.clear();
  auto add = [&](const std::string& field, std::string label, int width, bool visible) {
    // A field that the result lacks gets no column, which is why the lines below check the list
    // before they style its last entry.
    if (!data_.FieldExists(field)) return;
    TGridColumn c;
    c.Field = field;
    c.Label = std::move(label);
    c.Width = width;
    c.Visible = visible;
    columns_.push_back(std::move(c));
  };
  add("F34", " ", 2, true);
  // Only F34 has been offered so far, so the last entry is F34 or the list is empty.
  if (!columns_.empty()) columns_.back().Centred = true;
  add("F1", "", 14, true);
  add("F18", "", 35, settings_.CustNo == "1");
  add("F2", "", 24, true);
  add("F3", "", 25, true);
  add("F4", "", 25, true);
  add("F16", "", 15, settings_.Prices == "1");
  // The name is tested because F16 may have been left out, and then the last entry is another
  // column.
  if (!columns_.empty() && columns_.back().Field == "F16") columns_.back().RightAligned = true;
  for (const char* hidden : {"F15", "F17", "F5", "F29", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14",
                             "F33", "F31", "F32", "F28", "F36", "F35"})
    add(hidden, hidden, 10, false);
  // F36 came in with its field name as label and the common hidden width. It becomes a narrow
  // blank column here but stays hidden.
  for (auto& c : columns_)
    if (c.Field == "F36") {
      c.Label = " ";
      c.Width = 2;
      c.Centred = true;
    }
  Relabel();
  RebuildPartNoList();
  // order_ maps a view position to a row number of data_. Resort only rearranges what it finds
  // there, so the list must first name each row once.
  order_.resize(data_.RecordCount());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  // Sorts by F9 and, where that is equal, by F10. The semicolon also tells SortField and
  // IncrementalSearch that no single column leads the sort.
  indexName_ = "F9;F10";
  descending_ = false;
  Resort();
  current_ = 0;
  selected_.clear();
  searchColumn_ = "F1";
  final_.DefineFields(FinalFields());
  final_.SetActive(true);
}

// An empty answer means that the column keeps the label it has. The price label takes the unit
// along: with "Price" as text 4 and the unit EUR it reads "Price [EUR]".
std::string TGridModel::LabelOf(const std::string& field) const {
  if (field == "F1") return Text("~120_Orvex_Part_No_");
  if (field == "F18") return Program(6);
  if (field == "F2") return Program(1);
  if (field == "F3") return Program(2);
  if (field == "F4") return Program(3);
  if (field == "F16") return Program(4) + " [" + settings_.PriceUnit + "]";
  if (field == "F17") return settings_.Prices == "1" ? Program(5) : field;
  if (field == "F31") return Program(25);
  if (field == "F32") return Program(26);
  if (field == "F28") return Program(11);
  return {};
}

void TGridModel::Relabel() {
  for (auto& c : columns_)
    if (std::string label = LabelOf(c.Field); !label.empty()) c.Label = std::move(label);
}

// Returns true only when the labels really changed, so a caller can repaint on that answer.
bool TGridModel::RefreshTexts() {
  if (!CurrentProgramTexts) return false;
  const TGridColumn* type = Column("F2");
  auto texts = CurrentProgramTexts();
  // The first program text is also the label of F2. If the two agree, the columns already carry
  // the current texts and nothing is done.
  if (!type || texts.empty() || texts.front() == type->Label) return false;
  program_ = std::move(texts);
  Relabel();
  return true;
}

// Answers true once, at the first call that has texts. A call without texts does not use up that
// one answer, and Zoom makes the layout due again.
bool TGridModel::HeaderLayoutDue(bool hasTexts) {
  if (headerLayoutDone_ || !hasTexts) return false;
  headerLayoutDone_ = true;
  return true;
}

TGridModel::THintStyle TGridModel::HintStyle() const {
  THintStyle h;
  // Only "0" switches the colour off; an empty setting leaves it on.
  h.Coloured = settings_.HintColor != "0";
  return h;
}

std::vector<TGridModel::TPictureSource> TGridModel::PictureSources(std::size_t viewRow) const {
  using Order = std::vector<std::pair<const char*, const char*>>;  // folder, field
  // PhotoOpt sets the order of preference: 1 puts PIC first, 0 puts SIG first and other values put
  // SY1 first. The remaining folders follow as fallbacks.
  Order order = settings_.PhotoOpt == 1   ? Order{{"PIC", "F6"}, {"SIG", "F7"}, {"SY1", "F8"}}
                : settings_.PhotoOpt == 0 ? Order{{"SIG", "F7"}, {"PIC", "F6"}, {"SY1", "F8"}}
                                          : Order{{"SY1", "F8"}, {"PIC", "F6"}, {"SIG", "F7"}};
  std::vector<TPictureSource> out;
  if (viewRow >= RowCount()) return out;
  // An empty field adds no entry, so the result can be shorter than three or empty.
  for (const auto& [folder, field] : order)
    if (std::string name = Value(viewRow, field); !name.empty()) out.push_back({folder, name});
  return out;
}

std::vector<std::string> TGridModel::PictureExtensions() const {
  if (settings_.PhotoOpt == 1) return {".jpg", ".png"};
  return {".png", ".jpg"};
}

// A file named "-" or like the configured standard picture counts as no picture. "pics/-.png", for
// example, is cut to "-" and refused.
bool TGridModel::UsablePictureFile(const std::string& file) const {
  // The bare name: no folder (either separator), no extension.
  auto slash = file.find_last_of("/\\");
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  // Only the last extension goes: "a.b.png" becomes "a.b".
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return !name.empty() && name != "-" && !IEquals(name, settings_.StandardPicName);
}

// Picks the kind of picture from the part's themes and has BlobFile fetch it. The result is empty
// if the themes do not offer the symbol asked for, if no callback is set or if the file is not
// usable.
std::string TGridModel::PictureWindowFile(const std::string& partNo, bool symbol, const std::string& headerPicture,
                                          const std::string& headerSymbol) const {
  std::string themes = PartThemes ? PartThemes(partNo) : std::string();
  auto has = [&](const char* theme) { return themes.find(theme) != std::string::npos; };
  std::string kind;
  if (symbol) {
    if (!has("SY1-")) return {};
    kind = "SY1";
  } else if (has("PIC-") || has("SIG-") || has("SYM-")) {
    // The first theme present in the order of PhotoOpt wins. With option 0 and a part that has
    // PIC- and SYM- but no SIG-, the kind is PIC.
    if (settings_.PhotoOpt == 1)
      kind = has("PIC-") ? "PIC" : has("SIG-") ? "SIG" : "SY1";
    else if (settings_.PhotoOpt == 0)
      kind = has("SIG-") ? "SIG" : has("PIC-") ? "PIC" : "SY1";
    else
      kind = has("SYM-") ? "SY1" : has("PIC-") ? "PIC" : "SIG";
  } else {
    // Without picture themes the header's own files are used. The symbol steps in when no picture
    // name was given, not when the given one turns out unusable.
    std::string file = !headerPicture.empty() ? headerPicture : headerSymbol;
    return !file.empty() && UsablePictureFile(file) ? file : std::string();
  }
  // The request joins its pieces with semicolons, as in "PartNo;4711;PIC".
  std::string file = BlobFile ? BlobFile("PartNo;" + partNo + ";" + kind) : std::string();
  return UsablePictureFile(file) ? file : std::string();
}

// Builds texts such as "4711: Type (BNN)". The bracket is dropped when there is no BNN text.
std::string TGridModel::PictureWindowCaption(const std::string& partNo) const {
  std::string type;
  if (PartText) type = PartText("Type", partNo);
  // The loaded table is the second source for the type. A part missing there too is shown without
  // one.
  if (type.empty())
    if (auto row = FindRow("F1", partNo)) type = Value(*row, "F2");
  std::string bnn = PartText ? PartText("BNN", partNo) : std::string();
  return partNo + ": " + type + (bnn.empty() ? "" : " (" + bnn + ")");
}

// Drops a number equal to the one just before it; equal numbers further apart both stay.
std::vector<std::string> TGridModel::SelectedPartsOnce() const {
  std::vector<std::string> out;
  for (const auto& p : SelectedPartNos())
    if (out.empty() || out.back() != p) out.push_back(p);
  return out;
}

// With an extent of 1920 the limit is 1920 / 5 * 3 = 1152. A value above it is replaced by
// random(960) + 480, while one at or below it passes unchanged.
int ClampPictureCoordinate(int value, int screenExtent, const std::function<int(int)>& random) {
  if (value > screenExtent / 5 * 3) return random(screenExtent / 2) + screenExtent / 4;
  return value;
}

// The pointer leads into columns_ and is dangling once LoadResult builds the list anew. A column
// that does not exist gives null.
const TGridColumn* TGridModel::Column(const std::string& field) const {
  for (const auto& c : columns_)
    if (IEquals(c.Field, field)) return &c;
  return nullptr;
}

// Translates the view position through order_. A missing field and a row out of range both give an
// empty text, so callers can ask for optional fields without testing first.
std::string TGridModel::Value(std::size_t viewRow, const std::string& field) const {
  int i = data_.FieldIndex(field);
  if (i < 0 || viewRow >= order_.size()) return {};
  return data_.Rows()[order_[viewRow]][static_cast<std::size_t>(i)].AsString();
}

std::string TGridModel::DisplayValue(std::size_t viewRow, const std::string& field) const {
  std::string v = Value(viewRow, field);
  // The separators are replaced before the cut. The other way round, a cut through a separator
  // would leave a piece of it on screen.
  if (IEquals(field, "F18")) return TruncateWideString(JStringReplaceW(v, kCustSeparator, " / "), 35);
  return v;
}

// Compares exactly, including case, and returns the first hit in view order. The position holds
// until the next sort, so it must be looked up again after one.
std::optional<std::size_t> TGridModel::FindRow(const std::string& field, const std::string& value) const {
  for (std::size_t v = 0; v < order_.size(); ++v)
    if (Value(v, field) == value) return v;
  return std::nullopt;
}

// No value means that the cell is drawn in the usual way. The sorted column is bold, and F34 and
// F36 get a style even when no colour group applies.
std::optional<TGridModel::TCellColours> TGridModel::CellColours(std::size_t viewRow, const std::string& field) const {
  TCellColours out;
  bool set = false;
  out.Bold = IsSortColumn(field, indexName_);
  if (IEquals(field, "F36") || IEquals(field, "F34")) set = true;
  std::string special = Value(viewRow, "F14"), normal = Value(viewRow, "F13");
  // In F34 the special group named by F14 comes first and the normal group of F13 is the fallback.
  // Other cells look at the normal group alone.
  const TColourGroup* g = IEquals(field, "F34") && !special.empty() ? Group(true, special) : nullptr;
  if (!g && !normal.empty()) g = Group(false, normal);
  if (g) {
    out.Font = g->FontColor;
    out.Background = g->BackgroundColor;
    return out;
  }
  if (set || out.Bold) return out;
  return std::nullopt;
}

// A group with a Column is a special one, a group without is a normal one, so the same FormatId
// can exist in both kinds. The pointer leads into groups_.
const TColourGroup* TGridModel::Group(bool special, const std::string& formatId) const {
  for (const auto& g : groups_)
    if (g.Column.empty() != special && g.FormatId == formatId) return &g;
  return nullptr;
}

// The pairs count in both directions: F1 is marked when the index is F10, and F10 when it is F1. A
// two-part index such as "F9;F10" equals no single column, so nothing is marked right after a
// load.
bool TGridModel::IsSortColumn(const std::string& column, const std::string& indexName) {
  if (IEquals(column, indexName)) return true;
  static const char* pairs[][2] = {{"F1", "F10"}, {"F2", "F11"}, {"F16", "F15"}};
  for (const auto& p : pairs)
    if ((IEquals(column, p[0]) && IEquals(indexName, p[1])) || (IEquals(column, p[1]) && IEquals(indexName, p[0])))
      return true;
  return false;
}

// 1 means descending and 0 ascending; a column that was not yet turned round gives 0. The key is
// upper case, so the spelling of the name does not matter.
int TGridModel::Direction(const std::string& column) const {
  auto it = directions_.find(AsciiUpper(column));
  return it == directions_.end() ? 0 : it->second;
}

// The sort starts from the present order and is stable, so rows with equal keys keep the order of
// the sort before. Sorting by F3 and then by F2 leaves F3 in order within equal F2 values.
void TGridModel::Resort() {
  auto keys = Split(indexName_, ";");
  std::vector<std::pair<int, bool>> idx;  // field index, numeric
  for (const auto& k : keys) {
    int i = data_.FieldIndex(k);
    // A key that the table lacks is dropped. With no key left all rows count as equal and the
    // order stays.
    if (i >= 0) idx.emplace_back(i, IsNumericType(FieldType(k)));
  }
  const auto& rows = data_.Rows();
  auto less = [&](std::size_t a, std::size_t b) {
    for (auto [i, numeric] : idx) {
      const Variant& va = rows[a][static_cast<std::size_t>(i)];
      const Variant& vb = rows[b][static_cast<std::size_t>(i)];
      // Null counts as smaller than a value, so it comes first ascending and last descending.
      if (va.IsNull() != vb.IsNull()) return va.IsNull();
      if (numeric) {
        double x = va.AsFloat(0), y = vb.AsFloat(0);
        if (x != y) return x < y;
      } else {
        std::string x = Utf8Upper(va.AsString()), y = Utf8Upper(vb.AsString());
        if (x != y) return x < y;
      }
    }
    return false;
  };
  std::stable_sort(order_.begin(), order_.end(), less);
  if (descending_) {
    // A second stable sort with swapped arguments instead of a reversal, which would also turn
    // round the rows with equal keys.
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
  }
}

// With asIs the name is used as the index itself, ascending. Otherwise the partner field and the
// direction remembered for the shown column apply.
void TGridModel::SetSortIndex(const std::string& column, bool asIs) {
  std::string key = asIs ? column : SortPartner(column);
  // The row number is noted before the sort, because the position in current_ will mean another
  // row afterwards.
  std::size_t currentRow = order_.empty() ? 0 : order_[std::min(current_, order_.size() - 1)];
  descending_ = !asIs && Direction(column) == 1;
  indexName_ = key;
  Resort();
  // Moves the current position to where the noted row now stands, so the cursor stays on the same
  // part.
  for (std::size_t v = 0; v < order_.size(); ++v)
    if (order_[v] == currentRow) current_ = v;
}

void TGridModel::ApplySortField(const std::string& column, bool byUser) {
  // An unknown or empty column leaves sort, search field and current row untouched.
  if (column.empty() || !data_.FieldExists(column)) return;
  // F34 and F13 sort by colour marks, so there is nothing to type for them.
  searchFieldVisible_ = !(IEquals(column, "F34") || IEquals(column, "F13"));
  SetSortIndex(column, false);
  // A sort that the user did not ask for starts at the top; one by the user keeps the current
  // part.
  if (!byUser) current_ = 0;
  // The search column: the first of the menu's columns that the index sorts.
  for (const char* c : {"F34", "F13", "F1", "F18", "F2", "F3", "F4", "F16", "F17", "F31", "F32", "F28"}) {
    if (IsSortColumn(c, indexName_)) {
      // F13 and F34 share one search entry, kept under F34.
      searchColumn_ = (IEquals(c, "F13") || IEquals(c, "F34")) ? "F34" : c;
      break;
    }
  }
}

// The favourites view swaps the price entries F16 and F17 for F31, F32 and F28. The other entries
// do not depend on the view, though F18 appears only if its column is shown.
std::vector<TGridModel::TSearchMenuItem> TGridModel::SearchMenu() const {
  auto visible = [&](const char* f) {
    const TGridColumn* c = Column(f);
    return c && c->Visible;
  };
  auto label = [&](const char* f) {
    const TGridColumn* c = Column(f);
    return c ? c->Label : std::string();
  };
  std::vector<TSearchMenuItem> items = {
      {"F34", Program(7)},
      {"F1", label("F1")},
      {"F18", label("F18"), visible("F18")},
      {"F2", label("F2")},
      {"F3", label("F3")},
      {"F4", label("F4")},
      {"F16", label("F16"), visible("F16") && !favouritesView_},
      {"F17", label("F17"), visible("F17") && !favouritesView_},
      {"F13", Text("~GridColor")},
      {"F31", label("F31"), favouritesView_},
      {"F32", label("F32"), favouritesView_},
      {"F28", label("F28"), favouritesView_},
  };
  // The first column that fits the index gets the check mark and clears the others. A two-part
  // index fits none, so after a load no entry is checked.
  for (const char* c : {"F34", "F13", "F1", "F18", "F2", "F3", "F4", "F16", "F17", "F31", "F32", "F28"})
    if (IsSortColumn(c, indexName_)) {
      for (auto& i : items) i.Checked = i.Field == c;
      break;
    }
  return items;
}

// Turns the index back into the column the user knows. The last clicked title is tried first;
// after that F10 leads back to F1, F11 to F2 and F15 to F16. A two-part index gives an empty
// answer.
std::string TGridModel::SortField() const {
  if (!lastTitleColumn_.empty() && IsSortColumn(lastTitleColumn_, indexName_)) return lastTitleColumn_;
  if (indexName_.find(';') != std::string::npos) return {};
  for (const char* c : {"F1", "F2", "F16"})
    if (IsSortColumn(c, indexName_)) return c;
  return indexName_;
}

// Keeps the direction as it is, but records the field as the last title, so a following click on
// that title turns the sort round.
void TGridModel::ChooseSearchMenuItem(const std::string& field) {
  lastTitleColumn_ = field;
  ApplySortField(field, true);
}

// A click on the column clicked last flips its direction, a click on another column uses the
// direction remembered for it. Clicking F2, F2, F3, F2 sorts F2 ascending, F2 descending, F3
// ascending and F2 descending again.
void TGridModel::TitleClick(const std::string& column) {
  if (IEquals(column, lastTitleColumn_)) {
    auto& d = directions_[AsciiUpper(column)];
    d = d == 1 ? 0 : 1;
  }
  lastTitleColumn_ = column;
  // F36 is remembered as the last title but does not sort.
  if (!IEquals(column, "F36")) ApplySortField(column, true);
}

// Moves to the row that fits the typed text and selects it alone. If nothing fits, the row from
// before is selected and the returned text is shorter, so the input can fall back to what last
// matched.
TGridModel::TSearchResult TGridModel::IncrementalSearch(const std::string& typed) {
  TSearchResult r;
  r.Text = typed;
  if (order_.empty()) {
    // With no rows only an empty input counts as found.
    r.Found = typed.empty();
    if (!typed.empty()) r.Text = TruncateWideString(typed, typed.empty() ? 0 : typed.size() - 1);
    return r;
  }
  if (typed.empty()) {
    SelectAlone(0);
    r.Found = true;
    return r;
  }
  std::size_t bookmark = current_;
  // A two-part index names no single field to search, so the search column steps in.
  std::string field = indexName_.find(';') != std::string::npos ? searchColumn_ : indexName_;
  // The user types what the shown column contains, so F10 and F11 lead back to F1 and F2. F15 is
  // not mapped and is searched itself.
  if (IEquals(field, "F10")) field = "F1";
  if (IEquals(field, "F11")) field = "F2";
  std::string type = FieldType(field);
  std::optional<std::size_t> hit;
  bool found = false;
  if (IsNumericType(type)) {
    const std::string& mark = settings_.DecimalSeparator;
    // Thousand marks are removed first, since they carry no value and would stand in the way of
    // the number reading below.
    std::string t = Trim(JStringReplaceW(typed, settings_.ThousandSeparator, ""));
    bool ok = true;
    std::size_t dec = mark.empty() ? std::string::npos : t.find(mark);
    if (t.size() > 10 || dec != std::string::npos) {
      // Counts the characters behind the decimal mark, or the whole length if there is none. With
      // two decimals allowed, "12,345" has three behind a comma mark and is refused.
      std::size_t after = dec == std::string::npos ? t.size() : t.size() - dec - mark.size();
      if (after > static_cast<std::size_t>(settings_.PriceDecimals)) ok = false;
    }
    double value = 0;
    if (ok) {
      std::string normalised = t;
      if (dec != std::string::npos) normalised.replace(dec, mark.size(), ".");
      // A lone minus is the start of a negative number. It counts as -1 so that the input is not
      // refused at its first character.
      if (t == "-") {
        value = -1;
      } else if (!xQELTryStrToExtendedS(normalised, value)) {
        ok = false;
      }
    }
    if (ok) {
      double key;
      // Typed amounts are scaled to the stored whole numbers: with a factor of 100, 12.5 looks for
      // 1250. Negative values are compared unscaled, and values beyond the 32-bit range get a
      // fixed key instead.
      if (value < -2147483647.0)
        key = -1;
      else if (value > 2147483647.0)
        key = 100000;
      else
        key = value >= 0 ? std::nearbyint(value * settings_.PriceFactor) : std::nearbyint(value);
      // An exact hit goes first. Empty cells are passed over because they would read as 0 and
      // match a typed 0.
      for (std::size_t v = 0; v < order_.size() && !hit; ++v)
        if (!Value(v, field).empty() && xQELStrToExtendedS(Value(v, field), 0) == key) hit = v;
      if (!hit && value >= 0) {
        // Halving descent to the first row whose value is not below the typed one.
        auto rowValue = [&](std::size_t v) {
          double x = xQELStrToExtendedS(Value(v, field), 0);
          return x > 0 ? std::floor(x) / settings_.PriceFactor : x;
        };
        std::size_t pos = 0, n = order_.size();
        // With rows of 1, 2, 3, 4, 5 and 3.5 typed, the steps are 2 and 1: position 2 (value 3) is
        // kept and position 3 (value 4) is taken back. The walk after the loop then goes up to
        // position 3, the first value not below 3.5. If all values are smaller it ends on the last
        // row.
        while (n > 1) {
          n /= 2;
          pos += n;
          if (pos >= order_.size() || rowValue(pos) > value) pos -= n;
        }
        while (pos + 1 < order_.size() && rowValue(pos) < value) ++pos;
        hit = pos;
      }
      // A negative number without an exact hit stays on the current row and still counts as found,
      // so the typed text is left alone.
      if (!hit) hit = current_;
      found = true;
    }
  } else {
    std::string upper = Utf8Upper(typed);
    bool wide = type == "string.uni";
    for (std::size_t v = 0; v < order_.size() && !hit; ++v) {
      std::string value = Utf8Upper(Value(v, field));
      // Looks for the text at position 0 only, which makes this a test of the beginning.
      bool match = value.rfind(upper, 0) == 0;
      // F18 can hold several entries, so the start of a later one counts too: typing "b7" finds
      // "A1@?#B7".
      if (wide && IEquals(field, "F18")) match = match || value.find(kCustSeparator + upper) != std::string::npos;
      if (match) hit = v;
    }
    found = hit.has_value();
  }
  if (found) {
    SelectAlone(*hit);
    r.Found = true;
    return r;
  }
  SelectAlone(bookmark);
  std::size_t chars = 0;
  // Continuation bytes of UTF-8 start with the bits 10 and are not counted, so characters are
  // counted instead of bytes. "Kü" has three bytes but two characters and is cut to one.
  for (unsigned char c : typed)
    if ((c & 0xC0) != 0x80) ++chars;
  r.Text = TruncateWideString(typed, chars - 1);
  return r;
}

// A position out of range is ignored, and the selection does not follow the current row here.
void TGridModel::SetCurrent(std::size_t viewRow) {
  if (viewRow < order_.size()) current_ = viewRow;
}

bool TGridModel::MultiSelect() const { return settings_.UserMode != "1"; }

bool TGridModel::IsSelected(std::size_t viewRow) const {
  if (viewRow >= order_.size()) return false;
  return std::find(selected_.begin(), selected_.end(), order_[viewRow]) != selected_.end();
}

// The answer says whether the row is now in the wanted state. False means a position out of range
// or a selection that already holds kMaxSelected rows.
bool TGridModel::SelectRow(std::size_t viewRow, bool select, bool shift, bool ctrl) {
  if (viewRow >= order_.size()) return false;
  std::size_t row = order_[viewRow];
  auto it = std::find(selected_.begin(), selected_.end(), row);
  if (select) {
    if (it != selected_.end()) return true;
    if (selected_.size() >= kMaxSelected) return false;
    // Shift and Ctrl together start a new selection with this row.
    if (shift && ctrl) selected_.clear();
    selected_.push_back(row);
    orderEnabled_ = true;
    return true;
  }
  if (it == selected_.end()) return true;
  // Read before the row is taken out: more than one now means that at least one is left.
  orderEnabled_ = selected_.size() > 1;
  selected_.erase(it);
  return true;
}

// A position out of range empties the selection but leaves the current row, which is how a search
// ends up with nothing selected only in an empty table.
void TGridModel::SelectAlone(std::size_t viewRow) {
  selected_.clear();
  if (viewRow < order_.size()) {
    current_ = viewRow;
    selected_.push_back(order_[viewRow]);
  }
  orderEnabled_ = !selected_.empty();
}

std::size_t TGridModel::MoveCurrentByKey(EMoveKey key, bool shift, std::size_t pageRows) {
  if (order_.empty()) return 0;
  // A page counts at least one row, so the page keys still move when the window reports no visible
  // rows.
  const std::size_t last = order_.size() - 1, page = std::max<std::size_t>(1, pageRows);
  std::size_t row = std::min(current_, last);
  switch (key) {
    case EMoveKey::Up: row = row > 0 ? row - 1 : 0; break;
    case EMoveKey::Down: row = std::min(last, row + 1); break;
    // The comparison comes before the subtraction because the positions are unsigned: from row 3
    // with a page of 10, 3 - 10 would wrap to a huge number instead of stopping at 0.
    case EMoveKey::PageUp: row = row > page ? row - page : 0; break;
    case EMoveKey::PageDown: row = std::min(last, row + page); break;
    case EMoveKey::Home: row = 0; break;
    case EMoveKey::End: row = last; break;
  }
  current_ = row;
  // In single mode the current row is itself the choice, so selected_ is left alone.
  if (!MultiSelect()) return row;
  // Shift adds the row that is reached and takes none away, so moving back does not shrink the
  // selection. A page jump adds its target, not the rows in between.
  if (shift)
    SelectRow(row, true);
  else
    SelectAlone(row);
  return row;
}

void TGridModel::UnselectAll() { selected_.clear(); }

// In single mode this is the part of the current row. Otherwise the parts come in the order they
// were selected, which can differ from the view.
std::vector<std::string> TGridModel::SelectedPartNos() const {
  std::vector<std::string> out;
  int i = data_.FieldIndex("F1");
  if (i < 0) return out;
  if (!MultiSelect()) {
    if (current_ < order_.size()) out.push_back(Value(current_, "F1"));
    return out;
  }
  for (std::size_t row : selected_) out.push_back(data_.Rows()[row][static_cast<std::size_t>(i)].AsString());
  return out;
}

// AddToFinalGrid fills the optional fields under the same two settings, so a field added here
// needs its value there.
std::vector<std::string> TGridModel::FinalFields() const {
  std::vector<std::string> f = {"F1", "F8"};
  if (settings_.CustNo == "1") f.insert(f.end(), {"F18", "F31", "F32"});
  f.insert(f.end(), {"F12", "F19", "F20", "F21", "F2", "F3", "F5", "F22", "F23"});
  if (settings_.Prices == "1") f.insert(f.end(), {"F24", "F25", "F26", "F27"});
  f.push_back("F28");
  return f;
}

// With edit the current row is overwritten and keeps its sequence number. If there is no current
// row, the item is added as a new one even then.
void TGridModel::AddToFinalGrid(const TFinalItem& it, bool edit) {
  std::map<std::string, Variant> rec;
  rec["F1"] = it.PartNo;
  rec["F8"] = it.Symbol;
  if (settings_.CustNo == "1") {
    rec["F18"] = it.CustNo;
    rec["F31"] = it.ID1;
    rec["F32"] = it.ID2;
  }
  rec["F12"] = Variant(it.Configurable ? 1 : 0);
  rec["F19"] = Variant(it.PackingUnit);
  rec["F20"] = it.QuantityUnit;
  rec["F21"] = Variant(it.Quantity);
  rec["F2"] = it.Type;
  rec["F3"] = it.Designation;
  rec["F5"] = TruncateWideString(it.Text, 1000);
  rec["F22"] = TruncateWideString(it.XItem, 75);
  rec["F23"] = TruncateWideString(it.XItemText, 75);
  if (settings_.Prices == "1") {
    rec["F24"] = TruncateWideString(it.PricePerUnit, 75);
    rec["F25"] = TruncateWideString(it.PricePerUnitText, 75);
    rec["F26"] = TruncateWideString(it.PriceTotal, 75);
    rec["F27"] = TruncateWideString(it.PriceTotalText, 75);
  }
  rec["F28"] = TruncateWideString(it.Remarks, 500);
  if (edit && !final_.Eof()) {
    for (const auto& [name, value] : rec) final_.SetFieldByName(name, value);
    ResortFinal();
    return;
  }
  final_.AppendRecord(rec);
  // Rows and sequence numbers are parallel lists. The number records when a row was added and is
  // what brings back that order later.
  finalSeq_.push_back(nextFinalSeq_++);
  // The new row is made current before the sort, so ResortFinal carries the position along to its
  // new place.
  final_.SetRecNo(final_.RecordCount() - 1);
  ResortFinal();
}

// Sorts a list of indices first and then moves rows and sequence numbers by it together, so the
// two stay parallel.
void TGridModel::ResortFinal() {
  auto& rows = final_.MutableRows();
  // Rows that came in without a number all get the next one and so sort behind the numbered ones;
  // the stable sort keeps their order.
  finalSeq_.resize(rows.size(), nextFinalSeq_);
  // Without a sort field the comparison goes straight to the sequence number, the order of adding.
  int f = finalSort_.empty() ? -1 : final_.FieldIndex(finalSort_);
  bool numeric = IEquals(finalSort_, "F21");
  std::vector<std::size_t> idx(rows.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    if (f >= 0) {
      const Variant& va = rows[a][static_cast<std::size_t>(f)];
      const Variant& vb = rows[b][static_cast<std::size_t>(f)];
      if (numeric) {
        if (va.AsFloat(0) != vb.AsFloat(0)) return va.AsFloat(0) < vb.AsFloat(0);
      } else {
        std::string x = Utf8Upper(va.AsString()), y = Utf8Upper(vb.AsString());
        if (x != y) return x < y;
      }
    }
    return finalSeq_[a] < finalSeq_[b];
  });
  std::size_t current = final_.RecNo();
  std::vector<std::vector<Variant>> sortedRows;
  std::vector<long long> sortedSeq;
  std::size_t newCurrent = 0;
  for (std::size_t k = 0; k < idx.size(); ++k) {
    if (idx[k] == current) newCurrent = k;
    // The rows are moved out only now, because the comparison above still reads them through their
    // old indices.
    sortedRows.push_back(std::move(rows[idx[k]]));
    sortedSeq.push_back(finalSeq_[idx[k]]);
  }
  rows = std::move(sortedRows);
  finalSeq_ = std::move(sortedSeq);
  final_.SetRecNo(newCurrent);
}

// Five fields can be sorted by. Any other name, or a field that this table lacks, returns to the
// order of adding.
void TGridModel::SetFinalSortField(const std::string& field) {
  static const char* kIndexed[] = {"F1", "F18", "F21", "F2", "F3"};
  bool indexed = std::any_of(std::begin(kIndexed), std::end(kIndexed), [&](const char* k) { return IEquals(k, field); });
  finalSort_ = indexed && final_.FieldExists(field) ? field : "";
  ResortFinal();
}

// A second click on the sorted title ends the sort; there is no descending order in this table.
void TGridModel::FinalTitleClick(const std::string& field) {
  SetFinalSortField(IEquals(field, finalSort_) ? "" : field);
}

// Asks the dialog again with the row's values and writes the answer back. A cancelled dialog
// leaves the row as it was.
bool TGridModel::EditFinalRow(std::size_t row) {
  if (row >= final_.RecordCount() || !orderDialog_) return false;
  final_.SetRecNo(row);
  auto v = [&](const char* f) { return final_.FieldExists(f) ? final_.FieldByName(f).AsString() : std::string(); };
  // Both objects last until the method returns, so the texts taken from them cover the whole
  // dialog call.
  ScopedHandle partNos(&partNoList_), types(&typeList_);
  TOrderDialogInput in = OrderInput(partNos.Text(), types.Text());
  in.PartNo = v("F1");
  // An empty or unreadable quantity becomes 1.
  in.Quantity = StrToIntDef(v("F21"), 1);
  in.Type = v("F2");
  in.Designation = v("F3");
  in.IsConfigurable = v("F12") == "1";
  in.XItem = v("F22");
  in.Remarks = v("F28");
  in.WithCustNo = settings_.CustNo;
  in.CustNo = v("F18");
  TOrderDialogResult res;
  if (!orderDialog_(in, res)) return false;
  // The write goes to the current record, so the position is set once more after the dialog.
  final_.SetRecNo(row);
  AddToFinalGrid(FinalItem(in, res, v("F8"), v("F5")), true);
  return true;
}

// Fills what ordering and editing share. UserMode "2" orders directly into a shop, which turns the
// new shop choice on and the remarks off.
TOrderDialogInput TGridModel::OrderInput(const std::string& partNos, const std::string& types) const {
  bool direct = settings_.UserMode == "2";
  TOrderDialogInput in;
  in.ValidPartNoList = partNos;
  in.ValidTypeList = types;
  in.ShowDialog = settings_.WithOrderDialog == "1";
  in.ShowHelp = settings_.HelpOpt == "1";
  in.DirectSearchOn = direct;
  in.WithRemarks = !direct;
  in.WithNewShop = direct;
  in.WithPrices = settings_.Prices;
  in.WithCustNoDisabled = settings_.CustNoReadOnly;
  in.Translated = OrderDialogTexts();
  return in;
}

TFinalItem TGridModel::FinalItem(const TOrderDialogInput& in, const TOrderDialogResult& res, const std::string& symbol,
                                 const std::string& text) {
  TFinalItem item;
  // The dialog may answer with another part number; an empty one means that the original stays.
  item.PartNo = res.PartNo.empty() ? in.PartNo : res.PartNo;
  item.Symbol = symbol;
  item.CustNo = res.CustNo;
  item.ID1 = res.ID1;
  item.ID2 = res.ID2;
  item.Configurable = in.IsConfigurable;
  item.PackingUnit = res.PackingUnit;
  item.QuantityUnit = res.QuantityUnit;
  item.Quantity = res.Quantity;
  // The dialog answers the type only through ID1; without one the row's type stands.
  item.Type = !res.Type.empty() ? res.Type : !res.ID1.empty() ? res.ID1 : in.Type;
  item.Designation = in.Designation;
  item.Text = text;
  item.XItem = res.XItem;
  item.XItemText = res.XItem_Text;
  item.PricePerUnit = res.PricePerUnitList;
  item.PricePerUnitText = res.PricePerUnitList_Text;
  item.PriceTotal = res.PriceTotalUser;
  item.PriceTotalText = res.PriceTotalUser_Text;
  item.Remarks = res.Remarks;
  return item;
}

// The sequence number goes with its row, otherwise the rows behind it would take over wrong
// numbers. Afterwards the first row is current.
void TGridModel::DeleteFinalRow(std::size_t row) {
  auto& rows = final_.MutableRows();
  if (row >= rows.size()) return;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
  if (row < finalSeq_.size()) finalSeq_.erase(finalSeq_.begin() + static_cast<std::ptrdiff_t>(row));
  final_.First();
}

// Only UserMode "0" demands at least one row in the final selection.
bool TGridModel::OkEnabled() const { return settings_.UserMode != "0" || !final_.IsEmpty(); }

std::vector<std::string> TGridModel::OrderDialogTexts() const {
  // The entries have no keys, so a text is known by its position alone. Inserting one in the
  // middle shifts all that follow.
  return {Text("~120_Orvex_Part_No_"),
          Text("~LABCheckVPE"),
          Text("~Error_InvalidValue"),
          Program(20),
          Program(21),
          Program(22),
          Program(39),
          Program(40),
          Text("~Vacant"),
          Program(6),
          Program(25),
          Program(26),
          Program(37)};
}

// Prepares the lists against which the order dialog checks part numbers and types, both sorted by
// their key.
void TGridModel::RebuildPartNoList() {
  partNoList_.clear();
  typeList_.clear();
  int i1 = data_.FieldIndex("F1"), i2 = data_.FieldIndex("F2"), i18 = data_.FieldIndex("F18"),
      i34 = data_.FieldIndex("F34"), i35 = data_.FieldIndex("F35");
  for (const auto& r : data_.Rows()) {
    if (i1 < 0) break;
    if (i35 >= 0 && r[i35].AsString() == "1") continue;  // favourite rows are copies
    std::string part = r[i1].AsString();
    partNoList_.push_back({part, i18 >= 0 ? r[i18].AsString() : "", i34 >= 0 ? r[i34].AsString() : ""});
    if (i2 >= 0) typeList_.push_back({r[i2].AsString(), part});
  }
  auto byPart = [](const TValidPartNo& a, const TValidPartNo& b) { return a.PartNo < b.PartNo; };
  std::stable_sort(partNoList_.begin(), partNoList_.end(), byPart);
  // Needs the sort before it, as only neighbours are compared. The sort is stable, so of several
  // rows with one part number the first of the table supplies F18 and F34. Types are not reduced,
  // since one type can belong to several parts.
  partNoList_.erase(std::unique(partNoList_.begin(), partNoList_.end(),
                                [](const auto& a, const auto& b) { return a.PartNo == b.PartNo; }),
                    partNoList_.end());
  std::stable_sort(typeList_.begin(), typeList_.end(),
                   [](const TValidType& a, const TValidType& b) { return a.Type < b.Type; });
}

// Runs the dialog for one row and stores the answer. False means a missing dialog, a cancelled one
// or a refused favourite, and it stops a run.
bool TGridModel::OrderItem(std::size_t viewRow, bool addToFavourites, const std::string& custNo) {
  if (!orderDialog_) return false;
  ScopedHandle partNos(&partNoList_), types(&typeList_);
  TOrderDialogInput in = OrderInput(partNos.Text(), types.Text());
  in.AddToFavorites = addToFavourites;
  in.UseFirstCustNo = favouritesView_;
  in.PartNo = Value(viewRow, "F1");
  in.Quantity = 1;
  in.Type = Value(viewRow, "F2");
  in.Designation = Value(viewRow, "F3");
  in.IsConfigurable = !Value(viewRow, "F12").empty();
  in.WithCustNo = favouritesView_ ? "1" : settings_.CustNo;
  // In the favourites view and with customer numbers switched on, the row's own value counts;
  // otherwise the one passed in.
  in.CustNo = favouritesView_ || settings_.CustNo == "1" ? Value(viewRow, "F18") : custNo;
  TOrderDialogResult res;
  if (!orderDialog_(in, res)) return false;
  // A favourite the database refused ends the run there.
  if (addToFavourites) return ApplyFavouriteAnswer(res);
  std::string btx = Value(viewRow, "F29"), stx = Value(viewRow, "F5");
  AddToFinalGrid(FinalItem(in, res, Value(viewRow, "F8"),
                           !btx.empty() && !stx.empty() ? btx + "\r\n" + stx : btx.empty() ? stx : btx));
  // In shop mode the item also goes to the basket. The call text is kept in basketCalls_ whether
  // or not a browser callback is set.
  if (settings_.UserMode == "2") {
    std::string call =
        BasketCallText(res, res.CustNo, settings_.SessionId, settings_.ThousandSeparator, settings_.DecimalSeparator);
    basketCalls_.push_back(call);
    if (OnBrowserCall) OnBrowserCall("QEL3DatShopV1", call);
  }
  return true;
}

// Orders the whole selection in one go and returns how many items went through. The answer is also
// 0 when a run is already under way.
int TGridModel::StartOrderRun(bool addToFavourites) {
  if (!BeginOrderRun(addToFavourites)) return 0;
  while (OrderNextItem()) {
  }
  FinishOrderRun();
  return runOrdered_;
}

// BeginOrderRun, OrderTick and FinishOrderRun let a window step through the same run in its own
// rhythm.
bool TGridModel::BeginOrderRun(bool addToFavourites) {
  if (running_) return false;
  running_ = true;
  runFavourites_ = addToFavourites;
  // The parts are copied up front, because the selection shrinks while the run goes on.
  runParts_ = SelectedPartNos();
  if (favouritesView_) {
    // Favourite rows are found by their customer part numbers.
    runParts_.clear();
    int i18 = data_.FieldIndex("F18");
    for (std::size_t row : selected_) runParts_.push_back(data_.Rows()[row][static_cast<std::size_t>(i18)].AsString());
  }
  runIndex_ = 0;
  runStop_ = -1;
  runOrdered_ = 0;
  runFailure_ = nullptr;
  return true;
}

// Handles one part and returns whether to call again. It advances before the dialog opens, so this
// part is not taken a second time.
bool TGridModel::OrderNextItem() {
  if (!running_ || runStop_ >= 0 || runIndex_ >= runParts_.size()) return false;
  std::size_t i = runIndex_++;
  const char* key = favouritesView_ ? "F18" : "F1";
  // The row is looked up by its value, since the view may have been sorted since the start. A part
  // that is gone is passed over without ending the run.
  auto row = FindRow(key, runParts_[i]);
  if (!row) return true;
  bool ok;
  try {
    // Parts that cannot be ordered are passed over when ordering.
    if (!runFavourites_ && HasTheme(PartThemes, Value(*row, "F1"), "OID-")) return true;
    ok = OrderItem(*row, runFavourites_, {});
  } catch (const std::exception& e) {
    // An exception ends the run in order; the part stays selected, and the
    // window says why.
    runStop_ = static_cast<long long>(i);
    writeError_ = WindowFailureWords(e, settings_.Language);
    runFailure_ = std::current_exception();
    return false;
  }
  if (!ok) {
    runStop_ = static_cast<long long>(i);
    return false;
  }
  ++runOrdered_;
  // Ordered rows leave the selection, so what stays selected is what was not ordered.
  SelectRow(*row, false);
  return runIndex_ < runParts_.size();
}

// True means that the run goes on and another tick is needed. While the browser is busy nothing is
// ordered, and the tick that finds no more parts closes the run.
bool TGridModel::OrderTick() {
  if (!running_) return false;
  if (BrowserBusy && BrowserBusy()) return true;
  if (OrderNextItem()) return true;
  FinishOrderRun();
  return false;
}

void TGridModel::FinishOrderRun() {
  if (!running_) return;
  std::size_t stop = runStop_ >= 0 ? static_cast<std::size_t>(runStop_) : runParts_.size();
  // A stop before the end rebuilds the selection: with A, B, C, D and a stop at B, the rows B, C
  // and D are selected and B becomes the current one.
  if (stop < runParts_.size()) {
    // The cancelled part and those after it stay selected.
    selected_.clear();
    const char* key = favouritesView_ ? "F18" : "F1";
    for (std::size_t i = stop; i < runParts_.size(); ++i)
      if (auto row = FindRow(key, runParts_[i])) selected_.push_back(order_[*row]);
    if (auto row = FindRow(key, runParts_[stop])) current_ = *row;
  }
  // After a full run, parts that were passed over can still be selected, so ordering may stay
  // possible.
  orderEnabled_ = !selected_.empty();
  running_ = false;
}

// The answer lets callers count only the calls that really went out.
bool TGridModel::CallBrowserProcedure(const std::string& callText) const {
  if (!BrowserProcedure) return false;
  BrowserProcedure(callText);
  return true;
}

bool TGridModel::Compare() {
  if (SelectedCount() < 2) return false;
  return CallBrowserProcedure(CompareCallText(SelectedPartNos()));
}

namespace {
// Compares neighbours only, so equal numbers with another part between them both stay.
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (i == 0 || parts[i] != parts[i - 1]) out.push_back(parts[i]);
  return out;
}
}  // namespace

TGridModel::TActionState TGridModel::UpdateActions() {
  TActionState a;
  // In single mode the current row counts as chosen even if nothing is in the selection.
  bool any = SelectedCount() > 0 || !MultiSelect();
  a.Online = any && RowCount() > 0;
  if (!a.Online) return a;
  for (const auto& part : WithoutRepeats(SelectedPartNos())) {
    std::string themes = PartThemes ? PartThemes(part) : std::string();
    // One suitable part is enough to enable an action; the actions themselves then pass over the
    // unsuitable ones.
    if (themes.find("FACE-") != std::string::npos) a.Configure = true;
    // This test is the reverse of the others: the theme OID- marks a part that cannot be ordered.
    if (themes.find("OID-") == std::string::npos) a.Order = true;
    if (themes.find("ACC-") != std::string::npos) a.Accessories = true;
    if (themes.find("DSH-") != std::string::npos) a.DataSheet = true;
    if (DocCount && DocCount(part) > 0) a.Documentation = true;
  }
  a.Compare = true;
  // Colour groups describe a single part, so they are filled only when the selection comes down to
  // one.
  if (WithoutRepeats(SelectedPartNos()).size() == 1 && current_ < order_.size()) {
    std::string special = Value(current_, "F14"), normal = Value(current_, "F13");
    if (const TColourGroup* g = special.empty() ? nullptr : Group(true, special)) {
      a.SpecialGroup = *g;
      a.SpecialGroup->Text = g->TextId + " - " + g->Text;
    }
    if (const TColourGroup* g = normal.empty() ? nullptr : Group(false, normal)) a.NormalGroup = *g;
  }
  if (UserLinksLoaded())
    for (const auto& part : WithoutRepeats(SelectedPartNos()))
      if (!UserLinkOf(part).empty()) a.UserLink = true;
  return a;
}

// Splits a link into program and parameters. A quoted program ends at its closing quote and keeps
// the quotes, an unquoted one ends at the first blank. Without an end mark the whole text is the
// program.
TUserLink ParseUserLink(const std::string& link, const std::string& partNo, const std::string& type) {
  std::string t = Trim(link);
  TUserLink l;
  std::size_t end;
  if (!t.empty() && t[0] == '"') {
    end = t.find('"', 1);
    end = end == std::string::npos ? t.size() : end + 1;
  } else {
    end = t.find(' ');
    if (end == std::string::npos) end = t.size();
  }
  l.Program = t.substr(0, end);
  // "file:///C:/x" names a drive path, "file:///home/x" keeps its leading slash.
  if (std::size_t at = AsciiLower(l.Program).find("file:///"); at != std::string::npos) {
    std::string rest = l.Program.substr(at + 8);
    bool drive = rest.size() > 1 && rest[1] == ':';
    l.Program = l.Program.substr(0, at) + (drive ? "" : "/") + rest;
  }
  l.Parameters = Trim(t.substr(end));
  // The placeholders are filled after the split, so a blank in a part number or type cannot move
  // the border between program and parameters.
  l.Parameters = JStringReplaceW(l.Parameters, "%PartNo%", partNo, true, true);
  l.Parameters = JStringReplaceW(l.Parameters, "%Type%", type, true, true);
  return l;
}

void TGridModel::SetUserLinkTables(std::vector<std::shared_ptr<const TxQELCustomDataSet>> tables,
                                   std::string caption) {
  linkTables_ = std::move(tables);
  linkCaption_ = std::move(caption);
}

// The tables are searched in order and the first row with the part number decides, even if its
// link is empty. A table without the two fields is passed over.
std::string TGridModel::UserLinkOf(const std::string& partNo) const {
  for (const auto& t : linkTables_) {
    int p = t->FieldIndex("PARTNO_"), l = t->FieldIndex("LINK_");
    if (p < 0 || l < 0) continue;
    for (const auto& r : t->Rows())
      if (r[static_cast<std::size_t>(p)].AsString() == partNo) return Trim(r[static_cast<std::size_t>(l)].AsString());
  }
  return {};
}

int TGridModel::UserLinks() {
  int n = 0;
  std::vector<std::size_t> rows;
  if (MultiSelect()) {
    // Goes through the view instead of the selection, so the links open in the order shown on
    // screen.
    for (std::size_t v = 0; v < order_.size(); ++v)
      if (IsSelected(v)) rows.push_back(v);
  } else if (current_ < order_.size()) {
    rows.push_back(current_);
  }
  for (std::size_t v : rows) {
    std::string link = UserLinkOf(Value(v, "F1"));
    if (link.empty()) continue;
    TUserLink l = ParseUserLink(link, Value(v, "F1"), Value(v, "F2"));
    if (l.Program.empty()) continue;
    if (OpenUserLink) OpenUserLink(l);
    ++n;
  }
  return n;
}

std::vector<std::string> TGridModel::SelectedPartsWhere(const std::function<bool(const std::string&)>& test) const {
  std::vector<std::string> out;
  for (const auto& part : WithoutRepeats(SelectedPartNos()))
    if (test(part)) out.push_back(part);
  return out;
}

int TGridModel::Accessories() {
  int n = 0;
  for (const auto& part : SelectedPartsWhere([&](const std::string& p) { return HasTheme(PartThemes, p, "ACC-"); }))
    if (CallBrowserProcedure(PartCallText("Accessories", part))) ++n;
  return n;
}

int TGridModel::DataSheet() {
  int n = 0;
  for (const auto& part : SelectedPartsWhere([&](const std::string& p) { return HasTheme(PartThemes, p, "DSH-"); }))
    if (CallBrowserProcedure(PartCallText("SMV", part))) ++n;
  return n;
}

int TGridModel::Documentation() {
  int n = 0;
  for (const auto& part : SelectedPartsWhere([&](const std::string& p) { return DocCount && DocCount(p) > 0; }))
    if (CallBrowserProcedure(PartCallText("Documentation", part))) ++n;
  return n;
}

int TGridModel::Configure() {
  int n = 0;
  for (const auto& part : SelectedPartsWhere([&](const std::string& p) { return HasTheme(PartThemes, p, "FACE-"); })) {
    // At most seven configurators are opened at a time. Only calls that went out count towards the
    // limit.
    if (n == 7) break;
    auto row = FindRow("F1", part);
    if (CallBrowserProcedure(ConfigureCallText(part, row ? Value(*row, "F2") : ""))) ++n;
  }
  return n;
}

// Sends the CAD call for all selected parts or, if several are not allowed, for the current row.
int TGridModel::Cad() {
  std::vector<std::size_t> rows;
  if (settings_.CadenasAllowMultiple == "1") {
    for (const auto& part : SelectedPartNos())
      if (auto row = FindRow("F1", part)) rows.push_back(*row);
  } else if (current_ < order_.size()) {
    rows.push_back(current_);
  }
  int n = 0;
  for (std::size_t row : rows) {
    bool configurable = !Value(row, "F12").empty();
    std::string custNo = settings_.CustNo == "1" ? Value(row, "F18") : "";
    std::string partNo = Value(row, "F1"), type, id1, id2, xItem;
    // The dialog is needed only for rows with a customer number. Cancelling it skips this row and
    // goes on with the next.
    if (!Trim(custNo).empty() && orderDialog_) {
      TOrderDialogInput in;
      in.With2D3D = true;
      in.WithQuantity = false;
      in.PartNo = partNo;
      in.Type = Value(row, "F2");
      in.CustNo = custNo;
      in.WithCustNo = settings_.CustNo;
      in.IsConfigurable = configurable;
      in.Translated = OrderDialogTexts();
      TOrderDialogResult r;
      if (!orderDialog_(in, r)) continue;
      if (!r.PartNo.empty()) partNo = r.PartNo;
      // An ID1 from the dialog takes the place of the type.
      type = r.ID1.empty() ? r.Type : r.ID1;
      id1 = r.ID1;
      id2 = r.ID2;
      xItem = r.XItem;
    }
    // The flag stays empty for a configurable part without an ID1; in the other cases it is "X".
    std::string flag = configurable && id1.empty() ? "" : "X";
    if (CallBrowserProcedure(CadenasCallText(partNo, type, id1, id2, xItem, flag))) ++n;
  }
  return n;
}

std::string TGridModel::CopyRowsText() const {
  std::vector<std::size_t> rows;
  // With one selected row or none, the current row is copied.
  if (!MultiSelect() || SelectedCount() <= 1) {
    if (current_ < order_.size()) rows.push_back(current_);
  } else {
    for (std::size_t v = 0; v < order_.size(); ++v)
      if (IsSelected(v)) rows.push_back(v);
  }
  std::vector<std::string> lines;
  for (std::size_t r : rows) {
    std::string unit = PartText ? PartText("ME", Value(r, "F1")) : std::string();
    // Gives eleven tab-separated columns with a fixed quantity of 1. The double tabs leave empty
    // columns, so a reader that goes by position depends on them.
    lines.push_back(Value(r, "F1") + "\t1\t" + unit + "\t" + DisplayValue(r, "F18") + "\t" + Value(r, "F2") +
                    "\t\t" + Value(r, "F3") + "\t\t" + Value(r, "F16") + "\t\t" + Value(r, "F16"));
  }
  return Join(lines, "\r\n");
}

std::string TGridModel::ShowOnlineLink() const {
  // The address comes from the installation's settings; only a web address
  // opens, so a catalogue value appended to it never names a local program.
  if (!IStartsWith(settings_.ShowOnlineUrl, "http://") && !IStartsWith(settings_.ShowOnlineUrl, "https://")) return {};
  if (current_ >= order_.size()) return {};
  std::string link = JStringReplaceW(settings_.ShowOnlineUrl, "%cmsLocale%", settings_.CmsLocale, true, true);
  // Outside the favourites view both IDs stay empty, so the link ends in the plain part number.
  std::string id1 = favouritesView_ ? Value(current_, "F31") : std::string();
  std::string id2 = favouritesView_ ? Value(current_, "F32") : std::string();
  // Both IDs are joined by "|" before encoding, so the bar is encoded with them. An ID2 without an
  // ID1 is not used.
  if (!id1.empty() && !id2.empty()) return link + xQELURLEncode(id1 + "|" + id2);
  if (!id1.empty()) return link + xQELURLEncode(id1);
  return link + Value(current_, "F1");
}

bool TGridModel::ShowOnline() {
  std::string link = ShowOnlineLink();
  if (link.empty() || !OpenUserLink) return false;
  OpenUserLink({link, ""});
  return true;
}

bool TGridModel::ShowHelp() {
  if (!HelpEnabled() || !OpenUserLink) return false;
  return ShowHelpFile("xQELLIB_" + settings_.Language, 0,
                      [this](const std::string& page) { OpenUserLink({LocalFileUrl(page), ""}); });
}

std::vector<TColourGroup> TGridModel::LegendEntries() const {
  std::vector<TColourGroup> out;
  for (const auto& g : groups_) {
    // A group with the format "-" gets no place in the legend. Normal groups lose their TextId, so
    // only special ones show one.
    if (g.FormatId == "-") continue;
    TColourGroup e = g;
    e.TextId = g.Column.empty() ? std::string() : g.TextId;
    out.push_back(std::move(e));
  }
  return out;
}

// Returns the step from the present zoom in percent: from 125 to 150 it is 120. A zoom_ of 0 means
// not yet set and counts as 100.
int TGridModel::Zoom(int newZoom, int divisor) {
  int current = zoom_ == 0 ? 100 : zoom_;
  int factor = static_cast<int>(std::nearbyint(newZoom * 100.0 / current));
  zoom_ = newZoom;
  // The scale adds up over several calls: a divisor of 80 multiplies it by 1.25.
  if (divisor > 0) divisorScale_ *= 100.0 / divisor;
  headerLayoutDone_ = false;
  return factor;
}

std::string TGridModel::MenuShortcutText(const std::string& action, const std::string& ctrlName) const {
  if (settings_.UserMode != "2") return {};
  // The letters must match the cases of ShortcutAction. "Configure" is found under K and gives
  // "Ctrl+K"; an unknown action gives an empty text.
  for (char c : std::string("KIO2AXDPC"))
    if (ShortcutAction(c) == action) return (ctrlName.empty() ? std::string("Ctrl") : ctrlName) + "+" + c;
  return {};
}

// A language outside this list gives an empty name, which leaves the font to the caller.
std::string DirectSearchButtonFont(const std::string& language, bool tahomaInstalled) {
  for (const char* l : {"DE", "ENGB", "ENUS", "FR", "IT", "ES"})
    if (IEquals(language, l)) return tahomaInstalled ? "Tahoma" : "Arial";
  return {};
}

// Expects an upper-case letter; a lower-case one gives an empty answer.
std::string TGridModel::ShortcutAction(char upper) {
  switch (upper) {
    case 'K': return "Configure";
    case 'I': return "Basket";
    case 'O': return "ShowOnline";
    case '2': return "Cad";
    case 'A': return "Accessories";
    case 'X': return "Documentation";
    case 'D': return "DataSheet";
    case 'P': return "Photo";
    case 'C': return "Copy";
    default: return {};
  }
}

// A picture that fits is left alone, others shrink by a tenth per step with both sides together.
// 1600 x 1200 on a 1280 x 1024 screen goes over 1440 x 1080 and 1296 x 972 to 1166 x 875, which is
// within 1250 x 924.
std::pair<int, int> ShrinkToScreen(int width, int height, int screenWidth, int screenHeight) {
  if (width <= screenWidth - 30 && height <= screenHeight - 50) return {width, height};
  double w = width, h = height;
  while (w > screenWidth - 30 || h > screenHeight - 100) {
    w = std::nearbyint(w * 0.9);
    h = std::nearbyint(h * 0.9);
  }
  return {static_cast<int>(w), static_cast<int>(h)};
}

// Centres the window on the point and then corrects it. The bottom edge is tested last and wins
// over the top margin: with y 700, height 400 and screen height 800, top goes from 500 to 400.
std::pair<int, int> PlacePictureWindow(int x, int y, int width, int height, int screenHeight) {
  int left = x - width / 2, top = y - height / 2;
  if (left <= 0) left = 5;
  if (top <= 0) top = 5;
  if (top + height > screenHeight) top = screenHeight - height;
  return {left, top};
}

TGridModel::TViewState TGridModel::ViewState() const {
  // The values are assigned by position, so this order must follow the members of TViewState, and
  // a new member needs a line in RestoreViewState too.
  return {data_.RecordCount(), favouritesView_, order_,       selected_,           current_,      indexName_,
          lastTitleColumn_,   searchColumn_,   descending_, searchFieldVisible_, orderEnabled_, directions_};
}

// Order and selection are row numbers, which mean nothing in a table of another size or view, so
// such a state is ignored. The saved order is taken over as it is, without a new sort.
void TGridModel::RestoreViewState(const TViewState& state) {
  if (state.Rows != data_.RecordCount() || state.FavouritesView != favouritesView_) return;
  order_ = state.Order;
  selected_ = state.Selected;
  current_ = state.Current;
  indexName_ = state.IndexName;
  lastTitleColumn_ = state.LastTitleColumn;
  searchColumn_ = state.SearchColumn;
  descending_ = state.Descending;
  searchFieldVisible_ = state.SearchFieldVisible;
  orderEnabled_ = state.OrderEnabled;
  directions_ = state.Directions;
}

// True means that the part was found and no exception came up, not that something was ordered; a
// cancelled dialog gives true as well.
bool TGridModel::ProcessWithoutDialog() {
  auto row = FindRow("F1", settings_.PartNo);
  if (!row) return false;
  SelectAlone(*row);
  StartOrderRun(false);
  // Without a window the request answers the failure itself, never an
  // empty final selection.
  if (runFailure_) std::rethrow_exception(runFailure_);
  return true;
}

// Gives the final selection's fields their names in the XML answer. A field that is not listed,
// such as F12, goes out under its own name.
std::vector<std::pair<std::string, std::string>> FinalDataSetFieldMap() {
  return {{"F1", "PARTNO"},
          {"F2", "TYPE"},
          {"F3", "DESIGNATION"},
          {"F4", "VN"},
          {"F5", "STX"},
          {"F8", "SYMBOL"},
          {"F18", "CUSTNO"},
          {"F31", "ID1"},
          {"F32", "ID2"},
          {"F19", "PACKINGUNIT"},
          {"F20", "QUANTITYUNIT"},
          {"F21", "QUANTITY"},
          {"F22", "XITEM"},
          {"F23", "XITEM_TEXT"},
          {"F24", "PRICEPERUNITLIST"},
          {"F25", "PRICEPERUNITLIST_TEXT"},
          {"F26", "PRICETOTALUSER"},
          {"F27", "PRICETOTALUSER_TEXT"},
          {"F28", "REMARKS"}};
}

// Writes the field descriptions first and then the rows, using the same list of names for both.
// Tags opened with true are those that take attributes next.
void xQELGW_GENSaveToXMLWithHeader(TxQELApplicationConnection& c, const std::string& name,
                                   const TxQELCustomDataSet& data,
                                   const std::vector<std::pair<std::string, std::string>>& fieldMap) {
  std::vector<std::string> names;
  for (const auto& f : data.FieldNames()) {
    std::string n = f;
    for (const auto& [from, to] : fieldMap)
      if (IEquals(from, f)) n = to;
    names.push_back(n);
  }
  c.XML_Write_ApplicationTagStart("xQELDataset", true);
  c.XML_Write_ApplicationAttribute("Name", name);
  c.XML_Write_ApplicationTagStart("DATAPACKET", true);
  c.XML_Write_ApplicationAttribute("Version", "2.0");
  c.XML_Write_ApplicationTagStart("METADATA");
  c.XML_Write_ApplicationTagStart("FIELDS");
  for (const auto& n : names) {
    c.XML_Write_ApplicationTagStart("FIELD", true);
    c.XML_Write_ApplicationAttribute("attrname", n);
    c.XML_Write_ApplicationAttribute("fieldtype", "string");
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStart("ROWDATA");
  for (const auto& row : data.Rows()) {
    c.XML_Write_ApplicationTagStart("ROW", true);
    // Null values get no attribute, so a reader can tell them from empty texts. The values of a
    // row must stand in the order of FieldNames.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (!row[i].IsNull()) c.XML_Write_ApplicationAttribute(names[i], row[i].AsString());
    c.XML_Write_ApplicationTagStop();
  }
  // Closes ROWDATA, DATAPACKET and xQELDataset in turn.
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
}

// A failure is answered with the error code alone. On success the column titles go out before the
// final selection.
void TGridModel::WriteAnswer(TxQELApplicationConnection& c, bool ok) const {
  if (!ok) {
    c.XML_Write_ApplicationUnitWStr("ErrCode", "1");
    return;
  }
  c.XML_Write_ApplicationUnitWStr("ErrCode", "0");
  c.XML_Write_ApplicationUnitWStr("Designation_Text", Program(2));
  c.XML_Write_ApplicationUnitWStr("VN_Text", Program(3));
  c.XML_Write_ApplicationUnitWStr("STX_Text", Program(10));
  c.XML_Write_ApplicationUnitWStr("Type_Text", Program(1));
  c.XML_Write_ApplicationUnitWStr("PackingUnit_Text", Text("~LABCheckVPE"));
  c.XML_Write_ApplicationUnitWStr("QuantityUnit_Text", Trim(Program(9)));
  c.XML_Write_ApplicationUnitWStr("Quantity_Text", Program(8));
  c.XML_Write_ApplicationUnitWStr("CustNo_Text", Program(6));
  c.XML_Write_ApplicationUnitWStr("Remarks_Text", Program(11));
  xQELGW_GENSaveToXMLWithHeader(c, "FinalDataSet", final_, FinalDataSetFieldMap());
}

// Gives eight quoted arguments, the last two fixed: Cadenas('4711','','','','','X','X','') for a
// part without further data.
std::string CadenasCallText(const std::string& partNo, const std::string& type, const std::string& id1,
                            const std::string& id2, const std::string& xItem, const std::string& configureFlag) {
  std::vector<std::string> args;
  for (const auto& a : {partNo, type, id1, id2, xItem, configureFlag, std::string("X"), std::string()})
    args.push_back(Quoted(a, '\''));
  return "Cadenas(" + Join(args, ",") + ")";
}

std::string PartCallText(const std::string& name, const std::string& partNo) {
  return name + "(" + Quoted(partNo, '"') + ")";
}

// A semicolon follows each part, the last one too: A and B give Compare("A;B;"). Neighbouring
// repeats are left out.
std::string CompareCallText(const std::vector<std::string>& partNos) {
  std::string list;
  for (std::size_t i = 0; i < partNos.size(); ++i)
    if (i == 0 || partNos[i] != partNos[i - 1]) list += partNos[i] + ";";
  return "Compare(" + Quoted(list, '"') + ")";
}

std::string ConfigureCallText(const std::string& partNo, const std::string& type) {
  return "Configure(" + Quoted(CleanConfigureText(partNo), '"') + "," + Quoted(CleanConfigureText(type), '"') + ")";
}

std::string ConfigureIDsCallText(const std::string& partNo, const std::string& type, const std::string& id1,
                                 const std::string& id2) {
  std::vector<std::string> args;
  for (const auto& a : {partNo, type, id1, id2}) args.push_back(Quoted(CleanConfigureText(a), '"'));
  return "ConfigureIDs(" + Join(args, ",") + ")";
}

// Builds the basket request as a query string. The texts from dialog and session are URL-encoded,
// so a "&" inside a value does not start a new field.
std::string BasketCallText(const TOrderDialogResult& r, const std::string& custNo, const std::string& sessionId,
                           std::string_view thousandSeparator, std::string_view decimalSeparator) {
  // The stroke the dialog read, in the point form (a decimal comma made a
  // point), as the basket's reader with the user's marks takes it again.
  std::string xItem = r.XItem;
  double stroke = 0;
  // A stroke that cannot be read as a number stays as it was entered.
  if (ReadStrokeNumber(xItem, thousandSeparator, decimalSeparator, stroke))
    xItem = PointStrokeTextFor(stroke, thousandSeparator, decimalSeparator);
  std::string shopName;
  if (r.NewShop) {
    std::string name = r.NewShopName;
    auto blank = [](char ch) { return ch == '\r' || ch == '\n' || ch == ' ' || ch == '\t'; };
    while (!name.empty() && blank(name.front())) name.erase(name.begin());
    while (!name.empty() && blank(name.back())) name.pop_back();
    // Backslashes are doubled before the encoding, so A\B is sent as A\\B. Without a new shop the
    // name stays empty.
    shopName = JStringReplaceW(name, "\\", "\\\\");
  }
  return "WantedOperation=AddPartNosSimple&AddWithPriceDeliveryInfo=1&PartNo=" + xQELURLEncode(r.PartNo) +
         "&Quantity=" + std::to_string(r.Quantity) + "&CustNo=" + xQELURLEncode(custNo) +
         "&ID1=" + xQELURLEncode(r.ID1) + "&ID2=" + xQELURLEncode(r.ID2) + "&XItem=" + xQELURLEncode(xItem) +
         "&ShopNew=" + (r.NewShop ? "1" : "") + "&ShopName=" + xQELURLEncode(shopName) +
         "&ShopSessionID=" + xQELURLEncode(sessionId);
}

}  // namespace xqel::windows
