// Reading the remote result document: named results of the first and the
// optimised run, the plotted time series and the messages, and the message
// texts of the message table's rows.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

#include "framework/Text.h"
#include "framework/Trace.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/remote/DimvaloQuaro.h"
#include "sizing/remote/QuaroFormat.h"
#include "sizing/remote/QuaroXPath.h"
#include "support/TextHelpers.h"

namespace xqel::sizing {

namespace {

using xqel::xml::Node;
using TParameters = std::vector<std::pair<std::string, std::string>>;

// Every step of a result path carries the format's prefix.
std::string Path(std::initializer_list<std::string_view> steps) {
  // XPath 1.0 matches an unprefixed step only to elements without a namespace, so the prefix goes
  // in front of each step name; predicates stay as given, because attributes without a prefix have
  // no namespace. Each step also gets its own leading slash, which makes the path start at the
  // document root.
  std::string p;
  for (std::string_view s : steps) {
    p += '/';
    p += quaro::kFormatPrefix;
    p += ':';
    p += s;
  }
  return p;
}

const std::string kSystemResults =
    Path({"SystemTool", "SystemStructure", "SystemBlock", "SystemGroup[@TypeOfGroup='Result']", "Parameter"});
const std::string kSupplyResults =
    Path({"SystemTool", "SystemStructure", "SystemBlock", "Component[@TypeOfComponent='PowerSupply']",
          "ComponentGroup[@TypeOfGroup='Result']", "Parameter"});
const std::string kPlotHeader = Path({"SystemTool", "SystemStructure", "ResultBlock", "Result[@TypeOfResult='Plot']",
                                      "ResultGroup[@TypeOfGroup='Header']", "Parameter"});
// Messages are collected from two places, the global parameters and the system block;
// ParseMessages walks both in this order.
const std::string kGlobalMessages =
    Path({"SystemTool", "GlobalParameter", "GlobalParameterGroup[@TypeOfGroup='Message']"});
const std::string kSystemMessages =
    Path({"SystemTool", "SystemStructure", "SystemBlock", "SystemGroup[@TypeOfGroup='Message']"});

// Run "2" asks for the Result group with Id 2. The path for another run has no Id condition, so it
// matches each Result group of the drive, and the first match in the list decides through
// TResultParameters.
std::string DriveResults(std::string_view run) {
  const std::string group = run == "2" ? "ComponentGroup[@TypeOfGroup='Result' and @Id='2']"
                                       : "ComponentGroup[@TypeOfGroup='Result']";
  return Path({"SystemTool", "SystemStructure", "SystemBlock", "Component[@TypeOfComponent='Drive']", group,
               "Parameter"});
}

// The run goes unescaped between the quotes of the predicate, so it must not contain a quote;
// ParseDynamicData passes "1" or "2".
std::string PlotData(std::string_view run) {
  const std::string group = "ResultGroup[@TypeOfGroup='Data' and @Id='" + std::string(run) + "']";
  return Path({"SystemTool", "SystemStructure", "ResultBlock", "Result[@TypeOfResult='Plot']", group, "Parameter"});
}

// The names a message parameter may have; the last seven are written with
// brackets in the documents.
constexpr std::string_view kParaNames[] = {
    "iMessage", "sMessage",   "iComponentId", "sTypeOfComponent", "sTypeOfGroup", "sName",
    "sValue",   "iValue",     "cValue",       "dValue",           "dValue[10]",   "dValue[14]",
    "dValue[20]", "dValue[70]", "iValue[35]", "dValue[39]",     "dValue[109]"};

bool IsParaName(std::string_view name) {
  return std::find(std::begin(kParaNames), std::end(kParaNames), name) != std::end(kParaNames);
}

// A parameter's name: its attribute Name, else its element name.
std::string ParameterName(const Node& n) { return n.HasAttr("Name") ? n.Attr("Name") : n.LocalName(); }

// Keeps the pairs in reading order and may hold a name more than once. The first pair of a name
// wins, so a system result hides a drive or supply result of the same name.
class TResultParameters {
 public:
  explicit TResultParameters(TParameters p) : p_(std::move(p)) {}
  bool Empty() const { return p_.empty(); }
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // A missing name and a present but empty one both give an empty text. A caller that must tell
  // "no value" from 0 has to test this text, as is done for dRunTime, and not Number.
  std::string Text(std::string_view name) const {
    const std::string* v = Find(name);
    return v ? *v : std::string();
  }
  double Number(std::string_view name) const { return xQELStrToExtendedS(Text(name), 0); }

