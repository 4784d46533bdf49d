/*
 * Works out which accessory items the rules of a catalogue part yield for a configured product.
 * ReadRuleRequest turns a request into candidate part numbers and characteristics, LoadRules
 * fetches the IF and THEN clauses of the first candidate that has rows, and EvaluateRules runs
 * them in order and collects the items. The characteristics must go through
 * NormalizeCharacteristics before a rule is evaluated, because names are looked up by binary
 * search. Failures are reported through an error string that stays empty on success, though a
 * wildcard the expression engine rejects leaves EvaluateRules as an exception.
 */
#include "catalog/AccessoryRules.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "catalog/DBService.h"
#include "framework/ApplicationConnection.h"
#include "framework/RegExpr.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "support/CatalogSession.h"
#include "support/MISPost.h"

namespace xqel::catalog::rules {

namespace {

bool IsWhite(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

char Lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Defines the one order that both the sort in NormalizeCharacteristics and the search in
// FindCharacteristic use; if they differed, lookups would miss names. A prefix sorts first, so
// "Len" comes before "LENGTH".
int CompareNames(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Lines end at CR, LF or CR LF.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The views point into text, which must outlive them. The rest after the last line end is added
  // even when empty: "a\r\n" gives "a" and "".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::size_t CountCrLf(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\r' && text[i + 1] == '\n') ++n;
  return n;
}

double NumberValue(std::string_view text) {
  std::string t = TrimBlanks(text);
  std::replace(t.begin(), t.end(), ',', '.');
  return xQELStrToExtendedS(t, 0.0);
}

// A side that is no number makes the result false for every operator, "<>" included. The last
// return stands for ">=", so op must be one of the six operators CompareCharacteristic passes on.
bool CompareNumbers(const std::string& c, const std::string& op, const std::string& value) {
  if (!IsPossibleNumber(c) || !IsPossibleNumber(value)) return false;
  double a = NumberValue(c), b = NumberValue(value);
  if (op == "=") return a == b;
  if (op == "<>") return a != b;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  return a >= b;
}

void AddItem(TTextList& result, const std::string& item, bool keepDuplicates) {
  if (!keepDuplicates)
    for (const auto& existing : result)
      if (xqel::IEquals(existing, item)) return;
  result.push_back(item);
}

// Insertion order matters, as LoadRules prefers earlier candidates. A number of zeros only, such
// as "000", strips to nothing and is not added.
void AddCandidate(TTextList& candidates, std::string_view partNo) {
  std::string p = StripLeadingZeros(partNo);
  if (p.empty()) return;
  for (const auto& existing : candidates)
    if (xqel::IEquals(existing, p)) return;
  candidates.push_back(p);
}

}  // namespace

std::string TrimBlanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

void NormalizeCharacteristics(TCharacteristics& characteristics) {
  TCharacteristics kept;
  for (auto& ch : characteristics) {
    std::string name = TrimBlanks(ch.name);
    if (IsWhite(name)) continue;
    kept.push_back({name, TrimBlanks(ch.value)});
  }
  // A stable sort keeps entries of the same name in input order, and lower_bound then finds the
  // first of them: of "Color=red" and "COLOR=blue" given in that order, red counts.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const TCharacteristic& a, const TCharacteristic& b) { return CompareNames(a.name, b.name) < 0; });
  characteristics = std::move(kept);
}

int FindCharacteristic(const TCharacteristics& characteristics, std::string_view name) {
  auto it = std::lower_bound(characteristics.begin(), characteristics.end(), name,
                             [](const TCharacteristic& a, std::string_view n) { return CompareNames(a.name, n) < 0; });
  if (it == characteristics.end() || CompareNames(it->name, name) != 0) return -1;
  return static_cast<int>(it - characteristics.begin());
}

std::string CharacteristicValue(const TCharacteristics& characteristics, int index) {
  // The -1 of a missing name ends here as an empty value, so rules cannot tell a missing
  // characteristic from an empty one.
  if (index < 0 || static_cast<std::size_t>(index) >= characteristics.size()) return {};
  return characteristics[static_cast<std::size_t>(index)].value;
}

bool IsSkippedLine(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos) return true;
  return line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/';
}

// A digit is required, so "", "+" and "." fail, while ",5" and "5." pass. A second separator fails
// too, as in "1.234,5".
bool IsPossibleNumber(std::string_view text) {
  std::string t = TrimBlanks(text);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false, separator = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if ((t[i] == '.' || t[i] == ',') && !separator) {
      separator = true;
    } else {
      return false;
    }
  }
  return digits;
}

