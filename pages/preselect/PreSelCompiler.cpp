/*
 * Turns the rows of a preselection source into the JavaScript text that builds and shows the
 * selection editors on a page. CompilePreSelScript runs one TCompiler over the source: it reads
 * the lookup lists, groups the value rows into editor lines, loads the node information and then
 * translates the two sets of knowledge rules. Editors come before rules because a rule refers to a
 * feature by the position of its editor. While the rules are translated they note which helper
 * functions and text constants they use, so the head of the script can only be put together at the
 * end. Bad input stops the whole run with an exception.
 */
#include "pages/preselect/PreSelCompiler.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "framework/Data.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "support/CatalogBxh.h"
#include "support/CatalogText.h"
#include "support/NumberParsing.h"

namespace xqel::preselect {

// The fields are copied whether or not the read succeeded, so a caller that gets false still
// receives whatever was filled in. Knowledge2 relies on the return value to replace GUI in that
// case.
bool TPreSelSource::ReadBxh(const std::string& text, TBxh& bxh) {
  TxQELFile settings("QEL3WebPreSelV1");
  TBxhInfo info;
  bool ok = readBxh(settings, text, info);
  bxh.KNB = info.KNB;
  bxh.SC = info.SC;
  bxh.GUI = info.UIStyle;
  bxh.PresetNames = info.PresetNames;
  bxh.PresetValues = info.PresetValues;
  bxh.PresetTypes = info.PresetTypes;
  bxh.Generic = info.UseListView;
  return ok;
}

namespace {

// Nothing here catches the exception, so one bad row ends the compile without any script. Being
// noreturn, it lets EditorOf end its default branch without a return value.
[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

std::string Q(const std::string& s) { return "\"" + s + "\""; }

enum class TEditor { SV, MV, EV, HV };

// Several layout numbers share one editor kind, and the layout itself is still written to the
// editor line. A layout text that is no number arrives as -1 and fails in the default branch.
TEditor EditorOf(long long layout) {
  switch (layout) {
    case 1: case 7: case 9: return TEditor::SV;
    case 6: case 8: case 10: return TEditor::MV;
    case 2: case 3: case 4: case 5: case 12: case 13: case 14: case 15: return TEditor::EV;
    case 11: return TEditor::HV;
    default: Fail("Failure in code: editor-type " + Q(std::to_string(layout)) + ": not supported");
  }
}

// The position in this array is the id stored in helpers_, for example 4 for e, 5 for eq and 13
// for le. Inserting or moving an entry shifts those ids, so new helpers belong at the end.
const char* const kHelpers[] = {
    "function oS(s,a){return a.containsScalar(s)}",
    "function oA(a1,a2){return a2.containsArray(a1)}",
    "function rS(s,a){return a.removeScalar(s)}",
    "function rA(a1,a2){return a2.removeArray(a1)}",
    "function e(n){return !$PS.FIS(n)}",
    "function eq(n,N,v){return $PS.FFN(n).eq(v,N)}",
    "function er(n,v){return $PS.FFN(n).er(v)}",
    "function v(n,N,a){return $PS.FFN(n).val(N,a)}",
    "function ad1(p,ap){var i,r;r=p;for(i=0;i<ap.length;i++){if (r!='')r+=';';r+=ap[i];}return r}",
    "function ad2(p,ap){var i,r;r=p;for(i=0;i<ap.length;i++){if (r!='')r+=';';r+='rw';}return r}",
    "function pu1(a1,v1,a2,v2){$PS.push1(a1,v1,a2,v2)}",
    "function pu2(a1,v1,a2,v2){$PS.push2(a1,v1,a2,v2)}",
    "function re1(a1,v1,a2,v2){$PS.remove1(a1,v1,a2,v2)}",
    "function le(n,N,v){return $PS.FFN(n).le(v,N)}",
    "function lt(n,N,v){return $PS.FFN(n).lt(v,N)}",
    "function ge(n,N,v){return $PS.FFN(n).ge(v,N)}",
    "function gt(n,N,v){return $PS.FFN(n).gt(v,N)}",
};

std::string Str(const xqel::Variant& v) { return v.AsString(); }

long long IntOf(const std::string& text, const std::string& what) {
  auto v = StrToInt(Trim(text));
  if (!v) Fail("Failure in code: " + what + " " + Q(text) + " is not a whole number");
  return *v;
}

// Runs of neighbours that follow each other (next: consecutive integers, or
// equal ones) written [first,count] for count > 1, a lone item as itself.
std::string RunsOf(const std::vector<long long>& items, bool consecutive) {
  // With consecutive set, 4,5,6,9 gives "[4,3],9"; without it, 7,7,8 gives "[7,2],8". Items are
  // taken in the order given, so unsorted input just yields shorter runs, and an empty list yields
  // an empty text.
  std::string out;
  for (std::size_t i = 0; i < items.size();) {
    // A consecutive run compares with the item before it, an equal run with the first item of the
    // run. A duplicate therefore ends a consecutive run.
    std::size_t j = i + 1;
    while (j < items.size() && items[j] == (consecutive ? items[j - 1] + 1 : items[i])) ++j;
    if (!out.empty()) out += ",";
    if (j - i > 1)
      out += "[" + std::to_string(items[i]) + "," + std::to_string(j - i) + "]";
    else
      out += std::to_string(items[i]);
    i = j;
  }
  return out;
}
std::string Runs(const std::vector<long long>& items) { return RunsOf(items, true); }
std::string EqualRuns(const std::vector<long long>& items) { return RunsOf(items, false); }

// The doubles serve Convert, while the texts made from the same numbers go into the script's unit
// table.
struct TUnitRow {
  std::string id, text, si, numerator, denominator, exponent, constant;
  double num = 1, den = 1, exp = 0, add = 0;
};

// One value of a feature, collected from neighbouring rows that differ only in their part number.
struct TValue {
  std::string raw;          // FEATUREVALUE
  std::string v, vt;        // escaped value and value text
  std::string txt;          // TXT as read
  double valMin = 0, valMax = 0;
  // As the hub matrix reads it, code "1" is a single number held in valMin, and "2" to "9" are
  // intervals that differ in which ends exist and which are included.
  std::string numCode, unitMin, unitMax;
  std::vector<std::string> parts;
};

// type and txt are filled only when tracing, already escaped for markup but not yet for script.
struct TPart {
  long long partNo = 0;
  long long node = 0;
  std::string type, txt;
};

// The position in editors_ plus one is the number by which the script addresses the feature.
struct TFeatureEditor {
  std::string name;
  TEditor kind = TEditor::SV;
};

// Holds the state of a single compile. The lists are appended to and never cleared, so an object
// is good for one Run. It keeps references to the source and the options, and both must outlive
// it.
class TCompiler {
 public:
  TCompiler(TPreSelSource& source, const TCompileOptions& o) : src_(source), o_(o) {}

  std::string Run();

 private:
  TPreSelSource& src_;
  const TCompileOptions& o_;

  // Feature names compare as the catalogue's tables declare them (COLLATE
  // NOCASE): the subset, the names table and the values may spell one
  // feature in different cases. Both maps are keyed by the name in upper case.
  std::map<std::string, std::string> featureTexts_;
  // Kept as raw text and interpreted in EditorLine, so a bad decimal count matters only for a
  // feature whose editor uses it.
  struct TInfo {
    std::string decimals, withSign, unit;
  };
  std::map<std::string, TInfo> featureInfo_;
  std::vector<TUnitRow> units_;
  std::vector<TPart> parts_;
  // Keyed by the part number written as plain decimal text and pointing into parts_, so it is
  // valid only after parts_ has been sorted.
  std::map<std::string, std::size_t> partIndex_;
  std::vector<long long> nodes_;
  // These lists and nodeSeg_ run parallel to nodes_: entry n describes nodes_[n]. nodeBxh_ stays
  // unescaped because Knowledge2 still has to parse it; the others are ready to be quoted.
  std::vector<std::string> nodePic_, nodeName_, nodeHint_, nodeBxh_, nodeExt_;
  std::vector<int> nodeSeg_;
  std::vector<TFeatureEditor> editors_;
  // Holds names exactly as spelled in editors_. The lookup is case sensitive, so callers must
  // first switch to that spelling.
  std::set<std::string> numeric_;
  // Filled by EditorLine and read by Run, which writes only the units that some editor needs.
  std::set<std::string> siUsed_, unitsUsed_;
  std::map<std::string, int> strings_;  // counted text constants (as written between quotes)
  // Ids into kHelpers. The set writes each helper once, in array order.
  std::set<int> helpers_;

  std::string S(double v) const { return NumberText(v, o_.shortenFloats); }
  // Unit ids and SI ids compare as the catalogue's tables declare them
  // (COLLATE NOCASE): a maker's features may name "mm" where the units table
  // holds "MM", or give "m" as the SI unit of a unit beside the table's "M".
  const TUnitRow* Unit(const std::string& id) const {
    for (const auto& u : units_)
      if (IEquals(u.id, id)) return &u;
    return nullptr;
  }
  // The units table's own spelling of a unit id (the id as given when the
  // table lacks it): the page's script matches ids exactly.
  std::string UnitId(const std::string& id) const {
    const TUnitRow* u = Unit(id);
    return u ? u->id : id;
  }
  // Goes through the SI unit: scale and shift into it, then undo the target's shift and scale.
  // With 254/10000 for the source and 1/1000 for the target, 2 becomes 0.0508 and then 50.8. It
  // returns false and leaves out and label untouched when a unit is unknown, the SI units differ
  // or a divisor would be zero.
  bool Convert(const std::string& from, const std::string& to, double value, double& out, std::string& label) const {
    const TUnitRow* a = Unit(from);
    const TUnitRow* b = Unit(to);
    if (!a || !b || !IEquals(a->si, b->si) || a->den == 0 || b->num == 0) return false;
    double si = value * a->num / a->den * std::pow(10.0, a->exp) + a->add;
    out = (si - b->add) * std::pow(10.0, -b->exp) * b->den / b->num;
    label = b->text;
    return true;
  }

  void ReadLists();
  std::string EditorLine(const std::string& name, const std::string& layoutText, const std::string& isChar,
                         const std::string& top, const std::string& startUnit, const std::string& unitSet,
                         std::vector<TValue>& values);
  std::string Condition(const std::string& line, std::string* presetless = nullptr);
  // Counts from one so that 0 can mean "no editor". The answer is complete only after Run has
  // built all editor lines.
  int FeatureIndex(const std::string& name) const {
    for (std::size_t i = 0; i < editors_.size(); ++i)
      if (IEquals(editors_[i].name, name)) return static_cast<int>(i) + 1;
    return 0;
  }
  // Counts each use, so that Run can move a text used at least twice into the string table. The
  // quotes returned here are part of what Run later searches for.
  std::string Counted(const std::string& escaped) {
    ++strings_[escaped];
    return "'" + escaped + "'";
  }
  std::vector<std::string> Knowledge1();
  std::vector<std::string> Knowledge2();
  // The pair "\r\n" is replaced first, otherwise one line end would turn into two " && ".
  static std::string TraceClause(const std::string& clause) {
    std::string s = JStringReplaceW(clause, "\r\n", " && ");
    s = JStringReplaceW(s, "\n", " && ");
    s = JStringReplaceW(s, "\r", " && ");
    return JsEscape(s);
  }
};

// Must run before any editor line is built. The maps are filled with emplace, so when two rows
// spell the same feature, or differ only in case, the first one wins.
void TCompiler::ReadLists() {
  TxQELCustomDataSet rows;
  src_.Fill("GetFeatureTextForPreSelID", "", rows);
  for (rows.First(); !rows.Eof(); rows.Next())
    featureTexts_.emplace(AsciiUpper(Str(rows.FieldByName("FEATURENAME"))), Str(rows.FieldByName("FEATURETEXT")));
  src_.Fill("GetFeatureInfo", "", rows);
  for (rows.First(); !rows.Eof(); rows.Next())
    featureInfo_.emplace(AsciiUpper(Str(rows.FieldByName("FEATURENAME"))),
                         TInfo{Str(rows.FieldByName("DECIMALPLACES")), Str(rows.FieldByName("VALUEWITHSIGN")),
                               Str(rows.FieldByName("UNITID"))});
  src_.Fill("GetFeatureUnitInfo", "", rows);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TUnitRow u;
    u.id = Str(rows.FieldByName("UNITID"));
    u.text = Str(rows.FieldByName("UNITTXT"));
    u.si = Str(rows.FieldByName("UNITSI"));
    u.num = rows.FieldByName("NUMERATOR").AsFloat(1);
    u.den = rows.FieldByName("DENOMINATOR").AsFloat(1);
    u.exp = rows.FieldByName("EXPONENT").AsFloat(0);
    u.add = rows.FieldByName("ADDITIONCONSTANT").AsFloat(0);
    u.numerator = xQELExtendedToStrS(u.num);
    u.denominator = xQELExtendedToStrS(u.den);
    u.exponent = xQELExtendedToStrS(u.exp);
    u.constant = xQELExtendedToStrS(u.add);
    units_.push_back(std::move(u));
  }
  // The trace query is the one whose TYPE and TXT columns are read below.
  src_.Fill(o_.trace ? "GetPartNoTreeNodeTrace" : "GetPartNoTreeNode", "", rows);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TPart p;
    std::string no = Trim(Str(rows.FieldByName("PARTNO")));
    // A number the script would write otherwise (a leading zero) is refused with the others.
    if (!IsCatalogPartNo(no))
      Fail("Failure in code: part number " + Q(no) +
           " is not a whole number of one to eight digits without a leading zero");
    p.partNo = IntOf(no, "part number");
    p.node = IntOf(Str(rows.FieldByName("NODEID")), "node id");
    if (o_.trace) {
      p.type = XmlEscape(Str(rows.FieldByName("TYPE")));
      p.txt = XmlEscape(Str(rows.FieldByName("TXT")));
    }
    parts_.push_back(std::move(p));
  }
  // Ascending part numbers let Run write them as short runs. The stable sort keeps rows with the
  // same number in the order they came, and the index below then points at the first of them.
  std::stable_sort(parts_.begin(), parts_.end(), [](const TPart& a, const TPart& b) { return a.partNo < b.partNo; });
  for (std::size_t i = 0; i < parts_.size(); ++i) partIndex_.emplace(std::to_string(parts_[i].partNo), i);
}

std::string TCompiler::EditorLine(const std::string& name, const std::string& layoutText, const std::string& isChar,
                                  const std::string& top, const std::string& startUnit, const std::string& unitSet,
                                  std::vector<TValue>& values) {
  // Builds the script line for one feature and reorders values in place. It also registers the
  // editor, the numeric feature and its units, so the order of calls fixes the feature numbers
  // used by the rules.
  long long layout = StrToIntDef(Trim(layoutText), -1);
  TEditor kind = EditorOf(layout);
  auto textIt = featureTexts_.find(AsciiUpper(name));
  std::string title = textIt == featureTexts_.end() ? std::string() : textIt->second;
  bool textFeature = Trim(isChar) == "X";
  // An EV editor works on numbers, so a character feature is accepted if the text of every value
  // parses as one. Each value then becomes a single number, and the feature counts as numeric for
  // the rules too.
  if (kind == TEditor::EV && textFeature) {
    for (auto& v : values) {
      double n = 0;
      if (!xQELTryStrToExtendedS(Trim(v.txt), n))
        Fail("Failure in code: Non-numerical feature " + Q(name + "/" + title) + " for editor-type " +
             Q(std::to_string(layout)) + " not convertible to numerical values: " + v.txt);
      v.valMin = n;
      v.valMax = 0;
      v.numCode = "1";
    }
    textFeature = false;
  }
  if (!textFeature) numeric_.insert(name);

  // U is the unit the feature's numbers are stored in and USI its SI unit. Both stay empty when
  // the feature has no unit information.
  std::string D = "0", W = "0", U, USI;
  std::vector<std::vector<long long>> hubMatrix;
  if (kind == TEditor::EV || kind == TEditor::HV) {
    auto info = featureInfo_.find(AsciiUpper(name));
    if (info != featureInfo_.end()) {
      D = Trim(info->second.decimals).empty() ? "0" : std::to_string(IntOf(info->second.decimals, "decimal places"));
      W = Trim(info->second.withSign) == "X" ? "1" : "0";
      U = UnitId(info->second.unit);
      if (const TUnitRow* u = Unit(U)) USI = UnitId(u->si);
    }
    // Selection sort by the minimum, as the page expects equal minimums ordered.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
      std::size_t m = i;
      for (std::size_t j = i + 1; j < values.size(); ++j)
        if (values[j].valMin < values[m].valMin) m = j;
      if (m != i) std::swap(values[i], values[m]);
    }
    if (kind == TEditor::HV) {
      // Single numbers move ahead of the intervals, each group staying sorted by minimum. The
      // matrix below has one row per single number, so row n belongs to value n.
      std::stable_partition(values.begin(), values.end(), [](const TValue& v) { return Trim(v.numCode) == "1"; });
      for (auto& v : values) {
        // Intervals carry no text of their own in a hub editor; their place in the list stays, as
        // an empty entry.
        if (Trim(v.numCode) != "1") {
          v.vt.clear();
          continue;
        }
        double number = v.valMin;
        std::string label;
        double converted = 0;
        std::string target = Trim(v.unitMin);
        // The text shows the number in the value's own unit when it differs from the feature's
        // unit and can be converted. Otherwise the stored number is shown with the label of the
        // feature's unit.
        if (!target.empty() && !IEquals(target, U) && Convert(U, target, v.valMin, converted, label)) {
          number = converted;
        } else {
          const TUnitRow* u = Unit(U);
          label = u ? u->text : std::string();
        }
        v.vt = XmlEscape(S(number) + (label.empty() ? std::string() : " " + label));
      }
      // Lists for each single number the intervals that contain it. For bounds 10 and 20, code 2
      // takes 10 but not 20, code 3 takes both, code 4 neither and code 5 only 20. Codes 6 to 9
      // test one bound only.
      for (const auto& single : values) {
        if (Trim(single.numCode) != "1") continue;
        std::vector<long long> in;
        for (std::size_t j = 0; j < values.size(); ++j) {
          const TValue& iv = values[j];
          std::string c = Trim(iv.numCode);
          double x = single.valMin, lo = iv.valMin, hi = iv.valMax;
          bool hit = c == "2"   ? lo <= x && x < hi
                     : c == "3" ? lo <= x && x <= hi
                     : c == "4" ? lo < x && x < hi
                     : c == "5" ? lo < x && x <= hi
                     : c == "6" ? x < hi
                     : c == "7" ? x <= hi
                     : c == "8" ? x > lo
                     : c == "9" ? x >= lo
                                : false;
          // The index counts from zero over the reordered values. Since a single number always
          // stands first, index 0 never occurs here and cannot be mistaken for the "[0]" reference
          // that ListText writes.
          if (hit) in.push_back(static_cast<long long>(j));
        }
        hubMatrix.push_back(std::move(in));
      }
    }
    if (!USI.empty()) siUsed_.insert(USI);
  } else {
    std::stable_sort(values.begin(), values.end(),
                     [](const TValue& a, const TValue& b) { return SliderValueLess(a.raw, b.raw); });
  }
  // Must happen once per feature and in the order of the returned lines, because the script's a.Fs
  // list and editors_ have to number the features alike.
  editors_.push_back({name, kind});

