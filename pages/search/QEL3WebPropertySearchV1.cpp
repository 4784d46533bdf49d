/*
 * Answers the property search page: it reads the features a user has chosen and the values typed
 * for them, has the database service search with them, and writes the feature rows or the part
 * numbers found. ReadEntries turns each typed value into a search form in the feature's database
 * unit and a display form in the typed unit. Open sends the search form, and WriteFeatures writes
 * the rows, the hints and the values as understood. One TRequestState carries all of this through
 * a request, so the number marks must be set before ReadEntries, and ReadEntries must run before
 * the first Open.
 */
#include "pages/search/QEL3WebPropertySearchV1.h"

#include <algorithm>
#include <cmath>

#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "search/front/QEL3DBPropertySearchV1.h"
#include "support/CatalogSession.h"
#include "support/FeatureUnits.h"
#include "support/NumberParsing.h"
#include "support/PriceMasks.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::pages {

// Splits at ";" except inside a quoted item, where a doubled quote stands for one quote: a;"b;c"
// gives a and b;c. A quote opens a quoted item only at the item's start; later in an unquoted item
// it is an ordinary character. Empty text gives no items, while a trailing ";" gives one more
// empty item.
std::vector<std::string> SplitQuoted(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::string item;
  bool quoted = false, wasQuoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (quoted) {
      if (ch == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          item.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        item.push_back(ch);
      }
    } else if (ch == '"' && item.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (ch == ';') {
      out.push_back(item);
      item.clear();
      wasQuoted = false;
    } else {
      item.push_back(ch);
    }
  }
  out.push_back(item);
  return out;
}

// Writes the form SplitQuoted reads, quoting just the items that hold ";" or a quote. A list of
// one empty item becomes the empty text, which SplitQuoted reads back as no items; ReadEntries
// makes up for this by filling the values up to the number of names.
std::string JoinQuoted(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ";";
    const std::string& s = items[i];
    if (s.find_first_of(";\"") == std::string::npos) {
      out += s;
    } else {
      out += '"' + JStringReplaceW(s, "\"", "\"\"") + '"';
    }
  }
  return out;
}

bool DisplayTextLess(const std::string& a, const std::string& b) {
  double va = 0, vb = 0;
  int endA = 0, endB = 0;
  auto whole = [](const std::string& s, int end, int code) {
    return code == kNumberOk && end == static_cast<int>(xqel::Utf8ToChars(s).size()) + 1 && !Trim(s).empty();
  };
  bool na = whole(a, endA, ParseFormattedNumberW(a, U'.', U',', false, -1, endA, va));
  bool nb = whole(b, endB, ParseFormattedNumberW(b, U'.', U',', false, -1, endB, vb));
  // Two numbers of equal value, and pairs in which either text is not wholly a number, fall
  // through to the byte order below.
  if (na && nb && va != vb) return va < vb;
  return a < b;
}

}  // namespace xqel::pages

namespace {

using namespace xqel::pages;

// Takes the place of a value that sets no condition. The entry is kept, not removed, because names
// and values are matched by position.
constexpr const char* kErrorEntry = "!!Error!!###";
constexpr const char* kCRLF = "\r\n";
constexpr const char* kPageTexts =
    "~GefundeneEintraege;~ShowProducts;~ChooseProducts;~PropSearch_RestrictedChanger;~Funktionsauswahl;"
    "~PropSearch_YouHaveChoosen;~PSNoItemsFound;~ResetLastFeature;~ResetAllFeatures";

class TQEL3WebPropertySearchV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebPropertySearchV1DataModule() : TxQELCustomDataModule("QEL3WebPropertySearchV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebPropertySearchV1\\xQEL.sxt";
    xQELDataSet1.xQELDBService = "QEL3DBPropertySearchV1";
  }
  // Serves each query of a request in turn; Execute closes it before opening it with another
  // SubType.
  TxQELDataSet xQELDataSet1;
};

// One value of a text feature: Key is what the form sends back as the choice, Text is what the
// user sees.
struct TPropertyComboObject {
  std::string Key, Text;
};
// One row of a numeric feature; a feature can have several. Hint shows how NumCode selects the
// bounds: 6 and 7 use Upper, 8 and 9 use Lower, 3 uses both and 1 takes Lower as the value. Lower
// and Upper are in Unit, while UnitShow is the unit for display.
struct TPropertyEditObject {
  int DecimalPlaces = 0;
  double Lower = 0, Upper = 0;
  int NumCode = 0;
  std::string Unit, UnitShow;
};

// An empty flag is false and "X" in either case is true; other text is left to JStrToBool, with
// false as the default.
bool IsCharacterFlag(const xqel::Variant& v) {
  std::string t = xqel::Trim(v.AsString());
  if (t.empty()) return false;
  if (xqel::IEquals(t, "X")) return true;
  return JStrToBool(t, false);
}