// The pattern has no anchors: "M12*" becomes "(?i)M12.*", which is also found in "xm12a".
std::string WildcardToPattern(std::string_view value) {
  std::string p = "(?i)";
  for (char ch : value) {
    if (ch == '"' || ch == '\'') p += '\\';
    if (ch == '*')
      p += ".*";
    else
      p += ch;
  }
  return p;
}

bool WildcardFound(std::string_view c, std::string_view value) {
  return xqel::TxQELRegExpr(WildcardToPattern(value)).Find(c);
}

// The order of the tests decides: NOP and "_" are special only as the whole value, and a "*" is
// taken as a wildcard before numbers are considered. NOP matches anything under "=" and nothing
// under "<>".
bool CompareCharacteristic(const std::string& c, const std::string& op, const std::string& value) {
  if (op == "=" || op == "<>") {
    bool equal = op == "=";
    if (xqel::IEquals(value, "NOP")) return equal;
    if (value == "_") return equal ? c.empty() : !c.empty();
    if (value.find('*') != std::string::npos) return WildcardFound(c, value) == equal;
    // Numbers are compared by value, so "1,50" equals "1.5"; if either side is no number, the
    // texts are compared regardless of case.
    if (IsPossibleNumber(c) && IsPossibleNumber(value)) return CompareNumbers(c, op, value);
    return xqel::IEquals(c, value) == equal;
  }
  if (op == "<" || op == "<=" || op == ">" || op == ">=") return CompareNumbers(c, op, value);
  // A run of operator characters that forms no known operator, such as "=<", matches no value, and
  // neither does a missing operator.
  return false;
}

// Reads a line of the form [NAME]operator values, where the values are separated by ";" and one
// match is enough. "[SIZE]>=10;5" with SIZE 7 fails on 10 and holds on 5.
bool EvaluateCondition(std::string_view line, const TCharacteristics& characteristics, std::string& error) {
  std::size_t start = line.find_first_not_of(" \t");
  std::string_view rest = start == std::string_view::npos ? std::string_view() : line.substr(start);
  // NOP must be the whole rest of the line, in capitals and without trailing blanks.
  if (rest == "NOP") return true;
  std::size_t close = rest.find(']');
  if (close == std::string_view::npos) {
    error = "Failure in code: \"" + std::string(rest) + "\": no operator found";
    return false;
  }
  std::string_view name = rest.substr(0, close + 1);
  if (!name.empty() && name.front() == '[') name.remove_prefix(1);
  if (!name.empty() && name.back() == ']') name.remove_suffix(1);
  std::string c = CharacteristicValue(characteristics, FindCharacteristic(characteristics, name));
  std::size_t pos = close + 1;
  std::size_t opEnd = pos;
  while (opEnd < rest.size() && (rest[opEnd] == '<' || rest[opEnd] == '=' || rest[opEnd] == '>')) ++opEnd;
  std::string op(rest.substr(pos, opEnd - pos));
  // A "!" turns the outcome for the whole list. With the value "A", "=!A;B" fails because A
  // matches, whereas "<>A;B" holds because A differs from B.
  bool negated = opEnd < rest.size() && rest[opEnd] == '!';
  if (negated) ++opEnd;
  bool found = false;
  for (const auto& v : xqel::Split(rest.substr(opEnd), ";"))
    if (CompareCharacteristic(c, op, TrimBlanks(v))) {
      found = true;
      break;
    }
  return found != negated;
}