  auto quotedList = [](const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + Q(items[i]);
    return s;
  };
  std::vector<std::string> vs, vts;
  // When no value has a visible text, one empty array replaces a list of empty strings.
  bool allBlank = true;
  for (const auto& v : values) {
    vs.push_back(v.v);
    vts.push_back(v.vt);
    if (!Trim(v.vt).empty()) allBlank = false;
  }
  static const char* const kKinds[] = {"SV", "MV", "EV", "HV"};
  std::string line = "a.Fs.push(new PSF_" + std::string(kKinds[static_cast<int>(kind)]) + "().init(" + Q(name) + "," +
                     Q(JsEscape(title)) + ",[" + quotedList(vs) + "],";
  if (kind != TEditor::EV) line += allBlank ? "[]," : "[" + quotedList(vts) + "],";
  if (kind == TEditor::SV || kind == TEditor::MV) {
    std::string nv;
    // Text features get an empty number list. For codes 6 and 7 only the upper bound has a
    // meaning, so that bound stands for the value; the other codes use the lower one.
    if (!textFeature)
      for (std::size_t i = 0; i < values.size(); ++i) {
        std::string c = Trim(values[i].numCode);
        nv += (i ? "," : "") + S(c == "6" || c == "7" ? values[i].valMax : values[i].valMin);
      }
    line += "[" + nv + "],";
  } else {
    std::string mn, mx, cd;
    for (std::size_t i = 0; i < values.size(); ++i) {
      mn += (i ? "," : "") + S(values[i].valMin);
      mx += (i ? "," : "") + S(values[i].valMax);
      cd += (i ? "," : "") + std::to_string(StrToIntDef(Trim(values[i].numCode), 0));
    }
    line += "[" + mn + "],[" + mx + "],[" + cd + "],";
  }
  if (kind == TEditor::HV) line += ListText(hubMatrix) + ",";