 private:
  // The returned pointer refers into p_, so it is valid as long as this object lives; null means
  // the name is absent.
  const std::string* Find(std::string_view name) const {
    for (const auto& [n, v] : p_)
      if (n == name) return &v;
    return nullptr;
  }
  TParameters p_;
};

std::string Fixed(int decimals, double v) { return DimvaloFunc::FloatToFixed(decimals, v); }
double Degrees(double radians) { return radians * 180 / std::numbers::pi; }
// Cuts towards zero and does not round: 1.5 rad is 85.94 degrees and gives "85", -1.5 rad gives
// "-85".
std::string TruncatedDegrees(double radians) { return QuaroNumber(std::trunc(Degrees(radians))); }

// The plot type code of a column for a linear or a rotary drive; empty when
// the drive has no such curve.
std::string PlotType(std::string_view column, bool rotary, int cushionKind) {
  struct TCode {
    std::string_view column, linear, rotary;
  };
  // An empty code marks a curve the drive kind does not have; "Workload" for a rotary drive
  // therefore ends like an unknown name, with an empty result that ParseDynamicData takes as "no
  // column".
  static constexpr TCode kCodes[] = {
      {"Time", "1", "1"},         {"Position", "10", "11"},  {"Speed", "20", "21"},  {"PressureIn", "41", "41"},
      {"PressureOut", "42", "42"}, {"Acc", "30", "31"},      {"Workload", "600", ""}, {"xForce", "611", ""},
      {"yForce", "612", ""},      {"zForce", "613", ""},     {"xTorque", "621", ""}, {"yTorque", "622", ""},
      {"zTorque", "623", ""}};
  // These two curves depend on the cushioning: kinds 0 and 3 have them on a linear drive, only
  // kind 0 on a rotary one.
  if (column == "QQRPressureIn" || column == "QQRPressureOut") {
    const bool cushioned = rotary ? cushionKind == 0 : (cushionKind == 0 || cushionKind == 3);
    if (!cushioned) return {};
    return column == "QQRPressureIn" ? "43" : "44";
  }
  for (const TCode& c : kCodes)
    if (c.column == column) return std::string(rotary ? c.rotary : c.linear);
  return {};
}

}  // namespace

namespace {

// Reads system, drive and supply results in that order, which sets the precedence of equal names.
// Only the drive path depends on the run, so the system and supply values are the same for both
// runs. A null document gives an empty list.
TParameters ReadParameters(_xmlDoc* doc, std::string_view run) {
  TParameters out;
  if (!doc) return out;
  TNamespacedXPath xpath(doc, quaro::kFormatPrefix, quaro::kFormatNamespace);
  for (const std::string& path : {kSystemResults, DriveResults(run), kSupplyResults})
    for (const Node& n : xpath.Elements(path)) out.emplace_back(n.Attr("Name"), n.Text());
  return out;
}

}  // namespace

// Combines figures of the result document with cyl_, sysPar_, tubes_ and the input list, so these
// must belong to the same calculation as ResultDocument. Entries are appended; calling it twice
// for one run gives duplicates.
void TDVRWQuaro::AppendRunResults(std::vector<std::string>& results, std::string_view run,
                                  std::string_view suffix) const {
  auto doc = xqel::xml::ParseDecoded(ResultDocument);
  const TResultParameters p(ReadParameters(doc.get(), run));
  const bool second = !suffix.empty();
  // With suffix "_2" the name MaxSpeed becomes an entry starting with "MaxSpeed_2=", so both runs
  // can share one list.
  auto add = [&](std::string_view name, const std::string& value) {
    results.push_back(std::string(name) + std::string(suffix) + "=" + value);
  };
  // Three decimals, or two significant digits where they would read 0.
  auto f3 = [](double v) { return DimvaloFunc::ResultFigureText(v); };
  const double runTime = p.Number("dRunTime");
  // A run time of 0 has no mean speed.
  const bool hasRunTime = !p.Text("dRunTime").empty() && runTime != 0;

  // Without parameters the block is skipped, but AirConsumptionPerCycle further down is still
  // written, then with the tubes' share alone.
  if (!p.Empty()) {
    // ActionKind 1 is the rotary drive; its speeds are given in whole degrees, the linear ones by
    // f3.
    add("EmpactSpeed", cyl_.ActionKind == 1 ? TruncatedDegrees(p.Number("dEndAngularSpeed")) : f3(p.Number("dEndSpeed")));
    add("EmpactEnergy", f3(p.Number("dEndEnergy")));
    add("TotalPosTime", f3(p.Number("dTotalTime")));
    add("RunTime", f3(runTime));
    add("TotalVolume", f3(p.Number("dTotalVolume") * 1000));
    const bool forward = sysPar_.Direction == 1;
    if (cyl_.ActionKind != 1) {
      const double vMax = p.Number("dSpeedMax"), vMin = p.Number("dSpeedMin");
      // In direction 1 the signed maximum counts. Otherwise the movement may have negative speeds,
      // so the larger magnitude is taken: a minimum of -0.8 and a maximum of 0.1 give 0.8.
      add("MaxSpeed", f3(forward ? vMax : std::max(std::fabs(vMin), std::fabs(vMax))));
      // Names with an empty value stay in the list, so a reader finds the name without a figure.
      // AverageSpeed differs: without a run time its entry is left out.
      add("FlowSpeed", "");
      add("QQRSetting", Fixed(0, xQELStrToExtendedS(Input("QQRSetting"), 0)));
      add("ImpactPosition", Input("ImpactPosition"));
      add("ForceAbsorberT0", "");
      add("EnergyBeforeQQR", f3(p.Number("dEndEnergy")));
      add("TimeIntvSimuShow", "");
      add("AirConsumption", f3(std::fabs(p.Number("dEndAirConsumption") * 1000)));
      if (hasRunTime) {
        // The first run is rounded to hundredths before formatting, the second is not: 0.5 / 0.7 =
        // 0.714... goes to f3 as 0.71 in the first run and unrounded in the second.
        const double v = sysPar_.Stroke_In / runTime;
        add("AverageSpeed", f3(second ? v : std::nearbyint(v * 100) / 100));
      }
    } else {
      const double wMax = p.Number("dAngularSpeedMax"), wMin = p.Number("dAngularSpeedMin");
      add("MaxSpeed", TruncatedDegrees(forward ? wMax : std::max(std::fabs(wMin), std::fabs(wMax))));
      add("QQRSetting", Fixed(0, xQELStrToExtendedS(Input("QQRSetting"), 0)));
      add("ImpactRadius", Input("ImpactRadius"));
      add("ImpactAngle", Input("ImpactAngle"));
      add("AirConsumption", f3(std::fabs(p.Number("dEndAirConsumption") * 1000)));
      // The angles are in radians, and the conversion comes after the division: 1.5 rad in 0.7 s
      // is 2.143 rad/s, or 122.8 degrees per second, and gives "122".
      if (hasRunTime) add("AverageSpeed", TruncatedDegrees(std::fabs(sysPar_.EndAngle - sysPar_.StartAngle) / runTime));
    }
  }

  // Cylinder volume in litres at the absolute supply pressure in bar, plus
  // the working tubes' volume at the gauge pressure.
  const double volume = p.Number("dTotalVolume");
  // Gauge pressure in pascal; the cylinder term adds 100000 to make it absolute, the tube term
  // uses it as it is.
  const double pressure = sysPar_.Pressure_In;
  const double radius = tubes_[0].DiaIn * 10 / 2;
  // ActionKind 3 counts one working tube, the other kinds two. Both use the diameter of tubes_[0]
  // and the length TubeLength2.
  const double tubes = cyl_.ActionKind == 3 ? 1 : 2;
  // The factors of 10 turn metres into decimetres, so the tube volume is in litres too. With a
  // volume of 0.001, 600000 Pa, two tubes, an inner diameter of 0.008 and a length of 1, the
  // cylinder gives 1 * 7 = 7 and the tubes 0.1005 * 6 = 0.603, together about 7.603.
  const double perCycle = volume * 1000 * (pressure + 100000) * 1e-5 +
                          tubes * std::numbers::pi * radius * radius * sysPar_.TubeLength2 * 10 * pressure * 1e-5;
  add("AirConsumptionPerCycle", f3(perCycle));
}

// Appends to the caller's list without clearing it. The second run is read only when the input
// QQROptimation is exactly "1".
void TDVRWQuaro::ParseResults(std::vector<std::string>& results) const {
  AppendRunResults(results, "1", "");
  if (Input("QQROptimation") == "1") AppendRunResults(results, "2", "_2");
}

// Resolves each column in three steps: name to plot type code, code to column identifier through
// the header, identifier to the data values. Clearing comes before parsing, so an unreadable
// document leaves empty columns and no values of an earlier call.
void TDVRWQuaro::ParseDynamicData(std::vector<TQuaroColumn>& columns) const {
  for (TQuaroColumn& c : columns) c.Values.clear();
  auto doc = xqel::xml::ParseDecoded(ResultDocument);
  if (!doc) return;
  TNamespacedXPath xpath(doc.get(), quaro::kFormatPrefix, quaro::kFormatNamespace);

  // The header pairs each column identifier (iColumn) with the plot type
  // code (iType) that follows it.
  std::vector<std::pair<std::string, std::string>> typeToColumn;
  // The identifier is held until the next iColumn; an iType that comes before the first iColumn
  // has nothing to pair with and is skipped.
  std::string column;
  bool haveColumn = false;
  for (const Node& n : xpath.Elements(kPlotHeader)) {
    const std::string name = n.Attr("Name");
    if (name == "iColumn") {
      column = n.Text();
      haveColumn = true;
    } else if (name == "iType" && haveColumn) {
      // A later pair for the same type wins.
      typeToColumn.insert(typeToColumn.begin(), {n.Text(), column});
    }
  }
  auto identifierOf = [&](const std::string& type) -> std::string {
    // Without this test a column that has no curve would match a header entry whose iType is
    // empty.
    if (type.empty()) return {};
    for (const auto& [t, c] : typeToColumn)
      if (t == type) return c;
    return {};
  };
  // Runs parallel to columns: entry i belongs to columns[i], and an empty entry means the column
  // receives no values.
  std::vector<std::string> identifiers;
  const bool rotary = cyl_.ActionKind == 1;
  for (const TQuaroColumn& c : columns) identifiers.push_back(identifierOf(PlotType(c.Name, rotary, cyl_.CushionKind)));

  // The plotted run is chosen by OPTMinOpen, independently of QQROptimation, which decides whether
  // ParseResults adds the second run.
  const std::string run = Input("OPTMinOpen") == "1" ? "2" : "1";
  for (const Node& n : xpath.Elements(PlotData(run))) {
    if (!n.HasAttr("Column")) continue;
    const std::string id = n.Attr("Column");
    const std::string value = n.Text();
    // Values are appended in document order, and there is no break: two columns with the same
    // identifier both get the value.
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (!identifiers[i].empty() && identifiers[i] == id) columns[i].Values.push_back(value);
  }
}

// Walks the children of each message group in order: iMessage opens a message, and the elements
// after it are filed under its number. Nothing is cleared, so the caller passes an empty structure
// for a fresh result.
void TDVRWQuaro::ParseMessages(TQuaroMessages& messages) const {
  auto doc = xqel::xml::ParseDecoded(ResultDocument);
  if (!doc) return;
  TNamespacedXPath xpath(doc.get(), quaro::kFormatPrefix, quaro::kFormatNamespace);
  for (const std::string& path : {kGlobalMessages, kSystemMessages}) {
    for (const Node& group : xpath.Elements(path)) {
      const Node first = group.FirstChildElement();
      // Message 5604 only says that the calculation ran.
      if (first && first.Text() == "5604") continue;
      // Starts empty for each group, so parameters are not filed under the number of the group
      // before.
      std::string current;
      for (Node n = first; n; n = n.NextSiblingElement()) {
        const std::string name = ParameterName(n);
        const std::string text = n.Text();
        if (name == "iMessage") {
          // The entry ends in "=" so that iComponentId can complete it: "5601=" and then "3"
          // become "5601=3".
          messages.List.push_back(text + "=");
          current = text;
        } else if (name == "sMessage") {
          messages.SMessages.push_back(text);
        } else if (name == "iComponentId") {
          // The name itself is stored as the value. Filling the placeholder thus puts the word
          // iComponentId into the message text, and LookupMessageTexts later replaces it with the
          // component of the individual message.
          messages.Parameters[current + "iComponentId"] = "iComponentId";
          if (!messages.List.empty()) messages.List.back() += text;
        } else if (IsParaName(name)) {
          // The key is number plus name, such as "5601dValue". A message number that occurs again
          // overwrites the earlier values, so its messages share the last ones.
          messages.Parameters[current + name] = text;
        }
      }
    }
  }
}

// First turns the rows into finished texts with their placeholders filled, then picks one per
// message. Each message appends exactly one text and one status, which keeps both lists in step;
// an unreadable answer gives empty ones.
void TDVRWQuaro::LookupMessageTexts(std::string_view queryAnswer, std::string_view languageColumn,
                                    const TQuaroMessages& messages, std::vector<std::string>& texts,
                                    std::vector<std::string>& statuses) {
  struct TRow {
    std::string number, status, text, fallback;
  };
  std::vector<TRow> rows;
  if (auto doc = xqel::xml::Parse(queryAnswer)) {
    TNamespacedXPath xpath(doc.get(), quaro::kMessageRowsPrefix, quaro::kMessageRowsNamespace);
    const std::string p = quaro::kMessageRowsPrefix;
    const std::string languageField = "MELDDAT." + xqel::AsciiUpper(std::string(languageColumn));
    for (const Node& r : xpath.Elements(p + ":dataroot/" + p + ":row")) {
      // Fields by name first, so their order in the row does not matter.
      std::map<std::string, std::string> field;
      for (Node f = r.FirstChildElement(); f; f = f.NextSiblingElement())
        if (f.LocalName() == "field") field.emplace(f.Attr("Name"), f.Text());
      auto get = [&](const std::string& name) {
        auto it = field.find(name);
        return it == field.end() ? std::string() : it->second;
      };
      TRow row;
      row.number = get("MELDDAT.MELDNR");
      // A WEB field of "0" is carried as a minus sign in front of the status: "3" becomes "-3".
      row.status = (get("MELDDAT.WEB") == "0" ? "-" : "") + get("MELDDAT.ERR_STATUS");
      row.text = get(languageField);
      row.fallback = get("MELDDAT.L1");
      const std::string placeholders = get("MELDDAT.REPLACE");
      if (!placeholders.empty()) {
        // The names in REPLACE are separated by semicolons and handled in order, each value going
        // to the first "%%" still left; their order must therefore follow the placeholders in the
        // text.
        for (const std::string& name : xqel::Split(placeholders, ";")) {
          if (name.empty()) continue;
          auto value = [&]() -> std::optional<std::string> {
            if (!IsParaName(name)) return std::nullopt;
            const bool bracket = name.find('[') != std::string::npos;
            auto it = messages.Parameters.find(row.number + (bracket ? std::string("dValue") : name));
            if (it == messages.Parameters.end()) return std::nullopt;
            double scale = 1;
            if (name == "dValue[10]" || name == "dValue[14]" || name == "dValue[20]" || name == "dValue[109]")
              scale = 1000;
            else if (name == "dValue[70]")
              scale = 0.001;
            // Unscaled values keep the text of the document; scaled ones are converted and
            // rewritten, so "0.5" for dValue[10] gives "500".
            if (scale == 1) return it->second;
            return QuaroNumber(xQELStrToExtendedS(it->second, 0) * scale);
          }();
          if (!value) {
            xQELDS("!!!!!!!! " + name + " is not found in TParaName List.", 0);
            continue;
          }
          // The fallback text is filled as well, because the choice between the two is made only
          // after all rows are read.
          for (std::string* t : {&row.text, &row.fallback}) {
            const std::size_t at = t->find("%%");
            if (at != std::string::npos) t->replace(at, 2, *value);
          }
        }
      }
      rows.push_back(std::move(row));
    }
  }

  for (const std::string& entry : messages.List) {
    const std::size_t eq = entry.find('=');
    const std::string number = entry.substr(0, eq);
    const std::string component = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    // The first row with the number is used if there are several.
    auto it = std::find_if(rows.begin(), rows.end(), [&](const TRow& r) { return r.number == number; });
    std::string text, status;
    if (it != rows.end()) {
      // The L1 text steps in when the row has no text in the requested language.
      text = it->text.empty() ? it->fallback : it->text;
      status = it->status;
      // This has to follow the placeholder filling, which brings the word iComponentId into the
      // text. The test for an empty component also keeps size() - 1 from wrapping around.
      if (!component.empty()) text = StringReplaceW("iComponentId", component.substr(component.size() - 1), text, false);
    }
    texts.push_back(std::move(text));
    statuses.push_back(std::move(status));
  }
}

}  // namespace xqel::sizing