// The conditions are joined by AND, and evaluation stops at the first that fails. An IF clause of
// nothing but blank and comment lines has no condition to fail, so its items are added.
void EvaluateRule(std::string_view ifClause, std::string_view thenClause, const TCharacteristics& characteristics,
                  bool keepDuplicates, std::string& error, TTextList& result) {
  for (auto line : SplitLines(ifClause)) {
    if (IsSkippedLine(line)) continue;
    if (!EvaluateCondition(line, characteristics, error) || !error.empty()) return;
  }
  for (const auto& item : xqel::Split(thenClause, ";"))
    if (!IsWhite(item)) AddItem(result, item, keepDuplicates);
}

void EvaluateRules(const TTextList& ifClauses, const TTextList& thenClauses, const TCharacteristics& characteristics,
                   bool keepDuplicates, std::string& error, TTextList& result) {
  std::size_t line = 1;
  std::size_t n = std::min(ifClauses.size(), thenClauses.size());
  for (std::size_t i = 0; i < n; ++i) {
    EvaluateRule(TrimBlanks(ifClauses[i]), TrimBlanks(thenClauses[i]), characteristics, keepDuplicates, error,
                 result);
    if (!error.empty()) {
      error += " Line: " + std::to_string(line);
      return;
    }
    line += 1 + std::max(CountCrLf(ifClauses[i]), CountCrLf(thenClauses[i]));
  }
}

std::string StripLeadingZeros(std::string_view partNo) {
  std::size_t i = partNo.find_first_not_of('0');
  return i == std::string_view::npos ? std::string() : std::string(partNo.substr(i));
}

std::string MaterialRequestText(const std::string& subset, const std::string& idCode1, const std::string& idCode2,
                                bool withMaterials) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope><Request><RegionalSubsetID>" + xqel::HtmlEscape(subset) +
      "</RegionalSubsetID>" + (withMaterials ? "<Value>Materials</Value>" : "") +
      "<Value>Characteristics</Value></Request><Data><Ordercode><Part1>" + xqel::HtmlEscape(idCode1) +
      "</Part1><Part2>" + xqel::HtmlEscape(idCode2) + "</Part2></Ordercode></Data></Envelope>";
  return text;
}