  // Parts of each value and the nodes they hang on.
  std::vector<std::vector<long long>> valueParts;
  std::string valueNodes;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::vector<long long> partNos;
    std::set<long long> nodeSet;
    for (const auto& p : values[i].parts) {
      // Going through a number strips differences in writing, so "0123" finds part 123. Text that
      // is no number becomes -1, which is not among the checked part numbers, and fails below.
      auto it = partIndex_.find(std::to_string(StrToIntDef(Trim(p), -1)));
      if (it == partIndex_.end())
        Fail("PartNo '" + p + "' mentioned in X_PSSUBSETPARTNOVAL occurs not in X_PARTNOTREENODE");
      partNos.push_back(parts_[it->second].partNo);
      // The set removes repeated nodes and puts them in ascending order; unlike the parts, they
      // are written out without runs.
      nodeSet.insert(parts_[it->second].node);
    }
    valueParts.push_back(std::move(partNos));
    std::string n;
    for (long long node : nodeSet) n += (n.empty() ? "" : ",") + std::to_string(node);
    valueNodes += (i ? ",[" : "[") + n + "]";
  }
  line += ListText(valueParts) + ",[" + valueNodes + "]," + std::to_string(layout) + ",";

  if (kind == TEditor::EV || kind == TEditor::HV) {
    // Separators at either end are removed first, so that ";MM;" offers one unit and not empty
    // ones beside it.
    std::string set = unitSet;
    while (!set.empty() && set.front() == ';') set.erase(0, 1);
    while (!set.empty() && set.back() == ';') set.pop_back();
    std::vector<std::string> offered = set.empty() ? std::vector<std::string>() : Split(set, ";");
    // Switching to the table's spelling matters twice: the page compares ids exactly, and so does
    // the unitsUsed_ lookup in Run.
    for (auto& u : offered) u = UnitId(u);
    if (kind == TEditor::HV && offered.size() > 1)
      Fail("Failure in code: Hub-Editor " + Q(name) + " with more than one unit in UNITIDSET: [" + unitSet + "]");
    for (const auto& u : offered) unitsUsed_.insert(u);
    // The feature's own unit and its SI unit are needed in the unit table even when the user is
    // not offered them.
    if (!U.empty()) unitsUsed_.insert(U);
    if (!USI.empty()) unitsUsed_.insert(USI);
    std::vector<std::string> escaped;
    for (const auto& u : offered) escaped.push_back(JsEscape(u));
    line += Q(JsEscape(UnitId(startUnit))) + ",[" + quotedList(escaped) + "]," + Q(JsEscape(U)) + "," + Q(JsEscape(USI)) + ",";
  }
  line += Trim(top) == "X" ? "1" : "0";
  // Decimal places and sign flag exist only for the two numeric input kinds, so the argument count
  // of init differs between kinds.
  if (kind == TEditor::EV || kind == TEditor::HV) line += "," + D + "," + W;
  line += "));";
  return line;
}