// The state of one request.
struct TRequestState {
  long long Node = 0;
  std::string FeatureNameList, FeaturePropertiesList, FeatureValueList;
  std::string SubType, SubSubType;
  long long MaxPartNos = 500;
  // Holds the message of a refused entry or, when nothing was refused, the summary that
  // WriteFeatures builds from the chosen features.
  std::string AdditionalTxt;
  std::string Thousand = ".", Decimal = ",";
  // Names, NameErrors, Display, Edited and Converted run in parallel: index i is the same feature
  // in each of them. ReadEntries gives them one size, and a change to one must keep the others in
  // step.
  std::vector<std::string> Names;
  std::vector<bool> NameErrors;
  // Display is the text for the form, at first as typed. For a numeric feature, Edited is
  // k#lo#hi#t1#t2# with the bounds and unit texts as typed, and Converted is k#lo#hi# with the
  // bounds in the database unit. A text feature carries its key in all three.
  std::vector<std::string> Display, Edited, Converted;
  TUnitReplacements Replacements;
  std::string BuiltPropertiesList;  // when the list came empty
};

class TQEL3WebPropertySearchV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebPropertySearchV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    TRequestState s;
    auto unit = [&](const char* name, const char* def) { return c.XML_Read_ApplicationUnitWStr(name, def); };
    s.Node = xqel::StrToIntDef(unit("PropertySearchNodeId", "0"), 0);
    s.SubType = unit("SubType", "GetProps");
    s.SubSubType = unit("SubSubType", "Restricted");
    // A SubSubType that was sent empty counts as Restricted too.
    if (s.SubSubType.empty()) s.SubSubType = "Restricted";
    std::string changerVisible = unit("RestrictedChangerVisible", "");
    if (changerVisible.empty())
      changerVisible = xqel::catalog::ProfileValue(*this, "sysPropSearchRestrictedChangerVisible", "0");
    // When the user has switched the restriction, the earlier choices are not read at all, so the
    // search starts again with empty lists.
    if (unit("RestrictedChanged", "") != "1") {
      s.FeatureNameList = unit("FeatureNameList", "");
      s.FeaturePropertiesList = unit("FeaturePropertiesList", "");
      s.FeatureValueList = unit("FeatureValueList", "");
    }
    s.MaxPartNos = xqel::StrToIntDef(unit("MaxPartNos", "500"), 500);

    c.XML_Write_ApplicationUnitWStr("SubSubType", s.SubSubType);
    c.XML_Write_ApplicationUnitWStr("RestrictedChangerVisible", changerVisible);
    // A negative node ends the request here; the answer then holds just the two units written
    // above.
    if (s.Node < 0) return;
    c.XML_Write_ApplicationUnitWStr("PropertySearchNodeId", std::to_string(s.Node));
    c.XML_Write_ApplicationUnitWStr("SubType", s.SubType);
    auto seps = xqel::Split(xqel::catalog::ProfileValues(*this, "sysDecimalSeparator@;@;sysThousandSeparator",
                                                         ",@;@;.", "@;@;"),
                            "@;@;");
    // The profile text may yield fewer than two parts; the resize makes both indexes below valid.
    // The decimal mark comes first and the thousand mark second, the reverse of the argument order
    // of ReadableNumberMarks.
    seps.resize(2);
    const TNumberMarks marks = ReadableNumberMarks(seps[1], seps[0], c.Get_xQELLanguage());
    s.Decimal = marks.Decimal;
    s.Thousand = marks.Thousand;
    // Needs the marks set above, since they decide how a typed number is read, and must come
    // before Open, which sends the Converted values made here.
    ReadEntries(s);

    auto& ds = DataModuleAs<TQEL3WebPropertySearchV1DataModule>().xQELDataSet1;
    ds.MasterConnection = &c;
    if (s.SubType == "GetPartNos") {
      // The three lists go back as they were received, without the reformatting the other branch
      // applies to the values.
      c.XML_Write_ApplicationUnitWStr("FeatureNameList", s.FeatureNameList);
      c.XML_Write_ApplicationUnitWStr("FeaturePropertiesList", s.FeaturePropertiesList);
      c.XML_Write_ApplicationUnitWStr("FeatureValueList", s.FeatureValueList);
      Open(ds, s, "GetPartNos");
      std::string products;
      // Each part number is followed by ";", the last one included, so two parts give "A;B;".
      for (ds.First(); !ds.Eof(); ds.Next()) products += ds.FieldByName("PARTNO").AsString() + ";";
      c.XML_Write_ApplicationUnitWStr("NumOfPartNos", std::to_string(ds.RecordCount()));
      c.XML_Write_ApplicationTagStart("ListOfProducts", true);
      c.XML_Write_ApplicationAttribute("Value", products);
      c.XML_Write_ApplicationTagStop();
      ds.Close();
    } else {
      // Choices that leave no part leave no feature to offer: no rows, and the
      // entries come back as they were typed.
      Open(ds, s, "GetProps");
      c.XML_Write_ApplicationTagStart("PSGetProps");
      try {
        WriteFeatures(c, ds, s);
      } catch (...) {
        // The tag is closed and the dataset released before the exception goes on, so that the
        // answer keeps its nesting.
        c.XML_Write_ApplicationTagStop();
        ds.Close();
        throw;
      }
      c.XML_Write_ApplicationTagStop();
      ds.Close();
      // These units must follow WriteFeatures: it fills the summary and the built properties list,
      // and replaces the typed values in Display by their formatted form.
      c.XML_Write_ApplicationUnitWStr("AdditionalTxt", s.AdditionalTxt);
      c.XML_Write_ApplicationUnitWStr("FeatureNameList", xqel::Join(s.Names, ";"));
      // The list goes back to the form because the next request needs it: ReadEntries finds the
      // numeric features by it. A list that came with the request is kept as it is.
      c.XML_Write_ApplicationUnitWStr("FeaturePropertiesList",
                                      s.FeaturePropertiesList.empty() ? s.BuiltPropertiesList : s.FeaturePropertiesList);
      // Quoted, since a refused entry such as "1;2" is shown as typed and its ";" must not split
      // it when the form sends it back.
      c.XML_Write_ApplicationUnitWStr("FeatureValueList", JoinQuoted(s.Display));
      // Counts the parts with the same Converted values as the feature query, so refused entries
      // do not narrow the number either.
      Open(ds, s, "GetPartNosCount");
      c.XML_Write_ApplicationUnitWStr("NumOfPartNos", ds.IsEmpty() ? "0" : ds.Rows()[0][0].AsString());
      ds.Close();
    }

    std::string selected = KeepIfDigitsOrChar(unit("SelectedPartNo", ""), ';');
    c.XML_Write_ApplicationTagStart("SelectedPartNo", true);
    c.XML_Write_ApplicationAttribute("Value", selected);
    c.XML_Write_ApplicationTagStop();
    // From here on, page state is passed through: these units are read just to be written back,
    // with a default where the request has none, and have no effect on the search.
    c.XML_Write_ApplicationTagStart("CurrentNode", true);
    c.XML_Write_ApplicationAttribute("Value", unit("CurrentNode", "0"));
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("ViewSelection", unit("ViewSelection", "2"));
    c.XML_Write_ApplicationUnitWStr("Mode", unit("Mode", "StandAlone"));
    c.XML_Write_ApplicationUnitWStr("rmq", unit("rmq", "false"));
    c.XML_Write_ApplicationUnitWStr("LastChangedFeatureName", unit("LastChangedFeatureName", ""));
    c.XML_Write_ApplicationUnitWStr("LastChangedFeatureValue", unit("LastChangedFeatureValue", ""));
    QEL3Utils::WriteTranslations(this, c, kPageTexts, ';', "PROGRAM", c.Get_xQELLanguage());
    c.XML_Write_ApplicationUnitWStr("Language", c.Get_xQELLanguage());
  }

 private:
  // Sets the callback that writes the query's parameters, then opens the dataset. The values sent
  // are the Converted ones, not those typed. The callback refers to s without copying it, so the
  // dataset must not be opened through it once the Execute call that owns s has returned; subType
  // is copied.
  void Open(TxQELDataSet& ds, const TRequestState& s, const std::string& subType) {
    ds.xQELAdditionalXMLOnGetData = [&s, subType](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("NodeId", std::to_string(s.Node));
      call.XML_Write_ApplicationUnitWStr("FeatureNameList", s.FeatureNameList);
      call.XML_Write_ApplicationUnitWStr("FeaturePropertiesList", s.FeaturePropertiesList);
      call.XML_Write_ApplicationUnitWStr("FeatureValueList", xqel::Join(s.Converted, ";"));
      call.XML_Write_ApplicationUnitWStr("SubType", subType);
      call.XML_Write_ApplicationUnitWStr("SubSubType", s.SubSubType);
      call.XML_Write_ApplicationUnitWStr("MaxPartNos", std::to_string(s.MaxPartNos));
    };
    ds.Open();
  }

  // Falls back to the key itself when no translation comes back, so a message is never blank for
  // that reason.
  std::string Translate(const std::string& key) {
    auto t = xqel::catalog::TranslateKeys(*this, key, "PROGRAM");
    return t.empty() ? key : t[0];
  }

  std::string UnitText(const std::string& unitId) {
    std::string t;
    GetFeatureUnitText(this, unitId, t);
    return t;
  }

  // ---- reading the user's entries -------------------------------------------

  void ReadEntries(TRequestState& s) {
    if (!s.FeatureNameList.empty()) s.Names = xqel::Split(s.FeatureNameList, ";");
    std::vector<std::string> entries = SplitQuoted(s.FeatureValueList);
    if (entries.size() > s.Names.size()) {
      // A ";" typed in the field of the last feature, sent as it was typed (a
      // form without script): the rest is that one entry, refused below.
      if (s.Names.empty() || xqel::search::FeatureEntry(s.FeaturePropertiesList, s.Names.back()).empty())
        throw ExQELError(xqel::kErrInternal, "QEL3WebPropertySearchV1: more values than features");
      // With the names A;B and the values x;1;2, the last name takes "1" and "2" joined again as
      // "1;2". The exception above is for the cases where this cannot be a numeric field: no names
      // at all, or a last feature without an entry in the properties list.
      std::vector<std::string> rest(entries.begin() + static_cast<std::ptrdiff_t>(s.Names.size() - 1), entries.end());
      entries.resize(s.Names.size());
      entries.back() = xqel::Join(rest, ";");
    }
    // A feature without its entry is a field left empty: read like any entry.
    if (entries.size() < s.Names.size()) entries.resize(s.Names.size());
    // Marks refused entries only. A text feature left empty also gets the error entry below, but
    // it is not shown as an error.
    s.NameErrors.assign(s.Names.size(), false);
    s.Display = s.Edited = s.Converted = entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string entry = xqel::search::FeatureEntry(s.FeaturePropertiesList, s.Names[i]);
      if (entry.empty()) {
        // A text feature: its key goes on unchanged; without one it sets no
        // condition (no part has an empty value).
        if (xqel::Trim(entries[i]).empty()) s.Converted[i] = s.Edited[i] = kErrorEntry;
        continue;
      }
      // The entry is a run of six-part groups, in the order WriteFeatures writes them: decimals,
      // number code, unit, display unit, lower bound, upper bound.
      auto items = xqel::Split(entry, "=");
      int d = 0;
      std::string u, sUnit;
      // The most generous number of decimals among the groups applies: groups with 0 and 2
      // decimals allow 2. The units are those of the last group, and an incomplete group at the
      // end is ignored.
      for (std::size_t g = 0; g + 6 <= items.size(); g += 6) {
        d = std::max(d, static_cast<int>(xqel::StrToIntDef(xqel::Trim(items[g]), 0)));
        u = items[g + 2];
        sUnit = items[g + 3];
      }
      // One field holds one value: a ";" would split the entries.
      if (entries[i].find(';') != std::string::npos) {
        Refuse(s, i, 1, xqel::Trim(entries[i]));
        continue;
      }
      std::string si;
      GetFeatureUnitSI(this, u, si);
      const char32_t thousand = xqel::SeparatorCodePoint(s.Thousand), decimal = xqel::SeparatorCodePoint(s.Decimal);
      TValueRange range;
      int code = ParseValueRange(this, entries[i], thousand, decimal, d, si, true, range);
      // The feature's decimals bound a number typed in the feature's own unit.
      // One typed in another unit (0.1 m, 7.874 in) is read whole; when the
      // whole entry fails otherwise (an unknown unit), that is the reason.
      if (code == kNumberTooManyDecimals) {
        TValueRange whole;
        // The -1 lifts the limit on decimals, so this second reading shows whether the decimals
        // were the only objection.
        int wholeCode = ParseValueRange(this, entries[i], thousand, decimal, -1, si, true, whole);
        if (wholeCode != 0) {
          code = wholeCode;
          range = whole;
        } else {
          // Must come before the precision check. In "0.1 - 0.2 m" the first bound has no unit of
          // its own; without sharing, it would be judged in the user's default unit and could be
          // refused for its decimals.
          ShareRangeUnit(whole);
          // For a feature in mm without decimals, 7.874 in passes because it was typed in another
          // unit, while 7.5 mm keeps its error code and is refused below.
          if (!TypedBeyondPrecision(s, whole, u, sUnit, d)) {
            range = whole;
            code = 0;
          }
        }
      }
      if (code != 0) {
        Refuse(s, i, code, code == 1 ? xqel::Trim(entries[i]) : OffendingPart(entries[i], range));
        continue;
      }
      // Has no effect on a range shared above; it is needed for entries that passed the first
      // reading.
      ShareRangeUnit(range);
      // Only the bounds the kind uses are checked and converted. The other one stays 0 with an
      // empty unit text.
      const bool useLower = UsesLower(range.Kind), useUpper = UsesUpper(range.Kind);
      // A typed unit must convert into the feature's: one of another quantity,
      // or any unit where the units table does not know the feature's.
      if (useLower && !Convertible(range.LowerUnitId, u)) {
        Refuse(s, i, 4, range.LowerUnitText);
        continue;
      }
      if (useUpper && !Convertible(range.UpperUnitId, u)) {
        Refuse(s, i, 4, range.UpperUnitText);
        continue;
      }
      // Only a single value is taken at the feature's precision; a comparison
      // or a range keeps its exactly converted bound (< 1 in is < 25,4 mm).
      const bool atPrecision = range.Kind == kRangeSingle;
      double lower = 0, upper = 0;
      std::string lowerText, upperText;
      if (useLower) lower = ToDatabaseUnit(s, range.LowerUnitId, range.Lower, u, sUnit, d, atPrecision, lowerText);
      if (useUpper) upper = ToDatabaseUnit(s, range.UpperUnitId, range.Upper, u, sUnit, d, atPrecision, upperText);
      // The bounds of a range are ordered in the feature's unit (20 mm - 1 in).
      if (range.Kind == kRangeBetween && lower > upper) {
        // Typed values, converted values and unit texts change places together. For 30 mm - 1 in,
        // the bounds convert to 30 and 25.4, so the search gets 25.4 to 30 and the field shows the
        // inch value first. Swapping only some of them would pair a number with the wrong unit.
        std::swap(lower, upper);
        std::swap(lowerText, upperText);
        std::swap(range.Lower, range.Upper);
      }
      std::string k = std::to_string(range.Kind);
      // The search gets both bounds in the database unit. Edited below keeps the typed numbers
      // with their unit texts, so that the user sees the value again in the unit it was typed in.
      s.Converted[i] = k + "#" + xQELExtendedToStrS(lower) + "#" + xQELExtendedToStrS(upper) + "#";
      s.Edited[i] = k + "#" + xQELExtendedToStrS(useLower ? range.Lower : 0) + "#" +
                    xQELExtendedToStrS(useUpper ? range.Upper : 0) + "#" + lowerText + "#" + upperText + "#";
    }
  }

  // The whole token an error position falls in, as typed.
  static std::string OffendingPart(const std::string& entry, const TValueRange& range) {
    auto chars = xqel::Utf8ToChars(entry);
    // Error positions count characters from 1 and include the last one, so 3 to 4 becomes
    // substr(2, 2). Working on characters instead of bytes keeps a multi-byte sign such as µ
    // whole. A start below 1 is taken as 1, an end before the start as the start, and a start
    // beyond the text gives an empty part.
    int from = std::max(1, range.ErrorStart);
    int to = std::max(from, range.ErrorEnd);
    if (from > static_cast<int>(chars.size())) return {};
    return xqel::CharsToUtf8(
        chars.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
  }

  // Entry i takes no part in the search; the message names the offending part.
  void Refuse(TRequestState& s, std::size_t i, int code, const std::string& part) {
    // A part that already begins or ends with a quote is put into the message as it is, to avoid
    // doubled quotes.
    bool quoted = !part.empty() && (part.front() == '"' || part.front() == '\'' || part.back() == '"' ||
                                    part.back() == '\'');
    // Each refusal replaces the message before it, so with several refused entries the last one is
    // reported.
    s.AdditionalTxt = JStringReplaceW(Translate("~PropSearch_Err" + std::to_string(code)), "[1]",
                                      quoted ? part : "\"" + part + "\"");
    // Display is left alone, so the field still shows what was typed, marked as an error by
    // NameErrors.
    s.Converted[i] = s.Edited[i] = kErrorEntry;
    s.NameErrors[i] = true;
  }

  // Whether a typed unit (none: the user's own for the feature) converts into
  // the feature's unit.
  bool Convertible(const std::string& typedUnitId, const std::string& unit) {
    // No unit, or the feature's own in either case, needs no look at the units table.
    if (typedUnitId.empty() || xqel::IEquals(typedUnitId, unit)) return true;
    std::string typedSI, unitSI;
    GetFeatureUnitSI(this, typedUnitId, typedSI);
    GetFeatureUnitSI(this, unit, unitSI);
    // Two units convert when they share the same SI unit, as mm and in do. The test for empty text
    // is needed because two units without an SI entry would otherwise compare equal.
    return !typedSI.empty() && xqel::IEquals(typedSI, unitSI);
  }

  // The bounds a comparison kind uses: a single value, ">" and ">=" the lower,
  // "<" and "<=" the upper, a range both.
  static bool UsesLower(int kind) {
    return kind == kRangeSingle || kind == kRangeGreater || kind == kRangeGreaterEqual || kind == kRangeBetween;
  }
  static bool UsesUpper(int kind) { return kind == kRangeLess || kind == kRangeLessEqual || kind == kRangeBetween; }

  // A range is typed with one unit: a bound typed without one takes the
  // other's, whichever of them stands first (10 - 20 mm, 20 - 10 mm).
  static void ShareRangeUnit(TValueRange& range) {
    if (range.Kind != kRangeBetween) return;
    if (range.LowerUnitId.empty()) {
      range.LowerUnitId = range.UpperUnitId;
      range.LowerUnitText = range.UpperUnitText;
    } else if (range.UpperUnitId.empty()) {
      range.UpperUnitId = range.LowerUnitId;
      range.UpperUnitText = range.LowerUnitText;
    }
  }

  // The unit a bound was typed in: its own, else the user's for the display unit.
  std::string TypedUnit(TRequestState& s, const std::string& unitId, const std::string& displayUnit) {
    std::string unit = unitId;
    if (unit.empty()) GetReplacedUnit(this, s.Replacements, displayUnit, unit);
    return unit;
  }

  // Whether a bound typed in the feature's own unit carries more decimals
  // than the feature has.
  bool TypedBeyondPrecision(TRequestState& s, const TValueRange& range, const std::string& unit,
                            const std::string& displayUnit, int decimals) {
    auto beyond = [&](const std::string& unitId, int typed) {
      std::string typedUnit = TypedUnit(s, unitId, displayUnit);
      // Both the database unit and the display unit count as the feature's own. A bound typed
      // without a unit is judged by the user's replacement unit, so it is not held to the decimals
      // when that is a different one.
      return (xqel::IEquals(typedUnit, unit) || xqel::IEquals(typedUnit, displayUnit)) && typed > decimals;
    };
    return (UsesLower(range.Kind) && beyond(range.LowerUnitId, range.LowerDecimals)) ||
           (UsesUpper(range.Kind) && beyond(range.UpperUnitId, range.UpperDecimals));
  }

  // A typed bound in the feature's database unit; unitText is the text of the
  // unit it was typed in. With atPrecision, a bound typed in another unit than
  // the feature's is rounded to the feature's decimals in its display unit, so
  // that 7.874 in is the stroke of 200 mm.
  double ToDatabaseUnit(TRequestState& s, const std::string& unitId, double typed, const std::string& unit,
                        const std::string& displayUnit, int decimals, bool atPrecision, std::string& unitText) {
    double value = 0;
    // Fills both the exact value and unitText, so it must run before any of the returns below.
    ConvertFromUserUnit(this, s.Replacements, unitId, unitText, value, unit, displayUnit, typed);
    if (!atPrecision) return value;
    std::string typedUnit = TypedUnit(s, unitId, displayUnit);
    // A value typed in the feature's own unit needs no rounding: ReadEntries has already refused
    // it if it had too many decimals.
    if (xqel::IEquals(typedUnit, unit) || xqel::IEquals(typedUnit, displayUnit)) return value;
    bool converted = false;
    std::string text;
    double shown = typed;
    // If the display unit cannot be reached, the exactly converted value is used without rounding.
    if (!ConvertFeatureUnit(this, typedUnit, displayUnit, converted, text, shown, typed)) return value;
    // For 2 decimals the step is 100. With no decimals it is 1, so 7.874 in, which is 199.9996 mm,
    // becomes 200. The clamp keeps a negative or very large count from producing a useless step.
    const double step = std::pow(10.0, std::clamp(decimals, 0, 15));
    shown = std::round(shown * step) / step;
    if (xqel::IEquals(displayUnit, unit)) return shown;
    double stored = shown;
    // Rounding took place in the display unit, so the rounded value still has to be converted to
    // the database unit; if that fails, the unrounded value is returned.
    return ConvertFeatureUnit(this, displayUnit, unit, converted, text, stored, shown) ? stored : value;
  }

  // ---- the feature rows -------------------------------------------------------

  void WriteFeatures(TxQELApplicationConnection& c, TxQELDataSet& ds, TRequestState& s) {
    // Decided before any row is written: a message left by Refuse is kept, and the summary is
    // built only if there is none.
    bool summary = s.AdditionalTxt.empty();
    // Indexed like Names, so the summary follows the order in which the features were chosen, not
    // the order of the rows.
    std::vector<std::string> lines(s.Names.size());
    std::vector<bool> haveLine(s.Names.size(), false);
    ds.First();
    // Each pass handles one feature. The inner loop advances the dataset, so name, text and type
    // are taken from the feature's first row beforehand. Rows of one feature must be adjacent,
    // otherwise it would be written twice.
    while (!ds.Eof()) {
      std::string name = ds.FieldByName("FEATURENAME").AsString();
      std::string text = ds.FieldByName("FEATURENAMETXT").AsString();
      bool isChar = IsCharacterFlag(ds.FieldByName("ISCHARACTER"));
      std::vector<TPropertyComboObject> combos;
      std::vector<TPropertyEditObject> edits;
      // Feature names compare as the catalogue declares them (COLLATE NOCASE).
      for (; !ds.Eof() && xqel::IEquals(ds.FieldByName("FEATURENAME").AsString(), name); ds.Next()) {
        if (isChar) {
          std::string xyNo = ds.FieldByName("XYNO").AsString();
          // A value without a text number serves as its own key and its own text.
          bool hasKey = !xqel::Trim(xyNo).empty();
          combos.push_back({hasKey ? xyNo : ds.FieldByName("FEATUREVALUE").AsString(),
                            hasKey ? ds.FieldByName("FEATUREVALUETXT").AsString()
                                   : ds.FieldByName("FEATUREVALUE").AsString()});
        } else {
          TPropertyEditObject e;
          e.DecimalPlaces = static_cast<int>(ds.FieldByName("DECIMALPLACES").AsInteger(0));
          e.Lower = ds.FieldByName("VALMIN").AsFloat(0);
          e.Upper = ds.FieldByName("VALMAX").AsFloat(0);
          e.NumCode = static_cast<int>(ds.FieldByName("NUMCODE").AsInteger(0));
          e.Unit = ds.FieldByName("UNITID").AsString();
          e.UnitShow = ds.FieldByName("UNITIDSHOW").AsString();
          edits.push_back(e);
        }
      }
      auto chosen =
          std::find_if(s.Names.begin(), s.Names.end(), [&](const std::string& n) { return xqel::IEquals(n, name); });
      std::size_t index = static_cast<std::size_t>(chosen - s.Names.begin());
      // For a feature that was not chosen, index equals the size of Names, so isChosen must be
      // tested before index is used on any of the parallel lists.
      bool isChosen = chosen != s.Names.end() && index < s.Display.size();
      if (isChar) {
        // A text feature is written as a flat series of rows: C opens it, one CV follows for each
        // value, and CE closes it.
        c.XML_Write_ApplicationTagStart("_Row", true);
        c.XML_Write_ApplicationAttribute("Type", "C");
        c.XML_Write_ApplicationAttribute("FN", name);
        c.XML_Write_ApplicationAttribute("FNT", text);
        c.XML_Write_ApplicationAttribute("Hint", Translate("~PropSearch_DefaultHint"));
        c.XML_Write_ApplicationTagStop();
        std::stable_sort(combos.begin(), combos.end(), [](const auto& a, const auto& b) {
          return DisplayTextLess(a.Text, b.Text);
        });
        for (const auto& v : combos) {
          c.XML_Write_ApplicationTagStart("_Row", true);
          c.XML_Write_ApplicationAttribute("Type", "CV");
          c.XML_Write_ApplicationAttribute("FV", v.Key);
          c.XML_Write_ApplicationAttribute("FVT", v.Text);
          c.XML_Write_ApplicationTagStop();
        }
        c.XML_Write_ApplicationTagStart("_Row", true);
        c.XML_Write_ApplicationAttribute("Type", "CE");
        c.XML_Write_ApplicationTagStop();
        if (isChosen) {
          // The summary shows the text that belongs to the chosen key. If the key is no longer
          // among the values on offer, the key itself is shown.
          std::string shown = s.Display[index];
          for (const auto& v : combos)
            if (v.Key == s.Display[index]) shown = v.Text;
          lines[index] = text + ": " + shown;
          haveLine[index] = true;
        }
      } else {
        if (s.FeaturePropertiesList.empty()) {
          // Writes the name and then a group of six parts for each row, the layout ReadEntries
          // takes apart: F=1=3=mm=mm=0=10 is feature F with one decimal and a range from 0 to 10
          // mm.
          std::string entry = name;
          std::vector<std::pair<int, std::string>> seen;
          for (const auto& e : edits) {
            // Rows with the same number code and unit add just one group, with the bounds of the
            // first of them.
            if (std::find(seen.begin(), seen.end(), std::pair{e.NumCode, e.Unit}) != seen.end()) continue;
            seen.emplace_back(e.NumCode, e.Unit);
            entry += "=" + std::to_string(e.DecimalPlaces) + "=" + std::to_string(e.NumCode) + "=" + e.Unit + "=" +
                     e.UnitShow + "=" + xQELExtendedToStrS(e.Lower) + "=" + xQELExtendedToStrS(e.Upper);
          }
          s.BuiltPropertiesList += entry + ";";
        }
        bool error = isChosen && s.NameErrors[index];
        // Replaces the typed text by the value as it was understood. This must come before the
        // Value attribute and the summary line below, which both use it; a refused entry keeps its
        // typed text.
        if (isChosen && !error) s.Display[index] = DisplayValue(s, s.Edited[index]);
        c.XML_Write_ApplicationTagStart("_Row", true);
        c.XML_Write_ApplicationAttribute("Type", "E");
        c.XML_Write_ApplicationAttribute("FN", name);
        c.XML_Write_ApplicationAttribute("FNT", text);
        if (error) c.XML_Write_ApplicationAttribute("Error", "true");
        c.XML_Write_ApplicationAttribute("Hint", Hint(s, edits));
        // The field shows the value as it was read, or as typed when it was not.
        if (isChosen) c.XML_Write_ApplicationAttribute("Value", s.Display[index]);
        c.XML_Write_ApplicationTagStop();
        if (isChosen) {
          lines[index] = text + ": " + s.Display[index];
          haveLine[index] = true;
        }
      }
    }
    if (summary) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (haveLine[i]) out.push_back(lines[i]);
      s.AdditionalTxt = xqel::Join(out, kCRLF);
    }
  }

  std::string Format(const TRequestState& s, const std::string& unitText, bool automatic, int decimals, double v) {
    std::string r;
    FormatNumberWithUnit(s.Thousand, s.Decimal, unitText, r, automatic, decimals, v);
    return r;
  }

  // The shown value of an edited entry k#lo#hi#t1#t2#.
  std::string DisplayValue(const TRequestState& s, const std::string& edited) {
    auto p = xqel::Split(edited, "#");
    // Makes all five parts addressable even when the entry is shorter.
    p.resize(5);
    int k = static_cast<int>(xqel::StrToIntDef(p[0], 0));
    double lo = xQELStrToExtendedS(p[1]), hi = xQELStrToExtendedS(p[2]);
    const std::string& t1 = p[3];
    const std::string& t2 = p[4];
    switch (k) {
      case kRangeSingle: return Format(s, t1, true, 15, lo);
      case kRangeGreater: return "> " + Format(s, t1, true, 15, lo);
      case kRangeGreaterEqual: return ">= " + Format(s, t1, true, 15, lo);
      case kRangeLess: return "< " + Format(s, t2, true, 15, hi);
      case kRangeLessEqual: return "<= " + Format(s, t2, true, 15, hi);
      case kRangeBetween: {
        // A unit common to both bounds is written once, after the second: "10 - 20 mm". Bounds
        // with different units each keep their own, as in "20 mm - 1 in".
        bool same = t1 == t2 && !xqel::Trim(t1).empty();
        return Format(s, same ? std::string() : t1, true, 15, lo) + " - " + Format(s, t2, true, 15, hi);
      }
    }
    // An entry of a kind not listed above is shown unchanged.
    return edited;
  }

  // The hint of a numeric feature: its unit and three examples, the stored
  // bounds shown in the user's unit.
  std::string Hint(TRequestState& s, const std::vector<TPropertyEditObject>& groups) {
    std::string unitId;
    // The unit comes from the last group, as in ReadEntries, and is then replaced by the user's
    // own. All examples are given in it.
    if (!groups.empty()) GetReplacedUnit(this, s.Replacements, groups.back().UnitShow, unitId);
    std::string t = UnitText(unitId);
    // A unit the units table does not name is shown by its id above the
    // examples; the examples carry no unit word then, as the reader takes
    // none that the table lacks.
    std::string head = "[" + (t.empty() ? unitId : t) + "]" + kCRLF + Translate("~PropSearch_Examples") + kCRLF;
    if (groups.empty())
      return head + Format(s, t, true, 0, 1) + kCRLF + Format(s, "", true, 0, 2) + " - " + Format(s, t, true, 0, 10) +
             kCRLF + ">= " + Format(s, "", true, 0, 3);
    auto shown = [&](const TPropertyEditObject& g, double v) {
      bool converted = false;
      std::string text;
      double out = v;
      ConvertFeatureUnit(this, g.Unit, unitId, converted, text, out, v);
      return out;
    };
    // Finds the first group, in row order, with any of the given codes; the order of the codes in
    // the list gives no preference.
    auto firstWith = [&](std::initializer_list<int> codes) -> const TPropertyEditObject* {
      for (const auto& g : groups)
        if (std::find(codes.begin(), codes.end(), g.NumCode) != codes.end()) return &g;
      return nullptr;
    };
    // 1: a single value
    const TPropertyEditObject* g1 = firstWith({1});
    if (!g1) g1 = &groups.front();
    bool has1 = true;
    double v1 = 0;
    // Picks a value the feature's bounds admit. Codes 6 and 8 exclude the bound itself, so the
    // example moves one away from it: an upper bound of 50 gives 49, a lower bound of 10 gives 11.
    // A code not listed gives no example.
    switch (g1->NumCode) {
      case 1:
      case 3:
      case 9: v1 = shown(*g1, g1->Lower); break;
      case 6: v1 = shown(*g1, g1->Upper) - 1; break;
      case 7: v1 = shown(*g1, g1->Upper); break;
      case 8: v1 = shown(*g1, g1->Lower) + 1; break;
      default: has1 = false;
    }
    std::string ex1 = has1 ? Format(s, t, false, 0, v1) : std::string();
    // 2: a range
    const TPropertyEditObject* g2 = firstWith({3});
    if (!g2) g2 = firstWith({6, 7, 8, 9});
    if (!g2) g2 = &groups.front();
    std::string ex2;
    auto range = [&](double a, double b) {
      std::string fa = Format(s, "", false, 0, a), fb = Format(s, "", false, 0, b);
      // If both ends come out as the same text in the short form, they are formatted again with up
      // to 15 decimals, so that the example still shows a range.
      if (fa == fb) {
        fa = Format(s, "", true, 15, a);
        return fa + " - " + Format(s, t, true, 15, b);
      }
      return fa + " - " + Format(s, t, false, 0, b);
    };
    switch (g2->NumCode) {
      case 1:
        // Single values have no range of their own, so the example spans the smallest to the
        // largest of them. With one value alone there is no range example.
        if (groups.size() > 1) {
          double lo = shown(groups.front(), groups.front().Lower), hi = lo;
          for (const auto& g : groups) {
            lo = std::min(lo, shown(g, g.Lower));
            hi = std::max(hi, shown(g, g.Lower));
          }
          ex2 = range(lo, hi);
        }
        break;
      case 3: ex2 = range(shown(*g2, g2->Lower), shown(*g2, g2->Upper)); break;
      case 6:
      // Stays below the upper bound: 50 gives 35 - 49. The case below mirrors this above a lower
      // bound: 10 gives 11 - 25.
      case 7: ex2 = range(shown(*g2, g2->Upper) - 15, shown(*g2, g2->Upper) - 1); break;
      case 8:
      case 9: ex2 = range(shown(*g2, g2->Lower) + 1, shown(*g2, g2->Lower) + 15); break;
    }
    // 3: a comparison, preferably with a bound other than example 1's value
    const TPropertyEditObject* g3 = firstWith({6, 7, 8, 9});
    if (!g3) g3 = &groups.back();
    auto bound = [&](const TPropertyEditObject& g) {
      return g.NumCode == 6 || g.NumCode == 7 ? shown(g, g.Upper) : shown(g, g.Lower);
    };
    // Looks among the groups with the same code for the first whose bound differs from the first
    // example. If there is none, g3 stays as chosen above.
    for (const auto& g : groups)
      if (g.NumCode == g3->NumCode && bound(g) != v1) {
        g3 = &g;
        break;
      }
    std::string ex3;
    switch (g3->NumCode) {
      case 1:
      case 3:
      case 9: ex3 = ">= " + Format(s, "", false, 0, shown(*g3, g3->Lower)); break;
      case 6: ex3 = "< " + Format(s, "", false, 0, shown(*g3, g3->Upper)); break;
      case 7: ex3 = "<= " + Format(s, "", false, 0, shown(*g3, g3->Upper)); break;
      case 8: ex3 = "> " + Format(s, "", false, 0, shown(*g3, g3->Lower)); break;
    }
    // A missing first example still leaves its empty line, whereas a missing range is left out
    // together with its line break.
    std::string hint = head + ex1 + kCRLF;
    if (!ex2.empty()) hint += ex2 + kCRLF;
    return hint + ex3;
  }
};

}  // namespace

void QEL3WebPropertySearchV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebPropertySearchV1Service>("QEL3WebPropertySearchV1", request, answer);
}