// Candidates come from one source: the requested part number if given, else the Materials node if
// there is one, else, for configurator documents, the PRODUCTID property. Names and values are
// appended as read; ReadRuleRequest normalises them afterwards.
void ReadRuleXML(const std::string& xml, bool fromIDCode, const std::string& requestPartNo, std::string& error,
                 TCharacteristics& characteristics, TTextList& candidates) {
  try {
    std::string parseError;
    // Characters (the MIS answer, a request's unit): a declared encoding is not read again.
    auto doc = xqel::xml::ParseDecoded(xml, &parseError);
    if (!doc) {
      error = parseError.empty() ? "The XML document cannot be read" : parseError;
      return;
    }
    if (!requestPartNo.empty()) {
      AddCandidate(candidates, requestPartNo);
    } else if (auto materials = xqel::xml::SelectNode(doc.get(), "/Envelope/Data/Materials")) {
      // The order of the kinds ranks the candidates: the rules of an Optimal part are preferred to
      // those of a Reference part.
      for (const char* kind : {"Optimal", "Discreet", "X-Length", "Variant", "Reference"})
        for (const auto& child : materials.Children(kind)) AddCandidate(candidates, child.Text());
    } else if (!fromIDCode) {
      AddCandidate(candidates,
                   xqel::xml::SelectText(doc.get(), "string(/Parameters/Product/Property[@Name=\"PRODUCTID\"]/@Value)"));
    }
    if (candidates.empty()) {
      error = "No partno info found in XML!";
      return;
    }
    auto items = xqel::xml::SelectNodes(doc.get(), "/Envelope/Data/Characteristics/Item");
    if (items.empty() && !fromIDCode) items = xqel::xml::SelectNodes(doc.get(), "/Parameters/Cstic");
    for (const auto& item : items) {
      auto value = item.Child("Value");
      characteristics.push_back({item.Attr("Name"), value ? value.Text() : std::string()});
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
}

// An unknown operation or an empty answer leaves the candidates empty and ends in "No partno
// specified!".
void ReadRuleRequest(TxQELService& service, TxQELApplicationConnection& c, TRuleRequest& request) {
  std::string operation = c.XML_Read_ApplicationUnitWStr("WantedOperation");
  request.partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
  if (operation == "FromIDCode") {
    std::string subset = ProfileValue(service, "sysPartNoSubsetID", "");
    std::string text = MaterialRequestText(subset, c.XML_Read_ApplicationUnitWStr("IDCODE1"),
                                           c.XML_Read_ApplicationUnitWStr("IDCODE2"), request.partNo.empty());
    std::string answer;
    PostToMIS(&service, text, answer);
    if (!answer.empty())
      ReadRuleXML(answer, true, request.partNo, request.error, request.characteristics, request.candidates);
  } else if (operation == "FromXML") {
    std::string xml = c.XML_Read_ApplicationUnitWStr("XML");
    if (!xml.empty())
      ReadRuleXML(xml, false, request.partNo, request.error, request.characteristics, request.candidates);
  } else if (operation == "FromList") {
    AddCandidate(request.candidates, request.partNo);
    // Only the first "=" separates, so "A=x=y" gives A the value "x=y"; an entry without "=" gets
    // an empty value.
    for (const auto& entry : xqel::Split(c.XML_Read_ApplicationUnitWStr("List"), "&")) {
      std::size_t eq = entry.find('=');
      if (eq == std::string::npos)
        request.characteristics.push_back({entry, ""});
      else
        request.characteristics.push_back({entry.substr(0, eq), entry.substr(eq + 1)});
    }
  }
  if (!request.error.empty()) return;
  NormalizeCharacteristics(request.characteristics);
  if (request.candidates.empty()) request.error = "No partno specified!";
}

bool LoadRules(TxQELDataSetDirect& dataSet, const std::string& selectText, const std::string& tailText,
               const xqel::Params& tailParams, const TTextList& candidates, TTextList& ifClauses,
               TTextList& thenClauses) {
  if (candidates.empty()) return false;
  std::string condition;
  xqel::Params params;
  for (const auto& candidate : candidates) {
    if (!condition.empty()) condition += " OR ";
    condition += "PARTNO_ = ?";
    params.emplace_back(candidate);
  }
  // AND binds tighter than OR in SQL: without the parentheses a condition the tail adds with AND
  // would apply to the last candidate only.
  if (candidates.size() > 1) condition = "(" + condition + ")";
  // Parameters are bound by position, so the tail's values must follow the candidates', as their
  // placeholders do in the text.
  params.insert(params.end(), tailParams.begin(), tailParams.end());
  auto& rows = dataSet.Open(selectText + condition + tailText, params);
  TTextList partNos, ifs, thens;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    partNos.push_back(rows.FieldByName("PARTNO_").AsString());
    ifs.push_back(rows.FieldByName("IFCLAUSE_").AsString());
    thens.push_back(rows.FieldByName("THENCLAUSE_").AsString());
  }
  if (partNos.empty()) return false;
  if (candidates.size() == 1) {
    ifClauses = std::move(ifs);
    thenClauses = std::move(thens);
    return true;
  }
  // The rows arrive in the statement's order, so the candidates are walked to apply their ranking.
  // For candidates 100 and 200, rows of 200 are used only if 100 has none.
  for (const auto& candidate : candidates) {
    bool any = false;
    for (std::size_t i = 0; i < partNos.size(); ++i)
      if (partNos[i] == candidate) {
        any = true;
        ifClauses.push_back(ifs[i]);
        thenClauses.push_back(thens[i]);
      }
    if (any) break;
  }
  return true;
}

}  // namespace xqel::catalog::rules