// One condition line of a rule as a JavaScript expression; empty when its
// feature has no editor.
std::string TCompiler::Condition(const std::string& line, std::string*) {
  // A line has the form [feature]operator, an optional "!", then values separated by semicolons.
  // For the feature with number 3, "[F]=A;B" becomes (eq(3,N,'A')||eq(3,N,'B')). Helpers and text
  // constants are recorded along the way, so each call changes the compiler's state.
  std::size_t close = line.find(']');
  if (close == std::string::npos) Fail("Failure in code: " + Q(line) + ": no terminating ]");
  std::size_t open = line.find('[');
  // The opening bracket may be absent or come only after the closing one; the name then starts at
  // the beginning of the line.
  std::string feature = line.substr(open == std::string::npos || open > close ? 0 : open + 1,
                                    close - (open == std::string::npos || open > close ? 0 : open + 1));
  int F = FeatureIndex(feature);
  if (F == 0) return {};
  // Takes over the editor's spelling, because the numeric_ lookup below distinguishes case.
  feature = editors_[static_cast<std::size_t>(F - 1)].name;
  std::size_t p = close + 1;
  std::string op;
  while (p < line.size() && (line[p] == '<' || line[p] == '=' || line[p] == '>')) op += line[p++];
  // The "!" negates the whole group of values, not only the first one.
  bool negate = false;
  if (p < line.size() && line[p] == '!') {
    negate = true;
    ++p;
  }
  std::vector<std::string> parts;
  for (const auto& value : Split(line.substr(p), ";")) {
    std::string v = Trim(value);
    if (v.empty()) continue;
    std::string f = std::to_string(F);
    // NOP, "_" and patterns with "*" are recognised before the operator is looked at, so the
    // operator has no influence on them.
    if (IEquals(v, "NOP")) {
      parts.push_back("true");
    } else if (v == "_") {
      helpers_.insert(4);
      parts.push_back("e(" + f + ")");
    } else if (v.find('*') != std::string::npos) {
      // Each "*" becomes ".*" after escaping, so "AB*" is tested with er(3,'AB.*') for feature 3.
      // These patterns are not counted for the string table.
      helpers_.insert(6);
      parts.push_back("er(" + f + ",'" + JStringReplaceW(JsEscape(v), "*", ".*") + "')");
    } else {
      std::string constant;
      // Numeric constants are written without quotes, with a decimal comma turned into a point:
      // "12,5" becomes 12.5. Infinite and not-a-number values are refused because they could not
      // stand as a number in the script.
      if (numeric_.count(feature)) {
        std::string n = JStringReplaceW(v, ",", ".");
        double d = 0;
        if (!xQELTryStrToExtendedS(n, d) || !std::isfinite(d)) Fail("In " + Q(line) + ": numerical feature exspected");
        constant = JsEscape(n);
      } else {
        constant = Counted(JsEscape(v));
      }
      const char* fn = nullptr;
      int helper = 0;
      // "<>" has no helper of its own; it uses eq with a "!" in front.
      bool not_ = false;
      if (op == "=") fn = "eq", helper = 5;
      else if (op == "<>") fn = "eq", helper = 5, not_ = true;
      else if (op == "<=") fn = "le", helper = 13;
      else if (op == "<") fn = "lt", helper = 14;
      else if (op == ">=") fn = "ge", helper = 15;
      else if (op == ">") fn = "gt", helper = 16;
      // An unknown operator leaves the value without a test.
      if (!fn) continue;
      helpers_.insert(helper);
      parts.push_back(std::string(not_ ? "!" : "") + fn + "(" + f + ",N," + constant + ")");
    }
  }
  // An empty result means there is nothing to test, and the callers then leave the term out of the
  // rule.
  if (parts.empty()) return {};
  std::string expr = Join(parts, "||");
  // The parentheses are required: callers join terms with &&, which binds tighter than ||, and a
  // leading "!" must cover all the values.
  if (parts.size() > 1) expr = "(" + expr + ")";
  if (negate) expr = "!" + expr;
  return expr;
}

// Accepts all three kinds of line end. Converting "\r\n" first keeps a lone "\r" from splitting
// such a pair twice.
std::vector<std::string> ConditionLines(const std::string& clause) {
  std::string s = JStringReplaceW(clause, "\r\n", "\n");
  s = JStringReplaceW(s, "\r", "\n");
  std::vector<std::string> out;
  for (const auto& l : Split(s, "\n"))
    if (!Trim(l).empty()) out.push_back(Trim(l));
  return out;
}

std::vector<std::string> TCompiler::Knowledge1() {
  // Writes the function that takes nodes out of the list N. THENCLAUSE names the nodes and
  // IFCLAUSE the conditions, so "12;13;" gives if(oA([12,13],N)&&...)rA([12,13],N);.
  TxQELCustomDataSet rows;
  src_.Fill("GetKnowledge1", "", rows);
  std::vector<std::string> lines{"a.processKN1 = function(N) {"};
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::string ifc = Str(rows.FieldByName("IFCLAUSE")), thenc = Str(rows.FieldByName("THENCLAUSE"));
    std::string list = JStringReplaceW(Trim(thenc), ";", ",");
    while (!list.empty() && list.back() == ',') list.pop_back();
    std::vector<std::string> ids;
    // Passing through a number refuses anything that is no node id and writes each id in plain
    // decimal form.
    for (const auto& id : Split(list, ",")) ids.push_back(std::to_string(IntOf(id, "node id")));
    if (ids.empty()) continue;
    list = Join(ids, ",");
    std::string test, action;
    // One node uses the scalar helpers and several use the array ones. Test and action each need
    // their helper in the script.
    if (ids.size() > 1) {
      helpers_.insert(1), helpers_.insert(3);
      test = "oA([" + list + "],N)";
      action = "rA([" + list + "],N)";
    } else {
      helpers_.insert(0), helpers_.insert(2);
      test = "oS(" + list + ",N)";
      action = "rS(" + list + ",N)";
    }
    // The node test comes first, so the script skips the feature tests when it fails. Conditions
    // without an editor are dropped, and a rule left with none still applies on the node test
    // alone, unlike in Knowledge2.
    std::vector<std::string> terms{test};
    for (const auto& l : ConditionLines(ifc)) {
      std::string c = Condition(l);
      if (!c.empty()) terms.push_back(c);
    }
    std::string actionText = o_.trace ? "{xDD('" + TraceClause(ifc) + " => " + TraceClause(thenc) + "');" + action + ";}"
                                      : action + ";";
    lines.push_back("if(" + Join(terms, "&&") + ")" + actionText);
  }
  lines.push_back("}");
  return lines;
}

std::vector<std::string> TCompiler::Knowledge2() {
  // Writes a switch with one case for each initial node. Every case ends in a return, so none
  // falls through to the next. The rules are loaded once and scanned again for each node, which
  // keeps their row order within a case.
  TxQELCustomDataSet rows;
  src_.Fill("GetKnowledge2", "", rows);
  std::vector<std::string> lines{"a.processKN2 = function(N) {", "var PN,PV,PT,aPN,aPV;", "PN=PV=PT='';", "aPN=[];",
                                 "aPV=[];", "switch (N) {"};
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    std::string node = std::to_string(nodes_[n]);
    lines.push_back("case " + node + ":");
    TPreSelSource::TBxh bxh;
    std::string text = nodeBxh_[n];
    // The node's style from the source stands in only when there is BXH text that cannot be read;
    // blank text leaves the defaults of TBxh.
    if (!Trim(text).empty() && !src_.ReadBxh(text, bxh)) bxh.GUI = src_.NodeStyle(node);
    // Presets from the BXH become the starting lists, and the rules below add theirs behind them.
    if (!bxh.PresetNames.empty() || !bxh.PresetValues.empty() || !bxh.PresetTypes.empty()) {
      lines.push_back("PN='" + JsEscape(bxh.PresetNames) + "';");
      lines.push_back("PV='" + JsEscape(bxh.PresetValues) + "';");
      lines.push_back("PT='" + JsEscape(bxh.PresetTypes) + "';");
    }
    bool wrote = false;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      if (StrToIntDef(Trim(Str(rows.FieldByName("NODEID"))), -1) != nodes_[n]) continue;
      std::string ifc = Str(rows.FieldByName("IFCLAUSE")), thenc = Str(rows.FieldByName("THENCLAUSE"));
      std::vector<std::string> conds;
      for (const auto& l : ConditionLines(ifc)) {
        std::string c = Condition(l);
        if (!c.empty()) conds.push_back(c);
      }
      std::string condText = Join(conds, "&&");
      std::vector<std::string> actions, traced;
      for (const auto& l : ConditionLines(thenc)) {
        std::size_t open = l.find('['), close = l.find(']');
        // An action has to begin with a bracketed preset name; other lines are passed over.
        if (open != 0 || close == std::string::npos) continue;
        std::string preset = l.substr(1, close - 1);
        std::size_t p = close + 1;
        std::string op;
        while (p < l.size() && (l[p] == '+' || l[p] == '-' || l[p] == '=')) op += l[p++];
        std::string rest = l.substr(p);
        // Everything except "+=" and "-=" is treated as a plain assignment.
        std::string fn = op == "+=" ? "pu2" : op == "-=" ? "re1" : "pu1";
        std::string value;
        // A "]" on the right side marks a feature whose current value is to be passed on; without
        // it the rest is a fixed text. As in Condition, the opening bracket may be absent.
        if (rest.find(']') != std::string::npos) {
          std::size_t ro = rest.find('['), rc = rest.find(']');
          std::string feature = ro != std::string::npos && ro < rc ? rest.substr(ro + 1, rc - ro - 1) : rest.substr(0, rc);
          int F = FeatureIndex(feature);
          // Without an editor the feature has no value to copy, so only this action is dropped and
          // the rule keeps its others.
          if (F == 0) continue;
          TEditor kind = editors_[static_cast<std::size_t>(F - 1)].kind;
          // The leading ''+ makes the script pass a string, whatever type v returns.
          value = "''+v(" + std::to_string(F);
          if (kind != TEditor::SV) value += ",N";
          // For a multi-value editor the constants this rule tests on the same feature are passed
          // along. With the condition (eq(3,N,'A')||eq(3,N,'B')) the value becomes
          // ''+v(3,N,['A','B']). They are picked out of the generated text, so this search depends
          // on the exact form Condition writes.
          if (kind == TEditor::MV) {
            std::vector<std::string> constants;
            for (const char* f : {"eq(", "lt(", "le(", "gt(", "ge(", "er("}) {
              // The comma closes the feature number, so a search for feature 3 does not also find
              // feature 31.
              std::string key = std::string(f) + std::to_string(F) + ",";
              for (std::size_t at = condText.find(key); at != std::string::npos; at = condText.find(key, at + 1)) {
                std::size_t start = at + key.size();
                std::size_t end = condText.find(')', start);
                std::string arg = condText.substr(start, end == std::string::npos ? std::string::npos : end - start);
                // er is called without N, the comparison helpers with it; removing the prefix
                // leaves the bare constant in both cases.
                if (arg.rfind("N,", 0) == 0) arg.erase(0, 2);
                if (std::find(constants.begin(), constants.end(), arg) == constants.end()) constants.push_back(arg);
              }
            }
            value += ",[" + Join(constants, ",") + "]";
          }
          value += ")";
          helpers_.insert(7);
        } else {
          value = "'" + JsEscape(rest) + "'";
        }
        // Square brackets cannot appear inside the preset name, since the first "]" ends it, so
        // parentheses stand for them: "P(1)" becomes "P[1]".
        std::string presetText = JStringReplaceW(JStringReplaceW(JsEscape(preset), "(", "["), ")", "]");
        helpers_.insert(fn == "pu2" ? 11 : fn == "re1" ? 12 : 10);
        actions.push_back(fn + "(aPN," + Counted(presetText) + ",aPV," + value + ");");
        traced.push_back(l);
      }
      // A rule needs at least one condition and one action. One whose conditions all lack an
      // editor is left out here, so that it does not apply without a test.
      if (conds.empty() || actions.empty()) continue;
      // An if without braces covers one statement only, and tracing adds its own call in front of
      // the actions.
      bool brace = actions.size() > 1 || o_.trace;
      std::string line = "if(" + condText + ")" + (brace ? "{" : "");
      if (o_.trace) {
        line += "xDD('" + TraceClause(ifc);
        for (const auto& t : traced) line += " => " + TraceClause(t);
        line += "');";
      }
      for (const auto& a : actions) line += a;
      if (brace) line += "}";
      lines.push_back(line);
      wrote = true;
    }
    // ad1 appends the collected names and values, and ad2 appends one 'rw' for each name, so the
    // three lists grow by the same number of entries.
    if (wrote) {
      helpers_.insert(8), helpers_.insert(9);
      lines.push_back("PN=ad1(PN,aPN);PV=ad1(PV,aPV);PT=ad2(PT,aPN);");
    }
    lines.push_back("return {KNB:'" + JsEscape(bxh.KNB) + "',SC:'" + JsEscape(bxh.SC) + "',GUI:'" + JsEscape(bxh.GUI) +
                    "',Generic:'" + (bxh.Generic ? "X" : "") + "',PN:PN,PV:PV,PT:PT,_NodeId:" + node + "}");
  }
  lines.push_back("}}");
  return lines;
}

std::string TCompiler::Run() {
  // The lists have to be loaded first: the initial nodes come from parts_, and EditorLine looks up
  // texts, units and parts.
  ReadLists();
  TxQELCustomDataSet rows;
  src_.Fill("GetFeatureNameValuesForPreSelID", "", rows);
  const std::string bom = "\xEF\xBB\xBF";
  // Without any value rows the result is the byte order mark alone, not an empty editor.
  if (rows.IsEmpty()) return bom;

  // Initial nodes: the distinct nodes of the parts.
  std::set<long long> nodeSet;
  for (const auto& p : parts_) nodeSet.insert(p.node);
  // The set gives ascending order without duplicates. This order governs the node lists, the cases
  // in Knowledge2 and the InitialNodes arrays.
  nodes_.assign(nodeSet.begin(), nodeSet.end());
  std::vector<std::string> ids;
  for (long long n : nodes_) ids.push_back(std::to_string(n));
  std::string nodeList = Join(ids, ",");

  // Editor lines, one per feature, values grouped as the rows come.
  std::vector<std::string> editorLines;
  rows.First();
  // Only neighbouring rows are grouped, so the source has to deliver a feature's rows together.
  // Layout, units and the other editor settings are taken from the first row of the group.
  while (!rows.Eof()) {
    std::string name = Str(rows.FieldByName("FEATURENAME"));
    std::string layout = Str(rows.FieldByName("LAYOUT")), isChar = Str(rows.FieldByName("ISCHARACTER"));
    std::string top = Str(rows.FieldByName("TOP_")), start = Str(rows.FieldByName("STARTUNITID"));
    std::string unitSet = Str(rows.FieldByName("UNITIDSET"));
    std::vector<TValue> values;
    while (!rows.Eof() && IEquals(Str(rows.FieldByName("FEATURENAME")), name)) {
      std::string raw = Str(rows.FieldByName("FEATUREVALUE"));
      // A repeated value adds only its part number; texts and bounds come from its first row.
      // Values are compared exactly, unlike feature names.
      if (values.empty() || values.back().raw != raw) {
        TValue v;
        v.raw = raw;
        v.v = JsEscape(XmlEscape(raw));
        v.txt = Str(rows.FieldByName("TXT"));
        v.vt = JsEscape(XmlEscape(v.txt));
        v.valMin = rows.FieldByName("VALNUMMIN").AsFloat(0);
        v.valMax = rows.FieldByName("VALNUMMAX").AsFloat(0);
        v.numCode = Str(rows.FieldByName("NUMCODE"));
        v.unitMin = Str(rows.FieldByName("UNITIDMIN"));
        v.unitMax = Str(rows.FieldByName("UNITIDMAX"));
        values.push_back(std::move(v));
      }
      values.back().parts.push_back(Trim(Str(rows.FieldByName("PARTNO"))));
      rows.Next();
    }
    editorLines.push_back(EditorLine(name, layout, isChar, top, start, unitSet, values));
  }

  // Node information.
  TxQELCustomDataSet info;
  src_.Fill("GetNodeInfo", nodeList, info);
  // The second query is tried only when the first returns no rows at all, not when single nodes
  // are absent.
  if (info.IsEmpty()) src_.Fill("GetNodeInfo1", nodeList, info);
  std::vector<std::string> missing;
  for (long long n : nodes_) {
    bool found = false;
    for (info.First(); !info.Eof(); info.Next()) {
      if (StrToIntDef(Trim(Str(info.FieldByName("NODEID"))), -1) != n) continue;
      nodePic_.push_back(JsEscape(Str(info.FieldByName("PICID"))));
      nodeName_.push_back(JsEscape(XmlEscape(Str(info.FieldByName("NAME")))));
      nodeHint_.push_back(JsEscape(XmlEscape(Str(info.FieldByName("HINT")))));
      nodeBxh_.push_back(Str(info.FieldByName("BXH")));
      nodeExt_.push_back(JsEscape(Str(info.FieldByName("EXTID"))));
      found = true;
      // Taking only the first row for a node keeps the parallel lists in step with nodes_.
      break;
    }
    if (!found) missing.push_back(std::to_string(n));
  }
  // Missing nodes are collected first, so that one message names them all.
  if (!missing.empty())
    Fail("No Node-Info in X_TREENODES or no TRZ/TRH in X_PRODUCTSTRINGS for Node(s) " + Join(missing, ","));
  src_.Fill("GetNodeSegInfo", nodeList, info);
  for (long long n : nodes_) {
    // A node without a segment row gets 0 and is not an error, in contrast to the node information
    // above.
    int seg = 0;
    for (info.First(); !info.Eof(); info.Next())
      if (StrToIntDef(Trim(Str(info.FieldByName("NODEID"))), -1) == n) {
        std::string s = Trim(Str(info.FieldByName("SEG")));
        seg = s == "S" ? 1 : s == "T" ? 2 : 0;
        break;
      }
    nodeSeg_.push_back(seg);
  }

  // Both rule functions need the finished editors, and both must be done before the string table
  // and helper list are written, since they fill strings_ and helpers_.
  std::vector<std::string> kn1 = Knowledge1();
  std::vector<std::string> kn2 = Knowledge2();

  // The string table: texts used at least twice, numbered in sorted order.
  std::vector<std::string> table;
  for (const auto& [text, count] : strings_)
    if (count >= 2) table.push_back(text);
  // Sorted without regard to case, with the exact text deciding between spellings, so the
  // numbering is the same for the same set of texts.
  std::stable_sort(table.begin(), table.end(), [](const std::string& a, const std::string& b) {
    std::string la = AsciiLower(a), lb = AsciiLower(b);
    return la != lb ? la < lb : a < b;
  });
  // The base 62 form of the id goes into the function's name, so scripts with different positive
  // ids do not define the same table function.
  std::string B = Base62(o_.psid);
  auto replaceStrings = [&](std::vector<std::string>& lines) {
    for (auto& l : lines)
      for (std::size_t i = 0; i < table.size(); ++i)
        l = JStringReplaceW(l, "'" + table[i] + "'", "t" + B + "(" + std::to_string(i + 1) + ")");
  };
  replaceStrings(kn1);
  replaceStrings(kn2);

  std::vector<std::string> out;
  for (int id : helpers_) out.push_back(kHelpers[id]);
  if (!table.empty()) {
    out.push_back("function t" + B + "(n) {");
    out.push_back("switch (n) {");
    // The case numbers must follow the same numbering as the replacement above.
    for (std::size_t i = 0; i < table.size(); ++i)
      out.push_back("case " + std::to_string(i + 1) + ":return '" + table[i] + "';");
    out.push_back("}}");
  }
  const std::string& P = o_.psid;
  out.push_back("function PS_CreateStartAndShow_Editor" + P + "() {");
  out.push_back("var a;");
  out.push_back("a = $PS.PSEditoren[" + P + "] = new PSEditor();");
  std::string si, unitInfo;
  // Each SI unit gets one group of units, and the groups stand in the same order as the UnitSI
  // entries.
  for (const auto& s : siUsed_) {
    si += (si.empty() ? "" : ",") + Q(JsEscape(s));
    std::string group;
    for (const auto& u : units_) {
      // The SI id is compared without regard to case, but the unit id exactly; that works because
      // unitsUsed_ holds the table's spelling for every unit the table knows.
      if (!IEquals(u.si, s) || !unitsUsed_.count(u.id)) continue;
      group += (group.empty() ? "[" : ",[") + Q(JsEscape(u.id)) + "," +
               Q(JsEscape(JStringReplaceW(u.text, "\"", "&quot;"))) + "," + u.numerator + "," + u.denominator + "," +
               u.exponent + "," + u.constant + "]";
    }
    unitInfo += (unitInfo.empty() ? "[" : ",[") + group + "]";
  }
  out.push_back("a.UnitSI = [" + si + "];");
  out.push_back("a.UnitInfo = [" + unitInfo + "];");
  for (auto& l : editorLines) out.push_back(std::move(l));

  std::vector<long long> partNos, partNodes;
  for (const auto& p : parts_) {
    partNos.push_back(p.partNo);
    partNodes.push_back(p.node);
  }
  // Both lists describe the parts in the same order. Parts 100, 101 and 102 on nodes 7, 7 and 9
  // give [[100,3]],[[7,2],9].
  std::string partLine = "a.PTN_PartNoNodeId_Init([" + Runs(partNos) + "],[" + EqualRuns(partNodes) + "]";
  if (o_.trace) {
    std::string types, txts;
    // A text seen before is written as the zero-based index of the first part that has it: texts
    // A, B, A become 'A','B',0.
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      types += (i ? ",'" : "'") + JsEscape(parts_[i].type) + "'";
      auto it = seen.find(parts_[i].txt);
      std::string item = it != seen.end() ? std::to_string(it->second) : "'" + JsEscape(parts_[i].txt) + "'";
      if (it == seen.end()) seen.emplace(parts_[i].txt, i);
      txts += (i ? "," : "") + item;
    }
    partLine += ",[" + types + "],[" + txts + "]";
  }
  out.push_back(partLine + ");");

  // Adds the quotes only; the items have already been escaped where they were collected.
  auto quoted = [](const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ",'" : "'") + items[i] + "'";
    return s;
  };
  std::string segs;
  for (std::size_t i = 0; i < nodeSeg_.size(); ++i) segs += (i ? "," : "") + std::to_string(nodeSeg_[i]);
  out.push_back("a.InitialNodes = [" + nodeList + "];");
  out.push_back("a.InitialNodesPicInfo = [" + quoted(nodePic_) + "];");
  out.push_back("a.InitialNodesNameInfo = [" + quoted(nodeName_) + "];");
  out.push_back("a.InitialNodesHintInfo = [" + quoted(nodeHint_) + "];");
  out.push_back("a.InitialNodesSegInfo = [" + segs + "];");
  out.push_back("a.InitialNodesExtInfo = [" + quoted(nodeExt_) + "];");
  // The rule functions are assigned to the variable a, so their lines must stay inside the start
  // function and come before the call that shows the selector.
  for (auto& l : kn1) out.push_back(std::move(l));
  for (auto& l : kn2) out.push_back(std::move(l));
  out.push_back("$PS.Selector_Show1();");
  if (o_.trace) out.push_back("$PS._traceExecution_show();");
  out.push_back("}");
  // The script calls its start function itself, so loading it is enough to show the editor.
  out.push_back("PS_CreateStartAndShow_Editor" + P + "();");

  std::string script = bom;
  for (const auto& l : out) script += l + "\r\n";
  return script;
}

// "a b/c" or "b/c" at the start of a value as a decimal number text.
std::string NormalisedFraction(const std::string& text) {
  // "1 1/2" gives whole 1, numerator 1 and denominator 2, hence 1.5 with ten decimals. Whatever
  // follows the denominator's digits is dropped, so the result is fit for comparing values but not
  // for showing them.
  std::size_t slash = text.find('/');
  if (slash == std::string::npos) return text;
  std::string before = text.substr(0, slash);
  // Only digits and blanks may stand before the slash; a text such as "A/B" comes back unchanged.
  if (before.empty() || before.find_first_not_of("0123456789 ") != std::string::npos) return text;
  std::string t = Trim(before);
  long long whole = 0, num = 0;
  std::size_t sp = t.rfind(' ');
  if (sp != std::string::npos) {
    whole = StrToIntDef(Trim(t.substr(0, sp)), 0);
    num = StrToIntDef(Trim(t.substr(sp + 1)), 0);
  } else {
    num = StrToIntDef(t, 0);
  }
  std::size_t p = slash + 1;
  std::string den;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) den += text[p++];
  long long d = StrToIntDef(den, 0);
  // Covers a missing denominator as well as a zero one, and avoids the division by zero.
  if (d == 0) return text;
  double value = static_cast<double>(whole) + static_cast<double>(num) / static_cast<double>(d);
  return xqel::GroupDigits(xqel::FixedDecimals(value, 10), ".", ",");
}

}  // namespace

std::string NumberText(double v, bool shortenFloats) {
  // Shortening cuts after three decimals and does not round: 1.23999 becomes 1.239, 2.5004 becomes
  // 2.5 and 7.0001 becomes 7.
  std::string t = xQELExtendedToStrS(v);
  if (!shortenFloats) return t;
  if (std::fabs(v) <= 0.00009999) return "0";
  // Cut in fixed notation, also where the number text would use an exponent.
  if (t.find_first_of("eE") != std::string::npos && std::fabs(v) < 1e15) {
    t = xqel::FixedDecimals(v, 10);
    // This can leave a bare point at the end, as in "5."; the cutting step below removes it
    // because no decimals remain.
    if (t.find('.') != std::string::npos) t.erase(t.find_last_not_of('0') + 1);
  }
  std::size_t sep = t.find_last_of(".,");
  if (sep != std::string::npos) {
    std::size_t e = t.find_first_of("eE", sep);
    // Numbers too large for fixed notation keep their exponent, and only the digits between the
    // separator and the exponent are cut.
    std::string exp = e == std::string::npos ? std::string() : t.substr(e);
    std::string frac = t.substr(sep + 1, (e == std::string::npos ? t.size() : e) - sep - 1);
    if (frac.size() > 3) frac.resize(3);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    t = t.substr(0, sep) + (frac.empty() ? "" : t.substr(sep, 1) + frac) + exp;
  }
  return t.empty() ? "0" : t;
}

std::string Base62(const std::string& psid) {
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto v = StrToInt(Trim(psid));
  // Text that is no number, zero and negative ids all give "0"; the loop below would produce an
  // empty text for zero.
  if (!v || *v <= 0) return "0";
  long long n = *v;
  std::string out;
  while (n > 0) {
    // The remainders come lowest digit first, so each is put in front: 125 gives 1, then 2, and
    // the result is "21".
    out.insert(out.begin(), digits[n % 62]);
    n /= 62;
  }
  return out;
}

std::string ListText(const std::vector<std::vector<long long>>& lists) {
  // Each list is sorted, freed of duplicates and written as runs. A list equal to an earlier one
  // becomes a reference: [0] for the first position, [-k] for position k. So
  // {1,2,3},{5},{3,2,1},{5} gives [[[1,3]],[5],[0],[-1]].
  std::vector<std::vector<long long>> norm;
  std::vector<bool> isRef;
  std::string out = "[";
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::vector<long long> l = lists[i];
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
    std::string item;
    // References point only at entries written out in full, so a reader never has to follow a
    // chain. norm also keeps the repeated lists, which makes k the true position in the output.
    for (std::size_t k = 0; k < norm.size(); ++k)
      if (!isRef[k] && norm[k] == l) {
        item = "[" + (k == 0 ? std::string("0") : "-" + std::to_string(k)) + "]";
        break;
      }
    isRef.push_back(!item.empty());
    if (item.empty()) item = "[" + Runs(l) + "]";
    norm.push_back(std::move(l));
    out += (i ? "," : "") + item;
  }
  return out + "]";
}

std::string JsEscape(const std::string& s) {
  // Both kinds of quote are escaped, so the result fits into either form of script string. "<" is
  // written as \x3C so that a text cannot close a surrounding script element.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\x3C"; break;
      default:
        // U+2028 and U+2029 end a line inside script text.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
          out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // Together with the loop's own step this passes all three UTF-8 bytes of the separator.
          i += 2;
        } else if (static_cast<unsigned char>(c) < 0x20) {
          // Other control characters become two hex digits, a tab for instance \x09. The unsigned
          // comparison above keeps UTF-8 bytes from 0x80 upwards out of this branch.
          static const char* hex = "0123456789ABCDEF";
          out += "\\x";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string XmlEscape(const std::string& s) { return HtmlEscape(s); }

bool SliderValueLess(const std::string& a, const std::string& b) {
  // Fractions are turned into decimals first, so "1/2" sorts between "0.4" and "0.6".
  std::string na = NormalisedFraction(a), nb = NormalisedFraction(b);
  double va = 0, vb = 0;
  int endA = 0, endB = 0;
  // A text counts as a number only if the parser stopped one past its last character, so a number
  // followed by other text is not accepted.
  bool okA = ParseFormattedNumberW(na, U'.', U',', false, -1, endA, va) == kNumberOk &&
             endA == static_cast<int>(xqel::Utf8ToChars(na).size()) + 1;
  bool okB = ParseFormattedNumberW(nb, U'.', U',', false, -1, endB, vb) == kNumberOk &&
             endB == static_cast<int>(xqel::Utf8ToChars(nb).size()) + 1;
  // Unless both are numbers, the original texts decide. As numbers 9 comes before 10; as texts it
  // would be the other way round.
  if (!okA || !okB) return a < b;
  if (va != vb) return va < vb;
  // Equal numbers written differently, such as "0.5" and "1/2", still get a fixed order from their
  // texts.
  return a < b;
}

std::string CompilePreSelScript(TPreSelSource& source, const TCompileOptions& options) {
  // A new compiler for each call keeps counts and helper ids of one script out of the next. Errors
  // in the data reach the caller as std::runtime_error.
  TCompiler c(source, options);
  return c.Run();
}

}  // namespace xqel::preselect
